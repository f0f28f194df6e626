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
    if (groups > 0) scene.services().dispatchMovingInstances(scene, device, groups);
}

// New buffers need their views in the fixed descriptors, before the pass that copies the
// records into them runs.
// Without copyRecords the previous records stay, unless the buffers were made anew.
bool updateMovingInstances(Scene& scene, bool copyRecords) {
    if (!scene.movingInstances()) return true;
    MovingInstances& moving = *scene.movingInstances();
    const int32_t capacity = moving.capacity;
    const bool ok = moving.update(scene.devices(), nullptr, &scene);
    const bool remade = moving.capacity != capacity;
    if (ok && remade) scene.writeFixedDescriptors();
    if (ok && moving.count() > 0 && (copyRecords || remade))
        for (int32_t d = 0; d < scene.devices().count(); ++d)
            runMovingInstancesPass(&scene, d, uint32_t(moving.groupCount));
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
    const int32_t n = firstDeviceOnly ? std::min<int32_t>(1, m_devices.count()) : m_devices.count();
    bool ok = true;
    for (int32_t d = 0; d < n; ++d) {
        Device* device = m_devices[d];
        const ConstantBlockBuffers* pair =
            d < m_deviceData.count() ? &m_deviceData[d].gpu.blocks[block] : nullptr;
        if (!pair || !pair->cpu || !pair->gpu || !device || !device->directWrapper) {
            logError("ERROR: \"%s\" of device %d is missing; its upload is skipped.",
                     pair && pair->cpu ? layout.gpuName : layout.cpuName, d);
            if (requiredBlock(block)) m_brokenState = std::max(m_brokenState, 1);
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

void Scene::setMotionInterval(MotionInterval interval) {
    m_motionInterval = interval;
    m_shutterCameraKept = m_shutterInstancesKept = false;
}

void Scene::uploadPerFrameData(float value, bool firstDeviceOnly) {
    // A new frame keeps the last frame's camera as the previous one (the motion outputs
    // measure against it); another upload within a frame keeps both.
    if (readInt(m_perFrameData, 0) != m_frameCounter)
        std::memcpy(m_perFrameData + 304, m_perFrameData + 48, 256);
    writeInt(m_perFrameData, 0, m_frameCounter);
    writeFloat(m_perFrameData, 24, value);
    writeFloat(m_perFrameData, 28, m_sceneUnitLength);
    if (CameraState* camera = activeCameraState()) writeCameraBlock(*camera, m_perFrameData + 48);
    // The previous block is empty on the first frame after a reset: it starts as the current.
    const float zero[3] = {0, 0, 0};
    if (std::memcmp(m_perFrameData + 304, zero, sizeof zero) == 0)
        std::memcpy(m_perFrameData + 304, m_perFrameData + 48, 256);
    if (m_motionInterval == MotionInterval::SequenceFrame) {
        // The camera of the previous sequence frame's last sample, for every sample of this one.
        const double time = m_animation.currentTime();
        if (!m_shutterCameraKept || time != m_shutterCameraTime) {
            std::memcpy(m_shutterPreviousCamera,
                        m_shutterCameraKept ? m_shutterLastCamera : m_perFrameData + 48, 256);
            m_shutterCameraKept = true;
            m_shutterCameraTime = time;
        }
        std::memcpy(m_shutterLastCamera, m_perFrameData + 48, 256);
        std::memcpy(m_perFrameData + 304, m_shutterPreviousCamera, 256);
    } else if (m_motionInterval == MotionInterval::None) {
        std::memcpy(m_perFrameData + 304, m_perFrameData + 48, 256);
    }
    uploadConstantBlock(kPerFrameDataBlock, m_perFrameData, sizeof m_perFrameData, firstDeviceOnly);
}

void Scene::uploadCollisionData(const uint8_t data[112]) {
    uploadConstantBlock(kCollisionDataBlock, data, 112, false);
}

void Scene::uploadDebugData(const uint8_t data[96]) { uploadConstantBlock(kDebugDataBlock, data, 96, false); }

void Scene::uploadRtxdiFrameData(const RtxdiFrameOptions& options, const RtxdiFrameRequest& request) {
    uint8_t* t = m_rtxdiFrameData;
    // 1: the kit's runtime block stays as the kit left it; the light count is the sum of the
    // scene's lights and the pieces less the important ones.
    const int32_t lights =
        readInt(m_perFrameData, 16) + readInt(m_perFrameData, 4) - readInt(m_perFrameData, 8);
    // 2.
    const bool enabled = m_devices.count() == 1 && options.resamplingMode != 0 && m_frameCounter != 0 &&
                         (options.resamplingMode == 2 || request.accumulatedSamples == 0);
    // 3.
    const int32_t n = std::max(lights, 0);
    const int32_t base = n >= 8 ? 8 : (n >= 4 ? n : 4);
    const int32_t extra = std::min(8, int32_t(4.0 * std::log10(std::max(1.0, double(n) / 100.0))));
    int32_t& parity = resources().rtxdiReservoirIndex;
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
    writeInt(t, 1392, m_frameCounter);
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
    uploadConstantBlock(kRtxdiPerFrameBlock, t, sizeof m_rtxdiFrameData, false);
}

void Scene::clearLutBuffers() {
    resources().lutEntries.clear();
    for (SceneDeviceData& dd : m_deviceData) {
        dd.lutData.reset();
        dd.lutElementCount = 0;
        dd.lutElementStride = 12;
    }
}

// ---- Animation time

void Scene::setAnimationTime(double time, int32_t mode, void (*callback)(void* user, int32_t value),
                             void* user, int32_t mask) {
    // 1.
    if (m_services.evaluateAnimation(*this, time, mask)) m_animation.markAnimationChanged();
    // 2.
    if (m_cameraFovStale) {
        if (CameraState* camera = activeCameraState()) camera->updateFieldOfView();
        if (callback) callback(user, 0);
        m_cameraFovStale = 0;
    }
    // 3.
    m_animation.setCurrentTime(time);
    if (mode == 1) return;
    // 4.
    const float frame = float(time * double(m_animation.framesPerSecond()));
    float stored;
    std::memcpy(&stored, m_perFrameData + 32, 4);
    if (frame == stored) return;
    writeFloat(m_perFrameData, 32, frame);
    if (m_animation.takeGraphListChanged())
        m_animation.setAnyGraphAnimated(m_services.anyAnimatedGraph(*this));
    if (m_animation.anyGraphAnimated()) m_animation.markAnimatedGraphsChanged();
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
    if (m_services.updateProceduralObjects(*this)) changedBoth();

    // 2.
    const bool materialsMarked = m_materials && m_materials->materialsChanged;
    const bool graphsChanged = m_services.shadingGraphsChanged(*this);
    if (materialsMarked || graphsChanged) {
        TsUtils::IntHashSet emissive{10, 0.8f, 0.25f};
        bool texturesChanged = false;
        if (!m_services.uploadShadingGraphs(*this, emissive, !materialsMarked, texturesChanged))
            m_brokenState = std::max(m_brokenState, 1);
        if (emissive.count() > 0) {
            for (auto e : emissive) m_services.forgetEmissiveMaterial(*this, int32_t(e.key));
            m_lights.markLightTexturesDirty();
        }
        if (materialsMarked || texturesChanged) {
            TsUtils::IntHashSet changedMaterials{10, 0.8f, 0.25f};
            if (!m_services.uploadMaterialRecords(*this, changedMaterials))
                m_brokenState = std::max(m_brokenState, 1);
            if (m_tlas) m_tlas->onMaterialsChanged(changedMaterials);
            writeFixedDescriptors();
        }
        changedBoth();
    }

    // 3: new shader records need the heap's geometry records again.
    bool relaid = false;
    if (m_tlas && !m_tlas->updateMaterialRequirements(relaid)) m_brokenState = std::max(m_brokenState, 1);
    if (relaid) rebuildHeap = true;

    // 4.
    if (m_lights.lightTexturesDirty()) {
        m_services.bakeLightTextures(*this);
        m_lights.takeLightTexturesDirty();
    }

    // 5.
    if (m_lights.lightsDirty()) {
        m_services.updateGPULights(*this, m_animation.animationChanged() != 0);
        writeFixedDescriptors();
        changedBoth();
        m_lights.takeLightsDirty();
    }

    // 6.
    const int32_t state = m_tlas ? m_tlas->state() : 0;

    // 7, 8. A sequence frame copies the instance records once, on its first sample.
    bool copyRecords = true;
    if (m_motionInterval == MotionInterval::SequenceFrame) {
        const double time = m_animation.currentTime();
        copyRecords = !m_shutterInstancesKept || time != m_shutterInstancesTime;
        m_shutterInstancesKept = true;
        m_shutterInstancesTime = time;
    }
    if (m_animation.animationEnabled() || state != 0) {
        if (!updateMovingInstances(*this, copyRecords)) m_brokenState = std::max(m_brokenState, 1);
        m_movingInstancesWereActive = 1;
        if (state == 2 || state == 3) {
            waitIdleAll();
            flushDeferredReleases();
            if (!m_tlas->scheduleBuildTLAS(m_threadManager)) m_brokenState = std::max(m_brokenState, 1);
            submitAndWaitAll();
            changedBoth();
            if (state == 3)
                rebuildHeap = true;
            else
                writeFixedDescriptors();
        } else if (state == 1) {
            if (m_tlas->scheduleUpdateTLASAndInstanceData()) changedBoth();
        }
    } else {
        // The frame after the last move still copies the records once, so that the previous
        // frame's data matches the resting instances (in a sequence, once the next frame comes).
        if (m_movingInstancesWereActive != 0 && copyRecords) {
            if (!updateMovingInstances(*this, true)) m_brokenState = std::max(m_brokenState, 1);
            m_movingInstancesWereActive = 0;
        }
    }

    // 9.
    if (m_animation.takeAnimationChanged()) {
        sceneChanged = sceneChanged || m_currentCameraChanged;
        if (sceneChanged && m_gizmos && m_gizmos->manipulationShown) {
            if (!m_gizmos->manipulationActive) m_gizmos->transformStale = 1;
            m_gizmos->redraw = 1;
        }
    }

    // 10.
    if (rebuildHeap) createAndFillDescriptorHeap();

    // 11.
    if (m_animation.takeAnimatedGraphsChanged()) {
        lightingChanged = 1;
        sceneChanged = true;
    }

    // 12.
    if (m_lights.takeShadowRayBudgetDirty()) {
        m_services.updateShadowRayBuffers(*this);
        writeFixedDescriptors();
    }
    return sceneChanged;
}

}  // namespace nebx
