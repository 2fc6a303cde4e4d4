// The colour bar widgets: typed values, the arrow buttons and keys, presses on the gradient, the
// panel's events raised only by the user, and the edits' page keys reaching the panel.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "editor/qt/hslbars.h"
#include "tests/shell/qt_app.h"

using namespace kv;

TEST(ColourBarWidgets, TypingArrowsAndKeys)
{
    TMvColorPanel panel(TPanelKind::Hsl);
    panel.resize(240, panel.sizeHint().height());
    panel.show();
    int changed = 0, pageUp = 0, pageDown = 0, kill = 0;
    panel.OnChanged = [&] { ++changed; };
    panel.OnPageUp = [&] { ++pageUp; };
    panel.OnPageDown = [&] { ++pageDown; };
    panel.OnKillFocus = [&] { ++kill; };
    TMvHslBar* satu = panel.Bars[1];
    satu->Edit->setFocus();
    satu->Edit->selectAll();
    QTest::keyClicks(satu->Edit, "300");
    EXPECT_EQ(satu->GetValue(), 100);
    EXPECT_GT(changed, 0);
    const int before = changed;
    satu->Edit->selectAll();
    QTest::keyClicks(satu->Edit, "ab");
    EXPECT_EQ(satu->GetValue(), 100);
    EXPECT_EQ(changed, before);
    QTest::keyClick(satu->Edit, Qt::Key_Down);
    EXPECT_EQ(satu->GetValue(), 99);
    QTest::keyClick(satu->Edit, Qt::Key_PageUp);
    QTest::keyClick(panel.Bars[2]->Edit, Qt::Key_PageDown);
    QTest::keyClick(panel.Bars[0]->Edit, Qt::Key_Return);
    EXPECT_EQ(pageUp, 1);
    EXPECT_EQ(pageDown, 1);
    EXPECT_EQ(kill, 1);
    QTest::mouseClick(panel.Bars[2]->RightButton, Qt::LeftButton);
    EXPECT_EQ(panel.Bars[2]->GetValue(), 1);
    QTest::mouseClick(panel.Bars[2]->LeftButton, Qt::LeftButton);
    QTest::mouseClick(panel.Bars[2]->LeftButton, Qt::LeftButton);
    EXPECT_EQ(panel.Bars[2]->GetValue(), 0);
}

TEST(ColourBarWidgets, SettingAColourRaisesNoEventAndShowsTheValues)
{
    TMvColorPanel panel(TPanelKind::Rgb);
    panel.resize(240, panel.sizeHint().height());
    int changed = 0;
    panel.OnChanged = [&] { ++changed; };
    panel.SetColor(TColor(0x336699));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(panel.Bars[0]->Edit->text(), "153");
    EXPECT_EQ(panel.Bars[2]->Edit->text(), "51");
    EXPECT_EQ(panel.GetColor(), TColor(0x336699));
    EXPECT_EQ(panel.height(), 3 * 16 + 2 * 4);
}

TEST(ColourBarWidgets, PressAndDragOnTheGradient)
{
    TMvColorPanel panel(TPanelKind::Rgb);
    panel.resize(240, panel.sizeHint().height());
    panel.show();
    TMvHslBar* red = panel.Bars[0];
    const TBarLayout& l = red->Layout();
    int changed = 0;
    panel.OnChanged = [&] { ++changed; };
    // The last pixel of the gradient is the top of the range.
    QTest::mousePress(red, Qt::LeftButton, Qt::NoModifier, QPoint(l.GradientBox.Left + 4 + l.ImageWidth - 1, 5));
    EXPECT_EQ(red->GetValue(), 255);
    QTest::mouseRelease(red, Qt::LeftButton, Qt::NoModifier, QPoint(l.GradientBox.Left + 4 + l.ImageWidth - 1, 5));
    EXPECT_EQ(changed, 1);
    // A press outside the gradient box changes nothing.
    QTest::mousePress(red, Qt::LeftButton, Qt::NoModifier, QPoint(l.Edit.Left + 2, 5));
    EXPECT_EQ(red->GetValue(), 255);
    EXPECT_EQ(red->Edit->text(), "255");
}

// The widest value of every bar ("255", "359", "100") shows whole in the edit at the width the bar
// gives it: with the cursor after the last digit the toolkit does not scroll the text, so its
// first digit stays at the edit's left edge.
TEST(ColourBarWidgets, ThreeDigitValuesFitTheirEdit)
{
    for (TPanelKind kind : {TPanelKind::Rgb, TPanelKind::Hsl, TPanelKind::Hsv}) {
        TMvColorPanel panel(kind);
        panel.resize(240, panel.sizeHint().height());
        panel.show();
        for (TMvHslBar* bar : panel.Bars) {
            QLineEdit* edit = bar->Edit;
            bar->SetValue(bar->Model.MaxVal);
            const QString text = edit->text();
            SCOPED_TRACE(text.toStdString());
            ASSERT_EQ(text.size(), 3);
            ASSERT_EQ(edit->width(), 22);
            EXPECT_LT(QFontMetrics(edit->font()).horizontalAdvance(text), edit->width());
            // Where the first digit begins when the start of the text is in view.
            edit->setCursorPosition(0);
            (void)edit->grab();
            const QRect start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // The cursor after the last digit: the toolkit scrolls as it paints.
            edit->setCursorPosition(3);
            (void)edit->grab();
            EXPECT_LT(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), edit->width());
            edit->setCursorPosition(0);
            EXPECT_EQ(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(), start);
            EXPECT_GE(start.center().x(), 0);
        }
    }
}
