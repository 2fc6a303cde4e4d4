// Edit > Fill's gradients, linear and radial, worked row by row: each row is a list of spans that
// one colour at one opacity (a stop) paints, blended through the vector byte rows above 8 bits
// and through tables of the entries each stop gives each palette index at 8 bits or less.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "commands/fillsel.h"
#include "document/cgs.h"
#include "platform/pascal.h"
#include "raster/dibsfc.h"
#include "raster/rows.h"

namespace kv {

namespace {

struct TRGB {
    int R, G, B;
};

TRGB Channels(TColor C) { return TRGB{C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF}; }

// Colour C at opacity O (below 255) over a present colour, per channel.
TRGB Blend(TRGB C, int O, uint8_t R, uint8_t G, uint8_t B)
{
    return TRGB{(C.R * O + R * (255 - O)) / 255, (C.G * O + G * (255 - O)) / 255, (C.B * O + B * (255 - O)) / 255};
}

// The palette entries a gradient may use: every entry of the depth but the transparent index
// of a layer without alpha; the nearest one by squared distance, the lowest index of equal
// ones. The colour cube is cut into 8 x 8 x 8 cells, and a cell lists (when first asked), in
// index order, the entries that can be nearest to a colour in it: those whose nearest point of
// the cell is no farther than the cell's bound, the least, over all entries, of their farthest
// point of the cell. The nearest entry of a colour, and any as near, is in its cell's list.
class TNearestEntry {
public:
    TNearestEntry(const TCustomLayer& Layer, const TDIBSurface& S)
    {
        const int count = 1 << S.BitCount;
        const TPixelKey trans = Layer.HasAlpha() ? NoPixelValue : Layer.GetTransColor();
        for (int i = 0; i < count; ++i)
            if (trans != TPixelKey(i)) {
                const TRGBQuad& q = S.ColorTable[size_t(i)];
                entries_.push_back(TEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, i});
            }
        if (entries_.empty()) {
            const TRGBQuad& q = S.ColorTable[0];
            entries_.push_back(TEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        }
    }
    uint32_t Find(int R, int G, int B)
    {
        int reach;
        return Find(R, G, B, reach);
    }
    // The same, and in Reach how far (as a squared distance) a colour may lie from (R, G, B)
    // and still have that entry alone as its nearest: below half the difference of the
    // distances to the nearest entry and to any other, by the triangle inequality. Entries left
    // out of the cell's list lie farther than its bound from every colour of the cell.
    uint32_t Find(int R, int G, int B, int& Reach)
    {
        const TCell& cell = Cell(R >> CellBits, G >> CellBits, B >> CellBits);
        // Each entry as its distance above its index, so that the least is the nearest and the
        // first of equal ones; the second least too.
        uint32_t best = UINT32_MAX, second = UINT32_MAX;
        for (const TEntry& e : cell.List) {
            const int dr = e.R - R, dg = e.G - G, db = e.B - B;
            const uint32_t d = uint32_t(dr * dr + dg * dg + db * db) << 8 | uint32_t(e.Index);
            second = std::min(second, std::max(best, d));
            best = std::min(best, d);
        }
        const int64_t bestD = best >> 8;
        const int64_t otherD = std::min<int64_t>(second == UINT32_MAX ? INT64_MAX : second >> 8, cell.Bound + 1);
        Reach = 0;
        if (otherD > bestD) {
            const double half = (std::sqrt(double(otherD)) - std::sqrt(double(bestD))) / 2;
            // Below the square of the half, whatever the rounding of the roots.
            Reach = std::max(0, int(std::floor(half * half * (1 - 1e-9))));
        }
        return best & 0xFF;
    }

private:
    struct TEntry {
        int R, G, B, Index;
    };
    struct TCell {
        std::vector<TEntry> List;
        int Bound = 0;
    };
    static constexpr int CellBits = 5, Cells = 256 >> CellBits, Side = (1 << CellBits) - 1;

    // The squared distance from V to the nearest and to the farthest value of Lo .. Lo + Side.
    static int Near(int V, int Lo)
    {
        const int d = std::max(std::max(Lo - V, V - Lo - Side), 0);
        return d * d;
    }
    static int Far(int V, int Lo)
    {
        const int d = std::max(std::abs(V - Lo), std::abs(V - Lo - Side));
        return d * d;
    }

    const TCell& Cell(int CR, int CG, int CB)
    {
        if (cells_.empty())
            cells_.resize(size_t(Cells) * Cells * Cells);
        TCell& cell = cells_[(size_t(CR) * Cells + size_t(CG)) * Cells + size_t(CB)];
        if (!cell.List.empty())
            return cell;
        const int r0 = CR << CellBits, g0 = CG << CellBits, b0 = CB << CellBits;
        int bound = INT_MAX;
        for (const TEntry& e : entries_)
            bound = std::min(bound, Far(e.R, r0) + Far(e.G, g0) + Far(e.B, b0));
        for (const TEntry& e : entries_)
            if (Near(e.R, r0) + Near(e.G, g0) + Near(e.B, b0) <= bound)
                cell.List.push_back(e);
        cell.Bound = bound;
        return cell;
    }

