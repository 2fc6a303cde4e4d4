// Tests of the grid sets and their file.
#include <gtest/gtest.h>

#include <string>

#include "shell/gridsets.h"
#include "tests/temp_folder.h"

using namespace kv;

// The data is checked twice: field by field after loading, then byte for byte after saving the
// loaded copy again, so a value that either direction drops or alters shows up.
TEST(GridSets, FileRoundTrip)
{
    kvtest::TTempFolder t;
    TGridDataSets sets;
    // This pointer is still read after the second Add and after the save, so adding a set must not
    // move the sets already held.
    TGridDataSet* a = sets.Add();
    a->Main = TGridData{2, 3, 16, 16, true, 0x0000FF, 0x00FF00};
    // The name holds characters that XML reserves, so it comes back intact only if saving escapes
    // them and loading undoes that.
    a->Name = "Tiles & <sprites>";
    a->Grids.push_back(TGridData{0, 0, 4, 4, false, 0, 0});
    a->Grids.push_back(TGridData{1, -1, 8, 2, true, 0xFFFFFF, 0});
    TGridDataSet* b = sets.Add();
    b->Main.X = 5;
    b->Main.Y = 7;
    b->Visible = false;
    sets.SaveToFile(t.Path() + "grid.xml");

    const std::string xml = kvtest::ReadFile(t.Path() + "grid.xml");
    EXPECT_NE(xml.find("<Grids>"), std::string::npos);
    EXPECT_NE(xml.find("Visible=\"0\""), std::string::npos);
    // The first small grid has Color off and colours of 0, so it would put this very text in the
    // file if its colours were written.
    EXPECT_EQ(xml.find("Color1=\"0\""), std::string::npos);  // colours only with Color on

    TGridDataSets back;
    back.LoadFromFile(t.Path() + "grid.xml");
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_TRUE(SameGridDataSet(*back.GetItem(0), *a));
    EXPECT_TRUE(SameGridDataSet(*back.GetItem(1), *b));
    EXPECT_EQ(back.GetItem(0)->Name, "Tiles & <sprites>");
    EXPECT_EQ(back.GetItem(0)->Grids[1].Color1, 0xFFFFFF);
    back.SaveToFile(t.Path() + "again.xml");
    EXPECT_EQ(kvtest::ReadFile(t.Path() + "again.xml"), xml);
}

