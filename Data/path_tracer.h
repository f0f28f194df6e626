// The path tracer's ray-generation kernel: every launch index renders a run of pixels of the
// device's share, tracing paths through the forward and shadow rays of the pipeline and
// accumulating each pixel's samples into the frame outputs. The members a path runs through
// for every bounce are inline here; the kernel itself, with the output writes of every pixel
// sample, lives in path_tracer_ray_generation.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Data/path_tracer_lights.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracing_camera.h"
#include "Data/path_tracing_environment.h"
#include "Data/path_tracing_fog.h"
#include "Data/path_tracing_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/path_tracing_shadow.h"
#include "Data/records/brdf.h"
#include "Data/records/dispatch_control.h"
#include "Data/records/frame_constants.h"
#include "Data/records/instance.h"
#include "Data/records/lights.h"
#include "Data/records/per_frame.h"
#include "Data/records/registers.h"
#include "Data/records/shader_table.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace nebx::kernels {

// The pixel formats of the frame outputs.
struct Half4 {
    uint16_t v[4];
};
struct Float4 {
    float v[4];
};
struct IdPair {
    uint32_t a, b;
};
struct Float3 {
    float v[3];
};

// The parts of a pixel's light the render elements split it into, by where it leaves the
// first hit and how far it came: they add up to the beauty. The first six are outputs of
// their own, in register order from u81.
enum LightElement : uint32_t {
    kElementLighting,    // direct light through the first hit's diffuse lobe
    kElementGi,          // indirect light through it
    kElementReflection,  // indirect light through the first hit's reflection lobes
    kElementSpecular,    // direct light through them
    kElementRefraction,  // all light through the first hit's transmission
    kElementAtmosphere,  // the fog's light along the camera ray
    kElementSelf,        // emission seen by the camera ray
    kElementBackground,  // the environment (or background) seen by the camera ray
    kLightElementCount
};
inline constexpr uint32_t kLightElementOutputs = 6;  // Lighting .. Atmosphere
// The output kinds of "Additional" and of Lighting, which the other five and "Diffuse Filter"
// follow.
inline constexpr int kAdditionalOutputKind = 5;
inline constexpr int kLightingOutputKind = 13;

struct TracedRay {
    Vec3 origin, direction;
    float tMin, tMax;
};

// Moves a hit point off its surface along n by the rounding it may carry: a few ulps of the
// magnitude its hit's coordinates round at (ForwardPayload::positionScale), so that a new ray
// neither meets the surface it leaves nor skips what lies beside it, wherever the scene lies
// and whatever its unit. The constant only moves a point of a triangle wholly at the origin.
inline Vec3 offsetPoint(const Vec3& p, const Vec3& n, float positionScale) {
    constexpr float kUlps = 1.0f / 2097152.0f;  // 2^-21: 4 to 8 ulps
    return p + n * (kUlps * positionScale + 1e-30f);
}
// The same for a ray that goes on along dir past the surface of geometric normal ng: off the
// surface on dir's side, since a step along a grazing dir would leave it by less.
inline Vec3 offsetPast(const Vec3& p, const Vec3& dir, const Vec3& ng, float positionScale) {
    return offsetPoint(p, dot(dir, ng) >= 0 ? ng : -ng, positionScale);
}

class PathTracer {
public:
    explicit PathTracer(softgpu::RayContext& ctx);

    // Persistent threads: every launch index renders one run of neighbouring pixels of the
    // device's share, so any launch size covers them all exactly once. Neighbours trace
    // coherent camera rays and write neighbouring output texels, which on the CPU keeps
    // one thread's memory traffic in few cache lines. A tile's launch indices render
    // together, their paths side by side, and then those of the worker's next tiles.
    void renderTile(softgpu::RayContext& ctx, const softgpu::LaunchTile& first);

private:
    using RayContext = softgpu::RayContext;

