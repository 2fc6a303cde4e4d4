// The palette grid widget: presses picked through real mouse events (left, right, Ctrl + left),
// its size and picture from the model, hover moves, and a grid shared with an owner.
#include <gtest/gtest.h>

#include <string>

#include <QImage>
#include <QTest>

#include "editor/qt/paletbox.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

std::string Log;

void Record(TPaletBoxGrid& G)
{
    Log.clear();
    G.OnChangeIndex = [](int C) { Log += "change" + std::to_string(C) + " "; };
    G.OnSelFirst = [] { Log += "first "; };
    G.OnSelSecond = [] { Log += "second "; };
    G.OnSelBack = [] { Log += "back "; };
}

}  // namespace

TEST(PaletBoxWidget, MousePicks)
{
    TPaletBox box;
    box.Grid.SetColorCount(40);
    box.show();
    EXPECT_EQ(box.size(), QSize(192, 36));
    Record(box.Grid);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5 * 12 + 3, 12 + 11));  // cell 21
    EXPECT_EQ(box.Grid.GetItemIndex(), 21);
    QTest::mouseClick(&box, Qt::RightButton, Qt::NoModifier, QPoint(191, 24));  // cell 47: none
    EXPECT_EQ(box.Grid.GetSecondIndex(), 0);
    QTest::mouseClick(&box, Qt::RightButton, Qt::NoModifier, QPoint(7 * 12, 2 * 12));  // cell 39
    EXPECT_EQ(box.Grid.GetSecondIndex(), 39);
    // Ctrl + left: the first colour until the background is enabled.
    // (QTest takes a null point for the centre.)
    QTest::mouseClick(&box, Qt::LeftButton, Qt::ControlModifier, QPoint(1, 1));
    EXPECT_EQ(box.Grid.GetItemIndex(), 0);
    box.Grid.BackEnabled = true;
    QTest::mouseClick(&box, Qt::LeftButton, Qt::ControlModifier, QPoint(25, 1));
    EXPECT_EQ(box.Grid.BackIndex, 2);
    EXPECT_EQ(box.Grid.GetItemIndex(), 0);
    EXPECT_EQ(Log, "change1 first change2 second change1 first change4 back ");
    // The middle button picks nothing.
    QTest::mouseClick(&box, Qt::MiddleButton, Qt::NoModifier, QPoint(30, 1));
    EXPECT_EQ(box.Grid.GetItemIndex(), 0);
}

TEST(PaletBoxWidget, ShowsTheModelsPicture)
{
    TPaletBoxGrid grid;
    TPaletBox box(nullptr, &grid);
    const TRGBQuad red{0, 0, 255, 0};
    grid.SetColorCount(16);
    grid.SetColors(0, 1, &red);
    grid.SetGrid(true);
    grid.SetTipSize(10);
    EXPECT_EQ(box.size(), QSize(161, 11));
    grid.SetItemIndex(3);
    box.show();
    const QImage shot = box.grab().toImage();
    EXPECT_EQ(shot.pixel(3, 6) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);  // the second colour's white diagonal
    EXPECT_EQ(shot.pixel(0, 5) & 0xFFFFFF, 0xFFFFFFu);  // the white grid line
    EXPECT_EQ(shot.pixel(30, 0) & 0xFFFFFF, 0x000000u);  // the first colour's black frame
}

TEST(PaletBoxWidget, HoverReportsPositions)
{
    TPaletBox box;
    box.show();
    int x = -1, y = -1;
    box.OnMouseMove = [&](int X, int Y) {
        x = X;
        y = Y;
    };
    QTest::mouseMove(&box, QPoint(40, 30));
    EXPECT_EQ(box.Grid.IndexAt(x, y), 2 * 16 + 3);
}
