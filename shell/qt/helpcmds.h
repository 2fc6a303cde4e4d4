// The Help menu: Contents opens the language's help file from the program's help folder, Check
// for Update asks the update server in the background (also by itself at the first showing of
// the main window, at most once a day, when "CheckUpdate" is on), About shows TFormAbout.
#pragma once

#include <string>

#include "shell/qt/formlang.h"

class QLabel;
class QPushButton;

namespace kv {

class TFormMain;

class TFormAbout : public TFormLang {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* Parent = nullptr);

    QLabel* LabelTitle;
    QLabel* Image;
    QLabel* LabelVer;
    QLabel* LabelCopy;
    // The update server's page; hidden while no server is set.
    QLabel* LabelUrl;
    QPushButton* btnOk;

protected:
    // A click on the link opens it.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The help file's folder: AppFolder() + "help".
std::string HelpFolder();
// Opens the help file of the current language; false (and nothing opened) when the language
// names none or it is not a help file of the folder.
bool OpenHelpContents();

// Starts a check of the update server; it runs on while the program goes on. Nothing starts
// without a server ("UpdateServer" empty), for an address that is neither https nor plain http
// on this machine (a manual check reports it), or, when Automatic, before a day has passed
// since the last successful check. A manual request while a check runs makes that check tell
// its result. TimeoutMs bounds the whole exchange. False when no check was started.
bool CheckForUpdate(bool Automatic, int TimeoutMs = 10000);
// Whether a check is running.
bool UpdateCheckRunning();
// The largest reply read; a longer one fails the check.
constexpr qint64 MaxUpdateReplyBytes = 64 * 1024;
// The network module that makes the check's request (shell/qt/network/httpget.h); empty: the
// module beside the executable.
extern std::string NetworkModuleFile;

// Installs Help > Contents, Check for Update and About, and the check at the first showing.
void InstallHelpCommands(TFormMain& Form);

}  // namespace kv
