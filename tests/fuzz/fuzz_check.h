// The fuzzers' assertion: a property that does not hold aborts, which libFuzzer reports as a
// crash with the input that broke it.
#pragma once

#include <cstdlib>

namespace kvfuzz {

inline void Check(bool Ok)
{
    if (!Ok)
        std::abort();
}

}  // namespace kvfuzz
