// Reads arbitrary bytes as "grid.xml": damaged XML raises the XML model's error and leaves the
// list empty; what loads saves and loads back to the same sets.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sysutils.h"
#include "shell/gridsets.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The process id in the name keeps fuzzers running side by side from overwriting each other's
    // input. Being static, the name is built once and each later input reuses the same two files.
    static const std::string file = "/tmp/fuzz_gridxml_" + std::to_string(getpid()) + ".xml";
    static const std::string copy = file + ".again";
    // Initialised once, so the handler is registered for the first input only. It has to come
    // after both strings: exit undoes things in reverse order, so the files are removed while
    // their names still exist.
    static const bool removeAtExit = (std::atexit([] {
                                          std::remove(file.c_str());
                                          std::remove(copy.c_str());
                                      }),
                                      true);
    (void)removeAtExit;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
    TGridDataSets sets;
    try {
        sets.LoadFromFile(file);
    } catch (const Exception&) {
        if (sets.GetCount() != 0)
            std::abort();
        return 0;
    }
    // Outside the try: a set list that loaded must also save and load, so an exception from here
    // on ends the run as a failure.
    sets.SaveToFile(copy);
    TGridDataSets again;
    again.LoadFromFile(copy);
    // Equal counts are settled first, which keeps the index into the second list in range below.
    if (again.GetCount() != sets.GetCount())
        std::abort();
    for (int i = 0; i < sets.GetCount(); ++i) {
        (void)GetGridDataSetCaption(*sets.GetItem(i));
        if (!SameGridDataSet(*sets.GetItem(i), *again.GetItem(i)))
            std::abort();
    }
    return 0;
}
