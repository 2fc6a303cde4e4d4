// The worker batches of the native records: the row blocks of a stack's layers inflated while
// the reader goes on, frames read ahead and finished in file order, and row blocks compressed
// while the writer goes on (or left out, in the pass of a save that makes the header).
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "document/cgs.h"
#include "document/cgs_blocks.h"
#include "document/cgs_native.h"
#include "platform/workers.h"

namespace kv {

namespace {

// The row-form blocks of the layers of one stack being read, inflated by the worker threads
// while the reader goes on through the records after them. The first block of the file that
// fails is the error of the read, as though the blocks had been read in turn: Finish tells
// which layer it belongs to, and Raise raises it. While a batch is current (TCurrentBatch),
// the row blocks read go to it.
class TBlockBatch {
public:
    TBlockBatch() = default;
    TBlockBatch(const TBlockBatch&) = delete;
    TBlockBatch& operator=(const TBlockBatch&) = delete;

    // The stack index of the layer whose blocks come next.
    void SetLayer(int Index) { layer_ = Index; }

    // Takes a block to inflate into Target; Bytes, when given, holds the data. The target's
    // store stays pinned until Finish.
    void Add(const uint8_t* Data, int64_t Size, TDIBSurface& Target, std::unique_ptr<TMemoryStream> Bytes)
    {
        TBlock& b = blocks_.emplace_back();
        b.Layer = layer_;
        b.Data = Data;
        b.Size = Size;
        b.Bytes = std::move(Bytes);
        b.Rows = WritableRows(Target);
        pixelBytes_ += b.Rows.Row * b.Rows.Height;
        jobs_.Add([&b] {
            thread_local std::vector<uint8_t> band;
            b.Result = InflateRows(b.Data, b.Size, b.Rows, band);
        });
    }

    // The bytes of pixels the batch inflates.
    int64_t GetPixelBytes() const { return pixelBytes_; }

    // Waits for every block; the stack index of the layer of the first that failed, or -1.
    int Finish()
    {
        try {
            jobs_.Wait();
        } catch (...) {
            error_ = std::current_exception();  // a band buffer could not be had
        }
        for (TBlock& b : blocks_)
            b.Rows.Hold = TRowsInUse();
        for (const TBlock& b : blocks_)
            if (b.Result != TRowsRead::Exact) {
                failed_ = &b;
                return b.Layer;
            }
        return -1;
    }

    [[noreturn]] void Raise() const
    {
        if (failed_ && failed_->Result == TRowsRead::Unread && error_)
            std::rethrow_exception(error_);
        RaiseRowsRead(failed_ ? failed_->Result : TRowsRead::Broken);
        RaiseFileBroken();
    }

    static TBlockBatch* Current() { return current; }

    // Makes a batch current for the life of the object.
    class TCurrentBatch {
    public:
        explicit TCurrentBatch(TBlockBatch* Batch) : outer_(current) { current = Batch; }
        ~TCurrentBatch() { current = outer_; }
        TCurrentBatch(const TCurrentBatch&) = delete;
        TCurrentBatch& operator=(const TCurrentBatch&) = delete;

    private:
        TBlockBatch* outer_;
    };

private:
    struct TBlock {
        int Layer = -1;
        const uint8_t* Data = nullptr;
        int64_t Size = 0;
        std::unique_ptr<TMemoryStream> Bytes;
        TPinnedRows Rows;
        TRowsRead Result = TRowsRead::Unread;
    };

    static inline TBlockBatch* current = nullptr;
    int layer_ = -1;
    int64_t pixelBytes_ = 0;
    std::deque<TBlock> blocks_;  // addresses stay put while jobs use them
    TJobGroup jobs_;             // ends (waits) before the blocks do
    const TBlock* failed_ = nullptr;
    std::exception_ptr error_;
};

// Takes the layers First .. Last out of the stack, the top one first.
void DeleteLayers(TFastLayerList& Stack, int First, int Last)
{
    for (int i = Last; i >= First; --i)
        Stack.DeleteLayer(i);
}

// Waits for a stack's blocks; at a failed one, takes its layer and the layers after it (up to
// Last) out of the stack and raises its error.
void FinishBlocks(TBlockBatch& Batch, TFastLayerList& Stack, int Last)
{
    const int failed = Batch.Finish();
    if (failed >= 0) {
        DeleteLayers(Stack, failed, Last);
        Batch.Raise();
    }
}

TFrameWriteAhead::TState* writeAhead = nullptr;
TStream* skippedBlocks = nullptr;
TFrameReadAhead::TState* readAhead = nullptr;

}  // namespace

bool QueueRowBlock(const uint8_t* Data, int64_t Size, TDIBSurface& Target, std::unique_ptr<TMemoryStream>& Bytes)
{
    TBlockBatch* batch = TBlockBatch::Current();
    if (!batch)
        return false;
    batch->Add(Data, Size, Target, std::move(Bytes));
    return true;
}

// ---- Writing frames ahead -------------------------------------------------------------------

// A frame's blocks: compressed by its jobs, then written out in order.
struct TFrameWriteAhead::TState {
    struct TBlock {
        std::vector<uint8_t> Bytes;
        TPinnedRows Rows;
        std::exception_ptr Error;
    };
    struct TFrameBlocks {
        std::deque<TBlock> Blocks;  // addresses stay put while jobs use them
        int64_t PixelBytes = 0;
        TJobGroup Jobs;             // ends (waits) before the blocks do
    };

