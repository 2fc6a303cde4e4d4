// The frame properties' delay units and their rounding, the scope of the modes, and the one
// step that applying records, with undo back to the native bytes.
#include <gtest/gtest.h>

#include "commands/frameprops.h"
#include "document/cgs_undos.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_frameprops"));

// Three frames with the delays 100, 33 and 75 ms, named F0..F2, disposal 2.
void MakeDoc(TFrameList& D)
{
    kvtest::MakeNamedLayers(D, {{"A"}, {"A"}, {"A"}});
    const int delays[] = {100, 33, 75};
    for (int f = 0; f < 3; ++f) {
        D.GetFrame(f)->Delay = delays[f];
        D.GetFrame(f)->Disposal = 2;
    }
}

std::vector<int> Delays(TFrameList& D)
{
    std::vector<int> d;
    for (int f = 0; f < D.GetCount(); ++f)
        d.push_back(D.GetFrame(f)->Delay);
    return d;
}

// The values the dialog shows for frame F in the current-frame mode.
TFramePropValues Shown(TFrameList& D, int F)
{
    TFramePropValues v;
    v.Name = D.GetFrame(F)->Name;
    v.TransColor = D.GetFrame(F)->TransColor;
    v.DelayMs = D.GetFrame(F)->Delay;
    v.Disposal = D.GetFrame(F)->Disposal;
    return v;
}

}  // namespace

TEST(FrameProps, DelayUnitsAndTheirRounding)
{
    struct Case {
        int Ms, Unit, Shown;
    } toUnit[] = {{75, DelayUnit60, 4},    {25, DelayUnit60, 2},    {75, DelayUnit100, 7}, {75, DelayUnit1000, 75},
                  {50, DelayUnit60, 3},    {17, DelayUnit60, 1},    {0, DelayUnit60, 0},   {655350, DelayUnit100, 65535},
                  {1000, DelayUnit60, 60}, {99, DelayUnit100, 9}};
    for (const Case& c : toUnit)
        EXPECT_EQ(DelayToUnit(c.Ms, c.Unit), c.Shown) << c.Ms << " ms in unit " << c.Unit;
    struct Back {
        int V, Unit, Ms;
    } fromUnit[] = {{3, DelayUnit60, 50},         {1, DelayUnit60, 17},       {4, DelayUnit60, 67},
                    {7, DelayUnit100, 70},        {75, DelayUnit1000, 75},    {30000, DelayUnit60, 500000},
                    {30000, DelayUnit100, 300000}, {-5, DelayUnit1000, 0},     {70000, DelayUnit100, 655350},
                    {2000000, DelayUnit60, 655350}};
    for (const Back& b : fromUnit)
        EXPECT_EQ(DelayFromUnit(b.V, b.Unit), b.Ms) << b.V << " in unit " << b.Unit;
    // The stored milliseconds survive a round of unit changes.
    EXPECT_EQ(DelayToUnit(75, DelayUnit1000), 75);
    EXPECT_EQ(DelayMsText(1234567), "1,234,567 ms");
    EXPECT_EQ(DelayMsText(75), "75 ms");
}

