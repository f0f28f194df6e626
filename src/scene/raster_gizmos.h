// What the viewport needs to draw and pick the light gizmos: the gizmo light records on the
// GPU (Data/records/gizmos.h), the draw list of the gizmo pass, and the CPU copy of the pass's id texture,
// read back in a window around the cursor and turned into picked object ids and a hovered gizmo.
#pragma once

#include <cstdint>

#include "Data/records/gizmos.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/gpu_resources.h"
#include "src/passes/light_icon_range.h"

namespace nebx {

class Device;

// A shape-table entry of the gizmo pass: the first vertex and the vertex count of one light
// type's icon, as the gizmo renderer's light-type map holds them.
using GizmoShape = LightIconRange;

// One draw item of the gizmo pass, in the pass's order.
struct GizmoDrawItem {
    uint32_t second;
    int32_t first;
    uint32_t zero;
    int32_t code;  // 1 first group, 5 second group; +2 when selected
    int32_t lightId;
};
static_assert(sizeof(GizmoDrawItem) == 20);

class SceneRasterGizmosManager {
public:
    // Id texture values: 0 and above object ids, -1 empty, below -1 complemented gizmo ids.
    static constexpr int32_t kEmptyId = -1;
    // Half the side of a single-point pick window, in logical pixels of the display.
    static constexpr int32_t kPointRadius = 10;

    explicit SceneRasterGizmosManager(Device* device) : device(device) {}

    // Takes the id texture; a different texture invalidates the ids read so far.
    void setIdTexture(const softgpu::Ref<softgpu::Resource>& texture, int32_t width, int32_t height);
    void setViewSize(int32_t width, int32_t height) { viewWidth = width, viewHeight = height; }
    // The point window's half side in texture pixels: the texture has the display's device
    // pixels, so that a handle is as near to hit on a scaled display as on an unscaled one.
    float pointRadius() const { return float(kPointRadius) * (pixelRatio > 0 ? pixelRatio : 1.0f); }
    // The read-back buffer for the whole texture, rows padded to 256 bytes; false when it
    // cannot be made.
    bool createReadbackBuffer();
    // Rows of the read-back padded to whole 64-pixel (256-byte) blocks.
    static uint32_t readbackRowPitch(int32_t textureWidth) {
        return uint32_t((textureWidth + 63) / 64) * 256;
    }
    // The records of both lists on the GPU and the draw list; records [size(first) - split,
    // size(first)) and the second list draw in the second group.
    void setGizmoLights(const TsUtils::Table<GizmoLightRecord>& first,
                        const TsUtils::Table<GizmoLightRecord>& second, int32_t split);
    // Copies a window of the id texture (viewport pixels, inclusive) into ids.
    void readRasterGizmoIdsTexture(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    // Writes the object ids of the window into result (viewport-width rows) and sets
    // hoveredGizmo; a rectangle never hovers.
    void pickIds(TsUtils::Table<int32_t>& result, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

    TsUtils::Table<int32_t> ids{-1};
    bool idsValid = false;
    TsUtils::IntHashSet selectedLights{10, 0.8f, 0.25f};
    Device* device;
    TsUtils::Table<GizmoDrawItem> drawItems{-1};
    softgpu::Ref<softgpu::Resource> idTexture;
    GpuBuffer gizmoLightBuffer;  // "bufRasterGizmoLights"
    softgpu::Ref<softgpu::Resource> readback;
    const TsUtils::IntHashMap<GizmoShape>* shapeTable = nullptr;
    int32_t viewHeight = 0, viewWidth = 0;
    int32_t textureHeight = 0, textureWidth = 0;
    // The display's device pixels per logical pixel (1 without a window).
    float pixelRatio = 1;
    int32_t hoveredGizmo = 0;
};

// An inclusive pixel window.
struct PixelWindow {
    int32_t x0, x1, y0, y1;
    bool empty() const { return x1 < x0 || y1 < y0; }
};
// The window with its corners ordered and clamped to [0, width) x [0, height); empty when
// it lies wholly outside.
PixelWindow clampedWindow(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t width, int32_t height);

}  // namespace nebx
