// Feeds bytes to the rules of the AVI reader around FFmpeg: the RIFF header and chunk reader
// (every chunk it lists lies in the file, the chosen stream is a video stream), the document
// reader (frames of the first frame's size, no more of them than chunk heads fit in the file,
// whatever time stamps FFmpeg finds, delays of at least 1 ms), and the checks of packed frames.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "formats/avi.h"
#include "formats/aviriff.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string fileName;

void RemoveFile() { std::remove(fileName.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    fileName = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_avi_" + std::to_string(getpid()) + ".avi";
    std::atexit(RemoveFile);
    kv::NativeLoadByteBudget = int64_t(64) << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    try {
        kv::TBytesStream in(Data, int64_t(Size));
        const kv::TAviRiff riff = kv::ReadAviRiff(in, true);
        for (const kv::TAviChunkInfo& c : riff.Chunks)
            kvfuzz::Check(c.Offset >= 0 && c.Offset + int64_t(c.Size) <= int64_t(Size));
        const int chosen = kv::ChooseAviVideoStream(riff);
        kvfuzz::Check(chosen < int(riff.Streams.size()));
        if (chosen >= 0)
            kvfuzz::Check(kv::FourCCText(riff.Streams[size_t(chosen)].Header.Type) == "vids");
    } catch (const kv::Exception&) {
    }

    {
        kv::TFileStream out(fileName, kv::TFileMode::fmCreate);
        out.WriteBuffer(Data, int64_t(Size));
    }
    kv::TFrameList doc;
    doc.AviImportMode = 4;
    int count = 0;
    kv::LoadFromAVI(doc, fileName, count, nullptr);
    if (doc.GetCount() > 0) {
        kvfuzz::Check(int64_t(doc.GetCount()) <= int64_t(Size) / 8 + 1);
        for (int i = 0; i < doc.GetCount(); ++i) {
            kv::TFrame* f = doc.PeekFrame(i);
            kvfuzz::Check(f->Delay >= 1);
            kvfuzz::Check(f->Layers->GetWidth() == doc.GetWidth() && f->Layers->GetHeight() == doc.GetHeight());
        }
    }

    kv::TFrameList packed;
    try {
        kv::LoadPackedDIBFrame(Data, Size, 10, packed);
        kvfuzz::Check(packed.GetCount() == 1);
    } catch (const kv::Exception&) {
        kvfuzz::Check(packed.GetCount() == 0);
    }
    return 0;
}
