// TIFF reading and writing over libtiff, on the caller's stream.
#include "formats/tiff.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "formats/imagechooser.h"
#include "formats/tifflibs.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// libtiff's functions, loaded by the first use.
const TTiffLibs& Tiff()
{
    // Each library call in this file goes through here, so a library that cannot be loaded shows
    // up as an exception at the first use.
    const TTiffLibs* libs = TiffLibs();
    if (!libs)
        throw EInvalidGraphic(std::string("TIFF files cannot be read or written: ") + TiffLibraryName() +
                              " cannot be loaded");
    return *libs;
}

// The stream behind an open file, seen from the position where the file starts, and the
// first error libtiff reported.
struct TTiffContext {
    // libtiff holds the context's address until TIFFClose, so the context must outlive the handle.
    // Callers declare it before the TTiffHandle, and it is therefore destroyed after it.
    TStream* Stream;
    // libtiff counts offsets from 0; SeekProc adds this and takes it off again, and SizeProc
    // subtracts it, so a TIFF can start in the middle of a stream.
    int64_t Base;
    std::string Error;
};

tmsize_t ReadProc(thandle_t H, void* Buffer, tmsize_t Size)
{
    auto* c = static_cast<TTiffContext*>(H);
    int64_t done = 0;
    // Short reads are repeated; a total below Size then means the end of the stream.
    while (done < Size) {
        const int64_t n = c->Stream->Read(static_cast<uint8_t*>(Buffer) + done, Size - done);
        if (n <= 0)
            break;
        done += n;
    }
    return tmsize_t(done);
}

tmsize_t WriteProc(thandle_t H, void* Buffer, tmsize_t Size)
{
    auto* c = static_cast<TTiffContext*>(H);
    // An exception must not unwind through the library's C frames. Its text is kept in Error for
    // the caller, and -1 tells libtiff that the write failed.
    try {
        return tmsize_t(c->Stream->Write(Buffer, Size));
    } catch (const std::exception& e) {
        if (c->Error.empty())
            c->Error = e.what();
        return -1;
    }
}

toff_t SeekProc(thandle_t H, toff_t Offset, int Whence)
{
    auto* c = static_cast<TTiffContext*>(H);
    // toff_t is unsigned, so a backward move arrives as a huge number and becomes negative again
    // here.
    const int64_t off = int64_t(Offset);
    int64_t target;
    switch (Whence) {
        case SEEK_SET: target = c->Base + off; break;
        case SEEK_CUR: target = c->Stream->GetPosition() + off; break;
        default: target = c->Stream->GetSize() + off; break;
    }
    // Positions before Base belong to whatever precedes the TIFF in the stream; -1 reports a
    // failed seek.
    if (target < c->Base)
        return toff_t(-1);
    return toff_t(c->Stream->Seek(target, TSeekOrigin::soBeginning) - c->Base);
}

// Reports success without closing anything: the stream belongs to the caller and stays usable
// after TIFFClose.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t H)
{
    auto* c = static_cast<TTiffContext*>(H);
    return toff_t(std::max<int64_t>(0, c->Stream->GetSize() - c->Base));
}

// 0 says that no mapping is to be had, so the library reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Only the first message is kept, as later ones often just follow from it. A non-empty Error
// counts as failure in ReadPage and WriteTiff even when the library call returned success.
int ErrorProc(TIFF*, void* User, const char* Module, const char* Fmt, va_list Args)
{
    auto* c = static_cast<TTiffContext*>(User);
    if (c->Error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, Fmt, Args);
        c->Error = Module && *Module ? std::string(Module) + ": " + text : std::string(text);
    }
    return 1;  // handled: nothing goes to the standard error stream
}

