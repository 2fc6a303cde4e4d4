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

TEST(GlobalMemory, LargeBlocksAskedForZeroFilledAreZeroAfterOthersWereFreed)
{
    // Sizes at, above and below the least block kept when freed.
    for (size_t bytes : {size_t(8) << 20, (size_t(24) << 20) + 4096 + 5, (size_t(8) << 20) - 1}) {
        SCOPED_TRACE(bytes);
        // An uncleared block written over, freed, and then asked for again without zero
        // fill (it may come back) and with it.
        HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, bytes);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(GlobalSize(a), bytes);
        auto* p = static_cast<uint8_t*>(GlobalLock(a));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, bytes);
        GlobalUnlock(a);
        GlobalFree(a);

        HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, bytes);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(GlobalSize(b), bytes);
        auto* q = static_cast<uint8_t*>(GlobalLock(b));
        ASSERT_NE(q, nullptr);
        std::memset(q, 0x5C, bytes);
        EXPECT_TRUE(AllBytesAre(q, bytes, 0x5C));
        GlobalUnlock(b);
        GlobalFree(b);

        HGLOBAL z = GlobalAlloc(GHND, bytes);
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(GlobalSize(z), bytes);
        auto* r = static_cast<const uint8_t*>(GlobalLock(z));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(AllBytesAre(r, bytes, 0));
        GlobalUnlock(z);
        GlobalFree(z);
    }
}

TEST(GlobalMemory, ABlockOfAnotherSizeIsNotTheOneGivenBack)
{
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, size_t(16) << 20);
    ASSERT_NE(a, nullptr);
    std::memset(GlobalLock(a), 0x77, size_t(16) << 20);
    GlobalUnlock(a);
    GlobalFree(a);
    // Smaller and larger: blocks of their own size, whole and writable.
    for (size_t bytes : {size_t(12) << 20, size_t(20) << 20}) {
        HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, bytes);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(GlobalSize(b), bytes);
        auto* p = static_cast<uint8_t*>(GlobalLock(b));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x11, bytes);
        EXPECT_TRUE(AllBytesAre(p, bytes, 0x11));
        GlobalUnlock(b);
        GlobalFree(b);
    }
}

}  // namespace
