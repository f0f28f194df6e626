// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "Data/records/camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

#include "src/editing/saved_camera_commands.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <algorithm>
#include <vector>

#include "sdkutils/log/process_flags.h"
#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/editing/action.h"
#include "src/editing/camera_actions.h"
#include "src/editing/editing_host.h"

namespace nebx {

namespace {

CameraState* activeCamera(TamiroCore* core) {
    Scene* scene = core ? core->scene() : nullptr;
    return scene ? scene->activeCameraState() : nullptr;
}

// The values an update of a camera with the view replaces.
struct CameraValues {
    explicit CameraValues(const CameraConfig& c)
        : keyframes(c.keyframes),
          params(c.params),
          cameraType(c.cameraType),
          renderWidth(c.renderWidth),
          renderHeight(c.renderHeight),
          sceneCameraIndex(c.sceneCameraIndex),
          thumbnail(c.thumbnail()) {}
    void applyTo(CameraConfig& c) const {
        c.keyframes = keyframes;
        c.params = params;
        c.cameraType = cameraType;
        c.renderWidth = renderWidth;
        c.renderHeight = renderHeight;
        c.sceneCameraIndex = sceneCameraIndex;
        c.setThumbnail(thumbnail);
    }

    std::vector<CameraKeyframe> keyframes;
    CameraParams params;
    int32_t cameraType;
    uint32_t renderWidth, renderHeight;
    int32_t sceneCameraIndex;
    QPixmap thumbnail;
};

}  // namespace

struct SavedCameraCommands::Place {
    struct Item {
        int index;
        QPointer<Animation> item;
    };
    int32_t index = -1;
    int32_t group = -1;
    // The camera beside it in its own list, which it goes back next to.
    QPointer<CameraConfig> reference;
    bool above = false;
    bool current = false;
    std::vector<Item> items;  // by ascending index
};

namespace {

// A camera the edit brought into the list (made) or took out of it. Out of the list the entry
// keeps it, with the timeline items that play it, and deletes it when it goes itself.
class CameraPresenceAction final : public Action {
public:
    CameraPresenceAction(SavedCameraCommands& commands, CameraConfig* camera, bool made,
                         CameraConfig* currentBefore, const char* caption)
        : m_commands(commands),
          m_camera(camera),
          m_currentBefore(currentBefore),
          m_made(made),
          m_caption(caption) {}
    ~CameraPresenceAction() override {
        if (m_out && m_camera) m_camera->deleteLater();
    }
    int redo() override { return m_made ? in() : out(); }
    int undo() override { return m_made ? out() : in(); }
    const char* name() const override { return m_caption; }

private:
    int out() {
        if (!m_camera || m_out) return 1;
        m_commands.takeOut(m_camera, m_place);
        m_out = true;
        // The card that was current before the camera was made is again.
        if (m_made) m_commands.setCurrentCard(m_currentBefore);
        return 0;
    }
    int in() {
        if (!m_camera || !m_out || !m_commands.putBack(m_camera, m_place)) return 1;
        m_out = false;
        return 0;
    }

    SavedCameraCommands& m_commands;
    QPointer<CameraConfig> m_camera;
    QPointer<CameraConfig> m_currentBefore;
    SavedCameraCommands::Place m_place;
    const bool m_made;
    bool m_out = false;
    const char* m_caption;
};

class RenameCameraAction final : public Action {
public:
    RenameCameraAction(SavedCameraCommands& commands, CameraConfig* camera, QString before, QString after)
        : m_commands(commands), m_camera(camera), m_before(std::move(before)), m_after(std::move(after)) {}
    int redo() override { return rename(m_after); }
    int undo() override { return rename(m_before); }
    const char* name() const override { return "Rename Camera"; }

private:
    int rename(QString name) {
        if (!m_camera) return 1;
        if (name == m_camera->objectName()) return 0;
        // A camera made since (by the render queue, the timeline) may carry the name.
        m_commands.onCamRename(m_camera, name);
        return 0;
    }

