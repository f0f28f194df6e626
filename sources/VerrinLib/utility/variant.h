// One value out of a fixed list of alternative types, or none: the payload first, then the
// 8-bit index of the alternative it holds; the index one past the last means empty (the state
// a move leaves behind). Any other index is a corrupted value and stops the program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

struct VariantTestPeer;

namespace Detail {

inline constexpr const char* kVariantSource = "sources/VerrinLib/utility/Variant";
// A tag no alternative has, met while dispatching on it.
inline constexpr int32_t kVariantBadTagLine = 170;
// The same, met while moving between two values holding the same alternative.
inline constexpr int32_t kVariantBadMoveLine = 192;

template <class T, class... Ts>
constexpr uint8_t variantIndexOf() {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    for (uint8_t i = 0; i < sizeof...(Ts); ++i)
        if (matches[i]) return i;
    return static_cast<uint8_t>(sizeof...(Ts));
}

}  // namespace Detail

template <class... Ts>
class Variant {
    static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < 255);

public:
    static constexpr uint8_t kEmpty = static_cast<uint8_t>(sizeof...(Ts));

    Variant() noexcept = default;
    template <class T, class V = std::decay_t<T>,
              class = std::enable_if_t<Detail::variantIndexOf<V, Ts...>() != sizeof...(Ts)>>
    Variant(T&& value) {
        new (m_payload) V(std::forward<T>(value));
        m_index = Detail::variantIndexOf<V, Ts...>();
    }
    Variant(const Variant& o) {
        o.dispatch(Detail::kVariantBadTagLine, [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            new (m_payload) V(value);
        });
        m_index = o.m_index;
    }
    // Not noexcept: a corrupted tag throws the stop exception.
    Variant(Variant&& o) { takeFrom(o); }
    Variant& operator=(const Variant& o) {
        if (this != &o) *this = Variant(o);
        return *this;
    }
    Variant& operator=(Variant&& o) {
        if (this == &o) return *this;
        if (m_index == o.m_index && m_index != kEmpty) {
            dispatch(Detail::kVariantBadMoveLine, [&](auto& value) {
                using V = std::decay_t<decltype(value)>;
                value = std::move(*reinterpret_cast<V*>(o.m_payload));
            });
            o.reset();
            return *this;
        }
        reset();
        takeFrom(o);
        return *this;
    }
    ~Variant() { reset(); }

    uint8_t index() const noexcept { return m_index; }
    bool empty() const noexcept { return m_index == kEmpty; }

    template <class T>
    bool is() const noexcept {
        return m_index == Detail::variantIndexOf<T, Ts...>();
    }
    // Null unless the alternative T is held.
    template <class T>
    const T* getIf() const noexcept {
        return is<T>() ? reinterpret_cast<const T*>(m_payload) : nullptr;
    }
    template <class T>
    T* getIf() noexcept {
        return is<T>() ? reinterpret_cast<T*>(m_payload) : nullptr;
    }

    void reset() noexcept {
        dispatch(Detail::kVariantBadTagLine, [](auto& value) {
            using V = std::decay_t<decltype(value)>;
            value.~V();
        });
        m_index = kEmpty;
    }

    // Calls f with the held alternative; nothing when empty.
    template <class F>
    void visit(F&& f) const {
        dispatch(Detail::kVariantBadTagLine, f);
    }
    template <class F>
    void visit(F&& f) {
        dispatch(Detail::kVariantBadTagLine, f);
    }

private:
    template <class Self, class F, std::size_t I = 0>
    static void dispatchFrom(Self& self, int32_t line, F& f) {
        if constexpr (I == sizeof...(Ts)) {
            if (self.m_index != kEmpty) Verrin::Detail::throwStopException(Detail::kVariantSource, line);
        } else {
            using V = std::tuple_element_t<I, std::tuple<Ts...>>;
            using Q = std::conditional_t<std::is_const_v<Self>, const V, V>;
            if (self.m_index == I)
                f(*std::launder(reinterpret_cast<Q*>(self.m_payload)));
            else
                dispatchFrom<Self, F, I + 1>(self, line, f);
        }
    }
    template <class F>
    void dispatch(int32_t line, F&& f) const {
        dispatchFrom(*this, line, f);
    }
    template <class F>
    void dispatch(int32_t line, F&& f) {
        dispatchFrom(*this, line, f);
    }
    void takeFrom(Variant& o) {
        o.dispatch(Detail::kVariantBadTagLine, [&](auto& value) {
            using V = std::decay_t<decltype(value)>;
            new (m_payload) V(std::move(value));
        });
        m_index = o.m_index;
        o.reset();
    }

    friend struct VariantTestPeer;

    alignas(Ts...) unsigned char m_payload[std::max({sizeof(Ts)...})];
    uint8_t m_index = kEmpty;
};

}  // namespace Verrin
