// Anonymous page-backed memory mappings and their windowed views.
#include "platform/mapping.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/sysutils.h"

namespace kv {

namespace {

// Each mapping holds one descriptor, and the soft limit of open descriptors is often far
// below the hard one: when they run out, the soft limit is raised to the hard one.
bool RaiseDescriptorLimit()
{
    // Also false when the soft limit already equals the hard one, so the constructor retries only
    // after the limit was really raised.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max)
        return false;
    r.rlim_cur = r.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

}  // namespace

int64_t GetAllocationGranularity()
{
    // Asked of the system once, on the first call, and then reused.
    static const int64_t granularity = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<int64_t>(n) : int64_t(4096);
    }();
    return granularity;
}

TMappingView MapPrivatePages(int64_t Length)
{
    // A negative length would turn into a huge size_t in the cast below, so it is refused here
    // with errno set as a failed mmap would.
    if (Length <= 0) {
        errno = EINVAL;
        return {};
    }
    void* p = mmap(nullptr, static_cast<size_t>(Length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return {};
    constexpr int64_t HugePage = 2 << 20;
    if (Length >= HugePage)
        madvise(p, static_cast<size_t>(Length), MADV_HUGEPAGE);  // only advice: ignored where unsupported
    return TMappingView(p, static_cast<size_t>(Length));
}

// The source is left empty, so its destructor unmaps nothing and the range keeps a single owner.
TMappingView::TMappingView(TMappingView&& Other) noexcept
    : address_(std::exchange(Other.address_, nullptr)), length_(std::exchange(Other.length_, 0))
{
}

TMappingView& TMappingView::operator=(TMappingView&& Other) noexcept
{
    // Without this test a self-move would unmap the pages and then lose the address.
    if (this != &Other) {
        Unmap();
        address_ = std::exchange(Other.address_, nullptr);
        length_ = std::exchange(Other.length_, 0);
    }
    return *this;
}

bool TMappingView::ResizePrivatePages(int64_t NewLength)
{
    if (!address_ || NewLength <= 0)
        return false;
    // Flags of 0 leave out MREMAP_MAYMOVE, so the kernel resizes in place or fails; address_ and
    // pointers into the pages that remain stay valid.
    if (mremap(address_, length_, static_cast<size_t>(NewLength), 0) == MAP_FAILED)
        return false;
    length_ = static_cast<size_t>(NewLength);
    return true;
}

void TMappingView::Unmap()
{
    if (address_)
        munmap(address_, length_);
    address_ = nullptr;
    length_ = 0;
}

TPageMapping::TPageMapping(const std::string& Name, int64_t Size)
{
    if (Size < 0) {
        errno = EINVAL;
        RaiseLastOSError();
    }
    // The name only labels the mapping (visible in /proc/<pid>/fd); nothing opens it.
    fd_ = memfd_create(Name.c_str(), MFD_CLOEXEC);
    // Only EMFILE, this process's own descriptor limit, can be cured by raising that limit, and
    // one retry is made.
    if (fd_ < 0 && errno == EMFILE && RaiseDescriptorLimit())
        fd_ = memfd_create(Name.c_str(), MFD_CLOEXEC);
    if (fd_ < 0)
        RaiseLastOSError();
    if (ftruncate(fd_, static_cast<off_t>(Size)) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        // close may change errno, so the ftruncate error is put back before it is raised.
        int e = errno;
        close(fd_);
        fd_ = -1;
        errno = e;
        RaiseLastOSError();
    }
    size_ = Size;
}

TPageMapping::~TPageMapping()
{
    if (fd_ >= 0)
        close(fd_);
}

void TPageMapping::Grow(int64_t NewSize)
{
    // A smaller size is ignored: cutting the file would leave existing views with pages past its
    // end, where an access raises SIGBUS.
    if (NewSize <= size_)
        return;
    if (ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
        RaiseLastOSError();
    size_ = NewSize;
}

TMappingView TPageMapping::MapView(int64_t Offset, int64_t Length, bool Write) const
{
    // The length is compared with what remains after Offset, because Offset + Length could
    // overflow. With 4096-byte pages and a size of 8192, a view at 4096 may be at most 4096 long.
    if (Offset < 0 || Length <= 0 || Offset % GetAllocationGranularity() != 0 || Offset > size_ ||
        Length > size_ - Offset) {
        errno = EINVAL;
        return {};
    }
    int prot = Write ? PROT_READ | PROT_WRITE : PROT_READ;
    // MAP_SHARED makes writes through one view visible in the others and to WriteAt's target
    // pages; a private mapping would keep them to itself.
    void* p = mmap(nullptr, static_cast<size_t>(Length), prot, MAP_SHARED, fd_, static_cast<off_t>(Offset));
    if (p == MAP_FAILED)
        return {};
    return TMappingView(p, static_cast<size_t>(Length));
}

TMappingView TPageMapping::MapViewAt(void* Address, int64_t Offset, int64_t Length) const
{
    if (!Address || Offset < 0 || Length <= 0 || Offset % GetAllocationGranularity() != 0 || Offset > size_ ||
        Length > size_ - Offset) {
        errno = EINVAL;
        return {};
    }
    // MAP_FIXED replaces the old pages without asking. A view that owned this range must then be
    // given up with Release, since its Unmap would remove the new pages.
    void* p = mmap(Address, static_cast<size_t>(Length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_,
                   static_cast<off_t>(Offset));
    if (p == MAP_FAILED)
        return {};
    return TMappingView(p, static_cast<size_t>(Length));
}

bool TPageMapping::WriteAt(int64_t Offset, const void* Buffer, int64_t Count) const
{
    if (Offset < 0 || Count < 0 || Offset > size_ || Count > size_ - Offset) {
        errno = EINVAL;
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    while (Count > 0) {
        // pwrite may take fewer bytes than asked, so the loop moves on by n and writes the rest; a
        // call interrupted by a signal is repeated unchanged.
        ssize_t n = pwrite(fd_, p, static_cast<size_t>(Count), static_cast<off_t>(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        Offset += n;
        Count -= n;
    }
    return true;
}

}  // namespace kv
