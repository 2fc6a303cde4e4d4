// Parses arbitrary bytes as INI text: every key must be found again, the text form must read
// back to itself, and the multi-byte text functions must agree on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "services/hash.h"
#include "services/mvsysutils.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv;

using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    THashIniFile ini;
    TBytesStream s(Data, static_cast<int64_t>(Size));
    ini.LoadFromStream(s);
    for (int i = 0; i < ini.GetSectionCount(); ++i) {
        THashIniSec* sec = ini.GetSection(i);
        for (int k = 0; k < sec->Count(); ++k) {
            THashIniSecItem* it = sec->GetItem(k);
            THashIniSecItem* found = sec->FindKey(it->GetName());
            Check(found && HashFoldName(found->GetName()) == HashFoldName(it->GetName()) && found->GetIndex() >= k);
            (void)ini.ReadInteger(sec->GetName(), it->GetName(), 0);
            (void)UnescapeLangText(it->Value);
        }
    }
    TMemoryStream m;
    ini.SaveToStream(m);
    THashIniFile again;
    m.SetPosition(0);
    again.LoadFromStream(m);
    std::vector<std::string> a, b;
    ini.GetStrings(a);
    again.GetStrings(b);
    Check(a == b);

    std::string text(reinterpret_cast<const char*>(Data), Size);
    int n = MbLength(text);
    Check(MbCopy(text, 1, n) == text);
    Check(MbByteIndex(text, n + 1) == static_cast<int>(text.size()) + 1);
    if (n > 0) {
        int mid = n / 2 + 1;
        Check(MbCopy(text, 1, mid - 1) + MbCopy(text, mid, n) == text);
        std::string d = text;
        MbDelete(d, mid, 1);
        Check(d == MbCopy(text, 1, mid - 1) + MbCopy(text, mid + 1, n));
        Check(MbLength(d) <= n - 1);  // neighbours of a removed character may join into one
        (void)MbCharAt(text, mid);
        (void)IsTrailByte(text, static_cast<int>(text.size()));
    }
    std::string rest = text;
    int tokens = 0;
    while (!rest.empty() && tokens++ < 64)
        (void)CutToken(rest, ",;\xE3\x80\x81");
    // Joining the fields gives the text back, less a trailing delimiter (which adds no field).
    TTabStrings t;
    t.SetDelimitedText(text);
    std::string joined = t.GetDelimitedText();
    Check(joined == (!text.empty() && text.back() == '\t' ? text.substr(0, text.size() - 1) : text));
    return 0;
}
