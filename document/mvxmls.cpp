// The small XML model's tree, its indented writer and its bounded reader.
#include "document/mvxmls.h"

#include <algorithm>
#include <unordered_map>

#include "document/mvencodings.h"
#include "platform/asciicase.h"

namespace kv {

namespace {

// Keeps a tree of named elements with text and attributes, writes it as indented text and reads it
// back. Reading turns the stream's bytes into UTF-8, then ParseBody cuts them into tags and text,
// has ParseTag take the tags apart and hangs the elements on a stack of open ones. The new tree is
// built aside and moved in at the end, so a failed read leaves the old content. Saving builds the
// whole text before it writes to the stream. Encoding and line break belong to the document, which
// the elements ask through document_.
const char* const kUnsupportedFile = "未対応のファイル形式です";
const char* const kUnsupportedXml = "未対応のXML形式です";
const char* const kUnsupportedCharset = "未対応の文字セットです";
const char* const kMissingChild = "<%s>がありません";
const char* const kBadEncoding = "Invalid character encoding";
const char* const kBadTag = "Invalid tag";
const char* const kOpenTag = "Unclosed tag";
const char* const kOpenComment = "Unclosed comment";
const char* const kOpenElement = "<%s> is not closed";
const char* const kTooDeep = "Elements are nested too deeply";


inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The character that a decimal reference names: the Unicode character of that number in every
// encoding (the program itself writes only references of 1 to 31); false when it names none.
bool ReferenceChar(uint64_t v, std::string& out)
{
    // Numbers D800 to DFFF are surrogate halves and 10FFFF is the last code point, so neither the
    // halves nor anything above has a valid UTF-8 form.
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return false;
    AppendUtf8Char(out, static_cast<uint32_t>(v));
    return true;
}

// ---- Tag parsing ----

struct TRawAttr {
    std::string_view name, value;
};

// The names and values are views into the token that was parsed, so they must be copied out while
// its text still exists. ParseBody reuses one record for successive tags.
struct TTagInfo {
    std::string_view name;
    bool closing = false;
    bool selfClosing = false;
    std::vector<TRawAttr> attrs;
};

// Whether a name can be written and read back: not empty, without quotes, "<", ">", "=" or "&",
// and for element names without blanks or "/" and not starting with "?" or "!".
bool IsWritableName(std::string_view n, bool element)
{
    if (n.empty() || (element && (n[0] == '?' || n[0] == '!')))
        return false;
    for (char c : n)
        if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' || c == '&' ||
            (element && (c == '/' || IsBlank(c))))
            return false;
    return true;
}

// Parses a tag token "<...>"; false when it is malformed (an empty name, an attribute without a
// name or without a quoted value).
bool ParseTag(std::string_view t, TTagInfo& info)
{
    info.attrs.clear();
    info.closing = t.size() >= 2 && t[1] == '/';
    // A closing tag counts as self-closing too, so callers that tell the two apart must test
    // closing first.
    info.selfClosing = info.closing || (t.size() >= 3 && t[t.size() - 2] == '/');
    size_t start = info.closing ? 2 : 1;
    size_t end = t.size() - 1;  // before ">"
    // The scan starts at 2 so that the "/" of "</a>" does not end the name: there start is 2, end
    // is 3 and the name is "a".
    for (size_t i = 2; i < t.size(); ++i)
        if (t[i] == '/' || t[i] == '>' || IsBlank(t[i])) {
            end = i;
            break;
        }
    if (end < start)
        end = start;
    info.name = TrimBlanks(t.substr(start, end - start));
    // The "<?" tokens are let through because the declaration's name, "?xml", would fail the rule
    // for element names.
    if (!IsWritableName(info.name, true) && !(t.size() >= 2 && t[1] == '?'))
        return false;
    // Attributes can follow only a blank. In "<a/>" the name ends at the "/", so there is nothing
    // more to read.
    if (end >= t.size() || !IsBlank(t[end]))
        return true;
    // For <a x="1"> limit is 8, the ">"; p starts at 3, the "=" is at 4, the quotes are at 5 and
    // 7, and the value is the one character at 6.
    size_t limit = t.size() - 1;
    size_t p = end + 1;
    while (p < limit) {
        while (p < limit && IsBlank(t[p]))
            ++p;
        if (p >= limit)
            break;
        size_t eq = t.find('=', p);
        if (eq == std::string_view::npos || eq >= limit)
            break;  // a name without "=" is ignored
        std::string_view name = TrimBlanks(t.substr(p, eq - p));
        size_t q = t.find_first_of("\"'", eq + 1);
        if (!IsWritableName(name, false) || q == std::string_view::npos || q >= limit)
            return false;
        // The value ends at the same kind of quote that opened it, so a value in single quotes may
        // hold double ones.
        size_t close = t.find(t[q], q + 1);
        if (close == std::string_view::npos || close >= limit)
            return false;
        info.attrs.push_back({name, t.substr(q + 1, close - q - 1)});
        p = close + 1;
    }
    return true;
}

}  // namespace

