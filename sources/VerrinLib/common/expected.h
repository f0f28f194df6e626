// A value or an error: storage shared by both, then one has-value byte.
#pragma once

#include <new>
#include <utility>

namespace Verrin {

namespace Detail {
struct LayoutCheck;
}

// A distinct wrapper type marks the error, so Expected can tell it from a value even when T and E
// are the same type.
template <class E>
struct Unexpected {
    E error;
};
template <class E>
Unexpected<std::decay_t<E>> makeUnexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class Expected {
public:
    Expected(const T& v) : m_has(true) { new (&m_value) T(v); }
    Expected(T&& v) : m_has(true) { new (&m_value) T(std::move(v)); }
    template <class F>
    Expected(Unexpected<F> u) : m_has(false) {
        new (&m_error) E(std::move(u.error));
    }
    // m_has is copied first because it decides which union member gets constructed.
    Expected(const Expected& o) : m_has(o.m_has) {
        if (m_has)
            new (&m_value) T(o.m_value);
        else
            new (&m_error) E(o.m_error);
    }
    // The source keeps its flag and its moved-from member, which its destructor still destroys.
    Expected(Expected&& o) noexcept : m_has(o.m_has) {
        if (m_has)
            new (&m_value) T(std::move(o.m_value));
        else
            new (&m_error) E(std::move(o.m_error));
    }
    // The argument is already a separate object, so a copy that throws does so before destroy(),
    // and self-assignment reads intact data.
    Expected& operator=(Expected o) noexcept {
        destroy();
        m_has = o.m_has;
        if (m_has)
            new (&m_value) T(std::move(o.m_value));
        else
            new (&m_error) E(std::move(o.m_error));
        return *this;
    }
    ~Expected() { destroy(); }

    bool hasValue() const { return m_has; }
    explicit operator bool() const { return m_has; }
    // No check is made: call it only while hasValue() is true, and error() only while it is false.
    T& value() { return m_value; }
    const T& value() const { return m_value; }
    E& error() { return m_error; }
    const E& error() const { return m_error; }

private:
    friend struct Detail::LayoutCheck;
    void destroy() noexcept {
        if (m_has)
            m_value.~T();
        else
            m_error.~E();
    }
    // The union runs no constructors or destructors itself; exactly the member named by m_has is
    // alive.
    union {
        T m_value;
        E m_error;
    };
    bool m_has;
};

}  // namespace Verrin
