// The rules of the update check, without any network: the reply's two version keys, versions
// turned into comparable numbers, the once-a-day gate of the automatic check with the stored
// date in one fixed form, the request's address and what the check tells the user. Also the
// help file of the language, which must lie in the program's own help folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// A dotted version ("2.10.05", "2.1.5" or "3") as major x 10000 + minor x 100 + release:
// padded and unpadded forms give the same number. Empty, a field that is not decimal digits,
// more than three fields or a minor or release above 99 give none.
std::optional<int64_t> VersionNumber(std::string_view Text);

// The two keys of the reply (section "Portable"): "Korvelle" and "VaskBrowser".
struct TUpdateReply {
    std::string Program;
    std::string Browser;
};
TUpdateReply ParseUpdateReply(std::string_view Text);

enum class TUpdateOutcome {
    Offer,     // a newer version: ask whether to open the download page
    UpToDate,  // told only for a manual check
    Failed,    // no usable reply: told only for a manual check, the date is not moved
};
// What a reply means against the local versions (LocalBrowser empty: no browser, 0). A reply
// whose keys are missing, empty or not versions fails.
TUpdateOutcome DecideUpdate(const TUpdateReply& Reply, const std::string& LocalProgram,
                            const std::string& LocalBrowser);

// "LastCheckUpdate" in its stored form: UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatCheckTime(std::time_t Time);
// The stored form back; none for any other text or an impossible date.
std::optional<std::time_t> ParseCheckTime(std::string_view Text);
// Whether the automatic check runs at Now: a missing or unreadable date, one a day or more
// ago, and one in the future (the clock was set back) let it run.
bool AutomaticCheckDue(std::string_view LastCheck, std::time_t Now);

// The address of the version file on the server Base ("UpdateServer"): Base with a trailing
// "/", then "files/version.txt?" and Stamp (the current time, so that no cache answers).
std::string UpdateRequestAddress(const std::string& Base, const std::string& Stamp);

// The help file of the language's "Help" value: only its last path component is taken (an
// accelerator mark removed), it must end in .html, .htm, .pdf or .txt (any letter case) and be
// a regular file, not a link, in HelpFolder. Empty when any of that fails.
std::string HelpFilePath(const std::string& HelpValue, const std::string& HelpFolder);

}  // namespace kv
