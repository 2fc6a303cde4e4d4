/*
 * Holds the text tool's style and the screen density as program-wide values that start at built-in
 * defaults, and collects font family names. GetFontNames takes the engine's raw names, filters out
 * the "@" ones on request and removes repeats in one of two ways, depending on whether the result
 * is sorted. TrueTypeFontNames runs it once and hands out that same list from then on.
 */
#include "shell/kvmodules.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/fontengine.h"
#include "platform/pascal.h"

namespace kv {

TTextToolFont DefaultTextToolFont()
{
    TTextToolFont f;
    f.Name = "System";
    f.Height = 20;
    f.Style = TFontStyles::None;
    f.Border = 0;
    f.Antialias = false;
    f.Pitch = 0;
    f.LineSpace = 0;
    f.Align = 0;
    return f;
}

TTextToolFont TextToolFont = DefaultTextToolFont();

int ScreenPixelsPerInch = 96;

int ScaleByDpi(int Value)
{
    if (ScreenPixelsPerInch == 96)
        return Value;
    // At 120 pixels per inch 20 becomes 25, while 2 gives exactly 2.5 and becomes 2.
    return int(Round((long double)Value * ScreenPixelsPerInch / 96.0L));
}

namespace {

char FoldAscii(char C) { return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : C; }

// Compares without regard to ASCII letter case.
int CompareText(const std::string& A, const std::string& B)
{
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = static_cast<unsigned char>(FoldAscii(A[i]));
        const unsigned char b = static_cast<unsigned char>(FoldAscii(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

}  // namespace

void GetFontNames(std::vector<std::string>& List, bool Sorted, bool WithVertical)
{
    std::vector<std::string> names;
    FontEngine().GetFamilyNames(names);
    if (!WithVertical)
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& N) { return !N.empty() && N[0] == '@'; }),
                    names.end());
    if (Sorted) {
        // The sort is stable so that, of names differing only in case, the one the engine listed
        // first stays in front and is the spelling kept below.
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
        // unique compares neighbours only, so it needs the order made just above with the same
        // comparison.
        names.erase(std::unique(names.begin(), names.end(),
                                [](const std::string& A, const std::string& B) { return CompareText(A, B) == 0; }),
                    names.end());
    } else {
        // Fontconfig lists a family once for every set of names its faces carry, so the
        // same first name comes back several times: each name is kept where it first occurs.
        std::set<std::string> seen;
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const std::string& N) {
                                       std::string folded = N;
                                       for (char& c : folded)
                                           c = FoldAscii(c);
                                       // insert reports false for a folded name already seen,
                                       // which marks this one for removal. The set is captured by
                                       // reference because remove_if may copy the predicate, and
                                       // copies must share it.
                                       return !seen.insert(std::move(folded)).second;
                                   }),
                    names.end());
    }
    List = std::move(names);
}

const std::vector<std::string>& TrueTypeFontNames()
{
    static std::vector<std::string> Names;
    static std::once_flag Once;
    // Threads arriving during the first call wait until the list is complete. It is not changed
    // afterwards, so the returned reference can be kept, but fonts installed later do not appear.
    std::call_once(Once, [] { GetFontNames(Names, true, true); });
    return Names;
}

}  // namespace kv
