// AVI records, rate arithmetic, the single-stream writer and the header and chunk reader.
#include "formats/aviriff.h"

#include <algorithm>
#include <limits>

#include "platform/lebytes.h"

namespace kv {

namespace {

// Converts AVI header records between structs and little-endian bytes, turns stream rates into
// frame times, writes a file with one video stream and reads a file's lists back. The writer must
// be called as Begin, Chunk for each chunk, then End: Begin writes provisional headers and keeps
// their positions, Chunk gathers index entries and counts, and End writes the index and goes back
// to fill in the headers. Reading starts in ReadAviRiff, which walks the top-level chunks and
// hands the lists to TListReader; that fills one shared TAviRiff, from which ChooseAviVideoStream
// then picks a stream.
constexpr uint32_t IdRiff = MakeFourCC("RIFF");
constexpr uint32_t IdList = MakeFourCC("LIST");
constexpr uint32_t IdAvi = MakeFourCC("AVI ");
constexpr uint32_t IdHdrl = MakeFourCC("hdrl");
constexpr uint32_t IdAvih = MakeFourCC("avih");
constexpr uint32_t IdStrl = MakeFourCC("strl");
constexpr uint32_t IdStrh = MakeFourCC("strh");
constexpr uint32_t IdStrf = MakeFourCC("strf");
constexpr uint32_t IdStrn = MakeFourCC("strn");
constexpr uint32_t IdMovi = MakeFourCC("movi");
constexpr uint32_t IdRec = MakeFourCC("rec ");
constexpr uint32_t IdIdx1 = MakeFourCC("idx1");
constexpr uint32_t IdVids = MakeFourCC("vids");
// 16 MiB, the most that ReadBody will allocate for a header list, whatever its size field says.
constexpr int64_t MaxHeaderList = int64_t(16) << 20;

// The fields of avih in file order, for the reader and the writer.
template <class Io, class H>
void MainHeaderFields(Io& io, H& h)
{
    // The order of these calls is the layout in the file: ten 32-bit fields and four reserved ones
    // make the 56 bytes of ByteSize. Reader and writer share the template, so a change here alters
    // both alike.
    io.Field(h.MicroSecPerFrame);
    io.Field(h.MaxBytesPerSec);
    io.Field(h.PaddingGranularity);
    io.Field(h.Flags);
    io.Field(h.TotalFrames);
    io.Field(h.InitialFrames);
    io.Field(h.Streams);
    io.Field(h.SuggestedBufferSize);
    io.Field(h.Width);
    io.Field(h.Height);
    for (auto& r : h.Reserved)
        io.Field(r);
}

// The fields up to SampleSize take 48 bytes and the four 16-bit rectangle values the last 8, which
// is why a 48-byte header lacks just the rectangle.
template <class Io, class H>
void StreamHeaderFields(Io& io, H& h)
{
    io.Field(h.Type);
    io.Field(h.Handler);
    io.Field(h.Flags);
    io.Field(h.Priority);
    io.Field(h.Language);
    io.Field(h.InitialFrames);
    io.Field(h.Scale);
    io.Field(h.Rate);
    io.Field(h.Start);
    io.Field(h.Length);
    io.Field(h.SuggestedBufferSize);
    io.Field(h.Quality);
    io.Field(h.SampleSize);
    io.Field(h.FrameLeft);
    io.Field(h.FrameTop);
    io.Field(h.FrameRight);
    io.Field(h.FrameBottom);
}

[[noreturn]] void RaiseBadAvi(const std::string& What) { throw EInvalidGraphic("Invalid AVI file: " + What); }

// Moves the stream on by 4 bytes; the callers count on this when they read an id, a size and a
// list kind in a row.
uint32_t ReadU32(TStream& In)
{
    uint8_t b[4];
    In.ReadBuffer(b, 4);
    return PeekU32LE(b);
}

}  // namespace

// The lowest byte of the code is the first character, matching the order in the file. Bytes that
// are not printable are copied as they are.
std::string FourCCText(uint32_t Code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(Code >> (8 * i));
    return s;
}

int64_t GcdInt(int64_t A, int64_t B)
{
    A = std::max<int64_t>(A, 1);
    B = std::max<int64_t>(B, 1);
    // For 12 and 18 the pair goes (12, 18), (18, 12), (12, 6), (6, 0), giving 6; a smaller A just
    // costs one more round.
    while (B != 0) {
        const int64_t r = A % B;
        A = B;
        B = r;
    }
    return A;
}

int64_t LcmInt(int64_t A, int64_t B)
{
    A = std::max<int64_t>(A, 1);
    B = std::max<int64_t>(B, 1);
    int64_t r = 0;
    // Dividing before multiplying means that only a result that is itself too large overflows: 4
    // and 6 give 4 x (6 / 2) = 12.
    if (__builtin_mul_overflow(A, B / GcdInt(B, A), &r))
        throw EInvalidArgument("the least common multiple of " + std::to_string(A) + " and " + std::to_string(B) +
                               " is out of range");
    return r;
}

int32_t AviFrameTime(uint32_t Rate, uint32_t Scale)
{
    if (Rate == 0)
        return 1000;
    int64_t t;
    // The test for a zero scale must come first, as the other branch divides by it. That branch
    // divides twice in whole numbers, so 30000 / 1001 becomes 29 and then 34 ms, while 1 / 2 takes
    // this branch and gives 2000 ms.
    if (Scale == 0 || Rate < Scale)
        t = int64_t(1000) * Scale / Rate;
    else
        t = 1000 / int64_t(Rate / Scale);
    // A rate of 2000 / 1 gives 0 before this and a zero scale does too; both become 1 ms. The
    // upper bound matters for huge scales, whose product with 1000 passes 32 bits.
    return int32_t(std::clamp<int64_t>(t, 1, std::numeric_limits<int32_t>::max()));
}

TAviMainHeader ReadAviMainHeader(const uint8_t* Data, size_t Size)
{
    TAviMainHeader h;
    TLEReader r(Data, std::min(Size, TAviMainHeader::ByteSize));
    if (Size < TAviMainHeader::ByteSize)
        RaiseBadAvi("short main header");
    MainHeaderFields(r, h);
    return h;
}

void WriteAviMainHeader(const TAviMainHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    MainHeaderFields(w, H);
}

TAviStreamHeader ReadAviStreamHeader(const uint8_t* Data, size_t Size)
{
    // Old files carry a 48-byte header whose frame rectangle is missing.
    if (Size < 48)
        RaiseBadAvi("short stream header");
    // Padding with zeros to the full 56 bytes lets one field list read both lengths: a 48-byte
    // header gets a rectangle of zeros, and bytes past 56 are ignored.
    std::vector<uint8_t> full(TAviStreamHeader::ByteSize, 0);
    std::copy(Data, Data + std::min(Size, TAviStreamHeader::ByteSize), full.begin());
    TAviStreamHeader h;
    TLEReader r(full);
    StreamHeaderFields(r, h);
    return h;
}

void WriteAviStreamHeader(const TAviStreamHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    StreamHeaderFields(w, H);
}

std::vector<uint8_t> MakeAviPaletteChange(int FirstEntry, const std::vector<uint32_t>& ColorsRGB)
{
    // The negative test precedes the sum, which is unsigned. Entry 250 with 6 colors just fits;
    // with 7 it raises.
    if (FirstEntry < 0 || FirstEntry > 255 || ColorsRGB.empty() || FirstEntry + ColorsRGB.size() > 256)
        throw EInvalidArgument("palette change out of range");
    std::vector<uint8_t> out;
    TLEAppender a(out);
    a.U8(uint8_t(FirstEntry));
    a.U8(uint8_t(ColorsRGB.size()));  // 256 is stored as 0
    a.U16(0);
    // Each color holds red in bits 16 to 23, so 0x102030 is stored as 10 20 30 00 in hex. The
    // whole body is 4 bytes plus 4 for each color.
    for (uint32_t c : ColorsRGB) {
        a.U8(uint8_t(c >> 16));
        a.U8(uint8_t(c >> 8));
        a.U8(uint8_t(c));
        a.U8(0);
    }
    return out;
}

// ---- Writer ---------------------------------------------------------------------------

int64_t TAviWriter::HeaderBytes(size_t FormatSize, const std::string& Name)
{
    // This must stay in step with what Begin writes. With a 40-byte format and the name "Film",
    // name is 5 with its zero, strl 130, hdrl 206 and the result 246.
    const int64_t name = int64_t(Name.size()) + 1;
    const int64_t strl = 4 + 8 + int64_t(TAviStreamHeader::ByteSize) + 8 + int64_t(FormatSize) + (FormatSize & 1) +
                         8 + name + (name & 1);
    const int64_t hdrl = 4 + 8 + int64_t(TAviMainHeader::ByteSize) + 8 + strl;
    return 12 + 8 + hdrl + 12 + 8;
}

void TAviWriter::Begin(const TAviMainHeader& Main, const TAviStreamHeader& Stream, const std::vector<uint8_t>& Format,
                       const std::string& Name)
{
    main_ = Main;
    stream_ = Stream;
    uint8_t rec[TAviStreamHeader::ByteSize];
    riffAt_ = out_.OpenList(IdRiff, IdAvi);
    const int64_t hdrl = out_.OpenList(IdList, IdHdrl);
    out_.ChunkHead(IdAvih, TAviMainHeader::ByteSize);
    // The position of the record itself, past its chunk head, so that End can overwrite the same
    // 56 bytes in place; streamAt_ does the same for the stream header.
    mainAt_ = out_.Stream().GetPosition();
    WriteAviMainHeader(main_, rec, sizeof rec);
    out_.Stream().WriteBuffer(rec, TAviMainHeader::ByteSize);
    const int64_t strl = out_.OpenList(IdList, IdStrl);
    out_.ChunkHead(IdStrh, TAviStreamHeader::ByteSize);
    streamAt_ = out_.Stream().GetPosition();
    WriteAviStreamHeader(stream_, rec, sizeof rec);
    out_.Stream().WriteBuffer(rec, TAviStreamHeader::ByteSize);
    out_.Chunk(IdStrf, Format.data(), Format.size());
    out_.Chunk(IdStrn, Name.c_str(), Name.size() + 1);
    out_.CloseList(strl);
    out_.CloseList(hdrl);
    // The added 4 gives the base that index offsets count from; End takes it off again to close
    // the list.
    moviAt_ = out_.OpenList(IdList, IdMovi) + 4;
    frames_ = 0;
    index_.clear();
}

void TAviWriter::Chunk(uint32_t Id, const uint8_t* Data, size_t Size, uint32_t IndexFlags)
{
    // Taken before the chunk is written, so the index entry points to the chunk's head and not to
    // its data. The size test also comes first: a refused chunk leaves no index entry and no data.
    const int64_t at = out_.Stream().GetPosition();
    if (at + ChunkBytes(int64_t(Size)) > AviMaxFileBytes)
        throw EWriteError("the AVI file would pass 1 GiB");
    index_.push_back({Id, IndexFlags, uint32_t(at - moviAt_), uint32_t(Size)});
    out_.Chunk(Id, Data, Size);
    // A palette change is indexed but takes no display time, so it adds no frame. The suggested
    // buffer size only grows from the value given to Begin.
    if (!(IndexFlags & AVIIF_NO_TIME)) {
        ++frames_;
        stream_.SuggestedBufferSize = std::max(stream_.SuggestedBufferSize, uint32_t(Size));
    }
}

void TAviWriter::End()
{
    // The movie list has to be closed before the index head, because the index is its sibling and
    // not part of it.
    out_.CloseList(moviAt_ - 4);
    out_.ChunkHead(IdIdx1, uint32_t(index_.size() * 16));
    std::vector<uint8_t> idx;
    idx.reserve(index_.size() * 16);
    TLEAppender a(idx);
    for (const TEntry& e : index_) {
        a.U32(e.Id);
        a.U32(e.Flags);
        a.U32(e.Offset);
        a.U32(e.Size);
    }
    out_.Stream().WriteBuffer(idx.data(), int64_t(idx.size()));
    const int64_t end = out_.Stream().GetPosition();
    // Closed after the index, so that the RIFF size covers it. The position saved in end is
    // restored last, since rewriting the headers leaves the stream near the start of the file.
    out_.CloseList(riffAt_);
    // The counts replace whatever Begin was given, while fields such as the rate and the flags
    // keep their values.
    main_.TotalFrames = uint32_t(frames_);
    main_.SuggestedBufferSize = stream_.SuggestedBufferSize;
    stream_.Length = uint32_t(frames_);
    uint8_t rec[TAviStreamHeader::ByteSize];
    WriteAviMainHeader(main_, rec, sizeof rec);
    out_.Stream().SetPosition(mainAt_);
    out_.Stream().WriteBuffer(rec, TAviMainHeader::ByteSize);
    WriteAviStreamHeader(stream_, rec, sizeof rec);
    out_.Stream().SetPosition(streamAt_);
    out_.Stream().WriteBuffer(rec, TAviStreamHeader::ByteSize);
    out_.Stream().SetPosition(end);
}

// ---- Reader ---------------------------------------------------------------------------

namespace {

// Parses the lists for ReadAviRiff and adds to its result directly. Header lists are parsed in
// memory; the movie list and the index are read from the stream, whose position these methods
// move.
struct TListReader {
    TStream& In;
    int64_t FileSize;
    TAviRiff& Riff;
    bool Chunks;

