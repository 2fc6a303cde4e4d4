// The stroke dialog and the Edit > Stroke command.
#include "commands/qt/strokedlg.h"

#include <tuple>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "commands/fillstroke.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/filldlg.h"
#include "commands/qt/guarded.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/imagecmds.h"
#include "commands/fillsel.h"
#include "commands/livepreview.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/toolhost.h"
#include "formats/dialogs/selectfile.h"
#include "formats/filefilters.h"
#include "platform/clipboard.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Lets the user stroke the edge of a selection or fill a layer, each through a dialog. For a
// stroke, the dialog loads the global StrokeSettings, keeps OK and the pattern preview in step
// with the chosen contents, and writes the settings back in done(); the command handler then reads
// them from there, not from the dialog. A fill works on the live layer instead: the dialog's
// callbacks preview and restore through a TLivePreview session, and FinishFill ends that session
// for OK and Cancel alike. The combo helpers keep the pattern file list in recently used order.
constexpr int ContentsClear = 3;

bool ClipboardHasBitmap() { return Clipboard().HasFormat(std::string(ClipNameDIB)); }

}  // namespace

std::vector<std::string> PatternFiles(const TSelectFileCombo& Combo)
{
    std::vector<std::string> list;
    for (const QString& f : Combo.GetItems())
        list.push_back(f.toStdString());
    return list;
}

// Expects a combo that lives as long as its callback does, which holds here because the callback
// is stored in the combo itself and refers to it by pointer.
void SetUpPatternFileCombo(TSelectFileCombo& Combo)
{
    Combo.EditType = TSelectFileEditType::etOpenImg;
    if (FileFilters)
        Combo.Mask = FileFilters->GetOpenFilter();
    QStringList files;
    for (const std::string& f : ExistingFillImages())
        files << Q(f);
    Combo.SetItems(files);
    // With no existing pattern file nothing is selected, so a combo without entries gets no index.
    if (!files.isEmpty())
        Combo.SetItemIndex(0);
    TSelectFileCombo* combo = &Combo;
    // Rebuilds the list from what the combo holds now, moves the picked name to the front and
    // loads the result back. The new order stays in the combo until done() stores it, so Cancel
    // leaves the stored list as it was.
    Combo.OnSelected = [combo](QObject*, std::string& Name, bool&) {
        std::vector<std::string> list = PatternFiles(*combo);
        MoveFileToTop(list, Name);
        QStringList items;
        for (const std::string& f : list)
            items << Q(f);
        combo->SetItems(items);
    };
}