// Warnings are dropped without entering Error, where they would make a readable file fail.
int WarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// When writing, TIFFClose can still flush data through WriteProc, so the stream and the context
// must be alive at that point.
struct TTiffCloser {
    void operator()(TIFF* T) const { Tiff().TIFFClose(T); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

TTiffHandle OpenTiff(TTiffContext& C, const char* Mode)
{
    TIFFOpenOptions* opts = Tiff().TIFFOpenOptionsAlloc();
    // Caps any single allocation inside the library, so a directory with absurd sizes fails
    // instead of exhausting memory. TPlainRows holds its strip and tile buffers to the same limit.
    Tiff().TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(TiffMaxSingleAlloc));
    Tiff().TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorProc, &C);
    Tiff().TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningProc, &C);
    TIFF* t = Tiff().TIFFClientOpenExt("TIFF", Mode, &C, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, opts);
    // The library has copied the settings by now, so they are freed whether or not the open
    // succeeded. A failed open gives an empty handle, which the callers test.
    Tiff().TIFFOpenOptionsFree(opts);
    return TTiffHandle(t);
}

TTiffHandle OpenForReading(TTiffContext& C)
{
    // The m switches memory mapping off; all reading goes through the stream.
    TTiffHandle t = OpenTiff(C, "rm");
    if (!t)
        throw EInvalidGraphic("Damaged TIFF file: " + (C.Error.empty() ? std::string("not a TIFF file") : C.Error));
    return t;
}

[[noreturn]] void RaiseDamaged(const TTiffContext& C)
{
    throw EInvalidGraphic("Damaged TIFF file: " + (C.Error.empty() ? std::string("unreadable image data") : C.Error));
}

// The layout of the current directory.
struct TLayout {
    // Page.Bits carries the verdict: 0 for a page that cannot be read, 32 for one with alpha,
    // other values for opaque ones.
    TTiffPage Page;
    uint16_t Photometric = 0;
    uint16_t SamplesPerPixel = 1;
    uint16_t BitsPerSample = 1;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint16_t Orientation = ORIENTATION_TOPLEFT;
    uint16_t AlphaKind = 0;  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA, else 0
};

// The directory must already be the current one; Index is only recorded, not selected.
TLayout CurrentLayout(TIFF* T, int Index)
{
    TLayout l;
    l.Page.Index = Index;
    uint32_t w = 0, h = 0;
    Tiff().TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &w);
    Tiff().TIFFGetField(T, TIFFTAG_IMAGELENGTH, &h);
    Tiff().TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLESPERPIXEL, &l.SamplesPerPixel);
    Tiff().TIFFGetFieldDefaulted(T, TIFFTAG_BITSPERSAMPLE, &l.BitsPerSample);
    Tiff().TIFFGetFieldDefaulted(T, TIFFTAG_PLANARCONFIG, &l.Planar);
    Tiff().TIFFGetFieldDefaulted(T, TIFFTAG_ORIENTATION, &l.Orientation);
    // libtiff has no default for this tag, so a missing one is derived from the sample count:
    // three or more are taken as RGB, fewer as grey.
    if (!Tiff().TIFFGetField(T, TIFFTAG_PHOTOMETRIC, &l.Photometric))
        l.Photometric = l.SamplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extras = nullptr;
    if (Tiff().TIFFGetFieldDefaulted(T, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0 && extras &&
        (extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA))
        l.AlphaKind = extras[0];
    // Compared while still unsigned: a width above the int range would turn negative in the
    // conversion below.
    if (w == 0 || h == 0 || w > uint32_t(MaxImageSide) || h > uint32_t(MaxImageSide))
        return l;  // Bits 0: not readable
    l.Page.Width = int(w);
    l.Page.Height = int(h);
    // Extra samples are no colours: 4 samples with 1 extra leave 3, while 4 without extras leave
    // 4, and both pass the test for at least 3.
    const int colours = l.SamplesPerPixel - extraCount;
    const int bps = l.BitsPerSample;
    int bits = 0;
    switch (l.Photometric) {
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            // Other sample sizes, 2 or 16 bits for example, leave bits at 0. Grey with alpha is
            // reported as 32 although it stores 16 bits, because ReadPage takes 32 as the sign for
            // an alpha plane.
            if (l.SamplesPerPixel == 1 && (bps == 1 || bps == 4 || bps == 8))
                bits = bps;
            else if (l.Photometric != PHOTOMETRIC_PALETTE && colours == 1 && l.AlphaKind && bps == 8)
                bits = 32;
            break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_SEPARATED:
            if (bps == 8 && colours >= 3)
                bits = l.AlphaKind ? 32 : 24;
            break;
        default:
            break;
    }
    // TIFFRGBAImageOK writes its reason here; only its verdict is used, which can still turn an
    // accepted layout into an unreadable one.
    char message[1024];
    if (bits && !Tiff().TIFFRGBAImageOK(T, message))
        bits = 0;
    l.Page.Bits = bits;
    return l;
}

