// The kernels of the raster gizmo passes, and the manipulation gizmo's colour and pick rules
// as a plain function (what its pixel kernel runs).
#pragma once

#include <cstdint>

#include "platform/softgpu/shader_bytecode.h"

namespace nebx {

extern const softgpu::KernelBlob kLightGizmoVS, kLightGizmoPS;
extern const softgpu::KernelBlob kManipulationGizmoVS, kManipulationGizmoPS;
extern const softgpu::KernelBlob kSpecialGizmoVS, kSpecialGizmoPS;
extern const softgpu::KernelBlob kFullScreenVS, kTextPS, kGizmoFxaaPS;

struct ManipulationShadeInput {
    int32_t part;  // p
    float angle;   // a, on the rotation rings
    int32_t highlighted;
    bool dragging;
    int32_t tool;
    float rotationStart, rotation;
    bool colorByClockDirection;
};
struct ManipulationShade {
    bool discard = false;
    float color[4] = {0, 0, 0, 0};
    int32_t id = 0;
};
ManipulationShade shadeManipulationPart(const ManipulationShadeInput& in);

// The special gizmo's colour of part p (0.9 of its part colour, alpha 0.9).
void specialPartColor(int32_t part, float out[4]);

}  // namespace nebx
