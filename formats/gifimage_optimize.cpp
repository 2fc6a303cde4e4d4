// GIFImage colour-table optimiser: counts the use of every entry of every table, merges
// equal colours and gives all frames one global table of the used colours.
#include "formats/gifimage_optimize.h"

#include <algorithm>

#include "formats/gifimage_paint.h"
#include "formats/gifimage_private.h"

namespace kv {

// Replaces the colour tables of an image with one global table that holds the colours its pixels
// use, in order of falling use. Optimize drives the work: Analyze builds one histogram for the
// frames that share the global table and one for each frame with its own, then equal colours are
// merged, indexes assigned, tables replaced and pixels rewritten. The stages share the usage
// records: Order and Merged hold pointers into Entries, so Entries must not be resized after the
// constructor. Colours are copied into the records, which lets Remap run after the old tables are
// gone.
THistogram::THistogram(TGIFColorMap& ATable) : Count(ATable.GetCount()), Table(&ATable)
{
    Entries.resize(size_t(Count));
    for (int i = 0; i < Count; ++i) {
        const TGIFRGB& e = ATable.Entry(i);
        Entries[size_t(i)].OldIndex = i;
        Entries[size_t(i)].Color = MakeGIFColor(e.Red, e.Green, e.Blue);
        Order.push_back(&Entries[size_t(i)]);
    }
}

bool THistogram::CountFrame(TGIFSubImage& Frame)
{
    if (Frame.HasNoPixels())
        return false;
    Frames.push_back(&Frame);
    const bool transparent = Frame.IsTransparent() && Frame.GetGraphicControl();
    const int t = transparent ? Frame.GetGraphicControl()->TransparentIndex() : -1;
    bool used = false;
    for (uint8_t& px : Frame.Data) {
        // The transparent index is tested before the range check, so it may lie outside the table,
        // and its pixels do not count as a use of a colour.
        if (px == t) {
            used = true;
            continue;
        }
        if (px >= Count) {
            px = 0;
            Frame.ReportWarning("Color not in color table");
        }
        // With an empty table the pixel has just become 0, and Entries has no element to count it
        // in.
        if (Count == 0)
            continue;
        if (++Entries[px].Uses >= 2147483647u)
            break;
    }
    if (transparent && !used) {
        Frame.GetGraphicControl()->SetTransparentIndex(0);
        Frame.GetGraphicControl()->SetTransparentFlag(false);
    }
    return used;
}

int THistogram::Prune()
{
    // Sorting by falling use puts unused entries last, so Order can be cut at the first zero: uses
    // 4, 0, 9 leave 9, 4. Entries itself stays whole.
    std::sort(Order.begin(), Order.end(), [](const TUsageRecord* A, const TUsageRecord* B) { return A->Uses > B->Uses; });
    int n = 0;
    while (n < int(Order.size()) && Order[size_t(n)]->Uses > 0)
        ++n;
    Order.resize(size_t(n));
    Count = n;
    return n;
}

void THistogram::Remap(bool UseTransparency, uint8_t NewTransparentIndex)
{
    std::array<uint8_t, 256> map{};
    for (const TUsageRecord* r : Order)
        map[size_t(r->OldIndex)] = uint8_t(r->NewIndex);
    for (TGIFSubImage* f : Frames) {
        const bool transparent = UseTransparency && f->IsTransparent() && f->GetGraphicControl();
        // -1 equals no uint8_t pixel, so an opaque frame goes through the map alone.
        const int t = transparent ? f->GetGraphicControl()->TransparentIndex() : -1;
        for (uint8_t& px : f->Data)
            px = px == t ? NewTransparentIndex : map[px];
        if (transparent)
            f->GetGraphicControl()->Block[4] = NewTransparentIndex;
    }
}

void TColorMapOptimizer::Analyze()
{
    UseTransparency = false;
    TGIFColorMap& global = Image->GlobalTable();
    if (global.GetCount() > 0) {
        auto h = std::make_unique<THistogram>(global);
        for (int i = 0; i < Image->Images.GetCount(); ++i) {
            TGIFSubImage& f = *Image->Images.GetImage(i);
            // CountFrame stands left of the || so that it still runs for the later frames once
            // UseTransparency is true.
            if (!f.HasNoPixels() && f.ColorMap.GetCount() == 0)
                UseTransparency = h->CountFrame(f) || UseTransparency;
        }
        if (!h->Frames.empty())
            Histograms.push_back(std::move(h));
    }
    for (int i = 0; i < Image->Images.GetCount(); ++i) {
        TGIFSubImage& f = *Image->Images.GetImage(i);
        if (!f.HasNoPixels() && f.ColorMap.GetCount() > 0) {
            auto h = std::make_unique<THistogram>(f.ColorMap);
            UseTransparency = h->CountFrame(f) || UseTransparency;
            Histograms.push_back(std::move(h));
        }
    }
}

void TColorMapOptimizer::MergeDuplicates()
{
    // Equal colours become neighbours, so one pass finds them: two records with 5 and 3 uses end
    // as 8 and 0, the second pointing to the first.
    std::stable_sort(Merged.begin(), Merged.end(), [](const TUsageRecord* A, const TUsageRecord* B) { return A->Color > B->Color; });
    TUsageRecord* first = nullptr;
    for (TUsageRecord* r : Merged) {
        if (first && r->Color == first->Color) {
            first->Uses += r->Uses;
            r->Uses = 0;
            r->MergedInto = first;
        } else
            first = r;
    }
}

bool TColorMapOptimizer::AssignIndexes()
{
    std::stable_sort(Merged.begin(), Merged.end(), [](const TUsageRecord* A, const TUsageRecord* B) { return A->Uses > B->Uses; });
    int distinct = 0;
    for (const TUsageRecord* r : Merged)
        distinct += r->Uses > 0 ? 1 : 0;
    // Every used colour must keep its own entry; merging colours would change the image.
    if (distinct > (UseTransparency ? 255 : 256))
        return false;
    FinalCount = distinct;
    for (int i = 0; i < FinalCount; ++i) {
        TUsageRecord* r = Merged[size_t(i)];
        r->NewIndex = i;
        NewTable[size_t(i) * 3] = uint8_t(r->Color);
        NewTable[size_t(i) * 3 + 1] = uint8_t(r->Color >> 8);
        NewTable[size_t(i) * 3 + 2] = uint8_t(r->Color >> 16);
    }
    // Prune has removed the unused entries, so a record with zero uses here is a duplicate, and
    // the record it was merged into got its index in the loop above.
    for (size_t i = size_t(FinalCount); i < Merged.size(); ++i) {
        TUsageRecord* r = Merged[i];
        if (r->Uses == 0 && r->MergedInto)
            r->NewIndex = r->MergedInto->NewIndex;
    }
    if (UseTransparency) {
        // The transparent entry follows the colours: after 255 colours it takes index 255, whose
        // three bytes end at 767, the last of NewTable.
        NewTransparentIndex = uint8_t(FinalCount);
        NewTable[size_t(FinalCount) * 3] = NewTable[size_t(FinalCount) * 3 + 1] = NewTable[size_t(FinalCount) * 3 + 2] = 0;
        ++FinalCount;
    }
    return true;
}

void TColorMapOptimizer::ReplaceTables()
{
    for (int i = 0; i < Image->Images.GetCount(); ++i)
        Image->Images.GetImage(i)->ColorMap.Reset();
    Image->GlobalTable().Reset();
    Image->GlobalTable().FromTripleArray(NewTable.data(), FinalCount);
    Image->GlobalTable().SetSorted(true);
}

bool TColorMapOptimizer::Optimize()
{
    // Must come before the lock is taken: stopping joins the painter threads, and each of them
    // takes the same lock in Detach before it ends.
    Image->StopPainters();
    std::lock_guard<std::recursive_mutex> lock(Image->PainterLock());
    Analyze();
    for (auto& h : Histograms) {
        h->Prune();
        for (TUsageRecord* r : h->Order)
            Merged.push_back(r);
    }
    MergeDuplicates();
    if (!AssignIndexes())
        return false;
    ReplaceTables();
    for (auto& h : Histograms)
        h->Remap(UseTransparency, NewTransparentIndex);
    for (int i = 0; i < Image->Images.GetCount(); ++i) {
        TGIFSubImage& f = *Image->Images.GetImage(i);
        f.KeepBitmap(false);
        f.ReleaseMask();
        f.SetPaletteHandle(nullptr);
    }
    Image->DropBitmap();
    return true;
}

bool TGIFImage::PruneColorTables()
{
    TColorMapOptimizer optimizer(*this);
    return optimizer.Optimize();
}

}  // namespace kv
