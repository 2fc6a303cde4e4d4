// The small XML model: an ordered tree of elements, each with a name, ordered attributes and a
// text, written to and read from a stream as indented XML text. No namespaces, DTD, CDATA or
// mixed content; entities are the four named ones and decimal character references.
//
// Names, values and texts are UTF-8 in memory. A document (TMvXml) declares its file encoding:
// Shift_JIS (code page 932), UTF-8 or EUC-JP are read; Shift_JIS or UTF-8 are written, and a
// document read as EUC-JP is written back as Shift_JIS. A stand-alone element (no document)
// writes UTF-8 without a declaration and reads UTF-8, or Shift_JIS when its bytes are not UTF-8.
//
// Damaged input (no XML, bad bytes for the encoding, unterminated tags, attributes, comments or
// elements, nesting deeper than MvXmlMaxDepth, "<!" markup other than comments) raises
// EMvXmlError and leaves the receiver as it was: a truncated text is never taken for a whole one.
// A closing tag that does not close the open element is no damage: it is skipped (what it
// leaves open must still be closed). A document's bytes must begin with its
// declaration; anything before it, a byte-order mark included, is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"

namespace kv {

KV_EXCEPTION(EMvXmlError, Exception);

// Document encodings.
constexpr uint8_t MvXmlShiftJis = 0;
constexpr uint8_t MvXmlUtf8 = 1;
constexpr uint8_t MvXmlEucJp = 2;

// Deepest element nesting a reader accepts (the root is level 1).
constexpr int MvXmlMaxDepth = 256;

class TMvXml;

class TMvXmlElement;

// One attribute; Value is kept unescaped.
class TMvXmlValue {
public:
    TMvXmlValue() = default;
    TMvXmlValue(std::string Name, std::string Value) : Value(std::move(Value)), name_(std::move(Name)) {}
    // A copy belongs to no element.
    TMvXmlValue(const TMvXmlValue& Other) : Value(Other.Value), name_(Other.name_) {}
    TMvXmlValue& operator=(const TMvXmlValue& Other)
    {
        SetName(Other.name_);
        Value = Other.Value;
        return *this;
    }

    const std::string& GetName() const { return name_; }
    // Renames the attribute; the lookups of its element see the new name at once.
    void SetName(const std::string& Name);

    std::string Value;

private:
    friend class TMvXmlElement;
    std::string name_;
    TMvXmlElement* owner_ = nullptr;  // the element that holds it, and its place there
    int index_ = -1;
};

class TMvXmlElement {
public:
    explicit TMvXmlElement(TMvXml* Document = nullptr);
    virtual ~TMvXmlElement();
    TMvXmlElement(const TMvXmlElement&) = delete;
    TMvXmlElement& operator=(const TMvXmlElement&) = delete;

    // Forward to the document; without one: encoding 0, line break CR LF, setters do nothing.
    virtual uint8_t GetEncoding() const;
    virtual void SetEncoding(uint8_t Value);
    virtual std::string GetLineBreak() const;
    virtual void SetLineBreak(const std::string& Value);
    virtual bool GetWideMode() const;
    virtual void SetWideMode(bool Value);
    // Clears the element and parses the rest of the stream into it (the file's root name included).
    virtual void LoadFromStream(TStream& Stream);

    std::string Name;
    std::string Text;
    // Makes FindChild and GetChildText raise on a missing child.
    bool Strict = false;

    TMvXml* GetDocument() const { return document_; }
    TMvXmlElement* GetParent() const { return parent_; }

    void Clear();
    int GetChildCount() const { return static_cast<int>(children_.size()); }
    TMvXmlElement* GetChild(int Index) const;
    TMvXmlElement* AddChild(const std::string& ChildName);
    TMvXmlElement* AddChildText(const std::string& ChildName, const std::string& ChildText);
    int IndexOfChild(std::string_view ChildName) const;
    // nullptr when missing, or EMvXmlError("<name>がありません") with Strict on.
    TMvXmlElement* FindChild(std::string_view ChildName) const;
    std::string GetChildText(std::string_view ChildName, const std::string& Default) const;
    bool NameIs(std::string_view Value) const;

