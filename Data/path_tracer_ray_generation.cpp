#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "Data/compute_kernels.h"
#include "Data/path_tracer.h"
#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracing_camera.h"
#include "Data/per_dispatch.h"
#include "Data/records/image_options.h"
#include "Data/records/post_process.h"
#include "Data/shading_node_kernels.h"
#include "platform/softgpu/half4.h"
#include "platform/softgpu/kernel_math.h"

namespace nebx::kernels {

using softgpu::RayContext;

namespace {

// The surface of hits without a usable material: a mid-grey diffuse.
const HLSLBRDFData& defaultBRDF() {
    static const HLSLBRDFData d = [] {
        HLSLBRDFData b;
        std::memset(&b, 0, sizeof b);
        // No textures and no shading graph: a zeroed slot would name texture 0.
        for (MaterialTextureSlot& s : b.slots) s.textureIndex = -1;
        b.inputGraphOffset = -1;
        for (float& v : b.diffuse.value) v = 0.5f;
        b.reflectionIOR.value[0] = 1.6f;
        b.refractionIOR.value[0] = 1.0f;
        b.reflectionGlossiness.value[0] = 1.0f;
        b.coatGlossiness.value[0] = 1.0f;
        b.refractionGlossiness.value[0] = 1.0f;
        return b;
    }();
    return d;
}

Half4 toHalf4(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    Half4 h;
    softgpu::floatsToHalfBits(v, h.v);
    return h;
}
// A colour scaled by the beauty's pre-exposure and its alpha, saturated at the largest half
// float (see kLargestHalf).
Half4 colourToHalf4(float x, float y, float z, float w, float scale) {
    return toHalf4(std::min(x * scale, kLargestHalf), std::min(y * scale, kLargestHalf),
                   std::min(z * scale, kLargestHalf), w);
}
Float4 fromHalf4(const Half4& h) {
    Float4 f;
    softgpu::halfBitsToFloats(h.v, f.v);
    return f;
}

// The crossings past the bounce limits that a ray carrying light sampling's weight through
// refractions may make (see bounce()).
constexpr int kLightShareCrossings = 8;

// A converged pixel's mark past the adaptive pass's 1: the phase its pair's checker entries
// are in (see startPixel).
constexpr uint32_t kConvergedInPhase = 2;

// The id words: the layer kind in the top byte, the id below.
constexpr uint32_t kIdBits = 0xFFFFFFu;
constexpr uint32_t kLayerSeeThrough = 2;

// A stable colour for an id, for the mask outputs.
Vec3 idColour(uint32_t id) {
    const uint32_t h = pcgHash(id * 2654435761u + 1u);
    return {float(h & 0xFF) / 255.0f, float((h >> 8) & 0xFF) / 255.0f, float((h >> 16) & 0xFF) / 255.0f};
}

// The element of light that left the first hit through a lobe, straight from where it was
// emitted or over more bounces.
uint32_t directElement(uint32_t lobe) {
    return lobe == kLobeDiffuse      ? kElementLighting
           : lobe == kLobeRefraction ? kElementRefraction
                                     : kElementSpecular;
}
uint32_t indirectElement(uint32_t lobe) {
    return lobe == kLobeDiffuse      ? kElementGi
           : lobe == kLobeRefraction ? kElementRefraction
                                     : kElementReflection;
}

}  // namespace

// Where the hit's shading graphs are evaluated: its UVs and other mapping channels, its
// point and normal in the world and in the space of its instance's object.
ShadingPoint shadingPointOf(const ForwardPayload& hit, const Vec3& toViewer,
                            const softgpu::StructuredBuffer<HLSLInstanceData>& instances) {
    ShadingPoint point{{hit.uv[0], hit.uv[1], 0}, {}, {}, {hit.uvwTables[0], hit.uvwTables[1]}};
    point.channelMask = hit.channelMask;
    if (hit.channelMask) std::memcpy(point.channels, hit.channelUVW, sizeof point.channels);
    point.selectChannelMask = hit.selectChannelMask;
    if (hit.selectChannelMask)
        std::memcpy(point.selectChannels, hit.selectChannelUVW, sizeof point.selectChannels);
    std::memcpy(point.position, hit.position, 12);
    std::memcpy(point.normal, hit.shadingNormal, 12);
    point.view[0] = toViewer.x, point.view[1] = toViewer.y, point.view[2] = toViewer.z;
    point.objectId = hit.objectID, point.instanceId = hit.instanceID, point.materialId = hit.materialId;
    if (instances.valid() && hit.instanceID < instances.size()) {
        const HLSLInstanceData& inst = instances[hit.instanceID];
        const Vec3 p = transformPoint(inst.worldToObjTm, inst.worldToObjOffs, Vec3(hit.position));
        // Normals go back through the transpose of the object's matrix (columns X, Y, Z).
        const float* m = inst.objToWorldTm;
        const Vec3 n(hit.shadingNormal);
        const Vec3 on{m[0] * n.x + m[1] * n.y + m[2] * n.z, m[3] * n.x + m[4] * n.y + m[5] * n.z,
                      m[6] * n.x + m[7] * n.y + m[8] * n.z};
        point.objectSpace = true;
        point.objectPosition[0] = p.x, point.objectPosition[1] = p.y, point.objectPosition[2] = p.z;
        point.objectNormal[0] = on.x, point.objectNormal[1] = on.y, point.objectNormal[2] = on.z;
        std::memcpy(point.worldToObject, inst.worldToObjTm, sizeof point.worldToObject);
    }
    return point;
}

namespace {

// What a refractive object's fog lets through over a distance inside it: its colour to the
// power of the distance in units of the multiplier, that biased by its exponent.
Vec3 fogTransmission(const HLSLBRDFData& b, float distance) {
    const float depth = std::pow(maxf(0.0f, b.fogMultiplier * distance), b.fogBiasExponent);
    return {std::pow(b.fogColor[0], depth), std::pow(b.fogColor[1], depth), std::pow(b.fogColor[2], depth)};
}

// Storage for a value that only some paths make, which then construct it in place: a local
// of a type with member initialisers (or a std::optional of one) is cleared whole where it
// is declared, on every path, which cost a bounce two string stores where the kept surface
// and lobes of its slot served.
template <class T>
union Unmade {
    static_assert(std::is_trivially_destructible_v<T>, "an Unmade value is never destroyed");
    Unmade() {}
    T value;
};

// The depth (the Z element's) a unit step along a camera ray makes: along the view axis, or for
// a panorama, which sees all round and has no one axis, along the ray itself.
float depthPerUnit(const HLSLCameraData& camera, const Vec3& direction) {
    const int32_t type = camera.physProp.cameraTypeAndFlags & kCameraTypeMask;
    if (type >= kCameraCube6x1 && type <= kCameraStereoSpherical) return 1.0f;
    return dot(direction, Vec3(camera.c2w_z));
}

// u in [0, 1) as an offset in (-1, 1) distributed as the tent 1 - |t|.
float tentOffset(float u) {
    return u < 0.5f ? std::sqrt(2.0f * u) - 1.0f : 1.0f - std::sqrt(2.0f - 2.0f * u);
}

}  // namespace

PathTracer::PathTracer(RayContext& ctx) {
    const softgpu::Bindings& g = ctx.bindings();
    m_options = g.cbuffer<FrameConstants>(kRegOptions.index);
    m_frame = g.cbuffer<HLSLPerFrameData>(kRegPerFrame.index);
    m_control = g.cbuffer<HLSLControlData>(kRegControl.index);
    m_tlas = g.accelerationStructure(kRegTlas.index);
    m_output = g.rwStructured<Half4>(kRegOutput.index);
    m_sum = g.rwStructured<Float4>(kRegAccumulation.index);
    m_preExposure = preExposureOf(g.cbuffer<ExposureBlock>(kRegImageOptions.index));
    if (g.cbuffer<ExposureBlock>(kRegImageOptions.index).noiseThreshold > 0.0f) {
        m_moment = g.rwStructured<Float4>(kRegAccumulationMoment.index);
        m_converged = g.rwTyped<uint32_t>(kRegConvergedPixels.index);
        m_noiseLevel = g.rwTyped<float>(kRegNoiseLevel.index);
    }
    m_normalDepth = g.rwStructured<Half4>(kRegNormalDepth.index);
    m_previousNormalDepth = g.structured<Half4>(kRegPreviousNormalDepth.index);
    m_albedo = g.rwStructured<Half4>(kRegAlbedo.index);
    m_surfaceId = g.rwStructured<uint32_t>(kRegSurfaceId.index);
    m_overlayIds = g.rwTexture2D(kRegOverlay.index);
    m_materialVars = g.rwStructured<IdPair>(kRegMaterialVars.index);
    m_velocity = g.rwStructured<Motion>(kRegVelocity.index);
    m_checkerNormalDepth = g.rwStructured<Half4>(kRegCheckerNormalDepth.index);
    m_checkerId = g.rwStructured<uint32_t>(kRegCheckerSurfaceId.index);
    m_checkerVelocity = g.rwStructured<Motion>(kRegCheckerVelocity.index);
    m_checkerReflectedAlbedo = g.rwStructured<Half4>(kRegCheckerReflectedAlbedo.index);
    m_checkerOutput = g.rwStructured<Half4>(kRegCheckerOutput.index);
    m_instances = g.structured<HLSLInstanceData>(kRegInstances.index);
    m_previousInstances = g.rwStructured<HLSLInstanceData>(kRegMovingPrevious.index);
    m_objectMask = g.rwStructured<Half4>(kRegObjectMask.index);
    m_materialMask = g.rwStructured<Half4>(kRegMaterialMask.index);
    m_brdfs = g.structured<HLSLBRDFData>(kRegBRDFs.index);
    m_matteCounter = g.rwByteAddress(kRegMatteCounter.index);
    if (m_matteCounter.valid())
        while (m_matteCount < kSceneMatteSlots) {
            const softgpu::RWByteAddressBuffer matte = g.rwByteAddress(kRegMattes.index, 0, m_matteCount);
            if (!matte.valid()) break;
            m_mattes[m_matteCount++] = matte;
        }
    if (m_matteCount == 0) m_matteCounter = {};
    for (uint32_t k = 0; k < kLightElementOutputs; ++k)
        m_elementOutputs[k] = g.rwStructured<Float3>(kRegLightingElement.index + k);
    m_diffuseFilter = g.rwStructured<Float3>(kRegDiffuseFilter.index);
    if (m_options.cameraLightInAdditional) m_additional = g.rwStructured<Float4>(kRegAdditional.index);
    // Outputs nobody reads this frame stay unwritten, as if unbound. The checker layer is
    // written whole or not at all.
    const uint32_t skipped = m_options.skippedOutputs;
    auto skip = [skipped](auto& view, int kind) {
        if (skipped & (1u << kind)) view = {};
    };
    skip(m_normalDepth, 0);
    if (!m_normalDepth.valid() || m_previousNormalDepth.size() < m_normalDepth.size())
        m_previousNormalDepth = {};
    skip(m_surfaceId, 1);
    skip(m_velocity, 2);
    skip(m_albedo, 3);
    skip(m_objectMask, 20);
    skip(m_materialMask, 21);
    for (uint32_t k = 0; k < kLightElementOutputs; ++k) {
        skip(m_elementOutputs[k], int(kLightingOutputKind + k));
        m_lightElements |= m_elementOutputs[k].valid();
    }
    skip(m_diffuseFilter, int(kLightingOutputKind + kLightElementOutputs));
    skip(m_additional, kAdditionalOutputKind);
    m_lightElements |= m_diffuseFilter.valid() || m_additional.valid();
    if (skipped & (0x1Fu << 7)) {
        m_checkerNormalDepth = {};
        m_checkerId = {};
        m_checkerVelocity = {};
        m_checkerOutput = {};
        m_checkerReflectedAlbedo = {};
    }
    m_environment = Environment(g, m_options, m_frame.cam);
    m_gpuLights = GpuLightSet(g, m_options, m_frame);
    m_background =
        m_options.bgMode != 0 ? Vec3(m_options.bgColor) * m_options.bgIntensity : m_environment.colour;
    if (m_options.bgMode == 2 && m_environment.textures.valid(m_options.bgTextureIndex)) {
        m_backgroundImage = m_options.bgTextureIndex;
        m_backgroundAspect = m_environment.textures.aspect(m_backgroundImage);
        m_backgroundView = m_environment.textures.view(m_backgroundImage);
    }
    m_maxBounces = m_options.numTotalBounces > 0 ? m_options.numTotalBounces : 1;
    m_fog = m_options.scatterFogEnable != 0;
    m_ambient = Vec3(m_options.ambient);
    m_cameraStill = sameProjection(m_frame.cam, m_frame.camPrevFrame);
    // The image is the camera's; the device renders its share of the rows.
    m_width = m_frame.cam.pxWidth > 0 ? uint32_t(m_frame.cam.pxWidth) : 0u;
    m_height = m_frame.cam.pxHeight > 0 ? uint32_t(m_frame.cam.pxHeight) : 0u;
    m_rows = m_control.rowTotalForDevice != 0 ? std::min(m_control.rowTotalForDevice, m_height) : m_height;
    // The float plane of depths after the half records, when the view holds it.
    const uint64_t pixels = uint64_t(m_width) * m_height;
    if (m_normalDepth.valid() && pixels > 0 && m_normalDepth.size() >= pixels + (pixels + 1) / 2)
        m_depthPlane = reinterpret_cast<uint8_t*>(m_normalDepth.pointer(uint32_t(pixels)));
    if (m_depthPlane && m_previousNormalDepth.size() >= pixels + (pixels + 1) / 2)
        m_previousDepthPlane =
            reinterpret_cast<const uint8_t*>(m_previousNormalDepth.pointer(uint32_t(pixels)));
    m_adaptive = pixels > 0 && m_moment.size() >= pixels && m_converged.size() >= pixels;
}

void PathTracer::renderTile(RayContext& ctx, const softgpu::LaunchTile& first) {
    const softgpu::uint3 dims = ctx.dispatchRaysDimensions();
    const uint64_t threads = uint64_t(dims.x) * dims.y;
    const uint64_t total = uint64_t(m_width) * m_rows;
    if (threads == 0 || m_width == 0) return;
    const uint64_t run = (total + threads - 1) / threads;
    // The pixels of the tile's launch indices, in order: each index renders a run of them.
    // Then those of the worker's next tiles, so that the lanes stay full up to its last.
    softgpu::LaunchTile tile = first;
    softgpu::uint3 index{tile.x0, tile.y0, tile.z};
    uint64_t next = 0, end = 0;
    auto nextPixel = [&](uint64_t& pixel, softgpu::uint3& launch) {
        while (next == end) {
            if (index.y >= tile.y1) {
                if (!ctx.nextTile(tile)) return false;
                index = {tile.x0, tile.y0, tile.z};
            }
            next = (uint64_t(index.y) * dims.x + index.x) * run;
            end = std::min(total, next + run);
            next = std::min(next, end);
            launch = index;
            if (++index.x == tile.x1) index.x = tile.x0, ++index.y;
        }
        pixel = next++;
        return true;
    };
    // A few paths side by side, a lane each: their forward rays are traced together, so
    // that the waits for their hits' records overlap. A lane whose path ends takes the next
    // pixel. Pixels start sixteen at a time (Embree's widest packet), their camera rays
    // (neighbours, alike in direction) traced together as one coherent batch; a started path
    // waits for a free lane.
    // Each path sees its own launch index, as its own thread would. Lanes name the slots
    // their path and hit live in, so that a path moving to another lane is not copied.
    constexpr uint32_t kGroup = 16, kSlots = kLanes + kGroup;
    Path paths[kSlots];
    ForwardPayload hits[kSlots];
    static_assert(kSlots == kPathSlots);
    if (m_lightElements)
        for (uint32_t k = 0; k < kSlots; ++k) paths[k].parts = &m_pathParts[k];
    // [0, active): the lanes' slots, in lane order; [active, active + waiting): started paths
    // whose camera ray is traced; then the free ones.
    uint32_t slots[kSlots];
    for (uint32_t k = 0; k < kSlots; ++k) slots[k] = k;
    softgpu::TraceRayCall calls[kSlots];
    softgpu::uint3 launches[kSlots];
    softgpu::uint3 launch = index;
    uint32_t active = 0, waiting = 0;
    auto trace = [&](uint32_t first, uint32_t count, bool coherent) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t slot = slots[first + k];
            clearForwardPayload(hits[slot]);
            hits[slot].sideChoice = paths[slot].rng.peek();
            setForwardCall(calls[k], paths[slot].ray, paths[slot].mask, &hits[slot]);
            launches[k] = paths[slot].launch;
        }
        ctx.traceRays(calls, count, launches, coherent);
    };
    for (;;) {
        while (active < kLanes) {
            if (waiting == 0) {
                uint64_t pixel;
                while (waiting < kGroup && nextPixel(pixel, launch)) {
                    Path& path = paths[slots[active + waiting]];
                    path.launch = launch;
                    ctx.setLaunchIndex(launch.x, launch.y, launch.z);
                    startPixel(ctx, uint32_t(pixel % m_width), uint32_t(pixel / m_width), path);
                    if (!path.inside) continue;
                    if (path.tracing)
                        ++waiting;
                    else
                        finishPixel(ctx, path);
                }
                if (waiting == 0) break;
                trace(active, waiting, true);
            }
            // The first waiting path takes the next lane, or ends at its camera hit.
            const uint32_t slot = slots[active];
            Path& path = paths[slot];
            ctx.setLaunchIndex(path.launch.x, path.launch.y, path.launch.z);
            --waiting;
            if (bounce(ctx, path, hits[slot])) {
                ++active;
                continue;
            }
            finishPixel(ctx, path);
            slots[active] = slots[active + waiting];
            slots[active + waiting] = slot;
        }
        if (active == 0) break;
        trace(0, active, false);
        for (uint32_t k = 0; k < active;) {
            const uint32_t slot = slots[k];
            Path& path = paths[slot];
            ctx.setLaunchIndex(path.launch.x, path.launch.y, path.launch.z);
            if (bounce(ctx, path, hits[slot])) {
                ++k;
                continue;
            }
            finishPixel(ctx, path);
            // The last lane's path moves in, with its hit; the last waiting path moves into
            // that lane's place, and the ended one's slot is free.
            --active;
            slots[k] = slots[active];
            slots[active] = slots[active + waiting];
            slots[active + waiting] = slot;
        }
    }
}

