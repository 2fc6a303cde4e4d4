// Reading a 300-frame 640 x 480 Motion JPEG AVI into a document, against FFmpeg's libraries
// doing the same work in this process: demuxing and decoding every frame and converting it
// to 24-bit BGR as the document holds it, each frame into a buffer of its own kept to the end
// as the document keeps its frames (and once left in the decoder's own pixel format). ffmpeg
// the program is used only to make the video.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>
#include <string>

#include "bench/bench_fixtures.h"
#include "document/cgs.h"
#include "formats/avi.h"

namespace {

// The video, made by ffmpeg once for the run.
const std::string& MjpegAvi()
{
    static kvbench::TTempFile file("avi-mjpeg", ".avi");
    static const std::string made = std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 "
                                                 "-frames:v 300 -c:v mjpeg -q:v 3 " + file.Path).c_str()) == 0
                                        ? file.Path
                                        : std::string();
    return made;
}

void BM_AviReadDocument(benchmark::State& State)
{
    const std::string& file = MjpegAvi();
    if (file.empty()) {
        State.SkipWithError("ffmpeg could not make the video");
        return;
    }
    for (auto _ : State) {
        kv::TFrameList doc;
        doc.AviImportMode = 4;
        int count = 0;
        kv::LoadFromAVI(doc, file, count, nullptr);
        if (doc.GetCount() != 300) {
            State.SkipWithError("not every frame was read");
            break;
        }
    }
    State.SetItemsProcessed(State.iterations() * 300);
}
BENCHMARK(BM_AviReadDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The peer: FFmpeg's demuxer and decoder, with Bgr24 each frame converted by swscale into a
// buffer of its own (fresh and unfilled, as a new layer's pixels are); without, the decoded
// frames are kept as the decoder gives them. The decoder and the converter get the threads
// and the filter our reader gives them. Failures end the benchmark.
void FfmpegDecode(benchmark::State& State, bool Bgr24)
{
    const std::string& file = MjpegAvi();
    if (file.empty()) {
        State.SkipWithError("ffmpeg could not make the video");
        return;
    }
    for (auto _ : State) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            State.SkipWithError("FFmpeg could not open the video");
            break;
        }
        const AVCodec* decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = 0;
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        std::vector<kvbench::TPixelBuffer> kept;
        std::vector<AVFrame*> raw;
        auto receive = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                if (!Bgr24) {
                    raw.push_back(av_frame_clone(frame));
                    continue;
                }
                if (!scaler) {
                    scaler = sws_alloc_context();
                    av_opt_set_int(scaler, "srcw", frame->width, 0);
                    av_opt_set_int(scaler, "srch", frame->height, 0);
                    av_opt_set_int(scaler, "src_format", frame->format, 0);
                    av_opt_set_int(scaler, "dstw", frame->width, 0);
                    av_opt_set_int(scaler, "dsth", frame->height, 0);
                    av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGR24, 0);
                    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
                    av_opt_set_int(scaler, "threads", 0, 0);
                    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
                        sws_freeContext(scaler);
                        scaler = nullptr;
                        break;
                    }
                }
                const int stride = (frame->width * 3 + 3) / 4 * 4;
                kept.emplace_back().Allocate(size_t(stride) * size_t(frame->height));
                uint8_t* planes[1] = {kept.back().data()};
                const int strides[1] = {stride};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            receive();
        }
        avcodec_send_packet(codec, nullptr);
        receive();
        const size_t frames = Bgr24 ? kept.size() : raw.size();
        for (AVFrame*& f : raw)
            av_frame_free(&f);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (frames != 300) {
            State.SkipWithError("FFmpeg did not decode every frame");
            break;
        }
    }
    State.SetItemsProcessed(State.iterations() * 300);
}

void BM_AviReadFfmpegDecode(benchmark::State& State) { FfmpegDecode(State, false); }
BENCHMARK(BM_AviReadFfmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_AviReadFfmpegDecodeBgr24(benchmark::State& State) { FfmpegDecode(State, true); }
BENCHMARK(BM_AviReadFfmpegDecodeBgr24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
