// Decoding of AVI video streams through libavformat, libavcodec and libswscale, loaded on the
// first AVI read.
#include "formats/avisource.h"

#include <cstring>

#include "formats/avilibs.h"
#include "platform/bmprecords.h"
#include "platform/lebytes.h"
#include "raster/dibformat.h"

namespace kv {

namespace {

// FFmpeg's functions, once Open has found them loaded.
const TAvLibs& Av() { return *AvLibs(); }

// Frames further ahead than this are reached by seeking instead of decoding through.
constexpr int64_t SeekAhead = 250;

// av_frame_free takes the address of the pointer in order to null it. F is the deleter's own copy,
// so the unique_ptr's pointer is not touched, which is fine because it is not used again. The call
// goes through the loaded library table, so the libraries must outlive each frame.
struct TFrameFree {
    void operator()(AVFrame* F) const { Av().av_frame_free(&F); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;

// The DIB layout of a decoded pixel format: the bit count and whether FFmpeg's rows can be
// copied as they are; other formats are converted to 24 bits (32 with alpha).
struct TDibLayout {
    int Bits = 24;
    bool Direct = false;
    uint32_t Compression = BI_RGB;
    // Only read for layouts that are not Direct, as the target format of the scaler; a Direct
    // layout just repeats its source format here.
    AVPixelFormat Convert = AV_PIX_FMT_BGR24;
};

// Formats a DIB can hold byte for byte are listed in the switch. The rest are sorted by their
// descriptor: one with an alpha plane or channel becomes 32-bit BGRA, and one without alpha, or
// without a descriptor, becomes 24-bit BGR.
TDibLayout LayoutOf(AVPixelFormat Format)
{
    switch (Format) {
    case AV_PIX_FMT_PAL8: return {8, true, BI_RGB, Format};
    // Both one-bit formats share a layout because their bits are copied unchanged; Pack expresses
    // the difference in the colour table.
    case AV_PIX_FMT_MONOBLACK:
    case AV_PIX_FMT_MONOWHITE: return {1, true, BI_RGB, Format};
    case AV_PIX_FMT_RGB555LE: return {16, true, BI_RGB, Format};
    // A 16-bit DIB with BI_RGB means 5-5-5, so 5-6-5 has to carry explicit masks, which Pack
    // writes after the header.
    case AV_PIX_FMT_RGB565LE: return {16, true, BI_BITFIELDS, Format};
    case AV_PIX_FMT_BGR24: return {24, true, BI_RGB, Format};
    case AV_PIX_FMT_BGRA: return {32, true, BI_RGB, Format};
    default: break;
    }
    const AVPixFmtDescriptor* d = Av().av_pix_fmt_desc_get(Format);
    if (d && (d->flags & AV_PIX_FMT_FLAG_ALPHA))
        return {32, false, BI_RGB, AV_PIX_FMT_BGRA};
    return {24, false, BI_RGB, AV_PIX_FMT_BGR24};
}

}  // namespace

// Owns the FFmpeg objects of one open stream and a window of two decoded frames. DecodeNext fills
// Pending, GetFrame moves it to Current, and Pack turns Current into a DIB. An index of -1 marks a
// frame slot as empty, whatever its AVFrame holds.
struct TAviFrameSource::TState {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Codec = nullptr;
    AVPacket* Packet = nullptr;
    SwsContext* Scaler = nullptr;
    // The source size and format the Scaler was built for; -1 matches no real pixel format.
    int ScalerWidth = 0, ScalerHeight = 0, ScalerFormat = -1;
    int Stream = -1;
    int CodedBits = 0;  // the stream's own bits per pixel
    int64_t Length = 0;
    // Every frame, a repeated one too, has at least a chunk head or an index entry of 8 bytes
    // in the file: no time stamps make more frames than that.
    int64_t MaxFrames = 0;
    int64_t FirstPts = AV_NOPTS_VALUE;
    // Set once the input has ended and the decoder is being emptied of the frames it still holds;
    // SeekTo clears it.
    bool Draining = false;
    // Set by a decoder error, as opposed to a normal end of stream. GetFrame then does not repeat
    // the last frame in place of missing ones.
    bool Failed = false;
    TFramePtr Current{Av().av_frame_alloc()};
    int64_t CurrentIndex = -1;  // -1: none
    TFramePtr Pending{Av().av_frame_alloc()};
    int64_t PendingIndex = -1;
    TFramePtr Converted{Av().av_frame_alloc()};

