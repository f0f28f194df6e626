// The viewport camera, the camera properties the user edits and the saved cameras kept in step:
// a pose put on the active camera, smooth camera changes as camera-history entries stepped once
// per frame, the transition between two saved cameras with the blending of their scene states,
// the camera values carried between the scene properties and the core's camera block both
// ways, framing, and the way back to the scene's own camera.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "Data/records/camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/rotation_interpolation.h"
#include "src/scene/scene.h"

#include <QColor>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/animation/camera_props.h"
#include "src/animation/scene_state_track.h"
#include "src/app/app_services.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/live_link_watch.h"
#include "src/app/task_info.h"
#include "src/editing/camera_actions.h"
#include "src/editing/editing_host.h"
#include "src/editing/undo_stack.h"
#include "src/renderer/physical_camera_lens.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/scene_state_transition.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

constexpr float kPi = 3.1415927f;

nebx::CameraState* activeCamera(nebx::TamiroCore* core) {
    nebx::Scene* scene = core ? core->scene() : nullptr;
    return scene ? scene->activeCameraState() : nullptr;
}

// Whether the timeline's camera goes on from what last put it (a saved camera's animation or a
// transition) to next without a jump: the same one, a transition out of it, or the camera a
// transition ends on. Anything else is a cut.
bool cameraContinues(const QObject* last, const QObject* next) {
    if (!last || last == next) return true;
    if (auto* transition = qobject_cast<const nebx::CameraTransitionAnimation*>(next))
        return transition->from() == last;
    if (auto* transition = qobject_cast<const nebx::CameraTransitionAnimation*>(last))
        return transition->to() == next;
    return false;
}

// A pose's view as a keyframe and back (axes as the matrix's columns, the roll as the further
// float), for the keyframe blending.
nebx::CameraKeyframe keyframeOf(const nebx::CameraView& v) {
    nebx::CameraKeyframe k;
    for (int c = 0; c < 3; ++c)
        k.matrix.col[c] = {v.transform[c * 3], v.transform[c * 3 + 1], v.transform[c * 3 + 2]};
    k.position = {v.transform[9], v.transform[10], v.transform[11]};
    k.roll = v.blend[0];
    k.focalLength = v.blend[1];
    k.orthoWidth = v.blend[2];
    return k;
}

void putKeyframe(const nebx::CameraKeyframe& k, nebx::CameraView& v) {
    for (int c = 0; c < 3; ++c) {
        v.transform[c * 3] = k.matrix.col[c].x;
        v.transform[c * 3 + 1] = k.matrix.col[c].y;
        v.transform[c * 3 + 2] = k.matrix.col[c].z;
    }
    v.transform[9] = k.position.x, v.transform[10] = k.position.y, v.transform[11] = k.position.z;
    v.blend[0] = k.roll;
    v.blend[1] = k.focalLength;
    v.blend[2] = k.orthoWidth;
}

// A saved camera's keyframe as a pose with the camera's render size, type and scene camera.
nebx::CameraView poseOf(const nebx::CameraConfig& camera, const nebx::CameraKeyframe& key) {
    nebx::CameraView v{};
    putKeyframe(key, v);
    v.renderWidth = int32_t(camera.renderWidth);
    v.renderHeight = int32_t(camera.renderHeight);
    v.cameraType = camera.cameraType;
    v.savedCamera = camera.sceneCameraIndex;
    return v;
}

float blend(float from, float to, double t) { return float(double(to) * t + double(from) * (1.0 - t)); }

