// The libjpeg error manager of the JPEG readers and writers: errors end a step by a long jump
// with the library's message kept, and nothing is written to stderr.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kv {

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// Keeps the library's message in the error record and jumps to its jump point.
inline void JpegErrorExit(j_common_ptr Info)
{
    auto* e = reinterpret_cast<TJpegError*>(Info->err);
    (*Info->err->format_message)(Info, e->Message);
    std::longjmp(e->Jump, 1);
}

inline void JpegNoOutput(j_common_ptr) {}

// Sets Slot (the err field of a compress or decompress record) to Error, made ready with an
// empty message. The caller sets the jump point.
inline void InitJpegError(TJpegError& Error, jpeg_error_mgr*& Slot)
{
    Slot = jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = JpegErrorExit;
    Error.Manager.output_message = JpegNoOutput;
    Error.Message[0] = 0;
}

}  // namespace kv
