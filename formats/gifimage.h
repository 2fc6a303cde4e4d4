// GIFImage: GIF files held in memory as a tree of blocks (header with the logical screen and
// the global colour table, frames with their extensions, local tables and pixel indices), and
// the colour reduction of a bitmap for a GIF frame. The codecs of the image data, the colour
// lookups, dither engines, octree and scan-line classes behind them are
// formats/gifimage_private.h, which only the GIF library's own files and their tests include.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/dibsfc.h"
#include "raster/logpalette.h"

namespace kv {

// Every failure of the GIF code carries one of its fixed English texts.
KV_EXCEPTION(GIFException, EInvalidGraphic);

// 0 for 0, else the smallest n >= 1 with 2^n >= Count.
int BitsForColorCount(int Count);

// Frame sizes and pixel totals a file may declare.
constexpr int32_t GIFMaxFrameSide = 32767;
// The bytes the frames of one file may hold: as much as 2^30 pixels of 32 bits, the most a
// native document loads.
constexpr int64_t GIFMaxFileBytes = int64_t(1) << 32;
constexpr int32_t GIFMaxFrames = 65535;
constexpr int64_t GIFMaxBlocks = int64_t(1) << 20;

// A colour as 0x00BBGGRR (red in the low byte).
using TGIFColor = uint32_t;
constexpr TGIFColor MakeGIFColor(uint8_t R, uint8_t G, uint8_t B)
{
    return uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16);
}

class TGIFImage;
class TGIFSubImage;
class TGIFHeader;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFPainter;
class TGIFClock;
class TClipboard;

using TGIFWarning = std::function<void(int Severity, const std::string& Text)>;

// ---------------------------------------------------------------------------
// Colour tables.

struct TGIFRGB {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TGIFRGB&, const TGIFRGB&) = default;
};

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    void Assign(const TPersistent* Source) override;

    virtual void ReportWarning(const std::string& Text) = 0;
    // (count, index) per entry from the pixels this table serves.
    virtual void CountUsage(std::vector<std::pair<int64_t, int>>& Usage) = 0;
    // Rewrites the pixels this table serves through Map (old index -> new index).
    virtual void RemapPixels(const std::array<uint8_t, 256>& Map) = 0;
    virtual void Tidy() = 0;
    virtual void NotifyChanged() = 0;

    int AppendColor(TGIFColor Color);             // "Color table overflow" at 256 entries
    int FindOrAppendColor(TGIFColor Color);
    int FindColor(TGIFColor Color) const;         // -1 when missing
    void RemoveEntry(int Index);                  // "Invalid color index" outside
    TGIFColor EntryColor(int Index);              // warns outside; "Color table is empty"
    void Reset();
    int BitsNeeded() const { return BitsForColorCount(count_); }
    bool SortByUsage();
    // Count triples (red first) from the stream; "Premature end of data" when short.
    void ReadEntries(TStream& Stream, int EntryCount);
    // Every entry, then zero triples up to 2^BitsNeeded entries.
    void WriteEntries(TStream& Stream) const;
    void Reserve(int Entries);

    void FromPalette(const TLogPalette& Palette);
    void FromQuadTable(const TRGBQuad* Quads, int N);
    void FromDeviceColorTable(const TDIB& Bitmap);
    void FromTripleArray(const uint8_t* Triples, int N);
    // Flags 4 on every entry; an empty table gives a palette of 0 entries.
    TLogPalette ToPalette() const;

    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }
    bool GetSorted() const { return sorted_; }
    void SetSorted(bool Value) { sorted_ = Value; }
    const TGIFRGB& Entry(int Index) const { return entries_[size_t(Index)]; }
    void SetEntry(int Index, TGIFColor Color);

protected:
    std::array<TGIFRGB, 256> entries_{};
    int count_ = 0;
    int capacity_ = 0;
    bool sorted_ = false;
    void Changed();
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* Header) : header_(Header) {}
    void ReportWarning(const std::string& Text) override;
    void CountUsage(std::vector<std::pair<int64_t, int>>& Usage) override;
    void RemapPixels(const std::array<uint8_t, 256>& Map) override;
    void Tidy() override;
    void NotifyChanged() override;

