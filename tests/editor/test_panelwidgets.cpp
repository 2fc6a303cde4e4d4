// The layer list and frame strip widgets offscreen, driven by real mouse events: the rows'
// buttons, names, thumbnails and colours on the screen, activation, marking with Ctrl and
// Shift, reordering by drag, and the strip's scroll bar and auto-scroll while dragging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "shell/qt/formlang.h"
#include "tests/shell/qt_app.h"
#include "tests/uibase/desktop_standin.h"

using namespace kv;

namespace {

// Bounds is the row's place in the whole list and Part is relative to the row, so both offsets add
// up; Scroll then moves the point up into the visible area. With Bounds.Top 40, Part.Top 4, a part
// 20 high and Scroll 10, y is 40 + 4 + 10 - 10 = 44.
QPoint Centre(const TRect& Bounds, const TRect& Part, int Scroll = 0)
{
    return QPoint(Bounds.Left + Part.Left + Part.Width() / 2, Bounds.Top + Part.Top + Part.Height() / 2 - Scroll);
}

// Drops the dragged data on Target at Point, as the toolkit's drag would.
void DropOn(QWidget* Target, QPoint Point, const QMimeData* Data)
{
    // The order is fixed by the toolkit's protocol: enter, move, then drop. All three carry the
    // same data and position, so the target judges the same spot each time.
    QDragEnterEvent enter(Point, Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    QDragMoveEvent move(Point, Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &move);
    // A target that refuses the move gets no drop, so a test that expects a refusal sees nothing
    // recorded.
    if (!move.isAccepted())
        return;
    QDropEvent drop(QPointF(Point), Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
}

// The display is set up once for the whole suite, but each test gets its own desktop. An OnDrag
// handler captures locals of its test by reference, so it must not stay installed for the next
// one.
class PanelWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    kvtest::TStandInDesktop desktop;
};

// A shown layer list with N rows captioned R0, R1 and so on, and a text log of its events. The
// handlers capture this, so the object has to stay where it was built.
struct TLayerWidget {
    TMvLayerListBox W;
    std::vector<std::string> Events;
    explicit TLayerWidget(int N)
    {
        W.resize(160, 300);
        W.show();
        for (int i = 0; i < N; ++i)
            W.Model.AddButton(true)->SetCaption("R" + std::to_string(i));
        // The handlers are attached after the rows exist, so Events starts with what the test
        // itself does. They leave the bool reference as it came, and the tests then expect the
        // change to go through.
        W.Model.OnShowClick = [this](int I, bool&) { Events.push_back("show " + std::to_string(I)); };
        W.Model.OnAlphaClick = [this](int I, bool&) { Events.push_back("alpha " + std::to_string(I)); };
        W.Model.OnLockClick = [this](int I, int S, bool&) {
            Events.push_back("lock " + std::to_string(I) + " " + std::to_string(S));
        };
        W.Model.OnConfigClick = [this](int I) { Events.push_back("config " + std::to_string(I)); };
        W.Model.OnOrderChange = [this](int O, int N, bool&) {
            Events.push_back("order " + std::to_string(O) + " " + std::to_string(N));
        };
        // Pending show, resize and paint events run here, before a test reads row positions or
        // sends the mouse there.
        QApplication::processEvents();
    }
    // Which selects one of the row's rectangles, such as NameRect. Bounds and scroll position are
    // read at each call, so a point kept from before a reorder or a scroll may lie on another row.
    QPoint Part(int Row, TRect TMvLayerBtn::*Which)
    {
        const TMvLayerBtn& r = *W.Model.GetButton(Row);
        return Centre(r.Bounds, r.*Which, W.Model.GetScrollPos());
    }
};

}  // namespace

TEST_F(PanelWidgets, LayerRowButtonsByMouse)
{
    TLayerWidget l(3);
    TMvLayerBtn& r = *l.W.Model.GetButton(1);
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::ShowRect));
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::AlphaRect));
    // Two clicks on the lock step it through two states: the events carry 1, then 2, and the row
    // ends at 2, so the event reports the state after the click.
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::LockRect));
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::LockRect));
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::ConfigRect));
    // Comparing the whole log also shows that no click raised a second event or reached another
    // row.
    EXPECT_EQ(l.Events, (std::vector<std::string>{"show 1", "alpha 1", "lock 1 1", "lock 1 2", "config 1"}));
    EXPECT_FALSE(r.GetShowState());
    EXPECT_TRUE(r.GetAlphaState());
    EXPECT_EQ(r.GetLockState(), 2);
    EXPECT_EQ(r.GetLockGlyph(), GlyphLockTrans);
    // The buttons do not activate their row; a click on the name does.
    EXPECT_EQ(l.W.Model.GetActiveIndex(), 0);
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::NameRect));
    EXPECT_EQ(l.W.Model.GetActiveIndex(), 1);
}

