// The file, option, JPEG and export dialogs offscreen: built in both languages with their
// texts from the language files; the save dialog's option page of every type read into and out
// of the option record, the extension following the filter, missing bookmarks; the open
// dialog's preview information; the JPEG dialog's size against encoding; the export dialog's
// getters for every combination of its controls and its index columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "document/cgs.h"
#include "formats/dialogs/exps.h"
#include "formats/dialogs/jpgs.h"
#include "formats/dialogs/openvasks.h"
#include "formats/dialogs/optdlgs.h"
#include "formats/exportrules.h"
#include "formats/filefilters.h"
#include "formats/gldpng.h"
#include "formats/jpeg.h"
#include "platform/classes.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "formats/surfacefile.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/raw_pixels.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

// The directory comes from a macro the build has to define; it holds the language files and the
// keys.txt list that the first test reads.
const std::string LangDir = KORVELLE_LANG_DIR;

// These four helpers go through the global LangManager, so they work only between the fixture's
// SetUp and TearDown. Comparing a dialog with them instead of with literal words lets one
// expectation hold in both languages.
std::string Text(const char* Section, const char* Key) { return LangManager->GetText(Section, Key); }
std::string Stripped(const char* Section, const char* Key) { return LangManager->GetStrippedText(Section, Key); }
std::string Colon(const char* Section, const char* Key) { return LangManager->GetTextColon(Section, Key); }
std::string S(const QString& T) { return T.toStdString(); }

// Finds a descendant at any depth by type and object name. A function that returns a value cannot
// use ASSERT, so a missing widget is reported with its name and null is still returned; a caller
// that goes on to use the pointer depends on the widget being there.
template <class W>
W* Child(QObject* Parent, const char* Name)
{
    W* w = Parent->findChild<W*>(Name);
    EXPECT_NE(w, nullptr) << Name;
    return w;
}

