// Tests of the global memory blocks: a large block given back may serve the next one asked for
// without zero fill, never one asked for zero-filled.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/globalmem.h"

using namespace kv;

namespace {

bool AllBytesAre(const uint8_t* P, size_t N, uint8_t V)
{
    for (size_t i = 0; i < N; ++i)
        if (P[i] != V)
            return false;
    return true;
}

// A block of Bytes asked for with Flags: whether it came whole, held only zeros when Zero, and
// took Fill in every byte; it is then given back.
void UseBlock(size_t Bytes, unsigned Flags, bool Zero, uint8_t Fill)
{
    HGLOBAL h = GlobalAlloc(Flags, Bytes);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GlobalSize(h), Bytes);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    if (Zero) {
        EXPECT_TRUE(AllBytesAre(p, Bytes, 0));
    }
    std::memset(p, Fill, Bytes);
    EXPECT_TRUE(AllBytesAre(p, Bytes, Fill));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalMemory, LargeBlocksAskedForZeroFilledAreZeroAfterOthersWereFreed)
{
    // Sizes at, above and below the least block kept when freed: an uncleared block written
    // over and given back, asked for again without zero fill (it may come back) and with it.
    for (size_t bytes : {size_t(8) << 20, (size_t(24) << 20) + 4096 + 5, (size_t(8) << 20) - 1}) {
        SCOPED_TRACE(bytes);
        UseBlock(bytes, GMEM_MOVEABLE, false, 0xAB);
        UseBlock(bytes, GMEM_MOVEABLE, false, 0x5C);
        UseBlock(bytes, GHND, true, 0x31);
    }
}

TEST(GlobalMemory, ABlockOfAnotherSizeIsNotTheOneGivenBack)
{
    UseBlock(size_t(16) << 20, GMEM_MOVEABLE, false, 0x77);
    // Smaller and larger: blocks of their own size, whole and writable.
    for (size_t bytes : {size_t(12) << 20, size_t(20) << 20}) {
        SCOPED_TRACE(bytes);
        UseBlock(bytes, GMEM_MOVEABLE, false, 0x11);
    }
}

}  // namespace
