// The process clipboard.
#include "platform/clipbrd.h"

namespace kv {

namespace {
// Holds the pointer to the installed clipboard; while it is null, Clipboard() falls back to an
// in-memory one built on first use.
TMemoryClipboard& ProcessMemoryClipboard()
{
    static TMemoryClipboard clipboard;
    return clipboard;
}
TClipboard* installed = nullptr;
}  // namespace

TClipboard& Clipboard() { return installed ? *installed : ProcessMemoryClipboard(); }

TClipboard* SetClipboard(TClipboard* Value)
{
    TClipboard* old = installed;
    installed = Value;
    return old;
}

}  // namespace kv
