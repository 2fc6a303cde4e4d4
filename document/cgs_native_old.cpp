// The fixed-record versions of the native format (up to "Vask107"), which are read and never
// written: a frame count or a header record, then binary frame records.
#include <cstring>
#include <vector>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "document/dochost.h"

namespace kv {

namespace {

// The version of the magic "Vask" + three decimal digits; 0 without the magic (the stream is
// put back), -1 for digits that are not a number.
int ReadOldVersion(TStream& Stream)
{
    const int64_t start = Stream.GetPosition();
    char magic[NativeOldMagic.size()] = {};
    if (Stream.Read(magic, int64_t(sizeof magic)) == int64_t(sizeof magic) &&
        std::string_view(magic, NativeOldMagicFamily.size()) == NativeOldMagicFamily) {
        int v = 0;
        for (size_t i = NativeOldMagicFamily.size(); i < sizeof magic; ++i) {
            if (magic[i] < '0' || magic[i] > '9')
                return -1;
            v = v * 10 + (magic[i] - '0');
        }
        return v;
    }
    Stream.SetPosition(start);
    return 0;
}

}  // namespace

void TFrameList::LoadOldFormat(TStream& Stream, int& CompType, const TFrameLoadedEvent& OnFrameLoaded,
                               int& CompLevel, int& Count, bool FirstOnly)
{
    const int version = ReadOldVersion(Stream);
    // The version is tested before anything changes, so a refused file leaves the document.
    if (version < 0 || version > NativeOldVersion)
        throw ENativeFileError(NativeMessage("TryLatestVer"));
    TNativeLoadScope budget;
    Clear();
    LoadDamaged = false;
    TNativeStatusReset reset(this);
    NotFillBG = kv::NotFillBG;
    TFrameListHeader h;
    int64_t frames = 0;
    if (version >= 103) {
        const uint32_t n = ReadU32(Stream);
        if (int64_t(n) > Stream.Remaining())
            RaiseFileBroken();
        std::vector<uint8_t> bytes(n);
        if (n)
            Stream.ReadBuffer(bytes.data(), n);
        h = ReadFrameListHeader(bytes.data(), bytes.size());
        SyncPal = h.SyncPal != 0;
        BGColor = h.BGColor;
        if (version >= 105)
            NotFillBG = h.NotFillBG != 0;
        frames = std::max(h.Count, 0);
    } else {
        frames = ReadU32(Stream);
        SyncPal = ReadU8(Stream) != 0;
        if (version >= 102)
            BGColor = ReadI32(Stream);
    }
    h.Version = version;
    Count = int(std::min<int64_t>(frames, INT32_MAX));
    CompType = version >= 103 ? h.CompType : 0;
    CompLevel = version >= 103 ? h.CompLevel : 0;
    if (!QuietLoad)
        DocumentReports().DocumentStatus(this, "Loading...");
    TFrameReadAhead reader(*this, !BlocksMayCopyEarlierFrames(h), "Korvelle Portable", [&](TFrame& Frame, int Index) {
        TouchFrame(&Frame);
        if (OnFrameLoaded)
            OnFrameLoaded(this, Index, Count);
        if (!FirstOnly && !QuietLoad)
            DocumentReports().DocumentProgress(this, int((int64_t(Index) + 1) * 100 / frames));
    });
    for (int64_t i = 0; i < frames; ++i) {
        TFrame* frame = AddFrame(false);
        std::exception_ptr error;
        try {
            frame->ReadBinary(Stream, h);
        } catch (...) {
            // Whatever failed (damage, memory, an arithmetic fault), the frame is salvaged.
            error = std::current_exception();
        }
        if (!reader.Read(*frame, int(i), error) || FirstOnly)
            break;
    }
    reader.Finish();
}

}  // namespace kv
