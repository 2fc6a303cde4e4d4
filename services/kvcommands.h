// The command table: every user command of the main window has a fixed number (0..226), an
// identifier (its key in the language sections "ActionName"/"ActionHint" and, as "Key" + number,
// in section "Keys" of the settings), one of 14 categories and a place in the key-assignment list.
// Key bindings are 32-bit words: 0 none, 1..0xFFFF a shortcut (bits 0-7 the virtual key, 0x2000
// Shift, 0x4000 Ctrl, 0x8000 Alt), 0x10001 the middle mouse button, 0x10002/0x10003 the wheel
// turned up/down.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kv {

constexpr int CommandCount = 227;
constexpr int CommandCategoryCount = 14;

// Identifiers by command number.
extern const std::array<const char*, CommandCount> CommandNames;
// Category identifiers by category number ("AllFrames", "Capture", ..., "Preview").
extern const std::array<const char*, CommandCategoryCount> CommandCategories;
// The category number of each command.
extern const std::array<uint8_t, CommandCount> CommandCategoryOf;
// The command numbers in the order of the key-assignment list (a permutation of 0..226).
extern const std::array<uint8_t, CommandCount> CommandDisplayOrder;
// The built-in binding of each command.
extern const std::array<uint32_t, CommandCount> PresetKeyBindings;

// The binding of each command; starts as the presets, read from and written to the settings.
extern std::array<uint32_t, CommandCount> KeyBindings;

// Category numbers.
enum TCommandCategory : uint8_t {
    ccAllFrames = 0, ccCapture, ccEdit, ccFile, ccFrame, ccHelp, ccImage,
    ccLayer, ccPaintMode, ccPalette, ccTool, ccView, ccWindow, ccPreview,
};

// Number of a command identifier (exact spelling); -1 when none.
int CommandIndexOf(std::string_view Name);

// Shift state bits of a shortcut word.
enum TShiftBits : uint16_t { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

// Kinds of binding, in the order the key-assignment page offers them.
enum TKeyBindingKind : uint8_t { kbNone = 0, kbKey = 1, kbMiddleButton = 2, kbWheelUp = 3, kbWheelDown = 4 };

constexpr uint32_t BindingMiddleButton = 0x10001;
constexpr uint32_t BindingWheelUp = 0x10002;
constexpr uint32_t BindingWheelDown = 0x10003;

// kbNone gives 0; the mouse kinds their words; kbKey and any other kind the shortcut of Key and
// Shift (a combination of TShiftBits), 0 when Key does not fit in 8 bits.
uint32_t MakeKeyBinding(uint8_t Kind, uint16_t Key, uint16_t Shift);
// Splits a binding word; a word of 0 or less, or an unknown mouse word, gives kbNone.
void SplitKeyBinding(uint32_t Binding, uint8_t& Kind, uint16_t& Key, uint16_t& Shift);
// The first command (lowest number) bound to the word; -1 for none or for the word 0.
int FindKeyBinding(uint32_t Binding);

}  // namespace kv
