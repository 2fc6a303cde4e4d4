// The image commands of the script language and the named images they work on.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "document/framedepth.h"
#include "formats/filetypes.h"
#include "platform/sysutils.h"
#include "raster/dibfont.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "script/comscripts_private.h"

namespace kv {

// ---- Named images ------------------------------------------------------------------------

TScriptImage::TScriptImage(TScriptImageManager* AOwner, const std::string& AName)
    : Owner(AOwner), Document(std::make_unique<TFrameList>()), Name(AName)
{
    // A new image starts with one frame, so New can size GetFrame(0) right after Add without
    // testing for it.
    Document->AddFrame(true);
}

TScriptImage::~TScriptImage() = default;

int TScriptImage::GetWidth() const { return Document->GetWidth(); }
int TScriptImage::GetHeight() const { return Document->GetHeight(); }
int TScriptImage::GetBpp() const { return Document->GetBpp(); }

// The layer that the drawing, alpha, fill and text commands work on. Null when the document has no
// frame at FrameIndex or the layer there is not a TFastLayer. SetFrame and SetLayer store their
// numbers unchecked, so callers must test this result.
TFastLayer* TScriptImage::GetCurrentLayer() const
{
    TFrame* f = Document->PeekFrame(FrameIndex);
    return f ? dynamic_cast<TFastLayer*>(f->Layers->GetLayer(LayerIndex)) : nullptr;
}

// Compares without regard to case and returns the first match. New, Load and PasteNew refuse a
// name found here, so "Logo" and "LOGO" cannot name two images.
TScriptImage* TScriptImageManager::Find(const std::string& Name) const
{
    for (const auto& i : Items)
        if (SameTextAscii(i->Name, Name))
            return i.get();
    return nullptr;
}

// Does not look for a duplicate: the caller calls Find first. The list owns the image; the pointer
// returned stays good while other images are added, because the vector moves the owning pointers
// and not the images.
TScriptImage* TScriptImageManager::Add(const std::string& Name)
{
    Items.push_back(std::make_unique<TScriptImage>(this, Name));
    Items.back()->Document->SetNotFillBG(false);
    return Items.back().get();
}

// Destroys the image together with its document, so Image must not be used after this call.
void TScriptImageManager::Remove(TScriptImage* Image)
{
    std::erase_if(Items, [&](const auto& I) { return I.get() == Image; });
}

// Value is written only when the result is true; an unknown image and an unknown property both
// leave it as it was.
bool GetImageProperty(const TScriptParser& Parser, const std::string& Image, const std::string& Property, int& Value)
{
    const TScriptImage* img = Parser.Images->Find(Image);
    if (!img)
        return false;
    if (SameTextAscii(Property, "width"))
        Value = img->GetWidth();
    else if (SameTextAscii(Property, "height"))
        Value = img->GetHeight();
    else if (SameTextAscii(Property, "bpp"))
        Value = img->GetBpp();
    else
        return false;
    return true;
}

namespace {

// The largest side of a new image.
constexpr int MaxScriptSide = 10000;

// 15 and 16 count as separate depths. 32 is refused: alpha is kept in a plane beside the pixels
// and not in the pixel itself.
bool IsScriptDepth(int Bpp) { return Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 15 || Bpp == 16 || Bpp == 24; }

// A rectangle of X, Y, W, H whose right and bottom edges fit 32 bits.
bool MakeRect(int64_t X, int64_t Y, int64_t W, int64_t H, TRect& R)
{
    // The sums are made in 64 bits, so X = 2147483600 with W = 100 gives 2147483700 and is refused
    // instead of wrapping to a negative edge. The lower side needs no test, since the caller
    // starts from 32-bit values and only adds to them.
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    if (X + W > hi || Y + H > hi)
        return false;
    R = TRect{int32_t(X), int32_t(Y), int32_t(X + W), int32_t(Y + H)};
    return true;
}

// Null when no image has that name. The commands often read their other arguments before they test
// this pointer.
TScriptImage* ImageArg(TScriptParser& P, const TTabStrings& T, int Index)
{
    return P.Images->Find(P.GetStrValue(T.GetToken(Index)));
}

// stat follows symbolic links, so a link to a folder counts as one. An empty path fails.
bool FolderExists(const std::string& Path)
{
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only a regular file passes, so a folder or a device given as a file name is refused before a
// reader opens it.
bool FileExists(const std::string& Path)
{
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every frame cut to R: the base layer and the selection take the new size, every layer's
// surface keeps R of its pixels and alpha.
void CutFrames(TFrameList& Document, const TRect& R)
{
    // R must already lie inside the picture; Trim and RemoveEdge check that before they call.
    for (int i = 0; i < Document.GetCount(); ++i) {
        TFastLayerList& stack = *Document.GetFrame(i)->Layers;
        // The depth is read before the base is resized and handed back to SetSize, so each frame
        // keeps its own depth.
        const int bpp = stack.GetBpp();
        stack.Base->SetSize(R.Width(), R.Height(), bpp);
        stack.Selection->SetSize(R.Width(), R.Height(), 1);
        for (auto& l : stack.Items)
            if (auto* f = dynamic_cast<TFastLayer*>(l.get()); f && f->Surface)
                f->Surface->Crop(R);
        // The resized base no longer holds the composed picture; the mark makes Composed, or a
        // later save, build it again.
        stack.Dirty = true;
    }
    Document.InvalidateAll();
}

// Gives the stack with an up-to-date composite. Code that reads pixels from Base goes through
// here, as an edit only marks the stack dirty and leaves the old picture in Base.
TFastLayerList& Composed(TFrame& Frame)
{
    if (Frame.Layers->Dirty)
        Frame.Layers->UpdateComposite();
    return *Frame.Layers;
}

// ---- Pass, Path, New, Delete, Load, Save ---------------------------------------------------

bool CmdPass(TScriptParser& P, const TTabStrings& T)
{
    // An empty argument resets the code to 0; otherwise exactly four bytes are needed.
    const std::string code = P.GetStrValue(T.GetToken(1));
    if (code.empty()) {
        FileCode = 0;
        return true;
    }
    if (code.size() != 4)
        return false;
    // The first character becomes the highest byte: "ABCD" gives 0x41424344. The casts through
    // uint8_t keep a character above 127 from spreading its sign over the other bytes. Save passes
    // the value on when it writes a native document, and it holds until the next Pass.
    FileCode = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
               uint32_t(uint8_t(code[3]));
    return true;
}

// Sets the folder that file arguments are resolved against. A relative folder is taken from the
// process's current directory, not from the previous base folder.
bool CmdPath(TScriptParser& P, const TTabStrings& T)
{
    std::string folder = P.GetStrValue(T.GetToken(1));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // The empty test comes first because back() and folder[0] below need at least one character. A
    // drive letter such as "C:" has no meaning here and is refused.
    if (folder.empty() || (folder.size() >= 2 && folder[1] == ':') || FileNameHoldsNul(folder) ||
        !FolderExists(folder))
        return false;
    // BaseFolder must end in "/".
    if (folder.back() != '/')
        folder += '/';
    if (folder[0] != '/') {
        char buf[4096];
        if (!getcwd(buf, sizeof buf))
            return false;
        // With "/home/work" as the current directory, "../img" becomes "/home/work/../img/"; the
        // ".." is kept, not resolved.
        folder = std::string(buf) + "/" + folder;
    }
    P.BaseFolder = folder;
    return true;
}

bool CmdNew(TScriptParser& P, const TTabStrings& T)
{
    // All arguments are checked before Add, so a refused New leaves no image behind and the name
    // stays free.
    const std::string name = P.GetStrValue(T.GetToken(1));
    const int32_t w = P.GetIntValue(T.GetToken(2)), h = P.GetIntValue(T.GetToken(3));
    const int32_t bpp = P.GetIntValue(T.GetToken(4));
    if (name.empty() || P.Images->Find(name) || w < 1 || w > MaxScriptSide || h < 1 || h > MaxScriptSide ||
        !IsScriptDepth(bpp))
        return false;
    TFastLayerList& stack = *P.Images->Add(name)->Document->GetFrame(0)->Layers;
    stack.SetSize(w, h, bpp);
    stack.SetSystemPalette();
    return true;
}

bool CmdDelete(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    if (!img)
        return false;
    P.Images->Remove(img);
    return true;
}

bool CmdLoad(TScriptParser& P, const TTabStrings& T)
{
    const std::string name = P.GetStrValue(T.GetToken(1));
    std::string file;
    // The file must exist before the image is added, so a misspelt path does not use up the name.
    if (name.empty() || P.Images->Find(name) || !P.ResolvePath(P.GetStrValue(T.GetToken(2)), file) ||
        !FileExists(file))
        return false;
    LoadScriptDocument(*P.Images->Add(name)->Document, file);
    return true;
}

bool CmdSave(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    std::string file;
    if (!img || !P.ResolvePath(P.GetStrValue(T.GetToken(2)), file))
        return false;
    // The target folder must exist already; Save does not create it. The part up to and including
    // the last slash is tested.
    const size_t slash = file.rfind('/');
    if (!FolderExists(file.substr(0, slash + 1)))
        return false;
    // Lower case matters beyond the type lookup: SaveScriptFrame compares the JPEG extension
    // exactly, so "A.JPG" is written only because it arrives as "jpg".
    const std::string ext = LowerAsciiText(ExtractFileExt(file));
    if (const TFileType* type = FindFileType(ext); type && type->Is(TFileTypeId::Vask)) {
        // The native type keeps the whole document and takes the code set by Pass.
        img->Document->SaveToFile(file, 0, 0, FileCode);
        return true;
    }
    img->Document->InvalidateAll();
    // The other types receive frame 0, whatever SetFrame chose. substr(1) drops the dot, ".png"
    // becoming "png", and the empty test before it keeps that call within the string.
    return !ext.empty() && SaveScriptFrame(*img->Document, 0, file, ext.substr(1));
}

// ---- Trim, RemoveEdge, Fit ------------------------------------------------------------------

bool CmdTrim(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    // 64-bit values keep x + w and y + h from overflowing in the check below.
    const int64_t x = P.GetIntValue(T.GetToken(2)), y = P.GetIntValue(T.GetToken(3));
    const int64_t w = P.GetIntValue(T.GetToken(4)), h = P.GetIntValue(T.GetToken(5));
    if (!img)
        return false;
    const int64_t iw = img->GetWidth(), ih = img->GetHeight();
    // The rectangle must lie wholly inside the image and is not clipped, unlike in Draw and Copy.
    // In an image 100 wide, x = 60 with w = 40 passes, while w = 41 makes the command fail.
    if (x < 0 || x >= iw || y < 0 || y >= ih || w < 1 || h < 1 || x + w > iw || y + h > ih)
        return false;
    CutFrames(*img->Document, TRect{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)});
    return true;
}

bool CmdRemoveEdge(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    // The edges come clockwise from the top: top, right, bottom, left.
    const int64_t top = P.GetIntValue(T.GetToken(2)), right = P.GetIntValue(T.GetToken(3));
    const int64_t bottom = P.GetIntValue(T.GetToken(4)), left = P.GetIntValue(T.GetToken(5));
    if (!img)
        return false;
    const int64_t iw = img->GetWidth(), ih = img->GetHeight();
    if (top < 0 || right < 0 || bottom < 0 || left < 0 || top >= ih || bottom >= ih || right >= iw || left >= iw)
        return false;
    // For a 100 by 80 image, the edges 10, 20, 10, 20 leave 60 by 60, and the cut is {20, 10, 80,
    // 70}. The size is tested again because two edges can pass singly and still meet: left 60 and
    // right 60 of 100 give -20.
    const int64_t w = iw - left - right, h = ih - top - bottom;
    if (w < 1 || h < 1)
        return false;
    CutFrames(*img->Document, TRect{int32_t(left), int32_t(top), int32_t(left + w), int32_t(top + h)});
    return true;
}

// Cuts the document to the smallest rectangle that holds the content of every frame, so the frames
// keep one common size and their positions to each other.
bool CmdFit(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    if (!img)
        return false;
    TFrameList& doc = *img->Document;
    const TRect whole{0, 0, doc.GetWidth(), doc.GetHeight()};
    TRect u{};
    // Once the union covers the whole picture no further frame can enlarge it, and the loop ends
    // early.
    for (int i = 0; i < doc.GetCount() && u != whole; ++i) {
        TFrame& f = *doc.GetFrame(i);
        TFastLayerList& stack = Composed(f);
        TRect r{};
        // For a single layer with alpha in effect the bounds come from its alpha plane. Otherwise
        // they come from the composite, measured against the transparent colour or, when there is
        // none, against the top left pixel.
        TCustomLayer* only = stack.GetRealCount() == 1 ? stack.GetRealLayer(0) : nullptr;
        if (only && only->HasAlpha())
            only->GetSurface()->GetAlphaContentRect(0, r);
        else {
            TDIBSurface& c = *stack.Base->Surface;
            c.GetContentRect(f.TransColor < 0 ? TPixelKey(c.GetPixel(0, 0)) : f.TransColor, r);
        }
        // A blank frame must not take part: its empty rectangle would pull the union towards the
        // corner.
        if (r.IsEmpty())
            continue;
        // {10, 10, 30, 30} joined with {20, 5, 50, 25} gives {10, 5, 50, 30}.
        u = u.IsEmpty() ? r
                        : TRect{std::min(u.Left, r.Left), std::min(u.Top, r.Top), std::max(u.Right, r.Right),
                                std::max(u.Bottom, r.Bottom)};
    }
    // With no content in any frame the command fails instead of cutting the images to nothing.
    if (u.IsEmpty())
        return false;
    if (u != whole)
        CutFrames(doc, u);
    return true;
}

// ---- Drawing between images -------------------------------------------------------------

struct TDrawArgs {
    // Both images stay owned by the manager. They may be the same image.
    TScriptImage* Dest = nullptr;
    TScriptImage* Source = nullptr;
    // An empty DestRect after a successful read means that nothing falls on the destination; the
    // command still succeeds.
    TRect DestRect{};
    TRect SourceRect{};
    bool Smooth = false;
};

// Reads dst, x, y, w, h, src, sx, sy (Stretch: sw, sh, smooth follow); Draw passes the
// source's size, Copy the destination size twice. False for a check that fails.
bool ReadDrawArgs(TScriptParser& P, const TTabStrings& T, int Kind, TDrawArgs& A)
{
    A.Dest = ImageArg(P, T, 1);
    int64_t x = P.GetIntValue(T.GetToken(2)), y = P.GetIntValue(T.GetToken(3));
    int64_t w = 0, h = 0, sx = 0, sy = 0, sw = 0, sh = 0;
    // Kind is 0 for Draw, 1 for Copy and 2 for Stretch. Draw has the short form: its source is
    // token 4, its size is that of the source, and its source corner stays 0, 0.
    if (Kind == 0) {
        A.Source = ImageArg(P, T, 4);
        if (!A.Dest || !A.Source)
            return false;
        w = sw = A.Source->GetWidth();
        h = sh = A.Source->GetHeight();
    } else {
        w = P.GetIntValue(T.GetToken(4));
        h = P.GetIntValue(T.GetToken(5));
        A.Source = ImageArg(P, T, 6);
        sx = P.GetIntValue(T.GetToken(7));
        sy = P.GetIntValue(T.GetToken(8));
        sw = w;
        sh = h;
        if (Kind == 2) {
            sw = P.GetIntValue(T.GetToken(9));
            sh = P.GetIntValue(T.GetToken(10));
            A.Smooth = P.GetIntValue(T.GetToken(11)) != 0;
        }
    }
    if (!A.Dest || !A.Source || w < 1 || h < 1 || sw < 1 || sh < 1)
        return false;
    const int64_t dw = A.Dest->GetWidth(), dh = A.Dest->GetHeight();
    if (Kind != 2) {
        // At its own size only the part inside the destination is drawn: the rectangles are
        // cut to it, so that the temporary is never larger than the destination.
        const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
        // With x = -10, w = 50 and a destination 100 wide, left is 0 and right is 40, so 40
        // columns remain and sx moves on by 10.
        const int64_t right = std::min(x + w, dw), bottom = std::min(y + h, dh);
        if (right <= left || bottom <= top) {
            A.DestRect = A.SourceRect = TRect{};
            return true;
        }
        // The source corner moves by what was cut off at the left and top. This must come before x
        // and y are replaced, or the shift would be lost.
        sx += left - x;
        sy += top - y;
        x = left;
        y = top;
        w = sw = right - left;
        h = sh = bottom - top;
    } else if (x >= dw || y >= dh || x + w <= 0 || y + h <= 0) {
        // A stretch is not cut to the destination, since its scale follows from both full
        // rectangles. Only one that misses the destination completely is dropped here.
        A.DestRect = A.SourceRect = TRect{};
        return true;
    }
    return MakeRect(x, y, w, h, A.DestRect) && MakeRect(sx, sy, sw, sh, A.SourceRect);
}

// The source rectangle of the source's current layer in a temporary surface of the
// source's depth.
void TakeSourceRect(const TFastLayer& Source, const TRect& R, TDIBSurface& Temp)
{
    const TDIBSurface& s = *Source.Surface;
    Temp.SetAllowSwap(false);
    Temp.SetSize(R.Width(), R.Height(), s.GetColorDepth());
    // Pixels of 8 bits or less are indexes, so the temporary needs the source's colours before
    // anything is drawn into it.
    if (Temp.BitCount <= 8) {
        Temp.ColorTable = s.ColorTable;
        Temp.ApplyColorTable();
    }
    Temp.DrawDIBRect(0, 0, s, R);
}

bool DrawImageRect(const TDrawArgs& A)
{
    TFastLayer* src = A.Source->GetCurrentLayer();
    TFastLayer* dst = A.Dest->GetCurrentLayer();
    // The layers are tested before the empty rectangle, so a wrong frame or layer number fails
    // even when nothing would be drawn.
    if (!src || !dst)
        return false;
    if (A.DestRect.IsEmpty())
        return true;
    TDIBSurface temp;
    // The pixels are copied out first, so that source and destination may be one layer with
    // overlapping rectangles.
    TakeSourceRect(*src, A.SourceRect, temp);
    TDIBSurface& target = *dst->Surface;
    const int w = A.DestRect.Width(), h = A.DestRect.Height();
    // Alpha is blended only when it is in effect on both layers. In any other case the source is
    // drawn with its transparent colour and its alpha is left out.
    if (src->HasAlpha() && dst->HasAlpha()) {
        temp.CreateAlphaPlane();
        // The same rectangle as for the pixels, so that each alpha value stays with its pixel.
        temp.GetAlphaPlane()->DrawDIBRect(0, 0, *src->Surface->GetAlphaPlane(), A.SourceRect);
        temp.SetBitCount(target.BitCount);
        target.DrawRotatedAlpha(A.DestRect, w, h, temp, nullptr, 0, A.Smooth, nullptr, true);
    } else
        target.DrawRotated(A.DestRect, w, h, temp, nullptr, src->TransColor, 0, 255, A.Smooth);
    dst->SetDirty();
    return true;
}

bool DrawImageRectToAlpha(const TDrawArgs& A)
{
    TFastLayer* src = A.Source->GetCurrentLayer();
    TFastLayer* dst = A.Dest->GetCurrentLayer();
    if (!src || !dst)
        return false;
    TDIBSurface& target = *dst->Surface;
    // The plane is made, filled and switched on before the empty rectangle is tested, so a CopyA
    // that falls wholly outside still gives the destination an alpha plane.
    if (!target.HasAlphaPlane()) {
        target.CreateAlphaPlane();
        target.FillAlphaPlane();
    }
    dst->SetAlphaOn(true);
    if (A.DestRect.IsEmpty())
        return true;
    TDIBSurface grey;
    grey.SetAllowSwap(false);
    grey.SetSize(A.SourceRect.Width(), A.SourceRect.Height(), 8);
    // The grey table is set before drawing, so DrawConverted turns the source's colours into
    // brightness, which then serves as alpha.
    grey.Greyscale(8);
    // The negative offset brings the rectangle's corner to 0, 0: for one starting at 30, 20 the
    // source is drawn at -30, -20.
    grey.DrawConverted(-A.SourceRect.Left, -A.SourceRect.Top, *src->Surface, NoPixelValue);
    target.GetAlphaPlane()->DrawRotated(A.DestRect, A.DestRect.Width(), A.DestRect.Height(), grey, nullptr,
                                        src->TransColor, 0, 255, A.Smooth);
    dst->SetDirty();
    return true;
}

bool CmdDraw(TScriptParser& P, const TTabStrings& T)
{
    TDrawArgs a;
    return ReadDrawArgs(P, T, 0, a) && DrawImageRect(a);
}

bool CmdCopy(TScriptParser& P, const TTabStrings& T)
{
    TDrawArgs a;
    return ReadDrawArgs(P, T, 1, a) && DrawImageRect(a);
}

bool CmdStretch(TScriptParser& P, const TTabStrings& T)
{
    TDrawArgs a;
    return ReadDrawArgs(P, T, 2, a) && DrawImageRect(a);
}

bool CmdCopyA(TScriptParser& P, const TTabStrings& T)
{
    TDrawArgs a;
    return ReadDrawArgs(P, T, 1, a) && DrawImageRectToAlpha(a);
}

bool CmdStretchA(TScriptParser& P, const TTabStrings& T)
{
    TDrawArgs a;
    return ReadDrawArgs(P, T, 2, a) && DrawImageRectToAlpha(a);
}

// ---- Alpha, fill, text ----------------------------------------------------------------------

bool CmdFillAlpha(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    const int32_t alpha = P.GetIntValue(T.GetToken(2));
    TFastLayer* layer = img ? img->GetCurrentLayer() : nullptr;
    if (!layer || alpha < 0 || alpha > 255)
        return false;
    TDIBSurface& s = *layer->Surface;
    if (!s.HasAlphaPlane())
        s.CreateAlphaPlane();
    // The fill covers the whole layer, so earlier alpha values are replaced.
    s.FillAlphaRect(TRect{0, 0, s.Width, s.Height}, uint8_t(alpha));
    layer->SetAlphaOn(true);
    layer->SetDirty();
    return true;
}

bool CmdDeleteAlpha(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    TFastLayer* layer = img ? img->GetCurrentLayer() : nullptr;
    if (!layer)
        return false;
    layer->Surface->FreeAlphaPlane();
    layer->SetDirty();
    return true;
}

bool CmdFill(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    // The number goes to FillRect as it is, with no conversion to the layer's depth.
    const uint32_t value = uint32_t(P.GetIntValue(T.GetToken(2)));
    TFastLayer* layer = img ? img->GetCurrentLayer() : nullptr;
    if (!layer)
        return false;
    TDIBSurface& s = *layer->Surface;
    TRect r{0, 0, s.Width, s.Height};
    // The rectangle counts only when all four of its numbers are given: the command word, image,
    // value, x, y, w and h make seven tokens. With fewer, the whole surface is filled.
    if (T.Count() > 6) {
        const int64_t x = P.GetIntValue(T.GetToken(3)), y = P.GetIntValue(T.GetToken(4));
        const int64_t w = P.GetIntValue(T.GetToken(5)), h = P.GetIntValue(T.GetToken(6));
        // The surface clips; only edges beyond 32 bits need care.
        auto edge = [](int64_t V) {
            // x = 2147483000 with w = 1000 gives 2147484000, which is held at 2147483647; a plain
            // cast would turn it negative.
            return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        };
        r = TRect{edge(x), edge(y), edge(x + w), edge(y + h)};
    }
    s.FillRect(r, value);
    layer->SetDirty();
    return true;
}

bool CmdDrawText(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    const int32_t x = P.GetIntValue(T.GetToken(2)), y = P.GetIntValue(T.GetToken(3));
    TDIBFont font;
    font.Name = P.GetStrValue(T.GetToken(4));
    font.Height = P.GetIntValue(T.GetToken(5));
    font.Color = P.GetIntValue(T.GetToken(6));
    font.BorderColor = P.GetIntValue(T.GetToken(7));
    TFontStyles style = TFontStyles::None;
    const TFontStyles flags[] = {TFontStyles::fsBold, TFontStyles::fsItalic, TFontStyles::fsUnderline, TFontStyles::fsStrikeOut};
    // Tokens 8 to 11 are switches for bold, italic, underline and strike-out in the order of
    // flags; any value but 0 turns one on.
    for (int i = 0; i < 4; ++i)
        if (P.GetIntValue(T.GetToken(8 + i)) != 0)
            style = style | flags[i];
    font.Style = style;
    font.Border = P.GetIntValue(T.GetToken(12));
    const int32_t spacing = P.GetIntValue(T.GetToken(13));
    const std::string text = P.GetStrValue(T.GetToken(14));
    font.Antialias = P.GetIntValue(T.GetToken(15)) != 0;
    TFastLayer* layer = img ? img->GetCurrentLayer() : nullptr;
    if (!layer)
        return false;
    TRect r{};
    layer->Surface->DrawText(x, y, font, text, spacing, nullptr, 255, false, TrueTypeFontNames(), 0, 0, r);
    layer->SetDirty();
    return true;
}

// ---- Depth, palette, background, grey -----------------------------------------------------

bool CmdColorDepth(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    const int32_t bpp = P.GetIntValue(T.GetToken(2)), colours = P.GetIntValue(T.GetToken(3));
    const bool dither = P.GetIntValue(T.GetToken(4)) != 0;
    if (!img || !IsScriptDepth(bpp))
        return false;
    ConvertFrameListDepth(*img->Document, 3, bpp, colours, dither);
    return true;
}

bool CmdLoadPal(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    std::string file;
    if (!img || !P.ResolvePath(P.GetStrValue(T.GetToken(2)), file) || !FileExists(file))
        return false;
    TColorTable colours{};
    int count = 0;
    LoadScriptPalette(file, colours, count);
    // An empty palette is refused before the image is touched.
    if (count <= 0)
        return false;
    TFrameList& doc = *img->Document;
    TFastLayerList& stack = *doc.GetFrame(0)->Layers;
    TDIBSurface& base = *stack.Base->Surface;
    // A palette of 16 colours replaces entries 0 to 15 and leaves the others as they were. The min
    // keeps a larger count inside the table.
    std::copy_n(colours.begin(), std::min(count, 256), base.ColorTable.begin());
    // The order matters: the new table is applied to frame 0's base, passed from there to its
    // layers, then copied to the other frames when the document shares one palette. The composites
    // are rebuilt last, from the final colours.
    base.ApplyColorTable();
    stack.SyncLayerPalettes();
    if (doc.SyncPal)
        doc.CopyPaletteToAll(0);
    for (int i = 0; i < doc.GetCount(); ++i)
        doc.GetFrame(i)->Layers->UpdateComposite();
    return true;
}

bool CmdSetFrame(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    const int32_t index = P.GetIntValue(T.GetToken(2));
    if (!img)
        return false;
    // The index is stored without a check, so a frame that does not exist shows up as a failure of
    // the next command that asks for the current layer.
    img->FrameIndex = index;
    return true;
}

bool CmdSetLayer(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    const int32_t index = P.GetIntValue(T.GetToken(2));
    if (!img)
        return false;
    // Also unchecked. The layer is looked up in whichever frame is current at the time of use, so
    // a later SetFrame keeps this number.
    img->LayerIndex = index;
    return true;
}

// The alpha of one canvas pixel over the layers of a frame, bottom to top: layers with an
// alpha plane add theirs, the first opaque pixel of a layer without one makes it 255.
// Layer 0 counts by its state before the merge (First: its alpha when it was in effect).
uint8_t MergedAlpha(const std::vector<TFastLayer*>& Layers, const TDIBSurface* First, TPixelKey FirstKey, int X, int Y,
                    TDIBSurface& FirstPixels)
{
    // The sum stops at 255: layers of 100 and 50 give 150, while 100 and 200 give 255, and the
    // layers above need not be read.
    int a = 0;
    for (size_t i = 0; i < Layers.size() && a < 255; ++i) {
        // Layer 0 is read from the saved copy because MergeFrame has already drawn the composite
        // over its surface.
        TDIBSurface& s = i == 0 ? FirstPixels : *Layers[i]->Surface;
        const TPixelKey key = i == 0 ? FirstKey : Layers[i]->TransColor;
        const TDIBSurface* plane = i == 0 ? First : s.GetAlphaPlane();
        if (plane) {
            a = std::min(255, a + int(const_cast<TDIBSurface*>(plane)->GetPixel(X, Y)));
        } else if (key < 0 || TPixelKey(s.GetPixel(X, Y)) != key) {
            // A negative key means no transparent colour, so the layer is opaque everywhere. A
            // pixel that matches the key adds nothing, and the result can stay 0.
            a = 255;
        }
    }
    return uint8_t(a);
}

// Flattens a frame into its bottom visible layer. Hidden layers are dropped, not merged.
bool MergeFrame(TFrame& Frame)
{
    TFastLayerList& stack = *Frame.Layers;
    // Runs from the top down, so a deletion does not shift the layers still to be visited.
    for (int i = stack.GetCount() - 1; i >= 0; --i)
        if (!stack.GetLayer(i)->Visible)
            stack.DeleteLayer(i);
    std::vector<TFastLayer*> layers;
    for (auto& l : stack.Items)
        if (auto* f = dynamic_cast<TFastLayer*>(l.get()))
            layers.push_back(f);
    // Fails when no visible layer is left or when one is not a TFastLayer.
    if (layers.empty() || layers.size() != stack.Items.size())
        return false;
    stack.UpdateComposite();
    TFastLayer& bottom = *layers[0];
    const bool anyAlpha = std::any_of(layers.begin(), layers.end(), [](TFastLayer* L) { return L->Surface->HasAlphaPlane(); });
    if (!anyAlpha) {
        // With no alpha plane in any layer the composite already is the merged picture.
        bottom.Surface->DrawDIB(0, 0, *stack.Base->Surface);
    } else {
        // The bottom layer as it was: its pixels, its transparent colour and, when its alpha
        // was in effect, its alpha plane.
        TDIBSurface firstPixels;
        firstPixels.SetAllowSwap(false);
        // This copy must be taken before the composite is drawn into the bottom layer, as
        // MergedAlpha still needs the old pixels to find the transparent ones.
        firstPixels.AssignSurface(*bottom.Surface);
        std::unique_ptr<TDIBSurface> firstAlpha;
        if (bottom.HasAlpha()) {
            firstAlpha = std::make_unique<TDIBSurface>();
            firstAlpha->SetAllowSwap(false);
            firstAlpha->AssignSurface(*bottom.Surface->GetAlphaPlane());
            // The bottom layer's alpha is switched off and the composite rebuilt, so the colours
            // taken over below do not have that alpha applied already; it returns through
            // firstAlpha in the new plane.
            bottom.SetAlphaOn(false);
            stack.UpdateComposite();
        }
        const TPixelKey firstKey = bottom.TransColor;
        TDIBSurface& s = *bottom.Surface;
        s.CreateAlphaPlane();
        s.ClearAlphaPlane();
        bottom.SetAlphaOn(true);
        s.DrawDIB(0, 0, *stack.Base->Surface);
        TDIBSurface& plane = *s.GetAlphaPlane();
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x)
                plane.SetPixel(x, y, MergedAlpha(layers, firstAlpha.get(), firstKey, x, y, firstPixels));
        // Transparency now lies in the alpha plane. With the old key left in place, merged pixels
        // that happen to have that colour would be transparent as well.
        bottom.TransColor = NoPixelValue;
    }
    // The upper layers can go only now, since MergedAlpha reads them. Layer 0 stays and holds the
    // result.
    for (int i = stack.GetCount() - 1; i > 0; --i)
        stack.DeleteLayer(i);
    stack.Dirty = true;
    stack.UpdateComposite();
    return true;
}

bool CmdMerge(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    if (!img)
        return false;
    // Stops at the first frame that cannot be merged; the frames before it stay merged.
    for (int i = 0; i < img->Document->GetCount(); ++i)
        if (!MergeFrame(*img->Document->GetFrame(i)))
            return false;
    return true;
}

bool CmdSetBGColor(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    if (!img)
        return false;
    TDIBSurface& c = *Composed(*img->Document->GetFrame(0)).Base->Surface;
    // The corner names must be in capitals; any other text is read as a number and used as a raw
    // pixel value. Corners are read from the composite of frame 0, not from the current layer.
    const std::string corner = P.GetStrValue(T.GetToken(2));
    uint32_t value = 0;
    const int r = c.Width - 1, b = c.Height - 1;
    if (corner == "TL")
        value = c.GetPixel(0, 0);
    else if (corner == "TR")
        value = c.GetPixel(r, 0);
    else if (corner == "BL")
        value = c.GetPixel(0, b);
    else if (corner == "BR")
        value = c.GetPixel(r, b);
    else
        value = uint32_t(P.GetIntValue(T.GetToken(2)));
    // The document keeps a colour: the raw value is turned into the colour it shows.
    img->Document->SetBGColor(TColor(SwapRedBlue(PixelToRGBValue(c, value))));
    return true;
}

bool CmdGreyscale(TScriptParser& P, const TTabStrings& T)
{
    TScriptImage* img = ImageArg(P, T, 1);
    if (!img)
        return false;
    int32_t bpp = img->GetBpp();
    if (T.Count() > 2) {
        const int32_t v = P.GetIntValue(T.GetToken(2));
        // A depth of 0 or less keeps the image's own, just as leaving the argument out does; a
        // positive number that is no script depth, such as 7, fails below.
        if (v >= 1)
            bpp = v;
    }
    if (!IsScriptDepth(bpp))
        return false;
    TFrameList& doc = *img->Document;
    for (int i = 0; i < doc.GetCount(); ++i) {
        TFastLayerList& stack = *doc.GetFrame(i)->Layers;
        TDIBSurface& base = *stack.Base->Surface;
        // Each frame turns grey at its own depth first, base, palettes and then layers. The depth
        // is changed after the loop, so that the conversion starts from grey pixels.
        base.Greyscale(base.GetColorDepth());
        stack.SyncLayerPalettes();
        stack.Grayscale();
    }
    ConvertFrameListDepth(doc, 2, bpp, 256, false);
    return true;
}

bool CmdPasteNew(TScriptParser& P, const TTabStrings& T)
{
    const std::string name = P.GetStrValue(T.GetToken(1));
    // A taken name is refused as in New and Load; after that the result of the clipboard read is
    // the result of the command.
    if (name.empty() || P.Images->Find(name))
        return false;
    return P.Images->Add(name)->Document->LoadFromClipboard();
}

}  // namespace

void RegisterScriptCommands(TScriptParser& Parser)
{
    struct TEntry {
        const char* Word;
        TScriptParser::THandler Handler;
    };
    // The position in this table is the command number. "Dim" to "=" must stay at 15 to 19 to
    // match the ScriptCmd values, so a new command belongs at the end.
    const TEntry table[] = {
        {"Pass", CmdPass},
        {"Path", CmdPath},
        {"New", CmdNew},
        {"Delete", CmdDelete},
        {"Load", CmdLoad},
        {"Save", CmdSave},
        {"Trim", CmdTrim},
        {"Draw", CmdDraw},
        {"Copy", CmdCopy},
        {"Stretch", CmdStretch},
        {"FillAlpha", CmdFillAlpha},
        {"DeleteAlpha", CmdDeleteAlpha},
        {"CopyA", CmdCopyA},
        {"StretchA", CmdStretchA},
        {"DrawText", CmdDrawText},
        {"Dim", LanguageCommand(ScriptCmdDim)},
        {"For", LanguageCommand(ScriptCmdFor)},
        {"ForLoop", LanguageCommand(ScriptCmdForLoop)},
        {"Next", LanguageCommand(ScriptCmdNext)},
        {"=", LanguageCommand(ScriptCmdAssign)},
        {"ColorDepth", CmdColorDepth},
        {"Fill", CmdFill},
        {"Fit", CmdFit},
        {"LoadPal", CmdLoadPal},
        {"SetFrame", CmdSetFrame},
        {"SetLayer", CmdSetLayer},
        {"Merge", CmdMerge},
        {"SetBGColor", CmdSetBGColor},
        {"Greyscale", CmdGreyscale},
        {"RemoveEdge", CmdRemoveEdge},
        {"PasteNew", CmdPasteNew},
    };
    // Clearing first lets a repeated registration replace the table instead of doubling it. Both
    // lists are filled in step, so one index serves the word and its handler.
    Parser.CommandNames.clear();
    Parser.Handlers.clear();
    for (const TEntry& e : table) {
        Parser.CommandNames.push_back(e.Word);
        Parser.Handlers.push_back(e.Handler);
    }
}

}  // namespace kv
