// What the window's scene panels need of the application's editing: the undo histories, the
// object commands and the selection, the transform panel's manipulator, the scene states, the
// sun keys and the links of the property editors. Part of AppWindowHost (app_window_host.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>

#include "sdkutils/base/table.h"

class QObject;
class QWidget;

namespace nebx {
class Action;
class SceneStateHost;
class SceneStateManager;
using MovableUID = int32_t;
// A NewObjectType (object_commands.h) and the light kind to place, as the interface passes them.
using ObjectType = int32_t;
using LightType = int32_t;
}  // namespace nebx

namespace kestrix {

class PropertyUILinksManager;
struct ManipulatorValues;

class AppEditingCommands {
public:
    using ObjectVisitor = std::function<bool(int32_t id)>;

    virtual ~AppEditingCommands() = default;

    // ---- Undo
    // Takes ownership and records the action on the camera history (camera true) or the scene
    // history; destroyed instead while undo is suspended.
    virtual void pushUndoAction(nebx::Action* action, bool camera = false) = 0;
    // Merged into the newest entry of the chosen history when that continues it, else recorded.
    // False (nothing recorded) when the property refuses the value.
    virtual bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) = 0;
    virtual void onEditUndo(bool camera = false) = 0;
    virtual void onEditRedo(bool camera = false) = 0;
    // The scene differs from its last save (camera moves alone do not count).
    virtual bool sceneHasUnsavedChanges() const = 0;

    // ---- Objects and the selection
    virtual void onObjectsNew(nebx::ObjectType type, nebx::LightType lightType = 0,
                              bool discLight = false) = 0;
    virtual void onObjectsDelete(nebx::MovableUID object, bool withChildren, bool isUserAction) = 0;
    virtual void onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                           TsUtils::Table<nebx::MovableUID>& deselected) = 0;
    // objects null: the selection.
    virtual void onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) = 0;
    // The parents of the selected objects become the selection.
    virtual void onSelectParents() = 0;
    // Depth first through the scene graph's children from id (-1: the root); the last visitor
    // result.
    virtual bool visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id,
                                 bool onlyExisting) = 0;
    // Leaves the light-placing or object-picking tool.
    virtual void leavePlacingTool() = 0;
    // The object list that viewport and object-tree picks go to (null ends picking), and the
    // current one.
    virtual void setPickTarget(QWidget* target) = 0;
    virtual QObject* pickTarget() const = 0;

    // ---- The transform panel
    virtual const ManipulatorValues& manipulator() const = 0;
    // An edit of the panel starts from the values shown now; its commit records it as one step.
    virtual void beginManipulatorEdit() = 0;
    virtual void commitManipulatorEdit(bool pivot) = 0;
    virtual void applyPanelTransform(const float translation[3], const float rotationDeg[3],
                                     const float scale[3], const float pivot[3]) = 0;
    virtual void setSelectionPivots(const float v[3], bool offsetMode, bool world) = 0;
    virtual void refreshTransformPanel(int component) = 0;

    // ---- Scene states and sun keys
    virtual nebx::SceneStateManager& sceneStates() const = 0;
    virtual nebx::SceneStateHost& sceneStateHost() const = 0;
    // A scene state made and, with push, recorded on the scene history (null then); without it
    // the executed action goes to the caller. Null without a container.
    virtual nebx::Action* createSceneStateWithUndo(const QString& name, int index, bool push) = 0;
    virtual void onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled) = 0;
    virtual void onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe) = 0;

    // The one binding of renderer properties to editor widgets.
    virtual PropertyUILinksManager& propertyLinks() const = 0;
};

}  // namespace kestrix
