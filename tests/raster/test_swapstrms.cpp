// Tests of the swap stream: its growth, reads, writes and views.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/mapping.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/dibsfc.h"
#include "raster/dibshared.h"
#include "raster/swapstrms.h"

using namespace kv;

namespace {

const int64_t G = SwapGranularity();

// A 1 MB 8-bit bitmap: over the threshold, so it goes into a swap stream.
constexpr int Side = 1024;

void Fill(TDIB& D, uint8_t Seed)
{
    for (int y = 0; y < D.Height; ++y) {
        uint8_t* row = D.GetScanLine(y);
        for (int64_t i = 0; i < D.WidthBytes; ++i)
            row[i] = static_cast<uint8_t>(Seed + y + i * 3);
    }
}

bool Holds(const TDIB& D, uint8_t Seed)
{
    for (int y = 0; y < D.Height; ++y) {
        const uint8_t* row = D.GetScanLineReadOnly(y);
        for (int64_t i = 0; i < D.WidthBytes; ++i)
            if (row[i] != static_cast<uint8_t>(Seed + y + i * 3))
                return false;
    }
    return true;
}

bool Mapped(const TDIB& D) { return D.GetImage()->Bits != nullptr; }

// While it lives, files (page mappings included) may not grow past 4 KB, so creating a
// swap stream fails; the signal such a failure raises is ignored meanwhile.
class TMappingsRefused {
public:
    TMappingsRefused()
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = old_;
        low.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~TMappingsRefused()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TMappingsRefused(const TMappingsRefused&) = delete;
    TMappingsRefused& operator=(const TMappingsRefused&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Restores the process-wide swap settings after each test.
class SwapStore : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MappedSwapCount(), 0); }
    void TearDown() override
    {
        SetMappedBudget(DefaultMappedBudget);
        SetSwapThreshold(DefaultSwapThreshold);
    }
};

}  // namespace

TEST(SwapStream, GranularityIsOneMegabyteRoundedToTheSystem)
{
    int64_t a = GetAllocationGranularity();
    EXPECT_GT(a, 0);
    EXPECT_EQ(G % a, 0);
    EXPECT_GE(G, 1048576);
    EXPECT_LT(G, 1048576 + a);
}

TEST(SwapStream, SetSizeGrowsInStepsAndNeverShrinks)
{
    TSwapStream s("KorvelleMapObjtest");
    EXPECT_EQ(s.Capacity(), 0);
    s.SetSize(2000000);
    EXPECT_EQ(s.Capacity(), 2 * G);
    EXPECT_EQ(s.Size(), 2000000);
    EXPECT_EQ(s.Position(), 0);
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 5 + 1);
    s.WriteBuffer(data.data(), 100);
    s.SetSize(100);
    EXPECT_EQ(s.Capacity(), 2 * G);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Position(), 100);
    s.SetPosition(0);
    std::vector<uint8_t> back(100);
    EXPECT_EQ(s.Read(back.data(), 100), 100);
    EXPECT_EQ(back, data);
    s.SetSize(1);  // still within the first mapping: nothing new is created
    EXPECT_EQ(s.GrowCount(), 1u);
    s.SetSize(G * 2 + 1);
    EXPECT_EQ(s.Capacity(), 3 * G);
    EXPECT_EQ(s.GrowCount(), 2u);
}

TEST(SwapStream, ReadWriteAndSeekClamp)
{
    TSwapStream s("KorvelleMapObjtest");
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 16), 0);  // no mapping yet
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(s.Write("abcdef", 6), 6);
    EXPECT_EQ(s.Capacity(), G);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Seek(100, TSeekOrigin::soBeginning), 6);
    EXPECT_EQ(s.Read(buf, 16), 0);  // at the end
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(s.Read(buf, 16), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s.Seek(-100, TSeekOrigin::soCurrent), 0);
    EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::soCurrent), 6);
    EXPECT_EQ(s.Seek(INT64_MIN, TSeekOrigin::soEnd), 0);
    EXPECT_EQ(s.Write(buf, 0), 0);
    EXPECT_EQ(s.Write(buf, -5), 0);
    EXPECT_EQ(s.Read(buf, -5), 0);
    EXPECT_EQ(s.GetSize(), 6);
}

