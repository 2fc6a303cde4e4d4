// TSPlug: the plug-in host, its helper processes and the checks of the plug-ins' answers.
#include "formats/tsplug.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "formats/filefilters.h"
#include "formats/plugpipe.h"
#include "formats/susieapi.h"
#include "platform/asciicase.h"
#include "platform/bmprecords.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dibbmp.h"
#include "raster/dibformat.h"
#include "raster/pixeltraits.h"
#include "services/kvmodules.h"

// Runs image plug-ins in helper processes, one per plug-in, and turns the bitmaps they answer with
// into TDIB pictures. LoadPlugins starts the helpers and keeps the plug-ins whose answers it
// accepts. The picture loaders go through DecodeAll, which holds a lock and tries the plug-ins in
// order until one decodes. Decode holds the conversation over a pair of pipes: supported or not,
// progress, header, pixels. CheckPlugInPicture passes the header before pixels are read, and later
// steps rely on the sizes it works out. A stopped helper is started again by the next Decode.
extern char** environ;

namespace kv {

// The host TSusieGraphic::LoadFromFile asks; while it is null that method raises EInvalidGraphic.
std::unique_ptr<TSusiePlugIn> SusiePlugIns;

// ---------------------------------------------------------------------------
// Checking and converting a plug-in's bitmap.

namespace {

[[noreturn]] void Bad(const std::string& Text) { throw EInvalidGraphic(Text); }

std::string Num(uint64_t V) { return std::to_string(V); }


}  // namespace

// Works out the picture's layout from the header block and the announced pixel size alone, so
// Decode can call it before the pixels arrive. Each test guards the reads and arithmetic after it,
// so their order matters. Raises EInvalidGraphic through Bad for a layout the converters below do
// not handle.
TPlugInPicture CheckPlugInPicture(const uint8_t* Info, size_t InfoSize, uint64_t BitsSize)
{
    // Four bytes are the least from which the header's own size field can be read.
    if (!Info || InfoSize < 4)
        Bad("the plug-in returned no bitmap header");
    if (InfoSize > PlugMaxInfoBytes)
        Bad("the plug-in's bitmap header block (" + Num(InfoSize) + " bytes) is too large");
    const uint32_t headerSize = PeekU32LE(Info);
    // The block must hold both the size the header claims and the 40 bytes read below. A 20-byte
    // block fails here even if its header claims only 12.
    if (headerSize > InfoSize || InfoSize < TBitmapInfoHeader::ByteSize)
        Bad("the plug-in's bitmap header (" + Num(std::max<uint32_t>(headerSize, TBitmapInfoHeader::ByteSize)) +
            " bytes) is larger than its buffer (" + Num(InfoSize) + " bytes)");
    // Reached when the block is long enough but the header claims less than 40 bytes, as the
    // 12-byte core header does.
    if (headerSize < TBitmapInfoHeader::ByteSize)
        Bad("the plug-in's bitmap header has an unknown size (" + Num(headerSize) + " bytes)");
    const TBitmapInfoHeader h = ReadBitmapInfoHeader(Info, InfoSize);

    TPlugInPicture p;
    // INT32_MIN has no positive counterpart in 32 bits, so it is refused before the height is
    // negated below.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        Bad("the plug-in's bitmap has no pixels (" + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
            ")");
    p.Width = h.biWidth;
    // A negative height means the first stored row is the top one: -200 gives Height 200 and
    // TopDown true.
    p.TopDown = h.biHeight < 0;
    p.Height = p.TopDown ? -h.biHeight : h.biHeight;
    if (p.Width > MaxImageSide || p.Height > MaxImageSide)
        Bad("the plug-in's bitmap is too large (" + Num(uint64_t(p.Width)) + " x " + Num(uint64_t(p.Height)) + ")");
    CheckReaderPixels(p.Width, p.Height);

    // A 15-bit result has the rows of a 16-bit 5-5-5 bitmap.
    p.BitCount = h.biBitCount == 15 ? 16 : h.biBitCount;
    p.Compression = h.biCompression;
    // The header's own depth is tested because BitCount is already 16 by now, and a 15-bit bitmap
    // with BI_BITFIELDS would pass the combination test below.
    if (h.biBitCount == 15 && p.Compression != BI_RGB)
        Bad("the plug-in's 15-bit bitmap has a compression (" + Num(p.Compression) + ")");
    switch (p.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: Bad("the plug-in's bitmap has " + Num(p.BitCount) + " bits per pixel");
    }
    const bool rle = p.Compression == BI_RLE8 || p.Compression == BI_RLE4;
    // Run-length data goes only with its own depth, 8 or 4 bits, and channel masks only with 16 or
    // 32 bits; BI_RGB goes with every depth allowed above.
    if (!(p.Compression == BI_RGB || (p.Compression == BI_RLE8 && p.BitCount == 8) ||
          (p.Compression == BI_RLE4 && p.BitCount == 4) ||
          (p.Compression == BI_BITFIELDS && (p.BitCount == 16 || p.BitCount == 32))))
        Bad("the plug-in's bitmap has an unknown compression (" + Num(p.Compression) + ") at " + Num(p.BitCount) +
            " bits");
    // Run-length bitmaps are stored bottom-up by definition, and the decoding call has no argument
    // for the row order.
    if (rle && p.TopDown)
        Bad("the plug-in's compressed bitmap is top-down");

