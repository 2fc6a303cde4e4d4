// The full main window for a test, offscreen: program folders of its own, every command
// installed, shown at 900 x 700; everything of it freed and reset after the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

#include "commands/qt/maincmds.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/temp_folder.h"
#include "tests/uibase/desktop_standin.h"

namespace kvtest {

class TMainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kv::InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        form = std::make_unique<kv::TFormMain>();
        kv::InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        kv::LangManager.reset();
        kv::ResetSettings();
        kv::CleanupWorkFolders();
    }

    TTempFolder tmp;
    std::unique_ptr<kv::TFormMain> form;
    TStandInDesktop desktop;
};

}  // namespace kvtest
