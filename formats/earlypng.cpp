// The early PNG read: one job on the process's workers, its file's size and time kept to see
// whether the file the open asks for is still the one read.
#include "formats/earlypng.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "formats/filefilters.h"
#include "formats/filetypes.h"
#include "platform/workers.h"

namespace kv {

namespace {

struct TFileStamp {
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type Time{};
    bool operator==(const TFileStamp&) const = default;
};

// False when the file cannot be looked at or is no regular file (a pipe would block the start).
bool StampOf(const std::string& FileName, TFileStamp& Stamp)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return false;
    Stamp.Size = std::filesystem::file_size(FileName, ec);
    if (ec)
        return false;
    Stamp.Time = std::filesystem::last_write_time(FileName, ec);
    return !ec;
}

struct TEarlyRead {
    std::string FileName;
    TFileStamp Stamp;
    bool AllowSwap = true;
    std::unique_ptr<TGLDPNG> Png;  // written by the job; read after Jobs.Wait
    TJobGroup Jobs;                // last, so that it ends before the rest goes
};

std::mutex earlyMutex;
std::unique_ptr<TEarlyRead> early;

// The read begun, taken out of its slot.
std::unique_ptr<TEarlyRead> TakeSlot()
{
    std::lock_guard<std::mutex> lock(earlyMutex);
    return std::move(early);
}

}  // namespace

std::unique_ptr<TGLDPNG> ReadLayerPng(const std::string& FileName, bool AllowSwap)
{
    auto png = std::make_unique<TGLDPNG>();
    png->HighColorFromSBit = true;
    png->GetImageBitmap()->SetAllowSwap(AllowSwap);
    png->LoadFromFile(FileName);
    return png;
}

void BeginEarlyPngRead(const std::string& FileName)
{
    DropEarlyPngRead();
    auto read = std::make_unique<TEarlyRead>();
    read->FileName = FileName;
    read->AllowSwap = ReadLayerAllowSwap;
    if (!StampOf(FileName, read->Stamp))
        return;
    const TFileType* type = SniffFileType(FileName);
    if (!type || !type->Is(TFileTypeId::Png))
        return;
    TEarlyRead* r = read.get();
    r->Jobs.Add([r] { r->Png = ReadLayerPng(r->FileName, r->AllowSwap); });
    std::lock_guard<std::mutex> lock(earlyMutex);
    early = std::move(read);
}

std::unique_ptr<TGLDPNG> TakeEarlyPngRead(const std::string& FileName, bool AllowSwap)
{
    std::unique_ptr<TEarlyRead> read;
    {
        std::lock_guard<std::mutex> lock(earlyMutex);
        if (!early || early->FileName != FileName || early->AllowSwap != AllowSwap)
            return nullptr;
        read = std::move(early);
    }
    try {
        read->Jobs.Wait();
    } catch (...) {
        return nullptr;  // read again by the caller, which reports the error
    }
    TFileStamp now;
    if (!StampOf(FileName, now) || !(now == read->Stamp))
        return nullptr;
    return std::move(read->Png);
}

void DropEarlyPngRead()
{
    // The group ends first: a read not begun is dropped, one running is waited for, and an
    // error of it is nobody's.
    TakeSlot().reset();
}

}  // namespace kv
