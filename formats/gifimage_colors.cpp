// GIF colour reduction: fixed and optimised palettes, colour lookups, the serpentine dither
// engines, the octree quantiser of the GIF codec and its scan-line readers and writers.
#include <algorithm>
#include <cstring>

#include "formats/gifimage.h"
#include "formats/gifimage_private.h"
#include "platform/lebytes.h"

namespace kv {

// The static colours of the platform's default palette: ten at the start, ten at the end.
const std::array<TPaletteEntry, 20> SystemColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// ---------------------------------------------------------------------------
// Fixed palettes.

TLogPalette CubePalette216()
{
    TLogPalette p;
    p.palNumEntries = 216;
    // Entry r * 36 + g * 6 + b holds the levels r, g and b at 51 a step: r = 1, g = 2, b = 3 is
    // entry 51 with the colour (51, 102, 153). TNetscapeColorLookup works out the same index
    // without seeing the palette, so the two have to change together.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.palPalEntry[size_t(r * 36 + g * 6 + b)] =
                    TPaletteEntry{uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0};
    return p;
}

TLogPalette GreyRampPalette()
{
    TLogPalette p;
    p.palNumEntries = 256;
    // Entry i has to be grey i, because TGrayScaleLookup returns the grey level itself as the
    // index.
    for (int i = 0; i < 256; ++i)
        p.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 4};
    return p;
}

namespace {
// The entry count doubles as the write position, so the palette keeps the order of the list and
// its length follows from the list.
TLogPalette GreyLevels(std::initializer_list<uint8_t> Levels)
{
    TLogPalette p;
    for (const uint8_t v : Levels)
        p.palPalEntry[p.palNumEntries++] = TPaletteEntry{v, v, v, 4};
    return p;
}
}  // namespace

// Black has to stay entry 0 and white entry 1: TMonochromeLookup returns these two numbers without
// seeing the palette.
TLogPalette BlackWhitePalette() { return GreyLevels({0, 255}); }
TLogPalette FourGreyPalette() { return GreyLevels({0, 128, 192, 255}); }

TLogPalette DefaultSystemPalette()
{
    TLogPalette p;
    p.palNumEntries = 20;
    std::copy(SystemColors.begin(), SystemColors.end(), p.palPalEntry.begin());
    return p;
}

// The halftone palette of a true-colour screen: the ten first static colours, the
// 216-colour cube, twenty greys between the cube's levels, the ten last static colours.
TLogPalette ScreenHalftonePalette()
{
    TLogPalette p;
    p.palNumEntries = 256;
    std::copy(SystemColors.begin(), SystemColors.begin() + 10, p.palPalEntry.begin());
    const TLogPalette cube = CubePalette216();
    // The cube takes entries 10 to 225, the greys below 226 to 245 and the last static colours 246
    // to 255, which adds up to exactly 256.
    std::copy(cube.palPalEntry.begin(), cube.palPalEntry.begin() + 216, p.palPalEntry.begin() + 10);
    int at = 226;
    for (int level = 0; level < 5; ++level)
        for (int k = 1; k <= 4; ++k) {
            // k * 51 / 5 gives 10, 20, 30 and 40, so level 1 yields 61, 71, 81 and 91, between the
            // cube's own greys 51 and 102.
            const uint8_t v = uint8_t(level * 51 + k * 51 / 5);
            p.palPalEntry[size_t(at++)] = TPaletteEntry{v, v, v, 0};
        }
    std::copy(SystemColors.begin() + 10, SystemColors.end(), p.palPalEntry.begin() + 246);
    return p;
}

// ---------------------------------------------------------------------------
// Colour lookups.

namespace {
// Keeps the top five bits of each channel, which gives 32768 cells, the size of InverseTable.
// Colours that differ only in the low three bits of a channel share a cell. Red 255, green 0, blue
// 8 lands in 1 * 1024 + 0 * 32 + 31 = 1055.
constexpr int InverseCell(int R, int G, int B) { return (B >> 3) * 1024 + (G >> 3) * 32 + (R >> 3); }
}  // namespace

