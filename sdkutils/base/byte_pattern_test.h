// Tests: n bytes that follow no simple rule, the same for the same seed, for the streams' tests
// to write and read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxtest {

inline std::vector<unsigned char> bytePattern(size_t n, unsigned seed = 1) {
    std::vector<unsigned char> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

}  // namespace kxtest
