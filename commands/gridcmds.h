// The rules of the custom-grid dialogs: a further grid's caption, the snap step from divided
// numbers, the colour swatches of the grid colours, and the grid list's editing with its
// modified flag.
#pragma once

#include <cstdint>
#include <string>

#include "document/griddata.h"
#include "platform/types.h"

namespace kv {

class TGridDataSets;

// "%dx%d (%d,%d)" of the steps and the start; with its own colours "  (1) " and colour 1,
// then "  (2) " and colour 2, each as six hexadecimal digits of its 0x00BBGGRR value, or
// Transparent for -1.
std::string OtherGridCaption(const TGridData& Grid, const std::string& Transparent);

// The snap step of a canvas divided into NumX x NumY cells: the side div the number, 0 for
// a number of 0 or less.
TPoint DividedSnapStep(int CanvasWidth, int CanvasHeight, int NumX, int NumY);

// The colour of pixel (X, Y) of a W x H swatch of Color (0x00BBGGRR): the colour itself, or
// for -1 (transparent) a checker of white and light grey (224, 224, 224) with cells of
// (W div 4) x (H div 3), grey where column and row have the same parity.
uint32_t SwatchPixel(int32_t Color, int X, int Y, int W, int H);
// The colour of the swatch's number: black on the checker, else every channel + 127 mod 256.
uint32_t SwatchTextColor(int32_t Color);

// The grid list as the list dialog edits it: every change sets Modified, so that only a
// changed list is written back.
class TGridListEdit {
public:
    explicit TGridListEdit(TGridDataSets& ASets) : Sets(ASets) {}
    TGridDataSets& Sets;
    bool Modified = false;

    // A new plain set of steps X and Y at the end; its index.
    int AddSimple(int X, int Y);
    // A copy of Set at the end; its index.
    int AddSet(const TGridDataSet& Set);
    // Index gets Set (Assign); false for an index outside the list.
    bool Replace(int Index, const TGridDataSet& Set);
    // The steps of a plain set.
    bool SetSteps(int Index, int X, int Y);
    // Deletes Index; the line to select after it (min(Index, count - 1)), -1 when none is left
    // or Index was outside the list.
    int Delete(int Index);
    // Moves From onto To when both exist and differ; false otherwise.
    bool Move(int From, int To);
    // Writes the list to FileName only when it was changed; true when written.
    bool SaveIfModified(const std::string& FileName) const;
};

}  // namespace kv
