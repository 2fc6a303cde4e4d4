// The program's shared constants and small rectangle, colour and text helpers.
#include "services/kvheader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "platform/pascal.h"
#include "raster/dib.h"

namespace kv {


// Helpers with no shared state: a placeholder search, a rectangle list, the geometry of rotated
// rectangles, number and folder text, and bitmap comparison. The rotation functions write their
// result back into the rectangle they are given; quarter turns are done in integers, while other
// angles go through TRotation and RotatedCornerBounds, which round the turned corners and then box
// them. GetFileList calls itself for nested folders, which append to the caller's list. The bitmap
// functions compare bit depth first, because their later table and byte arithmetic relies on equal
// depths.
bool HasFrameNumberPlaceholder(std::string_view Name)
{
    for (std::string_view p : FrameNamePlaceholders)
        if (Name.find(p) != std::string_view::npos)
            return true;
    return false;
}

// ---- TPosSizeList ----

void TPosSizeList::Clear()
{
    items_.clear();
    items_.shrink_to_fit();
}

int TPosSizeList::Add(int32_t X, int32_t Y, int32_t Width, int32_t Height)
{
    // Growing moves the records to a new block, so indexes stay valid after an Add but pointers
    // and references into items_ may not.
    if (items_.size() == items_.capacity())
        items_.reserve(items_.size() + 64);
    items_.push_back(TPosSize{X, Y, Width, Height});
    return Count() - 1;
}

void TPosSizeList::GetItem(int Index, TPosSize& Item) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("Invalid Index");
    Item = items_[static_cast<size_t>(Index)];
}

int TPosSizeList::IndexOfPoint(int32_t X, int32_t Y) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        const TPosSize& r = items_[i];
        // The sums are made in 64 bits so that X + Width near the int32_t limit cannot wrap. A
        // record with X 10 and Width 5 holds 10 to 14; one with a zero or negative size holds no
        // point.
        if (int64_t(X) >= r.X && int64_t(X) < int64_t(r.X) + r.Width && int64_t(Y) >= r.Y &&
            int64_t(Y) < int64_t(r.Y) + r.Height)
            return static_cast<int>(i);
    }
    return -1;
}

void TPosSizeList::Assign(const TPosSizeList& Other) { items_ = Other.items_; }

// ---- Rotated rectangles ----

namespace {

constexpr long double DegToRad = 0.017453292519943295769L;

struct TRotation {
    long double cx, cy, c, s;

    TRotation(const TRect& R, double Angle)
    {
        // Dividing by 2.0L keeps the half of odd sizes: Left 0 and Right 5 give 2.5, where integer
        // division would give 2 and shift the turned corners.
        cx = R.Left + (R.Right - R.Left) / 2.0L;
        cy = R.Top + (R.Bottom - R.Top) / 2.0L;
        long double t = static_cast<long double>(Angle) * DegToRad;
        c = std::cos(t);
        s = std::sin(t);
    }

    TPoint Apply(long double X, long double Y) const
    {
        long double dx = X - cx, dy = Y - cy;
        return TPoint{static_cast<int32_t>(Round(c * dx - s * dy + cx)),
                      static_cast<int32_t>(Round(cy + s * dx + c * dy))};
    }
};

// The four corners (Left, Top), (Right, Top), (Left, Bottom), (Right, Bottom) rotated, and the
// rectangle that takes them in with exclusive right and bottom.
TRect RotatedCornerBounds(const TRotation& Rot, const TRect& R, std::array<TPoint, 4>* Corners)
{
    const TPoint c[4] = {Rot.Apply(R.Left, R.Top), Rot.Apply(R.Right, R.Top), Rot.Apply(R.Left, R.Bottom),
                         Rot.Apply(R.Right, R.Bottom)};
    // The box starts as the single pixel at the first corner, so it is never empty and a point
    // cannot be both left of Left and at or past Right; that is why "else if" is enough. A corner
    // at X 7 moves Right to 8.
    TRect b{c[0].X, c[0].Y, c[0].X + 1, c[0].Y + 1};
    for (int i = 1; i < 4; ++i) {
        if (c[i].X < b.Left)
            b.Left = c[i].X;
        else if (c[i].X >= b.Right)
            b.Right = c[i].X + 1;
        if (c[i].Y < b.Top)
            b.Top = c[i].Y;
        else if (c[i].Y >= b.Bottom)
            b.Bottom = c[i].Y + 1;
    }
    if (Corners)
        for (int i = 0; i < 4; ++i)
            (*Corners)[static_cast<size_t>(i)] = c[i];
    return b;
}

// The size is swapped exactly and only the centre is cut to integers. Left 0, Top 0, Right 10,
// Bottom 4 has its centre at (5, 2) and becomes Left 3, Top -3, Right 7, Bottom 7.
TRect SwappedAboutCentre(const TRect& R)
{
    int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
    int32_t icx = R.Left + w / 2, icy = R.Top + h / 2;
    int32_t left = icx - h / 2, top = icy - w / 2;
    return TRect{left, top, left + h, top + w};
}

}  // namespace

