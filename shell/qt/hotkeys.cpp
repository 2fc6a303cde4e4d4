// Shortcuts and hot keys of the main window.
#include "shell/qt/hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include "services/kvcommands.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "shell/qt/keyseq.h"
#include "uibase/qtvalues.h"

namespace kv {

// Routes keyboard input of the main window three ways. The application-wide filter sees each key
// before Qt matches shortcuts, leaves it to a text field, or opens the canvas menu. ExecuteHotKey
// looks a binding up and triggers its action, unless a text field has the focus. THookHotKey grabs
// keys on the X root window through Qt's own xcb connection, and its native filter turns their
// presses into queued OnHotKey calls. The capture functions keep one process-wide state around
// such a hook, and TFormHotkey edits the setting that StartCaptureHotKey reads at its next call.
bool IsTextInputWidget(const QWidget* Widget)
{
    // No focused widget counts as no text input, so ExecuteHotKey still runs its binding then.
    if (!Widget)
        return false;
    if (qobject_cast<const QLineEdit*>(Widget) || qobject_cast<const QAbstractSpinBox*>(Widget) ||
        qobject_cast<const QComboBox*>(Widget) || qobject_cast<const QTextEdit*>(Widget) ||
        qobject_cast<const QPlainTextEdit*>(Widget) || qobject_cast<const QKeySequenceEdit*>(Widget))
        return true;
    // The line edit inside an editable combo box or a spin box has focus through its owner.
    const QWidget* parent = Widget->parentWidget();
    return parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent) ||
                      qobject_cast<const QKeySequenceEdit*>(parent));
}

QWidget* ActiveControl() { return QApplication::focusWidget(); }

bool TFormMain::ExecuteHotKey(uint8_t Kind, uint16_t Key, uint16_t Shift)
{
    // The binding is dropped while the user types, and false tells the caller that nothing was
    // triggered.
    if (IsTextInputWidget(ActiveControl()))
        return false;
    const uint32_t word = MakeKeyBinding(Kind, Key, Shift);
    if (word == 0)
        return false;
    const int command = FindKeyBinding(word);
    // A negative index means the word is bound to nothing, and a command may also have no action.
    // True below means an action was found, not that its handler ran: trigger() does nothing on a
    // disabled action.
    if (command < 0 || !CommandActions[size_t(command)])
        return false;
    CommandActions[size_t(command)]->trigger();
    return true;
}