void PathTracer::accumulate(uint32_t pixel, uint32_t n, const Vec3& radiance, float alpha,
                            const FirstHit& first, Float4& mean, Float4& albedo) const {
    const Vec3 c{std::isfinite(radiance.x) ? radiance.x : 0.0f, std::isfinite(radiance.y) ? radiance.y : 0.0f,
                 std::isfinite(radiance.z) ? radiance.z : 0.0f};
    Float4 sum{{c.x, c.y, c.z, alpha}};
    if (n > 0 && m_sum.valid()) {
        const Float4 old = m_sum[pixel];
        for (int k = 0; k < 4; ++k) sum.v[k] += old.v[k];
    }
    m_sum.store(pixel, sum);
    if (m_adaptive) {
        // With its own count the pass reads the pixel's mean without the frame's sample index.
        const float l = luminance(c);
        Float4 moment{{l * l, 0.0f, 0.0f, 1.0f}};
        if (n > 0) {
            const Float4 old = m_moment[pixel];
            moment.v[0] += old.v[0];
            moment.v[3] += old.v[3];
        } else {
            m_converged.storeScalar(pixel, 0u);
        }
        // Until the pass first judges it the pixel shows refining, in either parity's set of
        // several devices (the other set still holds the last accumulation's levels).
        if (n < kAdaptiveMinSamples && pixel < m_noiseLevel.size()) m_noiseLevel.storeScalar(pixel, 1.0f);
        // The relative standard error of the pixel's mean luminance, for the denoiser: about 1
        // where one bright sample makes the pixel, far less where many alike ones do (a glint).
        const float count = moment.v[3];
        const float mean = luminance(Vec3{sum.v[0], sum.v[1], sum.v[2]}) / count;
        const float spread = std::max(0.0f, moment.v[0] / count - mean * mean);
        moment.v[2] = count > 1.0f && mean > 0.0f ? std::sqrt(spread / (count - 1.0f)) / mean : 1.0f;
        m_moment.store(pixel, moment);
    }
    const float inv = 1.0f / float(n + 1);
    mean = {{sum.v[0] * inv, sum.v[1] * inv, sum.v[2] * inv, sum.v[3] * inv}};
    m_output.store(pixel, colourToHalf4(mean.v[0], mean.v[1], mean.v[2], mean.v[3], m_preExposure));

    // The other outputs: running means of the first hit's albedo and normal, the rest
    // from the latest sample.
    const float keep = float(n) * inv;
    auto blend = [&](const softgpu::RWStructuredBuffer<Half4>& out, const Vec3& v, float w) {
        if (!out.valid()) return;
        Float4 o = n > 0 ? fromHalf4(out[pixel]) : Float4{{0, 0, 0, 0}};
        out.store(pixel, toHalf4(o.v[0] * keep + v.x * inv, o.v[1] * keep + v.y * inv,
                                 o.v[2] * keep + v.z * inv, o.v[3] * keep + w * inv));
    };
    const Vec3 a = first.hit
                       ? first.albedo
                       : Vec3{clamp01(m_background.x), clamp01(m_background.y), clamp01(m_background.z)};
    blend(m_albedo, a, first.hit ? 1.0f : 0.0f);
    albedo = m_albedo.valid() ? fromHalf4(m_albedo[pixel]) : Float4{{a.x, a.y, a.z, first.hit ? 1.0f : 0.0f}};
    if (m_normalDepth.valid()) {
        Float4 o{{0, 0, 0, 0}};
        const bool previous = m_previousNormalDepth.valid();
        if (n > 0) o = fromHalf4(previous ? m_previousNormalDepth[pixel] : m_normalDepth[pixel]);
        const Vec3 nrm = first.hit ? first.normal : Vec3{};
        // The depth is the first sample's, through the pixel's centre: a jittered sample's would
        // make a flat floor's Z grainy and its edges change with every sample.
        float depth = first.hit ? first.depth : 0.0f;
        if (n > 0) {
            const uint8_t* kept = previous ? m_previousDepthPlane : m_depthPlane;
            if (kept)
                std::memcpy(&depth, kept + uint64_t(pixel) * 4, 4);
            else
                depth = o.v[3];
        }
        m_normalDepth.store(pixel, toHalf4(o.v[0] * keep + nrm.x * inv, o.v[1] * keep + nrm.y * inv,
                                           o.v[2] * keep + nrm.z * inv, depth));
        if (m_depthPlane) std::memcpy(m_depthPlane + uint64_t(pixel) * 4, &depth, 4);
    }
    // The id outputs a frame has not bound (an offline job's, say) are skipped, as a GPU drops
    // writes to a missing view.
    if (m_surfaceId.valid()) {
        uint32_t id = first.hit ? first.instanceID + 1 : 0u;
        if (first.hit && first.seeThrough && checkerLayer()) id = (kLayerSeeThrough << 24) | (id & kIdBits);
        m_surfaceId.store(pixel, id);
    }
    // The outline's ids are the first sample's, whose ray goes through the pixel's centre: a
    // jittered sample's id would make the edge flicker from frame to frame.
    if (m_overlayIds.valid() && m_width > 0 && n == 0) {
        const uint32_t id = first.hit ? (first.instanceID + 1) & kIdBits : 0u;
        const softgpu::float4 bytes{float(id & 0xFF) / 255.0f, float((id >> 8) & 0xFF) / 255.0f,
                                    float((id >> 16) & 0xFF) / 255.0f, first.hit ? 1.0f : 0.0f};
        m_overlayIds.store(int32_t(pixel % m_width), int32_t(pixel / m_width), bytes);
    }
    if (m_materialVars.valid())
        m_materialVars.store(pixel, first.hit ? IdPair{uint32_t(first.objectID), first.materialId}
                                              : IdPair{0xFFFFFFFFu, 0xFFFFFFFFu});
    // The masks, as the depth, show what the pixel's centre does: one object's colour or none,
    // the same from sample to sample and frame to frame.
    if (m_objectMask.valid() && n == 0) {
        const Vec3 oc = first.hit ? idColour(uint32_t(first.objectID)) : Vec3{};
        m_objectMask.store(pixel, toHalf4(oc.x, oc.y, oc.z, first.hit ? 1.0f : 0.0f));
    }
    if (m_materialMask.valid() && n == 0) {
        const Vec3 mc = first.hit ? idColour(first.materialId) : Vec3{};
        m_materialMask.store(pixel, toHalf4(mc.x, mc.y, mc.z, first.hit ? 1.0f : 0.0f));
    }
}

