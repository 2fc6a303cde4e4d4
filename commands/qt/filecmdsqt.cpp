// The main window's handlers of the File and Capture commands.
#include "commands/qt/filecmdsqt.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "commands/filecmds.h"
#include "commands/newimage.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/newimagedlg.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "formats/dialogs/openvasks.h"
#include "formats/filefilters.h"
#include "platform/msgbox.h"
#include "raster/dibsfc.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/hotkeys.h"
#include "uibase/screengrab.h"

namespace kv {

namespace {

// The image open dialog with its preview, several files at once.
std::vector<std::string> ImageOpenDialog()
{
    // FileFilters may be null here; the dialog then still opens, with a filter that shows all
    // files.
    TOpenVaskDialog dialog(QApplication::activeWindow(), FileFilters ? FileFilters->GetOpenFilter() : std::string("All|*.*"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::string> files;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& f : dialog.selectedFiles())
            files.push_back(f.toStdString());
    return files;
}

// The dialog in use sits in a function-local static, built on the first call with ImageOpenDialog
// in it. Returning a reference lets SetOpenFilesDialog swap the function while RunOpenFilesDialog
// keeps reading the same place.
TOpenFilesDialog& OpenDialog()
{
    static TOpenFilesDialog proc = ImageOpenDialog;
    return proc;
}

// The active image window, also when minimised (Save and Close work on it).
TFormEdit* CurrentEdit(TFormMain& Form)
{
    // The result is null when there is no sub-window or when it holds something other than a
    // TFormEdit, so callers test it before use.
    QMdiSubWindow* sub = Form.GetMdiArea()->currentSubWindow();
    return sub ? dynamic_cast<TFormEdit*>(sub->widget()) : nullptr;
}

std::string PlainFolderBrowser(const std::string& Title, const std::string& Start)
{
    return ExecFolderDialog(QApplication::activeWindow(), QString::fromStdString(Title), QString::fromStdString(Start))
        .toStdString();
}

TFolderBrowser& FolderBrowser()
{
    static TFolderBrowser proc = PlainFolderBrowser;
    return proc;
}

// The last output folder chosen, for the run.
std::string LastOutputFolder;

}  // namespace

TFolderBrowser SetFolderBrowser(TFolderBrowser Browser)
{
    // The old browser is moved out before the new one is moved in, and returned so that the caller
    // can put it back later.
    TFolderBrowser old = std::move(FolderBrowser());
    FolderBrowser() = std::move(Browser);
    return old;
}

std::string BrowseForFolder(const std::string& Title, const std::string& Start)
{
    // Calling an empty std::function throws, so an empty browser is answered with an empty string,
    // which callers take as cancelled.
    return FolderBrowser() ? FolderBrowser()(Title, Start) : std::string();
}

bool SelectOutputFolder(TFormMain& Form, std::string& Folder)
{
    (void)Form;
    const std::string title = LangStripped("Message", "SelectOutputFolder", "");
    // The remembered folder is looked up on disk at each call, because it can be removed or
    // renamed during the run.
    const std::string start =
        !LastOutputFolder.empty() && QFileInfo(QString::fromStdString(LastOutputFolder)).isDir() ? LastOutputFolder : "";
    std::string chosen = BrowseForFolder(title, start);
    // Leaving here, before either assignment below, keeps both Folder and the remembered folder as
    // they were.
    if (chosen.empty())
        return false;
    // back() needs a non-empty string, which the test above ensures. "/out" becomes "/out/" and
    // "/out/" stays, so a file name can be appended directly.
    if (chosen.back() != '/')
        chosen += '/';
    LastOutputFolder = chosen;
    Folder = chosen;
    return true;
}

// The window comes first because its own document life is what Proc fills; the preview and the
// zoom follow once the document has its content.
TFormEdit* NewImageByCallback(TFormMain& Form, int Index, const TDocLife::TFillProc& Proc, void* Sender)
{
    TFormEdit* edit = CreateEditWindow(Form);
    edit->Life.NewByProc(Index, Proc, Sender);
    Form.SetPreviewChild(edit);
    AutoZoomAndFit(Form);
    Form.RequestUpdate();
    return edit;
}

void CaptureScreen(TFormMain& Form, bool ActiveWindow)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    // A 32-bit screen asks for 32 bits, a 24-bit or 16-bit one for 24; CaptureDepth then applies
    // the DelAlphaOnCapture setting to that figure.
    const int depth = CaptureDepth(ScreenColorDepth() > 24 ? 32 : 24, DelAlphaOnCapture);
    // The grab goes to a local surface before a window is created, so a failed grab leaves no
    // empty window to close.
    if (!GrabScreen(s, ActiveWindow, depth))
        return;
    TFormEdit* edit = CreateEditWindow(Form);
    edit->Life.NewFromSurface(s);
    Form.SetPreviewChild(edit);
    AutoZoomAndFit(Form);
    Form.RequestUpdate();
}

TFormEdit* NewImageWindow(TFormMain& Form, int Width, int Height, int Bits)
{
    // An empty text means that the size is accepted. The test stands before CreateEditWindow, so a
    // refusal has nothing to undo.
    if (const std::string refusal = CheckNewImageSize(Width, Height, Bits); !refusal.empty()) {
        ShowWarning(refusal, "Korvelle");
        return nullptr;
    }
    TFormEdit* edit = CreateEditWindow(Form);
    // Events queued by creating the window are handled now, so their handlers run while NewImage
    // has not yet been called.
    QApplication::processEvents();
    try {
        edit->Life.NewImage(Width, Height, Bits);
    } catch (...) {
        // A document that could not be made leaves no empty window behind.
        edit->CloseWindow();
        // The exception goes on to the caller, so the preview and zoom steps below are skipped;
        // File > New calls this function inside Guarded.
        throw;
    }
    Form.SetPreviewChild(edit);
    AutoZoomAndFit(Form);
    Form.RequestUpdate();
    return edit;
}

// The first call fetches the stored function and the second runs it; with none stored the result
// is the same as a cancelled dialog.
std::vector<std::string> RunOpenFilesDialog() { return OpenDialog() ? OpenDialog()() : std::vector<std::string>{}; }

TOpenFilesDialog SetOpenFilesDialog(TOpenFilesDialog Dialog)
{
    TOpenFilesDialog old = std::move(OpenDialog());
    OpenDialog() = std::move(Dialog);
    return old;
}

void InstallFileCommands(TFormMain& Form)
{
    // The handlers run long after this call returns, so they copy a pointer to the form, which
    // must live as long as they can be triggered.
    TFormMain* form = &Form;
    // These three functions are passed as the last argument of SetActionHandler and set whether an
    // action is enabled from the state at that moment.
    auto notSpline = [form](QAction& A) { A.setEnabled(form->Context.NotSpline); };
    auto notSplineChild = [form](QAction& A) { A.setEnabled(CurrentEdit(*form) && form->Context.NotSpline); };
    auto child = [form](QAction& A) { A.setEnabled(CurrentEdit(*form) != nullptr); };

    Form.SetActionHandler("actFileNew", [form](QAction&) {
        // The sizes are copied out so that the dialog is destroyed at the end of the inner block,
        // before the new window is made.
        int w = 0, h = 0, bits = 0;
        {
            TFormNewImg dialog(form);
            if (ExecDialog(dialog) != QDialog::Accepted)
                return;
            w = dialog.GetWidth();
            h = dialog.GetHeight();
            bits = dialog.GetBitCount();
        }
        Guarded([&] { NewImageWindow(*form, w, h, bits); });
    }, notSpline);
    Form.SetActionHandler("actFileOpen", [form](QAction&) {
        const std::vector<std::string> files = RunOpenFilesDialog();
        // A cancelled dialog gives an empty list, so the loop is skipped and just the update
        // request below runs.
        for (const std::string& f : files) {
            OpenEditWindow(*form, f);
            form->AddRecentFile(f);
        }
        form->RequestUpdate();
    }, notSpline);
    Form.SetActionHandler("actFileSave", [form](QAction&) {
        // Save hands on the document's own name and type. Save As differs from it in the type
        // argument, and Save a Copy differs from Save As in the last flag.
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
        // Creation order keeps the sequence of saving independent of which window was active last.
        // Sub-windows without a TFormEdit are passed over.
        for (QMdiSubWindow* sub : form->GetMdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* e = dynamic_cast<TFormEdit*>(sub->widget()))
                docs.push_back(&e->Life);
        SaveAllDocuments(docs);
        form->RequestUpdate();
    }, notSplineChild);
    Form.SetActionHandler("actFileClose", [form](QAction&) {
        // close() sends a close event, which the window can refuse, so the document may still be
        // open afterwards. Close is enabled by child alone and so does not depend on NotSpline.
        if (QMdiSubWindow* sub = form->GetMdiArea()->currentSubWindow(); sub && dynamic_cast<TFormEdit*>(sub->widget()))
            sub->close();
        form->RequestUpdate();
    }, child);
    // The capture waits, minimised, for the capture hot key.
    Form.SetActionHandler("actCapScreen", [form](QAction&) {
        // The inner function runs after this handler has returned, so it holds its own copy of the
        // form pointer.
        StartCaptureHotKey(*form, [form] { CaptureScreen(*form, false); });
    }, notSpline);
    Form.SetActionHandler("actCapWindow", [form](QAction&) {
        StartCaptureHotKey(*form, [form] { CaptureScreen(*form, true); });
    }, notSpline);
}

}  // namespace kv
