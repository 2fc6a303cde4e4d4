// The main window's full set of command handlers and the display services.
#include "commands/qt/maincmds.h"

#include "commands/qt/alphacmdsqt.h"
#include "commands/qt/batchdlg.h"
#include "commands/qt/brightsqt.h"
#include "commands/qt/combinelayersqt.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/editcmdsqt.h"
#include "commands/qt/effectsqt.h"
#include "commands/qt/exportqt.h"
#include "commands/qt/formconfig.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/framecmdsqt.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/imagepropsqt.h"
#include "commands/qt/importdlgs.h"
#include "commands/qt/layercmdsqt.h"
#include "commands/qt/layerframeprops.h"
#include "commands/qt/loupeqt.h"
#include "commands/qt/palettecmdsqt.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/popupmenuqt.h"
#include "commands/qt/prnsqt.h"
#include "commands/qt/sprextractsqt.h"
#include "commands/qt/previewqt.h"
#include "commands/qt/rotatesqt.h"
#include "commands/qt/scrollsqt.h"
#include "commands/qt/strokedlg.h"
#include "commands/qt/transformqt.h"
#include "commands/qt/undocmdsqt.h"
#include "commands/qt/viewcmdsqt.h"
#include "commands/qt/zoomsetupqt.h"
#include "editor/qt/edits.h"
#include "formats/dialogs/formavi.h"
#include "formats/dialogs/formico.h"
#include "formats/dialogs/imagechooserdlg.h"
#include "formats/dialogs/jpgs.h"
#include "platform/msgbox.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/helpcmds.h"
#include "shell/qt/msgboxqt.h"
#include "uibase/qtclipboard.h"

namespace kv {

namespace {

// The program's answers to the main window: documents open in image windows, and the panels
// take the drags of their rows and cells.
class TProgramHost : public TMainWindowHost {
public:
    bool OpenDocument(TFormMain& Form, const std::string& FileName) override { return OpenEditWindow(Form, FileName); }
    bool PanelDrop(TFormMain& Form, const QMimeData* Data, bool Drop) override
    {
        TMainPanels* panels = PanelsOf(Form);
        return panels && panels->PanelDrop(Data, Drop);
    }
};

}  // namespace

void InstallDisplayServices()
{
    InitShellDisplay();
    InstallQtMessageBoxes();
    InstallDesktopClipboard();
    // Without a user the chooser of one image of several takes the first, and the icon save
    // dialog keeps the images as they are.
    if (!IsNonInteractive()) {
        InstallImageChooserDialog();
        InstallIcoListDialog();
        InstallAviDialogs();
        InstallJpegOptionsDialog();
        // Add and Duplicate ask the new layer's and frame's values.
        InstallPropertyDialogs();
    }
}

TMainDrawState& InstallMainCommands(TFormMain& Form)
{
    static TProgramHost host;
    Form.Host = &host;
    InstallEditWindows(Form);
    InstallViewCommands(Form);
    InstallFileCommands(Form);
    InstallBatchCommand(Form);
    InstallImportCommands(Form);
    InstallImagePropertiesCommand(Form);
    InstallUndoCommands(Form);
    TMainDrawState& state = InstallDrawState(Form);
    TMainPanels& panels = InstallPanelEvents(Form);
    InstallPreviewCommands(Form);
    InstallExportCommand(Form);
    InstallPrintCommands(Form);
    InstallSpriteCommands(Form);
    InstallLoupe(Form);
    InstallFrameCommands(Form, panels);
    InstallLayerCommands(Form, panels);
    InstallCombineCommands(Form, panels);
    InstallPropertyCommands(Form, panels);
    InstallImageCommands(Form);
    InstallRotateCommands(Form);
    InstallBrightCommands(Form);
    InstallScrollCommands(Form);
    InstallTransformCommands(Form);
    InstallAlphaCommands(Form);
    InstallEffectCommand(Form);
    InstallPaletteCommands(Form, state);
    InstallCanvasPopup(Form);
    InstallZoomSetup(Form);
    InstallHelpCommands(Form);
    InstallConfigCommand(Form);
    InstallEditCommands(Form);
    InstallFillStrokeCommands(Form);
    return state;
}

}  // namespace kv