void PathTracer::accumulateElements(uint32_t pixel, uint32_t n, const Path& path) const {
    const float inv = 1.0f / float(n + 1), keep = float(n) * inv;
    // The beauty drops a sample's channel that is not finite; its parts go with it.
    const bool finite[3] = {std::isfinite(path.result.x), std::isfinite(path.result.y),
                            std::isfinite(path.result.z)};
    auto blend = [&](const softgpu::RWStructuredBuffer<Float3>& out, const Vec3& v) {
        if (!out.valid()) return;
        // One device keeps one buffer for both frames' parities: it holds the mean so far.
        const Float3 o = n > 0 ? out[pixel] : Float3{{0, 0, 0}};
        const float c[3] = {v.x, v.y, v.z};
        Float3 m;
        for (int k = 0; k < 3; ++k)
            m.v[k] = o.v[k] * keep + (finite[k] && std::isfinite(c[k]) ? c[k] : 0.0f) * inv;
        out.store(pixel, m);
    };
    const PathParts& p = *path.parts;
    for (uint32_t k = 0; k < kLightElementOutputs; ++k) blend(m_elementOutputs[k], p.parts[k]);
    blend(m_diffuseFilter, path.first.hit ? p.diffuseAlbedo : Vec3{});
    if (m_additional.valid()) {
        // Its alpha, the share of samples that hit, tells the two elements apart.
        const Vec3 c = p.parts[kElementSelf] + p.parts[kElementBackground];
        const float v[4] = {c.x, c.y, c.z, path.first.hit ? 1.0f : 0.0f};
        const Float4 o = n > 0 ? m_additional[pixel] : Float4{{0, 0, 0, 0}};
        Float4 m;
        for (int k = 0; k < 4; ++k)
            m.v[k] = o.v[k] * keep + ((k == 3 || finite[k]) && std::isfinite(v[k]) ? v[k] : 0.0f) * inv;
        m_additional.store(pixel, m);
    }
}

