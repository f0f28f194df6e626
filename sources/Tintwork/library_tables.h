// The constant tables and process-wide objects that the library builds while it loads, for the
// maps, the sky model, the LUT reader and the colour-mapping pipeline storage to read later.
// Read-only once loaded, except the LUT file cache, which guards itself.
#pragma once

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

class CacheStorage;
class String;
namespace Io {
class ContentType;
class Path;
}  // namespace Io

namespace Detail {

// Reached through functions: a program that read exported data would read its own copy of it,
// taken before the library's initialisers filled the library's.

// The cellular map.
struct CellularTables {
    // Thirteen directions to neighbouring cells, (x, y, z, 0): the axes, the six face
    // diagonals and the four body diagonals of one half space.
    Float4 directions[13];
    // p(i), the Poisson probability of i + 1 feature points in a cell at a mean of 3:
    // 3^(i+1) / (e^3 (i+1)!), about 0.149361, 0.224042, 0.224042, 0.168031, 0.100819,
    // 0.050409, 0.021604, 0.008102.
    float poisson[8];
};
TINTWORK_API const CellularTables& cellularTables() noexcept;

// The sky model.
struct SkyModelTables {
    // Linear sRGB to CIE XYZ, three rows with a zero fourth lane: the inverse of the XYZ to
    // linear sRGB matrix with rows (3.2406, -1.5372, -0.4986), (-0.9689, 1.8758, 0.0415),
    // (0.0557, -0.2040, 1.0570).
    Float4 linearSrgbToXyz[3];
    // The zenith chromaticity of the daylight model, x and y: [T^2, T, 1] M [ts^3, ts^2, ts, 1]
    // for turbidity T and sun zenith angle ts (radians).
    Float4 zenithChromaticityX[3];
    Float4 zenithChromaticityY[3];
};
TINTWORK_API const SkyModelTables& skyModelTables() noexcept;

// The LUT operator: the value domain of its inputs in every lane (low, high and their
// difference), the separators of its text reader (space, carriage return, tab, line feed) and
// the cache of loaded LUT files, 50 MiB of them.
struct LutDomain {
    Float4 low, high, span;
};
TINTWORK_API const LutDomain& lutDomain() noexcept;
TINTWORK_API const String& lutWhitespace() noexcept;
TINTWORK_API CacheStorage& lutFileCache() noexcept;

// The colour-mapping pipeline storage: RFC 4648's alphabet ("A" to "Z", "a" to "z", "0" to
// "9", "+", "/"), the stored pipeline's content type and the path of its entry in the stored
// container.
TINTWORK_API const String& pipelineBase64Alphabet() noexcept;
TINTWORK_API const Io::ContentType& pipelineContentType() noexcept;
TINTWORK_API const Io::Path& pipelinePath() noexcept;

}  // namespace Detail

}  // namespace Verrin
