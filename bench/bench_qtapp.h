// The offscreen application, language and folders that the benchmarks of windows need.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <benchmark/benchmark.h>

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

// Closes every image window of Form outside the timed part of a benchmark's iteration.
inline void CloseImageWindowsUntimed(benchmark::State& State, TFormMain& Form)
{
    State.PauseTiming();
    for (QMdiSubWindow* s : Form.GetMdiArea()->subWindowList())
        delete s;
    QApplication::processEvents();
    State.ResumeTiming();
}

}  // namespace kvbench