TEST(GridSets, ReadingDefaults)
{
    kvtest::TTempFolder t;
    // The root's name does not matter and "grid" counts as "Grid", while an unknown element is
    // skipped both at the top and inside a set. That leaves two sets, the first with one small
    // grid.
    kvtest::WriteFile(t.Path() + "grid.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Anything>\r\n"
                      "<grid StartX=\"1\" Color=\"yes\" Color1=\"5\"><Grid/><Other X=\"3\"/></grid>\r\n"
                      "<Other X=\"9\"/>\r\n"
                      "<Grid X=\"6\" Visible=\"1\" Color=\"1\"/>\r\n</Anything>\r\n");
    TGridDataSets sets;
    sets.LoadFromFile(t.Path() + "grid.xml");
    ASSERT_EQ(sets.GetCount(), 2);
    const TGridDataSet& s0 = *sets.GetItem(0);
    EXPECT_EQ(s0.Main.StartX, 1);
    // A missing step depends on the level: 4 for a main grid, 8 for a grid nested in it.
    EXPECT_EQ(s0.Main.X, 4);
    EXPECT_EQ(s0.Main.Y, 4);
    // Only the flag's "1" is shown to turn it on: "yes" reads as off, and with Color off the given
    // Color1 of 5 is dropped and stays 0.
    EXPECT_FALSE(s0.Main.Color);
    EXPECT_EQ(s0.Main.Color1, 0);
    EXPECT_FALSE(s0.Visible);
    ASSERT_EQ(s0.Grids.size(), 1u);
    EXPECT_EQ(s0.Grids[0].X, 8);
    EXPECT_EQ(s0.Grids[0].Y, 8);
    const TGridDataSet& s1 = *sets.GetItem(1);
    EXPECT_EQ(s1.Main.X, 6);
    EXPECT_TRUE(s1.Visible);
    EXPECT_TRUE(s1.Main.Color);

    // The object still holds the two sets read above, so a count of 0 shows that loading replaces
    // the content and does not append to it.
    kvtest::WriteFile(t.Path() + "empty.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Grids/>\r\n");
    sets.LoadFromFile(t.Path() + "empty.xml");
    EXPECT_EQ(sets.GetCount(), 0);
    // A missing file is no error and gives an empty list, whereas a file that breaks off inside a
    // tag throws.
    sets.LoadFromFile(t.Path() + "missing.xml");
    EXPECT_EQ(sets.GetCount(), 0);
    kvtest::WriteFile(t.Path() + "cut.xml", "<Grids><Grid X=\"6\"");
    EXPECT_ANY_THROW(sets.LoadFromFile(t.Path() + "cut.xml"));
    EXPECT_EQ(sets.GetCount(), 0);

    sets.LoadDefaults();
    ASSERT_EQ(sets.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // The default steps double from set to set: 8, 16, 32 and 64.
        EXPECT_EQ(sets.GetItem(i)->Main.X, 8 << i);
        EXPECT_EQ(sets.GetItem(i)->Main.Y, 8 << i);
        EXPECT_TRUE(sets.GetItem(i)->Visible);
        EXPECT_FALSE(IsCustomGridDataSet(*sets.GetItem(i)));
    }
}

TEST(GridSets, CaptionsAndComparisons)
{
    TGridDataSet s;
    s.Main.X = 16;
    s.Main.Y = 16;
    EXPECT_EQ(GetGridDataSetCaption(s), "16x16");
    s.Main.StartX = 2;
    s.Main.StartY = 3;
    s.Grids.push_back(TGridData{0, 0, 4, 4});
    s.Grids.push_back(TGridData{0, 0, 8, 2});
    // The start appears only once it is not (0,0), and the small grids follow in list order. A
    // name replaces the whole caption.
    EXPECT_EQ(GetGridDataSetCaption(s), "16x16 (2,3) (4x4 8x2)");
    s.Name = "Mine";
    EXPECT_EQ(GetGridDataSetCaption(s), "Mine");

    TGridDataSet r;
    r.Reset();
    EXPECT_EQ(r.Main.Color1, -1);
    EXPECT_FALSE(IsCustomGridDataSet(r));
    r.Main.X = 99;
    EXPECT_FALSE(IsCustomGridDataSet(r));  // steps do not count
    r.Visible = false;
    EXPECT_TRUE(IsCustomGridDataSet(r));

    TGridData a{1, 2, 3, 4, false, 5, 6}, b{1, 2, 3, 4, false, 7, 8};
    EXPECT_TRUE(SameGridRecord(a, b));  // colours count only with Color on
    a.Color = b.Color = true;
    EXPECT_FALSE(SameGridRecord(a, b));
    TGridDataSet c;
    c.Assign(s);
    EXPECT_TRUE(SameGridDataSet(c, s));
    // Names are compared with regard to case, so "mine" is not "Mine".
    c.Name = "mine";
    EXPECT_FALSE(SameGridDataSet(c, s));
    c.Assign(s);
    // Both grids are still there but the 8x2 one is now first, which is enough to make the sets
    // differ. DeleteGrid(0) then removes it, so AddGrid returns 1, the index of the new grid after
    // the 4x4 one.
    c.MoveGrid(1, 0);
    EXPECT_EQ(c.Grids[0].X, 8);
    EXPECT_FALSE(SameGridDataSet(c, s));
    c.DeleteGrid(0);
    EXPECT_EQ(c.Grids.size(), 1u);
    EXPECT_EQ(c.AddGrid(), 1);
}
