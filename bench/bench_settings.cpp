// Start-up costs of the shell: loading and saving a full setting.ini (every key, 227 key
// bindings) and 10,000 language-text lookups in the shipped English file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"

using namespace kv;

namespace {

// A folder beside a stand-in executable holding a setting.ini with every key written.
const std::string& SettingsFolder()
{
    // Runs on the first call only, so the benchmarks share one folder whichever of them comes
    // first.
    static const std::string folder = [] {
        char tmpl[] = "/tmp/kvbenchXXXXXX";
        std::string f = mkdtemp(tmpl);
        SetAppFolder(f);
        InitFolders(false);
        // Gives each command a binding of its own: command 5 gets 0x4005.
        for (int d = 0; d < CommandCount; ++d)
            KeyBindings[size_t(d)] = 0x4000u + static_cast<uint32_t>(d);
        FavFolderText = "/home/a\r\n/home/b\r\n";
        FillImageText = "/img/a.png\r\n/img/b.png";
        SaveSettings();
        // Errors go to ec and are dropped, since an exception leaving an exit handler would
        // terminate the program.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(AppFolder(), ec);
        });
        return f;
    }();
    return folder;
}

void BM_LoadAndSaveSettings(benchmark::State& state)
{
    const std::string& folder = SettingsFolder();
    // Selects the folder again, because SettingsFolder does so only while creating it.
    SetAppFolder(folder);
    InitFolders(false);
    // Each round after the first loads the file that the round before it saved.
    for (auto _ : state) {
        LoadSettings();
        SaveSettings();
    }
    benchmark::DoNotOptimize(UndoMax);
}
BENCHMARK(BM_LoadAndSaveSettings)->Unit(benchmark::kMicrosecond);

// The start-up part alone: reading the file into every global.
void BM_LoadSettings(benchmark::State& state)
{
    SetAppFolder(SettingsFolder());
    InitFolders(false);
    for (auto _ : state)
        LoadSettings();
    benchmark::DoNotOptimize(UndoMax);
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

void BM_LanguageLookups10k(benchmark::State& state)
{
    const std::string dir = KORVELLE_LANG_DIR;
    TLangManager m(dir);
    m.ApplyLanguage();
    std::vector<std::pair<std::string, std::string>> keys;
    // Two keys per command and two more: 227 commands would give 456 keys, so 10,000 lookups pass
    // over the list 21 times and then take 424 more. The strings are built here to keep their
    // allocation out of the timed loop.
    for (int i = 0; i < CommandCount; ++i) {
        keys.emplace_back("ActionName", CommandNames[size_t(i)]);
        keys.emplace_back("ActionHint", CommandNames[size_t(i)]);
    }
    keys.emplace_back("Message", "LayerLocked");
    keys.emplace_back("Common", "Ok");
    for (auto _ : state) {
        // Summing the lengths gives the lookups a result that is used, so they can't be optimised
        // away.
        size_t total = 0;
        for (int i = 0; i < 10000; ++i) {
            const auto& k = keys[size_t(i) % keys.size()];
            total += m.GetText(k.first, k.second).size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LanguageLookups10k)->Unit(benchmark::kMicrosecond);

}  // namespace
