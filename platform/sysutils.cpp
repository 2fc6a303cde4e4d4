#include "platform/sysutils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kv {

std::string FormatV(const char* fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0)
        return fmt;
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

void RaiseOutOfMemory() { throw EOutOfMemory("Out of memory"); }

void RaiseLastOSError()
{
    int e = errno;
    throw EOSError(Format("System Error.  Code: %d.\n%s", e, std::strerror(e)));
}

}  // namespace kv
