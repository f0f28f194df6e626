// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "Data/records/camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

#include "src/editing/saved_camera_commands.h"

#include <QImage>
#include <QPixmap>

#include "sdkutils/log/process_flags.h"
#include "src/editing/camera_actions.h"
#include "src/editing/editing_host.h"

namespace nebx {

namespace {

CameraState* activeCamera(TamiroCore* core) {
    Scene* scene = core ? core->scene() : nullptr;
    return scene ? scene->activeCameraState() : nullptr;
}

}  // namespace

CameraView cameraViewOf(const CameraConfig& camera, const CameraKeyframe& key, int32_t savedIndex) {
    CameraView v{};
    for (int c = 0; c < 3; ++c) {
        v.transform[c * 3 + 0] = key.matrix.col[c].x;
        v.transform[c * 3 + 1] = key.matrix.col[c].y;
        v.transform[c * 3 + 2] = key.matrix.col[c].z;
    }
    v.transform[9] = key.position.x, v.transform[10] = key.position.y, v.transform[11] = key.position.z;
    v.blend[0] = key.roll, v.blend[1] = key.focalLength, v.blend[2] = key.orthoWidth;
    v.extra = 0;
    v.renderWidth = int32_t(camera.renderWidth);
    v.renderHeight = int32_t(camera.renderHeight);
    v.cameraType = camera.cameraType;
    v.savedCamera = savedIndex;
    return v;
}

SavedCameraCommands::SavedCameraCommands(TamiroCore* core, EditingHost& host, QObject* owner)
    : m_core(core), m_host(host), m_owner(owner) {}

SavedCameraCommands::~SavedCameraCommands() { clear(); }

void SavedCameraCommands::clear() {
    const QVector<CameraConfig*> all = cameras;
    cameras.clear();
    for (CameraConfig* cam : all) delete cam;
}

void SavedCameraCommands::writeBackCameraParams() {
    CameraParams* p = m_core ? m_core->getCameraParams() : nullptr;
    if (!p) return;
    // The block's millimetre lengths already give the lengths it read, as they were typed; a
    // conversion from scene units and back would move them a float step on every write.
    // Without the override the aperture's length follows the aperture in force, which the
    // override then starts from.
    if (!p->apertureOverride) p->apertureMm = float(p->apertureInForceMm());
    m_core->setCameraParams();
}

CameraKeyframe SavedCameraCommands::currentKeyframe() {
    CameraKeyframe key;
    if (CameraState* cam = activeCamera(m_core)) {
        for (int c = 0; c < 3; ++c)
            key.matrix.col[c] = TsUtils::Vector{cam->frame[c][0], cam->frame[c][1], cam->frame[c][2]};
        key.position = TsUtils::Vector{cam->frame[3][0], cam->frame[3][1], cam->frame[3][2]};
        key.roll = cam->rollAngle;
    }
    if (CameraParams* p = m_core ? m_core->getCameraParams() : nullptr)
        key.focalLength = float(p->focalLength * m_host.renderMetersScale() * 1000.0);
    key.orthoWidth = float(m_host.cameraOrthoWidth());
    key.time = 0;
    return key;
}

void SavedCameraCommands::copyCameraParams(CameraConfig& cam) {
    if (CameraParams* p = m_core ? m_core->getCameraParams() : nullptr) cam.params = *p;
    if (CameraState* c = activeCamera(m_core)) cam.cameraType = c->lensFlags & kCameraTypeMask;
}

CameraConfig* SavedCameraCommands::createCameraConfig(const QString& name, int32_t sceneCameraIndex,
                                                      bool tryToUpdate, CameraSaveOutcome* outcome) {
    if (outcome) *outcome = CameraSaveOutcome::kRefused;
    if (cameras.size() >= kMaxCameras) {
        if (!kestrix::consoleMode)
            m_host.showMessageBox("Camera limit reached", "You can't save more than 100 camera slots.",
                                  kEditingOk, kEditingWarning);
        return nullptr;
    }
    Scene* scene = m_core ? m_core->scene() : nullptr;
    const int32_t previous = scene ? scene->activeCamera() : 0;
    const bool switched = scene && sceneCameraIndex >= 0 && sceneCameraIndex != previous &&
                          sceneCameraIndex < scene->cameras().count();
    if (switched) m_core->setActiveCamera(sceneCameraIndex);

    auto* cam = new CameraConfig(m_owner, sceneCameraIndex, m_host.userRenderSize());
    cam->setObjectName(name.isEmpty() ? QString("Camera %1").arg(cameras.size()) : name);
    copyCameraParams(*cam);
    // The copied millimetre lengths give the camera's lengths as they were typed.
    if (!cam->params.apertureOverride) cam->params.apertureMm = float(cam->params.apertureInForceMm());
    bool knownSize = false;
    if (sceneCameraIndex >= 0 && scene && sceneCameraIndex < scene->cameras().count()) {
        if (const CameraState* sc = scene->cameras()[sceneCameraIndex].get();
            sc && sc->renderWidth > 0 && sc->renderHeight > 0) {
            cam->renderWidth = uint32_t(sc->renderWidth);
            cam->renderHeight = uint32_t(sc->renderHeight);
            knownSize = true;
        }
    }
    cam->keyframes.push_back(currentKeyframe());
    writeBackCameraParams();
    if (switched) m_core->setActiveCamera(previous);

    awaitingThumbnail = cam;
    if (knownSize) {
        QImage black(int(cam->renderWidth), int(cam->renderHeight), QImage::Format_RGB32);
        black.fill(Qt::black);
        cam->setThumbnail(QPixmap::fromImage(black));
    }
    const QString wanted = cam->objectName();
    const CameraSaveOutcome result = onCamNew(cam, tryToUpdate);
    if (outcome) *outcome = result;
    if (result == CameraSaveOutcome::kUpdatedExisting) return findCameraConfig(wanted);
    return cam;
}

CameraSaveOutcome SavedCameraCommands::onCamNew(CameraConfig* cam, bool tryToUpdateExistingCamera) {
    if (!cam) return CameraSaveOutcome::kRefused;
    if (tryToUpdateExistingCamera) {
        if (CameraConfig* existing = findCameraConfig(cam->objectName())) {
            if (existing == cam) return CameraSaveOutcome::kAlreadyListed;
            existing->keyframes = cam->keyframes;
            existing->params = cam->params;
            existing->cameraType = cam->cameraType;
            existing->setThumbnail(cam->thumbnail());
            existing->renderWidth = cam->renderWidth;
            existing->renderHeight = cam->renderHeight;
            // The group stays: the camera panel keeps the camera's card in it, and another index
            // would name a group the card is not in.
            existing->linkedSceneState = cam->linkedSceneState;
            if (existing->sceneCameraIndex < 0) existing->sceneCameraIndex = cam->sceneCameraIndex;
            int32_t state = existing->linkedSceneState;
            Q_EMIT existing->sceneStateUpdated(state);
            // The picture the camera took over stands: a capture still awaited for the existing
            // camera would show whatever view the viewport has by then (after a scene-changes
            // file is applied, the file's viewport camera, not this camera's view).
            if (awaitingThumbnail == cam)
                awaitingThumbnail = existing;
            else if (awaitingThumbnail == existing && !cam->thumbnail().isNull())
                awaitingThumbnail = nullptr;
            cam->deleteLater();
            return CameraSaveOutcome::kUpdatedExisting;
        }
    }
    if (cameras.contains(cam)) return CameraSaveOutcome::kAlreadyListed;
    QString name = cam->objectName();
    uniqueCameraName(name);
    cam->setObjectName(name);
    cam->setParent(m_owner);
    cameras.push_back(cam);
    m_host.addCameraCard(cam, cam->groupIndex);
    m_host.orderCamerasAsPanel(cameras);
    return CameraSaveOutcome::kAdded;
}

void SavedCameraCommands::onCamOverwrite(CameraConfig* cam) {
    if (!cam) return;
    // Without a user (console mode) every question counts as answered Yes (or Save All): the
    // recorded keys go, so that the new key at time 0 never lands after later ones.
    const bool ask = !kestrix::consoleMode;
    if (cam->sceneCameraIndex < 0) {
        if (cam->keyframes.size() >= 2 && ask &&
            m_host.showMessageBox("Discard camera animation?",
                                  "This will discard existing recorded animation.\n\nContinue?",
                                  kEditingYes | kEditingNo, kEditingQuestion) != kEditingYes)
            return;
        cam->keyframes.clear();
    } else {
        const int answer =
            ask ? m_host.showMessageBox("Overwrite tsscene camera?",
                                        "Press OK to only save the camera resolution.\n\nPress Save All to "
                                        "discard existing TSSCENE camera data.",
                                        kEditingOk | kEditingSaveAll | kEditingCancel, kEditingQuestion)
                : int(kEditingSaveAll);
        if (answer == kEditingOk) {
            const QSize size = m_host.userRenderSize();
            cam->renderWidth = uint32_t(size.width());
            cam->renderHeight = uint32_t(size.height());
            return;
        }
        if (answer != kEditingSaveAll) return;
        cam->keyframes.clear();
    }
    cam->keyframes.push_back(currentKeyframe());
    copyCameraParams(*cam);
    const QSize size = m_host.userRenderSize();
    cam->renderWidth = uint32_t(size.width());
    cam->renderHeight = uint32_t(size.height());
    cam->sceneCameraIndex = -1;
    writeBackCameraParams();
    awaitingThumbnail = cam;
    m_host.showStatusMessage("Updated camera " + cam->objectName(), 10000);
}

void SavedCameraCommands::onCamLoad(CameraConfig* cam, bool instantly) {
    if (!cam || cam->keyframes.empty()) return;
    const CameraView view = cameraViewOf(*cam, cam->keyframes.front(), int32_t(cameras.indexOf(cam)));
    CameraParams params = cam->params;
    m_host.moveCameraTo(view, params, instantly ? 0.0 : m_host.cameraTransitionTime());
    awaitingThumbnail = cam;
    m_host.setCurrentCameraCard(cam);
    const int32_t states = m_host.sceneStateCount();
    int32_t state = cam->linkedSceneState;
    if (state < 0 || state >= states) {
        if (cam->groupIndex < 0) return;
        state = m_host.cameraGroupSceneState(cam->groupIndex);
        if (state < 0) return;
    }
    if (state < states) m_host.selectSceneState(state);
}

void SavedCameraCommands::onCamDelete(CameraConfig* cam) {
    if (!cam) return;
    if (recording == cam) {
        m_host.stopCameraRecording();
        recording = nullptr;
    }
    const int at = cameras.indexOf(cam);
    if (at < 0) return;
    cameras.remove(at);
    m_host.removeCameraCard(cam);
    cam->deleteLater();
}

void SavedCameraCommands::onCamRename(CameraConfig* cam, QString newName) {
    if (!cam) return;
    uniqueCameraName(newName);
    cam->setObjectName(newName);
    m_host.cameraRenamed(cam);
}

CameraConfig* SavedCameraCommands::findCameraConfig(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    for (CameraConfig* cam : cameras)
        if (cam->objectName() == name) return cam;
    return nullptr;
}

QStringList SavedCameraCommands::cameraConfigNames() const {
    QStringList names;
    for (CameraConfig* cam : cameras) names << cam->objectName();
    return names;
}

void SavedCameraCommands::uniqueCameraName(QString& name) const {
    const QString base = name;
    for (int n = 2; findCameraConfig(name); ++n) name = base + QString(" #%1").arg(n);
}

}  // namespace nebx