// A cell of -1 is still undecided. Only the cells that hold a palette colour are settled here;
// MapColor settles the others when a pixel first needs them, so colours that never occur cost no
// search.
TFastColorLookup::TFastColorLookup(const TLogPalette& Palette)
    : TColorLookup(std::min<int>(Palette.palNumEntries, 256)),
      Entries(Palette.palPalEntry.begin(), Palette.palPalEntry.begin() + std::min<int>(Palette.palNumEntries, 256)),
      InverseTable(32768, int16_t(-1))
{
    for (int i = 0; i < int(Entries.size()); ++i) {
        int16_t& cell = InverseTable[size_t(InverseCell(Entries[size_t(i)].peRed, Entries[size_t(i)].peGreen,
                                                        Entries[size_t(i)].peBlue))];
        // When several entries fall into one cell the lowest index keeps it.
        if (cell < 0)
            cell = int16_t(i);
    }
}

// Returns the palette index for a colour and hands back the entry's real colour in R, G and B,
// from which the dither engines work out their error. The palette must have at least one entry;
// ReduceBitmapColors returns before mapping if it has none.
uint8_t TFastColorLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B)
{
    int16_t& cell = InverseTable[size_t(InverseCell(Red, Green, Blue))];
    // The full search runs once per cell and its result is stored. Later colours of the same cell
    // get that entry without a comparison, so the first colour met decides for all of them.
    if (cell < 0) {
        int best = 0, bestSum = 1 << 30;
        for (int i = 0; i < int(Entries.size()); ++i) {
            const TPaletteEntry& e = Entries[size_t(i)];
            const int sum = std::abs(Red - e.peRed) + std::abs(Green - e.peGreen) + std::abs(Blue - e.peBlue);
            // The strict comparison gives a tie to the lower index.
            if (sum < bestSum) {
                bestSum = sum;
                best = i;
            }
        }
        cell = int16_t(best);
    }
    const TPaletteEntry& e = Entries[size_t(cell)];
    R = e.peRed;
    G = e.peGreen;
    B = e.peBlue;
    return uint8_t(cell);
}

uint8_t TNetscapeColorLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B)
{
    // A level begins three below its exact value: 47 gives (47 + 3) / 51 = 0, 48 gives 1, and 255
    // gives 258 / 51 = 5, so the index never passes 5 * 36 + 5 * 6 + 5 = 215.
    const int r = (Red + 3) / 51, g = (Green + 3) / 51, b = (Blue + 3) / 51;
    R = uint8_t(r * 51);
    G = uint8_t(g * 51);
    B = uint8_t(b * 51);
    return uint8_t(r * 36 + g * 6 + b);
}

uint8_t TGrayScaleLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B)
{
    // The weights add up to 256, so the shift by 8 brings white back to exactly 255 and the result
    // always fits a byte.
    const uint8_t grey = uint8_t((29 * Blue + 150 * Green + 77 * Red) >> 8);
    R = G = B = grey;
    return grey;
}

uint8_t TMonochromeLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B)
{
    // The sum is the grey level times 256. The limit is 127 * 256 + 1, so an even grey of 127
    // (32512) is still black and 128 (32768) is white.
    if (29 * Blue + 150 * Green + 77 * Red < 32513) {
        R = G = B = 0;
        return 0;
    }
    R = G = B = 255;
    return 1;
}

// ---------------------------------------------------------------------------
// Dither engines.

uint8_t TDitherEngine::MapPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B)
{
    // The plain engine maps the colour as it is. The diffusing engines call this too, with the
    // corrected colour, so the step of Column happens in this one place.
    const uint8_t index = Mapper->MapColor(Red, Green, Blue, R, G, B);
    Column += Direction;
    return index;
}

void TDitherEngine::StartNextRow()
{
    // Rows run alternately left to right and right to left. A row is finished when Column leaves 0
    // to Width - 1 at either end, and this puts it back on the edge where the next row starts.
    Direction = -Direction;
    Column = Direction > 0 ? 0 : Width - 1;
}