    std::vector<uint8_t> ReadBody(int64_t Size)
    {
        if (Size > MaxHeaderList)
            RaiseBadAvi("header list too large");
        std::vector<uint8_t> b(static_cast<size_t>(Size));
        In.ReadBuffer(b.data(), Size);
        return b;
    }

    // Walks the chunks of one strl list's body.
    void ReadStreamList(const uint8_t* Data, size_t Size)
    {
        TAviStreamInfo info;
        bool hasHeader = false;
        size_t pos = 0;
        // pos never passes Size, which keeps this unsigned difference from wrapping. Fewer than 8
        // bytes left over cannot hold a chunk head and are ignored.
        while (Size - pos >= 8) {
            const uint32_t id = PeekU32LE(Data + pos), size = PeekU32LE(Data + pos + 4);
            pos += 8;
            if (size > Size - pos)
                RaiseBadAvi("stream chunk passes its list");
            const uint8_t* body = Data + pos;
            if (id == IdStrh) {
                info.Header = ReadAviStreamHeader(body, size);
                hasHeader = true;
            } else if (id == IdStrf)
                info.Format.assign(body, body + size);
            else if (id == IdStrn)
                info.Name.assign(reinterpret_cast<const char*>(body), std::find(body, body + size, 0) - body);
            pos += size;
            // The pad byte after an odd size may be missing at the end of the list: with 5 bytes
            // of data and nothing after them, this adds 0.
            pos += std::min<size_t>(size & 1, Size - pos);
        }
        if (!hasHeader)
            RaiseBadAvi("stream without header");
        // Streams are added in file order, and LoadFromAVI depends on that, as it forms the chunk
        // number from the position in this vector.
        Riff.Streams.push_back(std::move(info));
    }

