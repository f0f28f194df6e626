#include "src/editing/camera_actions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/os/tick_count.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

// Qt last: its keyword macros would clash with the scene headers.
#include <QEasingCurve>

namespace nebx {

namespace {

// Every field of the block; the bytes after the last field are padding.
bool sameParams(const CameraParams& a, const CameraParams& b) {
    return std::memcmp(&a, &b, offsetof(CameraParams, editing) + 1) == 0;
}

// The target as a merge compares it: the transform and the second and third blended value.
bool sameTarget(const CameraView& a, const CameraView& b) {
    for (int i = 0; i < 12; ++i)
        if (a.transform[i] != b.transform[i]) return false;
    return a.blend[1] == b.blend[1] && a.blend[2] == b.blend[2];
}

}  // namespace

SmoothChangeCameraAction::SmoothChangeCameraAction(const CameraView& fromView, const CameraParams& fromParams,
                                                   const CameraView& toView, const CameraParams& toParams,
                                                   double duration, CameraTransitionHost* host, int32_t kind)
    : fromView(fromView), toView(toView), duration(duration), host(host), kind(kind) {
    std::memcpy(&this->fromParams, &fromParams, sizeof fromParams);
    std::memcpy(&this->toParams, &toParams, sizeof toParams);
}

SmoothChangeCameraAction::~SmoothChangeCameraAction() {
    // The application must not step a destroyed action. Registering it without a step would
    // make it current and cut short another action's running transition (as when the oldest
    // entry is dropped by the push of a new animated change), so it is only forgotten. An
    // instant change never runs: the host only clears its registration, never reads it.
    if (duration > 0 && host) host->forgetCameraTransition(this);
}

bool SmoothChangeCameraAction::step(const CameraView& a, const CameraParams& ap, const CameraView& b,
                                    const CameraParams& bp) {
    const double elapsed = double(timer.elapsed(2)) * 1e-6;
    const double progress = duration != 0 ? std::min(1.0, elapsed / duration) : 1.0;
    const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progress);
    if (elapsed < duration) {
        animating = true;
        if (host) host->applyCameraTransitionStep(a, ap, b, bp, eased);
        return false;
    }
    animating = false;
    if (host) {
        host->applyCameraTransitionStep(a, ap, b, bp, eased);
        host->syncCamProps(false);
    }
    return true;
}

bool SmoothChangeCameraAction::forwardStep(SmoothChangeCameraAction& action) {
    return action.step(action.fromView, action.fromParams, action.toView, action.toParams);
}

bool SmoothChangeCameraAction::backwardStep(SmoothChangeCameraAction& action) {
    return action.step(action.toView, action.toParams, action.fromView, action.fromParams);
}

void SmoothChangeCameraAction::start(CameraTransitionStep stepFunction) {
    animating = true;
    if (duration > 0) {
        timer.restart(2);
        if (host) host->setCameraTransition(this, stepFunction);
        return;
    }
    if (host) host->setCameraTransition(this, nullptr);
    stepFunction(*this);
}

int SmoothChangeCameraAction::redo() {
    start(&forwardStep);
    return 0;
}

int SmoothChangeCameraAction::undo() {
    start(&backwardStep);
    return 0;
}

int SmoothChangeCameraAction::merge(const Action* newer) {
    const auto* n = dynamic_cast<const SmoothChangeCameraAction*>(newer);
    if (!n || !animating || n->duration > 0) return 1;
    if (!sameTarget(n->toView, toView) || !sameParams(n->toParams, toParams)) return 1;
    duration = n->duration;
    animating = n->animating;
    return 0;
}

const char* SmoothChangeCameraAction::name() const {
    switch (kind) {
        case 0:
            return "Move Camera";
        case 1:
            return "Switch Camera";
        case 2:
            return "Level Camera";
        case 3:
            return "Frame Selection/Scene";
        default:
            return "";
    }
}

// ---- Navigation moves

SmoothChangeCameraAction* finishedCameraMoveAction(TamiroCore* core, const CameraTransform& savedCamera,
                                                   float savedRoll, float orthoWidth,
                                                   CameraTransitionHost* host) {
    Scene* scene = core ? core->scene() : nullptr;
    CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (!camera) return nullptr;
    static_assert(sizeof(CameraTransform) == sizeof camera->frame);
    // Refreshes the block; its camera part is not written back, the move changed only the
    // frame.
    CameraParams params;
    if (CameraParams* p = core->getCameraParams()) {
        std::memcpy(&params, p, sizeof params);
        p->cameraEnabled = 0;
        core->setCameraParams();
    } else {
        std::memset(&params, 0, sizeof params);
    }
    if (std::memcmp(camera->frame, &savedCamera, sizeof camera->frame) == 0) return nullptr;
    CameraView from{}, to{};
    std::memcpy(from.transform, &savedCamera, sizeof from.transform);
    std::memcpy(to.transform, camera->frame, sizeof to.transform);
    from.blend[0] = savedRoll;
    to.blend[0] = camera->rollAngle;
    // The poses carry the focal length in millimetres, as saved cameras do.
    from.blend[1] = to.blend[1] = params.getFocalLength(params.metersScale);
    from.blend[2] = to.blend[2] = orthoWidth;
    from.cameraType = to.cameraType = -1;
    from.savedCamera = to.savedCamera = -1;
    return new SmoothChangeCameraAction(from, params, to, params, 0, host, 0);
}

CameraMoveAction::CameraMoveAction(TamiroCore* core) : core(core), tick(kxos::tickCountMs()) {}

void CameraMoveAction::put(const float transform[12]) {
    CameraState& camera = *core->scene()->activeCameraState();
    camera.changed = 1;
    std::memcpy(camera.frame, transform, sizeof camera.frame);
    core->resetAccumulation(true, false);
}

int CameraMoveAction::redo() {
    put(after);
    return 0;
}

int CameraMoveAction::undo() {
    put(before);
    return 0;
}

int CameraMoveAction::merge(const Action* newer) {
    const auto* n = dynamic_cast<const CameraMoveAction*>(newer);
    if (!n || uint32_t(n->tick - tick) > 1000) return 1;
    std::memcpy(after, n->after, sizeof after);
    tick = n->tick;
    return 0;
}

}  // namespace nebx
