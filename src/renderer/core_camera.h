// What the core's camera, picking and framing hooks compute, as plain functions over the
// camera record: the dolly step, the answer of a pick from the id-buffer record of a pixel,
// and the view that frames a bounding box.
#pragma once

#include <cstdint>

#include "src/renderer/camera_parameters.h"

namespace nebx {

class CameraState;

// The id-buffer record of one pixel (48 bytes): the id has its top bit set when the ray hit
// nothing.
struct PickRecord {
    uint32_t id;
    uint32_t second;
    float distance;
    float direction[3];
    float extra[3];
    uint32_t reserved[3];
};
static_assert(sizeof(PickRecord) == 48);
inline constexpr uint32_t kPickNothingHit = 0x80000000u;

struct PickResult {
    float position[3];   // world space
    float direction[3];  // of the ray
    float extra[3];      // passed through from the id-buffer record
    float depth;         // along the camera's view axis
    bool nothingHit;
    int32_t objectIndex;  // -1 when nothing was hit or the object has no index
    void* objectHandle;   // the live-link object, null when nothing was hit
};

// How far the camera moves for a dolly towards target by factor (a factor below 1 moves it
// away); factors below kMinDollyFactor count as that.
void dollyOffset(const float position[3], const float target[3], const float zAxis[3], float factor,
                 float out[3]);

// Everything of the pick result the record and the camera give; the caller maps the id to an
// object index and handle when something was hit.
void fillPickResult(const PickRecord& record, const float cameraPosition[3], const float viewAxis[3],
                    PickResult& result);

// The view of camera that frames the box (min x, y, z, max x, y, z): the transform's rows
// hold x axis, y axis, z axis and position as columns. False for an empty box, and with the
// warning "Cannot frame view!" for a box of (next to) no size.
bool frameBox(const float box[6], const CameraState& camera, float transform[3][4], CameraParams& params,
              float centre[3]);

}  // namespace nebx
