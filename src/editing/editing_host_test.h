// The application side of the editing commands for tests: the scene and camera histories as
// real bounded stacks (50 and 100 entries), camera changes recorded as smooth camera changes
// on the core's active camera, the per-object records with their marks, the selection flows
// on the real scene, and every panel call and message box kept as a line of text (the boxes
// answer from a queue).
#pragma once

#include <QString>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The core's headers name things "slots", which Qt's keyword macro would replace.
#pragma push_macro("slots")
#undef slots
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"
#pragma pop_macro("slots")

#include "src/animation/camera_config.h"
#include "src/editing/camera_actions.h"
#include "src/editing/editing_host.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"

namespace nebx::testing {

// One object plays three parts: the host the commands call, the target that camera changes step,
// and the recorder of transform and pivot changes. The actions on its stacks keep calling it, so
// it must outlive them.
class TestEditingHost : public EditingHost, public CameraTransitionHost, public ObjectChangeRecorder {
public:
    explicit TestEditingHost(TamiroCore* core = nullptr) : core(core) {}
    // Members are destroyed in reverse order of declaration, so without this body calls and
    // records would be gone before the stacks let go of their actions. Clearing here runs those
    // callbacks while the whole host still exists.
    ~TestEditingHost() override {
        // The camera changes call back into this host while they go.
        sceneStack.clear();
        cameraStack.clear();
    }

    // ---- Undo
    bool pushUndoAction(Action* action) override {
        // The host owns the action from the moment of the call, so a caller must not touch it
        // after a false return.
        if (suspended) {
            delete action;
            return false;
        }
        // A refused push returns before the captions are written, so they keep their earlier text.
        if (!sceneStack.push(action)) return false;
        undoCaption = sceneStack.undoName();
        redoCaption = QString();
        return true;
    }
    void clearSceneUndo() override {
        sceneStack.clear();
        undoCaption = QString(), redoCaption = QString();
    }
    bool undoSuspended() const override { return suspended != 0; }

    // ---- Cameras: a smooth change on the camera stack from the active camera's frame.
    void moveCameraTo(const CameraView& view, const CameraParams& params, double seconds) override {
        CameraView from{};
        // The active camera's frame is copied before redo can move it, so the change has its true
        // starting point. Without a camera the start transform stays all zeros.
        if (CameraState* c = camera()) std::memcpy(from.transform, c->frame, sizeof from.transform);
        from.renderWidth = from.renderHeight = 0, from.cameraType = -1, from.savedCamera = -1;
        auto* action = new SmoothChangeCameraAction(from, currentParams, view, params, seconds, this, 0);
        // The change is carried out here and then pushed, because the stack keeps actions that
        // were already executed.
        action->redo();
        cameraStack.push(action);
        // std::to_string prints a double with six decimals, so a move to saved camera 2 in one
        // second reads "move camera 2 1.000000"; expected lines must be spelled that way.
        calls.push_back("move camera " + std::to_string(view.savedCamera) + " " + std::to_string(seconds));
    }
    // ---- Navigation: a finished move on the camera stack; field-of-view changes kept as text.
    void recordMouseCameraMove(const CameraTransform& saved, float savedRoll) override {
        SmoothChangeCameraAction* action =
            finishedCameraMoveAction(core, saved, savedRoll, float(orthoWidth), this);
        // Null means there is no move to record. An action that does come back belongs to this
        // method until it is pushed, which is why the suspended branch deletes it.
        if (!action) return;
        if (suspended) {
            delete action;
            return;
        }
        cameraStack.push(action);
    }
    void setPropertyWithUndo(const char* name, double value) override {
        calls.push_back(std::string("property ") + name + " " + std::to_string(value));
    }
    double cameraTransitionTime() const override { return transitionTime; }
    double renderMetersScale() const override { return metersScale; }
    double cameraOrthoWidth() const override { return orthoWidth; }
    QSize userRenderSize() const override { return renderSize; }

