// What the editing controller needs of the application: the property objects, the main window,
// the renderer's core and the camera controller; the state that keeps edits from being recorded
// (a loading scene, a replayed scene-changes file); the scene states the edits are recorded into;
// the scene-changes records of deleted objects and of the scene file's materials; and the
// asset-library import. The application implements it; the controller reaches nothing else of it.
#pragma once

#include <QSize>
#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class SceneProps;

namespace nebx {
class AnimationGroup;
class ObjectChangeRecorder;
class SceneStateHost;
class SceneStateManager;
class SubStateStore;
class TableOfModifiedMaterialAssignment;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class CameraController;
class RendererCore;
class TamiroTelemetry;
struct AstrelImportUserParameters;
struct ImportState;

class EditingControllerHost : public AppHoldings {
public:
    // ---- What the application holds besides its AppHoldings.
    virtual CameraController& cameraController() = 0;
    // The object the saved cameras are children of.
    virtual QObject& cameraOwner() = 0;
    // The render size the user asked for.
    virtual QSize requestedResolution() const = 0;
    virtual ImportState& imports() = 0;
    // The usage record the editing commands mark their features in.
    virtual TamiroTelemetry& telemetry() = 0;
    // The timeline's camera track; null without one.
    virtual nebx::AnimationGroup* cameraTrack() { return nullptr; }

    // ---- The application's state
    virtual bool loadingScene() const = 0;
    // A scene-changes file is replayed: what it moves is not the user's to undo.
    virtual bool replayingSceneChanges() const = 0;

    // ---- The scene states the edits are recorded into
    virtual nebx::SceneStateManager& sceneStates() = 0;
    // Null once the scene states are gone (shutdown).
    virtual nebx::SceneStateHost* sceneStateHost() = 0;
    virtual void selectSceneState(int index) = 0;
    // Null while a scene or a scene-changes file loads.
    virtual nebx::SubStateStore* recordingSubStateStore() = 0;
    virtual nebx::ObjectChangeRecorder& objectChangeRecorder() = 0;
    // The per-object marks (ids null: the selection), and objects shown or hidden.
    virtual void markObjectsMoved(const TsUtils::Table<int32_t>* ids) = 0;
    virtual void markPivotsMoved(const TsUtils::Table<int32_t>* ids) = 0;
    virtual void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) = 0;

    // ---- The scene-changes records
    // The object's path kept for the file before a user's deletion.
    virtual void noteDeletedObject(int object) = 0;
    // The materials the object tree's records start with, as the scene file gave them.
    virtual void noteSceneFileMaterials(int id) = 0;
    virtual void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) = 0;

    // ---- The asset library: a request imported as the library's own are.
    virtual void importAstrelPackage(const AstrelImportUserParameters& request) = 0;
};

}  // namespace kestrix
