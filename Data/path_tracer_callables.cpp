#include <atomic>
#include <cstddef>

#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracing_camera.h"
#include "Data/per_dispatch.h"
#include "Data/records/per_frame.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/validation.h"

namespace nebx::kernels {

using softgpu::RayContext;

void callGGXDir(RayContext&, void* params) { evalGGXDir(*static_cast<GGXDirParams*>(params)); }
void callGGXBRDF(RayContext&, void* params) { evalGGXBRDF(*static_cast<GGXBRDFParams*>(params)); }

namespace {

// The camera in the per-frame constants, null when they are missing or too short for it.
// Every pixel asks, so each worker looks it up once per dispatch; a dispatch without one is
// reported once, as its image then shows nothing but the background.
struct BoundCamera {
    explicit BoundCamera(RayContext& ctx) {
        uint64_t size = 0;
        const uint8_t* data = ctx.bindings().constantData(kRegPerFrame.index, kSceneRegisterSpace, &size);
        constexpr size_t kNeeded = offsetof(HLSLPerFrameData, cam) + sizeof(HLSLCameraData);
        if (data && size >= kNeeded) {
            camera = reinterpret_cast<const HLSLCameraData*>(data + offsetof(HLSLPerFrameData, cam));
            setup = cameraRaySetup(*camera);
            return;
        }
        static std::atomic<uint64_t> reported{0};
        const uint64_t serial = ctx.dispatch().serial;
        if (softgpu::validationEnabled() &&
            (serial == 0 || reported.exchange(serial, std::memory_order_relaxed) != serial))
            softgpu::reportValidationError(
                "per-frame constants b%u, space %u: %llu bytes bound where the camera needs %zu; "
                "no camera ray is made",
                kRegPerFrame.index, kSceneRegisterSpace, static_cast<unsigned long long>(size), kNeeded);
    }
    const HLSLCameraData* camera = nullptr;
    CameraRaySetup setup;
};

const BoundCamera& boundCamera(RayContext& ctx) {
    thread_local PerDispatch<BoundCamera> bound;
    return bound.get(ctx);
}

}  // namespace

void callCameraRay(RayContext& ctx, void* params) {
    auto& r = *static_cast<CameraRayParams*>(params);
    const BoundCamera& bound = boundCamera(ctx);
    if (bound.camera) {
        generateCameraRay(*bound.camera, bound.setup, r);
    } else {
        r.valid = 0;
    }
}

// The pinhole form of the same camera: no lens, no clipping.
void callCameraRayTest(RayContext& ctx, void* params) {
    auto& r = *static_cast<CameraRayParams*>(params);
    const HLSLCameraData* c = boundCamera(ctx).camera;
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
