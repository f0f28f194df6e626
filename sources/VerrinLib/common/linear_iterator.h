// Iterator over a contiguous array: a pointer to the current item, with the index type the
// array uses for distances.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>

namespace Verrin {

// Does no bounds checking and owns nothing; it is valid only as long as the array's storage stays
// where it is.
template <class T, class Index = int>
class LinearIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = Index;
    using pointer = T*;
    using reference = T&;

    constexpr LinearIterator() = default;
    // Explicit, so a raw pointer does not turn into an iterator unnoticed.
    constexpr explicit LinearIterator(T* p) : m_p(p) {}
    // An iterator of items converts to one of const items.
    template <class U, class = std::enable_if_t<std::is_same_v<const U, T>>>
    constexpr LinearIterator(const LinearIterator<U, Index>& o) : m_p(o.get()) {}

    constexpr T* get() const { return m_p; }
    // A const iterator still gives a mutable item; read-only access comes from a const T.
    constexpr T& operator*() const { return *m_p; }
    constexpr T* operator->() const { return m_p; }
    constexpr T& operator[](Index i) const { return m_p[i]; }
    constexpr LinearIterator& operator++() {
        ++m_p;
        return *this;
    }
    // The post-increment hands the old pointer to the result while this iterator moves on.
    constexpr LinearIterator operator++(int) { return LinearIterator(m_p++); }
    constexpr LinearIterator& operator--() {
        --m_p;
        return *this;
    }
    constexpr LinearIterator operator--(int) { return LinearIterator(m_p--); }
    constexpr LinearIterator& operator+=(Index n) {
        m_p += n;
        return *this;
    }
    constexpr LinearIterator& operator-=(Index n) {
        m_p -= n;
        return *this;
    }
    constexpr LinearIterator operator+(Index n) const { return LinearIterator(m_p + n); }
    friend constexpr LinearIterator operator+(Index n, LinearIterator it) { return it + n; }
    constexpr LinearIterator operator-(Index n) const { return LinearIterator(m_p - n); }
    // Both must belong to the same array, and the distance must fit Index, since the pointer
    // difference is narrowed to it.
    constexpr Index operator-(LinearIterator o) const { return static_cast<Index>(m_p - o.m_p); }
    constexpr bool operator==(const LinearIterator&) const = default;
    // Orders by address, which means something only within one array.
    constexpr auto operator<=>(const LinearIterator&) const = default;

private:
    T* m_p = nullptr;
};

}  // namespace Verrin
