// A heap array of the library: a given number of elements up front (none and no block for a
// count below 1), growing like a Stack when appended to.
#pragma once

#include "sources/VerrinLib/common/stack.h"

namespace Verrin {

template <class T>
class Array : public Stack<T, HeapAllocator> {
public:
    Array() = default;
    explicit Array(int32_t count) {
        if (count < 1) return;
        this->reserve(count);
        for (int32_t i = 0; i < count; ++i) this->emplace();
    }
    Array(int32_t count, const T& value) {
        if (count < 1) return;
        this->reserve(count);
        for (int32_t i = 0; i < count; ++i) this->add(value);
    }
};

static_assert(sizeof(Array<int>) == 16);

}  // namespace Verrin