TEST(SwapStream, WindowsAcrossGranularityAndGrowth)
{
    TSwapStream s("KorvelleMapObjtest");
    int64_t page = GetAllocationGranularity();
    s.SetSize(G);
    // Unaligned writes that straddle a page and the end of the first mapping.
    std::vector<uint8_t> a(300), b(5000);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = uint8_t(i);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(255 - i);
    s.SetPosition(page - 7);
    s.WriteBuffer(a.data(), int64_t(a.size()));
    uint8_t* all = s.MapAll();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(s.MapAll(), all);
    s.SetPosition(G - 1000);
    s.WriteBuffer(b.data(), int64_t(b.size()));  // grows while the whole view is mapped
    EXPECT_EQ(s.Capacity(), 2 * G);
    EXPECT_EQ(s.Size(), G - 1000 + 5000);
    EXPECT_EQ(std::memcmp(all + page - 7, a.data(), a.size()), 0);
    EXPECT_EQ(std::memcmp(all + G - 1000, b.data(), 1000), 0);  // the old view sees the new bytes
    all[0] = 42;
    s.UnmapAll();
    std::vector<uint8_t> back(b.size());
    s.SetPosition(G - 1000);
    s.ReadBuffer(back.data(), int64_t(back.size()));
    EXPECT_EQ(back, b);
    s.SetPosition(0);
    uint8_t first = 0;
    s.ReadBuffer(&first, 1);
    EXPECT_EQ(first, 42);
    // A new stream reads zeros.
    TSwapStream z("KorvelleMapObjtest");
    z.SetSize(10);
    uint8_t zeros[10];
    std::memset(zeros, 1, 10);
    z.ReadBuffer(zeros, 10);
    for (uint8_t v : zeros)
        EXPECT_EQ(v, 0);
    TSwapStream e("KorvelleMapObjtest");
    EXPECT_EQ(e.MapAll(), nullptr);
}

TEST(SwapStream, MapAllCoversTheStreamAfterGrowth)
{
    TSwapStream s("KorvelleMapObjtest");
    s.SetSize(100);
    ASSERT_NE(s.MapAll(), nullptr);
    s.SetSize(3 * G);
    uint8_t* all = s.MapAll();
    ASSERT_NE(all, nullptr);
    all[3 * G - 1] = 5;  // the last used byte lies inside the view
    s.UnmapAll();
    uint8_t v = 0;
    s.SetPosition(3 * G - 1);
    s.ReadBuffer(&v, 1);
    EXPECT_EQ(v, 5);
}

// The bytes start in private pages and move into the mapping when first unmapped; a move
// the system refuses leaves them where they were, and a growth that cannot happen in place
// keeps MapAll's old address working.
TEST(SwapStream, PrivatePagesMoveIntoTheMappingWhenUnmapped)
{
    std::vector<uint8_t> data(3 * size_t(G) / 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + i / 4096);
    TSwapStream s("KorvelleMapObjtest");
    s.WriteBuffer(data.data(), int64_t(data.size()));
    EXPECT_TRUE(s.InPrivatePages());
    uint8_t* all = s.MapAll();
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(s.IsMapped());
    all[5] = 99;
    data[5] = 99;
    {
        TMappingsRefused refused;
        s.UnmapAll();
        EXPECT_TRUE(s.InPrivatePages());  // waits for the move, which is refused
    }
    EXPECT_FALSE(s.IsMapped());
    std::vector<uint8_t> back(data.size());
    s.SetPosition(0);
    s.ReadBuffer(back.data(), int64_t(back.size()));
    EXPECT_EQ(back, data);
    s.UnmapAll();
    EXPECT_FALSE(s.InPrivatePages());
    std::fill(back.begin(), back.end(), 0);
    s.SetPosition(0);
    s.ReadBuffer(back.data(), int64_t(back.size()));
    EXPECT_EQ(back, data);
    all = s.MapAll();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::memcmp(all, data.data(), data.size()), 0);

    TSwapStream g("KorvelleMapObjtest");
    g.SetSize(G);
    uint8_t* p = g.MapAll();
    ASSERT_NE(p, nullptr);
    std::memcpy(p, data.data(), size_t(G));
    // A page taken right after the stream's pages (by this test, unless something else
    // holds it already) stops it from growing where it lies.
    const size_t page = size_t(GetAllocationGranularity());
    void* block = mmap(p + G, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_TRUE(block == p + G || (block == MAP_FAILED && errno == EEXIST));
    g.SetSize(2 * G);
    if (block != MAP_FAILED)
        munmap(block, page);
    EXPECT_FALSE(g.InPrivatePages());
    EXPECT_EQ(std::memcmp(p, data.data(), size_t(G)), 0);  // the old address still holds the bytes
    p[G - 1] = 3;
    uint8_t* grown = g.MapAll();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[G - 1], 3);
    EXPECT_EQ(std::memcmp(grown, data.data(), size_t(G) - 1), 0);
    EXPECT_EQ(grown[2 * G - 1], 0);
}

