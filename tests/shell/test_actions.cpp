// The main window's action table and its texts from the language: names, numbers, menus,
// shortcuts and the captions' accelerator and "..." rules.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "shell/actions.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// The path starts from the test data folder named at build time, so the test does not depend on
// the directory it is run from.
const std::string LangDir = std::string(KORVELLE_TEST_DATA) + "/../../resources/lang";

// Looks up a table entry by name. An unknown name gives a negative index, which is recorded as a
// failure; entry 0 is returned then, because EXPECT does not stop the test and the index must stay
// inside the table.
const TActionInfo& A(const char* Name)
{
    const int i = ActionIndexOf(Name);
    EXPECT_GE(i, 0) << Name;
    return MainActions[size_t(i < 0 ? 0 : i)];
}

}  // namespace

TEST(Actions, TableShape)
{
    std::set<std::string> names;
    for (int i = 0; i < ActionCount; ++i) {
        const TActionInfo& a = MainActions[size_t(i)];
        names.insert(a.Name);
        // The first CommandCount entries carry their own index as command number and the rest
        // carry -1, so a new entry among the numbered ones would shift every number after it.
        EXPECT_EQ(a.Command, i < CommandCount ? i : -1) << a.Name;
    }
    // The set drops duplicates, so this size is reached only if no two entries share a name.
    EXPECT_EQ(names.size(), size_t(ActionCount));
    // Samples of the fixed assignment of numbers to actions.
    EXPECT_EQ(A("actFileExit").Command, 77);
    EXPECT_EQ(A("actColBright").Command, 41);
    EXPECT_EQ(A("actLayerSameLockTrans").Command, 226);
    EXPECT_EQ(A("actEditDel").Command, -1);
    EXPECT_EQ(ActionIndexOf("actNoSuch"), -1);
}

TEST(Actions, RulesMenusAndShortcuts)
{
    EXPECT_EQ(A("actFileExit").Rule, TEnableRule::Every);
    EXPECT_EQ(A("actFileSave").Rule, TEnableRule::NotSplineChild);
    EXPECT_EQ(A("actFileNew").Rule, TEnableRule::NotSpline);
    EXPECT_EQ(A("actEditCut").Rule, TEnableRule::ImageSelected);
    EXPECT_EQ(A("actLayerProp").Rule, TEnableRule::ChildNotTextNotOver);
    EXPECT_EQ(A("actFrameDel").Rule, TEnableRule::Own);
    // Palette swap and the palette steps appear in no menu; the rest of the table does.
    for (const char* n : {"actPalSwap", "actPalNext", "actPalPrev", "actEditEsc"})
        EXPECT_FALSE(IsActionInMenu(A(n))) << n;
    for (const char* n : {"actFileExit", "actEditDel", "actViewOnionBoth"})
        EXPECT_TRUE(IsActionInMenu(A(n))) << n;
    EXPECT_EQ(ActionCategoryOf(A("actEditDel")), ccEdit);
    EXPECT_EQ(ActionCategoryOf(A("actFileExit")), ccFile);
    // Shortcuts: the bindings, the design keys of Delete and Esc, nothing for mouse bindings.
    ResetSettings();
    EXPECT_EQ(ActionShortcut(A("actEditUndo")), 0x405Au);
    // Delete has command number -1 and so no slot of its own in KeyBindings; its key must come
    // from somewhere else.
    EXPECT_EQ(ActionShortcut(A("actEditDel")), 0x2Eu);
    EXPECT_EQ(ActionShortcut(A("actEditEsc")), 0x1Bu);
    // Bindings are indexed by command number, and 77 is actFileExit. Of 0x10001 only the low 16
    // bits come back, which is 1.
    KeyBindings[77] = 0x10001;
    EXPECT_EQ(ActionShortcut(A("actFileExit")), 1u);  // no key produces it
    // The bindings are global, so the changed one is put back before another test reads them.
    ResetSettings();
}

TEST(Actions, CaptionsFromTheLanguage)
{
    kvtest::TTempFolder tmp;
    // Both languages share these texts and differ only in their Caption. There is no entry for
    // actPalSwap, hence its empty caption and hint below.
    const std::string body = "[ActionName]\nFileNew=Create\nFileSave=Save\nLayerCombine=Combine\n"
                             "[ActionHint]\nFileNew=Makes an image\n[Preview]\nRepeatSection=Section\n";
    kvtest::WriteFile(tmp.Path() + "plain/a.lng", "[Lang]\nID=0\nCaption=Plain\n" + body);
    kvtest::WriteFile(tmp.Path() + "cjk/a.lng", "[Lang]\nID=0\nCaption=japanese test\n" + body);
    struct TCase {
        const char* Folder;
        const char* Action;
        bool NotAskCombine;
        const char* Caption;
    } cases[] = {
        {"plain", "actFileNew", false, "Create..."},
        {"cjk", "actFileNew", false, "Create(&N)..."},
        {"plain", "actFileSave", false, "&Save"},
        {"plain", "actLayerCombine", false, "&Combine..."},
        {"plain", "actLayerCombine", true, "&Combine"},
        {"plain", "actPreviewZoom25", false, "25%"},
        {"cjk", "actPreviewZoom800", false, "800%"},
        {"plain", "actPreviewRepeatSection", false, "&Section..."},
        {"plain", "actPalSwap", false, ""},
    };
    // "Save" contains its accelerator letter and becomes "&Save". "Create" has no N, so the plain
    // language leaves it unmarked while the other appends "(&N)" ahead of the dots. Combine loses
    // its dots once NotAskCombineLayer is set.
    for (const TCase& c : cases) {
        LangManager = std::make_unique<TLangManager>(tmp.Path() + c.Folder);
        LangManager->ApplyLanguage();
        NotAskCombineLayer = c.NotAskCombine;
        EXPECT_EQ(GetActionCaption(A(c.Action)), c.Caption) << c.Folder << " " << c.Action;
    }
    LangManager = std::make_unique<TLangManager>(tmp.Path() + "plain");
    // A hint joins the name and the hint text with "|", and the name comes without accelerator or
    // dots.
    EXPECT_EQ(GetActionHint(A("actFileNew")), "Create|Makes an image");
    EXPECT_EQ(GetActionHint(A("actPalSwap")), "");
    // The setting and the manager are globals that outlive this test, so both are put back.
    NotAskCombineLayer = false;
    LangManager.reset();
}

TEST(Actions, EnglishTextsOfTheShippedLanguage)
{
    LangManager = std::make_unique<TLangManager>(LangDir);
    LangManager->ApplyLanguage();
    EXPECT_EQ(GetActionCaption(A("actFileExit")), "E&xit");
    EXPECT_EQ(GetActionCaption(A("actToolPenOption")), "Pen Option...");
    EXPECT_EQ(GetActionCaption(A("actToolColorWandOption")), "Select by Color Option...");
    EXPECT_EQ(GetMenuCaption(ccFile), "&File");
    EXPECT_EQ(GetMenuCaption(ccAllFrames), "&All Frames");
    LangManager.reset();
}
