// Documents for the tests of undo steps and of the commands that push them: a private work
// folder for the steps' files, a document's native bytes, and frames of named layers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/cgs.h"
#include "platform/classes.h"
#include "services/kvmodules.h"

namespace kvtest {

// Points the work folder, where undo steps keep their files, at a fresh temporary folder for
// the whole test program, and removes it at the end. Register it once a program:
// ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_name")).
struct TPrivateWorkFolder : ::testing::Environment {
    explicit TPrivateWorkFolder(std::string APrefix) : Prefix(std::move(APrefix)) {}
    std::string Prefix, Saved;
    std::filesystem::path Root;
    void SetUp() override
    {
        Saved = kv::WorkDir;
        std::string pattern = (std::filesystem::temp_directory_path() / (Prefix + "_XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Root = pattern;
        kv::WorkDir = (Root / "work").string() + "/";
    }
    void TearDown() override
    {
        kv::WorkDir = Saved;
        std::filesystem::remove_all(Root);
    }
};

// The ".und" files in the work folder, where undo steps keep what they saved.
inline int CountUndoFiles()
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kv::WorkDir, ec))
        n += e.path().extension() == ".und";
    return n;
}

// The document's native bytes: equal before a command and after its undo.
inline std::string NativeBytes(kv::TFrameList& D)
{
    kv::TMemoryStream m;
    D.SaveToStream(m);
    return std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// After a command that pushed one step: undo gives back Before (D's native bytes from before the
// command), and redo the bytes the command left.
inline void ExpectUndoThenRedo(kv::TFrameList& D, const std::string& Before, const std::string& Name)
{
    const std::string after = NativeBytes(D);
    kv::TUndoChanges changes = 0;
    D.Undo(changes);
    EXPECT_EQ(NativeBytes(D), Before) << Name;
    D.Redo(changes);
    EXPECT_EQ(NativeBytes(D), after) << Name;
}

// Frames of 4 x 3 pixels at 24 bits named "F0", "F1", ...; frame f has the layers Names[f],
// bottom first, each filled with a colour of its own.
inline void MakeNamedLayers(kv::TFrameList& D, const std::vector<std::vector<std::string>>& Names)
{
    D.AddFrame(false)->Layers->SetSize(4, 3, 24);
    for (size_t f = 1; f < Names.size(); ++f)
        D.AddFrame(false);
    for (size_t f = 0; f < Names.size(); ++f) {
        kv::TFastLayerList& s = *D.GetFrame(int(f))->Layers;
        D.GetFrame(int(f))->Name = "F" + std::to_string(f);
        while (s.GetRealCount() < int(Names[f].size()))
            s.AddLayer(true, false);
        for (size_t n = 0; n < Names[f].size(); ++n) {
            kv::TCustomLayer& l = *s.GetRealLayer(int(n));
            l.Name = Names[f][n];
            l.GetSurface()->FillRect(kv::TRect{0, 0, 4, 3}, uint32_t(0x102030 * (f + 1) + n * 0x40));
        }
        s.UpdateComposite();
    }
}

}  // namespace kvtest
