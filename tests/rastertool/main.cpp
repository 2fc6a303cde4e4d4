// The test-only image tool's command line: finds the subcommand and runs it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

#include "platform/sysutils.h"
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

}  // namespace rastertool

int main(int argc, char** argv)
{
    using namespace rastertool;
    if (argc < 2 || !Table().count(argv[1])) {
        std::fprintf(stderr, "usage: rastertool OP ARGS... [IN] [OUT]\n");
        for (auto& [name, e] : Table())
            std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
        return 2;
    }
    Args args(argv + 2, argv + argc);
    try {
        return Table()[argv[1]].cmd(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rastertool %s: %s\n", argv[1], e.what());
        return 1;
    }
}