    void ReadHeaderList(const std::vector<uint8_t>& Body)
    {
        bool hasMain = false;
        // The body must hold at least these 4 bytes, or the difference below would wrap;
        // ReadAviRiff calls this only for lists of size 4 or more.
        size_t pos = 4;  // after "hdrl"
        const size_t n = Body.size();
        while (n - pos >= 8) {
            const uint32_t id = PeekU32LE(&Body[pos]), size = PeekU32LE(&Body[pos + 4]);
            pos += 8;
            if (size > n - pos)
                RaiseBadAvi("header chunk passes its list");
            const uint8_t* body = &Body[pos];
            if (id == IdAvih) {
                Riff.Main = ReadAviMainHeader(body, size);
                hasMain = true;
            } else if (id == IdList && size >= 4 && PeekU32LE(body) == IdStrl)
                ReadStreamList(body + 4, size - 4);
            pos += size;
            pos += std::min<size_t>(size & 1, n - pos);
        }
        if (!hasMain)
            RaiseBadAvi("no main header");
    }

    // Lists the chunks between From and To, opening "rec " lists.
    void ReadMovie(int64_t From, int64_t To, int Depth)
    {
        int64_t pos = From;
        while (To - pos >= 8) {
            // Needed on every round, since reading a list's kind or descending into it moves the
            // stream, while chunk data is skipped without being read.
            In.SetPosition(pos);
            const uint32_t id = ReadU32(In), size = ReadU32(In);
            pos += 8;
            // A chunk cut by the end of the file ends the list: the chunks before it stay.
            if (int64_t(size) > To - pos)
                break;
            if (id == IdList) {
                // Only a "rec " list directly in the movie list is opened; one nested deeper, or a
                // list of another kind, is passed over whole.
                if (size >= 4 && Depth == 0 && ReadU32(In) == IdRec)
                    ReadMovie(pos + 4, pos + size, Depth + 1);
            } else
                Riff.Chunks.push_back({id, pos, size});
            // Data at 108 with size 5 puts the next head at 114. The pad may carry pos one past
            // To, which the signed difference in the loop handles.
            pos += int64_t(size) + (size & 1);
        }
    }