// Sets attributes as the reader does: a repeated name keeps its last value.
struct TMvXmlReader {
    static void ApplyAttributes(TMvXmlElement& e, const std::vector<TRawAttr>& attrs, uint8_t Encoding)
    {
        // SetAttribute matches names without ASCII case, so A="1" a="2" leaves one attribute,
        // spelled A, with the value 2.
        for (const TRawAttr& a : attrs)
            e.SetAttribute(a.name, XmlUnescape(a.value, Encoding));
    }
};

// ---- Escapes ----

std::string XmlEscape(std::string_view Text)
{
    std::string r;
    r.reserve(Text.size() + Text.size() / 8);
    for (char ch : Text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': r += "&amp;"; break;
        case '"': r += "&quot;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        default:
            // Control characters become decimal references, a tab "&#9;" and a line feed "&#10;".
            // Line breaks inside values thereby escape the line-break conversion done when a
            // document is loaded.
            if (c >= 1 && c <= 31) {
                r += "&#";
                if (c >= 10)
                    r += static_cast<char>('0' + c / 10);
                r += static_cast<char>('0' + c % 10);
                r += ';';
            } else
                r += ch;
        }
    }
    return r;
}

// Decodes in a single pass from left to right, so "&amp;lt;" gives "&lt;" and is not decoded a
// second time. The encoding has no influence, as references name Unicode characters.
std::string XmlUnescape(std::string_view Text, uint8_t)
{
    size_t amp = Text.find('&');
    if (amp == std::string_view::npos)
        return std::string(Text);
    std::string r(Text.substr(0, amp));
    r.reserve(Text.size());
    size_t i = amp;
    while (i < Text.size()) {
        char c = Text[i];
        if (c != '&') {
            size_t next = Text.find('&', i);
            if (next == std::string_view::npos)
                next = Text.size();
            r.append(Text.substr(i, next - i));
            i = next;
            continue;
        }
        std::string_view rest = Text.substr(i);
        if (rest.size() >= 2 && rest[1] == '#') {
            size_t k = 2;
            uint64_t v = 0;
            while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') {
                // The cap keeps a long run of digits from overflowing. A capped value lies above
                // 10FFFF, so ReferenceChar still refuses it.
                v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(rest[k] - '0'), 0xFFFFFFFFull);
                ++k;
            }
            if (k > 2 && k < rest.size() && rest[k] == ';' && ReferenceChar(v, r)) {
                i += k + 1;
                continue;
            }
        } else if (rest.substr(0, 4) == "&gt;") {
            r += '>';
            i += 4;
            continue;
        } else if (rest.substr(0, 4) == "&lt;") {
            r += '<';
            i += 4;
            continue;
        } else if (rest.substr(0, 6) == "&quot;") {
            r += '"';
            i += 6;
            continue;
        } else if (rest.substr(0, 5) == "&amp;") {
            r += '&';
            i += 5;
            continue;
        }
        // An "&" that begins no known escape stands for itself and the rest follows as plain text:
        // "&nbsp;" and "&#x41;" come back unchanged.
        r += '&';
        ++i;
    }
    return r;
}

// ---- TMvXmlElement ----

TMvXmlElement::TMvXmlElement(TMvXml* Document) : document_(Document) {}

TMvXmlElement::~TMvXmlElement() = default;

// An element without a document answers with fixed defaults: Shift_JIS here, CR LF and no wide
// mode below. The setters then do nothing.
uint8_t TMvXmlElement::GetEncoding() const { return document_ ? document_->GetEncoding() : MvXmlShiftJis; }
void TMvXmlElement::SetEncoding(uint8_t Value)
{
    if (document_)
        document_->SetEncoding(Value);
}
std::string TMvXmlElement::GetLineBreak() const { return document_ ? document_->GetLineBreak() : "\r\n"; }
void TMvXmlElement::SetLineBreak(const std::string& Value)
{
    if (document_)
        document_->SetLineBreak(Value);
}
bool TMvXmlElement::GetWideMode() const { return document_ ? document_->GetWideMode() : false; }
void TMvXmlElement::SetWideMode(bool Value)
{
    if (document_)
        document_->SetWideMode(Value);
}

