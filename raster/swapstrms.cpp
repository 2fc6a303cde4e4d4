#include "raster/swapstrms.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/sysutils.h"

namespace kv {

namespace {

int64_t RoundUp(int64_t N, int64_t Step)
{
    if (N <= 0)
        return 0;
    if (N > std::numeric_limits<int64_t>::max() - Step)
        RaiseOutOfMemory();
    return (N + Step - 1) / Step * Step;
}

}  // namespace

int64_t SwapGranularity()
{
    static const int64_t granularity = RoundUp(1048576, GetAllocationGranularity());
    return granularity;
}

TSwapStream::TSwapStream(const std::string& NamePrefix)
    : namePrefix_(NamePrefix), allocationGranularity_(GetAllocationGranularity())
{
}

TSwapStream::~TSwapStream() { Close(); }

void TSwapStream::Close()
{
    allView_.Unmap();
    private_.Unmap();
    privateMapped_ = false;
    mapping_.reset();
    capacity_ = 0;
    highWater_ = 0;
}

void TSwapStream::Grow(int64_t NewCapacity)
{
    if (capacity_ >= NewCapacity)
        return;
    if (!mapping_) {
        mapping_ = std::make_unique<TPageMapping>(namePrefix_ + Format("%.08x", growCount_), NewCapacity);
        private_ = MapPrivatePages(NewCapacity);  // when refused, the bytes go to the mapping at once
    } else {
        mapping_->Grow(NewCapacity);
        if (private_ && !private_.ResizePrivatePages(NewCapacity) && !MoveToMapping())
            RaiseLastOSError();
    }
    ++growCount_;
    capacity_ = NewCapacity;
}

bool TSwapStream::MoveToMapping()
{
    const int64_t used = std::min<int64_t>(highWater_, int64_t(private_.Length()));
    if (!mapping_->WriteAt(0, private_.Address(), used))
        return false;
    if (privateMapped_) {
        // MapAll's address is in use: the mapping's pages take the private pages' place.
        TMappingView shared = mapping_->MapViewAt(private_.Address(), 0, int64_t(private_.Length()));
        if (!shared)
            return false;
        private_.Release();
        allView_ = std::move(shared);
        privateMapped_ = false;
    } else {
        private_.Unmap();
    }
    return true;
}

uint8_t* TSwapStream::MapView(int64_t Offset, int64_t Length, bool Write, TMappingView& View)
{
    if (private_) {
        View = TMappingView();
        return private_.Address() + Offset;
    }
    if (!mapping_)
        return nullptr;
    int64_t lead = Offset % allocationGranularity_;
    int64_t start = Offset - lead;
    int64_t length = std::min(RoundUp(Length + lead, allocationGranularity_), capacity_ - start);
    View = mapping_->MapView(start, length, Write);
    if (!View)
        return nullptr;
    return View.Address() + lead;
}

void TSwapStream::SetSize(int64_t NewSize)
{
    NewSize = std::max<int64_t>(NewSize, 0);
    Grow(RoundUp(NewSize, SwapGranularity()));
    size_ = NewSize;
    highWater_ = std::max(highWater_, size_);
}

int64_t TSwapStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    if (Count > std::numeric_limits<int64_t>::max() - position_)
        RaiseOutOfMemory();
    Grow(RoundUp(position_ + Count, SwapGranularity()));
    TMappingView view;
    uint8_t* p = MapView(position_, Count, true, view);
    if (!p)
        RaiseLastOSError();
    std::memcpy(p, Buffer, static_cast<size_t>(Count));
    view.Unmap();
    position_ += Count;
    size_ = std::max(size_, position_);
    highWater_ = std::max(highWater_, size_);
    return Count;
}

int64_t TSwapStream::Read(void* Buffer, int64_t Count)
{
    if (!mapping_)
        return 0;
    Count = std::min(Count, size_ - position_);
    if (Count <= 0)
        return 0;
    TMappingView view;
    const uint8_t* p = MapView(position_, Count, false, view);
    if (!p)
        RaiseLastOSError();
    std::memcpy(Buffer, p, static_cast<size_t>(Count));
    view.Unmap();
    position_ += Count;
    return Count;
}

int64_t TSwapStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == TSeekOrigin::soCurrent ? position_ : Origin == TSeekOrigin::soEnd ? size_ : 0;
    int64_t target;
    if (__builtin_add_overflow(base, Offset, &target))
        target = Offset < 0 ? 0 : size_;
    position_ = std::clamp<int64_t>(target, 0, size_);
    return position_;
}

uint8_t* TSwapStream::MapAll()
{
    if (private_) {
        if (size_ <= 0)
            return nullptr;
        privateMapped_ = true;
        return private_.Address();
    }
    // The view made earlier serves while it still covers the used range; a stream that
    // has grown since is mapped again.
    if (allView_ && int64_t(allView_.Length()) >= size_)
        return allView_.Address();
    allView_.Unmap();
    if (!mapping_ || size_ <= 0)
        return nullptr;
    TMappingView view;
    uint8_t* p = MapView(0, size_, true, view);
    if (p)
        allView_ = std::move(view);
    return p;
}

void TSwapStream::UnmapAll()
{
    if (private_) {
        // The bytes leave the address space for the mapping. When the system refuses,
        // they stay in the private pages: nothing is lost, the stream keeps its memory.
        privateMapped_ = false;
        MoveToMapping();
        return;
    }
    allView_.Unmap();
}

}  // namespace kv
