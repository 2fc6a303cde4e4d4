// Moveable global memory handles: resizable blocks addressed while locked.
// A handle owns one block that can be resized, locked (addressed) and freed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// nullptr when the memory cannot be had.
HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);
// Resizes an unlocked block; nullptr (the old block untouched) on failure.
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, unsigned flags);
// Address of the block; counts locks. nullptr for a null handle or a zero-size block.
void* GlobalLock(HGLOBAL h);
// Drops one lock; returns whether the block is still locked.
bool GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
// Frees the block; returns nullptr.
HGLOBAL GlobalFree(HGLOBAL h);

}  // namespace kv
