// Moveable global memory handles: blocks that are resized, locked and freed.
#include "platform/globalmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kv {

namespace {

// A large block is asked to come in huge pages: the C library maps it fresh from the system,
// and its first touch then faults 2 MB at a time instead of 4 KB, far faster where page faults
// are dear. Only advice: ignored where unsupported.
void AdviseHugePages(void* Data, size_t Bytes)
{
    constexpr size_t HugePage = size_t(2) << 20;
    if (Bytes < 2 * HugePage)
        return;
    static const uintptr_t page = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? uintptr_t(n) : uintptr_t(4096);
    }();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(Data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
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
        b->data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes, 1) : std::malloc(bytes);
        if (!b->data) {
            delete b;
            return nullptr;
        }
        AdviseHugePages(b->data, bytes);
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
        std::free(h->data);
        delete h;
    }
    return nullptr;
}

}  // namespace kv
