// The exception hierarchy of the whole code base and small formatting helpers.
// Every failure carries the system's own message text (UTF-8).
#pragma once

#include <cstdint>

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

#define KV_EXCEPTION(Name, Base)                 \
    class Name : public Base {                   \
    public:                                      \
        using Base::Base;                        \
    }

KV_EXCEPTION(EInvalidGraphic, Exception);           // damaged or unsupported image data
KV_EXCEPTION(EInvalidGraphicOperation, Exception);  // a call the image cannot perform
KV_EXCEPTION(EOutOfMemory, Exception);              // memory that cannot be allocated or addressed
KV_EXCEPTION(EOutOfResources, Exception);           // a platform object that cannot be created
KV_EXCEPTION(EStreamError, Exception);
KV_EXCEPTION(EReadError, EStreamError);             // a stream that ends early
KV_EXCEPTION(EWriteError, EStreamError);
KV_EXCEPTION(EFOpenError, EStreamError);
KV_EXCEPTION(EOSError, Exception);                  // the last system error
KV_EXCEPTION(EConvertError, Exception);
KV_EXCEPTION(EInvalidArgument, Exception);          // parameters that cannot work (a size of 0, ...)
KV_EXCEPTION(EAbort, Exception);                    // a silent stop asked for by a handler

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list ap);

// The runtime's integer parse: optional blanks, a sign, decimal digits or "$"/"0x" hexadecimal
// (a 32-bit pattern); false when the text is no such number or does not fit.
bool TryStrToInt(std::string_view S, int& Out);

// S without the blanks and control characters (every byte up to the space) at its ends.
std::string_view TrimBlanks(std::string_view S);

// The extension of a file name with its dot ("" when the last part of the path has none).
std::string ExtractFileExt(std::string_view FileName);
// The last part of a path (after its last "/").
std::string ExtractFileName(std::string_view FileName);

// A file name from outside as the system can take it. One that holds a NUL byte is refused:
// the system would end the name there and use another file than the one named (and checked
// by its extension). CheckFileName raises EFOpenError for it.
bool FileNameHoldsNul(std::string_view FileName);
void CheckFileName(std::string_view FileName);

// Creates a folder with every missing parent; false when it does not exist afterwards.
bool ForceDirectories(const std::string& Path);
// Makes Folder a folder only its owner may enter (0700): it and every missing parent are created
// owner-only; a folder of that name that is already there must be a folder (not a link) of this
// user, and loses the rights of others. Raises EWriteError naming the folder when it cannot.
void ForcePrivateFolder(const std::string& Folder);

// The bytes of memory the machine holds for its processes: physical memory and swap space.
int64_t MemoryCapacity();

[[noreturn]] void RaiseOutOfMemory();
[[noreturn]] void RaiseLastOSError();  // EOSError from errno

}  // namespace kv
