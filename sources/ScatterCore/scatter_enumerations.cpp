/*
 * Expands one list of enumerations twice, first into an item table for each and then into the
 * getEnumItems overload that returns it, and derives the scattering mode from two of them.
 */
#include "sources/ScatterCore/scatter_enumerations.h"

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter {

namespace {

#define SCATTER_ENUM(Type) const GenericEnumItem k##Type##Items[] = {
#define SCATTER_ITEM(enumerator, value, name) {value, name},
#define SCATTER_ENUM_END() \
    }                      \
    ;
#include "sources/ScatterCore/scatter_enumerations.inc"
#undef SCATTER_ENUM
#undef SCATTER_ITEM
#undef SCATTER_ENUM_END

}  // namespace

#define SCATTER_ENUM(Type) \
    EnumItems getEnumItems(Type) { return k##Type##Items; }
// Empty because this pass needs only the type names.
#define SCATTER_ITEM(enumerator, value, name)
#define SCATTER_ENUM_END()
#include "sources/ScatterCore/scatter_enumerations.inc"
#undef SCATTER_ENUM
#undef SCATTER_ITEM
#undef SCATTER_ENUM_END

ScatteringMode getScatteringMode(ScatteringSelection selection, SurfaceMode mode) {
    switch (selection) {
        case ScatteringSelection::OneD:
            return ScatteringMode::Spline;
        case ScatteringSelection::TwoD:
            if (mode == SurfaceMode::Random) return ScatteringMode::SurfaceRandom;
            if (mode == SurfaceMode::Uv) return ScatteringMode::SurfaceUvGrid;
            break;
        case ScatteringSelection::ThreeD:
            return ScatteringMode::VolumeRandom;
    }
    // Reached by numbers outside the enumerations, and by "2D" with an unknown surface mode, which
    // breaks out of the switch.
    Verrin::Detail::throwStopException("ScatterCore/ScatterCore", 599);
}

}  // namespace Verrin::Scatter