void GetRotatedBounds(TRect& R, double Angle)
{
    // NaN needs its own test because it equals nothing and would reach the trigonometry. The
    // comparisons are exact: 360 or -90 is not folded into range and takes the general path.
    if (std::isnan(Angle) || Angle == 0 || Angle == 180)
        return;
    if (Angle == 90 || Angle == 270) {
        R = SwappedAboutCentre(R);
        return;
    }
    R = RotatedCornerBounds(TRotation(R, Angle), R, nullptr);
}

void GetRotatedHandles(TRect& R, TRotatedFrame& Frame, double& HandleAngle, double Zoom, int Limit, double Angle)
{
    int32_t d = std::max<int32_t>(1, (R.Right - R.Left) / 3);
    HandleAngle = 0;
    const int32_t icx = R.Left + (R.Right - R.Left) / 2;
    const int32_t icy = R.Top + (R.Bottom - R.Top) / 2;
    if (Limit > 0) {
        long double z = Zoom;
        // A handle under 20 zoomed pixels from the right edge is put 20 beyond it. With Left 0,
        // Right 30 and Zoom 1, d starts at 10 and the handle at 25; 5 is under 20, so d becomes 30
        // + 20 - 15 = 35 and the handle goes to 50. With Limit 40 that is too far, and d turns to
        // -35. Zoom is a divisor here and must not be zero.
        if (std::fabs(z * (static_cast<long double>(icx) + d - R.Right)) < 20)
            d = static_cast<int32_t>(Round((z * R.Right + 20 - z * icx) / z));
        if (icx + d >= Limit) {
            d = -d;
            HandleAngle = 3.14159265358979323846;
        }
    }
    if (std::isnan(Angle) || Angle == 0) {
        Frame.Corners = {TPoint{R.Left, R.Top}, TPoint{R.Right - 1, R.Top}, TPoint{R.Left, R.Bottom - 1},
                         TPoint{R.Right - 1, R.Bottom - 1}};
        Frame.Center = TPoint{icx, icy};
        Frame.Handle = TPoint{icx + d, icy};
        return;
    }
    if (Angle == 180) {
        // Index 0 still stands for the source's left top corner, which a half turn brings to the
        // right bottom, so the points come in reverse order. R keeps its value.
        Frame.Corners = {TPoint{R.Right - 1, R.Bottom - 1}, TPoint{R.Left, R.Bottom - 1}, TPoint{R.Right - 1, R.Top},
                         TPoint{R.Left, R.Top}};
        Frame.Center = TPoint{icx, icy};
        Frame.Handle = TPoint{icx - d, icy};
        return;
    }
    if (Angle == 90 || Angle == 270) {
        R = SwappedAboutCentre(R);
        const TPoint c{R.Left + (R.Right - R.Left) / 2, R.Top + (R.Bottom - R.Top) / 2};
        Frame.Center = c;
        if (Angle == 90) {
            Frame.Corners = {TPoint{R.Left, R.Bottom - 1}, TPoint{R.Left, R.Top}, TPoint{R.Right - 1, R.Bottom - 1},
                             TPoint{R.Right - 1, R.Top}};
            Frame.Handle = TPoint{c.X, c.Y - d};
        } else {
            Frame.Corners = {TPoint{R.Right - 1, R.Top}, TPoint{R.Right - 1, R.Bottom - 1}, TPoint{R.Left, R.Top},
                             TPoint{R.Left, R.Bottom - 1}};
            Frame.Handle = TPoint{c.X, c.Y + d};
        }
        return;
    }
    const TRotation rot(R, Angle);
    Frame.Handle = rot.Apply(static_cast<long double>(icx) + d, icy);
    Frame.Center = TPoint{icx, icy};
    R = RotatedCornerBounds(rot, R, &Frame.Corners);
}

