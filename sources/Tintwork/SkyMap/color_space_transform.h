// The table of the five colour spaces through which authored linear-sRGB colours reach the
// library's working space, and the index of the current one. Read-only after the library has
// loaded.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

// 0 CIE XYZ, 1 linear sRGB, 2 the working space, 3 ACEScg primaries (D65), 4 ACES 2065-1
// primaries (D65).
enum class ColorSpace : int32_t { Xyz = 0, LinearSrgb = 1, Working = 2, AcesCg = 3, Aces2065 = 4 };

// 16-byte aligned through its rows.
struct TINTWORK_API ColorSpaceTransform {
    int32_t id = 0;  // the ColorSpace value, equal to the record's index
    Float4 fromXyz[3];
    Float4 toXyz[3];
    // Linear sRGB into this space and back.
    Float4 fromSrgb[3];
    Float4 toSrgb[3];
    // 1 / white per channel: the map slots' per-channel factor of the display form.
    Float4 whiteScale;
    // This space's coordinates of linear-sRGB white (1, 1, 1): the row sums of fromSrgb.
    Float4 white;
    Float4 constants;

    static constexpr int kCount = 5;
    // Computed by the compiler: constant data, complete before any code of any library runs.
    static const ColorSpaceTransform COLOR_SPACES[kCount];
    static const int32_t sCurrent;

    static const ColorSpaceTransform& current() noexcept { return COLOR_SPACES[sCurrent]; }
};

static_assert(sizeof(ColorSpaceTransform) == 256 && alignof(ColorSpaceTransform) == 16);

// Row i of the three rows dotted with c gives component i; the fourth lane is 0.
inline Rgb applyRows(const Float4 (&rows)[3], const Rgb& c) noexcept {
    const auto row = [&](const Float4& r) { return r.x * c.x + r.y * c.y + r.z * c.z; };
    return Rgb{row(rows[0]), row(rows[1]), row(rows[2]), 0};
}

}  // namespace Verrin