    void setCameraTransition(SmoothChangeCameraAction*, CameraTransitionStep) override {}
    // Each of the twelve floats goes in a straight line between the two views: from 0 to 10, an
    // eased value of 0.25 gives 2.5. Without a camera the frame step is skipped.
    void applyCameraTransitionStep(const CameraView& a, const CameraParams&, const CameraView& b,
                                   const CameraParams& bp, double eased) override {
        if (CameraState* c = camera()) {
            float* f = &c->frame[0][0];
            for (int i = 0; i < 12; ++i)
                f[i] = float(a.transform[i] + (b.transform[i] - a.transform[i]) * eased);
            c->changed = 1;
        }
        // The parameters are not blended. They switch as a whole when the change reaches its end,
        // with or without a camera, and the next moveCameraTo starts from them.
        if (eased >= 1) std::memcpy(&currentParams, &bp, sizeof bp);
    }
    void syncCamProps(bool) override {}
    void forgetCameraTransition(SmoothChangeCameraAction*) override {}

    // ---- Objects
    ObjectRecordTable& objectRecords() override { return records; }
    // The line is kept even without a core; with one, the scene's own parent selection runs, so a
    // test can check the resulting selection.
    void onSelectParents() override {
        calls.push_back("select parents");
        if (core) core->scene()->edits().selectParents();
    }
    void updateManipulator(int32_t handle) override {
        calls.push_back("manipulator " + std::to_string(handle));
    }
    // Only the counts are kept: one object deselected and two selected read "selection -1 +2".
    // Which objects they were has to be read from the scene.
    void onSelectionChanged(const TsUtils::Table<int32_t>& deselected,
                            const TsUtils::Table<int32_t>& selected) override {
        calls.push_back("selection -" + std::to_string(deselected.count()) + " +" +
                        std::to_string(selected.count()));
    }
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override {
        markIds(ids, ObjectRecord::kTransformChanged);
        calls.push_back("moved");
    }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override {
        markIds(ids, ObjectRecord::kPivotChanged);
        calls.push_back("pivots moved");
    }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        markIds(ids, ObjectRecord::kVisibilityChanged);
        calls.push_back(std::string("visibility ") + (visible ? "1" : "0"));
    }
    void onMaterialsApplied(const TsUtils::Table<int32_t>& ids, const TsUtils::Table<int32_t>& materials,
                            const TsUtils::Table<MaterialAssignmentRecord>& newRecords) override {
        for (int32_t i = 0; i < ids.count(); ++i) {
            ObjectRecord& r = records[ids[i]];
            // A single material goes to every object, otherwise they pair up by position: for
            // objects 4, 5 and 6, {2} gives each of them 2, while {2, 3, 2} gives 5 the 3. So
            // materials must hold one entry or as many as ids, and newRecords as many as ids.
            r.directMaterial = materials[materials.count() == 1 ? 0 : i];
            r.subtreeMaterial = newRecords[i].subtreeMaterial;
            // Unlike markIds, which only adds marks, this also clears the mark when the record is
            // not modified, so undoing an assignment can take it back.
            r.flags = newRecords[i].modified ? (r.flags | ObjectRecord::kMaterialChanged)
                                             : (r.flags & ~ObjectRecord::kMaterialChanged);
        }
        calls.push_back("materials " + std::to_string(ids.count()));
    }
    void updateGizmoTransform() override { calls.push_back("gizmo"); }
    void recordObjectTransforms(const TsUtils::Table<int32_t>*, const Transform&, int32_t phase) override {
        calls.push_back("record transforms " + std::to_string(phase));
    }
    void recordPivotChange(const TsUtils::Table<int32_t>*, const float delta[3]) override {
        char text[80];
        std::snprintf(text, sizeof text, "record pivots %g %g %g", delta[0], delta[1], delta[2]);
        calls.push_back(text);
    }

    int32_t currentTool() const override { return currentToolValue; }
    void setCurrentTool(int32_t tool) override { currentToolValue = tool; }
    void deleteAstrelMaterials(const std::set<int32_t>& ids) override {
        calls.push_back("delete astrel " + std::to_string(ids.size()));
    }

    // ---- Scene states
    int32_t sceneStateCount() const override { return stateCount; }
    void selectSceneState(int32_t index) override {
        selectedState = index;
        calls.push_back("state " + std::to_string(index));
    }

