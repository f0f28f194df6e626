// The scene's per-frame update: procedural objects, materials, lights, moving instances and
// the top-level structure; and the small per-frame uploads of the scene's constant blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/material_services.h"
#include "src/scene/moving_instances.h"
#include "src/scene/scene.h"
#include "src/scene/scene_constant_blocks.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

// The line the map failure of an upload is reported with.
constexpr int kFillBufferLine = 212;

// Maps the upload buffer and copies the bytes into it; false (reported) when the buffer
// cannot be mapped or is too small, so that no copy of stale bytes is recorded.
bool fillUploadBuffer(const softgpu::Ref<softgpu::Resource>& buffer, const void* bytes, uint64_t size) {
    void* data = nullptr;
    softgpu::Range nothingRead{0, 0};
    softgpu::Result hr = buffer->map(0, &nothingRead, &data);
    if (softgpu::succeeded(hr) && (size > buffer->dataSize() || !data)) {
        buffer->unmap(0, &nothingRead);
        hr = softgpu::kErrorInvalidArg;
    }
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::fillBuffer", kFillBufferLine);
        return false;
    }
    std::memcpy(data, bytes, size);
    buffer->unmap(0, nullptr);
    return true;
}

// Blocks that every device must have once its per-frame buffers exist; the others (the
// RTXDI block) exist only while their feature is on.
bool requiredBlock(SceneConstantBlock block) { return block != kRtxdiPerFrameBlock; }

void runMovingInstancesPass(void* user, int32_t device, uint32_t groups) {
    Scene& scene = *static_cast<Scene*>(user);
    if (groups > 0) scene.services.dispatchMovingInstances(scene, device, groups);
}

// New buffers need their views in the fixed descriptors.
bool updateMovingInstances(Scene& scene) {
    if (!scene.movingInstances) return true;
    MovingInstances& moving = *scene.movingInstances;
    const int32_t capacity = moving.capacity;
    const bool ok = moving.update(scene.devices, runMovingInstancesPass, &scene);
    if (ok && moving.capacity != capacity) scene.writeFixedDescriptors();
    return ok;
}

int32_t readInt(const uint8_t* record, size_t offset) {
    int32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
void writeInt(uint8_t* record, size_t offset, int32_t v) { std::memcpy(record + offset, &v, 4); }
void writeFloat(uint8_t* record, size_t offset, float v) { std::memcpy(record + offset, &v, 4); }

}  // namespace

// ---- Uploads

bool Scene::uploadConstantBlock(SceneConstantBlock block, const void* bytes, uint64_t size,
                                bool firstDeviceOnly) {
    const ConstantBlockLayout& layout = kConstantBlockLayouts[block];
    const int32_t n = firstDeviceOnly ? std::min<int32_t>(1, devices.count()) : devices.count();
    bool ok = true;
    for (int32_t d = 0; d < n; ++d) {
        Device* device = devices[d];
        const ConstantBlockBuffers* pair =
            d < deviceData.count() ? &deviceData[d].gpu.blocks[block] : nullptr;
        if (!pair || !pair->cpu || !pair->gpu || !device || !device->directWrapper) {
            logError("ERROR: \"%s\" of device %d is missing; its upload is skipped.",
                     pair && pair->cpu ? layout.gpuName : layout.cpuName, d);
            if (requiredBlock(block)) brokenState = std::max(brokenState, 1);
            ok = false;
            continue;
        }
        if (!fillUploadBuffer(pair->cpu, bytes, size)) {
            ok = false;
            continue;
        }
        device->directWrapper->copyResource(pair->gpu, pair->cpu);
    }
    return ok;
}

void Scene::uploadPerFrameData(float value, bool firstDeviceOnly) {
    writeInt(perFrameData, 0, frameCounter);
    writeFloat(perFrameData, 24, value);
    writeFloat(perFrameData, 28, sceneUnitLength);
    if (CameraState* camera = activeCameraState()) writeCameraBlock(*camera, perFrameData + 48);
    // The previous block is empty on the first frame after a reset: it starts as the current.
    const float zero[3] = {0, 0, 0};
    if (std::memcmp(perFrameData + 304, zero, sizeof zero) == 0)
        std::memcpy(perFrameData + 304, perFrameData + 48, 256);
    uploadConstantBlock(kPerFrameDataBlock, perFrameData, sizeof perFrameData, firstDeviceOnly);
}