    // Each of these calls accepts null, so a state that Open abandoned halfway can be destroyed
    // too. The three frames are released after this body, by their own deleters.
    ~TState()
    {
        Av().sws_freeContext(Scaler);
        Av().av_packet_free(&Packet);
        Av().avcodec_free_context(&Codec);
        Av().avformat_close_input(&Format);
    }

    // The next frame out of the decoder into Pending; false at the end or on a decoding error.
    bool DecodeNext()
    {
        // Asks the decoder for a frame first and feeds it a packet only when it answers EAGAIN.
        // One packet need not yield one frame: a decoder may hold several back, and these come out
        // while draining.
        for (;;) {
            const int r = Av().avcodec_receive_frame(Codec, Pending.get());
            if (r == 0) {
                int64_t pts = Pending->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE)
                    pts = Pending->pts;
                if (pts != AV_NOPTS_VALUE && FirstPts == AV_NOPTS_VALUE)
                    FirstPts = pts;
                // Stamps are counted from FirstPts, so with FirstPts 2 a stamp of 12 gives index
                // 10. A frame without any stamp simply follows the current one.
                PendingIndex = pts == AV_NOPTS_VALUE ? CurrentIndex + 1 : pts - FirstPts;
                // Keeps the indexes strictly rising even when stamps repeat or run backwards: with
                // CurrentIndex 7, a stamp that gives 7 or 5 becomes 8. GetFrame relies on this to
                // move forward with each decoded frame.
                if (PendingIndex <= CurrentIndex)
                    PendingIndex = CurrentIndex + 1;
                return true;
            }
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN)) {
                Failed = true;
                return false;
            }
            // Nothing is left to feed after the null packet, so another request for input has to
            // end the loop.
            if (Draining)
                return false;
            const int got = Av().av_read_frame(Format, Packet);
            if (got < 0) {
                // A null packet tells the decoder that no more input comes; the loop then goes on
                // collecting its delayed frames until AVERROR_EOF.
                Draining = true;
                if (Av().avcodec_send_packet(Codec, nullptr) < 0)
                    return false;
                continue;
            }
            // An empty chunk is a repeated frame: nothing to decode (an empty packet would
            // end the stream for the decoder); the gap in the time stamps repeats the frame.
            if (Packet->stream_index == Stream && Packet->size > 0) {
                if (FirstPts == AV_NOPTS_VALUE && Packet->pts != AV_NOPTS_VALUE)
                    FirstPts = Packet->pts;
                const int sent = Av().avcodec_send_packet(Codec, Packet);
                // The packet is reused for the next read, and its data must be released first. The
                // decoder keeps its own reference or copy of what it needs.
                Av().av_packet_unref(Packet);
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    Failed = true;
                    return false;
                }
            } else
                Av().av_packet_unref(Packet);
        }
    }

    // Moves to the key frame at or before Index, since later frames may depend on it; GetFrame
    // then decodes forward to the wanted one. The index is added to the stamps directly, so one
    // stamp unit has to be one frame.
    void SeekTo(int64_t Index)
    {
        const int64_t base = FirstPts == AV_NOPTS_VALUE ? 0 : FirstPts;
        Av().av_seek_frame(Format, Stream, base + Index, AVSEEK_FLAG_BACKWARD);
        // Drops reference frames from the old position and lets a drained decoder accept packets
        // again.
        Av().avcodec_flush_buffers(Codec);
        Av().av_frame_unref(Current.get());
        Av().av_frame_unref(Pending.get());
        CurrentIndex = PendingIndex = -1;
        Draining = false;
    }

    // True when every pixel of the 8-bit frame F is an index below 2^Bits.
    static bool FitsIndexes(const AVFrame& F, int Bits)
    {
        // 2 for one bit and 16 for four. Bits must stay below 8, because 1 << 8 would wrap to 0 in
        // a byte and reject every pixel.
        const uint8_t limit = uint8_t(1 << Bits);
        for (int y = 0; y < F.height; ++y) {
            const uint8_t* in = F.data[0] + int64_t(y) * F.linesize[0];
            for (int x = 0; x < F.width; ++x)
                if (in[x] >= limit)
                    return false;
        }
        return true;
    }

    // Writes header, colour table or masks, and then the rows into Out. Frames reach the rows by
    // one of three ways: indexes packed to 1 or 4 bits, a direct copy, or a conversion through the
    // Scaler. Out may already be resized and partly filled when the result is false.
    bool Pack(const AVFrame& F, std::vector<uint8_t>& Out)
    {
        if (F.width <= 0 || F.height <= 0)
            return false;
        CheckReaderPixels(F.width, F.height);
        TDibLayout l = LayoutOf(AVPixelFormat(F.format));
        // FFmpeg widens 1- and 4-bit frames to 8 bits: they are packed back to their own depth.
        if (F.format == AV_PIX_FMT_PAL8 && (CodedBits == 1 || CodedBits == 4) && FitsIndexes(F, CodedBits))
            l.Bits = CodedBits;
        // DIB rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 +
        // 31) / 32 is 3 + 1 = 4 words, so 16 bytes.
        const int64_t rowBytes = ((int64_t(F.width) * l.Bits + 31) / 32) * 4;
        const int colors = l.Bits <= 8 ? 1 << l.Bits : 0;
        // Three 32-bit masks take 12 bytes; otherwise it is 4 bytes per colour, which is 0 above 8
        // bits.
        const size_t table = l.Compression == BI_BITFIELDS ? 12 : 4 * size_t(colors);
        const size_t head = TBitmapInfoHeader::ByteSize + table;
        Out.resize(head + size_t(rowBytes * F.height));
        TBitmapInfoHeader h;
        h.biWidth = F.width;
        // A positive height declares the rows as bottom-up, which matches the way they are written
        // below.
        h.biHeight = F.height;
        h.biBitCount = uint16_t(l.Bits);
        h.biCompression = l.Compression;
        h.biSizeImage = uint32_t(rowBytes * F.height);
        h.biClrUsed = uint32_t(colors);
        WriteBitmapInfoHeader(h, Out.data(), TBitmapInfoHeader::ByteSize);
        uint8_t* t = Out.data() + TBitmapInfoHeader::ByteSize;
        if (l.Compression == BI_BITFIELDS) {
            PokeU32LE(t, 0xF800);
            PokeU32LE(t + 4, 0x07E0);
            PokeU32LE(t + 8, 0x001F);
        } else if (F.format == AV_PIX_FMT_PAL8) {
            if (!F.data[1])
                return false;
            // FFmpeg keeps a palette entry as a native 0xAARRGGBB value. Masking off the alpha and
            // writing little-endian gives blue, green, red and the zero reserved byte of a DIB
            // colour.
            for (int i = 0; i < colors; ++i)
                PokeU32LE(t + 4 * i, reinterpret_cast<const uint32_t*>(F.data[1])[i] & 0xFFFFFF);
        } else if (l.Bits == 1) {
            // In MONOWHITE a 0 bit is white, in MONOBLACK it is black; the second entry is the
            // opposite colour.
            const uint32_t zero = F.format == AV_PIX_FMT_MONOWHITE ? 0xFFFFFF : 0;
            PokeU32LE(t, zero);
            PokeU32LE(t + 4, zero ^ 0xFFFFFF);
        }
        // Points at the last row in memory, which holds the top row of the picture; row y lies y *
        // rowBytes before it.
        uint8_t* bottomUp = Out.data() + head + (F.height - 1) * rowBytes;
        if (l.Bits < 8 && F.format == AV_PIX_FMT_PAL8) {
            // The leftmost pixel goes into the highest bits. With 4 bits there are 2 pixels a
            // byte, shifted by 4 and 0; with 1 bit there are 8, shifted by 7 down to 0.
            const int perByte = 8 / l.Bits;
            for (int y = 0; y < F.height; ++y) {
                uint8_t* row = bottomUp - y * rowBytes;
                // The pixels are ORed in, so the row must start at zero; this clears the padding
                // as well.
                std::memset(row, 0, size_t(rowBytes));
                const uint8_t* in = F.data[0] + int64_t(y) * F.linesize[0];
                for (int x = 0; x < F.width; ++x)
                    row[x / perByte] |= uint8_t(in[x] << (8 - l.Bits * (x % perByte + 1)));
            }
            return true;
        }
        if (l.Direct) {
            // FFmpeg's line size may be negative for a picture stored bottom-up, so its absolute
            // value limits the copy. The signed value still steps through the source rows.
            const int64_t copy = std::min<int64_t>(rowBytes, F.linesize[0] < 0 ? -int64_t(F.linesize[0]) : F.linesize[0]);
            const int64_t used = (int64_t(F.width) * l.Bits + 7) / 8;
            for (int y = 0; y < F.height; ++y) {
                uint8_t* row = bottomUp - y * rowBytes;
                std::memcpy(row, F.data[0] + int64_t(y) * F.linesize[0], size_t(std::min(copy, used)));
                // Out may be a reused vector with old bytes in it, so the padding is cleared: 5
                // pixels of 24 bits use 15 bytes and leave 1.
                std::memset(row + std::min(copy, used), 0, size_t(rowBytes - std::min(copy, used)));
            }
            return true;
        }
        // The conversion goes through a frame of FFmpeg's own, whose rows have the padding
        // its vector code writes into, and is then copied into the rows of the DIB.
        if (!Scaler || ScalerWidth != F.width || ScalerHeight != F.height || ScalerFormat != F.format) {
            // The Scaler is kept between frames and rebuilt only when the source changes. The
            // target format needs no comparison, since LayoutOf derives it from the source format
            // alone.
            Av().sws_freeContext(Scaler);
            Scaler = Av().sws_alloc_context();
            if (!Scaler)
                return false;
            Av().av_opt_set_int(Scaler, "srcw", F.width, 0);
            Av().av_opt_set_int(Scaler, "srch", F.height, 0);
            Av().av_opt_set_int(Scaler, "src_format", F.format, 0);
            Av().av_opt_set_int(Scaler, "dstw", F.width, 0);
            Av().av_opt_set_int(Scaler, "dsth", F.height, 0);
            Av().av_opt_set_int(Scaler, "dst_format", l.Convert, 0);
            Av().av_opt_set_int(Scaler, "sws_flags", SWS_BICUBIC, 0);
            // 0 lets libswscale choose the number of threads; like the other options, it has to be
            // set before sws_init_context.
            Av().av_opt_set_int(Scaler, "threads", 0, 0);
            if (Av().sws_init_context(Scaler, nullptr, nullptr) < 0) {
                Av().sws_freeContext(Scaler);
                // Without this the next frame could use, and the destructor free, a context that
                // is gone.
                Scaler = nullptr;
                return false;
            }
            ScalerWidth = F.width;
            ScalerHeight = F.height;
            ScalerFormat = F.format;
        }
        if (Converted->width != F.width || Converted->height != F.height || Converted->format != l.Convert) {
            Av().av_frame_unref(Converted.get());
            // av_frame_get_buffer sizes its allocation from these three fields, so they are set
            // first. If it fails, unref resets them, and the next call does not mistake the empty
            // frame for a ready one.
            Converted->width = F.width;
            Converted->height = F.height;
            Converted->format = l.Convert;
            if (Av().av_frame_get_buffer(Converted.get(), 0) < 0) {
                Av().av_frame_unref(Converted.get());
                return false;
            }
        }
        if (Av().sws_scale(Scaler, F.data, F.linesize, 0, F.height, Converted->data, Converted->linesize) != F.height)
            return false;
        const int64_t used = (int64_t(F.width) * l.Bits + 7) / 8;
        for (int y = 0; y < F.height; ++y) {
            uint8_t* row = bottomUp - y * rowBytes;
            std::memcpy(row, Converted->data[0] + int64_t(y) * Converted->linesize[0], size_t(used));
            std::memset(row + used, 0, size_t(rowBytes - used));
        }
        return true;
    }
};

