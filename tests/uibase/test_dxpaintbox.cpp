// Tests of the paint box's drawing, placing and properties.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "uibase/dxpaintbox.h"
#include "raster/dibshared.h"

using namespace kv;

namespace {

// Checks where the paint box places a bitmap, what it paints there and how bitmap rows become
// RGB32 pixels, without needing a screen. Each test calls App first, because Qt widgets cannot be
// built before a QApplication exists. The drawing tests then give the box a TDIB and look at the
// image it renders over a blue ground, where pixels the box left alone stay blue. The placing test
// compares computed rectangles only and paints nothing.
QApplication& App()
{
    // QApplication keeps a reference to argc and goes on using argv, so both are static and
    // outlive this call.
    static int argc = 1;
    static char name[] = "test_dxpaintbox";
    static char* argv[] = {name, nullptr};
    // The static initialiser runs once and later calls return the same object. The platform
    // variable has to be set before the constructor, which picks the platform plugin.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void Fill(TDIB& D, int W, int H, int Bits, uint32_t Value)
{
    D.SetSize(W, H, Bits);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D.SetPixel(x, y, Value);
}

// The widget drawn over a blue background, without its own background.
QImage Render(TDXPaintBox& Box)
{
    QImage out(Box.width(), Box.height(), QImage::Format_RGB32);
    out.fill(QColor(0, 0, 255));
    // DrawChildren without DrawWindowBackground keeps Qt from filling the widget first; with the
    // default flags the blue would be gone everywhere.
    Box.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// The bounding box of the non-blue pixels.
QRect Painted(const QImage& Image)
{
    // A null rectangle united with another gives that other one. An image without painted pixels
    // therefore returns a null rectangle, which the empty bitmap test relies on.
    QRect r;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if ((Image.pixel(x, y) & 0xFFFFFF) != 0x0000FF)
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

}  // namespace

TEST(DXPaintBox, CentredImageIsDrawnAtItsOffset)
{
    App();
    TDXPaintBox box;
    EXPECT_EQ(box.width(), 105);
    EXPECT_EQ(box.height(), 105);
    box.resize(25, 25);
    TDIB d;
    Fill(d, 10, 10, 24, 0xFF0000);
    box.SetDIB(&d);
    EXPECT_EQ(box.GetDIB().GetImage(), d.GetImage());  // shared
    box.SetCenter(true);
    const QImage out = Render(box);
    // (25 - 10) / 2 is 7 in whole numbers, so the ten pixels cover 7 to 16, the two corners
    // checked next.
    EXPECT_EQ(Painted(out), QRect(7, 7, 10, 10));
    EXPECT_EQ(out.pixel(7, 7) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(out.pixel(16, 16) & 0xFFFFFF, 0xFF0000u);
}

TEST(DXPaintBox, DrawnSizeAndPlace)
{
    App();
    // A view size of 0 means not given. When one of the two is given, the other falls back to the
    // image's own size: the row with view 0 x 15 draws 10 x 15 at (25 - 10) / 2 = 7 and (25 - 15)
    // / 2 = 5, and AutoStretch has no say.
    const struct {
        int IW, IH, CW, CH;
        bool AutoStretch, Stretch, KeepAspect, Center;
        int VW, VH;
        TRect Want;
    } cases[] = {
        {10, 10, 25, 25, false, false, false, false, 0, 0, {0, 0, 10, 10}},
        {10, 10, 25, 25, false, false, false, true, 0, 0, {7, 7, 17, 17}},
        {10, 10, 25, 25, false, true, false, false, 0, 0, {0, 0, 25, 25}},
        {10, 5, 25, 25, false, true, true, false, 0, 0, {0, 0, 25, 12}},   // 12.5 rounds to even
        {10, 5, 25, 25, false, true, true, true, 0, 0, {0, 6, 25, 18}},
        {10, 5, 25, 25, false, false, true, false, 0, 0, {0, 0, 10, 5}},   // KeepAspect alone: natural
        {10, 10, 25, 25, true, false, false, false, 0, 0, {0, 0, 10, 10}}, // fits: natural
        {40, 20, 25, 25, true, false, false, false, 0, 0, {0, 0, 25, 12}}, // 0.625: 25 x 12.5
        {40, 20, 25, 25, true, false, false, true, 0, 0, {0, 6, 25, 18}},
        {30, 30, 20, 20, false, false, false, true, 0, 0, {-5, -5, 25, 25}},
        {10, 10, 25, 25, false, true, false, false, 30, 0, {0, 0, 30, 10}},
        {10, 10, 25, 25, true, false, false, true, 0, 15, {7, 5, 17, 20}},
        {7, 3, 25, 25, false, false, false, true, 0, 0, {9, 11, 16, 14}},
        // The single scale 7/6 is just below it: 3 x s = 3.4999999 gives 3, not 4.
        {3, 6, 7, 7, false, true, true, false, 0, 0, {0, 0, 3, 7}},
        // 1/6 as a single is just above it: 3 x s = 0.50000001 gives 1, not 0.
        {3, 6, 1, 1, true, false, false, false, 0, 0, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        TDXPaintBox box;
        box.resize(c.CW, c.CH);
        TDIB d;
        // The pixels stay unset, since only the size enters into the rectangle.
        d.SetSize(c.IW, c.IH, 8);
        box.SetDIB(&d);
        box.SetAutoStretch(c.AutoStretch);
        box.SetStretch(c.Stretch);
        box.SetKeepAspect(c.KeepAspect);
        box.SetCenter(c.Center);
        box.SetViewWidth(c.VW);
        box.SetViewHeight(c.VH);
        const TRect r = box.GetDrawRect();
        EXPECT_EQ(r, c.Want) << c.IW << "x" << c.IH << " in " << c.CW << "x" << c.CH << " auto " << c.AutoStretch
                             << " stretch " << c.Stretch << " keep " << c.KeepAspect << " view " << c.VW << "x"
                             << c.VH << ": " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
}

TEST(DXPaintBox, PropertiesAndEmptyImage)
{
    App();
    TDXPaintBox box;
    box.SetViewWidth(-3);
    box.SetViewHeight(-1);
    EXPECT_EQ(box.GetViewWidth(), 0);
    EXPECT_EQ(box.GetViewHeight(), 0);
    // setProperty gives true only for a property declared in the class; an undeclared name would
    // become a dynamic property and give false.
    EXPECT_TRUE(box.setProperty("Stretch", true));
    EXPECT_TRUE(box.GetStretch());
    EXPECT_EQ(box.property("ViewWidth").toInt(), 0);

    // Stretch is still on here, so the empty rectangle comes from the empty bitmap and not from
    // the switches.
    box.resize(8, 8);
    EXPECT_TRUE(box.GetDrawRect().IsEmpty());
    EXPECT_TRUE(Painted(Render(box)).isNull());  // an empty bitmap draws nothing
    EXPECT_EQ(box.GetPalette(), 0u);
    box.SetDIB(nullptr);
    EXPECT_TRUE(box.GetDIB().GetEmpty());
}

TEST(DXPaintBox, StretchedPaletteImageGoesThroughItsColourTable)
{
    App();
    TDXPaintBox box;
    box.resize(8, 4);
    TDIB d;
    d.SetSize(2, 1, 4);
    // The entries are written blue, green, red: 0x30, 0x20, 0x10 is the colour 0x102030 expected
    // below.
    d.ColorTable[1] = TRGBQuad{0x30, 0x20, 0x10, 0};
    d.ColorTable[2] = TRGBQuad{0x00, 0xFF, 0x00, 0};
    d.ApplyColorTable();
    d.SetPixel(0, 0, 1);
    d.SetPixel(1, 0, 2);
    box.SetDIB(&d);
    EXPECT_NE(box.GetPalette(), 0u);
    box.SetStretch(true);
    const QImage out = Render(box);
    // Two pixels over eight columns give four columns to each. The exact comparison also rules out
    // any blending at the border between them.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out.pixel(x, y) & 0xFFFFFF, x < 4 ? 0x102030u : 0x00FF00u) << x << "," << y;
}

TEST(DXPaintBox, RowsBecomeRGB32AtEveryDepth)
{
    App();
    // Channels of 5 or 6 bits are moved up and not widened to 255: a full red of 31 in 0x7C00
    // becomes 0xF8, a full green of 63 in 0x07E0 becomes 0xFC. The top byte of a 32-bit pixel is
    // dropped.
    const struct {
        int Bits;
        TChannelFormat Format;
        uint32_t Pixel, Rgb;
    } cases[] = {
        {1, ChannelFormat888(), 1, 0x010101},  // grey ramp entries
        {8, ChannelFormat888(), 200, 0xC8C8C8},
        {16, ChannelFormat555(), 0x7C00, 0xF80000},
        {16, ChannelFormat565(), 0x07E0, 0x00FC00},
        {24, ChannelFormat888(), 0x123456, 0x123456},
        {32, ChannelFormat888(), 0xFF654321, 0x654321},
    };
    for (const auto& c : cases) {
        TDIB d;
        d.ChannelFormat = c.Format;
        d.SetSize(3, 2, c.Bits);
        // The last pixel of the last row is set, so rows in the wrong order would show.
        d.SetPixel(2, 1, c.Pixel);
        const QImage img = DIBToQImage(d);
        ASSERT_EQ(img.size(), QSize(3, 2));
        EXPECT_EQ(img.format(), QImage::Format_RGB32);
        EXPECT_EQ(img.pixel(2, 1) & 0xFFFFFF, c.Rgb) << c.Bits;
        EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0u) << c.Bits;  // index 0 / black
    }
    TDIB empty;
    EXPECT_TRUE(DIBToQImage(empty).isNull());
}
