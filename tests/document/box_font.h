// A font engine for the text-layer tests whose figures are exact: every character is a box
// half the cell wide and the cell high (ascent three quarters of it, underline 1 pixel); a
// blank draws nothing. It records the cell heights it is asked for.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fontengine.h"

namespace kvtest {

class TBoxFont : public kv::TFontEngine {
public:
    std::vector<int> Heights;  // the cell heights asked for, in order

    bool GetCharMetrics(const kv::TFontRequest& F, uint32_t, kv::TCharMetrics& M) override
    {
        Heights.push_back(std::abs(F.Height));
        M.Advance = std::abs(F.Height) / 2;
        M.Ascent = std::abs(F.Height) * 3 / 4;
        M.Descent = std::abs(F.Height) - M.Ascent;
        M.UnderlineThickness = 1;
        return true;
    }
    void DrawChar(const kv::TFontRequest& F, uint32_t Code, const kv::TMonoImage& Image, int X, int Y) override
    {
        Heights.push_back(std::abs(F.Height));
        if (Code == ' ')
            return;
        const int c = std::abs(F.Height);
        for (int y = Y; y < Y + c; ++y)
            for (int x = X; x < X + c / 2; ++x)
                if (x >= 0 && y >= 0 && x < Image.Width && y < Image.Height)
                    Image.Top[y * Image.Step + (x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    void GetFamilyNames(std::vector<std::string>& Names) override { Names = {"Box"}; }
};

}  // namespace kvtest
