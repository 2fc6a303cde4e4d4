// The native file format: the "VaskX200" container of a compressed XML header and the pixel
// blocks behind it, the "Frame" element and the binary frame record, and saving a document so
// that a failed save never touches the file it replaces.
#include <cstring>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "document/dochost.h"
#include "document/mvxmls.h"
#include "platform/classes.h"
#include "platform/msgbox.h"
#include "services/kvmodules.h"

namespace kv {

namespace {

void Status(TFrameList* Document, const char* Text)
{
    if (!Document->QuietLoad)
        DocumentReports().DocumentStatus(Document, Text);
}

void Progress(TFrameList* Document, int64_t Done, int64_t Count)
{
    // A count of 0 would divide by zero. The product is made in 64 bits and the percentage is cut,
    // not rounded: 3 of 8 gives 37.
    if (Count > 0 && !Document->QuietLoad)
        DocumentReports().DocumentProgress(Document, int(Done * 100 / Count));
}

// Skips a rectangle list: an int32 count, then that many rectangles of 16 bytes.
void SkipRectList(TStream& Stream)
{
    const int32_t k = ReadI32(Stream);
    // A negative count would otherwise ask for a skip backwards. The cast below keeps the product
    // in 64 bits, since 200000000 rectangles already make 3200000000 bytes.
    if (k < 0)
        RaiseFileBroken();
    SkipBytes(Stream, int64_t(k) * 16);
}

}  // namespace

// ---- Frames ---------------------------------------------------------------------------------

void TFrame::WriteXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    Element.SetAttribute("Name", Name);
    Element.SetAttributeInt("TransColor", int32_t(TransColor));
    Element.SetAttributeInt("Delay", Delay);
    Element.SetAttributeInt("Disposal", Disposal);
    // The layers write their pixel blocks to DataStream during this call, so the order in which
    // frames are written is the order of their blocks.
    Layers->SaveToXml(*Element.AddChild("Layers"), DataStream, Header);
}

void TFrame::ReadXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    Name = Element.GetAttribute("Name", "");
    // Kept as stored until the layers are loaded: which values mean no colour depends on the
    // depth, and the stack has the record's depth only after LoadFromXml.
    const int32_t trans = Element.GetAttributeInt("TransColor", -1);
    SetDelay(Element.GetAttributeInt("Delay", 0));
    SetDisposal(Element.GetAttributeInt("Disposal", 0));
    const TMvXmlElement* layers = Element.FindChild("Layers");
    if (!layers)
        RaiseFileBroken();
    Layers->LoadFromXml(*layers, DataStream, Header);
    TransColor = StoredTransColor(trans, Layers->GetBpp());
}

void TFrame::WriteBinary(TStream& Stream, const TFrameListHeader& Header)
{
    WriteName(Stream, Name);
    WriteI32(Stream, int32_t(TransColor));
    WriteI32(Stream, Delay);
    WriteU8(Stream, Disposal);
    // A field without content that ReadBinary reads and drops; it has to be there to keep the
    // following fields in place.
    WriteU32(Stream, 0);
    Layers->SaveToStream(Stream, Header);
    if (Header.Version >= 104) {
        // Two empty rectangle lists, each just its count of 0, which the reader passes with
        // SkipRectList from version 104 on.
        WriteI32(Stream, 0);
        WriteI32(Stream, 0);
    }
}

void TFrame::ReadBinary(TStream& Stream, const TFrameListHeader& Header)
{
    Name = ReadName(Stream);
    const int32_t trans = ReadI32(Stream);
    SetDelay(ReadI32(Stream));
    SetDisposal(ReadU8(Stream));
    ReadU32(Stream);
    Layers->LoadFromStream(Stream, Header);
    TransColor = StoredTransColor(trans, Layers->GetBpp());
    if (Header.Version >= 104) {
        SkipRectList(Stream);
        SkipRectList(Stream);
    }
}

void TFrame::ReadLayerPixels(TStream& Stream, const TFrameListHeader& Header)
{
    // Takes only the layers from a binary frame record and adds them to this frame, which keeps
    // its own name, delay and disposal. The name is passed by its stored length.
    SkipBytes(Stream, ReadU32(Stream));
    // The fixed fields between name and layers: transparent colour 4, delay 4, disposal 1 and the
    // unused uint32 4 make 13 bytes. A change to WriteBinary must be followed here.
    SkipBytes(Stream, 13);
    Layers->LoadFromStreamWithPalette(Stream, Header);
    if (Header.Version >= 104) {
        SkipRectList(Stream);
        SkipRectList(Stream);
    }
}

// ---- Writing --------------------------------------------------------------------------------