// The camera values a transition blends straight, in the order the properties are set.
struct BlendedCameraValue {
    void (SceneProps::*set)(double);
    float nebx::CameraParams::*field;
};
constexpr BlendedCameraValue kBlendedCameraValues[] = {
    {&SceneProps::setCamOrthoWidth, &nebx::CameraParams::orthographicWidth},
    {&SceneProps::setCamFilmGateMM, &nebx::CameraParams::filmGateMm},
    {&SceneProps::setCamZoomFactor, &nebx::CameraParams::zoom},
    {&SceneProps::setCamFocusDistance, &nebx::CameraParams::focusDistance},
    {&SceneProps::setCamFNumber, &nebx::CameraParams::fNumber},
    {&SceneProps::setCamISO, &nebx::CameraParams::iso},
    {&SceneProps::setCamShutterSpeed, &nebx::CameraParams::shutterSpeed},
    {&SceneProps::setCamVertTilt, &nebx::CameraParams::verticalTilt},
    {&SceneProps::setCamHorTilt, &nebx::CameraParams::horizontalTilt},
    {&SceneProps::setCamVertShift, &nebx::CameraParams::verticalShift},
    {&SceneProps::setCamHorShift, &nebx::CameraParams::horizontalShift},
    {&SceneProps::setCamExposureValue, &nebx::CameraParams::exposureValue},
    {&SceneProps::setCamApertureSizeMM, &nebx::CameraParams::apertureMm},
    {&SceneProps::setCamDofCenterBias, &nebx::CameraParams::centerBias},
    {&SceneProps::setCamDofAniso, &nebx::CameraParams::anisotropy},
    {&SceneProps::setCamDofRotation, &nebx::CameraParams::apertureRotation},
};

}  // namespace

// ---- Poses

nebx::CameraView CameraController::currentCameraPose() {
    nebx::CameraView pose{};
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::CameraState* camera = activeCamera(core);
    if (!camera) return pose;
    std::memcpy(pose.transform, camera->frame, sizeof pose.transform);
    pose.blend[0] = camera->rollAngle;
    const float scale =
        m_host.sceneProps() ? float(m_host.sceneProps()->renderMetersScale()) : camera->sceneScale;
    if (nebx::CameraParams* p = core->getCameraParams()) {
        pose.blend[1] = p->getFocalLength(scale);
        core->setCameraParams();
    }
    pose.blend[2] =
        m_host.sceneProps() ? float(m_host.sceneProps()->camOrthoWidth()) : camera->orthographicWidth;
    pose.renderWidth = m_host.renderResolution().width();
    pose.renderHeight = m_host.renderResolution().height();
    pose.cameraType = camera->lensFlags & nebx::kCameraTypeMask;
    pose.savedCamera = core->scene()->activeCamera();
    return pose;
}

void CameraController::applyCameraPose(const nebx::CameraView& pose, const nebx::CameraParams* lens) {
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::CameraState* camera = activeCamera(core);
    if (!camera) return;
    // The view is marked changed, which restarts accumulation, only when it moved.
    bool moved = false;
    if (std::memcmp(camera->frame, pose.transform, sizeof pose.transform) != 0) {
        std::memcpy(camera->frame, pose.transform, sizeof pose.transform);
        moved = true;
    }
    if (camera->rollAngle != pose.blend[0]) {
        camera->rollAngle = pose.blend[0];
        moved = true;
    }
    if (moved) {
        camera->changed = 1;
        core->resetAccumulation(true, false);
    }
    if (!m_host.sceneProps()) return;
    SceneProps& p = *m_host.sceneProps();
    // The lens the camera has now, as the poses carry it: a pose with that focal length keeps
    // the angle shown (the solver's steps would otherwise let it creep with every move).
    float currentFocal = pose.blend[1];
    if (nebx::CameraParams* block = core->getCameraParams()) {
        currentFocal = block->getFocalLength(float(m_host.sceneProps()->renderMetersScale()));
        core->setCameraParams();
    }
    const float metersScale = float(p.renderMetersScale());
    if (p.camUseFov() && lens && lens->useFieldOfView != 0 &&
        (pose.blend[1] == lens->getFocalLength(metersScale) || pose.blend[1] == lens->focalLengthMm)) {
        // The pose holds the lens it was taken with: its angle comes back as it was set. Through
        // the focal length it would not: the solver stops within its steps, so every switch
        // would show the angle a little off, and off again from there.
        p.setCamFov(std::min(lens->fieldOfView, kWidestFovDegrees));
    } else if (p.camUseFov() && pose.blend[1] != currentFocal) {
        // The angle the lens shows with the pose's focal length.
        const double unit = 0.001 / p.renderMetersScale();
        PhysicalCameraSetup lens;
        lens.filmGate = float(p.camFilmGateMM() * unit);
        lens.focalLength = float(double(pose.blend[1]) * unit);
        lens.zoom = float(p.camZoomFactor());
        lens.focusDistance = float(p.camFocusDistance());
        lens.vertTilt = float(p.camVertTilt());
        lens.horTilt = float(p.camHorTilt());
        lens.horShift = float(p.camHorShift());
        lens.vertShift = float(p.camVertShift());
        // At most kWidestFovDegrees; a lens the model cannot describe (focused inside its focal
        // length) keeps the angle shown.
        if (const std::optional<float> angle = definedFov(lens)) p.setCamFov(*angle * 180.0f / kPi);
    } else if (!p.camUseFov()) {
        p.setCamFocalLengthMM(pose.blend[1]);
    }
    if (p.camType() == nebx::kCameraOrthographic) p.setCamOrthoWidth(pose.blend[2]);
}

