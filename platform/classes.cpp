// Persistent objects, the streams (memory, file, bytes, safe saves) and the graphic base class.
#include "platform/classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/sysutils.h"

namespace kv {

// Double dispatch: the source copies itself into this object through its AssignTo, so a class can
// support a copy from either side, by overriding Assign in the target or AssignTo in the source.
void TPersistent::Assign(const TPersistent* Source)
{
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    throw EConvertError("Cannot assign a nil to an object");
}

// End of the chain that starts in Assign: reached when neither side has an override that takes the
// pair, so an unsupported copy raises instead of leaving the target silently unchanged.
void TPersistent::AssignTo(TPersistent*) const
{
    throw EConvertError("Cannot assign this object");
}

// Does nothing by default; streams over memory they do not own inherit this and keep their size.
void TStream::SetSize(int64_t) {}

// Finds the size by seeking to the end, then puts the position back, so callers see no movement.
int64_t TStream::GetSize()
{
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    // A Count of 0 skips the virtual call, so an empty vector's data() pointer may be passed. A
    // short transfer raises, but the bytes moved before it stay consumed and the position is not
    // put back.
    if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count))
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count))
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    // A Count of 0 means the whole source from its start, wherever its position was. A caller
    // whose computed length may be 0 has to test for that first.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.GetSize();
    }
    int64_t done = 0;
    // At most 1 MiB is held at a time: 2,500,000 bytes go over as 1,048,576, 1,048,576 and
    // 402,848.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 1 << 20)));
    while (done < Count) {
        int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(buf.size()));
        Source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // Seek may leave pos_ past the end; the difference is then negative and the read returns 0.
    int64_t n = std::min<int64_t>(Count, Size() - pos_);
    if (n <= 0)
        return 0;
    std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    // The block grows only when the write passes its end, and resize fills any gap with zeros:
    // with 4 bytes and pos_ 10, writing 2 gives 12 bytes, of which 4 to 9 are zero. Growing may
    // move the block, so pointers taken earlier from Memory() can become invalid.
    if (pos_ + Count > Size())
        data_.resize(static_cast<size_t>(pos_ + Count));
    std::memcpy(data_.data() + pos_, Buffer, static_cast<size_t>(Count));
    pos_ += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? pos_ : Size();
    // Clamped at the start only; a position past the end is allowed and the block does not grow
    // until something is written there.
    pos_ = std::max<int64_t>(0, base + Offset);
    return pos_;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
    // Shrinking pulls the position back to the new end, so a later write does not reopen the gap.
    pos_ = std::min(pos_, Size());
}

void TMemoryStream::Clear()
{
    data_.clear();
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    // The file is opened before the block is resized, so a failed open leaves the old contents in
    // place. A short read raises EReadError when they are already replaced.
    TFileStream f(FileName, TFileMode::fmOpenRead);
    int64_t n = f.GetSize();
    SetSize(n);
    f.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) const
{
    // Writes the whole block regardless of pos_, which stays where it is.
    SaveFileSafely(FileName, [&](TStream& S) { S.WriteBuffer(data_.data(), Size()); });
}

