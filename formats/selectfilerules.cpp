// The file-selecting controls' rules.
#include "formats/selectfilerules.h"

#include <sys/stat.h>

namespace kv {

namespace {

// Turns the text of a file-selecting control into a start folder and a file name. SelectFileStart
// cleans the text, splits it at its last "/" with the two helpers and tests each candidate folder
// on the disk, so the same text can give another answer when folders come or go. FolderExists says
// no to an empty path, which is how a bare name with no base folder ends without a start folder.
bool FolderExists(const std::string& Path)
{
    struct stat st {};
    return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part with its final "/" ("" when there is none) and the name part.
std::string FolderPart(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string NamePart(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

std::string EscapeBackslashes(const std::string& Text)
{
    std::string out;
    for (char c : Text) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

TSelectFileStart SelectFileStart(const std::string& InitDir, const std::string& Text, bool UseEsc)
{
    std::string text = Text;
    if (UseEsc) {
        std::string t;
        // The second backslash of a pair is skipped, so four in a row become two and a single one
        // stays. This undoes what EscapeBackslashes does.
        for (size_t i = 0; i < text.size(); ++i) {
            t += text[i];
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\')
                ++i;
        }
        text = t;
    }
    if (!text.empty() && text.front() == '"')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '"')
        text.pop_back();

    TSelectFileStart start;
    if (!text.empty() && text.front() == '/') {
        const std::string folder = FolderPart(text);
        if (FolderExists(folder)) {
            start.Folder = folder;
            start.FileName = NamePart(text);
            return start;
        }
        // Only the name of an absolute path is kept: "/gone/a.png" continues as "a.png" under
        // InitDir, and its own folders are not tried there.
        text = NamePart(text);
    }
    std::string base = InitDir;
    if (!base.empty() && base.back() != '/')
        base += '/';
    std::string rel = text;
    // With InitDir "/home/u" and "old/pics/a.png" this tests "/home/u/old/pics/", "/home/u/pics/",
    // then "/home/u/". Each pass shortens rel, so the loop ends.
    while (!rel.empty() && !FolderExists(FolderPart(base + rel))) {
        if (rel.front() == '/') {
            rel.erase(0, 1);
            continue;
        }
        const size_t slash = rel.find('/');
        rel = slash == std::string::npos ? std::string() : rel.substr(slash + 1);
    }
    if (!rel.empty())
        start.Folder = FolderPart(base + rel);
    if (!FolderExists(start.Folder))
        start.Folder.clear();
    // Taken from text, not rel, so the name survives when the loop has used up rel.
    start.FileName = NamePart(text);
    return start;
}

}  // namespace kv