private:
    TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* Frame) : frame_(Frame) {}
    void ReportWarning(const std::string& Text) override;
    void CountUsage(std::vector<std::pair<int64_t, int>>& Usage) override;
    void RemapPixels(const std::array<uint8_t, 256>& Map) override;
    void Tidy() override;
    void NotifyChanged() override;

private:
    TGIFSubImage* frame_;
};

// ---------------------------------------------------------------------------
// Items and lists.

class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* Image) : image_(Image) {}
    virtual void ReportWarning(const std::string& Text);
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void WriteToFile(const std::string& FileName);
    virtual void ReadFromFile(const std::string& FileName);
    TGIFImage* GetImage() const { return image_; }

protected:
    TGIFImage* image_;
};

template <class T>
class TGIFList {
public:
    explicit TGIFList(TGIFImage* Image) : image_(Image) {}
    virtual ~TGIFList() { FreeAll(); }
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    void ReportWarning(const std::string& Text);
    virtual void SaveToStream(TStream& Stream)
    {
        for (auto& item : items_)
            item->SaveToStream(Stream);
    }
    int GetCount() const { return int(items_.size()); }
    T* ItemAt(int Index) const { return items_.at(size_t(Index)).get(); }
    int Append(std::unique_ptr<T> Item)
    {
        items_.push_back(std::move(Item));
        return int(items_.size()) - 1;
    }
    void FreeAt(int Index)
    {
        auto item = Detach(Index);
    }
    void FreeAll()
    {
        // First to last, once the list is empty (an item's destructor may look for itself).
        std::vector<std::unique_ptr<T>> items = std::move(items_);
        items_.clear();
        for (auto& item : items)
            item.reset();
    }
    std::unique_ptr<T> Detach(int Index)
    {
        auto item = std::move(items_.at(size_t(Index)));
        items_.erase(items_.begin() + Index);
        return item;
    }
    int IndexOf(const T* Item) const
    {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == Item)
                return int(i);
        return -1;
    }

protected:
    TGIFImage* image_;
    std::vector<std::unique_ptr<T>> items_;
};

// ---------------------------------------------------------------------------
// Extensions.

// A registered kind of extension: how to make one for a frame and how to find a more
// specific kind from the bytes after the label (the stream stands just after the label).
struct TGIFExtensionClass {
    uint8_t Label;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* Frame);
    const TGIFExtensionClass* (*ResolveClass)(const TGIFExtensionClass* Self, TStream& Stream);
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* AFrame);
    virtual uint8_t Label() const = 0;
    TGIFSubImage* GetFrame() const { return frame_; }

