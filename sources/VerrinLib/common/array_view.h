// A borrowed contiguous range: pointer and 64-bit count; it owns nothing.
#pragma once

#include <cstdint>

namespace Verrin {

// Constness is shallow: a const view still hands out T&, so read-only access needs ArrayView<const
// T>. Nothing is checked, neither index nor count, and the viewed storage must outlive the view.
template <class T>
class ArrayView {
public:
    constexpr ArrayView() = default;
    constexpr ArrayView(T* data, int64_t count) : m_data(data), m_count(count) {}
    // Implicit, so a built-in array converts in a call.
    template <int64_t N>
    constexpr ArrayView(T (&items)[N]) : m_data(items), m_count(N) {}

    constexpr T* data() const { return m_data; }
    constexpr int64_t size() const { return m_count; }
    constexpr bool empty() const { return m_count == 0; }
    constexpr T& operator[](int64_t i) const { return m_data[i]; }
    constexpr T* begin() const { return m_data; }
    constexpr T* end() const { return m_data + m_count; }

private:
    T* m_data = nullptr;
    int64_t m_count = 0;
};

static_assert(sizeof(ArrayView<int>) == 16);

}  // namespace Verrin