// ---- Smooth changes and the running transition

void CameraController::changeCameraSmoothly(const nebx::CameraView& target,
                                            const nebx::CameraParams& targetParams, bool timed,
                                            bool capAtOneSecond, int kind) {
    nebx::TamiroCore* core = m_host.editingCore();
    if (!activeCamera(core)) return;
    double duration = 0.0;
    if (timed) {
        duration = m_host.appProps() ? double(m_host.appProps()->camTransitionTime()) : 1.0;
        if (capAtOneSecond && duration > 1.0) duration = 1.0;
    }
    const nebx::CameraView from = currentCameraPose();
    nebx::CameraParams fromParams;
    std::memcpy(&fromParams, core->getCameraParams(), sizeof fromParams);
    core->setCameraParams();
    const float scale =
        m_host.sceneProps() ? float(m_host.sceneProps()->renderMetersScale()) : fromParams.metersScale;
    nebx::CameraView to = target;
    to.blend[1] = targetParams.getFocalLength(scale);
    to.blend[2] = from.blend[2];
    auto* action = new nebx::SmoothChangeCameraAction(from, fromParams, to, targetParams, duration,
                                                      &m_host.cameraTransitionHost(), kind);
    action->redo();
    m_host.mergeOrPush(action, true);
}

void CameraController::setRunningCameraTransition(nebx::SmoothChangeCameraAction* action,
                                                  nebx::CameraTransitionStep step) {
    if (step) {
        m_runningTransition = action;
        m_runningStep = step;
    } else if (m_runningTransition == action) {
        m_runningTransition = nullptr;
        m_runningStep = nullptr;
    } else {
        // Registered without a step: any other transition ends at the next frame.
        m_runningTransition = action;
        m_runningStep = nullptr;
    }
}

void CameraController::forgetCameraTransition(nebx::SmoothChangeCameraAction* action) {
    if (m_runningTransition != action) return;
    m_runningTransition = nullptr;
    m_runningStep = nullptr;
}

void CameraController::stepRunningCameraTransition() {
    nebx::SmoothChangeCameraAction* action = m_runningTransition;
    if (!action) return;
    const nebx::CameraTransitionStep step = m_runningStep;
    // Registered without a step (an instant change, which may be gone by now): never read.
    if (!step) {
        m_runningTransition = nullptr;
        return;
    }
    // The step may register another transition (or this one again): only this one is cleared.
    if (step(*action) && m_runningTransition == action) {
        m_runningTransition = nullptr;
        m_runningStep = nullptr;
    }
}

