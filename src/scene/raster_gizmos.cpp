/*
 * Serves the light gizmos in two separate ways: it builds the records and draw items of the gizmo
 * pass, and it turns the pass's id texture into picks. Picking has two stages.
 * readRasterGizmoIdsTexture copies a window of the texture through a read-back buffer into ids, a
 * table the size of the texture, and waits for the GPU; pickIds then works on ids alone and needs
 * no device. Both stages scale between view and texture pixels, so the view size and the id
 * texture must be set first.
 */
#include "src/scene/raster_gizmos.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/softgpu/command_list.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/scene/scene.h"
#include "src/scene/scene_device_passes.h"

namespace nebx {

using softgpu::ResourceStates;

namespace {
constexpr int kReadbackMapLine = 219;
}  // namespace

PixelWindow clampedWindow(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t width, int32_t height) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    PixelWindow w{std::max(x0, 0), std::min(x1, width - 1), std::max(y0, 0), std::min(y1, height - 1)};
    return w;
}

void SceneRasterGizmosManager::setIdTexture(const softgpu::Ref<softgpu::Resource>& texture, int32_t width,
                                            int32_t height) {
    // Identity decides, not size. The comparison has to come before the assignment below, which
    // drops the old reference.
    if (texture.get() != idTexture.get()) idsValid = false;
    idTexture = texture;
    // The buffer's size and row pitch follow from the texture's size, so a resize drops it and the
    // next read makes another.
    if (width != textureWidth || height != textureHeight) readback.reset();
    textureWidth = width;
    textureHeight = height;
}

bool SceneRasterGizmosManager::createReadbackBuffer() {
    readback.reset();
    if (!device || textureWidth <= 0 || textureHeight <= 0) return false;
    // Widened before multiplying, so a large texture cannot overflow 32 bits. A 10 x 6 texture
    // takes 256 * 6 = 1536 bytes.
    const uint64_t size = uint64_t(readbackRowPitch(textureWidth)) * uint64_t(textureHeight);
    readback = createBuffer(*device, size, softgpu::ResourceFlags::None, ResourceStates::CopyDest,
                            heapOf(*device, softgpu::HeapType::Readback));
    return bool(readback);
}

void SceneRasterGizmosManager::setGizmoLights(const TsUtils::Table<GizmoLightRecord>& first,
                                              const TsUtils::Table<GizmoLightRecord>& second, int32_t split) {
    // Both groups of lights in one buffer.
    TsUtils::Table<GizmoLightRecord> all{-1};
    // The first list must precede the second, as the group test below goes by position in the
    // joined table.
    for (const GizmoLightRecord& r : first) all.add(r);
    for (const GizmoLightRecord& r : second) all.add(r);
    if (device && all.count() > 0)
        device->uploadBuffer(gizmoLightBuffer, &all[0], uint32_t(all.count()), sizeof(GizmoLightRecord),
                             "bufRasterGizmoLights");
    // A draw item per light with a known shape, coded by group and selection.
    drawItems.clear();
    // The list is already cleared here, so without a shape table nothing is left to draw, though
    // the records were uploaded.
    if (!shapeTable) return;
    // With four lights in the first list and a split of 2 this is 2: lights 0 and 1 get code 1,
    // while lights 2, 3 and the whole second list get code 5.
    const int32_t firstGroupEnd = first.count() - split;
    for (int32_t i = 0; i < all.count(); ++i) {
        const uint32_t slot = shapeTable->find(uint32_t(all[i].kind()));
        // find returns capacity() for a missing key. Such a light stays in the GPU buffer but gets
        // no item, so an item's index is not its record's index.
        if (slot == shapeTable->capacity()) continue;
        const GizmoShape& shape = shapeTable->valueAt(slot);
        const int32_t lightId = all[i].lightId();
        const bool selected = selectedLights.find(uint32_t(lightId)) != selectedLights.capacity();
        const int32_t code = (i < firstGroupEnd ? 1 : 5) + (selected ? 2 : 0);
        drawItems.add(GizmoDrawItem{uint32_t(shape.count), shape.first, 0u, code, lightId});
    }
}