    struct FirstHit {
        bool hit = false;
        Vec3 normal, albedo;
        float depth = 0;
        uint32_t instanceID = 0, materialId = 0;
        int32_t objectID = 0;
        int32_t brdfSlot = -1;  // -1: light geometry or the default surface
        // A surface the path may pass through (refraction on): the pixel goes to the checker
        // layer, guided by what lies behind it.
        bool seeThrough = false;
        Vec3 position, reflectionAlbedo, geometricNormal;
        float positionScale = 0;  // the hit's, for offsetPoint
    };
    // The light elements' shares of a path's result, kept apart from the path and only when
    // one is bound: what result gained since `credited` goes to `element` when it changes or
    // the path ends.
    struct PathParts {
        Vec3 parts[kLightElementCount];
        Vec3 credited;
        Vec3 diffuseAlbedo;  // the first hit's diffuse lobe weight
        uint32_t element;
        uint32_t firstLobe;  // the lobe the first hit's bounce took
    };

    // A pixel's sample: its camera ray, then its path, between one forward ray and the
    // next, so that a few paths run side by side and have their rays traced together.
    struct Path {
        uint32_t pixel = 0;
        softgpu::uint3 launch{};  // the launch index whose run the pixel is of
        bool inside = false;      // a row of the image
        bool tracing = false;     // the camera ray goes into the scene
        Rng rng{0, 0};
        CameraRayParams cam;
        Vec3 background;    // what the camera ray shows when it hits nothing (bg mode not 0)
        TracedRay ray;      // the next forward ray
        uint32_t mask = 0;  // its instance mask
        Vec3 result, throughput;
        // The last bounce's sample, which weighs what the next ray finds against light sampling.
        Vec3 lastNormal;
        Vec3 lastOrigin;  // where its ray left, which portals it passes do not move
        float lastPdf = 0;
        bool lastSampledOnly = true;  // the camera ray counts as a delta sample
        // Every bounce so far a delta sample (a mirror, clear glass): the ray still carries
        // the camera's view, and the fog shows along it as along the camera ray.
        bool viewRay = true;
        // The last bounce was diffuse with GI off: its ray goes on only to find the lights and
        // the environment that light sampling weighed it against, not to shade a surface.
        bool directOnly = false;
        int depth = 0, diffuseBounces = 0, reflBounces = 0, refrBounces = 0, passThrough = 0;
        // The BRDF slot of the fogged refractive object the path went into, -1 outside one.
        int32_t fogSlot = -1;
        // What the last light sampling covers of the light the next ray finds: 1 after a bounce
        // that sampled the lights, 2 when the path went on from there only through refracting
        // surfaces that affect shadows (the shadow rays took the light through them: light
        // geometry whole, what a ray leaving the scene meets weighed against the bounce), 3 when
        // it went on only through refracting surfaces, some of which stopped the shadow rays
        // (only the lights that cast no shadows were counted, against the bounce), 0 otherwise.
        // Written by every bounce that goes on, read past the camera's hit only. Past 1,
        // lastPdf, lastNormal and lightOrigin stay the bounce's that sampled the lights.
        uint8_t shadowWay = 0;
        Vec3 lightOrigin;     // where that bounce sampled the lights, when shadowWay is past 1
        Vec3 lightDirection;  // and the way its ray left
        // That bounce was the first hit's: what the ray brings of the light it was weighed
        // against is direct light, of the element light sampling put its own share in.
        bool sampledAtFirstHit = false;
        // What the pixel's other outputs take from the path.
        FirstHit first;
        float alpha = 0;
        PathParts* parts = nullptr;  // set when a light element is bound
    };
    // Hands what the path's result gained since the last change to its element, and makes
    // `next` the element of what follows.
    static void creditElement(Path& path, uint32_t next) {
        PathParts& p = *path.parts;
        p.parts[p.element] += path.result - p.credited;
        p.credited = path.result;
        p.element = next;
    }
    // Paths side by side: as many as a traceRays call takes at once, so that the waits for
    // their hits' records overlap over a whole call (with eight, a large scene's bounces
    // waited on them more). The lanes refill from the worker's next tile: only its last paths
    // leave lanes idle.
    static constexpr uint32_t kLanes = softgpu::kMostBatchedRays;
    // The tile's paths: the lanes' and the started ones that wait for a lane.
    static constexpr uint32_t kPathSlots = kLanes + 16;
    // Their light elements' parts, the kernel's own so that a tile does not clear them.
    PathParts m_pathParts[kPathSlots];
    // Generates the camera ray of a pixel and starts its path (tracing, or with its result
    // when the ray does not enter the scene).
    void startPixel(RayContext& ctx, uint32_t x, uint32_t localRow, Path& s) const;
    // Takes a path on from the hit (or the miss) of its forward ray: light where it ends,
    // light sampling and the next direction where it goes on. False when the path has ended.
    bool bounce(RayContext& ctx, Path& path, const ForwardPayload& hit) const;
    // Its steps, always inline in path_tracer_ray_generation.cpp beside it: every bounce runs
    // some of them. A forward ray that left the scene: the environment (or at the camera the
    // background) and the lights seen at infinity.
    [[gnu::always_inline]] inline void escape(Path& path) const;
    // A forward ray that hit light geometry: its light ends the path, or a portal lets the ray
    // through (true: the bounce goes again).
    [[gnu::always_inline]] inline bool reachLightGeometry(Path& path, const ForwardPayload& hit) const;
    // What the outputs and the denoiser keep of the camera ray's first surface.
    [[gnu::always_inline]] inline void recordFirstHit(Path& path, const ForwardPayload& hit, const Vec3& ns,
                                                      const Vec3& position, const SurfaceParams& surface,
                                                      const SurfaceLobes& lobes) const;
    // One sample of the environment's light through the lobes, weighted against their sampling
    // unless `alone` (as for sampleLights); with `diffuse`, the part through the diffuse lobe
    // goes there too.
    [[gnu::always_inline]] inline void sampleEnvironment(RayContext& ctx, Path& path, const Vec3& origin,
                                                         const Vec3& ngFacing, const Frame& frame,
                                                         const SurfaceLobes& lobes, const Vec3& woLocal,
                                                         Vec3* diffuse, bool alone) const;
    // The density with which the environment's own sampling gives direction dir at a point of
    // shading normal n: by its importance map, else by the cosine about n.
    float environmentPdf(const Vec3& dir, const Vec3& n) const {
        return m_environment.mapped() ? m_environment.directionPdf(dir) : maxf(0.0f, dot(dir, n)) * kInvPi;
    }
    // Writes a pixel's finished sample to the outputs.
    void finishPixel(RayContext& ctx, Path& s) const;
    // Starts loading the pixel's entries of the outputs finishPixel reads and writes, so that
    // their misses overlap the path's traces.
    void prefetchOutputs(uint32_t pixel) const;
    // What a camera ray that leaves the scene shows with a background image: the image on the
    // screen (fitted inside, outside or stretched) or around the scene; m_background else.
    Vec3 cameraBackground(const CameraRayParams& cam) const;
    // The background image mapped about the scene, seen along a direction.
    Vec3 sphericalBackground(const Vec3& direction) const;
    // The background a ray that left a mirror or clear glass shows: the spherical image along
    // its direction, else what its pixel shows.
    Vec3 viewBackground(const Path& path) const;
    // Adds sample n of a pixel to the frame outputs. Inline in path_tracer_ray_generation.cpp,
    // its one caller, as it runs once per pixel sample.
    // Gives back the pixel's new mean (radiance and alpha) and the albedo it stores.
    inline void accumulate(uint32_t pixel, uint32_t n, const Vec3& radiance, float alpha,
                           const FirstHit& first, Float4& mean, Float4& albedo) const;

