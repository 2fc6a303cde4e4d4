// The table of the main window's actions and their shared enable rules.
#include "shell/actions.h"

#include <utility>

#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

// Holds one row per main window action and derives from it the action's category, menu place,
// shortcut, caption and hint. Rows with a command number of 0 or more look these up in arrays and
// language texts by that number; the rows with -1 have no number, so their category, menu flag and
// shortcut come from ExtraPlaces by position. The row order is therefore fixed: commands 0 to 226
// stand at their own index, and the others follow in the order of ExtraPlaces. Texts come from
// LangManager and are empty while it does not exist.
const std::array<TActionInfo, ActionCount> MainActions = {{
    {"actFrameNext", 0, 'F', false, TEnableRule::Own},
    {"actFramePrev", 1, 'B', false, TEnableRule::Own},
    {"actLayerNext", 2, 'E', false, TEnableRule::Own},
    {"actLayerPrev", 3, 'V', false, TEnableRule::Own},
    {"actEditLeft", 4, 'E', false, TEnableRule::Own},
    {"actEditRight", 5, 'I', false, TEnableRule::Own},
    {"actEditUp", 6, 'P', false, TEnableRule::Own},
    {"actEditDown", 7, 'O', false, TEnableRule::Own},
    {"actFrameProp", 8, 'O', false, TEnableRule::Child},
    {"actLayerProp", 9, 'P', true, TEnableRule::ChildNotTextNotOver},
    {"actViewZoomin", 10, 'I', false, TEnableRule::Own},
    {"actViewZoomOut", 11, 'O', false, TEnableRule::Own},
    {"actViewZoomInFit", 12, 'Z', false, TEnableRule::Own},
    {"actViewZoomOutFit", 13, 'M', false, TEnableRule::Own},
    {"actToolZoom", 14, 'M', false, TEnableRule::Own},
    {"actToolMove", 15, 'O', false, TEnableRule::Own},
    {"actToolSelRect", 16, 'R', false, TEnableRule::Own},
    {"actToolSelCircle", 17, 'V', false, TEnableRule::Own},
    {"actToolSelPoly", 18, 'L', false, TEnableRule::Own},
    {"actToolMagicWand", 19, 'W', false, TEnableRule::Own},
    {"actToolColorWand", 20, 'S', false, TEnableRule::Own},
    {"actToolPen", 21, 'P', false, TEnableRule::Own},
    {"actToolLine", 22, 'C', false, TEnableRule::Own},
    {"actToolRect", 23, 'E', false, TEnableRule::Own},
    {"actToolFillRect", 24, 'F', false, TEnableRule::Own},
    {"actToolCircle", 25, 'A', false, TEnableRule::Own},
    {"actToolFillCircle", 26, 'T', false, TEnableRule::Own},
    {"actToolFill", 27, 'D', false, TEnableRule::Own},
    {"actToolReplace", 28, 'U', false, TEnableRule::Own},
    {"actToolText", 29, 'X', false, TEnableRule::Own},
    {"actToolAnti", 30, 'A', false, TEnableRule::Child},
    {"actToolTrans", 31, 'T', false, TEnableRule::Child},
    {"actPalSwap", 32, 0, false, TEnableRule::Child},
    {"actViewSnap", 33, 'S', false, TEnableRule::Own},
    {"actViewOnion", 34, 'N', false, TEnableRule::Own},
    {"actToolSpline", 35, 'I', false, TEnableRule::Own},
    {"actImgFlipH", 36, 'H', false, TEnableRule::NotText},
    {"actImgFlipV", 37, 'V', false, TEnableRule::NotText},
    {"actImgRotate", 38, 'R', true, TEnableRule::NotText},
    {"actImgRotate90", 39, 'O', false, TEnableRule::NotText},
    {"actImgScroll", 40, 'S', true, TEnableRule::NotText},
    {"actColBright", 41, 'A', true, TEnableRule::NotText},
    {"actColNega", 42, 'N', false, TEnableRule::NotText},
    {"actColGray", 43, 'Y', false, TEnableRule::NotText},
    {"actImgCountColors", 44, 'C', true, TEnableRule::NotText},
    {"actImgFilter", 45, 'E', true, TEnableRule::Own},
    {"actAlphaAdd", 46, 'M', true, TEnableRule::Own},
    {"actAlphaDel", 47, 'D', false, TEnableRule::Own},
    {"actAlphaInvert", 48, 'I', false, TEnableRule::Own},
    {"actAlphaCopy", 49, 'U', false, TEnableRule::Own},
    {"actEditUndo", 50, 'U', false, TEnableRule::Own},
    {"actEditRedo", 51, 'R', false, TEnableRule::Own},
    {"actEditUndoBulk", 52, 'N', false, TEnableRule::Own},
    {"actEditRedoBulk", 53, 'E', false, TEnableRule::Own},
    {"actEditCut", 54, 'T', false, TEnableRule::ImageSelected},
    {"actEditCopy", 55, 'C', false, TEnableRule::NotText},
    {"actEditPaste", 56, 'P', false, TEnableRule::Own},
    {"actEditPasteNew", 57, 'S', false, TEnableRule::Own},
    {"actEditImport", 58, 'I', true, TEnableRule::NotSplineChild},
    {"actEditFill", 59, 'F', true, TEnableRule::Own},
    {"actEditSelAll", 60, 'A', false, TEnableRule::NotText},
    {"actEditSelAllLayer", 61, 'L', false, TEnableRule::Own},
    {"actEditInvert", 62, 'V', false, TEnableRule::Own},
    {"actFileNew", 63, 'N', true, TEnableRule::NotSpline},
    {"actFileOpen", 64, 'O', true, TEnableRule::NotSpline},
    {"actFileBrowse", 65, 'W', true, TEnableRule::Every},
    {"actFileSave", 66, 'S', false, TEnableRule::NotSplineChild},
    {"actFileSaveAs", 67, 'A', true, TEnableRule::NotSplineChild},
    {"actFileExport", 68, 'E', true, TEnableRule::NotSplineChild},
    {"actFileClose", 69, 'C', false, TEnableRule::Child},
    {"actFileScan", 70, 'Q', true, TEnableRule::NotSpline},
    {"actFileSource", 71, 'L', true, TEnableRule::Every},
    {"actFilePrint", 72, 'P', true, TEnableRule::NotSplineChild},
    {"actFilePrinter", 73, 'I', true, TEnableRule::Own},
    {"actFileProperty", 74, 'R', true, TEnableRule::NotSplineChild},
    {"actFileBatch", 75, 'B', true, TEnableRule::Every},
    {"actFileConfig", 76, 'F', true, TEnableRule::NotSpline},
    {"actFileExit", 77, 'X', false, TEnableRule::Every},
    {"actViewActual", 78, 'A', false, TEnableRule::Child},
    {"actViewGrid", 79, 'G', false, TEnableRule::Own},
    {"actViewFrame", 80, 'F', false, TEnableRule::Own},
    {"actViewLayer", 81, 'L', false, TEnableRule::Own},
    {"actViewPalette", 82, 'P', false, TEnableRule::Own},
    {"actViewPreview", 83, 'R', false, TEnableRule::Own},
    {"actViewToolMain", 84, 'M', false, TEnableRule::Own},
    {"actViewToolTool", 85, 'T', false, TEnableRule::Own},
    {"actViewToolFrame", 86, 'F', false, TEnableRule::Own},
    {"actViewToolLayer", 87, 'L', false, TEnableRule::Own},
    {"actFormatFlipH", 88, 'H', false, TEnableRule::NotImageSelected},
    {"actFormatFlipV", 89, 'V', false, TEnableRule::NotImageSelected},
    {"actFormatRotate", 90, 'R', true, TEnableRule::NotImageSelected},
    {"actFormatScroll", 91, 'S', true, TEnableRule::NotImageSelected},
    {"actFormatExpand", 92, 'E', true, TEnableRule::NotImageSelected},
    {"actFormatTrim", 93, 'C', false, TEnableRule::Own},
    {"actFormatCropAuto", 94, 'F', false, TEnableRule::NotImageSelected},
    {"actFormatColor", 95, 'A', true, TEnableRule::NotImageSelected},
    {"actFormatNega", 96, 'N', false, TEnableRule::NotImageSelected},
    {"actFormatGray", 97, 'G', false, TEnableRule::NotImageSelected},
    {"actFormatFile", 98, 'L', true, TEnableRule::NotImageSelected},
    {"actFormatResample", 99, 'M', true, TEnableRule::NotImageSelected},
    {"actCapScreen", 100, 'S', false, TEnableRule::NotSpline},
    {"actCapWindow", 101, 'W', false, TEnableRule::NotSpline},
    {"actCapHotkey", 102, 'H', true, TEnableRule::Every},
    {"actWinCascade", 103, 'C', false, TEnableRule::Child},
    {"actWinTileH", 104, 'H', false, TEnableRule::Child},
    {"actWinTileV", 105, 'V', false, TEnableRule::Child},
    {"actWinIcon", 106, 'I', false, TEnableRule::Own},
    {"actWinClose", 107, 'A', false, TEnableRule::Child},
    {"actWinFit", 108, 'F', false, TEnableRule::Child},
    {"actWinDupli", 109, 'D', false, TEnableRule::NotSplineChild},
    {"actHelpCont", 110, 'C', true, TEnableRule::Every},
    {"actToolModeNormal", 111, 'N', false, TEnableRule::Own},
    {"actToolModeClear", 112, 'C', false, TEnableRule::Own},
    {"actToolModeOpacity", 113, 'O', false, TEnableRule::Own},
    {"actPalCopyRGB", 114, 'C', false, TEnableRule::Child},
    {"actPalPasteRGB", 115, 'P', true, TEnableRule::Own},
    {"actPalLoad", 116, 'L', true, TEnableRule::Child},
    {"actPalSave", 117, 'S', true, TEnableRule::Child},
    {"actPalInit", 118, 'D', true, TEnableRule::Own},
    {"actPalGrad", 119, 'G', true, TEnableRule::Own},
    {"actPalReload", 120, 'R', false, TEnableRule::Every},
    {"actFrameAdd", 121, 'A', false, TEnableRule::NotImageSelected},
    {"actFrameDupli", 122, 'U', false, TEnableRule::NotImageSelected},
    {"actFrameDel", 123, 'D', false, TEnableRule::Own},
    {"actFrameReverse", 124, 'V', false, TEnableRule::Own},
    {"actFrameCut", 125, 'T', false, TEnableRule::Own},
    {"actFrameCopy", 126, 'C', false, TEnableRule::Child},
    {"actFramePasteL", 127, 'L', false, TEnableRule::Own},
    {"actFramePasteR", 128, 'R', false, TEnableRule::Own},
    {"actFrameMerge", 129, 'M', false, TEnableRule::Own},
    {"actFramePlay", 130, 'P', false, TEnableRule::Own},
    {"actFrameStop", 131, 'S', false, TEnableRule::Own},
    {"actLayerAdd", 132, 'A', false, TEnableRule::NotImageSelected},
    {"actLayerDupli", 133, 'U', false, TEnableRule::NotImageSelected},
    {"actLayerDel", 134, 'D', false, TEnableRule::Own},
    {"actLayerCombine", 135, 'C', true, TEnableRule::Own},
    {"actFileOpenMulti", 136, 'M', true, TEnableRule::NotSpline},
    {"actLayerReverseVisible", 137, 'I', false, TEnableRule::NotImageSelected},
    {"actLayerShowName", 138, 'B', false, TEnableRule::NotImageSelected},
    {"actPalSelTrans1", 139, 'F', false, TEnableRule::Child},
    {"actPalSelTrans2", 140, 'E', false, TEnableRule::Child},
    {"actEditCopyDisplay", 141, 'O', false, TEnableRule::Own},
    {"actFileSaveAll", 142, 'V', true, TEnableRule::NotSplineChild},
    {"actPalUnify", 143, 'U', false, TEnableRule::Own},
    {"actAlphaAddDef", 144, 'D', false, TEnableRule::Own},
    {"actViewSelLine", 145, 'S', false, TEnableRule::Own},
    {"actEditPickColor", 146, 'I', false, TEnableRule::NotText},
    {"actEditPickColorLayer", 147, 'L', false, TEnableRule::NotText},
    {"actEditPickSecondColor", 148, 'S', false, TEnableRule::NotText},
    {"actEditPickSecondColorLayer", 149, 'E', false, TEnableRule::NotText},
    {"actImgScrollLeft", 150, 'L', false, TEnableRule::ImageSelected},
    {"actImgScrollUp", 151, 'U', false, TEnableRule::ImageSelected},
    {"actImgScrollRight", 152, 'R', false, TEnableRule::ImageSelected},
    {"actImgScrollDown", 153, 'D', false, TEnableRule::ImageSelected},
    {"actImgSlope", 154, 'L', true, TEnableRule::NotText},
    {"actFormatSlope", 155, 'L', true, TEnableRule::NotImageSelected},
    {"actViewLoupe", 156, 'U', false, TEnableRule::Own},
    {"actLayerPropAll", 157, 'R', true, TEnableRule::ChildNotTextNotOver},
    {"actEditDupliImage", 158, 'M', false, TEnableRule::Own},
    {"actFileOpenCombined", 159, 'D', true, TEnableRule::NotSpline},
    {"actEditCopy32", 160, '3', false, TEnableRule::NotText},
    {"actFileSaveCopy", 161, 'Y', true, TEnableRule::NotSplineChild},
    {"actLayerAllLayerLockNot", 162, 'N', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerAllLayerLockAll", 163, 'L', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerAllLayerLockTrans", 164, 'T', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerAllFrameLockNot", 165, 'O', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerAllFrameLockAll", 166, 'K', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerAllFrameLockTrans", 167, 'S', false, TEnableRule::ChildNotTextNotOver},
    {"actViewHist", 168, 'H', false, TEnableRule::Own},
    {"actFormatSeparate", 169, 'P', false, TEnableRule::NotImageSelected},
    {"actHelpAbout", 170, 'A', true, TEnableRule::Every},
    {"actPalCopyRGBs", 171, 'O', false, TEnableRule::Child},
    {"actPalUnused", 172, 'T', true, TEnableRule::Own},
    {"actPalDupli", 173, 'N', true, TEnableRule::Own},
    {"actFormatRemove", 174, 'O', true, TEnableRule::NotImageSelected},
    {"actEditPasteLayer", 175, 'L', false, TEnableRule::Own},
    {"actLayerMoveUp", 176, 'M', false, TEnableRule::Own},
    {"actLayerMoveDown", 177, 'V', false, TEnableRule::Own},
    {"actEditSelExpand", 178, 'E', true, TEnableRule::Own},
    {"actEditSelContract", 179, 'C', true, TEnableRule::Own},
    {"actEditStroke", 180, 'K', true, TEnableRule::Own},
    {"actFrameAddL", 181, 'L', false, TEnableRule::NotImageSelected},
    {"actFrameAddR", 182, 'R', false, TEnableRule::NotImageSelected},
    {"actFrameDupliL", 183, 'L', false, TEnableRule::NotImageSelected},
    {"actFrameDupliR", 184, 'R', false, TEnableRule::NotImageSelected},
    {"actViewCustomGrid", 185, 'C', false, TEnableRule::Own},
    {"actPalOpenPenFolder", 186, 'I', false, TEnableRule::Every},
    {"actEditDeselect", 187, 'B', false, TEnableRule::Own},
    {"actEditSelMoveLeft", 188, 'L', false, TEnableRule::Own},
    {"actEditSelMoveHCenter", 189, 'H', false, TEnableRule::Own},
    {"actEditSelMoveRight", 190, 'R', false, TEnableRule::Own},
    {"actEditSelMoveTop", 191, 'T', false, TEnableRule::Own},
    {"actEditSelMoveVCenter", 192, 'V', false, TEnableRule::Own},
    {"actEditSelMoveBottom", 193, 'B', false, TEnableRule::Own},
    {"actLayerCombineDown", 194, 'M', true, TEnableRule::Own},
    {"actHelpCheckUpdate", 195, 'H', false, TEnableRule::Every},
    {"actPalNext", 196, 0, false, TEnableRule::Child},
    {"actPalPrev", 197, 0, false, TEnableRule::Child},
    {"actToolModeNext", 198, 'E', false, TEnableRule::Own},
    {"actToolModePrev", 199, 'P', false, TEnableRule::Own},
    {"actPreviewZoom25", 200, 0, false, TEnableRule::Own},
    {"actPreviewZoom50", 201, 0, false, TEnableRule::Own},
    {"actPreviewZoom100", 202, 0, false, TEnableRule::Own},
    {"actPreviewZoom200", 203, 0, false, TEnableRule::Own},
    {"actPreviewZoom300", 204, 0, false, TEnableRule::Own},
    {"actPreviewZoom400", 205, 0, false, TEnableRule::Own},
    {"actPreviewZoom800", 206, 0, false, TEnableRule::Own},
    {"actPreviewSpeedSlowest", 207, 0, false, TEnableRule::Own},
    {"actPreviewSpeedSlower", 208, 0, false, TEnableRule::Own},
    {"actPreviewSpeedActual", 209, 0, false, TEnableRule::Own},
    {"actPreviewSpeedFaster", 210, 0, false, TEnableRule::Own},
    {"actPreviewSpeedFastest", 211, 0, false, TEnableRule::Own},
    {"actPreviewSequenceForward", 212, 0, false, TEnableRule::Own},
    {"actPreviewSequenceReverse", 213, 0, false, TEnableRule::Own},
    {"actPreviewSequenceForwardAndReverse", 214, 0, false, TEnableRule::Own},
    {"actPreviewRepeatSection", 215, 0, false, TEnableRule::Own},
    {"actPreviewDeleteRepeatSection", 216, 0, false, TEnableRule::Own},
    {"actPreviewTile", 217, 0, false, TEnableRule::Own},
    {"actPreviewFillBGColor", 218, 0, false, TEnableRule::Own},
    {"actFramePlayFromFirstFrame", 219, 'F', false, TEnableRule::Own},
    {"actFramePlayFromCurrentFrame", 220, 'C', false, TEnableRule::Own},
    {"actToolExecuteFloodFill", 221, 'E', false, TEnableRule::NotImageSelected},
    {"actPalMergeColor", 222, 'M', true, TEnableRule::Child},
    {"actFileExtractSprites", 223, 'T', true, TEnableRule::NotSpline},
    {"actLayerSameLockNot", 224, 'N', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerSameLock", 225, 'L', false, TEnableRule::ChildNotTextNotOver},
    {"actLayerSameLockTrans", 226, 'T', false, TEnableRule::ChildNotTextNotOver},
    {"actEditDel", -1, 'D', false, TEnableRule::ImageSelected},
    {"actEditEsc", -1, 0, false, TEnableRule::Own},
    {"actViewZoomSwap", -1, 0, false, TEnableRule::Child},
    {"actViewPopup", -1, 0, false, TEnableRule::Child},
    {"actWinAutoZoom", -1, 0, false, TEnableRule::Child},
    {"actPalSelTransCol1", -1, 'T', false, TEnableRule::Own},
    {"actViewZoomSetup", -1, 'S', true, TEnableRule::Every},
    {"actViewOnionBack", -1, 'B', false, TEnableRule::Own},
    {"actViewOnionForward", -1, 'F', false, TEnableRule::Own},
    {"actViewOnionBoth", -1, 'O', false, TEnableRule::Own},
    {"actToolFloodFillOption", -1, 'O', true, TEnableRule::Every},
    {"actToolMagicWandOption", -1, 'O', true, TEnableRule::Every},
    {"actToolColorWandOption", -1, 'O', true, TEnableRule::Every},
    {"actToolPenOption", -1, 'O', true, TEnableRule::Every},
    {"actToolReplaceOption", -1, 'O', true, TEnableRule::Every},
}};

// The position is the menu's place and the value its category, the number that GetMenuCaption
// takes and ActionCategoryOf returns. If MenuCount grows without a new entry here, the language
// fills the end of the array with 0, which reads as a category and not as an error.
const std::array<uint8_t, MenuCount> MenuCategoryOrder = {
    ccFile, ccEdit, ccView, ccImage, ccAllFrames, ccLayer, ccFrame,
    ccTool, ccPaintMode, ccPalette, ccPreview, ccWindow, ccCapture, ccHelp,
};

int ActionIndexOf(std::string_view Name)
{
    // The comparison is exact, case included. The result is a row of MainActions and equals the
    // command number only for rows that have one: "actPalSwap" gives 32, while "actEditDel" gives
    // 227 although its Command is -1.
    for (int i = 0; i < ActionCount; ++i)
        if (Name == MainActions[size_t(i)].Name)
            return i;
    return -1;
}

namespace {

// What the command arrays supply for numbered actions, kept here for an action without a number.
// Name is not compared in the lookup; it shows which MainActions row an entry belongs to, so a row
// added, removed or moved in one table needs the same change in the other.
struct TExtraPlace {
    const char* Name;
    uint8_t Category;
    bool InMenu;
    // A key code, 0 for no shortcut. It is constant, unlike the shortcuts of numbered actions,
    // which are taken from KeyBindings.
    uint32_t Shortcut;
};

// Menus and design shortcuts of the actions outside the table.
constexpr TExtraPlace ExtraPlaces[ExtraActionCount] = {
    {"actEditDel", ccEdit, true, 0x2E},  // Delete
    {"actEditEsc", ccEdit, false, 0x1B},  // Esc
    {"actViewZoomSwap", ccView, false, 0},
    {"actViewPopup", ccView, false, 0},
    {"actWinAutoZoom", ccWindow, false, 0},
    {"actPalSelTransCol1", ccPalette, true, 0},
    {"actViewZoomSetup", ccView, true, 0},
    {"actViewOnionBack", ccView, true, 0},
    {"actViewOnionForward", ccView, true, 0},
    {"actViewOnionBoth", ccView, true, 0},
    {"actToolFloodFillOption", ccTool, true, 0},
    {"actToolMagicWandOption", ccTool, true, 0},
    {"actToolColorWandOption", ccTool, true, 0},
    {"actToolPenOption", ccTool, true, 0},
    {"actToolReplaceOption", ccTool, true, 0},
};

const TExtraPlace& ExtraPlaceOf(const TActionInfo& Action)
{
    // Finds the row from the address of Action, so Action must be an element of MainActions
    // itself; a copy of a row has no position in the table. "actViewPopup" stands at 230, and 230
    // - 227 = 3 selects the fourth entry.
    const size_t i = size_t(&Action - MainActions.data()) - CommandCount;
    // The index is unsigned, so a numbered row, which would give a negative difference, wraps to a
    // huge value and fails the same test as one past the end. Both fall back to entry 0, which
    // belongs to "actEditDel", so callers check Command before they ask.
    return ExtraPlaces[i < size_t(ExtraActionCount) ? i : 0];
}

// The dots tell the user that the item asks for something before it acts. They are added after the
// accelerator mark has been placed, so they follow a "(&X)" appended by the language manager.
std::string WithDots(std::string Text, bool Dots) { return Dots ? Text + "..." : Text; }

}  // namespace

int ActionCategoryOf(const TActionInfo& Action)
{
    // The test is needed before indexing: -1 cast to size_t would point far outside the array.
    if (Action.Command >= 0)
        return CommandCategoryOf[size_t(Action.Command)];
    return ExtraPlaceOf(Action).Category;
}

bool IsActionInMenu(const TActionInfo& Action)
{
    // Commands 32, 196 and 197 (actPalSwap, actPalNext, actPalPrev) have no menu item.
    // GetActionCaption and GetActionHint return empty texts for the same three, so giving one of
    // them a menu place means changing all three functions.
    if (Action.Command >= 0)
        return Action.Command != 32 && Action.Command != 196 && Action.Command != 197;
    return ExtraPlaceOf(Action).InMenu;
}

uint32_t ActionShortcut(const TActionInfo& Action)
{
    // Just the low 16 bits of a binding are the shortcut. The array is read at each call, so a
    // menu built earlier does not follow a later change of a binding by itself.
    if (Action.Command >= 0)
        return KeyBindings[size_t(Action.Command)] & 0xFFFF;
    return ExtraPlaceOf(Action).Shortcut;
}

std::string GetActionCaption(const TActionInfo& Action)
{
    // An empty caption stands for "no language yet" as well as for an action without a text, so
    // the result alone does not tell the two apart.
    if (!LangManager)
        return {};
    const TLangManager& l = *LangManager;
    const int c = Action.Command;
    // The order of the tests from here on matters: the special command numbers come first, then
    // the general case for every number of 0 or more, and what remains after it are the actions
    // known by name alone.
    if (c == 32 || c == 196 || c == 197)
        return {};
    // Has to come before the zoom range below, whose list holds an empty string in the place of
    // 202.
    if (c == 202)
        return l.GetText("Common", "ActualSize");
    if (c >= 200 && c <= 206) {
        // Indexed by the command number less 200, so 203 takes "200%". The blank third place keeps
        // the later entries aligned. Percentages read the same in each language and are not looked
        // up.
        static const char* const zooms[] = {"25%", "50%", "", "200%", "300%", "400%", "800%"};
        return zooms[c - 200];
    }
    if (c >= 207 && c <= 211) {
        static const char* const speeds[] = {"Slowest", "Slower", "ActualSpeed", "Faster", "Fastest"};
        // Command 209 takes the middle key, "ActualSpeed". GetText places no accelerator, so these
        // captions carry a mark only if the language file's text has one.
        return l.GetText("Common", speeds[c - 207]);
    }
    if (c >= 212 && c <= 216) {
        static const char* const seq[] = {"Forward", "Reverse", "ForwardAndReverse", "RepeatSection", "DeleteRepeatSection"};
        // Runs parallel to seq, so the two must be changed together. The letters stand here
        // because the table rows of these commands have 0 as their letter.
        static const char letters[] = {'F', 'R', 'O', 'S', 'D'};
        // Command 215 becomes the "RepeatSection" text with its mark on S, followed by dots. The
        // dots are decided here, since the Dialog field of that row is false. With Force false, a
        // letter missing from the text is appended in brackets only for a CJK language.
        return WithDots(l.GetAccelText("Preview", seq[c - 212], false, letters[c - 212]), c == 215);
    }
    if (c == 217)
        return l.GetAccelText("Common", "Tile", false, 'T');
    if (c == 218)
        return l.GetCaption("Preview", "FillWithBackgroundColor", 'I');
    // Both layer combining commands have Dialog set in the table, but whether they ask depends on
    // NotAskCombineLayer. The dots follow that setting as it stands at the call, so a caption
    // fetched before the setting changes is out of date. The general case below would show the
    // dots regardless.
    if (c == 135 || c == 194)
        return WithDots(l.GetCommandCaption(c, Action.Letter, false), !NotAskCombineLayer);
    // The usual path: "actFileNew" is command 63 with the letter N and Dialog true, so it gets its
    // command text with the mark on N and the dots.
    if (c >= 0)
        return WithDots(l.GetCommandCaption(c, Action.Letter, false), Action.Dialog);
    // From here on Command is negative, so the name is the one thing that tells the actions apart.
    // Renaming one of these rows without its test here loses its caption without any error.
    const std::string_view n = Action.Name;
    if (n == "actEditDel")
        return l.GetCaption("ActionName", "EditDelete", 'D');
    if (n == "actPalSelTransCol1")
        return l.GetCaption("Common", "TransparentColor", 'T');
    // The letter and the dots are written out here and in the tests around it, not taken from the
    // row, so a change of Letter or Dialog in the table does not reach these captions.
    if (n == "actViewZoomSetup")
        return l.GetCaption("Common", "Setup", 'S') + "...";
    if (n == "actViewOnionBack")
        return l.GetCaption("ActionName", "FrameBackFrame", 'B');
    if (n == "actViewOnionForward")
        return l.GetCaption("ActionName", "FrameForwardFrame", 'F');
    if (n == "actViewOnionBoth")
        return l.GetCaption("Common", "Both", 'O');
    // The length is compared first because size() - 6 is unsigned and would wrap for a shorter
    // name, making substr throw.
    if (n.size() > 6 && n.substr(n.size() - 6) == "Option") {
        // The five option commands stand together in the Tool menu: each is named with its
        // tool, and none takes the one letter they would share.
        static const std::pair<std::string_view, const char*> tools[] = {
            {"actToolFloodFillOption", "ToolFloodFill"}, {"actToolMagicWandOption", "ToolMagicWand"},
            {"actToolColorWandOption", "ToolColorSelection"}, {"actToolPenOption", "ToolPen"},
            {"actToolReplaceOption", "ToolColorReplacer"}};
        // Both parts are fetched without their accelerator marks. If the texts are "&Pen" and
        // "&Option", "actToolPenOption" becomes "Pen Option...", with no letter for the menu to
        // react to.
        for (const auto& [name, key] : tools)
            if (n == name)
                return l.GetStrippedText("ActionName", key) + " " + l.GetStrippedText("Common", "Option") + "...";
        return l.GetCaption("Common", "Option", 'O') + "...";
    }
    // This action is not in a menu, as its ExtraPlaces entry says, but it still has a name to
    // show. No accelerator letter is asked for.
    if (n == "actViewPopup")
        return l.GetText("Common", "PopupMenu");
    // "actEditEsc", "actViewZoomSwap" and "actWinAutoZoom" end here with no caption; their
    // ExtraPlaces entries keep them out of the menus.
    return {};
}

std::string GetActionHint(const TActionInfo& Action)
{
    if (!LangManager)
        return {};
    const int c = Action.Command;
    if (c == 32 || c == 196 || c == 197)
        return {};
    // Covers the preview commands too: their captions are special cases in GetActionCaption, but
    // their hints come from the command's own texts.
    if (c >= 0)
        return LangManager->GetCommandHint(c);
    // Delete has no command number for GetCommandHint, so the same form is built by hand: the
    // name, "|", then the longer hint. The marks are stripped because a hint has no accelerator.
    // Other actions without a number get no hint.
    if (std::string_view(Action.Name) == "actEditDel")
        return LangManager->GetStrippedText("ActionName", "EditDelete") + "|" +
               LangManager->GetStrippedText("ActionHint", "EditDelete");
    return {};
}

std::string GetMenuCaption(int Category)
{
    // One range test guards both arrays used below, letters and CommandCategories, since they
    // share the category as index.
    if (!LangManager || Category < 0 || Category >= CommandCategoryCount)
        return {};
    // In the order of the category numbers, not in that of MenuCategoryOrder. The size is fixed by
    // CommandCategoryCount, so a category added without a letter here would silently get a zero
    // character.
    static const char letters[CommandCategoryCount] = {
        'A', 'C', 'E', 'F', 'R', 'H', 'I', 'L', 'M', 'P', 'T', 'V', 'W', 'N',
    };
    // Force is false, so a letter that does not occur in the text is left out, except in a CJK
    // language, where it is appended as in "(&F)".
    return LangManager->GetAccelText("ActionCategory", CommandCategories[size_t(Category)], false,
                                     letters[Category]);
}

// SubMenuOf returns positions in this list as plain numbers, so the order here and the numbers
// there must change together. An entry holds the menu's name, the category of the menu it sits in,
// the section and key of its text, and its accelerator letter.
const std::array<TSubMenuInfo, SubMenuCount> SubMenus = {{
    {"MenuEditModifySelection", ccEdit, "ActionName", "EditModifySelection", 'Y'},
    {"MenuEditMoveSelection", ccEdit, "ActionName", "EditMoveSelection", 'G'},
    // The onion-skin switch with its three kinds, whose letters (B, F, O) the View menu's
    // Next Frame, Frame Panel and Zoom Out would share.
    {"MenuViewOnionSkin", ccView, "ActionName", "ViewOnionSkin", 'N'},
    {"MenuViewToolbar", ccView, "Common", "Toolbar", 'T'},
}};

int SubMenuOf(const TActionInfo& Action)
{
    const int c = Action.Command;
    // Expanding and contracting the selection, the first entry of SubMenus.
    if (c == 178 || c == 179)
        return 0;
    // Two separate runs share the second submenu: 188 to 193 align the selection with an edge or
    // the centre, and 4 to 7 are actEditLeft to actEditDown.
    if ((c >= 188 && c <= 193) || (c >= 4 && c <= 7))
        return 1;
    const std::string_view n = Action.Name;
    // The onion-skin switch has command number 34, while its three kinds have -1 and can be
    // recognised by name alone.
    if (c == 34 || n == "actViewOnionBack" || n == "actViewOnionForward" || n == "actViewOnionBoth")
        return 2;
    // The four toolbar switches, actViewToolMain to actViewToolLayer, which stand next to each
    // other in the numbering.
    if (c >= 84 && c <= 87)
        return 3;
    // Means the action is in no submenu, not that it is in a menu: "actPalSwap" gets -1 as well.
    // IsActionInMenu answers the other question.
    return -1;
}

std::string GetSubMenuCaption(int Index)
{
    // Accepts the -1 of SubMenuOf and answers it with an empty caption, so a result can be passed
    // on without a test.
    if (!LangManager || Index < 0 || Index >= SubMenuCount)
        return {};
    const TSubMenuInfo& s = SubMenus[size_t(Index)];
    return LangManager->GetCaption(s.Section, s.Key, s.Letter);
}

}  // namespace kv
