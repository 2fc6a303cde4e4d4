// Image > Adjust Color and All Frames > Adjust Color: the dialog's values and the channel tables
// they build, the adjustment of one surface over the raster core's tone tables, the presets of
// "ColorSet.ini", and the two commands on the live preview session.
#pragma once

#include <string>
#include <vector>

#include "commands/imagecmds.h"
#include "commands/livepreview.h"
#include "raster/fastfx.h"

namespace kv {

// The seven bars' positions.
struct TBrightParams {
    int Brightness = 0;   // -255..255
    int Contrast = 0;     // -128..128
    int Gamma = 10000;    // 1..50000, 10000 = 1.0
    int Red = 0, Green = 0, Blue = 0;  // -256..256
    int Saturation = 256;  // 0..512, 256 = unchanged
    friend bool operator==(const TBrightParams&, const TBrightParams&) = default;
};

// The bars' ranges.
struct TBrightRange {
    int Min, Max, Neutral;
};
inline constexpr TBrightRange BrightRange{-255, 255, 0}, ContrastRange{-128, 128, 0}, GammaRange{1, 50000, 10000},
    ChannelRange{-256, 256, 0}, SaturationRange{0, 512, 256};
// Every position kept within its bar's range.
TBrightParams ClampBrightParams(const TBrightParams& Params);

// The gamma label: the position x 0.0001 as a decimal number without trailing zeros
// (1 gives "0.0001", 10000 "1", 50000 "5").
std::string GammaText(int Position);

// The twelve channel tables (per channel: lightness, contrast, its offset, gamma) and the
// saturation table of a set of positions. A bar's tables are rebuilt only when its position
// changed since they were built.
class TBrightTables {
public:
    TBrightTables();
    // Brings the tables to Params, rebuilding only what changed.
    void Update(const TBrightParams& Params);
    // Rebuilds every table (Reset, a preset chosen).
    void Rebuild(const TBrightParams& Params);
    const TBrightParams& GetParams() const { return builtFor_; }
    // Brightness, contrast and the channels at 0 and gamma at 1.0.
    bool TablesNeutral() const;
    // The chained table of one channel (0 red, 1 green, 2 blue): lightness, then contrast,
    // then the channel's offset, then gamma.
    TToneTable Chained(int Channel) const;
    // Adjusts Surface: saturation alone, the tables alone, both in one pass, or nothing when
    // everything is neutral. Up to 8 bits this changes the colour table, unless ThroughCopy:
    // then the pixels take the palette entries nearest to their adjusted colours and the
    // colour table stays.
    void Apply(TDIBSurface& Surface, bool ThroughCopy) const;

private:
    TBrightParams builtFor_;
    TToneTable lightness_, contrast_, gamma_;
    TToneTable offset_[3];
    TSaturationTable saturation_;
};

// ---- Presets ----------------------------------------------------------------------------

struct TBrightTemplate {
    std::string Name;
    TBrightParams Values;
};

// The named presets, kept in "ColorSet.ini" (one section per preset, in list order).
class TBrightPresets {
public:
    // Reads the file in section order; a section with an empty name is skipped, missing keys
    // take the neutral positions. A missing or unreadable file gives no presets.
    void Load(const std::string& FileName);
    // Erases every section of the file, writes the presets in list order with all seven keys
    // and replaces the file as a whole.
    void Save(const std::string& FileName) const;
    // Save of the dialog: the preset named Text (compared without regard to case, untrimmed)
    // takes Values, else a preset named Text is appended. Refused (false) when Text is empty
    // once trimmed, or holds "[", "]" or a line break, which a section name cannot carry.
    bool SaveAs(const std::string& Text, const TBrightParams& Values);
    // Delete of the dialog: the preset named Text goes; false when there is none.
    bool Remove(const std::string& Text);
    // The preset named Text (same comparison), or -1.
    int IndexOf(const std::string& Text) const;
    std::vector<TBrightTemplate> Items;
};

// The presets file in the config folder.
std::string ColorSetFile();

// ---- The commands ------------------------------------------------------------------------

// What the adjust preview needs from the dialog.
struct TAdjustValues {
    const TBrightTables* Tables = nullptr;
    bool PreserveTrans = true;
};

// Image > Adjust Color before its dialog: the guards and the lift; the floating layers, or
// the current layer, registered with Session. False when refused.
bool BeginAdjustLayer(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session);
// One preview: every registered layer from its copy, adjusted (through a copy up to 8 bits),
// transparent pixels put back with Preserve Transparency or lock 2; the view re-rendered.
void PreviewAdjustLayer(TLivePreview& Session, const TAdjustValues& Values, TImageCommandHost& Host);
// After the dialog: on OK the final values once more, with the layer's one step (none for a
// floating selection, whose content is then marked changed); otherwise everything back.
void FinishAdjustLayer(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session,
                       const TAdjustValues& Values, bool Ok);

// All Frames > Adjust Color before its dialog: above 8 bits the current frame's layers that are
// not fully locked, up to 8 bits its palette. Returns whether Preserve Transparency applies
// (above 8 bits). False in Registered when there is no document.
bool BeginAdjustAllFrames(const TCommandContext& Context, TLivePreview& Session, bool& Registered);
// One preview on the current frame only: its visible, unlocked layers, or its palette.
void PreviewAdjustAllFrames(const TCommandContext& Context, TLivePreview& Session, const TAdjustValues& Values,
                            TImageCommandHost& Host);
// After the dialog: the current frame put back; on OK (and unless the hidden-layer question
// is cancelled) one step for the whole document and every frame adjusted: above 8 bits every
// taking-part layer, up to 8 bits every frame's own palette, the pixels keeping their indexes.
// True when the document changed.
bool FinishAdjustAllFrames(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session,
                           const TAdjustValues& Values, bool Ok);

}  // namespace kv
