// Tests of the XML model: writing, escapes, encodings and the reader's limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <functional>

#include "document/mvencodings.h"
#include "document/mvxmls.h"
#include "tests/disk_full.h"
#include "tests/stream_text.h"

using namespace kv;

namespace {

using kvtest::LoadText;
using kvtest::SavedText;

// The exact prologue the writer produces, with the blank before "?>" and the empty line after it.
// It serves both as expected output and as the head of input texts, so a change in the writer
// shows up in many tests.
const std::string kUtf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n\r\n";
const std::string kSjisDecl = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\r\n\r\n";

std::string Utf8Doc(const std::string& body) { return kUtf8Decl + body; }

// Turns a failure into its message so that tables can compare it. Only EMvXmlError is caught;
// another exception escapes and fails the test. A call that raises nothing gives "(no error)",
// which matches none of the expected messages.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EMvXmlError& e) {
        return e.Message();
    }
    return "(no error)";
}

}  // namespace

TEST(MvXml, StandAloneElementIndentsChildrenWithoutDeclaration)
{
    // Depth counts from 0 at the root, and each level indents by two blanks: Layer has depth 2 and
    // so four blanks.
    TMvXmlElement root;
    root.Name = "Header";
    root.SetAttribute("a", "1");
    TMvXmlElement* frame = root.AddChild("Frame");
    frame->AddChildText("Layer", "x");
    root.AddChild("Empty");
    EXPECT_EQ(frame->GetChild(0)->GetDepth(), 2);
    EXPECT_EQ(SavedText(root),
              "<Header a=\"1\">\r\n"
              "  <Frame>\r\n"
              "    <Layer>x</Layer>\r\n"
              "  </Frame>\r\n"
              "  <Empty />\r\n"
              "</Header>\r\n");
    // A child saved alone keeps its indentation by depth.
    EXPECT_EQ(SavedText(*frame), "  <Frame>\r\n    <Layer>x</Layer>\r\n  </Frame>\r\n");
    // An element without a document has no settings of its own and reports the defaults.
    EXPECT_EQ(root.GetEncoding(), MvXmlShiftJis);
    EXPECT_EQ(root.GetLineBreak(), "\r\n");
}