// Builds the controls first, then loads the remembered values, and connects the signals last, so
// that loading does not run the handlers on a half-prepared dialog.
TFormStroke::TFormStroke(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormStroke");
    setWindowTitle(Q(StripAccelerator(LangText("ActionName", "EditStroke", "Stroke"))));
    auto* groupStroke = new QGroupBox(Q(LangText("Stroke", "Stroke", "Stroke")), this);
    SpinWd = new QSpinBox(groupStroke);
    SpinWd->setObjectName("SpinWd");
    // The spin box clamps what it is given, so a remembered width of 0 shows as 1 and one of 5000
    // as 1000.
    SpinWd->setRange(1, 1000);
    auto* labelWd = new QLabel(Q(LangCaption("Common", "Width", "Width", 'W', true)), groupStroke);
    labelWd->setBuddy(SpinWd);
    auto* groupLocation = new QGroupBox(Q(LangText("Stroke", "Location", "Location")), groupStroke);
    RadioInside = new QRadioButton(Q(LangText("Stroke", "Inside", "Inside")), groupLocation);
    RadioCenter = new QRadioButton(Q(LangText("Stroke", "Center", "Center")), groupLocation);
    RadioOutside = new QRadioButton(Q(LangText("Stroke", "Outside", "Outside")), groupLocation);
    auto* loc = new QVBoxLayout(groupLocation);
    loc->addWidget(RadioInside);
    loc->addWidget(RadioCenter);
    loc->addWidget(RadioOutside);
    auto* labelMode = new QLabel(Q(LangText("Stroke", "Contents", "Contents")), groupStroke);
    ComboMode = new QComboBox(groupStroke);
    ComboMode->setObjectName("ComboMode");
    ComboMode->addItem(Q(StripAccelerator(LangText("Fill", "CurrentColor", "Current Color"))));
    ComboMode->addItem(Q(StripAccelerator(LangText("Fill", "PatternFile", "Pattern(File)"))));
    ComboMode->addItem(Q(StripAccelerator(LangText("Fill", "PatternClipboard", "Pattern(Clipboard)"))));
    // Clear has to stay the last entry: the item positions are the contents numbers, and
    // SetAlphaLayer removes this one without shifting 0 to 2.
    ComboMode->addItem(Q(StripAccelerator(LangText("Fill", "Clear", "Clear"))));
    ComboFile = new TSelectFileCombo(groupStroke);
    ComboFile->setObjectName("ComboFile");
    Image = new QLabel(groupStroke);
    Image->setObjectName("Image");
    Image->setFixedSize(96, 96);
    Image->setAlignment(Qt::AlignCenter);
    auto* gs = new QGridLayout(groupStroke);
    gs->addWidget(labelWd, 0, 0);
    gs->addWidget(SpinWd, 0, 1);
    gs->addWidget(groupLocation, 1, 0, 1, 2);
    gs->addWidget(labelMode, 2, 0);
    gs->addWidget(ComboMode, 2, 1);
    gs->addWidget(ComboFile, 3, 0, 1, 2);
    gs->addWidget(Image, 0, 2, 4, 1);

    auto* groupBlend = new QGroupBox(Q(LangText("Fill", "Blending", "Blending")), this);
    CheckTrans = new QCheckBox(Q(LangCaption("Common", "PreserveTransparency", "Preserve Transparency", 'R')),
                               groupBlend);
    CheckTrans->setObjectName("CheckTrans");
    LabelOpa = new QLabel(Q(LangCaption("Common", "Opacity", "Opacity", 'P', true)), groupBlend);
    BarOpa = new QSlider(Qt::Horizontal, groupBlend);
    BarOpa->setObjectName("BarOpa");
    // Starts at 1, so a fully transparent stroke cannot be chosen.
    BarOpa->setRange(1, 255);
    LabelOpa->setBuddy(BarOpa);
    auto* gb = new QGridLayout(groupBlend);
    gb->addWidget(CheckTrans, 0, 0, 1, 2);
    gb->addWidget(LabelOpa, 1, 0);
    gb->addWidget(BarOpa, 1, 1);

    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");
    auto* main = new QVBoxLayout(this);
    main->addWidget(groupStroke);
    main->addWidget(groupBlend);
    main->addLayout(ButtonRow({}, {BtnOk, btnCancel}));

    // The remembered values.
    const TStrokeSettings& s = StrokeSettings;
    // A remembered Location other than 1 or 2 selects Inside, so one radio button is checked
    // whatever was stored.
    SpinWd->setValue(s.Width);
    (s.Location == 1 ? RadioCenter : s.Location == 2 ? RadioOutside : RadioInside)->setChecked(true);
    CheckTrans->setChecked(s.Preserve);
    BarOpa->setValue(s.Opacity);
    // Must come before contentsChanged(), which reads the chosen file name for the preview and for
    // the state of OK.
    SetUpPatternFileCombo(*ComboFile);
    // A remembered value outside the list is pulled to its nearest end: 7 becomes 3 (Clear) and -1
    // becomes 0 (current colour).
    ComboMode->setCurrentIndex(std::clamp(s.Contents, 0, ComboMode->count() - 1));
    contentsChanged();

    connect(ComboMode, &QComboBox::currentIndexChanged, this, [this] { contentsChanged(); });
    ComboFile->OnChange = [this](QObject*) {
        UpdatePreview();
        updateOk();
    };
    // OK follows the clipboard while the dialog is open.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateOk(); });
}