    p.TableOffset = headerSize;
    if (p.Compression == BI_BITFIELDS) {
        // The three masks follow a 40-byte header and lie inside the larger ones.
        if (headerSize == TBitmapInfoHeader::ByteSize)
            p.TableOffset += TBitFieldMasks::ByteSize;
        // With a 40-byte header the masks push the table to offset 52, so the block needs at least
        // 52 bytes. With a 108-byte header the offset stays 108 and the masks are bytes 40 to 51
        // of the header. The second test covers headers slightly over 40 bytes that end before the
        // masks do.
        if (p.TableOffset > InfoSize || InfoSize - TBitmapInfoHeader::ByteSize < TBitFieldMasks::ByteSize)
            Bad("the plug-in's channel masks lie past its header's buffer");
        const TBitFieldMasks m = ReadBitFieldMasks(Info + TBitmapInfoHeader::ByteSize, TBitFieldMasks::ByteSize);
        // Only 5-6-5 sets Green6. The 5-5-5 masks and the 32-bit 8-8-8 masks describe the same
        // layout as BI_RGB at those depths and need no mark; other masks are refused, so the row
        // converters never need the masks themselves.
        if (p.BitCount == 16 && m.Red == 0xF800 && m.Green == 0x7E0 && m.Blue == 0x1F)
            p.Green6 = true;
        else if (!(p.BitCount == 16 && m.Red == 0x7C00 && m.Green == 0x3E0 && m.Blue == 0x1F) &&
                 !(p.BitCount == 32 && m.Red == 0xFF0000 && m.Green == 0xFF00 && m.Blue == 0xFF))
            Bad("the plug-in's bitmap has unsupported channel masks");
    }
    if (p.BitCount <= 8) {
        const uint32_t full = 1u << p.BitCount;
        // Zero means a full table, and a count above the depth's maximum is cut to it. At 4 bits
        // full is 16: biClrUsed 0 or 20 gives 16 entries, 10 gives 10.
        const uint32_t wanted = h.biClrUsed == 0 || h.biClrUsed > full ? full : h.biClrUsed;
        // Summed in 64 bits so that a large offset cannot wrap round. A full 8-bit table after a
        // 40-byte header needs 40 + 256 * 4 = 1064 bytes.
        if (uint64_t(p.TableOffset) + uint64_t(wanted) * RGBQuadByteSize > InfoSize)
            Bad("the plug-in's colour table (" + Num(wanted) + " entries) runs past its header's buffer (" +
                Num(InfoSize) + " bytes)");
        p.ColorCount = int(wanted);
    }

    if (BitsSize > PlugMaxBitsBytes)
        Bad("the plug-in's pixel block (" + Num(BitsSize) + " bytes) is too large");
    p.RowBytes = DIBWidthBytes(p.Width, p.BitCount);
    if (rle) {
        if (BitsSize == 0)
            Bad("the plug-in's compressed pixel block has " + Num(BitsSize) + " bytes");
        // The length of run-length data does not follow from the picture's size, so the whole
        // block goes to the decoder.
        p.BitsUsed = BitsSize;
    } else {
        // Multiplied in 64 bits, as the product can pass the range of int. Rows of 16 bytes and a
        // height of 3 need 48 bytes; a block of 60 passes with BitsUsed 48, and Decode discards
        // the other 12.
        const uint64_t need = uint64_t(p.RowBytes) * uint64_t(p.Height);
        if (BitsSize < need)
            Bad("the plug-in's pixel rows (" + Num(BitsSize) + " bytes) are fewer than its header says (" + Num(need) +
                " bytes)");
        p.BitsUsed = need;
    }
    // 32-bit pictures are kept as 24-bit, so their fourth byte is dropped; other depths stay as
    // they are.
    p.TargetBitCount = p.BitCount == 32 ? 24 : p.BitCount;
    return p;
}

// Tells whether the plug-in's rows have the very layout of the bitmap's store: bottom-up,
// uncompressed, same depth, and 5-6-5 at 16 bits. Decode then reads the pipe straight into the
// store, without a second buffer for the pixel block.
bool PlugInPictureIsStore(const TPlugInPicture& P)
{
    if (P.TopDown || P.Compression == BI_RLE8 || P.Compression == BI_RLE4)
        return false;
    return P.BitCount == P.TargetBitCount && (P.BitCount != 16 || P.Green6);
}