// 8-bit RGB or grey samples, with or without an alpha sample, in strips or tiles, one plane
// or one plane a sample, rows top down: read as stored, so that unassociated alpha keeps its
// colours exactly (the library's RGBA reading multiplies them by the alpha).
bool IsPlainLayout(const TLayout& L)
{
    // 0 rejects every other kind; min-is-white, palette and YCbCr samples need converting and go
    // through ReadRGBA.
    const int colours = L.Photometric == PHOTOMETRIC_RGB ? 3 : L.Photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    return colours && L.BitsPerSample == 8 && L.Orientation == ORIENTATION_TOPLEFT &&
           (L.SamplesPerPixel == colours || (L.AlphaKind && L.SamplesPerPixel == colours + 1));
}

// Delivers the image's rows as interleaved samples, a band of rows at a time.
class TPlainRows {
public:
    TPlainRows(TIFF* T, const TLayout& L) : t_(T), l_(L), spp_(L.SamplesPerPixel)
    {
        tiled_ = Tiff().TIFFIsTiled(T) != 0;
        // With a single sample both arrangements store the same bytes, so the simpler contiguous
        // path serves.
        separate_ = L.Planar == PLANARCONFIG_SEPARATE && spp_ > 1;
        if (tiled_) {
            Tiff().TIFFGetField(T, TIFFTAG_TILEWIDTH, &tileW_);
            Tiff().TIFFGetField(T, TIFFTAG_TILELENGTH, &tileH_);
        }
    }