// Destroys the children and attributes, so pointers to them obtained earlier become invalid. The
// links to the parent and the document stay.
void TMvXmlElement::Clear()
{
    children_.clear();
    attributes_.clear();
    DropAttributeIndex();
    Name.clear();
    Text.clear();
}

TMvXmlElement* TMvXmlElement::GetChild(int Index) const
{
    if (Index < 0 || Index >= GetChildCount())
        return nullptr;
    return children_[static_cast<size_t>(Index)].get();
}

// The element owns the child. The returned pointer stays good while further children are added,
// because the list holds pointers and not the elements themselves.
TMvXmlElement* TMvXmlElement::AddChild(const std::string& ChildName)
{
    auto child = std::make_unique<TMvXmlElement>(document_);
    child->parent_ = this;
    child->Name = ChildName;
    children_.push_back(std::move(child));
    return children_.back().get();
}

TMvXmlElement* TMvXmlElement::AddChildText(const std::string& ChildName, const std::string& ChildText)
{
    TMvXmlElement* c = AddChild(ChildName);
    c->Text = ChildText;
    return c;
}

int TMvXmlElement::IndexOfChild(std::string_view ChildName) const
{
    for (size_t i = 0; i < children_.size(); ++i)
        if (SameTextAscii(children_[i]->Name, ChildName))
            return static_cast<int>(i);
    return -1;
}

// With Strict set a missing child raises an error, which also means that GetChildText then has no
// use for its default. IndexOfChild does not look at Strict and can test for a child without
// raising.
TMvXmlElement* TMvXmlElement::FindChild(std::string_view ChildName) const
{
    int i = IndexOfChild(ChildName);
    if (i >= 0)
        return children_[static_cast<size_t>(i)].get();
    if (Strict)
        throw EMvXmlError(Format(kMissingChild, std::string(ChildName).c_str()));
    return nullptr;
}

std::string TMvXmlElement::GetChildText(std::string_view ChildName, const std::string& Default) const
{
    TMvXmlElement* c = FindChild(ChildName);
    return c ? c->Text : Default;
}

bool TMvXmlElement::NameIs(std::string_view Value) const { return SameTextAscii(Name, Value); }

// Returns the attribute's position. An existing attribute gets the new value but keeps its place
// and the spelling of its name.
int TMvXmlElement::SetAttribute(std::string_view AttrName, const std::string& Value)
{
    int i = IndexOfAttribute(AttrName);
    if (i >= 0) {
        attributes_[static_cast<size_t>(i)]->Value = Value;
        return i;
    }
    attributes_.push_back(std::make_unique<TMvXmlValue>(std::string(AttrName), Value));
    int added = GetAttributeCount() - 1;
    attributes_.back()->owner_ = this;
    attributes_.back()->index_ = added;
    // An index that is not built yet needs no entry: the lookup that builds it will include this
    // attribute.
    if (attrIndexValid_)
        IndexAttribute(LowerAsciiText(AttrName), added);
    return added;
}

// A slot holds the positions of equal names, First being the lowest and More the others in
// ascending order, so a lookup finds the same attribute as a scan would. Adding 2 to a slot with
// First 5 moves 5 to the front of More. Equal names can arise through renaming.
void TMvXmlElement::IndexAttribute(const std::string& Key, int Position) const
{
    auto [it, added] = attrIndex_.try_emplace(Key);
    TAttrSlot& slot = it->second;
    if (added) {
        slot.First = Position;
    } else if (Position < slot.First) {
        slot.More.insert(slot.More.begin(), slot.First);
        slot.First = Position;
    } else {
        slot.More.insert(std::upper_bound(slot.More.begin(), slot.More.end(), Position), Position);
    }
}

