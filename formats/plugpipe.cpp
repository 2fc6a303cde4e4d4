// PlugPipe: message framing and deadline-bound pipe reads and writes.
#include "formats/plugpipe.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/lebytes.h"

namespace kv {

// Carries tagged messages over a pair of descriptors and packs and unpacks their payloads. A
// receiver calls ReadHead and then ReadExact for the whole length, or the next head would be read
// from the middle of a payload. Reads and writes try the system call first and go to WaitFor only
// when it would block, so deadlines, which are absolute times of MonotonicMs, act only on
// non-blocking descriptors. A transfer that fails halfway is not undone, and the pipe is then no
// longer at a message border.
int64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// Waits until Fd is ready for Events or the deadline passes.
TPipeResult WaitFor(int Fd, short Events, int64_t Deadline)
{
    // The time left is worked out anew on each round, so interrupting signals do not lengthen the
    // wait.
    for (;;) {
        int timeout = -1;
        if (Deadline != NoDeadline) {
            const int64_t left = Deadline - MonotonicMs();
            if (left <= 0)
                return TPipeResult::prTimeout;
            // The cap keeps the value within an int; a longer wait simply takes another round.
            timeout = int(left > 1000000 ? 1000000 : left);
        }
        pollfd p{Fd, Events, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0)
            return TPipeResult::prOk;  // readiness, hang-up or error: the read or write tells
        if (n < 0 && errno != EINTR)
            return TPipeResult::prError;
    }
}

// Writes with SIGPIPE blocked for this thread; a SIGPIPE raised by the write is taken back,
// so that a reader that has gone shows as EPIPE only.
ssize_t WriteNoSigPipe(int Fd, const void* Data, size_t Size)
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was already pending did not come from this write and must stay pending.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t n = ::write(Fd, Data, Size);
    // The calls below may change errno, while WriteAll decides by the error of the write.
    const int err = errno;
    if (n < 0 && err == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        // With a zero timeout this takes the signal without waiting. It has to happen before the
        // old mask returns, or the signal would be delivered then.
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

}  // namespace

// The object owns both descriptors from here on and closes them. They must not be the ones it
// already holds, since those are closed first.
void TPlugPipe::Open(int ReadFd, int WriteFd, bool NonBlocking)
{
    Close();
    readFd_ = ReadFd;
    writeFd_ = WriteFd;
    if (NonBlocking) {
        ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) | O_NONBLOCK);
        ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
    }
}

TPlugPipe::~TPlugPipe() { Close(); }

void TPlugPipe::Close()
{
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
    readFd_ = writeFd_ = -1;
}

// The deadline covers the whole block, not each write. On a timeout part of the data may already
// be in the pipe.
TPipeResult TPlugPipe::WriteAll(const void* Data, size_t Size, int64_t Deadline)
{
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    while (Size > 0) {
        const ssize_t n = WriteNoSigPipe(writeFd_, p, Size);
        if (n > 0) {
            p += n;
            Size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const TPipeResult w = WaitFor(writeFd_, POLLOUT, Deadline);
            if (w != TPipeResult::prOk)
                return w;
            continue;
        }
        // A write that returns 0 counts as an error, so the loop cannot spin without progress.
        return n < 0 && errno == EPIPE ? TPipeResult::prClosed : TPipeResult::prError;
    }
    return TPipeResult::prOk;
}

TPipeResult TPlugPipe::Send(uint32_t Tag, std::initializer_list<std::pair<const void*, size_t>> Pieces,
                            int64_t Deadline)
{
    if (!IsOpen())
        return TPipeResult::prClosed;
    // The head goes out first, so the total must be known before any piece is written.
    uint64_t length = 0;
    for (const auto& piece : Pieces)
        length += piece.second;
    uint8_t head[PlugHeadBytes];
    PokeU32LE(head, Tag);
    PokeU32LE(head + 4, uint32_t(length));
    PokeU32LE(head + 8, uint32_t(length >> 32));
    TPipeResult r = WriteAll(head, sizeof(head), Deadline);
    // After a failure r stays set and the remaining pieces are skipped. Empty pieces are never
    // touched, so their pointer may be null, as in the helper's answer for a failed picture.
    for (const auto& piece : Pieces)
        if (r == TPipeResult::prOk && piece.second > 0)
            r = WriteAll(piece.first, piece.second, Deadline);
    return r;
}

