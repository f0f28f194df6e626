// A fixed number of elements held in place, indexed by an integer or an enumeration.
#pragma once

#include <cstddef>

namespace Verrin {

template <class T, int N, class Index = int>
struct StaticArray {
    T items[N];

    static constexpr int size() { return N; }
    constexpr T& operator[](Index i) { return items[static_cast<std::size_t>(i)]; }
    constexpr const T& operator[](Index i) const { return items[static_cast<std::size_t>(i)]; }
    constexpr T* data() { return items; }
    constexpr const T* data() const { return items; }
    constexpr T* begin() { return items; }
    constexpr T* end() { return items + N; }
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + N; }
    // Constexpr wherever the element comparison is.
    bool operator==(const StaticArray&) const = default;
};

static_assert(sizeof(StaticArray<float, 3>) == 12);

}  // namespace Verrin
