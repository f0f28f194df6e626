// A closed interval: minimum, then maximum.
#pragma once

namespace Verrin {

template <class T>
struct Range {
    T minimum{};
    T maximum{};

    // Both ends belong to the range, so 3 to 3 is not empty and contains 3, although its size is
    // 0.
    constexpr bool isEmpty() const { return maximum < minimum; }
    constexpr T size() const { return maximum - minimum; }
    constexpr bool contains(const T& v) const { return !(v < minimum) && !(maximum < v); }
    constexpr bool operator==(const Range&) const = default;
};

static_assert(sizeof(Range<float>) == 8);

}  // namespace Verrin