// Runs the event loop until Done or ten seconds passed.
template <class F>
bool WaitFor(F Done)
{
    // 2000 rounds of 5 ms make the ten seconds. Events are processed in every round because work
    // finished elsewhere can reach the dialogs only through this thread's event loop; sleeping
    // alone would never let Done become true.
    for (int i = 0; i < 2000 && !Done(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last pass delivers what was queued during the final sleep. Done is then asked again, so
    // the result is the state at return and not the reason the loop ended.
    QApplication::processEvents();
    return Done();
}

// A 24-bit surface with a pattern that JPEG cannot encode to the same size at every quality.
void Pattern(TDIBSurface& S, int W, int H)
{
    S.SetAllowSwap(false);
    S.SetSize(W, H, 24);
    // Each channel is cut to 8 bits and shifted into its place. At x = 10, y = 20 the parts are
    // 130, 200 and 10 ^ 20 = 30, which gives 0x82C81E.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            kvtest::Put(S, x, y, uint32_t((x * 7 + y * 3) & 255) << 16 | uint32_t((x * y) & 255) << 8 | uint32_t((x ^ y) & 255));
}

// Encodes into memory and counts the bytes, as an independent reference for the size the JPEG
// dialog shows. The last argument stays false even though the JPEG test switches the dialog to
// progressive; the two sizes have to agree regardless.
int64_t EncodedSize(const TDIBSurface& S, int Quality)
{
    TMemoryStream m;
    WriteJpeg(S, m, Quality, false);
    return m.Size();
}

// The test parameter is the language number handed to LoadLanguage, so each TEST_P below runs once
// per language with a language manager of its own.
class Dialogs : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        LangManager = std::make_unique<TLangManager>(LangDir);
        // A fatal failure here skips the test body, so no dialog is built without its texts.
        ASSERT_TRUE(LangManager->LoadLanguage(GetParam()));
        LangManager->ApplyLanguage();
        // These globals outlive a dialog: the bookmark list and the two column masks are written
        // by the tests or by the dialogs themselves. The other Exp settings are not reset here, so
        // a test that depends on one has to set it first.
        FavFolderText.clear();
        ExpCsvMultiCheck = 0;
        ExpCsvComboCheck = 0;
    }
    // Dialogs are locals of the test bodies and are already destroyed when the manager goes.
    void TearDown() override { LangManager.reset(); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLanguages, Dialogs, ::testing::Values(0, 1));

// Every key the dialogs fetch is in the key list, which the language files' test checks in
// both languages; and the dialogs show the current language's texts.
TEST_P(Dialogs, BuiltWithTheLanguagesTexts)
{
    // A key that a dialog newly fetches has to be added here by hand; nothing collects the keys
    // from the dialogs.
    const std::pair<const char*, const char*> keys[] = {
        {"Common", "Ok"}, {"Common", "Cancel"}, {"Common", "WithAlphaCh"}, {"Common", "Interlaced"},
        {"Common", "Comment"}, {"Common", "Compressed"}, {"Common", "Icon"}, {"Common", "Cursor"},
        {"Cursor", "HotSpotX"}, {"Cursor", "HotSpotY"}, {"Common", "Compression"}, {"Common", "Quality"},
        {"Common", "Code"}, {"Compression", "No"}, {"Compression", "Nonreversible"}, {"Common", "Progressive"},
        {"ActionName", "FileExport"}, {"Export", "Type"}, {"Export", "MultipleFiles"}, {"Export", "CombinedImage"},
        {"Common", "FileName"}, {"Common", "FrameNumber"}, {"Common", "FrameName"}, {"Export", "NumberOfDigits"},
        {"Export", "StartNumber"}, {"Export", "Prefix"}, {"Common", "FileType"}, {"Common", "Option"},
        {"Common", "AlphaCh"}, {"Export", "OutputBmp"}, {"Export", "Trim"}, {"Export", "TrimTransparentPixels"},
        {"Export", "Columns"}, {"Export", "Padding"}, {"Export", "FrameProperties"}, {"Export", "OutputCSV"},
        {"Common", "Name"}, {"Common", "TransparentColor"}, {"Common", "Hex"}, {"Common", "Delay"},
        {"Common", "Disposal"}, {"Common", "Width"}, {"Common", "Height"}, {"Common", "Column"}, {"Common", "Row"},
        {"Common", "Folder"}, {"FileDialog", "BookmarkAdd"}, {"FileDialog", "BookmarkEdit"},
        {"FileDialog", "BookmarkMissing"}, {"FileDialog", "NoPreview"}, {"FileDialog", "Modified"},
        {"FileDialog", "Overwrite"}, {"FileDialog", "IconSaveNew"}, {"FileDialog", "IconSaveUpdate"},
        {"FileDialog", "IconSaveCustomize"}, {"Common", "Size"}, {"Common", "NumberOfFrames"},
        {"Common", "FileSize"}, {"Common", "Preview"}, {"Common", "None"}, {"Common", "Optimize"}, {"Common", "Loop"},
        {"Common", "Palette"}, {"Common", "ColorTable"},
    };
    // Section and key are stored as a pair because a key means something only within its section;
    // "Name" in another section would be a different entry.
    std::set<std::pair<std::string, std::string>> listed;
    {
        std::ifstream in(LangDir + "/keys.txt");
        std::string line, section;
        while (std::getline(in, line)) {
            // The test for an empty line has to come first, since the character accesses here and
            // in the next condition need at least one character.
            if (line.empty() || line[0] == '#')
                continue;
            // A bracketed line starts a section, and the keys after it belong to it until the next
            // such line. "[Common]" has 8 characters, so substr(1, 6) leaves "Common".
            if (line.front() == '[' && line.back() == ']')
                section = line.substr(1, line.size() - 2);
            else
                listed.emplace(section, line);
        }
    }
    // A key must be listed and also have a text in the current language. Either failure names the
    // section and key, and the loop goes on to the rest.
    for (const auto& [section, key] : keys) {
        EXPECT_TRUE(listed.count({section, key})) << section << "/" << key;
        EXPECT_FALSE(Text(section, key).empty()) << section << "/" << key;
    }

    TFormGif gif;
    EXPECT_EQ(S(gif.BtnOk->text()), Text("Common", "Ok"));
    EXPECT_EQ(S(gif.btnCancel->text()), Text("Common", "Cancel"));
    EXPECT_EQ(S(gif.CheckInt->text()), LangManager->GetCaption("Common", "Interlaced", 'I'));
    EXPECT_EQ(S(gif.LabelCom->text()), LangManager->GetCaption("Common", "Comment", 'C'));
    TFormTga tga;
    EXPECT_EQ(S(tga.CheckComp->text()), LangManager->GetCaption("Common", "Compressed", 'C'));
    EXPECT_EQ(S(tga.CheckAlpha->text()), LangManager->GetCaption("Common", "WithAlphaCh", 'A'));
    TFormIcoOpt ico;
    EXPECT_EQ(S(ico.windowTitle()), Stripped("Common", "Icon"));
    TFormCur cur;
    EXPECT_EQ(S(cur.windowTitle()), Stripped("Common", "Cursor"));
    EXPECT_EQ(S(cur.LabelX->text()), Text("Cursor", "HotSpotX"));
    // The edit follows its label's end.
    EXPECT_GT(cur.UpDownX->x(), cur.LabelX->x());
    TFormVsk vsk;
    EXPECT_EQ(S(vsk.Label1->text()), LangManager->GetCaptionColon("Common", "Compression", 'C'));
    EXPECT_EQ(S(vsk.ComboComp->itemText(1)), Stripped("Compression", "Nonreversible"));
    // The PNG page has no expectation of its own; building it with the current language is all
    // that is exercised.
    TFormBmp bmp;
    TFormPng png;
    TFormTiff tiff;
    EXPECT_EQ(S(bmp.windowTitle()), "BMP");
    EXPECT_EQ(S(tiff.CheckAlpha->text()), LangManager->GetCaption("Common", "WithAlphaCh", 'A'));
    TFormJpeg jpeg;
    EXPECT_EQ(S(jpeg.CheckProg->text()), LangManager->GetCaption("Common", "Progressive", 'P'));
    EXPECT_EQ(S(jpeg.LabelQuality->text()), LangManager->GetCaptionColon("Common", "Quality", 'Q'));
    TFormExport exp;
    EXPECT_EQ(S(exp.windowTitle()), Stripped("ActionName", "FileExport"));
    EXPECT_EQ(S(exp.ComboType->itemText(1)), Stripped("Export", "CombinedImage"));
    EXPECT_EQ(S(exp.LabelExt->text()), LangManager->GetCaptionColon("Common", "FileType", 'Y'));
    EXPECT_EQ(S(exp.CheckCSV->text()), Text("Export", "OutputCSV"));
    TVaskFileFilterList filters;
    TSaveVaskDialog save(nullptr, filters.GetSaveFilter());
    EXPECT_EQ(S(save.FolderLabel->text()), Colon("Common", "Folder"));
    EXPECT_EQ(S(save.FolderAdd->toolTip()), Text("FileDialog", "BookmarkAdd"));
    EXPECT_EQ(S(save.FolderDel->toolTip()), Text("FileDialog", "BookmarkEdit"));
    // This save dialog gets a single filter and a fixed suffix. Its filter text is the translated
    // word followed by the pattern, while the suffix is the same in both languages.
    TMvSaveDialog plain(nullptr, PaletteSaveFilter(), "pal");
    EXPECT_EQ(S(plain.nameFilters().at(0)), Text("Common", "Palette") + " (*.pal)");
    EXPECT_EQ(S(plain.defaultSuffix()), "pal");
}

// Choosing each type builds its page from the fields; what its controls hold at OK goes back.
TEST_P(Dialogs, SavePageOfEveryTypeReadsIntoAndOutOfTheRecord)
{
    TVaskFileFilterList filters;
    struct Case {
        const char* Ext;
        std::vector<const char*> Controls;
    } cases[] = {
        {"bmp", {"CheckAlpha"}},
        {"dib", {"CheckAlpha"}},
        {"png", {"CheckAlpha"}},
        {"tif", {"CheckAlpha"}},
        {"tga", {"CheckCompressed", "CheckAlpha"}},
        {"gif", {"CheckOptimize", "CheckInterlaced", "CheckLoop", "SpinLoopCount", "MemoComment"}},
        {"jpg", {"EditQuality", "BtnJpegOptions", "CheckProgressive"}},
        {"ico", {"ComboOverwrite", "CheckAlpha"}},
        {"cur", {"ComboOverwrite", "EditHotSpotX", "EditHotSpotY", "CheckAlpha"}},
        {"ani", {"EditHotSpotX", "EditHotSpotY", "CheckAlpha"}},
        {"vsk", {}},
        {"avi", {}},
    };
    // The union of the controls in the cases above. For each type the loop checks both directions:
    // listed controls must exist and all the others must be absent. A control name added to a case
    // but not here would not be looked for.
    const std::set<std::string> all = {"CheckAlpha", "CheckCompressed", "CheckOptimize", "CheckInterlaced", "CheckLoop",
                                       "SpinLoopCount", "MemoComment", "EditQuality", "BtnJpegOptions",
                                       "CheckProgressive", "ComboOverwrite", "EditHotSpotX", "EditHotSpotY"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ext);
        // A new dialog for each type keeps the pages and edits of the previous one out of the
        // result.
        TSaveVaskDialog d(nullptr, filters.GetSaveFilter());
        // The record is filled before the type is selected, because selecting it builds the page
        // from these values. They are chosen to differ from what the test enters later, so a value
        // that was never copied back shows up.
        d.Fields.Option.BmpAlpha = true;
        d.Fields.Option.TgaCompressed = false;
        d.Fields.Option.GifComment = "first";
        d.Fields.Option.GifLoop = true;
        d.Fields.Option.GifLoopCount = 3;
        d.Fields.Option.JpegQuality = 42;
        d.Fields.Option.HotSpotX = 5;
        d.Fields.IconSaveMode = 1;
        d.SelectFilterByExt(std::string(".") + c.Ext);
        EXPECT_EQ(d.GetDefaultExt(), c.Ext);
        // The dialog is never shown here, so isVisible would be false for every group. isVisibleTo
        // tells whether the group would appear if the dialog did. It must stay hidden for types
        // without controls, such as vsk and avi.
        EXPECT_EQ(d.OptionGroup->isVisibleTo(&d), !c.Controls.empty());
        for (const std::string& name : all) {
            // name is a std::string, so this compares characters and not pointers.
            const bool wanted = std::find_if(c.Controls.begin(), c.Controls.end(),
                                             [&](const char* n) { return name == n; }) != c.Controls.end();
            EXPECT_EQ(d.findChild<QWidget*>(QString::fromStdString(name)) != nullptr, wanted) << name;
        }
        const std::string ext = c.Ext;
        // Both extensions of the bitmap type share the one BmpAlpha field. It was seeded true, so
        // the box starts checked and is cleared to make a visible change.
        if (ext == "bmp" || ext == "dib") {
            auto* a = Child<QCheckBox>(&d, "CheckAlpha");
            EXPECT_TRUE(a->isChecked());
            a->setChecked(false);
        } else if (ext == "png" || ext == "tif" || ext == "ico") {
            // Three types use the same control name for different fields: PngAlpha, TiffAlpha and
            // IconAlpha. The box must be unchecked although BmpAlpha is true, which shows that the
            // page reads its own type's field.
            auto* a = Child<QCheckBox>(&d, "CheckAlpha");
            EXPECT_FALSE(a->isChecked());
            a->setChecked(true);
        } else if (ext == "tga") {
            EXPECT_FALSE(Child<QCheckBox>(&d, "CheckCompressed")->isChecked());
            Child<QCheckBox>(&d, "CheckCompressed")->setChecked(true);
            Child<QCheckBox>(&d, "CheckAlpha")->setChecked(true);
        } else if (ext == "gif") {
            auto* count = Child<QSpinBox>(&d, "SpinLoopCount");
            EXPECT_EQ(count->value(), 3);
            // The count can be edited because GifLoop was seeded true.
            EXPECT_TRUE(count->isEnabled());
            Child<QCheckBox>(&d, "CheckInterlaced")->setChecked(true);
            count->setValue(9);
            // Line breaks go in as CR LF and are expected back unchanged in GifComment.
            Child<TVaskMemo>(&d, "MemoComment")->SetText("one\r\ntwo");
        } else if (ext == "jpg") {
            auto* q = Child<QSpinBox>(&d, "EditQuality");
            EXPECT_EQ(q->value(), 42);
            EXPECT_EQ(q->minimum(), 1);
            EXPECT_EQ(q->maximum(), 100);
            // 100 is the top of the range and differs from the seeded 42, so both the limit and
            // the copy back are covered.
            q->setValue(100);
            Child<QCheckBox>(&d, "CheckProgressive")->setChecked(true);
        } else if (ext == "cur" || ext == "ani") {
            auto* x = Child<QSpinBox>(&d, "EditHotSpotX");
            EXPECT_EQ(x->value(), 5);
            EXPECT_EQ(x->maximum(), 100);
            x->setValue(7);
            Child<QSpinBox>(&d, "EditHotSpotY")->setValue(8);
            Child<QCheckBox>(&d, "CheckAlpha")->setChecked(true);
            // Only the cur page has the overwrite choice. The combo's index is IconSaveMode
            // itself: the seeded 1 selects entry 1, and entry 2 comes back as mode 2.
            if (ext == "cur") {
                auto* mode = Child<QComboBox>(&d, "ComboOverwrite");
                EXPECT_EQ(mode->currentIndex(), 1);
                EXPECT_EQ(S(mode->itemText(2)), Stripped("FileDialog", "IconSaveCustomize"));
                mode->setCurrentIndex(2);
            }
        }
        // Ends the dialog directly with the accepted result, without exec or a file choice. This
        // is the step that moves the controls' values into Fields, so the expectations below come
        // after it.
        d.done(QDialog::Accepted);
        const TSaveOption& o = d.Fields.Option;
        if (ext == "bmp" || ext == "dib") {
            EXPECT_FALSE(o.BmpAlpha);
        }
        if (ext == "png") {
            EXPECT_TRUE(o.PngAlpha);
        }
        if (ext == "tif") {
            EXPECT_TRUE(o.TiffAlpha);
        }
        if (ext == "ico") {
            EXPECT_TRUE(o.IconAlpha);
        }
        if (ext == "tga") {
            EXPECT_TRUE(o.TgaCompressed);
            EXPECT_TRUE(o.TgaAlpha);
        }
        if (ext == "gif") {
            EXPECT_TRUE(o.GifInterlaced);
            EXPECT_EQ(o.GifLoopCount, 9);
            EXPECT_EQ(o.GifComment, "one\r\ntwo");
        }
        if (ext == "jpg") {
            EXPECT_EQ(o.JpegQuality, 100);
            EXPECT_TRUE(o.JpegProgressive);
        }
        if (ext == "cur" || ext == "ani") {
            EXPECT_EQ(o.HotSpotX, 7);
            EXPECT_EQ(o.HotSpotY, 8);
            EXPECT_TRUE(o.IconAlpha);
            // The ani page has no overwrite choice, so its mode keeps the seeded 1 while cur
            // returns the 2 chosen above.
            EXPECT_EQ(d.Fields.IconSaveMode, ext == "cur" ? 2 : 1);
        }
        // Types without a page change nothing.
        if (ext == "vsk" || ext == "avi") {
            EXPECT_TRUE(o.BmpAlpha);
            EXPECT_EQ(o.JpegQuality, 42);
        }
    }
}

