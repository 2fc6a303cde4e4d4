// The offscreen application, language and folders that the benchmarks of windows need.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "commands/qt/maincmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"

namespace kvbench {

using namespace kv;

// The application, language and folders the main window needs, made once.
inline const std::string& ShellFolder()
{
    static const std::string folder = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "korvelle_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
        InitShellDisplay();
        char tmpl[] = "/tmp/kvbenchshellXXXXXX";
        static std::string made = std::string(mkdtemp(tmpl)) + "/";
        // Removes the folder at exit by its name alone: calling ShellFolder there would prepare
        // the program's folders again inside the folder being removed.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return made;
    }();
    SetAppFolder(folder);
    InitFolders(false);
    if (!LangManager) {
        LangManager = std::make_unique<TLangManager>(KORVELLE_LANG_DIR);
        LangManager->ApplyLanguage();
    }
    return folder;
}

// Installs the program's commands in Form and shows it at Size.
inline void ShowMainWindow(TFormMain& Form, QSize Size)
{
    InstallMainCommands(Form);
    Form.resize(Size);
    Form.show();
    QApplication::processEvents();
}

// Closes the image window of Edit without asking to save it.
inline void CloseImageWindow(TFormEdit* Edit)
{
    Edit->Document->Modified = false;
    delete Edit->parentWidget();
    QApplication::processEvents();
}

// A mouse event of Type at P in W with Buttons held; presses and releases are of the left button.
inline void SendMouse(QWidget* W, QEvent::Type Type, const QPoint& P, Qt::MouseButtons Buttons)
{
    const QPointF local(P);
    QMouseEvent e(Type, local, W->mapToGlobal(local), Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  Buttons, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
}

// Closes every image window of Form outside the timed part of a benchmark's iteration.
inline void CloseImageWindowsUntimed(benchmark::State& State, TFormMain& Form)
{
    State.PauseTiming();
    for (QMdiSubWindow* s : Form.GetMdiArea()->subWindowList())
        delete s;
    QApplication::processEvents();
    State.ResumeTiming();
}

// What the event loop of this thread did while it ran alone for a time.
struct TIdleRun {
    // Times the thread gave the processor up waiting, less the one that ends the run: each is
    // one sleep of the event loop ended by a wake-up.
    int64_t Wakeups = 0;
    // The dispatcher's "awake" notices, which also come on entering the loop without a sleep.
    int64_t DispatcherAwake = 0;
    double CpuMs = 0;  // of the whole process
};

inline TIdleRun RunIdle(int Ms)
{
    auto sleeps = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return int64_t(u.ru_nvcsw);
    };
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    };
    TIdleRun r;
    const QMetaObject::Connection c = QObject::connect(QAbstractEventDispatcher::instance(),
                                                       &QAbstractEventDispatcher::awake, [&r] { ++r.DispatcherAwake; });
    const int64_t sleepsBefore = sleeps();
    const double cpuBefore = cpuMs();
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
    r.CpuMs = cpuMs() - cpuBefore;
    const int64_t slept = sleeps() - sleepsBefore;
    r.Wakeups = slept > 0 ? slept - 1 : 0;
    QObject::disconnect(c);
    return r;
}

}  // namespace kvbench