    void ReadIndex(uint32_t Size)
    {
        // Rounds down to whole 16-byte entries: a size of 40 reads 32 bytes and gives 2 entries.
        std::vector<uint8_t> b(static_cast<size_t>(Size / 16) * 16);
        In.ReadBuffer(b.data(), int64_t(b.size()));
        TLEReader r(b);
        Riff.Index.reserve(b.size() / 16);
        while (r.Remaining() >= 16) {
            TAviIndexEntry e;
            e.Id = r.U32();
            e.Flags = r.U32();
            e.Offset = r.U32();
            e.Size = r.U32();
            Riff.Index.push_back(e);
        }
    }
};

}  // namespace

TAviRiff ReadAviRiff(TStream& Stream, bool Chunks)
{
    TAviRiff riff;
    const int64_t fileSize = Stream.GetSize();
    Stream.SetPosition(0);
    if (fileSize < 12)
        RaiseBadAvi("too short");
    if (ReadU32(Stream) != IdRiff)
        RaiseBadAvi("no RIFF header");
    riff.RiffSize = ReadU32(Stream);
    if (ReadU32(Stream) != IdAvi)
        RaiseBadAvi("not an AVI form");
    // A damaged size field is read as far as the file goes.
    const int64_t end = std::min<int64_t>(fileSize, 8 + int64_t(riff.RiffSize));
    TListReader reader{Stream, fileSize, riff, Chunks};
    bool hasHeader = false;
    int64_t pos = 12;
    while (end - pos >= 8) {
        Stream.SetPosition(pos);
        const uint32_t id = ReadU32(Stream);
        uint32_t size = ReadU32(Stream);
        pos += 8;
        // The movie list and the index at the end of a cut file are read as far as it goes.
        if (int64_t(size) > end - pos) {
            // The kind is read only if 4 bytes remain. This read moves the stream, hence the
            // return to pos afterwards.
            if (id == IdIdx1 || (id == IdList && end - pos >= 4 && ReadU32(Stream) == IdMovi))
                size = uint32_t(end - pos);
            else
                RaiseBadAvi("chunk passes the file");
            Stream.SetPosition(pos);
        }
        if (id == IdList && size >= 4) {
            const uint32_t kind = ReadU32(Stream);
            if (kind == IdHdrl && !hasHeader) {
                // Back to the kind code, because ReadHeaderList expects the body to begin with it.
                Stream.SetPosition(pos);
                reader.ReadHeaderList(reader.ReadBody(size));
                hasHeader = true;
            } else if (kind == IdMovi && riff.MoviOffset == 0) {
                // Zero means that no movie list was found yet, which no real offset can be, as pos
                // is at least 20 here. Later movie lists are skipped.
                riff.MoviOffset = pos;
                // Without Chunks reading ends here, so the header list must come before the movie
                // list to be found.
                if (!Chunks)
                    break;
                reader.ReadMovie(pos + 4, pos + size, 0);
            }
        } else if (id == IdIdx1 && Chunks)
            reader.ReadIndex(size);
        pos += int64_t(size) + (size & 1);
    }
    // Only the header list is required; a file without a movie list returns with MoviOffset 0 and
    // no chunks.
    if (!hasHeader)
        RaiseBadAvi("no header list");
    return riff;
}

int ChooseAviVideoStream(const TAviRiff& Riff)
{
    int best = -1;
    for (size_t i = 0; i < Riff.Streams.size(); ++i) {
        const TAviStreamHeader& h = Riff.Streams[i].Header;
        // The strict comparison keeps the first of equals: video priorities 2, 1, 1 at positions 0
        // to 2 choose 1.
        if (h.Type == IdVids && (best < 0 || h.Priority < Riff.Streams[size_t(best)].Header.Priority))
            best = int(i);
    }
    return best;
}

}  // namespace kv
