#include "src/lights/gpu_light_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/lights/gpu_light_records.h"
#include "src/lights/light_property_reads.h"
#include "src/lights/light_tree.h"
#include "src/scene/light_object.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/scene.h"
#include "src/scene/scoped_timer.h"

namespace nebx {

namespace {

constexpr uint32_t kFormatR32Float = 41;

uint32_t powerOfTwoAtLeast(uint64_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

void clampedStore(float* out, const float* in) {
    for (int a = 0; a < 3; ++a) out[a] = std::clamp(in[a], -1e20f, 1e20f);
}

// The bounds of a local light for the tree, from its record.
void treeBounds(const HLSLLightData& r, LightTreeElement& e) {
    float lo[3], hi[3];
    const float* p = r.position;
    switch (r.type()) {
        case kLightRectangle:
            for (int a = 0; a < 3; ++a) {
                lo[a] = hi[a] = r.params[lightParam(148) + a];
                for (int c = 1; c < 4; ++c) {
                    lo[a] = std::min(lo[a], r.params[lightParam(148) + 3 * c + a]);
                    hi[a] = std::max(hi[a], r.params[lightParam(148) + 3 * c + a]);
                }
            }
            break;
        case kLightSphere: {
            const float radius = r.params[lightParam(132)];
            for (int a = 0; a < 3; ++a) lo[a] = p[a] - radius, hi[a] = p[a] + radius;
            break;
        }
        case kLightMesh:
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(r.params[lightParam(148) + a], r.params[lightParam(160) + a]);
                hi[a] = std::max(r.params[lightParam(148) + a], r.params[lightParam(160) + a]);
            }
            break;
        default:
            for (int a = 0; a < 3; ++a) lo[a] = hi[a] = p[a];
            break;
    }
    clampedStore(e.boundsMin, lo);
    clampedStore(e.boundsMax, hi);
}

// How a local light emits, for the tree's cones: about the -Z axis of its frame within a spot's
// cone or a one-sided rectangle's hemisphere; all round for the others (points, spheres, IES
// profiles, meshes, whose triangles face every way) and for a cone whose frame is not a
// rotation and scale alike on all axes (the cone in the world would not be round).
void treeEmission(const HLSLLightData& r, LightTreeElement& e) {
    e.cosEmission = -1.0f;
    const float* f = r.frame;
    const float z[3] = {f[6], f[7], f[8]};
    const float zz = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
    if (!(zz > 0) || !std::isfinite(zz) || r.has(kLightFlagPortal)) return;
    const float zl = std::sqrt(zz);
    for (int a = 0; a < 3; ++a) e.axis[a] = -z[a] / zl;
    auto conformal = [&] {
        const float xx = f[0] * f[0] + f[1] * f[1] + f[2] * f[2],
                    yy = f[3] * f[3] + f[4] * f[4] + f[5] * f[5];
        const float xy = f[0] * f[3] + f[1] * f[4] + f[2] * f[5],
                    xz = f[0] * f[6] + f[1] * f[7] + f[2] * f[8],
                    yz = f[3] * f[6] + f[4] * f[7] + f[5] * f[8];
        constexpr float kTolerance = 1e-4f;
        return std::fabs(xx - zz) <= kTolerance * zz && std::fabs(yy - zz) <= kTolerance * zz &&
               std::fabs(xy) + std::fabs(xz) + std::fabs(yz) <= kTolerance * zz;
    };
    float c = -1.0f;
    switch (r.type()) {
        case kLightRectangle:
            if (!r.has(kLightFlagDoubleSided)) c = 0.0f;
            break;
        case kLightSpot: {
            const float edge = r.spot.edge;
            c = r.has(kSpotFlagSmoothFalloff) ? edge : (edge < 3.14159265f ? std::cos(edge) : -1.0f);
            break;
        }
        case kLightMaxSpot: {
            if (r.has(kMaxFlagOvershoot)) break;
            const uint32_t shape = kMaxShapeType.get(r.flags);
            if (shape != 1 && shape != 2) {
                c = r.maxLight.falloff;
            } else if (r.maxLight.scaleX > 0 && r.maxLight.scaleY > 0) {
                // The beam's square: the tangent of its corner's angle.
                const float tx = 1.0f / r.maxLight.scaleX, ty = 1.0f / r.maxLight.scaleY;
                c = 1.0f / std::sqrt(1.0f + tx * tx + ty * ty);
            }
            break;
        }
        default:
            break;
    }
    if (r.type() != kLightRectangle && !conformal()) c = -1.0f;
    e.cosEmission = std::isfinite(c) ? std::clamp(c, -1.0f, 1.0f) : -1.0f;
}

// A local light's intensity towards its brightest direction, from its record: its mean
// radiance times the area it shows there, or a point's or spot's own. Over the squared
// distance it bounds what the light gives a point, which the tree walks by; an IES light's is
// its record's times its profile's peak. -1 where that is not known (a 3ds Max light's shape
// scales it, a portal's light is the environment's, a mesh whose area is not known yet): such
// a light is given the others' mean.
float peakIntensity(const HLSLLightData& r, const LightEx& l) {
    if (r.has(kLightFlagPortal)) return -1.0f;
    const float m = (r.radiance[0] + r.radiance[1] + r.radiance[2]) / 3.0f;
    constexpr float kPi = 3.14159265f;
    switch (r.type()) {
        case kLightOmni:
        case kLightSpot:
            return m;
        case kLightRectangle:
            return m * 4.0f * r.rect.halfWidth * r.rect.halfHeight;
        case kLightSphere:
            return m * kPi * r.sphere.radius * r.sphere.radius;
        case kLightMesh:
            return r.mesh.area > 0 ? m * r.mesh.area : -1.0f;
        case kLightIes: {
            if (r.ies.profileTexture < 0) return m;
            const float peak = floatAt(l, kLightIesMaxIntensity);
            return peak > 0 ? m * peak : -1.0f;
        }
        default:
            return -1.0f;
    }
}

void buildLightTree(Scene& scene, bool silent) {
    SceneGpuLights& s = scene.gpuLights();
    TsUtils::HighResTimer timer;
    LightTreeBuilder builder;
    builder.reset(s.totalCount - s.distantCount);
    for (LightEx* l : scene.lightObjects()) {
        if (l->removed || isDistantLight(*l)) continue;
        const int32_t local = l->gpuLightIndex - s.distantCount;
        if (l->gpuLightIndex < 0 || local < 0 || local >= builder.elementCount()) continue;
        LightTreeElement& e = builder.element(local);
        e.lightIndex = local;
        const HLSLLightData& r = s.records[l->gpuLightIndex];
        treeBounds(r, e);
        treeEmission(r, e);
        e.intensity = peakIntensity(r, *l);
    }
    double sum = 0;
    int32_t lit = 0;
    for (int32_t i = 0; i < builder.elementCount(); ++i) {
        const float p = builder.element(i).intensity;
        if (builder.element(i).lightIndex >= 0 && p >= 0 && std::isfinite(p)) sum += p, ++lit;
    }
    const float mean = lit > 0 && sum > 0 ? float(sum / lit) : 1.0f;
    for (int32_t i = 0; i < builder.elementCount(); ++i)
        if (builder.element(i).intensity < 0) builder.element(i).intensity = mean;
    builder.build();
    if (!silent) logInfo("Light tree build took %d milliseconds.", int(timer.elapsed(1)));
    builder.writeGpuNodes(s.distantCount, s.treeNodes);
    for (int32_t n = 0; n < s.treeNodes.count(); ++n) {
        const int32_t light = s.treeNodes[n].childOrLight;
        if (light >= 0 && light < s.records.count()) s.records[light].treeLeaf = n;
    }
}

// The GPU entries of the mesh lights: one per geometry, in the order of their records.
void gatherMeshOffsets(SceneGpuLights& s, const TsUtils::Table<MeshLightOffsetEntry>& list,
                       int32_t& meshLights) {
    s.meshOffsets.clear();
    meshLights = 0;
    int32_t k = 0;
    for (int32_t i = 0; i < s.records.count() && k < list.count(); ++i) {
        if (s.records[i].type() != kLightMesh) continue;
        ++meshLights;
        const int32_t n = list[k].geometryCount;
        if (n <= 0) {
            ++k;
            continue;
        }
        for (int32_t j = 0; j < n && k < list.count(); ++j, ++k)
            s.meshOffsets.add({list[k].firstTriangle, list[k].geometrySlot, i});
    }
}

void releaseGpuBuffer(GpuBuffer& b, uint32_t elementSize, Device* device) {
    releaseBuffer(b.buffer, device);
    b.elementCount = 0;
    b.elementSize = elementSize;
}

// Uploads the device's share; false on a failed allocation.
bool uploadDevice(Scene& scene, int32_t d) {
    SceneGpuLights& s = scene.gpuLights();
    Device& device = *scene.devices()[d];
    SceneLightDeviceBuffers& b = s.devices[d];
    // The light tree, when sampling uses one.
    if (s.treeOn) {
        device.uploadBuffer(b.tree, s.treeNodes.count() ? &s.treeNodes[0] : nullptr,
                            uint32_t(s.treeNodes.count()), sizeof(HLSLLightTreeNode), "Light Tree");
        if (s.treeNodes.count() > 0 && !b.tree.buffer) return false;
    }
    // The light records.
    device.uploadBuffer(b.lights, s.records.count() ? &s.records[0] : nullptr, uint32_t(s.records.count()),
                        sizeof(HLSLLightData), "Lights");
    if (s.records.count() > 0 && !b.lights.buffer) return false;
    // Mesh light offsets; none releases the buffer.
    if (s.meshOffsets.count() == 0)
        releaseGpuBuffer(b.meshOffsets, sizeof(HLSLMeshLightOffset), &device);
    else
        device.uploadBuffer(b.meshOffsets, &s.meshOffsets[0], uint32_t(s.meshOffsets.count()),
                            sizeof(HLSLMeshLightOffset), "Mesh Light Offsets");
    // The buffers of the last update stay alive until the frames that read them end.
    if (device.directWrapper) {
        if (b.triangles.resource) device.directWrapper->keepAliveObject(b.triangles.resource, 0);
        if (b.sampling) device.directWrapper->keepAliveObject(b.sampling, 0);
    }
    b.triangles = D3DBuffer{};
    b.triangles.elementSize = sizeof(HLSLTriangleLight);
    if (s.triangleCount > 0) {
        b.triangles.resource = createBuffer(device, uint64_t(s.triangleCount) * sizeof(HLSLTriangleLight),
                                            softgpu::ResourceFlags::AllowUnorderedAccess,
                                            softgpu::ResourceStates::UnorderedAccess,
                                            heapOf(device, softgpu::HeapType::Default));
        if (!b.triangles.resource) return false;
        b.triangles.resource->setName(L"TriangleLightData");
        b.triangles.elementCount = uint32_t(s.triangleCount);
    }
    // The sampling texture, sized for every light and emissive triangle.
    const int64_t n = int64_t(s.totalCount) + s.triangleCount;
    const LightSamplingSize size = lightSamplingTextureSize(n);
    b.sampling = createTexture2D(
        device, size.width, size.height, kFormatR32Float, softgpu::ResourceFlags::AllowUnorderedAccess,
        softgpu::ResourceStates::UnorderedAccess, heapOf(device, softgpu::HeapType::Default), size.levels);
    b.samplingWidth = size.width;
    b.samplingHeight = size.height;
    b.samplingLevels = b.sampling ? size.levels : 0;
    return !(n > 0 && !b.sampling);
}

void writeCounts(Scene& scene) {
    const SceneGpuLights& s = scene.gpuLights();
    // The kernels gather the portals' pieces only when there are some.
    int32_t portals = 0;
    for (int32_t i = s.distantCount; i < s.totalCount && i < s.records.count(); ++i)
        portals += s.records[i].has(kLightFlagPortal) ? 1 : 0;
    const int32_t counts[4] = {s.totalCount, s.distantCount, portals, s.triangleCount};
    std::memcpy(scene.perFrameData() + 4, counts, sizeof counts);
}

void handToGizmos(Scene& scene) {
    SceneRasterGizmosManager* gizmos = scene.rasterGizmoManager();
    if (!gizmos) return;
    const SceneGpuLights& s = scene.gpuLights();
    TsUtils::Table<GizmoLightRecord> first{-1}, second{-1};
    static_assert(sizeof(GizmoLightRecord) == sizeof(HLSLLightData));
    auto copy = [](const TsUtils::Table<HLSLLightData>& from, TsUtils::Table<GizmoLightRecord>& to) {
        to.setCount(from.count());
        for (int32_t i = 0; i < from.count(); ++i) std::memcpy(&to[i], &from[i], sizeof(GizmoLightRecord));
    };
    copy(s.records, first);
    copy(s.gizmos, second);
    gizmos->setGizmoLights(first, second, s.envSunForced ? 1 : 0);
}

}  // namespace

LightSamplingSize lightSamplingTextureSize(int64_t n) {
    LightSamplingSize out;
    const uint64_t count = uint64_t(std::max<int64_t>(n, 0));
    const uint64_t s = uint64_t(std::ceil(std::sqrt(double(count))));
    out.width = powerOfTwoAtLeast(std::max<uint64_t>(s, 1));
    out.height = powerOfTwoAtLeast(std::max<uint64_t>((count + out.width - 1) / out.width, 1));
    // The chain runs down to one texel along the longer side, as the mip pass builds it: a
    // chain that ends at the shorter side would leave the pass a level to write that the
    // texture lacks.
    uint32_t levels = 1;
    for (uint32_t m = std::max(out.width, out.height); m > 1; m >>= 1) ++levels;
    out.levels = levels;
    return out;
}

void updateGpuLights(Scene& scene, bool silent) {
    // Global light colour and multiplier.
    ScopedTimer timing("Updating GPU lights", silent);
    SceneGpuLights& s = scene.gpuLights();
    GpuLightContext context;
    const float m = std::max(scene.lights().lightMultiplier(), 0.0f);
    for (int k = 0; k < 3; ++k) context.globalColour[k] = m * std::max(scene.lights().lightColour()[k], 0.0f);
    context.lightsOn = s.lightsOn != 0;
    context.photometricScale = s.photometricScale;
    context.metersScale = scene.sceneUnitLength();
    GpuLightTables tables;
    s.meshGeometryCount = 0;
    s.triangleCount = 0;
    s.treeNodes.clear();
    for (LightEx* l : scene.lightObjects()) l->gpuLightIndex = -1;
    // Records for distant lights first, then the rest.
    for (LightEx* l : scene.lightObjects())
        if (!l->removed && isDistantLight(*l)) buildGpuLightRecord(scene, *l, tables, context, false);
    s.distantCount = tables.records.count();
    for (LightEx* l : scene.lightObjects())
        if (!l->removed && !isDistantLight(*l)) buildGpuLightRecord(scene, *l, tables, context, false);
    s.totalCount = tables.records.count();
    // A sun the environment needs gets a record even when it would have none.
    s.envSunForced = 0;
    LightEx* sun = scene.lights().envSun();
    if (sun && !sun->removed && sun->gpuLightIndex < 0) {
        TsUtils::Table<MeshLightOffsetEntry> scratch{-1};
        std::swap(scratch, tables.meshOffsets);
        buildGpuLightRecord(scene, *sun, tables, context, true);
        std::swap(scratch, tables.meshOffsets);
        s.envSunForced = 1;
    }
    s.envSunIndex = sun && !sun->removed ? sun->gpuLightIndex : -1;
    std::swap(s.records, tables.records);
    std::swap(s.gizmos, tables.gizmos);
    // The light tree, or plain sampling on each device.
    s.devices.setCount(scene.devices().count());
    if (s.treeOn) {
        buildLightTree(scene, silent);
    } else {
        for (int32_t d = 0; d < s.devices.count(); ++d)
            releaseGpuBuffer(s.devices[d].tree, sizeof(HLSLLightTreeNode), scene.devices()[d]);
    }
    // Mesh light offsets.
    int32_t meshLights = 0;
    gatherMeshOffsets(s, tables.meshOffsets, meshLights);
    // Upload to every device; a failure stops the scene from rendering.
    for (int32_t d = 0; d < scene.devices().count(); ++d) {
        if (!scene.devices()[d] || !uploadDevice(scene, d)) {
            logError("ERROR: Failed to allocate the GPU light buffers on device %d.", int(d));
            scene.markUploadFailed();
            break;
        }
    }
    writeCounts(scene);
    // Each device runs the light pass once.
    s.pendingLightPasses.exchange(scene.devices().count());
    // Gizmos for the lights.
    handToGizmos(scene);
    // Report the count.
    if (!silent) {
        if (s.triangleCount > 0)
            logInfo("Using %d lights (of which %d mesh lights with %d triangles in total).", s.totalCount,
                    meshLights, s.triangleCount);
        else
            logInfo("Using %d lights.", s.totalCount);
    }
    // The shadow-ray buffers follow the light counts.
    scene.lights().takeShadowRayBudgetDirty();
    updateShadowRayBuffers(scene);
}

}  // namespace nebx
