// The gizmo light records the raster gizmo pass reads (bufRasterGizmoLights).
#pragma once

#include <cstdint>

namespace nebx {

// One light record of the GPU-light update: its first word carries the gizmo kind in the
// low four bits, the word at byte 204 the light id.
struct GizmoLightRecord {
    int32_t words[52];
    int32_t kind() const { return words[0] & 0xF; }
    int32_t lightId() const { return words[51]; }
};
static_assert(sizeof(GizmoLightRecord) == 208);

}  // namespace nebx
