// The program's start in a temporary application folder, as the tests of its windows and
// commands need it: the folders, the default settings and the shipped English texts; and
// running an action.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAction>
#include <QApplication>

#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "tests/temp_folder.h"

namespace kvtest {

inline void StartProgramFolders(const TTempFolder& Folder)
{
    kv::SetAppFolder(Folder.Path());
    kv::InitFolders(true);
    kv::ResetSettings();
    kv::LangManager = std::make_unique<kv::TLangManager>(std::string(KORVELLE_TEST_DATA) + "/../../resources/lang");
    kv::LangManager->ApplyLanguage();
}

// Runs the main window's action Name as a menu click would, after checking that it is enabled.
inline void TriggerAction(kv::TFormMain& Form, const char* Name)
{
    QAction* a = Form.FindAction(Name);
    ASSERT_NE(a, nullptr) << Name;
    Form.UpdateActions();
    ASSERT_TRUE(a->isEnabled()) << Name;
    a->trigger();
    QApplication::processEvents();
}

}  // namespace kvtest
