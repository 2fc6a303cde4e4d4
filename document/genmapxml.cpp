// Rectangle lists as XML attributes.
#include "document/genmapxml.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sysutils.h"
#include "platform/asciicase.h"

namespace kv {

void SaveToXml(const TGenRectList& List, TMvXmlElement& Element)
{
    Element.SetAttributeInt("Count", List.GetCount());
    for (int i = 0; i < List.GetCount(); ++i) {
        const TRect& R = List.GetRect(i);
        Element.SetAttributeInt(Format("L%d", i), R.Left);
        Element.SetAttributeInt(Format("T%d", i), R.Top);
        Element.SetAttributeInt(Format("R%d", i), R.Right);
        Element.SetAttributeInt(Format("B%d", i), R.Bottom);
    }
}

namespace {

// Attribute names compare without case, as in the XML model; the first of a name wins.

}  // namespace

void LoadFromXml(TGenRectList& List, const TMvXmlElement& Element)
{
    // One pass over the attributes, so a long list is read in linear time.
    std::unordered_map<std::string, const std::string*> Values;
    const int AttrCount = Element.GetAttributeCount();
    Values.reserve(size_t(AttrCount));
    for (int i = 0; i < AttrCount; ++i) {
        const TMvXmlValue* V = Element.GetAttributeItem(i);
        Values.try_emplace(LowerAsciiText(V->GetName()), &V->Value);
    }
    auto Int = [&](const std::string& Name) {
        const auto It = Values.find(LowerAsciiText(Name));
        if (It == Values.end())
            throw EMvXmlError(Format("Rectangle list: attribute %s is missing", Name.c_str()));
        int V;
        if (!TryStrToInt(*It->second, V))
            throw EMvXmlError(Format("Rectangle list: attribute %s is not an integer", Name.c_str()));
        return V;
    };

    const int Count = Int("Count");
    if (Count < 0)
        throw EMvXmlError(Format("Rectangle list: negative count (%d)", Count));
    // Four attributes per rectangle besides the count: a larger count cannot be there.
    if (int64_t(Count) * 4 > int64_t(AttrCount) - 1)
        throw EMvXmlError(Format("Rectangle list: %d rectangles but only %d attributes", Count, AttrCount));
    std::vector<TRect> Items(static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        TRect& R = Items[size_t(i)];
        R.Left = Int(Format("L%d", i));
        R.Top = Int(Format("T%d", i));
        R.Right = Int(Format("R%d", i));
        R.Bottom = Int(Format("B%d", i));
        if (R.Right < R.Left || R.Bottom < R.Top)
            throw EMvXmlError(Format("Rectangle list: rectangle %d has a negative size", i));
    }
    TGenRectList Result;
    for (const TRect& R : Items)
        Result.Add(R);
    List = std::move(Result);
}

}  // namespace kv