void CameraController::stepCameraTransition(const nebx::CameraView& from,
                                            const nebx::CameraParams& fromParams, const nebx::CameraView& to,
                                            const nebx::CameraParams& toParams, double t) {
    nebx::TamiroCore* core = m_host.editingCore();
    if (!activeCamera(core)) return;
    // The active scene camera changes only at the end, from the start pose.
    if (t >= 1.0 && from.savedCamera >= 0 && to.savedCamera >= 0 && from.savedCamera != to.savedCamera) {
        interpolateCameraProps(0.0, fromParams, toParams);
        applyCameraPose(from, &fromParams);
        core->setActiveCamera(to.savedCamera);
    }
    nebx::CameraView pose = to;
    putKeyframe(nebx::interpolateKeyframe(keyframeOf(from), keyframeOf(to), t), pose);
    interpolateCameraProps(t, fromParams, toParams);
    // The end is the target's own lens.
    applyCameraPose(pose, t >= 1.0 ? &toParams : nullptr);
    const OfflineRenderTaskInfo& job = m_host.currentOfflineJob();
    const bool jobWithFramesLeft = job.isRunning() && job.hasFrameAfterCurrent();
    if (t >= 1.0 && to.renderWidth > 0 && to.renderHeight > 0 && !jobWithFramesLeft && !m_host.playing())
        m_host.onResolutionChange(to.renderWidth, to.renderHeight);
    if (t >= 1.0 && to.cameraType >= 0 && to.cameraType != from.cameraType && m_host.sceneProps())
        m_host.sceneProps()->setCamType(to.cameraType);
}

void CameraController::interpolateCameraProps(double t, const nebx::CameraParams& from,
                                              const nebx::CameraParams& to) {
    if (!m_host.sceneProps()) return;
    SceneProps& p = *m_host.sceneProps();
    for (const BlendedCameraValue& v : kBlendedCameraValues) (p.*v.set)(blend(from.*v.field, to.*v.field, t));
    p.setCamWhiteBalance(nebx::whiteBalanceColour(blend(from.whiteBalance[0], to.whiteBalance[0], t),
                                                  blend(from.whiteBalance[1], to.whiteBalance[1], t),
                                                  blend(from.whiteBalance[2], to.whiteBalance[2], t)));
    p.setCamClipNear(blend(from.clipNear, to.clipNear, t));
    // No far plane on either side stays none, as the properties show it: both ends at none blend
    // to its value in single precision, a float step short of the distance that means none.
    p.setCamClipFar(nebx::shownFarClip(blend(std::min(from.clipFar, float(nebx::kUnboundedFarClip)),
                                             std::min(to.clipFar, float(nebx::kUnboundedFarClip)), t)));
    // Switches and counts cannot blend: the from-camera's hold until the end. A camera loaded
    // as it is (both ends the same) takes them all at once.
    const nebx::CameraParams& held = t >= 1.0 ? to : from;
    p.setCamClipEnabled(held.clipping != 0);
    p.setCamVertTiltCorrection(held.verticalTiltCorrect != 0);
    p.setCamApertureSizeOverride(held.apertureOverride != 0);
    p.setCamDofPolygonal(held.polygonalAperture != 0);
    p.setCamDofNumSides(held.apertureSides);
    p.setCamExposureMode(held.exposureMode);
    // The depth of field blurs along the way only between two cameras that both have it: the
    // blended focus and aperture belong to neither end otherwise, so it goes off at the start.
    p.setCamDof(t <= 0.0   ? from.depthOfField != 0
                : t >= 1.0 ? to.depthOfField != 0
                           : from.depthOfField != 0 && to.depthOfField != 0);
}

// ---- Saved cameras and scene states

void CameraController::interpolateSceneStates(const QStringList& fromNames, const QStringList& toNames,
                                              float progress) {
    nebx::FiveNames from, to;
    for (int i = 0; i < int(from.size()); ++i) {
        from[size_t(i)] = fromNames.value(i);
        to[size_t(i)] = toNames.value(i);
    }
    nebx::interpolateSceneStates(m_host.sceneStates().store, from, to, progress);
}

