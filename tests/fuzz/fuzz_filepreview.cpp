// Feeds bytes, as a file, to the open dialog's preview reader, which never raises: a preview
// that is shown has a 24-bit picture of the size it tells and a thumb that fits the box; the
// JPEG depth read from the first bytes is 0, 8 or 24.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/filepreview.h"
#include "platform/classes.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const std::string& ScratchFile()
{
    static const std::string name = [] {
        char tmpl[] = "/tmp/kvfuzzpreviewXXXXXX";
        static const std::string folder = mkdtemp(tmpl);
        std::atexit([] {
            std::remove((folder + "/input.img").c_str());
            rmdir(folder.c_str());
        });
        return folder + "/input.img";
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const int depth = kv::JpegFileDepth(Data, Size);
    kvfuzz::Check(depth == 0 || depth == 8 || depth == 24);
    {
        kv::TFileStream f(ScratchFile(), kv::TFileMode::fmCreate);
        f.WriteBuffer(Data, int64_t(Size));
    }
    // Pictures up to 1024 x 1024: larger ones only take longer through the same code.
    const kv::TFilePreview p = kv::ReadFilePreview(ScratchFile(), nullptr, 116, 116, int64_t(1) << 20);
    if (p.State == kv::TPreviewState::Shown) {
        kvfuzz::Check(p.Picture && p.Picture->GetColorDepth() == 24);
        kvfuzz::Check(p.Picture->Width == p.Facts.Width && p.Picture->Height == p.Facts.Height);
        kvfuzz::Check(p.Thumb && p.Thumb->Width <= 116 && p.Thumb->Height <= 116);
    } else {
        kvfuzz::Check(!p.Picture);
    }
    return 0;
}