// Each colour channel gets Rows lines of error sums, with Margin spare cells on both sides so that
// taps beyond the image edge need no test. Margin must be at least the widest tap offset, and Rows
// must exceed the highest tap row.
TErrorDiffusionDitherer::TErrorDiffusionDitherer(int AWidth, TColorLookup* AMapper, int Rows, int Margin,
                                                 int Divisor, std::vector<TDitherTap> Taps)
    : TDitherEngine(AWidth, AMapper), margin_(Margin), divisor_(Divisor), taps_(std::move(Taps))
{
    for (auto& channel : errors_)
        channel.assign(size_t(Rows), std::vector<int32_t>(size_t(std::max(AWidth, 0) + 2 * margin_), 0));
}

// Adds the error collected for this pixel, maps the corrected colour, then spreads what the
// palette colour missed over the neighbours still to come. Sums are kept multiplied by the tap
// weights and divided only when used, so small shares are not rounded away one by one.
uint8_t TErrorDiffusionDitherer::MapPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                          uint8_t& B)
{
    // Taken before the base MapPixel call, which moves Column on.
    const size_t at = size_t(Column + margin_);
    const uint8_t in[3] = {Red, Green, Blue};
    uint8_t adj[3];
    for (int c = 0; c < 3; ++c) {
        const int32_t e = errors_[size_t(c)][0][at];
        // Half the divisor is added before the division: with divisor 16 a sum of 40 gives 48 / 16
        // = 3. The clamp keeps the corrected channel within a byte.
        adj[c] = uint8_t(std::clamp(in[c] + (e + divisor_ / 2) / divisor_, 0, 255));
    }
    const int dir = Direction;
    const uint8_t index = TDitherEngine::MapPixel(adj[0], adj[1], adj[2], R, G, B);
    // The error is measured from the clamped value, so whatever the clamp cut off is dropped and
    // cannot pile up along a row.
    const int err[3] = {adj[0] - R, adj[1] - G, adj[2] - B};
    for (int c = 0; c < 3; ++c) {
        if (err[c] == 0)
            continue;
        auto& rows = errors_[size_t(c)];
        // Multiplying by dir mirrors the taps on right-to-left rows, so an offset of 1 means the
        // next pixel in either direction. With Floyd-Steinberg an error of 10 adds 70 to that
        // pixel, which then shifts it by (70 + 8) / 16 = 4.
        for (const TDitherTap& t : taps_)
            rows[size_t(t.Row)][size_t(int(at) + dir * t.Offset)] += err[c] * t.Weight;
    }
    return index;
}

void TErrorDiffusionDitherer::StartNextRow()
{
    for (auto& rows : errors_) {
        std::fill(rows.front().begin(), rows.front().end(), 0);
        std::rotate(rows.begin(), rows.begin() + 1, rows.end());
    }
    TDitherEngine::StartNextRow();
}

// A tap is row, offset, weight. The weights add up to the divisor (7 + 3 + 5 + 1 = 16), so the
// whole error is passed on; the tables below keep to the same rule.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(int AWidth, TColorLookup* AMapper)
    : TErrorDiffusionDitherer(AWidth, AMapper, 2, 1, 16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}})
{
}

TStuckiDitherer::TStuckiDitherer(int AWidth, TColorLookup* AMapper)
    : TErrorDiffusionDitherer(AWidth, AMapper, 3, 2, 42,
                              {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                               {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}})
{
}

TSierraDitherer::TSierraDitherer(int AWidth, TColorLookup* AMapper)
    : TErrorDiffusionDitherer(AWidth, AMapper, 3, 2, 32,
                              {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                               {2, -1, 2}, {2, 0, 3}, {2, 1, 2}})
{
}

TJaJuNiDitherer::TJaJuNiDitherer(int AWidth, TColorLookup* AMapper)
    : TErrorDiffusionDitherer(AWidth, AMapper, 3, 2, 48,
                              {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
                               {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}})
{
}

