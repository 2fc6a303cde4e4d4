// Numbered backup copies of a file about to be overwritten, and the chunked stream copy they use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes.h"

namespace kv {

// Keeps Generations numbered copies of FileName in BackupFolder before it is overwritten: the
// newest is "<name>.bk01<ext>", older ones move up by one and the oldest beyond Generations is
// deleted. True when a copy was made or none was needed (Generations <= 0, or no such file);
// false after a failure, which is shown to the user first ("Backup" texts). A caller that gets
// false does not overwrite the file.
// Copies are created exclusively and never through a link: a name planted in the folder (a
// link included) is removed, never followed, and a name that reappears stops the backup.
bool BackupFile(const std::string& FileName, const std::string& BackupFolder, int Generations);

// The name of generation Generation of FileName in BackupFolder ("<folder>/<name>.bk01<ext>").
std::string BackupFileName(const std::string& FileName, const std::string& BackupFolder, int Generation);

// Copies Count bytes from Source to Target (0: all of Source from its start) through a buffer of
// at most 10 MB, smaller when that much memory cannot be had; returns the bytes copied. Raises
// EReadError when Source ends before Count bytes, and the target's write error.
int64_t CopyStreamChunked(TStream& Target, TStream& Source, int64_t Count);

}  // namespace kv
