// Moveable global memory handles: blocks that are resized, locked and freed.
#include "platform/globalmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace kv {

namespace {

// A large block is asked to come in huge pages: the C library maps it fresh from the system,
// and its first touch then faults 2 MB at a time instead of 4 KB, far faster where page faults
// are dear. Only advice: ignored where unsupported.
uintptr_t PageSize()
{
    static const uintptr_t page = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? uintptr_t(n) : uintptr_t(4096);
    }();
    return page;
}

void AdviseHugePages(void* Data, size_t Bytes)
{
    constexpr size_t HugePage = size_t(2) << 20;
    if (Bytes < 2 * HugePage)
        return;
    const uintptr_t page = PageSize();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(Data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The last large block given back, kept for the next large block of the same size asked for
// without zero fill (a picture whose every pixel is about to be written): it takes the pages
// the last one left instead of fresh ones the system must clear first. The kept pages are
// the system's to take back whenever it needs them (they then come back as zeros), and any
// other large block asked for frees them first.
class TSpareBlock {
public:
    static constexpr size_t Least = size_t(8) << 20;

    // Keeps Data (of Bytes) in place of the block held, which is freed; false when Data is
    // too small to keep.
    bool Keep(void* Data, size_t Bytes)
    {
        if (Bytes < Least)
            return false;
#ifdef MADV_FREE
        madvise(PageStart(Data), PageEnd(Data, Bytes) - PageStart(Data), MADV_FREE);
#endif
        std::lock_guard<std::mutex> lock(lock_);
        std::free(data_);
        data_ = Data;
        bytes_ = Bytes;
        return true;
    }

    // The block held when it has Bytes and Uncleared allows it; otherwise, for a large block,
    // frees the one held. Null when none is given.
    void* Take(size_t Bytes, bool Uncleared)
    {
        if (Bytes < Least)
            return nullptr;
        std::lock_guard<std::mutex> lock(lock_);
        void* d = data_;
        const bool fits = Uncleared && bytes_ == Bytes;
        data_ = nullptr;
        bytes_ = 0;
        if (fits)
            return d;
        std::free(d);
        return nullptr;
    }

private:
    static char* PageStart(void* P)
    {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(P) + PageSize() - 1) & ~(PageSize() - 1));
    }
    static char* PageEnd(void* P, size_t Bytes)
    {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(P) + Bytes) & ~(PageSize() - 1));
    }

    std::mutex lock_;
    void* data_ = nullptr;
    size_t bytes_ = 0;
};

// Never destroyed, so that blocks freed during program exit still find it.
TSpareBlock& Spare()
{
    static TSpareBlock* spare = new TSpareBlock;
    return *spare;
}

}  // namespace

struct GlobalBlock {
    void* data = nullptr;
    size_t size = 0;
    unsigned locks = 0;
};

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes)
{
    auto* b = new (std::nothrow) GlobalBlock;
    if (!b)
        return nullptr;
    if (bytes) {
        b->data = Spare().Take(bytes, !(flags & GMEM_ZEROINIT));
        if (!b->data) {
            b->data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes, 1) : std::malloc(bytes);
            if (!b->data) {
                delete b;
                return nullptr;
            }
            AdviseHugePages(b->data, bytes);
        }
    }
    b->size = bytes;
    return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, unsigned flags)
{
    if (!h || h->locks)
        return nullptr;
    if (bytes == 0) {
        std::free(h->data);
        h->data = nullptr;
        h->size = 0;
        return h;
    }
    void* p = std::realloc(h->data, bytes);
    if (!p)
        return nullptr;
    if ((flags & GMEM_ZEROINIT) && bytes > h->size)
        std::memset(static_cast<char*>(p) + h->size, 0, bytes - h->size);
    h->data = p;
    h->size = bytes;
    return h;
}

void* GlobalLock(HGLOBAL h)
{
    if (!h || !h->data)
        return nullptr;
    ++h->locks;
    return h->data;
}

bool GlobalUnlock(HGLOBAL h)
{
    if (!h || !h->locks)
        return false;
    return --h->locks != 0;
}

size_t GlobalSize(HGLOBAL h) { return h ? h->size : 0; }

HGLOBAL GlobalFree(HGLOBAL h)
{
    if (h) {
        if (!h->data || !Spare().Keep(h->data, h->size))
            std::free(h->data);
        delete h;
    }
    return nullptr;
}

}  // namespace kv