// Defined here and not in the header because unique_ptr needs the complete TState to delete it.
TAviFrameSource::TAviFrameSource() = default;
TAviFrameSource::~TAviFrameSource() = default;

// Drops any stream opened before, then picks the demuxer, the stream and the decoder in that
// order. A failure leaves the partial state in s_ until the next Open or the destructor frees it.
bool TAviFrameSource::Open(const std::string& FileName, int VideoOrdinal, int64_t Length)
{
    s_.reset();
    if (!AvLibs())
        return false;
    // Created only after the libraries are known to be loaded, because its member initialisers
    // already allocate frames through Av().
    s_ = std::make_unique<TState>();
    TState& s = *s_;
    s.Length = Length;
    Av().av_log_set_level(AV_LOG_QUIET);
    const AVInputFormat* avi = Av().av_find_input_format("avi");
    if (!avi || Av().avformat_open_input(&s.Format, FileName.c_str(), avi, nullptr) < 0)
        return false;
    int ordinal = 0;
    // The ordinal advances on video streams only, thanks to the short circuit: with audio, video,
    // video and VideoOrdinal 1, stream 2 is chosen.
    for (unsigned i = 0; i < s.Format->nb_streams; ++i)
        if (s.Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ordinal++ == VideoOrdinal) {
            s.Stream = int(i);
            break;
        }
    if (s.Stream < 0)
        return false;
    const int64_t fileBytes = s.Format->pb ? Av().avio_size(s.Format->pb) : -1;
    // A file of 8000 bytes allows at most 1001 frames. An unknown size gives 0, and GetFrame then
    // refuses every index.
    s.MaxFrames = fileBytes > 0 ? fileBytes / 8 + 1 : 0;
    const AVCodecParameters* par = s.Format->streams[s.Stream]->codecpar;
    s.CodedBits = par->bits_per_coded_sample;
    const AVCodec* codec = Av().avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    // Tells the demuxer to skip the other streams, so that their packets are not read for nothing.
    for (unsigned i = 0; i < s.Format->nb_streams; ++i)
        if (int(i) != s.Stream)
            s.Format->streams[i]->discard = AVDISCARD_ALL;
    s.Codec = Av().avcodec_alloc_context3(codec);
    s.Packet = Av().av_packet_alloc();
    if (!s.Codec || !s.Packet || !s.Current || !s.Pending || !s.Converted || Av().avcodec_parameters_to_context(s.Codec, par) < 0)
        return false;
    // 0 lets the decoder choose its thread count; it only counts when set before avcodec_open2.
    s.Codec->thread_count = 0;
    return Av().avcodec_open2(s.Codec, codec, nullptr) >= 0;
}