void Scene::uploadCollisionData(const uint8_t data[112]) {
    uploadConstantBlock(kCollisionDataBlock, data, 112, false);
}

void Scene::uploadDebugData(const uint8_t data[96]) { uploadConstantBlock(kDebugDataBlock, data, 96, false); }

void Scene::uploadRtxdiFrameData(const RtxdiFrameOptions& options, const RtxdiFrameRequest& request) {
    uint8_t* t = rtxdiFrameData;
    // 1: the kit's runtime block stays as the kit left it; the light count is the sum of the
    // scene's lights and the pieces less the important ones.
    const int32_t lights = readInt(perFrameData, 16) + readInt(perFrameData, 4) - readInt(perFrameData, 8);
    // 2.
    const bool enabled = devices.count() == 1 && options.resamplingMode != 0 && frameCounter != 0 &&
                         (options.resamplingMode == 2 || request.accumulatedSamples == 0);
    // 3.
    const int32_t n = std::max(lights, 0);
    const int32_t base = n >= 8 ? 8 : (n >= 4 ? n : 4);
    const int32_t extra = std::min(8, int32_t(4.0 * std::log10(std::max(1.0, double(n) / 100.0))));
    int32_t& parity = resources.rtxdiReservoirIndex;
    int32_t written = parity;
    bool on = enabled;
    if (parity < 0) {
        written = 0;
        on = false;
        parity = 1;
    } else if (enabled) {
        parity = parity == 0 ? 1 : 0;
    }
    writeInt(t, 80, on ? options.regirOn : 0);
    writeInt(t, 1360, on ? 1 : 0);
    writeInt(t, 1364, 2);
    writeInt(t, 1368, base + extra);
    writeInt(t, 1372, options.spatialSamples);
    writeInt(t, 1376, 1);
    writeInt(t, 1380, written);
    writeInt(t, 1384, 1 - written);
    writeInt(t, 1388, 0);
    writeInt(t, 1392, frameCounter);
    writeInt(t, 1396, 8);
    writeInt(t, 1400, 10);
    writeInt(t, 1404, 32);
    writeFloat(t, 1408, 0.1f);
    writeFloat(t, 1412, 0.5f);
    writeInt(t, 1416, request.accumulatedSamples == 0 && request.secondFlag ? 1 : 0);
    writeInt(t, 1420, 0);
    const int32_t pattern[4] = {0, 1, 1, 0};
    std::memcpy(t + 1424, pattern, sizeof pattern);
    writeInt(t, 1444, 0);
    writeInt(t, 1452, 8);
    // 4.
    uploadConstantBlock(kRtxdiPerFrameBlock, t, sizeof rtxdiFrameData, false);
}

void Scene::clearLutBuffers() {
    resources.lutEntries.clear();
    for (SceneDeviceData& dd : deviceData) {
        dd.lutData.reset();
        dd.lutElementCount = 0;
        dd.lutElementStride = 12;
    }
}

// ---- Animation time

void Scene::setAnimationTime(double time, int32_t mode, void (*callback)(void* user, int32_t value),
                             void* user) {
    // 1.
    if (services.evaluateAnimation(*this, time)) animationChanged = 1;
    // 2.
    if (cameraFovStale) {
        if (CameraState* camera = activeCameraState()) camera->updateFieldOfView();
        if (callback) callback(user, 0);
        cameraFovStale = 0;
    }
    // 3.
    currentTime = time;
    if (mode == 1) return;
    // 4.
    const float frame = float(time * double(framesPerSecond));
    float stored;
    std::memcpy(&stored, perFrameData + 32, 4);
    if (frame == stored) return;
    writeFloat(perFrameData, 32, frame);
    if (graphListChanged) {
        anyGraphAnimated = services.anyAnimatedGraph(*this) ? 1 : 0;
        graphListChanged = 0;
    }
    if (anyGraphAnimated) animatedGraphsChanged = 1;
}