void SceneRasterGizmosManager::readRasterGizmoIdsTexture(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (!idTexture || !device || textureWidth <= 0 || textureHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return;
    // The window in texture pixels, widened around a point pick; the ids start empty.
    const float sx = float(textureWidth) / float(viewWidth), sy = float(textureHeight) / float(viewHeight);
    const bool point = x0 == x1 && y0 == y1;
    // Already in texture pixels, so it is added after the scaling. View x 10 at scale 2 with
    // radius 10 reads texture columns 10 to 30.
    const int32_t r = point ? int32_t(std::lround(pointRadius())) : 0;
    const PixelWindow w =
        clampedWindow(int32_t(float(x0) * sx) - r, int32_t(float(x1) * sx) + r, int32_t(float(y0) * sy) - r,
                      int32_t(float(y1) * sy) + r, textureWidth, textureHeight);
    if (w.empty()) return;
    // Only a change of size refills the table; otherwise pixels outside the window keep what
    // earlier reads left.
    if (ids.count() != textureWidth * textureHeight) {
        ids.setCount(textureWidth * textureHeight);
        for (int32_t& v : ids) v = kEmptyId;
    }
    if (!readback && !createReadbackBuffer()) {
        logError("ERROR: The gizmo id read-back buffer could not be created.");
        return;
    }
    // On the direct list, as a copy list cannot move a render target between states.
    CommandWrapper& commands = *device->directWrapper;
    const uint32_t pitch = readbackRowPitch(textureWidth);
    softgpu::PlacedSubresourceFootprint footprint;
    footprint.footprint = {softgpu::Format::R32Sint, uint32_t(textureWidth), uint32_t(textureHeight), 1,
                           pitch};
    // The footprint spans the whole texture, so the window lands at its own coordinates and a
    // pixel is found at y * pitch + x * 4.
    const softgpu::TextureCopyLocation dst =
        softgpu::TextureCopyLocation::footprint(readback.get(), footprint);
    const softgpu::TextureCopyLocation src = softgpu::TextureCopyLocation::subresource(idTexture.get(), 0);
    // The box's right and bottom are exclusive while the window is inclusive, hence the + 1.
    const softgpu::Box box{uint32_t(w.x0), uint32_t(w.y0), 0, uint32_t(w.x1 + 1), uint32_t(w.y1 + 1), 1};
    commands.transition(idTexture, ResourceStates::RenderTarget, ResourceStates::CopySource);
    commands.list->copyTextureRegion(&dst, uint32_t(w.x0), uint32_t(w.y0), 0, &src, &box);
    commands.transition(idTexture, ResourceStates::CopySource, ResourceStates::RenderTarget);
    // The copy must have finished on the GPU before the buffer is mapped.
    commands.waitForFence(commands.execute());
    // Copy the window's ids out.
    void* data = nullptr;
    const softgpu::Result hr = readback->map(0, nullptr, &data);
    if (softgpu::failed(hr) || !data) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer,
                       "nebx::SceneRasterGizmosManager::readRasterGizmoIdsTexture", kReadbackMapLine);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Row by row, because the strides differ: at width 10 a row is 40 bytes in ids but 256 in the
    // buffer.
    for (int32_t y = w.y0; y <= w.y1; ++y)
        std::memcpy(&ids[y * textureWidth + w.x0], bytes + uint64_t(y) * pitch + uint64_t(w.x0) * 4,
                    size_t(w.x1 - w.x0 + 1) * 4);
    softgpu::Range nothingWritten{0, 0};
    readback->unmap(0, &nothingWritten);
}

void SceneRasterGizmosManager::pickIds(TsUtils::Table<int32_t>& result, int32_t x0, int32_t x1, int32_t y0,
                                       int32_t y1) {
    // Reset ahead of the early returns, so a pick that cannot run leaves no stale hover.
    hoveredGizmo = 0;
    if (viewWidth <= 0 || viewHeight <= 0 || textureWidth <= 0 || textureHeight <= 0 ||
        ids.count() != textureWidth * textureHeight)
        return;
    const float sx = float(textureWidth) / float(viewWidth), sy = float(textureHeight) / float(viewHeight);
    const bool point = x0 == x1 && y0 == y1;
    // The window in view pixels, widened around a point pick.
    const int32_t rx = point ? int32_t(pointRadius() / sx) : 0;
    // The radius is in texture pixels and the window in view pixels: radius 20 at scale 2 gives
    // 10.
    const int32_t ry = point ? int32_t(pointRadius() / sy) : 0;
    const PixelWindow w = clampedWindow(x0 - rx, x1 + rx, y0 - ry, y1 + ry, viewWidth, viewHeight);
    if (w.empty()) return;
    const int64_t pointSlot = int64_t(y0) * viewWidth + x0;
    const bool pointInResult = pointSlot >= 0 && pointSlot < result.count();
    int64_t nearestId = INT64_MAX, nearestGizmo = INT64_MAX;
    bool gizmoMet = false;
    // A region takes every id; a point the nearest object and the nearest gizmo.
    for (int32_t y = w.y0; y <= w.y1; ++y) {
        // Keeps float rounding from stepping past the last texture row.
        const int32_t ty = std::min(int32_t(float(y) * sy), textureHeight - 1);
        for (int32_t x = w.x0; x <= w.x1; ++x) {
            const int32_t tx = std::min(int32_t(float(x) * sx), textureWidth - 1);
            const int32_t id = ids[ty * textureWidth + tx];
            if (!point) {
                const int64_t slot = int64_t(y) * viewWidth + x;
                if (id >= 0 && slot < result.count()) result[int32_t(slot)] = id;
                continue;
            }
            const int64_t dx = x - x0, dy = y - y0, d = dx * dx + dy * dy;
            // The strict comparison keeps the first of equally near pixels in scan order. An empty
            // pixel, -1, enters neither branch.
            if (id >= 0 && d < nearestId) {
                nearestId = d;
                if (pointInResult) result[int32_t(pointSlot)] = id;
            } else if (id < -1 && d < nearestGizmo) {
                nearestGizmo = d;
                hoveredGizmo = ~id;
                gizmoMet = true;
            }
        }
    }
    // No gizmo under the point, none hovered.
    if (!gizmoMet) hoveredGizmo = 0;
}

// Created on first use and owned here; callers get a plain pointer, null while the scene has no
// device.
SceneRasterGizmosManager* SceneDevicePasses::rasterGizmoManager() {
    if (!m_rasterGizmos && m_scene.devices().count() > 0)
        m_rasterGizmos = std::make_shared<SceneRasterGizmosManager>(m_scene.devices()[0]);
    return m_rasterGizmos.get();
}

}  // namespace nebx
