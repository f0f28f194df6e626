// The enumerations of the scatter configuration (rows in scatter_enumerations.inc). Each is
// registered with the data-object types, items and all, by the first configuration group that
// has a property of it; outside registration a property of it holds the plain 32-bit number.
// The engine's scattering mode is derived from two of them.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin::Scatter {

#define SCATTER_ENUM(Type) enum class Type : int32_t {
#define SCATTER_ITEM(enumerator, value, name) enumerator = value,
#define SCATTER_ENUM_END() \
    }                      \
    ;
#include "sources/ScatterCore/scatter_enumerations.inc"
#undef SCATTER_ENUM
#undef SCATTER_ITEM
#undef SCATTER_ENUM_END

// The items in their listed order, found by argument-dependent lookup when a property registers.
#define SCATTER_ENUM(Type) EnumItems getEnumItems(Type);
#define SCATTER_ITEM(enumerator, value, name)
#define SCATTER_ENUM_END()
#include "sources/ScatterCore/scatter_enumerations.inc"
#undef SCATTER_ENUM
#undef SCATTER_ITEM
#undef SCATTER_ENUM_END

// What one generation scatters along, over or through; not a setting of its own.
enum class ScatteringMode : int32_t { Spline = 0, SurfaceRandom = 1, SurfaceUvGrid = 2, VolumeRandom = 3 };

// Splines for "1D" whatever the surface mode, the surface's random or UV placement for "2D", volumes
// for "3D". Any other pair raises the stop exception.
ScatteringMode getScatteringMode(ScatteringSelection selection, SurfaceMode mode);

}  // namespace Verrin::Scatter
