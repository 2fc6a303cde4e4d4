// The Palette menu's dialogs.
#include "commands/qt/paldlgs.h"

#include <filesystem>

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "commands/palettecmds.h"
#include "commands/qt/guarded.h"
#include "document/cgs.h"
#include "editor/qt/edittools.h"
#include "editor/qt/paletbox.h"
#include "editor/toolhost.h"
#include "formats/dialogs/openvasks.h"
#include "formats/palman.h"
#include "platform/clipboard.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// With a Letter the text comes from LangCaption, which is handed that letter as well; the default
// 0 takes the plain LangText, as the window titles and labels here do.
QString Caption(const char* Section, const char* Key, const char* Fallback, char Letter = 0)
{
    return Q(Letter ? LangCaption(Section, Key, Fallback, Letter) : LangText(Section, Key, Fallback));
}

// The quad's fourth byte is left out, so the colour is opaque whatever that byte holds.
QColor QuadColor(const TRGBQuad& Q) { return QColor(Q.rgbRed, Q.rgbGreen, Q.rgbBlue); }

// The colour goes in as a style sheet because native button styles can ignore a background set
// through the widget's palette. QColor::name() gives the "#rrggbb" form that style sheets accept.
void PaintSwatch(QPushButton* Button, TColor Color)
{
    Button->setStyleSheet(QString("background-color: %1").arg(QColorFromBBGGRR(Color).name()));
}

// A language text with a number: its "%d" replaced, else the number after it. The text comes
// from a language file and is never used as a format.
std::string CountText(const std::string& Text, int Number)
{
    // "At most %d colours" with 16 becomes "At most 16 colours", while "Colors in clip" with 5 has
    // no mark and becomes "Colors in clip: 5".
    const std::string n = std::to_string(Number);
    // Only the first "%d" is replaced; the + 2 steps over its two characters.
    if (const size_t at = Text.find("%d"); at != std::string::npos)
        return Text.substr(0, at) + n + Text.substr(at + 2);
    return Text + ": " + n;
}

// The open dialog's filter of Import From File.
std::string PaletteFileFilter()
{
    // The result alternates a description with its patterns, parted by '|', and patterns within
    // one entry are parted by ';'. A new file type therefore needs both parts, or the entries
    // after it shift.
    auto t = [](const char* Key, const char* Fallback) { return LangText("Common", Key, Fallback); };
    return t("All", "All") + " (*.pal;*.act;*.dpf;*.dib;*.bmp;*.ico;" +
           "*.cur;*.ani;*.gif;*.vsk;*.png)|*.pal;*.act;*.dpf;*.dib;*.bmp;*.ico;*.cur;" + "*.ani;*.gif;*.vsk;*.png|" +
           t("Palette", "Palette") + " (*.pal)|*.pal|Adobe " + t("ColorTable", "Color Table") + " (*.act)|*.act|" +
           "D-Pixed " + t("Palette", "Palette") + " (*.dpf)|*.dpf|" + "Device Independent Bitmap (*.dib)|*.dib|" +
           t("Bitmap", "Bitmap") + " (*.bmp)|*.bmp|" + t("Icon", "Icon") + " (*.ico)|*.ico|" + t("Cursor", "Cursor") +
           " (*.cur)|*.cur|" + t("AnimatedCursor", "Animated Cursor") + " (*.ani)|*.ani|" +
           "GIF (*.gif)|*.gif|Vask (*.vsk)|*.vsk|PNG (*.png)|*.png|TGA (*.tga)|*.tga";
}

}  // namespace

// ---- The colour grid ----

TPalGrid::TPalGrid(QWidget* Parent) : QWidget(Parent), Cell(ScaleByDpi(12))
{
    // Without tracking, Qt sends move events only while a button is held. The destination grid
    // needs them on plain hovering too, to move the overlay before the click.
    setMouseTracking(true);
    SetCount(0);
}