protected:
    // "!" and the label.
    void ReadIntroducer(TStream& Stream);
    void WriteIntroducer(TStream& Stream);
    TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* AFrame);
    ~TGIFGraphicControlExtension() override;
    uint8_t Label() const override { return 0xF9; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    bool TransparentFlag() const { return (Block[1] & 1) != 0; }
    void SetTransparentFlag(bool Value);
    int TransparentIndex() const { return Block[4]; }
    void SetTransparentIndex(int Index);
    int DelayTime() const { return Block[2] | (Block[3] << 8); }
    void SetDelayTime(int Value);
    int DisposalMethod() const { return (Block[1] >> 2) & 7; }
    void SetDisposalMethod(int Value);
    bool UserInputFlag() const { return (Block[1] & 2) != 0; }
    void SetUserInputFlag(bool Value);

    // The 6 bytes after the label: size, packed, delay (2), transparent index, terminator.
    std::array<uint8_t, 6> Block{4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* AFrame);
    uint8_t Label() const override { return 0x01; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    // Size, grid left, top, width, height (16 bits each), cell width, height, colours.
    std::array<uint8_t, 13> Block{12};
    std::vector<std::string> Text;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t Label() const override { return 0xFE; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    std::vector<std::string> Text;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t Label() const override { return 0xFF; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    virtual void WriteSubBlocks(TStream& Stream) = 0;
    virtual void ReadSubBlocks(TStream& Stream) = 0;
    std::string Identifier() const;  // the 8 identifier bytes
    // 8-byte identifier, 3-byte authentication code.
    std::array<uint8_t, 11> Ident{};
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* AFrame);
    void SaveToStream(TStream& Stream) override;  // always as "NETSCAPE2.0"
    void WriteSubBlocks(TStream& Stream) override;
    void ReadSubBlocks(TStream& Stream) override;
    uint16_t Loops = 0;
    uint32_t BufferSize = 0;
};

struct TGIFBlock {
    std::vector<uint8_t> Data;  // 0..255 bytes
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    void WriteSubBlocks(TStream& Stream) override;
    void ReadSubBlocks(TStream& Stream) override;
    std::vector<TGIFBlock> Blocks;
};

// Registries of extension kinds; a later registration of the same key wins.
void RegisterExtension(const TGIFExtensionClass* Class);
void RegisterAppExtension(const std::string& Identifier11, std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage*));
// The class for the label after "!" (the stream stands after "!" and is put back there);
// "Unknown extension type" when none answers.
const TGIFExtensionClass* FindExtensionClass(TStream& Stream);

class TGIFExtensionList : public TGIFList<TGIFExtension> {
public:
    TGIFExtensionList(TGIFImage* Image, TGIFSubImage* Frame) : TGIFList(Image), frame_(Frame) {}
    void LoadFromStream(TStream& Stream);
    TGIFExtension* GetExtension(int Index) const { return ItemAt(Index); }

private:
    TGIFSubImage* frame_;
};

// ---------------------------------------------------------------------------
// Header and frames.

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* AImage);
    void Assign(const TPersistent* Source) override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void Reset();
    TGIFColor BackgroundColor();
    void SetBackgroundColor(TGIFColor Color);
    void SetBackgroundIndex(int Index);
    int BackgroundIndex() const { return Screen[5]; }
    int TableBits() const { return ColorMap.BitsNeeded(); }
    int ResolutionBits() const { return TableBits() - 1; }
    int GetWidth() const { return Screen[0] | (Screen[1] << 8); }
    int GetHeight() const { return Screen[2] | (Screen[3] << 8); }
    void SetWidth(int Value);
    void SetHeight(int Value);
    uint8_t Packed() const { return Screen[4]; }
    void SetPacked(uint8_t Value) { Screen[4] = Value; }

    // Width, height (16 bits each), packed byte, background index, aspect ratio.
    std::array<uint8_t, 7> Screen{};
    TGIFGlobalColorMap ColorMap;
};

struct TGIFImageDescriptor {
    uint8_t Separator = ',';
    uint16_t Left = 0;
    uint16_t Top = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t Packed = 0;
};

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* AImage);
    ~TGIFSubImage() override;
    void Assign(const TPersistent* Source) override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void Reset();

    int DescriptorField(int Selector) const;
    void SetDescriptorField(int Selector, int Value);
    void Place(int Left, int Top, int Width, int Height);
    TRect FrameRect() const;
    int GetLeft() const { return Descriptor.Left; }
    int GetTop() const { return Descriptor.Top; }
    int GetWidth() const { return Descriptor.Width; }
    int GetHeight() const { return Descriptor.Height; }
    bool InterlaceFlag() const { return (Descriptor.Packed & 0x40) != 0; }
    void SetInterlaceFlag(bool Value);
    int TableBits() const { return ColorMap.BitsNeeded(); }
    int ResolutionBits() const { return TableBits() - 1; }
    TGIFColorMap& EffectiveTable();

    uint8_t* Row(int Y);
    int IndexAt(int X, int Y);
    bool HasNoPixels() const { return Data.empty() || Descriptor.Width == 0 || Descriptor.Height == 0; }
    void AllocatePixels();
    void ReleasePixels();
    void EnsurePixels();
    bool IsTransparent() const { return transparent_; }
    TGIFGraphicControlExtension* GetGraphicControl() const { return graphicControl_; }

    // LZW decoding and encoding of the image data.
    void DecodeImageData(TStream& Stream);
    void EncodeImageData(TStream& Stream);

    std::vector<uint8_t> Data;  // Width x Height indices, rows top to bottom
    TGIFLocalColorMap ColorMap;
    TGIFImageDescriptor Descriptor;
    TGIFExtensionList Extensions;

    // Rendering, painting and size reduction (gifimage_graphic.cpp, gifimage_reduce.cpp).
    // The frame as an 8-bit bitmap (built on first use; null for a frame without pixels).
    kv::TDIB* RenderedBitmap();
    void KeepBitmap(bool Value);
    bool HasRenderedBitmap() const { return bitmap_ != nullptr; }
    void ReleaseBitmap();
    void ReleaseMask();
    // Renders again once when the mask is still to be built; true when a mask exists.
    bool EnsureMask();
    // 1-bit mask of the rendered bitmap: bit set where the pixel is drawn (not transparent).
    const TDIBSurface* GetMask() const { return mask_.get(); }
    const TLogPalette& PaletteHandle();
    void SetPaletteHandle(const TLogPalette* Palette);
    // The frame's rectangle mapped from the logical screen onto Target.
    TRect ScaleRect(const TRect& Target) const;
    void Paint(TDIBSurface& Canvas, const TRect& Target, bool Tile, bool Transparent);
    // Becomes a copy of Source: 1, 4 and 8 bits keep their palette and indices, other depths
    // are reduced with the image's colour reduction settings. Non-zero pixels of
    // TransparentMask (Source's size) become transparent.
    void AssignBitmap(const kv::TDIB& Source, const kv::TDIB* TransparentMask = nullptr);
    void BlankUnchanged(TGIFSubImage& Earlier);
    void TrimTransparentBorder();