void PathTracer::accumulateMattes(uint32_t pixel, uint32_t n, const FirstHit& first) const {
    // A restart empties the pixel's counts: nothing else clears them.
    if (n == 0)
        for (uint32_t m = 0; m < m_matteCount; ++m) m_mattes[m].store(uint64_t(pixel) * 4, uint32_t(0));
    // The bytes count the pixel's first 255 samples and stop there, all together, so that their
    // ratio stays the share of those samples that saw the matte's objects: past 255 a byte
    // would wrap.
    const uint8_t count = n == 0 ? 0 : m_matteCounter.load<uint8_t>(pixel);
    if (count == 255) return;
    m_matteCounter.store(pixel, uint8_t(count + 1));
    if (!first.hit) return;
    // The hit's instance and its material each count into their own slot (the matte dialog
    // fills a matte with objects or with materials); a slot both name counts the sample once.
    const int32_t object =
        first.instanceID < m_instances.size() ? m_instances[first.instanceID].exData.matteIndex : -1;
    const int32_t material = first.brdfSlot >= 0 && uint32_t(first.brdfSlot) < m_brdfs.size()
                                 ? m_brdfs[uint32_t(first.brdfSlot)].matteSlot
                                 : -1;
    for (const int32_t slot : {object, material == object ? -1 : material}) {
        if (slot < 0 || uint32_t(slot) / 4 >= m_matteCount) continue;
        const softgpu::RWByteAddressBuffer& matte = m_mattes[uint32_t(slot) / 4];
        const uint64_t at = uint64_t(pixel) * 4 + uint32_t(slot) % 4;
        // Never more than the counter, which stopped at 255.
        matte.store(at, uint8_t(matte.load<uint8_t>(at) + 1));
    }
}

void PathTracer::startPixel(RayContext& ctx, uint32_t x, uint32_t localRow, Path& s) const {
    const uint32_t row = imageRow(localRow);
    s.inside = row < m_height;
    if (!s.inside) return;
    s.pixel = row * m_width + x;
    // The dispatch's sample index counts from the last accumulation reset; the scene's
    // frame counter only ever grows.
    const uint32_t n = m_control.aaSampleIdx;
    // A converged pixel keeps every output as its last sample left it: each holds the mean
    // of the samples the pixel took. The marks of the accumulation before are void at its
    // first sample, which clears them.
    if (m_adaptive && n > 0) [[unlikely]] {
        const uint32_t mark = m_converged[s.pixel];
        if (mark != 0) {
            // The pair still has to sit in this frame's halves of the checker layer, or its
            // readers, which place each entry by the frame's phase, would take one pixel's
            // entry for the other's on every other frame. One device writes both parities'
            // layers into one set of buffers: the pair's even pixel swaps its entries when
            // the phase flipped since they were written, and keeps their phase in its mark
            // (the pass's 1: the phase of the frame before its marks, which last traced
            // them). Several devices keep a set per parity, in its phase already.
            if (checkerLayer() && (x & 1u) == 0 && x + 1 < m_width && m_control.rowGroupSize == 0) {
                const uint32_t phase = uint32_t(m_frame.frameCounter) & 1u;
                const uint32_t written = mark >= kConvergedInPhase ? mark - kConvergedInPhase : phase ^ 1u;
                if (written != phase) {
                    const uint32_t left = row * m_width + x / 2, right = left + m_width / 2;
                    auto swap = [&](const auto& buffer) {
                        if (!buffer.valid()) return;
                        const auto a = buffer[left];
                        buffer.store(left, buffer[right]);
                        buffer.store(right, a);
                    };
                    swap(m_checkerId);
                    swap(m_checkerOutput);
                    swap(m_checkerNormalDepth);
                    swap(m_checkerVelocity);
                    m_converged.storeScalar(s.pixel, kConvergedInPhase + phase);
                }
            }
            // The normal and depth pass is kept per frame parity, each sample blended from the
            // other parity's: an untraced pixel carries the last one over, or the two would show
            // two samples' depths in turn.
            if (m_previousNormalDepth.valid() && static_cast<const void*>(m_previousNormalDepth.pointer(0)) !=
                                                     static_cast<const void*>(m_normalDepth.pointer(0))) {
                m_normalDepth.store(s.pixel, m_previousNormalDepth[s.pixel]);
                if (m_previousDepthPlane)
                    std::memcpy(m_depthPlane + uint64_t(s.pixel) * 4,
                                m_previousDepthPlane + uint64_t(s.pixel) * 4, 4);
            }
            s.inside = false;
            return;
        }
    }
    prefetchOutputs(s.pixel);
    s.rng = Rng(s.pixel, n);

    // The first frame samples pixel and lens centres, so that it shows (and ids report)
    // exactly what each pixel's centre sees; later frames jitter both.
    CameraRayParams& cam = s.cam;
    cam = CameraRayParams{};
    const bool centre = n == 0;
    cam.pixel[0] = float(x) + (centre ? 0.5f : s.rng.next());
    cam.pixel[1] = float(row) + (centre ? 0.5f : s.rng.next());
    if (m_options.aaFilter && !centre) [[unlikely]] {
        // The AA filter: a tent a pixel wide on each side of the centre in place of the box.
        cam.pixel[0] = float(x) + 0.5f + tentOffset(cam.pixel[0] - float(x));
        cam.pixel[1] = float(row) + 0.5f + tentOffset(cam.pixel[1] - float(row));
        keepSampleInPixelsView(m_frame.cam, float(x) + 0.5f, float(row) + 0.5f, cam.pixel[0], cam.pixel[1]);
    }
    cam.lens[0] = centre ? 0.5f : s.rng.next();
    cam.lens[1] = centre ? 0.5f : s.rng.next();
    if (!ctx.callShader(kCallableCameraRay, &cam)) generateCameraRay(m_frame.cam, cam);

    s.background = m_backgroundImage >= 0 ? cameraBackground(cam) : m_background;
    s.first = FirstHit{};
    s.alpha = 0;
    // A scene without geometry still has its environment (and fog): the ray misses.
    s.tracing = cam.valid;
    if (m_lightElements) {
        PathParts& p = *s.parts;
        for (Vec3& e : p.parts) e = {};
        p.credited = p.diffuseAlbedo = {};
        p.element = s.tracing ? kElementAtmosphere : kElementBackground;
        p.firstLobe = kLobeDiffuse;
    }
    if (!s.tracing) {
        s.result = s.background;
        return;
    }
    s.ray = {Vec3(cam.origin), Vec3(cam.direction), cam.tMin, cam.tMax};
    s.result = {};
    s.throughput = {1, 1, 1};
    s.lastSampledOnly = true;
    s.viewRay = true;
    s.directOnly = false;
    s.lastPdf = 0;
    s.lastNormal = {};
    s.depth = s.diffuseBounces = s.reflBounces = s.refrBounces = s.passThrough = 0;
    s.fogSlot = -1;
    s.mask = m_gpuLights.masksRayKinds() ? kRayMaskCamera : kRayMaskAllKinds;
}

namespace {
template <class T>
void prefetchForWrite(const softgpu::StructuredBuffer<T>& b, uint32_t i) {
    if (i < b.size()) __builtin_prefetch(b.pointer(i), 1);
}
}  // namespace

void PathTracer::prefetchOutputs(uint32_t pixel) const {
    prefetchForWrite(m_sum, pixel);
    prefetchForWrite(m_output, pixel);
    prefetchForWrite(m_albedo, pixel);
    prefetchForWrite(m_normalDepth, pixel);
    if (pixel < m_previousNormalDepth.size()) __builtin_prefetch(m_previousNormalDepth.pointer(pixel));
    prefetchForWrite(m_surfaceId, pixel);
    prefetchForWrite(m_materialVars, pixel);
    prefetchForWrite(m_objectMask, pixel);
    prefetchForWrite(m_materialMask, pixel);
    prefetchForWrite(m_velocity, pixel);
    if (m_lightElements)
        for (const auto& out : m_elementOutputs) prefetchForWrite(out, pixel);
}

void PathTracer::finishPixel(RayContext& ctx, Path& s) const {
    Float4 mean, albedo;
    accumulate(s.pixel, m_control.aaSampleIdx, s.result, s.alpha, s.first, mean, albedo);
    if (m_lightElements) {
        creditElement(s, s.parts->element);
        accumulateElements(s.pixel, m_control.aaSampleIdx, s);
    }
    writeVelocity(s.pixel, s.cam, s.first);
    if (m_matteCount) accumulateMattes(s.pixel, m_control.aaSampleIdx, s.first);
    if (checkerLayer())
        writeCheckerLayer(ctx, s.pixel % m_width, s.pixel / m_width, s.cam, s.first, mean, albedo);
}

void PathTracer::writeVelocity(uint32_t pixel, const CameraRayParams& cam, const FirstHit& first) const {
    if (!m_velocity.valid()) return;
    const Vec3 dir(cam.direction);
    // The point the pixel shows: the first hit (see depthPerUnit), or far along the ray for the
    // background, which moves with the camera's turn only.
    const float along = depthPerUnit(m_frame.cam, dir);
    const bool hit = first.hit && along > 1e-6f;
    const Vec3 point = Vec3(cam.origin) + dir * (hit ? first.depth / along : 1e6f);
    m_velocity.store(pixel, motionOf(point, hit, first.instanceID));
}

