// Octree colour quantiser: reduces a 24-bit image to at most 256 colours, the mean
// colours of the octree's leaves. The GIF colour reduction keeps its own octree
// (formats/gifimage_private.h): the two merge in different orders, and the palettes each
// gives are stored in the files made with it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/fastdib.h"
#include "raster/logpalette.h"

namespace kv {

class TOctree;
class TOctreeNodeVisitor;

class TOctreeNode {
public:
    // Adds 1 to the owner's NodeCount and to the parent's ChildCount.
    TOctreeNode(TOctree* AOwner, TOctreeNode* AParent);
    // Destroys the children and takes the node's counts back from owner and parent.
    ~TOctreeNode();
    TOctreeNode(const TOctreeNode&) = delete;
    TOctreeNode& operator=(const TOctreeNode&) = delete;

    // Adds a colour (0x00RRGGBB) to this node, which sits at Depth, and below it.
    void AddColor(uint32_t Color, int Depth);
    // Visits the existing children 0 to 7 (each recursively), then the node; false when a
    // visit stopped the walk.
    bool Walk(TOctreeNodeVisitor& Visitor, int Depth);
    // Drops the children and makes the node a leaf.
    void MergeChildren();
    void MakeLeaf();

    uint8_t IsLeaf = 0;
    TOctree* Owner;
    TOctreeNode* Parent;
    std::array<std::unique_ptr<TOctreeNode>, 8> Children;  // 4 x red bit + 2 x green bit + blue bit
    int32_t PixelCount = 0;
    int64_t RedSum = 0;
    int64_t GreenSum = 0;
    int64_t BlueSum = 0;
    int32_t PaletteIndex = 0;
    int32_t ChildCount = 0;
    int32_t LeafChildCount = 0;
};

class TOctreeNodeVisitor {
public:
    virtual ~TOctreeNodeVisitor() = default;
    virtual void Visit(TOctreeNode& Node, int Depth, bool& Continue) = 0;
};

// Numbers the leaves 0, 1, 2 ... in walk order.
class TColorIndexVisitor : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// Merges every node of at most Threshold pixels whose children all are leaves.
class TTrimNodeVisitor : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// The smallest pixel count of a non-leaf node whose children all are leaves.
class TGetMinForkPixels : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
    int32_t MinPixels = 999999999;
};

// Sums PixelCount - 1 of the non-leaf nodes near the threshold into SmallForks2/4/8.
class TCountSmallForkNodes : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// Writes each leaf's mean colour into the owner's palette, in walk order.
class TGetColorEntry : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

class TOctree {
public:
    // Node budget kept while colours are added.
    static constexpr int32_t TrimStartNodes = 100001;
    static constexpr int32_t TrimEndNodes = 99000;

    TOctree();
    ~TOctree();
    TOctree(const TOctree&) = delete;
    TOctree& operator=(const TOctree&) = delete;

    void AddColor(uint32_t Color);
    // Merges leaves until at most Colors remain, then numbers them.
    void Reduce(int32_t Colors);
    // A palette of LeafCount entries, entry k the mean colour of leaf k (flags 0).
    TLogPalette CreatePalette();
    // The PaletteIndex of the leaf that holds Color.
    int32_t ColorIndex(uint32_t Color) const;

    std::unique_ptr<TOctreeNode> Root;
    int32_t NodeCount = 0;
    int32_t LeafCount = 0;
    int32_t NextIndex = 0;
    TLogPalette PaletteRecord;
    int32_t Threshold = 0;
    // 64-bit so that large images cannot overflow them.
    int64_t SmallForks2 = 0;
    int64_t SmallForks4 = 0;
    int64_t SmallForks8 = 0;

private:
    // The non-leaf nodes in walk order. Trim visits do nothing to leaves, and a node only
    // disappears when its parent merges it as a leaf, so a pass over this list (dropping
    // each node that becomes a leaf) does what a trim walk does, without the leaves.
    std::vector<TOctreeNode*> Forks;
    void CollectForks();
    // One trim pass with the current Threshold; returns the smallest PixelCount among the
    // remaining nodes whose children all are leaves (999,999,999 when there is none).
    int32_t TrimForks();
};

// Quantises a 24-bit image to at most Colors colours (2 <= Colors <= 256; otherwise an
// assertion failure is raised).
// With Into the indexes go into those rows instead of a new image (TIndexRows).
TQuantizedImage OctreeQuantize(const TFastDIB& Image, int32_t Colors);
TQuantizedImage OctreeQuantize(const TFastDIB& Image, int32_t Colors, const TIndexRows* Into);

}  // namespace kv
