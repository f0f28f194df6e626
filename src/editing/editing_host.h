// What the editing commands (saved cameras, object and material commands, panel refreshes,
// gizmo edits and light placement) need of the application that owns them: its undo
// histories, its camera changes, its per-object records and selection flows, its settings, and
// the main window's panels. The panel calls do nothing by default (a window without panels).
// It is also what the viewport navigation needs, so the application implements one host.
#pragma once

#include <QSize>
#include <QString>
#include <QVector>
#include <cstdint>
#include <set>
#include <vector>

#include "src/animation/navigation_host.h"
#include "src/editing/object_actions.h"

namespace nebx {

class Action;
class AnimationGroup;
class CameraConfig;
class ObjectRecordTable;
struct CameraParams;
struct CameraView;

// Message-box buttons, as Qt numbers them.
enum EditingButton : int {
    kEditingOk = 0x400,
    kEditingSaveAll = 0x1000,
    kEditingYes = 0x4000,
    kEditingNo = 0x10000,
    kEditingCancel = 0x400000
};
// Message-box kinds: 2 warning, 4 question.
enum EditingMessageKind : int { kEditingWarning = 2, kEditingQuestion = 4 };

// One material the material browser lists, with its category (material type).
struct BrowserMaterial {
    int32_t material = -1;
    int32_t category = 0;
};
// The browser's list in order and how many materials each category 0 to 27 holds.
struct MaterialBrowserContents {
    static constexpr int32_t kCategories = 28;
    std::vector<BrowserMaterial> materials;
    int32_t categoryCounts[kCategories] = {};
};

// A camera group of the panel as the history puts it back: its cameras go in after it.
struct CameraGroupState {
    QString name;
    int32_t sceneState = -1;  // linked in its header, -1 none
    bool expanded = true;
};

class EditingHost : public ObjectEditHost, public NavigationHost {
public:
    // ---- Undo
    // Records an executed action on the scene stack: destroyed instead while undo is suspended
    // or when it changed nothing; otherwise pushed, and the Undo caption shows its name (" "
    // for none) with an empty Redo caption. True when it was recorded.
    virtual bool pushUndoAction(Action* action) = 0;
    // Empties the scene stack; both captions become empty, so Undo is disabled.
    virtual void clearSceneUndo() = 0;
    virtual bool undoSuspended() const = 0;

    // ---- Cameras
    // Moves the view to a saved camera's view through a recorded smooth camera change lasting
    // seconds (0: at once).
    virtual void moveCameraTo(const CameraView& view, const CameraParams& params, double seconds) = 0;
    // Preferences and scene properties the camera commands read.
    virtual double cameraTransitionTime() const { return 1.0; }
    virtual double renderMetersScale() const = 0;
    virtual double cameraOrthoWidth() const = 0;
    // The render size the user chose.
    virtual QSize userRenderSize() const { return QSize(1280, 720); }

    // ---- Objects
    virtual ObjectRecordTable& objectRecords() = 0;
    // Replaces the selection by the selected objects' parents.
    virtual void onSelectParents() = 0;
    // Places the manipulator again for the active handle.
    virtual void updateManipulator(int32_t handle) = 0;

    // The application's current tool (AppProps currentTool); setting it announces the change.
    virtual int32_t currentTool() const { return 0; }
    virtual void setCurrentTool(int32_t tool) { (void)tool; }
    // Removes the asset-library materials of those material ids from the scene and refreshes
    // the application's material views.
    virtual void deleteAstrelMaterials(const std::set<int32_t>& materialIds) { (void)materialIds; }

    // ---- Scene states
    virtual int32_t sceneStateCount() const { return 0; }
    // Selects the state and refreshes the scene-state views.
    virtual void selectSceneState(int32_t index) { (void)index; }

    // ---- The main window. Never called in console mode for boxes.
    // A modal box; returns the button clicked (closing it answers Cancel).
    virtual int showMessageBox(const QString& title, const QString& text, int buttons, int kind) {
        (void)title, (void)text, (void)buttons, (void)kind;
        return kEditingCancel;
    }
    // 0 ms: until replaced.
    virtual void showStatusMessage(const QString& text, int timeoutMs) { (void)text, (void)timeoutMs; }
    virtual void activateMainWindow() {}
    // Camera panel: a card for the camera in its group (-1 ungrouped) made the current one;
    // the saved cameras in the panel's display order (the default keeps the order given).
    virtual void addCameraCard(CameraConfig* camera, int32_t group) { (void)camera, (void)group; }
    virtual void orderCamerasAsPanel(QVector<CameraConfig*>& cameras) { (void)cameras; }
    virtual void setCurrentCameraCard(CameraConfig* camera) { (void)camera; }
    virtual void removeCameraCard(CameraConfig* camera) { (void)camera; }
    // A card for a camera put back in the list: beside reference (above or below it) in the
    // list that holds it, else at the end of group `group` (-1 ungrouped); made the current one
    // when current.
    virtual void insertCameraCard(CameraConfig* camera, int32_t group, const CameraConfig* reference,
                                  bool above, bool current) {
        (void)reference, (void)above, (void)current;
        addCameraCard(camera, group);
    }
    // The camera's card moved there, as insertCameraCard places one.
    virtual void moveCameraCard(CameraConfig* camera, int32_t group, const CameraConfig* reference,
                                bool above) {
        (void)camera, (void)group, (void)reference, (void)above;
    }
    // The saved-camera index of the panel's current card, -1 none.
    virtual int32_t currentCameraCardIndex() const { return -1; }
    // The timeline's camera track, null without a timeline.
    virtual AnimationGroup* cameraTrack() { return nullptr; }
    // Camera panel groups by position: the state of group `group` (false for none); an empty
    // group made at that position (the later ones move one place down), or the group gone
    // (any camera still in it ungrouped); the group's header showing the name, made unique.
    virtual bool cameraGroupState(int32_t group, CameraGroupState& state) const {
        (void)group, (void)state;
        return false;
    }
    virtual void insertCameraGroup(int32_t group, const CameraGroupState& state) { (void)group, (void)state; }
    virtual void removeCameraGroup(int32_t group) { (void)group; }
    virtual void renameCameraGroup(int32_t group, const QString& name) { (void)group, (void)name; }
    // The scene state linked to the camera group, -1 none.
    virtual int32_t cameraGroupSceneState(int32_t group) const {
        (void)group;
        return -1;
    }
    // Switches the record action off, which stops walkthrough recording.
    virtual void stopCameraRecording() {}
    // The camera's animations follow its new name.
    virtual void cameraRenamed(CameraConfig* camera) { (void)camera; }
    // Light-type chooser (negative: a disc) without its signals; the transform panel; the
    // object tree panel's items for a subtree of count objects; the light panels.
    virtual void showLightType(int32_t type) { (void)type; }
    virtual void updateTransformPanel() {}
    virtual void addObjectTreeItems(int32_t id, int32_t count) { (void)id, (void)count; }
    virtual void rebuildLightPanels() {}
    // Material browser: the scene's live materials; emptying it; its new contents (it rebuilds
    // its view and filters and refreshes its selection state).
    virtual void sceneMaterials(std::vector<BrowserMaterial>& out) { (void)out; }
    virtual void clearMaterialBrowser() {}
    virtual void fillMaterialBrowser(const MaterialBrowserContents& contents) { (void)contents; }
    // The profile of a new IES light, asked of the user; empty when none was chosen.
    virtual QString chooseIesFile() { return QString(); }
};

}  // namespace nebx
