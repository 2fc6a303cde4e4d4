// The image properties dialog and File > Properties.
#include "commands/qt/imagepropsqt.h"

#include <algorithm>
#include <tuple>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/imageprops.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/guarded.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/previewqt.h"
#include "commands/qt/transcolorbox.h"
#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "editor/qt/edits.h"
#include "platform/msgbox.h"
#include "raster/dib.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

// Shows an image's properties in a dialog and applies the accepted edits to the document. The
// command binds the document with SetFrameList, then passes in the palette flag, the read-only
// facts, the background colour and the transparency flag. The dialog keeps these in its widgets
// and bgColor_, and done() can turn an OK down. After acceptance the command copies the choices
// into a TImagePropValues, lets the dialog go, and calls ApplyImageProps, which reports whether
// the views need redrawing. Until a document is bound, the picker, the palette button and the
// palette choice stay inactive.
TFormProp::TFormProp(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormProp");
    setWindowTitle(Q(LangStripped("Common", "Properties", "Properties")));
    EditPath = new QLineEdit(this);
    EditPath->setObjectName("EditPath");
    EditPath->setReadOnly(true);
    auto value = [this](const char* Name) {
        auto* l = new QLabel(this);
        l->setObjectName(Name);
        return l;
    };
    LabelWidth = value("LabelWidth");
    LabelHeight = value("LabelHeight");
    LabelBits = value("LabelBits");
    LabelFrame = value("LabelFrame");
    CheckSyncPal = new QCheckBox(Q(LangText("Properties", "SinglePalette", "Single Palette")), this);
    CheckSyncPal->setObjectName("CheckSyncPal");
    ComboSyncPal = new QComboBox(this);
    ComboSyncPal->setObjectName("ComboSyncPal");
    // The palette mode travels as item data, so GetSyncPaletteSource stays right if the rows are
    // reordered; only the default, row 0, depends on the order.
    ComboSyncPal->addItem(Q(LangText("Properties", "MergeAllColorsInUse", "Merge all colours in use")), PaletteModeMerge);
    ComboSyncPal->addItem(Q(LangText("Properties", "MatchPixelWidthColor", "Match pixels by colour")), PaletteModeMap);
    ComboSyncPal->addItem(Q(LangText("Properties", "KeepPixelIndex", "Keep pixel indexes")), PaletteModeTake);
    ComboSyncPal->setCurrentIndex(0);
    ComboSyncPal->hide();
    CheckNoBG =
        new QCheckBox(Q(LangText("Properties", "DisableTransparency", "Disable transparency of bottom layer")), this);
    CheckNoBG->setObjectName("CheckNoBG");
    ShapeBGCol = new QToolButton(this);
    ShapeBGCol->setObjectName("ShapeBGCol");
    ShapeBGCol->setCursor(Qt::PointingHandCursor);
    ShapeBGCol->setFixedSize(40, 20);
    btnPick = new QToolButton(this);
    btnPick->setObjectName("btnPick");
    btnPick->setCheckable(true);
    btnPick->setText("+");
    BtnBGColPal = new QToolButton(this);
    BtnBGColPal->setObjectName("BtnBGColPal");
    BtnBGColPal->setText("...");
    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");
    // clicked fires for the user's clicks but not for setChecked, which is why SetSinglePalette
    // calls CheckSyncPalClick itself.
    connect(CheckSyncPal, &QCheckBox::clicked, this, [this] { CheckSyncPalClick(); });
    connect(ShapeBGCol, &QToolButton::clicked, this, [this] {
        // The chooser works on a copy, so a cancelled choice leaves bgColor_ as it was.
        TColor c = bgColor_;
        if (ChooseColor(this, c))
            SetBGColor(c);
    });
    connect(btnPick, &QToolButton::clicked, this, [this](bool Down) { btnPickClick(Down); });
    connect(BtnBGColPal, &QToolButton::clicked, this, [this] {
        if (!document_ || document_->GetCount() == 0)
            return;
        const TDIBSurface& base = *document_->GetFrame(0)->Layers->GetBaseSurface();
        // The number of palette entries for the depth, capped at 256: 4 bpp gives 1 << 4 = 16, 8
        // bpp gives 256.
        const int count = 1 << std::min(8, document_->GetBpp());
        // The list opens on the entry nearest to the current background. TColor keeps red in the
        // low byte, so 0x332211 is taken apart as red 0x11, green 0x22, blue 0x33.
        int index = GetNearestPaletteIndex(base.ColorTable.data(), count, uint8_t(bgColor_ & 0xFF),
                                           uint8_t((bgColor_ >> 8) & 0xFF), uint8_t((bgColor_ >> 16) & 0xFF));
        if (!ChoosePaletteIndex(this, base.ColorTable, count, index))
            return;
        const TRGBQuad& q = base.ColorTable[size_t(index)];
        SetBGColor(TColor(uint32_t(q.rgbRed) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbBlue) << 16));
    });

    auto* form = new QFormLayout;
    auto label = [this](const char* Name, const std::string& Text, QWidget* Buddy) {
        auto* l = new QLabel(Q(Text), this);
        l->setObjectName(Name);
        if (Buddy)
            l->setBuddy(Buddy);
        return l;
    };
    form->addRow(label("LabelPt", LangCaption("Common", "Path", "Path", 'P', true), EditPath), EditPath);
    form->addRow(label("LabelWd", LangTextColon("Common", "Width", "Width"), nullptr), LabelWidth);
    form->addRow(label("LabelHt", LangTextColon("Common", "Height", "Height"), nullptr), LabelHeight);
    form->addRow(label("LabelBpp", LangTextColon("Common", "bpp", "bpp"), nullptr), LabelBits);
    form->addRow(label("LabelFrm", LangTextColon("Common", "Length", "Length"), nullptr), LabelFrame);
    form->addRow(CheckSyncPal, ComboSyncPal);
    form->addRow(CheckNoBG);
    form->addRow(label("LabelBG", LangTextColon("Common", "BackgroundColor", "Background colour"), ShapeBGCol),
                 ButtonRow({ShapeBGCol, btnPick, BtnBGColPal}, {}));
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(ButtonRow({}, {BtnOk, btnCancel}));
    setTabOrder(EditPath, CheckSyncPal);
    setTabOrder(CheckSyncPal, ComboSyncPal);
    setTabOrder(ComboSyncPal, CheckNoBG);
    setTabOrder(CheckNoBG, ShapeBGCol);
    setTabOrder(ShapeBGCol, btnPick);
    setTabOrder(btnPick, BtnBGColPal);
    setTabOrder(BtnBGColPal, BtnOk);
    setTabOrder(BtnOk, btnCancel);
    CheckSyncPal->setFocus();
    UpdateSwatch();
}