// When First goes, the lowest of More takes its place. A key without positions is erased, so that
// a lookup reports the name as missing.
void TMvXmlElement::UnindexAttribute(const std::string& Key, int Position) const
{
    auto it = attrIndex_.find(Key);
    if (it == attrIndex_.end())
        return;
    TAttrSlot& slot = it->second;
    if (slot.First == Position) {
        if (slot.More.empty()) {
            attrIndex_.erase(it);
            return;
        }
        slot.First = slot.More.front();
        slot.More.erase(slot.More.begin());
        return;
    }
    auto p = std::lower_bound(slot.More.begin(), slot.More.end(), Position);
    if (p != slot.More.end() && *p == Position)
        slot.More.erase(p);
}

void TMvXmlElement::AttributeRenamed(int Position, const std::string& OldName, const std::string& NewName)
{
    if (!attrIndexValid_)
        return;
    // The old entry must go first: after a change of case alone both names have the same key, and
    // the position would otherwise be entered twice.
    UnindexAttribute(LowerAsciiText(OldName), Position);
    IndexAttribute(LowerAsciiText(NewName), Position);
}

void TMvXmlValue::SetName(const std::string& Name)
{
    // The old name is kept because the owner needs it to find the index entry to remove. A value
    // that belongs to no element has no owner to tell.
    std::string old = std::move(name_);
    name_ = Name;
    if (owner_)
        owner_->AttributeRenamed(index_, old, name_);
}

int TMvXmlElement::SetAttributeInt(std::string_view AttrName, int Value)
{
    return SetAttribute(AttrName, std::to_string(Value));
}

int TMvXmlElement::SetAttributeBool(std::string_view AttrName, bool Value)
{
    return SetAttribute(AttrName, Value ? "1" : "0");
}

int TMvXmlElement::IndexOfAttribute(std::string_view AttrName) const
{
    // Short lists are scanned; long ones (rectangle lists, grids) go through the index so
    // that building or reading an element of n attributes stays linear. Renames through
    // handed-out attributes update the index as they happen.
    if (attributes_.size() <= 8) {
        for (size_t i = 0; i < attributes_.size(); ++i)
            if (SameTextAscii(attributes_[i]->name_, AttrName))
                return static_cast<int>(i);
        return -1;
    }
    // The index is built at the first lookup among more than eight attributes, and anything that
    // replaces the list must drop it. As even a const lookup may write here, threads must not
    // search the same element at once without a lock.
    if (!attrIndexValid_) {
        attrIndex_.clear();
        for (size_t i = 0; i < attributes_.size(); ++i)
            IndexAttribute(LowerAsciiText(attributes_[i]->name_), static_cast<int>(i));
        attrIndexValid_ = true;
    }
    auto it = attrIndex_.find(LowerAsciiText(AttrName));
    return it == attrIndex_.end() ? -1 : it->second.First;
}

std::string TMvXmlElement::GetAttribute(std::string_view AttrName, const std::string& Default) const
{
    int i = IndexOfAttribute(AttrName);
    return i >= 0 ? attributes_[static_cast<size_t>(i)]->Value : Default;
}

int TMvXmlElement::GetAttributeInt(std::string_view AttrName, int Default) const
{
    int i = IndexOfAttribute(AttrName);
    int v;
    // The default serves both a missing attribute and one whose text is not an integer.
    return i >= 0 && TryStrToInt(attributes_[static_cast<size_t>(i)]->Value, v) ? v : Default;
}

bool TMvXmlElement::GetAttributeBool(std::string_view AttrName, bool Default) const
{
    int i = IndexOfAttribute(AttrName);
    // Unlike the integer form, a present attribute does not fall back to the default: "1" is true
    // and any other text, even "true", is false.
    return i >= 0 ? attributes_[static_cast<size_t>(i)]->Value == "1" : Default;
}

// Changing Value through the pointer is harmless to the index, which holds names and positions. A
// new name has to go through SetName.
TMvXmlValue* TMvXmlElement::GetAttributeItem(int Index)
{
    if (Index < 0 || Index >= GetAttributeCount())
        return nullptr;
    return attributes_[static_cast<size_t>(Index)].get();
}

const TMvXmlValue* TMvXmlElement::GetAttributeItem(int Index) const
{
    if (Index < 0 || Index >= GetAttributeCount())
        return nullptr;
    return attributes_[static_cast<size_t>(Index)].get();
}

// Counts the ancestors, 0 for a root. BuildText uses it to indent an element saved by itself as
// deep as it stands in the tree.
int TMvXmlElement::GetDepth() const
{
    int d = 0;
    for (const TMvXmlElement* p = parent_; p; p = p->parent_)
        ++d;
    return d;
}

// ---- Writing ----

