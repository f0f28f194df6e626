// A value that may be absent: the value, then one has-value byte.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Detail {
struct LayoutCheck;
// Throws Exception "bad_optional_access"; out of line so that this header stays light.
[[noreturn]] VERRIN_API void throwBadOptionalAccess();
}  // namespace Detail

struct NullOptional {};
inline constexpr NullOptional nullOptional{};

// m_has is true exactly while a T lives in m_value; the methods build and destroy that T by hand.
template <class T>
class Optional {
public:
    Optional() noexcept {}
    Optional(NullOptional) noexcept {}
    // If T's constructor throws, ~Optional doesn't run, so the flag set beforehand can't lead to
    // destroying a value that was never built.
    Optional(const T& v) : m_has(true) { new (&m_value) T(v); }
    Optional(T&& v) : m_has(true) { new (&m_value) T(std::move(v)); }
    Optional(const Optional& o) : m_has(o.m_has) {
        if (m_has) new (&m_value) T(o.m_value);
    }
    // The source keeps its flag: it still holds a moved-from T, which its own destructor ends.
    Optional(Optional&& o) noexcept(std::is_nothrow_move_constructible_v<T>) : m_has(o.m_has) {
        if (m_has) new (&m_value) T(std::move(o.m_value));
    }
    ~Optional() { reset(); }

    Optional& operator=(const Optional& o) {
        // Without this test, self-assignment would destroy the value and then copy from it.
        if (this != &o) {
            if (o.m_has)
                emplace(o.m_value);
            else
                reset();
        }
        return *this;
    }
    Optional& operator=(Optional&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (this != &o) {
            if (o.m_has)
                emplace(std::move(o.m_value));
            else
                reset();
        }
        return *this;
    }

    // The old value goes first, so the arguments must not refer to it. If the constructor throws,
    // the Optional stays empty.
    template <class... A>
    T& emplace(A&&... args) {
        reset();
        new (&m_value) T(std::forward<A>(args)...);
        m_has = true;
        return m_value;
    }
    void reset() noexcept {
        if (m_has) {
            m_value.~T();
            m_has = false;
        }
    }

    bool hasValue() const noexcept { return m_has; }
    explicit operator bool() const noexcept { return m_has; }
    T& value() & {
        if (!m_has) Detail::throwBadOptionalAccess();
        return m_value;
    }
    const T& value() const& {
        if (!m_has) Detail::throwBadOptionalAccess();
        return m_value;
    }
    T valueOr(T fallback) const { return m_has ? m_value : std::move(fallback); }
    // Dereferencing goes through value(), so an empty Optional throws here too.
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Two empty Optionals are equal, but an empty one equals no plain T.
    friend bool operator==(const Optional& a, const Optional& b) {
        return a.m_has == b.m_has && (!a.m_has || a.m_value == b.m_value);
    }
    friend bool operator==(const Optional& a, const T& b) { return a.m_has && a.m_value == b; }

private:
    friend struct Detail::LayoutCheck;
    // The union keeps T from being constructed or destroyed automatically.
    union {
        T m_value;
    };
    bool m_has = false;
};

// 4 bytes of value, 1 flag byte and 3 of padding.
static_assert(sizeof(Optional<int>) == 8 && alignof(Optional<int>) == 4);
static_assert(sizeof(Optional<float>) == 8);

}  // namespace Verrin
