#include <cstdio>
#include <cstring>
#include <string>

#include "tools/comscripts.h"

// Until the main window exists the program only reports its name and version.
int main(int argc, char** argv)
{
    // Script mode comes first, before anything of the user interface: the first parameter
    // beginning with "-c" names the script in its remaining characters, or in the next
    // parameter when it is "-c" alone.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-c", 2) != 0)
            continue;
        const std::string rest = argv[i] + 2;
        return kv::RunScriptMode(rest.empty() && i + 1 < argc ? std::string(argv[i + 1]) : rest);
    }

    std::printf("Korvelle %s\n", KORVELLE_VERSION);
    return 0;
}
