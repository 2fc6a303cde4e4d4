// The test-only image tool's command line: finds the subcommand and runs it.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {
struct Entry {
    std::string usage;
    Command cmd;
};
std::map<std::string, Entry>& Table()
{
    static std::map<std::string, Entry> t;
    return t;
}

// The language files beside the build's programs, so that every command prints the system's
// messages and not their keys (warnings without a window go to stderr by themselves).
void PrepareMessages()
{
    if (kv::LangManager)
        return;
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    std::string dir(exe, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    for (const char* rel : {"/../lang", "/lang"}) {
        try {
            kv::LangManager = std::make_unique<kv::TLangManager>(dir + rel);
            kv::LangManager->ApplyLanguage();
            return;
        } catch (const kv::Exception&) {
        }
    }
}

}  // namespace

Registrar::Registrar(const char* name, const char* usage, Command cmd) { Table()[name] = {usage, std::move(cmd)}; }

int ParseDecimal(const std::string& S)
{
    char* end = nullptr;
    const long v = std::strtol(S.c_str(), &end, 10);
    if (S.empty() || *end || v < -1000000000L || v > 1000000000L)
        throw kv::EInvalidArgument("not a number: " + S);
    return int(v);
}

std::vector<std::string> SplitCommas(const std::string& Text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = Text.find(',', start);
        parts.push_back(Text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

}  // namespace rastertool

int main(int argc, char** argv)
{
    using namespace rastertool;
#ifdef KORVELLE_RASTERTOOL_QT
    // The commands that need Qt are the other tool's, which has them all.
    if (argc < 2 || !Table().count(argv[1])) {
        execv(KORVELLE_RASTERTOOL_QT, argv);
        std::fprintf(stderr, "rastertool: cannot start %s\n", KORVELLE_RASTERTOOL_QT);
        return 2;
    }
#endif
    if (argc < 2 || !Table().count(argv[1])) {
        std::fprintf(stderr, "usage: rastertool OP ARGS... [IN] [OUT]\n");
        for (auto& [name, e] : Table())
            std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
        return 2;
    }
    Args args(argv + 2, argv + argc);
    try {
        PrepareMessages();
        return Table()[argv[1]].cmd(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rastertool %s: %s\n", argv[1], e.what());
        return 1;
    }
}
