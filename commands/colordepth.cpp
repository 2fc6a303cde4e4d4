// The Color Depth dialog's rules.
#include "commands/colordepth.h"

#include <algorithm>

namespace kv {

std::vector<int> TColorDepthState::Formats() const
{
    if (Type != 0)
        return {8};
    return {std::begin(ColorDepthFormats), std::end(ColorDepthFormats)};
}

// 1 << Depth gives 16 at depth 4 and 256 at depth 8; deeper formats stay at 256.
int TColorDepthState::MaxColors() const { return Depth <= 8 ? std::min(256, 1 << Depth) : 256; }

bool TColorDepthState::ColorsEnabled() const { return Type == 0 && Depth >= 2 && Depth <= 14; }

bool TColorDepthState::DitherEnabled() const { return Depth < 24; }

void TColorDepthState::TypeClicked(int AType)
{
    Type = std::clamp(AType, 0, ColorDepthTypes - 1);
    const std::vector<int> offered = Formats();
    const int wanted = Depth;
    // Goes through FormatClicked even when the format is kept, so a click on a type also resets
    // the count to its maximum.
    FormatClicked(std::find(offered.begin(), offered.end(), wanted) != offered.end() ? wanted : offered.front());
}

void TColorDepthState::FormatClicked(int ADepth)
{
    Depth = ADepth;
    Colors = MaxColors();
}

void TColorDepthState::SetColors(int Value) { Colors = std::clamp(Value, MinColors, MaxColors()); }

void TColorDepthState::SetBitCount(int ADepth)
{
    DocumentDepth = ADepth;
    const TColorDepthMemory& m = ColorDepthMemory();
    Depth = ADepth;
    // The order matters: TypeClicked and FormatClicked both reset Colors, so the remembered count
    // can only be set after them, when its range is known.
    TypeClicked(m.Type);
    const std::vector<int> offered = Formats();
    FormatClicked(std::find(offered.begin(), offered.end(), m.Depth) != offered.end() ? m.Depth : offered.front());
    if (ColorsEnabled())
        SetColors(m.Colors);
    if (DitherEnabled())
        Dither = m.Dither;
}

bool TColorDepthState::CanApply() const
{
    // With an unchanged depth only type A may run: 8 to 8 bits is accepted for type 0 and refused
    // for type 1.
    return Depth != DocumentDepth || (Type == 0 && (Depth == 4 || Depth == 8));
}

void TColorDepthState::Remember() const
{
    TColorDepthMemory& m = ColorDepthMemory();
    // The effective values are stored, not the raw fields: at depth 24 that is 256 colours and no
    // dither.
    m.Type = Type;
    m.Depth = Depth;
    m.Colors = GetColorCount();
    m.Dither = GetDither();
}

TColorDepthMemory& ColorDepthMemory()
{
    static TColorDepthMemory memory;
    return memory;
}

}  // namespace kv
