// Objects written to and read from text in memory through their stream methods.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes.h"

namespace kvtest {

// The bytes Object writes with SaveToStream.
template <class T>
std::string SavedText(const T& Object)
{
    kv::TMemoryStream m;
    Object.SaveToStream(m);
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// Object read with LoadFromStream from the bytes of Text.
template <class T>
void LoadText(T& Object, const std::string& Text)
{
    kv::TBytesStream s(Text.data(), static_cast<int64_t>(Text.size()));
    Object.LoadFromStream(s);
}

}  // namespace kvtest
