// A block allocator for the streams' tests: counts its calls and fails the one numbered
// g_failAt (1-based; 0 never fails).
#pragma once

#include <cstddef>
#include <cstdlib>

namespace kxtest {

inline int g_allocations = 0;
inline int g_failAt = 0;

inline void* countingAlloc(size_t n) {
    ++g_allocations;
    if (g_allocations == g_failAt) return nullptr;
    return std::malloc(n);
}

}  // namespace kxtest
