// What the main window reaches of the application: the adapter behind AppWindowHost.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/core_camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/selection.h"
// clang-format on
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <mutex>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/sun_keys.h"
#include "src/app/app_controllers.h"
#include "src/app/app_window_host.h"
#include "src/app/asset_library_controller.h"
#include "src/app/asset_library_host.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/grid_overlay_settings.h"
#include "src/app/import_files.h"
#include "src/app/live_link_controller.h"
#include "src/app/live_link_host.h"
#include "src/app/mouse3d_link.h"
#include "src/app/mouse3d_link_host.h"
#include "src/app/native_paths.h"
#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"
#include "src/app/preference_wiring.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_states_controller.h"
#include "src/app/scene_states_controller_host.h"
#include "src/app/shortcut_keys.h"
#include "src/app/shortcut_keys_host.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/timeline_controller.h"
#include "src/app/timeline_controller_host.h"
#include "src/app/usage_wiring.h"
#include "src/app/usage_wiring_host.h"
#include "src/app/video_capture.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

class AppControllers::AppWindowAdapter final : public AppWindowHost {
public:
    explicit AppWindowAdapter(TamiroApp& app)
        : AppWindowHost(app.commandShortcuts().inForce, app.commandShortcuts().defaults, m_gridOverlay),
          m_app(app) {}

    // ---- AppFileCommands
    void onFileNew() override { m_app.onFileNew(); }
    void onFileOpen(QString fileName) override { m_app.onFileOpen(fileName); }
    bool onFileOpenConfig(const QString& fileName, bool loadMainScene) override {
        return m_app.onFileOpenConfig(fileName, loadMainScene);
    }
    bool onFileSaveConfig() override { return m_app.onFileSaveConfig(); }
    bool onFileSaveConfigAs(const QString& fileName) override { return m_app.onFileSaveConfigAs(fileName); }
    void onFileImport(const std::string& filepath, Qt::KeyboardModifiers mods, bool dragDropImport) override {
        m_app.onFileImport(filepath, mods, dragDropImport);
    }
    void onFileReloadScene() override { m_app.onFileReloadScene(); }
    void onFileOpenLocation() override { m_app.onFileOpenLocation(); }
    bool onFileSaveImage(const QString& fileName, QString* failure) override {
        return m_app.sceneFiles().onFileSaveImage(fileName, failure);
    }
    bool onFileSaveImageInDir(QString* file, QString* failure) override {
        return m_app.sceneFiles().onFileSaveImageInDir(file, failure);
    }
    void onFileAbortSnapshot() override { m_app.onFileAbortSnapshot(); }
    void onFileAbortSnapshotAndSave() override { m_app.onFileAbortSnapshotAndSave(); }
    bool stopFinalRenderToQuit() override { return m_app.sceneFiles().stopFinalRenderToQuit(); }
    void onFileCancelSnapshotOrSequenceDialog() override { m_app.onFileCancelSnapshotOrSequenceDialog(); }
    bool saveDefaultConfig() override { return m_app.sceneFiles().saveDefaultConfig(); }
    bool acceptDroppedFile(const std::string& path, bool allowImages) override {
        return m_app.m_controllers->sceneFiles.acceptDroppedFile(path, allowImages);
    }

