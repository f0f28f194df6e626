// EditingController: the application's edits. It owns the two undo histories (scene and camera)
// and records the executed edits on them, runs Undo, Redo and undo groups, holds the editing
// commands of src/editing (saved cameras, object and material commands, the scene panels, gizmo
// edits and light placement) and is their host, and keeps the selection's manipulator values
// with the transform panel's edits and the pick-into-list target. It reaches the application
// only through its host.
#pragma once

#include <Qt>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/app/host_part.h"
#include "src/app/manipulator_values.h"

class QObject;
class QWidget;

namespace nebx {
class Action;
class CameraConfig;
class CameraTransitionHost;
class MaterialEx;
class NavigationHost;
class ObjectEditHost;
class ObjectRecordTable;
class SavedCameraCommands;
class TamiroCore;
class UndoStack;
struct BrowserMaterial;
struct CameraTransform;
struct Transform;
enum SelectionMode : int32_t;
}  // namespace nebx

namespace kestrix {

class EditingControllerHost;

class EditingController : private HostPart<EditingControllerHost> {
public:
    explicit EditingController(EditingControllerHost& host);
    ~EditingController();

    // ---- The two histories, Undo and Redo, undo groups (edit_history.cpp)
    // The scene history: option, light, object and scene-state edits. The camera history:
    // navigation moves and view changes, 100 entries.
    nebx::UndoStack& sceneUndoStack() const { return *m_sceneUndo; }
    nebx::UndoStack& cameraUndoStack() const { return *m_cameraUndo; }
    nebx::UndoStack& undoStack(bool camera) const { return camera ? *m_cameraUndo : *m_sceneUndo; }
    // Takes ownership and records the action on the camera history (camera true) or the scene
    // history, then shows that history's captions; destroyed instead while undo is suspended.
    // It never merges.
    void pushUndoAction(nebx::Action* action, bool camera = false);
    // Takes ownership: the newest applied action absorbs it, or it is pushed.
    void pushOrMergeUndoAction(nebx::Action* action) { mergeOrPush(action, false); }
    // Offers the action to the newest entry of the history (destroyed when absorbed), else
    // records it there.
    void mergeOrPush(nebx::Action* action, bool camera);
    void onEditUndo(bool camera = false);
    void onEditRedo(bool camera = false);
    // The title is not kept.
    void onBeginUndoGroup(const QString& title);
    void onEndUndoGroup();
    bool undoGroupOpen() const { return m_undoGroupOpen; }
    // The action a closing group records (taken over; null clears it), and whether the close
    // runs it first.
    void setPendingGroupAction(nebx::Action* action, bool executeOnClose);
    // Once per rendered frame: a camera moved by the movement keys becomes one camera entry
    // per continuous move (moves within a second of each other join).
    void recordCameraMove();
    // A scene state made and, with push, recorded on the scene history (null then); without it
    // the action is returned, executed, to the caller, who owns it. Null without a container.
    nebx::Action* createSceneStateWithUndo(const QString& name, int index, bool push);
    // The shutdown frees both histories unread (their actions hold properties of the core).
    void dropHistories();
    // Raised while a scene or a scene-changes file loads: commands still edit but record nothing.
    int32_t undoSuspended = 0;

