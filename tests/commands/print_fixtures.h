// Documents and paper for the printing tests: frames of one colour each, and a letter-sized
// paper of 300 dots per inch with its printable area.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/prns.h"
#include "document/cgs.h"

namespace kvtest {

inline void MakeColourFrames(kv::TFrameList& Doc, const std::vector<uint32_t>& Colours, int W, int H)
{
    for (size_t i = 0; i < Colours.size(); ++i) {
        kv::TFrame* f = Doc.AddFrame(i > 0);
        if (i == 0)
            f->Layers->SetSize(W, H, 24);
        f->Layers->GetRealLayer(0)->GetSurface()->FillRect(kv::Rect(0, 0, W, H), Colours[i]);
    }
}

// 2550 x 3300 dots, printable 2400 x 3000 from (75, 150).
inline kv::TPrintPaper LetterPaper()
{
    kv::TPrintPaper p;
    p.PhysicalWidth = 2550, p.PhysicalHeight = 3300;
    p.PrintableWidth = 2400, p.PrintableHeight = 3000;
    p.OffsetX = 75, p.OffsetY = 150;
    return p;
}

}  // namespace kvtest
