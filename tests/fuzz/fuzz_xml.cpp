// Reads arbitrary bytes as an XML document and as a stand-alone element. Whatever is accepted
// must write out and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "document/mvxmls.h"
#include "tests/stream_text.h"

using namespace kv;

namespace {

using kvtest::LoadText;
using kvtest::SavedText;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

template <class T>
void RoundTrip(const T& first)
{
    std::string once = SavedText(first);
    T second;
    if constexpr (std::is_same_v<T, TMvXml>)
        second.SetLineBreak(first.GetLineBreak());
    LoadText(second, once);  // must not raise: what we write we read
    Check(SavedText(second) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    {
        TMvXml x;
        TBytesStream s(Data, static_cast<int64_t>(Size));
        try {
            x.LoadFromStream(s);
        } catch (const EMvXmlError&) {
            x.Name.clear();
        }
        if (!x.Name.empty()) {
            // Typed access never fails on any value.
            for (int i = 0; i < x.GetAttributeCount(); ++i)
                (void)x.GetAttributeInt(x.GetAttributeItem(i)->GetName(), 0);
            RoundTrip(x);
        }
    }
    {
        TMvXmlElement e;
        TBytesStream s(Data, static_cast<int64_t>(Size));
        bool ok = true;
        try {
            e.LoadFromStream(s);
        } catch (const EMvXmlError&) {
            ok = false;
        }
        if (ok)
            RoundTrip(e);
    }
    std::string text(reinterpret_cast<const char*>(Data), Size);
    for (uint8_t enc : {MvXmlShiftJis, MvXmlUtf8, MvXmlEucJp})
        (void)XmlUnescape(text, enc);
    std::string esc = XmlEscape(text);
    Check(XmlUnescape(esc, MvXmlUtf8) == text);
    return 0;
}