// The taps touch every second column only and reach three rows down and three columns sideways,
// hence four lines and a margin of three.
TSteveArcheDitherer::TSteveArcheDitherer(int AWidth, TColorLookup* AMapper)
    : TErrorDiffusionDitherer(AWidth, AMapper, 4, 3, 200,
                              {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12},
                               {2, 0, 26}, {2, 2, 12}, {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}})
{
}

TBurkesDitherer::TBurkesDitherer(int AWidth, TColorLookup* AMapper)
    : TErrorDiffusionDitherer(AWidth, AMapper, 2, 2, 32,
                              {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}})
{
}

// Kinds outside 0 to 6 give a null pointer, which callers have to rule out. The engine uses Mapper
// without owning it, so the lookup must outlive the engine.
std::unique_ptr<TDitherEngine> CreateDitherEngine(int DitherKind, int Width, TColorLookup* Mapper)
{
    switch (DitherKind) {
    case 0: return std::make_unique<TDitherEngine>(Width, Mapper);
    case 1: return std::make_unique<TFloydSteinbergDitherer>(Width, Mapper);
    case 2: return std::make_unique<TStuckiDitherer>(Width, Mapper);
    case 3: return std::make_unique<TSierraDitherer>(Width, Mapper);
    case 4: return std::make_unique<TJaJuNiDitherer>(Width, Mapper);
    case 5: return std::make_unique<TSteveArcheDitherer>(Width, Mapper);
    case 6: return std::make_unique<TBurkesDitherer>(Width, Mapper);
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Scan-line classes.

namespace gif {

// A bitmap of another depth is converted in place, so the caller's own bitmap changes. Whoever
// needs the original passes a copy, as TGIFSubImage::AssignBitmap does.
TDIBReader::TDIBReader(kv::TDIB& ABitmap, int APixelFormat) : TDIBRows(ABitmap, APixelFormat)
{
    if (bitmap_.BitCount != pixelFormat_ && !bitmap_.GetEmpty())
        bitmap_.SetBitCount(pixelFormat_);
}

uint8_t* TDIBReader::RowAddress(int Row) { return bitmap_.GetScanLine(Row); }

// Only checks its arguments; the pixel store is made by the first RowAddress call. A negative
// height is allowed and means rows stored from the top down.
TDIBWriter::TDIBWriter(kv::TDIB& ABitmap, const TLogPalette* APalette, int AWidth, int AHeight, int APixelFormat)
    : TDIBRows(ABitmap, APixelFormat), Height(AHeight), Width(AWidth), Palette(APalette)
{
    if (pixelFormat_ != 8 && pixelFormat_ != 24)
        RaiseGIFError("Unsupported PixelFormat");
    if (Width == 0 || Height == 0)
        RaiseGIFError("Invalid image dimensions");
    if (Width < 0 || Width > MaxImageSide || Height < -MaxImageSide || Height > MaxImageSide)
        RaiseGIFError("Invalid image dimensions");
}

// After an explicit Finish this does nothing, because Finish empties Bits. An exception must not
// leave a destructor, so it is swallowed here.
TDIBWriter::~TDIBWriter()
{
    try {
        Finish();
    } catch (...) {
        // Finish is called on the normal path; here the bitmap is simply left as it was.
    }
}

// The first call builds the bitmap header, colour table and zeroed pixel store; later calls only
// compute an address. Nothing reaches the target bitmap before Finish.
uint8_t* TDIBWriter::RowAddress(int Row)
{
    if (Bits.empty()) {
        const int colors = pixelFormat_ == 8 ? 256 : 0;
        // A 40-byte header, followed at 8 bits by 256 colours of four bytes: 1064 bytes in all.
        Info.assign(size_t(40 + 4 * colors), 0);
        uint8_t* h = Info.data();
        PokeU32LE(h, 40);
        PokeI32LE(h + 4, Width);
        PokeI32LE(h + 8, Height);
        PokeU16LE(h + 12, 1);
        PokeU16LE(h + 14, uint16_t(pixelFormat_));
        if (colors) {
            PokeU32LE(h + 32, 256);
            const int n = Palette ? std::min<int>(Palette->palNumEntries, 256) : 0;
            PokeU32LE(h + 36, uint32_t(n));
            for (int i = 0; i < n; ++i) {
                const TPaletteEntry& e = Palette->palPalEntry[size_t(i)];
                // Bitmap files store blue, green, red and a zero byte, the reverse of the palette
                // entry. Entries past the palette's end stay black.
                uint8_t* q = h + 40 + 4 * i;
                q[0] = e.peBlue;
                q[1] = e.peGreen;
                q[2] = e.peRed;
            }
        }
        rowBytes_ = AlignedRowBytes(Width, pixelFormat_, 32);
        const int64_t size = rowBytes_ * std::abs(Height);
        // Tested on the 64-bit product before allocating, so an oversized image ends in
        // EOutOfMemory instead of a huge request.
        if (size > MaxStoreBytes)
            throw EOutOfMemory("Failed to allocate memory for GIF DIB");
        try {
            Bits.assign(size_t(size), 0);
        } catch (const std::bad_alloc&) {
            Info.clear();
            throw EOutOfMemory("Failed to allocate memory for GIF DIB");
        }
    }
    if (Bits.empty())
        RaiseGIFError("Image has no DIB");
    const int rows = std::abs(Height);
    if (Row < 0 || Row >= rows)
        throw EInvalidGraphicOperation("Scan line index out of range");
    const int64_t line = Height > 0 ? Height - Row - 1 : Row;
    return Bits.data() + line * rowBytes_;
}

// Joins file header, info header and pixels into a bitmap file in memory and lets the target load
// it. At 8 bits the pixels start at 14 + 1064 = 1078.
void TDIBWriter::Finish()
{
    if (Bits.empty())
        return;
    TMemoryStream bmp;
    const int64_t offset = 14 + int64_t(Info.size());
    uint8_t fh[14] = {'B', 'M'};
    PokeU32LE(fh + 2, uint32_t(offset + int64_t(Bits.size())));
    PokeU32LE(fh + 10, uint32_t(offset));
    bmp.WriteBuffer(fh, 14);
    bmp.WriteBuffer(Info.data(), int64_t(Info.size()));
    bmp.WriteBuffer(Bits.data(), int64_t(Bits.size()));
    // Emptied before the load, so the writer's copy does not take up memory meanwhile, and a
    // second Finish returns at once even if the load throws.
    Info.clear();
    Bits.clear();
    Bits.shrink_to_fit();
    bmp.SetPosition(0);
    bitmap_.LoadFromStream(bmp);
}

// A node owns its children only. Next merely links nodes of one level for ReduceTree and must not
// be deleted through.
TOctreeNode::~TOctreeNode()
{
    for (TOctreeNode* c : Children)
        delete c;
}

}  // namespace gif

// ---------------------------------------------------------------------------
// The octree quantiser of the GIF colour reduction.

TColorQuantizer::TColorQuantizer(int AMaxColors, int AColorBits)
    : MaxColors(std::max(AMaxColors, 1)), ColorBits(std::clamp(AColorBits, 1, 8))
{
}

TColorQuantizer::~TColorQuantizer() { delete Root; }

// Walks down one level per colour bit, creating nodes on the way, and adds the colour to the leaf
// it reaches. New inner nodes go to the front of their level's Reducible list; leaves are counted
// instead.
void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue)
{
    gif::TOctreeNode** slot = &Root;
    for (int level = 0;; ++level) {
        if (!*slot) {
            auto* node = new gif::TOctreeNode;
            if (level == ColorBits) {
                node->IsLeaf = true;
                ++LeafCount;
            } else {
                node->Next = Reducible[size_t(level)];
                Reducible[size_t(level)] = node;
            }
            *slot = node;
        }
        gif::TOctreeNode* node = *slot;
        // A leaf can lie above level ColorBits once ReduceTree has folded a node, and the walk
        // ends there.
        if (node->IsLeaf) {
            ++node->PixelCount;
            node->RedSum += Red;
            node->GreenSum += Green;
            node->BlueSum += Blue;
            return;
        }
        // One bit of each channel picks the child, highest bit first. For (200, 100, 50) level 0
        // tests 128 and gives child 4, level 1 tests 64 and gives 4 + 2 = 6.
        const int bit = 128 >> level;
        const int child = ((Red & bit) ? 4 : 0) | ((Green & bit) ? 2 : 0) | ((Blue & bit) ? 1 : 0);
        slot = &node->Children[size_t(child)];
    }
}

// Folds the newest node of the deepest level that still has inner nodes. No inner nodes exist
// below that level, so its children are all leaves and their sums can simply be added up.
void TColorQuantizer::ReduceTree()
{
    int level = ColorBits - 1;
    while (level > 0 && !Reducible[size_t(level)])
        --level;
    gif::TOctreeNode* node = Reducible[size_t(level)];
    if (!node)
        return;
    Reducible[size_t(level)] = node->Next;
    int children = 0;
    for (gif::TOctreeNode*& c : node->Children) {
        if (!c)
            continue;
        node->PixelCount += c->PixelCount;
        node->RedSum += c->RedSum;
        node->GreenSum += c->GreenSum;
        node->BlueSum += c->BlueSum;
        delete c;
        c = nullptr;
        ++children;
    }
    node->IsLeaf = true;
    // Five children turning into one leaf change the count by -4; a single child leaves it
    // unchanged.
    LeafCount += 1 - children;
}

// Reads three bytes per pixel as blue, green, red, so the reader must deliver 24 bits. The tree is
// cut back after each pixel, which keeps it small however many colours the image has.
void TColorQuantizer::ProcessImage(gif::TDIBReader& Reader)
{
    for (int y = 0; y < Reader.GetHeight(); ++y) {
        const uint8_t* p = Reader.RowAddress(y);
        for (int x = 0; x < Reader.GetWidth(); ++x, p += 3) {
            AddColor(p[2], p[1], p[0]);
            while (LeafCount > MaxColors) {
                const int before = LeafCount;
                ReduceTree();
                // Without this exit the loop would never end on a tree that has nothing left to
                // fold.
                if (LeafCount == before)
                    break;
            }
        }
    }
}

namespace {
void CollectLeaves(const gif::TOctreeNode* Node, std::vector<TRGBQuad>& Out)
{
    if (!Node)
        return;
    if (Node->IsLeaf) {
        // The leaf's colour is the average of its pixels, rounded down; the test for zero avoids a
        // division by zero.
        const uint32_t n = Node->PixelCount;
        Out.push_back(n ? TRGBQuad{uint8_t(Node->BlueSum / n), uint8_t(Node->GreenSum / n), uint8_t(Node->RedSum / n), 0}
                        : TRGBQuad{});
        return;
    }
    for (const gif::TOctreeNode* c : Node->Children)
        CollectLeaves(c, Out);
}
}  // namespace

std::vector<TRGBQuad> TColorQuantizer::CollectColors() const
{
    std::vector<TRGBQuad> out;
    CollectLeaves(Root, out);
    return out;
}

TLogPalette OptimizedPalette(gif::TDIBReader& Reader, int Colors, int ColorBits, bool WithSystemColors)
{
    TLogPalette p;
    int start = 0;
    if (WithSystemColors) {
        // The caller's count is ignored here: ten static colours at each end leave 236 of the 256
        // entries.
        Colors = 236;
        p.palNumEntries = 256;
        std::copy(SystemColors.begin(), SystemColors.begin() + 10, p.palPalEntry.begin());
        std::copy(SystemColors.begin() + 10, SystemColors.end(), p.palPalEntry.begin() + 246);
        start = 10;
    } else {
        Colors = std::clamp(Colors, 1, 256);
        p.palNumEntries = uint16_t(Colors);
    }
    TColorQuantizer q(Colors, ColorBits);
    q.ProcessImage(Reader);
    const std::vector<TRGBQuad> leaves = q.CollectColors();
    // The bound keeps the found colours out of entries 246 to 255 when the static colours are in
    // use. With fewer leaves than Colors, the entry count stays as set above.
    for (size_t i = 0; i < leaves.size() && int(i) < Colors; ++i)
        p.palPalEntry[start + i] = TPaletteEntry{leaves[i].rgbRed, leaves[i].rgbGreen, leaves[i].rgbBlue, 0};
    return p;
}

TLogPalette OptimizedPaletteOfBitmap(kv::TDIB& Bitmap, int Colors, int ColorBits, bool WithSystemColors)
{
    gif::TDIBReader reader(Bitmap, 24);
    return OptimizedPalette(reader, Colors, ColorBits, WithSystemColors);
}

// ---------------------------------------------------------------------------
// Colour reduction of a bitmap.

std::unique_ptr<kv::TDIB> ReduceBitmapColors(kv::TDIB& Bitmap, int ReductionKind, int DitherKind, int PaletteBits,
                                             const TLogPalette* Palette)
{
    auto result = std::make_unique<kv::TDIB>();
    // Method 0 keeps the true colours: the result is a 24-bit copy without a palette.
    if (ReductionKind == 0) {
        result->Assign(&Bitmap);
        if (!result->GetEmpty() && result->BitCount != 24)
            result->SetBitCount(24);
        return result;
    }
    // An unknown method yields an empty bitmap rather than an error; TGIFSubImage::AssignBitmap
    // notices it by the wrong size.
    if (ReductionKind < 0 || ReductionKind > 9 || DitherKind < 0 || DitherKind > 6)
        return result;
    // The reader comes first because methods 7 and 8 sample the pixels for their palette; the
    // mapping loop then reads the same rows again.
    gif::TDIBReader reader(Bitmap, 24);
    TLogPalette palette;
    std::unique_ptr<TColorLookup> lookup;
    switch (ReductionKind) {
    case 1: palette = DefaultSystemPalette(); break;
    case 2: palette = ScreenHalftonePalette(); break;
    case 3: palette = FourGreyPalette(); break;
    case 4:
        palette = BlackWhitePalette();
        lookup = std::make_unique<TMonochromeLookup>();
        break;
    case 5:
        palette = GreyRampPalette();
        lookup = std::make_unique<TGrayScaleLookup>();
        break;
    case 6:
        palette = CubePalette216();
        lookup = std::make_unique<TNetscapeColorLookup>();
        break;
    // PaletteBits is an exponent: 4 asks for 16 colours, 8 for 256.
    case 7: palette = OptimizedPalette(reader, 1 << std::clamp(PaletteBits, 0, 8), 8, false); break;
    case 8: palette = OptimizedPalette(reader, 256, 8, true); break;
    case 9:
        if (Palette)
            palette = *Palette;
        break;
    }
    // Palettes with a regular layout have brought their own lookup; the rest are searched for the
    // nearest colour.
    if (!lookup)
        lookup = std::make_unique<TFastColorLookup>(palette);
    // Method 9 without a palette ends here, before a lookup could read from an empty list.
    if (lookup->ColorCount == 0)
        return result;
    const int w = Bitmap.Width, h = Bitmap.Height;
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(DitherKind, w, lookup.get());
    gif::TDIBWriter writer(*result, &palette, w, h, 8);
    uint8_t r, g, b;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = reader.RowAddress(y);
        uint8_t* dst = writer.RowAddress(y);
        // The engine decides which pixel comes next, so x is read from Column and the loop works
        // for rows in both directions.
        while (engine->Column >= 0 && engine->Column < w) {
            const int x = engine->Column;
            const uint8_t* p = src + 3 * x;
            dst[x] = engine->MapPixel(p[2], p[1], p[0], r, g, b);
        }
        engine->StartNextRow();
    }
    // Called here so that a failure reaches the caller; the destructor would swallow it.
    writer.Finish();
    return result;
}

}  // namespace kv