TEST_P(Dialogs, ChangingTheFilterSwapsTheExtensionAndThePage)
{
    TVaskFileFilterList filters;
    TSaveVaskDialog d(nullptr, filters.GetSaveFilter());
    // The filter is chosen before the name is typed, so the name starts out with the extension of
    // the current type.
    d.SelectFilterByExt(".bmp");
    d.SetFileNameText("picture.bmp");
    // This is the object name Qt's own file dialog gives its filter box. A native platform dialog
    // would have no such child.
    auto* combo = Child<QComboBox>(&d, "fileTypeCombo");
    ASSERT_TRUE(combo);
    const int png = combo->findText("PNG (*.png)");
    ASSERT_GE(png, 0);
    combo->setCurrentIndex(png);
    // setCurrentIndex alone does not emit activated, which Qt reserves for a choice made by the
    // user. The test emits it to stand for that choice.
    Q_EMIT combo->activated(png);
    EXPECT_EQ(d.GetFileNameText(), "picture.png");
    EXPECT_EQ(d.GetDefaultExt(), "png");
    EXPECT_EQ(S(d.defaultSuffix()), "png");
    // The BMP and PNG pages both name their box CheckAlpha. Exactly one means the old page is gone
    // and was not left beside the new one, where a lookup by name could find the wrong box.
    EXPECT_EQ(d.findChildren<QCheckBox*>("CheckAlpha").size(), 1);
    // A name without extension keeps it; the default suffix adds it at saving.
    d.SetFileNameText("bare");
    const int jpg = combo->findText("JPEG (*.jpg *.jpeg)");
    ASSERT_GE(jpg, 0);
    combo->setCurrentIndex(jpg);
    Q_EMIT combo->activated(jpg);
    EXPECT_EQ(d.GetFileNameText(), "bare");
    EXPECT_EQ(S(d.defaultSuffix()), "jpg");
    // The JPEG page has a quality field and no alpha box, so the two checks together show that the
    // page was replaced and not added to.
    EXPECT_TRUE(d.findChild<QSpinBox*>("EditQuality"));
    EXPECT_FALSE(d.findChild<QCheckBox*>("CheckAlpha"));
}

