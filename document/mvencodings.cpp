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

bool IsValidUtf8(std::string_view Text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
    size_t n = Text.size(), i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        unsigned b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        unsigned lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            need = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else
            return false;
        if (i + need >= n)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (size_t k = 2; k <= need; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += need + 1;
    }
    return true;
}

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

void AppendUtf8Char(std::string& S, uint32_t C)
{
    if (C < 0x80)
        S += static_cast<char>(C);
    else if (C < 0x800) {
        S += static_cast<char>(0xC0 | (C >> 6));
        S += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        S += static_cast<char>(0xE0 | (C >> 12));
        S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        S += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        S += static_cast<char>(0xF0 | (C >> 18));
        S += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        S += static_cast<char>(0x80 | (C & 0x3F));
    }
}

}  // namespace kv