// The widget's size follows the number of colours, with the rows rounded up: if a row held 16
// cells, 17 colours would need (17 + 15) / 16 = 2 rows. An empty grid keeps the height of one row,
// so it never shrinks to nothing.
void TPalGrid::SetCount(int N)
{
    Count = std::clamp(N, 0, 256);
    setFixedSize(PalBoxColumns * Cell, std::max(1, (Count + PalBoxColumns - 1) / PalBoxColumns) * Cell);
    update();
}

// The hatched background is painted first over the whole widget and the cells cover it, so it
// stays visible only where no colour exists, such as the rest of an incomplete last row. Cells are
// drawn through the callbacks, and a callback that is not set gives black cells with black frames.
void TPalGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.fillRect(rect(), QBrush(Qt::white, Qt::DiagCrossPattern));
    for (int i = 0; i < Count; ++i) {
        const QRect r((i % PalBoxColumns) * Cell, (i / PalBoxColumns) * Cell, Cell, Cell);
        p.fillRect(r, CellColor ? QuadColor(CellColor(i)) : QColor(Qt::black));
        p.setPen(CellSelected && CellSelected(i) ? Qt::white : Qt::black);
        // A one pixel pen draws a rectangle one pixel wider and higher than its size. The shrunken
        // rectangle keeps the frame inside its own cell, where the next cell's fill cannot cover
        // it.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void TPalGrid::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && OnPress)
        OnPress(HitTest(Event->position().toPoint()));
}

// Hovering and dragging both arrive here and the buttons are not looked at, so the handler has to
// tell them apart. During a drag Qt keeps sending the moves to this widget, even from positions
// outside it.
void TPalGrid::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMove)
        OnMove(HitTest(Event->position().toPoint()));
}

// No cell is passed, since a drag ends wherever the pointer happens to be.
void TPalGrid::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && OnRelease)
        OnRelease();
}

// ---- Load Palette ----