    // ---- The editing commands (editing_controller.cpp). Objects are object-tree indices,
    // materials the scene's material indices.
    struct Commands;
    // Made on first use, on the core of that moment.
    Commands& commands();
    const std::unique_ptr<Commands>& commandsPointer() const { return m_commands; }
    // The commands hold the core and the saved cameras: they go before the core.
    void dropCommands();
    // The editing commands and the navigation's host work on this core from now on (by
    // default the renderer's core of their first use).
    void useEditingCore(nebx::TamiroCore* core);
    // The core the editing commands, the appends and the 3D mouse work on.
    nebx::TamiroCore* editingCore();
    // The commands' host as the viewport navigation, the camera changes and the object actions
    // see it.
    nebx::NavigationHost& navigationHost();
    nebx::CameraTransitionHost& cameraTransitionHost();
    nebx::ObjectEditHost& objectEditHost();
    // A finished navigation move: one "Move Camera" entry on the camera history from the saved
    // frame and roll to the active camera, none when the frame is unchanged.
    void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll);
    // The scene property's undoable change: merged into the newest entry of the chosen history
    // when that continues it, else recorded. False (nothing recorded) when the property
    // refuses the value.
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera);

    // Saved cameras
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting);
    nebx::CameraConfig* findCameraConfig(const QString& name);
    QStringList cameraConfigNames();
    void uniqueCameraName(QString& name);
    // The saved cameras in the camera panel's order (the panel refills it after every change).
    QVector<nebx::CameraConfig*>& cameraConfigs();
    std::vector<nebx::CameraConfig*> savedCameras();
    void deleteSavedCameras();
    // The saved cameras with the thumbnail request and the recorded camera.
    nebx::SavedCameraCommands& savedCameraCommands();
    void onCamNew(nebx::CameraConfig* cam, bool tryToUpdateExistingCamera);
    // These record nothing. onCamLoad loads a camera for the panel, the viewport's keys and the
    // scene states; onCamDelete takes a deleted group's cameras; onCamOverwrite and onCamRename
    // serve only the application's slots of those names, reached through its meta-object.
    void onCamOverwrite(nebx::CameraConfig* cam);
    void onCamLoad(nebx::CameraConfig* cam, bool instantly);
    void onCamDelete(nebx::CameraConfig* cam);
    void onCamRename(nebx::CameraConfig* cam, QString newName);
    // The user's edits in the window, each one step of the scene history.
    nebx::CameraConfig* newCameraFromView();
    void overwriteCamera(nebx::CameraConfig* cam);
    void deleteCamera(nebx::CameraConfig* cam);
    void renameCamera(nebx::CameraConfig* cam, const QString& newName);
    void cameraCardMoved(nebx::CameraConfig* cam, int group, const nebx::CameraConfig* reference, bool above);
    // The active camera without roll and with a level view: one "Level Camera" step.
    void levelCamera();

    // Objects
    // The per-object records of the open scene.
    nebx::ObjectRecordTable& objectRecords();
    // objects null: the selection.
    void onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible);
    // One undoable selection step; applied but not recorded while undo is suspended.
    void onObjectsSelectionChanged(TsUtils::Table<int32_t>& objects, nebx::SelectionMode mode);
    void onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int mode);
    void onObjectsSelectionChanged(TsUtils::Table<int32_t>& selected, TsUtils::Table<int32_t>& deselected);
    void onObjectsNew(int32_t type, int32_t lightType, bool discLight);
    void onObjectsDelete(int32_t object, bool withChildren, bool isUserAction);
    // The object becomes the only selected one; nothing is recorded.
    void selectObjectWithoutUndo(int object);
    // The clone command: copies of the selection, selected, as one undo step; then the move tool.
    void cloneSelection();
    // Starts placing a new light of the type placed last; Shift+wheel while placing lights.
    void newLightOfLastType();
    void growPreviewLight(double steps);
    // Leaves the light-placing or object-picking tool.
    void leavePlacingTool();
    // Deletes the light that follows the cursor, if any.
    void cancelLightPlacement();
    // A placement drag in progress and the placing tool's last point belong to the scene that
    // closes.
    void forgetPlacement();
    void onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers);
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit);
    // The scene panels.
    void fillObjectTree(int id);
    void createLightsUI();
    void refreshMaterialBrowser();

    // Materials, as the material browser asks for them (duplicateName refuses the assignment
    // with the warning).
    void onMaterialSelectBy(int material);
    void onMaterialAssignToSelection(int material, bool withChildren, bool duplicateName = false);
    void onMaterialSelectBy(nebx::MaterialEx* material);
    void onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren);
    void onMaterialDeleteUnusedAstrel();
    // "Material assignment not allowed"; nothing in console mode.
    void showDuplicateMaterialNameWarning();
    // The material of the first selected object; null without one.
    nebx::MaterialEx* selectedObjectMaterial();
    // The open scene's materials in creation order, with their kinds.
    void collectSceneMaterials(std::vector<nebx::BrowserMaterial>& out);
    // An asset-library text dropped on the material list (UTF-8), imported as the asset
    // library's own requests are; a failure is shown.
    void importDroppedAstrelAsset(const QByteArray& text);
    // A material dragged over the viewport previews its assignment on the object under the
    // render pixel: Ctrl with its children, Alt on every object of that object's material. The
    // preview is replaced when the object or the modifiers change; only a drop records it.
    void previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers);

    // ---- Selection, picking and the manipulator; the transform panel (selection_edits.cpp)
    using ObjectVisitor = std::function<bool(int32_t id)>;
    // Depth first through the scene graph's children from id (-1: the root); limited to
    // existing objects, ids outside the object range are walked through but not visited. The
    // last visitor result (true for a node that is not visited).
    bool visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id,
                         bool onlyExisting);
    // The parents of the selected objects become the selection.
    void onSelectParents();
    // ORs mask into the records of the objects (null: the selected objects and their
    // descendants); ids out of range skipped.
    void markObjects(const TsUtils::Table<int32_t>* ids, uint32_t mask);
    // The list widget that receives picked objects (null: none); picking runs the pick tool.
    void setPickTarget(QWidget* target);
    QObject* pickTarget() const { return m_pickTarget.data(); }
    // The manipulator's values for the selection, for the component id (0 all, 1 to 7 position,
    // 8 to 12 rotation, 13 to 19 scale); the number of selected objects.
    int updateManipulator(int component);
    void refreshTransformPanel(int component);
    const ManipulatorValues& manipulator() const { return m_manipulator; }
    const ManipulatorBlock& manipulatorBlock() const { return m_manipulatorBlock; }
    // Pivots of the selected objects, one undo step for all. Without scaling v holds
    // bounding-box fractions (a component outside 0..1 keeps that axis); with scaling, factors
    // on the pivot's world position (world) or on its offset in the object.
    void movePivots(const float v[3], bool scaling, bool world);
    // The change that takes the selection from the manipulator's values to these (rotation in
    // degrees); false when the stored values give no invertible transform.
    bool computePanelDelta(const float translation[3], const float rotationDeg[3], const float scale[3],
                           nebx::Transform& delta) const;
    // Applies that change live and moves the pivots to the given position; the values become
    // the manipulator's.
    void applyPanelTransform(const float translation[3], const float rotationDeg[3], const float scale[3],
                             const float pivot[3]);
    // The components kind names (1 X, 2 Y, 3 Z, 4 XY, 5 XZ, 6 YZ, 7 to 19 all) take the new
    // values, except where they moved by less than 0.01.
    static void mergeAxisValues(float stored[3], const float values[3], int kind);
    // An edit of the panel starts from the values shown now; its commit records start to now as
    // one undo step (objects, or pivots), unless a scene-changes file or a scene is loading.
    void beginManipulatorEdit() { m_manipulatorStart = m_manipulator; }
    void commitManipulatorEdit(bool pivot);

private:
    // The renderer's core (null before start-up or for a core without scenes): the editing
    // commands' core unless another is given them.
    nebx::TamiroCore* rendererCore() const;
    // The main window's Undo and Redo entries of that history: kind 0 after a push (the redo
    // caption empty), 1 after an undo, 2 after a redo.
    void showUndoCaptions(int kind, bool camera);

    // ---- The histories and the undo group
    std::unique_ptr<nebx::UndoStack> m_sceneUndo;
    std::unique_ptr<nebx::UndoStack> m_cameraUndo;
    bool m_cameraMovedLastFrame = false;
    float m_cameraMoveStart[12] = {};
    bool m_undoGroupOpen = false;
    bool m_undoGroupExecute = false;
    nebx::Action* m_pendingGroupAction = nullptr;

    // ---- The editing commands, made on first use
    std::unique_ptr<Commands> m_commands;

    // ---- Picking into a list and the manipulator
    QPointer<QObject> m_pickTarget;
    bool m_pickTargetSet = false;
    int32_t m_toolBeforePicking = 0;
    ManipulatorValues m_manipulator;
    ManipulatorBlock m_manipulatorBlock;
    ManipulatorValues m_manipulatorStart;
};

}  // namespace kestrix
