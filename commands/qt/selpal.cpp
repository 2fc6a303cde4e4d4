// The palette pick dialog.
#include "commands/qt/selpal.h"

#include <QPushButton>

#include "editor/qt/paletbox.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

// A dialog of fixed size that shows a palette as a grid and lets the user pick one entry. A caller
// sets the palette and the count before the index, because the count decides which indices are
// accepted, and reads the index or the colour after the dialog has closed. The layout is worked
// out once, from the size the grid has in the constructor.
TFormSelPal::TFormSelPal(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormSelPal");
    setWindowTitle("Color");
    PaletBox = new TPaletBox(this);
    PaletBox->setObjectName("PaletBox");
    TPaletBoxGrid& grid = PaletBox->Grid;
    grid.SetGrid(true);
    grid.SetGridColor(0xFFFFFF);
    grid.SetSecondEnabled(false);
    grid.SetSecondIndex(-1);
    grid.SetTipSize(ScaleByDpi(12));
    grid.SetItemIndex(0);
    PaletBox->ApplyGrid();
    BtnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    // The grid at the margin; the dialog as wide as the grid with the margin on both sides, OK
    // centred 4 pixels below the grid and 8 above the bottom.
    const int margin = ScaleByDpi(8);
    PaletBox->move(margin, margin);
    const QSize g = PaletBox->size();
    const QSize b = BtnOk->sizeHint();
    BtnOk->setGeometry((g.width() + 2 * margin - b.width()) / 2, margin + g.height() + 4, b.width(), b.height());
    // bottom() is the last row inside the button: at y 100 and 24 high it is 123, so the 1 is
    // added before the gap and the dialog becomes 132 high.
    setFixedSize(g.width() + 2 * margin, BtnOk->geometry().bottom() + 1 + 8);
}

void TFormSelPal::SetPalette(const TColorTable& Table)
{
    PaletBox->Grid.SetColors(0, 256, Table.data());
    PaletBox->ApplyGrid();
}

void TFormSelPal::SetColorCount(int Count)
{
    PaletBox->Grid.SetColorCount(std::clamp(Count, 1, 256));
    PaletBox->ApplyGrid();
}

void TFormSelPal::SetColorIndex(int Index)
{
    if (Index < 0 || Index >= PaletBox->Grid.GetColorCount())
        return;
    PaletBox->Grid.SetItemIndex(Index);
    PaletBox->update();
}

int TFormSelPal::GetColorIndex() const { return PaletBox->Grid.GetItemIndex(); }

uint32_t TFormSelPal::GetSelectedColor() const
{
    const int i = GetColorIndex();
    // With nothing selected the answer is 0, which a black entry can give too; GetColorIndex tells
    // the two apart.
    return i >= 0 ? PaletBox->Grid.GetColor(i) : 0;
}

int TFormSelPal::IndexOfColor(TColor Color) const { return PaletBox->Grid.NearestIndex(Color); }

}  // namespace kv