// The GIF page as it shows: the loop count beside its box, and a comment memo with room for
// lines of text above its scroll bar.
TEST_P(Dialogs, GifPageShowsTheLoopCountBesideItsBoxAndLinesOfComment)
{
    TVaskFileFilterList filters;
    TSaveVaskDialog d(nullptr, filters.GetSaveFilter());
    d.SelectFilterByExt(".gif");
    // Positions and sizes are settled only once the dialog is shown and its layout has run, hence
    // the show and the event pass before measuring.
    d.show();
    QApplication::processEvents();
    auto* loop = Child<QCheckBox>(&d, "CheckLoop");
    auto* count = Child<QSpinBox>(&d, "SpinLoopCount");
    auto* memo = Child<TVaskMemo>(&d, "MemoComment");
    ASSERT_TRUE(loop && count && memo);
    // Both rectangles are mapped to the dialog's coordinates, so they can be compared even when
    // the widgets have different parents.
    const QRect l(loop->mapTo(&d, QPoint(0, 0)), loop->size());
    const QRect c(count->mapTo(&d, QPoint(0, 0)), count->size());
    // Vertical centres are compared because the box and the spin box may differ in height; up to 4
    // pixels apart still counts as one line.
    EXPECT_LE(std::abs(l.center().y() - c.center().y()), 4) << "box at " << l.y() << ", count at " << c.y();
    // Only the viewport counts, as the memo's full height would include its frame and scroll bar.
    EXPECT_GT(c.left(), l.left());
    // Three lines of the memo's font fit into what it shows.
    EXPECT_GE(memo->viewport()->height(), 3 * memo->fontMetrics().lineSpacing()) << memo->viewport()->height();
    // ... and the group holds the whole memo instead of cutting it off.
    const QRect m(memo->mapTo(d.OptionGroup, QPoint(0, 0)), memo->size());
    EXPECT_TRUE(d.OptionGroup->rect().contains(m)) << "memo bottom " << m.bottom() << ", group " << d.OptionGroup->height();
    d.hide();
}

TEST_P(Dialogs, MissingBookmarksAreShownAndNeverEntered)
{
    kvtest::TempDir dir("bookmarks");
    const std::string here = dir.Path.string() + "/";
    // This folder is never created. The trailing slash matches the form in which bookmarks are
    // kept.
    const std::string gone = dir.File("gone") + "/";
    // One folder per line, each ended by CR LF. The global has to be set before the dialog is
    // built, because the combo is expected to be filled right after construction.
    FavFolderText = gone + "\r\n" + here + "\r\n";
    TVaskFileFilterList filters;
    TSaveVaskDialog d(nullptr, filters.GetSaveFilter());
    ASSERT_EQ(d.FolderCombo->count(), 2);
    EXPECT_EQ(S(d.FolderCombo->itemText(0)), gone + " (" + Text("FileDialog", "BookmarkMissing") + ")");
    EXPECT_EQ(S(d.FolderCombo->itemText(1)), here);
    d.setDirectory(QString::fromStdString(here));
    // The path is read back from the dialog instead of using here, which ends in a slash while
    // absolutePath does not. It serves as the reference for the jump to bookmark 0, the missing
    // folder.
    const std::string before = S(d.directory().absolutePath());
    d.GoToBookmark(0);
    EXPECT_EQ(S(d.directory().absolutePath()), before);
    // Adding the current folder moves it to the top.
    d.AddBookmark();
    EXPECT_EQ(d.Bookmarks.Folders.front(), here);
    EXPECT_EQ(d.Bookmarks.Folders.size(), 2u);
    EXPECT_EQ(FavFolderText, here + "\r\n" + gone + "\r\n");
}