    TState(TStream& AData, bool AActive) : Data(AData), Active(AActive) {}

    TStream& Data;
    bool Active;
    TState* Outer = nullptr;
    std::deque<TFrameBlocks> Frames;  // the last one takes the blocks written now
    int64_t Bytes = 0;
    bool Open = false;  // whether the last frame still takes blocks

    TFrameBlocks& Taking()
    {
        if (!Open) {
            Frames.emplace_back();
            Open = true;
        }
        return Frames.back();
    }

    void Add(const TDIBSurface* Source)
    {
        TFrameBlocks& f = Taking();
        TBlock& b = f.Blocks.emplace_back();
        if (IsEmptyBlock(Source)) {
            b.Bytes = PackSurface(Source);
            return;
        }
        b.Rows = ReadableRows(*Source);
        f.PixelBytes += b.Rows.Row * b.Rows.Height;
        Bytes += b.Rows.Row * b.Rows.Height;
        f.Jobs.Add([&b] {
            try {
                b.Bytes = PackRowBlock(b.Rows);
            } catch (...) {
                b.Error = std::current_exception();
            }
        });
    }

    // Waits for the oldest frame's blocks and writes them out.
    void WriteOldest()
    {
        TFrameBlocks& f = Frames.front();
        f.Jobs.Wait();
        for (TBlock& b : f.Blocks)
            b.Rows.Hold = TRowsInUse();
        for (TBlock& b : f.Blocks) {
            if (b.Error)
                std::rethrow_exception(b.Error);
            Data.WriteBuffer(b.Bytes.data(), int64_t(b.Bytes.size()));
        }
        Bytes -= f.PixelBytes;
        Frames.pop_front();
        if (Frames.empty())
            Open = false;
    }
};

TFrameWriteAhead::TFrameWriteAhead(TStream& Data) : state_(std::make_unique<TState>(Data, NativeBlockWorkers))
{
    if (state_->Active) {
        state_->Outer = writeAhead;
        writeAhead = state_.get();
    }
}

TFrameWriteAhead::~TFrameWriteAhead()
{
    if (state_->Active)
        writeAhead = state_->Outer;
    state_->Frames.clear();  // each frame's jobs end before its blocks
}

void TFrameWriteAhead::FrameWritten()
{
    TState& st = *state_;
    st.Open = false;
    while (TooMuchInWork(st.Frames.size(), st.Bytes))
        st.WriteOldest();
}

void TFrameWriteAhead::Finish()
{
    while (!state_->Frames.empty())
        state_->WriteOldest();
}

TSkipBlockWrites::TSkipBlockWrites(TStream& Data) : outer_(skippedBlocks) { skippedBlocks = &Data; }

TSkipBlockWrites::~TSkipBlockWrites() { skippedBlocks = outer_; }

bool QueueBlockWrite(TStream& Stream, const TDIBSurface* Source)
{
    if (&Stream == skippedBlocks)
        return true;
    if (!writeAhead || &writeAhead->Data != &Stream)
        return false;
    writeAhead->Add(Source);
    return true;
}

// ---- Reading frames ahead -------------------------------------------------------------------

// A frame read whose row blocks may still be in work, with what finishing it takes.
struct TFrameReadAhead::TPending {
    TFrame* Frame = nullptr;
    int Index = -1;
    TFastLayerList* Stack = nullptr;
    std::unique_ptr<TBlockBatch> Batch;
    int Last = -1;  // the stack index of its last layer
};

struct TFrameReadAhead::TState {
    TState(TFrameList& ADocument, const char* ACaption, TLoaded ALoaded, bool AActive)
        : Document(ADocument), Caption(ACaption), Loaded(std::move(ALoaded)), Active(AActive)
    {
    }

    TFrameList& Document;
    const char* Caption;
    TLoaded Loaded;
    bool Active;
    TState* Outer = nullptr;
    std::deque<TPending> Pending;
    TPending Current;  // the stack of the frame being read, handed over by its read
    int64_t Bytes = 0;  // pixel bytes of the pending frames
    bool Ended = false;