TPipeResult TPlugPipe::SendByReference(uint32_t Tag, const void* Data, size_t Size)
{
    if (!IsOpen())
        return TPipeResult::prClosed;
    uint8_t head[PlugHeadBytes];
    PokeU32LE(head, Tag);
    PokeU32LE(head + 4, uint32_t(uint64_t(Size)));
    PokeU32LE(head + 8, uint32_t(uint64_t(Size) >> 32));
    // The head is written by copy because it lives on this stack frame, which is gone before the
    // reader may have taken it.
    TPipeResult r = WriteAll(head, sizeof(head), NoDeadline);
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    while (r == TPipeResult::prOk && Size > 0) {
        iovec v{const_cast<uint8_t*>(p), Size};
        const ssize_t n = ::vmsplice(writeFd_, &v, 1, 0);
        // vmsplice may take only part of the block, so the loop goes on from where it stopped.
        if (n > 0) {
            p += n;
            Size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EBADF)) {
            // The head is already out, so only the bytes not yet passed are written; starting
            // again would break the message.
            return WriteAll(p, Size, NoDeadline);
        } else {
            return n < 0 && errno == EPIPE ? TPipeResult::prClosed : TPipeResult::prError;
        }
    }
    return r;
}

TPipeResult TPlugPipe::ReadExact(void* Data, size_t Size, int64_t Deadline)
{
    if (!IsOpen())
        return TPipeResult::prClosed;
    uint8_t* p = static_cast<uint8_t*>(Data);
    while (Size > 0) {
        const ssize_t n = ::read(readFd_, p, Size);
        if (n > 0) {
            p += n;
            Size -= size_t(n);
            continue;
        }
        // The writer has closed its end. This is also the result when part of the data had
        // arrived.
        if (n == 0)
            return TPipeResult::prClosed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const TPipeResult w = WaitFor(readFd_, POLLIN, Deadline);
            if (w != TPipeResult::prOk)
                return w;
            continue;
        }
        return TPipeResult::prError;
    }
    return TPipeResult::prOk;
}

TPipeResult TPlugPipe::ReadHead(uint32_t& Tag, uint64_t& Length, int64_t Deadline)
{
    uint8_t head[PlugHeadBytes];
    const TPipeResult r = ReadExact(head, sizeof(head), Deadline);
    // Tag and Length are set only when the full head was read.
    if (r != TPipeResult::prOk)
        return r;
    Tag = PeekU32LE(head);
    Length = uint64_t(PeekU32LE(head + 4)) | (uint64_t(PeekU32LE(head + 8)) << 32);
    return TPipeResult::prOk;
}

void AppendU32(std::vector<uint8_t>& Out, uint32_t V)
{
    uint8_t b[4];
    PokeU32LE(b, V);
    Out.insert(Out.end(), b, b + 4);
}

// Low half first, the order U64 reads: 2^32 + 5 is stored as 5, then 1.
void AppendI64(std::vector<uint8_t>& Out, int64_t V)
{
    AppendU32(Out, uint32_t(uint64_t(V)));
    AppendU32(Out, uint32_t(uint64_t(V) >> 32));
}

void AppendBytes(std::vector<uint8_t>& Out, const void* Data, size_t Size)
{
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    Out.insert(Out.end(), p, p + Size);
}

// A missing field reads as 0, just like a stored zero; only Ok tells them apart.
uint32_t TPayloadReader::U32()
{
    const uint8_t* p = Bytes(4);
    return p ? PeekU32LE(p) : 0;
}

uint64_t TPayloadReader::U64()
{
    const uint8_t* p = Bytes(8);
    return p ? uint64_t(PeekU32LE(p)) | (uint64_t(PeekU32LE(p + 4)) << 32) : 0;
}

const uint8_t* TPayloadReader::Bytes(size_t Count)
{
    // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + Count could. One
    // failure makes all later reads fail too.
    if (!ok_ || Count > size_ - pos_) {
        ok_ = false;
        return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += Count;
    return p;
}

// Zero bytes are kept, so this also serves for binary data such as an image passed in memory.
std::string TPayloadReader::Rest()
{
    const size_t n = size_ - pos_;
    const uint8_t* p = Bytes(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

}  // namespace kv
