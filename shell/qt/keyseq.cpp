// Shortcut words and Qt key sequences, both ways.
#include "shell/qt/keyseq.h"

#include "services/kvcommands.h"

namespace kv {

namespace {

// Translates between shortcut words and Qt key sequences, with this one table serving both
// directions. ShortcutToKeySequence reads it forwards, while VirtualKeyOf searches it backwards,
// so a new case here works both ways. Several virtual keys share a Qt key, such as 0x30 and 0x60
// for the digit 0, and the way back therefore needs the keypad flag.
int QtKeyOf(int Vk)
{
    if ((Vk >= 0x30 && Vk <= 0x39) || (Vk >= 0x41 && Vk <= 0x5A))
        return Vk;  // digits and letters share their codes
    if (Vk >= 0x70 && Vk <= 0x87)
        return Qt::Key_F1 + (Vk - 0x70);
    if (Vk >= 0x60 && Vk <= 0x69)
        return Qt::Key_0 + (Vk - 0x60);
    switch (Vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x13: return Qt::Key_Pause;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    case 0x6A: return Qt::Key_Asterisk;
    case 0x6B: return Qt::Key_Plus;
    case 0x6D: return Qt::Key_Minus;
    case 0x6E: return Qt::Key_Period;
    case 0x6F: return Qt::Key_Slash;
    case 0xBA: return Qt::Key_Semicolon;
    case 0xBB: return Qt::Key_Equal;
    case 0xBC: return Qt::Key_Comma;
    case 0xBD: return Qt::Key_Minus;
    case 0xBE: return Qt::Key_Period;
    case 0xBF: return Qt::Key_Slash;
    case 0xC0: return Qt::Key_QuoteLeft;
    case 0xDB: return Qt::Key_BracketLeft;
    case 0xDC: return Qt::Key_Backslash;
    case 0xDD: return Qt::Key_BracketRight;
    case 0xDE: return Qt::Key_Apostrophe;
    default: return 0;
    }
}

}  // namespace

QKeySequence ShortcutToKeySequence(uint32_t Shortcut)
{
    // Words above 16 bits are not keyboard shortcuts and give an empty sequence.
    if (Shortcut == 0 || Shortcut > 0xFFFF)
        return {};
    const int key = QtKeyOf(int(Shortcut & 0xFF));
    if (!key)
        return {};
    int mods = 0;
    if (Shortcut & scShift)
        mods |= Qt::SHIFT;
    if (Shortcut & scCtrl)
        mods |= Qt::CTRL;
    if (Shortcut & scAlt)
        mods |= Qt::ALT;
    // For example, 0x6041 splits into key 0x41 with 0x2000 and 0x4000, giving Ctrl+Shift+A.
    return QKeySequence(key | mods);
}

}  // namespace kv

namespace kv {

int VirtualKeyOf(int QtKey, bool Keypad)
{
    int other = 0;
    for (int vk = 1; vk < 256; ++vk) {
        if (QtKeyOf(vk) != QtKey)
            continue;
        // A match on the wanted side of the keypad range wins at once; otherwise the first match
        // is kept as a fallback. For Key_Minus without Keypad, 0x6D is only remembered and 0xBD is
        // returned; Key_Asterisk has just 0x6A, so it comes back either way.
        if ((vk >= 0x60 && vk <= 0x6F) == Keypad)
            return vk;
        if (!other)
            other = vk;
    }
    return other;
}

uint16_t ShiftBitsOf(Qt::KeyboardModifiers Modifiers)
{
    uint16_t s = 0;
    if (Modifiers & Qt::ShiftModifier)
        s |= scShift;
    if (Modifiers & Qt::ControlModifier)
        s |= scCtrl;
    if (Modifiers & Qt::AltModifier)
        s |= scAlt;
    return s;
}

uint32_t KeySequenceToShortcut(const QKeySequence& Sequence)
{
    if (Sequence.isEmpty())
        return 0;
    const QKeyCombination k = Sequence[0];
    const int vk = VirtualKeyOf(int(k.key()), k.keyboardModifiers() & Qt::KeypadModifier);
    // The shift bits are dropped when the key has no virtual key, so 0 stays the one sign of
    // failure.
    return vk ? uint32_t(vk) | ShiftBitsOf(k.keyboardModifiers()) : 0;
}

}  // namespace kv