    SavedCameraCommands& m_commands;
    QPointer<CameraConfig> m_camera;
    QString m_before, m_after;
};

class UpdateCameraAction final : public Action {
public:
    UpdateCameraAction(SavedCameraCommands& commands, CameraConfig* camera, const CameraValues& before)
        : m_commands(commands), m_camera(camera), m_before(before), m_after(*camera) {}
    int redo() override {
        if (!m_camera) return 1;
        m_after.applyTo(*m_camera);
        return 0;
    }
    int undo() override {
        if (!m_camera) return 1;
        // The update's thumbnail arrives with a later frame: the camera has it by now, and a
        // capture still awaited would cover the old view's picture.
        m_after = CameraValues(*m_camera);
        if (m_commands.awaitingThumbnail == m_camera) m_commands.awaitingThumbnail = nullptr;
        m_before.applyTo(*m_camera);
        return 0;
    }
    const char* name() const override { return "Update Camera"; }

private:
    SavedCameraCommands& m_commands;
    QPointer<CameraConfig> m_camera;
    CameraValues m_before, m_after;
};

// Where a card stands in the panel: its group and the camera beside it.
struct CardSpot {
    int32_t group = -1;
    QPointer<CameraConfig> reference;
    bool above = false;
};

class MoveCameraAction final : public Action {
public:
    MoveCameraAction(SavedCameraCommands& commands, CameraConfig* camera, const CardSpot& before,
                     const CardSpot& after)
        : m_commands(commands), m_camera(camera), m_before(before), m_after(after) {}
    int redo() override { return place(m_after); }
    int undo() override { return place(m_before); }
    const char* name() const override { return "Move Saved Camera"; }

private:
    int place(const CardSpot& spot) {
        if (!m_camera || !m_commands.cameras.contains(m_camera)) return 1;
        const CameraConfig* reference =
            spot.reference && m_commands.cameras.contains(spot.reference) ? spot.reference.data() : nullptr;
        m_commands.host().moveCameraCard(m_camera, reference ? reference->groupIndex : spot.group, reference,
                                         spot.above);
        m_commands.host().orderCamerasAsPanel(m_commands.cameras);
        return 0;
    }

    SavedCameraCommands& m_commands;
    QPointer<CameraConfig> m_camera;
    CardSpot m_before, m_after;
};

// A group the edit made (empty) or took out. Out of the panel the entry keeps its name, linked
// state and expanded flag, and its cameras: moved to the end of the ungrouped list (kept), or
// held out of the list as a deleted camera is, and deleted when the entry goes.
class CameraGroupPresenceAction final : public Action {
public:
    CameraGroupPresenceAction(SavedCameraCommands& commands, int32_t group, bool made, bool keepCameras,
                              const char* caption)
        : m_commands(commands), m_group(group), m_made(made), m_keep(keepCameras), m_caption(caption) {}
    ~CameraGroupPresenceAction() override {
        if (!m_out || m_keep) return;
        for (Member& member : m_members)
            if (member.camera) member.camera->deleteLater();
    }
    int redo() override { return m_made ? in() : out(); }
    int undo() override { return m_made ? out() : in(); }
    const char* name() const override { return m_caption; }

private:
    struct Member {
        QPointer<CameraConfig> camera;
        SavedCameraCommands::Place place;
    };

    int out() {
        EditingHost& host = m_commands.host();
        if (m_out || !host.cameraGroupState(m_group, m_state)) return 1;
        QVector<CameraConfig*> members;
        for (CameraConfig* cam : m_commands.cameras)
            if (cam->groupIndex == m_group) members.append(cam);
        m_members.clear();
        m_members.resize(size_t(members.size()));
        for (int i = 0; i < members.size(); ++i) {
            m_members[size_t(i)].camera = members[i];
            if (m_keep)
                host.moveCameraCard(members[i], -1, nullptr, false);
            else
                m_commands.takeOut(members[i], m_members[size_t(i)].place);
        }
        host.removeCameraGroup(m_group);
        host.orderCamerasAsPanel(m_commands.cameras);
        m_out = true;
        return 0;
    }
    int in() {
        if (!m_out) return 1;
        if (!m_keep) {
            int held = 0;
            for (const Member& member : m_members) held += member.camera ? 1 : 0;
            if (m_commands.cameras.size() + held > SavedCameraCommands::kMaxCameras) return 1;
        }
        EditingHost& host = m_commands.host();
        host.insertCameraGroup(m_group, m_state);
        if (m_keep) {
            for (const Member& member : m_members)
                if (member.camera && m_commands.cameras.contains(member.camera))
                    host.moveCameraCard(member.camera, m_group, nullptr, false);
        } else {
            // Each went beside the next one, which therefore comes back first.
            for (auto it = m_members.rbegin(); it != m_members.rend(); ++it)
                if (it->camera) m_commands.putBack(it->camera, it->place);
        }
        host.orderCamerasAsPanel(m_commands.cameras);
        m_members.clear();
        m_out = false;
        return 0;
    }