    // ---- Windows
    int showMessageBox(const QString& title, const QString& text, int buttons, int kind) override {
        (void)text, (void)buttons, (void)kind;
        // Titles go to boxes and not to calls, so has() does not find them.
        boxes.push_back(title.toStdString());
        // Without a queued answer a box counts as closed and returns Cancel. A test that wants
        // another answer queues one for each box, in the order they appear.
        if (answers.empty()) return kEditingCancel;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        calls.push_back("status " + text.toStdString() + " " + std::to_string(timeoutMs));
    }
    void activateMainWindow() override { calls.push_back("activate"); }
    // insertCameraCard is not overridden and its default forwards here, so a card put back leaves
    // the same "card" line as a new one, without its position. moveCameraCard keeps its empty
    // default and leaves no line.
    void addCameraCard(CameraConfig* cam, int32_t group) override {
        calls.push_back("card " + cam->objectName().toStdString() + " " + std::to_string(group));
    }
    void setCurrentCameraCard(CameraConfig* cam) override {
        calls.push_back("current card " + cam->objectName().toStdString());
    }
    void removeCameraCard(CameraConfig* cam) override {
        calls.push_back("remove card " + cam->objectName().toStdString());
    }
    // A position outside groupStates answers -1, the same as a group without a linked state, so a
    // test fills in only the groups it needs.
    int32_t cameraGroupSceneState(int32_t group) const override {
        return group >= 0 && group < int32_t(groupStates.size()) ? groupStates[size_t(group)] : -1;
    }
    void stopCameraRecording() override { calls.push_back("stop recording"); }
    void cameraRenamed(CameraConfig* cam) override {
        calls.push_back("renamed " + cam->objectName().toStdString());
    }
    void showLightType(int32_t type) override { calls.push_back("light type " + std::to_string(type)); }
    void updateTransformPanel() override { calls.push_back("transform panel"); }
    void addObjectTreeItems(int32_t id, int32_t count) override {
        calls.push_back("tree items " + std::to_string(id) + " " + std::to_string(count));
    }
    void rebuildLightPanels() override { calls.push_back("light panels"); }
    QString chooseIesFile() override {
        calls.push_back("choose ies file");
        return iesFile;
    }
    QString iesFile;  // the answer to the IES profile question
    // Assignment replaces whatever the caller's list held; it does not append.
    void sceneMaterials(std::vector<BrowserMaterial>& out) override { out = materials; }
    void clearMaterialBrowser() override { calls.push_back("clear browser"); }
    // The contents are stored whole in browser for a test to inspect, and no line is added to
    // calls.
    void fillMaterialBrowser(const MaterialBrowserContents& contents) override { browser = contents; }

    bool has(const std::string& line) const {
        for (const std::string& c : calls)
            if (c == line) return true;
        return false;
    }

    TamiroCore* core;
    UndoStack sceneStack{50};
    UndoStack cameraStack{100};
    // Any nonzero value suspends recording.
    int suspended = 0;
    QString undoCaption, redoCaption;
    CameraParams currentParams{};
    double transitionTime = 1.0, metersScale = 1.0, orthoWidth = 1000.0;
    QSize renderSize{1280, 720};
    ObjectRecordTable records;
    int32_t stateCount = 0, selectedState = -1;
    int32_t currentToolValue = 0;
    std::vector<int32_t> groupStates;
    std::vector<BrowserMaterial> materials;
    MaterialBrowserContents browser;
    std::deque<int> answers;
    std::vector<std::string> boxes;
    std::vector<std::string> calls;

private:
    // Looked up on each call, so it follows a change of the active camera. Null without a core, a
    // scene or an active camera, and callers must check for that.
    CameraState* camera() const {
        return core && core->scene() ? core->scene()->activeCameraState() : nullptr;
    }
    // Null ids mean the scene's selection at the time of the call, so marks land on what is
    // selected then; without a core the list stays empty and nothing is marked. The bits are or-ed
    // in, so an object moved and then given a new pivot carries both marks.
    void markIds(const TsUtils::Table<int32_t>* ids, uint32_t bits) {
        TsUtils::Table<int32_t> selected{100};
        if (!ids && core) core->scene()->selection().getIds(selected);
        const TsUtils::Table<int32_t>& list = ids ? *ids : selected;
        for (int32_t id : list) records[id].flags |= bits;
    }
};

}  // namespace nebx::testing
