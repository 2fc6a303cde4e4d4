// The icon save dialog: which images an icon or cursor file keeps, and in which order.
#include "formats/dialogs/formico.h"

#include <QFrame>
#include <algorithm>

#include "platform/sysutils.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// The frame around the preview is 97 pixels wide and the box sits 2 pixels inside it: 97 - 2 * 2 =
// 93.
constexpr int PreviewSide = 93;

std::string LineText(const TIcoData& Item)
{
    return Format("%d x %d  %d bpp", Item.GetWidth(), Item.GetHeight(), Item.GetBitCount());
}

}  // namespace

TFormIco::TFormIco(TIcoList& List, const std::string& Ext, QWidget* Parent) : TFormLang(Parent), list_(List)
{
    setFixedSize(504, 230);
    std::string title = LangText("Common", IsCursorExt(Ext) ? "Cursor" : "Icon");
    setWindowTitle(Q(StripAccelerator(title)));

    auto label = [&](const char* Name, int X, int Y, int W) {
        auto* l = new QLabel(this);
        l->setObjectName(Name);
        l->setGeometry(X, Y, W, 16);
        return l;
    };
    auto list = [&](const char* Name, int X) {
        auto* l = new QListWidget(this);
        l->setObjectName(Name);
        l->setGeometry(X, 40, 157, 105);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        return l;
    };
    auto button = [&](const char* Name, int X, int Y, int W) {
        auto* b = new QPushButton(this);
        b->setObjectName(Name);
        b->setGeometry(X, Y, W, 25);
        return b;
    };
    LabelSave = label("LabelSave", 24, 22, 157);
    LabelDel = label("LabelDel", 220, 22, 157);
    ListSave = list("ListSave", 24);
    ListDel = list("ListDel", 220);
    btnDel = button("btnDel", 188, 56, 25);
    btnAdd = button("btnAdd", 188, 104, 25);
    btnUp = button("btnUp", 28, 152, 70);
    btnDown = button("btnDown", 104, 152, 70);
    LabelPrev = label("LabelPrev", 388, 22, 97);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setGeometry(388, 40, 97, 97);
    PaintBox = new TCustomDXPaintBox(this);
    PaintBox->setObjectName("PaintBox");
    PaintBox->setGeometry(390, 42, PreviewSide, PreviewSide);
    PaintBox->GetDIB().SetSize(PreviewSide, PreviewSide, 24);
    LabelInfo = label("LabelInfo", 388, 144, 97);
    BtnOk = button("BtnOk", 336, 196, 75);
    btnCancel = button("btnCancel", 416, 196, 75);
    BtnOk->setDefault(true);

    LabelSave->setText(Q(LangCaption("Common", "Save", "Save", 'S', true)));
    LabelDel->setText(Q(LangCaption("Common", "Delete", "Delete", 'D', true)));
    LabelPrev->setText(Q(LangTextColon("Common", "Preview", "Preview")));
    btnDel->setText(">>");
    btnAdd->setText("<<");
    BtnOk->setText(Q(LangText("Common", "Ok", "OK")));
    btnCancel->setText(Q(LangText("Common", "Cancel", "Cancel")));
    LabelSave->setBuddy(ListSave);
    LabelDel->setBuddy(ListDel);

    // Ties a button to an action in both directions: a click triggers the action, and a change of
    // the action updates the button. UpdateActions therefore sets the actions alone. An empty Text
    // keeps the caption the button already has.
    auto action = [&](const char* Name, QPushButton* Button, const std::string& Text) {
        auto* a = new QAction(this);
        a->setObjectName(Name);
        a->setText(Q(Text));
        Button->setText(Q(Text.empty() ? Button->text().toStdString() : Text));
        connect(Button, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, Button, [a, Button] { Button->setEnabled(a->isEnabled()); });
        return a;
    };
    ActUp = action("ActUp", btnUp, LangCaption("Common", "MoveUp", "Move up", 'U', false));
    ActDown = action("ActDown", btnDown, LangCaption("Common", "MoveDown", "Move down", 'O', false));
    ActDel = action("ActDel", btnDel, ">>");
    ActAdd = action("ActAdd", btnAdd, "<<");
    ActOk = action("ActOk", BtnOk, BtnOk->text().toStdString());
    connect(ActUp, &QAction::triggered, this, [this] { MoveLine(-1); });
    connect(ActDown, &QAction::triggered, this, [this] { MoveLine(1); });
    connect(ActDel, &QAction::triggered, this, [this] { MoveSelected(ListSave, ListDel); });
    connect(ActAdd, &QAction::triggered, this, [this] { MoveSelected(ListDel, ListSave); });
    connect(ActOk, &QAction::triggered, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QListWidget* l : {ListSave, ListDel}) {
        connect(l, &QListWidget::itemSelectionChanged, this, &TFormIco::UpdateActions);
        connect(l, &QListWidget::itemClicked, this, [this, l] { Preview(l); });
    }

    for (int i = 0; i < list_.GetCount(); ++i) {
        std::string text = LineText(*list_.GetItem(i));
        if (i == list_.MarkedIndex)
            text += " *";
        auto* item = new QListWidgetItem(Q(text), ListSave);
        // The original index travels with the line through reordering and moves between the lists.
        // Preview and done use it to find the image, so list_ must keep its order until done
        // rebuilds it.
        item->setData(Qt::UserRole, i);
    }
    if (ListSave->count() > 0) {
        ListSave->setCurrentRow(0);
        Preview(ListSave);
    }
    // Needed for an empty list as well, where no selection signal arrives to disable OK.
    UpdateActions();
}

