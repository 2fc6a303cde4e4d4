// Icon and cursor files (.ico, .cur) and animated cursors (.ani).
//
// An icon file is a 6-byte header, one 16-byte directory entry per image and the images:
// each either a DIB (info header, colour table, XOR rows, 1-bit AND rows, at double height)
// or a PNG stream, which is decoded through the PNG codec. The one-image routines read and
// write a surface; TIcoList holds the images of a whole file, and keeps the bytes of entries
// this program cannot decode so that writing the file back loses none of them.
//
// An animated cursor is a RIFF "ACON" form with an "anih" header, optional step sequence and
// rates, optional INFO texts and a "fram" list of "icon" chunks, each a one-image ICO or CUR.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/saveoption.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

KV_EXCEPTION(EIconError, EInvalidGraphic);

// The text of every damaged icon, cursor or animated-cursor file.
constexpr const char* UnknownFormatText = "Unknown format";

// True when the extension (leading dot optional) is not "ico", whatever its case: such files
// are written as cursors (resource type 2).
bool IsCursorExt(const std::string& Ext);

// The header and one directory entry of an icon file, as stored.
struct TIconDirEntry {
    static constexpr size_t ByteSize = 16;
    uint8_t Width = 0;       // 0 is 256
    uint8_t Height = 0;
    uint8_t ColorCount = 0;
    uint8_t Reserved = 0;
    uint16_t Planes = 0;     // cursors: hot spot x
    uint16_t BitCount = 0;   // cursors: hot spot y
    uint32_t BytesInRes = 0;
    uint32_t ImageOffset = 0;
};
struct TIconHeader {
    static constexpr size_t ByteSize = 6;
    uint16_t Reserved = 0;
    uint16_t Type = 1;       // 1 icon, 2 cursor
    uint16_t Count = 0;
};
TIconDirEntry ReadIconDirEntry(const uint8_t* Data, size_t Size);
void WriteIconDirEntry(const TIconDirEntry& E, uint8_t* Data, size_t Size);
// The header of an icon (or, with Cursor, a cursor) file and its entries, as stored.
std::vector<uint8_t> IconDirectoryBytes(bool Cursor, const std::vector<TIconDirEntry>& Entries);

// What the directory and the image's own header say about one image of a file.
struct TIconImageInfo {
    int Width = 0;
    int Height = 0;
    int BitCount = 0;
    bool Png = false;
    TIconDirEntry Entry;
};

// The checked directory of an icon file held in memory: the header is valid, and every
// entry's bytes lie inside the file.
struct TIconDirectory {
    TIconHeader Header;
    std::vector<TIconDirEntry> Entries;
};
// Raises EIconError ("Unknown format") for anything else. Data holds the file's first Size
// bytes (at least its directory) of a file of FileSize bytes.
TIconDirectory ReadIconDirectory(const uint8_t* Data, size_t Size, uint64_t FileSize);
TIconDirectory ReadIconDirectory(const uint8_t* Data, size_t Size);
// Width, height and bit count of an entry from its DIB info header or PNG header: of the
// entry's own bytes, or of an entry of a file held in memory.
TIconImageInfo GetEntryImageInfo(const uint8_t* Data, size_t Size);
TIconImageInfo GetIconImageInfo(const uint8_t* Data, size_t Size, const TIconDirEntry& Entry);
// Decodes the bytes of one entry (a DIB or a PNG stream) as LoadIconFromStream does.
void DecodeIconEntry(TDIBSurface& Surface, const uint8_t* Data, size_t Size, TPixelKey& Transparent, bool WithAlpha,
                     bool* Is32);
// The rest of Stream, read whole for the icon and cursor readers; EIconError ("Unknown format")
// for more than one stored image may hold.
std::vector<uint8_t> ReadIconStreamBytes(TStream& Stream);

// Reads one image of an icon or cursor file into Surface. A stream starting with "BM" is read
// as a BMP (Transparent becomes -1). Otherwise, with Chooser and several images, the chooser
// picks one; else image 0. Transparent is in: the preferred transparent colour (0x00BBGGRR),
// out: the transparent pixel value or -1. IconAlpha, when given, says whether the image was
// a 32-bit entry; Option receives ImageIndex and the hot spot.
void LoadIconFile(TDIBSurface& Surface, TStream& Stream, bool Chooser, TPixelKey& Transparent, bool WithAlpha,
                  bool* IconAlpha, TSaveOption& Option);
// Reads image Index of an icon or cursor file. With WithAlpha (or a 1-bit image) the AND mask
// comes as an alpha plane; else it becomes a transparent pixel value as LoadIconFile says.
// 32-bit and PNG entries always bring an alpha plane and set *Is32.
void LoadIconFromStream(TDIBSurface& Surface, TStream& Stream, int Index, TPixelKey& Transparent, bool WithAlpha,
                        bool* Is32, TPoint* HotSpot);
