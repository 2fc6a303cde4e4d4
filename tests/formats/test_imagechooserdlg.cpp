// The chooser dialog: its lines and layout, the preview of the selected image (centred, shrunk
// by the smaller ratio, alpha over white), and the answer however the dialog closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include "formats/dialogs/imagechooserdlg.h"
#include "formats/imagechooser.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/raster/raw_pixels.h"

using namespace kv;
using namespace kvtest;

namespace {

QApplication& App()
{
    // QApplication needs argc and argv for its whole life, so they are static. The application is
    // made once, on first use, and not deleted.
    static int argc = 1;
    static char name[] = "test_imagechooserdlg";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The platform is chosen when the application is constructed, so the variable is set
        // before; offscreen lets the tests run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A W x H 24-bit image of one colour.
TImageChoiceLine Solid(const std::string& Text, int W, int H, uint32_t Colour)
{
    // W, H and Colour are captured by value, because the reader runs after this function has
    // returned.
    return {Text, [=](TDIBSurface& S) {
                S.SetSize(W, H, 24);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        Put(S, x, y, Colour);
            }};
}

// The box's pixels: the rectangle that is not white, and whether all of it is Colour.
TRect Painted(const TDIB& Box, uint32_t Colour, bool& Uniform)
{
    // The rectangle starts inside out, so the first painted pixel sets all four sides; an
    // all-white box leaves Right at 0, which the tests take for nothing painted.
    TRect r{Box.Width, Box.Height, 0, 0};
    Uniform = true;
    for (int y = 0; y < Box.Height; ++y)
        for (int x = 0; x < Box.Width; ++x) {
            const uint32_t v = Get(Box, x, y);
            if (v == 0xFFFFFF)
                continue;
            Uniform = Uniform && v == Colour;
            r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
            r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
        }
    return r;
}

}  // namespace

TEST(ChoicePreview, SmallImagesAreCentredLargeOnesShrunkByTheSmallerRatio)
{
    struct Case {
        int W, H;
        TRect Expected;
    };
    // The free space is halved on both sides: 10 x 6 starts at (100 - 10) / 2 = 45 and (100 - 6) /
    // 2 = 47. The last two cases are one pixel too large on one side, so the shrinking just sets
    // in.
    const Case cases[] = {
        {10, 6, TRect{45, 47, 55, 53}},
        {100, 100, TRect{0, 0, 100, 100}},
        {400, 200, TRect{0, 25, 100, 75}},   // 1/4: 100 x 50
        {30, 300, TRect{45, 0, 55, 100}},    // 1/3: 10 x 100
        {101, 7, TRect{0, 47, 100, 53}},     // 100/101: 100 x 6 (6.93 truncated)
        {7, 101, TRect{47, 0, 53, 100}},
    };
    for (const Case& c : cases) {
        TDIBSurface img, box;
        Solid("", c.W, c.H, 0x204080).ReadImage(img);
        DrawChoicePreview(img, box);
        EXPECT_EQ(box.Width, 100);
        EXPECT_EQ(box.BitCount, 24);
        bool uniform = false;
        EXPECT_EQ(Painted(box, 0x204080, uniform), c.Expected) << c.W << " x " << c.H;
        EXPECT_TRUE(uniform);
    }
    // Alpha draws over white; an 8-bit image is shown in its colours.
    TDIBSurface img, box;
    img.SetSize(4, 4, 8);
    img.ColorTable[1] = TRGBQuad{0, 0, 255, 0};
    img.ApplyColorTable();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Put(img, x, y, 1);
    img.CreateAlphaPlane();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Put(*img.GetAlphaPlane(), x, y, x < 2 ? 255 : 0);
    // Columns 0 and 1 are opaque, the others fully transparent, so of the 4 x 4 image at 48 to 52
    // just the left half, up to 50, differs from white.
    DrawChoicePreview(img, box);
    bool uniform = false;
    EXPECT_EQ(Painted(box, 0xFF0000, uniform), (TRect{48, 48, 50, 52}));
    EXPECT_TRUE(uniform);
    // Nothing to show: all white.
    TDIBSurface none;
    DrawChoicePreview(none, box);
    EXPECT_EQ(Painted(box, 0, uniform).Right, 0);
}

TEST(ChooserDialog, ListsTheLinesAndPreviewsTheSelectedOne)
{
    App();
    const std::vector<TImageChoiceLine> lines = {Solid("001 : 10 x 6  24 bpp", 10, 6, 0x102030),
                                                 Solid("002 : 400 x 200  24 bpp", 400, 200, 0x405060)};
    TImageChooserDialog d(lines);
    EXPECT_EQ(d.windowTitle().toStdString(), "Select One from Multiple Icons");
    EXPECT_EQ(d.width(), 290);
    EXPECT_EQ(d.height(), 180);
    ASSERT_EQ(d.GetList()->count(), 2);
    EXPECT_EQ(d.GetList()->item(1)->text().toStdString(), "002 : 400 x 200  24 bpp");
    EXPECT_EQ(d.GetSelected(), 0);
    bool uniform = false;
    EXPECT_EQ(Painted(d.GetPreview(), 0x102030, uniform), (TRect{45, 47, 55, 53}));
    // The change of row has to redraw the preview at once, since no event loop runs here.
    d.GetList()->setCurrentRow(1);
    EXPECT_EQ(Painted(d.GetPreview(), 0x405060, uniform), (TRect{0, 25, 100, 75}));
    EXPECT_EQ(d.GetSelected(), 1);
}

TEST(ChooserDialog, InstalledItAnswersTheSelectedLineHoweverItCloses)
{
    App();
    InstallImageChooserDialog();
    const std::vector<TImageChoiceLine> lines = {Solid("a", 2, 2, 1), Solid("b", 2, 2, 2), Solid("c", 2, 2, 3)};
    for (bool accept : {true, false}) {
        // ChooseImage blocks while the dialog is open, so the answer is queued first; the timer
        // fires inside the dialog's event loop and finds it as the active modal widget.
        QTimer::singleShot(0, [accept] {
            auto* d = qobject_cast<TImageChooserDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->GetList()->setCurrentRow(2);
            if (accept)
                d->accept();
            else
                d->reject();
        });
        // Row 2 is the answer after reject too: closing the dialog that way does not fall back to
        // the first line.
        EXPECT_EQ(ChooseImage(lines), 2) << accept;
    }
    // A line whose image cannot be read previews as white.
    std::vector<TImageChoiceLine> broken = {{"x", [](TDIBSurface&) { throw EInvalidGraphic("damaged"); }}};
    // The reader's exception must not leave the constructor, which already previews the first
    // line.
    TImageChooserDialog d(broken);
    bool uniform = false;
    EXPECT_EQ(Painted(d.GetPreview(), 0, uniform).Right, 0);
    // The installed chooser would outlast this test if it were not taken out.
    SetImageChooser(nullptr);
}