TEST_P(Dialogs, PreviewInformationOfPngGifNativeAndDamagedFiles)
{
    kvtest::TempDir dir("openpreview");
    // Without ImageMagick the PNG and GIF cases are left out; the native and the damaged file are
    // written by the test itself and run everywhere.
    const bool magick = kvtest::HaveCommands({"convert"});
    if (magick) {
        kvtest::Shell("convert -size 300x100 gradient:red-blue PNG24:" + kvtest::Quote(dir.File("a.png")));
        // Three gradients in one command become three frames, which is the frame count expected
        // below.
        kvtest::Shell("convert -size 256x10 gradient:black-white gradient:white-black gradient:gray20-gray90 -loop 0 GIF:" +
                      kvtest::Quote(dir.File("b.gif")));
    }
    {
        TFrameList doc;
        // Only the first frame gets a size and depth, so the expected 20 x 12 at 8 bits can come
        // from no other frame, while the count still has to be 2.
        for (int i = 0; i < 2; ++i) {
            TFrame* f = doc.AddFrame(false);
            if (i == 0)
                f->Layers->SetSize(20, 12, 8);
        }
        doc.SaveToFile(dir.File("c.vsk"));
    }
    {
        // A valid PNG signature followed by text that is no chunk: the file is recognisable by its
        // first bytes but cannot be decoded. Binary mode keeps the line ends as written, and the
        // temporary stream closes at the end of the statement, so the file is complete before it
        // is previewed.
        std::ofstream(dir.File("d.png"), std::ios::binary) << "\x89PNG\r\n\x1a\nbroken";
    }
    struct Case {
        const char* Name;
        bool Shown;
        int W, H, Depth, Frames;
    } cases[] = {
        {"a.png", true, 300, 100, 24, 1},
        {"b.gif", true, 256, 10, 4, 3},  // ImageMagick's 16-colour tables
        {"c.vsk", true, 20, 12, 8, 2},
        {"d.png", false, 0, 0, 0, 0},
    };
    // One dialog serves all the cases in order. The damaged file comes after a good one, so the
    // empty text expected for it also shows that the previous information was cleared.
    TOpenVaskDialog d(nullptr, TVaskFileFilterList().GetOpenFilter());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!magick && (std::string(c.Name) == "a.png" || std::string(c.Name) == "b.gif"))
            continue;
        const std::string file = dir.File(c.Name);
        // The slot is called directly, as a selection in the file list would do. No events run
        // between this call and the next check, so the button's state is that of the call itself.
        d.SelectionChange(QString::fromStdString(file));
        // Answered at once: the old picture is gone before anything is decoded.
        EXPECT_FALSE(d.PreviewButton->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return !d.IsPreviewBusy(); }));
        const TFilePreview& p = d.GetPreview();
        if (!c.Shown) {
            EXPECT_EQ(p.State, TPreviewState::Damaged);
            EXPECT_TRUE(d.PictureLabel->text().isEmpty());
            EXPECT_FALSE(d.PreviewButton->isEnabled());
            continue;
        }
        ASSERT_EQ(p.State, TPreviewState::Shown);
        const int64_t size = int64_t(std::filesystem::file_size(file));
        // For c.vsk the first line ends in "20 x 12  8 bpp"; the frame count, file size and date
        // follow, each after a blank line. The size comes from the file system, while the date is
        // taken from the preview's own facts and only its formatting and place are checked.
        const std::string expected = Colon("Common", "Size") + " " + std::to_string(c.W) + " x " + std::to_string(c.H) +
                                     "  " + std::to_string(c.Depth) + " bpp\n\n" + Colon("Common", "NumberOfFrames") +
                                     " " + std::to_string(c.Frames) + "\n\n" + Colon("Common", "FileSize") + " " +
                                     FormatThousands(size) + "\n\n" + Stripped("FileDialog", "Modified") + " " +
                                     PreviewDateText(p.Facts.Modified);
        EXPECT_EQ(S(d.PictureLabel->text()), expected);
        EXPECT_TRUE(d.PreviewButton->isEnabled());
    }
    // A later selection wins over one still decoding.
    if (magick) {
        d.SelectionChange(QString::fromStdString(dir.File("a.png")));
        // No events are processed between the two selections, so the first result cannot have been
        // delivered yet. The width tells them apart: 20 belongs to c.vsk, 300 to a.png.
        d.SelectionChange(QString::fromStdString(dir.File("c.vsk")));
        ASSERT_TRUE(WaitFor([&] { return !d.IsPreviewBusy(); }));
        EXPECT_EQ(d.GetPreviewFile(), dir.File("c.vsk"));
        EXPECT_EQ(d.GetPreview().Facts.Width, 20);
    }
}

