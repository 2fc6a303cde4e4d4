// Shortcuts and hot keys of the main window offscreen: bindings of the mouse through
// ExecuteHotKey, shortcuts kept from text fields, spin boxes and combo boxes, Space or Alt for
// the canvas menu, the shortcut words of key sequences, the hot-key dialog, and the system-wide
// hot key where the platform has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/hotkeys.h"
#include "shell/qt/keyseq.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

class TFakeEditWidget : public QWidget, public TFakeEdit {
public:
    TFakeEditWidget() { setFocusPolicy(Qt::StrongFocus); }
};

class HotKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        savedBindings = KeyBindings;
        form = std::make_unique<TFormMain>();
        // Counting handlers on a few commands, always enabled.
        for (const char* name : {"actViewZoomin", "actViewZoomOut", "actEditUndo", "actViewPopup", "actFileSave"}) {
            const std::string n = name;
            form->SetActionHandler(n, [this, n](QAction&) { ++runs[n]; }, [](QAction& A) { A.setEnabled(true); });
        }
        form->UpdateActions();
        // A text field, a spin box and a combo box in a tool window.
        auto* body = new QWidget;
        edit = new QLineEdit(body);
        spin = new QSpinBox(body);
        combo = new QComboBox(body);
        combo->addItems({"a", "b"});
        plain = new QWidget(body);
        plain->setFocusPolicy(Qt::StrongFocus);
        form->ToolWindows[0]->setWidget(body);
        form->ToolWindows[0]->show();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        KeyBindings = savedBindings;
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    void Focus(QWidget* W)
    {
        W->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), W);
    }
    // Opens a stand-in image window.
    void OpenChild()
    {
        auto* child = new TFakeEditWidget;
        QMdiSubWindow* sub = form->GetMdiArea()->addSubWindow(child);
        sub->show();
        form->GetMdiArea()->setActiveSubWindow(sub);
        QApplication::processEvents();
        ASSERT_NE(form->GetEditableChild(), nullptr);
    }

    TTempFolder tmp;
    std::array<uint32_t, CommandCount> savedBindings{};
    std::unique_ptr<TFormMain> form;
    std::map<std::string, int> runs;
    QLineEdit* edit = nullptr;
    QSpinBox* spin = nullptr;
    QComboBox* combo = nullptr;
    QWidget* plain = nullptr;
};

TEST_F(HotKeyTest, MouseBindingsRunTheLowestBoundCommandAndNeverFromATextField)
{
    KeyBindings[10] = BindingWheelUp;    // ViewZoomIn
    KeyBindings[11] = BindingWheelUp;    // ViewZoomOut, the same word: never reached
    KeyBindings[12] = BindingWheelDown;  // ViewZoomInResizewindow has no counting handler
    form->ApplyHotKeys();
    Focus(plain);
    EXPECT_TRUE(form->ExecuteHotKey(kbWheelUp, 0, 0));
    EXPECT_EQ(runs["actViewZoomin"], 1);
    EXPECT_EQ(runs["actViewZoomOut"], 0);
    // Nothing bound to the middle button; kind 0 encodes to no binding.
    EXPECT_FALSE(form->ExecuteHotKey(kbMiddleButton, 0, 0));
    EXPECT_FALSE(form->ExecuteHotKey(kbNone, 0, 0));
    // A bound command runs even when its action is disabled: the result says it matched.
    EXPECT_TRUE(form->ExecuteHotKey(kbWheelDown, 0, 0));
    // A command bound to a mouse word shows no key in its menu entry.
    EXPECT_TRUE(form->FindAction("actViewZoomin")->shortcut().isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(spin), static_cast<QWidget*>(combo)}) {
        SCOPED_TRACE(w->metaObject()->className());
        Focus(w);
        EXPECT_FALSE(form->ExecuteHotKey(kbWheelUp, 0, 0));
    }
    EXPECT_EQ(runs["actViewZoomin"], 1);
}

TEST_F(HotKeyTest, ShortcutsFireFromTheWindowAndStayWithTextFieldsSpinAndComboBoxes)
{
    struct Case {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        const char* Action;
    };
    const Case cases[] = {{Qt::Key_Z, Qt::ControlModifier, "actEditUndo"}, {Qt::Key_S, Qt::ControlModifier, "actFileSave"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        Focus(plain);
        QTest::keyClick(plain, c.Key, c.Mods);
        EXPECT_EQ(runs[c.Action], 1);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(spin), static_cast<QWidget*>(combo)}) {
            SCOPED_TRACE(w->metaObject()->className());
            Focus(w);
            QTest::keyClick(w, c.Key, c.Mods);
            EXPECT_EQ(runs[c.Action], 1);
        }
    }
}