    // Waits for every block in work, however they end.
    void WaitForAll()
    {
        for (TPending& p : Pending)
            if (p.Batch)
                p.Batch->Finish();
        if (Current.Batch)
            Current.Batch->Finish();
    }

    static int64_t PixelBytes(const TPending& P) { return P.Batch ? P.Batch->GetPixelBytes() : 0; }

    // Waits for a frame's blocks and makes its composite, as its read would have done right
    // after its layers; the error of the frame: Error, or the first failure of its blocks.
    std::exception_ptr Complete(TPending& P, std::exception_ptr Error)
    {
        if (!P.Batch)
            return Error;
        try {
            FinishBlocks(*P.Batch, *P.Stack, P.Last);
            FinishStack(*P.Stack);
        } catch (...) {
            return std::current_exception();
        }
        return Error;
    }

    // Ends the load at a damaged frame: the frames read after it go, and it is salvaged, or
    // for frame 0 the error is raised.
    bool EndAt(TFrame& Frame, int Index, std::exception_ptr Error)
    {
        WaitForAll();
        Pending.clear();
        Current = TPending();
        Bytes = 0;
        Ended = true;
        const int k = Document.IndexOf(&Frame);
        while (Document.GetCount() > k + 1)
            Document.DeleteFrame(Document.GetCount() - 1);
        if (Index == 0)
            std::rethrow_exception(Error);
        SalvageFrame(Document, Frame, Caption);
        return false;
    }

    bool SettleOldest()
    {
        TPending p = std::move(Pending.front());
        Pending.pop_front();
        Bytes -= PixelBytes(p);
        if (std::exception_ptr error = Complete(p, nullptr))
            return EndAt(*p.Frame, p.Index, error);
        if (Loaded)
            Loaded(*p.Frame, p.Index);
        return true;
    }

    bool SettleAll()
    {
        while (!Pending.empty())
            if (!SettleOldest())
                return false;
        return !Ended;
    }
};

TFrameReadAhead::TFrameReadAhead(TFrameList& Document, bool Active, const char* Caption, TLoaded Loaded)
    : state_(std::make_unique<TState>(Document, Caption, std::move(Loaded), Active && NativeBlockWorkers))
{
    if (state_->Active) {
        state_->Outer = readAhead;
        readAhead = state_.get();
    }
}

TFrameReadAhead::~TFrameReadAhead()
{
    state_->WaitForAll();
    if (state_->Active)
        readAhead = state_->Outer;
}

bool TFrameReadAhead::Read(TFrame& Frame, int Index, std::exception_ptr Error)
{
    TState& st = *state_;
    // The blocks of earlier frames come first in the file; this frame's stay in Current, and
    // so are waited for, while those settle.
    if (Error && !st.SettleAll())
        return false;
    TPending p = std::move(st.Current);
    st.Current = TPending();
    p.Frame = &Frame;
    p.Index = Index;
    if (Error)
        return st.EndAt(Frame, Index, st.Complete(p, Error));
    st.Bytes += TState::PixelBytes(p);
    st.Pending.push_back(std::move(p));
    while (TooMuchInWork(st.Pending.size(), st.Bytes) || (!st.Active && !st.Pending.empty()))
        if (!st.SettleOldest())
            return false;
    return true;
}

bool TFrameReadAhead::Finish() { return state_->SettleAll(); }

bool ReadLayers(TFastLayerList& Stack, int64_t Count, bool Batched,
                const std::function<void(TFastLayer& Layer, int64_t I)>& Read)
{
    auto batch = Batched && NativeLoadInProgress() && NativeBlockWorkers ? std::make_unique<TBlockBatch>() : nullptr;
    TBlockBatch::TCurrentBatch current(batch.get());
    int last = -1;
    auto finish = [&] {
        if (batch)
            FinishBlocks(*batch, Stack, last);
    };
    for (int64_t i = 0; i < Count; ++i) {
        auto layer = std::make_unique<TFastLayer>(&Stack);
        TFastLayer& l = *layer;
        last = Stack.AppendLayer(std::move(layer));
        if (batch)
            batch->SetLayer(last);
        try {
            Read(l, i);
        } catch (...) {
            finish();  // a block before this record failed first
            Stack.DeleteLayer(last);
            throw;
        }
    }
    if (batch && readAhead && !readAhead->Current.Batch) {
        readAhead->Current.Stack = &Stack;
        readAhead->Current.Batch = std::move(batch);
        readAhead->Current.Last = last;
        return true;
    }
    finish();
    return false;
}

}  // namespace kv
