// What the transform manipulator shows for the selection: its position, rotation (Euler angles
// in radians), scale and pivot, each with a word of the components last written (bit 0 x,
// bit 1 y, bit 2 z); and the block the gizmo pass reads with them.
#pragma once

#include <cstdint>

namespace kestrix {

struct ManipulatorVector {
    float v[3] = {0, 0, 0};
    uint32_t mask = 0;
};

struct ManipulatorValues {
    ManipulatorVector position, rotation, scale{{1, 1, 1}, 0}, pivot;
};

// The manipulator as the gizmo pass reads it: the first selected object's values, the groups
// the component id did not cover left at 0.
struct ManipulatorBlock {
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float scale[3] = {0, 0, 0};
    float pivotOffset[3] = {0, 0, 0};
    uint8_t localSpace = 0;
    uint8_t severalObjects = 0;
};

}  // namespace kestrix