    // Fills Band with rows Y0 .. Y0 + Rows - 1 (Rows as Band() says); false on a failure.
    bool Read(int Y0, std::vector<uint8_t>& Band, int& Rows)
    {
        // Y0 must start at 0 and advance by the Rows of the call before, as ReadPlain does: strips
        // and tiles are fetched whole, and their first row is taken to be Y0.
        const int w = l_.Page.Width, h = l_.Page.Height;
        const size_t rowBytes = size_t(w) * spp_;
        if (!tiled_) {
            if (!separate_) {
                Rows = 1;
                Band.resize(rowBytes);
                // The library fills TIFFScanlineSize bytes, so the buffer must hold those even
                // where the image needs fewer.
                line_.resize(std::max<size_t>(rowBytes, size_t(Tiff().TIFFScanlineSize(t_))));
                if (Tiff().TIFFReadScanline(t_, line_.data(), uint32_t(Y0), 0) < 0)
                    return false;
                std::memcpy(Band.data(), line_.data(), rowBytes);
                return true;
            }
            // One plane a sample: whole strips of each plane, since compressed strips cannot
            // be read row by row across planes.
            uint32_t rps = 0;
            Tiff().TIFFGetFieldDefaulted(t_, TIFFTAG_ROWSPERSTRIP, &rps);
            // An absent tag defaults to a huge number, meaning one strip for the whole image; the
            // clamp brings it to h. It also lifts 0 to 1, which keeps the modulo below valid.
            rps = std::clamp<uint32_t>(rps, 1, uint32_t(h));
            // Up to the strip's end or the image's end: 40 rows in strips of 16 give bands of 16,
            // 16 and 8.
            Rows = int(std::min<int64_t>(rps - uint32_t(Y0) % rps, h - Y0));
            Band.resize(rowBytes * size_t(Rows));
            const tmsize_t strip = Tiff().TIFFStripSize(t_);
            if (strip <= 0 || strip > tmsize_t(TiffMaxSingleAlloc))
                return false;
            line_.resize(size_t(strip));
            for (int p = 0; p < spp_; ++p) {
                // Each plane has its own strips, so the sample number takes part in finding one.
                // The last strip may be shorter than the buffer; only the rows needed are
                // demanded.
                const tmsize_t got = Tiff().TIFFReadEncodedStrip(t_, Tiff().TIFFComputeStrip(t_, uint32_t(Y0), uint16_t(p)),
                                                          line_.data(), tmsize_t(line_.size()));
                if (got < tmsize_t(int64_t(w) * Rows))
                    return false;
                // Weaves plane p into every spp_-th byte: with 3 samples, plane 1 fills bytes 1,
                // 4, 7 and so on of the row.
                for (int r = 0; r < Rows; ++r)
                    for (int x = 0; x < w; ++x)
                        Band[size_t(r) * rowBytes + size_t(x) * spp_ + p] = line_[size_t(r) * w + x];
            }
            return true;
        }
        // A missing tag leaves 0 here, and a tile width of 0 would keep the loop over x0 from ever
        // advancing.
        if (tileW_ == 0 || tileH_ == 0)
            return false;
        Rows = int(std::min<int64_t>(tileH_, h - Y0));
        Band.resize(rowBytes * size_t(Rows));
        const tmsize_t tile = Tiff().TIFFTileSize(t_);
        if (tile <= 0 || tile > tmsize_t(TiffMaxSingleAlloc))
            return false;
        line_.resize(size_t(tile));
        // Separate planes take one tile read for each sample, with one byte a pixel; contiguous
        // tiles hold all samples and take one read.
        const int planes = separate_ ? spp_ : 1;
        const int tileSpp = separate_ ? 1 : spp_;
        // The copies below step through tileW_ x tileH_ pixels, so a smaller buffer would be
        // overrun.
        if (line_.size() < size_t(tileW_) * tileH_ * tileSpp)
            return false;
        for (uint32_t x0 = 0; x0 < uint32_t(w); x0 += tileW_)
            for (int p = 0; p < planes; ++p) {
                if (Tiff().TIFFReadTile(t_, line_.data(), x0, uint32_t(Y0), 0, uint16_t(p)) < 0)
                    return false;
                // Tiles are stored full size even at the right edge: an image 100 wide in tiles of
                // 64 takes 64 columns from the first and 36 from the second. src still steps by
                // the full tile width.
                const int cols = int(std::min<int64_t>(tileW_, w - int64_t(x0)));
                for (int r = 0; r < Rows; ++r) {
                    const uint8_t* src = line_.data() + size_t(r) * tileW_ * tileSpp;
                    uint8_t* dst = Band.data() + size_t(r) * rowBytes + size_t(x0) * spp_;
                    if (!separate_)
                        std::memcpy(dst, src, size_t(cols) * spp_);
                    else
                        for (int x = 0; x < cols; ++x)
                            dst[size_t(x) * spp_ + p] = src[x];
                }
            }
        return true;
    }

private:
    TIFF* t_;
    // A reference: the layout must outlive this object.
    const TLayout& l_;
    int spp_;
    bool tiled_ = false, separate_ = false;
    uint32_t tileW_ = 0, tileH_ = 0;
    std::vector<uint8_t> line_;
};

// Associated alpha is divided back out of the colours, as the RGBA reading does.
inline uint8_t Unassociate(uint32_t C, uint32_t A)
{
    // Rounds to nearest by adding half of A: C = 64 with A = 128 gives (16320 + 64) / 128 = 128. A
    // colour larger than its alpha would exceed 255 and is capped; alpha 0 is handled first to
    // avoid dividing by it.
    return A == 0 ? 0 : A == 255 ? uint8_t(C) : uint8_t(std::min<uint32_t>(255, (C * 255 + A / 2) / A));
}