PathTracer::Motion PathTracer::motionOf(const Vec3& point, bool hit, uint32_t instanceID) const {
    Vec3 previous = point;
    bool moved = false;
    if (hit && m_instances.valid() && instanceID < m_instances.size()) {
        // A moving instance's point where its previous transform had it.
        const HLSLInstanceData& now = m_instances[instanceID];
        const int32_t moving = now.movingInstanceIdx;
        if (moving >= 0 && m_previousInstances.valid() && uint32_t(moving) < m_previousInstances.size()) {
            const HLSLInstanceData& before = m_previousInstances[uint32_t(moving)];
            const float* a = now.worldToObjTm;
            const Vec3 local = Vec3{a[0], a[1], a[2]} * point.x + Vec3{a[3], a[4], a[5]} * point.y +
                               Vec3{a[6], a[7], a[8]} * point.z + Vec3(now.worldToObjOffs);
            const float* b = before.objToWorldTm;
            previous = Vec3{b[0], b[1], b[2]} * local.x + Vec3{b[3], b[4], b[5]} * local.y +
                       Vec3{b[6], b[7], b[8]} * local.z + Vec3(before.objToWorldOffs);
            moved = true;
        }
    }
    // A still camera and an unmoved point: both projections are the same operations on the
    // same values, so the motion is zero (as it is where a projection fails).
    if (m_cameraStill && !moved) return {0.0f, 0.0f};
    float cx, cy, px, py;
    Motion motion{0.0f, 0.0f};
    if (projectToPixel(m_frame.cam, point, cx, cy) && projectToPixel(m_frame.camPrevFrame, previous, px, py))
        motion = {cx - px, cy - py};
    return motion;
}

// The checker layer: a second colour layer for the pixels whose first surface lets the path
// pass through it (refraction on). The main layer's filter cannot smooth such a pixel by the
// surface's own normal, depth and id, which say nothing of what it shows; this layer holds
// the same pixels guided by what lies behind the surface, and the viewport's second filter
// smooths them apart from the rest.
//
// Addressing: every buffer of the layer but the reflected albedo is a full-size image whose
// rows each hold two half-width images side by side, one per phase of a checkerboard that
// flips every frame. Pixel (x, y) of frame f has phase (x + y + f) mod 2; phase 0 lives at
// column x/2 + W/2 (the right half), phase 1 at column x/2 (the left half), so each frame
// every pixel has exactly one entry and the halves hold complementary lattices of one image.
// The right half is the layer's primary half (the velocity readers and the transparency
// check read it); the resolve completes it from the left half for kind 2.
//
// The id word of "SVGF ID" carries the kind in its top byte for such pixels: 2 = see-through,
// whose colour the resolve rebuilds from both halves. Kind 1 (resolved from the right half
// alone, remodulated by the reflected albedo) is left to reflective layers; nothing writes
// it yet. The entry of a see-through pixel holds:
// - "Checker SVGF ID": kind 2 and the id (instance + 1, 0 for the sky) of what lies behind;
// - "Checker Normal & Depth": that surface's normal, facing the camera, and its depth;
// - "Checker Velocity": its motion since the previous frame, x in half-width columns;
// - "Checker RGB": the pixel's mean colour over its stored "Albedo" (the filter multiplies
//   it back), alpha as is.
// Any other pixel's entry has kind 0, its own id, normal, depth and mean colour and no
// motion (the motion readers then take the main layer's): the layer's filter keeps it apart
// from the see-through pixels, and the resolve's taps at a see-through region's rim read
// real colours rather than black.
// "Checker Reflected Albedo" is a plain full-size image: the reflection weight of a
// see-through pixel's surface, zero elsewhere.
void PathTracer::writeCheckerLayer(RayContext& ctx, uint32_t x, uint32_t row, const CameraRayParams& cam,
                                   const FirstHit& first, const Float4& mean, const Float4& albedo) const {
    const uint32_t half = m_width / 2;
    const bool right = ((x + row + uint32_t(m_frame.frameCounter)) & 1u) == 0;
    const uint32_t column = x / 2 + (right ? half : 0u);
    const bool seeThrough = first.hit && first.seeThrough;
    const Vec3 r = seeThrough ? first.reflectionAlbedo : Vec3{};
    m_checkerReflectedAlbedo.store(row * m_width + x, toHalf4(r.x, r.y, r.z, seeThrough ? 1.0f : 0.0f));
    if (!right && column >= half) return;  // an odd width's last column has no left entry
    const uint32_t entry = row * m_width + column;
    if (!seeThrough) {
        m_checkerId.store(entry, first.hit ? (first.instanceID + 1) & kIdBits : 0u);
        const Vec3 n = first.hit ? first.normal : Vec3{};
        m_checkerNormalDepth.store(entry, toHalf4(n.x, n.y, n.z, first.hit ? first.depth : 0.0f));
        m_checkerVelocity.store(entry, Motion{0.0f, 0.0f});
        m_checkerOutput.store(entry,
                              colourToHalf4(mean.v[0], mean.v[1], mean.v[2], mean.v[3], m_preExposure));
        return;
    }
    // What lies behind: the camera ray continued through see-through surfaces. No random
    // numbers are drawn, so the pixel's path and colour stay as they are.
    const Vec3 dir = normalize(Vec3(cam.direction));
    TracedRay ray{offsetPast(first.position, dir, first.geometricNormal, first.positionScale), dir, 0.0f,
                  1e27f};
    const uint32_t mask = m_gpuLights.masksRayKinds() ? kRayMaskRefraction : kRayMaskAllKinds;
    ForwardPayload behind{};
    for (int k = 0; k < 8; ++k) {
        behind = traceForward(ctx, ray, mask);
        if (!behind.hit) break;
        const HLSLBRDFData* b =
            behind.lightIndex == kNotLightGeometry && behind.brdfSlot >= 0 && m_options.enableRefr
                ? m_brdfs.pointer(uint32_t(behind.brdfSlot))
                : nullptr;
        const bool passes = b && (b->flags & kBRDFRefraction);
        if (!passes) break;
        ray.origin =
            offsetPast(Vec3(behind.position), dir, Vec3(behind.geometricNormal), behind.positionScale);
        behind.hit = false;  // nothing opaque found yet
    }
    Vec3 n, point = Vec3(cam.origin) + dir * 1e6f;
    float depth = 0;
    if (behind.hit) {
        n = Vec3(behind.shadingNormal);
        if (dot(n, dir) > 0) n = -n;
        point = Vec3(behind.position);
        depth = dot(point - Vec3(cam.origin), Vec3(m_frame.cam.c2w_z));
    }
    m_checkerId.store(entry,
                      (kLayerSeeThrough << 24) | (behind.hit ? (behind.instanceID + 1) & kIdBits : 0u));
    m_checkerNormalDepth.store(entry, toHalf4(n.x, n.y, n.z, depth));
    Motion m = motionOf(point, behind.hit, behind.instanceID);
    m.x *= 0.5f;
    m_checkerVelocity.store(entry, m);
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = albedo.v[i] > kLeastFilterAlbedo ? mean.v[i] / albedo.v[i] : mean.v[i];
    m_checkerOutput.store(entry, colourToHalf4(c[0], c[1], c[2], mean.v[3], m_preExposure));
}

const PathTracer::SlotSurface* PathTracer::slotSurface(int32_t slot, const HLSLBRDFData& record) const {
    const uint32_t i = uint32_t(slot + 1);
    if (i >= kSlotSurfaces) return nullptr;
    SlotSurface& s = m_slotSurfaces[i];
    if (s.state == SlotSurface::kUnknown) {
        s.state = brdfNeedsShading(record) ? SlotSurface::kVaries : SlotSurface::kFixed;
        if (s.state == SlotSurface::kFixed) {
            s.params = surfaceParams(record, m_options);
            s.lobesFixed = !lobesVaryWithDirection(s.params);
            if (s.lobesFixed) s.lobes = surfaceLobes(s.params, Vec3{0, 0, 1}, true);
        }
    }
    return s.state == SlotSurface::kFixed ? &s : nullptr;
}

Vec3 PathTracer::cameraBackground(const CameraRayParams& cam) const {
    const Vec3 solid = Vec3(m_options.bgColor) * m_options.bgIntensity;
    float u, v;
    if (m_options.bgMapping == 1) {
        // Screen mapping: the image over the frame, its top row at the top. The AA filter
        // spreads an edge pixel's samples past the frame: they read the frame's edge.
        float sx = clamp01(cam.pixel[0] / float(m_width)), sy = clamp01(cam.pixel[1] / float(m_height));
        const float screen = float(m_width) / float(m_height), image = m_backgroundAspect;
        if (m_options.bgFit == 0 || m_options.bgFit == 1) {
            // Inside shows the whole image (bars of the solid colour beside it), outside
            // fills the frame (the image cropped); stretch ignores the aspect.
            const bool across = (m_options.bgFit == 0) == (screen > image);
            if (across)
                sx = (sx - 0.5f) * screen / image + 0.5f;
            else
                sy = (sy - 0.5f) * image / screen + 0.5f;
        }
        if (!(sx >= 0.0f && sx <= 1.0f && sy >= 0.0f && sy <= 1.0f)) return solid;
        u = sx;
        v = 1.0f - sy;
    } else {
        if (!cam.valid) return solid;
        return sphericalBackground(Vec3(cam.direction));
    }
    const softgpu::float4 c = m_environment.textures.sample(m_backgroundView, u, v);
    return Vec3{c.x, c.y, c.z} * m_options.bgIntensity;
}