    std::vector<TEntry> entries_;
    std::vector<TCell> cells_;
};

// Reports the progress of a gradient's lines and clears it at the end, also when an error
// passes.
class TGradientProgress {
public:
    TGradientProgress(const std::function<void(int)>& Progress, int Lines) : progress_(Progress), lines_(Lines) {}
    ~TGradientProgress()
    {
        if (progress_)
            progress_(0);
    }
    void Line(int K) const
    {
        if (progress_)
            progress_(int(int64_t(K + 1) * 100 / lines_));
    }

private:
    const std::function<void(int)>& progress_;
    int lines_;
};

// One colour at one opacity (0 .. 255; 0 paints nothing, and then has colour 0).
struct TStop {
    TRGB C;
    int O;
    bool operator==(const TStop& B) const { return C.R == B.C.R && C.G == B.C.G && C.B == B.C.B && O == B.O; }
    bool operator<(const TStop& B) const
    {
        return std::tie(C.R, C.G, C.B, O) < std::tie(B.C.R, B.C.G, B.C.B, B.O);
    }
};

// The stops of a gradient, each kept once.
class TStops {
public:
    uint32_t Add(const TStop& S)
    {
        TStop s = S;
        if (s.O <= 0)
            s = TStop{{0, 0, 0}, 0};
        if (!list_.empty() && list_.back() == s)
            return uint32_t(list_.size() - 1);
        const auto [it, added] = index_.emplace(s, uint32_t(list_.size()));
        if (added) {
            list_.push_back(s);
            allOpaque_ = allOpaque_ && s.O >= 255;
        }
        return it->second;
    }
    const TStop& operator[](uint32_t I) const { return list_[I]; }
    size_t Size() const { return list_.size(); }
    // Whether every stop so far is opaque.
    bool AllOpaque() const { return allOpaque_; }

private:
    std::vector<TStop> list_;
    bool allOpaque_ = true;
    std::map<TStop, uint32_t> index_;
};

// The pixels X0 .. X1 - 1 of a row that one stop paints.
struct TSpan {
    int X0, X1;
    uint32_t Stop;
};

inline void AddSpan(std::vector<TSpan>& Spans, int X0, int X1, uint32_t Stop)
{
    if (!Spans.empty() && Spans.back().Stop == Stop && Spans.back().X1 == X0)
        Spans.back().X1 = X1;
    else
        Spans.push_back(TSpan{X0, X1, Stop});
}

// The bytes of a pattern of 3- or 4-byte pixels are laid in blocks of this many (16 pixels of
// three bytes, 12 of four); a buffer they are laid in has that much room past its end.
constexpr size_t BlockBytes = 48;

// The rows of one gradient on one surface and its alpha plane. Lay takes a row's spans, Paint
// paints them into a row (as often as rows have the same spans).
//
// Above 8 bits a row's colours and the weights of their bytes are laid out as bytes and
// blended into the row at once (the blend of 24- and 32-bit pixels is per byte), or copied
// where every stop is opaque; 15- and 16-bit rows are filled span by span. A fourth byte of
// 32-bit pixels is kept where a stop blends and set to 0 where it is opaque, as filling the
// pixel value does; Radial sets it to 0 wherever a stop paints, as setting a pixel's value
// does, and blends 15- and 16-bit pixels by their colours. At 8 bits or less each stop's entry,
// and the entry it gives each index it blends over, is worked out once, and at 8 bits the
// opaque spans of a row are copied from one row of their entries.
class TGradientRows {
public:
    TGradientRows(TCustomLayer& Layer, TDIBSurface& S, const TStops& Stops, bool Radial)
        : s_(S), stops_(Stops), radial_(Radial), w_(S.Width)
    {
        if (S.BitCount <= 8)
            nearest_ = std::make_unique<TNearestEntry>(Layer, S);
        alpha_ = Layer.HasAlpha() ? S.GetAlphaPlane() : nullptr;
        aw_ = alpha_ ? std::min(S.Width, alpha_->Width) : 0;
        ah_ = alpha_ ? std::min(S.Height, alpha_->Height) : 0;
        bytes_ = S.BitCount == 24 ? 3 : S.BitCount == 32 ? 4 : 0;
        if (bytes_) {
            colours_.assign(size_t(w_) * size_t(bytes_) + BlockBytes, 0);
            weights_.assign(size_t(w_) * size_t(bytes_) + BlockBytes, 0);
        }
        if (alpha_) {
            full_.assign(size_t(aw_), 255);
            alphaWeights_.assign(size_t(aw_), 0);
        }
    }

    // A whole row of one stop.
    void Whole(int Y, uint32_t Stop)
    {
        const TStop& st = stops_[Stop];
        if (st.O <= 0)
            return;
        if (Y < ah_)
            Rows().BlendBytes255(alpha_->GetScanLine(Y), full_.data(), size_t(aw_), uint32_t(st.O));
        const TRect row{0, Y, w_, Y + 1};
        if (nearest_ && st.O > 254) {
            s_.FillRect(row, FullEntry(Stop));
        } else if (bytes_ == 3 && st.O >= 255) {
            s_.FillRect(row, Value(st));
        } else if (bytes_ == 3) {
            // The colour's bytes, laid once for the rows of one stop.
            if (Stop != wholeStop_) {
                LayWhole(Stop);
                LayColours();
                wholeStop_ = Stop;
            }
            Rows().BlendBytes255(s_.GetScanLine(Y), colours_.data(), size_t(w_) * 3, uint32_t(st.O));
        } else {
            if (Stop != wholeStop_) {
                LayWhole(Stop);
                wholeStop_ = Stop;
            }
            PaintLaid(Y, false);
        }
    }

