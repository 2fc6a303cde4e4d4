// Tests of the multi-byte text functions and the delimited string list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "services/mvsysutils.h"

using namespace kv;

namespace {

// Tests text functions that count in whole UTF-8 characters from 1, the tab-separated list built
// on the same idea, and the version text read from Windows executables. The text tests mix
// characters of one to four bytes with broken sequences, in which each stray byte counts as a
// character. For the version tests, helpers assemble a tiny executable in memory, from
// little-endian numbers through nested version blocks to the headers, and write it to a temporary
// file for the reader to open.
const std::string kNichi = "\xE6\x97\xA5";  // 日, bytes E6 97 A5
const std::string kHon = "\xE6\x9C\xAC";    // 本
const std::string kSmile = "\xF0\x9F\x98\x80";

}  // namespace

TEST(MbText, LengthAndByteIndexCountWholeCharacters)
{
    const struct {
        std::string text;
        int length;
    } cases[] = {
        {"", 0},
        {kNichi + "a", 2},
        {"a\xC3\xA9" + kSmile, 3},
        {"\xE6\x97", 2},        // a cut-off character: each byte stands alone
        {"\xC0\x80", 2},        // overlong form
        {"\xED\xA0\x80", 3},    // surrogate
        {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
        {"\x80\xBF", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MbLength(c.text), c.length) << c.text;
    // The characters take 3, 1 and 4 bytes and so start at bytes 1, 4 and 5. Byte 9 is one past
    // the end, and larger indexes stop there; indexes below 1 give 1.
    std::string t = kNichi + "a" + kSmile;
    EXPECT_EQ(MbByteIndex(t, 2), 4);
    EXPECT_EQ(MbByteIndex(t, 3), 5);
    EXPECT_EQ(MbByteIndex(t, 1), 1);
    EXPECT_EQ(MbByteIndex(t, -3), 1);
    EXPECT_EQ(MbByteIndex(t, 4), 9);
    EXPECT_EQ(MbByteIndex(t, 50), 9);
    // The code page starts as 932 until the main block sets the system's; UTF-8 is used either way.
    EXPECT_EQ(MbCodePage, 932);
    MbCodePage = 0;
    EXPECT_EQ(MbByteIndex(t, 2), 4);
    MbCodePage = 932;
}

TEST(MbText, IsTrailByte)
{
    std::string t = kNichi + "a\x80" + "\xC3\xA9";
    // The fifth byte, 80, looks like a trail byte but follows a plain letter, so it stands alone
    // and counts as a lead.
    const bool expect[] = {false, true, true, false, false, false, true};
    for (int p = 1; p <= static_cast<int>(t.size()); ++p)
        EXPECT_EQ(IsTrailByte(t, p), expect[p - 1]) << p;
    // The text has 7 bytes, so 8 is the first position past the end.
    for (int p : {0, 8, -1}) {
        try {
            IsTrailByte(t, p);
            ADD_FAILURE() << p;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Illegal Index");
        }
    }
}

TEST(MbText, PosMatchesOnlyWholeCharacters)
{
    std::string t = "a" + kNichi + "b" + kNichi;
    EXPECT_EQ(MbPos(kNichi, t), 2);
    // The result counts characters, not bytes: b is the third character but the fifth byte.
    EXPECT_EQ(MbPos("b", t), 3);
    EXPECT_EQ(MbPos("b" + kNichi, t), 3);
    EXPECT_EQ(MbPos("\x97", t), 0);        // occurs only inside a character
    EXPECT_EQ(MbPos("\xE6", t), 0);        // would cut a character
    EXPECT_EQ(MbPos("\xE6\x97", t), 0);
    EXPECT_EQ(MbPos("", t), 0);
    EXPECT_EQ(MbPos("z", t), 0);
    EXPECT_EQ(MbPos(t + "x", t), 0);
}

TEST(MbText, CopyAndDelete)
{
    std::string t = "a" + kNichi + kHon + "b";
    // Copy and delete treat an index below 1 differently. With index 0 and count 2, copying ends
    // after character 1 and gives just a, while deleting starts at character 1 and still removes
    // two. The INT32_MAX row demands that index + count does not overflow.
    const struct {
        int index, count;
        std::string copy, afterDelete;
    } cases[] = {
        {2, 2, kNichi + kHon, "ab"},
        {1, 1, "a", kNichi + kHon + "b"},
        {0, 2, "a", kHon + "b"},  // copy ends after character index + count - 1
        {-5, 1, "", kNichi + kHon + "b"},
        {3, 10, kHon + "b", "a" + kNichi},
        {5, 1, "", t},
        {4, 1, "b", "a" + kNichi + kHon},
        {2, 0, "", t},
        {2, -1, "", t},
        {2, INT32_MAX, kNichi + kHon + "b", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MbCopy(t, c.index, c.count), c.copy) << c.index << "," << c.count;
        // MbDelete works in place, so each case gets its own copy.
        std::string d = t;
        MbDelete(d, c.index, c.count);
        EXPECT_EQ(d, c.afterDelete) << c.index << "," << c.count;
    }
    EXPECT_EQ(MbCopy("", 1, 5), "");
}

TEST(MbText, CutToken)
{
    const std::string comma = "\xE3\x80\x81";  // 、
    // The delimiters form a set of characters, each of which ends the token. CutToken returns the
    // part before the first one and leaves the part after it in the text; without a match the
    // whole text is the token and nothing remains.
    const struct {
        std::string text, delims, token, rest;
    } cases[] = {
        {"a,b,c", ",", "a", "b,c"},
        {"abc", ",", "abc", ""},
        {"", ",", "", ""},
        {"a,b", "", "a,b", ""},
        {"x;y,z", ",;", "x", "y,z"},
        {",a", ",", "", "a"},
        {"\xE3\x81\x82" + comma + "\xE3\x81\x84", comma, "\xE3\x81\x82", "\xE3\x81\x84"},
        {kNichi + "z", "\x97", kNichi + "z", ""},          // never cuts inside a character
        {kNichi + "\x97z", "\x97", kNichi, "z"},           // a stray byte is a character of its own
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(CutToken(t, c.delims), c.token) << c.text;
        EXPECT_EQ(t, c.rest) << c.text;
    }
}

TEST(MbText, CharAtGivesCodePoints)
{
    std::string t = "a" + kNichi + kSmile + "\xFF" + "\xC3\xA9";
    // The stray byte FF yields its own value; positions outside the text give 0.
    const uint32_t expect[] = {'a', 0x65E5, 0x1F600, 0xFF, 0xE9};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MbCharAt(t, i + 1), expect[i]) << i;
    EXPECT_EQ(MbCharAt(t, 0), 0u);
    EXPECT_EQ(MbCharAt(t, 6), 0u);
    EXPECT_EQ(MbCharAt("", 1), 0u);
}

TEST(TabStrings, SplitAndJoin)
{
    // A delimiter ends a field, so one at the end of the text adds no further empty field: a lone
    // tab gives one empty field, an empty text none.
    const struct {
        std::string text;
        std::vector<std::string> fields;
    } cases[] = {
        {"a\t\tb\t", {"a", "", "b"}},
        {"\ta", {"", "a"}},
        {"", {}},
        {"\t", {""}},
        {"a", {"a"}},
        {kNichi + "\t" + kHon, {kNichi, kHon}},
    };
    // One list serves all cases, so SetDelimitedText has to replace the old fields rather than add
    // to them.
    TTabStrings s;
    for (const auto& c : cases) {
        s.SetDelimitedText(c.text);
        EXPECT_EQ(s.Strings, c.fields) << c.text;
    }
    s.SetDelimitedText("a\t\tb\t");
    EXPECT_EQ(s.GetField(1), "");
    EXPECT_EQ(s.GetField(2), "b");
    // An index outside the list gives an empty text, which a caller cannot tell from a field that
    // is empty, such as field 1.
    EXPECT_EQ(s.GetField(3), "");
    EXPECT_EQ(s.GetField(-1), "");
    // Joining puts delimiters between fields only, so the trailing tab of the input is gone.
    EXPECT_EQ(s.GetDelimitedText(), "a\t\tb");
    s.Delimiter = ',';
    s.Clear();
    s.Add("x");
    s.Add("");
    s.Add("y");
    EXPECT_EQ(s.GetDelimitedText(), "x,,y");
    // A delimiter byte inside a character never splits it.
    s.Delimiter = '\x97';
    s.SetDelimitedText(kNichi + kNichi);
    EXPECT_EQ(s.Count(), 1);
}

namespace {

void Put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Pads relative to the start of s. Children are appended at multiples of 4 and the whole resource
// starts at one, so the alignment also holds in the file.
void Pad4(std::string& s)
{
    while (s.size() % 4)
        s += '\0';
}

// One block of a version resource.
std::string VerBlock(const std::string& key, const std::string& value, uint32_t valueLength, uint32_t type,
                     const std::vector<std::string>& children)
{
    // Room for three 16-bit fields: total length, value length and type. They are filled in last,
    // because the total is known only once the children are in.
    std::string b(6, '\0');
    for (char c : key)
        Put16(b, static_cast<unsigned char>(c));
    Put16(b, 0);
    Pad4(b);
    b += value;
    for (const std::string& c : children) {
        Pad4(b);
        b += c;
    }
    b[0] = static_cast<char>(b.size() & 0xFF);
    b[1] = static_cast<char>(b.size() >> 8);
    b[2] = static_cast<char>(valueLength & 0xFF);
    b[3] = static_cast<char>(valueLength >> 8);
    b[4] = static_cast<char>(type);
    return b;
}

// A minimal 32-bit Windows executable whose only section holds a version resource.
std::string BuildPe(const std::string& fileVersion, bool translation)
{
    std::string utf16;
    for (char c : fileVersion)
        Put16(utf16, static_cast<unsigned char>(c));
    Put16(utf16, 0);
    Put16(utf16, 0);  // trailing NULs are removed
    // The value length counts 16-bit units for text but bytes for binary data, hence the division
    // by 2 here and the plain 4 and 52 below.
    std::string str = VerBlock("FileVersion", utf16, static_cast<uint32_t>(utf16.size() / 2), 1, {});
    // The table's name is the language and code page pair that the Translation block holds as two
    // numbers.
    std::string table = VerBlock("040904B0", "", 0, 1, {str});
    std::string sfi = VerBlock("StringFileInfo", "", 0, 1, {table});
    std::string tr;
    Put16(tr, 0x0409);
    Put16(tr, 0x04B0);
    std::string var = VerBlock("VarFileInfo", "", 0, 1, {VerBlock("Translation", tr, 4, 0, {})});
    std::string fixed;
    Put32(fixed, 0xFEEF04BD);
    fixed.resize(52, '\0');
    std::vector<std::string> kids = {sfi};
    // Leaving this block out produces the file for which the reader throws.
    if (translation)
        kids.push_back(var);
    std::string ver = VerBlock("VS_VERSION_INFO", fixed, 52, 0, kids);

    const uint32_t rva = 0x1000;
    std::string rsrc;
    // Writes one resource directory with a single entry: 16 bytes of header and 8 of entry, 24 in
    // all. The three levels therefore start at 0, 0x18 and 0x30, and the data entry follows at
    // 0x48. The high bit of a target marks a further directory; without it the target is a data
    // entry.
    auto dir = [&](uint32_t id, uint32_t target) {
        rsrc.append(12, '\0');
        Put16(rsrc, 0);
        Put16(rsrc, 1);
        Put32(rsrc, id);
        Put32(rsrc, target);
    };
    dir(16, 0x80000018);
    dir(1, 0x80000030);
    dir(0x409, 0x48);
    // Targets above are offsets in the section, but this is an address in the loaded image. The
    // data entry takes 16 bytes, so the version block starts at 0x48 + 16 = 0x58.
    Put32(rsrc, rva + 0x58);
    Put32(rsrc, static_cast<uint32_t>(ver.size()));
    Put32(rsrc, 0);
    Put32(rsrc, 0);
    rsrc += ver;

    std::string f(0x40, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    // The field at 0x3C gives the offset of the PE signature, which follows directly after these
    // 0x40 bytes.
    f[0x3C] = 0x40;
    f += std::string("PE\0\0", 4);
    Put16(f, 0x14C);
    Put16(f, 1);
    f.append(12, '\0');
    Put16(f, 224);
    Put16(f, 0x0102);
    std::string opt(224, '\0');
    opt[0] = 0x0B;
    opt[1] = 0x01;
    opt[92] = 16;
    std::string d;
    Put32(d, rva);
    Put32(d, static_cast<uint32_t>(rsrc.size()));
    // The data directories start at byte 96 of the optional header with 8 bytes each; the resource
    // entry is the third, so two are skipped.
    opt.replace(96 + 16, 8, d);
    f += opt;
    std::string sec(".rsrc\0\0\0", 8);
    Put32(sec, static_cast<uint32_t>(rsrc.size()));
    Put32(sec, rva);
    Put32(sec, static_cast<uint32_t>(rsrc.size()));
    Put32(sec, 0x200);
    sec.append(16, '\0');
    f += sec;
    // The headers end at 0x160. Padding brings the section data to 0x200, the file offset given in
    // the section header.
    f.resize(0x200, '\0');
    return f + rsrc;
}

std::string WriteTemp(const std::string& bytes)
{
    // Has to be a writable array, because mkstemp replaces the X characters with the name it
    // picked. The caller deletes the file.
    char tmpl[] = "/tmp/mvsysutilsXXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return tmpl;
}

}  // namespace

TEST(VersionText, FormatsTheFirstThreeNumbers)
{
    // The second and third numbers get at least two digits, and longer ones such as 345 are kept
    // whole. A missing or non-numeric part counts as 0, and a fourth number is dropped.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"2.1.5.0", "2.01.05"}, {"3.10", "3.10.00"}, {"", "0.00.00"}, {"1.x.3", "1.00.03"}, {"12.345.6", "12.345.06"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileVersionText(c.in), c.out) << c.in;
    EXPECT_EQ(GetAppVersionText(), "0.01.00");
}

TEST(VersionText, ReadsTheVersionResourceOfAnExecutable)
{
    std::string pe = WriteTemp(BuildPe("2.1.5.0", true));
    EXPECT_EQ(GetFileVersionText(pe), "2.01.05");
    std::string noTrans = WriteTemp(BuildPe("3.10", false));
    try {
        GetFileVersionText(noTrans);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "情報の取得に失敗しました");
    }
    // Damaged or foreign files have no version text; every cut of the file is read safely.
    std::string full = BuildPe("1.2.3", true);
    // The cuts leave an empty file, just the first two letters, part of the file header, part of
    // the section header, a resource directory without its entry, and a version block whose stated
    // length runs past the end.
    for (size_t cut : {size_t(0), size_t(2), size_t(0x50), size_t(0x150), size_t(0x210), full.size() - 8}) {
        std::string f = WriteTemp(full.substr(0, cut));
        EXPECT_EQ(GetFileVersionText(f), "") << cut;
        unlink(f.c_str());
    }
    std::string text = WriteTemp("#!/bin/sh\n");
    EXPECT_EQ(GetFileVersionText(text), "");
    EXPECT_EQ(GetFileVersionText("/nonexistent/file.exe"), "");
    unlink(pe.c_str());
    unlink(noTrans.c_str());
    unlink(text.c_str());
}