TEST_F(PanelWidgets, LayerRowsOnTheScreen)
{
    TLayerWidget l(2);
    TMvLayerBtn& top = *l.W.Model.GetButton(1);
    // The surface takes red in the high byte, as QImage pixels do, so the same 0xFF0000 is
    // expected on the screen. RepaintThumbnail follows because the drawing goes straight into the
    // thumbnail's surface.
    top.GetThumbnail().FillRect(TRect{0, 0, 28, 28}, 0xFF0000);
    top.RepaintThumbnail();
    l.W.Model.SetActiveButton(&top);
    QApplication::processEvents();
    const QImage shot = l.W.grab().toImage();
    const QPoint thumb = l.Part(1, &TMvLayerBtn::ThumbRect);
    // QImage::pixel returns alpha in the top byte; the mask leaves only the colour to compare.
    EXPECT_EQ(shot.pixel(thumb) & 0xFFFFFF, 0xFF0000u);
    // The active row is navy, the other silver (away from its children).
    const QPoint navy(top.Bounds.Left + top.NameRect.Right - 2, top.Bounds.Top + top.Bounds.Height() - 2);
    EXPECT_EQ(shot.pixel(navy) & 0xFFFFFF, 0x000080u);
    const TMvLayerBtn& low = *l.W.Model.GetButton(0);
    // Unlike Part, this point and the navy one do not subtract the scroll position, so they are
    // right only while the list is unscrolled.
    const QPoint silver(low.Bounds.Left + low.NameRect.Right - 2, low.Bounds.Top + low.Bounds.Height() - 2);
    EXPECT_EQ(shot.pixel(silver) & 0xFFFFFF, 0xC0C0C0u);
    // The name is written in white on the active row: some white pixel in its label.
    const TRect n = top.NameRect;
    // Where the letters fall depends on the font, so the test counts white pixels over the label
    // instead of naming one.
    int white = 0;
    for (int y = n.Top; y < n.Bottom; ++y)
        for (int x = n.Left; x < n.Right; ++x)
            white += (shot.pixel(top.Bounds.Left + x, top.Bounds.Top + y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 0);
}

TEST_F(PanelWidgets, LayerRowsReorderByDrag)
{
    TLayerWidget l(3);
    int drags = 0;
    // The handler stands in for the drag's own loop: it inspects the data, drops it on row 2 and
    // returns the action as the drag's result.
    desktop.OnDrag = [&](QDrag& Drag) {
        ++drags;
        const TPanelMimeData* d = PanelDragData(Drag.mimeData());
        // An ASSERT macro returns without a value and would not compile in this lambda, which
        // returns an action; hence EXPECT followed by a check of the pointer.
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_EQ(d->Kind, TDragSource::LayerRow);
            EXPECT_EQ(d->Index, 0);
        }
        DropOn(&l.W, l.Part(2, &TMvLayerBtn::NameRect), Drag.mimeData());
        return Qt::CopyAction;
    };
    const QPoint from = l.Part(0, &TMvLayerBtn::NameRect);
    QTest::mousePress(&l.W, Qt::LeftButton, {}, from);
    // Less than 10 pixels: no drag.
    QTest::mouseMove(&l.W, from + QPoint(6, 0));
    EXPECT_EQ(drags, 0);
    // This is only 6 pixels past the previous move but 12 from the press, so the distance has to
    // be counted from the press point for the drag to start.
    QTest::mouseMove(&l.W, from + QPoint(12, 0));
    QTest::mouseRelease(&l.W, Qt::LeftButton, {}, from + QPoint(12, 0));
    EXPECT_EQ(drags, 1);
    ASSERT_EQ(l.Events, (std::vector<std::string>{"order 0 2"}));
    std::string order;
    for (int i = 0; i < 3; ++i)
        order += l.W.Model.GetButton(i)->GetCaption();
    // Row 0 taken out and put at index 2 turns R0 R1 R2 into R1 R2 R0, which matches the event's
    // old and new index.
    EXPECT_EQ(order, "R1R2R0");
    EXPECT_TRUE(l.W.Model.GetDropMarker().IsEmpty());
}