    void LayWhole(uint32_t Stop)
    {
        std::vector<TSpan> whole{TSpan{0, w_, Stop}};
        Lay(whole);
    }

    // The spans of the rows to paint; Spans is left with the spans laid before.
    void Lay(std::vector<TSpan>& Spans)
    {
        spans_.swap(Spans);
        wholeStop_ = UINT32_MAX;
        laid_ = false;
        lastRow_ = -1;
        bool opaque = true;
        if (!stops_.AllOpaque() || aw_ > 0)
            for (const TSpan& sp : spans_) {
                const TStop& st = stops_[sp.Stop];
                opaque = opaque && st.O >= 255;
                if (sp.X0 < aw_)
                    std::memset(&alphaWeights_[size_t(sp.X0)], st.O, size_t(std::min(sp.X1, aw_) - sp.X0));
            }
        opaque_ = stops_.AllOpaque() || opaque;
        if (nearest_ && s_.BitCount == 8)
            Plan();
    }

    // Row Y painted as laid.
    void Paint(int Y) { PaintLaid(Y, true); }

    // Rows Y .. Y + Count - 1 painted as laid (Count at most MapColumnRows). At 8 bits the
    // spans mapped through a table per pixel are mapped a block of rows at a time by the row
    // function where there is one, once every row's indexes are learnt.
    void Paint(int Y, int Count)
    {
        const auto mapColumns = Rows().MapColumnsBlocks;
        if (Count != MapColumnRows || !mapColumns || radial_ || !nearest_ || s_.BitCount != 8) {
            for (int k = 0; k < Count; ++k)
                PaintLaid(Y + k, true);
            return;
        }
        uint8_t* rows[MapColumnRows];
        uint8_t* at[MapColumnRows];
        for (int k = 0; k < Count; ++k)
            rows[k] = s_.GetScanLine(Y + k);
        const uint8_t* tables = byteTables_.data();
        for (const TSpan& sp : plan_) {
            if (sp.Stop != TableRun) {
                for (int k = 0; k < Count; ++k)
                    PaletteSpan(rows[k], sp);
                continue;
            }
            for (int k = 0; k < Count; ++k) {
                LearnRun(rows[k] + sp.X0, size_t(sp.X1 - sp.X0));
                at[k] = rows[k] + sp.X0;
            }
            const int done = int(mapColumns(at, size_t(sp.X1 - sp.X0), tables, &offsets_[size_t(sp.X0)]));
            for (int k = 0; k < Count; ++k)
                MapEach(rows[k], sp.X0 + done, sp.X1, offsets_.data(), tables);
        }
        for (int k = 0; k < Count && Y + k < ah_; ++k)
            Rows().BlendBytesWeighted255(alpha_->GetScanLine(Y + k), full_.data(), alphaWeights_.data(), size_t(aw_));
    }


    // Asks for row Y's bytes ahead of its painting: the rows run down through memory, and the
    // processor's own prefetch stops at page ends.
    void Ahead(int Y) const
    {
        if (Y < 0 || Y >= s_.Height)
            return;
        const uint8_t* row = s_.GetScanLineReadOnly(Y);
        const size_t n = size_t(w_) * size_t(std::max(bytes_, 1));
        for (size_t k = 0; k < n; k += 64)
            __builtin_prefetch(row + k, 1);
    }

private:
    // The spans' pixel bytes laid into D (N bytes), and with Weights their weights into W.
    // Blocks are laid whole up to the end of D, each span's overlapping the next one's start.
    void LayBytes(uint8_t* D, uint8_t* W, size_t N)
    {
        for (const TSpan& sp : spans_) {
            const uint8_t* block = Blocks(sp.Stop);
            const size_t from = size_t(sp.X0) * size_t(bytes_), to = size_t(sp.X1) * size_t(bytes_);
            for (size_t i = from; i < to; i += BlockBytes) {
                if (i + BlockBytes <= N) {
                    std::memcpy(D + i, block, BlockBytes);
                    if (W)
                        std::memcpy(W + i, block + BlockBytes, BlockBytes);
                } else {
                    std::memcpy(D + i, block, N - i);
                    if (W)
                        std::memcpy(W + i, block + BlockBytes, N - i);
                }
            }
        }
    }
    // The laid bytes and weights, for blends.
    void LayColours()
    {
        if (!laid_)
            LayBytes(colours_.data(), opaque_ ? nullptr : weights_.data(), colours_.size());
        laid_ = true;
    }

    // Opaque rows of 24- and 32-bit pixels are laid straight into the first row painted and
    // copied from there into the others.
    void PaintLaid(int Y, bool Alpha)
    {
        if (bytes_) {
            uint8_t* d = s_.GetScanLine(Y);
            const size_t n = size_t(w_) * size_t(bytes_);
            if (opaque_ && lastRow_ >= 0) {
                std::memcpy(d, s_.GetScanLineReadOnly(lastRow_), n);
            } else if (opaque_) {
                LayBytes(d, nullptr, n);
                lastRow_ = Y;
            } else {
                LayColours();
                Rows().BlendBytesWeighted255(d, colours_.data(), weights_.data(), n);
            }
        } else if (nearest_) {
            Palette(Y);
        } else {
            Words(Y);
        }
        if (Alpha && Y < ah_)
            Rows().BlendBytesWeighted255(alpha_->GetScanLine(Y), full_.data(), alphaWeights_.data(), size_t(aw_));
    }