// Moving up or down needs exactly one selected line; with none or several, row is -1 and both are
// off. In a list of three, row 2 can go up but not down.
void TFormIco::UpdateActions()
{
    const QList<QListWidgetItem*> selected = ListSave->selectedItems();
    const int row = selected.size() == 1 ? ListSave->row(selected[0]) : -1;
    ActUp->setEnabled(row > 0);
    ActDown->setEnabled(row >= 0 && row < ListSave->count() - 1);
    ActDel->setEnabled(!selected.isEmpty());
    ActAdd->setEnabled(!ListDel->selectedItems().isEmpty());
    ActOk->setEnabled(ListSave->count() > 0);
}

void TFormIco::Preview(QListWidget* List)
{
    TDIB& box = PaintBox->GetDIB();
    TDIBSurface white;
    white.SetSize(PreviewSide, PreviewSide, 24);
    white.FillRect(TRect{0, 0, PreviewSide, PreviewSide}, 0xFFFFFF);
    QListWidgetItem* line = List->currentItem();
    LabelInfo->setText(line ? line->text() : QString());
    // Without a current line the box is painted plain white and the label is cleared.
    const TIcoData* item = line ? list_.GetItem(line->data(Qt::UserRole).toInt()) : nullptr;
    if (item && !item->Image->GetEmpty()) {
        // The image at 24 bits drawn with its alpha onto white, shrunk to fit when larger.
        TDIBSurface image;
        image.AssignDIB(*item->Image);
        image.ConvertDepth(0, 24, 255, false);
        // Alpha is blended at full size first, so the scaling below works on a picture already
        // flattened onto white.
        TDIBSurface flat;
        flat.SetSize(image.Width, image.Height, 24);
        flat.FillRect(TRect{0, 0, image.Width, image.Height}, 0xFFFFFF);
        flat.DrawAlpha(0, 0, image, TRect{0, 0, image.Width, image.Height}, 255);
        int w = image.Width, h = image.Height;
        if (w > PreviewSide || h > PreviewSide) {
            // The smaller ratio keeps the proportions: 256 x 128 gives 93 / 256, hence 93 x 46.
            // The floor of 1 keeps a very thin image from vanishing. Smaller images are not
            // enlarged.
            const double ratio = std::min(double(PreviewSide) / w, double(PreviewSide) / h);
            w = std::max(1, int(w * ratio));
            h = std::max(1, int(h * ratio));
        }
        // Centred with integer division: a 32 pixel image starts at (93 - 32) / 2 = 30, leaving 30
        // pixels before it and 31 after.
        const int x = (PreviewSide - w) / 2, y = (PreviewSide - h) / 2;
        white.StretchDraw(TRect{x, y, x + w, y + h}, flat, TRect{0, 0, flat.Width, flat.Height}, false, false, 255);
    }
    box.Assign(&white);
    PaintBox->update();
}

void TFormIco::MoveLine(int Step)
{
    const QList<QListWidgetItem*> selected = ListSave->selectedItems();
    if (selected.size() != 1)
        return;
    const int row = ListSave->row(selected[0]);
    const int to = row + Step;
    if (to < 0 || to >= ListSave->count())
        return;
    // takeItem hands the item over without deleting it, and insertItem gives it back to the list.
    // The target needs no correction for the removed line: in A, B, C, moving B down takes it out
    // and inserts it at 2, giving A, C, B.
    QListWidgetItem* item = ListSave->takeItem(row);
    ListSave->insertItem(to, item);
    ListSave->clearSelection();
    // Selects the line at its new place, so that pressing the button again moves the same one
    // further.
    ListSave->setCurrentItem(item);
    item->setSelected(true);
    UpdateActions();
}

// Serves both directions. Moved lines are appended to the target, so an image that is brought back
// lands at the end and not at its former place.
void TFormIco::MoveSelected(QListWidget* From, QListWidget* To)
{
    // In the order of the list, not of the clicks.
    std::vector<int> rows;
    for (QListWidgetItem* i : From->selectedItems())
        rows.push_back(From->row(i));
    std::sort(rows.begin(), rows.end());
    std::vector<QListWidgetItem*> moved;
    // Taken from the bottom up, because removing a line shifts those below it: with rows 0 and 2,
    // taking 0 first would turn 2 into 1. Inserting at the front restores the ascending order.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        moved.insert(moved.begin(), From->takeItem(*r));
    To->clearSelection();
    for (QListWidgetItem* i : moved)
        To->addItem(i);
    UpdateActions();
}

// QDialog sends both accept and reject through here, so the list is rebuilt just before closing,
// and a cancelled dialog leaves it as it was.
void TFormIco::done(int Result)
{
    if (Result == QDialog::Accepted) {
        // Returning without the base call keeps the dialog open, as a file with no images is not
        // accepted.
        if (ListSave->count() == 0)
            return;
        // The images are taken out and adopted again in the order of the lines. Lines are moved
        // and never copied, so no index is used twice; images left in ListDel are not adopted.
        auto items = list_.Release();
        int marked = -1;
        for (int row = 0; row < ListSave->count(); ++row) {
            const int index = ListSave->item(row)->data(Qt::UserRole).toInt();
            if (index == list_.MarkedIndex)
                marked = row;
            list_.Adopt(std::move(items[size_t(index)]));
        }
        // Set after the loop, which still compares against the old index. With the mark on image 2
        // and the kept order 2, 0, it becomes 0; if the marked image was dropped, it becomes -1.
        list_.MarkedIndex = marked;
    }
    TFormLang::done(Result);
}

// True means List now holds the chosen images in the chosen order.
bool ExecuteFormIco(TIcoList& List, const std::string& Ext)
{
    TFormIco form(List, Ext);
    return form.exec() == QDialog::Accepted;
}

void InstallIcoListDialog() { SetIcoListDialog(ExecuteFormIco); }

}  // namespace kv
