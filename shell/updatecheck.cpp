// The update check's rules and the help file's place.
#include "shell/updatecheck.h"

#include <sys/stat.h>

#include <vector>

#include "platform/asciicase.h"
#include "platform/sysutils.h"
#include "services/hash.h"
#include "services/langs.h"

namespace kv {

// Decides whether an update should be offered and when the automatic check is due, and finds the
// help file on disk. ParseUpdateReply pulls two version texts out of the reply, and DecideUpdate
// compares them with the local ones through VersionNumber, whose missing result marks a text as
// unusable. FormatCheckTime and ParseCheckTime are a pair: AutomaticCheckDue reads only the exact
// form the former writes. The functions keep no state between calls; HelpFilePath alone touches
// the file system.
std::optional<int64_t> VersionNumber(std::string_view Text)
{
    Text = TrimBlanks(Text);
    int64_t fields[3] = {0, 0, 0};
    int count = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = Text.find('.', start);
        const std::string_view field = Text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A fourth field is refused before it could be stored past the array's end. A trailing dot
        // leaves an empty field, so "2." fails as "2..5" does. Six digits at most keep the
        // arithmetic far from overflow.
        if (count == 3 || field.empty() || field.size() > 6)
            return std::nullopt;
        int64_t v = 0;
        for (char c : field) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        fields[count++] = v;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // A larger value would carry into the next field: 1.100.0 would equal 2.0.0.
    if (fields[1] > 99 || fields[2] > 99)
        return std::nullopt;
    return fields[0] * 10000 + fields[1] * 100 + fields[2];
}

TUpdateReply ParseUpdateReply(std::string_view Text)
{
    THashIniFile ini;
    ini.SetText(Text);
    return {ini.ReadString("Portable", "Korvelle", ""), ini.ReadString("Portable", "VaskBrowser", "")};
}

TUpdateOutcome DecideUpdate(const TUpdateReply& Reply, const std::string& LocalProgram,
                            const std::string& LocalBrowser)
{
    const auto serverProgram = VersionNumber(Reply.Program);
    const auto serverBrowser = VersionNumber(Reply.Browser);
    if (!serverProgram || !serverBrowser)
        return TUpdateOutcome::Failed;
    // A local version that cannot be read counts as 0, so any server version above 0 is newer.
    // Otherwise numbers decide, not text: local "2.1.5" is 20105, below 21005 for "2.10.05".
    const int64_t program = VersionNumber(LocalProgram).value_or(0);
    const int64_t browser = VersionNumber(LocalBrowser).value_or(0);
    return program < *serverProgram || browser < *serverBrowser ? TUpdateOutcome::Offer : TUpdateOutcome::UpToDate;
}

std::string FormatCheckTime(std::time_t Time)
{
    std::tm t{};
    gmtime_r(&Time, &t);
    return Format("%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

std::optional<std::time_t> ParseCheckTime(std::string_view Text)
{
    // Exactly "DDDD-DD-DDTDD:DD:DDZ".
    static constexpr std::string_view shape = "0000-00-00T00:00:00Z";
    // The length must match first, because the loop below and num index Text without checking
    // bounds.
    if (Text.size() != shape.size())
        return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = Text[i] >= '0' && Text[i] <= '9';
        if (shape[i] == '0' ? !digit : Text[i] != shape[i])
            return std::nullopt;
    }
    auto num = [Text](size_t At, size_t Len) {
        int v = 0;
        for (size_t i = At; i < At + Len; ++i)
            v = v * 10 + (Text[i] - '0');
        return v;
    };
    std::tm t{};
    t.tm_year = num(0, 4) - 1900;
    t.tm_mon = num(5, 2) - 1;
    t.tm_mday = num(8, 2);
    t.tm_hour = num(11, 2);
    t.tm_min = num(14, 2);
    t.tm_sec = num(17, 2);
    // The copy has to be taken before timegm, which rewrites t with the normalised date.
    const std::tm asked = t;
    const std::time_t r = timegm(&t);
    // timegm normalises 31 February into March: such a date is not one that was written.
    if (r == std::time_t(-1) || t.tm_year != asked.tm_year || t.tm_mon != asked.tm_mon ||
        t.tm_mday != asked.tm_mday || t.tm_hour != asked.tm_hour || t.tm_min != asked.tm_min ||
        t.tm_sec != asked.tm_sec)
        return std::nullopt;
    return r;
}

bool AutomaticCheckDue(std::string_view LastCheck, std::time_t Now)
{
    const auto last = ParseCheckTime(LastCheck);
    // Without the future test, a clock once set far ahead would hold back the check until that
    // date passed.
    if (!last || *last > Now)
        return true;
    return Now - *last >= 24 * 60 * 60;
}

std::string UpdateRequestAddress(const std::string& Base, const std::string& Stamp)
{
    std::string r = Base;
    if (r.empty() || r.back() != '/')
        r += '/';
    return r + "files/version.txt?" + Stamp;
}

std::string HelpFilePath(const std::string& HelpValue, const std::string& HelpFolder)
{
    // The accelerator mark goes first, so the name and its extension are judged as they will be
    // used. Cutting at either kind of slash turns "../x/help.html" into "help.html", which keeps
    // the result directly inside HelpFolder.
    std::string name = StripAccelerator(HelpValue);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // A NUL inside the name would end the path early at c_str(), so the file tested would not be
    // the one named.
    if (name.empty() || name == "." || name == ".." || FileNameHoldsNul(name))
        return {};
    const std::string ext = LowerAsciiText(ExtractFileExt(name));
    if (ext != ".html" && ext != ".htm" && ext != ".pdf" && ext != ".txt")
        return {};
    std::string path = HelpFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return path;
}

}  // namespace kv
