// korvelle-plughost: the helper program that loads one image plug-in in a process of its own
// and answers the editor's questions about it. Started by the plug-in host with the command
// pipe on descriptor 3 and the answer pipe on descriptor 4; its arguments are the memory limit
// in bytes (0: none). It runs until the command pipe closes or the host kills it. A plug-in
// that crashes or hangs here takes only this process with it.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/plugpipe.h"
#include "formats/susieapi.h"

namespace {

using namespace kv;

constexpr int CommandFd = 3;
constexpr int AnswerFd = 4;

TPlugPipe* Pipe = nullptr;
SpiGetPluginInfo GetPluginInfo = nullptr;
SpiIsSupported IsSupported = nullptr;
SpiGetPicture GetPicture = nullptr;
// The last rows sent, still in the pipe until the host asks again.
void* SentBits = nullptr;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// A message that cannot be sent (the host has gone, or a plug-in's block is not readable
// memory) ends the helper.
void Send(uint32_t Tag, std::initializer_list<std::pair<const void*, size_t>> Pieces)
{
    if (Pipe->Send(Tag, Pieces, NoDeadline) != TPipeResult::prOk)
        ::_exit(3);
}

void Answer(const std::vector<uint8_t>& Payload) { Send(PlugAnswer, {{Payload.data(), Payload.size()}}); }

void Load(const std::string& Path)
{
    std::vector<uint8_t> out;
    void* lib = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        AppendU32(out, uint32_t(PlugNotLoaded));
        AppendU32(out, 0);
        AppendU32(out, 0);
        if (why)
            AppendBytes(out, why, std::strlen(why));
        Answer(out);
        return;
    }
    GetPluginInfo = reinterpret_cast<SpiGetPluginInfo>(::dlsym(lib, "GetPluginInfo"));
    IsSupported = reinterpret_cast<SpiIsSupported>(::dlsym(lib, "IsSupported"));
    GetPicture = reinterpret_cast<SpiGetPicture>(::dlsym(lib, "GetPicture"));
    uint32_t mask = (GetPluginInfo ? PlugHasGetPluginInfo : 0) | (IsSupported ? PlugHasIsSupported : 0) |
                    (GetPicture ? PlugHasGetPicture : 0) |
                    (::dlsym(lib, "GetPictureInfo") ? PlugHasGetPictureInfo : 0) |
                    (::dlsym(lib, "GetPreview") ? PlugHasGetPreview : 0);
    // Index 0 and 1, then pattern and name pairs up to the first even index that says 0.
    std::vector<uint8_t> texts;
    uint32_t count = 0;
    for (int index = 0; GetPluginInfo && index < PlugMaxInfoIndexes; ++index) {
        char buffer[SPI_INFO_BUFFER] = {};
        const int n = GetPluginInfo(index, buffer, SPI_INFO_LENGTH);
        AppendU32(texts, uint32_t(n));
        AppendBytes(texts, buffer, sizeof(buffer));
        ++count;
        if (index >= 2 && index % 2 == 0 && n == 0)
            break;
    }
    AppendU32(out, uint32_t(PlugLoaded));
    AppendU32(out, mask);
    AppendU32(out, count);
    AppendBytes(out, texts.data(), texts.size());
    Answer(out);
}

void Supported(TPayloadReader& In)
{
    const uint8_t* head = In.Bytes(SPI_HEAD_BYTES);
    const std::string name = In.Rest();
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(head && IsSupported ? IsSupported(name.c_str(), head) : 0));
    Answer(out);
}

int Progress(int Num, int Denom, intptr_t)
{
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(Num));
    AppendU32(out, uint32_t(Denom));
    Send(PlugProgress, {{out.data(), out.size()}});
    return 0;
}

void Picture(TPayloadReader& In)
{
    const uint32_t flag = In.U32();
    const int64_t sizeOrOffset = In.I64();
    std::string source = In.Rest();  // a file name, or the memory block itself
    void* info = nullptr;
    void* bits = nullptr;
    size_t infoSize = 0;
    size_t bitsSize = 0;
    int result = SPI_NOT_SUPPORTED;
    if (GetPicture && In.Ok())
        result = GetPicture(source.c_str(), flag == SPI_SOURCE_MEMORY ? int64_t(source.size()) : sizeOrOffset, flag,
                            &info, &infoSize, &bits, &bitsSize, Progress, 0);
    if (result != SPI_OK || !info || !bits) {
        infoSize = bitsSize = 0;
        if (result == SPI_OK)
            result = SPI_BAD_DATA;
    }
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(result));
    AppendI64(out, int64_t(infoSize));
    AppendI64(out, int64_t(bitsSize));
    // The sizes are the plug-in's word; the host checks them before it takes the bytes, and
    // blocks too large to pass are announced only.
    const bool infoFits = infoSize <= PlugMaxInfoBytes;
    Send(PlugAnswer, {{out.data(), out.size()}, {info, infoFits ? infoSize : 0}});
    // The rows pass by reference: their block is freed only when the host asks its next
    // question, by which time it has read them all (freeing writes into the block).
    if (result == SPI_OK && infoFits && bitsSize <= PlugMaxBitsBytes &&
        Pipe->SendByReference(PlugBits, bits, bitsSize) != TPipeResult::prOk)
        ::_exit(3);
    std::free(info);
    SentBits = bits;
}

}  // namespace

int main(int argc, char** argv)
{
    // Ends with the thread that started it (the editor's main thread), even while a plug-in
    // loops.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGPIPE, SIG_IGN);
    // Crashing plug-ins leave no core files.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    if (argc >= 2 && !Sanitized) {
        // The sanitizers reserve vast address ranges, so only the plain builds are limited.
        const unsigned long long limit = std::strtoull(argv[1], nullptr, 10);
        if (limit > 0) {
            rlimit mem{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_AS, &mem);
        }
    }
    // Nothing of the editor's but the two pipes and the standard streams.
    ::close_range(AnswerFd + 1, ~0u, 0);

    TPlugPipe pipe(CommandFd, AnswerFd, false);
    Pipe = &pipe;
    for (;;) {
        uint32_t tag = 0;
        uint64_t length = 0;
        if (pipe.ReadHead(tag, length, NoDeadline) != TPipeResult::prOk || length > (uint64_t(1) << 32))
            break;
        std::free(SentBits);
        SentBits = nullptr;
        std::vector<uint8_t> payload(static_cast<size_t>(length));
        if (pipe.ReadExact(payload.data(), payload.size(), NoDeadline) != TPipeResult::prOk)
            break;
        TPayloadReader in(payload.data(), payload.size());
        if (tag == PlugLoad)
            Load(in.Rest());
        else if (tag == PlugSupported)
            Supported(in);
        else if (tag == PlugPicture)
            Picture(in);
        else
            break;
    }
    // No clean-up of what a plug-in may have left behind.
    ::_exit(0);
}
