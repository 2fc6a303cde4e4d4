// Moveable global memory handles: blocks that are resized, locked and freed.
#include "platform/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kv {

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