void CameraController::onCameraTransitionTime(QObject* sender, double timeSec) {
    auto* transition = qobject_cast<nebx::CameraTransitionAnimation*>(sender);
    if (!transition || !transition->isPlayable()) return;
    nebx::CameraAnimation* fromAnimation = transition->from();
    nebx::CameraAnimation* toAnimation = transition->to();
    nebx::CameraConfig* fromCamera = fromAnimation->camera;
    nebx::CameraConfig* toCamera = toAnimation->camera;
    if (!fromCamera || !toCamera || fromCamera->keyframes.empty() || toCamera->keyframes.empty()) return;
    const double progress = transition->progress(timeSec);
    // The from-camera where it ends, the to-camera where it starts.
    const nebx::CameraKeyframe fromKey =
        fromAnimation->endOffset() != 0.0
            ? fromCamera->cameraAtTime(fromAnimation->end() - fromAnimation->start() -
                                       fromAnimation->endOffset())
            : fromCamera->keyframes.back();
    const nebx::CameraKeyframe toKey = toAnimation->startOffset() != 0.0
                                           ? toCamera->cameraAtTime(toAnimation->startOffset())
                                           : toCamera->keyframes.front();
    noteTimelineCamera(transition);
    stepCameraTransition(poseOf(*fromCamera, fromKey), fromCamera->params, poseOf(*toCamera, toKey),
                         toCamera->params, progress);
    const nebx::SceneStateTransition states = nebx::sceneStateTransitionFor(
        transition, m_host.timeline().cameraTrack.animations(), m_host.sceneStates());
    nebx::interpolateSceneStates(m_host.sceneStates().store, states.fromNames, states.toNames,
                                 float(progress));
}

void CameraController::noteTimelineCamera(QObject* source) {
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    // A move of the timeline may pass over several animations (those before the one it lands
    // in play to their ends): the one it lands in is measured against what the camera showed in
    // the last rendered frame, not against the ones passed over.
    if (scene != m_timelineCameraScene ||
        scene->frameUploads().perFrameUploads() != m_timelineCameraUploads) {
        m_renderedTimelineCamera = scene == m_timelineCameraScene ? m_timelineCamera : nullptr;
        m_timelineCameraScene = scene;
        m_timelineCameraUploads = scene->frameUploads().perFrameUploads();
    }
    m_timelineCamera = source;
    scene->frameUploads().setCameraCut(!cameraContinues(m_renderedTimelineCamera.data(), source));
}

void CameraController::onCameraAnimationTime(QObject* sender, double t) {
    auto* animation = qobject_cast<nebx::CameraAnimation*>(sender);
    nebx::CameraConfig* saved = animation ? animation->camera.data() : nullptr;
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::CameraState* camera = activeCamera(core);
    if (!saved || saved->keyframes.empty() || !camera) return;
    noteTimelineCamera(animation);
    // A transition leaves the later camera's state in force; the camera that plays first (or
    // after one not linked) must bring its own, not whatever state the scene stood in. Only
    // while playing or rendering: a scene-changes file that opens on the timeline keeps the
    // state it was saved in. Once a segment's state is in force it is not selected again every
    // frame, which would undo each edit made while playing.
    auto& sceneStates = m_host.sceneStates();
    const auto& states = sceneStates.states;
    if ((m_host.playing() || m_host.currentOfflineJob().isRunning()) && saved->linkedSceneState >= 0 &&
        saved->linkedSceneState < int32_t(states.size()) &&
        sceneStates.currentStateName != states[size_t(saved->linkedSceneState)].name)
        sceneStates.selectState(saved->linkedSceneState);
    if (saved->sceneCameraIndex < 0) {
        applyCameraPose(poseOf(*saved, saved->cameraAtTime(t)), &saved->params);
        interpolateCameraProps(0.0, saved->params, saved->params);
        // A job renders with its own camera type.
        if (!m_host.currentOfflineJob().isRunning() && saved->cameraType >= 0 &&
            saved->cameraType <= nebx::kCameraTypeMask &&
            (camera->lensFlags & nebx::kCameraTypeMask) != saved->cameraType) {
            camera->lensFlags = (camera->lensFlags & ~nebx::kCameraTypeMask) | saved->cameraType;
            camera->changed = 1;
            core->resetAccumulation(true, false);
        }
        return;
    }
    // A scene camera plays the scene's own animation.
    core->setActiveCamera(saved->sceneCameraIndex);
    applyCameraPose(poseOf(*saved, saved->keyframes.front()), &saved->params);
    interpolateCameraProps(0.0, saved->params, saved->params);
    if (m_host.liveLinkInfo().connected) return;
    core->setAnimationTime(t);
}