    uint32_t Value(const TStop& St) const
    {
        return s_.RGBToPixel(uint8_t(St.C.R), uint8_t(St.C.G), uint8_t(St.C.B));
    }

    // A block of Stop's pixel bytes, then one of their weights.
    const uint8_t* Blocks(uint32_t Stop)
    {
        if (blocks_.size() < (size_t(Stop) + 1) * 2 * BlockBytes) {
            const size_t had = blocks_.size() / (2 * BlockBytes);
            blocks_.resize(stops_.Size() * 2 * BlockBytes);
            for (size_t k = had; k < stops_.Size(); ++k) {
                const TStop& st = stops_[uint32_t(k)];
                const uint8_t o = uint8_t(st.O);
                const uint8_t fourth = (st.O >= 255 || (radial_ && st.O > 0)) ? 255 : 0;
                const uint8_t colour[4] = {uint8_t(st.C.B), uint8_t(st.C.G), uint8_t(st.C.R), 0};
                const uint8_t weight[4] = {o, o, o, fourth};
                uint8_t* c = &blocks_[k * 2 * BlockBytes];
                for (size_t i = 0; i < BlockBytes; ++i) {
                    c[i] = colour[i % size_t(bytes_)];
                    c[BlockBytes + i] = weight[i % size_t(bytes_)];
                }
            }
        }
        return &blocks_[size_t(Stop) * 2 * BlockBytes];
    }

    // 15- and 16-bit rows: the pixel value filled at the stop's opacity, or for Radial the
    // colour blended over each pixel's colour.
    void Words(int Y)
    {
        for (const TSpan& sp : spans_) {
            const TStop& st = stops_[sp.Stop];
            if (st.O <= 0)
                continue;
            if (!radial_ || st.O >= 255) {
                s_.FillRectOpacity(TRect{sp.X0, Y, sp.X1, Y + 1}, Value(st), st.O);
                continue;
            }
            for (int x = sp.X0; x < sp.X1; ++x) {
                uint8_t r, g, b;
                s_.PixelToRGB(s_.GetPixel(x, Y), r, g, b);
                const TRGB c = Blend(st.C, st.O, r, g, b);
                s_.SetPixel(x, Y, s_.RGBToPixel(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B)));
            }
        }
    }

    uint32_t FullEntry(uint32_t Stop)
    {
        if (fullEntries_.size() < stops_.Size())
            fullEntries_.resize(stops_.Size(), -1);
        int& e = fullEntries_[Stop];
        if (e < 0) {
            const TStop& st = stops_[Stop];
            e = int(nearest_->Find(st.C.R, st.C.G, st.C.B));
        }
        return uint32_t(e);
    }

    // The entries Stop (blending) gives the pixels of each index, -1 until first asked for
    // (Fill); the tables of 1- and 4-bit rows.
    int16_t* Table(uint32_t Stop)
    {
        if (tables_.size() < stops_.Size() * 256)
            tables_.resize(stops_.Size() * 256, -1);
        return &tables_[size_t(Stop) * 256];
    }

    // The entry that the stop of Table blends a pixel of index I to.
    int16_t Fill(int16_t* Table, uint32_t I)
    {
        const TStop& st = stops_[uint32_t((Table - tables_.data()) / 256)];
        Table[I] = int16_t(Blended(st, I));
        return Table[I];
    }

    // The entry a pixel of index I becomes under St. Stops next to each other blend an index to
    // colours close to each other, so each index keeps the colour its entry was last searched
    // for and how far a colour may lie from there with the same entry, and searches again only
    // beyond that.
    uint32_t Blended(const TStop& St, uint32_t I)
    {
        if (indexColours_.empty()) {
            indexColours_.resize(256, TIndexColour{0, 0, 0, 0, 0, 0, -1, 0});
            for (uint32_t i = 0; i < (1u << s_.BitCount); ++i) {
                uint8_t r, g, b;
                s_.PixelToRGB(i, r, g, b);
                indexColours_[i] = TIndexColour{r, g, b, 0, 0, 0, -1, 0};
            }
        }
        TIndexColour& ic = indexColours_[I & 0xFF];
        const TRGB c = Blend(St.C, St.O, ic.R, ic.G, ic.B);
        const int dr = c.R - ic.AtR, dg = c.G - ic.AtG, db = c.B - ic.AtB;
        if (dr * dr + dg * dg + db * db > ic.Reach) {
            ic.Entry = nearest_->Find(c.R, c.G, c.B, ic.Reach);
            ic.AtR = c.R;
            ic.AtG = c.G;
            ic.AtB = c.B;
        }
        return ic.Entry;
    }

