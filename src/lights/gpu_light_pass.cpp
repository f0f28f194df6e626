// Around the GPU lights: the shadow-ray buffers sized by the shadow rays one intersection
// casts, the per-device light pass that fills the triangle lights and the light-sampling
// texture, and the groups of lights whose properties are all equal.
#include <algorithm>
#include <cstring>

#include "platform/softgpu/command_list.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/lights/gpu_light_update.h"
#include "src/passes/compute_shader_pass.h"
#include "src/properties/property_list.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/generate_mips_pass.h"

namespace nebx {

// ---- Shadow-ray buffers

int32_t shadowRaysPerIntersection(bool lightsOn, bool treeOn, int32_t treeSamples, int32_t distantCount,
                                  int32_t totalCount, bool* clamped) {
    int32_t r = 0;
    if (lightsOn) r = treeOn ? std::max(treeSamples, 0) + distantCount : totalCount;
    r += 1;
    const bool limit = r > kMaxShadowRaysPerIntersection;
    if (clamped) *clamped = limit;
    return limit ? kMaxShadowRaysPerIntersection : r;
}

void updateShadowRayBuffers(Scene& scene) {
    SceneGpuLights& s = scene.gpuLights();
    bool clamped = false;
    const int32_t r = shadowRaysPerIntersection(s.lightsOn != 0, s.treeOn != 0, s.treeSamples, s.distantCount,
                                                s.totalCount, &clamped);
    if (clamped)
        logWarning(
            "Number of shadow rays per intersection limited to %d in order to save memory, rendered result "
            "may "
            "be incorrect !",
            kMaxShadowRaysPerIntersection);
    for (int32_t d = 0; d < scene.devices().count(); ++d)
        if (scene.devices()[d] &&
            !scene.devices()[d]->setShadowRayRequest(uint32_t(scene.sceneId()), 16 * r, uint32_t(d)))
            scene.markUploadFailed();
}

// ---- The light pass

namespace {

// Takes one of the pending passes; false when none is left.
bool takePendingPass(std::atomic<int32_t>& pending) {
    int32_t n = pending.load();
    while (n > 0)
        if (pending.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

void runTrianglePass(Scene& scene, int32_t d, ComputeShaderPass& pass, uint32_t triangles) {
    const SceneDeviceData& data = scene.deviceData()[d];
    if (!pass.pipelineState || !pass.commands || !data.descriptorHeap || !data.gpu.samplerHeap) return;
    CommandWrapper& commands = *pass.commands;
    softgpu::CommandList& list = *commands.list;
    list.setPipelineState(pass.pipelineState.get());
    list.setComputeRootSignature(pass.rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {data.descriptorHeap.get(), data.gpu.samplerHeap.get()};
    list.setDescriptorHeaps(2, heaps);
    const softgpu::GpuDescriptorHandle start = data.descriptorHeap->getGpuDescriptorHandleForHeapStart();
    list.setComputeRootDescriptorTable(0, start);
    list.setComputeRootDescriptorTable(1, data.gpu.samplerHeap->getGpuDescriptorHandleForHeapStart());
    // The light-mesh arrays start the geometry region: constants, vertices, then indices.
    const uint32_t increment =
        scene.devices()[d]->device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    const uint64_t base = scene.resources().geometryDescriptorBase;
    const uint64_t n = scene.tlas() ? scene.tlas()->getLightGeometryCount() : 0;
    for (uint32_t k = 0; k < 3; ++k)
        list.setComputeRootDescriptorTable(2 + k, {start.ptr + (base + k * n) * increment});
    constexpr uint32_t kRow = 65535;
    list.dispatch(std::min(triangles, kRow), (triangles + kRow - 1) / kRow, 1);
    commands.execute();
    commands.uavBarrier(scene.gpuLights().devices[d].triangles.resource);
}

void runSamplingPass(Scene& scene, int32_t d, ComputeShaderPass& pass, GenerateMipsPass* mips) {
    const SceneDeviceData& data = scene.deviceData()[d];
    SceneLightDeviceBuffers& b = scene.gpuLights().devices[d];
    if (!pass.pipelineState || !pass.commands || !data.descriptorHeap || !data.gpu.samplerHeap || !b.sampling)
        return;
    const uint32_t n = uint32_t(scene.gpuLights().totalCount + scene.gpuLights().triangleCount);
    pass.dispatch(data.descriptorHeap, data.gpu.samplerHeap, std::max<uint32_t>((n + 63) / 64, 1), 1);
    pass.commands->uavBarrier(b.sampling);
    if (!mips || !mips->pipelineState) return;
    TextureRecord record;
    record.resource = b.sampling;
    record.format = 41;
    record.state = softgpu::ResourceStates::UnorderedAccess;
    record.width = b.samplingWidth;
    record.height = b.samplingHeight;
    record.bytesPerPixel = 4;
    try {
        GenerateMipsPassInstance instance(mips);
        instance.generate(pass.commands, record, nullptr, 0, 1.0f);
    } catch (const softgpu::ResultError&) {
        logError("ERROR: The mips of the light-sampling texture of device %d could not be made.", int(d));
        return;
    }
    pass.commands->uavBarrier(b.sampling);
}

}  // namespace

void runLightPass(Scene& scene, int32_t d, const LightPassPipelines& pipelines, bool buildSampling) {
    SceneGpuLights& s = scene.gpuLights();
    // Run only when a pass is pending, on a device that has light buffers.
    if (!takePendingPass(s.pendingLightPasses)) return;
    if (d < 0 || d >= scene.devices().count() || d >= scene.deviceData().count() || d >= s.devices.count())
        return;
    // The mesh lights' triangles.
    if (s.triangleCount > 0 && pipelines.triangles && s.devices[d].triangles.resource)
        runTrianglePass(scene, d, *pipelines.triangles, uint32_t(s.triangleCount));
    // The sampling texture and its mips.
    if (buildSampling && pipelines.sampling) runSamplingPass(scene, d, *pipelines.sampling, pipelines.mips);
}

// ---- Light groups

namespace {

bool sameProperties(LightEx& a, LightEx& b) { return a.properties().valuesEqual(b.properties()); }

bool isMember(const SceneLightGroups& g, int32_t index) {
    return g.members.find(uint32_t(index)) != g.members.capacity();
}

}  // namespace

void addLightToGroups(Scene& scene, LightEx& light) {
    SceneLightGroups& g = scene.gpuLights().groups;
    const int32_t a = light.objectIndex;
    // A light without an object-tree entry cannot be named in a group.
    if (a < 0 || isMember(g, a)) return;
    // Join a group of lights like it.
    for (int32_t i = 0; i < g.groups.count(); ++i) {
        if (g.groups[i].count() >= 2 && sameProperties(light, *g.representatives[i])) {
            g.groups[i].add(a);
            g.members.insert(uint32_t(a));
            return;
        }
    }
    // Else pair with the first earlier light like it, in a new group.
    if (light.slot <= 0) return;
    for (int32_t i = 0; i < light.slot && i < scene.lightObjects().count(); ++i) {
        LightEx& other = *scene.lightObjects()[i];
        if (other.removed || other.objectIndex < 0 || isMember(g, other.objectIndex) ||
            !sameProperties(other, light))
            continue;
        TsUtils::Table<int32_t> group{-1};
        group.add(other.objectIndex);
        group.add(a);
        g.groups.add(std::move(group));
        g.representatives.add(&other);
        g.members.insert(uint32_t(other.objectIndex));
        g.members.insert(uint32_t(a));
        return;
    }
}

void gatherLightGroupData(Scene& scene) {
    // Start afresh, timed.
    TsUtils::HighResTimer timer;
    scene.gpuLights().groups.clear();
    // Group every live light.
    for (LightEx* l : scene.lightObjects())
        if (!l->removed) addLightToGroups(scene, *l);
    // Slow gathers are logged.
    const int64_t ms = timer.elapsed(1);
    if (ms > 50) logDev("Gathering lights' group data took %d ms.", int(ms));
}

}  // namespace nebx
