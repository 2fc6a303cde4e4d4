// The program's executables and the script switch they share. A user starts "korvelle", which
// needs nothing but the C library and at once becomes "korvelle-script" for a script or
// "korvelle-ui" for everything else (same process, same parameters), so that a script run
// never loads the user interface's libraries. The three lie in one folder.
#pragma once

#include <cstring>

namespace kv {

inline constexpr const char* LauncherProgramName = "korvelle";
inline constexpr const char* ScriptProgramName = "korvelle-script";
inline constexpr const char* WindowProgramName = "korvelle-ui";
// The update check's network module, which the program with windows loads on the first check.
inline constexpr const char* NetworkModuleName = "korvelle-network.so";
// The printing module, which the program with windows loads on the first print or question
// about printers (commands/qt/print/printmodule.h).
inline constexpr const char* PrintModuleName = "korvelle-print.so";
// Every file of the program's own that a copy of it needs beside the launcher.
inline constexpr const char* ProgramFiles[] = {LauncherProgramName, ScriptProgramName, WindowProgramName,
                                               NetworkModuleName, PrintModuleName};

// The parameter that starts a script: the first one beginning with "-c" before a "--" (which
// ends the switches); 0 when there is none.
inline int ScriptSwitchIndex(int Argc, char* const* Argv)
{
    for (int i = 1; i < Argc; ++i) {
        if (std::strcmp(Argv[i], "--") == 0)
            return 0;
        if (std::strncmp(Argv[i], "-c", 2) == 0)
            return i;
    }
    return 0;
}

// The script that parameter names: its remaining characters, or the next parameter when it is
// "-c" alone (empty when there is none).
inline const char* ScriptFileOf(int Argc, char* const* Argv, int Index)
{
    const char* rest = Argv[Index] + 2;
    if (*rest == '\0' && Index + 1 < Argc)
        return Argv[Index + 1];
    return rest;
}

}  // namespace kv
