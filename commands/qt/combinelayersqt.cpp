// The Combine commands' handlers and their options dialog.
#include "commands/qt/combinelayersqt.h"

#include <tuple>

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/combinelayers.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/layercmdsqt.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

// Runs the two combining actions on the image window that the layer panel works on. Both handlers
// share one routine and differ only in its Down flag: it collects the marked frames and the
// current row, lets the dialog turn the defaults into a TCombineOptions, and hands everything to
// CombineLayers under Guarded. The row that comes back drives the panel refresh. The enabled state
// of the actions is worked out apart from this, in the update callbacks, so the routine checks the
// window and the layer again itself.
TFormCombine::TFormCombine(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormCombine");
    setWindowTitle(Q(LangStripped("ActionName", "LayerCombine", "Combine Layers")));
    CheckDelete = new QCheckBox(Q(LangText("CombineLayers", "DeleteOriginal", "&Delete Original Layers")), this);
    CheckDelete->setObjectName("CheckDelete");
    CheckDelete->setChecked(true);
    CheckAlpha = new QCheckBox(Q(LangText("CombineLayers", "MakeAlphaCh", "&Make Alpha Channel")), this);
    CheckAlpha->setObjectName("CheckAlpha");
    std::tie(btnok, btnCancel) = OkCancelButtons(this, "btnok", "btnCancel");
    auto* all = new QVBoxLayout(this);
    all->addWidget(CheckDelete);
    all->addWidget(CheckAlpha);
    all->addLayout(ButtonRow({}, {btnok, btnCancel}));
    setTabOrder(CheckDelete, CheckAlpha);
    setTabOrder(CheckAlpha, btnok);
    setTabOrder(btnok, btnCancel);
    CheckDelete->setFocus();
}

bool TFormCombine::GetDeleteOriginals() const { return CheckDelete->isChecked(); }
bool TFormCombine::GetMakeAlpha() const { return CheckAlpha->isChecked(); }
void TFormCombine::SetMakeAlpha(bool Value) { CheckAlpha->setChecked(Value); }

// GetMakeAlpha reads the tick alone and not whether the box is enabled, so a disabled box must not
// keep one. Enabling the box again does not bring the old tick back.
void TFormCombine::SetMakeAlphaEnabled(bool Value)
{
    CheckAlpha->setEnabled(Value);
    if (!Value)
        CheckAlpha->setChecked(false);
}

namespace {

void Combine(TMainPanels& Panels, bool Down)
{
    TFormEdit* e = PanelsLayersEdit(Panels);
    if (!e)
        return;
    // Two or more marked frames need the user's consent first; with none or one the command goes
    // straight on.
    const std::vector<int> marked = PanelsMarkedFrames(Panels);
    if (marked.size() >= 2 && !ConfirmAffectSelectedFrames())
        return;
    TFastLayerList& s = *e->GetCurrentLayers();
    const TCustomLayer* cur = s.GetRealLayer(PanelsCurrentRow(Panels));
    if (!cur)
        return;
    // These defaults are used as they stand when NotAskCombineLayer skips the dialog: the
    // originals go, and alpha is made if the current layer has it.
    TCombineOptions options{true, cur->HasAlpha()};
    if (!NotAskCombineLayer) {
        TFormCombine dialog(&Panels.Form);
        if (Down)
            dialog.setWindowTitle(Q(LangStripped("ActionName", "LayerCombineDown", "Combine Down")));
        dialog.SetMakeAlpha(options.MakeAlpha);
        // Comes after SetMakeAlpha, so at 8 bits per pixel or less a tick taken from the current
        // layer is cleared again.
        dialog.SetMakeAlphaEnabled(s.GetBpp() > 8);
        if (ExecDialog(dialog) != QDialog::Accepted)
            return;
        options = TCombineOptions{dialog.GetDeleteOriginals(), dialog.GetMakeAlpha()};
    }
    // A negative row means failure. The lambda passes that on as false, and the panels are
    // refreshed only after Guarded has returned true.
    int row = -1;
    if (!Guarded([&] {
            row = CombineLayers(*e->Document, e->Life.RememberedFrame, PanelsCurrentRow(Panels), marked, Down, options);
            return row >= 0;
        }))
        return;
    AfterLayerChange(Panels, *e, row);
}

}  // namespace

void InstallCombineCommands(TFormMain& Form, TMainPanels& Panels)
{
    // The handlers run long after this call has returned, so they copy a pointer; the panels must
    // live as long as the actions can fire.
    TMainPanels* panels = &Panels;
    Form.SetActionHandler("actLayerCombine", [panels](QAction&) { Combine(*panels, false); }, [panels](QAction& A) {
        TFormEdit* e = PanelsLayersEdit(*panels);
        A.setEnabled(e && CanCombineVisible(e->GetCurrentLayers()));
    });
    Form.SetActionHandler("actLayerCombineDown", [panels](QAction&) { Combine(*panels, true); }, [panels](QAction& A) {
        TFormEdit* e = PanelsLayersEdit(*panels);
        A.setEnabled(e && CanCombineDown(e->GetCurrentLayers(), PanelsCurrentRow(*panels),
                                         int(PanelsMarkedFrames(*panels).size())));
    });
}

}  // namespace kv