TEST(PageMapping, MoreMappingsThanTheSoftDescriptorLimit)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
    ASSERT_GE(probe, 0);
    close(probe);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < rlim_t(probe) + 64)
        GTEST_SKIP() << "hard descriptor limit too low to test";
    rlimit low = old;
    low.rlim_cur = rlim_t(probe) + 2;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::unique_ptr<TPageMapping>> maps;
    bool refused = false;
    try {
        for (int i = 0; i < 16; ++i)
            maps.push_back(std::make_unique<TPageMapping>("KorvelleMapObjtest", 4096));
    } catch (const EOSError&) {
        refused = true;
    }
    size_t made = maps.size();
    maps.clear();
    setrlimit(RLIMIT_NOFILE, &old);  // before anything is reported
    EXPECT_FALSE(refused);
    EXPECT_EQ(made, 16u);
}

TEST_F(SwapStore, StrictThreshold)
{
    const struct { int w, h; bool allowSwap, inSwap; } cases[] = {
        {512, 512, true, false}, {512, 513, true, true}, {512, 513, false, false}, {1, 1, true, false}};
    for (const auto& c : cases) {
        TDIB d;
        d.SetAllowSwap(c.allowSwap);
        d.SetSize(c.w, c.h, 8);
        TDIBSharedImage* s = d.GetImage();
        EXPECT_EQ(s->SwapStream != nullptr, c.inSwap) << c.w << "x" << c.h;
        EXPECT_EQ(s->Memory != nullptr, !c.inSwap);
        EXPECT_EQ(s->StoreSize, d.Size);
        EXPECT_EQ(MappedSwapCount(), c.inSwap ? 1 : 0);
        const uint8_t* p = d.GetBitsReadOnly();
        for (int64_t i = 0; i < d.Size; ++i)
            ASSERT_EQ(p[i], 0);
        if (c.inSwap) {
            EXPECT_EQ(s->SwapStream->Size(), s->StoreSize);
            EXPECT_EQ(s->SwapStream->NamePrefix().rfind("KorvelleMapObj", 0), 0u);
        }
    }
    SetSwapThreshold(-1);  // negative: nothing swaps
    TDIB big;
    big.SetSize(Side, Side, 8);
    EXPECT_EQ(big.GetImage()->SwapStream, nullptr);
}

TEST_F(SwapStore, EachStoreHasItsOwnMapping)
{
    TDIB a, b;
    a.SetSize(Side, Side, 8);
    b.SetSize(Side, Side, 8);
    EXPECT_NE(a.GetImage()->SwapStream->NamePrefix(), b.GetImage()->SwapStream->NamePrefix());
    Fill(a, 1);
    Fill(b, 2);
    EXPECT_TRUE(Holds(a, 1));
    EXPECT_TRUE(Holds(b, 2));
}

