// TFormSelPal: the small modal dialog that picks one entry of a palette (a palette grid and
// OK), for the dialogs that need a palette index of a palette image.
#pragma once

#include "platform/types.h"
#include "raster/dibformat.h"
#include "shell/qt/formlang.h"

class QPushButton;

namespace kv {

class TPaletBox;

class TFormSelPal : public TFormLang {
    Q_OBJECT
public:
    explicit TFormSelPal(QWidget* Parent = nullptr);

    // The 256 entries (colour-table order, blue in the low byte).
    void SetPalette(const TColorTable& Table);
    // The entries shown (cut to 1 .. 256); resizes the grid, not the dialog.
    void SetColorCount(int Count);
    // Selects an entry; values outside 0 .. count - 1 are ignored.
    void SetColorIndex(int Index);
    int GetColorIndex() const;
    // The selected entry's colour-table value.
    uint32_t GetSelectedColor() const;
    // The entry nearest to an RGB colour (red in the low byte).
    int IndexOfColor(TColor Color) const;

    TPaletBox* PaletBox = nullptr;
    QPushButton* BtnOk = nullptr;
};

}  // namespace kv
