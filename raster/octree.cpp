// The octree colour quantiser of 24-bit images.
#include "raster/octree.h"

#include "platform/sysutils.h"

namespace kv {

namespace {

// Quantises a 24-bit image in two passes over its pixels. The first adds each colour to a tree
// that branches on one bit of red, green and blue per level, with every node on the path keeping
// pixel and channel totals. Reduce then merges leaves into their parents until few enough remain
// and numbers them, and CreatePalette averages them in the same walk order, so entry k belongs to
// leaf k. The second pass looks each pixel up in the finished tree. Nodes update the counters of
// their owner and parent as they come and go, and the merging loops rely on those counts.
[[noreturn]] void AssertionFailure(int Line)
{
    throw EInvalidArgument(Format("Assertion failure (raster/octree.cpp, line %d)", Line));
}

// A macro rather than a function, so that __LINE__ gives the line of the failed check.
#define OCTREE_ASSERT(cond) \
    do { if (!(cond)) AssertionFailure(__LINE__); } while (false)

inline int ChildIndex(uint32_t Color, int Depth)
{
    // Depth 0 tests bit 7 of each channel. For 0xFF8040 it gives 4 + 2 + 0 = 6, and depth 1 gives
    // 4 + 0 + 1 = 5.
    const uint32_t bit = 128u >> Depth;
    return ((Color >> 16) & bit ? 4 : 0) | ((Color >> 8) & bit ? 2 : 0) | (Color & bit ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------

TOctreeNode::TOctreeNode(TOctree* AOwner, TOctreeNode* AParent) : Owner(AOwner), Parent(AParent)
{
    ++Owner->NodeCount;
    if (Parent)
        ++Parent->ChildCount;
}

TOctreeNode::~TOctreeNode()
{
    // The children's destructors write to this node's counts, so they must run here, before the
    // members themselves are destroyed.
    for (auto& c : Children)
        c.reset();
    --Owner->NodeCount;
    if (Parent)
        --Parent->ChildCount;
    if (IsLeaf) {
        --Owner->LeafCount;
        if (Parent)
            --Parent->LeafChildCount;
    }
}

// Must run once per node: a second call would count the same leaf twice.
void TOctreeNode::MakeLeaf()
{
    IsLeaf = 1;
    ++Owner->LeafCount;
    if (Parent)
        ++Parent->LeafChildCount;
}

void TOctreeNode::MergeChildren()
{
    // The destructors take the children out of all counts before the node counts itself. Merging
    // three leaves lowers NodeCount by 3 and LeafCount by 2. No colour is lost, as the node's own
    // sums already include theirs.
    for (auto& c : Children)
        c.reset();
    MakeLeaf();
}

void TOctreeNode::AddColor(uint32_t Color, int Depth)
{
    TOctreeNode* node = this;
    for (;;) {
        ++node->PixelCount;
        node->RedSum += (Color >> 16) & 0xFF;
        node->GreenSum += (Color >> 8) & 0xFF;
        node->BlueSum += Color & 0xFF;
        // A merged node is a leaf too, so later colours stop there and do not regrow its subtree.
        if (node->IsLeaf)
            return;
        auto& child = node->Children[size_t(ChildIndex(Color, Depth))];
        if (!child) {
            child = std::make_unique<TOctreeNode>(node->Owner, node);
            // Below depth 6 the top six bits of each channel have been used.
            if (Depth == 5)
                child->MakeLeaf();
        }
        node = child.get();
        ++Depth;
    }
}

bool TOctreeNode::Walk(TOctreeNodeVisitor& Visitor, int Depth)
{
    // Children come before their parent, so a visitor may merge the visited node, and one trim
    // walk can collapse several levels.
    for (auto& c : Children)
        if (c && !c->Walk(Visitor, Depth + 1))
            return false;
    bool cont = true;
    Visitor.Visit(*this, Depth, cont);
    return cont;
}

// ---------------------------------------------------------------------------

void TColorIndexVisitor::Visit(TOctreeNode& Node, int, bool&)
{
    if (Node.IsLeaf)
        Node.PaletteIndex = Node.Owner->NextIndex++;
}

void TTrimNodeVisitor::Visit(TOctreeNode& Node, int, bool&)
{
    if (!Node.IsLeaf && Node.PixelCount <= Node.Owner->Threshold && Node.ChildCount == Node.LeafChildCount)
        Node.MergeChildren();
}

void TGetMinForkPixels::Visit(TOctreeNode& Node, int, bool&)
{
    if (!Node.IsLeaf && Node.ChildCount == Node.LeafChildCount && Node.PixelCount < MinPixels)
        MinPixels = Node.PixelCount;
}

void TCountSmallForkNodes::Visit(TOctreeNode& Node, int, bool&)
{
    if (Node.IsLeaf)
        return;
    TOctree& t = *Node.Owner;
    const int64_t n = Node.PixelCount;
    if (n <= int64_t(t.Threshold) + 2)
        t.SmallForks2 += n - 1;
    if (n <= int64_t(t.Threshold) + 4)
        t.SmallForks4 += n - 1;
    if (n <= int64_t(t.Threshold) + 8)
        t.SmallForks8 += n - 1;
}

void TGetColorEntry::Visit(TOctreeNode& Node, int, bool&)
{
    if (!Node.IsLeaf)
        return;
    TOctree& t = *Node.Owner;
    if (t.NextIndex < 256 && Node.PixelCount > 0) {
        const int64_t n = Node.PixelCount;
        t.PaletteRecord.palPalEntry[size_t(t.NextIndex)] =
            TPaletteEntry{uint8_t(Node.RedSum / n), uint8_t(Node.GreenSum / n), uint8_t(Node.BlueSum / n), 0};
    }
    // Advances even when no entry was written, to stay in step with the leaf numbering.
    ++t.NextIndex;
}

// ---------------------------------------------------------------------------

TOctree::TOctree()
{
    // Created in the body because the node increments NodeCount, whose initialiser runs after that
    // of Root.
    Root = std::make_unique<TOctreeNode>(this, nullptr);
}

TOctree::~TOctree()
{
    Root.reset();
}

namespace {

class TCollectForks : public TOctreeNodeVisitor {
public:
    explicit TCollectForks(std::vector<TOctreeNode*>& AForks) : Forks(AForks) {}
    void Visit(TOctreeNode& Node, int, bool&) override
    {
        if (!Node.IsLeaf)
            Forks.push_back(&Node);
    }
    std::vector<TOctreeNode*>& Forks;
};

}  // namespace

void TOctree::CollectForks()
{
    Forks.clear();
    TCollectForks collect(Forks);
    Root->Walk(collect, 0);
}

int32_t TOctree::TrimForks()
{
    int32_t minFork = 999999999;
    size_t kept = 0;
    // The list holds children before parents, so a merge here can make its parent mergeable later
    // in the same pass. A parent merges only once its children are leaves, which have already left
    // the list, so no kept pointer dangles.
    for (TOctreeNode* n : Forks) {
        const bool allLeaves = n->ChildCount == n->LeafChildCount;
        if (allLeaves && n->PixelCount <= Threshold) {
            n->MergeChildren();
            continue;
        }
        Forks[kept++] = n;
        if (allLeaves && n->PixelCount < minFork)
            minFork = n->PixelCount;
    }
    Forks.resize(kept);
    return minFork;
}

void TOctree::AddColor(uint32_t Color)
{
    Root->AddColor(Color, 0);
    if (NodeCount >= TrimStartNodes) {
        Threshold = 1;
        // One collection serves the whole loop, since trimming only removes forks. The list is
        // cleared afterwards because colours added later create new ones.
        CollectForks();
        while (NodeCount > TrimEndNodes) {
            TrimForks();
            ++Threshold;
        }
        Forks.clear();
    }
}

void TOctree::Reduce(int32_t Colors)
{
    Threshold = 1;
    CollectForks();
    while (LeafCount > Colors) {
        // Trim, then the threshold of the next pass: the smallest mergeable node, raised
        // while the nodes near it would merge too few pixels.
        Threshold = TrimForks();
        SmallForks2 = SmallForks4 = SmallForks8 = 0;
        const int64_t t = Threshold;
        for (const TOctreeNode* n : Forks) {
            const int64_t c = n->PixelCount;
            if (c <= t + 8) {
                SmallForks8 += c - 1;
                if (c <= t + 4) {
                    SmallForks4 += c - 1;
                    if (c <= t + 2)
                        SmallForks2 += c - 1;
                }
            }
        }
        // The three sums are cumulative, so the widest is tested first. With 1000 nodes and 256
        // colours the excess is 744; a SmallForks8 of 500 falls short and raises the threshold by
        // 8. A pass merges every node that qualifies, so the result can have fewer leaves than
        // Colors.
        const int64_t excess = int64_t(NodeCount) - Colors;
        if (SmallForks8 < excess)
            Threshold += 8;
        else if (SmallForks4 < excess)
            Threshold += 4;
        else if (SmallForks2 < excess)
            Threshold += 2;
    }
    Forks.clear();
    NextIndex = 0;
    TColorIndexVisitor numbering;
    Root->Walk(numbering, 0);
}

TLogPalette TOctree::CreatePalette()
{
    PaletteRecord = TLogPalette{};
    // Restarts the counter that Reduce used for numbering; the tree must not change between the
    // two walks.
    NextIndex = 0;
    TGetColorEntry entries;
    Root->Walk(entries, 0);
    PaletteRecord.palNumEntries = uint16_t(LeafCount < 256 ? LeafCount : 256);
    return PaletteRecord;
}

int32_t TOctree::ColorIndex(uint32_t Color) const
{
    const TOctreeNode* node = Root.get();
    int depth = 0;
    // Follows the same branches as AddColor, ending early where nodes were merged.
    while (!node->IsLeaf) {
        const TOctreeNode* child = node->Children[size_t(ChildIndex(Color, depth))].get();
        if (!child)
            return 0;  // a colour that was never added
        node = child;
        ++depth;
    }
    return node->PaletteIndex;
}

// ---------------------------------------------------------------------------

TQuantizedImage OctreeQuantize(const TFastDIB& Image, int32_t Colors, const TIndexRows* Into)
{
    OCTREE_ASSERT(Colors >= 2 && Colors <= 256);
    OCTREE_ASSERT(Image.GetBitCount() == 24);
    const int32_t w = Image.GetWidth();
    const int32_t h = Image.Height;
    TOctree tree;
    for (int32_t y = 0; y < h; ++y) {
        // Pixel bytes are stored blue, green, red.
        const uint8_t* p = Image.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, p += 3)
            tree.AddColor((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
    }
    // Indexes exist only after this call, hence the second pass over the image. At most 256 leaves
    // remain, so each index fits in a byte.
    tree.Reduce(Colors);
    TQuantizedImage result;
    result.Palette = tree.CreatePalette();
    result.Image = CreatePalettedImage(w, h, result.Palette, Into);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = Image.Rows[size_t(y)];
        uint8_t* dst = result.Image->Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, p += 3)
            dst[x] = uint8_t(tree.ColorIndex((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]));
    }
    return result;
}

TQuantizedImage OctreeQuantize(const TFastDIB& Image, int32_t Colors) { return OctreeQuantize(Image, Colors, nullptr); }

}  // namespace kv