// The dialog keeps only the box's thumb of a picture; its preview window reads the picture
// again and shows it at its own size.
TEST_P(Dialogs, PreviewKeepsTheThumbAndItsWindowShowsThePictureAtItsSize)
{
    kvtest::TempDir dir("openthumb");
    // Gives each pixel of the 30 x 20 picture its own colour without a carry between channels: the
    // largest values are 29 * 7 + 5 = 208 and 19 * 11 + 3 = 212, both below 256. The last pixel is
    // 0xD0D442.
    auto colour = [](int X, int Y) { return uint32_t(0x010000 * (X * 7 + 5) + 0x000100 * (Y * 11 + 3) + 0x42); };
    const std::string file = dir.File("photo.png");
    {
        TDIBSurface s;
        s.SetSize(30, 20, 24);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                s.SetPixel(x, y, colour(x, y));
        TGLDPNG png;
        // The returned surface is owned here and kept until after the file is saved.
        std::unique_ptr<TDIB> alpha = AssignToPNG(s, png, NoPixelValue, nullptr, -1);
        png.SaveToFile(file);
    }
    TOpenVaskDialog d(nullptr, TVaskFileFilterList().GetOpenFilter());
    d.SelectionChange(QString::fromStdString(file));
    ASSERT_TRUE(WaitFor([&] { return !d.IsPreviewBusy(); }));
    const TFilePreview& p = d.GetPreview();
    ASSERT_EQ(p.State, TPreviewState::Shown);
    EXPECT_FALSE(p.Picture);
    ASSERT_TRUE(p.Thumb);
    // The picture is small enough for the box to be kept unscaled, so its last pixel must match
    // exactly. The mask drops the top byte, which is not part of the colour.
    EXPECT_EQ(kvtest::Get(*p.Thumb, 29, 19) & 0xFFFFFF, colour(29, 19));
    EXPECT_TRUE(d.PreviewButton->isEnabled());
    QImage shown;
    // Queued before the call below, because that call blocks in the modal window's own event loop;
    // the timer fires inside it. An ASSERT in here leaves only the lambda, and shown then stays
    // empty and fails the size check. Closing the form lets the blocked call return.
    QTimer::singleShot(0, [&] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->objectName(), "PreviewForm");
        if (auto* image = form->findChild<QLabel*>("Image"))
            shown = image->pixmap().toImage();
        form->close();
    });
    d.ShowPreviewWindow();
    // Fatal, so the pixel loop never reads outside an image that is missing or of another size.
    ASSERT_EQ(shown.size(), QSize(30, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, colour(x, y)) << x << "," << y;
}

TEST_P(Dialogs, JpegSizeIsTheEncodedByteCount)
{
    TDIBSurface image;
    Pattern(image, 96, 64);
    // Declared after the image whose address it is given, so the form is destroyed first.
    TFormJpeg f;
    f.SetProgressive(true);
    f.SetImage(&image);
    for (int q : {1, 50, 100}) {
        SCOPED_TRACE(q);
        f.SetQuality(q);
        // Encoding runs on after SetQuality returns, so the shown values belong to q only once
        // IsEncoding is false.
        ASSERT_TRUE(WaitFor([&] { return !f.IsEncoding(); }));
        const int64_t expected = EncodedSize(image, q);
        EXPECT_EQ(f.GetShownQuality(), q);
        EXPECT_EQ(f.GetShownSize(), expected);
        // The number is followed by the size with grouped thousands. The words in the label are
        // the same in both languages.
        EXPECT_EQ(S(f.LabelQ->text()), std::to_string(q) + " (Size: " + FormatThousands(expected) + " bytes)");
        EXPECT_EQ(f.GetShownImage().width(), 96);
    }
    // The progressive switch takes no part in the preview.
    const QString before = f.LabelQ->text();
    f.SetProgressive(false);
    // Checked without waiting: the switch must not even start an encoding.
    EXPECT_FALSE(f.IsEncoding());
    EXPECT_EQ(f.LabelQ->text(), before);
    EXPECT_EQ(f.GetQuality(), 100);
    // Out of range values are held at the limit, so 500 reads back as 100.
    f.SetQuality(500);
    EXPECT_EQ(f.GetQuality(), 100);
}

TEST_P(Dialogs, OptionDialogsKeepTheirValues)
{
    TFormGif gif;
    gif.SetComment("line one\r\nline two");
    EXPECT_EQ(gif.GetComment(), "line one\r\nline two");
    TFormCur cur;
    // Until a limit is set each coordinate is held at 100: 150 becomes 100 and 20 stays.
    cur.SetHotSpot(TPoint{150, 20});
    EXPECT_EQ(cur.GetHotSpot(), (TPoint{100, 20}));
    // The limit is the largest allowed coordinate and not a size, so 31 suits a 32 pixel image. It
    // is set before the next hot spot, whose 40 then becomes 31.
    cur.SetHotSpotLimit(31, 31);
    cur.SetHotSpot(TPoint{31, 40});
    EXPECT_EQ(cur.GetHotSpot(), (TPoint{31, 31}));
    TFormVsk vsk;
    vsk.SetImageDepth(8);
    ASSERT_EQ(vsk.ComboComp->count(), 1);
    EXPECT_EQ(S(vsk.ComboComp->itemText(0)), Stripped("Compression", "No"));
    // With 8-bit images only the uncompressed entry is offered, so asking for 2 reads back as 1.
    // isHidden is used because the dialog itself is never shown.
    vsk.SetCompression(2);
    EXPECT_EQ(vsk.GetCompression(), 1);
    EXPECT_TRUE(vsk.SpinLevel->isHidden());
    TFormVsk vsk24;
    // The depth goes in first, since it decides which compressions can be chosen. At 24 bits the
    // same request for 2 is kept and the level field appears.
    vsk24.SetImageDepth(24);
    vsk24.SetCompression(2);
    EXPECT_EQ(vsk24.GetCompression(), 2);
    EXPECT_FALSE(vsk24.SpinLevel->isHidden());
    // The code is shown as four characters, highest byte first: 0x41, 0x42, 0x43, 0x44 are A, B,
    // C, D. The text stays in the box, yet the getter answers 0 while the box is hidden.
    vsk24.SetCode(0x41424344);
    EXPECT_EQ(S(vsk24.ComboCode->currentText()), "ABCD");
    EXPECT_EQ(vsk24.GetCode(), 0u);  // hidden
}