void CameraController::refreshCameraSceneStateLabels() {
    if (!m_host.mainWindow()) return;
    m_host.mainWindow()->refreshSceneStates();
    const auto& states = m_host.sceneStates().states;
    for (nebx::CameraConfig* camera : m_host.savedCameras())
        if (camera && camera->linkedSceneState >= 0 && camera->linkedSceneState < int32_t(states.size()))
            m_host.mainWindow()->showCameraSceneState(camera, states[size_t(camera->linkedSceneState)].name);
}

void CameraController::onRestoreSceneCamera() {
    const std::vector<nebx::CameraConfig*> cameras = m_host.savedCameras();
    if (cameras.empty() || !cameras[0] || cameras[0]->keyframes.empty()) return;
    const nebx::CameraConfig& scene = *cameras[0];
    changeCameraSmoothly(poseOf(scene, scene.keyframes.front()), scene.params, true, false, 1);
}

void CameraController::onFrameView() {
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::CameraState* camera = activeCamera(core);
    if (!camera) return;
    const nebx::CameraView from = currentCameraPose();
    nebx::CameraParams fromParams, framing;
    std::memcpy(&fromParams, core->getCameraParams(), sizeof fromParams);
    core->setCameraParams();
    std::memcpy(&framing, &fromParams, sizeof framing);
    float transform[3][4], centre[3];
    if (!core->frameView(transform, framing, centre)) return;
    nebx::CameraView to{};
    for (int axis = 0; axis < 4; ++axis)
        for (int i = 0; i < 3; ++i) to.transform[axis * 3 + i] = transform[i][axis];
    to.blend[0] = 0.0f;
    const float scale =
        m_host.sceneProps() ? float(m_host.sceneProps()->renderMetersScale()) : framing.metersScale;
    to.blend[1] = framing.getFocalLength(scale);
    to.blend[2] = framing.orthographicWidth;
    nebx::CameraView start = from;
    for (nebx::CameraView* pose : {&start, &to}) {
        pose->renderWidth = m_host.renderResolution().width();
        pose->renderHeight = m_host.renderResolution().height();
        pose->cameraType = -1;
        pose->savedCamera = -1;
    }
    // Framing always jumps, and is never merged into the move before it.
    auto* action = new nebx::SmoothChangeCameraAction(start, fromParams, to, framing, 0.0,
                                                      &m_host.cameraTransitionHost(), 3);
    action->redo();
    m_host.pushUndoAction(action, true);
    // The navigation orbits about the framed target from here on.
    std::copy(centre, centre + 3, camera->orbitPoint);
    float away[3];
    for (int i = 0; i < 3; ++i) away[i] = camera->frame[3][i] - centre[i];
    const double distance =
        std::sqrt(double(away[0]) * away[0] + double(away[1]) * away[1] + double(away[2]) * away[2]);
    if (m_host.sceneProps() && distance > 0.0) m_host.sceneProps()->setCamFocusDistance(distance);
}

// ---- The camera block and the scene properties

void CameraController::syncCameraProperties(bool fromLiveLink) {
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::CameraState* camera = activeCamera(core);
    if (!camera || !m_host.sceneProps()) return;
    // A live-link job renders with its own camera type and panorama and stereo settings.
    if (fromLiveLink && m_host.currentOfflineJob().isRunning() && m_host.appProps()) {
        bool known = false;
        const int type = m_host.currentOfflineJob().cameraType.toInt(&known);
        if (known && type >= 0 && type <= nebx::kCameraTypeMask)
            camera->lensFlags = (camera->lensFlags & ~nebx::kCameraTypeMask) | type;
        camera->panoramaFovX = m_host.appProps()->snapshotFovX() * kPi / 180.0f;
        camera->panoramaFovY = m_host.appProps()->snapshotFovY() * kPi / 180.0f;
        camera->eyeDistance =
            float(m_host.appProps()->snapshotEyeDistMM()) * 0.001f / std::max(camera->sceneScale, 1e-6f);
        camera->changed = 1;
    }
    nebx::CameraParams* block = core->getCameraParams();
    block->cameraEnabled = 1;
    core->setCameraParams();
    nebx::CameraParams c;
    std::memcpy(&c, core->getCameraParams(), sizeof c);
    core->setCameraParams();
    SceneProps& p = *m_host.sceneProps();
    // Each property changes (and signals) only when its value differs.
    p.setRenderMetersScale(c.metersScale);
    p.setCamType(camera->lensFlags & nebx::kCameraTypeMask);
    nebx::applyCameraParams(p, c);
}