// Gives the bitmap its size, channel format and colours and leaves the pixels to the caller. P
// must come from CheckPlugInPicture for this same Info, which has proved that the table entries
// lie inside the block.
void PreparePlugInBitmap(const TPlugInPicture& P, const uint8_t* Info, TDIB& Bitmap)
{
    Bitmap.Clear();
    // Starts from a fresh table so that entries past ColorCount do not keep colours of the
    // bitmap's former picture.
    Bitmap.ColorTable = TColorTable{};
    for (int i = 0; i < P.ColorCount; ++i)
        Bitmap.ColorTable[size_t(i)] = ReadRGBQuad(Info + P.TableOffset + size_t(i) * RGBQuadByteSize, RGBQuadByteSize);
    // 16-bit pictures are stored as 5-6-5 even when the plug-in sent 5-5-5; the row loop of
    // PlugInPictureToDIB converts those.
    Bitmap.ChannelFormat = P.TargetBitCount == 16 ? ChannelFormat565() : ChannelFormat888();
    Bitmap.SetSize(P.Width, P.Height, P.TargetBitCount);
    if (P.TargetBitCount <= 8)
        Bitmap.ApplyColorTable();
}

// Converts a complete pixel block in one of three ways: run-length decoding, one copy of the whole
// store, or row by row. Bits must hold at least P.BitsUsed bytes.
void PlugInPictureToDIB(const TPlugInPicture& P, const uint8_t* Info, const uint8_t* Bits, TDIB& Bitmap)
{
    PreparePlugInBitmap(P, Info, Bitmap);
    TRowsInUse pin(Bitmap);
    if (P.Compression == BI_RLE8 || P.Compression == BI_RLE4) {
        uint8_t* store = Bitmap.GetBits();
        // Run-length data may skip pixels or end early; what it leaves out then shows colour 0
        // instead of old memory.
        std::memset(store, 0, size_t(Bitmap.WidthBytes) * size_t(P.Height));
        DecodeRLE(Bits, int64_t(P.BitsUsed), P.Compression == BI_RLE4, store, Bitmap.WidthBytes, P.Width, P.Height);
        return;
    }
    if (PlugInPictureIsStore(P)) {
        std::memcpy(Bitmap.GetBits(), Bits, size_t(P.BitsUsed));
        return;
    }
    // Rows of another layout: through colours, or copied as they are at the same depth.
    std::vector<uint32_t> colors(P.BitCount > 8 && P.BitCount != P.TargetBitCount ? size_t(P.Width) : 0);
    // Width colours for one 5-5-5 row on its way to 5-6-5; other depths leave it empty.
    std::vector<uint32_t> row16(P.BitCount == 16 ? size_t(P.Width) : 0);
    const TRowFormat from = {P.BitCount, P.Green6, nullptr};
    const TRowFormat to = {P.TargetBitCount, P.TargetBitCount == 16, nullptr};
    for (int y = 0; y < P.Height; ++y) {
        // y counts from the top of the picture. In a bottom-up block of 3 rows, y = 0 reads stored
        // row 2 and y = 2 reads stored row 0.
        const int stored = P.TopDown ? y : P.Height - 1 - y;
        const uint8_t* src = Bits + size_t(stored) * size_t(P.RowBytes);
        uint8_t* dst = Bitmap.GetScanLine(y);
        // True here for top-down pictures that differ from the store only in row order. The other
        // branch gets just two cases: 5-5-5 to 5-6-5 and 32-bit to 24-bit.
        if (P.BitCount == P.TargetBitCount && (P.BitCount != 16 || P.Green6)) {
            std::memcpy(dst, src, size_t(P.RowBytes));
        } else {
            std::vector<uint32_t>& c = P.BitCount == 16 ? row16 : colors;
            DecodeRowAt(src, P.Width, from, c.data());
            EncodeRowAt(dst, P.Width, to, c.data());
        }
    }
}

// ---------------------------------------------------------------------------
// Helper processes.

struct TPlugProcess {
    // Above zero while there is a child to reap. Stop sets it back to -1, and Decode takes that as
    // the sign to start a new helper.
    pid_t Pid = -1;
    TPlugPipe Pipe;

    // Dropping the object ends the helper, so unloading a plug-in or giving up on a candidate in
    // LoadPlugins leaves no process behind.
    ~TPlugProcess() { Stop(); }