// Surface must already be 24 bits deep and of the page's size, with an alpha plane if Alpha is
// set; ReadPage sees to that. On false, the rows delivered so far remain for the caller to clear.
bool ReadPlain(TIFF* T, const TLayout& L, TDIBSurface& Surface, bool Alpha)
{
    const int w = L.Page.Width, spp = L.SamplesPerPixel;
    const bool grey = L.Photometric == PHOTOMETRIC_MINISBLACK;
    const bool assoc = L.AlphaKind == EXTRASAMPLE_ASSOCALPHA;
    TPlainRows rows(T, L);
    std::vector<uint8_t> band;
    TRowsInUse pin(Surface);
    for (int y0 = 0; y0 < L.Page.Height;) {
        int n = 0;
        if (!rows.Read(y0, band, n))
            return false;
        for (int k = 0; k < n; ++k) {
            const uint8_t* s = band.data() + size_t(k) * w * spp;
            uint8_t* d = Surface.GetScanLine(y0 + k);
            uint8_t* a = Alpha ? Surface.GetAlphaPlane()->GetScanLine(y0 + k) : nullptr;
            for (int x = 0; x < w; ++x, s += spp, d += 3) {
                const uint8_t r = s[0], g = grey ? s[0] : s[1], b = grey ? s[0] : s[2];
                if (!a) {
                    d[0] = b, d[1] = g, d[2] = r;
                    continue;
                }
                // Alpha is the last sample, index 3 for RGB and 1 for grey; IsPlainLayout admits
                // just one sample beyond the colours.
                const uint8_t al = s[spp - 1];
                a[x] = al;
                if (assoc) {
                    d[0] = Unassociate(b, al), d[1] = Unassociate(g, al), d[2] = Unassociate(r, al);
                } else {
                    d[0] = b, d[1] = g, d[2] = r;
                }
            }
        }
        // A successful Read delivers at least one row, so the loop always moves on.
        y0 += n;
    }
    return true;
}

// Any other layout through the library's RGBA reading, in bands of rows. The library gives
// alpha associated (colours multiplied by it); the surface keeps colours as they are seen
// opaque, so they are divided back.
bool ReadRGBA(TIFF* T, const TLayout& L, TDIBSurface& Surface, bool Alpha)
{
    char message[1024];
    TIFFRGBAImage img;
    if (!Tiff().TIFFRGBAImageBegin(&img, T, 0, message))
        return false;
    // Releases the library's image state on every way out, the early return in the loop included.
    // It is declared only after TIFFRGBAImageBegin has succeeded.
    struct TEnd {
        TIFFRGBAImage& I;
        ~TEnd() { Tiff().TIFFRGBAImageEnd(&I); }
    } end{img};
    img.req_orientation = ORIENTATION_TOPLEFT;
    const int w = L.Page.Width, h = L.Page.Height;
    // As many rows as fit in 4 MB at 4 bytes a pixel: 1048 for a width of 1000. Rows too wide for
    // that still get a band of 1.
    const int band = int(std::clamp<int64_t>((int64_t(4) << 20) / (int64_t(w) * 4), 1, h));
    std::vector<uint32_t> buf(static_cast<size_t>(w) * size_t(band));
    TRowsInUse pin(Surface);
    for (int y0 = 0; y0 < h; y0 += band) {
        const int rows = std::min(band, h - y0);
        img.row_offset = y0;
        img.col_offset = 0;
        if (!Tiff().TIFFRGBAImageGet(&img, buf.data(), uint32_t(w), uint32_t(rows)))
            return false;
        for (int k = 0; k < rows; ++k) {
            const uint32_t* s = buf.data() + size_t(k) * w;
            uint8_t* d = Surface.GetScanLine(y0 + k);
            uint8_t* a = Alpha ? Surface.GetAlphaPlane()->GetScanLine(y0 + k) : nullptr;
            for (int x = 0; x < w; ++x, d += 3) {
                uint32_t r = TIFFGetR(s[x]), g = TIFFGetG(s[x]), b = TIFFGetB(s[x]);
                if (a) {
                    const uint32_t al = TIFFGetA(s[x]);
                    a[x] = uint8_t(al);
                    r = Unassociate(r, al), g = Unassociate(g, al), b = Unassociate(b, al);
                }
                d[0] = uint8_t(b);
                d[1] = uint8_t(g);
                d[2] = uint8_t(r);
            }
        }
    }
    return true;
}