    uint32_t imageRow(uint32_t localRow) const {
        const HLSLControlData& c = m_control;
        if (c.rowGroupSize == 0 || c.rowStride == 0) return localRow;
        return localRow / c.rowStride * c.rowGroupSize + c.rowStrideOffset + localRow % c.rowStride;
    }

    // The forward ray's trace, as traceForward makes it and the tile's lanes batch it.
    // Filled in place, field by field: a call built apart and copied in whole is read back
    // in wide loads right after its narrow stores, which the processor cannot forward.
    void setForwardCall(softgpu::TraceRayCall& c, const TracedRay& r, uint32_t mask,
                        ForwardPayload* p) const {
        c.accelerationStructure = m_tlas;
        c.rayFlags = softgpu::kRayFlagNone;
        c.instanceInclusionMask = mask;
        c.rayContributionToHitGroupIndex = kRayTypeForward;
        c.multiplierForGeometryContributionToHitGroupIndex = kHitGroupsPerGeometry;
        c.missShaderIndex = kRayTypeForward;
        std::memcpy(c.ray.origin, &r.origin, 12);
        std::memcpy(c.ray.direction, &r.direction, 12);
        c.ray.tMin = r.tMin;
        c.ray.tMax = r.tMax;
        c.payload = p;
    }
    ForwardPayload traceForward(RayContext& ctx, const TracedRay& r, uint32_t mask) const {
        ForwardPayload p;
        clearForwardPayload(p);
        softgpu::TraceRayCall c;
        setForwardCall(c, r, mask, &p);
        ctx.traceRay(c.accelerationStructure, c.rayFlags, c.instanceInclusionMask,
                     c.rayContributionToHitGroupIndex, c.multiplierForGeometryContributionToHitGroupIndex,
                     c.missShaderIndex, c.ray, c.payload);
        return p;
    }