    // Ends the process and says how it ended when it ended by itself. AfterClose: the pipe
    // closed, so the process is ending; it gets a moment to finish before it is killed.
    std::string Stop(bool AfterClose = false)
    {
        Pipe.Close();
        if (Pid <= 0)
            return std::string();
        int status = 0;
        // Looks for a helper that has already ended, without waiting. Its status is lost to the
        // caller if this is skipped, because gone stays false for a helper killed below and no
        // reason is then returned.
        bool gone = ::waitpid(Pid, &status, WNOHANG) == Pid;
        // Up to 1000 waits of 1 ms, about a second in all. A crashing process closes its pipe ends
        // before its status can be collected, and without the wait its signal would go unreported.
        for (int i = 0; AfterClose && !gone && i < 1000; ++i) {
            ::usleep(1000);
            gone = ::waitpid(Pid, &status, WNOHANG) == Pid;
        }
        if (!gone) {
            ::kill(Pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is for reaping the child; it is
            // repeated when a signal interrupts it.
            while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        Pid = -1;
        if (gone && WIFSIGNALED(status))
            return "signal " + std::to_string(WTERMSIG(status));
        if (gone && WIFEXITED(status))
            return "exit code " + std::to_string(WEXITSTATUS(status));
        return std::string();
    }
};

// Defined here, where TPlugProcess is a complete type, because destroying a plug-in destroys the
// process object it holds.
TPlug::TPlug() = default;
TPlug::~TPlug() = default;

namespace {

std::string BaseName(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// "*" and "?" wildcards, letters compared without regard to case.
bool MatchMask(const char* Mask, const char* Name)
{
    if (*Mask == 0)
        return *Name == 0;
    if (*Mask == '*') {
        // Lets the star stand for no character, then one, then two, up to the whole rest of the
        // name. "*.spi" against "a.spi" fails at "a.spi" and matches at ".spi". The end of the
        // name is tried too, so a trailing star can match nothing.
        for (const char* n = Name;; ++n) {
            if (MatchMask(Mask + 1, n))
                return true;
            if (*n == 0)
                return false;
        }
    }
    if (*Name == 0)
        return false;
    if (*Mask != '?' && LowerAscii(*Mask) != LowerAscii(*Name))
        return false;
    return MatchMask(Mask + 1, Name + 1);
}

// A text of the info buffer: up to the first zero within the length the plug-in was given.
std::string InfoText(const uint8_t* Buffer)
{
    size_t n = 0;
    while (n < SPI_INFO_LENGTH && Buffer[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(Buffer), n);
}

// The helpers may run in another folder: they get full names.
std::string FullName(const std::string& FileName)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(FileName, ec);
    return ec ? FileName : full.string();
}

// The longest answer a helper may send, besides the pixel block.
constexpr uint64_t MaxAnswerBytes = 12 + uint64_t(PlugMaxInfoIndexes) * (4 + SPI_INFO_BUFFER) + 4096;

// Ends the helper and words the reason. A timeout is told apart first, since that helper is still
// running and has no exit status; only a closed pipe gives the process time to finish, so that its
// signal or exit code can be named.
std::string PipeFailure(TPipeResult R, TPlugProcess& P, int TimeLimitMs)
{
    if (R == TPipeResult::prTimeout) {
        P.Stop();
        return "did not answer within " + std::to_string(TimeLimitMs) + " ms";
    }
    const std::string how = P.Stop(R == TPipeResult::prClosed);
    return how.empty() ? "ended without answering" : "crashed (" + how + ")";
}

}  // namespace

TSusiePlugIn::TSusiePlugIn() = default;

TSusiePlugIn::~TSusiePlugIn() { UnloadPlugins(); }

// Starts the helper with its end of the request pipe on descriptor 3 and of the answer pipe on 4,
// and the memory limit as its only argument. Plug.Process is replaced only on success; every
// failure path closes the descriptors opened so far.
bool TSusiePlugIn::StartProcess(TPlug& Plug, std::string& Error)
{
    auto proc = std::make_unique<TPlugProcess>();
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of the helper, and out of other programs started
    // meanwhile. A stray copy of a write end would keep the reader from ever seeing the pipe
    // close.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        Error = "cannot make a pipe";
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        Error = "cannot make a pipe";
        return false;
    }
    // Large pixel blocks pass in fewer, larger pieces.
    ::fcntl(fromChild[0], F_SETPIPE_SZ, 1 << 20);
    // The child's ends move above 2..4 first, so that putting them on 3 and 4 cannot clash.
    const int childIn = ::fcntl(toChild[0], F_DUPFD_CLOEXEC, 10);
    // If this end happened to be descriptor 3, putting childIn on 3 would overwrite it before it
    // reached 4. Numbers from 10 up rule that out, and the copies made by dup2 lose the
    // close-on-exec mark.
    const int childOut = ::fcntl(fromChild[1], F_DUPFD_CLOEXEC, 10);
    ::close(toChild[0]);
    ::close(fromChild[1]);

    const std::string helper = HelperPath.empty() ? AppFolder() + "korvelle-plughost" : HelperPath;
    const std::string memory = std::to_string(MemoryLimit > 0 ? MemoryLimit : 0);
    char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(memory.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output lead nowhere, so what a plug-in prints cannot mix with the answers
    // on descriptor 4. Standard error is inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childIn, 3);
    posix_spawn_file_actions_adddup2(&actions, childOut, 4);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    // The child has its own copies by now. This process closes the child's ends, or the answer
    // pipe would not report its end when the helper dies.
    posix_spawn_file_actions_destroy(&actions);
    ::close(childIn);
    ::close(childOut);
    if (rc != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        Error = "cannot start the helper program \"" + helper + "\": " + std::strerror(rc);
        return false;
    }
    proc->Pid = pid;
    // From here the pipe object holds both descriptors, and Stop closes them together with ending
    // the process.
    proc->Pipe.Open(fromChild[0], toChild[1], true);
    Plug.Process = std::move(proc);
    return true;
}

// Reads one message of the tag wanted, at most MaxLength bytes. False with the reason when the
// helper fails, says something else or sends too much; its process is ended then.
bool TSusiePlugIn::ReadAnswer(TPlugProcess& P, uint32_t Tag, uint64_t MaxLength, std::vector<uint8_t>& Payload,
                              int64_t Deadline, std::string& Error)
{
    uint32_t tag = 0;
    uint64_t length = 0;
    TPipeResult r = P.Pipe.ReadHead(tag, length, Deadline);
    // The length is checked before the buffer is sized, so a wrong length cannot cause a huge
    // allocation. After a wrong head the position in the pipe is unknown, so the helper is
    // stopped.
    if (r == TPipeResult::prOk && (tag != Tag || length > MaxLength)) {
        P.Stop();
        Error = "answered nonsense";
        return false;
    }
    if (r == TPipeResult::prOk) {
        Payload.resize(size_t(length));
        r = P.Pipe.ReadExact(Payload.data(), Payload.size(), Deadline);
    }
    if (r != TPipeResult::prOk) {
        Error = PipeFailure(r, P, TimeLimitMs);
        return false;
    }
    return true;
}

// Starts the plug-in's helper and has it load the library; the answer is the load report.
bool TSusiePlugIn::StartAndLoad(TPlug& Plug, std::vector<uint8_t>& Answer, std::string& Error)
{
    if (!StartProcess(Plug, Error))
        return false;
    TPlugProcess& p = *Plug.Process;
    // One deadline covers both sending the path and waiting for the report, so loading takes no
    // more than one time limit.
    const int64_t deadline = MonotonicMs() + TimeLimitMs;
    const TPipeResult r = p.Pipe.Send(PlugLoad, Plug.Path.data(), Plug.Path.size(), deadline);
    if (r != TPipeResult::prOk) {
        Error = PipeFailure(r, p, TimeLimitMs);
        return false;
    }
    return ReadAnswer(p, PlugAnswer, MaxAnswerBytes, Answer, deadline, Error);
}

// Tries every regular file matching the mask and returns how many were accepted. A file that fails
// is skipped and its reason put in lastError_, where a later failure replaces it. Repeated calls
// add to the list and the filter.
int TSusiePlugIn::LoadPlugins(const std::string& FileMask)
{
    const size_t slash = FileMask.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : FileMask.substr(0, slash);
    const std::string pattern = slash == std::string::npos ? FileMask : FileMask.substr(slash + 1);
    const std::string prefix = slash == std::string::npos ? std::string() : FileMask.substr(0, slash + 1);

    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
                !MatchMask(pattern.c_str(), e->d_name))
                continue;
            struct stat st;
            if (::stat((prefix + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(e->d_name);
        }
        ::closedir(dir);
    }
    // readdir gives names in no fixed order. Sorting fixes the order in which plug-ins are tried,
    // which matters when several accept the same file.
    std::sort(names.begin(), names.end());

    int accepted = 0;
    lastError_.clear();
    for (const std::string& name : names) {
        const std::string path = FullName(prefix + name);
        // The comparison uses full names, the same form as TPlug::Path, so loading the same mask
        // twice does not start second helpers.
        if (IndexOfPlugin(path) >= 0)
            continue;

        auto plug = std::make_unique<TPlug>();
        plug->Path = path;
        std::string error;
        std::vector<uint8_t> answer;
        if (!StartAndLoad(*plug, answer, error)) {
            lastError_ = BaseName(path) + ": " + error;
            // The candidate goes out of scope here, and its destructor stops whatever helper was
            // started.
            continue;
        }
        TPlugProcess& proc = *plug->Process;
        TPayloadReader in(answer.data(), answer.size());
        const int32_t status = in.I32();
        const uint32_t entries = in.U32();
        const uint32_t count = in.U32();
        std::vector<std::pair<int32_t, std::string>> infos;
        // Bounded by the host's own limit as well as the count the helper sent; the loop also ends
        // when the answer runs out of bytes.
        for (uint32_t i = 0; in.Ok() && i < count && i < uint32_t(PlugMaxInfoIndexes); ++i) {
            const int32_t n = in.I32();
            const uint8_t* text = in.Bytes(SPI_INFO_BUFFER);
            if (text)
                infos.emplace_back(n, InfoText(text));
        }
        // Status and texts are used only after Ok has confirmed that no read ran past the answer.
        // For a failed load the rest of the answer serves as the reason.
        if (!in.Ok() || status != PlugLoaded) {
            proc.Stop();
            lastError_ = BaseName(path) + (in.Ok() ? ": does not load (" + in.Rest() + ")" : ": answered nonsense");
            continue;
        }
        // Accepted: GetPluginInfo exists and index 0 says exactly "00IN".
        if (!(entries & PlugHasGetPluginInfo) || infos.empty() || infos[0].first == 0 ||
            infos[0].second != SPI_API_VERSION) {
            proc.Stop();
            lastError_ = BaseName(path) + ": is not an image plug-in of version " SPI_API_VERSION;
            continue;
        }
        plug->Version = infos[0].second;
        plug->Description = infos.size() > 1 && infos[1].first != 0 ? infos[1].second : std::string();
        plug->HasIsSupported = (entries & PlugHasIsSupported) != 0;
        plug->HasGetPicture = (entries & PlugHasGetPicture) != 0;
        plug->HasGetPictureInfo = (entries & PlugHasGetPictureInfo) != 0;
        plug->HasGetPreview = (entries & PlugHasGetPreview) != 0;
        // From index 2 on the texts come in pairs, patterns then format name, and a zero result
        // ends them. "*.abc" with "ABC image" adds "ABC image (*.ABC)|*.ABC" to the filter; a pair
        // without a name gets an empty one.
        for (size_t i = 2; i < infos.size() && infos[i].first != 0; i += 2) {
            const std::string patterns = UpperAsciiText(infos[i].second);
            const std::string formatName = i + 1 < infos.size() && infos[i + 1].first != 0 ? infos[i + 1].second : "";
            if (!plug->Patterns.empty()) {
                plug->Patterns += ';';
                plug->Names += ';';
            }
            plug->Patterns += patterns;
            plug->Names += formatName;
            if (!filter_.empty())
                filter_ += '|';
            filter_ += formatName + " (" + patterns + ")|" + patterns;
        }
        plugs_.push_back(std::move(plug));
        ++accepted;
    }
    return accepted;
}

// Destroying the plug-ins stops their helpers. The filter is emptied too, as it is built from the
// plug-ins in the list.
void TSusiePlugIn::UnloadPlugins()
{
    plugs_.clear();
    filter_.clear();
}

const TPlug* TSusiePlugIn::GetPlugin(int N) const
{
    return N >= 0 && N < int(plugs_.size()) ? plugs_[size_t(N)].get() : nullptr;
}

int TSusiePlugIn::IndexOfPlugin(const std::string& Path) const
{
    for (size_t i = 0; i < plugs_.size(); ++i)
        if (plugs_[i]->Path == Path)
            return int(i);
    return -1;
}

// One plug-in's try: is the file supported, then the picture. Any fault of the plug-in ends
// its helper, which starts again for the next question.
bool TSusiePlugIn::Decode(TPlug& Plug, const std::string& FileName, const uint8_t* Head, const uint8_t* Data,
                          int64_t Size, TDIB& Bitmap, bool& Accepted, std::string& Error)
{
    // Set at once, so that each early return tells DecodeAll that this plug-in never accepted the
    // file.
    Accepted = false;
    // The helper normally lives on from file to file. It is started afresh here only after a fault
    // or timeout ended it.
    if (!Plug.Process || Plug.Process->Pid <= 0) {
        std::vector<uint8_t> answer;
        if (!StartAndLoad(Plug, answer, Error))
            return false;
        TPayloadReader in(answer.data(), answer.size());
        if (in.I32() != PlugLoaded || !in.Ok()) {
            Plug.Process->Stop();
            Error = "does not load any more";
            return false;
        }
    }
    TPlugProcess& p = *Plug.Process;
    int64_t deadline = MonotonicMs() + TimeLimitMs;
    const std::string& name = FileName;

    // IsSupported: the file's name and its first bytes.
    TPipeResult r = p.Pipe.Send(PlugSupported, {{Head, SPI_HEAD_BYTES}, {name.data(), name.size()}}, deadline);
    std::vector<uint8_t> word;
    if (r != TPipeResult::prOk) {
        Error = PipeFailure(r, p, TimeLimitMs);
        return false;
    }
    if (!ReadAnswer(p, PlugAnswer, 4, word, deadline, Error))
        return false;
    if (word.size() != 4) {
        p.Stop();
        Error = "answered nonsense";
        return false;
    }
    // A plain no: Error stays empty, so DecodeAll lists no reason for this plug-in, and the helper
    // keeps running.
    if (PeekU32LE(word.data()) == 0)
        return false;
    Accepted = true;

    // GetPicture: of the file, or of the bytes in memory.
    deadline = MonotonicMs() + TimeLimitMs;
    std::vector<uint8_t> request;
    AppendU32(request, Data ? SPI_SOURCE_MEMORY : SPI_SOURCE_FILE);
    AppendI64(request, Data ? Size : 0);
    if (Data)
        r = p.Pipe.Send(PlugPicture, {{request.data(), request.size()}, {Data, size_t(Size)}}, deadline);
    else
        r = p.Pipe.Send(PlugPicture, {{request.data(), request.size()}, {name.data(), name.size()}}, deadline);
    // Progress reports, then the answer: result, the two sizes and the header block.
    uint32_t tag = 0;
    uint64_t length = 0;
    while (r == TPipeResult::prOk) {
        r = p.Pipe.ReadHead(tag, length, deadline);
        if (r != TPipeResult::prOk || tag != PlugProgress)
            break;
        uint8_t progress[8];
        if (length != 8) {
            p.Stop();
            Error = "answered nonsense";
            return false;
        }
        r = p.Pipe.ReadExact(progress, 8, deadline);
        const int32_t num = PeekI32LE(progress);
        const int32_t denom = PeekI32LE(progress + 4);
        // Reports with a zero or negative total, or a count outside 0 to the total, are read but
        // not passed on, so the handler can divide by the total.
        if (r == TPipeResult::prOk && OnWorking && denom > 0 && num >= 0 && num <= denom)
            OnWorking(this, num, denom);
    }
    if (r != TPipeResult::prOk) {
        Error = PipeFailure(r, p, TimeLimitMs);
        return false;
    }
    // The fixed part is 20 bytes: a 4-byte result and two 8-byte sizes. Testing for at least 20
    // first keeps the subtraction from wrapping.
    if (tag != PlugAnswer || length < 20 || length - 20 > PlugMaxInfoBytes) {
        p.Stop();
        Error = "answered nonsense";
        return false;
    }
    std::vector<uint8_t> answer(static_cast<size_t>(length));
    r = p.Pipe.ReadExact(answer.data(), answer.size(), deadline);
    if (r != TPipeResult::prOk) {
        Error = PipeFailure(r, p, TimeLimitMs);
        return false;
    }
    TPayloadReader in(answer.data(), answer.size());
    const int32_t result = in.I32();
    const uint64_t infoSize = in.U64();
    const uint64_t bitsSize = in.U64();
    // An error code is a proper answer, not a fault, so the helper stays up for the next file.
    if (result != SPI_OK) {
        Error = "could not decode the file (error " + std::to_string(result) + ")";
        return false;
    }
    // The header is checked before a single pixel byte is taken; a header block too large to
    // pass arrives empty and fails here.
    const size_t infoHere = in.Left();
    // Points into answer, which therefore has to outlive the conversion further down.
    const uint8_t* info = in.Bytes(infoHere);
    TPlugInPicture picture;
    try {
        if (infoSize > PlugMaxInfoBytes || bitsSize > PlugMaxBitsBytes)
            throw EInvalidGraphic("the plug-in's " + std::string(infoSize > PlugMaxInfoBytes ? "header" : "pixel") +
                                  " block (" + Num(infoSize > PlugMaxInfoBytes ? infoSize : bitsSize) +
                                  " bytes) is too large");
        if (infoSize != infoHere) {
            p.Stop();
            Error = "answered nonsense";
            return false;
        }
        picture = CheckPlugInPicture(info, infoHere, bitsSize);
    } catch (const Exception& e) {
        p.Stop();
        Error = e.what();
        return false;
    }
    // The pixel message must have exactly the length announced with the header, since the checks
    // above were made against that number.
    r = p.Pipe.ReadHead(tag, length, deadline);
    if (r == TPipeResult::prOk && (tag != PlugBits || length != bitsSize)) {
        p.Stop();
        Error = "answered nonsense";
        return false;
    }
    if (r != TPipeResult::prOk) {
        Error = PipeFailure(r, p, TimeLimitMs);
        return false;
    }
    try {
        if (PlugInPictureIsStore(picture)) {
            // The rows go straight into the bitmap's store.
            PreparePlugInBitmap(picture, info, Bitmap);
            TRowsInUse pin(Bitmap);
            r = p.Pipe.ReadExact(Bitmap.GetBits(), size_t(picture.BitsUsed), deadline);
            // Bytes past what the image takes.
            std::vector<uint8_t> rest(size_t(std::min<uint64_t>(bitsSize - picture.BitsUsed, 1 << 16)));
            // Reads off the surplus in pieces of at most 64 KiB: 100000 bytes go as 65536 and
            // 34464. Left in the pipe, they would be taken for the head of the helper's next
            // answer.
            for (uint64_t left = bitsSize - picture.BitsUsed; r == TPipeResult::prOk && left > 0;) {
                const size_t n = size_t(std::min<uint64_t>(left, rest.size()));
                r = p.Pipe.ReadExact(rest.data(), n, deadline);
                left -= n;
            }
        } else {
            std::vector<uint8_t> bits(static_cast<size_t>(bitsSize));
            r = p.Pipe.ReadExact(bits.data(), bits.size(), deadline);
            if (r == TPipeResult::prOk)
                PlugInPictureToDIB(picture, info, bits.data(), Bitmap);
        }
    } catch (const Exception& e) {
        // The exception may have left pixel bytes unread in the pipe, so this helper cannot take
        // another request.
        p.Stop();
        Bitmap.Clear();
        Error = e.what();
        return false;
    }
    if (r != TPipeResult::prOk) {
        // The store may be partly filled; clearing it keeps half a picture from reaching the next
        // plug-in or the caller.
        Bitmap.Clear();
        Error = PipeFailure(r, p, TimeLimitMs);
        return false;
    }
    return true;
}

// The lock lets one picture through at a time, as each helper has a single pipe pair and answers
// are matched to requests only by their order. Success clears lastError_; otherwise it tells
// whether any plug-in accepted the file and lists their reasons. Shown is only the name used in
// that message.
bool TSusiePlugIn::DecodeAll(const std::string& FileName, const uint8_t* Head, const uint8_t* Data, int64_t Size,
                             TDIB& Bitmap, const std::string& Shown)
{
    const std::lock_guard<std::mutex> lock(decodeLock_);
    std::string reasons;
    bool anyAccepted = false;
    for (auto& plug : plugs_) {
        bool accepted = false;
        std::string error;
        if (Decode(*plug, FileName, Head, Data, Size, Bitmap, accepted, error)) {
            lastError_.clear();
            return true;
        }
        anyAccepted = anyAccepted || accepted;
        if (!error.empty())
            reasons += (reasons.empty() ? "" : "; ") + BaseName(plug->Path) + ": " + error;
    }
    lastError_ = (anyAccepted ? "No plug-in could decode \"" : "No plug-in accepts \"") + Shown + "\"";
    if (!reasons.empty())
        lastError_ += " (" + reasons + ")";
    return false;
}

bool TSusiePlugIn::LoadPicture(const std::string& FileName, TDIB* Bitmap)
{
    if (!Bitmap) {
        lastError_ = "No bitmap to decode into";
        return false;
    }
    // The first bytes of the file, zeros past its end.
    uint8_t head[SPI_HEAD_BYTES] = {};
    ReadFirstBytes(FileName, head, int64_t(sizeof(head)));
    return DecodeAll(FullName(FileName), head, nullptr, 0, *Bitmap, FileName);
}

// Without a name the whole block is sent to the plug-in. With one, Data supplies only the first
// bytes for the support question, and the picture itself is read from the named file.
bool TSusiePlugIn::LoadPictureFromMemory(const uint8_t* Data, int64_t Size, TDIB* Bitmap, const std::string& FileName)
{
    if (!Data || !Bitmap || Size < 0) {
        lastError_ = "No data or bitmap to decode";
        return false;
    }
    // The plug-ins see a copy of the first bytes, never more than the block holds.
    uint8_t head[SPI_HEAD_BYTES] = {};
    std::memcpy(head, Data, size_t(std::min<int64_t>(Size, SPI_HEAD_BYTES)));
    if (FileName.empty())
        return DecodeAll(std::string(), head, Data, Size, *Bitmap, "memory");
    return DecodeAll(FullName(FileName), head, nullptr, 0, *Bitmap, FileName);
}

// Takes the bytes from the start of the stream's memory, whatever its position, and no more than
// the stream holds. A negative Size passes through and is refused by LoadPictureFromMemory.
bool TSusiePlugIn::LoadPictureFromStream(TMemoryStream& Stream, int64_t Size, TDIB* Bitmap)
{
    return LoadPictureFromMemory(Stream.Memory(), std::min<int64_t>(Size, Stream.Size()), Bitmap, std::string());
}

// ---------------------------------------------------------------------------

void TSusieGraphic::LoadFromFile(const std::string& FileName)
{
    if (!SusiePlugIns)
        throw EInvalidGraphic("No plug-in host for \"" + FileName + "\"");
    // Decoding goes into a local bitmap, so a failure raises before Assign and leaves this graphic
    // as it was.
    TDIB bitmap;
    if (!SusiePlugIns->LoadPicture(FileName, &bitmap))
        throw EInvalidGraphic(SusiePlugIns->GetLastError());
    Assign(&bitmap);
}

}  // namespace kv