    // ---- AppEditingCommands
    void pushUndoAction(nebx::Action* action, bool camera) override {
        m_app.editing().pushUndoAction(action, camera);
    }
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) override {
        return m_app.editing().setPropertyWithUndo(name, value, camera);
    }
    void onEditUndo(bool camera) override { m_app.onEditUndo(camera); }
    void onEditRedo(bool camera) override { m_app.onEditRedo(camera); }
    bool sceneHasUnsavedChanges() const override { return m_app.editing().sceneUndoStack().isModified(); }
    void onObjectsNew(nebx::ObjectType type, nebx::LightType lightType, bool discLight) override {
        m_app.onObjectsNew(type, lightType, discLight);
    }
    void onObjectsDelete(nebx::MovableUID object, bool withChildren, bool isUserAction) override {
        m_app.onObjectsDelete(object, withChildren, isUserAction);
    }
    void onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                   TsUtils::Table<nebx::MovableUID>& deselected) override {
        m_app.onObjectsSelectionChanged(selected, deselected);
    }
    void onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) override {
        m_app.onObjectsToggleVisibility(objects, visible);
    }
    void onSelectParents() override { m_app.onSelectParents(); }
    bool visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id,
                         bool onlyExisting) override {
        return m_app.editing().visitObjectTree(before, after, id, onlyExisting);
    }
    void leavePlacingTool() override { m_app.editing().leavePlacingTool(); }
    void setPickTarget(QWidget* target) override { m_app.editing().setPickTarget(target); }
    QObject* pickTarget() const override { return m_app.editing().pickTarget(); }
    const ManipulatorValues& manipulator() const override { return m_app.editing().manipulator(); }
    void beginManipulatorEdit() override { m_app.editing().beginManipulatorEdit(); }
    void commitManipulatorEdit(bool pivot) override { m_app.editing().commitManipulatorEdit(pivot); }
    void applyPanelTransform(const float translation[3], const float rotationDeg[3], const float scale[3],
                             const float pivot[3]) override {
        m_app.editing().applyPanelTransform(translation, rotationDeg, scale, pivot);
    }
    void setSelectionPivots(const float v[3], bool offsetMode, bool world) override {
        m_app.editing().movePivots(v, offsetMode, world);
    }
    void refreshTransformPanel(int component) override { m_app.editing().refreshTransformPanel(component); }
    nebx::SceneStateManager& sceneStates() const override {
        return m_app.m_controllers->sceneStates->manager();
    }
    nebx::SceneStateHost& sceneStateHost() const override { return m_app.sceneStatesController(); }
    nebx::Action* createSceneStateWithUndo(const QString& name, int index, bool push) override {
        return m_app.editing().createSceneStateWithUndo(name, index, push);
    }
    void onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled) override {
        m_app.onSunGeoAnimationToggled(sunUid, enabled);
    }
    void onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe) override {
        m_app.onSunGeoAnimationUpdated(sunUid, startKeyframe);
    }
    PropertyUILinksManager& propertyLinks() const override { return m_app.propertyLinks(); }

    // ---- AppCameraCommands
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        nebx::CameraConfig* camera =
            m_app.m_controllers->editing.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
        if (camera) noteTimelineEdited();
        return camera;
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.m_controllers->editing.findCameraConfig(name);
    }
    QStringList cameraConfigNames() override { return m_app.m_controllers->editing.cameraConfigNames(); }
    QVector<nebx::CameraConfig*>& cameraConfigs() override { return m_app.editing().cameraConfigs(); }
    nebx::SavedCameraCommands& savedCameraCommands() override {
        return m_app.editing().savedCameraCommands();
    }
    void onCamLoad(nebx::CameraConfig* cam, bool instantly) override { m_app.onCamLoad(cam, instantly); }
    // The window's edits are steps of the history; the cameras of an emptied panel go for good.
    nebx::CameraConfig* newCameraFromView() override { return m_app.editing().newCameraFromView(); }
    void onCamOverwrite(nebx::CameraConfig* cam) override { m_app.editing().overwriteCamera(cam); }
    void onCamDelete(nebx::CameraConfig* cam) override { m_app.editing().deleteCamera(cam); }
    void deleteCameraWithGroup(nebx::CameraConfig* cam) override {
        m_app.onCamDelete(cam);
        noteTimelineEdited();
    }
    void cameraCardMoved(nebx::CameraConfig* cam, int group, const nebx::CameraConfig* reference,
                         bool above) override {
        m_app.editing().cameraCardMoved(cam, group, reference, above);
    }
    void cameraGroupMade(int group) override { m_app.editing().savedCameraCommands().groupMade(group); }
    void cameraGroupRenamed(int group, const QString& before) override {
        m_app.editing().savedCameraCommands().groupRenamed(group, before);
    }
    bool deleteCameraGroup(int group, bool keepCameras) override {
        return m_app.editing().savedCameraCommands().deleteGroup(group, keepCameras);
    }
    void onCamRename(nebx::CameraConfig* cam, QString newName) override {
        m_app.editing().renameCamera(cam, newName);
    }
    CameraController& cameraController() override { return m_app.cameraController(); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.renderSettings().navigationController();
    }
    void onFlipUpAxis() override { m_app.onFlipUpAxis(); }
    void onFrameView() override { m_app.onFrameView(); }
    void onRecordWalkthrough(bool checked) override {
        m_app.onRecordWalkthrough(checked);
        noteTimelineEdited();
    }
    nebx::AppTimeline& timeline() const override { return m_app.timelineController().timeline(); }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return m_app.timelineController().createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from,
                                                            nebx::CameraAnimation* to) override {
        return m_app.timelineController().createCameraTransition(from, to);
    }
    nebx::NullAnimation* createNullAnimation() override {
        return m_app.timelineController().createNullAnimation();
    }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
    void noteTimelineEdited() override { m_app.editing().sceneUndoStack().forgetSavedState(); }
    void onTimelineResolutionChange(int width, int height, bool fromConfig) override {
        m_app.onTimelineResolutionChange(width, height, fromConfig);
    }

    // ---- AppMaterialCommands
    void onMaterialSelectBy(nebx::Material* material) override { m_app.onMaterialSelectBy(material); }
    void onMaterialAssignToSelection(nebx::Material* material, bool withChildren) override {
        m_app.onMaterialAssignToSelection(material, withChildren);
    }
    void onMaterialDeleteUnusedAstrel() override { m_app.onMaterialDeleteUnusedAstrel(); }
    void showDuplicateMaterialNameWarning() override { m_app.showDuplicateMaterialNameWarning(); }
    nebx::MaterialEx* selectedObjectMaterial() override { return m_app.editing().selectedObjectMaterial(); }
    void importDroppedAstrelAsset(const QByteArray& text) override {
        m_app.editing().importDroppedAstrelAsset(text);
    }
    bool isAstrelMaterialPackage(const QString& packageId) override {
        return m_app.assetLibrary().isMaterialPackage(packageId);
    }
    bool beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters) override {
        return m_app.sceneFiles().beginAstrelMaterialDrag(parameters);
    }
    void dropAstrelAsset(const std::string& text) override { m_app.sceneFiles().dropAstrelAsset(text); }
    AstrelClient& astrelClient() override { return m_app.assetLibrary().client(); }
    void onAstrelBrowser(Qt::DockWidgetArea area) override { m_app.onAstrelBrowser(area); }
    ImportState& imports() override { return m_app.m_controllers->sceneFiles.imports(); }

    // ---- AppSettingsCommands
    void resetShortcutsToDefaults() override { m_app.commandShortcuts().resetToDefaults(); }
    void onNavigationPresetChanged(int value) override { m_app.onNavigationPresetChanged(value); }
    AppProps* appProps() const override { return m_app.appProps(); }
    SceneProps* sceneProps() const override { return m_app.sceneProps(); }
    TsUtils::Table<int32_t>& deviceSelection() override { return m_app.deviceSelection(); }
    void onDeviceSelection(const QVector<int>& newSelection) override {
        m_app.onDeviceSelection(newSelection);
    }
    ApplicationLogSink& log() override { return m_app.log(); }
    TamiroTelemetry& telemetry() override { return m_app.telemetry(); }
    bool usageStatisticsEnabled() const override { return m_app.telemetry().optIn; }
    UpdateChecker* updateChecker() const override { return m_app.updateChecker(); }
    void onStartLiveLinkServer() override { m_app.onStartLiveLinkServer(); }
    void onStopLiveLinkServer() override { m_app.onStopLiveLinkServer(); }
    void onChangeLiveLinkPort() override { m_app.onChangeLiveLinkPort(); }
    void connectLiveLinkToggled(QObject* receiver,
                                std::function<void(const LiveLinkInfo&)> handler) override {
        QObject::connect(&m_app, &TamiroApp::liveLinkToggled, receiver, std::move(handler));
    }

    // ---- AppViewportCommands
    PresentationRenderer* renderer() const override { return m_app.renderer(); }
    RendererCore* core() const override { return m_app.core(); }
    AppMainWindow* mainWindow() const override { return m_app.mainWindow(); }
    QScreen* mainWindowScreen() const override { return m_app.mainWindowScreen(); }
    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    void setViewportSize(int width, int height) override {
        m_app.renderSettings().setViewportSize(width, height);
    }
    void onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                            const nebx::DenoiserMode* denoiserMode) override {
        m_app.onResolutionChange(width, height, offline, elementFlags, numMattes, denoiserMode);
    }
    void onResolutionFilterChanged(ResolutionFilter value) override {
        m_app.onResolutionFilterChanged(value);
    }
    uint32_t pauseFlags() const override { return m_app.pauseFlags(); }
    void onPauseRender(uint newPauseFlags) override { m_app.onPauseRender(newPauseFlags); }
    bool finalRenderRuns() const override { return m_app.finalRenderRuns(); }
    void onViewportKeyEvent(QKeyEvent* event) override { m_app.cameraController().onViewportKeyEvent(event); }
    void onViewportMouseEvent(QMouseEvent* event) override {
        m_app.cameraController().onViewportMouseEvent(event);
    }
    void onViewportWheelEvent(QWheelEvent* event) override {
        m_app.cameraController().onViewportWheelEvent(event);
    }
    void beginViewportHover() override { m_app.sceneFiles().beginViewportHover(); }
    void endViewportHover(bool dropped) override { m_app.sceneFiles().endViewportHover(dropped); }
    void setOverlayShown(bool shown) override { m_app.setOverlayShown(shown); }
    bool overlayShown() const override { return m_app.overlayShown(); }
    // Hands the settings to the renderer (nothing without a core).
    void applyGridOverlay() override {
        if (!m_app.m_core) return;
        m_app.m_core->setGridOverlay(gridOverlay.enabled, gridOverlay.type, gridOverlay.flipHorizontally,
                                     gridOverlay.flipVertically, gridOverlay.color, gridOverlay.lineWidth);
    }
    bool startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) override {
        return m_app.startEncoding(useEngineResolution, fileName, generateFilename);
    }
    void endEncoding() override { m_app.endEncoding(); }
    void onStartedBatchSize(int batchSize) override { m_app.onStartedBatchSize(batchSize); }

    // ---- AppWindowHost
    QObject& connectionContext() override { return m_app; }
    TamiroApp* application() override { return &m_app; }

private:
    TamiroApp& m_app;
    // What the viewport's composition guide shows; the window's panel writes it through the
    // base's reference, which only binds it during construction.
    GridOverlaySettings m_gridOverlay;
};

AppWindowHost& AppControllers::window(TamiroApp& app) {
    if (!windowHost) windowHost = std::make_unique<AppWindowAdapter>(app);
    return *windowHost;
}

}  // namespace kestrix
