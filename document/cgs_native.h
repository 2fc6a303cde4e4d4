// What the native format's readers and writers share: the 40-byte header record, the
// limits every read is checked against and the texts of its failures.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "document/cgs.h"
#include "platform/classes.h"
#include "platform/sysutils.h"

namespace kv {

// A native file that cannot be read: the message is the system's text.
KV_EXCEPTION(ENativeFileError, EInvalidGraphic);

// The most bytes a compressed XML header of Compressed bytes may inflate to: what deflate
// can pack into them at best (1032 to 1), so that no header a writer wrote is refused.
int64_t MaxNativeHeaderBytes(int64_t Compressed);
// The bytes one load may hold in canvases, selections, layer images, alpha planes and block
// tables together: a small damaged file cannot make the reader allocate more. By default
// what the machine's memory and swap space hold, so that any document that was in memory
// loads again. Tests and fuzzers may lower it.
extern int64_t NativeLoadByteBudget;
// Whether loads and saves inflate and compress the row blocks of frames on the worker threads
// while they go on through the records after them (off: every block in turn, on the calling
// thread).
extern bool NativeBlockWorkers;

// The message text of a key of section "Message" (the key itself without a language).
std::string NativeMessage(const char* Key);
// Raises ENativeFileError with the "FileBroken" text.
[[noreturn]] void RaiseFileBroken();

// The header record as its 40 bytes, and back from the first min(Size, 40) bytes (the rest 0).
void WriteFrameListHeader(const TFrameListHeader& Header, uint8_t* Bytes);
TFrameListHeader ReadFrameListHeader(const uint8_t* Bytes, size_t Size);

// Stream helpers: little-endian values; the end of the stream raises the "FileBroken" text.
uint8_t ReadU8(TStream& Stream);
uint32_t ReadU32(TStream& Stream);
inline int32_t ReadI32(TStream& Stream) { return int32_t(ReadU32(Stream)); }
void WriteU8(TStream& Stream, uint8_t Value);
void WriteU32(TStream& Stream, uint32_t Value);
inline void WriteI32(TStream& Stream, int32_t Value) { WriteU32(Stream, uint32_t(Value)); }
// A uint32 length and that many bytes of text; the length is checked against what is left.
// A name that is not UTF-8 is taken as Shift_JIS.
std::string ReadName(TStream& Stream);
void WriteName(TStream& Stream, const std::string& Name);
// Skips Count bytes that the stream must hold.
void SkipBytes(TStream& Stream, int64_t Count);

// A canvas check: depth 1, 4, 8, 15, 16, 24 or 32, sides 1 .. 32767 and rows that one pixel
// store holds. What a canvas may cost beyond that is for the load's budget to say.
void CheckNativeShape(int64_t Width, int64_t Height, int64_t Bpp);
// Takes the bytes of a Width x Height bitmap of Bits bits a pixel (rows padded as stored)
// from the budget of the load in progress (when one is).
void ChargeNativeImage(int64_t Width, int64_t Height, int Bits);
// Takes Bytes from the budget of the load in progress, or gives them back.
void ChargeNativeBytes(int64_t Bytes);
void RefundNativeBytes(int64_t Bytes);

// Bytes a buffer holds for a while, charged to the load's budget for the life of the object.
class TNativeBytesHeld {
public:
    explicit TNativeBytesHeld(int64_t ABytes) : bytes_(ABytes) { ChargeNativeBytes(bytes_); }
    ~TNativeBytesHeld() { RefundNativeBytes(bytes_); }
    TNativeBytesHeld(const TNativeBytesHeld&) = delete;
    TNativeBytesHeld& operator=(const TNativeBytesHeld&) = delete;

private:
    int64_t bytes_;
};

// The budget of one load, in force while the object lives (nested loads share the outer one).
class TNativeLoadScope {
public:
    TNativeLoadScope();
    ~TNativeLoadScope();
    TNativeLoadScope(const TNativeLoadScope&) = delete;
    TNativeLoadScope& operator=(const TNativeLoadScope&) = delete;

private:
    bool outer_;
};

// Whether a block of a file with this header may copy cells from a layer of an earlier frame.
bool BlocksMayCopyEarlierFrames(const TFrameListHeader& Header);

// Reads the frames of a load one after another while the row blocks of the last few are still
// being inflated by the worker threads (Active, and the blocks cannot copy from earlier
// frames). A frame is finished, its composite made and Loaded called, once its blocks are in,
// in file order. The first damage of the file ends the load as reading every block in turn
// would have: the frames after it go, and its frame is salvaged, or for frame 0 the error is
// raised. Inactive, each frame is finished as it is read.
class TFrameReadAhead {
public:
    using TLoaded = std::function<void(TFrame& Frame, int Index)>;
    TFrameReadAhead(TFrameList& Document, bool Active, const char* Caption, TLoaded Loaded);
    ~TFrameReadAhead();  // waits for the blocks still in work
    TFrameReadAhead(const TFrameReadAhead&) = delete;
    TFrameReadAhead& operator=(const TFrameReadAhead&) = delete;

    // After the Index-th frame was read, or its read failed with Error: false when the load
    // ends here (a damaged frame was salvaged).
    bool Read(TFrame& Frame, int Index, std::exception_ptr Error);
    // Finishes the frames read; false when the load ended at a damaged one.
    bool Finish();

    struct TPending;
    struct TState;  // shared with the layer-stack reader

private:
    std::unique_ptr<TState> state_;
};

// Compresses the row blocks that frames write to Data on the worker threads while the writer
// goes on with the records after them; the blocks join Data in the order written, the bytes
// those of writing them in turn, and the first failure in that order is raised. Nothing else
// writes to Data while the object lives.
class TFrameWriteAhead {
public:
    explicit TFrameWriteAhead(TStream& Data);
    ~TFrameWriteAhead();  // waits for the blocks still in work
    TFrameWriteAhead(const TFrameWriteAhead&) = delete;
    TFrameWriteAhead& operator=(const TFrameWriteAhead&) = delete;

    // After each frame: writes out the frames whose blocks are done, keeping the work in
    // flight bounded.
    void FrameWritten();
    // Writes out every block.
    void Finish();

    struct TState;  // shared with the layer writer

private:
    std::unique_ptr<TState> state_;
};

// While it lives, the pixel blocks that layers write to Data are left out, not packed: the
// pass of a save that makes the header, which lists the frames before their blocks.
class TSkipBlockWrites {
public:
    explicit TSkipBlockWrites(TStream& Data);
    ~TSkipBlockWrites();
    TSkipBlockWrites(const TSkipBlockWrites&) = delete;
    TSkipBlockWrites& operator=(const TSkipBlockWrites&) = delete;

private:
    TStream* outer_;
};

// Resets the status and progress display when a read or write ends, however it ends.
class TNativeStatusReset {
public:
    explicit TNativeStatusReset(TFrameList* ADocument) : document_(ADocument) {}
    ~TNativeStatusReset();
    TNativeStatusReset(const TNativeStatusReset&) = delete;
    TNativeStatusReset& operator=(const TNativeStatusReset&) = delete;

private:
    TFrameList* document_;
};

// A frame after the first failed: the frames read so far stay (the failed one with a layer at
// least), the user is told in a box with Caption, and the document is marked so that it is
// not saved over the damaged file without asking.
void SalvageFrame(TFrameList& Document, TFrame& Frame, const char* Caption);

// A transparent colour as stored (int32) turned into a pixel key of the depth: -1 is none, and
// below 32 bits a negative value is none too.
TPixelKey StoredTransColor(int32_t Value, int Bpp);

}  // namespace kv
