// The rules of the File and Capture commands.
#include "commands/filecmds.h"

#include "editor/doclife.h"
#include "platform/msgbox.h"
#include "services/langs.h"

namespace kv {

// Saves a list of documents after one confirmation, ending at the first failure, and picks the
// depth of a capture.
bool SaveAllDocuments(const std::vector<TDocLife*>& Documents)
{
    const std::string text = MessageText("SaveAll");
    if (ShowMessageBox(TMessageBoxRequest{text, "Korvelle", TMsgDlgType::Information, mbOKCancel, mrOk}) != mrOk)
        return false;
    for (TDocLife* d : Documents)
        if (!d->SaveDocument(d->FileName, d->FileType, false))
            return false;
    return true;
}

int CaptureDepth(int ScreenDepth, bool DelAlphaOnCapture)
{
    // With the switch on, 32 becomes 24 while 16 stays 16.
    return ScreenDepth > 24 && DelAlphaOnCapture ? 24 : ScreenDepth;
}

}  // namespace kv
