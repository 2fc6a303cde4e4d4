// The tool bar's document switches and the tool option dialogs.
#include "commands/qt/toolcmdsqt.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "commands/qt/drawstateqt.h"
#include "document/cgs.h"
#include "editor/drawtools.h"
#include "editor/qt/edits.h"
#include "editor/qt/edittools.h"
#include "editor/qt/pntbox.h"
#include "editor/toolinput.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "shell/qt/smalldlgs.h"
#include "uibase/desktop.h"
#include "uibase/qtvalues.h"

namespace kv {


namespace {

}  // namespace

// Connects the tool bar's actions to the state they change: two document flags, three tolerances,
// two stabiliser settings, a flood fill at the cursor and the removal of the last vertex.
// InstallToolCommands gives each action a handler that runs it and one that refreshes its enabled
// or checked state. Similar actions share a table whose rows point at the variable to edit, so a
// dialog reads through the pointer and writes back only when accepted. The active window is looked
// up anew on each call, since it can change between calls.
TFormFill::TFormFill(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormFill");
    LabelTr = new QLabel(Q(LangCaption("Common", "Tolerance", "Tolerance", 'T', true)), this);
    Edit1 = new QSpinBox(this);
    Edit1->setObjectName("Edit1");
    Edit1->setRange(0, 100);
    LabelTr->setBuddy(Edit1);
    BtnOk = new QPushButton(Q(LangText("Common", "Ok")), this);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(Q(LangText("Common", "Cancel")), this);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(LabelTr);
    row->addWidget(Edit1);
    column->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    column->addLayout(buttons);
}

int TFormFill::GetTolerance() const { return Edit1->value(); }
void TFormFill::SetTolerance(int Value) { Edit1->setValue(Value); }

// Form and State must outlive the installed handlers, which keep pointers to them.
void InstallToolCommands(TFormMain& Form, TMainDrawState& State)
{
    TFormMain* form = &Form;
    TMainDrawState* state = &State;
    auto active = [state] { return state->ActiveImageWindow(); };

    // The document switches: inverted, shown checked, the stack recomposited.
    struct TSwitch {
        const char* Action;
        // A pointer to member, so one handler body can flip either flag on whichever document is
        // active at the time.
        bool TFrameList::*Field;
    };
    static const TSwitch switches[2] = {{"actToolAnti", &TFrameList::Antialias},
                                        {"actToolTrans", &TFrameList::Transparent}};
    for (const TSwitch& sw : switches) {
        // The member pointer is copied into the handlers, so they do not depend on the loop
        // variable.
        const auto field = sw.Field;
        Form.SetActionHandler(sw.Action, [active, field](QAction& A) {
            TFormEdit* e = active();
            if (!e || !e->Document)
                return;
            // A reference into the document: inverting it changes the document itself.
            bool& v = (*e->Document).*field;
            v = !v;
            A.setChecked(v);
            if (TFastLayerList* l = e->GetCurrentLayers()) {
                // The flag affects how the layers combine, so they are marked dirty before the
                // composite is updated, and the view is refreshed after both.
                l->SetDirty();
                l->UpdateComposite();
            }
            e->RefreshView();
        }, [active, field](QAction& A) {
            TFormEdit* e = active();
            A.setCheckable(true);
            // A window without a document still enables the action but leaves its check mark
            // alone; the run handler then returns without doing anything.
            A.setEnabled(e != nullptr);
            if (e && e->Document)
                A.setChecked((*e->Document).*field);
        });
    }

    // Tolerances: flood fill, magic wand, select by colour.
    struct TTolerance {
        const char* Action;
        const char* Caption;
        int* Value;
    };
    // Has to be static: the handlers keep a pointer to their row, which must still exist when the
    // action is triggered.
    static const TTolerance tolerances[3] = {
        {"actToolFloodFillOption", "ToolFloodFill", &FillVal},
        {"actToolMagicWandOption", "ToolMagicWand", &MagicVal},
        {"actToolColorWandOption", "ToolColorSelection", &SelColVal},
    };
    for (const TTolerance& t : tolerances) {
        const TTolerance* tol = &t;
        Form.SetActionHandler(t.Action, [form, tol](QAction&) {
            TFormFill dialog(form);
            dialog.setWindowTitle(Q(LangStripped("ActionName", tol->Caption)));
            // The spin box limits the value to 0 to 100, so a variable holding 130 shows as 100
            // and becomes 100 on OK, while Cancel leaves it at 130.
            dialog.SetTolerance(*tol->Value);
            if (Desktop().ExecDialog(dialog) == QDialog::Accepted)
                *tol->Value = dialog.GetTolerance();
        }, [](QAction& A) { A.setEnabled(true); });
    }

    // Execute Flood Fill: a Flood Fill click at the cursor, when it is over the active view.
    Form.SetActionHandler("actToolExecuteFloodFill", [active, form](QAction&) {
        TFormEdit* e = active();
        if (!e || !e->ToolInput || !e->GetCurrentLayers())
            return;
        // The cursor position is global, so it is mapped into the paint box before being tested
        // against its rectangle.
        const QPoint c = e->PaintBox->mapFromGlobal(Desktop().CursorPos());
        if (!e->PaintBox->rect().contains(c))
            return;
        // Only the whole pixel is used for the fill; the fractional part of the conversion is
        // dropped.
        const TPoint p = e->View.ClientToImageFrac(TPoint{c.x(), c.y()}).Point;
        TDrawTools& tools = e->ToolInput->Tools;
        // The cursor can be over the view yet beside the image, for example when the image is
        // smaller than the window.
        if (!PointInRect(p.X, p.Y, TRect{0, 0, e->GetCurrentLayers()->GetWidth(), e->GetCurrentLayers()->GetHeight()}))
            return;
        if (form->CheckLayerLocked(true) || form->CheckLayerInvisible(true, true))
            return;
        // The fill is started here without a mouse press on the canvas, so the tools are first
        // pointed at the current document, layer, host and refresh hooks. The document pointer is
        // borrowed; the window keeps ownership.
        tools.Document = e->Document.get();
        tools.Layers = e->GetCurrentLayers();
        tools.LayerIndex = e->GetCurrentLayerIndex();
        tools.Host = &GetToolHost();
        tools.OnRefreshRect = e->ToolInput->Hooks.RefreshRect;
        tools.OnRefreshView = e->ToolInput->Hooks.RefreshView;
        tools.OnLayerChanged = e->ToolInput->Hooks.LayerChanged;
        // Fetches the pen before the fill, so that FloodFillAt works with the current one.
        tools.FetchPen();
        tools.FloodFillAt(p);
    }, [form](QAction& A) { A.setEnabled(form->Context.NotImageSelected); });

    // Esc: the last vertex of a connected line, a spline curve or a lasso goes.
    Form.SetActionHandler("actEditEsc", [active](QAction&) {
        // Tests for vertices again, so triggering the action without any has no effect.
        if (TFormEdit* e = active(); e && e->HasSplineVertices())
            CancelLastVertex(*e);
    }, [active](QAction& A) {
        const TFormEdit* e = active();
        A.setEnabled(e && e->HasSplineVertices());
    });

    // Stabiliser of the pen and the colour replacer.
    struct TStabiliser {
        const char* Action;
        const char* Caption;
        double* Desensitize;
        bool* ExceptReleased;
    };
    // Static for the same reason as the tolerance table: the handlers hold a pointer to their row.
    static const TStabiliser stabilisers[2] = {
        {"actToolPenOption", "ToolPen", &PenDesensitize, &PenExceptReleased},
        {"actToolReplaceOption", "ToolColorReplacer", &ColorReplacerDesensitize, &ColorReplacerExceptReleased},
    };
    for (const TStabiliser& s : stabilisers) {
        const TStabiliser* st = &s;
        Form.SetActionHandler(s.Action, [form, st](QAction&) {
            TFormPenOpt dialog(form);
            dialog.setWindowTitle(Q(LangStripped("ActionName", st->Caption)));
            // The dialog offers on or off for a number: anything below 1.0 shows as on.
            dialog.SetDesensitize(*st->Desensitize < 1.0);
            dialog.SetExceptReleased(*st->ExceptReleased);
            if (Desktop().ExecDialog(dialog) == 1) {
                *st->Desensitize = dialog.GetDesensitize() ? 0.5 : 1.0;
                *st->ExceptReleased = dialog.GetExceptReleased();
            }
        }, [](QAction& A) { A.setEnabled(true); });
    }
}

}  // namespace kv