void TFormStroke::SetAlphaLayer(bool Value)
{
    alpha_ = Value;
    LabelOpa->setVisible(Value);
    BarOpa->setVisible(Value);
    // The count test makes a second call with false harmless, since Clear is already gone by then.
    if (!Value && ComboMode->count() > ContentsClear) {
        // A remembered Clear falls back to the current colour.
        const bool wasClear = ComboMode->currentIndex() == ContentsClear;
        // Removing the current item makes the combo choose another one by itself, which is why the
        // Clear state is read before this line.
        ComboMode->removeItem(ContentsClear);
        if (wasClear)
            ComboMode->setCurrentIndex(0);
    }
    contentsChanged();
}

void TFormStroke::SetInsideOnly(bool Value)
{
    RadioCenter->setEnabled(!Value);
    RadioOutside->setEnabled(!Value);
    // Disabling a radio button does not uncheck it, so a remembered Center or Outside has to be
    // replaced explicitly.
    if (Value)
        RadioInside->setChecked(true);
}

int TFormStroke::GetContents() const { return ComboMode->currentIndex(); }
void TFormStroke::SetContents(int Value) { ComboMode->setCurrentIndex(Value); }

void TFormStroke::contentsChanged()
{
    const int c = GetContents();
    ComboFile->setVisible(c == 1);
    // The combo gives -1 when it has no current item; the lower bound hides the check box then, as
    // it is hidden for Clear.
    CheckTrans->setVisible(c >= 0 && c <= 2);
    UpdatePreview();
    updateOk();
}