namespace {

// The application's key filter of one main window.
class TShortcutGuard : public QObject {
public:
    // The form is the parent, so the filter goes away with it, and Qt drops a destroyed object
    // from the application's filters.
    explicit TShortcutGuard(TFormMain& Form) : QObject(&Form), form_(Form) { setObjectName("ShortcutGuard"); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Qt sends ShortcutOverride before it matches shortcuts, so this is the moment when a key
        // can still be kept from them.
        if (Event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(Event);
        QWidget* w = qobject_cast<QWidget*>(Watched);
        if (!w)
            return false;
        // A text field takes every key: accepting the override keeps the shortcuts from firing.
        if (IsTextInputWidget(w)) {
            Event->accept();
            return true;
        }
        // The text field test above covers every window, but the menu key counts only in this main
        // window, not in its dialogs.
        if (w->window() != &form_)
            return false;
        const int popupKey = KeyPopup == 1 ? Qt::Key_Alt : Qt::Key_Space;
        // Auto-repeat is skipped so that a held key opens the menu once.
        if (key->key() == popupKey && !key->isAutoRepeat() && form_.GetEditableChild()) {
            QAction* popup = form_.FindAction("actViewPopup");
            if (popup && popup->isEnabled()) {
                popup->trigger();
                Event->accept();
                return true;
            }
        }
        return false;
    }

private:
    TFormMain& form_;
};

}  // namespace

void InstallShortcutGuard(TFormMain& Form)
{
    // The object name set by the guard's constructor marks a form that already has one; a second
    // filter would trigger the menu twice.
    if (!Form.findChild<QObject*>("ShortcutGuard", Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new TShortcutGuard(Form));
}

// ---- The system-wide hot key ----

namespace {

// The connection belongs to Qt and must not be closed here. Null means there is no application
// object or it does not run on X11.
xcb_connection_t* XConnection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Takes the first screen of the display. Register and Unregister must use the same root, since a
// grab is released only on the window it was made on.
xcb_window_t RootWindow(xcb_connection_t* C)
{
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
    return s ? s->root : 0;
}

// The X key symbol of a virtual key (0 when none).
uint32_t KeySymOf(int Vk)
{
    // Digits have the same value in both sets, letters move to lower case (0x41 becomes 0x61), and
    // the function keys and keypad digits are shifted as blocks: 0x7A gives 0xFFBE + 0x0A =
    // 0xFFC8.
    if (Vk >= 0x30 && Vk <= 0x39)
        return uint32_t(Vk);
    if (Vk >= 0x41 && Vk <= 0x5A)
        return uint32_t(Vk + 0x20);  // the lower-case letters
    if (Vk >= 0x70 && Vk <= 0x87)
        return 0xFFBEu + uint32_t(Vk - 0x70);
    if (Vk >= 0x60 && Vk <= 0x69)
        return 0xFFB0u + uint32_t(Vk - 0x60);
    switch (Vk) {
    case 0x08: return 0xFF08;
    case 0x09: return 0xFF09;
    case 0x0D: return 0xFF0D;
    case 0x13: return 0xFF13;
    case 0x1B: return 0xFF1B;
    case 0x20: return 0x20;
    case 0x21: return 0xFF55;
    case 0x22: return 0xFF56;
    case 0x23: return 0xFF57;
    case 0x24: return 0xFF50;
    case 0x25: return 0xFF51;
    case 0x26: return 0xFF52;
    case 0x27: return 0xFF53;
    case 0x28: return 0xFF54;
    case 0x2C: return 0xFF61;
    case 0x2D: return 0xFF63;
    case 0x2E: return 0xFFFF;
    default: return 0;
    }
}

// The key code that gives a key symbol on this keyboard (0 when none).
xcb_keycode_t KeyCodeOf(xcb_connection_t* C, uint32_t Sym)
{
    const xcb_setup_t* setup = xcb_get_setup(C);
    // The reply is a flat table with keysyms_per_keycode entries for each key code, starting at
    // min_keycode. With a first code of 8, a match in row 30 means key code 38.
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(C, xcb_get_keyboard_mapping(C, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    // Only the first two columns are searched, the plain and the shifted symbol; the first key
    // code that matches wins.
    for (int i = 0; i < count && !code; ++i)
        for (int j = 0; j < per && j < 2; ++j)
            if (syms[i * per + j] == Sym) {
                code = xcb_keycode_t(first + i);
                break;
            }
    free(reply);
    return code;
}

uint16_t XModifiersOf(uint32_t Shortcut)
{
    uint16_t m = 0;
    if (Shortcut & scShift)
        m |= XCB_MOD_MASK_SHIFT;
    if (Shortcut & scCtrl)
        m |= XCB_MOD_MASK_CONTROL;
    if (Shortcut & scAlt)
        m |= XCB_MOD_MASK_1;
    return m;
}

// Caps Lock and Num Lock must not keep the key from firing: each is grabbed with them too.
constexpr uint16_t LockMasks[4] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that tell hot keys apart; lock bits in an event's state are masked away. Ctrl with
// Caps Lock and Num Lock arrives as 0x16, and 0x16 & 0x0D leaves 0x04, which equals the stored
// Modifiers.
constexpr uint16_t HotKeyModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

}  // namespace

struct THookHotKey::TGrab {
    xcb_keycode_t Code = 0;
    // Held without lock bits; the LockMasks are added only when grabbing and ungrabbing.
    uint16_t Modifiers = 0;
};

class THookHotKey::TFilter : public QAbstractNativeEventFilter {
public:
    explicit TFilter(THookHotKey& Owner) : owner_(Owner) {}
    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override
    {
        // Message may be read as an xcb event only under this type name.
        if (Type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(Message);
        // The top bit only marks an event sent by another client, so it is masked off before the
        // type is compared.
        if ((e->response_type & 0x7F) != XCB_KEY_PRESS)
            return false;
        const auto* k = static_cast<const xcb_key_press_event_t*>(Message);
        for (const auto& [id, grab] : owner_.grabs_)
            if (grab->Code == k->detail && grab->Modifiers == (k->state & HotKeyModifiers)) {
                const int which = id;
                // The handler may change the grabs: it runs after this event.
                QMetaObject::invokeMethod(&owner_, [this, which] { owner_.HotKeyPressed(which); }, Qt::QueuedConnection);
                return true;
            }
        return false;
    }

private:
    THookHotKey& owner_;
};

THookHotKey::THookHotKey(QWidget* AOwner) : QObject(AOwner), owner_(AOwner) {}

THookHotKey::~THookHotKey()
{
    // Unregister erases the entry, so the loop takes the first one afresh each time instead of
    // iterating over a changing map.
    while (!grabs_.empty())
        Unregister(grabs_.begin()->first);
}

bool THookHotKey::Supported() { return XConnection() != nullptr; }

bool THookHotKey::Register(int Id, uint32_t Shortcut)
{
    // The old grab of this id goes first, so when the new key is refused the id is left with none.
    Unregister(Id);
    xcb_connection_t* c = XConnection();
    const uint32_t sym = KeySymOf(int(Shortcut & 0xFF));
    if (!c || Shortcut == 0 || Shortcut > 0xFFFF || !sym)
        return false;
    auto grab = std::make_unique<TGrab>();
    grab->Code = KeyCodeOf(c, sym);
    grab->Modifiers = XModifiersOf(Shortcut);
    if (!grab->Code)
        return false;
    const xcb_window_t root = RootWindow(c);
    bool ok = true;
    for (uint16_t lock : LockMasks) {
        // The checked request waits for the server's answer, so a key held by another client shows
        // up here as an error, which the caller must free.
        xcb_generic_error_t* err = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, uint16_t(grab->Modifiers | lock), grab->Code, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
        // Mask 0 comes first in LockMasks, so a refused plain combination ends the loop at once. A
        // refusal in a later pass leaves ok true, and the key merely stays silent while that lock
        // is on.
        if (err) {
            ok = lock != 0;  // taken by another program: the plain combination decides
            free(err);
            if (!ok)
                break;
        }
    }
    if (!ok) {
        for (uint16_t lock : LockMasks)
            xcb_ungrab_key(c, grab->Code, root, uint16_t(grab->Modifiers | lock));
        xcb_flush(c);
        return false;
    }
    xcb_flush(c);
    // One native filter serves all ids: it comes with the first grab and goes when Unregister
    // removes the last.
    if (!filter_) {
        filter_ = std::make_unique<TFilter>(*this);
        qApp->installNativeEventFilter(filter_.get());
    }
    grabs_[Id] = std::move(grab);
    return true;
}

bool THookHotKey::Unregister(int Id)
{
    auto it = grabs_.find(Id);
    if (it == grabs_.end())
        return false;
    // Without a connection there is nothing to release on the server, but the entry is still
    // dropped below.
    if (xcb_connection_t* c = XConnection()) {
        const xcb_window_t root = RootWindow(c);
        for (uint16_t lock : LockMasks)
            xcb_ungrab_key(c, it->second->Code, root, uint16_t(it->second->Modifiers | lock));
        xcb_flush(c);
    }
    grabs_.erase(it);
    if (grabs_.empty() && filter_) {
        qApp->removeNativeEventFilter(filter_.get());
        filter_.reset();
    }
    return true;
}

void THookHotKey::HotKeyPressed(int Id)
{
    // Without a handler the window is not brought forward either.
    if (!OnHotKey)
        return;
    if (Activate && owner_) {
        owner_->showNormal();
        owner_->raise();
        owner_->activateWindow();
    }
    // Called from the event loop, which exceptions must not pass through, so a standard one ends
    // here as a warning.
    try {
        OnHotKey(*this, Id);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
}

// ---- The capture hot key ----

namespace {

struct TCaptureHotKey {
    // Turns null when the form is destroyed. The hook is the form's child, so Hook may be used
    // only while Form is set.
    QPointer<TFormMain> Form;
    THookHotKey* Hook = nullptr;  // owned by the form
    bool Waiting = false;
    QMetaObject::Connection Watch;
};

TCaptureHotKey& Capture()
{
    static TCaptureHotKey c;
    return c;
}

}  // namespace

void StartCaptureHotKey(TFormMain& Form, std::function<void()> CaptureProc)
{
    TCaptureHotKey& c = Capture();
    if (c.Form != &Form) {
        c.Form = &Form;
        c.Hook = new THookHotKey(&Form);
        // The hook must not raise the window before CaptureProc has run; the handler below brings
        // it back afterwards.
        c.Hook->Activate = false;
    }
    c.Waiting = true;
    c.Hook->OnHotKey = [CaptureProc](THookHotKey&, int) {
        if (CaptureProc)
            CaptureProc();
        // Read again through the QPointer, in case the form was destroyed while CaptureProc ran.
        if (TFormMain* f = Capture().Form) {
            f->showNormal();
            f->raise();
            f->activateWindow();
        }
    };
    c.Hook->Register(1, Hotkey);  // a refused key is not reported: the capture then never fires
    // Without this, a second start would leave the earlier watch connected as well.
    QObject::disconnect(c.Watch);
    // Coming back to the program frees the key.
    c.Watch = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &Form, [](Qt::ApplicationState S) {
        if (S == Qt::ApplicationActive && Capture().Waiting)
            StopCaptureHotKey();
    });
    // The program is usually still active at this point, but the watch reacts only to a change of
    // state, so the key stays grabbed until the user returns.
    Form.showMinimized();
}

// Tells that a wait was started, which also holds when the key was refused.
bool IsCaptureHotKeyWaiting() { return Capture().Waiting; }

void StopCaptureHotKey()
{
    // Calling this with nothing waiting changes nothing, as Unregister finds no id 1.
    TCaptureHotKey& c = Capture();
    c.Waiting = false;
    QObject::disconnect(c.Watch);
    if (c.Form && c.Hook)
        c.Hook->Unregister(1);
}

// ---- The hot-key setup ----

namespace {

QString Plain(const QString& Text)
{
    QString s = Text;
    return s.remove('&');
}

}  // namespace

TFormHotkey::TFormHotkey(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("FormHotkey");
    setWindowTitle(Plain(Q(LangText("ActionName", "CaptureHotKeySetup"))));
    auto* box = new QGroupBox(Q(LangText("Hotkey", "Hotkey")), this);
    HotKey = new QKeySequenceEdit(box);
    HotKey->setObjectName("HotKey");
    auto* inner = new QVBoxLayout(box);
    inner->addWidget(HotKey);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Q(LangText("Common", "Ok")), QDialogButtonBox::AcceptRole);
    buttons->addButton(Q(LangText("Common", "Cancel")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The empty combination is not accepted.
    connect(HotKey, &QKeySequenceEdit::keySequenceChanged, this, [this, ok] { ok->setEnabled(GetHotKey() != 0); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(buttons);
    // 122 is 0x7A without shift bits, which QtKeyOf turns into F11. It is set after the connection
    // above, so the OK button follows it.
    SetHotKey(122);
}

uint32_t TFormHotkey::GetHotKey() const { return KeySequenceToShortcut(HotKey->keySequence()); }

void TFormHotkey::SetHotKey(uint32_t Shortcut) { HotKey->setKeySequence(ShortcutToKeySequence(Shortcut)); }

void InstallHotKeyCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    Form.SetActionHandler("actCapHotkey", [form](QAction&) {
        TFormHotkey dialog(form);
        dialog.SetHotKey(Hotkey);
        // The cast loses nothing: a word is at most a virtual key of 0xFF plus the three shift
        // bits. The new key is grabbed at the next StartCaptureHotKey.
        if (dialog.exec() == QDialog::Accepted)
            Hotkey = uint16_t(dialog.GetHotKey());
    }, [](QAction& A) { A.setEnabled(true); });
}

}  // namespace kv