// The same on a file held in memory.
void LoadIconFromBytes(TDIBSurface& Surface, const uint8_t* Data, size_t Size, int Index, TPixelKey& Transparent,
                       bool WithAlpha, bool* Is32, TPoint* HotSpot);
// The preview of one image for the chooser.
void PreviewIconChoice(TDIBSurface& Image, const uint8_t* Data, size_t Size, int Index);

// Writes Surface as a one-image ICO (or CUR with Cursor). Transparent (a pixel value, -1 for
// none) takes precedence over Alpha; Alpha32 writes a 32-bit entry with alpha. A side above
// 256 raises EIconError: the directory cannot hold it.
void SaveIconToStream(const TDIBSurface& Surface, TStream& Stream, bool Cursor, TPixelKey Transparent,
                      const TDIBSurface* Alpha, bool Alpha32, const TPoint* HotSpot);

// ---------------------------------------------------------------------------

// One image of an icon file.
class TIcoData {
public:
    virtual ~TIcoData() = default;
    std::unique_ptr<TDIBSurface> Image = std::make_unique<TDIBSurface>();
    TPoint HotSpot{0, 0};
    bool Alpha32 = false;  // read from, or to be written as, a 32-bit entry
    // The entry's own bytes and directory fields, kept for entries that are not DIBs (PNG
    // streams and what cannot be decoded); written back unchanged while RawData is not empty.
    // Whoever puts another picture into Image empties RawData.
    std::vector<uint8_t> RawData;
    TIconDirEntry RawEntry;

    int GetBitCount() const;
    int GetWidth() const;
    int GetHeight() const;
};

class TIcoList {
public:
    TIcoList() = default;
    TIcoList(const TIcoList&) = delete;
    TIcoList& operator=(const TIcoList&) = delete;
    virtual ~TIcoList() = default;

    int GetCount() const { return int(items_.size()); }
    TIcoData* GetItem(int Index) const;
    TIcoData* Add();
    void Delete(int Index);
    virtual void Clear();
    // Takes the items out without freeing them (the list is being rebuilt).
    std::vector<std::unique_ptr<TIcoData>> Release();
    void Adopt(std::unique_ptr<TIcoData> Item);

    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(TStream& Stream);
    // Writes through a temporary file renamed over FileName; cursors by IsCursorExt.
    void SaveToFile(const std::string& FileName) const;
    void SaveToStream(TStream& Stream, bool Cursor) const;
    // Shows the icon save dialog for the list (ExecuteIcoList); true when the user pressed OK.
    bool Execute(const std::string& Ext);

    // The image the document being saved came from; -1 when it is no longer in the list.
    int MarkedIndex = 0;
    int FileType = 1;  // the type of the file read (1 icon, 2 cursor)

protected:
    std::vector<std::unique_ptr<TIcoData>> items_;
};

// The icon save dialog: installed by the dialog library; without one (no display) the list
// is kept as it is and the answer is OK.
using TIcoListDialog = std::function<bool(TIcoList& List, const std::string& Ext)>;
void SetIcoListDialog(TIcoListDialog Dialog);
// Shows the dialog for List; true when the user pressed OK.
bool ExecuteIcoList(TIcoList& List, const std::string& Ext);

// ---------------------------------------------------------------------------

// One image of an animated cursor.
class TAniIcon : public TIcoData {
public:
    TPixelKey TransparentColor = NoPixelValue;
};

// The 36-byte "anih" header.
struct TAniHeader {
    static constexpr size_t ByteSize = 36;
    uint32_t HeaderSize = 36;
    uint32_t Frames = 0;
    uint32_t Steps = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t BitCount = 0;
    uint32_t Planes = 0;
    uint32_t DefaultRate = 0;
    uint32_t Flags = 0;  // bit 0: images are ICO/CUR resources; bit 1: a sequence is present
};

class TAniList {
public:
    TAniList() = default;
    TAniList(const TAniList&) = delete;
    TAniList& operator=(const TAniList&) = delete;

    int GetCount() const { return int(items_.size()); }
    TAniIcon* GetItem(int Index) const;
    TAniIcon* AddIcon();
    void Clear();

    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(TStream& Stream);
    void LoadFromBytes(const uint8_t* Data, size_t Size);
    void SaveToFile(const std::string& FileName) const;
    void SaveToStream(TStream& Stream) const;

    bool HasSequence() const;
    bool HasRates() const;
    bool SameImageFormats() const;

    TAniHeader Header;
    std::vector<int32_t> Sequence;
    std::vector<int32_t> Rates;
    std::string Copyright;  // "ICOP"
    std::string Title;      // "INAM"
    std::string Artist;     // "IART"
    std::vector<uint8_t> Junk;

private:
    struct TReader;
    std::vector<std::unique_ptr<TAniIcon>> items_;
};

}  // namespace kv
