// The values of the frame properties dialog and what applying them records: the delay units
// and their rounding, the dialog's modes (the current, the marked or all frames) and the one
// step that writes the changed values into the frames in scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster/dibsfc.h"

namespace kv {

class TFrameList;
class TFramePropUndo;

// The dialog's delay boxes: three units, and in the modes of several frames two operations.
enum : int { DelayUnit60 = 0, DelayUnit100 = 1, DelayUnit1000 = 2, DelayUnitMultiply = 3, DelayUnitAdd = 4 };
// The modes: the shown frame, the frames marked in the strip, all frames.
enum : int { FrameModeCurrent = 0, FrameModeMarked = 1, FrameModeAll = 2 };
// The delay box's range in any unit.
constexpr int DelayBoxMax = 30000;

// The box's value of Ms milliseconds in a unit: Round(Ms x 60 / 1000), Ms div 10 or Ms.
int DelayToUnit(int Ms, int Unit);
// The milliseconds of a box value V in a unit: Round(V x 1000 / 60), V x 10 or V, kept within
// 0..MaxPropertyDelay.
int DelayFromUnit(int V, int Unit);
// "%s ms" with a "," every three digits.
std::string DelayMsText(int Ms);

// What the dialog holds when applied. A field that is "no change" leaves the frames' own.
struct TFramePropValues {
    int Mode = FrameModeCurrent;
    bool NameEnabled = true;  // the name box counts (always in the current-frame mode)
    std::string Name;
    bool TransNoChange = false;  // the grayed transparency box of the modes of several frames
    TPixelKey TransColor = NoPixelValue;
    bool DelayEnabled = true;  // the delay box counts (always in the current-frame mode)
    int DelayUnit = DelayUnit60;
    int DelayMs = 0;            // units 0 to 2: the delay in milliseconds
    long double Factor = 1;     // DelayUnitMultiply
    int Amount = 0;             // DelayUnitAdd
    int Disposal = -1;          // -1: no change
};

// The frames the values apply to: all frames, the marked ones (checked against the document)
// or the shown frame (none while Shown is -1).
std::vector<int> FramePropScope(const TFrameList& Document, int Mode, const std::vector<int>& Marked, int Shown);
// The step that writes what differs from the frames in scope (read without touching the frame
// cache); null when nothing differs.
std::unique_ptr<TFramePropUndo> MakeFramePropStep(TFrameList& Document, const std::vector<int>& Frames,
                                                  const TFramePropValues& Values);
// Makes the step, pushes it and writes the values; false when nothing differed (no step).
bool ApplyFrameProps(TFrameList& Document, const std::vector<int>& Frames, const TFramePropValues& Values);

}  // namespace kv
