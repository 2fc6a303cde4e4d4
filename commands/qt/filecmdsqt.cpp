// The main window's handlers of the File and Capture commands.
#include "commands/qt/filecmdsqt.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "commands/filecmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "formats/filefilters.h"
#include "raster/dibsfc.h"
#include "shell/kvsettings.h"
#include "shell/qt/formmain.h"
#include "uibase/screengrab.h"

namespace kv {

namespace {

std::vector<std::string> PlainOpenDialog()
{
    const QString filter = FileFilters ? QString::fromStdString(ToolkitFilter(FileFilters->GetOpenFilter())) : QString();
    std::vector<std::string> files;
    for (const QString& f :
         QFileDialog::getOpenFileNames(QApplication::activeWindow(), QString(), QString(), filter, nullptr,
                                       QFileDialog::DontUseNativeDialog))
        files.push_back(f.toStdString());
    return files;
}

TOpenFilesDialog& OpenDialog()
{
    static TOpenFilesDialog proc = PlainOpenDialog;
    return proc;
}

// The active image window, also when minimised (Save and Close work on it).
TFormEdit* CurrentEdit(TFormMain& Form)
{
    QMdiSubWindow* sub = Form.GetMdiArea()->currentSubWindow();
    return sub ? dynamic_cast<TFormEdit*>(sub->widget()) : nullptr;
}

void Capture(TFormMain& Form, bool ActiveWindow)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    const int depth = CaptureDepth(ScreenColorDepth() > 24 ? 32 : 24, DelAlphaOnCapture);
    if (!GrabScreen(s, ActiveWindow, depth))
        return;
    TFormEdit* edit = CreateEditWindow(Form);
    edit->Life.NewFromSurface(s);
    Form.SetPreviewChild(edit);
    AutoZoomAndFit(Form);
    Form.RequestUpdate();
}

}  // namespace

TOpenFilesDialog SetOpenFilesDialog(TOpenFilesDialog Dialog)
{
    TOpenFilesDialog old = std::move(OpenDialog());
    OpenDialog() = std::move(Dialog);
    return old;
}

void InstallFileCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    auto notSpline = [form](QAction& A) { A.setEnabled(form->Context.NotSpline); };
    auto notSplineChild = [form](QAction& A) { A.setEnabled(CurrentEdit(*form) && form->Context.NotSpline); };
    auto child = [form](QAction& A) { A.setEnabled(CurrentEdit(*form) != nullptr); };

    Form.SetActionHandler("actFileOpen", [form](QAction&) {
        const std::vector<std::string> files = OpenDialog() ? OpenDialog()() : std::vector<std::string>{};
        for (const std::string& f : files) {
            if (OpenEditWindow(*form, f))
                AutoZoomAndFit(*form);
            form->AddRecentFile(f);
        }
        form->RequestUpdate();
    }, notSpline);
    Form.SetActionHandler("actFileSave", [form](QAction&) {
        if (TFormEdit* e = CurrentEdit(*form))
            e->Life.SaveDocument(e->Life.FileName, e->Life.FileType, false);
        form->RequestUpdate();
    }, notSplineChild);
    Form.SetActionHandler("actFileSaveAs", [form](QAction&) {
        if (TFormEdit* e = CurrentEdit(*form))
            e->Life.SaveDocument(e->Life.FileName, "", false);
        form->RequestUpdate();
    }, notSplineChild);
    Form.SetActionHandler("actFileSaveCopy", [form](QAction&) {
        if (TFormEdit* e = CurrentEdit(*form))
            e->Life.SaveDocument(e->Life.FileName, "", true);
        form->RequestUpdate();
    }, notSplineChild);
    Form.SetActionHandler("actFileSaveAll", [form](QAction&) {
        std::vector<TDocLife*> docs;
        for (QMdiSubWindow* sub : form->GetMdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* e = dynamic_cast<TFormEdit*>(sub->widget()))
                docs.push_back(&e->Life);
        SaveAllDocuments(docs);
        form->RequestUpdate();
    }, notSplineChild);
    Form.SetActionHandler("actFileClose", [form](QAction&) {
        if (QMdiSubWindow* sub = form->GetMdiArea()->currentSubWindow(); sub && dynamic_cast<TFormEdit*>(sub->widget()))
            sub->close();
        form->RequestUpdate();
    }, child);
    Form.SetActionHandler("actCapScreen", [form](QAction&) { Capture(*form, false); }, notSpline);
    Form.SetActionHandler("actCapWindow", [form](QAction&) { Capture(*form, true); }, notSpline);
}

}  // namespace kv
