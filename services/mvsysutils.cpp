// Multi-byte text functions, the delimited string list and an executable's version text.
#include "services/mvsysutils.h"

#include <climits>
#include <cstring>
#include <memory>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "platform/utf8.h"
#include "platform/asciicase.h"

namespace kv {

// Steps through UTF-8 text by whole characters, splits and joins delimited fields, and pulls the
// version number out of a Windows executable. The text functions advance by MbCharSize, so they
// agree on where a character starts, and none of them reads MbCodePage. For an executable,
// GetFileVersionText runs the stages in order: ReadVersionResource copies the resource bytes out
// of the file, ParseBlock and FindChildBlock descend through its nested blocks, and Utf16ToUtf8
// converts the string found. FormatFileVersionText then normalises it, as it does AppFileVersion
// for the running program.
int MbCodePage = 932;
std::string AppFileVersion = "0.1.0";

namespace {

inline bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte offset of character N (1-based); Text.size() when the characters run out first.
size_t CharOffset(std::string_view Text, int64_t N)
{
    size_t pos = 0;
    // N is 64-bit because callers pass sums of an index and a count, which may exceed an int. In
    // "aéb" N = 3 steps 0, 1, 3.
    for (int64_t i = 1; i < N && pos < Text.size(); ++i)
        pos += static_cast<size_t>(MbCharSize(Text, pos));
    return std::min(pos, Text.size());
}

// Whether a character starts at Offset (the end of the text counts as a boundary).
bool IsCharBoundary(std::string_view Text, size_t Offset)
{
    if (Offset == 0 || Offset >= Text.size())
        return true;
    // IsTrailByte counts from 1 and raises past the end, so the end of the text has to be answered
    // before this call.
    return !IsTrailByte(Text, static_cast<int>(Offset) + 1);
}

}  // namespace

int MbCharSize(std::string_view Text, size_t Offset) { return Utf8CharSize(Text, Offset); }

int MbByteIndex(std::string_view Text, int N)
{
    size_t pos = 0;
    for (int i = 1; i < N && pos < Text.size(); ++i)
        pos += static_cast<size_t>(MbCharSize(Text, pos));
    // Turns the offset into a 1-based position: in "aéb" N = 3 gives 4, and any N beyond the last
    // character gives the length plus 1.
    return static_cast<int>(pos) + 1;
}

bool IsTrailByte(std::string_view Text, int P)
{
    if (P < 1 || static_cast<size_t>(P) > Text.size())
        throw Exception("Illegal Index");
    size_t p = static_cast<size_t>(P) - 1;
    if (!IsCont(static_cast<unsigned char>(Text[p])))
        return false;
    // UTF-8 resynchronises: the nearest byte before P that is no continuation byte starts a
    // character, and P belongs to it exactly when that character reaches P.
    for (size_t back = 1; back <= 3 && back <= p; ++back) {
        size_t q = p - back;
        // In "é" the second byte has p = 1 and q = 0, and 0 + 2 > 1 makes it a trail byte. After
        // "a" a stray continuation byte gives 0 + 1 > 1, false, so it stands alone.
        if (!IsCont(static_cast<unsigned char>(Text[q])))
            return q + static_cast<size_t>(MbCharSize(Text, q)) > p;
    }
    return false;
}

int MbPos(std::string_view Sub, std::string_view Text)
{
    // An empty Sub would compare equal at the first character, so it is reported as absent here.
    if (Sub.empty() || Sub.size() > Text.size())
        return 0;
    int n = 1;
    for (size_t pos = 0; pos < Text.size(); pos += static_cast<size_t>(MbCharSize(Text, pos)), ++n) {
        if (Text.size() - pos < Sub.size())
            break;
        // The end is checked too: a Sub holding just the lead byte of "é" must not match inside a
        // whole "é".
        if (Text.compare(pos, Sub.size(), Sub) == 0 && IsCharBoundary(Text, pos + Sub.size()))
            return n;
    }
    return 0;
}

int MbLength(std::string_view Text)
{
    int n = 0;
    for (size_t pos = 0; pos < Text.size(); pos += static_cast<size_t>(MbCharSize(Text, pos)))
        ++n;
    return n;
}

std::string MbCopy(std::string_view Text, int Index, int Count)
{
    if (Text.empty() || Count <= 0)
        return {};
    int64_t first = std::max(Index, 1);
    // An Index below 1 uses up part of Count: Index -1 with Count 3 ends at character 1 and copies
    // one character. The 64-bit sum keeps a huge Count from overflowing.
    int64_t last = static_cast<int64_t>(Index) + Count - 1;
    if (last < first)
        return {};
    size_t a = CharOffset(Text, first);
    size_t b = CharOffset(Text, last + 1);
    return std::string(Text.substr(a, b - a));
}

void MbDelete(std::string& Text, int Index, int Count)
{
    if (Count <= 0)
        return;
    int64_t first = std::max(Index, 1);
    size_t a = CharOffset(Text, first);
    if (a >= Text.size())
        return;
    // Counts from the corrected start, so unlike MbCopy an Index below 1 still removes the full
    // Count.
    size_t b = CharOffset(Text, first + Count);
    Text.erase(a, b - a);
}

std::string CutToken(std::string& Text, std::string_view Delimiters)
{
    for (size_t pos = 0; pos < Text.size();) {
        size_t n = static_cast<size_t>(MbCharSize(Text, pos));
        for (size_t d = 0; d < Delimiters.size();) {
            size_t m = static_cast<size_t>(MbCharSize(Delimiters, d));
            // Both sides are whole characters, so a multi-byte delimiter matches only as a unit,
            // never by one of its bytes.
            if (m == n && Text.compare(pos, n, Delimiters.substr(d, m)) == 0) {
                std::string token = Text.substr(0, pos);
                Text.erase(0, pos + n);
                return token;
            }
            d += m;
        }
        pos += n;
    }
    // Without a delimiter the rest becomes the token and Text is left empty. An empty token alone
    // does not mean the end, since two adjacent delimiters give one as well; a caller's loop has
    // to test Text.
    std::string token;
    token.swap(Text);
    return token;
}

uint32_t MbCharAt(std::string_view Text, int N)
{
    if (N < 1)
        return 0;
    return Utf8CodeAt(Text, CharOffset(Text, N));
}

// ---- TTabStrings ----

int TTabStrings::Add(const std::string& S)
{
    Strings.push_back(S);
    return Count() - 1;
}

std::string TTabStrings::GetField(int Index) const
{
    if (Index < 0 || Index >= Count())
        return {};
    return Strings[static_cast<size_t>(Index)];
}

std::string TTabStrings::GetDelimitedText() const
{
    std::string r;
    for (size_t i = 0; i < Strings.size(); ++i) {
        if (i)
            r += Delimiter;
        r += Strings[i];
    }
    return r;
}

void TTabStrings::SetDelimitedText(std::string_view Text)
{
    Strings.clear();
    size_t start = 0;
    for (size_t pos = 0; pos < Text.size();) {
        size_t n = static_cast<size_t>(MbCharSize(Text, pos));
        if (n == 1 && Text[pos] == Delimiter) {
            Strings.emplace_back(Text.substr(start, pos - start));
            start = pos + 1;
        }
        pos += n;
    }
    // "a", tab, tab, "b" gives three fields, the middle one empty, but "a", tab gives one. A list
    // whose last string is empty therefore loses it when joined and split again.
    if (start < Text.size())
        Strings.emplace_back(Text.substr(start));
}

// ---- Version text ----

std::string FormatFileVersionText(std::string_view FileVersion)
{
    TTabStrings fields;
    fields.Delimiter = '.';
    fields.SetDelimitedText(FileVersion);
    int v[3];
    for (int i = 0; i < 3; ++i)
        if (!TryStrToInt(fields.GetField(i), v[i]))
            v[i] = 0;
    return Format("%d.%.02d.%.02d", v[0], v[1], v[2]);
}

std::string GetAppVersionText() { return FormatFileVersionText(AppFileVersion); }

namespace {

// Reads little-endian fields of a Windows executable at file offsets, every read checked.
class TPeReader {
public:
    explicit TPeReader(const std::string& FileName) : f_(FileName, TFileMode::fmOpenRead), size_(f_.GetSize()) {}

