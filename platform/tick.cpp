// The wrapping 32-bit millisecond count of a steady clock.
#include "platform/tick.h"

#include <chrono>

namespace kv {

uint32_t GetTickCount()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

}  // namespace kv
