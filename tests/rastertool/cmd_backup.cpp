// rastertool backup FILE FOLDER GENERATIONS: keeps numbered backup copies of FILE in FOLDER.
#include <cstdio>

#include "formats/backups.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

// Prints "backed up" or "not backed up" (the reason is the message on stderr; exit code 1).
int Backup(const Args& args)
{
    if (args.size() != 3)
        throw kv::EInvalidArgument("usage: rastertool backup FILE FOLDER GENERATIONS");
    const bool ok = kv::BackupFile(args[0], args[1], ParseDecimal(args[2]));
    std::printf("%s\n", ok ? "backed up" : "not backed up");
    return ok ? 0 : 1;
}

const Registrar reg("backup", "FILE FOLDER GENERATIONS  (numbered backup copies of FILE in FOLDER)", Backup);

}  // namespace
}  // namespace rastertool
