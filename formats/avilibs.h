// FFmpeg's libraries for the AVI reader, loaded by the first AVI read instead of by the start
// of every process: most runs read no AVI, and the libraries FFmpeg pulls in are many.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kv {

// Every FFmpeg function the reader calls, with the library that has it.
#define KV_AV_FUNCTIONS(X)                                                                         \
    X(avutil, av_frame_alloc)                                                                      \
    X(avutil, av_frame_free)                                                                       \
    X(avutil, av_frame_unref)                                                                      \
    X(avutil, av_frame_get_buffer)                                                                 \
    X(avutil, av_pix_fmt_desc_get)                                                                 \
    X(avutil, av_opt_set_int)                                                                      \
    X(avutil, av_log_set_level)                                                                    \
    X(avcodec, av_packet_alloc)                                                                    \
    X(avcodec, av_packet_free)                                                                     \
    X(avcodec, av_packet_unref)                                                                    \
    X(avcodec, avcodec_find_decoder)                                                               \
    X(avcodec, avcodec_alloc_context3)                                                             \
    X(avcodec, avcodec_free_context)                                                               \
    X(avcodec, avcodec_parameters_to_context)                                                      \
    X(avcodec, avcodec_open2)                                                                      \
    X(avcodec, avcodec_send_packet)                                                                \
    X(avcodec, avcodec_receive_frame)                                                              \
    X(avcodec, avcodec_flush_buffers)                                                              \
    X(avformat, av_find_input_format)                                                              \
    X(avformat, avformat_open_input)                                                               \
    X(avformat, avformat_close_input)                                                              \
    X(avformat, av_read_frame)                                                                     \
    X(avformat, av_seek_frame)                                                                     \
    X(avformat, avio_size)                                                                         \
    X(swscale, sws_alloc_context)                                                                  \
    X(swscale, sws_init_context)                                                                   \
    X(swscale, sws_freeContext)                                                                    \
    X(swscale, sws_scale)

struct TAvLibs {
#define KV_AV_POINTER(Library, Name) decltype(&::Name) Name = nullptr;
    KV_AV_FUNCTIONS(KV_AV_POINTER)
#undef KV_AV_POINTER
};

// The functions, loaded on the first call (once per process, from any thread); nullptr when
// a library of the version the reader was built for, or one of its functions, is missing.
const TAvLibs* AvLibs();

}  // namespace kv