    SavedCameraCommands& m_commands;
    const int32_t m_group;
    CameraGroupState m_state;
    std::vector<Member> m_members;  // in the panel's order
    const bool m_made;
    const bool m_keep;
    bool m_out = false;
    const char* m_caption;
};

class RenameCameraGroupAction final : public Action {
public:
    RenameCameraGroupAction(SavedCameraCommands& commands, int32_t group, QString before, QString after)
        : m_commands(commands), m_group(group), m_before(std::move(before)), m_after(std::move(after)) {}
    int redo() override { return rename(m_after); }
    int undo() override { return rename(m_before); }
    const char* name() const override { return "Rename Camera Group"; }

private:
    int rename(const QString& name) {
        CameraGroupState state;
        if (!m_commands.host().cameraGroupState(m_group, state)) return 1;
        // A group made since (by an import) may carry the name: the header makes it unique.
        if (state.name != name) m_commands.host().renameCameraGroup(m_group, name);
        return 0;
    }

    SavedCameraCommands& m_commands;
    const int32_t m_group;
    QString m_before, m_after;
};

// The camera beside the one at `at` in its own list (the panel keeps each list's cameras
// together and in order): the one before it, else the one after it (above it then).
CameraConfig* neighbourInList(const QVector<CameraConfig*>& cameras, int at, bool& above) {
    const int32_t group = cameras[at]->groupIndex;
    above = false;
    if (at > 0 && cameras[at - 1]->groupIndex == group) return cameras[at - 1];
    above = at + 1 < cameras.size() && cameras[at + 1]->groupIndex == group;
    return above ? cameras[at + 1] : nullptr;
}

bool playsCamera(const Animation* item, const CameraConfig* camera) {
    const auto* played = qobject_cast<const CameraAnimation*>(item);
    return played && played->camera == camera;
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

bool SavedCameraCommands::onCamOverwrite(CameraConfig* cam) {
    if (!cam) return false;
    // Without a user (console mode) every question counts as answered Yes (or Save All): the
    // recorded keys go, so that the new key at time 0 never lands after later ones.
    const bool ask = !kestrix::consoleMode;
    if (cam->sceneCameraIndex < 0) {
        if (cam->keyframes.size() >= 2 && ask &&
            m_host.showMessageBox("Discard camera animation?",
                                  "This will discard existing recorded animation.\n\nContinue?",
                                  kEditingYes | kEditingNo, kEditingQuestion) != kEditingYes)
            return false;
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
            return true;
        }
        if (answer != kEditingSaveAll) return false;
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
    return true;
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
    if (cam && leaveList(cam)) cam->deleteLater();
}

bool SavedCameraCommands::leaveList(CameraConfig* cam) {
    if (recording == cam) {
        m_host.stopCameraRecording();
        recording = nullptr;
    }
    if (awaitingThumbnail == cam) awaitingThumbnail = nullptr;
    const int at = cameras.indexOf(cam);
    if (at < 0) return false;
    cameras.remove(at);
    m_host.removeCameraCard(cam);
    return true;
}

void SavedCameraCommands::onCamRename(CameraConfig* cam, QString newName) {
    if (!cam) return;
    uniqueCameraName(newName);
    cam->setObjectName(newName);
    m_host.cameraRenamed(cam);
}

CameraConfig* SavedCameraCommands::newCameraFromView() {
    CameraConfig* before = currentCard();
    CameraSaveOutcome outcome = CameraSaveOutcome::kRefused;
    CameraConfig* cam = createCameraConfig(QString(), -1, false, &outcome);
    if (cam && outcome == CameraSaveOutcome::kAdded)
        m_host.pushUndoAction(new CameraPresenceAction(*this, cam, true, before, "New Camera"));
    return cam;
}

void SavedCameraCommands::deleteCamera(CameraConfig* cam) {
    if (!cam || !cameras.contains(cam)) return;
    auto* action = new CameraPresenceAction(*this, cam, false, nullptr, "Delete Camera");
    action->redo();
    // Not recorded (while a scene loads), the entry goes and the camera with it.
    m_host.pushUndoAction(action);
}

void SavedCameraCommands::renameCamera(CameraConfig* cam, const QString& newName) {
    if (!cam) return;
    const QString before = cam->objectName();
    onCamRename(cam, newName);
    if (cam->objectName() != before)
        m_host.pushUndoAction(new RenameCameraAction(*this, cam, before, cam->objectName()));
}

void SavedCameraCommands::overwriteCamera(CameraConfig* cam) {
    if (!cam) return;
    const CameraValues before(*cam);
    if (onCamOverwrite(cam)) m_host.pushUndoAction(new UpdateCameraAction(*this, cam, before));
}

void SavedCameraCommands::cameraMoved(CameraConfig* cam, int32_t group, const CameraConfig* reference,
                                      bool above) {
    const int at = cameras.indexOf(cam);
    if (at < 0) return;
    const CardSpot before{group, const_cast<CameraConfig*>(reference), above};
    CardSpot after;
    after.group = cam->groupIndex;
    after.reference = neighbourInList(cameras, at, after.above);
    m_host.pushUndoAction(new MoveCameraAction(*this, cam, before, after));
}

void SavedCameraCommands::groupMade(int32_t group) {
    m_host.pushUndoAction(new CameraGroupPresenceAction(*this, group, true, true, "New Camera Group"));
}

void SavedCameraCommands::groupRenamed(int32_t group, const QString& before) {
    CameraGroupState state;
    if (m_host.cameraGroupState(group, state) && state.name != before)
        m_host.pushUndoAction(new RenameCameraGroupAction(*this, group, before, state.name));
}

bool SavedCameraCommands::deleteGroup(int32_t group, bool keepCameras) {
    CameraGroupState state;
    if (!m_host.cameraGroupState(group, state)) return false;
    auto* action = new CameraGroupPresenceAction(*this, group, false, keepCameras, "Delete Camera Group");
    action->redo();
    // Not recorded (while a scene loads), the entry goes and the deleted cameras with it.
    m_host.pushUndoAction(action);
    return true;
}

CameraConfig* SavedCameraCommands::currentCard() const {
    const int32_t card = m_host.currentCameraCardIndex();
    return card >= 0 && card < cameras.size() ? cameras[card] : nullptr;
}

void SavedCameraCommands::setCurrentCard(CameraConfig* cam) { m_host.setCurrentCameraCard(cam); }

void SavedCameraCommands::takeOut(CameraConfig* cam, Place& place) {
    place = Place{};
    const int at = cameras.indexOf(cam);
    if (at < 0) return;
    place.index = at;
    place.group = cam->groupIndex;
    place.reference = neighbourInList(cameras, at, place.above);
    place.current = currentCard() == cam;
    leaveList(cam);
    AnimationGroup* track = m_host.cameraTrack();
    if (!track) return;
    // Its cuts and the transitions into and out of them, which would play a camera that is
    // not listed (and the file could not name).
    const QList<Animation*> items = track->animations();
    for (int i = 0; i < items.size(); ++i) {
        const auto* transition = qobject_cast<const CameraTransitionAnimation*>(items[i]);
        if (playsCamera(items[i], cam) ||
            (transition && (playsCamera(transition->from(), cam) || playsCamera(transition->to(), cam))))
            place.items.push_back({i, items[i]});
    }
    for (auto it = place.items.rbegin(); it != place.items.rend(); ++it)
        track->removeAnimation(it->item, it->index);
}

bool SavedCameraCommands::putBack(CameraConfig* cam, Place& place) {
    if (!cam || cameras.contains(cam) || cameras.size() >= kMaxCameras) return false;
    // A camera made since (by the render queue, the timeline) may carry its name; its card,
    // put back below, shows the name it has then.
    if (findCameraConfig(cam->objectName())) onCamRename(cam, cam->objectName());
    const CameraConfig* reference =
        place.reference && cameras.contains(place.reference) ? place.reference.data() : nullptr;
    cameras.insert(std::clamp(int(place.index), 0, int(cameras.size())), cam);
    m_host.insertCameraCard(cam, reference ? reference->groupIndex : place.group, reference, place.above,
                            place.current);
    m_host.orderCamerasAsPanel(cameras);
    if (AnimationGroup* track = m_host.cameraTrack())
        for (const Place::Item& item : place.items)
            if (item.item) track->insertAnimation(item.item, item.index);
    place.items.clear();
    return true;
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