namespace {

// The strip's counterpart of TLayerWidget. The height comes from the size hint, and the width of
// 200 has room for four whole cells of 48 pixels, which the scrolling test relies on.
struct TStripWidget {
    TMvFrameListBox W;
    std::vector<std::string> Events;
    explicit TStripWidget(int N)
    {
        W.resize(200, W.sizeHint().height());
        W.show();
        for (int i = 0; i < N; ++i)
            W.Model.AddButton(true)->SetCaption("F" + std::to_string(i));
        W.Model.OnOrderChanged = [this](int O, int N) {
            Events.push_back("ordered " + std::to_string(O) + " " + std::to_string(N));
        };
        // Even frames are painted 0x0000FF and odd ones 0x00FF00, so a pixel tells which kind of
        // cell was drawn.
        W.Model.OnDraw = [](TMvFrameBtn& C, const TRect&, TDIBSurface& T) {
            T.FillRect(TRect{0, 0, T.Width, T.Height}, C.GetIndex() % 2 ? 0x00FF00 : 0x0000FF);
        };
        QApplication::processEvents();
    }
    QPoint Body(int I) const { return QPoint(W.Model.GetButton(I)->GetRect().Left + 30, 36); }
    // One digit per frame in index order: "0101" means that frames 1 and 3 are marked.
    std::string Marked() const
    {
        std::string s;
        for (int i = 0; i < W.Model.GetCount(); ++i)
            s += W.Model.GetButton(i)->GetSelected() ? '1' : '0';
        return s;
    }
};

}  // namespace

TEST_F(PanelWidgets, FrameCellsActiveAndMarkedByMouse)
{
    TStripWidget s(4);
    QWidget* p = s.W.GetPanel();
    QTest::mouseClick(p, Qt::LeftButton, {}, s.Body(1));
    EXPECT_EQ(s.W.Model.GetActiveIndex(), 1);
    // Ctrl adds frame 3 to the active frame 1, which counts as marked. Shift then marks the run
    // from the active frame to frame 2 and drops frame 3. Neither click moves the active frame.
    QTest::mouseClick(p, Qt::LeftButton, Qt::ControlModifier, s.Body(3));
    EXPECT_EQ(s.Marked(), "0101");
    QTest::mouseClick(p, Qt::LeftButton, Qt::ShiftModifier, s.Body(2));
    EXPECT_EQ(s.Marked(), "0110");
    EXPECT_EQ(s.W.Model.GetActiveIndex(), 1);
    // The thumbnails and the active cell on the screen.
    QApplication::processEvents();
    const QImage shot = p->grab().toImage();
    const TRect t0 = s.W.Model.CellsToPaint(0, 0)[0].Thumbnail;
    EXPECT_EQ(shot.pixel(t0.Left + 5, t0.Top + 5) & 0xFFFFFF, 0x0000FFu);
    // The sample lies 30 pixels in and 42 down in a cell 44 high, where the cell's own navy shows
    // and not its green thumbnail.
    const QRect c1(s.W.Model.GetButton(1)->GetRect().Left, 0, 48, 44);
    EXPECT_EQ(shot.pixel(c1.left() + 30, c1.top() + 42) & 0xFFFFFF, 0x000080u);
}

