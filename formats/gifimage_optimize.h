// GIFImage colour-table optimiser: one shared global table of the colours the frames use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/gifimage.h"

namespace kv {

// Usage of one table entry.
struct TUsageRecord {
    uint32_t Uses = 0;
    int32_t OldIndex = 0;
    int32_t NewIndex = 256;  // 256: not yet assigned
    uint32_t Color = 0;      // red in the low byte
    TUsageRecord* MergedInto = nullptr;
};

class THistogram {
public:
    explicit THistogram(TGIFColorMap& ATable);
    // Counts a frame's pixels (out-of-table indices become 0 with a warning); true when the
    // frame's transparent index occurs in its pixels.
    bool CountFrame(TGIFSubImage& Frame);
    // Drops the entries no pixel uses; the new count.
    int Prune();
    void Remap(bool UseTransparency, uint8_t NewTransparentIndex);

    int Count;
    TGIFColorMap* Table;
    std::vector<TGIFSubImage*> Frames;
    std::vector<TUsageRecord> Entries;
    std::vector<TUsageRecord*> Order;
};

class TColorMapOptimizer {
public:
    explicit TColorMapOptimizer(TGIFImage& AImage) : Image(&AImage) {}
    // False, leaving the colours and pixels as they were, when the used colours do not fit
    // one table of 256 entries (255 and a transparent one) and would have to be merged.
    bool Optimize();

private:
    void Analyze();
    void MergeDuplicates();
    bool AssignIndexes();
    void ReplaceTables();

    TGIFImage* Image;
    std::vector<std::unique_ptr<THistogram>> Histograms;
    std::vector<TUsageRecord*> Merged;
    std::array<uint8_t, 768> NewTable{};
    int FinalCount = 0;
    bool UseTransparency = false;
    uint8_t NewTransparentIndex = 0;
};

}  // namespace kv
