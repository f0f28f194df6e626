// The scene's per-frame update: procedural objects, materials, lights, moving instances and
// the top-level structure, and the animation time.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/softgpu/acceleration_structure.h"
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

}  // namespace

// ---- Animation time

void Scene::setAnimationTime(double time, int32_t mode, void (*callback)(void* user, int32_t value),
                             void* user, int32_t mask) {
    // Evaluate the animation at the time.
    if (m_services.evaluateAnimation(*this, time, mask)) m_animation.markAnimationChanged();
    // A camera whose field of view went stale takes the new one.
    if (m_cameraFovStale) {
        if (CameraState* camera = activeCameraState()) {
            camera->updateFieldOfView();
            camera->updateLensDistances();
        }
        if (callback) callback(user, 0);
        m_cameraFovStale = 0;
    }
    // The current time; mode 1 stops here.
    m_animation.setCurrentTime(time);
    if (mode == 1) return;
    // The frame number in the per-frame data, when it changed.
    const float frame = float(time * double(m_animation.framesPerSecond()));
    float stored;
    uint8_t* perFrame = m_frameUploads.perFrameData();
    std::memcpy(&stored, perFrame + 32, 4);
    if (frame == stored) return;
    std::memcpy(perFrame + 32, &frame, 4);
    if (m_animation.takeGraphListChanged())
        m_animation.setAnyGraphAnimated(m_services.anyAnimatedGraph(*this));
    if (m_animation.anyGraphAnimated()) m_animation.markAnimatedGraphsChanged();
}

// ---- The per-frame update

// A rebuild or refit the devices' memory for structures could not hold leaves no structure to
// trace: the frames trace nothing, saying so once, and build the structure afresh (a refit
// needs a live source) until one succeeds, when they trace again. A failed build is tried again
// on the next edit of the top level, once structures' memory was given back, or a second later:
// trying on every frame would keep the processors busy failing.
void Scene::noteTopLevelBuilt() {
    m_topLevelUpdatePending = false;
    if (m_tlas->builtOnEveryDevice()) {
        if (m_structuresOutOfDate)
            logInfo("The acceleration structure of %s is built again.", m_tlas->name.c_str());
        m_structuresOutOfDate = false;
        return;
    }
    if (!m_structuresOutOfDate)
        logError("ERROR: Not enough memory to build the acceleration structure of %s", m_tlas->name.c_str());
    m_structuresOutOfDate = true;
    m_structureRetryTimer.restart(1);
    m_structureMemoryFreedAtFailure = softgpu::accelerationStructureMemoryGivenBack();
}

void Scene::settleTopLevelUpdate() {
    if (!m_topLevelUpdatePending) return;
    for (int32_t d = 0; d < m_devices.count() && d < m_topLevelUpdateFences.count(); ++d) {
        CommandWrapper* w = m_devices[d] ? m_devices[d]->directWrapper : nullptr;
        if (!w) continue;
        if (w->lastValue < m_topLevelUpdateFences[d]) w->execute();
        w->waitForFence(m_topLevelUpdateFences[d]);
    }
    m_topLevelUpdatePending = false;
    if (m_brokenState == 0 && m_tlas) noteTopLevelBuilt();
}

// Whether a scene whose structures are out of date tries the rebuild on this frame.
bool Scene::retryStructures() const {
    constexpr int64_t kRetryMs = 1000;
    return m_tlas->state() != 0 || m_structureRetryTimer.elapsed(1) >= kRetryMs ||
           softgpu::accelerationStructureMemoryGivenBack() != m_structureMemoryFreedAtFailure;
}