// The document is kept by pointer and not owned; it has to outlive the dialog's use of it. Null is
// accepted and disables both colour pick buttons.
void TFormProp::SetFrameList(TFrameList* Document)
{
    document_ = Document;
    usedColors_ = 0;
    // Colours are counted only for an indexed image whose frames do not share a palette yet;
    // otherwise the count stays 0. done() uses this one count, which is not renewed while the
    // dialog is open.
    if (Document && Document->GetBpp() <= 8 && !Document->SyncPal) {
        std::vector<TRGBQuad> colors;
        usedColors_ = Document->GetUsedPaletteColors(colors);
    }
    BtnBGColPal->setEnabled(Document && Document->GetBpp() < 9);
    btnPick->setEnabled(Document && Document->GetCount() > 0);
    CheckSyncPalClick();
}

void TFormProp::SetInfo(const std::string& Path, int Width, int Height, int Bpp, int Frames, double Seconds)
{
    EditPath->setText(Q(Path));
    LabelWidth->setText(QString::number(Width));
    LabelHeight->setText(QString::number(Height));
    LabelBits->setText(QString::number(Bpp));
    LabelFrame->setText(Q(ImageLengthText(Frames, Seconds, LangText("Common", "Frames", "frames"),
                                          LangText("Properties", "Second", "s"))));
}

bool TFormProp::GetSinglePalette() const { return CheckSyncPal->isChecked(); }

void TFormProp::SetSinglePalette(bool Value)
{
    CheckSyncPal->setChecked(Value);
    CheckSyncPalClick();
}

void TFormProp::SetBGColor(TColor Value)
{
    bgColor_ = Value;
    UpdateSwatch();
}

bool TFormProp::GetNoBottomTransparency() const { return CheckNoBG->isChecked(); }
void TFormProp::SetNoBottomTransparency(bool Value) { CheckNoBG->setChecked(Value); }
int TFormProp::GetSyncPaletteSource() const { return ComboSyncPal->currentData().toInt(); }

// The merge, match or keep choice is shown or hidden from the document and the check box together,
// so this has to run after either of them changes.
void TFormProp::CheckSyncPalClick()
{
    ComboSyncPal->setVisible(document_ && SyncPaletteChoiceShown(*document_, CheckSyncPal->isChecked()));
}