std::vector<TTiffPage> ListPages(TIFF* T)
{
    std::vector<TTiffPage> pages;
    const int count = int(std::min<tdir_t>(Tiff().TIFFNumberOfDirectories(T), 65535));
    for (int i = 0; i < count; ++i) {
        // Moves the handle's current directory, so ReadPage selects its page again afterwards. A
        // directory that cannot be read ends the list, and the pages before it are kept.
        if (!Tiff().TIFFSetDirectory(T, tdir_t(i)))
            break;
        // Unreadable pages are listed too, with Bits 0, so a page's place in the list equals its
        // directory number.
        pages.push_back(CurrentLayout(T, i).Page);
    }
    return pages;
}

void ReadPage(TDIBSurface& Surface, TIFF* T, TTiffContext& C, int Page)
{
    // A page that does not exist leaves Surface untouched and raises nothing; the same goes for an
    // unreadable layout below.
    if (Page < 0 || !Tiff().TIFFSetDirectory(T, tdir_t(Page)))
        return;
    const TLayout l = CurrentLayout(T, Page);
    if (!l.Page.Bits)
        return;
    CheckReaderPixels(l.Page.Width, l.Page.Height);
    const bool alpha = l.Page.Bits == 32;
    // Drops the plane of an earlier image, which an opaque page would otherwise keep.
    Surface.FreeAlphaPlane();
    Surface.SetSize(l.Page.Width, l.Page.Height, 24);
    if (alpha)
        Surface.CreateAlphaPlane();
    const bool ok = IsPlainLayout(l) ? ReadPlain(T, l, Surface, alpha) : ReadRGBA(T, l, Surface, alpha);
    // A reader's true is not enough: the RGBA reading was begun with its stop-on-error argument 0,
    // so it can run on past damaged data, and only ErrorProc hears of it.
    if (!ok || !C.Error.empty()) {
        Surface.Clear();
        RaiseDamaged(C);
    }
}

}  // namespace

std::vector<TTiffPage> ListTiffPages(TStream& Stream)
{
    TTiffContext c{&Stream, Stream.GetPosition(), {}};
    TTiffHandle t = OpenForReading(c);
    return ListPages(t.get());
}

void ReadTiffPage(TDIBSurface& Surface, TStream& Stream, int Page)
{
    // The current position is taken as the TIFF's start, so callers must set it first, as the
    // chooser's callback does.
    TTiffContext c{&Stream, Stream.GetPosition(), {}};
    TTiffHandle t = OpenForReading(c);
    ReadPage(Surface, t.get(), c, Page);
}

