// Printing without a printer: a range of frames laid out on pages of columns by rows, the
// pages composed as images, the units of the paper, and where and how large the page image
// stands in the printable area (kept aspect, full page, centred).
#pragma once

#include <cstdint>

#include "raster/dibsfc.h"

namespace kv {

class TFrameList;

// The frames from Start to End (1-based, as the dialog shows them) on pages of Columns x Rows.
struct TPrintRange {
    int FrameCount = 0;
    int Start = 1;
    int End = 1;
    int Columns = 1;
    int Rows = 1;
};

// The layout of a range: First and Last as frame indexes, the columns and rows of a page
// capped at the frames in range (a page never has more cells than frames to print).
struct TPrintPages {
    int First = 0;
    int Last = 0;
    int Columns = 1;
    int Rows = 1;
    int PerPage = 1;
    int Pages = 0;
    int FrameWidth = 0;
    int FrameHeight = 0;

    int PageWidth() const { return Columns * FrameWidth; }
    int PageHeight() const { return Rows * FrameHeight; }
};

// The layout of Range for frames of Width x Height. Start and End are kept within the frames,
// an End before Start prints the Start frame alone. Raises EInvalidArgument (the language's
// "PrintPageTooLarge") when a page image would exceed the size of one image.
TPrintPages PrintPagesOf(const TPrintRange& Range, int FrameWidth, int FrameHeight);

// Page (from 0) as a 24-bit image on white, its frames' composites unscaled from left to
// right and top to bottom; false when the page does not exist.
bool ComposePrintPage(TFrameList& Document, const TPrintPages& Pages, int Page, TDIBSurface& Surface);

// Units of the paper: truncated to whole dots on the way in.
int InchesToDots(double Inches, int Dpi);
double DotsToInches(int Dots, int Dpi);
int MillimetresToDots(double Millimetres, int Dpi);
double DotsToMillimetres(int Dots, int Dpi);

// The printer's measures in dots.
struct TPrintPaper {
    int PhysicalWidth = 0;
    int PhysicalHeight = 0;
    int PrintableWidth = 0;
    int PrintableHeight = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    int DpiX = 300;
    int DpiY = 300;
};

// The size and place of the page image in the printable area, in dots; Left and Top from the
// printable area's corner. Each setter applies the dialog's rules to the other values.
class TPrintPlacement {
public:
    TPrintPlacement(const TPrintPaper& Paper, int ImageWidth, int ImageHeight);

    // A new page image (another range or layout): the full page and kept aspect rules again.
    void SetImage(int ImageWidth, int ImageHeight);
    void SetWidth(int Dots);
    void SetHeight(int Dots);
    void SetCenter(bool Value);
    void SetFull(bool Value);
    void SetKeepAspect(bool Value);
    void SetLeft(int Dots);
    void SetTop(int Dots);

    int WidthLimit() const;
    int HeightLimit() const;
    int LeftLimit() const;
    int TopLimit() const;

    const TPrintPaper& GetPaper() const { return paper_; }
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }

    bool KeepAspect = true;
    bool Full = false;
    bool Center = true;
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;

private:
    // Width and height of the image fitted into the printable area.
    void FittedSize(int& W, int& H) const;
    void WidthChanged(bool Couple);
    void HeightChanged(bool Couple);
    void CenterPlace();

    TPrintPaper paper_;
    int imageWidth_ = 1;
    int imageHeight_ = 1;
};

}  // namespace kv