    bool Read(int64_t Offset, void* Buf, int64_t Count)
    {
        // Compares with size_ - Offset rather than adding Offset and Count, so large values from
        // the file cannot overflow the test.
        if (Offset < 0 || Count < 0 || Offset > size_ || Count > size_ - Offset)
            return false;
        f_.SetPosition(Offset);
        return f_.Read(Buf, Count) == Count;
    }
    bool U16(int64_t Offset, uint32_t& v)
    {
        uint8_t b[2];
        if (!Read(Offset, b, 2))
            return false;
        v = b[0] | (b[1] << 8);
        return true;
    }
    bool U32(int64_t Offset, uint32_t& v)
    {
        uint8_t b[4];
        if (!Read(Offset, b, 4))
            return false;
        // The top byte is widened to unsigned first, because shifting it as an int could run into
        // the sign bit.
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }

private:
    // Must stay declared before size_, whose initialiser asks this stream for its size.
    TFileStream f_;
    int64_t size_;
};

struct TPeSection {
    // Address and size of the section in memory, then size and offset of its data in the file.
    uint32_t va, vsize, rawsize, rawptr;
};

constexpr uint32_t kMaxVersionResource = 1 << 20;

// The bytes of the first RT_VERSION resource, or false when the file has none.
bool ReadVersionResource(const std::string& FileName, std::vector<uint8_t>& out)
{
    TPeReader r(FileName);
    uint32_t mz, lfanew, sig, nsec, optsize, magic;
    if (!r.U16(0, mz) || mz != 0x5A4D || !r.U32(0x3C, lfanew))
        return false;
    int64_t pe = lfanew;
    if (!r.U32(pe, sig) || sig != 0x00004550 || !r.U16(pe + 6, nsec) || !r.U16(pe + 20, optsize))
        return false;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    int64_t opt = pe + 24;
    if (!r.U16(opt, magic))
        return false;
    int64_t countAt, dirs;
    // The 32-bit and 64-bit header forms place the data directories 16 bytes apart.
    if (magic == 0x10B) {
        countAt = opt + 92;
        dirs = opt + 96;
    } else if (magic == 0x20B) {
        countAt = opt + 108;
        dirs = opt + 112;
    } else
        return false;
    uint32_t ndirs, rsrcRva, rsrcSize;
    // The resource directory is the third 8-byte entry, hence at least 3 entries and 24 bytes
    // inside the optional header.
    if (!r.U32(countAt, ndirs) || ndirs < 3 || dirs + 24 > opt + optsize || !r.U32(dirs + 16, rsrcRva) ||
        !r.U32(dirs + 20, rsrcSize) || rsrcRva == 0)
        return false;
    std::vector<TPeSection> secs;
    for (uint32_t i = 0; i < nsec; ++i) {
        int64_t s = opt + optsize + 40 * static_cast<int64_t>(i);
        TPeSection sec;
        if (!r.U32(s + 8, sec.vsize) || !r.U32(s + 12, sec.va) || !r.U32(s + 16, sec.rawsize) ||
            !r.U32(s + 20, sec.rawptr))
            return false;
        secs.push_back(sec);
    }
    // File offset of Count bytes at an address, all within one section's file data.
    auto map = [&](uint64_t rva, uint64_t count, int64_t& off) {
        for (const TPeSection& s : secs) {
            uint64_t len = std::max(s.vsize, s.rawsize);
            if (rva >= s.va && rva - s.va < len) {
                // Memory beyond the section's file data has no bytes to read. With va 0x1000,
                // rawsize 0x200 and rawptr 0x400, address 0x1010 maps to offset 0x410, while
                // 0x1300 fails.
                if (rva - s.va + count > s.rawsize)
                    return false;
                off = static_cast<int64_t>(s.rawptr + (rva - s.va));
                return true;
            }
        }
        return false;
    };
    auto u16 = [&](uint64_t rva, uint32_t& v) {
        int64_t off;
        return map(rva, 2, off) && r.U16(off, v);
    };
    auto u32 = [&](uint64_t rva, uint32_t& v) {
        int64_t off;
        return map(rva, 4, off) && r.U32(off, v);
    };
    // Walk type RT_VERSION (16), then the first name and the first language.
    uint64_t dir = rsrcRva;
    for (int level = 0; level < 3; ++level) {
        uint32_t named, ids;
        if (!u16(dir + 12, named) || !u16(dir + 14, ids))
            return false;
        uint32_t total = named + ids;
        bool found = false;
        uint32_t target = 0;
        for (uint32_t i = 0; i < total; ++i) {
            uint32_t name, offset;
            uint64_t e = dir + 16 + 8ull * i;
            if (!u32(e, name) || !u32(e + 4, offset))
                return false;
            // Only the top level is searched by type; the two below take their first entry.
            if (level == 0 && name != 16)
                continue;
            target = offset;
            found = true;
            break;
        }
        if (!found)
            return false;
        bool isDir = (target & 0x80000000u) != 0;
        // The top bit marks a subdirectory. The first two levels must lead to one and the third to
        // a data entry, so the walk ends after three steps whatever the offsets say.
        if (isDir != (level < 2))
            return false;
        // Entry offsets count from the start of the resource data, not from the current directory.
        dir = static_cast<uint64_t>(rsrcRva) + (target & 0x7FFFFFFFu);
    }
    uint32_t dataRva, dataSize;
    // The size comes from the file, so it is capped before out is resized to it.
    if (!u32(dir, dataRva) || !u32(dir + 4, dataSize) || dataSize > kMaxVersionResource)
        return false;
    int64_t off;
    if (!map(dataRva, dataSize, off))
        return false;
    out.resize(dataSize);
    return r.Read(off, out.data(), dataSize);
}

// One block of a version resource: key, value and the range of its children.
struct TVerBlock {
    std::u16string key;
    // Offsets count from the start of the resource bytes.
    size_t valueAt = 0, valueBytes = 0;
    size_t childAt = 0, end = 0;
    uint32_t type = 0;
};

bool ParseBlock(const std::vector<uint8_t>& d, size_t at, size_t limit, TVerBlock& b)
{
    auto u16 = [&](size_t o) -> uint32_t { return d[o] | (d[o + 1] << 8); };
    if (at + 6 > limit)
        return false;
    uint32_t len = u16(at), vlen = u16(at + 2);
    b.type = u16(at + 4);
    // The minimum of 6 also guarantees that FindChildBlock moves forward with each block.
    if (len < 6 || at + len > limit)
        return false;
    b.end = at + len;
    size_t p = at + 6;
    b.key.clear();
    for (;;) {
        if (p + 2 > b.end)
            return false;
        char16_t c = static_cast<char16_t>(u16(p));
        p += 2;
        if (!c)
            break;
        b.key += c;
    }
    // Values start on a 4-byte boundary: 38 becomes 40, and 40 stays.
    p = (p + 3) & ~size_t(3);
    b.valueAt = std::min(p, b.end);
    // A text block gives its value length in UTF-16 units, others in bytes.
    b.valueBytes = b.type == 1 ? size_t(vlen) * 2 : vlen;
    // An overlong value is cut at the block's end instead of failing the block.
    if (b.valueAt + b.valueBytes > b.end)
        b.valueBytes = b.end - b.valueAt;
    b.childAt = std::min((b.valueAt + b.valueBytes + 3) & ~size_t(3), b.end);
    return true;
}

bool KeyIs(const std::u16string& key, std::string_view name)
{
    if (key.size() != name.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (UpperAscii(key[i]) != UpperAscii(static_cast<char16_t>(static_cast<unsigned char>(name[i]))))
            return false;
    return true;
}

bool FindChildBlock(const std::vector<uint8_t>& d, const TVerBlock& parent, std::string_view name, TVerBlock& out)
{
    for (size_t at = parent.childAt; at + 6 <= parent.end;) {
        if (!ParseBlock(d, at, parent.end, out))
            return false;
        if (KeyIs(out.key, name))
            return true;
        at = (out.end + 3) & ~size_t(3);
    }
    return false;
}

std::string Utf16ToUtf8(const uint8_t* p, size_t units)
{
    std::string s;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = p[2 * i] | (p[2 * i + 1] << 8);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            uint32_t c2 = p[2 * i + 2] | (p[2 * i + 3] << 8);
            if (c2 >= 0xDC00 && c2 <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
                ++i;
            }
        }
        // A surrogate left without its partner becomes the replacement character.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        AppendUtf8Char(s, c);
    }
    return s;
}

}  // namespace