void TMvXmlElement::WriteTo(std::string& Out, int Depth, const std::string& LineBreak) const
{
    // Names cannot be escaped, so one that the reader could not take back is refused before any of
    // this element's text is added.
    if (!IsWritableName(Name, true))
        throw EMvXmlError(kBadTag);
    for (const auto& a : attributes_)
        if (!IsWritableName(a->GetName(), false))
            throw EMvXmlError(kBadTag);
    size_t indent = static_cast<size_t>(Depth) * 2;
    Out.append(indent, ' ');
    Out += '<';
    Out += Name;
    for (const auto& a : attributes_) {
        Out += ' ';
        Out += a->GetName();
        Out += "=\"";
        Out += XmlEscape(a->Value);
        Out += '"';
    }
    // An empty element becomes "<a />". One with text alone is closed on the same line, since a
    // line break added there would be read back as part of the text.
    bool open = !Text.empty() || !children_.empty();
    Out += open ? ">" : " />";
    if (!Text.empty())
        Out += XmlEscape(Text);
    if (!children_.empty()) {
        Out += LineBreak;
        for (const auto& c : children_)
            c->WriteTo(Out, Depth + 1, LineBreak);
        Out.append(indent, ' ');
    }
    if (open) {
        Out += "</";
        Out += Name;
        Out += '>';
    }
    Out += LineBreak;
}

std::string TMvXmlElement::BuildText(bool Declaration, uint8_t Encoding) const
{
    std::string lb = GetLineBreak();
    std::string out;
    if (Declaration) {
        out += Encoding == MvXmlUtf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
                                     : "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>";
        out += lb;
        out += lb;
    }
    WriteTo(out, GetDepth(), lb);
    return out;
}