TEST(MvXml, DeclarationPerEncodingAndLineBreak)
{
    // EUC-JP can be read but is not written: its row expects the Shift_JIS declaration.
    const struct {
        uint8_t enc;
        const char* lb;
        std::string expect;
    } cases[] = {
        {MvXmlShiftJis, "\r\n", kSjisDecl + "<r />\r\n"},
        {MvXmlEucJp, "\r\n", kSjisDecl + "<r />\r\n"},
        {MvXmlUtf8, "\r\n", kUtf8Decl + "<r />\r\n"},
        {MvXmlUtf8, "\n", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n\n<r>\n  <c>t</c>\n</r>\n"},
    };
    for (const auto& c : cases) {
        TMvXml x;
        x.Name = "r";
        x.SetEncoding(c.enc);
        x.SetLineBreak(c.lb);
        // A child is added only for the "\n" row, to show that the chosen line break also applies
        // between elements and not just after the declaration.
        if (std::string(c.lb) == "\n")
            x.AddChildText("c", "t");
        EXPECT_EQ(SavedText(x), c.expect) << int(c.enc);
    }
}

TEST(MvXml, EscapesSurviveWritingAndReading)
{
    // The apostrophe stays as it is because values are written in double quotes. Tab, CR and LF
    // are written as decimal references, so none of them appears raw inside a value or text.
    TMvXml x;
    x.SetEncoding(MvXmlUtf8);
    x.Name = "r";
    x.SetAttribute("v", "a&b \"q\" <t>\tit's");
    x.AddChildText("t", "a<b\r\nc");
    std::string text = SavedText(x);
    EXPECT_NE(text.find("v=\"a&amp;b &quot;q&quot; &lt;t&gt;&#9;it's\""), std::string::npos) << text;
    EXPECT_NE(text.find("<t>a&lt;b&#13;&#10;c</t>"), std::string::npos) << text;
    TMvXml y;
    LoadText(y, text);
    EXPECT_EQ(y.GetAttribute("v", ""), "a&b \"q\" <t>\tit's");
    EXPECT_EQ(y.GetChildText("t", ""), "a<b\r\nc");
}

TEST(MvXml, UnescapeTable)
{
    // Unescaping is a single pass: "&amp;lt;" and "&#38;lt;" both end as "&lt;" and are not
    // resolved again to "<". A reference that is malformed, unknown or names no character stays as
    // written, and that includes hexadecimal ones, "&apos;" and "&#0;".
    const struct {
        const char* in;
        uint8_t enc;
        const char* out;
    } cases[] = {
        {"&amp;lt;", MvXmlUtf8, "&lt;"},
        {"&#x41;", MvXmlUtf8, "&#x41;"},
        {"&#65;", MvXmlShiftJis, "A"},
        {"&#0065;", MvXmlUtf8, "A"},
        {"&#0;", MvXmlUtf8, "&#0;"},
        {"&#65", MvXmlUtf8, "&#65"},
        {"&#;", MvXmlUtf8, "&#;"},
        {"&#12a;", MvXmlUtf8, "&#12a;"},
        {"&apos;", MvXmlUtf8, "&apos;"},
        {"&#38;lt;", MvXmlUtf8, "&lt;"},
        {"&gt;&lt;&quot;&amp;", MvXmlUtf8, "><\"&"},
        {"a&b", MvXmlUtf8, "a&b"},
        {"&#12354;", MvXmlUtf8, "\xE3\x81\x82"},          // U+3042
        {"&#128512;", MvXmlUtf8, "\xF0\x9F\x98\x80"},     // U+1F600
        {"&#55357;", MvXmlUtf8, "&#55357;"},              // a lone surrogate names no character
        {"&#1114112;", MvXmlUtf8, "&#1114112;"},          // above U+10FFFF
        {"&#99999999999999999999;", MvXmlUtf8, "&#99999999999999999999;"},
        // References name Unicode characters in every file encoding.
        {"&#12354;", MvXmlShiftJis, "\xE3\x81\x82"},
        {"&#233;", MvXmlShiftJis, "\xC3\xA9"},
        {"&#12354;", MvXmlEucJp, "\xE3\x81\x82"},
        {"&#13;&#10;", MvXmlEucJp, "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlUnescape(c.in, c.enc), c.out) << c.in;
    // The explicit lengths are needed because of the NUL inside the strings. Five bytes become 4 +
    // 5 + 3 = 12: the first two turn into "&#1;" and "&#31;", while 0x7F, NUL and z pass
    // unchanged. A NUL written as "&#0;" would not be resolved on reading.
    EXPECT_EQ(XmlEscape(std::string("\x01\x1F\x7F\x00z", 5)), std::string("&#1;&#31;\x7F\x00z", 12));
    EXPECT_EQ(XmlEscape("\xE6\x97\xA5<"), "\xE6\x97\xA5&lt;");
}

TEST(MvXml, ReferencesAbove127InJapaneseDocumentsAreUnicodeCharacters)
{
    // Beside the file's own double-byte characters, a reference of 128 or more names the
    // Unicode character of that number, in texts and attribute values alike; one that names
    // no character stays as it is. Written back as Shift_JIS it becomes that character's bytes.
    const std::string a = "\xE3\x81\x82";  // あ
    const struct {
        const char* decl;
        std::string own;  // あ in the file's encoding
        uint8_t enc;
    } files[] = {
        {"Shift_JIS", "\x82\xA0", MvXmlShiftJis},
        {"EUC-JP", "\xA4\xA2", MvXmlEucJp},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.decl);
        // The file's own bytes stand right beside the references, so the conversion from the
        // file's encoding must not run over characters that came from references. 233 must give
        // U+00E9 and not the byte 0xE9. 55296 (0xD800) is a surrogate and 1114112 lies one above
        // U+10FFFF, so both stay as text.
        const std::string body = std::string("<?xml version=\"1.0\" encoding=\"") + f.decl + "\" ?>\r\n\r\n" +
                                 "<r v=\"&#128;&#233;&#255;" + f.own + "\" w=\"&#12354;&#65533;&#55296;\">" + f.own +
                                 "&#12354;&#20154;&#1114112;</r>\r\n";
        TMvXml x;
        LoadText(x, body);
        EXPECT_EQ(x.GetEncoding(), f.enc);
        EXPECT_EQ(x.GetAttribute("v", ""), "\xC2\x80\xC3\xA9\xC3\xBF" + a);
        EXPECT_EQ(x.GetAttribute("w", ""), a + "\xEF\xBF\xBD&#55296;");
        EXPECT_EQ(x.Text, a + a + "\xE4\xBA\xBA&#1114112;");  // 人
    }
    TMvXml x;
    // Saving does not restore the references: both characters exist in Shift_JIS and are written
    // as their two bytes each.
    LoadText(x, kSjisDecl + "<r>&#12354;&#20154;</r>\r\n");
    EXPECT_EQ(SavedText(x), kSjisDecl + "<r>\x82\xA0\x90\x6C</r>\r\n");
}

TEST(MvXml, ReadsSingleQuotesBlanksAndRepeatedAttributes)
{
    TMvXml x;
    // A value in single quotes may hold double quotes and ">", so the end of the tag cannot be
    // found by looking for the first ">". The repeated "a" keeps its first position and takes the
    // last value, leaving three attributes.
    LoadText(x, Utf8Doc("<r\r\n\ta='x \"y\" > z'\n  b=\"1\" a=\"2\" c='3'/>"));
    EXPECT_EQ(x.Name, "r");
    EXPECT_EQ(x.GetAttributeCount(), 3);
    EXPECT_EQ(x.GetAttribute("a", ""), "2");
    EXPECT_EQ(x.GetAttributeItem(0)->GetName(), "a");
    EXPECT_EQ(x.GetAttribute("C", ""), "3");

    // The same with many attributes (another lookup path).
    std::string tag = "<r";
    for (int i = 0; i < 20; ++i)
        tag += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    // "K3" differs from "k3" only in case and so counts as a repeat: the total stays 20, and the
    // item keeps the spelling it had first.
    tag += " K3=\"last\" />";
    LoadText(x, Utf8Doc(tag));
    EXPECT_EQ(x.GetAttributeCount(), 20);
    EXPECT_EQ(x.GetAttribute("k3", ""), "last");
    EXPECT_EQ(x.GetAttributeItem(3)->GetName(), "k3");
}

TEST(MvXml, TextWithChildrenKeepsChildrenOnly)
{
    TMvXml x;
    x.SetEncoding(MvXmlUtf8);
    x.Name = "r";
    // The writer leaves out the text of an element that has children, so this value does not come
    // back.
    x.Text = "lost";
    x.AddChildText("c", "kept");
    TMvXml y;
    LoadText(y, SavedText(x));
    EXPECT_EQ(y.Text, "");
    ASSERT_EQ(y.GetChildCount(), 1);
    EXPECT_EQ(y.GetChild(0)->Text, "kept");
    EXPECT_EQ(y.GetChild(0)->GetParent(), &y);
    EXPECT_EQ(y.GetChild(0)->GetDocument(), &y);
    // An index outside the range gives null on either side, not an exception.
    EXPECT_EQ(y.GetChild(1), nullptr);
    EXPECT_EQ(y.GetChild(-1), nullptr);
}

TEST(MvXml, NamesIgnoreAsciiCaseAndStrictRaises)
{
    TMvXmlElement e;
    e.Name = "Grid";
    // Two children whose names differ only in case are both kept; lookups by name answer with the
    // first.
    e.AddChildText("SubGrid", "a");
    e.AddChildText("subgrid", "b");
    EXPECT_TRUE(e.NameIs("GRID"));
    EXPECT_EQ(e.IndexOfChild("SUBGRID"), 0);
    EXPECT_EQ(e.FindChild("subgrid")->Text, "a");
    EXPECT_EQ(e.FindChild("none"), nullptr);
    EXPECT_EQ(e.GetChildText("none", "def"), "def");
    // With Strict set, a missing child raises an error naming it, even where the caller passes a
    // default. Children that exist are found as before.
    e.Strict = true;
    EXPECT_EQ(ErrorOf([&] { e.FindChild("Width"); }), "<Width>がありません");
    EXPECT_EQ(ErrorOf([&] { e.GetChildText("Width", "x"); }), "<Width>がありません");
    EXPECT_EQ(e.GetChildText("SUBGRID", "x"), "a");
}

TEST(MvXml, AttributesKeepTheirOrderAndOnlyAsciiLettersFoldCase)
{
    TMvXml x;
    x.SetEncoding(MvXmlUtf8);
    x.Name = "r";
    x.SetAttribute("b", "1");
    x.SetAttribute("a", "2");
    x.SetAttribute("c", "3");
    // SetAttribute returns the position of the attribute. A match replaces the value but keeps the
    // old spelling, so the saved text below has a="4" and not A="4".
    EXPECT_EQ(x.SetAttribute("A", "4"), 1);  // replaced in place
    x.SetAttribute("\xC3\x84", "5");          // Ä
    // In UTF-8 the two letters are C3 84 and C3 A4. The last bytes differ by 0x20, just as ASCII
    // capitals differ from small letters, so folding that was not limited to A to Z would merge
    // them.
    EXPECT_EQ(x.SetAttribute("\xC3\xA4", "6"), 4);  // ä is another name
    x.AddChild("\xC3\x84");
    std::string text = SavedText(x);
    EXPECT_EQ(text, kUtf8Decl + "<r b=\"1\" a=\"4\" c=\"3\" \xC3\x84=\"5\" \xC3\xA4=\"6\">\r\n  <\xC3\x84 />\r\n</r>\r\n");
    TMvXml y;
    LoadText(y, text);
    ASSERT_EQ(y.GetAttributeCount(), 5);
    const char* names[] = {"b", "a", "c", "\xC3\x84", "\xC3\xA4"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(y.GetAttributeItem(i)->GetName(), names[i]) << i;
    EXPECT_EQ(y.GetAttribute("\xC3\xA4", ""), "6");
    EXPECT_EQ(y.IndexOfChild("\xC3\xA4"), -1);
    EXPECT_EQ(y.IndexOfChild("\xC3\x84"), 0);
    EXPECT_FALSE(y.NameIs("R\xC3\xA4"));
    EXPECT_TRUE(y.NameIs("R"));
}

TEST(MvXml, LongAttributeListsFindFirstOfEachNameAfterRenamesAndRepeats)
{
    TMvXml x;
    x.Name = "r";
    // Forty names are enough to leave the path used for short lists. The return value must equal
    // the number of attributes set before, which shows that each one was appended.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(x.SetAttributeInt(Format("K%d", i), i), i);
    EXPECT_EQ(x.IndexOfAttribute("k39"), 39);
    EXPECT_EQ(x.SetAttribute("k7", "seven"), 7);  // replaced, not appended
    EXPECT_EQ(x.GetAttributeCount(), 40);
    EXPECT_EQ(x.SetAttribute("new", "n"), 40);
    EXPECT_EQ(x.GetAttribute("NEW", ""), "n");
    // A rename through the item is seen by the next lookup.
    x.GetAttributeItem(3)->SetName("renamed");
    EXPECT_EQ(x.IndexOfAttribute("K3"), -1);
    EXPECT_EQ(x.IndexOfAttribute("Renamed"), 3);
    x.GetAttributeItem(20)->SetName("k2");  // a second "k2": the first one stays the answer
    EXPECT_EQ(x.IndexOfAttribute("K2"), 2);
    // An item kept and renamed after later lookups is seen too, by look-ups and by SetAttribute.
    TMvXmlValue* held = x.GetAttributeItem(30);
    // This lookup falls between handing out the item and renaming it. An index brought up to date
    // here is out of date again after the next line, so the element cannot rely on
    // GetAttributeItem alone to learn of renames.
    EXPECT_EQ(x.IndexOfAttribute("k31"), 31);
    held->SetName("late");
    EXPECT_EQ(x.IndexOfAttribute("LATE"), 30);
    EXPECT_EQ(x.IndexOfAttribute("k30"), -1);
    // Item 30 has given up the name, so this is a new attribute: 40 original ones and "new" take
    // positions 0 to 40, and it lands at 41.
    EXPECT_EQ(x.SetAttribute("k30", "again"), 41);
    EXPECT_EQ(x.GetAttribute("late", ""), "30");
    // When the first of a repeated name is renamed away, the next one is the answer.
    x.GetAttributeItem(2)->SetName("two");
    EXPECT_EQ(x.IndexOfAttribute("k2"), 20);
    // Item 20 is also called "k2" at this point. Renaming an earlier item to the same name must
    // move the answer forward to 1, because the lowest position wins and not the latest rename.
    x.GetAttributeItem(1)->SetName("K2");
    EXPECT_EQ(x.IndexOfAttribute("k2"), 1);
    // Both holders of the name are renamed away in turn, after which the lookup must find nothing
    // and not fall back on a stale position.
    x.GetAttributeItem(1)->SetName("k1");
    x.GetAttributeItem(20)->SetName("k20");
    EXPECT_EQ(x.IndexOfAttribute("k2"), -1);
    EXPECT_EQ(x.IndexOfAttribute("K20"), 20);
    // A const element hands out items that cannot be renamed and keeps its index.
    const TMvXmlElement& cx = x;
    EXPECT_EQ(cx.GetAttributeItem(41)->GetName(), "k30");
    EXPECT_EQ(cx.GetAttributeItem(42), nullptr);

    // Read back: a repeated name in a long list keeps its last value in its first place.
    std::string body = "<r";
    for (int i = 0; i < 20; ++i)
        body += Format(" a%d=\"%d\"", i, i);
    body += " A5=\"x\" />";
    TMvXml y;
    LoadText(y, Utf8Doc(body));
    EXPECT_EQ(y.GetAttributeCount(), 20);
    EXPECT_EQ(y.GetAttribute("a5", ""), "x");
    EXPECT_EQ(y.GetAttributeItem(5)->GetName(), "a5");
    // Clearing must drop the index together with the attributes, or a lookup would return the
    // position of an item that is gone.
    y.Clear();
    EXPECT_EQ(y.IndexOfAttribute("a5"), -1);
}

// Hand-outs, renames and lookups alternate so that no lookup can profit from a quiet stretch.
// Scanning the list or rebuilding the index each round would take around 50,000 x 50,000 steps, so
// a change that does either shows up as a very slow test.
TEST(MvXml, ManyAttributesHandedOutAndRenamedAreStillFoundThroughTheIndex)
{
    // 50,000 attributes, each handed out for change and renamed between lookups.
    const int n = 50000;
    TMvXmlElement e;
    for (int i = 0; i < n; ++i)
        e.SetAttributeInt("a" + std::to_string(i), i);
    for (int i = 0; i < n; ++i) {
        TMvXmlValue* item = e.GetAttributeItem(i);
        if (i % 2 == 0)
            item->SetName("b" + std::to_string(i));
        // Looks up the latest renamed item: for i = 6 and i = 7 alike this is "B6" at position 6.
        // The capital letter also takes the lookup through case folding.
        ASSERT_EQ(e.IndexOfAttribute("B" + std::to_string(i - i % 2)), i - i % 2);
        // The next item has not been visited yet and must still answer to its original name,
        // although the list was just changed. The last round has no next item.
        if (i + 1 < n) {
            ASSERT_EQ(e.IndexOfAttribute("A" + std::to_string(i + 1)), i + 1);
        }
    }
    // After the renames exactly one of the two names exists for each number. The value must have
    // stayed with its item, since only the name was changed.
    for (int i = 0; i < n; ++i) {
        const std::string even = "b" + std::to_string(i), odd = "a" + std::to_string(i);
        ASSERT_EQ(e.IndexOfAttribute(even), i % 2 == 0 ? i : -1) << i;
        ASSERT_EQ(e.IndexOfAttribute(odd), i % 2 == 0 ? -1 : i) << i;
        ASSERT_EQ(e.GetAttributeInt(i % 2 == 0 ? even : odd, -1), i);
    }
    // "b4" exists and is replaced in place. "a4" was renamed away, so setting it appends a new
    // attribute at position n.
    EXPECT_EQ(e.SetAttribute("b4", "x"), 4);
    EXPECT_EQ(e.SetAttribute("a4", "y"), n);
}

TEST(MvXml, ElementsForwardEncodingAndLineBreakToTheirDocument)
{
    TMvXml x;
    // The setters are called on a grandchild and must reach the document through both levels.
    // Saved alone, the element has no declaration, but it keeps its depth of 2 (four blanks) and
    // uses the document's line break.
    TMvXmlElement* c = x.AddChild("c")->AddChild("d");
    EXPECT_EQ(c->GetDocument(), &x);
    c->SetEncoding(MvXmlUtf8);
    c->SetLineBreak("\n");
    c->SetWideMode(true);
    EXPECT_EQ(x.GetEncoding(), MvXmlUtf8);
    EXPECT_EQ(x.GetLineBreak(), "\n");
    EXPECT_TRUE(x.GetWideMode());
    EXPECT_EQ(SavedText(*c), "    <d />\n");
    // Without a document the setters do nothing.
    TMvXmlElement e;
    e.SetEncoding(MvXmlUtf8);
    e.SetLineBreak("\n");
    e.SetWideMode(true);
    EXPECT_EQ(e.GetEncoding(), MvXmlShiftJis);
    EXPECT_EQ(e.GetLineBreak(), "\r\n");
    EXPECT_FALSE(e.GetWideMode());
    // A child added to an element without a document has none either; the topmost element does not
    // stand in for one.
    EXPECT_EQ(e.AddChild("k")->GetDocument(), nullptr);
}

TEST(MvXml, TypedAttributesWithDefaults)
{
    TMvXmlElement e;
    EXPECT_EQ(e.SetAttributeInt("w", -12), 0);
    EXPECT_EQ(e.SetAttributeBool("on", true), 1);
    EXPECT_EQ(e.SetAttributeBool("off", false), 2);
    EXPECT_EQ(e.SetAttribute("W", "7"), 0);  // replaces, keeps the first name
    EXPECT_EQ(e.GetAttributeItem(0)->GetName(), "w");
    EXPECT_EQ(e.GetAttribute("on", ""), "1");
    EXPECT_EQ(e.GetAttribute("off", ""), "0");
    EXPECT_EQ(e.GetAttributeItem(3), nullptr);
    // The whole value has to be a number that fits 32 bits, otherwise the default is returned:
    // 2147483648 gives 99 and does not wrap, while -2147483648 still fits. Leading blanks and $
    // for hexadecimal are accepted.
    const struct {
        const char* value;
        int expect;
    } ints[] = {{"7", 7},        {"-5", -5},       {" 12", 12},      {"$10", 16}, {"abc", 99}, {"12x", 99},
                {"", 99},        {"2147483647", 2147483647}, {"2147483648", 99}, {"-2147483648", INT32_MIN}, {"1.5", 99}};
    for (const auto& c : ints) {
        e.SetAttribute("n", c.value);
        EXPECT_EQ(e.GetAttributeInt("n", 99), c.expect) << c.value;
    }
    EXPECT_EQ(e.GetAttributeInt("missing", 42), 42);
    // Only the exact text "1" is true. The default passed here is true, so the false results show
    // that it applies to a missing attribute only and not to an unusable value, unlike with
    // integers.
    const struct {
        const char* value;
        bool expect;
    } bools[] = {{"1", true}, {"0", false}, {"true", false}, {"", false}, {"01", false}};
    for (const auto& c : bools) {
        e.SetAttribute("b", c.value);
        EXPECT_EQ(e.GetAttributeBool("b", true), c.expect) << c.value;
    }
    EXPECT_TRUE(e.GetAttributeBool("missing", true));
    EXPECT_FALSE(e.GetAttributeBool("missing", false));
}

TEST(MvXml, LineBreaksOfTheFileBecomeCrLf)
{
    for (const char* lb : {"\n", "\r"}) {
        // Covers a lone LF and a lone CR. Text in memory has CR LF whatever the file used, while
        // the document's own line break setting affects writing only.
        std::string l = lb;
        TMvXml x;
        x.SetLineBreak("\n");
        LoadText(x, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>" + l + "<r>" + l + "<t>a" + l + "b</t></r>");
        EXPECT_EQ(x.GetChildText("t", ""), "a\r\nb");
        EXPECT_EQ(x.GetLineBreak(), "\n");  // reading keeps the setting
    }
}

TEST(MvXml, CommentsOuterTextAndTrailingTokens)
{
    TMvXml x;
    // Text before the root is dropped, and so is what follows its closing tag, even the unclosed
    // <tail>. A comment inside a text vanishes and joins its two sides: "a" and "c" become "ac".
    // The processing instruction leaves no text here because r has a child.
    LoadText(x, Utf8Doc("junk<!-- c <x> --><r><!-- in --><t>a<!-- b -->c</t><?pi x?></r><tail>"));
    EXPECT_EQ(x.Name, "r");
    ASSERT_EQ(x.GetChildCount(), 1);
    EXPECT_EQ(x.GetChildText("t", ""), "ac");
    EXPECT_EQ(x.Text, "");
    // Blanks are kept; a processing instruction inside an element without children is text;
    // "<!-->" ends where its first "-" begins "-->".
    LoadText(x, Utf8Doc("<?pi before?><r>  <?pi a=\"1\"?>&amp;<!-->x<!--->y </r>"));
    EXPECT_EQ(x.Name, "r");
    EXPECT_EQ(x.Text, "  <?pi a=\"1\"?>&xy ");
    // Other "<!" markup is a tag whose name no element can have.
    for (const char* body : {"<!DOCTYPE r><r>  </r>", "<r><![CDATA[a]]></r>", "<r><!x/></r>"}) {
        TMvXml y;
        EXPECT_EQ(ErrorOf([&] { LoadText(y, Utf8Doc(body)); }), "Invalid tag") << body;
    }
}

TEST(MvXml, DeclarationErrorsLeaveTheDocumentAsItWas)
{
    // Version and encoding are both required, and an unsupported value in either has a message of
    // its own. Everything else that does not start with a full declaration, the empty file
    // included, is reported as an unsupported file format.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"<r/>", "未対応のファイル形式です"},
        {"<?xml encoding=\"UTF-8\"?><r/>", "未対応のファイル形式です"},
        {"<?xml version=\"1.0\"?><r/>", "未対応のファイル形式です"},
        {"<?xml version=\"1.1\" encoding=\"UTF-8\"?><r/>", "未対応のXML形式です"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "未対応の文字セットです"},
        {"", "未対応のファイル形式です"},
        {"no markup", "未対応のファイル形式です"},
        // The declaration must come first: a byte-order mark is refused like any other byte.
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r/>", "未対応のファイル形式です"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "未対応のファイル形式です"},
        {" <?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "未対応のファイル形式です"},
    };
    for (const auto& c : cases) {
        // The document is filled first, so the checks show that a refused file changes neither
        // name, children nor encoding. A caller can go on using the old content after the error.
        TMvXml x;
        x.Name = "keep";
        x.SetEncoding(MvXmlUtf8);
        x.AddChild("child");
        EXPECT_EQ(ErrorOf([&] { LoadText(x, c.bytes); }), c.message) << c.bytes;
        EXPECT_EQ(x.Name, "keep");
        EXPECT_EQ(x.GetChildCount(), 1);
        EXPECT_EQ(x.GetEncoding(), MvXmlUtf8);
    }
    TMvXml x;
    // The declaration is read without regard to case, with either kind of quote, and "shift-jis"
    // with a hyphen is accepted as well.
    LoadText(x, "<?XML VERSION=\"1.0\" ENCODING='shift-jis' ?><r/>");
    EXPECT_EQ(x.GetEncoding(), MvXmlShiftJis);
    EXPECT_EQ(x.Name, "r");
}

TEST(MvXml, StrayClosingTagsAreSkipped)
{
    // A closing tag that closes nothing, before the root or inside an element, is passed over
    // with nothing lost around it; the elements it does not close still need their own.
    TMvXml x;
    // A closing tag counts only if it names the innermost open element, ignoring case. "</c>"
    // inside b is skipped and b's text becomes "xy"; "</C>" does close c; the "</a>" inside e
    // closes nothing, so the root stays open until the last "</a>".
    LoadText(x, Utf8Doc("</z><a k=\"1\"><b>x</c>y</b><c>t</C></d><e></a></e></a><after/>"));
    EXPECT_EQ(x.Name, "a");
    EXPECT_EQ(x.GetAttribute("k", ""), "1");
    ASSERT_EQ(x.GetChildCount(), 3);
    EXPECT_EQ(x.GetChild(0)->Name, "b");
    EXPECT_EQ(x.GetChild(0)->Text, "xy");
    EXPECT_EQ(x.GetChild(1)->Name, "c");
    EXPECT_EQ(x.GetChild(1)->Text, "t");
    EXPECT_EQ(x.GetChild(2)->Name, "e");
    EXPECT_EQ(x.GetChild(2)->GetChildCount(), 0);
    x.SetEncoding(MvXmlUtf8);
    EXPECT_EQ(SavedText(x), kUtf8Decl + "<a k=\"1\">\r\n  <b>xy</b>\r\n  <c>t</c>\r\n  <e />\r\n</a>\r\n");
}

TEST(MvXml, DamagedBodiesRaiseInsteadOfGivingAnEmptyDocument)
{
    // One level more than the limit, and properly closed, so that the depth is the only thing
    // wrong with it.
    std::string deep, deepClose;
    for (int i = 0; i < MvXmlMaxDepth + 1; ++i) {
        deep += "<e>";
        deepClose += "</e>";
    }
    // For unclosed elements the message names the innermost one still open: b in "<a><b>". In
    // "<a><b></a></b>" the "</a>" is skipped because b is open, "</b>" then closes b, and a is the
    // one left. A value closed with the other kind of quote runs on to the end of the text and
    // gives "Unclosed tag".
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {"", "未対応のファイル形式です"},
        {"  text only  ", "未対応のファイル形式です"},
        {"<a><b></b>", "<a> is not closed"},
        {"<a><b>", "<b> is not closed"},
        {"<a b=\"1>", "Unclosed tag"},
        {"<a b='1\"/>", "Unclosed tag"},
        {"<a", "Unclosed tag"},
        {"<a><!-- open", "Unclosed comment"},
        // A stray closing tag is no damage, but the elements it leaves open are.
        {"<a></b>", "<a> is not closed"},
        {"</a>", "未対応のファイル形式です"},
        {"<a><b></a></b>", "<a> is not closed"},
        {"<a b=1/>", "Invalid tag"},
        {"<a =\"1\"/>", "Invalid tag"},
        {"<>", "Invalid tag"},
        {"<a\"b\">x</a\"b\">", "Invalid tag"},
        {"<a&b/>", "Invalid tag"},
        {"<\x01?x/>", "Invalid tag"},
        {"<a b<c=\"1\"/>", "Invalid tag"},
        {"<a>\xFF\xFE</a>", "Invalid character encoding"},
        {"<a>\xC0\xAF</a>", "Invalid character encoding"},  // overlong "/"
        {deep + deepClose, "Elements are nested too deeply"},
    };
    for (const auto& c : cases) {
        // These bodies follow a valid declaration, so the error comes later than in the
        // declaration test. The old name must survive all the same.
        TMvXml x;
        x.Name = "keep";
        EXPECT_EQ(ErrorOf([&] { LoadText(x, Utf8Doc(c.body)); }), c.message) << c.body.substr(0, 40);
        EXPECT_EQ(x.Name, "keep");
    }
    // The deepest nesting accepted.
    std::string ok, okClose;
    for (int i = 0; i < MvXmlMaxDepth; ++i) {
        ok += "<e>";
        okClose += "</e>";
    }
    TMvXml x;
    LoadText(x, Utf8Doc(ok + "t" + okClose));
    const TMvXmlElement* e = &x;
    while (e->GetChildCount())
        e = e->GetChild(0);
    // The root has depth 0, so MvXmlMaxDepth nested elements end at a depth one below that number.
    EXPECT_EQ(e->GetDepth(), MvXmlMaxDepth - 1);
    EXPECT_EQ(e->Text, "t");
    // Invalid Shift_JIS in a Shift_JIS file.
    EXPECT_EQ(ErrorOf([&] { LoadText(x, kSjisDecl + "<a>\x82</a>"); }), "Invalid character encoding");
}

TEST(MvXml, RoundTripsOfEachEncoding)
{
    // The sample mixes two-byte characters, half-width katakana (one byte in Shift_JIS) and a
    // character from the special row. It is used as attribute value and text, and part of it as an
    // attribute name, so that names go through the conversion too.
    const std::string jp = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    const std::string hw = "\xEF\xBD\xB6\xEF\xBE\x80";                 // ｶﾀ (half-width)
    const std::string text = jp + " " + hw + " \xE2\x91\xA0";          // ① (NEC special row)
    for (uint8_t enc : {MvXmlShiftJis, MvXmlUtf8}) {
        TMvXml x;
        x.SetEncoding(enc);
        x.Name = "r";
        x.SetAttribute(jp, text);
        x.AddChildText("t", text);
        std::string bytes = SavedText(x);
        std::string expectBody = "<r " + jp + "=\"" + text + "\">\r\n  <t>" + text + "</t>\r\n</r>\r\n";
        if (enc == MvXmlShiftJis) {
            std::string sjis;
            ASSERT_TRUE(TryUtf8ToSjis(expectBody, sjis));
            EXPECT_EQ(bytes, kSjisDecl + sjis);
        } else
            EXPECT_EQ(bytes, kUtf8Decl + expectBody);
        TMvXml y;
        LoadText(y, bytes);
        EXPECT_EQ(y.GetEncoding(), enc);
        EXPECT_EQ(y.GetAttribute(jp, ""), text);
        EXPECT_EQ(y.GetChildText("t", ""), text);
        // Saving what was just read must give the same bytes, which makes repeated loading and
        // saving stable.
        EXPECT_EQ(SavedText(y), bytes);
    }
    // EUC-JP is read and written back as Shift_JIS.
    std::string euc;
    // The input has no blank before "?>" and uses LF. Neither is kept on saving: the writer puts
    // its own prologue and CR LF in their place.
    ASSERT_TRUE(TryUtf8ToEuc("<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<r a=\"" + text + "\">" + jp + "</r>\n", euc));
    ASSERT_NE(euc.find('\x8E'), std::string::npos);  // half-width katakana as the EUC-JP single shift
    TMvXml y;
    LoadText(y, euc);
    EXPECT_EQ(y.GetEncoding(), MvXmlEucJp);
    EXPECT_EQ(y.GetAttribute("a", ""), text);
    EXPECT_EQ(y.Text, jp);
    // The loaded document still reports EUC-JP, yet its bytes are declared and encoded as
    // Shift_JIS. Decoding them as Shift_JIS must give back the original characters.
    std::string back = SavedText(y);
    EXPECT_EQ(back.substr(0, kSjisDecl.size()), kSjisDecl);
    std::string utf;
    ASSERT_TRUE(TrySjisToUtf8(back, utf));
    EXPECT_EQ(utf, kSjisDecl + "<r a=\"" + text + "\">" + jp + "</r>\r\n");
}

TEST(MvXml, ShiftJisDocumentWithCharactersItLacksIsWrittenAsUtf8)
{
    // No encoding is set, so the default Shift_JIS applies. The emoji has no form there, and the
    // whole document switches to UTF-8, declaration included, instead of losing the character.
    TMvXml x;
    x.Name = "r";
    x.Text = "smile \xF0\x9F\x98\x80";
    std::string bytes = SavedText(x);
    EXPECT_EQ(bytes, kUtf8Decl + "<r>smile \xF0\x9F\x98\x80</r>\r\n");
    TMvXml y;
    LoadText(y, bytes);
    EXPECT_EQ(y.Text, x.Text);
    // Characters that Shift_JIS would hold only as look-alikes: the yen sign (0x5C reads back
    // as a backslash), the overline (0x7E reads as a tilde), the em dash and the wave dash.
    for (const char* s : {"\xC2\xA5" "100", "\xE2\x80\xBE", "\xE2\x80\x94", "\xE3\x80\x9C"}) {
        TMvXml z;
        z.Name = "r";
        z.SetAttribute("v", s);
        // What decides about the switch to UTF-8 is whether the characters would read back the
        // same, not whether some conversion to Shift_JIS exists.
        std::string written = SavedText(z);
        EXPECT_EQ(written, kUtf8Decl + "<r v=\"" + s + "\" />\r\n");
        TMvXml back;
        LoadText(back, written);
        EXPECT_EQ(back.GetAttribute("v", ""), s);
    }
    // Their Shift_JIS forms (as read from a file) are written back as Shift_JIS.
    {
        TMvXml z;
        // The two-byte character 81 5C ends in the byte of a backslash, so bytes cannot be
        // interpreted one at a time. It reads as U+2015 and 81 60 as U+FF5E, and these are the
        // code points that convert back to the same bytes.
        LoadText(z, kSjisDecl + "<r v=\"\\\x81\x5C\x81\x60\" />\r\n");
        EXPECT_EQ(z.GetAttribute("v", ""), "\\\xE2\x80\x95\xEF\xBD\x9E");
        EXPECT_EQ(SavedText(z), kSjisDecl + "<r v=\"\\\x81\x5C\x81\x60\" />\r\n");
    }
    // Names that could not be read back are refused rather than written.
    for (const char* bad : {"", "a b", "a\"", "a/b", "a<", "?xml", "!x"}) {
        // An empty name, or one with a blank, quote, slash or "<", would break the tag; a leading
        // "?" or "!" would be read as other markup. The error is raised on saving, as assigning
        // Name checks nothing.
        TMvXml n;
        n.Name = bad;
        EXPECT_EQ(ErrorOf([&] { SavedText(n); }), "Invalid tag") << bad;
    }
    TMvXml n;
    n.Name = "r";
    n.SetAttribute("x'y", "1");
    EXPECT_EQ(ErrorOf([&] { SavedText(n); }), "Invalid tag");
    // Text that is not UTF-8 is refused rather than written.
    x.Text = "\xFF";
    EXPECT_EQ(ErrorOf([&] { SavedText(x); }), "Invalid character encoding");
}

TEST(MvXml, StandAloneElementReadsUtf8OrOlderShiftJis)
{
    const std::string jp = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    std::string sjis;
    // The text has no declaration to name its encoding, so the bytes must tell. In Shift_JIS the
    // name begins with 0x93, which cannot start a UTF-8 character, so that copy is recognised as
    // the older form.
    ASSERT_TRUE(TryUtf8ToSjis("<h name=\"" + jp + "\"><l>&#13;&#10;</l></h>", sjis));
    for (const std::string& bytes : {"<h name=\"" + jp + "\"><l>&#13;&#10;</l></h>", sjis}) {
        TMvXmlElement e;
        // The old name and child must be replaced by the load and not added to, hence the check
        // for exactly one child.
        e.Name = "old";
        e.AddChild("old");
        LoadText(e, bytes);
        EXPECT_EQ(e.Name, "h");
        EXPECT_EQ(e.GetAttribute("name", ""), jp);
        ASSERT_EQ(e.GetChildCount(), 1);
        EXPECT_EQ(e.GetChild(0)->Text, "\r\n");
    }
    TMvXmlElement e;
    // 0x82 is followed by "<" (0x3C), which cannot be the second byte of a Shift_JIS character,
    // and alone it is not UTF-8 either. With both readings ruled out the load fails.
    EXPECT_EQ(ErrorOf([&] { LoadText(e, "<h>\x82</h>"); }), "Invalid character encoding");
    EXPECT_EQ(ErrorOf([&] { LoadText(e, "no tags"); }), "未対応のファイル形式です");
    // A stand-alone element writes UTF-8 and reads it back.
    e.Name = "h";
    e.SetAttribute("name", jp);
    TMvXmlElement f;
    LoadText(f, SavedText(e));
    EXPECT_EQ(f.GetAttribute("name", ""), jp);
}

TEST(MvXml, FilesAreWrittenOnlyWhenTheTextIsComplete)
{
    char tmpl[] = "/tmp/mvxmlsXXXXXX";
    // mkstemp creates the file to reserve a unique name. Only the path is needed, so the
    // descriptor is closed at once.
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = tmpl;
    TMvXml x;
    x.SetEncoding(MvXmlUtf8);
    x.Name = "grid";
    x.AddChild("set")->SetAttributeInt("w", 16);
    x.SaveToFile(path);
    TMvXml y;
    y.LoadFromFile(path);
    EXPECT_EQ(y.FindChild("SET")->GetAttributeInt("W", 0), 16);
    // The name is not valid UTF-8, so producing the text fails before the file at this path is
    // replaced.
    x.Name = "\xFF";
    EXPECT_THROW(x.SaveToFile(path), EMvXmlError);
    y.LoadFromFile(path);  // the earlier file is untouched
    EXPECT_EQ(y.Name, "grid");
    // A disk that fills while the text is written leaves the earlier file too.
    x.Name = "grid2";
    for (int i = 0; i < 200; ++i)
        x.AddChild("set")->SetAttributeInt("w", i);
    {
        // The inner block ends the simulated full disk before the file is read again.
        kvtest::TDiskFull full(256);
        EXPECT_THROW(x.SaveToFile(path), EWriteError);
    }
    y.LoadFromFile(path);
    EXPECT_EQ(y.Name, "grid");
    y.Clear();
    EXPECT_EQ(y.Name, "");
    EXPECT_EQ(y.GetChildCount(), 0);
    EXPECT_EQ(y.GetAttributeCount(), 0);
    // Removes the temporary file and sets up the last check: a file that cannot be opened raises
    // EFOpenError and not an XML error.
    unlink(path.c_str());
    EXPECT_THROW(y.LoadFromFile(path), EFOpenError);
}
