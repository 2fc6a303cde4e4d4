// The program's start in a temporary application folder, as the tests of its windows and
// commands need it: the folders, the default settings and the shipped English texts.
#pragma once

#include <memory>
#include <string>

#include "shell/kvmodules.h"
#include "shell/kvsettings.h"
#include "shell/langs.h"
#include "tests/shell/shell_fixtures.h"

namespace kvtest {

inline void StartProgramFolders(const TTempFolder& Folder)
{
    kv::SetAppFolder(Folder.Path());
    kv::InitFolders(true);
    kv::ResetSettings();
    kv::LangManager = std::make_unique<kv::TLangManager>(std::string(KORVELLE_TEST_DATA) + "/../../resources/lang");
    kv::LangManager->ApplyLanguage();
}

}  // namespace kvtest
