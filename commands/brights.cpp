// The adjust-colour tables, presets and commands.
#include "commands/brights.h"

#include <algorithm>

#include "platform/asciicase.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

// Presets are loaded from their file without a range check, so the bounds are enforced here, where
// Update and Rebuild both start. A Gamma of 0, for instance, becomes 1, which keeps the factor
// handed to the gamma table above zero.
TBrightParams ClampBrightParams(const TBrightParams& P)
{
    auto in = [](int V, const TBrightRange& R) { return std::clamp(V, R.Min, R.Max); };
    TBrightParams c;
    c.Brightness = in(P.Brightness, BrightRange);
    c.Contrast = in(P.Contrast, ContrastRange);
    c.Gamma = in(P.Gamma, GammaRange);
    c.Red = in(P.Red, ChannelRange);
    c.Green = in(P.Green, ChannelRange);
    c.Blue = in(P.Blue, ChannelRange);
    c.Saturation = in(P.Saturation, SaturationRange);
    return c;
}

// Works on whole numbers, so no rounding can show in the label: 12500 splits into 1 and 2500,
// loses its trailing zeros and gives "1.25".
std::string GammaText(int Position)
{
    const bool negative = Position < 0;
    // Widened to 64 bits before the sign is turned, because the lowest int has no positive
    // counterpart in int.
    const int64_t v = negative ? -int64_t(Position) : Position;
    std::string text = std::to_string(v / 10000);
    std::string fraction = std::to_string(v % 10000);
    // The leading zeros lost by to_string are put back: position 1 has the fraction "1", which
    // must become "0001" to read 0.0001 and not 0.1.
    fraction.insert(0, 4 - fraction.size(), '0');
    // A whole number such as 10000 has the fraction "0000", which is emptied completely, so that
    // no decimal point is added below.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return negative ? "-" + text : text;
}

// ---- Tables ------------------------------------------------------------------------------

TBrightTables::TBrightTables() { Rebuild(TBrightParams{}); }

// Compares clamped positions with clamped positions: a Brightness of 300 after one of 255 rebuilds
// nothing. The comparison only holds if the tables really match builtFor_, which the constructor
// ensures by calling Rebuild first.
void TBrightTables::Update(const TBrightParams& Params)
{
    const TBrightParams p = ClampBrightParams(Params);
    if (p.Brightness != builtFor_.Brightness)
        MakeLightnessTable(p.Brightness, lightness_);
    if (p.Contrast != builtFor_.Contrast)
        MakeContrastTable(p.Contrast, contrast_);
    if (p.Gamma != builtFor_.Gamma)
        MakeGammaTable(gamma_, p.Gamma * 0.0001L);
    const int offsets[3] = {p.Red, p.Green, p.Blue}, built[3] = {builtFor_.Red, builtFor_.Green, builtFor_.Blue};
    for (int c = 0; c < 3; ++c)
        if (offsets[c] != built[c])
            MakeBrightnessTable(offsets[c], offset_[c]);
    if (p.Saturation != builtFor_.Saturation)
        MakeSaturationTable(p.Saturation, saturation_);
    // Recorded only after all the comparisons above, which need the previous positions.
    builtFor_ = p;
}

// Compares nothing, which the constructor depends on: builtFor_ already holds the default
// positions then, so Update with the defaults would find no difference and leave the tables
// unbuilt.
void TBrightTables::Rebuild(const TBrightParams& Params)
{
    const TBrightParams p = ClampBrightParams(Params);
    MakeLightnessTable(p.Brightness, lightness_);
    MakeContrastTable(p.Contrast, contrast_);
    MakeGammaTable(gamma_, p.Gamma * 0.0001L);
    MakeBrightnessTable(p.Red, offset_[0]);
    MakeBrightnessTable(p.Green, offset_[1]);
    MakeBrightnessTable(p.Blue, offset_[2]);
    MakeSaturationTable(p.Saturation, saturation_);
    builtFor_ = p;
}

// Saturation is left out on purpose: it mixes the channels through a table of its own, and Apply
// tests it separately to choose between its passes.
bool TBrightTables::TablesNeutral() const
{
    const TBrightParams& p = builtFor_;
    return p.Brightness == 0 && p.Contrast == 0 && p.Red == 0 && p.Green == 0 && p.Blue == 0 &&
           p.Gamma == GammaRange.Neutral;
}

