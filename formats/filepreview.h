// The open dialog's preview of a picture file, decoded away from the window's thread: the
// picture (24 bits, alpha drawn onto white) and what the dialog tells about it, and
// TLatestJob, which runs the newest of a series of such decodes on a worker thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "formats/openvaskrules.h"
#include "platform/workers.h"
#include "raster/dibsfc.h"

namespace kv {

// Files above this size are not previewed (the preview never holds more than a reader may).
constexpr int64_t PreviewMaxFileBytes = int64_t(256) << 20;
// Pictures of more pixels (4096 x 4096) are not previewed: the dialog reads a file at every
// selection, and a picture that large is never looked at through a 116-pixel box.
constexpr int64_t PreviewMaxPixels = int64_t(1) << 24;

enum class TPreviewState {
    Shown,      // Picture and Facts hold the file's preview
    Missing,    // no such file (or a folder)
    TooLarge,   // above PreviewMaxFileBytes or PreviewMaxPixels
    Changing,   // the file changed while it was read (still being written)
    Damaged,    // no reader could make a picture of it
    Cancelled,  // a later selection asked for another file
};

struct TFilePreview {
    TPreviewState State = TPreviewState::Missing;
    TPreviewFacts Facts;
    std::unique_ptr<TDIBSurface> Picture;  // 24 bits; only when Shown (the open dialog keeps only the thumb)
    std::unique_ptr<TDIBSurface> Thumb;    // the picture at its size in the preview box
};

// The picture (24 bits) at the size PreviewDrawRect gives it in a box of BoxWidth x BoxHeight.
std::unique_ptr<TDIBSurface> MakePreviewThumb(const TDIBSurface& Picture, int BoxWidth, int BoxHeight);

// A 24-bit copy of Image with its alpha plane (when it has one) drawn onto white.
std::unique_ptr<TDIBSurface> FlattenOnWhite(const TDIBSurface& Image);

// Reads FileName for the preview. Never raises: every failure is a state. Cancel, when given,
// is looked at between the steps of the read. Touches no shared state of the program (no
// message, dialog, status line or setting is changed), so it runs on any thread.
// With a box size the thumb is made too. Pictures above MaxPixels are TooLarge.
TFilePreview ReadFilePreview(const std::string& FileName, const std::atomic<bool>* Cancel = nullptr,
                             int BoxWidth = 0, int BoxHeight = 0, int64_t MaxPixels = PreviewMaxPixels);

// The colour depth a file reports: the bits of the JPEG frame's components (8 grey, 24
// colour) from its first bytes; 0 when they do not tell.
int JpegFileDepth(const uint8_t* Data, size_t Size);

// Runs one work at a time on the process's workers; a newer Start cancels the running work
// (its result is dropped) and replaces any work still waiting. The owning thread polls Take.
template <class T>
class TLatestJob {
public:
    using TWork = std::function<T(const std::atomic<bool>& Cancelled)>;

    ~TLatestJob() { Cancel(); group_.reset(); }

    // Asks for Work; it starts at once when nothing runs, else when the running work has
    // ended (at a later Take).
    void Start(TWork Work)
    {
        Cancel();
        waiting_ = std::move(Work);
        Launch();
    }
    // Drops the waiting work and tells the running one to stop.
    void Cancel()
    {
        waiting_ = nullptr;
        if (running_)
            running_->Cancelled = true;
    }
    // The result of the newest work once it has ended (each result once); starts the waiting
    // work when the running one has ended.
    std::optional<T> Take()
    {
        std::optional<T> out;
        if (running_) {
            if (!group_->Pooled())
                group_->Group.Wait();
            std::lock_guard<std::mutex> lock(running_->Mutex);
            if (!running_->Done)
                return out;
            if (!running_->Cancelled && running_->Result)
                out = std::move(running_->Result);
        }
        running_.reset();
        Launch();
        return out;
    }
    bool Busy() const { return running_ != nullptr || waiting_ != nullptr; }

private:
    struct TRun {
        std::atomic<bool> Cancelled{false};
        std::mutex Mutex;
        bool Done = false;
        std::optional<T> Result;
    };
    struct TGroup {
        TJobGroup Group;
        bool Pooled() const { return WorkerThreadLimit() > 0; }
    };

    void Launch()
    {
        if (running_ || !waiting_)
            return;
        auto run = std::make_shared<TRun>();
        TWork work = std::move(waiting_);
        waiting_ = nullptr;
        running_ = run;
        if (!group_)
            group_ = std::make_unique<TGroup>();
        group_->Group.Add([run, work] {
            std::optional<T> result;
            try {
                result = work(run->Cancelled);
            } catch (...) {
                // A work reports its failures in its result; anything else leaves none.
            }
            std::lock_guard<std::mutex> lock(run->Mutex);
            run->Result = std::move(result);
            run->Done = true;
        });
    }

    std::unique_ptr<TGroup> group_;
    std::shared_ptr<TRun> running_;
    TWork waiting_;
};

}  // namespace kv
