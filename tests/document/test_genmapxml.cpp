// Rectangle lists as XML attributes: writing, reading back through the XML text, damaged input.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "document/genmapxml.h"
#include "document/mvxmls.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"
#include "raster/genmap.h"

namespace kv {
namespace {

using TAttrs = std::vector<std::pair<std::string, std::string>>;

// Flattens the attributes into name and value pairs in document order, so that one comparison
// checks names, values, order and count together.
TAttrs Attributes(const TMvXmlElement& E)
{
    TAttrs A;
    for (int i = 0; i < E.GetAttributeCount(); ++i)
        A.emplace_back(E.GetAttributeItem(i)->GetName(), E.GetAttributeItem(i)->Value);
    return A;
}

TGenRectList MakeList(const std::vector<TRect>& Rects)
{
    TGenRectList L;
    for (const TRect& R : Rects)
        L.Add(R);
    return L;
}

// Writes the document as text and parses it again.
std::unique_ptr<TMvXml> ThroughText(const TMvXml& Doc)
{
    // Saving leaves the stream positioned behind the text, so it is rewound before the load. The
    // caller must hold the returned document for as long as it uses elements found in it.
    TMemoryStream S;
    Doc.SaveToStream(S);
    S.SetPosition(0);
    auto Back = std::make_unique<TMvXml>();
    Back->LoadFromStream(S);
    return Back;
}

TEST(GenRectListXml, WritesCountThenFourAttributesPerRectangle)
{
    TMvXmlElement E;
    SaveToXml(MakeList({{1, 2, 3, 4}, {-5, 6, 70000, 8}}), E);
    EXPECT_EQ(Attributes(E), (TAttrs{{"Count", "2"},
                                     {"L0", "1"},
                                     {"T0", "2"},
                                     {"R0", "3"},
                                     {"B0", "4"},
                                     {"L1", "-5"},
                                     {"T1", "6"},
                                     {"R1", "70000"},
                                     {"B1", "8"}}));
    // An empty list still writes its Count: a reader that finds no Count treats the element as
    // damaged.
    TMvXmlElement Empty;
    SaveToXml(TGenRectList(), Empty);
    EXPECT_EQ(Attributes(Empty), (TAttrs{{"Count", "0"}}));
}

// The lists of an image, each in an element of its own, survive the XML text.
TEST(GenRectListXml, RoundTripThroughText)
{
    // With cells of 16 pixels neither side divides evenly (100 = 6 x 16 + 4, 70 = 4 x 16 + 6), so
    // the last column and row are cut off. The block ending at X = 40 covers only half of column 2
    // (32 to 47), which gives cells that are drawn but not opaque.
    TDIBSurface S;
    S.SetSize(100, 70, 8);
    for (int Y = 0; Y < 70; ++Y)
        for (int X = 0; X < 100; ++X)
            S.SetPixel(X, Y, ((X < 40 && Y < 50) || (X >= 64 && Y < 16)) ? 1 : (X == 90 && Y == 65) ? 2 : 0);
    TGenMap Map;
    FillGenMap(S, 16, 16, Map, false, 0);
    Map.Generate();
    Map.ScaleToPixels(16, 16, 70, 100);
    // Guards the comparisons below: two empty or equal lists would also pass if the loader mixed
    // them up or read nothing.
    ASSERT_GT(Map.GetOpaqueList().GetCount(), 1);
    ASSERT_GT(Map.GetDrawnList().GetCount(), Map.GetOpaqueList().GetCount());

    TMvXml Doc;
    Doc.SetEncoding(MvXmlUtf8);
    Doc.Name = "Frame";
    Doc.SetAttribute("Name", "frame 1");
    SaveToXml(Map.GetDrawnList(), *Doc.AddChild("DrawnRects"));
    SaveToXml(Map.GetOpaqueList(), *Doc.AddChild("OpaqueRects"));
    SaveToXml(TGenRectList(), *Doc.AddChild("NoRects"));

    const std::unique_ptr<TMvXml> Back = ThroughText(Doc);
    TGenRectList Drawn, Opaque, None;
    // A rectangle put in beforehand shows that loading a zero Count empties the list instead of
    // leaving it alone.
    None.Add({1, 1, 2, 2});
    LoadFromXml(Drawn, *Back->FindChild("DrawnRects"));
    LoadFromXml(Opaque, *Back->FindChild("OpaqueRects"));
    LoadFromXml(None, *Back->FindChild("NoRects"));
    EXPECT_EQ(Drawn, Map.GetDrawnList());
    EXPECT_EQ(Opaque, Map.GetOpaqueList());
    EXPECT_EQ(None.GetCount(), 0);
}

TEST(GenRectListXml, ReadsNamesAsTheModelDoesAndIgnoresOtherAttributes)
{
    // Mixes the case of the names and the number forms the model accepts: a leading blank, a plus
    // sign and a $ for hexadecimal, so "$10" becomes 16.
    TMvXmlElement E;
    E.SetAttribute("Name", "x");
    E.SetAttribute("count", "1");
    E.SetAttribute("l0", "0");
    E.SetAttribute("T0", " 5");
    E.SetAttribute("R0", "$10");
    E.SetAttribute("b0", "+6");
    TGenRectList L;
    LoadFromXml(L, E);
    EXPECT_EQ(L.Items(), (std::vector<TRect>{{0, 5, 16, 6}}));
}

struct TBadXml {
    const char* Name;
    TAttrs Attrs;
};

TEST(GenRectListXml, RejectsDamagedAttributes)
{
    // One valid rectangle without a Count, so the cases built on it can fail only for their Count.
    const TAttrs One = {{"L0", "0"}, {"T0", "0"}, {"R0", "1"}, {"B0", "1"}};
    auto With = [&](TAttrs Head, TAttrs Tail = {}) {
        Head.insert(Head.end(), Tail.begin(), Tail.end());
        return Head;
    };
    // 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits. The "missing side" case
    // carries an unrelated X to keep five attributes, so comparing totals (1 + 4 x 1) cannot catch
    // it; the lookup of B0 has to.
    const TBadXml Cases[] = {
        {"no count", One},
        {"count not a number", With({{"Count", "one"}}, One)},
        {"count with trailing text", With({{"Count", "1x"}}, One)},
        {"count past 32 bits", With({{"Count", "4294967297"}}, One)},
        {"negative count", With({{"Count", "-1"}}, One)},
        {"count past the attributes", With({{"Count", "2"}}, One)},
        {"huge count", {{"Count", "2147483647"}}},
        {"missing side", {{"Count", "1"}, {"L0", "0"}, {"T0", "0"}, {"R0", "1"}, {"X", "1"}}},
        {"side not a number", {{"Count", "1"}, {"L0", "0"}, {"T0", "0"}, {"R0", ""}, {"B0", "1"}}},
        {"negative width", {{"Count", "1"}, {"L0", "5"}, {"T0", "0"}, {"R0", "4"}, {"B0", "1"}}},
        {"negative height", {{"Count", "1"}, {"L0", "0"}, {"T0", "3"}, {"R0", "1"}, {"B0", "-3"}}},
    };
    for (const TBadXml& C : Cases) {
        TMvXmlElement E;
        for (const auto& A : C.Attrs)
            E.SetAttribute(A.first, A.second);
        // The list starts with a rectangle that must survive the exception: the loader may change
        // its target only after the whole input has proved good.
        TGenRectList L;
        L.Add({1, 2, 3, 4});
        EXPECT_THROW(LoadFromXml(L, E), EMvXmlError) << C.Name;
        EXPECT_EQ(L.Items(), (std::vector<TRect>{{1, 2, 3, 4}})) << C.Name;
    }
}

}  // namespace
}  // namespace kv
