// What the Color Depth dialog edits: the conversion type, the target format offered for it,
// the colour count with its range and the dither switch, the rules that enable them and OK,
// and the values remembered from one use of the dialog to the next.
#pragma once

#include <vector>

namespace kv {

// The target formats in the order the dialog lists them.
inline constexpr int ColorDepthFormats[] = {1, 4, 8, 15, 16, 24};
inline constexpr int ColorDepthTypes = 4;  // A (direct), B (octree), C and D (median cut)

struct TColorDepthState {
    int DocumentDepth = 24;
    int Type = 0;         // 0..3
    int Depth = 8;        // the selected format; DocumentDepth when none is offered
    int Colors = 256;     // the count's position
    bool Dither = false;  // the check box

    // The formats offered for the current type: every one for type A, 8 bits for the others.
    std::vector<int> Formats() const;
    // The count's range, and whether the count and the dither box are enabled.
    int MaxColors() const;
    static constexpr int MinColors = 2;
    bool ColorsEnabled() const;
    bool DitherEnabled() const;

    // The document's depth given: the remembered type, format (the first offered when the
    // remembered one is not), count and dither, each where it is enabled.
    void SetBitCount(int Depth);
    // A type clicked: the format list follows, keeping the format when offered.
    void TypeClicked(int AType);
    // A format clicked: the count's range follows and the count is set to its maximum.
    void FormatClicked(int ADepth);
    // Clamped to the range, as the up-down keeps it.
    void SetColors(int Value);
    // OK: the depth changes, or type A reduces the colours of a 4- or 8-bit image.
    bool CanApply() const;
    // What the command is given.
    int GetColorCount() const { return ColorsEnabled() ? Colors : 256; }
    bool GetDither() const { return Dither && DitherEnabled(); }
    // Closed with OK: the values are remembered for the next dialog of this run.
    void Remember() const;
};

// The remembered values (type A, 8 bits, 256 colours, no dither at first).
struct TColorDepthMemory {
    int Type = 0, Depth = 8, Colors = 256;
    bool Dither = false;
};
TColorDepthMemory& ColorDepthMemory();

}  // namespace kv