TFormLoadPal::TFormLoadPal(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormLoadPal");
    setWindowTitle(Caption("ActionName", "PaletteLoadPalette", "Load Palette"));
    auto* column = new QVBoxLayout(this);
    BtnFile = new QToolButton(this);
    BtnFile->setObjectName("BtnFile");
    BtnFile->setText(Caption("Common", "File", "File", 'F'));
    BtnFile->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(BtnFile);
    QAction* fromFile = menu->addAction(Caption("LoadPalette", "ImportFile", "Import From File...", 'F'));
    fromFile->setObjectName("ImportFile");
    QAction* fromClip = menu->addAction(Caption("LoadPalette", "ImportClipboard", "Import From Clipboard", 'C'));
    fromClip->setObjectName("ImportClipboard");
    BtnFile->setMenu(menu);
    // The clipboard can change while the dialog is open, so its formats are checked each time the
    // menu opens and not once at construction.
    connect(menu, &QMenu::aboutToShow, this, [fromClip] {
        const TClipboard& b = Clipboard();
        fromClip->setEnabled(b.HasFormat(std::string(ClipNameDIB)) || b.HasFormat(std::string(ClipNameRGB)));
    });
    connect(fromFile, &QAction::triggered, this, [this] {
        // An empty name stands for a cancelled choice, and a ChooseFile that is not set counts as
        // one as well.
        const std::string name = ChooseFile ? ChooseFile() : std::string();
        if (!name.empty())
            ImportFile(name);
    });
    connect(fromClip, &QAction::triggered, this, [this] { ImportClipboard(); });
    column->addWidget(BtnFile, 0, Qt::AlignLeft);

    auto* grids = new QHBoxLayout;
    SourcePanel = new QWidget(this);
    auto* sourceColumn = new QVBoxLayout(SourcePanel);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->addWidget(new QLabel(Caption("LoadPalette", "DragSelect", "Drag to select"), SourcePanel));
    SourceGrid = new TPalGrid(SourcePanel);
    SourceGrid->setObjectName("SourceGrid");
    sourceColumn->addWidget(SourceGrid);
    sourceColumn->addStretch(1);
    // The source side stays hidden until ImportFile or ImportClipboard has brought in at least one
    // colour.
    SourcePanel->hide();
    grids->addWidget(SourcePanel, 0, Qt::AlignTop);
    auto* arrow = new QLabel(QString::fromUtf8("\u2192"), this);
    arrow->setAlignment(Qt::AlignCenter);
    grids->addWidget(arrow);
    auto* destColumn = new QVBoxLayout;
    destColumn->addWidget(new QLabel(Caption("LoadPalette", "ClickPaste", "Click to paste"), this));
    DestGrid = new TPalGrid(this);
    DestGrid->setObjectName("DestGrid");
    destColumn->addWidget(DestGrid);
    auto* destButtons = new QHBoxLayout;
    BtnAll = new QPushButton(Caption("Common", "All", "All", 'A'), this);
    BtnAll->setObjectName("BtnAll");
    BtnUndo = new QPushButton(Caption("Common", "Undo", "Undo", 'U'), this);
    BtnUndo->setObjectName("BtnUndo");
    destButtons->addWidget(BtnAll);
    destButtons->addWidget(BtnUndo);
    destColumn->addLayout(destButtons);
    destColumn->addStretch(1);
    grids->addLayout(destColumn);
    column->addLayout(grids);
    CheckMatch = new QCheckBox(Caption("Common", "MatchPixels", "Match pixels with colors", 'M'), this);
    CheckMatch->setObjectName("CheckMatch");
    CheckMatch->setChecked(true);
    column->addWidget(CheckMatch);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOk = new QPushButton(Caption("Common", "Ok", "OK"), this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setDefault(true);
    auto* cancel = new QPushButton(Caption("Common", "Cancel", "Cancel"), this);
    cancel->setObjectName("BtnCancel");
    buttons->addWidget(BtnOk);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Timer = new QTimer(this);
    Timer->setInterval(300);

    // The grids hold no colours of their own and ask Model for them while painting. The cell count
    // of SourceGrid must therefore match the colours in Model.Source, which is why both import
    // methods set the two together.
    SourceGrid->CellColor = [this](int I) { return Model.Source[size_t(I)]; };
    // The selection is a start and a length, with the end left out: SelStart 4 and SelLength 3
    // mark the cells 4, 5 and 6.
    SourceGrid->CellSelected = [this](int I) { return I >= Model.SelStart && I < Model.SelStart + Model.SelLength; };
    DestGrid->CellColor = [this](int I) { return Model.DestShown(I); };
    // Model sends no notice of its changes, so a handler that alters what is shown has to call
    // Refresh itself.
    SourceGrid->OnPress = [this](int C) {
        Model.SourcePress(C);
        Refresh();
    };
    SourceGrid->OnMove = [this](int C) {
        Model.SourceMove(C);
        Refresh();
    };
    SourceGrid->OnRelease = [this] { Model.SourceRelease(); };
    // With nothing selected in the source there is nothing to show over the destination, so
    // neither the overlay nor the timer is started. Otherwise each move restarts the timer, and
    // its first check comes 300 ms after the last move.
    DestGrid->OnMove = [this](int C) {
        if (Model.SelLength <= 0)
            return;
        Model.DestMove(C);
        Timer->start();
        Refresh();
    };
    // The pressed cell is ignored because Model already knows the place from the last DestMove.
    // When DestClick reports success the timer is stopped, so that no later tick calls HideOverlay
    // for an overlay that has been used.
    DestGrid->OnPress = [this](int) {
        if (Model.DestClick()) {
            Timer->stop();
            Refresh();
        }
    };
    // The grid reports presses, moves and releases but not the pointer leaving it, so the timer
    // looks for that. While the pointer is still inside, the timer keeps repeating; once it is
    // outside, the overlay is hidden and the timer rests until the next move.
    connect(Timer, &QTimer::timeout, this, [this] {
        if (DestGrid->rect().contains(DestGrid->mapFromGlobal(QCursor::pos())))
            return;
        Model.HideOverlay();
        Timer->stop();
        Refresh();
    });
    connect(BtnAll, &QPushButton::clicked, this, [this] {
        Model.All();
        Refresh();
    });
    connect(BtnUndo, &QPushButton::clicked, this, [this] {
        Model.Undo();
        Refresh();
    });
    ChooseFile = [this]() -> std::string {
        TMvOpenDialog dialog(this, PaletteFileFilter());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
    // Gives the OK button its first state, which depends on Model.CanOk().
    Refresh();
}

// OK and both grids depend on Model alone, so this one call brings the dialog in line after a
// change. update() only queues a repaint, which makes repeated calls cheap.
void TFormLoadPal::Refresh()
{
    BtnOk->setEnabled(Model.CanOk());
    SourceGrid->update();
    DestGrid->update();
}

// Call this before SetDestPalette, which passes the count stored here on to Model. A count outside
// 0 to 256 is brought into that range, for the model and the grid alike.
void TFormLoadPal::SetColorCount(int N)
{
    Model.DestCount = std::clamp(N, 0, 256);
    DestGrid->SetCount(Model.DestCount);
}

void TFormLoadPal::SetDestPalette(const TColorTable& Table)
{
    Model.SetDestPalette(Table, Model.DestCount);
    Refresh();
}

// Images of 1, 4 or 8 bits hold palette indexes, so matching pixels has a meaning only for them.
// Hiding the box does not uncheck it: GetMatchPixels goes on returning its state for deeper
// images, and the caller has to consider the depth.
void TFormLoadPal::SetImageDepth(int Bits) { CheckMatch->setVisible(Bits < 9); }

bool TFormLoadPal::GetMatchPixels() const { return CheckMatch->isChecked(); }

// The palette is read into a local object first. If loading throws or yields no colours, Model and
// the source grid keep what an earlier import put there.
void TFormLoadPal::ImportFile(const std::string& FileName)
{
    Guarded([&] {
        TPaletteMan pal;
        pal.LoadFromFile(FileName);
        if (pal.ColorCount > 0) {
            Model.SetSource(pal.Colors, pal.ColorCount);
            SourceGrid->SetCount(pal.ColorCount);
            SourcePanel->show();
        }
        Refresh();
    });
}

// Follows the same steps as ImportFile with the clipboard as the source. The menu entry checks
// only which formats are present, so the colour count still has to be tested here.
void TFormLoadPal::ImportClipboard()
{
    Guarded([&] {
        TPaletteMan pal;
        pal.LoadFromClipboard();
        if (pal.ColorCount > 0) {
            Model.SetSource(pal.Colors, pal.ColorCount);
            SourceGrid->SetCount(pal.ColorCount);
            SourcePanel->show();
        }
        Refresh();
    });
}

// ---- Paste RGB Value ----

TFormPasteColor::TFormPasteColor(int Count, QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormPasteColor");
    setWindowTitle(Caption("ActionName", "PalettePasteRGBValue", "Paste RGB Value"));
    auto* column = new QVBoxLayout(this);
    auto* group = new QGroupBox(Caption("PasteRGB", "WhatWay", "What way?"), this);
    auto* inner = new QVBoxLayout(group);
    const char* keys[3] = {"PasteFirst", "PasteSecond", "PasteMulti"};
    const char* texts[3] = {"Paste to first color", "Paste to second color",
                            "Paste multiple colors to range beginning with the first color"};
    // The ways are numbered 0 to 2 in the order of keys and texts, and that number is what way_
    // holds afterwards. The two arrays have to stay in step.
    for (int i = 0; i < 3; ++i) {
        Buttons[i] = new QPushButton(Caption("PasteRGB", keys[i], texts[i]), group);
        Buttons[i]->setObjectName(QString("BtnWay%1").arg(i));
        inner->addWidget(Buttons[i]);
        // way_ is set before accept(), so it is in place when exec() returns to the caller. Each
        // way button closes the dialog by itself, and therefore there is no separate OK.
        connect(Buttons[i], &QPushButton::clicked, this, [this, i] {
            way_ = i;
            accept();
        });
    }
    column->addWidget(group);
    column->addWidget(new QLabel(Q(CountText(LangText("PasteRGB", "ColorsInClip", "Colors in clip"), Count)), this));
    auto* cancel = new QPushButton(Caption("Common", "Cancel", "Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
}

// ---- Remove Unused Colors / Unite Duplicate Colors ----

TFormUnusedColor::TFormUnusedColor(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormUnusedColor");
    setWindowTitle(Caption("ActionName", "PaletteDeleteUnused", "Remove Unused Colors"));
    auto* column = new QVBoxLayout(this);
    Prompt = new QLabel(Caption("UnusedColor", "Prompt", "Unused colors will be filled with the following color"), this);
    column->addWidget(Prompt);
    auto* row = new QHBoxLayout;
    Swatch = new QPushButton(this);
    Swatch->setObjectName("Swatch");
    Swatch->setFixedSize(ScaleByDpi(40), ScaleByDpi(20));
    auto* more = new QPushButton("...", this);
    more->setObjectName("BtnChoose");
    row->addWidget(Swatch);
    row->addWidget(more);
    row->addStretch(1);
    column->addLayout(row);
    // Shared by the swatch and the "..." button. A cancelled colour dialog returns an invalid
    // colour, which leaves the fill colour as it was.
    auto choose = [this] {
        const QColor c = QColorDialog::getColor(QColorFromBBGGRR(fill_), this);
        // A TColor has red in the lowest byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
        if (c.isValid())
            SetFillColor(TColor(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16));
    };
    connect(more, &QPushButton::clicked, this, choose);
    connect(Swatch, &QPushButton::clicked, this, choose);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(Caption("Common", "Ok", "OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(Caption("Common", "Cancel", "Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets black through the setter, so that the swatch is painted from the start.
    SetFillColor(0);
}

// Turns the same form into the one for uniting duplicates. Only the texts differ, so it can be
// called at any time after construction.
void TFormUnusedColor::SetUniteMode()
{
    setWindowTitle(Caption("ActionName", "PaletteUniteDupli", "Unite Duplicate Colors"));
    Prompt->setText(Caption("UniteColor", "Prompt", "Freed colors will be filled with the following color"));
}

// The mask keeps the three colour bytes and drops the top one. Setting the colour here and nowhere
// else keeps the swatch equal to fill_.
void TFormUnusedColor::SetFillColor(TColor Color)
{
    fill_ = TColor(uint32_t(Color) & 0xFFFFFF);
    PaintSwatch(Swatch, fill_);
}

// ---- Merge Color ----

TFormMergeColor::TFormMergeColor(TColor First, TColor Second, QWidget* Parent)
    : TFormLang(Parent), colors_{First, Second}
{
    setObjectName("FormMergeColor");
    setWindowTitle(Caption("ActionName", "PaletteMergeColor", "Merge Color"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 2; ++i) {
        Swatches[i] = new QPushButton(this);
        Swatches[i]->setObjectName(QString("Swatch%1").arg(i + 1));
        Swatches[i]->setFixedSize(ScaleByDpi(40), ScaleByDpi(20));
        Edits[i] = new QLineEdit(this);
        Edits[i]->setObjectName(QString("Edit%1").arg(i + 1));
        Edits[i]->setMaxLength(6);
        Labels[i] = new QLabel(this);
        // The first colour takes column 0 and the second column 2; the slider fills column 1
        // between them over the same three rows.
        grid->addWidget(Swatches[i], 0, i == 0 ? 0 : 2);
        grid->addWidget(Edits[i], 1, i == 0 ? 0 : 2);
        grid->addWidget(Labels[i], 2, i == 0 ? 0 : 2);
    }
    Bar = new QSlider(Qt::Horizontal, this);
    Bar->setObjectName("Bar");
    Bar->setRange(0, 100);
    Bar->setTickInterval(10);
    Bar->setTickPosition(QSlider::TicksBelow);
    Bar->setPageStep(10);
    Bar->setValue(50);
    grid->addWidget(Bar, 0, 1, 3, 1);
    MixedSwatch = new QWidget(this);
    MixedSwatch->setFixedSize(ScaleByDpi(40), ScaleByDpi(20));
    MixedSwatch->setAutoFillBackground(true);
    MixedEdit = new QLineEdit(this);
    MixedEdit->setObjectName("MixedEdit");
    MixedEdit->setReadOnly(true);
    grid->addWidget(MixedSwatch, 3, 1, Qt::AlignCenter);
    grid->addWidget(MixedEdit, 4, 1);
    const char* keys[2] = {"ApplyValueToFirstColor", "ApplyValueToSecondColor"};
    const char* texts[2] = {"Apply Value to First Color", "Apply Value to Second Color"};
    auto* buttons = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        Apply[i] = new QPushButton(Caption("MergeColor", keys[i], texts[i], i == 0 ? 'F' : 'S'), this);
        Apply[i]->setObjectName(QString("BtnApply%1").arg(i + 1));
        buttons->addWidget(Apply[i]);
        // The result reaches the caller through OnApply, with 0 for the first colour and 1 for the
        // second, and not through the dialog's return value. OnApply has to run before the dialog
        // closes.
        connect(Apply[i], &QPushButton::clicked, this, [this, i] {
            if (OnApply)
                OnApply(i, GetMixed());
            reject();  // the change is made already
        });
    }
    auto* cancel = new QPushButton(Caption("Common", "Cancel", "Cancel"), this);
    buttons->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addLayout(buttons, 5, 0, 1, 3);
    for (int i = 0; i < 2; ++i) {
        // The field shows the TColor value itself, padded to six digits, so blue comes first and
        // red last: pure red reads "0000FF".
        Edits[i]->setText(Q(Format("%.06X", unsigned(colors_[i]) & 0xFFFFFF)));
        // textEdited is sent for typing only, not for setText(). Texts set by the code therefore
        // do not come back through HexFieldColor, and the code that sets them has to call
        // Recompute itself.
        connect(Edits[i], &QLineEdit::textEdited, this, [this, i](const QString& T) {
            colors_[i] = HexFieldColor(T.toStdString());
            Recompute();
        });
        connect(Swatches[i], &QPushButton::clicked, this, [this, i] {
            const QColor c = QColorDialog::getColor(QColorFromBBGGRR(colors_[i]), this);
            if (!c.isValid())
                return;
            colors_[i] = TColor(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
            Edits[i]->setText(Q(Format("%.06X", unsigned(colors_[i]))));
            Recompute();
        });
    }
    connect(Bar, &QSlider::valueChanged, this, [this] { Recompute(); });
    // The slider got its value of 50 before its signal was connected, so the first labels,
    // swatches and mixed colour are filled in here.
    Recompute();
}

// Computed anew from the two colours and the slider on each call, so the value applied is the one
// on display.
TColor TFormMergeColor::GetMixed() const { return MergeColors(colors_[0], colors_[1], Bar->value()); }

// Rebuilds all that is derived from the two colours and the slider. With the slider at 30 the
// labels read "70%" for the first colour and "30%" for the second.
void TFormMergeColor::Recompute()
{
    const int p = Bar->value();
    Labels[0]->setText(QString("%1%").arg(100 - p));
    Labels[1]->setText(QString("%1%").arg(p));
    for (int i = 0; i < 2; ++i)
        PaintSwatch(Swatches[i], colors_[i]);
    const TColor mixed = GetMixed();
    // MixedSwatch is a plain widget with autoFillBackground set, so the Window colour of its
    // palette is enough to paint it and no style sheet is needed.
    QPalette pal = MixedSwatch->palette();
    pal.setColor(QPalette::Window, QColorFromBBGGRR(mixed));
    MixedSwatch->setPalette(pal);
    MixedEdit->setText(Q(Format("%.06X", unsigned(mixed))));
}

// ---- Uniform Color ----

TFormUniform::TFormUniform(std::vector<TUniformItem> Items, QWidget* Parent) : TFormLang(Parent), items_(std::move(Items))
{
    setObjectName("FormUniform");
    setWindowTitle(Caption("ActionName", "PaletteUniformColors", "Uniform Color"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(
        Caption("UniformColor", "Prompt", "Uniform the colors in images with 1,4,8 bpp format. Select images."), this));
    auto* row = new QHBoxLayout;
    List = new QTreeWidget(this);
    List->setObjectName("List");
    List->setRootIsDecorated(false);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setHeaderLabels({Caption("Common", "FileName", "File Name"), "bpp"});
    // Rows are added in the order of items_, and a row's number is later used as the index into
    // items_. Sorting the list would break that link.
    for (const TUniformItem& item : items_) {
        auto* w = new QTreeWidgetItem(List);
        w->setText(0, Q(std::filesystem::path(item.Name).filename().string()));
        w->setText(1, QString::number(item.Document ? item.Document->GetBpp() : 0));
    }
    row->addWidget(List, 1);
    PaletBox = new TPaletBox(this);
    PaletBox->Grid.SetSecondEnabled(false);
    PaletBox->Grid.SetTipSize(ScaleByDpi(12));
    PaletBox->Grid.SetColorCount(256);
    PaletBox->ApplyGrid();
    // The built palette is put in order by dragging a colour onto another: the two change places.
    PaletBox->OnCellDrag = [this](int From, int Over, Qt::KeyboardModifiers) {
        PaletBox->setCursor(CanExchange(From, Over) ? CursorShape(crSwap) : QCursor(Qt::ForbiddenCursor));
    };
    PaletBox->OnCellDrop = [this](int From, int To, Qt::KeyboardModifiers) { ExchangeColors(From, To); };
    row->addWidget(PaletBox, 0, Qt::AlignTop);
    column->addLayout(row);
    Info = new QLabel(this);
    Info->setObjectName("Info");
    column->addWidget(Info);
    auto* buttons = new QHBoxLayout;
    BtnExtract = new QPushButton(Caption("UniformColor", "BtnExtract", "&Extract"), this);
    BtnExtract->setObjectName("BtnExtract");
    BtnApply = new QPushButton(Caption("UniformColor", "BtnApply", "&Apply"), this);
    BtnApply->setObjectName("BtnApply");
    auto* cancel = new QPushButton(Caption("Common", "Cancel", "Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(BtnExtract);
    buttons->addWidget(BtnApply);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnApply, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnExtract, &QPushButton::clicked, this, [this] { Extract(); });
    // Runs at each change of the selection and once at the end of the constructor. Extract alters
    // built_ without a change of selection, so it sets the Apply button itself.
    auto update = [this] {
        const std::vector<int> chosen = Chosen();
        BtnExtract->setEnabled(!chosen.empty());
        BtnApply->setEnabled(built_);
        // The limit is shown once two or more images are selected; Extract also accepts a single
        // one.
        if (chosen.size() > 1) {
            std::vector<TFrameList*> docs;
            for (int i : chosen)
                docs.push_back(items_[size_t(i)].Document);
            Info->setText(Q(CountText(LangText("UniformColor", "MaxNumber", "At most %d colours"), UniformLimit(docs))));
        } else {
            Info->clear();
        }
    };
    connect(List, &QTreeWidget::itemSelectionChanged, this, update);
    update();
}

// The rows come out in list order, whatever order they were selected in.
std::vector<int> TFormUniform::Chosen() const
{
    std::vector<int> out;
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        if (List->topLevelItem(i)->isSelected())
            out.push_back(i);
    return out;
}

int TFormUniform::GetSelCount() const { return int(Chosen().size()); }

// N counts the selected rows, not all rows: with rows 1 and 3 selected, N = 1 returns the window
// of items_[3]. An N out of range gives nullptr. GetSelectedDocument counts the same way, so equal
// N belong together.
QWidget* TFormUniform::GetSelectedImage(int N) const
{
    const std::vector<int> c = Chosen();
    return N >= 0 && N < int(c.size()) ? items_[size_t(c[size_t(N)])].Window : nullptr;
}

TFrameList* TFormUniform::GetSelectedDocument(int N) const
{
    const std::vector<int> c = Chosen();
    return N >= 0 && N < int(c.size()) ? items_[size_t(c[size_t(N)])].Document : nullptr;
}

// Read from the grid and not from the result of Extract, so colours exchanged by dragging are
// returned in their new places.
void TFormUniform::GetPalette(TColorTable& Table) const { PaletBox->Grid.GetColors(Table); }

// Both cells must lie inside the grid's colour count, and dropping a colour on itself is refused.
bool TFormUniform::CanExchange(int From, int To) const
{
    const int count = PaletBox->Grid.GetColorCount();
    return From >= 0 && To >= 0 && From < count && To < count && From != To;
}

void TFormUniform::ExchangeColors(int From, int To)
{
    if (!CanExchange(From, To))
        return;
    TPaletBoxGrid& g = PaletBox->Grid;
    // Both colours are read before either is written, otherwise one of them would be lost.
    const uint32_t a = g.GetColor(From), b = g.GetColor(To);
    g.SetColor(From, b);
    g.SetColor(To, a);
}

// The button works as a switch. The first press builds a common palette from the selected images
// and locks the list; the next one unlocks the list for a new selection. GetSelectedDocument can
// therefore be relied on after Apply to return the images the palette was built from.
void TFormUniform::Extract()
{
    if (built_) {
        // The way back only resets the state and the buttons; the grid keeps showing the old
        // colours until the next successful extraction.
        built_ = false;
        BtnExtract->setText(Caption("UniformColor", "BtnExtract", "&Extract"));
        List->setEnabled(true);
        BtnApply->setEnabled(false);
        return;
    }
    std::vector<TFrameList*> docs;
    for (int i : Chosen())
        docs.push_back(items_[size_t(i)].Document);
    if (docs.empty())
        return;
    const int limit = UniformLimit(docs);
    std::vector<TColor> colors;
    // On failure the method returns before the grid, built_ or the buttons are touched, so the
    // user can change the selection and try again.
    if (!CollectUniformColors(docs, limit, colors)) {
        ShowInformation(CountText(LangText("UniformColor", "TotalIsOver", "The colours in all exceed %d."), limit),
                        "Korvelle");
        return;
    }
    // Starts as all zeros, so entries beyond the collected colours are black.
    TColorTable table{};
    for (size_t i = 0; i < colors.size(); ++i) {
        const uint32_t c = uint32_t(colors[i]);
        // TRGBQuad is filled in the order blue, green, red, reserved, the reverse of TColor's
        // bytes from the lowest up: 0x563412 gives blue 0x56, green 0x34 and red 0x12.
        table[i] = TRGBQuad{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
    }
    // The grid gets limit cells, not just as many as there are colours. With a limit of 16 and 10
    // colours found, six black cells remain, and colours can be dragged onto them too.
    PaletBox->Grid.SetColorCount(limit);
    PaletBox->Grid.SetColors(0, 256, table.data());
    PaletBox->ApplyGrid();
    built_ = true;
    BtnExtract->setText(Caption("UniformColor", "BtnReselect", "&Reselect"));
    List->setEnabled(false);
    BtnApply->setEnabled(true);
}

}  // namespace kv
