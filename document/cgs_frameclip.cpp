// The frame clipboard: whole frames with their layers as the native format's binary
// records behind the 40-byte header, inserted or merged into another document.
#include <algorithm>

#include "document/cgs_native.h"
#include "platform/clipboard.h"

namespace kv {

namespace {

// The smallest binary frame record: name length, colour, delay, disposal, a size and an
// empty stack; a count above what the block can hold is refused before anything is read.
constexpr int64_t MinFrameRecordBytes = 17;

struct TFrameBlock {
    std::vector<uint8_t> Bytes;
    TFrameListHeader Header;
};

// The block on the clipboard with its header checked; false when there is none.
bool ReadFrameBlock(TFrameBlock& Block)
{
    TClipboard& board = Clipboard();
    const std::string name(ClipNameDoc);
    if (!board.HasFormat(name))
        return false;
    Block.Bytes = board.GetData(name);
    if (Block.Bytes.size() < size_t(FrameListHeaderSize))
        throw EReadError("Frame clipboard data is shorter than its header");
    Block.Header = ReadFrameListHeader(Block.Bytes.data(), Block.Bytes.size());
    const TFrameListHeader& h = Block.Header;
    if (h.Count < 0 || int64_t(h.Count) * MinFrameRecordBytes > int64_t(Block.Bytes.size()) - FrameListHeaderSize)
        throw EReadError(Format("Frame clipboard data: %d frames do not fit in the data", h.Count));
    CheckNativeShape(h.Width, h.Height, h.Bpp);
    return true;
}

// A frame of the document, not yet in its list, read from the next record.
std::unique_ptr<TFrame> ReadFrameRecord(TFrameList& Doc, TStream& Stream, const TFrameListHeader& H)
{
    auto frame = std::make_unique<TFrame>(&Doc, false);
    frame->ReadBinary(Stream, H);
    if (frame->Layers->GetBpp() != H.Bpp)
        throw EReadError(Format("Frame clipboard data: a frame of %d bits in a block of %d bits",
                                frame->Layers->GetBpp(), H.Bpp));
    return frame;
}

}  // namespace

void TFrameList::CopyFramesToClipboard(const std::vector<int>& Indexes)
{
    std::vector<int> order;
    for (int i : Indexes)
        if (i >= 0 && i < GetCount())
            order.push_back(i);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    if (order.empty())
        return;
    TFrameListHeader h;
    GetHeader(h, true);
    h.Count = int32_t(order.size());
    TMemoryStream stream;
    uint8_t head[FrameListHeaderSize];
    WriteFrameListHeader(h, head);
    stream.WriteBuffer(head, FrameListHeaderSize);
    for (int i : order)
        PeekFrame(i)->WriteBinary(stream, h);
    TClipboard& board = Clipboard();
    board.Clear();
    board.SetData(std::string(ClipNameDoc), stream.Bytes());
}

int TFrameList::PasteFrames(int Index, TFrameListHeader& Header, bool Resize, bool AdoptProps)
{
    TFrameBlock block;
    if (!ReadFrameBlock(block))
        return 0;
    Header = block.Header;
    const TFrameListHeader& h = block.Header;
    if (AdoptProps) {
        SetSyncPal(h.SyncPal != 0);
        SetNotFillBG(h.NotFillBG != 0);
        SetBGColor(h.BGColor);
    }
    if (!Resize && h.Bpp != GetBpp())
        return 0;
    if (Index < 0)
        return h.Count;
    Index = std::min(Index, GetCount());

    // Every record is read and checked before the document changes.
    TNativeLoadScope budget;
    TBytesStream stream(block.Bytes.data() + FrameListHeaderSize, int64_t(block.Bytes.size()) - FrameListHeaderSize);
    std::vector<std::unique_ptr<TFrame>> frames;
    for (int k = 0; k < h.Count; ++k)
        frames.push_back(ReadFrameRecord(*this, stream, h));

    const bool hadSize = GetCount() > 0 && GetWidth() > 0 && GetHeight() > 0;
    if (Resize)
        for (auto& f : Items)
            f->Layers->SetSize(h.Width, h.Height, h.Bpp);
    const int w = GetWidth(), hgt = GetHeight();
    for (int k = 0; k < int(frames.size()); ++k) {
        TFastLayerList& stack = *frames[size_t(k)]->Layers;
        if (!Resize && hadSize && (stack.GetWidth() != w || stack.GetHeight() != hgt))
            stack.SetSize(w, hgt, stack.GetBpp());
        InsertExistingFrame(Index + k, std::move(frames[size_t(k)]));
    }
    if (Resize && GetCount() > 0)
        CopyPaletteToAll(Index);
    return h.Count;
}

int TFrameList::PasteFramesOver(int Index, int& Width, int& Height, int& Bpp)
{
    TFrameBlock block;
    if (!ReadFrameBlock(block))
        return 0;
    const TFrameListHeader& h = block.Header;
    Width = h.Width;
    Height = h.Height;
    Bpp = h.Bpp;
    if (GetCount() == 0 || h.Width != GetWidth() || h.Height != GetHeight() || h.Bpp != GetBpp())
        return 0;
    if (Index < 0)
        return h.Count;

    // The records are read into scratch frames first: layers merged into a frame keep its
    // canvas and palette, frames beyond the end come whole.
    TNativeLoadScope budget;
    TBytesStream stream(block.Bytes.data() + FrameListHeaderSize, int64_t(block.Bytes.size()) - FrameListHeaderSize);
    struct TMerge {
        std::unique_ptr<TFrame> Frame;
        int Target;      // index of the frame merged into; -1 appends
        int FirstLayer;  // first layer of the scratch frame that the record added
    };
    std::vector<TMerge> merges;
    for (int k = 0; k < h.Count; ++k) {
        const int target = Index + k < GetCount() ? Index + k : -1;
        if (target < 0) {
            merges.push_back({ReadFrameRecord(*this, stream, h), -1, 0});
            continue;
        }
        TFastLayerList& into = *PeekFrame(target)->Layers;
        auto scratch = std::make_unique<TFrame>(this, false);
        scratch->Layers->SetSize(into.GetWidth(), into.GetHeight(), into.GetBpp());
        scratch->Layers->CopyPaletteFrom(into);
        const int first = scratch->Layers->GetCount();
        scratch->ReadLayerPixels(stream, h);
        for (int i = first; i < scratch->Layers->GetCount(); ++i) {
            const TDIBSurface* s = scratch->Layers->GetLayer(i)->GetSurface();
            if (s && (s->GetColorDepth() != GetBpp() || s->Width <= 0))
                throw EReadError("Frame clipboard data: a merged layer does not match the document's depth");
        }
        merges.push_back({std::move(scratch), target, first});
    }
    for (TMerge& m : merges) {
        if (m.Target < 0) {
            InsertExistingFrame(GetCount(), std::move(m.Frame));
            continue;
        }
        TFastLayerList& into = *GetFrame(m.Target)->Layers;
        TFastLayerList& from = *m.Frame->Layers;
        while (from.GetCount() > m.FirstLayer)
            into.AppendLayer(from.ExtractLayer(m.FirstLayer));
        into.Dirty = true;
    }
    return h.Count;
}

}  // namespace kv
