// Sprite detection over runs of non-background pixels joined by a union-find, and the helpers
// that turn surfaces into sheets and sprites back into surfaces.
#include "commands/sprextracts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "document/cgs.h"
#include "formats/openimage.h"
#include "formats/saveoption.h"
#include "platform/sysutils.h"

namespace kv {

uint32_t TSpriteSheet::Pixel(int X, int Y) const
{
    const uint8_t* p = Data.data() + (int64_t(Y) * Width + X) * Bytes;
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

namespace {

// A horizontal run of non-background pixels [X0, X1] of row Y, chained into its area's list.
struct TRun {
    int32_t X0, X1, Y;
    int32_t Next;
};

// An area while it grows; only the root of a union-find set holds valid bounds and runs.
struct TArea {
    int32_t Parent;
    int32_t Left, Top, Right, Bottom;  // inclusive
    int32_t Head, Tail;                // the runs' list
};

class TDetector {
public:
    TDetector(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args, const TSpriteFound& Found)
        : sheet_(Sheet), args_(Args), found_(Found)
    {
    }

    // The runs of row Y into runs_; the row's background test is specialised per pixel size.
    void ScanRow(int Y)
    {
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
        const int back = std::min(d, Y);
        for (int k = 1; k <= back; ++k)
            cursor_[k] = rowStart_[Y - k];
        for (int r = first; r < last; ++r) {
            const TRun& run = runs_[r];
            int area = -1;
            if (d > 0 && r > first && run.X0 - runs_[r - 1].X1 <= d)
                area = Find(runOwner_[r - 1]);
            for (int k = 1; k <= back; ++k) {
                int& c = cursor_[k];
                const int end = rowStart_[Y - k + 1];
                while (c < end && runs_[c].X1 < run.X0 - d)
                    ++c;
                for (int q = c; q < end && runs_[q].X0 <= run.X1 + d; ++q)
                    area = area < 0 ? Find(runOwner_[q]) : Union(area, runOwner_[q]);
            }
            if (area < 0) {
                area = int(areas_.size());
                areas_.push_back({area, run.X0, run.Y, run.X1, run.Y, r, r});
            } else {
                TArea& a = areas_[area];
                a.Left = std::min(a.Left, run.X0);
                a.Right = std::max(a.Right, run.X1);
                a.Bottom = std::max(a.Bottom, run.Y);
                runs_[a.Tail].Next = r;
                a.Tail = r;
            }
            runOwner_.push_back(area);
        }
    }

    // Reports, in the order of their first pixels, the areas no row from Y on can join.
    void ReportFinished(int Y)
    {
        while (nextReport_ < int(areas_.size())) {
            const TArea& a = areas_[nextReport_];
            if (a.Parent == nextReport_) {
                if (int64_t(a.Bottom) + args_.Distance >= Y)
                    return;
                Report(a);
            }
            ++nextReport_;
        }
    }

    void Run(const TSpriteProgress& Progress)
    {
        const int h = sheet_.Height;
        rowStart_.assign(size_t(h) + 1, 0);
        cursor_.assign(size_t(std::min(args_.Distance, h)) + 1, 0);
        int lastPercent = -1;
        for (int y = 0; y < h; ++y) {
            ReportFinished(y);
            if (Progress) {
                const int percent = int(int64_t(y) * 100 / h);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    bool abort = false;
                    Progress(percent, abort);
                    if (abort)
                        return;
                }
            }
            rowStart_[y] = int(runs_.size());
            ScanRow(y);
            rowStart_[y + 1] = int(runs_.size());
            LinkRow(y);
        }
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
        return 0;
    }

    void AddRun(int X0, int X1, int Y)
    {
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
        if (start >= 0)
            AddRun(start, w - 1, Y);
    }

    template <int Bytes>
    void ScanRowWith(int Y)
    {
        const uint8_t* row = sheet_.Data.data() + int64_t(Y) * sheet_.Width * Bytes;
        // ByAlpha over 4-byte pixels is the key 0 under the mask of the fourth byte.
        const uint32_t mask = args_.Key.ByAlpha ? 0xFF000000u : args_.Key.Mask;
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
        runs_[k.Tail].Next = g.Head;
        k.Tail = g.Tail;
        return keep;
    }

    void Report(const TArea& A)
    {
        const int w = A.Right - A.Left + 1, h = A.Bottom - A.Top + 1;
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
        for (size_t i = 0; i < image_.Data.size(); i += bytes)
            for (int b = 0; b < bytes; ++b)
                image_.Data[i + b] = uint8_t(args_.Key.Value >> (8 * b));
        image_.Alpha.assign(sheet_.Alpha.empty() ? 0 : size_t(w) * h, 0);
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
    std::vector<int> rowStart_;
    std::vector<int> cursor_;
    int nextReport_ = 0;
    int index_ = 0;
    TSpriteImage image_;
};

}  // namespace

void DetectSprites(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args, const TSpriteFound& Found,
                   const TSpriteProgress& Progress)
{
    if (!Found || Sheet.Width <= 0 || Sheet.Height <= 0)
        return;
    if (Sheet.Bytes < 1 || Sheet.Bytes > 4 || Sheet.Data.size() != size_t(Sheet.Width) * Sheet.Height * Sheet.Bytes ||
        (!Sheet.Alpha.empty() && Sheet.Alpha.size() != size_t(Sheet.Width) * Sheet.Height))
        throw EInvalidArgument("The sprite sheet's pixels do not match its size.");
    TSpriteDetectArgs args = Args;
    // Rows further apart than the sheet is high never meet.
    args.Distance = std::clamp(args.Distance, 0, std::max(Sheet.Width, Sheet.Height));
    TDetector(Sheet, args, Found).Run(Progress);
}

int SpriteSheetDepth(int Depth) { return Depth < 8 ? 8 : Depth; }

TSpriteSheet SpriteSheetOf(const TDIBSurface& Surface)
{
    TSpriteSheet s;
    if (Surface.GetEmpty())
        return s;
    const int bits = Surface.BitCount;
    s.Width = Surface.Width;
    s.Height = Surface.Height;
    s.Bytes = bits < 8 ? 1 : bits / 8;
    s.Data.resize(size_t(s.Width) * s.Height * s.Bytes);
    TRowsInUse pin(Surface);
    for (int y = 0; y < s.Height; ++y) {
        const uint8_t* row = Surface.GetScanLineReadOnly(y);
        uint8_t* out = s.Data.data() + int64_t(y) * s.Width * s.Bytes;
        if (bits >= 8) {
            std::memcpy(out, row, size_t(s.Width) * s.Bytes);
            continue;
        }
        for (int x = 0; x < s.Width; ++x)
            out[x] = bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    }
    if (const TDIBSurface* alpha = Surface.GetAlphaPlane()) {
        s.Alpha.resize(size_t(s.Width) * s.Height);
        TRowsInUse pinAlpha(*alpha);
        for (int y = 0; y < s.Height; ++y)
            std::memcpy(s.Alpha.data() + int64_t(y) * s.Width, alpha->GetScanLineReadOnly(y), size_t(s.Width));
    }
    return s;
}

TSpriteKey SpriteKeyOf(const TSpriteSheet& Sheet, int Source)
{
    TSpriteKey k;
    if (Source == 0) {
        k.ByAlpha = true;
        k.Mask = 0xFF000000;
        return k;
    }
    if (Sheet.Width <= 0 || Sheet.Height <= 0)
        return k;
    const int x = Source == 2 || Source == 4 ? Sheet.Width - 1 : 0;
    const int y = Source >= 3 ? Sheet.Height - 1 : 0;
    k.Value = Sheet.Pixel(x, y);
    return k;
}

int DefaultSpriteKeySource(const TDIBSurface& Surface) { return Surface.HasAlphaPlane() ? 0 : 1; }

bool CompareReadingOrder(const TRect& A, const TRect& B)
{
    if (A.Top < B.Bottom && B.Top < A.Bottom)
        return A.Left < B.Left;
    return A.Top < B.Top;
}

std::vector<int> SortReadingOrder(const std::vector<TRect>& Rects)
{
    std::vector<int> order(Rects.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return CompareReadingOrder(Rects[A], Rects[B]); });
    return order;
}

void SpriteImageToSurface(const TSpriteImage& Image, int Depth, const TColorTable& Palette, TDIBSurface& Surface)
{
    Surface.SetSize(Image.Width, Image.Height, SpriteSheetDepth(Depth));
    Surface.ColorTable = Palette;
    Surface.ApplyColorTable();
    const size_t rowBytes = size_t(Image.Width) * Image.Bytes;
    for (int y = 0; y < Image.Height; ++y)
        std::memcpy(Surface.GetScanLine(y), Image.Data.data() + y * rowBytes, rowBytes);
    if (Image.Alpha.empty()) {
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
    Source.AssignDIB(*doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface());
}

std::string SpriteRectText(const TRect& R)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d) %dx%d", R.Left, R.Top, R.Width(), R.Height());
    return text;
}

}  // namespace kv