    // Where the byte table of Stop (blending) begins in byteTables_; an entry is worked out
    // when first needed (Learn), and the stop's set of the indexes whose entries are known
    // is laid out for KnownBytesBlocks.
    uint32_t ByteTable(uint32_t Stop)
    {
        if (byteTables_.size() < stops_.Size() * 256) {
            byteTables_.resize(stops_.Size() * 256, 0);
            knownSets_.resize(stops_.Size() * 32, 0);
            knownCounts_.resize(stops_.Size(), 0);
        }
        return Stop * 256;
    }
    void Learn(uint32_t Stop, uint32_t I)
    {
        byteTables_[size_t(Stop) * 256 + I] = uint8_t(Blended(stops_[Stop], I));
        knownSets_[size_t(Stop) * 32 + (I >> 7) * 16 + (I & 15)] |= uint8_t(1u << ((I >> 4) & 7));
        ++knownCounts_[Stop];
    }
    bool Known(uint32_t Stop, uint32_t I) const
    {
        return (knownSets_[size_t(Stop) * 32 + (I >> 7) * 16 + (I & 15)] >> ((I >> 4) & 7)) & 1;
    }
    // Once a table knows this many indexes, it learns the others too, so that its rows are no
    // longer tested against the indexes it knows.
    static constexpr int MostIndexes = 192;
    void LearnEvery(uint32_t Stop)
    {
        for (uint32_t i = 0; i < 256 && knownCounts_[Stop] < 256; ++i)
            if (!Known(Stop, i))
                Learn(Stop, i);
    }
    // The entries of Stop for every index of P[0 .. N) (until it knows them all): blocks of
    // known indexes are passed over by the row function where there is one.
    void LearnRow(uint32_t Stop, const uint8_t* P, size_t N)
    {
        const auto known = Rows().KnownBytesBlocks;
        for (size_t x = 0; x < N && knownCounts_[Stop] < 256;) {
            if (known)
                x += known(P + x, N - x, &knownSets_[size_t(Stop) * 32]);
            for (const size_t end = known ? std::min(N, x + 32) : N; x < end; ++x)
                if (!Known(Stop, P[x]))
                    Learn(Stop, P[x]);
        }
        if (knownCounts_[Stop] >= MostIndexes)
            LearnEvery(Stop);
    }
    // P[0 .. N) mapped through Stop's byte table, the entries of indexes not yet known worked
    // out first. Until the stop knows every index, the leading blocks of known ones are mapped
    // in the same pass as their test where the row function is there, and from the first
    // unknown one on the rest is learnt, then mapped.
    void MapSpan(uint32_t Stop, uint8_t* P, size_t N)
    {
        const uint8_t* table = &byteTables_[size_t(Stop) * 256];
        size_t x = 0;
        if (knownCounts_[Stop] < 256) {
            if (const auto mapKnown = Rows().MapKnownBytesBlocks)
                x = mapKnown(P, N, table, &knownSets_[size_t(Stop) * 32]);
            LearnRow(Stop, P + x, N - x);
        }
        Rows().MapBytes(P + x, N - x, table);
    }
    // The entries of every stop of the plan's spans mapped through a table per pixel for the
    // indexes of P[0 .. N), as MapSpan learns; runSet_ holds the indexes they all know. Linear
    // gradients lay their rows' spans once, so each index is learnt once.
    void LearnRun(const uint8_t* P, size_t N)
    {
        const auto known = Rows().KnownBytesBlocks;
        for (size_t x = 0; x < N && runCount_ < 256;) {
            if (known)
                x += known(P + x, N - x, runSet_);
            for (const size_t end = known ? std::min(N, x + 32) : N; x < end; ++x) {
                const uint32_t v = P[x];
                uint8_t& bits = runSet_[(v >> 7) * 16 + (v & 15)];
                const uint8_t bit = uint8_t(1u << ((v >> 4) & 7));
                if (bits & bit)
                    continue;
                for (const uint32_t stop : runStops_)
                    if (!Known(stop, v))
                        Learn(stop, v);
                bits = uint8_t(bits | bit);
                ++runCount_;
            }
        }
        if (runCount_ >= MostIndexes && runCount_ < 256) {
            for (const uint32_t stop : runStops_)
                LearnEvery(stop);
            std::memset(runSet_, 0xFF, sizeof runSet_);
            runCount_ = 256;
        }
    }
    // The entries of Stop for every index the picture uses, for spans mapped through a table
    // per pixel of the radial types, whose rows each lay spans of their own. Every row is
    // painted once, from the picture's own indexes, so no other entry is read.
    void LearnUsed(uint32_t Stop)
    {
        if (!usedKnown_) {
            s_.GetUsedIndices(used_);
            usedKnown_ = true;
        }
        if (learntUsed_.size() < stops_.Size())
            learntUsed_.resize(stops_.Size(), 0);
        if (learntUsed_[Stop])
            return;
        for (const uint32_t i : used_)
            if (!Known(Stop, i))
                Learn(Stop, i);
        learntUsed_[Stop] = 1;
    }
    static constexpr uint32_t CopyRun = UINT32_MAX, TableRun = UINT32_MAX - 1;
    // Blending spans at least this long are mapped through their stop's table with the row
    // function; shorter ones through a table per pixel.
    static constexpr int LongSpan = 64;