void TMvXmlElement::SaveToStream(TStream& Stream) const
{
    // The document is its own document_, so it alone gets a declaration; other elements are
    // written bare.
    bool isDocument = document_ == this;
    uint8_t enc = GetEncoding();
    // Two encodings are written: a document that was read as EUC-JP is saved as Shift_JIS.
    std::string text = BuildText(isDocument, enc == MvXmlUtf8 ? MvXmlUtf8 : MvXmlShiftJis);
    if (!IsValidUtf8(text))
        throw EMvXmlError(kBadEncoding);
    // An element without a document stays in UTF-8, although GetEncoding reports Shift_JIS for it.
    if (document_ && enc != MvXmlUtf8) {
        // Shift_JIS holds fewer characters than the text may use, and the converter maps a few
        // (the yen sign, the overline, some dashes) to look-alikes that read back as other
        // characters. Rather than lose or change them the whole text is then written as UTF-8,
        // with a UTF-8 declaration for a document.
        std::string sjis, back;
        if (TryUtf8ToSjis(text, sjis) && TrySjisToUtf8(sjis, back) && back == text)
            text.swap(sjis);
        else if (isDocument)
            text = BuildText(true, MvXmlUtf8);
    }
    // The one write to the stream comes last, so the checks above fail before anything has been
    // output.
    Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// ---- Reading ----

void TMvXmlElement::TakeContent(TMvXmlElement& From)
{
    Name = std::move(From.Name);
    Text = std::move(From.Text);
    attributes_ = std::move(From.attributes_);
    // Attributes and children point back at From, which in ParseBody is a local that is about to
    // go, so these links must be turned to this element. Deeper elements keep their parents, as
    // they do not move in memory.
    for (auto& a : attributes_)
        a->owner_ = this;
    DropAttributeIndex();
    From.DropAttributeIndex();
    children_ = std::move(From.children_);
    for (auto& c : children_)
        c->parent_ = this;
}

void TMvXmlElement::ParseBody(std::string_view s, uint8_t Encoding)
{
    TMvXmlElement root(document_);
    // Holds the chain of open elements, outermost first. Once the root is open it stays non-empty
    // until done is set, which is why onTag may use back() without a test.
    std::vector<TMvXmlElement*> stack;
    bool haveRoot = false, done = false;
    TTagInfo tag;

    // Handles one token; tags are "<...>", everything else is text.
    auto onTag = [&](std::string_view t) {
        if (t.size() >= 2 && t[1] == '?') {
            // Declarations and processing instructions: skipped before the root, else kept as text.
            // Other "<!" markup (DOCTYPE, CDATA) is read as a tag and refused for its name.
            if (!stack.empty() && stack.back()->children_.empty())
                stack.back()->Text += XmlUnescape(t, Encoding);
            return;
        }
        if (!ParseTag(t, tag))
            throw EMvXmlError(kBadTag);
        if (!haveRoot) {
            if (tag.closing)
                return;  // a stray closing tag before the root: nothing to keep
            haveRoot = true;
            root.Name = std::string(tag.name);
            TMvXmlReader::ApplyAttributes(root, tag.attrs, Encoding);
            if (tag.selfClosing)
                done = true;
            else
                stack.push_back(&root);
            return;
        }
        TMvXmlElement* top = stack.back();
        if (tag.closing) {
            // A closing tag of another name closes nothing and is passed over: an element made
            // from it would be read by the document's loaders as a record of its own.
            if (top->NameIs(tag.name)) {
                stack.pop_back();
                done = stack.empty();
            }
            return;
        }
        // The line break and indent before a first child have already been collected as text; this
        // removes them.
        top->Text.clear();  // an element with children keeps no text
        TMvXmlElement* child = top->AddChild(std::string(tag.name));
        TMvXmlReader::ApplyAttributes(*child, tag.attrs, Encoding);
        if (!tag.selfClosing) {
            // The test comes before the push, so at most MvXmlMaxDepth elements are open at once,
            // which also bounds the recursion of WriteTo over a tree that was read. A self-closing
            // element may still hang below the deepest open one.
            if (static_cast<int>(stack.size()) >= MvXmlMaxDepth)
                throw EMvXmlError(kTooDeep);
            stack.push_back(child);
        }
    };
    // Text is appended piece by piece, so "a<!--c-->b" gives "ab". Whatever follows a child is
    // dropped.
    auto onText = [&](std::string_view t) {
        if (!stack.empty() && stack.back()->children_.empty() && !t.empty())
            stack.back()->Text += XmlUnescape(t, Encoding);
    };

    // Text before the first "<" is dropped; comments are dropped; ">" inside quotes does not end a tag.
    size_t i = s.find('<');
    // In "<a>x</a>" the first tag ends at 3, "x" goes to onText and the next "<" is at 4. The
    // closing tag empties the stack and sets done, so anything after the root is left unread.
    while (!done && i != std::string_view::npos && i < s.size()) {
        size_t end;
        if (s.compare(i, 4, "<!--") == 0) {
            // The end is looked for from the first "-", so "<!-->" is a whole comment.
            size_t c = s.find("-->", i + 2);
            if (c == std::string_view::npos)
                throw EMvXmlError(kOpenComment);
            end = c + 3;
        } else {
            size_t p = i + 1;
            for (;;) {
                while (p < s.size() && s[p] != '>' && s[p] != '"' && s[p] != '\'')
                    ++p;
                if (p >= s.size())
                    throw EMvXmlError(kOpenTag);
                if (s[p] == '>')
                    break;
                size_t q = s.find(s[p], p + 1);
                if (q == std::string_view::npos)
                    throw EMvXmlError(kOpenTag);
                p = q + 1;
            }
            end = p + 1;
            onTag(s.substr(i, end - i));
        }
        if (done)
            break;
        size_t next = s.find('<', end);
        onText(s.substr(end, (next == std::string_view::npos ? s.size() : next) - end));
        i = next;
    }
    if (!haveRoot)
        throw EMvXmlError(kUnsupportedFile);
    // The innermost open element is named: in "<a><b></a>" the "</a>" does not match b and is
    // passed over, and the error tells of b.
    if (!stack.empty())
        throw EMvXmlError(Format(kOpenElement, stack.back()->Name.c_str()));
    // Reached only when the whole tree has been read, so an error above leaves this element as it
    // was.
    TakeContent(root);
}

namespace {

// Takes everything from the current position to the end, so a caller cannot read further data
// behind the XML from the same stream.
std::string ReadRest(TStream& Stream)
{
    int64_t n = Stream.Remaining();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
    if (n > 0)
        Stream.ReadBuffer(bytes.data(), n);
    return bytes;
}

}  // namespace

// Reads an element without needing a declaration; a "<?xml" line before the root is skipped
// unread. The bytes decide the encoding, UTF-8 being tried first, which also takes back elements
// that SaveToStream left in UTF-8.
void TMvXmlElement::LoadFromStream(TStream& Stream)
{
    std::string bytes = ReadRest(Stream);
    if (!IsValidUtf8(bytes)) {
        // Files of older versions carry Shift_JIS names.
        std::string conv;
        if (!TrySjisToUtf8(bytes, conv))
            throw EMvXmlError(kBadEncoding);
        bytes.swap(conv);
    }
    ParseBody(bytes, GetEncoding());
}

// ---- TMvXml ----

TMvXml::TMvXml() : TMvXmlElement(this) {}

void TMvXml::LoadFromStream(TStream& Stream)
{
    std::string bytes = ReadRest(Stream);
    std::string_view all = bytes;
    size_t gt = all.find('>');
    if (gt == std::string_view::npos)
        throw EMvXmlError(kUnsupportedFile);
    std::string_view decl = all.substr(0, gt + 1);
    std::string_view body = all.substr(gt + 1);

    // The line break of the file: the first one among the body's first nine characters.
    std::string_view lb = "\r\n";
    for (size_t k = 0; k < 9 && k < body.size(); ++k) {
        if (body[k] == '\r') {
            lb = k + 1 < body.size() && body[k + 1] == '\n' ? "\r\n" : "\r";
            break;
        }
        if (body[k] == '\n') {
            lb = "\n";
            break;
        }
    }

    TTagInfo tag;
    // The declaration must begin at the very first byte, so leading blanks or a byte order mark
    // are refused.
    if (decl.size() < 2 || decl[0] != '<' || decl[1] != '?' || !ParseTag(decl, tag))
        throw EMvXmlError(kUnsupportedFile);
    const TRawAttr* version = nullptr;
    const TRawAttr* encoding = nullptr;
    // Here the first of a repeated name counts, while in elements the last value wins.
    for (const TRawAttr& a : tag.attrs) {
        if (!version && SameTextAscii(a.name, "version"))
            version = &a;
        if (!encoding && SameTextAscii(a.name, "encoding"))
            encoding = &a;
    }
    if (!version || !encoding)
        throw EMvXmlError(kUnsupportedFile);
    if (version->value != "1.0")
        throw EMvXmlError(kUnsupportedXml);
    std::string cs = LowerAsciiText(encoding->value);
    uint8_t enc;
    if (cs == "shift_jis" || cs == "shift-jis")
        enc = MvXmlShiftJis;
    else if (cs == "utf-8")
        enc = MvXmlUtf8;
    else if (cs == "euc-jp")
        enc = MvXmlEucJp;
    else
        throw EMvXmlError(kUnsupportedCharset);

    std::string text;
    std::string_view utf8 = body;  // UTF-8 bodies are parsed in place
    bool ok;
    if (enc == MvXmlUtf8)
        ok = IsValidUtf8(body);
    else {
        ok = enc == MvXmlEucJp ? TryEucToUtf8(body, text) : TrySjisToUtf8(body, text);
        utf8 = text;
    }
    if (!ok)
        throw EMvXmlError(kBadEncoding);

    // With CR LF, or with no break among those nine characters, the text is left as it is.
    if (lb != "\r\n") {
        // Lone line breaks of the file's kind become CR LF.
        char c = lb[0];
        std::string fixed;
        fixed.reserve(utf8.size() + utf8.size() / 16);
        for (size_t k = 0; k < utf8.size(); ++k) {
            char x = utf8[k];
            // A break that is already half of a CR LF is not doubled: in a file of line feeds
            // "a\nb\r\nc" becomes "a\r\nb\r\nc".
            bool lone = x == c && (c == '\r' ? !(k + 1 < utf8.size() && utf8[k + 1] == '\n')
                                             : !(k > 0 && utf8[k - 1] == '\r'));
            if (lone)
                fixed += "\r\n";
            else
                fixed += x;
        }
        text.swap(fixed);
        // The view must be set again, because the swap has put another buffer into text.
        utf8 = text;
    }

    ParseBody(utf8, enc);
    // Set after ParseBody has succeeded, so a refused file changes neither the content nor the
    // encoding.
    encoding_ = enc;
}

void TMvXml::LoadFromFile(const std::string& FileName)
{
    TFileStream f(FileName, TFileMode::fmOpenRead);
    LoadFromStream(f);
}

void TMvXml::SaveToFile(const std::string& FileName) const
{
    // The text is built in memory first, so an error while building it leaves an existing file
    // untouched.
    TMemoryStream m;
    SaveToStream(m);
    m.SaveToFile(FileName);  // a temporary file beside the target, renamed over it
}

}  // namespace kv