Vec3 PathTracer::sphericalBackground(const Vec3& direction) const {
    float u, v;
    m_environment.directionUV(normalize(direction), m_options.bgRotation, false, u, v);
    const softgpu::float4 c = m_environment.textures.sample(m_backgroundView, u, v);
    return Vec3{c.x, c.y, c.z} * m_options.bgIntensity;
}

Vec3 PathTracer::viewBackground(const Path& path) const {
    // The screen-mapped image holds only for the pixel: the ray shows what its pixel does.
    if (m_backgroundImage < 0 || m_options.bgMapping == 1) return path.background;
    return sphericalBackground(path.ray.direction);
}

void PathTracer::throughFog(RayContext& ctx, const TracedRay& ray, const ForwardPayload& hit, int depth,
                            bool viewRay, Rng& rng, Vec3& result, Vec3& throughput) const {
    if (!viewRay && !m_options.scatterFogAffectSecRays) return;
    GlobalFogParams p;
    std::memcpy(p.origin, &ray.origin, 12);
    std::memcpy(p.direction, &ray.direction, 12);
    p.tMin = ray.tMin;
    p.tMax = hit.hit ? hit.t : kFogOpenEnd;
    // The start and end distances are the camera's: they hold on its own ray only.
    p.flags = depth == 0 ? kFogCameraRay | kFogInScatter
                         : (viewRay || m_options.scatterFogScatterGi ? kFogInScatter : 0u);
    p.rng = rng;
    if (!ctx.callShader(kCallableGlobalFog, &p)) return;
    rng = p.rng;
    // What a view ray meets is seen, not bounced light: no clamp of secondary light.
    result += clampSecondary(throughput * Vec3(p.inScatter), viewRay ? 0 : depth);
    throughput *= Vec3(p.transmittance);
}

void PathTracer::escape(Path& path) const {
    const TracedRay& ray = path.ray;
    const Vec3& throughput = path.throughput;
    const int depth = path.depth;
    if (depth == 0) {
        Vec3 seen = m_options.bgMode != 0 ? path.background : m_environment(ray.direction);
        // The sun's disc is part of the sky the camera sees, as the bounce rays below find it.
        if (m_options.bgMode == 0 && m_gpuLights.anyEscapeLight())
            seen += m_gpuLights.sunDiscRadiance(ray.direction);
        path.result = m_fog ? path.result + throughput * seen : seen;
        return;
    }
    // Through mirrors and clear glass only, the ray still shows the camera's view: the
    // background override when it is asked for there too, in place of the environment.
    if (path.viewRay && m_options.bgMode != 0 && m_options.bgUseForRefrAndMirror != 0) {
        path.result += clampSecondary(throughput * viewBackground(path), depth);
        return;
    }
    // The environment's weight against light sampling at the bounce that sampled it, of that
    // density and normal.
    auto environmentWeight = [&](const Vec3& dir) {
        if (m_environment.black()) return 1.0f;
        const float portalPdf = m_gpuLights.anyPortal()
                                    ? PortalView(m_gpuLights, path.lastOrigin, path.lastNormal).pdf(dir)
                                    : 0.0f;
        return powerHeuristic(path.lastPdf, environmentPdf(dir, path.lastNormal), portalPdf);
    };
    // The ray went on through refractions from a bounce that sampled the lights, whose density
    // and normal the path kept. Through refracting surfaces that affect shadows (2) light
    // sampling's shadow rays found what a ray leaving the scene meets, the environment and the
    // distant lights, and weighed it against this ray: it adds its share, a direct-only ray (no
    // GI) too. Where other surfaces stopped the shadow rays (3), light sampling took only the
    // lights that cast no shadows, weighed: the ray counts the rest whole, but for a direct-only
    // ray, which brings only those lights. The shadow rays went straight through, so the share
    // is of what lies the way the ray left that bounce: curved or rough glass that bent it
    // would else give it light that light sampling weighed along another way (a ball's
    // caustic of the sun as sparkles, a sun's reflection through it lost).
    if (path.shadowWay >= 2) [[unlikely]] {
        // Its share of what the first hit's light sampling took is direct light, of that
        // sampling's element as without the glass (what the glass reflected on the way was not).
        if (m_lightElements && path.shadowWay == 2 && path.sampledAtFirstHit)
            creditElement(path, directElement(path.parts->firstLobe));
        using Shadowing = GpuLightSet::Shadowing;
        Shadowing shadowing = Shadowing::kAsTheOthers;
        const Vec3& dir = path.shadowWay == 2 ? path.lightDirection : ray.direction;
        if (path.shadowWay == 3) {
            if (!path.directOnly)
                path.result += clampSecondary(throughput * m_environment(ray.direction), depth);
            shadowing = path.directOnly ? Shadowing::kLeftOut : Shadowing::kWhole;
        } else if (!m_environment.black()) {
            path.result += clampSecondary(throughput * m_environment(dir) * environmentWeight(dir), depth);
        }
        if (m_gpuLights.anyEscapeLight())
            path.result +=
                clampSecondary(throughput * m_gpuLights.escapedRadiance(path.lightOrigin, dir, true,
                                                                        path.lastPdf, shadowing),
                               depth);
        return;
    }
    const float w = path.lastSampledOnly ? 1.0f : environmentWeight(ray.direction);
    path.result += clampSecondary(throughput * m_environment(ray.direction) * w, depth);
    if (m_gpuLights.anyEscapeLight())
        path.result +=
            clampSecondary(throughput * m_gpuLights.escapedRadiance(ray.origin, ray.direction,
                                                                    !path.lastSampledOnly, path.lastPdf),
                           depth);
}

bool PathTracer::reachLightGeometry(Path& path, const ForwardPayload& hit) const {
    TracedRay& ray = path.ray;
    const HLSLLightData* light = hit.lightIndex >= 0 ? m_gpuLights.record(uint32_t(hit.lightIndex)) : nullptr;
    const bool portal = light && (light->flags & kLightFlagPortal);
    if (light && path.passThrough < 8 && (portal || m_gpuLights.passesThrough(*light, Vec3(hit.position)))) {
        ++path.passThrough;
        // The same bounce again, past the portal.
        ray.origin =
            offsetPast(Vec3(hit.position), ray.direction, Vec3(hit.geometricNormal), hit.positionScale);
        return true;
    }
    // Past the most a path passes, a portal stands for its opening, its record's radiance no
    // light: a ray from the side it lights leaves through it to the environment; one from
    // behind it goes into the room it lights, whose light it cannot know, and brings none.
    if (portal) [[unlikely]] {
        if (GpuLightSet::leavesThroughPortal(*light, ray.direction, Vec3(hit.geometricNormal))) escape(path);
        return false;
    }
    if (path.depth == 0) {
        FirstHit& first = path.first;
        path.alpha = 1;
        first.hit = true;
        const Vec3 ng(hit.geometricNormal);
        first.normal = dot(ng, ray.direction) <= 0 ? ng : -ng;
        first.depth = hit.t * depthPerUnit(m_frame.cam, ray.direction);
        first.instanceID = hit.instanceID;
        first.objectID = hit.objectID;
        first.materialId = 0;
    }
    // The ray went on through refractions from a bounce that sampled the lights (see escape()):
    // a sampled light that casts shadows was taken through refracting surfaces that affect
    // shadows and not through others, one that casts none was weighed against the bounce. A
    // direct-only ray brings only the latter (see escape()).
    if (path.depth > 0 && path.shadowWay >= 2 && light) [[unlikely]] {
        if (!light->has(kLightFlagShadows))
            path.result +=
                clampSecondary(path.throughput * lightGeometryRadiance(hit, ray, true, path.lastPdf,
                                                                       path.lastNormal, &path.lightOrigin),
                               path.depth);
        else if (!path.directOnly && (path.shadowWay == 3 || uint32_t(hit.lightIndex) >= m_gpuLights.count()))
            path.result += clampSecondary(
                path.throughput * lightGeometryRadiance(hit, ray, false, 0, path.lastNormal), path.depth);
        return false;
    }
    path.result += clampSecondary(path.throughput * lightGeometryRadiance(hit, ray, !path.lastSampledOnly,
                                                                          path.lastPdf, path.lastNormal),
                                  path.depth);
    return false;
}

void PathTracer::recordFirstHit(Path& path, const ForwardPayload& hit, const Vec3& ns, const Vec3& position,
                                const SurfaceParams& surface, const SurfaceLobes& lobes) const {
    FirstHit& first = path.first;
    first.hit = true;
    first.normal = ns;
    Vec3 a;
    for (const Vec3& w : lobes.weight) a += w;
    first.albedo = {clamp01(a.x), clamp01(a.y), clamp01(a.z)};
    first.depth = hit.t * depthPerUnit(m_frame.cam, path.ray.direction);
    first.instanceID = hit.instanceID;
    first.objectID = hit.objectID;
    first.materialId = hit.materialId;
    first.brdfSlot = hit.brdfSlot;
    first.seeThrough = surface.refractive && lobes.probability[kLobeRefraction] > 0;
    first.position = position;
    first.geometricNormal = Vec3(hit.geometricNormal);
    first.positionScale = hit.positionScale;
    const Vec3 r = lobes.weight[kLobeSpecular] + lobes.weight[kLobeCoat];
    first.reflectionAlbedo = {clamp01(r.x), clamp01(r.y), clamp01(r.z)};
    if (m_lightElements) {
        const Vec3& d = lobes.weight[kLobeDiffuse];
        path.parts->diffuseAlbedo =
            lobes.probability[kLobeDiffuse] > 0 ? Vec3{clamp01(d.x), clamp01(d.y), clamp01(d.z)} : Vec3{};
    }
}

