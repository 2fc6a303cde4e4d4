// The program's settings: plain global values with built-in defaults, read from and written to
// "setting.ini" in ConfigDir. LoadSettings runs once while the main window is created and
// SaveSettings when it closes; in between, dialogs and commands read and change the globals.
// Booleans are stored "1"/"0", integers and colours (0x00BBGGRR) as decimal text. Byte and Word
// values keep only the low 8 or 16 bits of what the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace kv {

// Section "Common": X(type, name, built-in default); each key is the global's name.
#define KV_COMMON_SETTINGS(X) \
    /* Grids and view */ \
    X(Int, GridCol1, 0xC0C0C0) \
    X(Int, GridCol2, 0x808080) \
    X(Int, SnapCol1, 0xFFFF00) \
    X(Int, SnapCol2, 0xFF0000) \
    X(Bool, GridEnabled, false) \
    X(Int, GridMinZoom, 200) \
    X(Bool, CustomGridVisible, true) \
    X(Bool, Halftone, false) \
    X(Bool, Fit, false) \
    X(Bool, AutoZoom, false) \
    X(Int, AutoZoomMin, 10) \
    X(Int, AutoZoomMax, 4000) \
    X(Bool, ZoomAtMouse, false) \
    X(Int, Onion, 64) \
    X(Int, OnionMode, -1) \
    X(Bool, OnionLoop, false) \
    /* New documents, frames and layers */ \
    X(Int, DefWidth, 640) \
    X(Int, DefHeight, 480) \
    X(Int, DefBit, 24) \
    X(Int, Delay, 0) \
    X(Str, DefFrameName, "%framenumber%") \
    X(Int, DefBGCol, 0xFFFFFF) \
    X(Int, DefDelay, 1000) \
    X(Bool, NotFillBG, true) \
    X(Int, LayerCol4, 15) \
    X(Int, LayerCol8, 255) \
    X(Int, LayerCol24, 0xFFFFFF) \
    X(Bool, LayerTrans4, true) \
    X(Bool, LayerTrans8, true) \
    X(Bool, LayerTrans24, true) \
    X(Bool, LayerAlpha, false) \
    X(Bool, UseCanvasSettingWhenPasting, false) \
    X(Bool, LayerNoDialog, false) \
    X(Bool, FrameNoDialog, false) \
    X(Bool, NotAskDelLayer, false) \
    X(Bool, NotAskCombineLayer, false) \
    X(Bool, NotAskDelFrame, false) \
    X(Byte, LayerSetTransInPaste, 1) \
    X(Byte, LayerEditInvisibleLayer, 0) \
    X(Bool, LayerLoop, true) \
    X(Bool, FrameLoop, true) \
    X(Bool, HideAffectSelFrames, false) \
    /* Tools */ \
    X(Int, FillVal, 0) \
    X(Int, MagicVal, 20) \
    X(Int, SelColVal, 0) \
    X(Bool, UseSecondColor, false) \
    X(Bool, DupliSelection, false) \
    X(Bool, PickCurLayer, false) \
    X(Bool, PickColorAltClick, false) \
    X(Bool, SelRightDrag, true) \
    X(Bool, DrawPenPoint, true) \
    X(Bool, UseWacomTablet, true) \
    /* Files */ \
    X(Int, JpgQualty, 70) \
    X(Bool, GifOptimized, false) \
    X(Byte, IcoTrans, 0) \
    X(Int, IcoTransColor, 0xFF00FF) \
    X(Bool, LoadAlpha, false) \
    X(Str, DefPal4, "") \
    X(Str, DefPal8, "") \
    X(Str, BackupFolder, "") \
    X(Int, BackupGenerations, 0) \
    X(Str, AutoSaveFolder, "") \
    X(Int, AutoSaveUntil, 0) \
    X(Byte, AutoSaveClosing, 2) \
    /* Frame export */ \
    X(Int, ExpType, 0) \
    X(Int, ExpCol, 1) \
    X(Int, ExpPad, 0) \
    X(Bool, ExpCsv, false) \
    X(Int, ExpName, 0) \
    X(Int, ExpExt, 0) \
    X(Bool, ExpAlpha, false) \
    X(Int, ExpJpgQty, 70) \
    X(Bool, ExpJpgProg, false) \
    X(Bool, ExpGifInt, false) \
    X(Str, ExpGifComment, "") \
    X(Bool, ExpPngAlpha, false) \
    X(Bool, ExpTiffAlpha, false) \
    X(Bool, ExpTgaComp, false) \
    X(Bool, ExpTgaAlpha, false) \
    X(Bool, ExpBmpAlpha, false) \
    X(Bool, ExpIcoAlpha, false) \
    X(Bool, ExpCurAlpha, false) \
    X(Int, ExpCurSpotX, 0) \
    X(Int, ExpCurSpotY, 0) \
    X(Byte, ExpVskComp, 0) \
    X(Byte, ExpVskLevel, 70) \
    X(Int, ExpVskCode, 0) \
    X(Bool, ExpTrim, false) \
    X(Int, ExpNameDigits, 0) \
    X(Int, ExpNameStartNo, 1) \
    /* Batch, resample and sprites */ \
    X(Str, BatchInp, "") \
    X(Str, BatchOut, "") \
    X(Bool, ResampleKeepAspectRatio, true) \
    X(Bool, ResampleAntialiasing, true) \
    X(Int, ExSprWindowWidth, 0) \
    X(Int, ExSprWindowHeight, 0) \
    X(Int, ExSprDistance, 1) \
    X(Int, ExSprMinWidth, 8) \
    X(Int, ExSprMinHeight, 8) \
    X(Byte, ExSprAfter, 2) \
    X(Int, ExSprExt, 5) \
    X(Int, ExSprJpgQuality, 70) \
    X(Bool, ExSprJpgProgre, false) \
    X(Bool, ExSprGifInterlaced, false) \
    X(Str, ExSprGifComment, "") \
    X(Bool, ExSprTgaCompressed, false) \
    X(Int, ExSprCurSpotX, 0) \
    X(Int, ExSprCurSpotY, 0) \
    X(Int, ExSprNameDigits, 0) \
    X(Int, ExSprNameStartNo, 1) \
    X(Byte, ExSprAlignHorz, 1) \
    X(Byte, ExSprAlignVert, 1) \
    X(Int, ExSprDigits, 0) \
    X(Int, ExSprStartNo, 1) \
    /* Palette panel */ \
    X(Bool, PalGuide, true) \
    X(Bool, PalSyncRGB, true) \
    X(Bool, PalShowGrid, true) \
    X(Int, PalGridColor, 0xFFFFFF) \
    X(Int, PalSize, 10) \
    X(Int, RGBmode, 0) \
    /* Preview and loupe */ \
    X(Bool, PrevTaskHigh, false) \
    X(Bool, PrevAutoStart, true) \
    X(Bool, PrevAutoFitToImage, false) \
    X(Bool, PrevKeepAway, false) \
    X(Bool, PrevFillWithBGColor, true) \
    X(Bool, LoupeKeepAway, false) \
    X(Bool, LoupeGrid, true) \
    X(Bool, LoupeShowPos, true) \
    X(Int, LoupeZoom, 16) \
    /* Bars */ \
    X(Bool, DockableBarMenu, true) \
    X(Bool, DockableBarMain, true) \
    X(Bool, DockableBarTool, true) \
    X(Bool, DockableBarFrame, true) \
    X(Bool, DockableBarLayer, true) \
    X(Bool, DockablePalette, true) \
    X(Bool, DockableFrame, true) \
    X(Bool, DockableLayer, true) \
    X(Bool, DockablePreview, true) \
    X(Bool, DockableLoupe, true) \
    X(Bool, DockableHist, true) \
    X(Bool, LockableBarMenu, false) \
    X(Bool, LockableBarMain, false) \
    X(Bool, LockableBarTool, false) \
    X(Bool, LockableBarFrame, false) \
    X(Bool, LockableBarLayer, false) \
    X(Bool, LockablePalette, false) \
    X(Bool, LockableFrame, false) \
    X(Bool, LockableLayer, false) \
    X(Bool, LockablePreview, false) \
    X(Bool, LockableLoupe, false) \
    X(Bool, LockableHist, false) \
    X(Bool, FloatableTop, true) \
    X(Bool, FloatableBottom, true) \
    X(Bool, FloatableLeft, true) \
    X(Bool, FloatableRight, true) \
    X(Int, AutoHideDelay, 500) \
    X(Int, AutoHideWidth, 64) \
    /* Shell and undo */ \
    X(Word, Hotkey, 122) \
    X(Bool, DelAlphaOnCapture, true) \
    X(Bool, CheckUpdate, false) \
    /* The update check's server, "https://host/" (plain http only on this machine); empty: off */ \
    X(Str, UpdateServer, "") \
    X(Int, UndoMax, 200) \