TEST_F(HotKeyTest, SpaceOrAltOpensTheCanvasMenuOnlyWithAnImageWindow)
{
    for (int popup : {0, 1}) {
        SCOPED_TRACE(popup);
        KeyPopup = popup;
        const Qt::Key key = popup == 0 ? Qt::Key_Space : Qt::Key_Alt;
        runs.clear();
        Focus(plain);
        QTest::keyClick(plain, key);
        EXPECT_EQ(runs["actViewPopup"], 0);  // no image window: an ordinary key
    }
    OpenChild();
    for (int popup : {0, 1}) {
        SCOPED_TRACE(popup);
        KeyPopup = popup;
        const Qt::Key key = popup == 0 ? Qt::Key_Space : Qt::Key_Alt;
        const Qt::Key other = popup == 0 ? Qt::Key_Alt : Qt::Key_Space;
        runs.clear();
        Focus(plain);
        QTest::keyClick(plain, key);
        EXPECT_EQ(runs["actViewPopup"], 1);
        QTest::keyClick(plain, other);  // the tools' modifier key
        EXPECT_EQ(runs["actViewPopup"], 1);
        Focus(edit);
        QTest::keyClick(edit, key);
        EXPECT_EQ(runs["actViewPopup"], 1);
    }
}

TEST(KeySequences, ShortcutWordsOfKeySequences)
{
    struct Case {
        QKeySequence Sequence;
        uint32_t Word;
    };
    const Case cases[] = {
        {QKeySequence(Qt::Key_F11), 122},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), 0xC050},
        {QKeySequence(Qt::SHIFT | Qt::Key_Left), 0x2025},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), 0x405A},
        {QKeySequence(Qt::Key_Minus), 0xBD},
        {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), 0x6D},
        {QKeySequence(), 0},
        {QKeySequence(Qt::Key_Launch0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sequence.toString().toStdString());
        EXPECT_EQ(KeySequenceToShortcut(c.Sequence), c.Word);
    }
    // Back again for the words with a key of their own.
    for (uint32_t w : {122u, 0xC050u, 0x2025u, 0x405Au})
        EXPECT_EQ(KeySequenceToShortcut(ShortcutToKeySequence(w)), w);
}

TEST_F(HotKeyTest, TheSetupDialogStoresTheKeyOnOkOnly)
{
    TFormHotkey dialog;
    EXPECT_EQ(dialog.GetHotKey(), 122u);  // F11 by design
    dialog.SetHotKey(0xC050);
    EXPECT_EQ(dialog.GetHotKey(), 0xC050u);

    // Through the command: OK stores, Cancel keeps.
    QAction* setup = form->FindAction("actCapHotkey");
    ASSERT_TRUE(setup->isEnabled());
    for (bool ok : {true, false}) {
        Hotkey = 122;
        QTimer::singleShot(0, [ok] {
            auto* d = dynamic_cast<TFormHotkey*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetHotKey(), 122u);
            d->SetHotKey(0xC050);
            if (ok)
                d->accept();
            else
                d->reject();
        });
        setup->trigger();
        EXPECT_EQ(Hotkey, ok ? 0xC050 : 122);
    }
}

TEST_F(HotKeyTest, WithoutAnXDisplayNoKeyIsGrabbedAndAPressStillReachesTheHandler)
{
    THookHotKey hook(form.get());
    EXPECT_FALSE(THookHotKey::Supported());
    EXPECT_FALSE(hook.Register(1, 122));
    EXPECT_FALSE(hook.Unregister(1));
    int fired = -1;
    hook.HotKeyPressed(1);  // no handler: nothing happens
    hook.OnHotKey = [&](THookHotKey&, int Id) { fired = Id; };
    hook.HotKeyPressed(7);
    EXPECT_EQ(fired, 7);
    // A throwing handler is reported, not passed on.
    hook.OnHotKey = [](THookHotKey&, int) { throw std::runtime_error("capture failed"); };
    EXPECT_NO_THROW(hook.HotKeyPressed(1));
}

}  // namespace

// Under an X display (the X11 hot-key session runs this program on Xvfb), a grabbed key fires
// when pressed anywhere and is free again once unregistered.
TEST_F(HotKeyTest, OnAnXDisplayTheGrabbedKeyFiresUntilItIsUnregistered)
{
    if (!THookHotKey::Supported())
        GTEST_SKIP() << "no X display";
    THookHotKey hook(form.get());
    hook.Activate = false;
    int fired = 0;
    hook.OnHotKey = [&](THookHotKey&, int Id) {
        EXPECT_EQ(Id, 1);
        ++fired;
    };
    ASSERT_TRUE(hook.Register(1, 0xC050));  // Ctrl+Alt+P
    auto press = [&] {
        ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+alt+p"), 0);
        for (int i = 0; i < 50; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(10);
        }
    };
    press();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(hook.Unregister(1));
    press();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(hook.Unregister(1));
}
