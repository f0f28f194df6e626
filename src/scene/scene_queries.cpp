// The scene's GPU queries: one rayGenFindDist dispatch on device 0 with the query's
// parameters in the auxiliary control block, a copy of the result buffer into its read-back
// copy, and a synchronous read. The main control block is back in place afterwards.
#include "src/scene/scene_queries.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/command_list.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/camera_state.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"
#include "src/scene/scene_device_passes.h"
#include "src/scene/scene_objects.h"

namespace nebx {

namespace {

using Buffer = softgpu::Ref<softgpu::Resource>;
using softgpu::ResourceStates;

// A rectangle of the render-scaled image, clamped to it.
struct QueryRect {
    // Both ends are inclusive, so x0 = 2 and x1 = 5 give a width of 4. The defaults, with an end
    // of -1, make an empty rectangle of width and height 0.
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    int32_t width() const { return x1 - x0 + 1; }
    int32_t height() const { return y1 - y0 + 1; }
    // One factor is widened before the multiplication, so the product is formed in 64 bits and a
    // large rectangle cannot overflow an int32_t.
    int64_t pixels() const { return int64_t(width()) * height(); }
};

// False for a reversed rectangle or one that misses the image.
bool clampRect(const Scene& scene, int32_t x0, int32_t x1, int32_t y0, int32_t y1, QueryRect& out) {
    if (x1 < x0 || y1 < y0) return false;
    const CameraState* camera = scene.activeCameraState();
    if (!camera) return false;
    // The scaled size is cut toward zero: a width of 1921 at scale 0.5 gives 960. A negative
    // camera size counts as 0, which puts the last column at -1 and makes the final test fail.
    const int32_t w = int32_t(float(std::max(camera->renderWidth, 0)) * scene.renderScale());
    const int32_t h = int32_t(float(std::max(camera->renderHeight, 0)) * scene.renderScale());
    out.x0 = std::max(x0, 0);
    out.y0 = std::max(y0, 0);
    // With a 960 pixel wide image, columns 950 to 1000 become 950 to 959. Columns 1000 to 1100
    // become 1000 to 959, which the return below rejects as a miss.
    out.x1 = std::min(x1, w - 1);
    out.y1 = std::min(y1, h - 1);
    return out.x1 >= out.x0 && out.y1 >= out.y0;
}

bool deviceReady(const Scene& scene) {
    // The order matters: the device count is tested before element 0 is read, and the device
    // pointer before its wrapper. The callers index devices()[0] and deviceData()[0] without
    // further tests, so this must have passed first.
    return scene.brokenState() == 0 && !scene.structuresOutOfDateSoFar() && scene.devices().count() > 0 &&
           scene.devices()[0] && scene.devices()[0]->directWrapper && scene.deviceData().count() > 0;
}

// Steps 1 to 3 of every query: the heap current and device 0 idle, the parameters in the
// control block, one dispatch of mode 2.
void dispatchQuery(Scene& scene, const SceneControlBlock& block, uint32_t width, uint32_t height,
                   bool perFrame) {
    // A stale heap is rebuilt after a wait on every device, because descriptors must not change
    // under work still running. Otherwise waiting for device 0, the one that runs the query, is
    // enough.
    if (scene.isDescriptorHeapStale()) {
        scene.waitIdleAll();
        scene.updateDescriptorHeap();
    } else {
        scene.devices()[0]->directWrapper->waitIdle();
    }
    scene.rayDispatch().uploadControlData(block, true);
    // The pixel queries ask for this upload; findDistance brings its own points and direction in
    // the control block and leaves it out.
    if (perFrame) scene.uploadPerFrameData(0.0f, true);
    RayDispatchRequest request;
    request.width = width;
    request.height = height;
    request.devices.add(0);
    scene.rayDispatch().dispatchRays(request, int32_t(kRayGenFindDist), false, nullptr);
}

// Step 4: the result's bytes back on the CPU, the main control block restored.
void readResults(Scene& scene, const Buffer& results, const Buffer& readback, uint64_t bytes, void* out) {
    // Expects dispatchQuery to have run just before on the same device. The results buffer goes
    // back to UnorderedAccess after the copy, so the next query finds it in the state that the
    // first transition names.
    CommandWrapper& w = *scene.devices()[0]->directWrapper;
    w.transition(results, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    w.list->copyBufferRegion(readback.get(), 0, results.get(), 0, bytes);
    w.transition(results, ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    scene.rayDispatch().restoreControlData(true);
    w.execute();
    // execute() just submits the work. Without this wait the CPU could read the read-back buffer
    // before the copy has landed in it.
    w.waitIdle();
    readBuffer(out, readback, bytes);
}

SceneControlBlock pixelQueryBlock(const Scene& scene, const QueryRect& r, uint32_t flags) {
    SceneControlBlock b;
    scene.rayDispatch().initControlData(b);
    b.fields.intersectionFlags = flags;
    b.fields.numMinDistSamples = 0xFFFFFFFFu;
    // The dispatch is as large as the rectangle, not the image, so the rectangle's corner has to
    // travel in the block. clampRect has made both values at least 0, so the casts keep them
    // unchanged.
    b.fields.findClosestHitPixelX = uint32_t(r.x0);
    b.fields.findClosestHitPixelY = uint32_t(r.y0);
    return b;
}

// The raw ids of the rectangle's pixels, row by row; false without the id buffers.
bool readIds(Scene& scene, const QueryRect& r, std::vector<int32_t>& ids) {
    const SceneDeviceResources& res = scene.deviceData()[0].gpu;
    // An id takes four bytes, so 100 by 50 pixels need 20000. Both buffers must hold that much,
    // and this is settled before anything is dispatched.
    const uint64_t bytes = uint64_t(r.pixels()) * 4u;
    if (!res.closestHitIds || !res.closestHitIdsReadback || res.closestHitIds->dataSize() < bytes ||
        res.closestHitIdsReadback->dataSize() < bytes)
        return false;
    dispatchQuery(scene, pixelQueryBlock(scene, r, kFindHitIdsOnly), uint32_t(r.width()),
                  uint32_t(r.height()), true);
    ids.resize(size_t(r.pixels()));
    readResults(scene, res.closestHitIds, res.closestHitIdsReadback, bytes, ids.data());
    return true;
}

}  // namespace

// Appends one record per pixel of the clamped rectangle, row by row, and keeps what the table
// already held. A full query over the record limit is the exception: it empties the table and
// fails.
bool SceneDevicePasses::findClosestHits(TsUtils::Table<HitRecord>& out, int32_t x0, int32_t x1, int32_t y0,
                                        int32_t y1, uint32_t flags) {
    QueryRect r;
    if (!deviceReady(m_scene) || !clampRect(m_scene, x0, x1, y0, y1, r)) return false;
    const bool idMode = (flags & kFindHitIdsOnly) != 0;
    const int32_t n = int32_t(r.pixels());
    if (!idMode && n > kMostFullHitRecords) {
        out.setCount(0);
        return false;
    }
    std::vector<int32_t> ids;
    std::vector<HLSLFindClosestHitResult> records;
    if (idMode) {
        // readIds sends its own flag, so other bits the caller combined with kFindHitIdsOnly have
        // no effect in this mode.
        if (!readIds(m_scene, r, ids)) return false;
    } else {
        const SceneDeviceResources& res = m_scene.deviceData()[0].gpu;
        if (!res.closestHitResults || !res.closestHitReadback) return false;
        dispatchQuery(m_scene, pixelQueryBlock(m_scene, r, flags), uint32_t(r.width()), uint32_t(r.height()),
                      true);
        records.resize(size_t(n));
        readResults(m_scene, res.closestHitResults, res.closestHitReadback,
                    uint64_t(n) * sizeof(HLSLFindClosestHitResult), records.data());
    }
    // With 3 records already present, a 2 by 2 rectangle fills indices 3 to 6.
    const int32_t first = out.count();
    if (!out.setCount(first + n)) return false;
    for (int32_t k = 0; k < n; ++k) {
        HitRecord& h = out[first + k];
        // The reset clears anything the slot held before. In id mode just instanceId is set
        // afterwards, and the other fields stay at their defaults.
        h = HitRecord{};
        if (idMode) {
            h.instanceId = ids[size_t(k)];
            continue;
        }
        const HLSLFindClosestHitResult& g = records[size_t(k)];
        h.instanceId = g.instanceID;
        h.materialId = g.materialID;
        h.distance = g.closestHitDistance;
        std::memcpy(h.rayDirection, g.rayDir, sizeof h.rayDirection);
        std::memcpy(h.normal, g.normal, sizeof h.normal);
        h.structureId = g.blasID;
        h.geometryId = g.blasGeomID;
        h.triangleIndex = g.triIdx;
    }
    return true;
}

// The table is treated as an image with stride entries per row, addressed by absolute pixel and
// not relative to the rectangle. The caller sizes it beforehand; it is never grown here, and
// pixels that fall outside it are skipped.
bool SceneDevicePasses::readObjectIds(TsUtils::Table<int32_t>& out, int32_t x0, int32_t x1, int32_t y0,
                                      int32_t y1, int32_t stride) {
    QueryRect r;
    if (stride <= 0 || !deviceReady(m_scene) || !clampRect(m_scene, x0, x1, y0, y1, r)) return false;
    std::vector<int32_t> ids;
    if (!readIds(m_scene, r, ids)) return false;
    const UidIndexMap& objects = m_scene.objectTree().instanceMap;
    size_t k = 0;
    // k advances for skipped pixels too, since ids holds the whole clamped rectangle row by row.
    for (int32_t y = r.y0; y <= r.y1; ++y)
        for (int32_t x = r.x0; x <= r.x1; ++x, ++k) {
            const int64_t at = int64_t(y) * stride + x;
            // With stride 100, pixel (5, 2) goes to entry 205. Without the test on x, pixel (100,
            // 2) would land on entry 300, which belongs to (0, 3). The raw value is an instance
            // id, which the map turns into the tree's object.
            if (x < stride && at < out.count()) out[int32_t(at)] = int32_t(objects.find(ids[k]));
        }
    return true;
}

bool SceneDevicePasses::readObjectAndGizmoIds(TsUtils::Table<int32_t>& out, int32_t x0, int32_t x1,
                                              int32_t y0, int32_t y1, int32_t stride) {
    // Object ids go in first because pickIds then works on the filled table. Having no gizmo
    // manager, or one without valid ids, is not a failure: the object ids stand alone.
    if (!readObjectIds(out, x0, x1, y0, y1, stride)) return false;
    SceneRasterGizmosManager* gizmos = m_rasterGizmos.get();
    if (gizmos && gizmos->idsValid) {
        gizmos->readRasterGizmoIdsTexture(x0, x1, y0, y1);
        gizmos->pickIds(out, x0, x1, y0, y1);
    }
    return true;
}

// Returns 1e27 when the query cannot run, and also when no record is nearer than that, so a caller
// cannot tell the two apart.
float SceneDevicePasses::findDistance(const float p1[3], const float p2[3], const float dir[3],
                                      int32_t samples) {
    constexpr float kNothing = 1e27f;
    if (!deviceReady(m_scene)) return kNothing;
    const SceneDeviceResources& res = m_scene.deviceData()[0].gpu;
    if (!res.closestHitResults || !res.closestHitReadback) return kNothing;
    SceneControlBlock b;
    m_scene.rayDispatch().initControlData(b);
    b.fields.intersectionFlags = 2;
    b.fields.numMinDistSamples = uint32_t(samples);
    for (int i = 0; i < 3; ++i) {
        b.fields.findMinDistP1[i] = p1[i];
        b.fields.findMinDistP2[i] = p2[i];
        b.fields.findMinDistDir[i] = dir[i];
    }
    b.fields.findMinDistP1[3] = b.fields.findMinDistP2[3] = b.fields.findMinDistDir[3] = 1.0f;
    // The dispatch is one row as wide as the records array, so the copy below covers exactly that
    // array.
    dispatchQuery(m_scene, b, kFindClosestHitResultCount, 1, false);
    HLSLFindClosestHitResult records[kFindClosestHitResultCount];
    readResults(m_scene, res.closestHitResults, res.closestHitReadback, sizeof records, records);
    float nearest = kNothing;
    // The argument order matters for a NaN distance: std::min returns its first argument when the
    // comparison is false, so the nearest value found so far survives.
    for (const HLSLFindClosestHitResult& r : records) nearest = std::min(nearest, r.closestHitDistance);
    return nearest;
}

}  // namespace nebx
