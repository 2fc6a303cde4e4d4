// ASCII letter case: folding single characters and texts, and comparing without regard to it.
// Only A-Z and a-z change; every other byte (UTF-8 sequences included) stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

template <class C>
constexpr C LowerAscii(C Ch)
{
    return Ch >= C('A') && Ch <= C('Z') ? C(Ch + 32) : Ch;
}

template <class C>
constexpr C UpperAscii(C Ch)
{
    return Ch >= C('a') && Ch <= C('z') ? C(Ch - 32) : Ch;
}

inline std::string LowerAsciiText(std::string_view Text)
{
    std::string r(Text);
    for (char& c : r)
        c = LowerAscii(c);
    return r;
}

inline std::string UpperAsciiText(std::string_view Text)
{
    std::string r(Text);
    for (char& c : r)
        c = UpperAscii(c);
    return r;
}

// Equal texts apart from ASCII letter case.
constexpr bool SameTextAscii(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i]) != LowerAscii(B[i]))
            return false;
    return true;
}

// -1, 0 or 1 as A sorts before, with or after B, ASCII letters folded to lower case and bytes
// compared unsigned.
constexpr int CompareTextAscii(std::string_view A, std::string_view B)
{
    const size_t n = A.size() < B.size() ? A.size() : B.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = static_cast<unsigned char>(LowerAscii(A[i]));
        const unsigned char b = static_cast<unsigned char>(LowerAscii(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

}  // namespace kv