// Folds the four steps into one table, so that a pixel's channel needs a single lookup. The order
// matters, since each table is indexed by the result of the one before. Only the offset table
// differs between channels; a Channel outside 0..2 takes the nearest one.
TToneTable TBrightTables::Chained(int Channel) const
{
    TToneTable t;
    ChainTables({&lightness_, &contrast_, &offset_[std::clamp(Channel, 0, 2)], &gamma_}, t);
    return t;
}

void TBrightTables::Apply(TDIBSurface& Surface, bool ThroughCopy) const
{
    const bool neutral = TablesNeutral(), saturate = builtFor_.Saturation != SaturationRange.Neutral;
    if ((neutral && !saturate) || Surface.GetEmpty())
        return;
    // Above 8 bits there is no colour table to spare, so ThroughCopy has no effect there. The
    // nested call passes false and therefore goes just one level deep.
    if (ThroughCopy && Surface.BitCount <= 8) {
        // The copy's colour table takes the adjustment; the pixels then take the nearest
        // entries of the surface's own palette.
        TDIBSurface copy;
        copy.SetAllowSwap(false);
        copy.Assign(&Surface);
        Apply(copy, false);
        Surface.DrawConverted(0, 0, copy, NoPixelValue);
        return;
    }
    // Saturation must be off its neutral position here, because the case with both neutral has
    // already returned.
    if (neutral) {
        Surface.ApplySaturation(saturation_);
        return;
    }
    const TToneTable r = Chained(0), g = Chained(1), b = Chained(2);
    if (saturate)
        Surface.ApplySaturationAndTables(saturation_, r, g, b);
    else
        Surface.ApplyChannelTables(r, g, b);
}

// ---- Presets -----------------------------------------------------------------------------

namespace {

// The order must match the fields in PresetField, as one index serves both. The words are also the
// keys in the presets file, so renaming one would make existing presets fall back to the neutral
// value for it.
constexpr const char* PresetKeys[7] = {"Brightness", "Contrast", "Gamma", "Red", "Green", "Blue", "Saturation"};

// Key must be 0..6 and is not checked. The pointer leads into P, so it is valid only as long as P
// is.
int* PresetField(TBrightParams& P, int Key)
{
    int* fields[7] = {&P.Brightness, &P.Contrast, &P.Gamma, &P.Red, &P.Green, &P.Blue, &P.Saturation};
    return fields[Key];
}

}  // namespace

void TBrightPresets::Load(const std::string& FileName)
{
    Items.clear();
    try {
        TMemIniFile ini(FileName);
        std::vector<std::string> sections;
        ini.ReadSections(sections);
        for (const std::string& name : sections) {
            if (name.empty())
                continue;
            TBrightTemplate t;
            t.Name = name;
            for (int k = 0; k < 7; ++k) {
                // The field still holds its neutral default at this point and is passed as the
                // fallback, so a section with only "Red" leaves the other six bars neutral.
                int* field = PresetField(t.Values, k);
                *field = ini.ReadInteger(name, PresetKeys[k], *field);
            }
            Items.push_back(std::move(t));
        }
    } catch (const Exception&) {
        // All or nothing: presets read before the failure are dropped too, so that a partial list
        // is not taken for the whole file and saved over it.
        Items.clear();
    }
}

void TBrightPresets::Save(const std::string& FileName) const
{
    TMemIniFile ini(FileName);
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    // Without this, presets removed or renamed in Items would survive in the file. The names were
    // collected beforehand, so erasing does not disturb the loop.
    for (const std::string& name : sections)
        ini.EraseSection(name);
    for (const TBrightTemplate& t : Items) {
        // A copy, because PresetField hands out pointers to modifiable fields and Items is const
        // here.
        TBrightParams values = t.Values;
        for (int k = 0; k < 7; ++k)
            ini.WriteInteger(t.Name, PresetKeys[k], *PresetField(values, k));
    }
    // The erasing and writing above happen in memory; this call is what puts them on disk.
    ini.UpdateFile();
}