void TFrameList::SaveToStream(TStream& Stream)
{
    TNativeStatusReset reset(this);
    Stream.WriteBuffer(NativeMagic.data(), int64_t(NativeMagic.size()));
    TFrameListHeader h;
    GetHeader(h, true);
    h.BlockWidth = 0;
    h.BlockHeight = 0;
    TMvXmlElement root;
    root.Name = "Frames";
    root.SetAttributeInt("Version", h.Version);
    root.SetAttributeInt("Width", h.Width);
    root.SetAttributeInt("Height", h.Height);
    root.SetAttributeInt("Bpp", h.Bpp);
    root.SetAttributeInt("Count", h.Count);
    root.SetAttributeBool("SyncPal", h.SyncPal != 0);
    root.SetAttributeInt("Randomized", h.Randomized);
    root.SetAttributeInt("CompType", h.CompType);
    root.SetAttributeInt("CompLevel", h.CompLevel);
    root.SetAttributeInt("BGColor", h.BGColor);
    root.SetAttributeInt("BlockWidth", h.BlockWidth);
    root.SetAttributeInt("BlockHeight", h.BlockHeight);
    root.SetAttributeBool("NotFillBG", h.NotFillBG != 0);
    Status(this, "Saving...");
    // The header lists what every frame and layer is, and their pixel blocks follow it in the
    // same order. It is made first without packing a block, so that the blocks can be packed
    // and written straight behind it, a few frames in work at a time, instead of gathering
    // the whole document's blocks in memory until the header is known.
    {
        TMemoryStream none;
        // Leaves the pixel blocks out of this pass, so WriteXml fills the elements while the
        // layers' image data is not packed.
        TSkipBlockWrites skip(none);
        for (int i = 0; i < GetCount(); ++i)
            PeekFrame(i)->WriteXml(*root.AddChild("Frame"), none, h);
    }
    {
        // Compressed in memory first, because the length in front of the text is the compressed
        // one and the reader needs it to find the first pixel block.
        TMemoryStream text;
        root.SaveToStream(text);
        CompressStream(text);
        WriteU32(Stream, uint32_t(text.Size()));
        Stream.WriteBuffer(text.Memory(), text.Size());
    }
    // Made only after the header is written: while it lives, nothing else may write to Stream.
    TFrameWriteAhead blocks(Stream);
    for (int i = 0; i < GetCount(); ++i) {
        // The frame's element again, for its blocks: the header already holds it.
        TMvXmlElement element;
        PeekFrame(i)->WriteXml(element, Stream, h);
        blocks.FrameWritten();
        Progress(this, i + 1, GetCount());
    }
    // Needed on success: the destructor only waits for the work, while Finish writes the remaining
    // blocks and raises a failure among them.
    blocks.Finish();
}

void TFrameList::SaveToFile(const std::string& FileName, int, int, uint32_t)
{
    // The document goes to a new file that replaces the target only once it is whole, so a
    // failing save leaves the target as it was.
    SaveFileSafely(FileName, [&](TStream& File) { SaveToStream(File); });
}

// ---- Reading --------------------------------------------------------------------------------

TNativeStatusReset::~TNativeStatusReset()
{
    if (document_->QuietLoad)
        return;
    DocumentReports().DocumentProgress(document_, 0);
    DocumentReports().DocumentStatus(document_, std::string());
}

void SalvageFrame(TFrameList& Document, TFrame& Frame, const char* Caption)
{
    TFastLayerList& stack = *Frame.Layers;
    // The failed frame may have lost all its layers, and a frame kept in the document needs at
    // least one.
    if (stack.GetRealCount() == 0)
        stack.AddLayer(true, true);
    stack.UpdateComposite();
    // Set in a quiet load too, where only the warning box is left out, so the caller can still see
    // the damage.
    Document.LoadDamaged = true;
    if (!Document.QuietLoad)
        ShowWarning(NativeMessage("FileBroken"), Caption);
}