int64_t TFixedWriteStream::Write(const void* Buffer, int64_t Count)
{
    // Cuts the write to the space left: at position 8 of a 10-byte block, writing 5 copies 2 and
    // returns 2. WriteBuffer turns that short count into EWriteError.
    const int64_t n = std::min<int64_t>(Count, size_ - pos_);
    if (n <= 0)
        return 0;
    std::memcpy(data_ + pos_, Buffer, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TFixedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? pos_ : size_;
    // Unlike the other memory streams, this one keeps the position inside the block at both ends.
    // std::clamp needs a size_ that is not negative.
    pos_ = std::clamp<int64_t>(base + Offset, 0, size_);
    return pos_;
}

int64_t TBytesStream::Read(void* Buffer, int64_t Count)
{
    int64_t n = std::min<int64_t>(Count, size_ - pos_);
    if (n <= 0)
        return 0;
    std::memcpy(Buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TBytesStream::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TBytesStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? pos_ : size_;
    pos_ = std::max<int64_t>(0, base + Offset);
    return pos_;
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode)
{
    int flags = Mode == TFileMode::fmOpenRead  ? O_RDONLY
              : Mode == TFileMode::fmCreate    ? O_RDWR | O_CREAT | O_TRUNC
              : Mode == TFileMode::fmCreateNew ? O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW
                                               : O_RDWR;
    // The permission bits matter only when the call creates the file, and the process's umask is
    // taken off them. O_CLOEXEC keeps the descriptor out of programs the process starts.
    fd_ = ::open(FileName.c_str(), flags | O_CLOEXEC, Mode == TFileMode::fmCreateNew ? 0600 : 0644);
    if (fd_ < 0)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName.c_str(), std::strerror(errno)));
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Repeats a read or write until Count bytes are moved, the end is reached or an error other
// than an interruption stops it; returns the bytes moved.
template <class Op>
int64_t TransferAll(int64_t Count, Op&& Transfer)
{
    int64_t done = 0;
    while (done < Count) {
        // Transfer gets the offset already reached and the bytes still to go, since one system
        // call may move fewer than asked. After an error the count moved so far is returned, so
        // callers notice it as a short count.
        ssize_t n = Transfer(done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    return TransferAll(Count, [&](int64_t At, size_t N) { return ::read(fd_, static_cast<char*>(Buffer) + At, N); });
}

bool ReadFileText(const std::string& FileName, std::string& Text, size_t Limit)
{
    Text.clear();
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    bool ok = true;
    while (Text.size() < Limit) {
        // Asks for no more than the limit leaves: with Limit 20000 the first read asks for 16384
        // bytes and, if that is filled, the next for 3616.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), Limit - Text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 is the end of the file and counts as success. After an error Text
            // keeps what was read before it.
            ok = n == 0;
            break;
        }
        Text.append(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count)
{
    return TransferAll(Count, [&](int64_t At, size_t N) { return ::write(fd_, static_cast<const char*>(Buffer) + At, N); });
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
    return r < 0 ? GetPosition() : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
        RaiseLastOSError();
}

namespace {

std::string FolderOf(const std::string& Name)
{
    // The slash stays in the result, so a name can be appended directly; a name without one gives
    // an empty string, meaning the current folder.
    const size_t slash = Name.rfind('/');
    return slash == std::string::npos ? std::string() : Name.substr(0, slash + 1);
}

// Follows the symbolic links from Name to the name of what they end at, which may not exist
// yet; a relative link is read from its own folder. Returns 0 or an errno (ELOOP for a cycle).
int FollowLinks(const std::string& Name, std::string& Target)
{
    Target = Name;
    for (int hop = 0; hop < 40; ++hop) {
        // A name that is missing or is not a link ends the walk with success, because the target
        // may be a file still to be created.
        struct stat st {};
        if (::lstat(Target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(Target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        // readlink cuts a long result without reporting it and adds no terminator, so a completely
        // filled buffer is taken as too long.
        if (size_t(n) >= link.size())
            return ENAMETOOLONG;
        link.resize(size_t(n));
        // An absolute link replaces the name; a relative one is joined to the link's own folder:
        // "/a/x" pointing to "b/y" becomes "/a/b/y".
        Target = link.empty() || link[0] == '/' ? link : FolderOf(Target) + link;
    }
    return ELOOP;
}

// The file systems written to while a deferred flush is in force: a folder on each.
std::mutex deferredLock;
// Both variables are guarded by deferredLock. Folders are keyed by device number, so a thousand
// files saved on one file system cost one syncfs.
int deferredScopes = 0;
std::map<dev_t, std::string> deferredFolders;

// Returns true when a deferred flush is in force, which tells the caller to skip its own fsync;
// false means the caller must flush the file itself.
bool NoteDeferred(const std::string& FileName, int Fd)
{
    std::lock_guard<std::mutex> guard(deferredLock);
    if (deferredScopes == 0)
        return false;
    struct stat st {};
    if (::fstat(Fd, &st) == 0 && !deferredFolders.count(st.st_dev)) {
        const std::string folder = FolderOf(FileName);
        deferredFolders[st.st_dev] = folder.empty() ? std::string(".") : folder;
    }
    return true;
}

}  // namespace

TDeferredFileFlush::TDeferredFileFlush()
{
    std::lock_guard<std::mutex> guard(deferredLock);
    ++deferredScopes;
}

TDeferredFileFlush::~TDeferredFileFlush()
{
    bool last;
    {
        // The lock is released before Flush is called, because Flush takes the same mutex, which
        // is not recursive.
        std::lock_guard<std::mutex> guard(deferredLock);
        last = --deferredScopes == 0;
    }
    if (last) {
        // An exception leaving a destructor would end the program, so a caller that needs to know
        // about a failed flush calls Flush itself beforehand.
        try {
            Flush();
        } catch (const Exception&) {
        }
    }
}

bool TDeferredFileFlush::Active()
{
    std::lock_guard<std::mutex> guard(deferredLock);
    return deferredScopes > 0;
}

void TDeferredFileFlush::Flush()
{
    std::map<dev_t, std::string> folders;
    {
        std::lock_guard<std::mutex> guard(deferredLock);
        // The list is taken over under the lock and flushed outside it, so other threads can go on
        // saving during a slow syncfs; what they note meanwhile waits for the next flush.
        folders.swap(deferredFolders);
    }
    std::string failed;
    int error = 0;
    for (const auto& [dev, folder] : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            // Only the first failure is remembered for the message; the remaining file systems are
            // still flushed.
            if (failed.empty()) {
                failed = folder;
                error = errno;
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (!failed.empty())
        throw EWriteError(Format("Cannot write the files in \"%s\" to the disk. %s", failed.c_str(), std::strerror(error)));
}

TSafeFileStream::TSafeFileStream(const std::string& FileName, int Mode, TLinkMode Links) : fileName_(FileName), mode_(Mode)
{
    int error = 0;
    if (Links == TLinkMode::Follow)
        error = FollowLinks(FileName, target_);
    else
        target_ = FileName;
    if (error)
        throw EFOpenError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(error)));
    // The temporary file must lie in the target's own folder, since rename cannot cross file
    // systems. For "/a/b.bmp" it is "/a/.b.bmp.", eight hex digits and ".tmp".
    const std::string folder = FolderOf(target_);
    const std::string base = target_.substr(folder.size());
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        temp_ = folder + "." + base + Format(".%08x.tmp", unsigned(rd()));
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = errno;
        // Only a name already taken is worth another random try; any other error would come back.
        if (fd_ < 0 && error != EEXIST)
            break;
    }
    if (fd_ < 0)
        throw EFOpenError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(error)));
    // The new file gets the old one's permissions, or the usual ones of a new file. A file with
    // several names is rewritten in place later, so it keeps its own.
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A rename would give this name a new inode and leave the other hard links on the old
    // contents, so such a file is rewritten in place.
    inPlace_ = exists && st.st_nlink > 1 && Links == TLinkMode::Follow;
    mode_t mode;
    if (Mode >= 0) {
        mode = mode_t(Mode) & 07777;
    } else if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // umask returns the old value only while setting a new one, so it is put back at once.
        // With a mask of 022 the new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!inPlace_)
        (void)::fchmod(fd_, mode);
}

TSafeFileStream::~TSafeFileStream()
{
    // Without a finished Commit the temporary file is removed and the target stays as it was.
    // Setting fd_ to -1 keeps the base destructor from closing it again.
    if (!committed_) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }
}

int64_t TSafeFileStream::Write(const void* Buffer, int64_t Count)
{
    const int64_t n = TFileStream::Write(Buffer, Count);
    // The first failure is kept even if the caller ignores the short count, so Commit will refuse
    // to replace the target.
    if (n < Count && !error_)
        error_ = errno ? errno : EIO;
    return n;
}

int TSafeFileStream::CopyOverTarget()
{
    // Opened without O_TRUNC, so the old contents are overwritten gradually and cut to length at
    // the end: 4 new bytes over 10 old ones leave 4 after ftruncate.
    const int out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        return errno;
    int error = 0;
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        error = errno;
    std::vector<char> buffer(size_t(1) << 16);
    int64_t total = 0;
    while (!error) {
        const int64_t n = TransferAll(int64_t(buffer.size()), [&](int64_t At, size_t N) { return ::read(fd_, buffer.data() + At, N); });
        if (n > 0 && TransferAll(n, [&](int64_t At, size_t N) { return ::write(out, buffer.data() + At, N); }) < n)
            error = errno ? errno : EIO;
        total += n;
        if (n < int64_t(buffer.size()))
            break;
    }
    if (!error && ::ftruncate(out, off_t(total)) != 0)
        error = errno;
    if (!error && mode_ >= 0)
        (void)::fchmod(out, mode_t(mode_) & 07777);
    if (!error && !NoteDeferred(target_, out) && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    return error;
}

void TSafeFileStream::Commit()
{
    if (committed_)
        return;
    // A write error recorded earlier skips the flush, the copy and the rename, and goes straight
    // to closing, removing the temporary file and raising.
    int error = error_;
    // The rewrite in place needs the new bytes on the disk first, whatever the run defers.
    if (!error && (inPlace_ || !NoteDeferred(target_, fd_)) && ::fsync(fd_) != 0)
        error = errno;
    if (!error && inPlace_) {
        error = CopyOverTarget();
        if (error) {
            // The file may be cut short: the new contents stay in the temporary file.
            ::close(fd_);
            fd_ = -1;
            // Marks the stream as finished so that the destructor does not delete the only whole
            // copy.
            committed_ = true;
            throw EWriteError(Format("Cannot write file \"%s\". %s. The new contents are kept in \"%s\".",
                                     fileName_.c_str(), std::strerror(error), temp_.c_str()));
        }
    }
    // Some file systems report a failed write only at close, so its result is checked before the
    // rename puts the new file in place.
    if (::close(fd_) != 0 && !error)
        error = errno;
    fd_ = -1;
    if (inPlace_ && !error) {
        ::unlink(temp_.c_str());
    } else if (!error && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error) {
        ::unlink(temp_.c_str());
        committed_ = true;  // nothing left to remove
        throw EWriteError(Format("Cannot write file \"%s\". %s", fileName_.c_str(), std::strerror(error)));
    }
    committed_ = true;
}

void SaveFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Write, int Mode, TLinkMode Links)
{
    TSafeFileStream f(FileName, Mode, Links);
    try {
        Write(f);
    } catch (const EStreamError&) {
        // After a failed write, Commit raises and does not publish anything. Stream errors of
        // another origin, such as a read inside the callback, pass on unchanged, and the
        // destructor removes the temporary file.
        if (f.Failed())
            f.Commit();  // raises the write's own error, naming the file
        throw;
    }
    f.Commit();
}

void TGraphic::LoadFromFile(const std::string& FileName)
{
    TFileStream f(FileName, TFileMode::fmOpenRead);
    LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& FileName)
{
    // The image is encoded into the temporary file, so an exception from SaveToStream leaves the
    // existing file untouched.
    SaveFileSafely(FileName, [&](TStream& S) { SaveToStream(S); });
}

void TGraphic::Changed()
{
    // Set before the call so that the handler already sees the graphic as modified.
    Modified = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::Progress(TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R, const std::string& Msg)
{
    if (OnProgress)
        OnProgress(Stage, PercentDone, RedrawNow, R, Msg);
}

}  // namespace kv
