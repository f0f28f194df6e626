// The weighted sum of the elliptical filter over one level, shared by the in-memory and the
// tiled buffers, which differ only in how they reach a texel (the Level argument).
#pragma once

#include <cstdint>

#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {

// Walks the footprint's box row by row from (uStart, vStart), the level repeating in both
// directions, and averages the texels inside the ellipse with the weights of the table.
// The form is evaluated incrementally, two additions a texel. Level provides
//   startRow(row)          before the texels of each row,
//   texel(column, colour)  for each texel inside the ellipse,
//   nextColumn(wrapped)    after each texel of the box (wrapped: back to column 0),
//   nextRow(wrapped)       after each row.
// No weight at all (a falloff that underflows every weight) gives the zero colour.
template <class Level>
AColor ellipseWeightedSum(const EwaFootprint& fp, Level& level) {
    const float bound = (fp.radius * fp.radius) * fp.cutoff;
    const float dx0 = float(fp.uMin) - fp.centreU;
    const float uu0 = (dx0 * fp.coefUU) * dx0;
    const float step0 = (dx0 + dx0 + 1.0f) * fp.coefUU;
    const float uv0 = dx0 * fp.coefUV;
    const float* weights = fp.gaussTable;
    float r = 0, g = 0, b = 0, a = 0, total = 0;
    int32_t row = fp.vStart;
    for (int32_t y = fp.vMin; y <= fp.vMax; ++y) {
        const float dy = float(y) - fp.centreV;
        float q = (dy * fp.coefVV + uv0) * dy + uu0;
        float dq = dy * fp.coefUV + step0;
        level.startRow(row);
        int32_t column = fp.uStart;
        for (int32_t x = fp.uMin; x <= fp.uMax; ++x) {
            if (q < bound || q != q) {
                // floor(q) indexes the table; rounding may make q slightly negative.
                const int32_t i = !(q > 0.0f)                       ? 0
                                  : q >= float(kGaussTableSize - 1) ? kGaussTableSize - 1
                                                                    : int32_t(q);
                const float w = weights[i];
                AColor c;
                level.texel(column, c);
                r += w * c.r;
                g += w * c.g;
                b += w * c.b;
                a += w * c.a;
                total += w;
            }
            q += dq;
            dq += 2.0f * fp.coefUU;
            const bool wrapped = column == fp.levelWidth - 1;
            column = wrapped ? 0 : column + 1;
            level.nextColumn(wrapped);
        }
        const bool wrapped = row == fp.levelHeight - 1;
        row = wrapped ? 0 : row + 1;
        level.nextRow(wrapped);
    }
    if (!(total > 0.0f)) return kZeroColor;
    const float inverse = 1.0f / total;
    return {r * inverse, g * inverse, b * inverse, a * inverse};
}

}  // namespace TsUtils
