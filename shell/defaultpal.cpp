// The colour table of images above 8 bits and its file "default.pal".
#include "shell/defaultpal.h"

#include <algorithm>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/hslutils.h"

namespace kv {

THighColorTable MakeHighColorTable()
{
    THighColorTable t{};
    // The index is read as three digits: i % 16 picks the hue, (i % 64) / 16 the saturation and i
    // / 64 the lightness. For i = 37 that gives h = 6 * 15.9 / 255 = 0.374, s = 4 * 50 / 255 =
    // 0.784 and l = 55 / 255 = 0.216.
    for (int i = 0; i < 256; ++i) {
        const double h = (i % 16 + 1) * 15.9 / 255;
        const double s = ((i % 64) / 16 + 2) * 50.0 / 255;
        const double l = (i / 64 + 1) * 55.0 / 255;
        const TColor c = HSLToRGB(h, s, l);  // 0x00BBGGRR
        // Stored with red and blue swapped: a colour-table entry.
        t[size_t(i)] = TRGBQuad{uint8_t((c >> 16) & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t(c & 0xFF), 0};
    }
    // Both ends replace colours computed by the loop, so these lines have to come after it.
    t[0] = TRGBQuad{0, 0, 0, 0};
    t[255] = TRGBQuad{255, 255, 255, 0};
    return t;
}

namespace {

int IntOrZero(const std::string& S)
{
    int v = 0;
    return TryStrToInt(S, v) ? v : 0;
}

bool IsJascLine(std::string Line)
{
    for (char& c : Line)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return Line == "JASC-PAL";
}

}  // namespace

bool LoadDefaultPalette(const std::string& FileName, THighColorTable& Table)
{
    // A palette file is short: more than a palette's lines is never read.
    std::string text;
    if (!ReadFileText(FileName, text, 64 * 1024))
        return false;
    return ParseDefaultPalette(text, Table);
}

bool ParseDefaultPalette(std::string_view Text, THighColorTable& Table)
{
    std::vector<std::string> lines;
    size_t i = 0;
    // The cap of 300 lines leaves room for the three header lines and 256 entries, and bounds the
    // work on a longer text.
    while (i < Text.size() && lines.size() < 300) {
        size_t j = Text.find('\n', i);
        if (j == std::string_view::npos)
            j = Text.size();
        std::string line(Text.substr(i, j - i));
        // Without this a CR LF file would give "JASC-PAL\r", which IsJascLine does not match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        i = j + 1;
    }
    bool jasc = false;
    for (const std::string& l : lines)
        jasc = jasc || IsJascLine(l);
    if (!jasc || lines.size() < 3)
        return false;
    int n = IntOrZero(lines[2]);
    if (n <= 0)
        return false;
    n = std::min(n, 256);
    // Stops at the count or at the last line, whichever comes first. Entries beyond that keep what
    // the caller had in Table, so a short file changes only the start of it.
    for (int k = 0; k < n && size_t(k) + 3 < lines.size(); ++k) {
        const std::string& l = lines[size_t(k) + 3];
        int rgb[3] = {0, 0, 0};
        size_t pos = 0;
        // After the last field pos becomes size + 1, which ends the loop before substr could
        // throw. Missing fields stay 0: "10 20" gives 10, 20, 0.
        for (int c = 0; c < 3 && pos <= l.size(); ++c) {
            const size_t sp = l.find(' ', pos);
            rgb[c] = IntOrZero(l.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
            pos = sp == std::string::npos ? l.size() + 1 : sp + 1;
        }
        // The mask wraps and does not clamp: 300 is stored as 44 and -1 as 255.
        Table[size_t(k)] = TRGBQuad{uint8_t(rgb[2] & 0xFF), uint8_t(rgb[1] & 0xFF), uint8_t(rgb[0] & 0xFF), 0};
    }
    return true;
}

void SaveDefaultPalette(const std::string& FileName, const THighColorTable& Table)
{
    // The count stands on the third line, where ParseDefaultPalette looks for it, and is fixed
    // because the array has exactly 256 entries.
    std::string text = "JASC-PAL\r\n0100\r\n256\r\n";
    for (const TRGBQuad& q : Table)
        text += Format("%d %d %d\r\n", q.rgbRed, q.rgbGreen, q.rgbBlue);
    SaveFileSafely(FileName, [&](TStream& S) { S.WriteBuffer(text.data(), int64_t(text.size())); });
}

}  // namespace kv