int TBrightPresets::IndexOf(const std::string& Text) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (SameTextAscii(Items[i].Name, Text))
            return int(i);
    return -1;
}

bool TBrightPresets::SaveAs(const std::string& Text, const TBrightParams& Values)
{
    if (TrimBlanks(Text).empty() || Text.find_first_of("[]\r\n") != std::string::npos)
        return false;
    // An existing preset keeps its place and its spelling: saving "warm" over "Warm" changes the
    // values and leaves the name "Warm". Only Items changes here; the file follows with Save.
    if (const int i = IndexOf(Text); i >= 0)
        Items[size_t(i)].Values = Values;
    else
        Items.push_back(TBrightTemplate{Text, Values});
    return true;
}

bool TBrightPresets::Remove(const std::string& Text)
{
    const int i = IndexOf(Text);
    if (i < 0)
        return false;
    Items.erase(Items.begin() + i);
    return true;
}

std::string ColorSetFile() { return ConfigDir + "ColorSet.ini"; }

// ---- Image > Adjust Color ------------------------------------------------------------------

namespace {

bool Protects(const TCustomLayer& Layer) { return Layer.Lock == LockTransparent; }

// The adjustment of one registered layer from its restored pixels.
void AdjustOne(TPreviewLayer& L, const TAdjustValues& V, bool ThroughCopy)
{
    TDIBSurface* s = L.Layer->GetSurface();
    if (!s || !V.Tables)
        return;
    V.Tables->Apply(*s, ThroughCopy && s->BitCount <= 8);
    // The lock, alpha and transparent colour are read from Params, which can be a different layer
    // from the one whose pixels are adjusted. Before supplies the pixels as they were ahead of the
    // adjustment.
    if (V.PreserveTrans || Protects(*L.Params))
        RestoreTransparentPixels(*s, *L.Before, L.Params->HasAlpha(), L.Params->GetTransColor());
}

}  // namespace

bool BeginAdjustLayer(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session)
{
    TCustomLayer* current = C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
    // The order counts: the lock and visibility checks come before the lift, so a refused command
    // has not lifted anything.
    if (!current || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true) || !LiftForCommand(C, Host))
        return false;
    TFastLayerList& s = *C.ActiveLayers;
    if (s.SelectionActive)
        Session.AddFloatingLayers(s);
    else
        Session.AddLayer(s, *current, *current);
    // FinishAdjustLayer takes the first registered layer without checking for one, so a session
    // with no layers has to be refused here.
    return !Session.GetLayers().empty();
}

void PreviewAdjustLayer(TLivePreview& Session, const TAdjustValues& Values, TImageCommandHost& Host)
{
    Session.Preview([&](TPreviewLayer& L) { AdjustOne(L, Values, true); });
    Host.RefreshView();
}

void FinishAdjustLayer(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session,
                       const TAdjustValues& Values, bool Ok)
{
    if (!Ok || !C.ActiveLayers) {
        Session.Restore();
        Session.Keep();
        Host.RefreshView();
        return;
    }
    TFastLayerList& s = *C.ActiveLayers;
    auto apply = [&] {
        for (TPreviewLayer& l : Session.GetLayers()) {
            AdjustOne(l, Values, true);
            l.Layer->SetDirty();
        }
    };
    if (s.SelectionActive) {
        // The lift's step covers the floating content.
        Session.Commit(C.ActiveFrames, {}, apply);
        s.FloatChanged = true;
    } else {
        // Without a selection BeginAdjustLayer registered just the current layer, so the front
        // entry is the one to record for undo.
        TCustomLayer& layer = *Session.GetLayers().front().Layer;
        Session.Commit(
            C.ActiveFrames,
            [&] {
                C.ActiveFrames->AddDrawUndo(TRect{0, 0, layer.GetWidth(), layer.GetHeight()}, layer,
                                            CommandTitle("ImageAdjustColor"));
            },
            apply);
    }
    s.Dirty = true;
    Host.RefreshView();
}

// ---- All Frames > Adjust Color -------------------------------------------------------------

