// The installed properties dialogs of the frame and layer commands.
#include "commands/qt/propdialogs.h"

namespace kv {

namespace {
TPropertiesDialogs* current = nullptr;
}  // namespace

TPropertiesDialogs* GetPropertiesDialogs() { return current; }

TPropertiesDialogs* SetPropertiesDialogs(TPropertiesDialogs* Dialogs)
{
    TPropertiesDialogs* previous = current;
    current = Dialogs;
    return previous;
}

}  // namespace kv