TEST_F(SwapStore, BudgetUnmapsTheLeastRecentlyUsed)
{
    SetMappedBudget(3 * Side * Side);
    TDIB d[5];
    for (int i = 0; i < 4; ++i) {
        d[i].SetSize(Side, Side, 8);
        Fill(d[i], uint8_t(i * 10));
    }
    // Four stores stay mapped whatever their size.
    EXPECT_EQ(MappedSwapCount(), 4);
    EXPECT_EQ(MappedSwapBytes(), 4 * Side * Side);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Mapped(d[i]));
    // Mapping the one already first changes nothing.
    EXPECT_TRUE(d[3].GetImage()->MapStore());
    EXPECT_EQ(MappedSwapCount(), 4);
    // The fifth unmaps the least recently used one.
    d[4].SetSize(Side, Side, 8);
    EXPECT_FALSE(Mapped(d[0]));
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(Mapped(d[i]));
    EXPECT_EQ(MappedSwapCount(), 4);
    // Touching d[1] makes it recent: mapping d[0] again unmaps d[2] instead.
    EXPECT_TRUE(d[1].GetImage()->MapStore());
    EXPECT_TRUE(Holds(d[0], 0));  // pixels intact across unmap and remap
    EXPECT_TRUE(Mapped(d[0]));
    EXPECT_TRUE(Mapped(d[1]));
    EXPECT_FALSE(Mapped(d[2]));
    EXPECT_TRUE(Holds(d[2], 20));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Holds(d[i], uint8_t(i * 10)));
    // Freed stores leave the list.
    for (auto& x : d)
        x.Clear();
    EXPECT_EQ(MappedSwapCount(), 0);
    EXPECT_EQ(MappedSwapBytes(), 0);
}

TEST_F(SwapStore, FiveStoresOfAHundredMegabytesAtTheDefaultBudget)
{
    ASSERT_EQ(MappedBudget(), 268435456);
    TDIB d[5];
    for (int i = 0; i < 4; ++i) {
        d[i].SetSize(10240, 10240, 8);  // 104,857,600 bytes each
        ASSERT_NE(d[i].GetImage()->SwapStream, nullptr);
    }
    // Four stay mapped, even above the budget.
    EXPECT_EQ(MappedSwapCount(), 4);
    EXPECT_EQ(MappedSwapBytes(), 4 * d[0].Size);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Mapped(d[i]));
    // The fifth unmaps the least recently used one.
    d[4].SetSize(10240, 10240, 8);
    EXPECT_FALSE(Mapped(d[0]));
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(Mapped(d[i]));
    EXPECT_EQ(MappedSwapCount(), 4);
}

TEST_F(SwapStore, TheBudgetHoldsAfterDrawing)
{
    // Six 1 MB surfaces painted one after another under a 3 MB budget: once each fill is
    // done its rows are free, so only the four most recent stay mapped.
    SetMappedBudget(3 * Side * Side);
    TDIBSurface s[6];
    for (int i = 0; i < 6; ++i) {
        s[i].SetSize(Side, Side, 8);
        ASSERT_NE(s[i].GetImage()->SwapStream, nullptr);
        s[i].FillRect(TRect{0, 0, Side, Side}, uint32_t(10 + i));
        s[i].FillRect(TRect{1, 2, 3, 4}, 200);
    }
    EXPECT_EQ(MappedSwapCount(), 4);
    EXPECT_EQ(MappedSwapBytes(), 4 * Side * Side);
    EXPECT_FALSE(Mapped(s[0]));
    EXPECT_FALSE(Mapped(s[1]));
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(Mapped(s[i]));
    // Evicted pixels come back intact when read again, and the count stays at four.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s[i].GetPixel(0, 0), uint32_t(10 + i));
        EXPECT_EQ(s[i].GetPixel(2, 3), 200u);
        EXPECT_EQ(s[i].GetPixel(3, 3), uint32_t(10 + i));
        EXPECT_EQ(s[i].GetPixel(Side - 1, Side - 1), uint32_t(10 + i));
    }
    EXPECT_EQ(MappedSwapCount(), 4);
    // Reading rows makes a store recent: s[2], the oldest of the four, read again, stays
    // mapped when s[0] comes back, and s[3] goes instead.
    ASSERT_TRUE(Mapped(s[2]) && Mapped(s[3]) && Mapped(s[4]) && Mapped(s[5]));
    EXPECT_EQ(s[2].GetPixel(1, 1), 12u);
    EXPECT_EQ(s[0].GetPixel(1, 1), 10u);
    EXPECT_TRUE(Mapped(s[2]));
    EXPECT_FALSE(Mapped(s[3]));
    // A drawing between two surfaces leaves them both free again.
    s[0].DrawDIB(0, 0, s[1]);
    EXPECT_EQ(s[0].GetImage()->Pins, 0);
    EXPECT_EQ(s[1].GetImage()->Pins, 0);
    EXPECT_EQ(s[0].GetPixel(5, 5), 11u);
    EXPECT_EQ(MappedSwapCount(), 4);
}

