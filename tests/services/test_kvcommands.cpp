// Tests of the command table and its preset key bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "services/kvcommands.h"

using namespace kv;

// Checks the command tables against figures written out by hand, then the packing of a key or
// mouse action into one 32-bit word and its unpacking. Names, categories and display order come
// first, followed by the preset bindings and the binding words. The tests share the global
// KeyBindings: one expects it to equal PresetKeyBindings, so the test that writes to it has to put
// the presets back.
TEST(CommandTable, NamesCategoriesAndDisplayOrder)
{
    std::set<std::string> names(CommandNames.begin(), CommandNames.end());
    EXPECT_EQ(names.size(), size_t(CommandCount));
    // Sorted, the order must read 0, 1, 2 and so on, which proves that each command appears
    // exactly once.
    std::array<uint8_t, CommandCount> sorted = CommandDisplayOrder;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < CommandCount; ++i)
        EXPECT_EQ(sorted[size_t(i)], i);

    const std::map<std::string, int> perCategory = {
        {"Edit", 35}, {"Layer", 22},   {"File", 20},      {"Frame", 20},  {"Image", 20},  {"Tool", 20},  {"View", 20},
        {"Preview", 19}, {"Palette", 18}, {"AllFrames", 14}, {"Window", 8}, {"PaintMode", 5}, {"Capture", 3}, {"Help", 3}};
    std::map<std::string, int> counted;
    for (int i = 0; i < CommandCount; ++i)
        ++counted[CommandCategories[CommandCategoryOf[size_t(i)]]];
    EXPECT_EQ(counted, perCategory);

    // The display order runs category by category in the order of the assignment list.
    const int order[] = {ccFrame, ccLayer, ccTool, ccPalette, ccPaintMode, ccFile, ccEdit,
                         ccView, ccImage, ccAllFrames, ccPreview, ccCapture, ccWindow, ccHelp};
    size_t pos = 0;
    for (int cat : order) {
        // at() throws on a category name missing from perCategory, so a misspelt name cannot pass
        // as a count of zero.
        const int n = perCategory.at(CommandCategories[size_t(cat)]);
        // pos carries on from one category to the next: Frame fills positions 0 to 19, Layer 20 to
        // 41.
        for (int k = 0; k < n; ++k, ++pos)
            EXPECT_EQ(CommandCategoryOf[CommandDisplayOrder[pos]], cat) << pos;
    }
    EXPECT_EQ(pos, size_t(CommandCount));

    const struct {
        int number;
        const char* name;
        int category;
    } samples[] = {{0, "FrameForwardFrame", ccFrame},      {29, "ToolText", ccTool},
                   {56, "EditPaste", ccEdit},              {160, "EditCopy32bpp", ccEdit},
                   {161, "FileSaveaCopy", ccFile},         {194, "LayerCombineDown", ccLayer},
                   {218, "PreviewFillBGColor", ccPreview}, {226, "LayerLockTransparentSameLayers", ccLayer}};
    for (const auto& s : samples) {
        EXPECT_STREQ(CommandNames[size_t(s.number)], s.name);
        EXPECT_EQ(CommandCategoryOf[size_t(s.number)], s.category);
        EXPECT_EQ(CommandIndexOf(s.name), s.number);
    }
    // The lookup is case-sensitive and gives -1 for an unknown name.
    EXPECT_EQ(CommandIndexOf("editpaste"), -1);
}

TEST(CommandTable, PresetBindings)
{
    const std::map<int, uint32_t> presets = {
        {4, 0x25},     {5, 0x27},     {6, 0x26},     {7, 0x28},     {50, 0x405A},  {51, 0x4059},
        {54, 0x4058},  {55, 0x4043},  {56, 0x4056},  {60, 0x4041},  {63, 0x404E},  {64, 0x404F},
        {66, 0x4053},  {110, 0x70},   {150, 0x4025}, {151, 0x4026}, {152, 0x4027}, {153, 0x4028}};
    for (int i = 0; i < CommandCount; ++i) {
        auto it = presets.find(i);
        // A command without a preset must hold 0, the word for no binding.
        EXPECT_EQ(PresetKeyBindings[size_t(i)], it == presets.end() ? 0u : it->second) << i;
    }
    EXPECT_EQ(KeyBindings, PresetKeyBindings);
}

TEST(CommandTable, BindingWords)
{
    // Modifiers are added above the key byte: 0x2000 + 0x8000 + 0x70 gives 0xA070. A key over 0xFF
    // gives 0, mouse kinds drop key and modifiers, and the unlisted kind 9 is packed like a key.
    const struct {
        uint8_t kind;
        uint16_t key, shift;
        uint32_t word;
    } make[] = {
        {kbNone, 0x41, scCtrl, 0},          {kbKey, 0x41, scCtrl, 0x4041},
        {kbKey, 0x70, scShift | scAlt, 0xA070}, {kbKey, 0, 0, 0},
        {kbKey, 0x141, 0, 0},               {kbMiddleButton, 0x41, scCtrl, 0x10001},
        {kbWheelUp, 0, 0, 0x10002},         {kbWheelDown, 0, 0, 0x10003},
        {9, 0x25, 0, 0x25},
    };
    for (const auto& c : make)
        EXPECT_EQ(MakeKeyBinding(c.kind, c.key, c.shift), c.word) << int(c.kind) << " " << c.key;

    // Words outside the known range split to kbNone with zeros, while 0x2000 has no key yet keeps
    // its shift flag.
    const struct {
        uint32_t word;
        uint8_t kind;
        uint16_t key, shift;
    } split[] = {
        {0x10004, kbNone, 0, 0},        {0x4041, kbKey, 0x41, scCtrl}, {0x10001, kbMiddleButton, 0, 0},
        {0x10003, kbWheelDown, 0, 0},   {static_cast<uint32_t>(-5), kbNone, 0, 0}, {0, kbNone, 0, 0},
        {0x2000, kbNone, 0, scShift},   {0xE025, kbKey, 0x25, scShift | scCtrl | scAlt},
    };
    for (const auto& c : split) {
        // Starting at 99 exposes an output that SplitKeyBinding leaves unwritten.
        uint8_t kind = 99;
        uint16_t key = 99, shift = 99;
        SplitKeyBinding(c.word, kind, key, shift);
        EXPECT_EQ(kind, c.kind) << std::hex << c.word;
        EXPECT_EQ(key, c.key) << std::hex << c.word;
        EXPECT_EQ(shift, c.shift) << std::hex << c.word;
    }

    // The lowest command bound to a word wins.
    KeyBindings[200] = 0x4041;
    EXPECT_EQ(FindKeyBinding(0x4041), 60);
    KeyBindings[20] = 0x4041;
    EXPECT_EQ(FindKeyBinding(0x4041), 20);
    // Unbound commands hold 0, yet searching for 0 must not find them.
    EXPECT_EQ(FindKeyBinding(0), -1);
    KeyBindings = PresetKeyBindings;
}