// The other sections' plain values: X(type, name, section, key, built-in default).
//   "Keys"/"Popup": 0 Space opens the canvas menu and Alt is the tools' modifier, 1 the reverse
//   (the bindings themselves are KeyBindings of the command table); "Alpha": the alpha-channel
//   dialog; "Pen"/"ColorReplacer": the stabiliser's exception; "Prop": the colour pickers' zooms.
#define KV_SECTION_SETTINGS(X) \
    X(Int, KeyPopup, "Keys", "Popup", 0) \
    X(Int, AlphaMethod, "Alpha", "Method", 0) \
    X(Bool, AlphaAntialias, "Alpha", "Antialias", true) \
    X(Bool, AlphaInvert, "Alpha", "Invert", false) \
    X(Bool, AlphaLayer, "Alpha", "Layer", true) \
    X(Bool, PenExceptReleased, "Pen", "ExceptReleased", true) \
    X(Bool, ColorReplacerExceptReleased, "ColorReplacer", "ExceptReleased", true) \
    X(Int, BGColorZoom, "Prop", "BGColorZoom", 1) \
    X(Int, NineSlicingBordersZoom, "Prop", "9slicingBordersZoom", 1)

// Values with rules of their own: X(type, name, built-in default).
//   ExpCsvMultiCheck, ExpCsvComboCheck ("Common"): read with default -1; a negative value is
//   replaced by the older key "ExpCsvCheck" (default 0), which is never written.
//   Susie ("Common"): read at main-window creation through ReadSettingBool, not by
//   LoadSettings; written by SaveSettings.
//   PenDesensitize, ColorReplacerDesensitize: the stabiliser factor of the pen and the colour
//   replacer; "Desensitize" of "Pen"/"ColorReplacer" is stored on for a factor below 1.0 and
//   read back as 0.5 (on) or 1.0 (off).
#define KV_SPECIAL_SETTINGS(X) \
    X(Int, ExpCsvMultiCheck, -1) \
    X(Int, ExpCsvComboCheck, -1) \
    X(Bool, Susie, true) \
    X(Real, PenDesensitize, 1.0) \
    X(Real, ColorReplacerDesensitize, 1.0)

