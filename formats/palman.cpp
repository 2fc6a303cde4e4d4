// The palette of up to 256 colours: its readers (JASC-PAL, ACT, D-Pixed, images) and writers.
#include "formats/palman.h"

#include <algorithm>
#include <cstring>

#include "document/cgs.h"
#include "platform/msgbox.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/surfacefile.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "services/langs.h"

namespace kv {

namespace {

// Palette files are small; more than this is not read.
constexpr int64_t MaxPaletteFileBytes = int64_t(1) << 20;

// "D-Pixed" starts at offset 4, after "PF", the line feed and a space; ReadDpf looks for it there,
// so the start of this text must not shift.
constexpr char DpfHeaderText[] = "PF\n D-Pixed ver.2.00 for Windows95\n 256 color Palette file\n";

// This only shows the box; each reader has to return by itself after calling it.
void ShowPaletteMessage(const char* Key)
{
    ShowInformation(LangStripped("Palette", Key), "Korvelle");
}

std::vector<uint8_t> ReadFileStart(const std::string& FileName)
{
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    // The limit also bounds the allocation. A longer file is cut, not refused, which costs nothing
    // in the binary formats, as their 256 colours lie far below it.
    const int64_t n = std::min(stream.GetSize(), MaxPaletteFileBytes);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), n);
    return bytes;
}

// The text before the first space, removed with the space from Text.
std::string CutAtSpace(std::string& Text)
{
    // Without a space the whole text is returned and Text becomes empty, so further calls give
    // empty parts, which ColorValue turns into 0.
    const size_t p = Text.find(' ');
    std::string head = Text.substr(0, p);
    Text = p == std::string::npos ? std::string() : Text.substr(p + 1);
    return head;
}

uint8_t ColorValue(const std::string& Text)
{
    int v = 0;
    // Text that is no number counts as 0. The cast below keeps the low eight bits, so 300 becomes
    // 44.
    if (!TryStrToInt(Text, v))
        v = 0;
    return uint8_t(v);
}