void TFormStroke::UpdatePreview()
{
    // Hidden up front so that each way out without a picture (current colour, Clear, unreadable
    // file, no image on the clipboard) leaves no stale preview.
    Image->hide();
    QImage img;
    const int c = GetContents();
    if (c == 1) {
        const std::string name = ComboFile->GetText();
        if (FillContentsReady(1, name, false)) {
            QImageReader reader(Q(name));
            // The preview reads no picture larger than the readers' budget.
            reader.setAllocationLimit(256);
            // The limit counts megabytes. A 10000 x 10000 picture at 4 bytes a pixel needs about
            // 381 and is refused; read() then gives a null image, just as for a file it can't
            // decode, and the preview stays hidden.
            img = reader.read();
        }
    } else if (c == 2) {
        img = QGuiApplication::clipboard()->image();
    }
    if (img.isNull())
        return;
    // Fits the picture into the 96 x 96 label without distortion: 400 x 200 becomes 96 x 48.
    Image->setPixmap(QPixmap::fromImage(img.scaled(Image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    Image->show();
}

// Asks for the clipboard's state at the moment of the call instead of caching it, so done() can
// rely on it for a last check.
bool TFormStroke::OkEnabled() const
{
    return FillContentsReady(GetContents(), ComboFile->GetText(), ClipboardHasBitmap());
}

void TFormStroke::updateOk() { BtnOk->setEnabled(OkEnabled()); }

void TFormStroke::done(int Result)
{
    if (Result == QDialog::Accepted) {
        // Returning without the base call keeps the dialog open and the settings untouched, for
        // instance when the bitmap has left the clipboard.
        if (!OkEnabled())
            return;
        TStrokeSettings& s = StrokeSettings;
        s.Width = SpinWd->value();
        // Uses the same numbers as the constructor when it restores the choice: 0 inside, 1
        // center, 2 outside.
        s.Location = RadioInside->isChecked() ? 0 : RadioCenter->isChecked() ? 1 : 2;
        s.Contents = GetContents();
        s.Preserve = CheckTrans->isChecked();
        // Hidden controls still hold the value loaded by the constructor, so a stroke on a layer
        // without alpha does not lose the remembered opacity.
        s.Opacity = BarOpa->value();
        StoreFillImages(PatternFiles(*ComboFile));
        s.FileName = ComboFile->GetText();
    }
    TFormLang::done(Result);
}

namespace {

// Edit > Fill: the dialog shows its values in the target through the live preview session;
// OK records one step, Cancel leaves the layer as it was.
void EditFill(TFormMain& Form)
{
    RunOnActiveWindow(Form, [&Form](const TCommandContext& C, TImageCommandHost& H) {
        TFormEdit* e = ActiveImageWindow(Form);
        if (!e)
            return;
        TLivePreview session;
        // Fills the session as well as returning the target; the dialog below takes the layer's
        // earlier state from the session's first entry.
        const TCustomLayer* target = BeginFill(C, H, session);
        if (!target)
            return;
        // The window's own tool host supplies the tile pattern when it has tool input, otherwise
        // the shared host does.
        const TTileDIB* tile = e->ToolInput ? e->ToolInput->GetHost().GetTileDIB() : GetToolHost().GetTileDIB();
        if (!tile)
            return;
        TFormFillSel dlg(&Form);
        dlg.SetLayer(target, session.GetLayers().front().Before.get());
        // The callbacks capture locals by reference. This is sound because session and tile are
        // declared before the dialog, and so outlive it, and the dialog runs modally inside this
        // function.
        dlg.OnPreview = [&](const TFillParams& P) { PreviewFill(session, tile, P, H); };
        dlg.OnRestore = [&] {
            session.Restore();
            H.RefreshView();
        };
        // Comes after the callbacks are set, because they are the dialog's route to the layer.
        dlg.UpdatePreview(false);
        const bool ok = ExecDialog(dlg) == QDialog::Accepted;
        // Called for Cancel too, with ok false, so the session is closed in one place.
        FinishFill(C, H, session, tile, dlg.Params(), ok);
        Form.RequestUpdate();
    });
}

}  // namespace

void InstallFillStrokeCommands(TFormMain& Form)
{
    // The handlers run long after this function has returned, so they copy this pointer; the main
    // window must outlive them.
    TFormMain* form = &Form;
    Form.SetActionHandler("actEditStroke", [form](QAction&) {
        TFormEdit* e = ActiveImageWindow(*form);
        TFastLayerList* layers = form->Context.ActiveLayers;
        // Repeats the floating layer condition of the update handler below, so the command holds
        // even if the action's enabled state is out of date.
        if (!e || !layers || layers->IndexOfFloating(0) >= 0)
            return;
        if (form->CheckLayerLocked(true) || form->CheckLayerInvisible(true, true))
            return;
        TCustomLayer* layer = layers->GetLayer(e->GetCurrentLayerIndex());
        TFormStroke dlg(form);
        dlg.SetInsideOnly(layers->SelectionActive && layers->IndexOfFloating(0) >= 0);
        // A missing layer counts as one without alpha, which hides the opacity and drops Clear.
        dlg.SetAlphaLayer(layer && layer->HasAlpha());
        if (ExecDialog(dlg) != QDialog::Accepted)
            return;
        // done() has already written the accepted values here.
        const TStrokeSettings& s = StrokeSettings;
        Guarded([&] { e->StrokeSelection(s.Width, s.Contents, s.FileName, s.Location, s.Opacity, s.Preserve); });
        form->RequestUpdate();
    }, [form](QAction& A) {
        TFastLayerList* layers = form->Context.ActiveLayers;
        A.setEnabled(layers && form->Context.NotText && layers->SelectionActive && layers->IndexOfFloating(0) < 0);
    });
    Form.SetActionHandler("actEditFill", [form](QAction&) { EditFill(*form); }, [form](QAction& A) {
        TFastLayerList* layers = form->Context.ActiveLayers;
        // Unlike Stroke, Fill does not need an active selection.
        A.setEnabled(layers && form->Context.NotText && layers->IndexOfFloating(1) < 0);
    });
}

}  // namespace kv