void TFormProp::btnPickClick(bool Down)
{
    // A second click on the pressed button closes the picker.
    if (!Down || !document_ || document_->GetCount() == 0) {
        // Also reached without a document or frames; the button is then released so that it does
        // not stay pressed with no picker open.
        if (Picker && Picker->IsPoppedUp())
            Picker->ClosePopup();
        btnPick->setChecked(false);
        return;
    }
    TDIBSurface& composite = *document_->GetFrame(0)->Layers->GetBaseSurface();
    // One picker serves all later presses and is freed with the dialog as its parent. OnExit
    // releases the button when the picker closes by itself.
    if (!Picker) {
        Picker = new TColorPicker(this);
        Picker->OnExit = [this](QWidget*) { btnPick->setChecked(false); };
    }
    // The picked pixel's colour of frame 0's picture becomes the background colour.
    Picker->OnPick = [this, &composite](TPoint P) {
        uint8_t r = 0, g = 0, b = 0;
        // The raw pixel value is turned into red, green and blue first, then packed with red
        // lowest: a pure red pixel gives 0x0000FF.
        composite.PixelToRGB(composite.GetPixel(P.X, P.Y), r, g, b);
        SetBGColor(TColor(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16));
    };
    Picker->PopupAt(composite, btnPick);
}

void TFormProp::UpdateSwatch()
{
    // The style sheet wants red first, so the colour goes through QColor, whose name() has the
    // form #rrggbb.
    ShapeBGCol->setStyleSheet(
        QString("background-color: %1; border: 1px solid black;").arg(QColorFromBBGGRR(bgColor_).name()));
}

// Both accept() and reject() end here. Returning before the base call keeps the dialog open with
// its entries, so the user can choose another palette mode or cancel.
void TFormProp::done(int Result)
{
    // isHidden() tells whether the combo itself was hidden by CheckSyncPalClick, so a mode left
    // selected in a hidden combo can be told from a real choice.
    if (Result == QDialog::Accepted && document_ &&
        MergeRefused(*document_, !ComboSyncPal->isHidden(), GetSyncPaletteSource(), usedColors_)) {
        ShowWarning(LangText("Properties", "ColorsInUseAreTooManyToMerge", "Too many colours are used to merge them."),
                    "Korvelle");
        return;
    }
    TFormLang::done(Result);
}

void InstallImagePropertiesCommand(TFormMain& Form)
{
    TFormMain* form = &Form;
    Form.SetActionHandler("actFileProperty", [form](QAction&) {
        TFormEdit* e = ActiveImageWindow(*form);
        if (!e || !e->Document || e->Document->GetCount() == 0)
            return;
        TFrameList& d = *e->Document;
        TImagePropValues values = ImagePropValuesOf(d);
        {
            TFormProp dialog(form);
            dialog.SetFrameList(&d);
            dialog.SetSinglePalette(d.SyncPal);
            dialog.SetInfo(e->Life.FileName, d.GetWidth(), d.GetHeight(), d.GetBpp(), d.GetCount(),
                           d.GetTotalDuration());
            dialog.SetBGColor(d.BGColor);
            dialog.SetNoBottomTransparency(d.NotFillBG);
            if (ExecDialog(dialog) != QDialog::Accepted)
                return;
            // The choices are copied out here because the dialog is destroyed at the end of this
            // block, before the document is changed.
            values = TImagePropValues{dialog.GetSinglePalette(), dialog.GetSyncPaletteSource(), dialog.GetBGColor(),
                                      dialog.GetNoBottomTransparency()};
        }
        bool redraw = false;
        // If applying raises an error, Guarded yields false and the refresh below is skipped.
        if (!Guarded([&] { ApplyImageProps(d, e->Life.RememberedFrame, values, redraw); }))
            return;
        if (redraw) {
            // The frames are invalidated before the thumbnails, window, palette box and preview
            // are refreshed, so that those do not draw from the old state.
            d.InvalidateAll();
            if (TMainPanels* p = PanelsOf(*form))
                p->RefreshThumbnails();
            e->RefreshView();
            if (TMainDrawState* s = DrawStateOf(*form))
                s->UpdatePaletteBox(false);
            if (MainPreview)
                MainPreview->Refresh();
        }
        // Runs even when no redraw was asked for, since an applied change can still affect which
        // actions are enabled.
        form->UpdateActions();
    }, [form](QAction& A) { A.setEnabled(ActiveImageWindow(*form) != nullptr && form->Context.NotSpline); });
}

}  // namespace kv
