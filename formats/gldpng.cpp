// TGLDPNG: loading and saving through the chunk streams, assignment and the bitmaps in use.
#include "formats/gldpng.h"

namespace kv {

namespace {

// A stream that begins with a 128-byte MacBinary header: more than 128 bytes whose
// first byte and byte 74 are both zero.
bool HasMacBinaryHeader(TStream& Stream)
{
    // The check only peeks: the position goes back before the verdict, so the caller can either
    // skip the 128 bytes or start the reader where the stream stood. A bare PNG starts with 0x89
    // and so cannot match.
    const int64_t pos = Stream.GetPosition();
    if (Stream.GetSize() - pos <= 128)
        return false;
    // 75 bytes reach exactly as far as index 74, the last byte tested.
    uint8_t head[75];
    const int64_t got = Stream.Read(head, sizeof head);
    Stream.SetPosition(pos);
    return got == int64_t(sizeof head) && head[0] == 0 && head[74] == 0;
}

// Hands a progress event to a bitmap for a while and gives the bitmap its own back.
class TProgressHandOver {
public:
    // An empty Event leaves the bitmap's own handler in place. The choice is kept in active_, so
    // the destructor restores only what was really replaced.
    TProgressHandOver(TDIB& Bitmap, const TProgressEvent& Event) : bitmap_(Bitmap), active_(bool(Event))
    {
        if (active_) {
            saved_ = std::move(Bitmap.OnProgress);
            Bitmap.OnProgress = Event;
        }
    }
    ~TProgressHandOver()
    {
        // Also runs when a load or save throws, so a bitmap supplied by the caller does not keep
        // this graphic's handler.
        if (active_)
            bitmap_.OnProgress = std::move(saved_);
    }
    TProgressHandOver(const TProgressHandOver&) = delete;
    TProgressHandOver& operator=(const TProgressHandOver&) = delete;

private:
    TDIB& bitmap_;
    bool active_;
    TProgressEvent saved_;
};

}  // namespace

TGLDPNG::TGLDPNG() : image_(std::make_unique<TDIB>()), alpha_(std::make_unique<TDIB>())
{
    // The member initialiser leaves the table all zero, which as alpha means fully transparent;
    // 255 makes each entry opaque.
    PaletteAlpha.fill(255);
    TimeStamp = TimeStampOf(Clock());
}

TGLDPNG::~TGLDPNG() = default;

TPNGTimeStamp TGLDPNG::TimeStampOf(std::time_t T)
{
    std::tm tm{};
    // Writes into the local tm and gives UTC. tm_year counts from 1900 and tm_mon from 0, so T = 0
    // arrives as 70 and 0 and becomes year 1970, month 1.
    gmtime_r(&T, &tm);
    TPNGTimeStamp s;
    s.Year = uint16_t(tm.tm_year + 1900);
    s.Month = uint8_t(tm.tm_mon + 1);
    s.Day = uint8_t(tm.tm_mday);
    s.Hour = uint8_t(tm.tm_hour);
    s.Minute = uint8_t(tm.tm_min);
    s.Second = uint8_t(tm.tm_sec);
    return s;
}

// The caller's bitmap is a plain pointer that is not owned here: it must outlive its use or be
// reset with SetImageBitmap(nullptr).
TDIB* TGLDPNG::GetImageBitmap() const { return externalImage_ ? externalImage_ : image_.get(); }

TDIB* TGLDPNG::GetAlphaBitmap() const
{
    // Never the image bitmap itself, also when that was set after the alpha bitmap.
    return externalAlpha_ && externalAlpha_ != GetImageBitmap() ? externalAlpha_ : alpha_.get();
}

void TGLDPNG::SetAlphaBitmap(TDIB* Value) { externalAlpha_ = Value == GetImageBitmap() ? nullptr : Value; }

void TGLDPNG::SetTransparentColor(TPNGColor Value)
{
    // The colour is kept even for an empty image and goes to the writer at the next save; only the
    // bitmap's flag waits for there to be an image.
    transparentColor_ = Value;
    TDIB* img = GetImageBitmap();
    if (!img->GetEmpty())
        img->SetTransparent(Value != -1);
}

void TGLDPNG::SetTransparent(bool Value)
{
    TGraphic::SetTransparent(Value);
    GetImageBitmap()->SetTransparent(Value);
}

bool TGLDPNG::GetEmpty() const { return GetImageBitmap()->GetEmpty(); }
int TGLDPNG::GetWidth() const { return GetImageBitmap()->GetWidth(); }
int TGLDPNG::GetHeight() const { return GetImageBitmap()->GetHeight(); }
HPALETTE TGLDPNG::GetPalette() { return GetImageBitmap()->GetPalette(); }
void TGLDPNG::SetPalette(HPALETTE Value) { GetImageBitmap()->SetPalette(Value); }

void TGLDPNG::SetWidth(int Value)
{
    GetImageBitmap()->SetWidth(Value);
    // An alpha bitmap in use follows the image so that their rows still match; an empty one stays
    // empty.
    if (TDIB* a = GetAlphaBitmap(); !a->GetEmpty())
        a->SetWidth(Value);
}

void TGLDPNG::SetHeight(int Value)
{
    GetImageBitmap()->SetHeight(Value);
    if (TDIB* a = GetAlphaBitmap(); !a->GetEmpty())
        a->SetHeight(Value);
}

void TGLDPNG::LoadInto(TStream& Stream, TDIB& Image, TDIB& Alpha)
{
    TProgressHandOver handOver(Image, OnProgress);
    // The skip is relative, so the PNG may begin anywhere in a larger stream.
    if (SkipMacBinary && HasMacBinaryHeader(Stream))
        Stream.Seek(128, TSeekOrigin::soCurrent);
    TGLDPNGReadStream reader(Stream, Image, Alpha);
    // Both options must be set before ReadPNG, which consults them when it picks the pixel format.
    reader.HighColorFromSBit = HighColorFromSBit;
    reader.AlphaInImage = AlphaInImage;
    reader.ReadPNG();
    // Results are taken over only once ReadPNG has returned. If it throws, these fields keep their
    // earlier values, although the alpha bitmap has already been cleared.
    HasAlpha = reader.HasAlpha;
    Comment = reader.GetComment();
    BackgroundColor = reader.BackgroundColor;
    // Stored directly, because SetTransparentColor would also switch on the bitmap's transparency,
    // which the reader leaves off when the rows end early.
    transparentColor_ = reader.TransparentColor;
    Interlaced = reader.Interlaced;
    Gamma = reader.Gamma;
    SignificantBits = reader.SignificantBits;
    BitDepth = reader.BitDepth;
    Grayscale = reader.Grayscale;
    DataEndedEarly = reader.DataEndedEarly || reader.ChunkCut;
    if (DataEndedEarly && OnWarning)
        OnWarning("PNG LoadStream: Data ended early");
}

void TGLDPNG::LoadFromStream(TStream& Stream)
{
    TDIB& img = *GetImageBitmap();
    LoadInto(Stream, img, *GetAlphaBitmap());
    // The base version is called so that the flag is only copied from the bitmap and not written
    // back to it.
    TGraphic::SetTransparent(img.GetTransparent());
    Changed();
}

void TGLDPNG::ReadData(TStream& Stream)
{
    LoadInto(Stream, *image_, *alpha_);
    TGraphic::SetTransparent(image_->GetTransparent());
    Changed();
}

void TGLDPNG::SaveFrom(TStream& Stream, const TDIB& Image, const TDIB* Alpha) const
{
    // Lending the event writes to the image's OnProgress, hence the cast; the old handler returns
    // at the end of the scope.
    TProgressHandOver handOver(const_cast<TDIB&>(Image), OnProgress);
    TGLDPNGWriteStream writer(Stream, Image);
    writer.SetIdatSize(IdatSize);
    writer.CompressionLevel = CompressionLevel;
    writer.FilterMode = FilterMode;
    writer.Interlaced = Interlaced;
    writer.Grayscale = Grayscale;
    writer.Comment = Comment;
    writer.BackgroundColor = BackgroundColor;
    writer.TransparentColor = transparentColor_;
    writer.Gamma = Gamma;
    writer.SignificantBits = SignificantBits;
    writer.PhysicalSize = PhysicalSize;
    writer.StampTime = StampTime;
    writer.TimeStamp = TimeStamp;
    // The clock is read when the writer asks for the time, not when this line runs.
    writer.Now = [this] { return TimeStampOf(Clock()); };
    writer.Chromaticities = Chromaticities;
    writer.GifBlock = GifBlock;
    writer.PaletteAlpha = PaletteAlpha;
    // A filled alpha bitmap is not enough: without HasAlpha the writer gets none.
    writer.AlphaBitmap = HasAlpha ? Alpha : nullptr;
    writer.WritePNG();
}

void TGLDPNG::SaveToStream(TStream& Stream) const { SaveFrom(Stream, *GetImageBitmap(), GetAlphaBitmap()); }

void TGLDPNG::WriteData(TStream& Stream) const
{
    if (!image_->GetEmpty())
        SaveFrom(Stream, *image_, alpha_.get());
}

void TGLDPNG::LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette)
{
    GetImageBitmap()->LoadFromClipboardFormat(Format, Data, Palette);
}

