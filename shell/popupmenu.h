// The canvas pop-up menu's model: a flat list of entries (a command of the main window, a
// separator, or a sub-menu followed by its children, one level deep), read from and written to
// "popup.ini" (one comma-text line per entry: action name, caption, child count), the 27
// built-in entries when there is no file, and the tree form the preferences edit it in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// One entry. Action is an index into MainActions, -1 for a separator or a sub-menu; Caption is
// "-" for a separator, the sub-menu's caption, or a command's caption (empty: the action's own).
struct TPopupMenuData {
    int Action = -1;
    std::string Caption;
    int32_t ChildCount = 0;
    friend bool operator==(const TPopupMenuData&, const TPopupMenuData&) = default;
};

// The tree of the preferences: data = action index, -2 separator, -1 sub-menu (the root "Menus"
// is not stored).
struct TPopupTreeNode {
    int Data = -1;
    std::string Text;
    std::vector<TPopupTreeNode> Children;
};
constexpr int PopupNodeSubmenu = -1;
constexpr int PopupNodeSeparator = -2;

class TPopupMenuMan {
public:
    std::vector<TPopupMenuData> Items;

    // "popup.ini": a missing file gives the built-in entries; lines with fewer than three
    // fields or naming no action are skipped; a child count that is not a number, or below 0,
    // is 0.
    void LoadFromFile(const std::string& FileName);
    void LoadFromText(const std::string& Text);
    void LoadDefaults();
    std::string SaveToText() const;
    // Raises EFCreateError/EWriteError when the file cannot be written.
    void SaveToFile(const std::string& FileName) const;

    // The action whose name equals Name without regard to case; -1 when none.
    static int FindAction(const std::string& Name);
    // The entry's caption, or its action's caption (as the language gives it) when empty.
    std::string DisplayText(const TPopupMenuData& Item) const;

    // The tree form: one node per top-level entry, its children below a sub-menu node; a
    // separator's text is "(" + Separator + ")". Back from the tree, command entries keep the
    // text shown as their caption.
    std::vector<TPopupTreeNode> ToTree() const;
    void FromTree(const std::vector<TPopupTreeNode>& Nodes);
};

// One comma-text line split into fields (fields separated by commas or unquoted blanks; a
// quoted field doubles its quotes), and the line written so that it reads back the same.
std::vector<std::string> SplitCommaText(const std::string& Line);
std::string JoinCommaText(const std::vector<std::string>& Fields);

// The "(Separator)" text of the tree.
std::string PopupSeparatorText();

}  // namespace kv
