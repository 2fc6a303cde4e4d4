// Sprite detection over runs of non-background pixels joined by a union-find, and the helpers
// that turn surfaces into sheets and sprites back into surfaces.
#include "commands/sprextracts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "document/cgs.h"
#include "formats/anidoc.h"
#include "formats/backups.h"
#include "formats/openimage.h"
#include "formats/saveoption.h"
#include "platform/asciicase.h"
#include "platform/sysutils.h"
#include "raster/pixeltraits.h"
#include "services/langs.h"

namespace kv {

// Builds the value from the highest byte down, so the byte at the lowest address ends up in bits 0
// to 7: the bytes 33 22 11 give 0x112233. X and Y are not checked, and the pixel's row must
// already be in Data.
uint32_t TSpriteSheet::Pixel(int X, int Y) const
{
    // Widened to 64 bits before multiplying, since the pixel index of a large sheet can exceed an
    // int.
    const uint8_t* p = Data.data() + (int64_t(Y) * Width + X) * Bytes;
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

namespace {

// A horizontal run of non-background pixels [X0, X1] of row Y, chained into its area's list.
struct TRun {
    // Both ends are inclusive, so a run of one pixel has X0 equal to X1 and the length is X1 - X0
    // + 1.
    int32_t X0, X1, Y;
    // Index into runs_ of the area's next run, -1 at the end of the list. Indexes stay valid when
    // the vector grows, where pointers would not.
    int32_t Next;
};

// An area while it grows; only the root of a union-find set holds valid bounds and runs.
struct TArea {
    // Index into areas_; a root is its own parent.
    int32_t Parent;
    int32_t Left, Top, Right, Bottom;  // inclusive
    // Indexes into runs_. An area is created with a run in it, so neither is ever -1, and keeping
    // the tail lets two lists be joined without walking them.
    int32_t Head, Tail;                // the runs' list
};

// Works through the sheet once, row by row: each row is cut into runs, the runs are linked to
// those within reach, and an area is reported once the scan has moved too far down to extend it.
// Areas are numbered as their first pixel is met and a merge keeps the lower number, so walking
// areas_ by index gives the order of first pixels. An object serves one Run, because runs_, areas_
// and the counters are not reset.
class TDetector {
public:
    // Keeps references only, so the sheet, the arguments and the callback must outlive the
    // detector.
    TDetector(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args, const TSpriteFound& Found)
        : sheet_(Sheet), args_(Args), found_(Found)
    {
    }

    // The runs of row Y into runs_; the row's background test is specialised per pixel size.
    void ScanRow(int Y)
    {
        // The pixel size is settled here once per row, so the loop over the pixels does not test
        // it again.
        switch (Mode()) {
        case 1: ScanRowWith<1>(Y); break;
        case 2: ScanRowWith<2>(Y); break;
        case 3: ScanRowWith<3>(Y); break;
        case 4: ScanRowWith<4>(Y); break;
        default: ScanAlphaRow(Y); break;
        }
    }

    // Joins the runs of row Y with those of the rows above that are at most Distance away,
    // and with the run before it in the row.
    void LinkRow(int Y)
    {
        const int d = args_.Distance;
        const int first = rowStart_[Y], last = int(runs_.size());
        // Rows above the sheet do not exist, so the first rows look back fewer than Distance rows.
        const int back = std::min(d, Y);
        // One cursor per row looked back at, each starting at that row's first run.
        for (int k = 1; k <= back; ++k)
            cursor_[k] = rowStart_[Y - k];
        for (int r = first; r < last; ++r) {
            const TRun& run = runs_[r];
            int area = -1;
            // The difference of the two ends is compared, not the gap between them: runs ending at
            // 4 and starting at 7 differ by 3 and join from a distance of 3 on. The owner noted
            // for the earlier run may have been merged away since, hence Find.
            if (d > 0 && r > first && run.X0 - runs_[r - 1].X1 <= d)
                area = Find(runOwner_[r - 1]);
            for (int k = 1; k <= back; ++k) {
                int& c = cursor_[k];
                const int end = rowStart_[Y - k + 1];
                // Runs are sorted by column, so one that ends too far left of this run is also too
                // far left of the runs after it. The cursor therefore never moves back.
                while (c < end && runs_[c].X1 < run.X0 - d)
                    ++c;
                // Walks on with q and leaves the cursor in place, because a wide run above can
                // also touch the next run of this row. With a distance of 1 a run [5, 6] meets
                // anything above it that covers a column from 4 to 7, so diagonal neighbours
                // count.
                for (int q = c; q < end && runs_[q].X0 <= run.X1 + d; ++q)
                    area = area < 0 ? Find(runOwner_[q]) : Union(area, runOwner_[q]);
            }
            // Nothing is in reach, so the run starts an area with itself as parent, bounds and
            // whole list.
            if (area < 0) {
                area = int(areas_.size());
                areas_.push_back({area, run.X0, run.Y, run.X1, run.Y, r, r});
            } else {
                // area is a root here, as it came from Find or Union. Top needs no update, since
                // rows arrive from the top down.
                TArea& a = areas_[area];
                a.Left = std::min(a.Left, run.X0);
                a.Right = std::max(a.Right, run.X1);
                a.Bottom = std::max(a.Bottom, run.Y);
                runs_[a.Tail].Next = r;
                a.Tail = r;
            }
            // Pushed for each run in turn, which keeps runOwner_ parallel to runs_. The number may
            // go stale after a later Union and has to pass through Find before use.
            runOwner_.push_back(area);
        }
    }

    // Reports, in the order of their first pixels, the areas no row from Y on can join.
    void ReportFinished(int Y)
    {
        while (nextReport_ < int(areas_.size())) {
            const TArea& a = areas_[nextReport_];
            // Areas that were merged into another are passed over; their runs are reported with
            // the root.
            if (a.Parent == nextReport_) {
                // Stops instead of skipping ahead, so a finished area waits behind an unfinished
                // earlier one and the order holds. With Bottom 10 and a distance of 2, row 12
                // could still join the area, so it is reported when Y is 13. The sum is 64-bit.
                if (int64_t(a.Bottom) + args_.Distance >= Y)
                    return;
                Report(a);
            }
            // Never steps back. That is sound because a reported area is out of reach of the
            // remaining rows and can no longer change.
            ++nextReport_;
        }
    }

    void Run(const TSpriteProgress& Progress)
    {
        const int h = sheet_.Height;
        // One entry more than there are rows, so that the entry after a row's own always marks the
        // end of its runs.
        rowStart_.assign(size_t(h) + 1, 0);
        // Slot 0 stays unused, as LinkRow counts the rows above from 1.
        cursor_.assign(size_t(std::min(args_.Distance, h)) + 1, 0);
        int lastPercent = -1;
        for (int y = 0; y < h; ++y) {
            // Comes before the progress call, so the areas completed by the previous rows are
            // delivered even if the caller aborts now.
            ReportFinished(y);
            if (Progress) {
                // At a height of 480, rows 0 to 4 give 0 and row 5 gives 1, so equal percents are
                // reported once. The value stays below 100 inside the loop.
                const int percent = int(int64_t(y) * 100 / h);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    bool abort = false;
                    Progress(percent, abort);
                    // Leaves without the final report: areas still open are dropped and 100 is not
                    // announced.
                    if (abort)
                        return;
                }
            }
            rowStart_[y] = int(runs_.size());
            ScanRow(y);
            rowStart_[y + 1] = int(runs_.size());
            LinkRow(y);
        }
        // A row number beyond any sheet makes the remaining areas count as finished.
        ReportFinished(INT32_MAX);
        if (Progress) {
            bool abort = false;
            Progress(100, abort);
        }
    }

private:
    // 1 to 4: the key over pixels of that many bytes; 0: the alpha bytes.
    int Mode() const
    {
        // Without alpha bytes the fourth byte of the value is the alpha (always 0 below 4 bytes).
        if (!args_.Key.ByAlpha || sheet_.Alpha.empty())
            return sheet_.Bytes;
        // Chosen only when the sheet carries alpha bytes; they then take precedence over the
        // fourth byte of a 4-byte pixel.
        return 0;
    }

    void AddRun(int X0, int X1, int Y)
    {
        // At distance 0 LinkRow joins nothing, so each pixel must be a run of its own to become an
        // area of its own. Otherwise neighbours in a row would stay together.
        if (args_.Distance > 0) {
            runs_.push_back({X0, X1, Y, -1});
            return;
        }
        for (int x = X0; x <= X1; ++x)
            runs_.push_back({x, x, Y, -1});
    }

    // The runs of row Y of the pixels for which Background(x) is false.
    template <typename TBackground>
    void ScanRuns(int Y, const TBackground& Background)
    {
        const int w = sheet_.Width;
        // Column where the open run began, -1 while on background.
        int start = -1;
        for (int x = 0; x < w; ++x) {
            const bool background = Background(x);
            if (!background && start < 0)
                start = x;
            else if (background && start >= 0) {
                AddRun(start, x - 1, Y);
                start = -1;
            }
        }
        // A run that reaches the right edge meets no background pixel to close it.
        if (start >= 0)
            AddRun(start, w - 1, Y);
    }

    template <int Bytes>
    void ScanRowWith(int Y)
    {
        const uint8_t* row = sheet_.Data.data() + int64_t(Y) * sheet_.Width * Bytes;
        // ByAlpha over 4-byte pixels is the key 0 under the mask of the fourth byte.
        const uint32_t mask = args_.Key.ByAlpha ? 0xFF000000u : args_.Key.Mask;
        // The key is masked like the pixel. Otherwise a key with bits outside the mask could never
        // match.
        const uint32_t key = args_.Key.ByAlpha ? 0u : args_.Key.Value & mask;
        ScanRuns(Y, [&](int X) {
            const uint8_t* p = row + int64_t(X) * Bytes;
            uint32_t v = p[0];
            if constexpr (Bytes >= 2)
                v |= uint32_t(p[1]) << 8;
            if constexpr (Bytes >= 3)
                v |= uint32_t(p[2]) << 16;
            if constexpr (Bytes >= 4)
                v |= uint32_t(p[3]) << 24;
            return (v & mask) == key;
        });
    }

    void ScanAlphaRow(int Y)
    {
        const uint8_t* row = sheet_.Alpha.data() + int64_t(Y) * sheet_.Width;
        ScanRuns(Y, [&](int X) { return row[X] == 0; });
    }

    int Find(int A)
    {
        int root = A;
        // Two passes: the first finds the root, the second points the nodes on the way straight at
        // it, so later lookups are short.
        while (areas_[root].Parent != root)
            root = areas_[root].Parent;
        while (areas_[A].Parent != root) {
            const int next = areas_[A].Parent;
            areas_[A].Parent = root;
            A = next;
        }
        return root;
    }

    // The earlier area (the one whose first pixel comes first) takes over the later one.
    int Union(int RootA, int B)
    {
        // RootA must already be a root, while B may be any area number. Equal roots return early,
        // since appending a list to itself would make it endless.
        int rootB = Find(B);
        if (rootB == RootA)
            return RootA;
        int keep = std::min(RootA, rootB), gone = std::max(RootA, rootB);
        TArea& k = areas_[keep];
        TArea& g = areas_[gone];
        g.Parent = keep;
        k.Left = std::min(k.Left, g.Left);
        k.Top = std::min(k.Top, g.Top);
        k.Right = std::max(k.Right, g.Right);
        k.Bottom = std::max(k.Bottom, g.Bottom);
        // The later area's list is hooked on whole, so a list is not necessarily sorted by row.
        // The bounds and runs left in the absorbed area are no longer read.
        runs_[k.Tail].Next = g.Head;
        k.Tail = g.Tail;
        return keep;
    }

    void Report(const TArea& A)
    {
        // The bounds are inclusive, hence the 1 added here and to the right and bottom of the
        // rectangle below.
        const int w = A.Right - A.Left + 1, h = A.Bottom - A.Top + 1;
        // An area is dropped only if it falls short both ways. With minimums of 8 and 8, a line of
        // 3 x 20 is kept and a 7 x 7 spot is not; a dropped area uses up no index.
        if (w < args_.MinWidth && h < args_.MinHeight)
            return;
        const TRect r = Rect(A.Left, A.Top, A.Right + 1, A.Bottom + 1);
        if (!args_.WantPixels) {
            found_(index_++, r, nullptr);
            return;
        }
        const int bytes = sheet_.Bytes;
        image_.Width = w;
        image_.Height = h;
        image_.Bytes = bytes;
        image_.Data.resize(size_t(w) * h * bytes);
        // The whole rectangle starts as background, low byte first. Pixels of other areas that
        // reach into the rectangle therefore do not show up in this sprite.
        for (size_t i = 0; i < image_.Data.size(); i += bytes)
            for (int b = 0; b < bytes; ++b)
                image_.Data[i + b] = uint8_t(args_.Key.Value >> (8 * b));
        image_.Alpha.assign(sheet_.Alpha.empty() ? 0 : size_t(w) * h, 0);
        // Copies only the area's own runs, which works in any order because each run carries its
        // row.
        for (int r2 = A.Head; r2 >= 0; r2 = runs_[r2].Next) {
            const TRun& run = runs_[r2];
            const int64_t from = int64_t(run.Y) * sheet_.Width + run.X0;
            const int64_t to = int64_t(run.Y - A.Top) * w + (run.X0 - A.Left);
            const int n = run.X1 - run.X0 + 1;
            std::memcpy(image_.Data.data() + to * bytes, sheet_.Data.data() + from * bytes, size_t(n) * bytes);
            if (!image_.Alpha.empty())
                std::memcpy(image_.Alpha.data() + to, sheet_.Alpha.data() + from, size_t(n));
        }
        found_(index_++, r, &image_);
    }

    const TSpriteSheet& sheet_;
    const TSpriteDetectArgs& args_;
    const TSpriteFound& found_;
    std::vector<TRun> runs_;
    std::vector<int32_t> runOwner_;  // the area each run was first given
    std::vector<TArea> areas_;
    // Index in runs_ of each row's first run.
    std::vector<int> rowStart_;
    // Position in each row above during LinkRow, kept as a member to avoid an allocation per row.
    std::vector<int> cursor_;
    int nextReport_ = 0;
    int index_ = 0;
    // Reused for one area after another, so a callback that wants to keep the pixels has to copy
    // them.
    TSpriteImage image_;
};

}  // namespace

void DetectSprites(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args, const TSpriteFound& Found,
                   const TSpriteProgress& Progress)
{
    if (!Found || Sheet.Width <= 0 || Sheet.Height <= 0)
        return;
    // The scans index the buffers without checks, so the sizes must match exactly. A sheet that is
    // only partly filled is refused here too.
    if (Sheet.Bytes < 1 || Sheet.Bytes > 4 || Sheet.Data.size() != size_t(Sheet.Width) * Sheet.Height * Sheet.Bytes ||
        (!Sheet.Alpha.empty() && Sheet.Alpha.size() != size_t(Sheet.Width) * Sheet.Height))
        throw EInvalidArgument("The sprite sheet's pixels do not match its size.");
    // The detector refers to this copy, which lives until Run returns. The clamp turns a negative
    // distance into 0 and keeps sums such as X1 + d from overflowing when a huge distance is
    // given.
    TSpriteDetectArgs args = Args;
    // Rows further apart than the sheet is high never meet.
    args.Distance = std::clamp(args.Distance, 0, std::max(Sheet.Width, Sheet.Height));
    TDetector(Sheet, args, Found).Run(Progress);
}

int SpriteSheetDepth(int Depth) { return Depth < 8 ? 8 : Depth; }

TSpriteSheet StartSpriteSheet(const TDIBSurface& Surface)
{
    TSpriteSheet s;
    if (Surface.GetEmpty())
        return s;
    const int bits = Surface.BitCount;
    s.Width = Surface.Width;
    s.Height = Surface.Height;
    s.Bytes = bits < 8 ? 1 : bits / 8;
    s.Data.reserve(size_t(s.Width) * s.Height * s.Bytes);
    // The reserved capacity is also a signal: Alpha is still empty, and CopySpriteSheetRows takes
    // a capacity of 0 to mean that no alpha is wanted. Copying a vector need not keep its
    // capacity, so an unfinished sheet should be moved, not copied.
    if (Surface.GetAlphaPlane())
        s.Alpha.reserve(size_t(s.Width) * s.Height);
    return s;
}

int SpriteSheetRowsDone(const TSpriteSheet& Sheet)
{
    // Progress is derived from the size of Data, with no counter to keep in step. A sheet with no
    // width counts as complete at once, which also avoids dividing by zero.
    const size_t row = size_t(Sheet.Width) * size_t(Sheet.Bytes);
    return row == 0 ? Sheet.Height : int(Sheet.Data.size() / row);
}

void CopySpriteSheetRows(const TDIBSurface& Surface, TSpriteSheet& Sheet, int Rows)
{
    if (Surface.GetEmpty() || Sheet.Width != Surface.Width || Sheet.Height != Surface.Height)
        return;
    const int from = SpriteSheetRowsDone(Sheet);
    // A negative Rows copies nothing, and the 64-bit sum lets a caller pass a very large count to
    // get all the rest.
    const int to = int(std::min<int64_t>(int64_t(from) + std::max(Rows, 0), Sheet.Height));
    const int bits = Surface.BitCount;
    const size_t rowBytes = size_t(Sheet.Width) * Sheet.Bytes;
    TRowsInUse pin(Surface);
    for (int y = from; y < to; ++y) {
        const uint8_t* row = Surface.GetScanLineReadOnly(y);
        if (bits >= 8) {
            Sheet.Data.insert(Sheet.Data.end(), row, row + rowBytes);
            continue;
        }
        Sheet.Data.resize(Sheet.Data.size() + rowBytes);
        // Data held exactly y rows before the resize, so this is the start of the bytes just
        // added.
        uint8_t* out = Sheet.Data.data() + int64_t(y) * int64_t(rowBytes);
        // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4
        // bits, x = 3 is the low half of byte 1.
        for (int x = 0; x < Sheet.Width; ++x)
            out[x] = bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    }
    const TDIBSurface* alpha = Surface.GetAlphaPlane();
    if (!alpha || Sheet.Alpha.capacity() == 0)
        return;
    TRowsInUse pinAlpha(*alpha);
    // Covers the same rows as the loop above, so Alpha stays level with Data and one row count
    // serves both.
    for (int y = from; y < to; ++y) {
        const uint8_t* a = alpha->GetScanLineReadOnly(y);
        Sheet.Alpha.insert(Sheet.Alpha.end(), a, a + Sheet.Width);
    }
}

TSpriteSheet SpriteSheetOf(const TDIBSurface& Surface)
{
    TSpriteSheet s = StartSpriteSheet(Surface);
    CopySpriteSheetRows(Surface, s, s.Height);
    return s;
}

TSpriteKey SpriteKeyOf(const TSpriteSheet& Sheet, int Source)
{
    TSpriteKey k;
    // Value stays 0 here, which is what the detector then writes into the pixels of a sprite's
    // rectangle that are not its own.
    if (Source == 0) {
        k.ByAlpha = true;
        k.Mask = 0xFF000000;
        return k;
    }
    if (Sheet.Width <= 0 || Sheet.Height <= 0)
        return k;
    // Sources 2 and 4 take the right column, 3 and 4 the bottom row. The bottom corners need a
    // sheet whose rows have all arrived.
    const int x = Source == 2 || Source == 4 ? Sheet.Width - 1 : 0;
    const int y = Source >= 3 ? Sheet.Height - 1 : 0;
    k.Value = Sheet.Pixel(x, y);
    return k;
}

int DefaultSpriteKeySource(const TDIBSurface& Surface) { return Surface.HasAlphaPlane() ? 0 : 1; }

bool CompareReadingOrder(const TRect& A, const TRect& B)
{
    // Bottom is exclusive, so rectangles that only touch do not overlap. Three can form a circle:
    // with rows 0-10 at left 20, rows 5-15 at left 10 and rows 12-20 at left 0, the third precedes
    // the second, the second the first, and the first the third.
    if (A.Top < B.Bottom && B.Top < A.Bottom)
        return A.Left < B.Left;
    return A.Top < B.Top;
}

std::vector<int> SortReadingOrder(const std::vector<TRect>& Rects)
{
    std::vector<int> order(Rects.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes so that the caller can move larger records along. Rectangles that overlap
    // vertically and share a left edge tie and keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return CompareReadingOrder(Rects[A], Rects[B]); });
    return order;
}

void SpriteImageToSurface(const TSpriteImage& Image, int Depth, const TColorTable& Palette, TDIBSurface& Surface)
{
    Surface.SetSize(Image.Width, Image.Height, SpriteSheetDepth(Depth));
    Surface.ColorTable = Palette;
    Surface.ApplyColorTable();
    // Image.Bytes has to be the pixel size of the depth set above, because whole rows are copied
    // without conversion.
    const size_t rowBytes = size_t(Image.Width) * Image.Bytes;
    for (int y = 0; y < Image.Height; ++y)
        std::memcpy(Surface.GetScanLine(y), Image.Data.data() + y * rowBytes, rowBytes);
    if (Image.Alpha.empty()) {
        // The surface may come from an earlier use, so a plane it still has must go.
        Surface.FreeAlphaPlane();
        return;
    }
    Surface.CreateAlphaPlane();
    TDIBSurface& alpha = *Surface.GetAlphaPlane();
    for (int y = 0; y < Image.Height; ++y)
        std::memcpy(alpha.GetScanLine(y), Image.Alpha.data() + size_t(y) * Image.Width, size_t(Image.Width));
}

void LoadSpriteSourceFile(const std::string& FileName, TDIBSurface& Source)
{
    TFrameList doc;
    doc.QuietLoad = true;
    TSaveOption option;
    LoadFromImageFile(doc, FileName, option, nullptr, false);
    if (doc.GetCount() == 0)
        throw EReadError("The file holds no image: " + FileName);
    // Takes the layer's own surface and not the frame's composite.
    Source.AssignDIB(*doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface());
}

std::string SpriteRectText(const TRect& R)
{
    // Four numbers of at most 11 characters, five fixed ones and the terminator take 50 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d) %dx%d", R.Left, R.Top, R.Width(), R.Height());
    return text;
}

}  // namespace kv

// ---- The extraction window's rules

namespace kv {

namespace {

TRowFormat SpriteRowFormat(int Depth, const uint32_t* Lut)
{
    TRowFormat f;
    // SpriteSheetDepth leaves 15 as it is, so it is turned into 16 here; Green6 then tells the two
    // 16-bit layouts apart.
    f.Bits = Depth == 15 ? 16 : SpriteSheetDepth(Depth);
    f.Green6 = Depth == 16;
    // Only the pointer is kept, so the table has to outlive the format.
    f.Lut = Lut;
    return f;
}

// Applies the detector's background rule to a cut-out sprite. Pixels in the rectangle that are not
// the sprite's were filled with the key value and alpha 0, so they count as transparent in either
// mode.
bool SpritePixelTransparent(const TSpriteImage& Image, const TSpriteKey& Key, size_t Index)
{
    if (Key.ByAlpha)
        return Image.Alpha.empty() ? Image.Bytes == 4 && Image.Data[Index * 4 + 3] == 0 : Image.Alpha[Index] == 0;
    uint32_t v = 0;
    for (int b = Image.Bytes - 1; b >= 0; --b)
        v = (v << 8) | Image.Data[Index * Image.Bytes + b];
    return (v & Key.Mask) == (Key.Value & Key.Mask);
}

}  // namespace

TSpriteThumb MakeSpriteThumbnail(const TSpriteImage& Image, int Depth, const TColorTable& Palette,
                                 const TSpriteKey& Key, uint32_t WindowColour)
{
    constexpr int side = TSpriteThumb::Side;
    TSpriteThumb t;
    t.Rgb.resize(size_t(side) * side * 3);
    for (size_t i = 0; i < size_t(side) * side; ++i) {
        t.Rgb[i * 3] = uint8_t(WindowColour >> 16);
        t.Rgb[i * 3 + 1] = uint8_t(WindowColour >> 8);
        t.Rgb[i * 3 + 2] = uint8_t(WindowColour);
    }
    // Everything starts transparent, and only thumbnail pixels that receive a colour are cleared
    // to 0. An empty image thus gives a plain square in the window colour.
    t.Mask.assign(size_t(side) * side, 1);
    const int w = Image.Width, h = Image.Height;
    if (w <= 0 || h <= 0)
        return t;
    uint32_t lut[256];
    ColorTableValues(Palette, lut);
    const TRowFormat format = SpriteRowFormat(Depth, lut);
    std::vector<uint32_t> colours(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        DecodeRowAt(Image.Data.data() + size_t(y) * w * Image.Bytes, w, format, colours.data() + size_t(y) * w);
    // The tighter side decides. A 96 x 24 sprite gets min(2, 0.5) = 0.5, so it becomes 48 x 12 and
    // starts 18 rows down. Small sprites are enlarged by the same rule.
    const double scale = std::min(double(side) / h, double(side) / w);
    // A very long, thin sprite would round to 0 on its short side, so at least one row or column
    // is kept.
    const int tw = std::max(1, int(w * scale)), th = std::max(1, int(h * scale));
    const int ox = (side - tw) / 2, oy = (side - th) / 2;
    // Each thumbnail pixel is the average of the opaque source pixels under it (the nearest
    // one when the sprite is enlarged); it is transparent when none of them is opaque.
    for (int ty = 0; ty < th; ++ty) {
        // Maps the thumbnail row back to a half-open range of source rows. When enlarging, the
        // range can be empty, and the max then widens it to a single row.
        const int y0 = int(int64_t(ty) * h / th), y1 = std::max(y0 + 1, int(int64_t(ty + 1) * h / th));
        for (int tx = 0; tx < tw; ++tx) {
            const int x0 = int(int64_t(tx) * w / tw), x1 = std::max(x0 + 1, int(int64_t(tx + 1) * w / tw));
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const size_t i = size_t(y) * w + x;
                    // Background pixels are left out of the average, so the key colour does not
                    // bleed into the sprite's edges.
                    if (SpritePixelTransparent(Image, Key, i))
                        continue;
                    r += colours[i] >> 16 & 255, g += colours[i] >> 8 & 255, b += colours[i] & 255, ++n;
                }
            if (n == 0)
                continue;
            const size_t o = size_t(oy + ty) * side + ox + tx;
            t.Rgb[o * 3] = uint8_t(r / n), t.Rgb[o * 3 + 1] = uint8_t(g / n), t.Rgb[o * 3 + 2] = uint8_t(b / n);
            t.Mask[o] = 0;
        }
    }
    return t;
}

TExtractThread::TExtractThread(TExtractRequest Request, TProgress Progress, TDone Done)
    : request_(std::move(Request)), progress_(std::move(Progress)), done_(std::move(Done))
{
    // Must be set before the thread starts, as Detect reads it without a lock. It does not change
    // afterwards, so KeyValue and AlphaMode can be asked while the detection runs.
    key_ = SpriteKeyOf(request_.Sheet, request_.Source);
    thread_ = std::thread([this] { Detect(); });
}

TExtractThread::~TExtractThread()
{
    // The thread uses this object's members, so it has to end before they are destroyed. Setting
    // the flag first keeps the wait down to about a row's work.
    Terminate();
    if (thread_.joinable())
        thread_.join();
}

void TExtractThread::Detect()
{
    std::vector<TExtractedSprite> found;
    try {
        TSpriteDetectArgs a;
        a.Key = key_;
        a.Distance = request_.Distance;
        a.MinWidth = request_.MinWidth;
        a.MinHeight = request_.MinHeight;
        // Makes the detector pass an image with each area, which the callback below relies on when
        // it dereferences the pointer.
        a.WantPixels = true;
        DetectSprites(
            request_.Sheet, a,
            [&](int, const TRect& R, const TSpriteImage* Image) {
                TExtractedSprite s;
                s.Rect = R;
                // A copy is needed because the detector overwrites its image for the next area.
                s.Image = *Image;
                s.Thumb = MakeSpriteThumbnail(s.Image, request_.Depth, request_.Palette, key_, request_.WindowColour);
                found.push_back(std::move(s));
            },
            [&](int Percent, bool& Abort) {
                // Polled before a row whenever the percent has changed. Once termination is asked
                // for, Progress is not called again.
                Abort = terminated_;
                if (!Abort && progress_)
                    progress_(Percent);
            });
    } catch (...) {
        // An error ends the detection quietly with what was found so far.
    }
    std::vector<TRect> rects;
    rects.reserve(found.size());
    for (const TExtractedSprite& s : found)
        rects.push_back(s.Rect);
    // The detector delivers by first pixel; this puts the sprites in reading order, moving each
    // one once.
    for (int i : SortReadingOrder(rects))
        results_.push_back(std::move(found[size_t(i)]));
    // Runs last, when results_ is complete. It is outside the try block, so an exception from Done
    // would leave the thread function and end the process.
    if (done_)
        done_();
}

std::vector<TExtractedSprite> TExtractThread::TakeResults()
{
    // Must not be called from Progress or Done: they run on this very thread, which cannot join
    // itself. After the join no lock is needed to read results_.
    if (thread_.joinable())
        thread_.join();
    // The results are moved out, so a second call returns an empty list.
    return std::move(results_);
}

std::unique_ptr<TDIBSurface> SpriteSurfaceOf(const TExtractedSprite& Sprite, int Depth, const TColorTable& Palette)
{
    auto s = std::make_unique<TDIBSurface>();
    TSpriteImage image = Sprite.Image;
    if (Depth == 32) {
        // A 32-bit sprite becomes 24 bits with its fourth byte as alpha plane.
        TSpriteImage rgb;
        rgb.Width = image.Width, rgb.Height = image.Height, rgb.Bytes = 3;
        const size_t n = size_t(image.Width) * image.Height;
        rgb.Data.resize(n * 3);
        rgb.Alpha.resize(n);
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(&rgb.Data[i * 3], &image.Data[i * 4], 3);
            // Separate alpha bytes win over the fourth byte of the pixel, as in the detector.
            rgb.Alpha[i] = image.Alpha.empty() ? image.Data[i * 4 + 3] : image.Alpha[i];
        }
        image = std::move(rgb);
        // The pixels now have three bytes, and the depth must agree for the row copy in
        // SpriteImageToSurface.
        Depth = 24;
    }
    SpriteImageToSurface(image, Depth, Palette, *s);
    return s;
}

void MakeAlphaKeyedCopy(const TDIBSurface& Sprite, uint32_t Key, bool AlphaMode, TDIBSurface& Copy)
{
    Copy.AssignDIB(Sprite);
    // In alpha mode an existing plane is already the answer. Without one, the loop below sets 255
    // everywhere and the key plays no part.
    if (AlphaMode && Copy.HasAlphaPlane())
        return;
    // Asked of Sprite, since Copy is about to get a plane in any case. It decides whether alpha
    // outside the key colour is kept or set to 255.
    const bool own = Sprite.HasAlphaPlane();
    if (!own)
        Copy.CreateAlphaPlane();
    TDIBSurface& alpha = *Copy.GetAlphaPlane();
    for (int y = 0; y < Copy.Height; ++y)
        for (int x = 0; x < Copy.Width; ++x) {
            // Only the low three bytes are compared, so a fourth byte in either value cannot
            // prevent a match.
            if (AlphaMode || (Copy.GetPixel(x, y) & 0xFFFFFF) == (Key & 0xFFFFFF))
                alpha.SetPixel(x, y, AlphaMode ? 255 : 0);
            else if (!own)
                alpha.SetPixel(x, y, 255);
        }
}

int MergeSprites(std::vector<TSprite>& Sprites, const std::vector<int>& Selected, uint32_t Key)
{
    std::vector<int> chosen;
    // Indexes out of range, unchecked sprites and sprites without a surface are ignored. Selected
    // must not name an index twice, since each chosen entry after the first is erased below.
    for (int i : Selected)
        if (i >= 0 && i < int(Sprites.size()) && Sprites[size_t(i)].Checked && Sprites[size_t(i)].Surface)
            chosen.push_back(i);
    if (chosen.size() < 2)
        return -1;
    TRect u = Sprites[size_t(chosen[0])].Rect;
    for (int i : chosen) {
        const TRect& r = Sprites[size_t(i)].Rect;
        // Rectangles (0,0,10,10) and (20,5,30,15) give (0,0,30,15), and the second sprite is then
        // drawn at x 20, y 5.
        u = Rect(std::min(u.Left, r.Left), std::min(u.Top, r.Top), std::max(u.Right, r.Right), std::max(u.Bottom, r.Bottom));
    }
    if (u.IsEmpty())
        return -1;
    const int target = chosen[0];
    const TDIBSurface& first = *Sprites[size_t(target)].Surface;
    // Built apart from the target, whose old surface is still needed as a source for the drawing
    // below.
    auto merged = std::make_unique<TDIBSurface>();
    merged->AssignDIB(first);
    merged->SetSize(u.Width(), u.Height(), first.GetColorDepth());
    merged->ColorTable = first.ColorTable;
    merged->ApplyColorTable();
    // Parts of the union that no sprite covers stay at the key colour and so remain background.
    merged->FillRect(Rect(0, 0, u.Width(), u.Height()), Key);
    if (first.HasAlphaPlane()) {
        merged->CreateAlphaPlane();
        merged->ClearAlphaPlane();
    } else {
        merged->FreeAlphaPlane();
    }
    // Drawn from last to first, so where sprites overlap the first selected one ends up on top.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const TSprite& s = Sprites[size_t(*it)];
        const TRect src = Rect(0, 0, s.Surface->Width, s.Surface->Height);
        const int x = s.Rect.Left - u.Left, y = s.Rect.Top - u.Top;
        // Alpha is merged only when both sides have a plane; in all other cases the key colour
        // marks what to leave out.
        if (merged->HasAlphaPlane() && s.Surface->HasAlphaPlane())
            merged->DrawLayer(x, y, *s.Surface, src, nullptr, true);
        else
            merged->DrawTransparent(x, y, *s.Surface, src, Key);
    }
    // Frees the target's old surface, so first must not be used from here on.
    Sprites[size_t(target)].Surface = std::move(merged);
    Sprites[size_t(target)].Rect = u;
    Sprites[size_t(target)].Checked = true;
    // The others go, from the back so that the indexes stay valid.
    std::vector<int> gone(chosen.begin() + 1, chosen.end());
    std::sort(gone.rbegin(), gone.rend());
    int result = target;
    for (int i : gone) {
        Sprites.erase(Sprites.begin() + i);
        // Each removal in front of the target shifts it down by one: with target 5 and the others
        // at 2 and 7, the result is 4.
        if (i < result)
            --result;
    }
    return result;
}

