// What the files of the native records share about pixel blocks: a surface's rows pinned for a
// worker, the inflation and packing of row blocks, and the hand-over of blocks to the workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "document/cgs.h"
#include "raster/dib.h"

namespace kv {

class TMemoryStream;
class TStream;

// A surface's rows as a worker thread reads or writes them: their addresses, fetched while
// the store is pinned, so that the job touches no bitmap.
struct TPinnedRows {
    TRowsInUse Hold;
    uint8_t* Top = nullptr;  // image row y is at Top + y * Step
    int64_t Step = 0;
    int64_t Row = 0;   // bytes a row
    size_t Used = 0;   // bytes of pixels a row
    int Height = 0;
};
TPinnedRows WritableRows(TDIBSurface& Surface);
TPinnedRows ReadableRows(const TDIBSurface& Surface);

// Whether a load or save has more in work than it keeps at once: more than 16 frames, or more
// than 256 MB of pixels unless one frame holds them. Enough to keep the workers busy, few
// enough that the pinned stores stay within the mapped budget.
bool TooMuchInWork(size_t Frames, int64_t PixelBytes);

// How an inflation of rows ended.
enum class TRowsRead { Unread, Exact, Broken, NoMemory };

// Inflates one zlib stream of rows in row form into Rows: the stream must hold exactly the
// image's rows and end there. It inflates a band of rows at a time into Band, a buffer of
// about 2 MB that stays in the cache while its rows are summed and copied out (the image's
// rows run bottom up, the stream's top down): large enough that zlib's copy of its window at
// the end of each call costs little, small enough for the cache.
TRowsRead InflateRows(const uint8_t* Data, int64_t Size, const TPinnedRows& Rows, std::vector<uint8_t>& Band);
void RaiseRowsRead(TRowsRead Result);

// A row block as the file holds it: its size, then one zlib stream at level 1 of the rows, top
// row first, the bytes after each row's pixels zero. The rows are fed to the compressor where
// they lie.
std::vector<uint8_t> PackRowBlock(const TPinnedRows& Rows);
bool IsEmptyBlock(const TDIBSurface* Source);
// The block of a surface (an empty surface has an empty block).
std::vector<uint8_t> PackSurface(const TDIBSurface* Source);

// Decodes a JPEG block into Target (already sized); raises the "FileBroken" text when it cannot.
void ReadJpeg(const uint8_t* Data, int64_t Size, TDIBSurface& Target);

// The version whose fields a layer record has: the header's inside a document; a layer read
// outside one reads every field.
int RecordVersion(const TCustomLayer& Layer, const TFrameListHeader& Header);

// Whether a load is in progress, and its inflation buffer (null outside a load), kept from
// block to block so that its pages are touched once per load.
bool NativeLoadInProgress();
std::vector<uint8_t>* NativeLoadBuffer();

// Hands a row block to the batch of the stack being read, when one is current: true then, and
// the batch takes Bytes (which holds Data, when given) over.
bool QueueRowBlock(const uint8_t* Data, int64_t Size, TDIBSurface& Target, std::unique_ptr<TMemoryStream>& Bytes);
// Hands the block of Source to the frames written ahead, when they write to Stream, or leaves
// it out while TSkipBlockWrites holds Stream: true then.
bool QueueBlockWrite(TStream& Stream, const TDIBSurface* Source);

// Reads Count layers on top of the stack's layers, each through Read(Layer, I). Inside a load,
// and when Batched, the layers' row blocks are inflated by the worker threads while the records
// after them are read. A layer whose read fails is taken out (a partly read layer holds no
// sound pixels), with the layers read after it. While frames are read ahead, the stack hands
// its blocks in work and the making of its composite over to the read-ahead: true then.
bool ReadLayers(TFastLayerList& Stack, int64_t Count, bool Batched,
                const std::function<void(TFastLayer& Layer, int64_t I)>& Read);
// Makes the stack's composite once its layers are read whole.
void FinishStack(TFastLayerList& Stack);

}  // namespace kv
