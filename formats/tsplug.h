// TSPlug: the host of image plug-ins, which decode further file types. A plug-in is a shared
// library with the C interface of formats/susieapi.h; the host never loads one into the
// editor. Each accepted plug-in lives in a helper process of its own (korvelle-plughost),
// which loads it and answers the host's questions over a pipe, within a time limit for each
// question and a memory limit for the process. A plug-in that crashes, hangs or answers
// nonsense costs one failed load: its helper is ended and started again when next needed.
// Every value a plug-in hands back is checked before it is used. A host belongs to the thread
// that made it (the helpers end with that thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "raster/dib.h"

namespace kv {

// ---------------------------------------------------------------------------
// The bitmap a plug-in answers: a header block and a block of pixel rows.

// What the header says, once checked against both blocks.
struct TPlugInPicture {
    int Width = 0;
    int Height = 0;           // rows, positive
    bool TopDown = false;     // the header's height was negative
    int BitCount = 0;         // 1, 4, 8, 16, 24 or 32
    uint32_t Compression = 0; // BI_RGB, BI_RLE8, BI_RLE4 or BI_BITFIELDS
    bool Green6 = false;      // 16 bits: 5-6-5 rather than 5-5-5
    int ColorCount = 0;       // colour-table entries present (8 bits or less)
    size_t TableOffset = 0;   // where the table starts in the header block
    int64_t RowBytes = 0;     // bytes of one stored row
    uint64_t BitsUsed = 0;    // bytes of the pixel block the image takes
    int TargetBitCount = 0;   // the result's depth: 32 bits become 24, 15 and 16 become 16 (5-6-5)
};

// Checks a plug-in's header block of InfoSize bytes against itself and against a pixel block
// of BitsSize bytes: the header and its colour table lie within the header block, the sides
// are positive and within the reader budget (CheckReaderPixels), the depth and compression
// are known, and the rows fit in the pixel block. Raises EInvalidGraphic with what is wrong.
TPlugInPicture CheckPlugInPicture(const uint8_t* Info, size_t InfoSize, uint64_t BitsSize);
// True when the pixel block is already the result's store: bottom-up rows of the same depth,
// so the rows can go straight into the bitmap's store.
bool PlugInPictureIsStore(const TPlugInPicture& Picture);
// Sizes Bitmap for the checked picture and fills its colour table (entries the header block
// lacks are black).
void PreparePlugInBitmap(const TPlugInPicture& Picture, const uint8_t* Info, TDIB& Bitmap);
// Prepares Bitmap and converts the pixel block (Picture.BitsUsed bytes at Bits) into it.
void PlugInPictureToDIB(const TPlugInPicture& Picture, const uint8_t* Info, const uint8_t* Bits, TDIB& Bitmap);

// ---------------------------------------------------------------------------

struct TPlugProcess;

// One accepted plug-in.
struct TPlug {
    TPlug();
    ~TPlug();
    std::string Path;          // the library's full path
    std::string Version;       // the API version text ("00IN")
    std::string Description;
    std::string Patterns;      // extension patterns joined by ";", upper case
    std::string Names;         // their format names joined by ";"
    bool HasIsSupported = false;
    bool HasGetPicture = false;
    bool HasGetPictureInfo = false;  // looked up, never called
    bool HasGetPreview = false;      // looked up, never called
    std::unique_ptr<TPlugProcess> Process;
};

class TSusiePlugIn {
public:
    TSusiePlugIn();
    virtual ~TSusiePlugIn();
    TSusiePlugIn(const TSusiePlugIn&) = delete;
    TSusiePlugIn& operator=(const TSusiePlugIn&) = delete;

    // Loads every library matching the mask (a folder and a file pattern with "*" and "?",
    // compared without regard to case, e.g. "plugins/*.spi") that is not loaded yet, in name
    // order; returns how many this call accepted.
    virtual int LoadPlugins(const std::string& FileMask);
    // Ends every plug-in's helper and empties the list.
    virtual void UnloadPlugins();
    // Plug-in N in load order, or null.
    virtual const TPlug* GetPlugin(int N) const;
    // Decodes the file through the first plug-in in load order that accepts it and decodes
    // it. False (and the reason in GetLastError) when Bitmap is null or none succeeded;
    // raises EFOpenError when the file cannot be opened.
    virtual bool LoadPicture(const std::string& FileName, TDIB* Bitmap);
    // The same for bytes in memory: the plug-ins see the first bytes of Data; the decode is
    // of the file FileName, or of the bytes themselves when FileName is empty.
    virtual bool LoadPictureFromMemory(const uint8_t* Data, int64_t Size, TDIB* Bitmap, const std::string& FileName);
    // LoadPictureFromMemory of the stream's first Size bytes without a file name.
    virtual bool LoadPictureFromStream(TMemoryStream& Stream, int64_t Size, TDIB* Bitmap);

    // The index of the plug-in loaded from exactly this path, -1 when none.
    int IndexOfPlugin(const std::string& Path) const;
    int GetCount() const { return int(plugs_.size()); }
    // For every plug-in's pattern and name pair "Name (pattern)|pattern", pairs joined by "|".
    const std::string& GetFilter() const { return filter_; }
    // Why the last load or decode failed (empty after a success).
    const std::string& GetLastError() const { return lastError_; }

    // Progress a plug-in reports while it decodes (Num of Denom; only 0 <= Num <= Denom).
    std::function<void(TSusiePlugIn* Sender, int Num, int Denom)> OnWorking;

    // The helper program; empty: "korvelle-plughost" in the executable's folder.
    std::string HelperPath;
    // Each question to a plug-in, and each decode, must be answered within this time.
    int TimeLimitMs = 20000;
    // The address space of a helper process (not limited in sanitizer builds); 0: no limit.
    int64_t MemoryLimit = int64_t(4) << 30;

private:
    bool StartProcess(TPlug& Plug, std::string& Error);
    bool StartAndLoad(TPlug& Plug, std::vector<uint8_t>& Answer, std::string& Error);
    bool ReadAnswer(TPlugProcess& P, uint32_t Tag, uint64_t MaxLength, std::vector<uint8_t>& Payload, int64_t Deadline,
                    std::string& Error);
    bool Decode(TPlug& Plug, const std::string& FileName, const uint8_t* Head, const uint8_t* Data, int64_t Size,
                TDIB& Bitmap, bool& Accepted, std::string& Error);
    bool DecodeAll(const std::string& FileName, const uint8_t* Head, const uint8_t* Data, int64_t Size, TDIB& Bitmap,
                   const std::string& Shown);

    std::vector<std::unique_ptr<TPlug>> plugs_;
    std::string filter_;
    std::string lastError_;
    // One decode at a time: the open dialog's preview decodes on a worker thread.
    std::mutex decodeLock_;
};

// The one plug-in host, made by InitFileTypes (formats/filefilters.h); null before and after.
extern std::unique_ptr<TSusiePlugIn> SusiePlugIns;

// The picture class of every plug-in file type: a bitmap that the plug-in host decodes.
class TSusieGraphic : public TDIB {
public:
    // Decodes through SusiePlugIns; raises EInvalidGraphic with the host's reason when no
    // plug-in decodes the file (or no host exists).
    void LoadFromFile(const std::string& FileName) override;
};

}  // namespace kv
