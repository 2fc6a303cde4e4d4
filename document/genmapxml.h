// The XML form of a rectangle list: integer attributes on one element, "Count" = n, then
// "L%d", "T%d", "R%d" and "B%d" for each rectangle i from 0 (Left, Top, Right, Bottom).
//
// The attributes go into the element given, so two lists need an element each.
#pragma once

#include "document/mvxmls.h"
#include "raster/genmap.h"

namespace kv {

void SaveToXml(const TGenRectList& List, TMvXmlElement& Element);
// Replaces List with the rectangles of Element. A missing or non-integer attribute, a
// negative count, a count larger than the element's attributes can hold or a rectangle of
// negative width or height raises EMvXmlError and leaves List as it was. Other attributes of
// the element are ignored.
void LoadFromXml(TGenRectList& List, const TMvXmlElement& Element);

}  // namespace kv