TEST_P(Dialogs, ExportGettersForEveryCombinationOfControls)
{
    // The order must match the entries of ComboExt. Other tests use its positions as well: 4 is
    // .gif, 5 is .png and 9 is .cur.
    const char* exts[] = {".vsk", ".bmp", ".dib", ".jpg", ".gif", ".png", ".tga", ".tif", ".ico", ".cur", ".ani"};
    // One form goes through all 2 * 2 * 11 * 8 = 352 combinations. Each round sets every control
    // it checks, so nothing carries over from the one before.
    TFormExport f;
    f.SetPrefix("walk");
    for (int type = 0; type < 2; ++type)
        for (int name = 0; name < 2; ++name)
            for (int ext = 0; ext < 11; ++ext)
                for (int bits = 0; bits < 8; ++bits) {
                    SCOPED_TRACE(testing::Message() << type << " " << name << " " << ext << " " << bits);
                    f.ComboType->setCurrentIndex(type);
                    f.ComboName->setCurrentIndex(name);
                    f.ComboExt->setCurrentIndex(ext);
                    // The three bits are independent switches: 1 for alpha, 2 for trimming, 4 for
                    // the CSV file.
                    f.CheckAlpha->setChecked(bits & 1);
                    f.CheckTrim->setChecked(bits & 2);
                    f.CheckCSV->setChecked(bits & 4);
                    // Digits run through 0 to 3 and the start number is 1 or 2. Both are set while
                    // the controls may be disabled by the naming choice.
                    f.SpinDigits->setValue(ext % 4);
                    f.SpinStartNo->setValue(type + 1);
                    EXPECT_EQ(f.GetExportType(), type);
                    EXPECT_EQ(f.Notebook->currentIndex(), type);
                    EXPECT_EQ(f.UpDownCol->isEnabled(), type == 1);
                    EXPECT_EQ(f.GetNameByFrameName(), name == 1);
                    EXPECT_EQ(f.SpinDigits->isEnabled(), name == 0);
                    EXPECT_EQ(f.SpinStartNo->isEnabled(), name == 0);
                    EXPECT_EQ(f.GetNumberOfDigits(), ext % 4);  // kept while disabled
                    EXPECT_EQ(f.GetStartNumber(), type + 1);
                    EXPECT_EQ(f.GetFileExt(), exts[ext]);
                    EXPECT_EQ(f.btnOpt->isEnabled(), ext != 0);
                    EXPECT_EQ(f.GetAlphaAsBmp(), bool(bits & 1));
                    EXPECT_EQ(f.GetTrim(), bool(bits & 2));
                    EXPECT_EQ(f.ListCsv->isEnabled(), bool(bits & 4));
                    // The combined image has two more columns, Column and Row, which have no
                    // meaning for separate files.
                    EXPECT_EQ(f.ListCsv->count(), type == 1 ? 14 : 12);
                    // Frame 2 with start number 1 is 3; with three digits two zeros go in front,
                    // giving "walk003.jpg" for ext 3. Zero digits would ask for -1 zeros, so max
                    // keeps that at none. The number has one digit here, 3 or 4, which is what
                    // makes this short formula sufficient.
                    const std::string number = std::string(size_t(std::max(0, ext % 4 - 1)), '0') + std::to_string(type + 1 + 2);
                    // Named by frame, the prefix still comes first and the slashes are dropped
                    // while the dots stay, so a frame name cannot lead into another folder:
                    // "run/../x" becomes "run..x".
                    EXPECT_EQ(f.GetFrameFileName(2, "run/../x"), name == 1 ? std::string("walkrun..x") + exts[ext]
                                                                          : "walk" + number + exts[ext]);
                }
    // Values beyond the range end at its limits: at most 9999 columns, and a padding from 0 to
    // 100.
    f.UpDownCol->setValue(12000);
    EXPECT_EQ(f.GetColumns(), 9999);
    f.UpDownPad->setValue(-3);
    EXPECT_EQ(f.GetPadding(), 0);
    f.UpDownPad->setValue(101);
    EXPECT_EQ(f.GetPadding(), 100);
}

TEST_P(Dialogs, ExportCsvColumnsTheirOrderAndEachTypesChecks)
{
    // All three globals are set before the form is built, since it takes its type and checks from
    // them. Each mask has one bit per column number; bit 13 is Row, which only the combined type
    // lists.
    ExpType = 0;
    ExpCsvMultiCheck = 5;  // columns 0 and 2
    ExpCsvComboCheck = 1 << 13;
    TFormExport f;
    ASSERT_EQ(f.ListCsv->count(), 12);
    // These keys are the same in every language, unlike the item texts checked below. The first 12
    // belong to both types, the last two to the combined image alone.
    const char* keys[] = {"Name", "TransparentColor", "TransparentColor(Hex)", "Delay1000", "Delay100", "Delay60",
                          "Disposal", "FileName", "X", "Y", "Width", "Height", "Column", "Row"};
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(f.GetCsvColumnKey(n), keys[n]);
    // One past the last column of this type gives an empty key instead of the combined type's
    // "Column".
    EXPECT_EQ(f.GetCsvColumnKey(12), "");
    EXPECT_EQ(S(f.ListCsv->item(0)->text()), Stripped("Common", "Name"));
    EXPECT_EQ(S(f.ListCsv->item(2)->text()),
              Stripped("Common", "TransparentColor") + "(" + Stripped("Common", "Hex") + ")");
    EXPECT_EQ(S(f.ListCsv->item(4)->text()), Stripped("Common", "Delay") + "(1/100)");
    EXPECT_EQ(S(f.ListCsv->item(8)->text()), "X");
    EXPECT_EQ(f.GetCheckedCsvKeys(), (std::vector<std::string>{"Name", "TransparentColor(Hex)"}));
    // Checking a column of one type leaves the other's set alone.
    f.ListCsv->item(3)->setCheckState(Qt::Checked);
    // The mask changes as soon as the box is checked, without closing the form: bit 3 adds 8 to
    // the 5 from before.
    EXPECT_EQ(ExpCsvMultiCheck, 13);
    EXPECT_EQ(ExpCsvComboCheck, 1 << 13);
    // Changing the type refills the list and takes the checks from the other mask, so only Row is
    // checked. Going back to type 0 below must bring up the first set again, now with Delay1000.
    f.ComboType->setCurrentIndex(1);
    ASSERT_EQ(f.ListCsv->count(), 14);
    EXPECT_EQ(f.GetCsvColumnKey(12), "Column");
    EXPECT_EQ(f.GetCsvColumnKey(13), "Row");
    EXPECT_EQ(f.GetCheckedCsvKeys(), (std::vector<std::string>{"Row"}));
    f.ComboType->setCurrentIndex(0);
    EXPECT_EQ(f.GetCheckedCsvKeys(), (std::vector<std::string>{"Name", "TransparentColor(Hex)", "Delay1000"}));
}

