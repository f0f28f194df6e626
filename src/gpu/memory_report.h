// Video-memory figures in the renderer's one size format, and the log lines built on it.
#pragma once

#include <cstdint>

#include "platform/softgpu/types.h"

namespace nebx {

// Byte counts of a usage line: a dedicated pair and a shared pair; in each pair the
// first is the main figure, the second the one labelled "alloced".
struct MemoryUsage {
    int64_t dedicated = 0;
    int64_t dedicatedAlloced = 0;
    int64_t shared = 0;
    int64_t sharedAlloced = 0;
};

// Adds u to sum field by field (a structure's parts, a load's peak).
inline void addUsage(MemoryUsage& sum, const MemoryUsage& u) {
    sum.dedicated += u.dedicated;
    sum.dedicatedAlloced += u.dedicatedAlloced;
    sum.shared += u.shared;
    sum.sharedAlloced += u.sharedAlloced;
}

inline constexpr int kMemorySizeTextSize = 48;

// "%.2lf%s" with " G" above 2^30, " M" from 2^20, no unit up to 1024, " K" between;
// the unit carries its leading blank. Returns text.
char* formatMemorySize(int64_t bytes, char* text, int size = kMemorySizeTextSize);

// One info line with the four figures of a segment group.
void logMemoryBudget(const char* prefix, const softgpu::VideoMemoryInfo& info);

// "<label> <first> (<second> alloced) | " into text (256 bytes, cut there).
void formatMemoryUsage(char* text, const char* label, int64_t first, int64_t second);

// One dev line: the prefix, then the dedicated part (mask bit 1), the shared part (bit 2)
// and, with both bits, the total of the two.
void logMemoryUsage(const char* prefix, const MemoryUsage& usage, unsigned mask);

}  // namespace nebx
