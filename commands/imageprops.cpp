// The image properties' texts, rules and step.
#include "commands/imageprops.h"

#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "platform/sysutils.h"

namespace kv {

// Supplies the values, texts and checks for editing a document's image properties, and hands the
// accepted values over as one undo step.
TImagePropValues ImagePropValuesOf(const TFrameList& Document)
{
    return TImagePropValues{Document.SyncPal, PaletteModeMerge, Document.BGColor, Document.NotFillBG};
}

std::string ImageLengthText(int Frames, double Seconds, const std::string& FramesText, const std::string& SecondText)
{
    return Format("%d ", Frames) + FramesText + Format("  (%.3f ", Seconds) + SecondText + ")";
}

bool SyncPaletteChoiceShown(const TFrameList& Document, bool Checked)
{
    return Document.GetBpp() <= 8 && !Document.SyncPal && Document.GetCount() > 1 && Checked;
}

bool MergeRefused(const TFrameList& Document, bool ChoiceShown, int Source, int UsedColors)
{
    // 1 << GetBpp() is the number of palette entries: at 4 bits, 16 colours in use can still be
    // merged and 17 are refused.
    return ChoiceShown && Source == PaletteModeMerge && UsedColors > (1 << Document.GetBpp());
}

void ApplyImageProps(TFrameList& Document, int CurFrame, const TImagePropValues& Values, bool& Redraw)
{
    // Redraw must be worked out before the step is pushed. The push changes the fields compared
    // here, and afterwards they would equal Values and no change would show.
    Redraw = (Document.GetBpp() <= 8 && !Document.SyncPal && Values.SinglePalette) ||
             Values.BGColor != Document.BGColor || Values.NoBottomTransparency != Document.NotFillBG;
    PushPropertyUndo(Document, std::make_unique<TPropertyUndo>(&Document, Values.SinglePalette, Values.PaletteSource,
                                                               CurFrame, Values.BGColor, Values.NoBottomTransparency));
}

}  // namespace kv