bool BeginAdjustAllFrames(const TCommandContext& C, TLivePreview& Session, bool& Registered)
{
    Registered = false;
    if (!C.ActiveFrames || !C.ActiveLayers)
        return false;
    TFastLayerList& s = *C.ActiveLayers;
    Registered = true;
    // The false returned here is no refusal: it says that Preserve Transparency does not apply.
    // Callers tell the two apart by Registered, which is already true.
    if (s.GetBpp() <= 8) {
        Session.AddPalette(s);
        return false;
    }
    for (int n = 0; n < s.GetRealCount(); ++n) {
        TCustomLayer& l = *s.GetRealLayer(n);
        // Hidden layers are registered as well; the preview passes over them by their Visible
        // flag.
        if (l.Lock != LockAll && l.GetSurface())
            Session.AddLayer(s, l, l);
    }
    return true;
}

void PreviewAdjustAllFrames(const TCommandContext& C, TLivePreview& Session, const TAdjustValues& Values,
                            TImageCommandHost& Host)
{
    if (!C.ActiveLayers || !Values.Tables)
        return;
    TFastLayerList& s = *C.ActiveLayers;
    Session.Preview([&](TPreviewLayer& L) {
        if (L.Layer->Visible)
            AdjustOne(L, Values, false);
    });
    // Indexed frames registered their palette and no layers, so the adjustment goes to the base
    // surface's colour table. It has to follow Session.Preview, so that it starts from the
    // restored colours and repeated previews do not add up.
    if (s.GetBpp() <= 8)
        Values.Tables->Apply(*s.Base->Surface, false);
    s.UpdateComposite();
    Host.RefreshView();
}

bool FinishAdjustAllFrames(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session,
                           const TAdjustValues& Values, bool Ok)
{
    TFrameList* d = C.ActiveFrames;
    // Done on OK as well: the command below adjusts every frame, and the current one would
    // otherwise be adjusted twice, once by the preview and once by the run.
    Session.Restore();
    Session.Keep();
    auto end = [&](bool Changed) {
        if (C.ActiveLayers) {
            C.ActiveLayers->Dirty = true;
            C.ActiveLayers->UpdateComposite();
        }
        Host.RefreshView();
        return Changed;
    };
    if (!Ok || !d || !C.ActiveLayers || !Values.Tables || d->GetCount() == 0)
        return end(false);
    const TBrightTables& tables = *Values.Tables;
    TAllFramesOperation op;
    // Stays true for documents up to 8 bits, where the question about hidden layers is not asked.
    bool hidden = true;
    if (d->GetBpp() > 8) {
        if (!AskEditInvisibleLayers(C, hidden))
            return end(false);
        op.PushStep = [](TFrameList& D, bool) { D.AddDrawAllUndo(CommandTitle("AllFramesAdjustColor"), false); };
        // The callbacks hold references to locals of this function and to Values, so they may be
        // called only during RunAllFramesCommand below.
        op.Change = [&](TCustomLayer& Layer) {
            TDIBSurface* s = Layer.GetSurface();
            if (!s)
                return;
            const bool restore = Values.PreserveTrans || Protects(Layer);
            TDIBSurface before;
            // Has to come before the tables are applied, since it keeps the pixels from which the
            // transparent ones are put back. It is skipped when nothing will be restored.
            if (restore)
                ShareSurface(before, *s);
            tables.Apply(*s, false);
            if (restore)
                RestoreTransparentPixels(*s, before, Layer.HasAlpha(), Layer.GetTransColor());
            Layer.SetDirty();
        };
    } else {
        // Each frame's own palette changes (frames need not share one) and the step keeps every
        // frame's; the pixels keep their indexes.
        op.Palette = true;
        op.PushStep = [](TFrameList& D, bool) {
            D.AddUndo(std::make_unique<TPaletteAllUndo>(&D, CommandTitle("AllFramesAdjustColor")));
        };
        // The base surface's colour table changes first, and SyncLayerPalettes then brings the
        // frame's layers in line with it; in the reverse order they would keep the old colours.
        op.ChangeFrame = [&](TFrame& F) {
            tables.Apply(*F.Layers->Base->Surface, false);
            F.Layers->SyncLayerPalettes();
        };
    }
    RunAllFramesCommand(C, Host, op, hidden);
    return end(true);
}

}  // namespace kv
