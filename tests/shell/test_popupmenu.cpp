// The canvas pop-up menu's model: "popup.ini" read as a table of lines (built-in entries,
// sub-menus, separators, unknown commands, short, empty and damaged lines), written back so
// that it reads the same, the comma text it is made of, and the preferences' tree form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/langs.h"
#include "shell/actions.h"
#include "shell/popupmenu.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// The entries as "name|caption|count" joined by spaces; a separator or sub-menu has no name.
std::string Dump(const TPopupMenuMan& M)
{
    std::string out;
    for (const TPopupMenuData& d : M.Items) {
        if (!out.empty())
            out += ' ';
        // Action indexes MainActions only when it is not negative. Separators and sub-menus carry
        // -1, so the test must come before the lookup. Items is a flat list, and the count after
        // the second bar is what shows nesting: ",Tools,3" dumps as "|Tools|3" followed by its
        // three entries as neighbours.
        out += (d.Action >= 0 ? MainActions[size_t(d.Action)].Name : "") + std::string("|") + d.Caption + "|" +
               std::to_string(d.ChildCount);
    }
    return out;
}

}  // namespace

TEST(PopupMenuMan, AMissingFileGivesTheTwentySevenBuiltInEntries)
{
    kvtest::TTempFolder tmp;
    TPopupMenuMan m;
    m.LoadFromFile(tmp.Path() + "popup.ini");
    ASSERT_EQ(m.Items.size(), 27u);
    EXPECT_EQ(Dump(m),
              "actEditCut||0 actEditCopy||0 actEditPaste||0 |-|0 actEditUndo||0 actEditRedo||0 |-|0 "
              "actToolZoom||0 actToolMove||0 actToolSelRect||0 actToolSelCircle||0 actToolSelPoly||0 "
              "actToolMagicWand||0 actToolColorWand||0 actToolPen||0 actToolLine||0 actToolSpline||0 "
              "actToolRect||0 actToolFillRect||0 actToolCircle||0 actToolFillCircle||0 actToolFill||0 "
              "actToolReplace||0 actToolText||0 |-|0 actToolAnti||0 actToolTrans||0");
}

TEST(PopupMenuMan, AFileThatCannotBeReadGivesTheBuiltInEntriesToo)
{
    kvtest::TTempFolder tmp;
    // A folder takes the file's place, so the path exists and yet cannot be read as text. Checking
    // for existence alone would not catch this case. The result has to match LoadDefaults, unlike
    // a readable empty file, which gives an empty menu.
    std::filesystem::create_directory(tmp.Path() + "popup.ini");
    TPopupMenuMan m;
    m.LoadFromFile(tmp.Path() + "popup.ini");
    TPopupMenuMan builtIn;
    builtIn.LoadDefaults();
    ASSERT_EQ(m.Items.size(), 27u);
    EXPECT_EQ(Dump(m), Dump(builtIn));
}

TEST(PopupMenuMan, LinesOfPopupIni)
{
    // Each case holds the text of a whole file and the Dump expected from it. A line with fewer
    // than three fields or with an unknown name leaves no entry, while a bad count costs only the
    // count: "many" and -5 both become 0 and the line stays.
    const struct {
        const char* Name;
        const char* Text;
        const char* Entries;
    } cases[] = {
        {"empty file", "", ""},
        {"command, own caption, separator", "actViewZoomin,\"Zoom In\",0\r\n,-,0\r\nactEditCut,\"\",0\r\n",
         "actViewZoomin|Zoom In|0 |-|0 actEditCut||0"},
        {"names without regard to case", "ACTEDITCUT,,0\n", "actEditCut||0"},
        {"a sub-menu with three children", ",Tools,3\r\nactToolPen,,0\r\nactToolLine,,0\r\nactToolFill,,0\r\n",
         "|Tools|3 actToolPen||0 actToolLine||0 actToolFill||0"},
        {"an unknown command is skipped", "actNoSuchThing,,0\r\nactEditCopy,,0\r\n", "actEditCopy||0"},
        {"two fields are skipped", "actEditCut,Cut\r\nactEditCopy,,0\r\n", "actEditCopy||0"},
        {"a count that is no number is 0", "actEditCut,,many\r\n", "actEditCut||0"},
        {"a negative count is 0", ",Sub,-5\r\nactEditCut,,0\r\n", "|Sub|0 actEditCut||0"},
        {"unquoted blanks split fields", "actEditCut Cut 0\r\n", "actEditCut|Cut|0"},
        {"extra fields are ignored", "actEditCut,,0,x,y\r\n", "actEditCut||0"},
    };
    for (const auto& c : cases) {
        TPopupMenuMan m;
        m.LoadFromText(c.Text);
        EXPECT_EQ(Dump(m), c.Entries) << c.Name;
    }
    // Damaged bytes: control characters, bytes above 127, NULs, an open quote.
    const char damaged[] = "\x01\xff\xfe,\"\x80\",\"\r\n\0\0,,\r\nactEditCut,,0\n\"actEditCopy\",\"\",\"2";
    TPopupMenuMan m;
    // The length is passed because the array contains NULs, and a string made from the pointer
    // alone would end at the first one. The 1 taken off is the literal's own terminator. The open
    // quote in the last line runs to the end of the text, so its count still reads as 2.
    m.LoadFromText(std::string(damaged, sizeof damaged - 1));
    EXPECT_EQ(Dump(m), "actEditCut||0 actEditCopy||2");
}