TEST_P(Dialogs, ExportRemembersItsControlsAfterCancel)
{
    {
        TFormExport f;
        f.ComboType->setCurrentIndex(1);
        f.UpDownCol->setValue(4);
        f.UpDownPad->setValue(2);
        f.ComboName->setCurrentIndex(1);
        f.ComboExt->setCurrentIndex(5);
        f.CheckAlpha->setChecked(true);
        f.CheckTrim->setChecked(true);
        f.CheckCSV->setChecked(true);
        f.SpinDigits->setValue(3);
        f.SpinStartNo->setValue(10);
        // 2 is neither Accepted (1) nor Rejected (0). The settings must be stored for this result
        // too, and the block ends so that the checks below see only what the globals hold.
        f.done(2);
    }
    EXPECT_EQ(ExpType, 1);
    EXPECT_EQ(ExpCol, 4);
    EXPECT_EQ(ExpPad, 2);
    EXPECT_EQ(ExpName, 1);
    EXPECT_EQ(ExpExt, 5);
    EXPECT_TRUE(ExpAlpha);
    EXPECT_TRUE(ExpTrim);
    EXPECT_TRUE(ExpCsv);
    EXPECT_EQ(ExpNameDigits, 3);
    EXPECT_EQ(ExpNameStartNo, 10);
    // A second form has to start from the stored values: extension 5 is ".png", and the CSV list
    // is enabled because its box comes back checked.
    TFormExport again;
    EXPECT_EQ(again.GetExportType(), 1);
    EXPECT_EQ(again.GetColumns(), 4);
    EXPECT_EQ(again.GetFileExt(), ".png");
    EXPECT_TRUE(again.ListCsv->isEnabled());
    // Naming by frame name was stored, so the digits field is disabled, but it still returns its
    // stored 3.
    EXPECT_FALSE(again.SpinDigits->isEnabled());
    EXPECT_EQ(again.GetNumberOfDigits(), 3);
}

TEST_P(Dialogs, ExportCursorOptionsReachTheImagesSize)
{
    TDIBSurface image;
    image.SetAllowSwap(false);
    image.SetSize(32, 32, 24);
    TFormExport f;
    f.Image = &image;
    // The chosen extension decides which option dialog btnOptClick opens, so it is set before the
    // click.
    f.ComboExt->setCurrentIndex(9);  // *.cur
    ExpCurSpotX = 0;
    ExpCurSpotY = 0;
    ExpCurAlpha = false;
    // The option dialog is modal and blocks btnOptClick, so the code that operates it is queued
    // first and runs inside the dialog's event loop. Pressing its own OK button ends that loop.
    QTimer::singleShot(0, [] {
        auto* cur = qobject_cast<TFormCur*>(QApplication::activeModalWidget());
        ASSERT_NE(cur, nullptr);
        // The image is 32 pixels wide and high, so the last valid coordinate is 31: 40 is brought
        // down to it and 31 stays.
        cur->SetHotSpot(TPoint{40, 31});
        cur->SetWithAlpha(true);
        cur->BtnOk->click();
    });
    f.btnOptClick();
    EXPECT_EQ(ExpCurSpotX, 31);
    EXPECT_EQ(ExpCurSpotY, 31);
    EXPECT_TRUE(ExpCurAlpha);
    // The GIF options: Cancel keeps the settings.
    f.ComboExt->setCurrentIndex(4);
    ExpGifComment = "kept";
    QTimer::singleShot(0, [] {
        auto* gif = qobject_cast<TFormGif*>(QApplication::activeModalWidget());
        ASSERT_NE(gif, nullptr);
        // The text is changed before Cancel, so an unchanged global shows that the edit was thrown
        // away and not merely that nothing was entered.
        gif->SetComment("changed");
        gif->btnCancel->click();
    });
    f.btnOptClick();
    EXPECT_EQ(ExpGifComment, "kept");
}

TEST_P(Dialogs, JpegPreviewDragsOnlyWhereItIsLargerThanThePanel)
{
    auto drag = [](TFormJpeg& F, QPoint From, QPoint To) {
        // The global origin is taken once, before the image moves. The local position is the same
        // in all three events and only the global one changes, so the distance dragged comes from
        // global coordinates, which do not shift along with the image.
        const QPoint g = F.Image->mapToGlobal(QPoint(1, 1));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(g + From), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent delivers at once, so the events can live on the stack and the image's position
        // can be read as soon as drag returns.
        QApplication::sendEvent(F.Image, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(g + To), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(F.Image, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(g + To), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(F.Image, &release);
    };
    TDIBSurface small;
    Pattern(small, 96, 64);
    TFormJpeg f;
    f.SetImage(&small);
    ASSERT_TRUE(WaitFor([&] { return !f.IsEncoding(); }));
    // 96 x 64 fits into the panel in both directions, so there is nothing to scroll and the image
    // stays put.
    drag(f, QPoint(0, 0), QPoint(-30, -30));
    EXPECT_EQ(f.Image->pos(), QPoint(0, 0));

    TDIBSurface wide;
    Pattern(wide, 300, 100);  // wider than the panel (189), not higher (169)
    TFormJpeg g;
    g.SetImage(&wide);
    ASSERT_TRUE(WaitFor([&] { return !g.IsEncoding(); }));
    // The directions are limited separately: the width overhangs by 111 and follows the mouse,
    // while the height fits and stays at 0.
    drag(g, QPoint(0, 0), QPoint(-50, -40));
    EXPECT_EQ(g.Image->pos(), QPoint(-50, 0));
    // Each drag continues from where the last one ended: -50 + 80 would be 30, which is held at 0.
    drag(g, QPoint(0, 0), QPoint(80, 0));  // never right of 0
    EXPECT_EQ(g.Image->pos(), QPoint(0, 0));
    drag(g, QPoint(0, 0), QPoint(-500, 0));  // the right edge stays at the panel's
    EXPECT_EQ(g.Image->pos(), QPoint(189 - 300, 0));
}
