// UTF-8 sequence lengths, validation and encoding.
#include "platform/utf8.h"

#include <cstring>

namespace kv {

int Utf8CharSize(std::string_view Text, size_t Offset)
{
    if (Offset >= Text.size())
        return 0;
    // Past the end this gives -1, which fails every range test below, so a sequence cut short
    // counts as damaged.
    auto at = [&](size_t k) -> int { return Offset + k < Text.size() ? static_cast<unsigned char>(Text[Offset + k]) : -1; };
    int b = at(0);
    if (b < 0x80)
        return 1;
    int need;
    // The range of the second byte. It is narrowed after four lead bytes: 0xE0 and 0xF0 to refuse
    // overlong forms, 0xED to refuse surrogates, 0xF4 to stay within U+10FFFF.
    int lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        need = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else
        return 1;
    int c = at(1);
    if (c < lo || c > hi)
        return 1;
    for (int k = 2; k <= need; ++k) {
        c = at(static_cast<size_t>(k));
        if (c < 0 || (c & 0xC0) != 0x80)
            return 1;
    }
    return need + 1;
}

uint32_t Utf8CodeAt(std::string_view Text, size_t Offset)
{
    const int n = Utf8CharSize(Text, Offset);
    if (n == 0)
        return 0;
    auto b = [&](int k) { return static_cast<uint32_t>(static_cast<unsigned char>(Text[Offset + static_cast<size_t>(k)])); };
    switch (n) {
    // Lead and continuation marks are masked off and six bits joined per byte: C3 A9 gives (3 <<
    // 6) | 0x29 = 0xE9.
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // ASCII and damaged bytes both land here, so a stray 0xFF returns 255, the same as a real
    // U+00FF.
    default: return b(0);
    }
}

bool IsValidUtf8(std::string_view Text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
    size_t n = Text.size(), i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // Tests the top bit of all eight bytes at once, so byte order does not matter.
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        // Takes the ASCII bytes ahead of the first other byte in a block, and those of a tail
        // shorter than eight.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        int len = Utf8CharSize(Text, i);
        // ASCII is already handled, so a length of 1 can only mean a damaged byte.
        if (len < 2)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

void AppendUtf8Char(std::string& S, uint32_t C)
{
    if (C < 0x80)
        S += static_cast<char>(C);
    else if (C < 0x800) {
        S += static_cast<char>(0xC0 | (C >> 6));
        S += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        // For example 0x20AC becomes E2 82 AC: the top four bits, then six and six.
        S += static_cast<char>(0xE0 | (C >> 12));
        S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        S += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        S += static_cast<char>(0xF0 | (C >> 18));
        S += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        S += static_cast<char>(0x80 | (C & 0x3F));
    }
}

}  // namespace kv
