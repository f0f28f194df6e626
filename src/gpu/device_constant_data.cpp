#include "src/gpu/device_constant_data.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/math/improved_noise_permutation.h"

namespace nebx {

namespace {
int32_t gap(int32_t offset) {
    int32_t a = offset < 0 ? -offset : offset;
    return a > 1 ? a - 1 : 0;
}
}  // namespace

void buildClosestNeighbourCubes(TsUtils::Table<int32_t>& out) {
    struct Entry {
        int32_t dx, dy, dz, d, length;
    };
    std::vector<Entry> entries;
    for (int32_t dx = -3; dx <= 3; ++dx)
        for (int32_t dy = -3; dy <= 3; ++dy)
            for (int32_t dz = -3; dz <= 3; ++dz)
                entries.push_back({dx, dy, dz, gap(dx) * gap(dx) + gap(dy) * gap(dy) + gap(dz) * gap(dz),
                                   dx * dx + dy * dy + dz * dz});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::array{a.d, a.length, a.dx, a.dy, a.dz} < std::array{b.d, b.length, b.dx, b.dy, b.dz};
    });
    out.clear();
    for (const Entry& e : entries)
        for (int32_t v : {e.dx, e.dy, e.dz, e.d}) out.add(v);
}

void buildBerconNoiseData(TsUtils::Table<int32_t>& out) {
    out.clear();
    for (int copy = 0; copy < 2; ++copy)
        for (uint8_t v : kxmath::kImprovedNoisePermutation) out.add(v);
    // Bits of the row index, from 32 down to 1: x > y, x > z, y > z, x > w, y > w, z > w.
    for (int32_t row = 0; row < 64; ++row) {
        bool xy = row & 32, xz = row & 16, yz = row & 8, xw = row & 4, yw = row & 2, zw = row & 1;
        int32_t a = xy + xz + xw;
        int32_t b = !xy + yz + yw;
        int32_t c = !xz + !yz + zw;
        int32_t d = !xw + !yw + !zw;
        // A consistent order ranks the four coordinates 0 to 3; contradicting bits do not.
        bool consistent = (1 << a | 1 << b | 1 << c | 1 << d) == 0xF;
        out.add(consistent ? a + 4 * b + 16 * c + 64 * d : 0);
    }
}

void buildLocalSubdivIndices(TsUtils::Table<uint32_t>& out) {
    constexpr uint32_t kSplits = 32;
    out.clear();
    for (uint32_t r = 0; r < kSplits; ++r) {
        uint32_t a = r * (r + 1) / 2, b = (r + 1) * (r + 2) / 2;
        for (uint32_t k = 0; k <= r; ++k) {
            for (uint32_t v : {a + k, b + k, b + k + 1}) out.add(v);
            if (k < r)
                for (uint32_t v : {a + k, b + k + 1, a + k + 1}) out.add(v);
        }
    }
}

}  // namespace nebx
