// Reading the items of a list that the deserializer has entered.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

// count is what enterList returned: that many items, or up to the end mark when the encoding
// states no count (negative).
template <class F>
void readListItems(IDeserializer& d, int64_t count, F&& readItem) {
    if (count >= 0)
        for (int64_t i = 0; i < count; ++i) readItem();
    else
        while (!d.isEndOfList(nullptr)) readItem();
}

}  // namespace Verrin
