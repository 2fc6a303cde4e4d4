// Milliseconds of a steady clock as a 32-bit count that wraps (about every 49.7 days).
#pragma once

#include <cstdint>

namespace kv {

uint32_t GetTickCount();

}  // namespace kv