TEST(FrameProps, AllFramesMultiplyAndAdd)
{
    struct Case {
        int Unit;
        long double Factor;
        int Amount;
        std::vector<int> Delays;  // the three frames', before 100, 33, 75 (or 1, 1, 1)
        bool Recorded;
        bool Ones = false;
    } cases[] = {
        {DelayUnitMultiply, 1.5L, 0, {150, 50, 112}, true},  // 49.5 rounds to the even 50, 112.5 to 112
        {DelayUnitMultiply, 2.5L, 0, {2, 2, 2}, true, true}, // 2.5 rounds to the even 2
        {DelayUnitMultiply, 1, 0, {100, 33, 75}, false},
        {DelayUnitAdd, 1, 0, {100, 33, 75}, false},
        {DelayUnitAdd, 1, 25, {125, 58, 100}, true},
        {DelayUnitAdd, 1, -50, {50, 0, 25}, true},
        {DelayUnitMultiply, 1e20L, 0, {655350, 655350, 655350}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(double(c.Factor));
        TFrameList d;
        MakeDoc(d);
        if (c.Ones)
            for (int f = 0; f < 3; ++f)
                d.GetFrame(f)->Delay = 1;
        const std::string before = kvtest::NativeBytes(d);
        TFramePropValues v;
        v.Mode = FrameModeAll;
        v.NameEnabled = false;
        v.TransNoChange = true;
        v.DelayUnit = c.Unit;
        v.Factor = c.Factor;
        v.Amount = c.Amount;
        EXPECT_EQ(ApplyFrameProps(d, FramePropScope(d, FrameModeAll, {}, 0), v), c.Recorded);
        EXPECT_EQ(Delays(d), c.Delays);
        EXPECT_EQ(d.GetUndoCount(), c.Recorded ? 1 : 0);
        EXPECT_EQ(d.GetFrame(0)->Name, "F0");
        if (c.Recorded)
            kvtest::ExpectUndoThenRedo(d, before, "multiply or add");
    }
}

TEST(FrameProps, TheCurrentFrameTheMarkedFramesAndNoChange)
{
    TFrameList d;
    MakeDoc(d);
    const std::string before = kvtest::NativeBytes(d);
    // OK without a change records nothing.
    EXPECT_FALSE(ApplyFrameProps(d, FramePropScope(d, FrameModeCurrent, {}, 1), Shown(d, 1)));
    EXPECT_EQ(d.GetUndoCount(), 0);
    // The shown frame: 3 in the 60-fps unit stores 50 ms; name, colour and disposal too.
    TFramePropValues v = Shown(d, 1);
    v.DelayMs = DelayFromUnit(3, DelayUnit60);
    v.Name = "Walk%framenumber%";
    v.TransColor = 0x123456;
    v.Disposal = 3;
    ASSERT_TRUE(ApplyFrameProps(d, FramePropScope(d, FrameModeCurrent, {}, 1), v));
    EXPECT_EQ(Delays(d), (std::vector<int>{100, 50, 75}));
    EXPECT_EQ(d.GetFrame(1)->Name, "Walk%framenumber%");
    EXPECT_EQ(d.GetFrame(1)->TransColor, 0x123456);
    EXPECT_EQ(d.GetFrame(1)->Disposal, 3);
    EXPECT_EQ(d.GetFrame(0)->Name, "F0");
    kvtest::ExpectUndoThenRedo(d, before, "current frame");
    // The marked frames with the transparency and the disposal at "no change": only the checked
    // name and delay change.
    TFrameList m;
    MakeDoc(m);
    m.GetFrame(0)->TransColor = 7;
    const std::string mBefore = kvtest::NativeBytes(m);
    TFramePropValues marked;
    marked.Mode = FrameModeMarked;
    marked.Name = "Run";
    marked.TransNoChange = true;
    marked.TransColor = NoPixelValue;
    marked.DelayUnit = DelayUnit100;
    marked.DelayMs = DelayFromUnit(5, DelayUnit100);
    marked.Disposal = -1;
    const std::vector<int> scope = FramePropScope(m, FrameModeMarked, {0, 2, 9}, 1);
    EXPECT_EQ(scope, (std::vector<int>{0, 2}));
    ASSERT_TRUE(ApplyFrameProps(m, scope, marked));
    EXPECT_EQ(Delays(m), (std::vector<int>{50, 33, 50}));
    EXPECT_EQ(m.GetFrame(0)->Name, "Run");
    EXPECT_EQ(m.GetFrame(1)->Name, "F1");
    EXPECT_EQ(m.GetFrame(2)->Name, "Run");
    EXPECT_EQ(m.GetFrame(0)->TransColor, 7);
    EXPECT_EQ(m.GetFrame(2)->Disposal, 2);
    EXPECT_EQ(m.GetUndoCount(), 1);
    kvtest::ExpectUndoThenRedo(m, mBefore, "marked frames");
    // Without a shown frame there is no scope.
    EXPECT_TRUE(FramePropScope(m, FrameModeCurrent, {}, -1).empty());
    EXPECT_EQ(FramePropScope(m, FrameModeAll, {}, -1), (std::vector<int>{0, 1, 2}));
}
