// The open dialog's picture preview, read on any thread.
#include "formats/filepreview.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "document/cgs.h"
#include "formats/avi.h"
#include "formats/filefilters.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/jpeg.h"
#include "formats/surfacefile.h"
#include "formats/tsplug.h"
#include "platform/classes.h"
#include "raster/dibformat.h"

namespace kv {

namespace {

// Identifies one state of a file by its size and modification time. ReadFilePreview takes a stamp
// before reading and another afterwards; if they differ, the file was written to, replaced or
// removed in between.
struct TFileStamp {
    bool Exists = false;
    bool Regular = false;
    int64_t Size = 0;
    std::time_t Modified = 0;
    long ModifiedNs = 0;
    // Size alone would miss a rewrite of equal length, and whole seconds would miss one within the
    // same second, so the nanoseconds are compared too.
    bool operator==(const TFileStamp& O) const
    {
        return Exists == O.Exists && Size == O.Size && Modified == O.Modified && ModifiedNs == O.ModifiedNs;
    }
};

// A failed stat leaves the default stamp with Exists false. A file that vanishes during the read
// therefore compares unequal to its first stamp. A folder exists but is not Regular.
TFileStamp StampOf(const std::string& FileName)
{
    TFileStamp s;
    struct stat st {};
    if (stat(FileName.c_str(), &st) != 0)
        return s;
    s.Exists = true;
    s.Regular = S_ISREG(st.st_mode);
    s.Size = int64_t(st.st_size);
    s.Modified = st.st_mtim.tv_sec;
    s.ModifiedNs = st.st_mtim.tv_nsec;
    return s;
}

// Sets whole rows, padding included. A byte value of 255 throughout is white only because the
// surface holds 24-bit pixels, not colour-table indices.
void FillWhite(TDIBSurface& S)
{
    for (int y = 0; y < S.Height; ++y)
        std::memset(S.GetScanLine(y), 255, size_t(S.WidthBytes));
}

// The PNG's bit depth per pixel: the sample depth times the samples of its colour type.
int PngPixelDepth(const uint8_t* Data, size_t Size)
{
    // The header chunk comes straight after the 8-byte signature: its length at 8, its name at 12,
    // the width at 16, the height at 20, the sample depth at 24 and the colour type at 25. So 26
    // bytes are needed.
    if (Size < 26 || std::memcmp(Data + 12, "IHDR", 4) != 0)
        return 0;
    const int depth = Data[24], colorType = Data[25];
    // For example, 8-bit RGBA gives 32 and 16-bit RGB gives 48. A palette picture counts the bits
    // of its index, not those of its colours.
    switch (colorType) {
    case 0: return depth;          // grey
    case 2: return depth * 3;      // RGB
    case 3: return depth;          // palette
    case 4: return depth * 2;      // grey + alpha
    case 6: return depth * 4;      // RGBA
    default: return 0;
    }
}

// True when the header of a PNG, GIF or BMP declares more pixels than the preview takes, so
// that such a picture is skipped before any reader starts.
bool DeclaresTooManyPixels(TFileTypeId Type, const uint8_t* H, size_t Size, int64_t MaxPixels)
{
    // The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not
    // end up in a sign bit.
    auto be32 = [&](size_t P) { return int64_t(uint32_t(H[P]) << 24 | uint32_t(H[P + 1]) << 16 | uint32_t(H[P + 2]) << 8 | H[P + 3]); };
    auto le16 = [&](size_t P) { return int64_t(H[P] | H[P + 1] << 8); };
    // A BMP stores a negative height when its rows run from the top, so -480 counts as 480. The
    // absolute value is taken in 64 bits because the lowest 32-bit number has no positive
    // counterpart in 32.
    auto le32 = [&](size_t P) { return std::abs(int64_t(int32_t(uint32_t(H[P]) | uint32_t(H[P + 1]) << 8 | uint32_t(H[P + 2]) << 16 | uint32_t(H[P + 3]) << 24))); };
    int64_t w = 0, h = 0;
    // When the type has no branch here or too few bytes were read, both sides stay 0 and the
    // answer is false. The decoded size is then checked by CheckPreviewPixels.
    if (Type == TFileTypeId::Png && Size >= 24) {
        w = be32(16);
        h = be32(20);
    } else if (Type == TFileTypeId::Gif && Size >= 10) {
        w = le16(6);
        h = le16(8);
    } else if (Type == TFileTypeId::Bmp && Size >= 26) {
        w = le32(18);
        h = le32(22);
    }
    // Divided, not multiplied: the sides of a damaged header may be anything.
    return w > 0 && h > 0 && w > MaxPixels / h;
}

// Thrown for a picture above the preview's pixels, which a reader took but the preview does not.
struct TTooLargeToPreview {};

// The second check, on sizes a reader reports. It throws so that the flatten lambda can abandon
// the whole read from inside a branch. With the default limit 4096 x 4096 still passes and 4097 x
// 4096 does not. The 64-bit parameters keep the product of two int sides from overflowing.
void CheckPreviewPixels(int64_t Width, int64_t Height, int64_t MaxPixels)
{
    if (Width * Height > MaxPixels)
        throw TTooLargeToPreview{};
}

}  // namespace

// Takes the cheapest of three routes: share a picture that is already 24-bit, draw once for other
// depths without alpha, or convert a copy and blend it. The result is never null, but it is empty
// for an empty Image.
std::unique_ptr<TDIBSurface> FlattenOnWhite(const TDIBSurface& Image)
{
    auto flat = std::make_unique<TDIBSurface>();
    flat->SetAllowSwap(false);
    if (Image.GetEmpty() || Image.Width <= 0 || Image.Height <= 0)
        return flat;
    if (Image.GetColorDepth() == 24 && !Image.HasAlphaPlane()) {
        // Already what is shown: the copy shares the pixels.
        flat->Assign(&Image);
        return flat;
    }
    const int depth = Image.GetColorDepth();
    if (!Image.HasAlphaPlane() && depth != 15 && depth != 16) {
        // One pass: colour-table entries and 32-bit pixels become the 24-bit pixels that
        // converting the depth gives (the fourth byte is no alpha without an alpha plane).
        flat->SetSize(Image.Width, Image.Height, 24);
        flat->DrawDIB(0, 0, Image);
        return flat;
    }
    // ConvertDepth changes the surface it is called on, so the work is done on a copy and the
    // caller's Image stays as it was.
    TDIBSurface img;
    img.SetAllowSwap(false);
    img.AssignSurface(Image);
    if (img.GetColorDepth() != 24)
        img.ConvertDepth(0, 24, 0, false);
    flat->SetSize(img.Width, img.Height, 24);
    // Must come before DrawAlpha, which mixes the picture with what is already there: where the
    // alpha is 0 this white remains.
    FillWhite(*flat);
    const TRect all{0, 0, img.Width, img.Height};
    if (img.HasAlphaPlane())
        flat->DrawAlpha(0, 0, img, all, 255);
    else
        flat->DrawDIB(0, 0, img);
    return flat;
}

// Walks from segment to segment until it meets a frame header, without decoding anything. When the
// frame lies beyond the given bytes the result is 0, and ReadFilePreview falls back on the depth
// of the decoded surface.
int JpegFileDepth(const uint8_t* Data, size_t Size)
{
    if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8)
        return 0;
    size_t p = 2;
    while (p + 4 <= Size) {
        if (Data[p] != 0xFF)
            return 0;
        const uint8_t marker = Data[p + 1];
        // A marker may be preceded by extra 0xFF fill bytes; they are skipped one at a time.
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        const size_t length = size_t(Data[p + 2]) << 8 | Data[p + 3];
        // The range C0 to CF holds the frame headers, except C4 (Huffman tables), C8 (reserved)
        // and CC (arithmetic coding conditions).
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (p + 10 > Size)
                return 0;
            // After the marker come length (2 bytes), precision (1), height (2) and width (2),
            // which puts the component count at offset 9. One component is grey; any other count
            // is reported as 24.
            return Data[p + 9] == 1 ? 8 : 24;
        }
        // Once the scan data or the end of the image is reached, no frame header can be found by
        // lengths any more. A length below 2 is invalid, since it counts its own two bytes.
        if (marker == 0xDA || marker == 0xD9 || length < 2)
            return 0;
        // The length leaves out the two marker bytes. A segment at 2 with length 16 is followed by
        // the next one at 20.
        p += 2 + length;
    }
    return 0;
}