void PathTracer::sampleEnvironment(RayContext& ctx, Path& path, const Vec3& origin, const Vec3& ngFacing,
                                   const Frame& frame, const SurfaceLobes& lobes, const Vec3& woLocal,
                                   Vec3* diffuse, bool alone) const {
    Rng& rng = path.rng;
    // One direction's light, of density pdf, weighed against the lobes and the other
    // strategy's density `other`.
    auto add = [&](const Vec3& wi, const Vec3& wiLocal, float pdf, float other) {
        if (!(pdf > 0 && dot(wi, ngFacing) > 0 && wiLocal.z > 0)) return;
        Vec3 f;
        float bsdfPdf;
        evalSurface(lobes, woLocal, wiLocal, f, bsdfPdf, facetInShadingFrame(frame, ngFacing));
        if (isBlack(f)) return;
        bool crossed = false;
        const Vec3 through = throughShadows(ctx, origin, wi, 1e27f, crossed);
        if (isBlack(through)) return;
        // Through refracting surfaces that affect shadows the bounce rays that refract through
        // them find the environment too (see escape()): weighed against them as without the
        // surfaces, the glossy lobes' own directions keep their reflection of the sky smooth.
        const float w = powerHeuristic(pdf, alone ? 0.0f : bsdfPdf, other);
        const Vec3 env = crossed ? m_environment(wi) * through : m_environment(wi);
        Vec3 c = path.throughput * f * env * (w / pdf);
        const Vec3 fog = m_fog ? shadowFog(ctx, origin, wi, kFogOpenEnd) : Vec3{1, 1, 1};
        if (m_fog) c *= fog;
        path.result += clampSecondary(c, path.depth + 1);
        if (diffuse && lobes.probability[kLobeDiffuse] > 0)
            *diffuse += lobes.weight[kLobeDiffuse] * (kInvPi * wiLocal.z) * env * (w / pdf) * fog;
    };
    // Directions by the environment's importance map when it has one, else by the cosine
    // about the normal.
    Vec3 wiLocal, wi;
    float envPdf = 0;
    if (m_environment.mapped()) {
        const float e1 = rng.next(), e2 = rng.next();
        if (m_environment.sampleDirection(e1, e2, wi, envPdf)) wiLocal = frame.toLocal(wi);
    } else {
        wiLocal = cosineHemisphereDirection(rng.next(), rng.next());
        wi = frame.toWorld(wiLocal);
        envPdf = wiLocal.z * kInvPi;
    }
    if (!m_gpuLights.anyPortal()) [[likely]] {
        add(wi, wiLocal, envPdf, 0.0f);
        return;
    }
    // Where portals face the point, one more direction through them (see PortalView).
    const PortalView portals(m_gpuLights, origin, frame.n);
    add(wi, wiLocal, envPdf, portals.any() && envPdf > 0 ? portals.pdf(wi) : 0.0f);
    if (!portals.any()) return;
    const float pick = rng.next(), u1 = rng.next(), u2 = rng.next();
    float portalPdf;
    if (!portals.sample(pick, u1, u2, wi, portalPdf)) return;
    wiLocal = frame.toLocal(wi);
    add(wi, wiLocal, portalPdf, environmentPdf(wi, frame.n));
}