void SaveBytes(const std::string& FileName, const std::vector<uint8_t>& Bytes)
{
    SaveFileSafely(FileName, [&](TStream& Stream) { Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size())); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Palette files.

void TPaletteMan::ReadJascPal(const uint8_t* Data, size_t Size)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop runs one step past the data so that a last line without a line break is taken too;
    // Data is not read in that step.
    for (size_t i = 0; i <= Size; ++i) {
        if (i == Size || Data[i] == '\n' || Data[i] == '\r') {
            // Empty lines inside the file are kept because the count and the colours are found by
            // line number. Only the empty rest after a final line break is left out.
            if (i < Size || i > start)
                lines.emplace_back(reinterpret_cast<const char*>(Data) + start, i - start);
            // CR LF is one line break; counted as two it would put an empty line after each line
            // and shift the count and the colours.
            if (i + 1 < Size && Data[i] == '\r' && Data[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // The signature may stand on any line, but the count is still taken from the third and the
    // colours from the fourth on.
    if (std::none_of(lines.begin(), lines.end(), [](const std::string& L) { return SameTextAscii(L, "JASC-PAL"); })) {
        ShowPaletteMessage("CantLoadFormat");
        return;
    }
    int n = 0;
    if (lines.size() < 3 || !TryStrToInt(lines[2], n))
        n = 0;
    // A missing, unreadable or non-positive count ends here without a message, and the palette
    // stays as it was.
    if (n <= 0)
        return;
    n = std::min(n, 256);
    // Checked after the cut to 256, so a file announcing 300 colours needs only 259 lines. Every
    // index in the loop below is then valid.
    if (lines.size() < size_t(n) + 3)
        throw EInvalidGraphic(Format("The palette file has fewer than its %d colours", n));
    // Starting from the present table keeps the old colours from entry n on; the palette itself
    // changes only when all lines are read.
    TColorTable colors = Colors;
    for (int i = 0; i < n; ++i) {
        std::string rest = lines[size_t(i) + 3];
        // Each call removes its part from rest, so the three must run in the order red, green,
        // blue. Text after the third number is ignored.
        const uint8_t r = ColorValue(CutAtSpace(rest));
        const uint8_t g = ColorValue(CutAtSpace(rest));
        const uint8_t b = ColorValue(CutAtSpace(rest));
        colors[size_t(i)] = TRGBQuad{b, g, r, 0};
    }
    Colors = colors;
    ColorCount = n;
}

void TPaletteMan::ReadAct(const uint8_t* Data, size_t Size)
{
    // Left-over bytes that make no full triple are ignored, and the limit handles longer files:
    // 772 bytes give 257 triples, of which 256 are used.
    const size_t n = std::min<size_t>(Size / 3, 256);
    for (size_t i = 0; i < n; ++i)
        Colors[i] = TRGBQuad{Data[3 * i + 2], Data[3 * i + 1], Data[3 * i], 0};
    ColorCount = int(n);
}

void TPaletteMan::ReadDpf(const uint8_t* Data, size_t Size)
{
    // 11 is the offset 4 plus the 7 characters compared, so the comparison stays inside the data.
    if (Size < 11 || std::memcmp(Data + 4, "D-Pixed", 7) != 0) {
        ShowPaletteMessage("CantLoadFormat");
        return;
    }
    // The sizes are unsigned, so a file shorter than the header must be caught before the
    // subtraction, which would wrap to a huge number. A full file gives (1168 - 144) / 4 = 256.
    const size_t n = Size > DpfHeaderSize ? std::min<size_t>((Size - DpfHeaderSize) / 4, 256) : 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = Data + DpfHeaderSize + 4 * i;
        Colors[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }
    ColorCount = int(n);
}

void TPaletteMan::ReadColorBlock(const uint8_t* Data, size_t Size)
{
    if (Size < 4) {
        ShowPaletteMessage("EmptyData");
        return;
    }
    // The count is bounded by the colours the block holds.
    const int64_t announced = PeekI32LE(Data);
    // The count is signed, and a negative one becomes 0. A block of 68 bytes that announces 256
    // colours gives min(256, 64 / 4) = 16.
    const int64_t n = std::clamp<int64_t>(std::min<int64_t>(announced, int64_t(Size - 4) / 4), 0, 256);
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t c = PeekU32LE(Data + 4 + 4 * i);  // red in the low byte
        // The table wants blue first: 0x00112233 gives blue 0x11, green 0x22 and red 0x33.
        Colors[size_t(i)] = TRGBQuad{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
    }
    ColorCount = int(n);
}

void TPaletteMan::LoadJascPal(const std::string& FileName)
{
    const std::vector<uint8_t> bytes = ReadFileStart(FileName);
    ReadJascPal(bytes.data(), bytes.size());
}

void TPaletteMan::LoadAct(const std::string& FileName)
{
    const std::vector<uint8_t> bytes = ReadFileStart(FileName);
    ReadAct(bytes.data(), bytes.size());
}

void TPaletteMan::LoadDpf(const std::string& FileName)
{
    const std::vector<uint8_t> bytes = ReadFileStart(FileName);
    ReadDpf(bytes.data(), bytes.size());
}

std::vector<uint8_t> TPaletteMan::JascPalBytes() const
{
    // The count goes on the third line, where ReadJascPal expects it.
    std::string text = Format("JASC-PAL\r\n0100\r\n%d\r\n", ColorCount);
    for (int i = 0; i < ColorCount; ++i) {
        const TRGBQuad& q = Colors[size_t(i)];
        text += Format("%d %d %d\r\n", q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> TPaletteMan::ActBytes() const
{
    // The size is fixed, so unused entries are written as black. A palette of 16 colours fills 48
    // bytes, and ReadAct finds 256 colours in the file afterwards.
    std::vector<uint8_t> out(ActFileSize, 0);
    for (int i = 0; i < std::min(ColorCount, 256); ++i) {
        const TRGBQuad& q = Colors[size_t(i)];
        out[3 * size_t(i)] = q.rgbRed;
        out[3 * size_t(i) + 1] = q.rgbGreen;
        out[3 * size_t(i) + 2] = q.rgbBlue;
    }
    return out;
}

std::vector<uint8_t> TPaletteMan::DpfBytes() const
{
    std::vector<uint8_t> out(DpfFileSize, 0);
    // The terminating zero of the text is left out of the copy; the rest of the 144-byte header
    // and the fourth byte of each colour stay zero from the allocation.
    std::memcpy(out.data(), DpfHeaderText, sizeof(DpfHeaderText) - 1);
    for (int i = 0; i < std::min(ColorCount, 256); ++i) {
        const TRGBQuad& q = Colors[size_t(i)];
        uint8_t* e = out.data() + DpfHeaderSize + 4 * size_t(i);
        e[0] = q.rgbBlue;
        e[1] = q.rgbGreen;
        e[2] = q.rgbRed;
    }
    return out;
}

// In these three the bytes are complete before SaveBytes is called, so an error while building
// them comes before the file is opened.
void TPaletteMan::SaveJascPal(const std::string& FileName) const { SaveBytes(FileName, JascPalBytes()); }
void TPaletteMan::SaveAct(const std::string& FileName) const { SaveBytes(FileName, ActBytes()); }
void TPaletteMan::SaveDpf(const std::string& FileName) const { SaveBytes(FileName, DpfBytes()); }

// ---------------------------------------------------------------------------
// Palettes of images.

void TPaletteMan::TakeTable(const TDIB& Bitmap)
{
    // Above 8 bits the pixels hold colours rather than indices, so there is no palette to take.
    // The image loaders rely on this check and hand over their surface untested.
    if (Bitmap.GetEmpty() || Bitmap.BitCount > 8) {
        ShowPaletteMessage("EmptyData");
        return;
    }
    Colors = Bitmap.ColorTable;
    // The count follows from the depth, not from the colours in use: 4 bits give 16 and 8 bits
    // give 256.
    ColorCount = 1 << Bitmap.BitCount;
}

void TPaletteMan::LoadFromBitmapFile(const std::string& FileName)
{
    TDIBSurface surface;
    LoadSurfaceFile(surface, FileName);
    TakeTable(surface);
}

void TPaletteMan::LoadFromIconFile(const std::string& FileName)
{
    TDIBSurface surface;
    TPixelKey transparent = NoPixelValue;
    TSaveOption option;
    // The call needs transparent and option, but their values are not used afterwards; only the
    // surface's table matters here.
    LoadFromFileEx(surface, FileName, transparent, false, true, nullptr, option);
    TakeTable(surface);
}

void TPaletteMan::LoadFromAniFile(const std::string& FileName)
{
    TAniList list;
    list.LoadFromFile(FileName);
    // The list must be tested before its first item is used. The palette is that of the first
    // image alone.
    if (list.GetCount() == 0) {
        ShowPaletteMessage("EmptyData");
        return;
    }
    TakeTable(*list.GetItem(0)->Image);
}

void TPaletteMan::LoadFromVskFile(const std::string& FileName)
{
    TFrameList document;
    document.LoadFromFile(FileName);
    TFrame* frame = document.GetFrame(0);
    // A document without frames, a frame without layers and layers without a base surface all end
    // in a null pointer and so in the same message.
    TDIBSurface* base = frame && frame->Layers ? frame->Layers->GetBaseSurface() : nullptr;
    if (!base || document.GetBpp() > 8) {
        ShowPaletteMessage("EmptyData");
        return;
    }
    // The surface is reached through the local document, so its table has to be copied before this
    // method returns.
    TakeTable(*base);
}

void TPaletteMan::LoadFromGIFFile(const std::string& FileName)
{
    TGIFImage gif;
    gif.LoadFromFile(FileName);
    TGIFColorMap* map = &gif.GlobalTable();
    // The global table comes first; the first image's own table is used only when the global one
    // is empty. A null map means that neither holds colours.
    if (map->GetCount() == 0) {
        map = nullptr;
        if (gif.Images.GetCount() > 0 && gif.Images.GetImage(0)->ColorMap.GetCount() > 0)
            map = &gif.Images.GetImage(0)->ColorMap;
    }
    if (!map) {
        ShowPaletteMessage("EmptyData");
        return;
    }
    const int n = std::min(map->GetCount(), 256);
    // This table starts out zeroed, so unlike in ReadJascPal no earlier colours remain beyond
    // entry n.
    TColorTable colors{};
    for (int i = 0; i < n; ++i) {
        const TGIFRGB& e = map->Entry(i);
        colors[size_t(i)] = TRGBQuad{e.Blue, e.Green, e.Red, 0};
    }
    Colors = colors;
    ColorCount = n;
}

void TPaletteMan::LoadFromPNGFile(const std::string& FileName)
{
    TGLDPNG png;
    png.LoadFromFile(FileName);
    TDIBSurface surface;
    // Going through a surface leaves the decision to TakeTable: a PNG that arrives with more than
    // 8 bits ends in its message.
    AssignFromPNG(surface, png);
    TakeTable(surface);
}

// ---------------------------------------------------------------------------

void TPaletteMan::LoadFromFile(const std::string& FileName)
{
    // The extension alone picks the reader, in upper case so that ".pal" and ".PAL" are equal. An
    // extension outside the chain brings up the message and leaves the palette alone.
    const std::string ext = UpperAsciiText(ExtractFileExt(FileName));
    if (ext == ".PAL")
        LoadJascPal(FileName);
    else if (ext == ".ACT")
        LoadAct(FileName);
    else if (ext == ".DPF")
        LoadDpf(FileName);
    else if (ext == ".BMP" || ext == ".DIB" || ext == ".TGA" || ext == ".CUR")
        LoadFromBitmapFile(FileName);
    else if (ext == ".ICO")
        LoadFromIconFile(FileName);
    else if (ext == ".ANI")
        LoadFromAniFile(FileName);
    else if (ext == ".VSK")
        LoadFromVskFile(FileName);
    else if (ext == ".GIF")
        LoadFromGIFFile(FileName);
    else if (ext == ".PNG")
        LoadFromPNGFile(FileName);
    else
        ShowPaletteMessage("EmptyData");
}

void TPaletteMan::LoadFromClipboard()
{
    TClipboard& clipboard = Clipboard();
    // An image is preferred when the clipboard offers both forms. With neither, nothing happens
    // and no message appears.
    if (clipboard.HasFormat(std::string(ClipNameDIB))) {
        const std::vector<uint8_t> bytes = clipboard.GetData(std::string(ClipNameDIB));
        TDIBSurface surface;
        TBytesStream stream(bytes.data(), int64_t(bytes.size()));
        surface.LoadFromStream(stream);
        TakeTable(surface);
    } else if (clipboard.HasFormat(std::string(ClipNameRGB))) {
        const std::vector<uint8_t> bytes = clipboard.GetData(std::string(ClipNameRGB));
        ReadColorBlock(bytes.data(), bytes.size());
    }
}

void TPaletteMan::SaveToFile(const std::string& FileName)
{
    // Only the three palette formats can be written, although LoadFromFile also reads images; for
    // another extension the message appears before a file is touched.
    const std::string ext = UpperAsciiText(ExtractFileExt(FileName));
    if (ext == ".PAL")
        SaveJascPal(FileName);
    else if (ext == ".ACT")
        SaveAct(FileName);
    else if (ext == ".DPF")
        SaveDpf(FileName);
    else
        ShowPaletteMessage("CantSaveFormat");
}

}  // namespace kv
