// Shortcut words (bits 0-7 a virtual key, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) as Qt key
// sequences, and Qt keys as virtual keys.
#pragma once

#include <cstdint>

#include <QKeySequence>

namespace kv {

// The key sequence of a shortcut word; empty for 0, for the mouse words and for keys without a
// Qt key.
QKeySequence ShortcutToKeySequence(uint32_t Shortcut);
// The virtual key of a Qt key (0 when none); keypad keys when Keypad.
int VirtualKeyOf(int QtKey, bool Keypad = false);
// The shortcut word of the first key of a sequence (0 when it has no virtual key).
uint32_t KeySequenceToShortcut(const QKeySequence& Sequence);
// The shift bits (0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) of Qt modifiers.
uint16_t ShiftBitsOf(Qt::KeyboardModifiers Modifiers);

}  // namespace kv
