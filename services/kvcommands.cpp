// The command table: numbers, identifiers, categories, display order and preset keys.
#include "services/kvcommands.h"

#include <string_view>
#include <unordered_map>

namespace kv {

// The position in this array is the command number, and CommandCategoryOf, PresetKeyBindings and
// KeyBindings are indexed by that same number, while CommandDisplayOrder stores it as a value. An
// entry inserted in the middle would shift every later command away from its category, its preset
// and its saved "Key" number, so new commands belong at the end, with CommandCount raised. A
// missing entry would compile as a null pointer, which CommandIndexOf cannot turn into a
// string_view.
const std::array<const char*, CommandCount> CommandNames = {
    "FrameForwardFrame",  // 0
    "FrameBackFrame",  // 1
    "LayerNextLayer",  // 2
    "LayerPreviousLayer",  // 3
    "EditMoveSelectionLeft",  // 4
    "EditMoveSelectionRight",  // 5
    "EditMoveSelectionUp",  // 6
    "EditMoveSelectionDown",  // 7
    "FrameProperties",  // 8
    "LayerProperties",  // 9
    "ViewZoomIn",  // 10
    "ViewZoomOut",  // 11
    "ViewZoomInResizewindow",  // 12
    "ViewZoomOutResizewindow",  // 13
    "ToolZoom",  // 14
    "ToolMover",  // 15
    "ToolRectangularSelection",  // 16
    "ToolOvalSelection",  // 17
    "ToolLasso",  // 18
    "ToolMagicWand",  // 19
    "ToolColorSelection",  // 20
    "ToolPen",  // 21
    "ToolConnectLine",  // 22
    "ToolRectangle",  // 23
    "ToolFilledRectangle",  // 24
    "ToolOval",  // 25
    "ToolFilledOval",  // 26
    "ToolFloodFill",  // 27
    "ToolColorReplacer",  // 28
    "ToolText",  // 29
    "ToolAntialias",  // 30
    "ToolTransparent",  // 31
    "PaletteSwapColor",  // 32
    "ViewSnap",  // 33
    "ViewOnionSkin",  // 34
    "ToolSplineCurve",  // 35
    "ImageFlipHorizontal",  // 36
    "ImageFlipVertical",  // 37
    "ImageRotate",  // 38
    "ImageRotateBy90Degrees",  // 39
    "ImageScroll",  // 40
    "ImageAdjustColor",  // 41
    "ImageNegative",  // 42
    "ImageGrayscale",  // 43
    "ImageCountColorsUsed",  // 44
    "ImageEffect",  // 45
    "ImageMakeAlphaChannel",  // 46
    "ImageDeleteAlphaChannel",  // 47
    "ImageInvertAlphaChannel",  // 48
    "ImageDuplicateAlphaChannel",  // 49
    "EditUndo",  // 50
    "EditRedo",  // 51
    "EditGroupedUndo",  // 52
    "EditGroupedRedo",  // 53
    "EditCut",  // 54
    "EditCopy",  // 55
    "EditPaste",  // 56
    "EditPasteNewImage",  // 57
    "EditImport",  // 58
    "EditFill",  // 59
    "EditSelectAll",  // 60
    "EditSelectAllLayers",  // 61
    "EditInvertSelection",  // 62
    "FileNew",  // 63
    "FileOpen",  // 64
    "FileBrowse",  // 65
    "FileSave",  // 66
    "FileSaveAs",  // 67
    "FileExport",  // 68
    "FileClose",  // 69
    "FileAcquire",  // 70
    "FileSelectSource",  // 71
    "FilePrint",  // 72
    "FilePrinterSetup",  // 73
    "FileProperties",  // 74
    "FileBatchConversion",  // 75
    "FilePreferences",  // 76
    "FileExit",  // 77
    "ViewActualSize",  // 78
    "ViewGrid",  // 79
    "ViewFrame",  // 80
    "ViewLayer",  // 81
    "ViewPalette",  // 82
    "ViewPreview",  // 83
    "ViewToolbarMain",  // 84
    "ViewToolbarTool",  // 85
    "ViewToolbarFrame",  // 86
    "ViewToolbarLayer",  // 87
    "AllFramesFlipHorizontal",  // 88
    "AllFramesFlipVertical",  // 89
    "AllFramesRotate",  // 90
    "AllFramesScroll",  // 91
    "AllFramesEnlargeCanvas",  // 92
    "AllFramesCrop",  // 93
    "AllFramesFitToImage",  // 94
    "AllFramesAdjustColor",  // 95
    "AllFramesNegative",  // 96
    "AllFramesGrayscale",  // 97
    "AllFramesColorDepth",  // 98
    "AllFramesResample",  // 99
    "CaptureFullScreen",  // 100
    "CaptureWindow",  // 101
    "CaptureHotKeySetup",  // 102
    "WindowCascade",  // 103
    "WindowTileHorizontal",  // 104
    "WindowTileVertical",  // 105
    "WindowArrangeIcons",  // 106
    "WindowCloseAll",  // 107
    "WindowFitToImage",  // 108
    "WindowDuplicate",  // 109
    "HelpContents",  // 110
    "PaintModeNormal",  // 111
    "PaintModeClear",  // 112
    "PaintModeOpacity",  // 113
    "PaletteCopyRGBValue",  // 114
    "PalettePasteRGBValue",  // 115
    "PaletteLoadPalette",  // 116
    "PaletteSavePalette",  // 117
    "PaletteDefaultPalette",  // 118
    "PaletteMakeGradation",  // 119
    "PaletteReloadPenTile",  // 120
    "FrameAdd",  // 121
    "FrameDuplicate",  // 122
    "FrameDelete",  // 123
    "FrameReverse",  // 124
    "FrameCut",  // 125
    "FrameCopy",  // 126
    "FramePasteToLeft",  // 127
    "FramePasteToRight",  // 128
    "FrameMerge",  // 129
    "FramePlay",  // 130
    "FramePause",  // 131
    "LayerAdd",  // 132
    "LayerDuplicate",  // 133
    "LayerDelete",  // 134
    "LayerCombine",  // 135
    "FileImportFromMultiFiles",  // 136
    "LayerReverseVisibility",  // 137
    "LayerReverseVisibilityWithSameName",  // 138
    "PaletteSelectTransparentColorToFirstColor",  // 139
    "PaletteSelectTransparentColorToSecondColor",  // 140
    "EditCopyDisplayImage",  // 141
    "FileSaveAll",  // 142
    "PaletteUniformColors",  // 143
    "ImageAddAlphaChannel",  // 144
    "ViewSelectedLine",  // 145
    "EditPickColor",  // 146
    "EditPickColorFromCurrentLayer",  // 147
    "EditPickSecondColor",  // 148
    "EditPickSecondColorFromCurrentLayer",  // 149
    "ImageScrollLeft",  // 150
    "ImageScrollUp",  // 151
    "ImageScrollRight",  // 152
    "ImageScrollDown",  // 153
    "ImageSlope",  // 154
    "AllFramesSlope",  // 155
    "ViewLoupe",  // 156
    "LayerPropertiesWithSameName",  // 157
    "EditDuplicateImages",  // 158
    "FileImportFromCombinedImage",  // 159
    "EditCopy32bpp",  // 160
    "FileSaveaCopy",  // 161
    "LayerNotLockAllLayers",  // 162
    "LayerLockAllAllLayers",  // 163
    "LayerLockTransparentAllLayers",  // 164
    "LayerNotLockCurrentFrameLayers",  // 165
    "LayerLockAllCurrentFrameLayers",  // 166
    "LayerLockTransparentCurrentFrameLayers",  // 167
    "ViewHistory",  // 168
    "WindowSeparateAnimatedArea",  // 169
    "HelpAbout",  // 170
    "PaletteCopyRGBValues",  // 171
    "PaletteDeleteUnused",  // 172
    "PaletteUniteDupli",  // 173
    "AllFramesRemoveBorder",  // 174
    "EditPasteLayer",  // 175
    "LayerMoveUp",  // 176
    "LayerMoveDown",  // 177
    "EditExpandSelection",  // 178
    "EditContractSelection",  // 179
    "EditStroke",  // 180
    "FrameInsertIntoLeft",  // 181
    "FrameInsertIntoRight",  // 182
    "FrameDuplicateIntoLeft",  // 183
    "FrameDuplicateIntoRight",  // 184
    "ViewCustomGrid",  // 185
    "PaletteOpenPenTileFolder",  // 186
    "EditDeselect",  // 187
    "EditMoveSelectionLeftEdge",  // 188
    "EditMoveSelectionHorizontalCenter",  // 189
    "EditMoveSelectionRightEdge",  // 190
    "EditMoveSelectionTopEdge",  // 191
    "EditMoveSelectionVerticalCenter",  // 192
    "EditMoveSelectionBottomEdge",  // 193
    "LayerCombineDown",  // 194
    "HelpCheckForUpdate",  // 195
    "PaletteSelectNext",  // 196
    "PaletteSelectPrevious",  // 197
    "PaintModeNext",  // 198
    "PaintModePrevious",  // 199
    "PreviewZoom25",  // 200
    "PreviewZoom50",  // 201
    "PreviewZoom100",  // 202
    "PreviewZoom200",  // 203
    "PreviewZoom300",  // 204
    "PreviewZoom400",  // 205
    "PreviewZoom800",  // 206
    "PreviewSpeedSlowest",  // 207
    "PreviewSpeedSlower",  // 208
    "PreviewSpeedActual",  // 209
    "PreviewSpeedFaster",  // 210
    "PreviewSpeedFastest",  // 211
    "PreviewSequenceForward",  // 212
    "PreviewSequenceReverse",  // 213
    "PreviewSequenceForwardAndReverse",  // 214
    "PreviewSequenceRepeatSection",  // 215
    "PreviewSequenceDeleteRepeatSection",  // 216
    "PreviewTile",  // 217
    "PreviewFillBGColor",  // 218
    "FramePlayFromFirstFrame",  // 219
    "FramePlayFromCurrentFrame",  // 220
    "ToolExecuteFloodFill",  // 221
    "PaletteMergeColor",  // 222
    "FileExtractSprites",  // 223
    "LayerNotLockSameLayers",  // 224
    "LayerLockAllSameLayers",  // 225
    "LayerLockTransparentSameLayers",  // 226
};

// Twenty values to a row, so a command's place is row × 20 + column: PaletteSwapColor, number 32,
// is in the second row at column 12 and reads 9, the position of "Palette" in CommandCategories.
// If the list is too short, the compiler fills the tail with 0, which silently files those
// commands under "AllFrames".
const std::array<uint8_t, CommandCount> CommandCategoryOf = {
    4, 4, 7, 7, 2, 2, 2, 2, 4, 7, 11, 11, 11, 11, 10, 10, 10, 10, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9, 11, 11, 10, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 11, 11,
    11, 11, 11, 11, 11, 11, 11, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 12, 12, 12, 12, 12, 12, 12, 5, 8, 8, 8, 9, 9, 9, 9, 9, 9,
    9, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 7, 7, 7, 7, 3, 7, 7, 9,
    9, 2, 3, 9, 6, 11, 2, 2, 2, 2, 6, 6, 6, 6, 6, 0, 11, 7, 2, 3,
    2, 3, 7, 7, 7, 7, 7, 7, 11, 12, 5, 9, 9, 9, 0, 2, 7, 7, 2, 2,
    2, 4, 4, 4, 4, 11, 9, 2, 2, 2, 2, 2, 2, 2, 7, 5, 9, 9, 8, 8,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 4,
    4, 10, 9, 3, 7, 7, 7,
};

// Read from place to command: place 0 holds 121 (FrameAdd) and place 17 holds 0
// (FrameForwardFrame). Later-numbered commands can thus sit beside related ones, as 181 and 182 do
// right after 121, without being renumbered. Each new command needs exactly one entry here; a
// forgotten one leaves a trailing 0, which lists command 0 twice and the new command not at all.
const std::array<uint8_t, CommandCount> CommandDisplayOrder = {
    121, 181, 182, 122, 183, 184, 123, 124, 125, 126, 127, 128, 129, 130, 131, 219,
    220, 0, 1, 8, 132, 133, 134, 194, 135, 2, 3, 9, 157, 137, 138, 162,
    163, 164, 165, 166, 167, 224, 225, 226, 176, 177, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 35, 23, 24, 25, 26, 27, 28, 29, 30, 31, 221, 114, 171,
    115, 116, 117, 118, 119, 222, 172, 173, 143, 120, 186, 32, 139, 140, 196, 197,
    198, 199, 111, 112, 113, 63, 64, 136, 159, 223, 65, 66, 67, 161, 142, 68,
    69, 70, 71, 72, 73, 74, 75, 76, 77, 50, 51, 52, 53, 54, 55, 160,
    141, 56, 175, 57, 58, 59, 180, 158, 187, 60, 61, 62, 178, 179, 188, 189,
    190, 191, 192, 193, 4, 5, 6, 7, 146, 147, 148, 149, 78, 10, 11, 12,
    13, 79, 185, 33, 34, 145, 80, 81, 82, 83, 156, 168, 84, 85, 86, 87,
    36, 37, 38, 39, 40, 150, 151, 152, 153, 154, 41, 42, 43, 44, 45, 144,
    46, 47, 48, 49, 88, 89, 90, 91, 155, 92, 93, 174, 94, 95, 96, 97,
    98, 99, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213,
    214, 215, 216, 217, 218, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 169,
    110, 195, 170,
};

// The order must match TCommandCategory, since CommandCategoryOf stores positions in this array.
// "Preview" stands last, outside the alphabetical order of the others, because its number is 13;
// sorting it into place would relabel the categories from "Tool" on.
const std::array<const char*, CommandCategoryCount> CommandCategories = {
    "AllFrames", "Capture", "Edit", "File", "Frame", "Help", "Image",
    "Layer", "PaintMode", "Palette", "Tool", "View", "Window", "Preview",
};

// Built by a function run once, so that only the commands with a preset need naming, by number. A
// word is the virtual key plus the shift bits: 0x405A is Ctrl (0x4000) with 0x5A, the Z key.
const std::array<uint32_t, CommandCount> PresetKeyBindings = [] {
    // The empty braces zero the whole array, and 0 means no binding; without them the commands not
    // assigned below would hold indeterminate values.
    std::array<uint32_t, CommandCount> k{};
    // The arrow keys are numbered left 0x25, up 0x26, right 0x27, down 0x28, while commands 4 to 7
    // run left, right, up, down. That is why these four values do not ascend.
    k[4] = 0x25;  // EditMoveSelectionLeft
    k[5] = 0x27;  // EditMoveSelectionRight
    k[6] = 0x26;  // EditMoveSelectionUp
    k[7] = 0x28;  // EditMoveSelectionDown
    k[50] = 0x405A;  // EditUndo
    k[51] = 0x4059;  // EditRedo
    k[54] = 0x4058;  // EditCut
    k[55] = 0x4043;  // EditCopy
    k[56] = 0x4056;  // EditPaste
    k[60] = 0x4041;  // EditSelectAll
    k[63] = 0x404E;  // FileNew
    k[64] = 0x404F;  // FileOpen
    k[66] = 0x4053;  // FileSave
    // No shift bits here: 0x70 alone is F1.
    k[110] = 0x70;  // HelpContents
    // The same arrow keys as commands 4 to 7, told apart by the Ctrl bit. Whole words are compared
    // on lookup, so 0x4025 and 0x25 do not clash.
    k[150] = 0x4025;  // ImageScrollLeft
    k[151] = 0x4026;  // ImageScrollUp
    k[152] = 0x4027;  // ImageScrollRight
    k[153] = 0x4028;  // ImageScrollDown
    return k;
}();

// A full copy, so changing a binding leaves the presets intact for a later reset. It must stay
// below PresetKeyBindings: objects in one source file are initialized in the order of their
// definitions.
std::array<uint32_t, CommandCount> KeyBindings = PresetKeyBindings;

// The map is built on the first call and reused afterwards. Its keys are views of the string
// literals in CommandNames, which live as long as the program, so no text is copied.
int CommandIndexOf(std::string_view Name)
{
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        // emplace keeps an entry that already exists, so if two commands shared an identifier, the
        // lower number would be found.
        for (int i = 0; i < CommandCount; ++i)
            m.emplace(CommandNames[static_cast<size_t>(i)], i);
        return m;
    }();
    auto it = index.find(Name);
    return it == index.end() ? -1 : it->second;
}