TEST_F(SwapStore, StoresInUseAreNeverUnmapped)
{
    SetMappedBudget(Side * Side);
    TDIB d[6];
    uint8_t* rows[6];
    std::vector<std::unique_ptr<TRowsInUse>> inUse;
    for (int i = 0; i < 6; ++i) {
        d[i].SetSize(Side, Side, 8);
        Fill(d[i], uint8_t(i));
        inUse.push_back(std::make_unique<TRowsInUse>(d[i]));
        rows[i] = d[i].GetTopLine();  // rows fetched and kept while in use
    }
    // Every store is in use: the budget is exceeded rather than an address invalidated.
    EXPECT_EQ(MappedSwapCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Mapped(d[i]));
        EXPECT_EQ(d[i].GetImage()->Pins, 1);
        EXPECT_EQ(rows[i][0], uint8_t(i));
        EXPECT_EQ(d[i].GetTopLine(), rows[i]);
    }
    // A copy of the mark keeps the pin; the pin ends with the last one.
    {
        TRowsInUse copy = *inUse[0];
        inUse[0].reset();
        EXPECT_EQ(d[0].GetImage()->Pins, 1);
    }
    EXPECT_EQ(d[0].GetImage()->Pins, 0);
    inUse[1].reset();
    // Once the rows are free, the next mapping makes room again, oldest first.
    TDIB extra;
    extra.SetSize(Side, Side, 8);
    EXPECT_FALSE(Mapped(d[0]));
    EXPECT_FALSE(Mapped(d[1]));
    EXPECT_EQ(MappedSwapCount(), 5);
    inUse.clear();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d[i].GetImage()->Pins, 0);
    // A guard pins a store for code that works on it directly.
    {
        TStorePin pin(*d[0].GetImage());
        ASSERT_TRUE(pin.Mapped());
        uint8_t* bits = d[0].GetImage()->Bits;
        for (int i = 1; i < 6; ++i)
            EXPECT_TRUE(d[i].GetImage()->MapStore());
        EXPECT_EQ(d[0].GetImage()->Bits, bits);
        EXPECT_EQ(d[0].GetImage()->Pins, 1);
    }
    EXPECT_EQ(d[0].GetImage()->Pins, 0);
    // A bitmap that changes store while its rows are in use pins the new one.
    {
        TRowsInUse mark(d[2]);
        d[2].GetTopLine();
        TDIBSharedImage* old = d[2].GetImage();
        EXPECT_EQ(old->Pins, 1);
        d[2].SetSize(Side, Side + 1, 8);
        EXPECT_NE(d[2].GetImage(), old);
        d[2].GetTopLine();
        EXPECT_EQ(d[2].GetImage()->Pins, 1);
    }
    EXPECT_EQ(d[2].GetImage()->Pins, 0);
}

TEST_F(SwapStore, CopyOnWriteOfSwappedStores)
{
    SetMappedBudget(Side * Side);
    TDIB a[5];
    for (int i = 0; i < 5; ++i) {
        a[i].SetSize(Side, Side, 8);
        Fill(a[i], uint8_t(100 + i));
    }
    // The copy's first write copies the source store, which may be unmapped.
    ASSERT_FALSE(Mapped(a[0]));
    TDIB copy;
    copy.Assign(&a[0]);
    copy.GetScanLine(0)[0] = 7;
    EXPECT_NE(copy.GetImage(), a[0].GetImage());
    EXPECT_EQ(copy.GetImage()->SwapStream != nullptr, true);
    EXPECT_TRUE(Holds(a[0], 100));
    EXPECT_EQ(copy.GetScanLineReadOnly(0)[0], 7);
    EXPECT_EQ(copy.GetScanLineReadOnly(0)[1], uint8_t(100 + 3));
}

