// Shortcuts and hot keys of the main window: action shortcuts kept away from text fields, spin
// boxes and combo boxes; Space or Alt opening the canvas menu; the bindings of the middle button
// and the wheel run through TFormMain::ExecuteHotKey; the system-wide hot key of the screen
// capture (on X11 a key grab on the root window through xcb; elsewhere none) and its dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QDialog>
#include <QObject>

class QKeySequenceEdit;
class QWidget;

namespace kv {

class TFormMain;

// Whether a widget takes typed text or steps a value: shortcuts stay with it.
bool IsTextInputWidget(const QWidget* Widget);
// The screen's active control: the widget with the keyboard focus (null when none).
QWidget* ActiveControl();

// Keeps action shortcuts away from text fields and opens the canvas menu on Space (setting
// "Popup" 0) or Alt ("Popup" 1) over the main window with an image window open. Installed once
// per main window on the application.
void InstallShortcutGuard(TFormMain& Form);

// A system-wide hot key: Register grabs a shortcut word (bits 0-7 the virtual key, 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt) under an id; pressing it anywhere raises OnHotKey with the id, after
// bringing Owner to the front when Activate is set. Without a platform that allows it (an X11
// display), Register returns false and nothing fires.
class THookHotKey : public QObject {
public:
    explicit THookHotKey(QWidget* AOwner);
    ~THookHotKey() override;
    bool Activate = true;
    std::function<void(THookHotKey& Sender, int Id)> OnHotKey;
    bool Register(int Id, uint32_t Shortcut);
    bool Unregister(int Id);
    // Whether this platform can grab keys at all.
    static bool Supported();
    // The hot key pressed (the platform's event, or a test).
    void HotKeyPressed(int Id);

    struct TGrab;

private:
    QWidget* owner_;
    std::map<int, std::unique_ptr<TGrab>> grabs_;
    class TFilter;
    std::unique_ptr<TFilter> filter_;
};

// The hot key of the screen capture: registered as id 1 with the setting "Hotkey" while the
// program waits minimised for it; Capture runs when it is pressed anywhere, then the main window
// comes back. Activating the program again frees the key.
void StartCaptureHotKey(TFormMain& Form, std::function<void()> Capture);
bool IsCaptureHotKeyWaiting();
void StopCaptureHotKey();

// The capture hot-key setup: one shortcut field; OK stores it, Cancel changes nothing.
class TFormHotkey : public QDialog {
public:
    explicit TFormHotkey(QWidget* Parent = nullptr);
    uint32_t GetHotKey() const;
    void SetHotKey(uint32_t Shortcut);
    QKeySequenceEdit* HotKey = nullptr;

protected:
    // Enter and Esc without modifiers answer the dialog instead of becoming the key.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// Installs the handler of the hot-key setup command.
void InstallHotKeyCommands(TFormMain& Form);

}  // namespace kv
