// TSwapStream: a stream of large images' pixels kept in a page-backed mapping.
#include "raster/swapstrms.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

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

// Copies the bytes of unmapped streams out of their private pages into their mappings on a
// thread of its own, so that making room in the mapped budget costs the caller nothing. A
// stream settles its move (waits for it, or withdraws one not yet begun) before it touches
// its bytes again, so the copy never races a change.
struct TSwapStream::TMove {
    const TPageMapping* Mapping = nullptr;
    TMappingView Pages;  // the private pages, unmapped by the mover once copied
    int64_t Count = 0;
    enum class TState { Queued, Running, Done, Withdrawn } State = TState::Queued;
};

namespace {

class TPageMover {
public:
    void Submit(const std::shared_ptr<TSwapStream::TMove>& Move)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            std::thread([this] { Run(); }).detach();  // lives as long as the process
            started_ = true;
        }
        queue_.push_back(Move);
        wake_.notify_all();
    }

    // Waits for the move to end, or, with Withdraw, withdraws it when it has not begun;
    // the private pages when they are still needed (withdrawn or refused), else none.
    TMappingView Settle(TSwapStream::TMove& Move, bool Withdraw)
    {
        using TState = TSwapStream::TMove::TState;
        std::unique_lock<std::mutex> lock(mutex_);
        if (Withdraw && Move.State == TState::Queued)
            Move.State = TState::Withdrawn;
        else
            done_.wait(lock, [&] { return Move.State == TState::Done; });
        return std::move(Move.Pages);
    }

private:
    void Run()
    {
        using TState = TSwapStream::TMove::TState;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::shared_ptr<TSwapStream::TMove> move = std::move(queue_.front());
            queue_.pop_front();
            if (move->State != TState::Queued)
                continue;  // withdrawn
            move->State = TState::Running;
            lock.unlock();
            // Only the mover touches a running move's pages: the stream waits for it.
            if (move->Mapping->WriteAt(0, move->Pages.Address(), move->Count))
                move->Pages.Unmap();
            lock.lock();
            move->State = TState::Done;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<TSwapStream::TMove>> queue_;
    bool started_ = false;
};

TPageMover& Mover()
{
    static TPageMover* mover = new TPageMover;  // never destroyed: streams freed at exit still settle
    return *mover;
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

void TSwapStream::SettleMove(bool Withdraw)
{
    if (!move_)
        return;
    std::shared_ptr<TMove> move = std::move(move_);
    private_ = Mover().Settle(*move, Withdraw);
}

void TSwapStream::Close()
{
    SettleMove(true);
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
    SettleMove(true);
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
    if (!mapping_->WriteAt(0, private_.Address(), highWater_))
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
    SettleMove(true);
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
    SettleMove(true);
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
    SettleMove(true);
    if (private_) {
        // The bytes leave the address space for the mapping, copied there by the mover.
        // When the system refuses, they stay in the private pages: nothing is lost, the
        // stream keeps its memory.
        privateMapped_ = false;
        auto move = std::make_shared<TMove>();
        move->Mapping = mapping_.get();
        move->Count = highWater_;
        move->Pages = std::move(private_);
        move_ = move;
        Mover().Submit(move);
        return;
    }
    allView_.Unmap();
}

}  // namespace kv
