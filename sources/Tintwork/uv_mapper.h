// The UV mapper: turns a shading point into a UVW coordinate. The static bump frame is here so
// that shade contexts that override UVWs build their frame the same way the mapper does.
#pragma once

#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/common/static_array.h"

namespace Verrin {

class TINTWORK_API UvMapper {
public:
    // Columns tangent, bitangent and normal of the triangle's UV parameterisation (not
    // normalised), the tangent and bitangent negated when flipped; for degenerate UVWs an
    // orthonormal frame about the normal.
    static Matrix33 bumpBase(const Dir& normal, const StaticArray<Pos, 3>& positions,
                             const StaticArray<Pos, 3>& uvws, bool flip);
};

}  // namespace Verrin
