// The strict conversions between UTF-8 and the XML files' Shift_JIS and EUC-JP, through iconv.
#include "document/mvencodings.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sysutils.h"

namespace kv {

const char* const ShiftJisCharset = "CP932";
const char* const EucJpCharset = "EUC-JP-MS";

namespace {

// Opening a converter costs more than converting a short text, so each thread keeps the few
// converters it has used, reset to their initial state before every use.
class TConverterCache {
public:
    ~TConverterCache()
    {
        for (Entry& e : entries_)
            iconv_close(e.cd);
    }
    iconv_t Get(const char* From, const char* To)
    {
        for (Entry& e : entries_)
            if (e.from == From && e.to == To) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        iconv_t cd = iconv_open(To, From);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return cd;
        if (entries_.size() >= 8) {
            iconv_close(entries_.front().cd);
            entries_.erase(entries_.begin());
        }
        entries_.push_back({From, To, cd});
        return cd;
    }

private:
    struct Entry {
        std::string from, to;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

iconv_t OpenConverter(const char* From, const char* To)
{
    thread_local TConverterCache cache;
    return cache.Get(From, To);
}

}  // namespace

bool TryConvertText(std::string_view Text, const char* From, const char* To, std::string& Out)
{
    Out.clear();
    if (Text.empty())
        return true;
    iconv_t cd = OpenConverter(From, To);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Japanese text grows at most 3/2 from a double-byte encoding to UTF-8; start there and grow.
    Out.resize(Text.size() * 2 + 16);
    char* in = const_cast<char*>(Text.data());
    size_t inLeft = Text.size();
    size_t done = 0;
    bool ok = true;
    for (;;) {
        char* out = Out.data() + done;
        size_t outLeft = Out.size() - done;
        size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        done = static_cast<size_t>(out - Out.data());
        if (r != static_cast<size_t>(-1))
            break;  // without //TRANSLIT iconv refuses what it cannot represent (EILSEQ)
        if (errno == E2BIG) {
            Out.resize(Out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: invalid or incomplete input
        break;
    }
    if (ok) {
        // Flush any shift state.
        for (;;) {
            char* out = Out.data() + done;
            size_t outLeft = Out.size() - done;
            size_t r = iconv(cd, nullptr, nullptr, &out, &outLeft);
            done = static_cast<size_t>(out - Out.data());
            if (r != static_cast<size_t>(-1))
                break;
            if (errno != E2BIG) {
                ok = false;
                break;
            }
            Out.resize(Out.size() * 2);
        }
    }
    Out.resize(ok ? done : 0);
    return ok;
}

std::string ConvertText(std::string_view Text, const char* From, const char* To, const char* Message)
{
    std::string out;
    if (!TryConvertText(Text, From, To, out))
        throw EConvertError(Message);
    return out;
}

bool TrySjisToUtf8(std::string_view Text, std::string& Out) { return TryConvertText(Text, ShiftJisCharset, "UTF-8", Out); }
bool TryUtf8ToSjis(std::string_view Text, std::string& Out) { return TryConvertText(Text, "UTF-8", ShiftJisCharset, Out); }
bool TryEucToUtf8(std::string_view Text, std::string& Out) { return TryConvertText(Text, EucJpCharset, "UTF-8", Out); }
bool TryUtf8ToEuc(std::string_view Text, std::string& Out) { return TryConvertText(Text, "UTF-8", EucJpCharset, Out); }

}  // namespace kv
