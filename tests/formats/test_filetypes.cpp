// The records of the built-in file types: each found by every spelling of its extensions,
// recognised by its first bytes, and the filters, option pages, alpha switches and picture
// classes all taken from the same record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/filefilters.h"
#include "formats/filetypes.h"
#include "formats/graphicreg.h"
#include "formats/openvaskrules.h"

using namespace kv;

TEST(FileTypes, EveryExtensionFindsItsRecordInEverySpelling)
{
    const struct {
        const char* Ext;
        TFileTypeId Id;
    } cases[] = {{"vsk", TFileTypeId::Vask}, {"bmp", TFileTypeId::Bmp},  {"dib", TFileTypeId::Dib},
                 {"ico", TFileTypeId::Ico},  {"cur", TFileTypeId::Cur},  {"ani", TFileTypeId::Ani},
                 {"jpg", TFileTypeId::Jpeg}, {"jpeg", TFileTypeId::Jpeg}, {"gif", TFileTypeId::Gif},
                 {"png", TFileTypeId::Png},  {"tga", TFileTypeId::Tga},  {"tif", TFileTypeId::Tiff},
                 {"tiff", TFileTypeId::Tiff}, {"avi", TFileTypeId::Avi}};
    for (const auto& c : cases) {
        const std::string e = c.Ext;
        std::string upper = e;
        for (char& ch : upper)
            ch = char(ch - 'a' + 'A');
        for (const std::string& spelling : {e, "." + e, "*." + e, upper, "." + upper}) {
            const TFileType* t = FindFileType(spelling);
            ASSERT_NE(t, nullptr) << spelling;
            EXPECT_EQ(t->Id, c.Id) << spelling;
            EXPECT_EQ(&FileTypeOf(c.Id), t) << spelling;
        }
    }
    for (const char* none : {"", ".", "*.", "xyz", ".gi", "gifs", "*.*", "jp"})
        EXPECT_EQ(FindFileType(none), nullptr) << none;
    // One record per type, in the order of the filters.
    std::set<TFileTypeId> ids;
    for (const TFileType& t : BuiltInFileTypes)
        ids.insert(t.Id);
    EXPECT_EQ(ids.size(), size_t(BuiltInFileTypeCount));
    EXPECT_EQ(FileTypeOf(TFileTypeId::Jpeg).DottedExtension(), ".jpg");
    EXPECT_EQ(FileTypeOf(TFileTypeId::Tiff).DottedExtension(), ".tif");
}

TEST(FileTypes, FirstBytesRecogniseTheTypesThatHaveASignature)
{
    const struct {
        std::string Bytes;
        const char* Ext;  // empty: none
    } cases[] = {
        {"GIF89a", ".gif"}, {"\x89PNG\r\n", ".png"}, {"\xFF\xD8\xFF", ".jpg"}, {std::string("II\x2A\0", 4), ".tif"},
        {std::string("MM\0\x2A", 4), ".tif"}, {"BM\x10", ".bmp"}, {"Vask1", ".vsk"},
        {"GI", ""},  // too short for its signature
        {std::string("II\x2A", 3), ""}, {"RIFF", ""}, {"", ""}, {"\xFF", ""},
    };
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.Bytes.data());
        EXPECT_EQ(SniffImageBytes(data, c.Bytes.size()), c.Ext) << c.Bytes;
        const TFileType* t = FileTypeOfBytes(data, c.Bytes.size());
        EXPECT_EQ(t ? t->DottedExtension() : std::string(), c.Ext) << c.Bytes;
    }
}

TEST(FileTypes, WhatEachTypeHolds)
{
    // Several frames: the native format, GIF, the animated cursor and AVI; layers: native only.
    for (const TFileType& t : BuiltInFileTypes) {
        const bool frames = t.Is(TFileTypeId::Vask) || t.Is(TFileTypeId::Gif) || t.Is(TFileTypeId::Ani) ||
                            t.Is(TFileTypeId::Avi);
        EXPECT_EQ(t.Frames, frames) << t.Name;
        EXPECT_EQ(t.Layers, t.Is(TFileTypeId::Vask)) << t.Name;
        // Written back without the dialog whatever the frame count: the types that keep every
        // frame as it was read.
        EXPECT_EQ(t.ResavesAllFrames, frames && !t.Is(TFileTypeId::Avi)) << t.Name;
    }
    EXPECT_EQ(FileTypeOf(TFileTypeId::Gif).MaxDepth, 8);
    EXPECT_FALSE(FileTypeOf(TFileTypeId::Jpeg).Alpha);
    EXPECT_TRUE(FileTypeOf(TFileTypeId::Png).Alpha);
}

TEST(FileTypes, FiltersPagesAndPictureClassesComeFromTheRecords)
{
    const TVaskFileFilterList list;
    ASSERT_EQ(list.GetCount(), BuiltInFileTypeCount);
    for (int i = 0; i < BuiltInFileTypeCount; ++i) {
        const TFileType& t = BuiltInFileTypes[size_t(i)];
        EXPECT_EQ(list.GetFilter(i)->GetMasks(), t.Masks);
        for (std::string_view e : t.Extensions) {
            if (e.empty())
                continue;
            const std::string ext(e);
            EXPECT_EQ(list.IndexOfMask("*." + ext), i) << ext;
            EXPECT_EQ(OptionPageOf(ext), t.Page) << ext;
            const TGraphicClass* c = FindGraphicClass(ext);
            EXPECT_EQ(c != nullptr, t.CreatePicture != nullptr) << ext;
            if (c) {
                EXPECT_EQ(c->Description, t.PictureDescription) << ext;
            }
        }
    }
    EXPECT_EQ(OptionPageOf("avi"), TOptionPage::None);
    EXPECT_EQ(OptionPageOf("xyz"), TOptionPage::None);
}
