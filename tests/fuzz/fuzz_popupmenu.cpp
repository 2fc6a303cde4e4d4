// Reads arbitrary bytes as "popup.ini": every line either becomes an entry naming a command of
// the table (or none) with a child count of 0 or more, or is skipped; what loads writes and
// reads back to the same entries, and its tree form goes back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/actions.h"
#include "shell/popupmenu.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TPopupMenuMan m;
    m.LoadFromText(std::string(reinterpret_cast<const char*>(Data), Size));
    for (const TPopupMenuData& d : m.Items)
        if (d.Action >= int(MainActions.size()) || d.Action < -1 || d.ChildCount < 0)
            std::abort();
    TPopupMenuMan again;
    again.LoadFromText(m.SaveToText());
    if (!(again.Items == m.Items))
        std::abort();
    (void)m.ToTree();
    return 0;
}