bool Scene::updateDynamic(uint8_t& lightingChanged) {
    bool sceneChanged = false;
    lightingChanged = 0;
    bool rebuildHeap = false;
    auto changedBoth = [&] {
        lightingChanged |= kLightingChanged;
        sceneChanged = true;
    };

    // Procedural objects.
    if (updateProceduralObjects()) changedBoth();

    // Shading graphs and material records.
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

    // New shader records need the heap's geometry records again.
    bool relaid = false;
    if (m_tlas && !m_tlas->updateMaterialRequirements(relaid)) m_brokenState = std::max(m_brokenState, 1);
    if (relaid) rebuildHeap = true;

    // Light textures.
    // The flag is taken first: a bake that cannot run yet sets it again.
    if (m_lights.takeLightTexturesDirty()) m_services.bakeLightTextures(*this);

    // GPU lights.
    if (m_lights.lightsDirty()) {
        m_services.updateGPULights(*this, m_animation.animationChanged() != 0);
        writeFixedDescriptors();
        changedBoth();
        m_lights.takeLightsDirty();
    }

    // Structures that ran out of memory are tried again.
    if (m_structuresOutOfDate && m_tlas && retryStructures()) m_tlas->structureChanged = true;
    const int32_t state = m_tlas ? m_tlas->state() : 0;

    // A sequence frame copies the instance records once, on its first sample.
    const bool copyRecords = m_frameUploads.copyInstanceRecords(m_animation.currentTime());
    if (m_animation.animationEnabled() || state != 0) {
        if (!updateMovingInstances(*this, copyRecords)) m_brokenState = std::max(m_brokenState, 1);
        m_movingInstancesWereActive = 1;
        if (state == 2 || state == 3) {
            waitIdleAll();
            flushDeferredReleases();
            if (!m_tlas->scheduleBuildTLAS(m_threadManager)) m_brokenState = std::max(m_brokenState, 1);
            submitAndWaitAll();
            if (m_brokenState == 0) noteTopLevelBuilt();
            changedBoth();
            if (state == 3)
                rebuildHeap = true;
            else
                writeFixedDescriptors();
        } else if (state == 1) {
            if (m_tlas->scheduleUpdateTLASAndInstanceData()) {
                lightingChanged |= kInstancesMoved;
                sceneChanged = true;
            }
            // Runs ahead of the frame's trace, whose rays meet nothing when the refit finds no
            // memory; the frame loop reads the outcome before it shows the frame, and drops it.
            // A submission of its own, not waited for: reading the outcome waits for the refit
            // alone, never for the trace behind it.
            if (m_tlas->updateBuildRecorded) {
                m_topLevelUpdateFences.setCount(m_devices.count());
                for (int32_t d = 0; d < m_devices.count(); ++d) {
                    CommandWrapper* w = m_devices[d] ? m_devices[d]->directWrapper : nullptr;
                    m_topLevelUpdateFences[d] = w ? w->execute() : 0;
                }
                m_topLevelUpdatePending = true;
            }
        }
    } else {
        // The frame after the last move still copies the records once, so that the previous
        // frame's data matches the resting instances (in a sequence, once the next frame comes).
        if (m_movingInstancesWereActive != 0 && copyRecords) {
            if (!updateMovingInstances(*this, true)) m_brokenState = std::max(m_brokenState, 1);
            m_movingInstancesWereActive = 0;
        }
    }

    // A changed animation moves the gizmos with it.
    if (m_animation.takeAnimationChanged()) {
        sceneChanged = sceneChanged || m_currentCameraChanged;
        if (sceneChanged && m_gizmos && m_gizmos->manipulationShown) {
            if (!m_gizmos->manipulationActive) m_gizmos->transformStale = 1;
            m_gizmos->redraw = 1;
        }
    }

    // The heap, when something needs it rebuilt.
    if (rebuildHeap) createAndFillDescriptorHeap();

    // Animated shading graphs.
    if (m_animation.takeAnimatedGraphsChanged()) {
        lightingChanged |= kLightingChanged;
        sceneChanged = true;
    }

    // Shadow ray buffers.
    if (m_lights.takeShadowRayBudgetDirty()) {
        m_services.updateShadowRayBuffers(*this);
        writeFixedDescriptors();
    }
    return sceneChanged;
}

}  // namespace nebx
