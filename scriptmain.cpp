// The script runner: "korvelle -cSCRIPT" (or "-c SCRIPT") runs the script without any window
// and ends. It links no user-interface library.
#include <cstdio>

#include "script/comscripts.h"
#include "shell/programfiles.h"

int main(int argc, char** argv)
{
    const int index = kv::ScriptSwitchIndex(argc, argv);
    if (index == 0) {
        std::fprintf(stderr, "usage: korvelle -cSCRIPT\n");
        return 2;
    }
    return kv::RunScriptMode(kv::ScriptFileOf(argc, argv, index));
}
