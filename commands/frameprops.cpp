// The frame properties' units, scope and step.
#include "commands/frameprops.h"

#include <algorithm>

#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "platform/pascal.h"
#include "services/kvheader.h"

namespace kv {

// Turns the values of a dialog into at most one undoable change of the frames in scope. The delay
// helpers convert between milliseconds and the box's unit. FramePropScope yields frame indexes,
// MakeFramePropStep compares those frames with the values, and ApplyFrameProps pushes and runs the
// resulting step. The frames are written by that step, not by the functions here.
int DelayToUnit(int Ms, int Unit)
{
    switch (Unit) {
    case DelayUnit60: return int(Round((long double)Ms * 60 / 1000));
    case DelayUnit100: return Ms / 10;
    default: return Ms;
    }
}

int DelayFromUnit(int V, int Unit)
{
    // Computed in long double, so V x 1000 can't overflow an int; the clamp turns a negative value
    // into 0. In DelayUnit60 a V of 3 gives 50 ms.
    const long double ms = Unit == DelayUnit60 ? (long double)V * 1000 / 60 : Unit == DelayUnit100 ? (long double)V * 10 : V;
    return int(Round(std::clamp<long double>(ms, 0, MaxPropertyDelay)));
}

std::string DelayMsText(int Ms) { return FormatThousands(Ms) + " ms"; }

std::vector<int> FramePropScope(const TFrameList& Document, int Mode, const std::vector<int>& Marked, int Shown)
{
    std::vector<int> frames;
    if (Mode == FrameModeAll) {
        for (int i = 0; i < Document.GetCount(); ++i)
            frames.push_back(i);
    } else if (Mode == FrameModeMarked) {
        // Marks outside the document and repeats are dropped and the order of marking is kept:
        // marks 4, 1, 4, 9 in a document of 5 frames give 4, 1.
        for (int i : Marked)
            if (i >= 0 && i < Document.GetCount() && std::find(frames.begin(), frames.end(), i) == frames.end())
                frames.push_back(i);
    } else if (Shown >= 0 && Shown < Document.GetCount()) {
        frames.push_back(Shown);
    }
    return frames;
}

std::unique_ptr<TFramePropUndo> MakeFramePropStep(TFrameList& Document, const std::vector<int>& Frames,
                                                  const TFramePropValues& Values)
{
    const bool several = Values.Mode != FrameModeCurrent;
    const bool nameOn = !several || Values.NameEnabled;
    const bool delayOn = !several || Values.DelayEnabled;
    int delayMode = DelaySet;
    long double delayValue = Values.DelayMs;
    if (Values.DelayUnit == DelayUnitAdd) {
        delayMode = DelayAdd;
        delayValue = Values.Amount;
    } else if (Values.DelayUnit == DelayUnitMultiply) {
        delayMode = DelayMultiply;
        delayValue = Values.Factor;
    }
    int mask = 0;
    for (int i : Frames) {
        const TFrame* f = Document.PeekFrame(i);
        if (!f)
            continue;
        if (nameOn && Values.Name != f->Name)
            mask |= FramePropName;
        if (!(several && Values.TransNoChange) && Values.TransColor != f->TransColor)
            mask |= FramePropTransColor;
        // An addition counts as a change whenever the amount isn't 0, without working out the
        // result; the other modes count only when PropertyDelay returns something else than the
        // frame's delay.
        if (delayOn && (delayMode == DelayAdd ? Values.Amount != 0
                                              : PropertyDelay(f->Delay, delayMode, delayValue) != f->Delay))
            mask |= FramePropDelay;
        if (Values.Disposal >= 0 && Values.Disposal != f->Disposal)
            mask |= FramePropDisposal;
        if (mask == 15)
            break;
    }
    if (mask == 0)
        return nullptr;
    // One mask serves the whole scope: a single frame with another name sets the name bit, and the
    // step still takes in every frame that PeekFrame finds.
    auto step = std::make_unique<TFramePropUndo>(&Document, mask, delayMode);
    step->Name = Values.Name;
    step->TransColor = Values.TransColor;
    step->DelayValue = (mask & FramePropDelay) ? double(delayValue) : -1;
    step->Disposal = std::max(0, Values.Disposal);
    for (int i : Frames)
        if (Document.PeekFrame(i))
            step->AddFrame(i);
    return step;
}

bool ApplyFrameProps(TFrameList& Document, const std::vector<int>& Frames, const TFramePropValues& Values)
{
    std::unique_ptr<TFramePropUndo> step = MakeFramePropStep(Document, Frames, Values);
    if (!step)
        return false;
    PushAndRedo(Document, std::move(step));
    return true;
}

}  // namespace kv