// ---- Text and folders ----

std::string FormatThousands(int64_t Value)
{
    std::string digits = std::to_string(Value);
    size_t start = digits[0] == '-' ? 1 : 0;
    std::string r = digits.substr(0, start);
    for (size_t i = start; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three, except before the first
        // digit. In -123456 the test holds at the 1, which is skipped because i equals start, and
        // at the 4, giving -123,456.
        if (i > start && (digits.size() - i) % 3 == 0)
            r += ',';
        r += digits[i];
    }
    return r;
}

void GetFileList(const std::string& Folder, int Mask, bool IncludeNoAttr, bool ClearReadOnly, bool MarkFolders,
                 bool Recurse, std::vector<std::string>& List, bool ClearList)
{
    if (ClearList)
        List.clear();
    std::string base = Folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    DIR* d = opendir(base.c_str());
    if (!d)
        return;
    // Names are gathered and the folder closed before any entry is handled, so recursion does not
    // keep one open directory per level.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(std::move(n));
    }
    closedir(d);
    for (const std::string& name : names) {
        std::string path = base + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (ClearReadOnly && !(st.st_mode & S_IWUSR)) {
            chmod(path.c_str(), st.st_mode | S_IWUSR);
            // The copy in st is updated too, or a regular file just made writable would still get
            // faReadOnly below.
            st.st_mode |= S_IWUSR;
        }
        if (S_ISDIR(st.st_mode)) {
            std::string p = MarkFolders || Recurse ? path + "/" : path;
            if (Mask & faDirectory)
                List.push_back(p);
            // ClearList is false here, since true would throw away what is already listed. The
            // descent does not depend on Mask, so files in subfolders are found even when folders
            // are not listed.
            if (Recurse)
                GetFileList(path, Mask, IncludeNoAttr, ClearReadOnly, MarkFolders, Recurse, List, false);
            continue;
        }
        // An entry that is neither folder nor regular file, such as a socket, keeps 0 and matches
        // no Mask; IncludeNoAttr is its only way into the list.
        int attr = 0;
        if (S_ISREG(st.st_mode)) {
            attr = faArchive;
            if (!(st.st_mode & S_IWUSR))
                attr |= faReadOnly;
            if (name[0] == '.')
                attr |= faHidden;
        }
        if ((attr & Mask) != 0 || (attr == 0 && IncludeNoAttr))
            List.push_back(path);
    }
}

// ---- Bitmap comparisons ----

bool SamePalette(const TDIB& A, const TDIB& B)
{
    if (A.BitCount != B.BitCount)
        return false;
    if (A.BitCount > 8)
        return true;
    const size_t n = size_t(1) << A.BitCount;
    return std::equal(A.ColorTable.begin(), A.ColorTable.begin() + static_cast<std::ptrdiff_t>(n), B.ColorTable.begin());
}

bool SameDIBRect(TDIB& A, const TRect& RA, TDIB& B, const TRect& RB)
{
    if (A.BitCount != B.BitCount || RA.Width() != RB.Width() || RA.Height() != RB.Height())
        return false;
    const int bits = A.BitCount;
    for (int y = 0; y < RA.Height(); ++y) {
        if (bits >= 8) {
            // At 24 bits, Left 3 starts at byte 9 and a Width of 2 covers 6 bytes. At 32 bits the
            // fourth byte of each pixel is compared as well.
            const int64_t bytes = int64_t(RA.Width()) * bits / 8;
            const uint8_t* a = A.GetScanLineReadOnly(RA.Top + y) + int64_t(RA.Left) * bits / 8;
            const uint8_t* b = B.GetScanLineReadOnly(RB.Top + y) + int64_t(RB.Left) * bits / 8;
            if (std::memcmp(a, b, static_cast<size_t>(bytes)) != 0)
                return false;
            continue;
        }
        // Pixels of fewer than 8 bits need not start at a byte: compare them one by one.
        for (int x = 0; x < RA.Width(); ++x)
            if (A.GetPixel(RA.Left + x, RA.Top + y) != B.GetPixel(RB.Left + x, RB.Top + y))
                return false;
    }
    return true;
}

}  // namespace kv