std::unique_ptr<TDIBSurface> MakePreviewThumb(const TDIBSurface& Picture, int BoxWidth, int BoxHeight)
{
    auto thumb = std::make_unique<TDIBSurface>();
    thumb->SetAllowSwap(false);
    const TRect r = PreviewDrawRect(Picture.Width, Picture.Height, BoxWidth, BoxHeight);
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // The caller gets an empty surface, not null, when the rectangle has no area.
    if (w <= 0 || h <= 0)
        return thumb;
    thumb->SetSize(w, h, 24);
    if (w == Picture.Width && h == Picture.Height)
        thumb->DrawDIB(0, 0, Picture);
    else
        thumb->StretchDraw(TRect{0, 0, w, h}, Picture, TRect{0, 0, Picture.Width, Picture.Height}, false, false, 255);
    return thumb;
}

// Every outcome is expressed through State: it starts as Missing, becomes Damaged once reading
// begins, and turns to Shown only after the picture is complete and the file's stamp is unchanged.
TFilePreview ReadFilePreview(const std::string& FileName, const std::atomic<bool>* Cancel, int BoxWidth,
                             int BoxHeight, int64_t MaxPixels)
{
    TFilePreview out;
    auto cancelled = [&] { return Cancel && Cancel->load(); };
    const TFileStamp before = StampOf(FileName);
    if (!before.Exists || !before.Regular)
        return out;
    // Filled in before the size test, so that a file that is TooLarge still has its size and date
    // to show.
    out.Facts.FileSize = before.Size;
    out.Facts.Modified = before.Modified;
    if (before.Size > PreviewMaxFileBytes) {
        out.State = TPreviewState::TooLarge;
        return out;
    }
    if (cancelled()) {
        out.State = TPreviewState::Cancelled;
        return out;
    }
    // From here on a plain return of out reports Damaged, which is what the branches below rely on
    // when a reader yields no image.
    out.State = TPreviewState::Damaged;
    try {
        // Enough for the headers of every type, and for the JPEG segments before the frame's.
        std::vector<uint8_t> headBytes(65536);
        uint8_t* head = headBytes.data();
        const int64_t got = ReadFirstBytes(FileName, head, int64_t(headBytes.size()));
        // Types that are not built in are read as one image, as a bitmap is (by extension).
        const TFileType* known = SniffFileType(FileName);
        const TFileTypeId type = known ? known->Id : TFileTypeId::Dib;
        if (DeclaresTooManyPixels(type, head, size_t(got), MaxPixels)) {
            out.State = TPreviewState::TooLarge;
            return out;
        }
        TPreviewFacts& f = out.Facts;
        // The limit is tested before FlattenOnWhite allocates another surface of the same size.
        auto flatten = [&](const TDIBSurface& Image) {
            CheckPreviewPixels(Image.Width, Image.Height, MaxPixels);
            return FlattenOnWhite(Image);
        };
        std::unique_ptr<TDIBSurface> picture = std::make_unique<TDIBSurface>();
        picture->SetAllowSwap(false);
        if (type == TFileTypeId::Gif) {
            TGIFImage gif;
            gif.LoadFromFile(FileName);
            if (gif.GetEmpty())
                return out;
            f.Frames = gif.Images.GetCount();
            const int bits = gif.MaxTableBits();
            // Rounded up to a usual bitmap depth: 3 table bits count as 4, and 5 count as 8.
            f.BitDepth = bits <= 1 ? 1 : bits <= 4 ? 4 : 8;
            // The first image is rendered whole before it is drawn onto the screen.
            const TGIFSubImage& image = *gif.Images.GetImage(0);
            CheckPreviewPixels(image.GetWidth(), image.GetHeight(), MaxPixels);
            TDIB* first = gif.FirstFrameBitmap();
            if (!first)
                return out;
            CheckPreviewPixels(first->Width, first->Height, MaxPixels);
            // This branch does not call flatten; the depth test after the branches brings the
            // frame to 24 bits if needed.
            picture->Assign(first);
        } else if (type == TFileTypeId::Png) {
            TGLDPNG png;
            // Decoded in the picture's placement, so that the picture takes the rows as they are.
            png.GetImageBitmap()->SetAllowSwap(false);
            png.LoadFromFile(FileName);
            f.BitDepth = PngPixelDepth(head, size_t(got));
            TDIBSurface image;
            image.SetAllowSwap(false);
            AssignFromPNG(image, png);
            if (png.HasAlpha && png.GetAlphaBitmap()) {
                // The codec keeps 255 minus the alpha.
                image.CreateAlphaPlane();
                image.GetAlphaPlane()->DrawDIB(0, 0, *png.GetAlphaBitmap());
                // An opaque pixel arrives as 0 and becomes 255, the sense in which FlattenOnWhite
                // draws it.
                image.GetAlphaPlane()->Invert8Bit();
            }
            picture = flatten(image);
        } else if (type == TFileTypeId::Vask) {
            TFrameList doc;
            doc.QuietLoad = true;
            TFileStream stream(FileName, TFileMode::fmOpenRead);
            int compType = 0, compLevel = 0, count = 0;
            doc.LoadFromStream(stream, compType, nullptr, compLevel, count, true);
            if (doc.GetCount() == 0)
                return out;
            f.Frames = std::max(count, 1);
            f.BitDepth = doc.GetBpp();
            TDIBSurface image;
            image.SetAllowSwap(false);
            doc.GetFrame(0)->RenderTo(image);
            picture = flatten(image);
        } else if (type == TFileTypeId::Ani) {
            TAniList ani;
            ani.LoadFromFile(FileName);
            if (ani.GetCount() == 0)
                return out;
            f.Frames = ani.GetCount();
            const TDIBSurface& first = *ani.GetItem(0)->Image;
            f.BitDepth = first.GetColorDepth();
            picture = flatten(first);
        } else if (type == TFileTypeId::Avi) {
            // The first frame, as the picture class of AVI files reads it.
            TFrameList doc;
            doc.QuietLoad = true;
            doc.AviImportMode = 1;
            int count = 0;
            LoadFromAVI(doc, FileName, count, nullptr);
            if (doc.GetCount() == 0)
                return out;
            f.Frames = std::max(count, 1);
            const TDIBSurface& first = *doc.GetFrame(0)->Layers->Base->Surface;
            f.BitDepth = first.GetColorDepth();
            picture = flatten(first);
        } else if (const TVaskFileFilter* entry = RegistryEntryOf(FileName);
                   !known && entry && entry->FromPlugIn) {
            // Reached only when neither content nor extension names a built-in type, so a plug-in
            // does not displace a built-in reader here.
            TSusieGraphic image;
            image.LoadFromFile(FileName);
            f.BitDepth = image.BitCount;
            TDIBSurface surface;
            surface.SetAllowSwap(false);
            surface.AssignDIB(image);
            picture = flatten(surface);
        } else {
            TDIBSurface image;
            image.SetAllowSwap(false);
            LoadSurfaceFile(image, FileName);
            f.BitDepth = type == TFileTypeId::Jpeg ? JpegFileDepth(head, size_t(got)) : image.GetColorDepth();
            // JpegFileDepth gives 0 when the frame header was not within the first 65536 bytes.
            if (f.BitDepth == 0)
                f.BitDepth = image.GetColorDepth();
            picture = flatten(image);
        }
        if (!picture || picture->GetEmpty() || picture->Width <= 0 || picture->Height <= 0)
            return out;
        f.Width = picture->Width;
        f.Height = picture->Height;
        if (picture->GetColorDepth() != 24)
            picture = FlattenOnWhite(*picture);
        if (cancelled()) {
            out.State = TPreviewState::Cancelled;
            return out;
        }
        // Even a successful decode is dropped here, as it may mix old and new contents.
        if (!(StampOf(FileName) == before)) {
            out.State = TPreviewState::Changing;
            return out;
        }
        if (BoxWidth > 0 && BoxHeight > 0)
            out.Thumb = MakePreviewThumb(*picture, BoxWidth, BoxHeight);
        // Moved only after the thumb has been made, since MakePreviewThumb reads from it.
        out.Picture = std::move(picture);
        out.State = TPreviewState::Shown;
    } catch (const EOutOfMemory&) {
        out.State = TPreviewState::TooLarge;
    } catch (const TTooLargeToPreview&) {
        out.State = TPreviewState::TooLarge;
    } catch (const EInvalidArgument&) {
        out.State = TPreviewState::TooLarge;
    } catch (...) {
        // Damaged, unknown or unreadable: no preview, never a message.
        out.State = TPreviewState::Damaged;
    }
    // After an exception, a file that changed meanwhile is reported as Changing: a half-written
    // picture fails in its reader, but that does not mean it is damaged.
    if (out.State != TPreviewState::Shown && out.State != TPreviewState::Cancelled &&
        !(StampOf(FileName) == before))
        out.State = TPreviewState::Changing;
    return out;
}

}  // namespace kv