    bool visible(RayContext& ctx, const Vec3& from, const Vec3& dir, float tMax) const {
        return shadowRayVisible(ctx, m_tlas, from, dir, tMax, m_options.enableTranspShadows == 0);
    }
    // What light sampling's shadow rays let through to `from`: zero when blocked, else what
    // the refracting surfaces that affect shadows transmit (crossed: the ray went through one).
    Vec3 throughShadows(RayContext& ctx, const Vec3& from, const Vec3& dir, float tMax, bool& crossed) const {
        return shadowRayTransmittance(ctx, m_tlas, from, dir, tMax, m_options.enableTranspShadows == 0,
                                      crossed);
    }

    // Light sampling at a shading point (path_tracer_lights.cpp): the direct light of the
    // point's light samples through the BRDF, each weighted against the BRDF's sampling.
    // With `diffuse`, the part of it through the diffuse lobe goes there too.
    // `alone`: no BRDF ray follows that could find the same light (the last GI bounce), so the
    // samples count whole.
    Vec3 sampleLights(RayContext& ctx, const Vec3& origin, const Vec3& ngFacing, const Frame& frame,
                      const SurfaceLobes& lobes, const Vec3& woLocal, Rng& rng, Vec3* diffuse = nullptr,
                      bool alone = false) const;
    // What light geometry that a ray hit sends back along it; weighted against light sampling
    // when the ray was not a delta sample and light sampling could have chosen that light.
    // `sampledFrom`: the point whose light sampling the weight is against, when the ray left
    // another (refractions since), else the ray's origin; `sampledNormal`: that point's shading
    // normal, which the light tree's walk took.
    Vec3 lightGeometryRadiance(const ForwardPayload& hit, const TracedRay& ray, bool weighted, float bsdfPdf,
                               const Vec3& sampledNormal, const Vec3* sampledFrom = nullptr) const;

