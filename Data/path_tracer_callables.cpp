#include <cstddef>

#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracing_camera.h"
#include "Data/records/per_frame.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/ray_context.h"

namespace nebx::kernels {

using softgpu::RayContext;

void callGGXDir(RayContext&, void* params) { evalGGXDir(*static_cast<GGXDirParams*>(params)); }
void callGGXBRDF(RayContext&, void* params) { evalGGXBRDF(*static_cast<GGXBRDFParams*>(params)); }

namespace {

const HLSLCameraData* boundCamera(RayContext& ctx) {
    // The bindings stay as they are while a dispatch runs, and every pixel asks: each worker
    // looks the camera up once per dispatch.
    struct Cache {
        uint64_t serial = 0;
        const HLSLCameraData* camera = nullptr;
    };
    thread_local Cache cache;
    const uint64_t serial = ctx.dispatch().serial;
    if (serial != 0 && cache.serial == serial) return cache.camera;
    uint64_t size = 0;
    const uint8_t* data = ctx.bindings().constantData(kRegPerFrame.index, kSceneRegisterSpace, &size);
    const HLSLCameraData* camera =
        !data || size < offsetof(HLSLPerFrameData, cam) + sizeof(HLSLCameraData)
            ? nullptr
            : reinterpret_cast<const HLSLCameraData*>(data + offsetof(HLSLPerFrameData, cam));
    cache = {serial, camera};
    return camera;
}

}  // namespace

void callCameraRay(RayContext& ctx, void* params) {
    auto& r = *static_cast<CameraRayParams*>(params);
    if (const HLSLCameraData* c = boundCamera(ctx)) {
        generateCameraRay(*c, r);
    } else {
        r.valid = 0;
    }
}

// The pinhole form of the same camera: no lens, no clipping.
void callCameraRayTest(RayContext& ctx, void* params) {
    auto& r = *static_cast<CameraRayParams*>(params);
    const HLSLCameraData* c = boundCamera(ctx);
    if (!c) {
        r.valid = 0;
        return;
    }
    HLSLCameraData pinhole = *c;
    pinhole.physProp.cameraTypeAndFlags &= ~kCameraDepthOfField;
    pinhole.clipNear = 0;
    pinhole.clipFar = 1e27f;
    generateCameraRay(pinhole, r);
}

}  // namespace nebx::kernels
