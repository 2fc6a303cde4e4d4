// The command context, its shared enable rules and the guards of locked or hidden layers.
#include "shell/context.h"

#include "document/cgs.h"
#include "platform/msgbox.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

namespace {

bool HasTemporaryLayer(const TFastLayerList& Layers)
{
    // The list may hold null entries, which count as no layer.
    for (const auto& layer : Layers.Items)
        if (layer && layer->Temporary)
            return true;
    return false;
}

TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

// The setting, any value other than 0 and 2 read as 1.
int InvisibleLayerRule() { return LayerEditInvisibleLayer == 0 || LayerEditInvisibleLayer == 2 ? LayerEditInvisibleLayer : 1; }

}  // namespace

void RefreshContext(TCommandContext& C, TEditChild* Editable)
{
    // Resetting everything first keeps nothing of the previous window: with a null Editable the
    // pointers stay null, the indexes -1, and NotSpline is the one flag left true.
    C = TCommandContext{};
    C.ActiveEdit = Editable;
    if (Editable) {
        C.Handled = Editable->IsDragging();
        C.ActiveFrames = Editable->GetFrames();
        C.ActiveLayers = Editable->GetCurrentLayers();
        C.CurFrameIndex = Editable->GetCurrentFrameIndex();
        C.CurLayerIndex = Editable->GetCurrentLayerIndex();
        // Deleting the marked frames has to leave one behind, so there must be at least two cells
        // and one of them unmarked. With three cells and marks on 0 and 1, cell 2 sets the flag;
        // with all three marked it stays false. The loop ends at the first unmarked cell.
        const int cells = Editable->GetFrameCellCount();
        if (cells > 1 && C.ActiveFrames)
            for (int i = 0; i < cells && !C.FrameDeletable; ++i)
                C.FrameDeletable = !Editable->IsFrameMarked(i);
    }
    const bool spline = Editable && Editable->HasSplineVertices();
    const TFastLayerList* layers = C.ActiveLayers;
    C.ImageSelected = layers && layers->SelectionActive && !layers->HasTextLayer();
    C.NotImageSelected = layers && !layers->SelectionActive && !spline;
    // This one also holds without a window, while NotSplineChild needs one.
    C.NotSpline = !Editable || !spline;
    C.NotSplineChild = Editable && !spline;
    // A text layer blocks these commands only while a selection is active; without a selection the
    // flag depends on the window, its layers and the spline alone.
    C.NotText = Editable && layers && !(layers->SelectionActive && layers->HasTextLayer()) && !spline;
}

bool IsEnabledBy(TEnableRule Rule, const TCommandContext& C)
{
    switch (Rule) {
    case TEnableRule::Every: return true;
    case TEnableRule::Child: return C.ActiveEdit != nullptr;
    case TEnableRule::NotSpline: return C.NotSpline;
    case TEnableRule::NotSplineChild: return C.NotSplineChild;
    case TEnableRule::NotText: return C.NotText;
    case TEnableRule::ChildNotTextNotOver:
        return C.ActiveEdit && C.NotText && C.ActiveLayers && !HasTemporaryLayer(*C.ActiveLayers);
    case TEnableRule::ImageSelected: return C.ImageSelected;
    case TEnableRule::NotImageSelected: return C.NotImageSelected;
    // Leaves the switch for the false below, which also covers a value outside the enumeration.
    case TEnableRule::Own: break;
    }
    return false;
}

bool CheckLayerLocked(const TCommandContext& C, bool ShowMessage, const TRefuseProc& OnRefuse)
{
    if (!C.ActiveLayers)
        return false;
    bool refused;
    // Both conditions are needed: a selection may be active before anything has been lifted, and
    // then there is no temporary layer yet.
    if (C.ActiveLayers->SelectionActive && HasTemporaryLayer(*C.ActiveLayers)) {
        refused = C.ActiveLayers->IsFloatingTargetLocked(LockAll);
    } else {
        // Nothing floats yet: what a command changes, or a lift cuts, is the current layer.
        const TCustomLayer* layer = CurrentLayer(C);
        refused = layer && layer->Lock == LockAll;
    }
    if (refused) {
        if (OnRefuse)
            OnRefuse();
        if (ShowMessage)
            ShowInformation(MessageText("LayerLocked"), "Korvelle");
    }
    return refused;
}

bool CheckFramesLocked(const TCommandContext& C, bool ShowMessage, const TRefuseProc& OnRefuse)
{
    const bool refused = C.ActiveFrames && C.ActiveFrames->HasLockState(LockAll);
    if (refused) {
        if (OnRefuse)
            OnRefuse();
        if (ShowMessage)
            ShowInformation(MessageText("LayerLocked"), "Korvelle");
    }
    return refused;
}

bool CheckLayerInvisible(const TCommandContext& C, bool ShowMessage, bool MayAsk, const TRefuseProc& OnRefuse)
{
    const TCustomLayer* layer = CurrentLayer(C);
    // No current layer counts as not refused, so a caller that needs one must test for it itself.
    if (!layer || layer->Visible)
        return false;
    const int rule = InvisibleLayerRule();
    if (rule == 1)
        return false;
    // OK lets the command go on and any other answer refuses it. When asking is not allowed, rule
    // 2 drops through to the same refusal as rule 0.
    if (rule == 2 && MayAsk)
        return ShowMessageBox(MessageText("ConfirmEditingInvisibleLayer"), "Korvelle Portable",
                              TMsgDlgType::Confirmation, mbOKCancel, mrCancel) != mrOk;
    if (OnRefuse)
        OnRefuse();
    if (ShowMessage)
        ShowInformation(MessageText("LayerInvisible"), "Korvelle");
    return true;
}

bool AskEditInvisibleLayers(const TCommandContext& C, bool& EditHidden)
{
    // Set before any return, so the caller has a defined value on every path. When the question is
    // reached the rule is 2, so this is false and only Yes changes it.
    EditHidden = InvisibleLayerRule() == 1;
    if (InvisibleLayerRule() != 2 || !C.ActiveLayers)
        return true;
    bool hidden = false;
    // Temporary layers are passed over, so a hidden floating layer alone raises no question.
    for (const auto& layer : C.ActiveLayers->Items)
        hidden = hidden || (layer && !layer->Temporary && !layer->Visible);
    if (!hidden)
        return true;
    switch (ShowMessageBox(MessageText("ChooseEditingInvisibleLayer"), "Korvelle Portable", TMsgDlgType::Confirmation,
                           mbYesNoCancel, mrCancel)) {
    case mrYes: EditHidden = true; return true;
    case mrNo: return true;
    default: return false;
    }
}

}  // namespace kv