std::string GetFileVersionText(const std::string& FileName)
{
    std::vector<uint8_t> d;
    try {
        if (!ReadVersionResource(FileName, d))
            return {};
    } catch (const EStreamError&) {
        return {};  // a file that cannot be read has no version resource either
    }
    TVerBlock root, var, trans, sfi, table, value;
    if (!ParseBlock(d, 0, d.size(), root))
        return {};
    if (!FindChildBlock(d, root, "VarFileInfo", var) || !FindChildBlock(d, var, "Translation", trans) ||
        trans.valueBytes < 4)
        throw Exception("情報の取得に失敗しました");
    const uint8_t* t = d.data() + trans.valueAt;
    unsigned lang = t[0] | (t[1] << 8), cp = t[2] | (t[3] << 8);
    // The string table's key is the first language and code page pair in hex: 0x0411 and 0x04B0
    // give "041104B0".
    std::string key = Format("%04X%04X", lang, cp);
    if (!FindChildBlock(d, root, "StringFileInfo", sfi) || !FindChildBlock(d, sfi, key, table) ||
        !FindChildBlock(d, table, "FileVersion", value))
        return {};
    std::string text = Utf16ToUtf8(d.data() + value.valueAt, value.valueBytes / 2);
    // Terminating zeros counted in the value would otherwise cling to its last number.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return FormatFileVersionText(text);
}

}  // namespace kv