TEST(PopupMenuMan, WrittenFileReadsBackTheSame)
{
    kvtest::TTempFolder tmp;
    const std::string file = tmp.Path() + "popup.ini";
    TPopupMenuMan m;
    m.Items = {{ActionIndexOf("actViewZoomin"), "Zoom \"in\", now", 0},
               {-1, "Sub menu", 2},
               {ActionIndexOf("actEditCut"), "", 0},
               {-1, "-", 0},
               {ActionIndexOf("actEditCopy"), "", 0}};
    m.SaveToFile(file);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes themselves are compared, since a round trip alone would not notice a changed file
    // format. An empty field is written as a pair of quotes, a field with blanks, commas or quotes
    // is quoted with its inner quotes doubled, and a plain "-" stays bare. Every line ends in CR
    // LF, the last one too.
    EXPECT_EQ(text,
              "actViewZoomin,\"Zoom \"\"in\"\", now\",0\r\n\"\",\"Sub menu\",2\r\nactEditCut,\"\",0\r\n\"\",-,0\r\n"
              "actEditCopy,\"\",0\r\n");
    TPopupMenuMan back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.Items, m.Items);
}

TEST(PopupMenuMan, CommaText)
{
    const struct {
        const char* Line;
        std::vector<std::string> Fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,c", {"a", "", "c"}},
        {"a,b,", {"a", "b", ""}},
        {"\"x y\",\"say \"\"hi\"\"\",1", {"x y", "say \"hi\"", "1"}},
        {"  a , b", {"a", "b"}},
        {"\"unclosed", {"unclosed"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommaText(c.Line), c.Fields) << c.Line;
    // Joining and splitting again must return the same fields, whatever they contain: an empty
    // field in first place, a comma with a blank, a quote inside a word, a tab.
    for (const std::vector<std::string>& f : std::vector<std::vector<std::string>>{
             {"actEditCut", "", "0"}, {"", "A, b", "3"}, {"q\"uote", "tab\there", "-1"}})
        EXPECT_EQ(SplitCommaText(JoinCommaText(f)), f);
}

TEST(PopupMenuMan, TreeFormAndBack)
{
    TPopupMenuMan m;
    m.LoadFromText(",Edit,2\r\nactEditCut,,0\r\nactEditCopy,\"Copy it\",0\r\n,-,0\r\nactEditUndo,,0\r\n,Tail,9\r\n"
                   "actEditRedo,,0\r\n");
    // Seven flat entries become four roots: Edit takes the next two as children, then come the
    // separator, actEditUndo and Tail. Tail asks for nine children, but one entry is left.
    const std::vector<TPopupTreeNode> tree = m.ToTree();
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[0].Data, PopupNodeSubmenu);
    EXPECT_EQ(tree[0].Text, "Edit");
    ASSERT_EQ(tree[0].Children.size(), 2u);
    EXPECT_EQ(tree[0].Children[0].Data, ActionIndexOf("actEditCut"));
    EXPECT_EQ(tree[0].Children[0].Text, "actEditCut");  // no language: the action's name
    EXPECT_EQ(tree[0].Children[1].Text, "Copy it");
    EXPECT_EQ(tree[1].Data, PopupNodeSeparator);
    EXPECT_EQ(tree[1].Text, "(Separator)");
    // A sub-menu whose count runs past the end takes what follows.
    EXPECT_EQ(tree[3].Text, "Tail");
    ASSERT_EQ(tree[3].Children.size(), 1u);
    TPopupMenuMan back;
    // Going back is not an exact inverse. Counts are taken from the children really present, so
    // Tail's 9 returns as 1. The shown text becomes the caption, so the empty caption of
    // actEditCut returns as the action's name, whereas the separator's "(Separator)" returns as
    // "-".
    back.FromTree(tree);
    EXPECT_EQ(Dump(back), "|Edit|2 actEditCut|actEditCut|0 actEditCopy|Copy it|0 |-|0 actEditUndo|actEditUndo|0 "
                          "|Tail|1 actEditRedo|actEditRedo|0");
}