protected:
    // A bitmap receives the rendered bitmap.
    void AssignTo(TPersistent* Dest) const override;

private:
    void Render();
    void RenderPlain(kv::TDIB& Out);
    void RenderDithered(kv::TDIB& Out);
    void TransparencyFromMask(const std::vector<uint8_t>& Transparent);
    std::unique_ptr<kv::TDIB> bitmap_;
    std::unique_ptr<TDIBSurface> mask_;
    bool maskNeeded_ = true;
    std::unique_ptr<TLogPalette> palette_;

    friend class TGIFGraphicControlExtension;
    bool transparent_ = false;
    TGIFGraphicControlExtension* graphicControl_ = nullptr;
};

class TGIFImageList : public TGIFList<TGIFSubImage> {
public:
    using TGIFList::TGIFList;
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) override;
    TGIFSubImage* GetImage(int Index) const { return ItemAt(Index); }
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
};

// ---------------------------------------------------------------------------
// The image: owns the block tree; reads and writes whole GIF streams.

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    bool GetEmpty() const override { return Images.GetCount() == 0; }
    int GetWidth() const override { return Header.GetWidth(); }
    int GetHeight() const override { return Header.GetHeight(); }
    void SetWidth(int Value) override;   // not below any frame's right edge
    void SetHeight(int Value) override;  // not below any frame's bottom edge
    void ReadData(TStream& Stream) override { LoadFromStream(Stream); }
    void WriteData(TStream& Stream) const override { SaveToStream(Stream); }
    // On failure the stream goes back to where reading began; frames read so far stay.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;
    void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette) override;
    void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) const override;

    void Reset();
    int AppendFrame(std::unique_ptr<TGIFSubImage> Frame);
    int MaxTableBits() const;       // largest over the global and all local tables
    // MaxTableBits, taken once for the whole of a save of the image.
    int TableBitsForSave() const { return saveTableBits_ >= 0 ? saveTableBits_ : MaxTableBits(); }
    int MaxResolutionBits() const;  // MaxTableBits - 1
    TGIFColorMap& GlobalTable() { return Header.ColorMap; }
    void ReportWarning(const std::string& Text);
    void LoadProgress(TStream& Stream);
    void SaveProgress(int Frame);
    // Count what one file brings in: the bytes its frames hold, and blocks (extensions, text
    // lines and raw sub-blocks); past the file's budget reading fails.
    void ChargeBytes(int64_t Bytes);
    void ChargeBlocks(int64_t Blocks);

    TGIFImageList Images;
    TGIFHeader Header;
    TGIFWarning OnWarning;
    uint8_t ColorReduction = 6;
    int32_t ReductionBits = 8;
    uint8_t DitherMode = 0;
    uint8_t Compression = 0;  // 0 LZW, 1 run-length
    // Frame bytes one read may bring in (callers that only look at small files may lower it).
    int64_t ByteBudget = GIFMaxFileBytes;

    // ---- The graphic (gifimage_graphic.cpp) and its painters (gifimage_paint.cpp).
    void Assign(const TPersistent* Source) override;
    bool Equals(const TGraphic* Other) const { return Other == this; }
    HPALETTE GetPalette() override;
    void SetPalette(HPALETTE Palette) override;
    // A graphic (a bitmap, or anything a bitmap can be assigned from) as a new frame.
    int AppendFrame(const TGraphic& Source);
    int AppendFrame(const kv::TDIB& Bitmap, const kv::TDIB* TransparentMask);
    void Draw(TDIBSurface& Canvas, const TRect& Target);
    int BackgroundIndex() const { return Header.BackgroundIndex(); }
    TGIFColor BackgroundColor() { return Header.BackgroundColor(); }
    void SetBackgroundColor(TGIFColor Color) { Header.SetBackgroundColor(Color); }
    bool UsesDither() const;
    // The palette frames render with: the 216-colour cube when dithering, else the global
    // table, else frame 0's; empty when there is none.
    TLogPalette ImagePalette();
    kv::TDIB* FirstFrameBitmap();
    void DropBitmap();
    // Drops what was drawn with the global table's old colours.
    void GlobalTableChanged();
    void ReduceSize(int Options, int ReductionMethod, int Unused1 = 0, int Unused2 = 0);
    // False (and the image unchanged) when the used colours do not fit one table.
    bool PruneColorTables();
    // The GIF stream as "image/gif" and the first frame as "image/bmp".
    void CopyToClipboard(TClipboard& Clipboard) const;
    void PasteFromClipboard(const TClipboard& Clipboard);

    TGIFPainter* StartPainter(TGIFPainter** Reference, TDIBSurface& Canvas, uint16_t Options, const TRect& Target);
    void StopPainters();
    void StopDrawPainter();
    int PainterCount() const;
    // Runs Call on the owner's thread; by default directly, under the image's drawing lock.
    void Synchronize(const std::function<void()>& Call);
    // Runs Call from the owner's thread itself, apart from the painters' synchronised calls.
    void RunOnOwnerThread(const std::function<void()>& Call);
    // Progress of work on one frame (conversion, rendering) reported by the image.
    void FrameProgress(TProgressStage Stage, int Percent, const std::string& Text)
    {
        Progress(Stage, Percent, false, TRect{}, Text);
    }
    std::function<void(const std::function<void()>&)> OnSynchronize;
    // Runs the calls OnSynchronize has queued for the owner's thread; the image calls it while
    // it waits for its painters, so that a painter waiting on such a call can finish.
    std::function<void()> OnProcessSynchronize;
    std::recursive_mutex& PainterLock() const { return painterMutex_; }

    uint16_t DrawOptions = 0x068B;
    uint8_t ThreadPriority = 3;
    int32_t AnimationSpeed = 100;
    uint32_t DrawBackgroundColor = 0x1FFFFFFF;  // none
    std::function<void(TGIFPainter*)> OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;
    TGIFClock* Clock = nullptr;  // painters' clock (null: the system's)

