// The main window's actions: one per command of the command table (numbers 0..226, in number
// order) and the fifteen actions outside it. Each has its object name, its accelerator letter,
// whether its caption ends in "..." (it opens a dialog), the shared rule that enables it, and
// its place in the menus (its command's category). The texts come from the language.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/kvcommands.h"

namespace kv {

// The shared enable handlers; Own means the command's own Part decides.
enum class TEnableRule : uint8_t {
    Own, Every, Child, NotSpline, NotSplineChild, NotText, ChildNotTextNotOver, ImageSelected, NotImageSelected,
};

struct TActionInfo {
    const char* Name;   // the action's object name
    int Command;        // its command number; -1 outside the table
    char Letter;        // accelerator letter; 0 none
    bool Dialog;        // its caption ends in "..."
    TEnableRule Rule;
};

constexpr int ExtraActionCount = 15;
constexpr int ActionCount = CommandCount + ExtraActionCount;
// The commands in number order (index = command number), then the fifteen others.
extern const std::array<TActionInfo, ActionCount> MainActions;

// Index into MainActions of an object name; -1 when none.
int ActionIndexOf(std::string_view Name);
// The menu category of an action (TCommandCategory).
int ActionCategoryOf(const TActionInfo& Action);
// Whether the action appears in a menu (commands 32, 196 and 197 and four keyboard-only
// actions do not).
bool IsActionInMenu(const TActionInfo& Action);
// The shortcut word of an action: the low 16 bits of its binding, or the design shortcut of an
// action outside the table (Delete, Esc).
uint32_t ActionShortcut(const TActionInfo& Action);

// The caption with its accelerator mark and the hint ("name|hint"), from LangManager; both
// empty without one. Combine captions follow "NotAskCombineLayer".
std::string GetActionCaption(const TActionInfo& Action);
std::string GetActionHint(const TActionInfo& Action);

// The top-level menus: categories in menu order, and each menu's caption.
constexpr int MenuCount = CommandCategoryCount;
extern const std::array<uint8_t, MenuCount> MenuCategoryOrder;
std::string GetMenuCaption(int Category);

// The sub-menus of those menus: the object name, the menu (category) it stands in at the place
// of its first action, and its caption's text and letter.
struct TSubMenuInfo {
    const char* Name;
    uint8_t Category;
    const char* Section;
    const char* Key;
    char Letter;
};
constexpr int SubMenuCount = 4;
extern const std::array<TSubMenuInfo, SubMenuCount> SubMenus;
// The sub-menu that holds an action of a menu; -1 when it stands in the menu itself.
int SubMenuOf(const TActionInfo& Action);
// A sub-menu's caption with its accelerator mark, from LangManager; empty without one.
std::string GetSubMenuCaption(int Index);

}  // namespace kv