void TGLDPNG::SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) const
{
    GetImageBitmap()->SaveToClipboardFormat(Format, Data, Palette);
}

void TGLDPNG::Assign(const TPersistent* Source)
{
    if (auto* png = dynamic_cast<const TGLDPNG*>(Source)) {
        if (png == this)
            return;
        // The own bitmaps are copied by Assign, but the external ones below only as pointers, so
        // afterwards both graphics refer to the same caller bitmaps.
        image_->Assign(png->image_.get());
        alpha_->Assign(png->alpha_.get());
        externalImage_ = png->externalImage_;
        externalAlpha_ = png->externalAlpha_;
        CompressionLevel = png->CompressionLevel;
        FilterMode = png->FilterMode;
        IdatSize = png->IdatSize;
        Interlaced = png->Interlaced;
        Grayscale = png->Grayscale;
        Comment = png->Comment;
        BackgroundColor = png->BackgroundColor;
        transparentColor_ = png->transparentColor_;
        Gamma = png->Gamma;
        SignificantBits = png->SignificantBits;
        PhysicalSize = png->PhysicalSize;
        StampTime = png->StampTime;
        TimeStamp = png->TimeStamp;
        Chromaticities = png->Chromaticities;
    } else if (auto* graphic = dynamic_cast<const TGraphic*>(Source)) {
        // Dropped first so that the copy in image_ becomes the bitmap in use and the caller's
        // bitmap is left untouched.
        externalImage_ = nullptr;
        image_->Assign(graphic);
    } else {
        TGraphic::Assign(Source);
    }
    TGraphic::SetTransparent(GetImageBitmap()->GetTransparent());
}

void TGLDPNG::AssignTo(TPersistent* Dest) const
{
    if (auto* graphic = dynamic_cast<TGraphic*>(Dest)) {
        // The destination receives the image bitmap only, without the alpha bitmap or the PNG
        // settings.
        graphic->Assign(GetImageBitmap());
        return;
    }
    TGraphic::AssignTo(Dest);
}

}  // namespace kv