protected:
    // A bitmap receives the first frame as the screen shows it.
    void AssignTo(TPersistent* Dest) const override;

private:
    // Halts and joins the painter Draw started; the kept bitmap stays.
    void HaltDrawPainter();
    // Waits for a halted painter's thread, running queued synchronised calls meanwhile.
    void JoinPainter(TGIFPainter& Painter);
    bool destroying_ = false;
    std::unique_ptr<TDIBSurface> keptBitmap_;
    TGIFPainter* drawPainter_ = nullptr;
    TDIBSurface* drawCanvas_ = nullptr;
    TRect drawRect_{};
    bool drawing_ = false;
    bool buildingPalette_ = false;
    HPALETTE paletteCache_ = 0;
    mutable std::recursive_mutex painterMutex_;
    std::mutex syncMutex_;
    std::vector<std::unique_ptr<TGIFPainter>> painters_;

    int64_t loadedBytes_ = 0;
    int saveTableBits_ = -1;  // -1 outside a save
    int64_t loadedBlocks_ = 0;
};

// A new 8-bit bitmap of Bitmap reduced to the palette of ReductionKind (0..9) with the dither
// mode DitherKind (0..6); Bitmap is converted to 24 bits in place. Unknown kinds or modes
// give an empty bitmap. Palette is used by kind 9 only.
std::unique_ptr<kv::TDIB> ReduceBitmapColors(kv::TDIB& Bitmap, int ReductionKind, int DitherKind, int PaletteBits,
                                             const TLogPalette* Palette);

}  // namespace kv