#define KV_SETTING_TYPE_Int int32_t
#define KV_SETTING_TYPE_Bool bool
#define KV_SETTING_TYPE_Str std::string
#define KV_SETTING_TYPE_Byte uint8_t
#define KV_SETTING_TYPE_Word uint16_t
#define KV_SETTING_TYPE_Real double
#define KV_DECLARE_SETTING(Type, Name, Default) extern KV_SETTING_TYPE_##Type Name;
#define KV_DECLARE_SECTION_SETTING(Type, Name, Section, Key, Default) extern KV_SETTING_TYPE_##Type Name;
KV_COMMON_SETTINGS(KV_DECLARE_SETTING)
KV_SECTION_SETTINGS(KV_DECLARE_SECTION_SETTING)
KV_SPECIAL_SETTINGS(KV_DECLARE_SETTING)
#undef KV_DECLARE_SETTING
#undef KV_DECLARE_SECTION_SETTING

// The eight auto-hide bars: "AutoHide%d" (off) and the stored rectangle whose top-left corner is
// "AutoHidePosX%d"/"AutoHidePosY%d" (default: where it is; all zero at start).
constexpr int AutoHideBarCount = 8;
extern std::array<bool, AutoHideBarCount> AutoHide;
extern std::array<TRect, AutoHideBarCount> AutoHideRects;

// Section "FillImage": "File0", "File1", ... up to the first empty value, joined with CR LF.
extern std::string FillImageText;
// Section "FavFolder": "Folder0" to "Folder9", empty values skipped, each line ending in CR LF.
constexpr int MaxFavFolders = 10;
extern std::string FavFolderText;
// Section "Zoom": "Zoom0", "Zoom1", ... up to the first value below 10; the built-in levels when
// not even "Zoom0" holds one.
extern std::vector<int32_t> ZoomList;
extern const std::vector<int32_t> DefaultZoomList;

// Section "Font" is TextToolFont (services/kvmodules.h): "Name" "System", "Height" 20, "Bold",
// "Italic", "Underline", "Strikeout" off, "Boder" 0, "Antialias" off, "Pitch" 0, "LineSpace" 0,
// "Align" 0.

// The native-format options dialog's list of text codes; nothing fills it.
extern std::vector<std::string> FileCodeList;

// Every global back to its built-in value (the key bindings to the presets).
void ResetSettings();

// Reads every key of ConfigDir + "setting.ini" with the current value as default. A missing or
// unreadable file, a folder in its place or a value that is not a number leaves the defaults.
// Then Loaded (the main window updates what depends on the settings: the combine captions, the
// loupe label, the colour page), then a warning through ShowWarning when "BackupFolder" (with
// "BackupGenerations" above 0) or "AutoSaveFolder" lies on another file system than ConfigDir.
void LoadSettings(const std::function<void()>& Loaded = {});
// Writes every key into the loaded contents of the file, so keys of others survive, and writes
// the file once. Raises EWriteError when it cannot be written.
void SaveSettings();

}  // namespace kv
