// The installed properties dialogs of the frame and layer commands.
#include "commands/qt/propdialogs.h"

#include <utility>

namespace kv {

namespace {
TPropertiesDialogs* current = nullptr;
}  // namespace

TPropertiesDialogs* GetPropertiesDialogs() { return current; }

TPropertiesDialogs* SetPropertiesDialogs(TPropertiesDialogs* Dialogs)
{
    return std::exchange(current, Dialogs);
}

}  // namespace kv
