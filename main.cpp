#include <cstdio>

// Until the main window exists the program only reports its name and version.
int main()
{
    std::printf("Korvelle %s\n", KORVELLE_VERSION);
    return 0;
}
