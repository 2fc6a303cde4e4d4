// Reads arbitrary bytes as the update server's reply: the two versions come out as text, each
// either a number in 0..99999999 x 10000 + 9999 or none, and the decision against the local
// versions is one of the three outcomes, a failure whenever either version is not a number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/updatecheck.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    const TUpdateReply r = ParseUpdateReply(text);
    for (const std::string* v : {&r.Program, &r.Browser})
        if (const auto n = VersionNumber(*v); n && (*n < 0 || *n > 999999LL * 10000 + 9999))
            std::abort();
    const TUpdateOutcome o = DecideUpdate(r, "2.10.05", "");
    if ((!VersionNumber(r.Program) || !VersionNumber(r.Browser)) != (o == TUpdateOutcome::Failed))
        std::abort();
    (void)VersionNumber(text);
    (void)ParseCheckTime(text);
    return 0;
}
