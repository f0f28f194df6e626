// The editing controller's two histories: recording executed edits (pushed, merged into
// the newest entry, or dropped while recording is suspended), Undo and Redo with the main
// window's captions, undo groups, the camera moves of the movement keys as one entry per
// continuous move, and scene states made as an undoable step.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

#include <cstring>

#include "src/app/app_services.h"
#include "src/app/camera_controller.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/shortcut_table.h"
#include "src/editing/action.h"
#include "src/editing/camera_actions.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/undo_stack.h"
#include "src/scene_states/sub_state_store.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "tamiro.pb.h"

namespace kestrix {

void EditingController::pushUndoAction(nebx::Action* action, bool camera) {
    if (!action) return;
    if (undoSuspended) {
        delete action;
        return;
    }
    nebx::UndoStack& stack = camera ? *m_cameraUndo : *m_sceneUndo;
    if (stack.push(action)) showUndoCaptions(0, camera);
}

void EditingController::showUndoCaptions(int kind, bool camera) {
    AppMainWindow* window = m_host.mainWindow();
    if (!window) return;
    const nebx::UndoStack& stack = undoStack(camera);
    // After a push nothing is left to redo.
    window->updateUndoRedoActions(kind, camera, stack.undoName(), kind == 0 ? QString() : stack.redoName());
}

void EditingController::mergeOrPush(nebx::Action* action, bool camera) {
    if (!action || undoStack(camera).mergeIntoNewest(action)) return;
    pushUndoAction(action, camera);
}

void EditingController::onEditUndo(bool camera) {
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_undo(true);
    nebx::UndoStack& stack = undoStack(camera);
    stack.undo();  // nothing at the bottom of the history
    showUndoCaptions(1, camera);
    refreshTransformPanel(0);
}

void EditingController::onEditRedo(bool camera) {
    nebx::UndoStack& stack = undoStack(camera);
    stack.redo();  // nothing at its top
    showUndoCaptions(2, camera);
    refreshTransformPanel(0);
}

// ---- Undo groups. Nothing in the application makes a group's action yet, so closing a group
// records only what was handed over with setPendingGroupAction.

void EditingController::onBeginUndoGroup(const QString& title) {
    (void)title;
    m_undoGroupOpen = true;
    m_undoGroupExecute = false;
}

void EditingController::setPendingGroupAction(nebx::Action* action, bool executeOnClose) {
    if (m_pendingGroupAction != action) delete m_pendingGroupAction;
    m_pendingGroupAction = action;
    m_undoGroupExecute = executeOnClose;
}

void EditingController::onEndUndoGroup() {
    nebx::Action* action = std::exchange(m_pendingGroupAction, nullptr);
    const bool execute = m_undoGroupExecute;
    m_undoGroupOpen = false;
    m_undoGroupExecute = false;
    if (!action) return;
    if (execute && action->redo() != 0) {
        delete action;
        return;
    }
    mergeOrPush(action, false);
}

// ---- Camera moves of the movement keys

void EditingController::recordCameraMove() {
    using namespace shortcuts;
    // A movement key held down moves the camera every frame, whether or not the keyboard
    // repeats it.
    constexpr uint32_t kMoving =
        kWalkForwardBit | kWalkBackwardBit | kWalkLeftBit | kWalkRightBit | kWalkUpBit | kWalkDownBit;
    CameraController& cameras = m_host.cameraController();
    const bool movedThisFrame = cameras.takeNavigationFlag() || (cameras.walkKeys() & kMoving) != 0;
    nebx::TamiroCore* core = rendererCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (camera && m_cameraMovedLastFrame) {
        // The move of the previous frame, from where it began: a newer move within a second of
        // the newest entry's continues it.
        auto* move = new nebx::CameraMoveAction(core);
        std::memcpy(move->before, m_cameraMoveStart, sizeof move->before);
        std::memcpy(move->after, camera->frame, sizeof move->after);
        mergeOrPush(move, true);
    } else if (camera && movedThisFrame) {
        std::memcpy(m_cameraMoveStart, camera->frame, sizeof m_cameraMoveStart);
    }
    m_cameraMovedLastFrame = movedThisFrame;
}

// ---- Scene states

nebx::Action* EditingController::createSceneStateWithUndo(const QString& name, int index, bool push) {
    nebx::SceneStateHost* states = m_host.sceneStateHost();
    if (!states) return nullptr;
    nebx::TableOfModifiedMaterialAssignment assignments;
    m_host.collectModifiedMaterialAssignments(assignments);
    auto* action = new nebx::SceneStateCreateAction(states, &m_host.sceneStates(), index, name, &assignments);
    action->redo();
    if (!push) return action;
    pushUndoAction(action);
    return nullptr;
}

void EditingController::dropHistories() {
    m_sceneUndo.reset();
    m_cameraUndo.reset();
}

}  // namespace kestrix
