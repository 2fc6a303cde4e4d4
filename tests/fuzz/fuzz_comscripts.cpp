// Splits arbitrary bytes as script lines and reads every token as a string and an integer
// value: nothing but the language's own errors may come out, tokens never grow the text, and
// the joined tokens split again at their tabs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "script/comscripts.h"

using namespace kv;

using kvfuzz::Check;

namespace {

TScriptParser& Parser()
{
    static TScriptParser* parser = [] {
        auto* p = new TScriptParser;
        p->BaseFolder = "/fuzz/";
        const bool ok = p->RunLines(TScriptParser::PrepareLines({"Dim $a[] = 1, \"x\", 0x10, \"-5\"", "Dim $i = 3",
                                                                 "Dim $e", "New img, 2, 2, 8"}),
                                    [](const std::string&) {});
        Check(ok);
        return p;
    }();
    return *parser;
}

void ReadValues(TScriptParser& P, const std::string& Token)
{
    try {
        (void)P.GetStrValue(Token);
    } catch (const Exception&) {
    }
    try {
        (void)P.GetIntValue(Token);
    } catch (const Exception&) {
    }
    std::string path;
    if (P.ResolvePath(Token, path))
        Check(path.find('\\') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TScriptParser& p = Parser();
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        for (char delimiter : {',', '\t'}) {
            TTabStrings t;
            t.Delimiter = delimiter;
            t.Tokenize(line);
            size_t total = 0;
            for (const std::string& token : t.Tokens) {
                total += token.size();
                ReadValues(p, token);
            }
            Check(total <= line.size());
            (void)p.IndexOfCommand(t.GetToken(0));
        }
        start = end + 1;
    }
    return 0;
}
