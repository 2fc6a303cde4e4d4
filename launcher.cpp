// The program as a user starts it: becomes the script runner when the parameters ask for a
// script and the program with windows otherwise, from the same folder, with the same
// parameters and process. It uses only the C library, so that choosing costs next to nothing.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "shell/programfiles.h"

int main(int argc, char** argv)
{
    const char* name = kv::ScriptSwitchIndex(argc, argv) ? kv::ScriptProgramName : kv::WindowProgramName;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || size_t(n) >= sizeof path) {
        fprintf(stderr, "Korvelle: cannot find the program's folder\n");
        return 127;
    }
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    const size_t folder = slash ? size_t(slash - path) + 1 : 0;
    if (folder + strlen(name) >= sizeof path) {
        fprintf(stderr, "Korvelle: the program's folder is too long\n");
        return 127;
    }
    strcpy(path + folder, name);
    execv(path, argv);
    fprintf(stderr, "Korvelle: cannot start %s: %s\n", path, strerror(errno));
    return 127;
}