void TFrameList::LoadFromStream(TStream& Stream, int& CompType, const TFrameLoadedEvent& OnFrameLoaded,
                                int& CompLevel, int& Count, bool FirstOnly)
{
    // Remembered because the signature is read before the format is known; the old reader has to
    // start at the same byte.
    const int64_t start = Stream.GetPosition();
    char magic[NativeMagic.size()] = {};
    const int64_t got = Stream.Read(magic, int64_t(sizeof magic));
    const size_t family = NativeMagicFamily.size();
    // Only the family part is compared here, so that a file of a later version is recognised and
    // gets its own message below instead of going to the old reader.
    if (got < int64_t(family) || std::string_view(magic, family) != NativeMagicFamily) {
        Stream.SetPosition(start);
        LoadOldFormat(Stream, CompType, OnFrameLoaded, CompLevel, Count, FirstOnly);
        return;
    }
    // The buffer starts zeroed, so a stream that ends right after the family gives 0 here and then
    // fails the length check.
    const int major = magic[family] >= '0' && magic[family] <= '9' ? magic[family] - '0' : 0;
    if (major > 2)
        throw ENativeFileError(NativeMessage("TryLatestVer"));
    if (got < int64_t(sizeof magic))
        RaiseFileBroken();
    TNativeLoadScope budget;
    // Up to here a refused file leaves the document untouched; from here on a failure finds it
    // cleared.
    Clear();
    LoadDamaged = false;
    TNativeStatusReset reset(this);
    const uint32_t n = ReadU32(Stream);
    // Checked before the buffer is sized, so a damaged length cannot ask for more memory than the
    // stream has bytes.
    if (int64_t(n) > Stream.Remaining())
        RaiseFileBroken();
    TMemoryStream text;
    text.SetSize(n);
    if (n)
        Stream.ReadBuffer(text.Memory(), n);
    try {
        DecompressStream(text, MaxNativeHeaderBytes(n));
    } catch (const EZDecompressionError&) {
        RaiseFileBroken();
    }
    text.SetPosition(0);
    TMvXmlElement root;
    root.LoadFromStream(text);

    TFrameListHeader h;
    h.Version = root.GetAttributeInt("Version", NativeVersion);
    h.Width = root.GetAttributeInt("Width", 100);
    h.Height = root.GetAttributeInt("Height", 100);
    h.Bpp = root.GetAttributeInt("Bpp", 8);
    h.Count = root.GetAttributeInt("Count", 0);
    h.SyncPal = root.GetAttributeBool("SyncPal", false);
    h.Randomized = root.GetAttributeBool("Randomized", false);
    const int compType = root.GetAttributeInt("CompType", 0);
    const int compLevel = root.GetAttributeInt("CompLevel", 0);
    // The header record has one byte for each of these. The unclamped value is kept for the range
    // test below, and it is also what the caller receives: 300 is stored as 255 but still refused.
    h.CompType = uint8_t(std::clamp(compType, 0, 255));
    h.CompLevel = uint8_t(std::clamp(compLevel, 0, 255));
    h.BGColor = root.GetAttributeInt("BGColor", 0);
    h.BlockWidth = root.GetAttributeInt("BlockWidth", 32);
    h.BlockHeight = root.GetAttributeInt("BlockHeight", 32);
    h.NotFillBG = root.GetAttributeBool("NotFillBG", kv::NotFillBG);
    SyncPal = h.SyncPal != 0;
    BGColor = h.BGColor;
    NotFillBG = h.NotFillBG != 0;
    // The count the file claims; after damage the document may hold fewer frames.
    Count = h.Count;
    CompType = compType;
    CompLevel = compLevel;
    if (compType < 0 || compType > 2)
        throw ENativeFileError("Unknown file-format");
    Status(this, "Loading...");
    // Reading ahead is switched off when blocks may copy from earlier frames, because those must
    // then be complete. The reader is declared after budget, reset and h, so it is destroyed first
    // and waits for its blocks while they still exist.
    TFrameReadAhead reader(*this, !BlocksMayCopyEarlierFrames(h), "Korvelle", [&](TFrame& Frame, int Index) {
        TouchFrame(&Frame);
        if (OnFrameLoaded)
            OnFrameLoaded(this, Index, h.Count);
        if (!FirstOnly)
            Progress(this, Index + 1, h.Count);
    });
    for (int i = 0; i < h.Count; ++i) {
        const TMvXmlElement* child = root.GetChild(i);
        if (!child || !child->NameIs("Frame")) {
            // Without a first frame there is nothing to keep, so the load fails. Later the frames
            // already read stay.
            if (i == 0)
                RaiseFileBroken();
            // False means that a damaged frame was already salvaged and reported, so the user is
            // not warned twice.
            if (reader.Finish()) {
                LoadDamaged = true;
                if (!QuietLoad)
                    ShowWarning(NativeMessage("FileBroken"), "Korvelle");
            }
            return;
        }
        // The record brings its own layers: the new last frame starts with none.
        TFrame* frame = InsertExistingFrame(GetCount(), MakeFrame(false, false));
        std::exception_ptr error;
        try {
            // The frame is already in the document, which lets CheckAgainstFirstFrame find its
            // index and compare it with frame 0.
            frame->ReadXml(*child, Stream, h);
        } catch (...) {
            // Whatever failed (damage, memory, an arithmetic fault), the frame is salvaged.
            error = std::current_exception();
        }
        // The error is handed on instead of handled here, since an earlier frame may still have
        // blocks in work and its damage would count first.
        if (!reader.Read(*frame, i, error) || FirstOnly)
            break;
    }
    // Also reached after a break: with FirstOnly the one frame read may still wait for its blocks.
    reader.Finish();
}

void TFrameList::LoadFromFile(const std::string& FileName)
{
    TMemoryStream m;
    // The whole file is read into memory first, and the compression settings and count that the
    // load returns are dropped.
    m.LoadFromFile(FileName);
    int compType = 0, compLevel = 0, count = 0;
    LoadFromStream(m, compType, nullptr, compLevel, count, false);
}

}  // namespace kv
