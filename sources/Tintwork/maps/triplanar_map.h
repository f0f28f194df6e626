// The triplanar map's records that its parameters hold: the axes of its projection planes.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TriplanarMap {
public:
    // Stored by the names "x", "y", "z", "minusX", "minusY", "minusZ".
    enum class Axis : uint8_t { X = 0, Y = 1, Z = 2, MinusX = 3, MinusY = 4, MinusZ = 5 };
    // Three planes of three axes each.
    using Planes = StaticArray<StaticArray<Axis, 3>, 3>;
};

TINTWORK_API EnumItems getEnumItems(TriplanarMap::Axis);

}  // namespace Verrin