    // Replaces the first attribute of that name or appends one; returns its index.
    int SetAttribute(std::string_view AttrName, const std::string& Value);
    int SetAttributeInt(std::string_view AttrName, int Value);
    int SetAttributeBool(std::string_view AttrName, bool Value);
    int IndexOfAttribute(std::string_view AttrName) const;
    std::string GetAttribute(std::string_view AttrName, const std::string& Default) const;
    // The default when missing or not a 32-bit integer.
    int GetAttributeInt(std::string_view AttrName, int Default) const;
    // True exactly for "1"; the default when missing.
    bool GetAttributeBool(std::string_view AttrName, bool Default) const;
    int GetAttributeCount() const { return static_cast<int>(attributes_.size()); }
    // The attribute itself (nullptr out of range). A rename through the pointer (SetName) is seen
    // by every later lookup, however long the caller keeps it.
    TMvXmlValue* GetAttributeItem(int Index);
    const TMvXmlValue* GetAttributeItem(int Index) const;

    // Number of ancestors.
    int GetDepth() const;
    // Writes the element and its subtree; a document writes its declaration first.
    void SaveToStream(TStream& Stream) const;

protected:
    // The file text of the element and its subtree in UTF-8, declaration included for a document.
    std::string BuildText(bool Declaration, uint8_t Encoding) const;
    // Parses UTF-8 body text (already converted) into a fresh tree and moves it into this element.
    void ParseBody(std::string_view Body, uint8_t Encoding);
    // Takes over another element's name, text, attributes and children.
    void TakeContent(TMvXmlElement& From);

private:
    friend class TMvXml;
    friend class TMvXmlValue;
    friend struct TMvXmlReader;
    void WriteTo(std::string& Out, int Depth, const std::string& LineBreak) const;
    // The positions of the attributes of one lower-cased name, ascending: the first apart, so
    // that a name held once (the usual case) needs no list.
    struct TAttrSlot {
        int First = -1;
        std::vector<int> More;
    };
    // The index of lower-cased names, made on demand for long lists and kept in step with
    // appends and renames.
    void DropAttributeIndex() const { attrIndex_.clear(); attrIndexValid_ = false; }
    void IndexAttribute(const std::string& Key, int Position) const;
    void UnindexAttribute(const std::string& Key, int Position) const;
    void AttributeRenamed(int Position, const std::string& OldName, const std::string& NewName);

    TMvXml* document_;
    TMvXmlElement* parent_ = nullptr;
    std::vector<std::unique_ptr<TMvXmlElement>> children_;
    std::vector<std::unique_ptr<TMvXmlValue>> attributes_;
    mutable std::unordered_map<std::string, TAttrSlot> attrIndex_;
    mutable bool attrIndexValid_ = false;
};

// A document: itself the root element.
class TMvXml : public TMvXmlElement {
public:
    TMvXml();

    uint8_t GetEncoding() const override { return encoding_; }
    void SetEncoding(uint8_t Value) override { encoding_ = Value; }
    std::string GetLineBreak() const override { return lineBreak_; }
    void SetLineBreak(const std::string& Value) override { lineBreak_ = Value; }
    // Texts are Unicode whatever the switch; it is kept for callers that set it.
    bool GetWideMode() const override { return wideMode_; }
    void SetWideMode(bool Value) override { wideMode_ = Value; }
    // Declaration, conversion to UTF-8, then the element parse. Sets the encoding from the
    // declaration; the line-break setting is kept.
    void LoadFromStream(TStream& Stream) override;

    void LoadFromFile(const std::string& FileName);
    // The whole text is made before the file is created, so a failure leaves the file untouched.
    void SaveToFile(const std::string& FileName) const;

private:
    uint8_t encoding_ = MvXmlShiftJis;
    std::string lineBreak_ = "\r\n";
    bool wideMode_ = false;
};

// Escapes "&", the double quote, "<", ">" and the bytes 1..31 ("&#%d;"); multi-byte characters
// and every other byte are copied.
std::string XmlEscape(std::string_view Text);
// Decimal character references and the four named entities, in one pass. A reference reads as
// the Unicode character of that number whatever the file's encoding (Encoding is kept for
// callers); hexadecimal references and references that name no character stay as they are.
std::string XmlUnescape(std::string_view Text, uint8_t Encoding);

}  // namespace kv