TEST_F(PanelWidgets, FrameCellsReorderByDrag)
{
    TStripWidget s(4);
    QWidget* p = s.W.GetPanel();
    desktop.OnDrag = [&](QDrag& Drag) {
        DropOn(p, s.Body(3), Drag.mimeData());
        return Qt::CopyAction;
    };
    QTest::mousePress(p, Qt::LeftButton, {}, s.Body(0));
    QTest::mouseMove(p, s.Body(0) + QPoint(15, 0));
    QTest::mouseRelease(p, Qt::LeftButton, {}, s.Body(0) + QPoint(15, 0));
    EXPECT_EQ(s.Events, (std::vector<std::string>{"ordered 0 3"}));
    EXPECT_EQ(s.W.Model.GetDropTarget(), nullptr);
    // A scroll timer still running after the drop would go on moving the strip.
    EXPECT_FALSE(s.W.GetScrollTimer()->isActive());
}

TEST_F(PanelWidgets, FrameStripScrollsByItsBarAndWhileDragging)
{
    TStripWidget s(10);
    QScrollBar* bar = s.W.GetScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    // Ten frames with four in view leave 10 - 4 = 6 as the last top index. The next lines check
    // that bar and model follow each other in both directions.
    EXPECT_EQ(bar->maximum(), 6);
    bar->setValue(3);
    EXPECT_EQ(s.W.Model.GetTopIndex(), 3);
    s.W.Model.SetTopIndex(0);
    EXPECT_EQ(bar->value(), 0);
    // A drag held within 20 pixels of the right edge scrolls at once and every 100 ms.
    QWidget* p = s.W.GetPanel();
    // Only one move event is sent, so later scroll steps need the pointer's position from
    // elsewhere; this gives them the same panel point, 5 pixels from the right edge.
    s.W.CursorPos = [&] { return QPoint(p->width() - 5, 10); };
    desktop.OnDrag = [&](QDrag& Drag) {
        QDragEnterEvent enter(QPoint(p->width() - 5, 10), Qt::CopyAction, Drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(p, &enter);
        QDragMoveEvent move(QPoint(p->width() - 5, 10), Qt::CopyAction, Drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(p, &move);
        EXPECT_TRUE(s.W.GetScrollTimer()->isActive());
        EXPECT_EQ(s.W.GetScrollTimer()->interval(), TMvFrameScrollTimer::TickPeriod);
        QElapsedTimer clock;
        clock.start();
        // qWait runs the event loop, without which the timer could not fire. The loops give up
        // after about 1.5 and 3 seconds, so a strip that does not scroll fails the test instead of
        // hanging it.
        for (int i = 0; i < 300 && s.W.Model.GetTopIndex() < 1; ++i)
            QTest::qWait(5);
        const qint64 first = clock.elapsed();
        for (int i = 0; i < 600 && s.W.Model.GetTopIndex() < 3; ++i)
            QTest::qWait(5);
        // Two more steps 100 ms apart: never sooner (timers may run late).
        EXPECT_EQ(s.W.Model.GetTopIndex(), 3);
        // Two steps take 200 ms, but the first one may be noticed a little late by the polling,
        // which shortens the measured span; 180 leaves room for that.
        EXPECT_GE(clock.elapsed() - first, 180);
        return Qt::IgnoreAction;
    };
    QTest::mousePress(p, Qt::LeftButton, {}, s.Body(0));
    QTest::mouseMove(p, s.Body(0) + QPoint(0, -12));
    QTest::mouseRelease(p, Qt::LeftButton, {}, s.Body(0) + QPoint(0, -12));
    EXPECT_EQ(bar->value(), s.W.Model.GetTopIndex());
    // No drop was sent and the drag was ignored, so the end of the drag alone has to stop the
    // timer.
    EXPECT_FALSE(s.W.GetScrollTimer()->isActive());
}

TEST_F(PanelWidgets, LayerRowDroppedOnAFrameCell)
{
    TLayerWidget l(2);
    TStripWidget s(3);
    QWidget owner;
    // List and strip must name the same owner for a layer row to be taken.
    l.W.DragOwner = &owner;
    s.W.DragOwner = &owner;
    std::vector<std::string> drops;
    s.W.Model.OnDropLayer = [&](int I, int Row) {
        drops.push_back(std::to_string(Row) + " on " + std::to_string(I));
    };
    desktop.OnDrag = [&](QDrag& Drag) {
        // Just one entry is expected for these two drops, "1 on 2": layer row 1 on frame 2.
        DropOn(s.W.GetPanel(), s.Body(0), Drag.mimeData());  // the active frame: refused
        DropOn(s.W.GetPanel(), s.Body(2), Drag.mimeData());
        return Qt::CopyAction;
    };
    const QPoint from = l.Part(1, &TMvLayerBtn::NameRect);
    QTest::mousePress(&l.W, Qt::LeftButton, {}, from);
    QTest::mouseMove(&l.W, from + QPoint(0, 20));
    QTest::mouseRelease(&l.W, Qt::LeftButton, {}, from + QPoint(0, 20));
    EXPECT_EQ(drops, (std::vector<std::string>{"1 on 2"}));
    // A row of another window's list is not taken.
    QWidget other;
    s.W.DragOwner = &other;
    drops.clear();
    QTest::mousePress(&l.W, Qt::LeftButton, {}, from);
    QTest::mouseMove(&l.W, from + QPoint(0, 20));
    QTest::mouseRelease(&l.W, Qt::LeftButton, {}, from + QPoint(0, 20));
    EXPECT_TRUE(drops.empty());
}

TEST_F(PanelWidgets, TheToolkitDeletesTheDragWhenItPleases)
{
    // The X drag keeps the drag object and deletes it later, for instance while a message box
    // that opened in the middle of the drag runs its own loop: both widgets leave it to it.
    TLayerWidget l(2);
    TStripWidget s(3);
    int drags = 0;
    desktop.OnDrag = [&](QDrag& Drag) {
        ++drags;
        QPointer<QDrag> drag(&Drag);
        Drag.deleteLater();
        // Asking for the deferred deletions by type destroys the drag right here, inside the
        // handler. Drag is a dangling reference from then on; only the QPointer, which turns null,
        // may still be looked at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(drag.isNull());
        return Qt::IgnoreAction;
    };
    const QPoint from = l.Part(0, &TMvLayerBtn::NameRect);
    QTest::mousePress(&l.W, Qt::LeftButton, {}, from);
    QTest::mouseMove(&l.W, from + QPoint(0, 20));
    QTest::mouseRelease(&l.W, Qt::LeftButton, {}, from + QPoint(0, 20));
    QWidget* p = s.W.GetPanel();
    QTest::mousePress(p, Qt::LeftButton, {}, s.Body(0));
    QTest::mouseMove(p, s.Body(0) + QPoint(15, 0));
    QTest::mouseRelease(p, Qt::LeftButton, {}, s.Body(0) + QPoint(15, 0));
    EXPECT_EQ(drags, 2);
    // Both end their drag: a click afterwards activates as usual.
    QTest::mouseClick(&l.W, Qt::LeftButton, {}, l.Part(1, &TMvLayerBtn::NameRect));
    EXPECT_EQ(l.W.Model.GetActiveIndex(), 1);
    // Frame 2 was not the one pressed for the drag, so its becoming active shows that the strip
    // handles a fresh press normally.
    QTest::mouseClick(p, Qt::LeftButton, {}, s.Body(2));
    EXPECT_EQ(s.W.Model.GetActiveIndex(), 2);
}