    // The environment fog between a ray's origin and its hit, or the scene's end when it
    // hits nothing: its light joins the result, its transmittance the throughput. A view ray
    // (the camera's, or one it turned into through mirrors and clear glass) always sees the
    // fog; other rays only when the fog affects secondary rays. Inline in
    // path_tracer_ray_generation.cpp, its one caller.
    inline void throughFog(RayContext& ctx, const TracedRay& ray, const ForwardPayload& hit, int depth,
                           bool viewRay, Rng& rng, Vec3& result, Vec3& throughput) const;
    // What the fog leaves of light along a shadow ray (1 when it does not dim them): in
    // closed form, or marched by the fog callable where its density varies.
    Vec3 shadowFog(RayContext& ctx, const Vec3& from, const Vec3& dir, float tMax) const {
        if (!m_fog || !m_options.scatterFogAffectSecRays) return {1, 1, 1};
        if (fogIsHomogeneous(m_options))
            return fogSegmentTransmittance(m_options, m_environment.zUp, from, dir, 0, tMax, false);
        GlobalFogParams p;
        std::memcpy(p.origin, &from, 12);
        std::memcpy(p.direction, &dir, 12);
        p.tMin = 0;
        p.tMax = tMax;
        p.flags = 0;
        if (!ctx.callShader(kCallableGlobalFog, &p)) return {1, 1, 1};
        return Vec3(p.transmittance);
    }

    // Limits light that reached the path's first surface over at least one more bounce:
    // `emitter` is the path vertex the light comes from (1 for direct light).
    Vec3 clampSecondary(const Vec3& c, int emitter) const {
        if (emitter <= 1 || !m_options.clampSecIntensity || m_options.maxSecIntensity <= 0) return c;
        const float m = maxComponent(c);
        return m > m_options.maxSecIntensity ? c * (m_options.maxSecIntensity / m) : c;
    }

    // The records and options stay as they are while the dispatch runs, and the kernel lives
    // for the dispatch: the surfaces of the first slots are kept, and their lobes too where
    // the lobes do not depend on the directions.
    struct SlotSurface {
        enum : uint8_t { kUnknown, kFixed, kVaries } state = kUnknown;
        bool lobesFixed = false;
        SurfaceParams params;
        SurfaceLobes lobes;
    };
    // The surface of a BRDF slot without textures or shading graph (-1: the default one),
    // worked out at its first hit; null for one whose inputs vary over the surface. Inline in
    // path_tracer_ray_generation.cpp, its one caller.
    inline const SlotSurface* slotSurface(int32_t slot, const HLSLBRDFData& record) const;

