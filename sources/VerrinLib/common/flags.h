// A set of enumeration bits in one 32-bit word, passed by value.
#pragma once

#include <cstdint>

namespace Verrin {

template <class E>
class Flags {
public:
    constexpr Flags() = default;
    constexpr Flags(E e) : m_bits(static_cast<uint32_t>(e)) {}
    // The ignored int sets this apart from the enumerator constructor, so a raw word is taken only
    // on purpose.
    constexpr explicit Flags(uint32_t bits, int) : m_bits(bits) {}

    // Every bit of e must be present: with bits 1, asking for 3 gives false. A zero e gives true
    // for any set.
    constexpr bool has(E e) const { return (m_bits & static_cast<uint32_t>(e)) == static_cast<uint32_t>(e); }
    constexpr Flags& set(E e) {
        m_bits |= static_cast<uint32_t>(e);
        return *this;
    }
    constexpr Flags& unset(E e) {
        m_bits &= ~static_cast<uint32_t>(e);
        return *this;
    }
    constexpr uint32_t bits() const { return m_bits; }
    constexpr Flags operator|(Flags o) const { return Flags(m_bits | o.m_bits, 0); }
    constexpr bool operator==(const Flags&) const = default;

private:
    uint32_t m_bits = 0;
};

static_assert(sizeof(Flags<int>) == 4);

}  // namespace Verrin
