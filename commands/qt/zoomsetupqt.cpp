// View > zoom setup.
#include "commands/qt/zoomsetupqt.h"

#include <QAction>

#include "commands/qt/viewcmdsqt.h"
#include "shell/qt/formmain.h"
#include "shell/qt/zoomdlg.h"

namespace kv {

// Rebuilds the zoom drop-down after the editor closes, whatever its outcome, so that the items
// follow the current ZoomList.
void InstallZoomSetup(TFormMain& Form)
{
    TFormMain* form = &Form;
    Form.SetActionHandler("actViewZoomSetup", [form](QAction&) {
        ExecuteZoomSetup(form);
        BuildZoomMenu(*form);
    });
}

}  // namespace kv
