// The fill and stroke dialogs' remembered values and pattern list.
#include "commands/fillstroke.h"

#include <filesystem>

#include "platform/asciicase.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"

namespace kv {

TStrokeSettings StrokeSettings;

namespace {

bool IsFile(const std::string& Name)
{
    // With the error_code overload a failed status query counts as "no file" instead of throwing.
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

}  // namespace

std::vector<std::string> ExistingFillImages()
{
    std::vector<std::string> r;
    size_t start = 0;
    const std::string& text = FillImageText;
    // The last pass may start at text.size() and yields an empty name, which IsFile rejects; end
    // is then text.size(), so start moves past it and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name(TrimBlanks(std::string_view(text).substr(start, end - start)));
        if (IsFile(name))
            r.push_back(name);
        start = end + 1;
        // CR LF counts as one break: in "a\r\nb" end is 1, start becomes 2 and then 3, where b
        // begins.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++start;
    }
    return r;
}

void MoveFileToTop(std::vector<std::string>& List, const std::string& Name)
{
    // This copy is taken before the erase, so Name may refer to an element of List.
    const std::string name(TrimBlanks(Name));
    if (name.empty())
        return;
    for (size_t i = 0; i < List.size(); ++i)
        if (SameTextAscii(List[i], name)) {
            // Only the first match is removed; the loop must stop here because the erase shifts
            // the later indexes.
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    List.insert(List.begin(), name);
}

void StoreFillImages(const std::vector<std::string>& List)
{
    std::string text;
    for (const std::string& item : List) {
        const std::string name(TrimBlanks(item));
        if (name.empty())
            continue;
        // The break goes before every name but the first, so the text has no trailing break and
        // ExistingFillImages splits it back.
        text += (text.empty() ? "" : "\r\n") + name;
    }
    FillImageText = text;
}

bool FillContentsReady(int Contents, const std::string& FileName, bool ClipboardHasBitmap)
{
    if (Contents == 1)
        return IsFile(std::string(TrimBlanks(FileName)));
    if (Contents == 2)
        return ClipboardHasBitmap;
    return true;
}

}  // namespace kv
