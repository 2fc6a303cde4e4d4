// Shortcut words (bits 0-7 a virtual key, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) as Qt key
// sequences.
#pragma once

#include <cstdint>

#include <QKeySequence>

namespace kv {

// The key sequence of a shortcut word; empty for 0, for the mouse words and for keys without a
// Qt key.
QKeySequence ShortcutToKeySequence(uint32_t Shortcut);

}  // namespace kv