namespace {

// One field of the camera block changed and written back into the active camera.
template <typename Edit>
void editCameraBlock(nebx::TamiroCore* core, Edit edit) {
    nebx::CameraParams* p = core ? core->getCameraParams() : nullptr;
    if (!p) return;
    edit(*p);
    p->cameraEnabled = 1;
    core->setCameraParams();
}

}  // namespace

void CameraController::connectCameraProps() {
    if (m_cameraPropsConnected || !m_host.sceneProps()) return;
    m_cameraPropsConnected = true;
    // A live-link host that moves the camera shows its values in the properties too.
    if (nebx::TamiroCore* core = m_host.editingCore())
        core->setLiveLinkCameraCallback(
            [](void* controller) { static_cast<CameraController*>(controller)->syncCameraProperties(true); },
            this);
    SceneProps* s = m_host.sceneProps();
    // Every handler reads the block, changes its own field and writes it back; the core's camera
    // takes the values only then.
    auto onFloat = [this, s](void (SceneProps::*signal)(double), float nebx::CameraParams::*field) {
        QObject::connect(s, signal, &m_host.connectionContext(), [this, field](double value) {
            editCameraBlock(m_host.editingCore(), [&](nebx::CameraParams& p) { p.*field = float(value); });
        });
    };
    auto onSwitch = [this, s](void (SceneProps::*signal)(bool), int32_t nebx::CameraParams::*field) {
        QObject::connect(s, signal, &m_host.connectionContext(), [this, field](bool value) {
            editCameraBlock(m_host.editingCore(), [&](nebx::CameraParams& p) { p.*field = value ? 1 : 0; });
        });
    };
    using P = nebx::CameraParams;
    onFloat(&SceneProps::renderMetersScaleChanged, &P::metersScale);
    onFloat(&SceneProps::camOrthoWidthChanged, &P::orthographicWidth);
    onSwitch(&SceneProps::camUseFovChanged, &P::useFieldOfView);
    onFloat(&SceneProps::camFovChanged, &P::fieldOfView);
    onFloat(&SceneProps::camFilmGateMMChanged, &P::filmGateMm);
    onFloat(&SceneProps::camFocalLengthMMChanged, &P::focalLengthMm);
    onFloat(&SceneProps::camZoomFactorChanged, &P::zoom);
    onSwitch(&SceneProps::camVertTiltCorrectionChanged, &P::verticalTiltCorrect);
    onFloat(&SceneProps::camVertTiltChanged, &P::verticalTilt);
    onFloat(&SceneProps::camHorTiltChanged, &P::horizontalTilt);
    onFloat(&SceneProps::camVertShiftChanged, &P::verticalShift);
    onFloat(&SceneProps::camHorShiftChanged, &P::horizontalShift);
    onSwitch(&SceneProps::camDofChanged, &P::depthOfField);
    onSwitch(&SceneProps::camApertureSizeOverrideChanged, &P::apertureOverride);
    onFloat(&SceneProps::camApertureSizeMMChanged, &P::apertureMm);
    onFloat(&SceneProps::camFocusDistanceChanged, &P::focusDistance);
    onFloat(&SceneProps::camFNumberChanged, &P::fNumber);
    onFloat(&SceneProps::camISOChanged, &P::iso);
    onFloat(&SceneProps::camShutterSpeedChanged, &P::shutterSpeed);
    onFloat(&SceneProps::camExposureValueChanged, &P::exposureValue);
    onFloat(&SceneProps::camDofCenterBiasChanged, &P::centerBias);
    onFloat(&SceneProps::camDofAnisoChanged, &P::anisotropy);
    onSwitch(&SceneProps::camDofPolygonalChanged, &P::polygonalAperture);
    onFloat(&SceneProps::camDofRotationChanged, &P::apertureRotation);
    onFloat(&SceneProps::camMoveSpeedChanged, &P::moveSpeed);
    onFloat(&SceneProps::camAvatarHeightChanged, &P::eyeHeight);
    onFloat(&SceneProps::camStepHeightRatioChanged, &P::stepHeightRatio);
    onFloat(&SceneProps::camHeightToleranceChanged, &P::heightTolerance);
    onFloat(&SceneProps::camGravityChanged, &P::gravity);
    QObject::connect(s, &SceneProps::camDofNumSidesChanged, &m_host.connectionContext(), [this](int value) {
        editCameraBlock(m_host.editingCore(), [&](nebx::CameraParams& p) { p.apertureSides = value; });
    });
    QObject::connect(s, &SceneProps::camExposureModeChanged, &m_host.connectionContext(), [this](int value) {
        editCameraBlock(m_host.editingCore(), [&](nebx::CameraParams& p) { p.exposureMode = value; });
    });
    QObject::connect(s, &SceneProps::camWhiteBalanceChanged, &m_host.connectionContext(),
                     [this](const QColor& value) {
                         editCameraBlock(m_host.editingCore(), [&](nebx::CameraParams& p) {
                             p.whiteBalance[0] = float(value.redF());
                             p.whiteBalance[1] = float(value.greenF());
                             p.whiteBalance[2] = float(value.blueF());
                         });
                     });
    // The three clip values go together, from the properties.
    auto clip = [this] {
        editCameraBlock(m_host.editingCore(), [this](nebx::CameraParams& p) {
            const SceneProps& sp = *m_host.sceneProps();
            p.clipping = sp.camClipEnabled() ? 1 : 0;
            p.clipNear = float(sp.camClipNear());
            p.clipFar = sp.camClipFar() >= nebx::kUnboundedFarClip ? FLT_MAX : float(sp.camClipFar());
        });
    };
    QObject::connect(s, &SceneProps::camClipEnabledChanged, &m_host.connectionContext(), clip);
    QObject::connect(s, &SceneProps::camClipNearChanged, &m_host.connectionContext(), clip);
    QObject::connect(s, &SceneProps::camClipFarChanged, &m_host.connectionContext(), clip);
    QObject::connect(s, &SceneProps::camCollisionsCOREChanged, &m_host.connectionContext(),
                     [this](bool value) {
                         editCameraBlock(m_host.editingCore(),
                                         [&](nebx::CameraParams& p) { p.collisions = value ? 1 : 0; });
                     });
    // The user's collision switch is in force while free look or walking runs.
    QObject::connect(s, &SceneProps::camCollisionsUIChanged, &m_host.connectionContext(), [this](bool value) {
        if (m_firstPersonNavigation || m_walkNavigation) m_host.sceneProps()->setCamCollisionsCORE(value);
    });
    QObject::connect(s, &SceneProps::camTypeChanged, &m_host.connectionContext(), [this](int value) {
        if (value < 0 || value > nebx::kCameraTypeMask) return;
        nebx::TamiroCore* core = m_host.editingCore();
        nebx::CameraState* camera = activeCamera(core);
        if (!camera || (camera->lensFlags & nebx::kCameraTypeMask) == value) return;
        camera->lensFlags = (camera->lensFlags & ~nebx::kCameraTypeMask) | value;
        camera->changed = 1;
        core->resetAccumulation(true, false);
    });
    // Picking ends with any other tool; the manipulator follows the tool and the space.
    if (AppProps* a = m_host.appProps()) {
        QObject::connect(a, &AppProps::currentToolChanged, &m_host.connectionContext(), [this](int tool) {
            if (tool != 6) m_host.setPickTarget(nullptr);
            m_host.refreshTransformPanel(0);
        });
        QObject::connect(a, &AppProps::useLocalSpaceChanged, &m_host.connectionContext(),
                         [this](bool) { m_host.refreshTransformPanel(0); });
    }
}

}  // namespace kestrix