bool PathTracer::bounce(RayContext& ctx, Path& path, const ForwardPayload& hit) const {
    TracedRay& ray = path.ray;
    Rng& rng = path.rng;
    Vec3& result = path.result;
    Vec3& throughput = path.throughput;
    const int depth = path.depth;
    const bool envLight = !m_environment.black();
    const bool kinds = m_gpuLights.masksRayKinds();
    const bool track = m_lightElements;
    // The camera ray's fog is the atmosphere's; what the camera ray then meets is seen directly.
    if (track && depth == 0) creditElement(path, kElementAtmosphere);
    if (m_fog) [[unlikely]] {
        // Past glass a direct-only path looks for lights only: the fog dims them, adds nothing.
        const Vec3 before = result;
        throughFog(ctx, ray, hit, depth, path.viewRay, rng, result, throughput);
        if (path.directOnly && path.shadowWay >= 2) result = before;
        if (depth > 0 && isBlack(throughput)) return false;
    }
    if (track && depth == 0) creditElement(path, hit.hit ? kElementSelf : kElementBackground);
    // Without transparent shadows light sampling sees every surface whole, so a bounce ray that
    // went through a see-through part finds no light beyond it either: the two strategies agree.
    const bool blocked = hit.passedT > 0 && !path.viewRay && m_options.enableTranspShadows == 0;
    if (!hit.hit) {
        if (!blocked) [[likely]]
            escape(path);
        return false;
    }
    // Inside a fogged object the way to this hit, its back face or anything within, went
    // through the fog.
    if (path.fogSlot >= 0) [[unlikely]]
        throughput *= fogTransmission(*m_brdfs.pointer(uint32_t(path.fogSlot)), hit.t);
    // Light geometry ends the path with what it emits; a portal lets the ray through.
    if (hit.lightIndex != kNotLightGeometry) {
        if (blocked && hit.passedT < hit.t) [[unlikely]]
            return false;
        return reachLightGeometry(path, hit);
    }
    if (depth == 0) path.alpha = 1;

    const HLSLBRDFData& record = hit.brdfSlot >= 0 ? *m_brdfs.pointer(uint32_t(hit.brdfSlot)) : defaultBRDF();
    // A direct-only path looks for lights only: at a surface it ends, but for refractions (clear
    // or rough) while it still carries light sampling's bounce (see below), as the lights beyond
    // weigh against it.
    if (path.directOnly && (path.shadowWay == 0 || !(record.flags & kBRDFRefraction))) [[unlikely]]
        return false;
    // A two-sided material's other side is shaded as seen from its own side, where the view
    // mirrors through the surface (see closestHitForward).
    const Vec3 wo = hit.side == kSideOther ? mirrorThroughSurface(-ray.direction, Vec3(hit.geometricNormal))
                                           : -ray.direction;
    if (hit.side != kSideUnweighted) [[unlikely]]
        throughput *= Vec3(hit.sideWeight);
    // Inputs from textures and shading graphs, at this hit.
    const SlotSurface* fixedSlot = slotSurface(hit.brdfSlot, record);
    const SurfaceParams* fixed = fixedSlot ? &fixedSlot->params : nullptr;
    HLSLBRDFData shaded;
    Unmade<SurfaceParams> shadedSurface;
    const bool textured = !fixed && brdfNeedsShading(record);
    if (textured) {
        const ShadingPoint point = shadingPointOf(hit, wo, m_instances);
        shadeBRDFInputs(ctx, record, shaded, point);
    }
    const HLSLBRDFData& brdf = textured ? shaded : record;
    if (!fixed) new (&shadedSurface.value) SurfaceParams(surfaceParams(brdf, m_options));
    const SurfaceParams& surface = fixed ? *fixed : shadedSurface.value;
    const Vec3 ng(hit.geometricNormal);
    const bool front = dot(ng, wo) >= 0;
    const Vec3 ngFacing = front ? ng : -ng;
    Vec3 ns(hit.shadingNormal);
    const bool normalMap = m_options.enableNormalMaps && brdfHasNormalMap(brdf);
    const bool bump = m_options.enableBump && brdfHasBump(brdf);
    if (normalMap || bump) {
        ShadingPoint point = shadingPointOf(hit, wo, m_instances);
        if (normalMap) {
            const bool mirrored = m_instances.valid() && hit.instanceID < m_instances.size() &&
                                  (m_instances[hit.instanceID].shaderLink & kInstanceMirroredBit);
            ns = applyNormalMap(ctx, brdf, point, Vec3(hit.tangent), ns, m_options.globalNormalMapMult,
                                mirrored);
        }
        if (bump) {
            point.normal[0] = ns.x, point.normal[1] = ns.y, point.normal[2] = ns.z;
            ns = applyBump(ctx, brdf, point, Vec3(hit.tangent), Vec3(hit.bitangent), ns,
                           m_options.globalBumpMult);
        }
    }
    if (!front) ns = -ns;
    // A shading normal turned from the viewer gives way: to the facet's for an opaque surface;
    // for a refractive one it tilts only as far as needed to face the viewer, as the flat
    // normal's jump would refract the ray at odds with its neighbours', trapping it inside by
    // total reflection.
    if (dot(ns, wo) <= 0) ns = surface.refractive ? keepFacingViewer(ns, wo) : ngFacing;
    const Vec3 position(hit.position);

    // Emission of materials: light sampling never picks it (only light geometry is in the
    // light list), so it counts fully. Emission that does not light the scene shows only
    // where it is seen directly.
    const bool emits = depth == 0 || brdf.emissionAffectsGI;
    if (emits && !path.directOnly && !isBlack(surface.emission) && (front || surface.doubleSided)) {
        float w = 1;
        if (!path.lastSampledOnly) w = powerHeuristic(path.lastPdf, 0.0f);
        result += clampSecondary(throughput * surface.emission * w, depth);
    }

    const Frame frame(ns);
    const Vec3 woLocal = frame.toLocal(wo);
    // A slot's lobes that hold for every direction were worked out with its surface.
    Unmade<SurfaceLobes> hitLobes;
    const bool lobesFixed = fixedSlot && fixedSlot->lobesFixed;
    if (!lobesFixed) new (&hitLobes.value) SurfaceLobes(surfaceLobes(surface, woLocal, front));
    const SurfaceLobes& lobes = lobesFixed ? fixedSlot->lobes : hitLobes.value;
    if (depth == 0) recordFirstHit(path, hit, hit.side == kSideOther ? -ns : ns, position, surface, lobes);
    if (m_fog && isBlack(throughput)) return false;
    // Past the bounce limits a ray that carries light sampling's weight through refractions
    // that affect shadows still goes on through what they transmit, clear or rough (direct-only),
    // a few crossings more, to bring its share of the light beyond (see escape()): else that
    // share is lost. The share is of the way the ray left the bounce, so a rough refraction's
    // bend does not change it.
    const bool carriesLightShare = depth > 0 && (path.shadowWay == 1 || path.shadowWay == 2) &&
                                   m_options.enableTranspShadows && refractionAffectsShadows(record.flags) &&
                                   depth < m_maxBounces + kLightShareCrossings;
    if (depth >= m_maxBounces) {
        if (!carriesLightShare) return false;
        path.directOnly = true;
    }
    // From the second hit on, what the hit's light sampling finds has bounced at least twice.
    if (track && depth > 0 && !path.directOnly) creditElement(path, indirectElement(path.parts->firstLobe));
    // The first hit's light sampling is split between its lobes below.
    if (track && depth == 0) creditElement(path, path.parts->element);
    Vec3 diffusePart;
    Vec3* const diffuse = track && depth == 0 ? &diffusePart : nullptr;

    const Vec3 origin = offsetPoint(position, ngFacing, hit.positionScale);
    bool anyLightLobe = lobes.probability[kLobeDiffuse] > 0;
    for (uint32_t k : {kLobeSpecular, kLobeCoat})
        anyLightLobe |= lobes.probability[k] > 0 && !lobes.sampledOnly[k];
    anyLightLobe = anyLightLobe && !path.directOnly;

    // Light sampling: the GPU lights and the environment. At the last GI bounce only a delta or
    // a transmitted sample goes on, neither of which light sampling covers, so its samples
    // count whole.
    const bool lastGi = m_options.numGiBounces > 0 && path.diffuseBounces >= m_options.numGiBounces;
    if (anyLightLobe && m_gpuLights.active())
        result += clampSecondary(
            throughput * sampleLights(ctx, origin, ngFacing, frame, lobes, woLocal, rng, diffuse, lastGi),
            depth + 1);
    if (anyLightLobe && envLight)
        sampleEnvironment(ctx, path, origin, ngFacing, frame, lobes, woLocal, diffuse, lastGi);
    // The ambient light: a uniform surround that nothing shadows, as the diffuse lobe
    // reflects it.
    if (!isBlack(m_ambient) && lobes.probability[kLobeDiffuse] > 0 && !path.directOnly) [[unlikely]] {
        const Vec3 ambient = lobes.weight[kLobeDiffuse] * m_ambient;
        result += clampSecondary(throughput * ambient, depth + 1);
        if (diffuse) *diffuse += ambient;
    }

    // The next direction.
    if (diffuse) {
        // Direct light at the first hit, which no clamp limits.
        PathParts& p = *path.parts;
        const Vec3 gained = result - p.credited, lit = throughput * diffusePart;
        p.parts[kElementLighting] += lit;
        p.parts[kElementSpecular] += gained - lit;
        p.credited = result;
    }
    const float uLobe = rng.next(), u1 = rng.next(), u2 = rng.next();
    const SurfaceSample s =
        sampleSurface(lobes, woLocal, uLobe, u1, u2, facetInShadingFrame(frame, ngFacing));
    if (track && depth == 0) {
        // A refractive surface's mirror part reflects.
        const uint32_t lobe = sampledLobe(lobes, uLobe);
        PathParts& p = *path.parts;
        p.firstLobe = s.transmitted ? kLobeRefraction : lobe == kLobeRefraction ? kLobeSpecular : lobe;
        p.element = directElement(p.firstLobe);
    }
    if (!s.valid || isBlack(s.throughput)) return false;
    if (path.directOnly && !s.transmitted) [[unlikely]]
        return false;
    if (s.transmitted) {
        if (m_options.numRefrBounces > 0 && ++path.refrBounces > m_options.numRefrBounces) {
            if (!carriesLightShare) return false;
            path.directOnly = true;
        }
        // Refracted through a front face the path goes into the object's fog, through a back
        // face out of it (whatever material that face has; a fogged object inside another
        // leaves the path outside both).
        if (front && record.fogOn && surface.refractive)
            path.fogSlot = hit.brdfSlot;
        else if (!front)
            path.fogSlot = -1;
    } else if (s.sampledOnly || s.pdf <= 0) {
        // Light reflected inside a refracting object (a gem's total internal reflections) is
        // still on its way through the refraction: it counts the refraction's bounces.
        const bool inside = !front && surface.refractive && !surface.thinWalled;
        int& bounces = inside ? path.refrBounces : path.reflBounces;
        const int limit = inside ? m_options.numRefrBounces : m_options.numReflBounces;
        if (limit > 0 && ++bounces > limit) return false;
        // Reflective caustics off: light that reached a mirror after a diffuse or glossy
        // bounce is not reflected on.
        if (m_options.enableReflCaustics == 0 && !path.viewRay) [[unlikely]]
            return false;
    } else if (m_options.numGiBounces > 0 && ++path.diffuseBounces > m_options.numGiBounces) {
        // Past the GI bounces: this hit's light sampling counted whole.
        return false;
    }
    if (!m_options.enableGi && !s.transmitted && sampledLobe(lobes, uLobe) == kLobeDiffuse) [[unlikely]]
        path.directOnly = true;
    throughput *= s.throughput;
    path.lastSampledOnly = s.sampledOnly;
    path.viewRay = path.viewRay && s.sampledOnly;
    if (!s.transmitted) {
        path.shadowWay = s.sampledOnly || s.pdf <= 0 ? 0 : 1;
    } else if (depth > 0 && path.shadowWay != 0) {
        // On from a bounce that sampled the lights: where that was, for the weights against it.
        if (path.shadowWay == 1) {
            path.lightOrigin = ray.origin;
            path.lightDirection = ray.direction;
            path.sampledAtFirstHit = depth == 1;
        }
        // Once a surface stopped the shadow rays, the light beyond was not counted.
        path.shadowWay =
            path.shadowWay != 3 && m_options.enableTranspShadows && refractionAffectsShadows(record.flags)
                ? 2
                : 3;
    } else {
        path.shadowWay = 0;
    }
    // Through refracting surfaces the density and normal stay those of the bounce that sampled
    // the lights (a transmitted sample's are never read), which escape() and
    // reachLightGeometry() weigh against.
    if (path.shadowWay < 2) {
        path.lastPdf = s.pdf;
        path.lastNormal = ns;
    }

    // Russian roulette on the path's remaining weight.
    if (m_options.enableRrTermination && depth >= 2) {
        float q = 1.0f - minf(1.0f, maxComponent(throughput));
        q = maxf(m_options.rrMinTermProb, minf(m_options.rrMaxTermProb, q));
        if (q >= 1.0f || rng.next() < q) return false;
        throughput *= 1.0f / (1.0f - q);
    }

    // Diffuse and glossy reflections keep their direction: light sampling weighs them by
    // density, which a bent direction would no longer match (a glossy lobe keeps to the facet's
    // side by folding, in its density too). Mirror reflections and refractions, smooth or
    // rough, no light sampling sees.
    Vec3 wi = frame.toWorld(s.wi);
    if (s.sampledOnly) wi = keepOnFacetSide(wi, ngFacing, s.transmitted);
    const Vec3 side = dot(wi, ngFacing) >= 0 ? ngFacing : -ngFacing;
    ray = {offsetPoint(position, side, hit.positionScale), normalize(wi), 0.0f, 1e27f};
    if (path.shadowWay < 2) path.lastOrigin = ray.origin;
    if (kinds)
        path.mask = s.transmitted ? kRayMaskRefraction
                                  : (s.sampledOnly ? kRayMaskReflection : kRayMaskGlossy | kRayMaskDiffuse);

    ++path.depth;
    return true;
}

void runPathTracerTile(RayContext& ctx, const softgpu::LaunchTile& tile) {
    // The kernel's views and constants come from the dispatch's bindings.
    thread_local PerDispatch<PathTracer> kernel;
    kernel.get(ctx).renderTile(ctx, tile);
}

}  // namespace nebx::kernels
