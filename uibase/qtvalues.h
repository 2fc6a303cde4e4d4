// The program's values as the Qt values the widgets show: UTF-8 texts as QStrings, rectangles as
// QRects, colours as QColors. The colour conversions are named by the byte order they read, because both orders
// are in use: the panels' own models keep 0x00RRGGBB, the drawing state keeps TColor
// (0x00BBGGRR, red in the low byte).
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace kv {

inline QString Q(const std::string& S) { return QString::fromStdString(S); }

inline QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

inline QColor QColorFromRRGGBB(uint32_t Rgb)
{
    return QColor(int((Rgb >> 16) & 0xFF), int((Rgb >> 8) & 0xFF), int(Rgb & 0xFF));
}

inline QColor QColorFromBBGGRR(TColor C) { return QColorFromRRGGBB(SwapRedBlue(uint32_t(C))); }

}  // namespace kv