    // The 8-bit row's steps: runs of opaque spans copied from the row of their entries
    // (CopyRun), long blending spans through their stop's byte table, and runs of short ones
    // (TableRun) through a table per pixel.
    void Plan()
    {
        plan_.clear();
        runStops_.clear();
        std::memset(runSet_, 0, sizeof runSet_);
        runCount_ = 0;
        for (const TSpan& sp : spans_) {
            const TStop& st = stops_[sp.Stop];
            if (st.O < 1)
                continue;
            if (st.O <= 254) {
                const uint32_t table = ByteTable(sp.Stop);
                if (sp.X1 - sp.X0 >= LongSpan) {
                    plan_.push_back(TSpan{sp.X0, sp.X1, sp.Stop});
                    continue;
                }
                if (radial_)
                    LearnUsed(sp.Stop);
                else if (runStops_.empty() || runStops_.back() != sp.Stop)
                    runStops_.push_back(sp.Stop);
                if (offsets_.empty())
                    offsets_.assign(size_t(w_), 0);
                std::fill(offsets_.begin() + sp.X0, offsets_.begin() + sp.X1, table);
                AddSpan(plan_, sp.X0, sp.X1, TableRun);
                continue;
            }
            if (fullRow_.empty())
                fullRow_.assign(size_t(w_), 0);
            std::memset(&fullRow_[size_t(sp.X0)], int(FullEntry(sp.Stop)), size_t(sp.X1 - sp.X0));
            AddSpan(plan_, sp.X0, sp.X1, CopyRun);
        }
    }

    // Row[X0 .. X1) each through the byte table at its own offset, eight read at a time.
    static void MapEach(uint8_t* __restrict Row, int X0, int X1, const uint32_t* __restrict Offsets,
                        const uint8_t* __restrict Tables)
    {
        int x = X0;
        for (; x + 8 <= X1; x += 8) {
            uint64_t in;
            std::memcpy(&in, Row + x, 8);
            for (int k = 0; k < 8; ++k)
                Row[x + k] = Tables[Offsets[x + k] + ((in >> (8 * k)) & 0xFF)];
        }
        for (; x < X1; ++x)
            Row[x] = Tables[Offsets[x] + Row[x]];
    }

    // An 8-bit row's span of the plan.
    void PaletteSpan(uint8_t* Row, const TSpan& Sp)
    {
        const uint8_t* tables = byteTables_.data();
        if (Sp.Stop == CopyRun)
            std::memcpy(Row + Sp.X0, &fullRow_[size_t(Sp.X0)], size_t(Sp.X1 - Sp.X0));
        else if (Sp.Stop == TableRun) {
            if (!radial_)
                LearnRun(Row + Sp.X0, size_t(Sp.X1 - Sp.X0));
            MapEach(Row, Sp.X0, Sp.X1, offsets_.data(), tables);
        }
        else {
            MapSpan(Sp.Stop, Row + Sp.X0, size_t(Sp.X1 - Sp.X0));
        }
    }

    void Palette(int Y)
    {
        if (s_.BitCount == 8) {
            uint8_t* row = s_.GetScanLine(Y);
            for (const TSpan& sp : plan_)
                PaletteSpan(row, sp);
            return;
        }
        for (const TSpan& sp : spans_) {
            const TStop& st = stops_[sp.Stop];
            if (st.O < 1)
                continue;
            if (st.O > 254) {
                const uint32_t v = FullEntry(sp.Stop);
                for (int x = sp.X0; x < sp.X1; ++x)
                    s_.SetPixel(x, Y, v);
                continue;
            }
            int16_t* t = Table(sp.Stop);
            for (int x = sp.X0; x < sp.X1; ++x) {
                const uint32_t i = s_.GetPixel(x, Y);
                s_.SetPixel(x, Y, uint32_t(t[i] >= 0 ? t[i] : Fill(t, i)));
            }
        }
    }