// Builds the word that SplitKeyBinding takes apart. For example, kbKey with key 0x53 and scCtrl |
// scShift gives 0x6053. The mouse kinds ignore Key and Shift.
uint32_t MakeKeyBinding(uint8_t Kind, uint16_t Key, uint16_t Shift)
{
    switch (Kind) {
    case kbNone:
        return 0;
    case kbMiddleButton:
        return BindingMiddleButton;
    case kbWheelUp:
        return BindingWheelUp;
    case kbWheelDown:
        return BindingWheelDown;
    default:
        // A key above 0xFF could run into the shift bits: 0x2041 would read back as Shift with key
        // 0x41. Key 0 is refused so that shift keys alone do not make a binding.
        if (Key == 0 || Key > 0xFF)
            return 0;
        // The mask drops every bit but the three shift bits, so the result is at most 0xE0FF and
        // cannot reach 0x10000, which marks a mouse word.
        return Key | (Shift & (scShift | scCtrl | scAlt));
    }
}

void SplitKeyBinding(uint32_t Binding, uint8_t& Kind, uint16_t& Key, uint16_t& Shift)
{
    // The outputs are set before any test, so each early return below reports kbNone with no key
    // unless a kind was recognized.
    Kind = kbNone;
    Key = 0;
    Shift = 0;
    // Mouse words must be handled first: taken as a shortcut, 0x10001 would lose its high bit and
    // come out as key 1. The low 16 bits select the kind, so 0x10002 gives 2, the wheel turned up,
    // and 0x10004 stays kbNone.
    if (Binding & 0x10000) {
        switch (Binding & 0xFFFF) {
        case 1: Kind = kbMiddleButton; break;
        case 2: Kind = kbWheelUp; break;
        case 3: Kind = kbWheelDown; break;
        default: break;
        }
        return;
    }
    // The word is unsigned, so the cast is what makes values from 0x80000000 up count as negative
    // and be rejected together with 0.
    if (static_cast<int32_t>(Binding) <= 0)
        return;
    Shift = static_cast<uint16_t>(Binding & (scShift | scCtrl | scAlt));
    // Clears the three shift bits and keeps the rest of the low half: 0xC053 splits into Shift
    // 0xC000 (Ctrl and Alt) and Key 0x53.
    Key = static_cast<uint16_t>(Binding & 0xFFFF & ~static_cast<uint32_t>(scShift | scCtrl | scAlt));
    // A word with shift bits but no key, such as 0x4000, stays kbNone although Shift is already
    // filled in, so callers should test Kind first.
    if (Key != 0)
        Kind = kbKey;
}

// Searches the current KeyBindings, not the presets, so a changed binding counts from the next
// call and there is no index to refresh. With the presets in place, 0x405A gives 50.
int FindKeyBinding(uint32_t Binding)
{
    // Unbound commands all hold 0, so without this test a search for 0 would return the first of
    // them, which is command 0 under the presets.
    if (Binding == 0)
        return -1;
    // Nothing here keeps two commands from holding the same word; the ascending scan settles such
    // a tie in favour of the lower number.
    for (int i = 0; i < CommandCount; ++i)
        if (KeyBindings[static_cast<size_t>(i)] == Binding)
            return i;
    return -1;
}

}  // namespace kv
