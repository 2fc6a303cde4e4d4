// TSwapStream: a stream kept in an anonymous page-backed mapping outside the heap, used
// for the pixels of large images. It grows in steps of the swap granularity and reads and
// writes through views of just the window they touch; MapAll maps the whole used range.
//
// Until the stream is first unmapped, its bytes live in private pages instead of the
// mapping: those fault in far faster (huge pages) and are freed at once, and most streams
// are never unmapped. UnmapAll then moves the bytes into the mapping, where they stay: a
// thread of its own copies them, and the stream's next use waits for the copy to end (or
// withdraws it when it has not begun).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/mapping.h"

namespace kv {

// The growth step of swap streams: 1 MB rounded up to the allocation granularity.
int64_t SwapGranularity();

class TSwapStream : public TStream {
public:
    explicit TSwapStream(const std::string& NamePrefix);
    ~TSwapStream() override;
    TSwapStream(const TSwapStream&) = delete;
    TSwapStream& operator=(const TSwapStream&) = delete;

    // Grows the capacity to NewSize rounded up to the granularity (never shrinks), then
    // sets the size; the position does not change.
    void SetSize(int64_t NewSize) override;
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    // The result is clamped to 0 .. size and becomes the position.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Maps the whole used range for writing; nullptr when the stream is empty or the
    // system refuses. Calling it again returns the same address unless the stream has
    // grown past the view since, which is then replaced by one of the whole range.
    uint8_t* MapAll();
    void UnmapAll();
    bool IsMapped() const { return static_cast<bool>(allView_) || privateMapped_; }
    // Whether the bytes still live in private pages (the stream was never unmapped, or
    // its move into the mapping has not ended or was refused); waits for a move under way.
    bool InPrivatePages()
    {
        SettleMove(false);
        return static_cast<bool>(private_);
    }

    struct TMove;
    // Unmaps the views and closes the mapping.
    void Close();

    int64_t Capacity() const { return capacity_; }
    int64_t Size() const { return size_; }
    int64_t Position() const { return position_; }
    // How many times the mapping was created or grown.
    uint32_t GrowCount() const { return growCount_; }
    const std::string& NamePrefix() const { return namePrefix_; }

protected:
    // Nothing when the capacity is already at least NewCapacity; else the mapping is
    // created or grown in place, so that views handed out stay valid.
    void Grow(int64_t NewCapacity);
    // A view of Length bytes at any Offset: the window is widened to the granularity.
    uint8_t* MapView(int64_t Offset, int64_t Length, bool Write, TMappingView& View);
    // Moves the bytes out of the private pages into the mapping, mapping its pages in
    // their place while MapAll's address is handed out; false, errno set, when refused,
    // with the bytes left where they were.
    bool MoveToMapping();
    // Ends a move begun by UnmapAll: waits for the copy, or, with Withdraw, withdraws it
    // when it has not begun; the private pages go once their bytes are in the mapping.
    void SettleMove(bool Withdraw);

private:
    std::unique_ptr<TPageMapping> mapping_;
    int64_t capacity_ = 0;
    std::string namePrefix_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    TMappingView allView_;
    // The bytes while the stream has not yet been unmapped (see above), and whether MapAll
    // has handed them out since the last UnmapAll.
    TMappingView private_;
    bool privateMapped_ = false;
    // The end of every byte ever in use: what moves into the mapping. Never past the
    // private pages, which always span the capacity (sizes grow it before they change).
    int64_t highWater_ = 0;
    std::shared_ptr<TMove> move_;
    int64_t allocationGranularity_;
    uint32_t growCount_ = 0;
};

}  // namespace kv