    TDIBSurface& s_;
    const TStops& stops_;
    const bool radial_;
    const int w_;
    std::unique_ptr<TNearestEntry> nearest_;
    TDIBSurface* alpha_ = nullptr;
    int aw_ = 0, ah_ = 0;
    int bytes_ = 0;
    std::vector<TSpan> spans_;
    bool opaque_ = false, laid_ = false;
    int lastRow_ = -1;  // a row painted from the opaque spans, or -1
    std::vector<uint8_t> blocks_, colours_, weights_;
    uint32_t wholeStop_ = UINT32_MAX;
    std::vector<uint8_t> full_, alphaWeights_;
    std::vector<int> fullEntries_;
    std::vector<int16_t> tables_;
    std::vector<uint8_t> byteTables_, knownSets_, learntUsed_;
    std::vector<uint32_t> runStops_;
    uint8_t runSet_[32] = {};
    int runCount_ = 0;  // the indexes in runSet_
    std::vector<int> knownCounts_;  // the indexes each stop's byte table knows
    std::vector<uint32_t> used_;
    bool usedKnown_ = false;
    struct TIndexColour {
        uint8_t R, G, B;
        int AtR, AtG, AtB;  // the colour the entry was searched for
        int Reach;          // how far from there colours keep the entry, squared; -1 before
        uint32_t Entry;
    };
    std::vector<TIndexColour> indexColours_;
    std::vector<uint8_t> fullRow_;
    std::vector<uint32_t> offsets_;
    std::vector<TSpan> plan_;
};

// A + round((B - A) x T); the values stay within a byte, so they round without the range check.
int Mix(int A, int B, long double T) { return int(RoundSmall((B - A) * T)) + A; }

// The radial gradient by distance from the centre (w / 2, h / 2). A pixel's stop follows from
// its distance alone, and every step from the distance to the stop's opacity and channels
// rises or falls with it, so the stops change only at a few distances. Distances are ordered
// by Q = (2x - w)^2 + (2y - h)^2, four times the squared distance, which is exact; the runs of
// Q with one stop are found by bisection with the correctly rounded square root of Q, halved.
// The library's hypotenuse, which the rule names, may differ from that root by a unit in its
// last place: at the Q on either side of a run's end, where a few units could give another
// stop, the pixel is worked out from its own offsets.
class TRadialRuns {
public:
    TRadialRuns(int W, int H, int Type, TRGB C1, TRGB C2, int O1, int O2, TStops& Stops)
        : w_(W), h_(H), cx_(W / 2.0L), cy_(H / 2.0L), d_(std::min(cx_, cy_)), inward_(Type == 5), c1_(C1), c2_(C2), o1_(O1),
          o2_(O2), stops_(Stops)
    {
        const uint64_t last = uint64_t(W) * uint64_t(W) + uint64_t(H) * uint64_t(H);
        std::vector<uint64_t> ends;
        std::vector<uint32_t> stops;
        uint64_t length = 0;
        for (uint64_t q = 0; q <= last;) {
            const TStop st = OfQ(q);
            // The last Q from q on with the same stop, searched first within twice the
            // length of the run before.
            uint64_t lo = q, hi = last;
            for (uint64_t reach = std::max<uint64_t>(2 * length, 16); q + reach < last; reach *= 4) {
                if (!(OfQ(q + reach) == st)) {
                    hi = q + reach - 1;
                    break;
                }
                lo = q + reach;
            }
            while (lo < hi) {
                const uint64_t mid = lo + (hi - lo + 1) / 2;
                if (OfQ(mid) == st)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            ends.push_back(lo + 1);
            stops.push_back(Stops.Add(st));
            length = lo + 1 - q;
            q = lo + 1;
        }
        // The Q on either side of each run's end become runs of their own where the stop is
        // uncertain.
        for (size_t i = 0; i < ends.size(); ++i) {
            const uint64_t from = i == 0 ? 0 : ends[i - 1], to = ends[i];
            const bool firstExact = i > 0 && Uncertain(from);
            const uint64_t begin = from + (firstExact ? 1 : 0);
            const bool lastExact = i + 1 < ends.size() && to - 1 >= begin && Uncertain(to - 1);
            const uint64_t end = to - (lastExact ? 1 : 0);
            if (firstExact)
                Push(from + 1, Exact);
            if (end > begin)
                Push(end, stops[i]);
            if (lastExact)
                Push(to, Exact);
        }
    }

    // Row Y's spans. Pixel w - x lies as far from the centre as pixel x, and its offsets are
    // those of x turned round, exactly (the centre lies on a whole or half pixel), so the
    // right half takes the spans of the left half turned round, those of pixels worked out
    // from their own offsets too.
    void Row(int Y, std::vector<TSpan>& Spans)
    {
        Spans.clear();
        const int half = std::min(w_ / 2 + 1, w_);
        Walk(Y, half, Spans);
        if (half == w_)
            return;
        for (size_t i = Spans.size(); i-- > 0;) {
            const TSpan sp = Spans[i];
            const int x0 = std::max(half, w_ - sp.X1 + 1), x1 = std::min(w_, w_ - sp.X0 + 1);
            if (x1 > x0)
                AddSpan(Spans, x0, x1, sp.Stop);
        }
    }

private:
    static constexpr uint32_t Exact = UINT32_MAX;

    // The spans of pixels 0 .. To - 1 of row Y (To at most w / 2 + 1) added to Spans. Along
    // them Q = (w - 2x)^2 + (2y - h)^2 falls, so the runs come in falling order, and where each
    // one begins follows from its first Q alone (First), with no walk along the pixels.
    void Walk(int Y, int To, std::vector<TSpan>& Spans)
    {
        const int64_t dy = 2 * int64_t(Y) - h_, dy2 = dy * dy;
        // The first x below To whose Q is below B, or To.
        auto first = [&](uint64_t B) {
            const int64_t r = int64_t(B) - 1 - dy2;
            if (r < 0)
                return To;
            int64_t root = int64_t(std::sqrt(double(r)));
            while (root * root > r)
                --root;
            while ((root + 1) * (root + 1) <= r)
                ++root;
            const int64_t x = (w_ - root + 1) >> 1;  // the least x with w - 2x <= root
            return int(std::clamp<int64_t>(x, 0, To));
        };
        auto runOf = [&](int X) {
            const int64_t a = w_ - 2 * int64_t(X);
            return size_t(std::upper_bound(end_.begin(), end_.end(), uint64_t(a * a + dy2)) - end_.begin());
        };
        const size_t last = runOf(To - 1);
        int x = 0;
        for (size_t run = runOf(0);; --run) {
            const int x1 = run == last ? To : first(end_[run - 1]);
            if (stop_[run] == Exact)
                for (; x < x1; ++x)
                    AddSpan(Spans, x, x + 1, stops_.Add(OfDistance(std::hypot(x - cx_, Y - cy_))));
            else if (x1 > x)
                AddSpan(Spans, x, x1, stop_[run]);
            x = std::max(x, x1);
            if (run == last)
                break;
        }
    }

    TStop OfDistance(long double Distance) const
    {
        long double l = d_ > 0 ? std::min(Distance / d_, 1.0L) : 1.0L;
        if (inward_)
            l = 1 - l;
        const int o = int(RoundSmall(o1_ + (o2_ - o1_) * l));
        if (o <= 0)
            return TStop{{0, 0, 0}, 0};
        return TStop{{Mix(c1_.R, c2_.R, l), Mix(c1_.G, c2_.G, l), Mix(c1_.B, c2_.B, l)}, std::min(o, 255)};
    }
    TStop OfQ(uint64_t Q) const { return OfDistance(std::sqrt((long double)Q) / 2); }

    // Whether a distance a few units in the last place from Q's could give another stop.
    bool Uncertain(uint64_t Q) const
    {
        const long double r = std::sqrt((long double)Q) / 2;
        long double lo = r, hi = r;
        for (int k = 0; k < 4; ++k) {
            lo = std::nextafter(lo, -1.0L);
            hi = std::nextafter(hi, 2 * r + 1);
        }
        const TStop st = OfDistance(r);
        return !(OfDistance(std::max(lo, 0.0L)) == st && OfDistance(hi) == st);
    }

    void Push(uint64_t End, uint32_t Stop)
    {
        if (!stop_.empty() && stop_.back() == Stop && Stop != Exact)
            end_.back() = End;
        else {
            end_.push_back(End);
            stop_.push_back(Stop);
        }
    }

    const int w_, h_;
    const long double cx_, cy_, d_;
    const bool inward_;
    const TRGB c1_, c2_;
    const int o1_, o2_;
    TStops& stops_;
    std::vector<uint64_t> end_;   // the first Q after each run, rising
    std::vector<uint32_t> stop_;  // each run's stop, or Exact
};

}  // namespace

void DrawFillGradient(TCustomLayer& Layer, const TFillParams& P, const std::function<void(int)>& Progress)
{
    TDIBSurface* s = Layer.GetSurface();
    if (!s || s->GetEmpty())
        return;
    const int w = s->Width, h = s->Height;
    const TRGB c1 = Channels(P.Color1), c2 = Channels(P.Color2);
    const int o1 = P.Opacity1, o2 = P.Opacity2;
    // Opaque at both ends, every line and pixel is opaque: each pixel of whole bytes is set
    // without its old value read (and an alpha plane of the layer's size rises to 255 from
    // any value), so the layer takes new pixels instead of copying the ones it shares (with a
    // preview's saved copy, say).
    if (o1 >= 255 && o2 >= 255 && s->BitCount >= 8) {
        s->DiscardPixels();
        TDIBSurface* alpha = Layer.HasAlpha() ? s->GetAlphaPlane() : nullptr;
        if (alpha && alpha->Width == w && alpha->Height == h)
            alpha->DiscardPixels();
    }
    TRowsInUse rows(*s);
    TStops stops;
    std::vector<TSpan> spans;

    if (P.GradientType >= 4) {
        TRadialRuns radial(w, h, P.GradientType, c1, c2, o1, o2, stops);
        TGradientRows paint(Layer, *s, stops, true);
        const TGradientProgress progress(Progress, h);
        // Row h - y lies as far from the centre as row y, by the same turn: it is painted with
        // the same spans.
        int done = 0;
        for (int y = 0; y <= h / 2; ++y) {
            radial.Row(y, spans);
            paint.Lay(spans);
            paint.Paint(y);
            progress.Line(done++);
            if (const int mirror = h - y; mirror < h && mirror != y) {
                paint.Paint(mirror);
                progress.Line(done++);
            }
        }
        return;
    }
    const bool lines = P.GradientType <= 1;
    const int n = lines ? h : w;
    // Rows report their lines, columns the rows they are worked in.
    const TGradientProgress progress(Progress, lines ? n : h);
    // The stop of every line, by its place (row or column).
    std::vector<uint32_t> stop(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // A single line takes the first colour.
        const long double t = n > 1 ? (long double)k / (n - 1) : 0.0L;
        const int line = (P.GradientType == 1 || P.GradientType == 3) ? n - 1 - k : k;
        const int o = std::clamp(int(RoundSmall(t * (o2 - o1) + o1)), 0, 255);
        stop[size_t(line)] = stops.Add(TStop{{Mix(c1.R, c2.R, t), Mix(c1.G, c2.G, t), Mix(c1.B, c2.B, t)}, o});
    }
    TGradientRows paint(Layer, *s, stops, false);
    if (lines) {
        for (int k = 0; k < n; ++k) {
            const int line = P.GradientType == 1 ? n - 1 - k : k;
            paint.Ahead(P.GradientType == 1 ? line - 4 : line + 4);
            paint.Whole(line, stop[size_t(line)]);
            progress.Line(k);
        }
        return;
    }
    for (int x = 0; x < w; ++x)
        AddSpan(spans, x, x + 1, stop[size_t(x)]);
    paint.Lay(spans);
    for (int y = 0; y < h; y += MapColumnRows) {
        const int count = std::min(MapColumnRows, h - y);
        for (int k = 0; k < count; ++k)
            paint.Ahead(y + MapColumnRows + k);
        paint.Paint(y, count);
        for (int k = 0; k < count; ++k)
            progress.Line(y + k);
    }
}

}  // namespace kv
