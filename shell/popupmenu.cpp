// The canvas pop-up menu's model and "popup.ini".
#include "shell/popupmenu.h"

#include <fstream>

#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "services/langs.h"
#include "shell/actions.h"

namespace kv {

namespace {

// Names are turned into MainActions indexes by LoadDefaults; "-" stands for a separator.
constexpr const char* BuiltInEntries[] = {
    "actEditCut",       "actEditCopy",      "actEditPaste",   "-",           "actEditUndo",     "actEditRedo",
    "-",                "actToolZoom",      "actToolMove",    "actToolSelRect", "actToolSelCircle", "actToolSelPoly",
    "actToolMagicWand", "actToolColorWand", "actToolPen",     "actToolLine", "actToolSpline",   "actToolRect",
    "actToolFillRect",  "actToolCircle",    "actToolFillCircle", "actToolFill", "actToolReplace", "actToolText",
    "-",                "actToolAnti",      "actToolTrans",
};

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' ' && C != '\0'; }

}  // namespace

// Each pass of the main loop reads one field, then skips blanks, at most one comma and more
// blanks. The line actEditCut,"a ""b""",0 gives three fields: actEditCut, then a "b", then 0. Two
// commas in a row give an empty field between them, and a quote that is never closed runs to the
// end of the line.
std::vector<std::string> SplitCommaText(const std::string& Line)
{
    std::vector<std::string> fields;
    size_t p = 0;
    const size_t n = Line.size();
    while (p < n && IsBlank(Line[p]))
        ++p;
    while (p < n) {
        std::string f;
        if (Line[p] == '"') {
            ++p;
            while (p < n) {
                if (Line[p] == '"') {
                    // Two quotes inside a quoted field stand for one; a single quote ends the
                    // field.
                    if (p + 1 < n && Line[p + 1] == '"') {
                        f += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                f += Line[p++];
            }
        } else {
            while (p < n && Line[p] != ',' && !IsBlank(Line[p]))
                f += Line[p++];
        }
        fields.push_back(f);
        while (p < n && IsBlank(Line[p]))
            ++p;
        if (p < n && Line[p] == ',') {
            if (p + 1 == n)
                fields.emplace_back();  // a comma at the end: one more, empty field
            ++p;
            while (p < n && IsBlank(Line[p]))
                ++p;
        }
    }
    return fields;
}

std::string JoinCommaText(const std::vector<std::string>& Fields)
{
    std::string out;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i)
            out += ',';
        const std::string& f = Fields[i];
        // An empty field is written as "" so that it stays visible as a field. Blanks, commas and
        // quotes also force quoting, since SplitCommaText would otherwise split or misread the
        // field there.
        bool quote = f.empty();
        for (char c : f)
            if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"')
                quote = true;
        if (!quote) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string PopupSeparatorText() { return "(" + LangText("Common", "Separator", "Separator") + ")"; }

int TPopupMenuMan::FindAction(const std::string& Name)
{
    for (size_t i = 0; i < MainActions.size(); ++i)
        if (SameTextAscii(MainActions[i].Name, Name))
            return int(i);
    return -1;
}

void TPopupMenuMan::LoadDefaults()
{
    Items.clear();
    for (const char* e : BuiltInEntries) {
        if (std::string(e) == "-")
            Items.push_back({-1, "-", 0});
        else
            Items.push_back({ActionIndexOf(e), "", 0});
    }
}

void TPopupMenuMan::LoadFromText(const std::string& Text)
{
    Items.clear();
    for (size_t at = 0; at < Text.size();) {
        size_t end = Text.find('\n', at);
        if (end == std::string::npos)
            end = Text.size();
        std::string_view line(Text.data() + at, end - at);
        // Moved on before any of the continue statements below, so a skipped line cannot stall the
        // loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string> f = SplitCommaText(std::string(line));
        if (f.size() < 3)
            continue;
        int action = -1;
        // An empty name is valid and leaves -1, for a separator or a sub-menu; a name that matches
        // no action drops the line.
        if (!f[0].empty()) {
            action = FindAction(f[0]);
            if (action < 0)
                continue;  // a command of another version
        }
        int count = 0;
        if (!TryStrToInt(f[2], count) || count < 0)
            count = 0;
        Items.push_back({action, f[1], count});
    }
}

void TPopupMenuMan::LoadFromFile(const std::string& FileName)
{
    std::string text;
    // Only a file that cannot be read brings the built-in entries. A readable but empty file gives
    // an empty menu.
    if (!ReadFileText(FileName, text)) {
        LoadDefaults();
        return;
    }
    LoadFromText(text);
}

std::string TPopupMenuMan::SaveToText() const
{
    std::string out;
    for (const TPopupMenuData& d : Items) {
        // An entry without a valid action index gets an empty name, which LoadFromText turns back
        // into -1. A separator is therefore written as "",-,0 and a plain command as, for example,
        // actEditCut,"",0.
        const std::string name = d.Action >= 0 && size_t(d.Action) < MainActions.size() ? MainActions[size_t(d.Action)].Name : "";
        out += JoinCommaText({name, d.Caption, std::to_string(d.ChildCount)}) + "\r\n";
    }
    return out;
}

void TPopupMenuMan::SaveToFile(const std::string& FileName) const
{
    // Opening truncates the file at once, so the old contents are gone even if the write then
    // fails.
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out)
        throw EFOpenError("Cannot create file \"" + FileName + "\"");
    const std::string text = SaveToText();
    out.write(text.data(), std::streamsize(text.size()));
    // The stream buffers its output, so a write error may only show when it is flushed.
    if (!out.flush())
        throw EWriteError("Cannot write file \"" + FileName + "\"");
}

// The entry's own caption wins, then the action's caption, then the action's name. An entry with
// no valid action returns its caption even when that is empty.
std::string TPopupMenuMan::DisplayText(const TPopupMenuData& Item) const
{
    if (!Item.Caption.empty() || Item.Action < 0 || size_t(Item.Action) >= MainActions.size())
        return Item.Caption;
    const std::string c = GetActionCaption(MainActions[size_t(Item.Action)]);
    return c.empty() ? MainActions[size_t(Item.Action)].Name : c;
}

std::vector<TPopupTreeNode> TPopupMenuMan::ToTree() const
{
    auto node = [this](const TPopupMenuData& d) {
        TPopupTreeNode n;
        // A valid action decides first, so a command captioned "-" stays a command. Without an
        // action, "-" means a separator and anything else a sub-menu.
        n.Data = d.Action >= 0 ? d.Action : d.Caption == "-" ? PopupNodeSeparator : PopupNodeSubmenu;
        n.Text = n.Data == PopupNodeSeparator ? PopupSeparatorText() : DisplayText(d);
        return n;
    };
    std::vector<TPopupTreeNode> nodes;
    int run = 0;
    for (const TPopupMenuData& d : Items) {
        // run counts the children still due to the last top-level node. A sub-menu with count 2
        // followed by a, b and c takes a and b, and c becomes a top-level node. A child's own
        // count is ignored, which keeps the tree one level deep, and a count that is too large
        // just ends with the list.
        if (run > 0) {
            nodes.back().Children.push_back(node(d));
            --run;
            continue;
        }
        nodes.push_back(node(d));
        run = d.ChildCount;
    }
    return nodes;
}

void TPopupMenuMan::FromTree(const std::vector<TPopupTreeNode>& Nodes)
{
    Items.clear();
    auto entry = [](const TPopupTreeNode& n) {
        // Both special node kinds become -1, so a separator has to get "-" back in place of its
        // displayed text, or ToTree would take it for a sub-menu.
        return TPopupMenuData{n.Data >= 0 ? n.Data : -1, n.Data == PopupNodeSeparator ? "-" : n.Text,
                              int32_t(n.Children.size())};
    };
    for (const TPopupTreeNode& n : Nodes) {
        // The parent goes in directly before its children, with a count taken from the tree
        // itself, which is the order ToTree expects.
        Items.push_back(entry(n));
        for (const TPopupTreeNode& c : n.Children) {
            TPopupMenuData d = entry(c);
            // Children of children are not stored, so the count that entry took from them must not
            // remain.
            d.ChildCount = 0;
            Items.push_back(d);
        }
    }
}

}  // namespace kv
