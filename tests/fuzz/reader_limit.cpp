// Linked into every fuzzer: readers take pictures up to 2048 x 2048. A small input declaring a
// larger valid picture only spends longer in the same loops; under the fuzzer's instrumentation
// that can pass its time limit and be taken for a hang.
#include "raster/dibformat.h"

namespace {

[[maybe_unused]] const bool limited = [] {
    kv::SetReaderPixelLimit(int64_t(1) << 22);
    return true;
}();

}  // namespace
