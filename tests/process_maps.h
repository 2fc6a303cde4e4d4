// What this process has mapped, for the tests of what a start or a first use loads.
#pragma once

#include <fstream>
#include <string>

namespace kvtest {

// Whether a file whose path holds Name is mapped into this process (a library loaded, say).
inline bool MappedHere(const std::string& Name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(Name) != std::string::npos)
            return true;
    return false;
}

}  // namespace kvtest