TEST_F(SwapStore, SetAllowSwapMovesTheBytesBothWays)
{
    TDIB d;
    d.SetSize(Side, Side, 8);
    ASSERT_NE(d.GetImage()->SwapStream, nullptr);
    Fill(d, 33);
    TDIBSharedImage* s = d.GetImage();
    d.SetAllowSwap(false);
    EXPECT_EQ(d.GetImage(), s);  // the same store, moved
    EXPECT_EQ(s->SwapStream, nullptr);
    EXPECT_NE(s->Memory, nullptr);
    EXPECT_EQ(s->StoreSize, Side * Side);
    EXPECT_EQ(MappedSwapCount(), 0);
    EXPECT_TRUE(Holds(d, 33));
    d.SetAllowSwap(true);
    EXPECT_NE(s->SwapStream, nullptr);
    EXPECT_EQ(s->Memory, nullptr);
    EXPECT_TRUE(Holds(d, 33));
    // The setting goes to every store the bitmap makes later.
    d.SetAllowSwap(false);
    d.SetSize(Side, Side + 1, 8);
    EXPECT_EQ(d.GetImage()->SwapStream, nullptr);
    // An unmapped store is moved and left unmapped.
    TDIB u;
    u.SetSize(Side, Side, 8);
    Fill(u, 9);
    u.GetImage()->UnmapStore();
    u.SetAllowSwap(false);
    u.SetAllowSwap(true);
    EXPECT_FALSE(Mapped(u));
    EXPECT_TRUE(Holds(u, 9));
    // The empty image never moves.
    TDIB e;
    e.SetAllowSwap(false);
    EXPECT_FALSE(GetEmptyImage()->AllowSwap);
    e.SetAllowSwap(true);
    EXPECT_FALSE(GetEmptyImage()->AllowSwap);
}

TEST_F(SwapStore, AFailedMoveKeepsThePixelsWhereTheyWere)
{
    TDIB d;
    d.SetAllowSwap(false);
    d.SetSize(Side, Side, 8);
    Fill(d, 21);
    TDIBSharedImage* s = d.GetImage();
    ASSERT_NE(s->Memory, nullptr);
    {
        TMappingsRefused refused;
        EXPECT_THROW(d.SetAllowSwap(true), EOSError);
    }
    EXPECT_EQ(d.GetImage(), s);
    EXPECT_FALSE(d.GetAllowSwap());
    EXPECT_FALSE(s->AllowSwap);
    EXPECT_EQ(s->SwapStream, nullptr);
    EXPECT_NE(s->Memory, nullptr);
    EXPECT_EQ(s->StoreSize, Side * Side);
    EXPECT_TRUE(Holds(d, 21));
    // Once mappings can be had again, the move goes through.
    d.SetAllowSwap(true);
    EXPECT_NE(s->SwapStream, nullptr);
    EXPECT_TRUE(Holds(d, 21));
}

TEST_F(SwapStore, SharedStoreInUseElsewhereKeepsItsPlace)
{
    TDIB a;
    a.SetSize(Side, Side, 8);
    Fill(a, 5);
    TDIB b;
    b.Assign(&a);
    {
        TRowsInUse mark(a);
        const uint8_t* top = a.GetTopLineReadOnly();
        b.SetAllowSwap(false);  // a still uses the rows: the store stays in swap
        EXPECT_EQ(a.GetImage(), b.GetImage());
        EXPECT_NE(a.GetImage()->SwapStream, nullptr);
        EXPECT_EQ(a.GetTopLineReadOnly(), top);
    }
    b.SetAllowSwap(true);
    b.SetAllowSwap(false);  // now it moves, for both bitmaps
    EXPECT_EQ(a.GetImage()->SwapStream, nullptr);
    EXPECT_TRUE(Holds(a, 5));
}

TEST_F(SwapStore, StoreLevelAllocation)
{
    TDIBSharedImage s;
    s.AllocStore(G + 1);
    ASSERT_NE(s.SwapStream, nullptr);
    EXPECT_EQ(s.SwapStream->Capacity(), 2 * G);
    EXPECT_EQ(s.StoreSize, G + 1);
    EXPECT_EQ(s.GetTopLine(), nullptr);  // no rows: bit count 0
    ASSERT_NE(s.GetBits(), nullptr);
    s.Bits[G] = 1;
    EXPECT_EQ(MappedSwapCount(), 1);
    s.AllocStore(100);  // a new allocation replaces the old one, zeroed
    EXPECT_EQ(s.SwapStream, nullptr);
    EXPECT_EQ(MappedSwapCount(), 0);
    ASSERT_TRUE(s.MapStore());
    EXPECT_EQ(s.Bits[0], 0);
    s.FreeStore();
    EXPECT_EQ(s.StoreSize, 0);
    EXPECT_FALSE(s.MapStore());
}
