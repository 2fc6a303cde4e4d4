// The Edit menu's selection and area commands on a document: Select All, Select All Layers,
// Invert Selection, Expand and Contract, Pick Color and the move and align commands of a
// floating selection. Lifting means here what it means for the image commands
// (LiftForCommand): the selection of the current layer becomes floating with its move step.
#pragma once

#include "commands/imagecmds.h"

namespace kv {

// Edit > Select All: the floating content is committed and the selection becomes the whole
// canvas, Rectangular Selection the tool.
bool SelectAll(const TCommandContext& Context, TImageCommandHost& Host);
// Edit > Select All Layers: the selection (the current layer's rectangle without one) is
// lifted from every layer; a pending lift is taken back first.
bool SelectAllLayers(const TCommandContext& Context, TImageCommandHost& Host);
// Edit > Invert Selection: floating content goes back, the mask is inverted, and what floated
// floats again from every layer; an empty result ends selection mode.
bool InvertSelection(const TCommandContext& Context, TImageCommandHost& Host);
// Edit > Expand (Contract false) or Contract by Pixels; an empty result ends selection mode.
bool ExpandSelection(const TCommandContext& Context, TImageCommandHost& Host, bool Contract, int Pixels);

// Edit > Pick Color at the image point P: the raw pixel of the current layer (FromLayer), or
// of the topmost visible layer that is not transparent there (the last one read when none
// is); -1 outside the canvas.
int64_t PickColorAt(const TCommandContext& Context, TPoint P, bool FromLayer);

// The move and align commands by command number: 4, 5, 6, 7 move one pixel left, right, up,
// down; 188 .. 193 put the left edge, the horizontal centre, the right edge, the top edge,
// the vertical centre or the bottom edge on the canvas's. With an active selection it is
// lifted when nothing floats and moved; a one-pixel move that would take it wholly off the
// canvas does nothing. True with Moved the new rectangle when the selection moved.
bool MoveSelection(const TCommandContext& Context, TImageCommandHost& Host, int Command, TRect& Moved);
// The command number of a move or align action's Tag (0..9); -1 for others.
int MoveCommandOfTag(int Tag);

}  // namespace kv
