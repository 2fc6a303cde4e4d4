// The base classes of the object model: persistent objects, streams (memory, file, bytes,
// safe saves) and the graphic base class with the virtual slots the image classes override.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/globalmem.h"
#include "platform/types.h"

namespace kv {

class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Copies Source into this object; the base raises EConvertError ("cannot assign").
    virtual void Assign(const TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest) const;
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to Count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Writes Count bytes; returns how many were written.
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(int64_t NewSize);

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    int64_t GetSize();
    // Bytes between the position and the end.
    int64_t Remaining() { return GetSize() - GetPosition(); }

    // Exactly Count bytes or EReadError / EWriteError.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes (0: from the start to the end of Source).
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A growable block of memory addressed as a stream.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    int64_t Size() const { return static_cast<int64_t>(data_.size()); }
    void Clear();
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    std::vector<uint8_t>& Bytes() { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

// A read-only stream over bytes it does not own.
class TBytesStream : public TStream {
public:
    TBytesStream(const void* Data, int64_t Size) : data_(static_cast<const uint8_t*>(Data)), size_(Size) {}
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;  // raises EWriteError
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t pos_ = 0;
};

// A write-only stream into a fixed block of memory it does not own; writes past its end are cut.
class TFixedWriteStream : public TStream {
public:
    TFixedWriteStream(void* Data, int64_t Size) : data_(static_cast<uint8_t*>(Data)), size_(Size) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    uint8_t* data_;
    int64_t size_;
    int64_t pos_ = 0;
};

// fmCreateNew makes a new file readable and writable by its owner only; it fails when the name
// exists already (a link included) instead of following or truncating it.
enum class TFileMode { fmOpenRead, fmCreate, fmOpenReadWrite, fmCreateNew };

class TFileStream : public TStream {
public:
    // Raises EFOpenError with the file name when the file cannot be opened.
    TFileStream(const std::string& FileName, TFileMode Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

protected:
    TFileStream() = default;
    int fd_ = -1;
};

// Reads a file, or its first Limit bytes, into Text without raising: false when it cannot be
// opened or read. For small files read at start, which need neither streams nor exceptions.
bool ReadFileText(const std::string& FileName, std::string& Text, size_t Limit = SIZE_MAX);

// The safe way to write a file the user named: the bytes go to a new hidden file beside the
// target (".name.XXXXXXXX.tmp", created exclusively), and Commit flushes it to the disk and
// renames it over the target, which keeps the target's permissions (or takes those of a new
// file), or gets Mode when one is given. Until Commit succeeds the target is untouched; a
// stream destroyed without Commit removes its temporary file. A symbolic link is followed to
// the file it names (which may not exist yet): that file is replaced and the link stays. A
// file with more than one hard link keeps its inode: once the new bytes are flushed in the
// temporary file, Commit copies them over the file's own contents. Errors name the file asked
// for, never the temporary file, except when a rewrite in place failed halfway: the temporary
// file then holds the only whole copy and is kept. With TLinkMode::Replace (private work files,
// where a link planted under the name must lead nowhere) whatever has the name is replaced by
// the rename, a link included, and nothing is followed or rewritten in place.
enum class TLinkMode { Follow, Replace };

class TSafeFileStream : public TFileStream {
public:
    explicit TSafeFileStream(const std::string& FileName, int Mode = -1,
                             TLinkMode Links = TLinkMode::Follow);  // EFOpenError
    ~TSafeFileStream() override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    // Raises EWriteError when any write failed or the flush or rename fails.
    void Commit();
    // True once a write failed (Commit then raises, naming the file and the system's reason).
    bool Failed() const { return error_ != 0; }
    const std::string& GetFileName() const { return fileName_; }

private:
    int CopyOverTarget();  // the hard-linked case of Commit; returns 0 or an errno

    std::string fileName_;
    std::string target_;  // fileName_ with its symbolic links followed
    std::string temp_;
    int mode_ = -1;
    int error_ = 0;  // the first write error's errno
    bool inPlace_ = false;  // the target has several hard links
    bool committed_ = false;
};

// Writes a file through a TSafeFileStream: Write fills the stream, then it is committed.
void SaveFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Write, int Mode = -1,
                    TLinkMode Links = TLinkMode::Follow);

// While one exists, the safe writers of the process skip their flush to the disk per file:
// each save still goes through its temporary file and a rename, so a reader finds the old file
// or the whole new one, and the flush is paid once for every file system written to, by Flush
// or when the last one ends. For runs that write many files (scripts, batch conversions).
class TDeferredFileFlush {
public:
    TDeferredFileFlush();
    ~TDeferredFileFlush();  // flushes what is left, ignoring errors
    TDeferredFileFlush(const TDeferredFileFlush&) = delete;
    TDeferredFileFlush& operator=(const TDeferredFileFlush&) = delete;
    // Flushes every file system written to since the last flush; raises EWriteError naming a
    // folder whose file system could not be flushed.
    static void Flush();
    // True while a deferred flush is in force.
    static bool Active();
};

// A handle of a palette in the palette cache; 0 is none.
using HPALETTE = uintptr_t;

enum class TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TProgressStage Stage, int PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;

// The abstract graphic. Drawing to a device is the user interface's job; the
// image classes only hand out their rows.
class TGraphic : public TPersistent {
public:
    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWidth(int Value) = 0;
    virtual void SetHeight(int Value) = 0;
    virtual HPALETTE GetPalette() { return 0; }
    virtual void SetPalette(HPALETTE) {}
    virtual bool GetTransparent() const { return transparent_; }
    virtual void SetTransparent(bool Value) { transparent_ = Value; }
    virtual void ReadData(TStream& Stream) = 0;
    virtual void WriteData(TStream& Stream) const = 0;
    virtual void LoadFromFile(const std::string& FileName);
    virtual void SaveToFile(const std::string& FileName);
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) const = 0;
    virtual void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette) = 0;
    virtual void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) const = 0;

    bool Empty() const { return GetEmpty(); }
    bool Modified = false;
    bool PaletteModified = false;
    std::function<void(TGraphic*)> OnChange;
    TProgressEvent OnProgress;

protected:
    virtual void Changed();
    void Progress(TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R, const std::string& Msg);

private:
    bool transparent_ = false;
};

}  // namespace kv
