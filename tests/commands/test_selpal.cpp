// The palette pick dialog: the entries shown, the selection kept against indexes out of range,
// left clicks picking and right clicks not, and the nearest entry of a colour.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "commands/qt/selpal.h"
#include "editor/qt/paletbox.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

TColorTable Ramp()
{
    TColorTable t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    return t;
}

}  // namespace

TEST(SelPal, SixteenColoursOneRow)
{
    TFormSelPal d;
    d.SetPalette(Ramp());
    d.SetColorCount(16);
    // One row of 16 cells of 12 pixels, with the closing grid line.
    EXPECT_EQ(d.PaletBox->height(), 12 + 1);
    EXPECT_EQ(d.PaletBox->width(), 16 * 12 + 1);
    d.SetColorIndex(20);
    EXPECT_EQ(d.GetColorIndex(), 0);
    d.SetColorIndex(15);
    EXPECT_EQ(d.GetColorIndex(), 15);
    EXPECT_EQ(d.GetSelectedColor(), 0x07F00Fu);  // blue 15, green 240, red 7
}

TEST(SelPal, OutOfRangeIndexesKeepTheSelection)
{
    TFormSelPal d;
    d.SetPalette(Ramp());
    d.SetColorCount(256);
    EXPECT_EQ(d.GetColorIndex(), 0);
    d.SetColorIndex(300);
    d.SetColorIndex(-1);
    EXPECT_EQ(d.GetColorIndex(), 0);
    d.SetColorIndex(255);
    EXPECT_EQ(d.GetColorIndex(), 255);
}

TEST(SelPal, LeftClickPicksRightClickDoesNot)
{
    TFormSelPal d;
    d.SetPalette(Ramp());
    d.SetColorCount(256);
    d.show();
    QTest::mouseClick(d.PaletBox, Qt::RightButton, Qt::NoModifier, QPoint(3 * 12 + 5, 2 * 12 + 5));
    EXPECT_EQ(d.GetColorIndex(), 0);
    EXPECT_EQ(d.PaletBox->Grid.GetSecondIndex(), -1);
    QTest::mouseClick(d.PaletBox, Qt::LeftButton, Qt::NoModifier, QPoint(3 * 12 + 5, 2 * 12 + 5));
    EXPECT_EQ(d.GetColorIndex(), 35);
    // OK sits centred below the grid and closes with OK.
    const QRect ok = d.BtnOk->geometry();
    EXPECT_EQ(ok.top(), d.PaletBox->geometry().bottom() + 1 + 4);
    EXPECT_NEAR(ok.center().x(), d.width() / 2, 1);
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(SelPal, NearestEntryOfAColour)
{
    TFormSelPal d;
    d.SetPalette(Ramp());
    d.SetColorCount(256);
    // Entry 100: red 50, green 155, blue 100.
    EXPECT_EQ(d.IndexOfColor(TColor(50 | 155 << 8 | 100 << 16)), 100);
    d.SetColorCount(16);
    EXPECT_EQ(d.IndexOfColor(TColor(50 | 155 << 8 | 100 << 16)), 15);
}
