// Parsing, looking up and writing a 10,000-key INI text with THashIniFile.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/hash.h"

using namespace kv;

namespace {

struct TIniFixture {
    std::string text;
    std::vector<std::pair<std::string, std::string>> keys;  // section, key
};

// Ten sections of 1,000 keys each; keys are identifier-like names of 6 to 20 letters.
const TIniFixture& Fixture()
{
    // Built once and shared by the three benchmarks; the fixed seed gives the same text in every
    // process.
    static const TIniFixture f = [] {
        TIniFixture r;
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat with short periods, so the lowest eight are
            // dropped before the remainders below are taken.
            return seed >> 8;
        };
        const char* alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (int s = 0; s < 10; ++s) {
            std::string sec = "Section" + std::to_string(s);
            r.text += "[" + sec + "]\r\n";
            for (int k = 0; k < 1000; ++k) {
                std::string key;
                // The remainder is 0 to 14, hence 6 to 20 letters.
                size_t len = 6 + next() % 15;
                for (size_t i = 0; i < len; ++i)
                    key += alpha[next() % 52];
                // Letters followed by k: the number alone keeps keys distinct within a section,
                // even if the letters repeat.
                key += std::to_string(k);
                // The doubled backslash puts a backslash and an n into the value, not a line
                // break, so each entry stays on one line.
                r.text += key + "=Caption text for " + key + " \xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\\n&Item\r\n";
                r.keys.emplace_back(sec, key);
            }
        }
        return r;
    }();
    return f;
}

void BM_IniParse10k(benchmark::State& state)
{
    const TIniFixture& f = Fixture();
    for (auto _ : state) {
        // A new object and stream per run, so every parse starts empty and from the first byte.
        THashIniFile ini;
        TBytesStream s(f.text.data(), static_cast<int64_t>(f.text.size()));
        ini.LoadFromStream(s);
        benchmark::DoNotOptimize(ini.GetSectionCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_IniParse10k)->Unit(benchmark::kMicrosecond);

// Loading happens before the timing; the loop measures lookups only, in the order the keys were
// written.
void BM_IniReadAll10k(benchmark::State& state)
{
    const TIniFixture& f = Fixture();
    THashIniFile ini;
    TBytesStream s(f.text.data(), static_cast<int64_t>(f.text.size()));
    ini.LoadFromStream(s);
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& [sec, key] : f.keys)
            total += ini.ReadString(sec, key, "").size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.keys.size()));
}
BENCHMARK(BM_IniReadAll10k)->Unit(benchmark::kMicrosecond);

void BM_IniWrite10k(benchmark::State& state)
{
    const TIniFixture& f = Fixture();
    THashIniFile ini;
    TBytesStream s(f.text.data(), static_cast<int64_t>(f.text.size()));
    ini.LoadFromStream(s);
    for (auto _ : state) {
        TMemoryStream m;
        ini.SaveToStream(m);
        benchmark::DoNotOptimize(m.Memory());
    }
    // The rate is based on the size of the source text, not on the bytes written.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_IniWrite10k)->Unit(benchmark::kMicrosecond);

}  // namespace