    FrameConstants m_options{};
    HLSLPerFrameData m_frame{};
    HLSLControlData m_control{};
    uint64_t m_tlas = 0;
    softgpu::RWStructuredBuffer<Half4> m_output, m_normalDepth, m_albedo, m_objectMask, m_materialMask;
    // The light elements (Lighting .. Atmosphere) and "Diffuse Filter", float RGB running means,
    // and "Additional" where it holds Self-Illumination and Background. m_lightElements is set
    // when any of them is bound, and only then do paths split their light.
    softgpu::RWStructuredBuffer<Float3> m_elementOutputs[kLightElementOutputs], m_diffuseFilter;
    softgpu::RWStructuredBuffer<Float4> m_additional;
    bool m_lightElements = false;
    // Writes the pixel's sample n of the light elements.
    void accumulateElements(uint32_t pixel, uint32_t n, const Path& path) const;
    // The normal's running mean so far: the frames write the two parities of "Normal & Depth" in
    // turn, so this frame's own buffer holds the mean of two frames ago.
    softgpu::StructuredBuffer<Half4> m_previousNormalDepth;
    // "Normal & Depth" ends in a plane of one float a pixel, the depth the half cannot hold
    // (beyond 65,504 units, or finer than its 11 bits); null when the view has none.
    uint8_t* m_depthPlane = nullptr;
    const uint8_t* m_previousDepthPlane = nullptr;  // the other parity's, when it is another buffer
    // The MultiMattes: a byte a pixel counting its samples, and four a pixel in each matte
    // counting those whose first hit renders into the channel; bound only when a job asks for
    // mattes.
    softgpu::RWByteAddressBuffer m_matteCounter, m_mattes[kSceneMatteSlots];
    uint32_t m_matteCount = 0;
    // Counts the pixel's sample n, whose camera ray saw `first`, into the mattes.
    void accumulateMattes(uint32_t pixel, uint32_t n, const FirstHit& first) const;
    softgpu::RWStructuredBuffer<Float4> m_sum;
    // Adaptive sampling (noise threshold above 0): the sums of the samples' squared luminance
    // with their count, which the adaptive pass estimates the noise from, and its marks of
    // the pixels that converged; those trace nothing more until the accumulation restarts.
    softgpu::RWStructuredBuffer<Float4> m_moment;
    softgpu::RWTypedBuffer<uint32_t> m_converged;
    // "Noise Level": a restarted pixel refines, whatever the pass read before its first sample.
    softgpu::RWTypedBuffer<float> m_noiseLevel;
    bool m_adaptive = false;
    // The beauty's scale (see preExposureOf).
    float m_preExposure = 1.0f;
    softgpu::RWStructuredBuffer<uint32_t> m_surfaceId;
    // The viewport's overlay texture: the primary surface id (instance id + 1) in its red,
    // green and blue bytes, which the final blit outlines the selection from; written by the
    // first sample after each accumulation restart (the pixel centre's).
    softgpu::RWTexture2D m_overlayIds;
    softgpu::RWStructuredBuffer<IdPair> m_materialVars;
    // "Velocity" (two floats a pixel: the motion in pixels since the previous frame), the
    // instance records and their previous-frame copies for moving instances.
    struct Motion {
        float x, y;
    };
    softgpu::RWStructuredBuffer<Motion> m_velocity;
    softgpu::StructuredBuffer<HLSLInstanceData> m_instances;
    softgpu::RWStructuredBuffer<HLSLInstanceData> m_previousInstances;
    // Writes the velocity of a pixel whose camera ray saw `first`.
    void writeVelocity(uint32_t pixel, const CameraRayParams& cam, const FirstHit& first) const;
    // The motion in pixels since the previous frame of a point on an instance (or of the
    // background, with hit false), as this frame's camera sees it.
    Motion motionOf(const Vec3& point, bool hit, uint32_t instanceID) const;

    // The checker layer, bound only when the viewport's filter reads it.
    softgpu::RWStructuredBuffer<Half4> m_checkerNormalDepth, m_checkerOutput, m_checkerReflectedAlbedo;
    softgpu::RWStructuredBuffer<uint32_t> m_checkerId;
    softgpu::RWStructuredBuffer<Motion> m_checkerVelocity;
    bool checkerLayer() const { return m_checkerId.valid() && m_checkerOutput.valid(); }
    // Writes pixel (x, row)'s entry of the layer for this frame; mean and albedo as
    // accumulate gave them.
    void writeCheckerLayer(RayContext& ctx, uint32_t x, uint32_t row, const CameraRayParams& cam,
                           const FirstHit& first, const Float4& mean, const Float4& albedo) const;
    softgpu::StructuredBuffer<HLSLBRDFData> m_brdfs;
    Vec3 m_background;
    int32_t m_backgroundImage = -1;       // bg mode 2 with a texture
    softgpu::Texture2D m_backgroundView;  // its view, found once: every camera ray reads it
    float m_backgroundAspect = 1;
    Environment m_environment;
    GpuLightSet m_gpuLights;
    int m_maxBounces = 1;
    bool m_fog = false;          // the environment fog is on
    Vec3 m_ambient;              // the ambient light's colour times its intensity
    bool m_cameraStill = false;  // this frame's camera projects as the previous frame's
    uint32_t m_width = 0, m_height = 0, m_rows = 0;
    static constexpr uint32_t kSlotSurfaces = 256;
    mutable SlotSurface m_slotSurfaces[kSlotSurfaces];
};

}  // namespace nebx::kernels
