// The document reader of AVI files: the stream choice, the range and thinning rules and the
// frame times, over the frames that FFmpeg decodes.
#include <algorithm>
#include <climits>
#include <cmath>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "formats/avi.h"
#include "formats/aviriff.h"
#include "formats/avisource.h"
#include "platform/workers.h"
#include "raster/dib.h"

namespace kv {

std::unique_ptr<TAviWaitWindow> MakeAviWaitWindow();

void LoadFromAVI(TFrameList& Document, const std::string& FileName, int& FrameCount,
                 const TFrameLoadedEvent& OnProgress)
{
    Document.Clear();
    FrameCount = 0;
    // The stream headers: which stream, its frame time, its first frame and length; and how
    // many chunks the stream really has, which bounds the repeats of empty chunks at its end
    // (FFmpeg passes empty chunks over) whatever length the header claims.
    TAviRiff riff;
    try {
        TFileStream in(FileName, TFileMode::fmOpenRead);
        riff = ReadAviRiff(in, true);
    } catch (const Exception&) {
        return;
    }
    const int chosen = ChooseAviVideoStream(riff);
    if (chosen < 0)
        return;
    int ordinal = 0;
    for (int i = 0; i < chosen; ++i)
        if (riff.Streams[size_t(i)].Header.Type == MakeFourCC("vids"))
            ++ordinal;
    const uint32_t number = uint32_t('0' + chosen / 10 % 10) | uint32_t('0' + chosen % 10) << 8;
    int64_t chunks = 0;
    for (const TAviChunkInfo& c : riff.Chunks)
        if ((c.Id & 0xFFFF) == number && ((c.Id >> 16) == ('d' | 'b' << 8) || (c.Id >> 16) == ('d' | 'c' << 8)))
            ++chunks;
    const TAviStreamHeader& sh = riff.Streams[size_t(chosen)].Header;
    const int32_t frameTime = AviFrameTime(sh.Rate, sh.Scale);
    TAviFrameSource source;
    if (!source.Open(FileName, ordinal, std::min<int64_t>(sh.Length, chunks)))
        return;
    // Frame numbers are ints in the document's fields and the dialog.
    const int64_t first64 = std::min<int64_t>(sh.Start, INT32_MAX);
    const int64_t length = std::min<int64_t>(sh.Length, INT32_MAX - first64);
    const int first = int(first64), last = int(first64 + length - 1);
    FrameCount = int(length);
    if (length <= 0)
        return;

    const int mode = Document.AviImportMode;
    int start = first, end = last;
    float step = 1;
    std::vector<uint8_t> dib;
    if (mode == 0 || mode == 2) {
        TAviRangeRequest request;
        request.First = first;
        request.Last = last;
        request.SingleFrame = mode == 2;
        request.GetFrame = [&](int Frame, TDIB& Image) {
            std::vector<uint8_t> packed;
            try {
                if (!source.GetFrame(int64_t(Frame) - first, packed))
                    return false;
                TFrameList one;
                LoadPackedDIBFrame(packed.data(), packed.size(), 1, one);
                Image.Assign(one.GetFrame(0)->Layers->Base->Surface.get());
                return true;
            } catch (const Exception&) {
                return false;
            }
        };
        TAviRange range;
        if (!AskAviRange(request, range))
            return;
        start = range.Start;
        end = range.End;
        step = range.Step;
        Document.AviStartFrame = start;
        Document.AviEndFrame = end;
        Document.AviFrameStep = step;
    } else if (mode == 3) {
        start = Document.AviStartFrame;
        end = Document.AviEndFrame;
        step = Document.AviFrameStep;
    }
    // A remembered or answered range is kept within the stream; a step that is no number
    // counts as 0 (the first frame only).
    start = std::clamp(start, first, last);
    end = std::clamp(end, start, last);
    if (!(step >= 0))
        step = 0;
    std::unique_ptr<TAviWaitWindow> wait = mode == 0 || mode == 2 || mode == 3 ? MakeAviWaitWindow() : nullptr;

    // The thinning: the accumulator grows by the step at every frame; a frame is taken when
    // it reaches 1 (keeping its fraction), and always at the range's first frame.
    auto take = [&](float& A, int J) {
        A += step;
        if (A < 1) {
            if (J != start)
                return false;
            A = 0;
        } else
            A -= std::floor(A);
        return true;
    };
    // The next frame to take after J, -1 when none is left in the range.
    auto nextTaken = [&](float A, int J) {
        for (int k = J + 1; k <= end; ++k)
            if (take(A, k))
                return k;
        return -1;
    };

    // While a frame goes into the document the next one is decoded on a worker, which alone
    // uses the frame source until the main thread waits for it.
    std::vector<uint8_t> next;
    bool nextOk = false;
    int nextFrame = -1;
    TJobGroup prefetch;
    float a = 0;
    try {
        for (int j = start; j <= end; ++j) {
            if (!take(a, j)) {
                if (Document.GetCount() > 0) {
                    TFrame* lastFrame = Document.PeekFrame(Document.GetCount() - 1);
                    lastFrame->SetDelay(int64_t(lastFrame->Delay) + frameTime);
                }
                continue;
            }
            if (OnProgress)
                OnProgress(&Document, j, end);
            bool got;
            if (nextFrame == j) {
                prefetch.Wait();
                dib.swap(next);
                got = nextOk;
                nextFrame = -1;
            } else
                got = source.GetFrame(int64_t(j) - first, dib);
            if (!got)
                break;
            // The frames (a layer and the composite each, and what a frame holds besides)
            // stay within the budget of a document load.
            if (Document.GetCount() > 0 &&
                (int64_t(Document.GetCount()) + 1) * (2 * Document.PeekFrame(0)->Layers->Base->Surface->Size + 4096) >
                    NativeLoadByteBudget)
                break;
            if (mode != 1 && mode != 2) {
                nextFrame = nextTaken(a, j);
                if (nextFrame >= 0)
                    prefetch.Add([&source, &next, &nextOk, index = int64_t(nextFrame) - first] {
                        nextOk = source.GetFrame(index, next);
                    });
            }
            LoadPackedDIBFrame(dib.data(), dib.size(), frameTime, Document);
            if (mode == 1 || mode == 2)
                break;
            if (wait) {
                wait->SetProgress(int(int64_t(j - start) * 100 / (int64_t(end) - start + 1)));
                if (wait->GetAborted())
                    break;
            }
        }
        prefetch.Wait();
    } catch (const Exception&) {
        // A frame that cannot be taken ends reading; the frames read so far stay.
    }
}

}  // namespace kv
