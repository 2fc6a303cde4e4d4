// AVI video as documents: reading a video stream frame by frame into a document (decoded
// through FFmpeg, with the range, the thinning and the frame times of the stream headers),
// and writing a document as an AVI file of uncompressed or Motion JPEG frames, with the
// hooks of the range dialog, the wait window and the compressor choice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/cgs_frames.h"

namespace kv {

class TDIB;

// ---- The range dialog ------------------------------------------------------------------
// What the range dialog is shown: the stream's first and last frame numbers, whether only
// a start frame is asked for, and a way to fetch a frame for the preview (false when the
// frame cannot be decoded).
struct TAviRangeRequest {
    int First = 0;
    int Last = 0;
    bool SingleFrame = false;
    std::function<bool(int Frame, TDIB& Image)> GetFrame;
};
// The answer: the range and the thinning step (1 = every frame).
struct TAviRange {
    int Start = 0;
    int End = 0;
    float Step = 1;
};
// Returns false when cancelled. Without one (no display) the answer is the whole stream (the
// start frame only in single-frame mode) at every frame.
using TAviRangeDialog = std::function<bool(const TAviRangeRequest& Request, TAviRange& Range)>;
void SetAviRangeDialog(TAviRangeDialog Dialog);
bool AskAviRange(const TAviRangeRequest& Request, TAviRange& Range);

// ---- The wait window -------------------------------------------------------------------
// Shown while frames are read or written; the main form is disabled while it lives.
class TAviWaitWindow {
public:
    virtual ~TAviWaitWindow() = default;
    virtual void SetProgress(int Percent) = 0;
    // Processes pending window messages and tells whether Abort was pressed.
    virtual bool GetAborted() = 0;
};
// Without a factory (no display) there is no wait window.
using TAviWaitFactory = std::function<std::unique_ptr<TAviWaitWindow>()>;
void SetAviWaitFactory(TAviWaitFactory Factory);

// ---- The compressor choice -------------------------------------------------------------
enum class TAviCompressor { acDIB, acMJPEG };
struct TAviCompressorChoice {
    TAviCompressor Compressor = TAviCompressor::acDIB;
    int Quality = 75;         // of Motion JPEG frames, 1 to 100
    int KeyFrameRate = 0;     // kept in the options; every frame of both compressors is whole
    int DataRate = 0;         // in KiB per second, 0 for none; kept in the options
};
// Starts from the given choice and returns false when cancelled. Without one (no display)
// the choice is taken as it comes (uncompressed frames unless the caller said otherwise).
using TAviCompressorDialog = std::function<bool(TAviCompressorChoice& Choice)>;
void SetAviCompressorDialog(TAviCompressorDialog Dialog);
bool ChooseAviCompressor(TAviCompressorChoice& Choice);

// ---- Reading ---------------------------------------------------------------------------
// Replaces the document's frames by frames of the AVI's video stream, by the document's
// AviImportMode (0: range dialog and wait window; 1: first frame only, no dialog; 2: the
// dialog for a start frame; 3: the remembered range with the wait window; above 3: every
// frame without either). FrameCount receives the stream's length in frames. A file that
// cannot be read, a cancelled dialog or a frame that cannot be decoded end reading quietly:
// the document keeps the frames read so far. OnProgress gets (document, frame, end frame).
void LoadFromAVI(TFrameList& Document, const std::string& FileName, int& FrameCount,
                 const TFrameLoadedEvent& OnProgress);

// Adds a frame made of a packed DIB (a 40-byte or longer bitmap info header, its colour
// table, its bits) shown for Delay milliseconds. The first frame of the document fixes its
// size and depth (at most 24 bits, a 32-bit image giving the layer an alpha plane) and its
// palette. A header whose colour table or bits do not fit in Size bytes, or whose size
// differs from the document's, raises EInvalidGraphic.
void LoadPackedDIBFrame(const uint8_t* Dib, size_t Size, int32_t Delay, TFrameList& Document);

// ---- Writing ---------------------------------------------------------------------------
// The layout SaveToAVI gives a document: the time base (the greatest common divisor of the
// positive delays), the stream's scale and rate, the video frames each document frame is
// written as (0 for frames not written) and their sum.
struct TAviTiming {
    int64_t TimeBase = 1;
    uint32_t Scale = 1;
    uint32_t Rate = 1;
    std::vector<int64_t> Repeats;
    int64_t Length = 0;
};
TAviTiming ComputeAviTiming(const std::vector<int32_t>& Delays);

// Writes the document as an AVI file through a temporary file beside FileName, with the
// compressor chosen in the compressor dialog (starting from Choice). Returns false, after
// showing "FailedCcreateAVI", when the choice is cancelled, the file would pass 1 GiB or
// cannot be written; an abort in the wait window keeps the frames written so far.
bool SaveToAVI(TFrameList& Document, const std::string& FileName,
               const TAviCompressorChoice& Choice = TAviCompressorChoice());

}  // namespace kv
