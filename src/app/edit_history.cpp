// The application's side of its two histories: recording executed edits (pushed, merged into
// the newest entry, or dropped while recording is suspended), Undo and Redo with the main
// window's captions, undo groups, the camera moves of the movement keys as one entry per
// continuous move, and scene states made as an undoable step.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

#include <cstring>

#include "src/app/app_scene_states.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/editing/action.h"
#include "src/editing/camera_actions.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/undo_stack.h"
#include "src/scene_states/sub_state_store.h"

namespace kestrix {

void TamiroApp::showUndoCaptions(int kind, bool camera) {
    if (!m_mainWindow) return;
    const nebx::UndoStack& stack = undoStack(camera);
    // After a push nothing is left to redo.
    m_mainWindow->updateUndoRedoActions(kind, camera, stack.undoName(), kind == 0 ? QString() : stack.redoName());
}

void TamiroApp::mergeOrPush(nebx::Action* action, bool camera) {
    if (!action) return;
    nebx::UndoStack& stack = undoStack(camera);
    const int32_t newest = stack.index() - 1;
    if (newest >= 0 && stack.action(newest)->merge(action) == 0) {
        delete action;
        return;
    }
    pushUndoAction(action, camera);
}

void TamiroApp::onEditUndo(bool camera) {
    nebx::UndoStack& stack = undoStack(camera);
    stack.undo();  // nothing at the bottom of the history
    showUndoCaptions(1, camera);
    refreshTransformPanel(0);
}

void TamiroApp::onEditRedo(bool camera) {
    nebx::UndoStack& stack = undoStack(camera);
    stack.redo();  // nothing at its top
    showUndoCaptions(2, camera);
    refreshTransformPanel(0);
}

// ---- Undo groups. Nothing in the application makes a group's action yet, so closing a group
// records only what was handed over with setPendingGroupAction.

void TamiroApp::onBeginUndoGroup(const QString& title) {
    (void)title;
    m_undoGroupOpen = true;
    m_undoGroupExecute = false;
}

void TamiroApp::setPendingGroupAction(nebx::Action* action, bool executeOnClose) {
    if (m_pendingGroupAction != action) delete m_pendingGroupAction;
    m_pendingGroupAction = action;
    m_undoGroupExecute = executeOnClose;
}

void TamiroApp::onEndUndoGroup() {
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

void TamiroApp::recordCameraMove() {
    using namespace shortcuts;
    // A movement key held down moves the camera every frame, whether or not the keyboard
    // repeats it.
    constexpr uint32_t kMoving = kWalkForwardBit | kWalkBackwardBit | kWalkLeftBit | kWalkRightBit | kWalkUpBit |
                                 kWalkDownBit;
    const bool movedThisFrame = m_cameraController.takeNavigationFlag() || (m_cameraController.walkKeys() & kMoving) != 0;
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (camera && m_cameraMovedLastFrame) {
        // The move of the previous frame, from where it began: a newer move within a second of
        // the newest entry's continues it.
        auto* move = new nebx::CameraMoveAction(core);
        std::memcpy(move->before, m_cameraMoveStart, sizeof move->before);
        std::memcpy(move->after, camera->frame, sizeof move->after);
        nebx::UndoStack& stack = *m_cameraUndo;
        const int32_t newest = stack.index() - 1;
        if (newest >= 0 && stack.action(newest)->merge(move) == 0)
            delete move;
        else
            pushUndoAction(move, true);
    } else if (camera && movedThisFrame) {
        std::memcpy(m_cameraMoveStart, camera->frame, sizeof m_cameraMoveStart);
    }
    m_cameraMovedLastFrame = movedThisFrame;
}

// ---- Scene states

nebx::Action* TamiroApp::createSceneStateWithUndo(const QString& name, int index, bool push) {
    if (!m_sceneStates) return nullptr;
    nebx::TableOfModifiedMaterialAssignment assignments;
    collectModifiedMaterialAssignments(assignments);
    auto* action =
        new nebx::SceneStateCreateAction(m_sceneStates.get(), &sceneStates(), index, name, &assignments);
    action->redo();
    if (!push) return action;
    pushUndoAction(action);
    return nullptr;
}

}  // namespace kestrix