void ReadTiffFile(TDIBSurface& Surface, TStream& Stream, bool Chooser, TSaveOption& Option)
{
    const int64_t base = Stream.GetPosition();
    TTiffContext c{&Stream, base, {}};
    TTiffHandle t = OpenForReading(c);
    const std::vector<TTiffPage> pages = ListPages(t.get());
    int page = 0;
    std::vector<TTiffPage> readable;
    for (const TTiffPage& p : pages)
        if (p.Bits)
            readable.push_back(p);
    // Without a choice page stays 0, even if that page is unreadable; ReadPage then leaves Surface
    // as it is.
    if (Chooser && pages.size() > 1 && !readable.empty()) {
        std::vector<TImageChoiceLine> lines;
        for (size_t i = 0; i < readable.size(); ++i) {
            // Copied so that the callback owns its page after the loop moves on. The callback
            // refers to Stream, though, so it must not outlive this call.
            const TTiffPage p = readable[i];
            lines.push_back({Format("%.3d : %d x %d  %d bpp", int(i + 1), p.Width, p.Height, p.Bits),
                             [&Stream, base, p](TDIBSurface& Image) {
                                 Stream.SetPosition(base);
                                 ReadTiffPage(Image, Stream, p.Index);
                             }});
        }
        // The choice counts readable pages only and is mapped back to a directory number: if
        // directory 0 is unreadable, choice 0 means directory 1 or later.
        page = readable[size_t(ChooseImage(lines))].Index;
    }
    ReadPage(Surface, t.get(), c, page);
    Option.ImageIndex = page;
}

// Every depth is written as 8-bit RGB samples, with alpha as a fourth, so an indexed surface comes
// back from ReadPage as 24 bits.
void WriteTiff(const TDIBSurface& Surface, TStream& Stream, const TDIBSurface* Alpha)
{
    if (Surface.GetEmpty())
        throw EInvalidGraphicOperation("Cannot write an empty image as TIFF");
    const int w = Surface.Width, h = Surface.Height;
    if (Alpha && (Alpha->Width != w || Alpha->Height != h || Alpha->BitCount != 8))
        throw EInvalidGraphicOperation(Format("alpha source must be 8 bits and %d x %d pixels", w, h));
    TTiffContext c{&Stream, Stream.GetPosition(), {}};
    TTiffHandle t = OpenTiff(c, "w");
    if (!t)
        throw Exception("Cannot save tiff image");
    TIFF* tif = t.get();
    const int spp = Alpha ? 4 : 3;
    Tiff().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    Tiff().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    Tiff().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    Tiff().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    Tiff().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    Tiff().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    Tiff().TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    Tiff().TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    if (Alpha) {
        // Unassociated, because the colours are written as they are and not multiplied by alpha;
        // ReadPlain then returns them unchanged.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        Tiff().TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // Asked for after the size, sample and compression fields, since the library works out its
    // default from them.
    Tiff().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, Tiff().TIFFDefaultStripSize(tif, 0));
    uint32_t lut[256];
    // The table is used for indexed pixels; DecodeRowAt then delivers colours in one form for
    // every depth, so the loop below needs no cases.
    ColorTableValues(Surface.ColorTable, lut);
    const TRowFormat format = MakeRowFormat(Surface.BitCount, Surface.ImageChannelFormat, lut);
    std::vector<uint32_t> colours(static_cast<size_t>(w));
    std::vector<uint8_t> line(size_t(w) * spp);
    TRowsInUse pin(Surface);
    for (int y = 0; y < h; ++y) {
        DecodeRowAt(Surface.GetScanLineReadOnly(y), w, format, colours.data());
        const uint8_t* a = Alpha ? Alpha->GetScanLineReadOnly(y) : nullptr;
        uint8_t* d = line.data();
        for (int x = 0; x < w; ++x, d += spp) {
            const uint32_t v = colours[size_t(x)];
            // The decoded value holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
            // TIFF wants red first, the reverse of the surface's own byte order.
            d[0] = uint8_t(v >> 16);
            d[1] = uint8_t(v >> 8);
            d[2] = uint8_t(v);
            if (a)
                d[3] = a[x];
        }
        if (Tiff().TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
            throw Exception("Cannot save tiff image");
    }
    // Writes out pending image data and the directory, so an error of the stream may show up only
    // now.
    if (!Tiff().TIFFWriteDirectory(tif) || !c.Error.empty())
        throw Exception("Cannot save tiff image");
    // Closed by hand while the outcome can still be checked: TIFFClose may write once more, and a
    // failure during automatic destruction would go unnoticed. Hence the second look at Error.
    t.reset();
    if (!c.Error.empty())
        throw Exception("Cannot save tiff image");
}

}  // namespace kv