void FillSpriteDocument(TFrameList& Document, const std::vector<TSprite>& Sprites, int Index, int AlignX, int AlignY,
                        uint32_t Key, bool AlphaMode, TColor BackgroundColor)
{
    // Index counts within this list, not within Sprites. ExportSprites counts with the same
    // condition, and the two have to stay alike.
    std::vector<const TSprite*> candidates;
    for (const TSprite& s : Sprites)
        if (s.Checked && s.Surface)
            candidates.push_back(&s);
    // Returns before Document is cleared, so it keeps its contents when there is nothing to fill
    // in.
    if (candidates.empty() || Index >= int(candidates.size()))
        return;
    int w = 0, h = 0;
    if (Index < 0) {
        for (const TSprite* s : candidates)
            w = std::max(w, s->Surface->Width), h = std::max(h, s->Surface->Height);
    } else {
        w = candidates[size_t(Index)]->Surface->Width;
        h = candidates[size_t(Index)]->Surface->Height;
    }
    const TDIBSurface& firstSprite = *Sprites.front().Surface;
    const int depth = firstSprite.GetColorDepth();
    Document.Clear();
    Document.BGColor = BackgroundColor;
    auto offset = [](int Align, int Canvas, int Sprite) {
        // Centring rounds down, so a 7 wide sprite on a canvas of 10 starts at 1 and has the spare
        // column on its right.
        return Align == 0 ? 0 : Align == 1 ? (Canvas - Sprite) / 2 : Canvas - Sprite;
    };
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (Index >= 0 && int(k) != Index)
            continue;
        const TDIBSurface& sprite = *candidates[k]->Surface;
        TFrame& f = *Document.AddFrame(Document.GetCount() > 0);
        f.Name = Format("Frame%d", Document.GetCount());
        // Size, depth and palette are set with the first frame only.
        if (Document.GetCount() == 1) {
            f.Layers->SetSize(w, h, depth);
            if (depth <= 8) {
                TDIBSurface& base = *f.Layers->Base->Surface;
                base.ColorTable = firstSprite.ColorTable;
                base.ApplyColorTable();
                f.Layers->SyncLayerPalettes();
            }
        }
        TCustomLayer& layer = *f.Layers->GetRealLayer(0);
        TDIBSurface& s = *layer.GetSurface();
        // The canvas can be larger than the sprite, and the margin has to read as background.
        s.FillRect(Rect(0, 0, w, h), Key);
        const int x = offset(AlignX, w, sprite.Width), y = offset(AlignY, h, sprite.Height);
        const TRect src = Rect(0, 0, sprite.Width, sprite.Height);
        if (sprite.HasAlphaPlane()) {
            s.CreateAlphaPlane();
            s.ClearAlphaPlane();
            layer.SetAlphaOn(true);
            // In alpha mode colours and alpha are copied as they are. Otherwise pixels of the key
            // colour are first made transparent in a copy, which is then drawn by its alpha.
            if (AlphaMode) {
                s.DrawDIBRect(x, y, sprite, src);
                s.GetAlphaPlane()->DrawDIBRect(x, y, *sprite.GetAlphaPlane(), src);
            } else {
                TDIBSurface keyed;
                MakeAlphaKeyedCopy(sprite, Key, false, keyed);
                s.DrawLayer(x, y, keyed, src, nullptr, true);
            }
        } else {
            s.DrawDIBRect(x, y, sprite, src);
            // Without an alpha plane the key colour itself marks transparency in the frame.
            f.TransColor = Key;
        }
        f.Layers->Dirty = true;
        // Comes last, when the layer's pixels and alpha and the frame's TransColor are in place.
        f.Layers->UpdateComposite();
    }
}

