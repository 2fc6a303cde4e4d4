// Anonymous, page-backed memory mappings with windowed views, the swap store's backing. A
// mapping is private to this process; its name is only a label for diagnostics and is never
// opened by anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// The granularity of view offsets (the system's page size).
int64_t GetAllocationGranularity();

class TMappingView;

// Zero-filled private pages of Length bytes, not backed by any mapping (large ones are
// advised for huge pages, which fault in far faster than mapping pages); an empty view,
// errno set, when the system refuses.
TMappingView MapPrivatePages(int64_t Length);

// One mapped window of a mapping; unmapped when destroyed or by Unmap.
class TMappingView {
public:
    TMappingView() = default;
    TMappingView(void* Address, size_t Length) : address_(Address), length_(Length) {}
    TMappingView(TMappingView&& Other) noexcept;
    TMappingView& operator=(TMappingView&& Other) noexcept;
    TMappingView(const TMappingView&) = delete;
    TMappingView& operator=(const TMappingView&) = delete;
    ~TMappingView() { Unmap(); }

    uint8_t* Address() const { return static_cast<uint8_t*>(address_); }
    size_t Length() const { return length_; }
    explicit operator bool() const { return address_ != nullptr; }
    void Unmap();
    // Gives the range up without unmapping it (its new owner is another view).
    void Release()
    {
        address_ = nullptr;
        length_ = 0;
    }
    // Grows or shrinks private pages where they lie; false when the address range beyond
    // them is taken (nothing changes then).
    bool ResizePrivatePages(int64_t NewLength);

private:
    void* address_ = nullptr;
    size_t length_ = 0;
};

// A zero-filled block of pages that lives outside the heap and is reached through views.
class TPageMapping {
public:
    // Creates a mapping of Size bytes; raises EOSError when the system refuses.
    TPageMapping(const std::string& Name, int64_t Size);
    TPageMapping(const TPageMapping&) = delete;
    TPageMapping& operator=(const TPageMapping&) = delete;
    ~TPageMapping();

    int64_t Size() const { return size_; }
    // Grows the mapping in place (new bytes are 0); views already made stay valid.
    // Raises EOSError when the system refuses.
    void Grow(int64_t NewSize);
    // Maps Length bytes from Offset (a multiple of the allocation granularity), for
    // reading or for writing; an empty view (errno set) when the system refuses or the
    // range lies outside the mapping.
    TMappingView MapView(int64_t Offset, int64_t Length, bool Write) const;
    // The same for writing, placed at Address, replacing whatever was mapped there (so
    // that addresses into the old pages go on working); an empty view when refused.
    TMappingView MapViewAt(void* Address, int64_t Offset, int64_t Length) const;
    // Copies Count bytes into the mapping at Offset without mapping them; false, errno
    // set, when the system refuses or the range lies outside the mapping.
    bool WriteAt(int64_t Offset, const void* Buffer, int64_t Count) const;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

}  // namespace kv