// ---- The per-frame update

bool Scene::updateDynamic(uint8_t& lightingChanged) {
    bool sceneChanged = false;
    lightingChanged = 0;
    bool rebuildHeap = false;
    auto changedBoth = [&] {
        lightingChanged = 1;
        sceneChanged = true;
    };

    // 1.
    if (services.updateProceduralObjects(*this)) changedBoth();

    // 2.
    const bool materialsMarked = materials && materials->materialsChanged;
    const bool graphsChanged = services.shadingGraphsChanged(*this);
    if (materialsMarked || graphsChanged) {
        TsUtils::IntHashSet emissive{10, 0.8f, 0.25f};
        bool texturesChanged = false;
        if (!services.uploadShadingGraphs(*this, emissive, !materialsMarked, texturesChanged))
            brokenState = std::max(brokenState, 1);
        if (emissive.count() > 0) {
            for (auto e : emissive) services.forgetEmissiveMaterial(*this, int32_t(e.key));
            lightTexturesDirty = 1;
        }
        if (materialsMarked || texturesChanged) {
            TsUtils::IntHashSet changedMaterials{10, 0.8f, 0.25f};
            if (!services.uploadMaterialRecords(*this, changedMaterials))
                brokenState = std::max(brokenState, 1);
            if (tlas) tlas->onMaterialsChanged(changedMaterials);
            writeFixedDescriptors();
        }
        changedBoth();
    }

    // 3: new shader records need the heap's geometry records again.
    bool relaid = false;
    if (tlas && !tlas->updateMaterialRequirements(relaid)) brokenState = std::max(brokenState, 1);
    if (relaid) rebuildHeap = true;

    // 4.
    if (lightTexturesDirty) {
        services.bakeLightTextures(*this);
        lightTexturesDirty = 0;
    }

    // 5.
    if (lightsDirty) {
        services.updateGPULights(*this, animationChanged != 0);
        writeFixedDescriptors();
        changedBoth();
        lightsDirty = 0;
    }

    // 6.
    const int32_t state = tlas ? tlas->state() : 0;

    // 7, 8.
    if (animationEnabled || state != 0) {
        if (!updateMovingInstances(*this)) brokenState = std::max(brokenState, 1);
        movingInstancesWereActive = 1;
        if (state == 2 || state == 3) {
            waitIdleAll();
            flushDeferredReleases();
            if (!tlas->scheduleBuildTLAS(threadManager)) brokenState = std::max(brokenState, 1);
            submitAndWaitAll();
            changedBoth();
            if (state == 3)
                rebuildHeap = true;
            else
                writeFixedDescriptors();
        } else if (state == 1) {
            if (tlas->scheduleUpdateTLASAndInstanceData()) changedBoth();
        }
    } else {
        // The frame after the last move still copies the records once, so that the previous
        // frame's data matches the resting instances.
        if (movingInstancesWereActive != 0 && !updateMovingInstances(*this))
            brokenState = std::max(brokenState, 1);
        movingInstancesWereActive = 0;
    }

    // 9.
    if (animationChanged) {
        animationChanged = 0;
        sceneChanged = sceneChanged || currentCameraChanged;
        if (sceneChanged && gizmos && gizmos->manipulationShown) {
            if (!gizmos->manipulationActive) gizmos->transformStale = 1;
            gizmos->redraw = 1;
        }
    }

    // 10.
    if (rebuildHeap) createAndFillDescriptorHeap();

    // 11.
    if (animatedGraphsChanged) {
        lightingChanged = 1;
        animatedGraphsChanged = 0;
        sceneChanged = true;
    }

    // 12.
    if (shadowRayBudgetDirty) {
        services.updateShadowRayBuffers(*this);
        writeFixedDescriptors();
        shadowRayBudgetDirty = 0;
    }
    return sceneChanged;
}

}  // namespace nebx