bool SpritePrefixValid(const std::string& Prefix)
{
    // Two dots are refused anywhere, so "a..b" fails as well; an empty prefix passes.
    return Prefix.find('/') == std::string::npos && Prefix.find('\\') == std::string::npos &&
           Prefix.find("..") == std::string::npos;
}

std::string SpriteFileName(const std::string& Folder, const std::string& Prefix, int64_t Number, int Digits,
                           const std::string& Ext)
{
    std::string n = std::to_string(Number < 0 ? -Number : Number);
    // Padding is applied to the digits before the sign is added: with 3 digits, 7 gives "007", -7
    // gives "-007" and 1234 stays as it is.
    if (Digits >= 2 && int(n.size()) < Digits)
        n.insert(0, size_t(Digits) - n.size(), '0');
    if (Number < 0)
        n.insert(0, "-");
    return Folder + Prefix + n + Ext;
}

TSpriteExportResult ExportSprites(const std::vector<TSprite>& Sprites, const TSpriteExportArgs& Args)
{
    TSpriteExportResult r;
    if (!SpritePrefixValid(Args.Prefix)) {
        r.Error = MessageText("SpritePrefixInvalid");
        return r;
    }
    std::string type = Args.Ext;
    // The writer gets the type without its dot, while the file name uses Ext exactly as given.
    if (!type.empty() && type[0] == '.')
        type.erase(0, 1);
    int checked = 0;
    for (const TSprite& s : Sprites)
        checked += s.Checked && s.Surface ? 1 : 0;
    for (int k = 0; k < checked; ++k) {
        const std::string file = SpriteFileName(Args.Folder, Args.Prefix, Args.StartNumber + k, Args.Digits, Args.Ext);
        try {
            // Runs before anything is written to the file. When the backup or the writer declines,
            // the export ends with Error empty, and Files tells how far it got.
            if (!BackupFile(file, Args.BackupFolder, Args.BackupGenerations))
                return r;
            TFrameList doc;
            // Builds a document holding just the k-th checked sprite, so the canvas is that
            // sprite's own size.
            FillSpriteDocument(doc, Sprites, k, Args.AlignX, Args.AlignY, Args.Key, Args.AlphaMode, Args.Save.BackgroundColor);
            bool written = false;
            if (SameTextAscii(type, "ani")) {
                SaveToANI(doc, file, Args.Save.Alpha, Args.Save.HotSpot);
                written = true;
            } else {
                int imageIndex = 0;
                written = SaveToImageFile(*doc.GetFrame(0), file, type, Args.Save, imageIndex);
            }
            if (!written)
                return r;
        } catch (const Exception& e) {
            // Files written before the failure stay on disk and in the list. Only errors derived
            // from Exception are turned into a message; others pass to the caller.
            r.Error = e.Message();
            return r;
        }
        r.Files.push_back(file);
    }
    return r;
}

}  // namespace kv
