// The program with windows ("korvelle-ui", which the launcher starts): the language, the single
// instance and its hand-over, the main window and its message loop, and the tidying of the
// folders at the end.
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>

#include "commands/qt/maincmds.h"
#include "formats/earlypng.h"
#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/instanceserver.h"
#include "shell/programfiles.h"
#include "shell/startup.h"
#include "script/comscripts.h"

using namespace kv;

namespace {

// Qt reads none of the program's parameters: outside input never changes how Qt runs.
int qtArgc = 1;
char qtArg0[] = "korvelle";
char* qtArgv[] = {qtArg0, nullptr};

std::unique_ptr<QApplication> application;

void EnsureApplication()
{
    if (!application) {
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
        QApplication::setApplicationName("Korvelle");
        InstallDisplayServices();
    }
}

// SIGTERM and SIGINT close the main window as File > Exit does, so a session that ends saves
// the settings; the handler only writes a byte that the event loop reads.
int quitPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(quitPipe[1], &b, 1);
}

void CatchQuitSignals(TFormMain* Form, QObject* Owner)
{
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, Owner);
    QObject::connect(notifier, &QSocketNotifier::activated, Form, [Form] {
        char b[16];
        while (read(quitPipe[0], b, sizeof(b)) > 0) {
        }
        Form->close();
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

std::string CurrentFolder()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string("/");
}

// Whether Qt has a screen to open: a platform named, or an X or Wayland display.
bool HasDisplay()
{
    for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return true;
    }
    return false;
}

// The interactive mode: the main window until it closes.
int RunInteractive(const TCommandLine& Line, const std::string& SocketPath, bool Held)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "Korvelle: no display to show the main window on (DISPLAY is not set)\n");
        return 1;
    }
    // This process opens the files: the first one's pixels are read on a worker while the
    // toolkit and the main window are made, and its window takes them.
    if (!Line.Files.empty())
        BeginEarlyPngRead(Line.Files.front());
    EnsureApplication();
    InstallToolkitTranslations();
    auto form = std::make_unique<TFormMain>();
    InstallMainCommands(*form);
    TInstanceServer server;
    if (Held && !SocketPath.empty()) {
        if (server.Listen(QString::fromStdString(SocketPath)))
            QObject::connect(&server, &TInstanceServer::filesReceived, form.get(), &TFormMain::ReceiveFiles);
        else
            std::fprintf(stderr, "Korvelle: cannot listen for a second start on %s\n", SocketPath.c_str());
    }
    CatchQuitSignals(form.get(), &server);
    form->show();
    form->OpenCommandLineFiles(Line.Files);
    DropEarlyPngRead();
    form->UpdateActions();
    if (const char* dump = std::getenv("KORVELLE_DUMP_ACTIONS"); dump && *dump) {
        std::ofstream f(dump, std::ios::binary | std::ios::trunc);
        f << form->DumpActions();
    }
    const int rc = QApplication::exec();
    server.Close();
    form.reset();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    // Script mode comes first, before anything of the user interface (the launcher sends
    // scripts to the script runner; this covers a start of this executable itself).
    if (const int script = ScriptSwitchIndex(argc, argv))
        return kv::RunScriptMode(ScriptFileOf(argc, argv, script));

    std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    InitMainBlock(KORVELLE_VERSION);
    const TCommandLine line = ParseCommandLine(params, CurrentFolder());

    // The folders beside the executable exist before anything else runs.
    try {
        InitFolders(true);
    } catch (const EProtectedFolder& e) {
        if (HasDisplay())
            EnsureApplication();
        ShowMessageBox(e.what(), "Korvelle", TMsgDlgType::Error, mbOK, mrOk);
        return 1;
    }

    int rc = 0;
    try {
        LangManager = std::make_unique<TLangManager>(LangFolder());
    } catch (const ELanguageError& e) {
        if (HasDisplay())
            EnsureApplication();
        ShowMessageBox(e.what(), "Error", TMsgDlgType::Warning, mbOK, mrOk);
        CleanupWorkFolders();
        return 1;
    }
    const int lang = TMemIniFile(ConfigDir + "setting.ini").ReadInteger("Common", "Lang", -1);
    LangManager->LoadLanguage(ChooseLanguage(line.Language, lang, SystemLocaleIsJapanese()));
    LangManager->ApplyLanguage();

    {
        // One instance per user and installation, unless the user allows more.
        const std::string folder = InstanceFolder();
        const std::string name = InstanceName(AppFolder());
        TInstanceLock lock;
        const std::string lockPath = folder + name + ".lock";
        const bool held = !folder.empty() && lock.Acquire(lockPath);
        if (!folder.empty() && !held && !lock.GetError().empty())
            std::fprintf(stderr, "Korvelle: cannot take the instance lock %s: %s\n", lockPath.c_str(),
                         lock.GetError().c_str());
        InstanceMutexHeld = held;
        const bool allowMulti = TMemIniFile(ConfigDir + "setting.ini").ReadBool("Common", "AllowMultiInst", true);
        const std::string socketPath = folder.empty() ? std::string() : folder + name + ".sock";
        if (!allowMulti && !held && !folder.empty()) {
            // This process hands its files over, or ends without them: a second interactive
            // instance would share the settings with the first.
            std::vector<std::string> left;
            const std::string text = BuildHandOverText(line.Files, left);
            if (!text.empty() && !SendHandOver(socketPath, text, HandOverTimeoutMs)) {
                std::fprintf(stderr, "Korvelle: no running instance answered within %d ms\n", HandOverTimeoutMs);
                left = line.Files;
            }
            if (!left.empty()) {
                std::fprintf(stderr, "Korvelle: these files were not handed over:\n");
                for (const std::string& f : left)
                    std::fprintf(stderr, "  %s\n", f.c_str());
                rc = 1;
            } else if (line.Files.empty() && !lock.GetError().empty()) {
                rc = 1;  // nothing to hand over, and no instance is known to run
            }
        } else {
            rc = RunInteractive(line, socketPath, held);
        }
        lock.Release();
    }
    LangManager.reset();
    application.reset();
    CleanupWorkFolders();
    return rc;
}