// Playing forward just continues decoding, and asking for the same frame again only packs it
// again. The state moves with each call, so one object must not serve two threads at once.
bool TAviFrameSource::GetFrame(int64_t Index, std::vector<uint8_t>& PackedDib)
{
    if (!s_ || !s_->Codec || Index < 0 || Index >= s_->MaxFrames)
        return false;
    TState& s = *s_;
    if (s.CurrentIndex >= 0 && Index == s.CurrentIndex)
        return s.Pack(*s.Current, PackedDib);
    // Seeks when going back, when jumping far ahead, or when the very first request lies far in.
    // From frame 100, index 350 is still reached by decoding, and 351 by a seek.
    if (Index < s.CurrentIndex || (s.CurrentIndex >= 0 && Index - s.CurrentIndex > SeekAhead) ||
        (s.CurrentIndex < 0 && s.PendingIndex < 0 && Index > SeekAhead))
        s.SeekTo(Index);
    for (;;) {
        if (s.PendingIndex >= 0) {
            // Pending becomes Current while it does not pass Index. With no Current there is
            // nothing to repeat, so the first decoded frame is taken even if it lies beyond Index.
            if (s.PendingIndex <= Index || s.CurrentIndex < 0) {
                // Swapping reuses both AVFrames; the old picture is released, leaving Pending
                // empty for DecodeNext.
                std::swap(s.Current, s.Pending);
                Av().av_frame_unref(s.Pending.get());
                s.CurrentIndex = s.PendingIndex;
                s.PendingIndex = -1;
                if (s.CurrentIndex >= Index)
                    return s.Pack(*s.Current, PackedDib);
                continue;
            }
            // With frames 10 and 13 decoded, index 12 gives frame 10, and 13 stays in Pending for
            // a later call.
            return s.Pack(*s.Current, PackedDib);  // between two decoded frames: a repeat
        }
        // Only reached with PendingIndex at -1, so a waiting frame is not overwritten.
        if (!s.DecodeNext()) {
            // Empty chunks at the end repeat the last frame up to the stream's length.
            if (!s.Failed && s.CurrentIndex >= 0 && Index < s.Length)
                return s.Pack(*s.Current, PackedDib);
            return false;
        }
    }
}

}  // namespace kv
