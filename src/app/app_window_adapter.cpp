// The application as its main window's host: each method forwards to the application's own of
// the same name.
#include <QObject>

#include "src/app/app_window_host.h"
#include "src/app/tamiro_app.h"

namespace kestrix {

class TamiroApp::AppWindowAdapter final : public AppWindowHost {
public:
    explicit AppWindowAdapter(TamiroApp& app)
        : AppWindowHost(app.shortcutKeys, app.defaultShortcutKeys, app.gridOverlay), m_app(app) {}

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
    bool onFileSaveImage(const QString& fileName) override { return m_app.onFileSaveImage(fileName); }
    bool onFileSaveImageInDir() override { return m_app.onFileSaveImageInDir(); }
    void onFileAbortSnapshot() override { m_app.onFileAbortSnapshot(); }
    void onFileAbortSnapshotAndSave() override { m_app.onFileAbortSnapshotAndSave(); }
    void onFileCancelSnapshotOrSequenceDialog() override { m_app.onFileCancelSnapshotOrSequenceDialog(); }
    bool saveDefaultConfig() override { return m_app.saveDefaultConfig(); }
    bool acceptDroppedFile(const std::string& path, bool allowImages) override {
        return m_app.acceptDroppedFile(path, allowImages);
    }

    // ---- AppEditingCommands
    void pushUndoAction(nebx::Action* action, bool camera) override { m_app.pushUndoAction(action, camera); }
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) override {
        return m_app.setPropertyWithUndo(name, value, camera);
    }
    void onEditUndo(bool camera) override { m_app.onEditUndo(camera); }
    void onEditRedo(bool camera) override { m_app.onEditRedo(camera); }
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
        return m_app.visitObjectTree(before, after, id, onlyExisting);
    }
    void leavePlacingTool() override { m_app.leavePlacingTool(); }
    const ManipulatorValues& manipulator() const override { return m_app.manipulator(); }
    void beginManipulatorEdit() override { m_app.beginManipulatorEdit(); }
    void commitManipulatorEdit(bool pivot) override { m_app.commitManipulatorEdit(pivot); }
    void applyPanelTransform(const float translation[3], const float rotationDeg[3], const float scale[3],
                             const float pivot[3]) override {
        m_app.applyPanelTransform(translation, rotationDeg, scale, pivot);
    }
    void setSelectionPivots(const float v[3], bool offsetMode, bool world) override {
        m_app.setSelectionPivots(v, offsetMode, world);
    }
    void refreshTransformPanel(int component) override { m_app.refreshTransformPanel(component); }
    nebx::SceneStateManager& sceneStates() const override { return m_app.sceneStates(); }
    nebx::SceneStateHost& sceneStateHost() const override { return m_app.sceneStateHost(); }
    nebx::Action* createSceneStateWithUndo(const QString& name, int index, bool push) override {
        return m_app.createSceneStateWithUndo(name, index, push);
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
        return m_app.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.findCameraConfig(name);
    }
    QStringList cameraConfigNames() override { return m_app.cameraConfigNames(); }
    QVector<nebx::CameraConfig*>& cameraConfigs() override { return m_app.cameraConfigs(); }
    nebx::SavedCameraCommands& savedCameraCommands() override { return m_app.savedCameraCommands(); }
    void onCamLoad(nebx::CameraConfig* cam, bool instantly) override { m_app.onCamLoad(cam, instantly); }
    void onCamOverwrite(nebx::CameraConfig* cam) override { m_app.onCamOverwrite(cam); }
    void onCamDelete(nebx::CameraConfig* cam) override { m_app.onCamDelete(cam); }
    void onCamRename(nebx::CameraConfig* cam, QString newName) override { m_app.onCamRename(cam, newName); }
    CameraController& cameraController() override { return m_app.cameraController(); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.navigationController();
    }
    void onFlipUpAxis() override { m_app.onFlipUpAxis(); }
    void onFrameView() override { m_app.onFrameView(); }
    void onRecordWalkthrough(bool checked) override { m_app.onRecordWalkthrough(checked); }
    nebx::AppTimeline& timeline() const override { return m_app.timeline(); }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return m_app.createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from,
                                                            nebx::CameraAnimation* to) override {
        return m_app.createCameraTransition(from, to);
    }
    nebx::NullAnimation* createNullAnimation() override { return m_app.createNullAnimation(); }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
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
    nebx::MaterialEx* selectedObjectMaterial() override { return m_app.selectedObjectMaterial(); }
    void importDroppedAstrelAsset(const QByteArray& text) override { m_app.importDroppedAstrelAsset(text); }
    bool isAstrelMaterialPackage(const QString& packageId) override {
        return m_app.isAstrelMaterialPackage(packageId);
    }
    bool beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters) override {
        return m_app.beginAstrelMaterialDrag(parameters);
    }
    void dropAstrelAsset(const std::string& text) override { m_app.dropAstrelAsset(text); }
    AstrelClient& astrelClient() override { return m_app.astrelClient(); }
    void onAstrelBrowser(Qt::DockWidgetArea area) override { m_app.onAstrelBrowser(area); }
    ImportState& imports() override { return m_app.imports(); }

    // ---- AppSettingsCommands
    void resetShortcutsToDefaults() override { m_app.resetShortcutsToDefaults(); }
    void onNavigationPresetChanged(int value) override { m_app.onNavigationPresetChanged(value); }
    AppProps* appProps() const override { return m_app.appProps(); }
    SceneProps* sceneProps() const override { return m_app.sceneProps(); }
    TsUtils::Table<int32_t>& deviceSelection() override { return m_app.deviceSelection(); }
    void onDeviceSelection(const QVector<int>& newSelection) override {
        m_app.onDeviceSelection(newSelection);
    }
    ApplicationLogSink& log() override { return m_app.log(); }
    TamiroTelemetry& telemetry() override { return m_app.telemetry(); }
    bool usageStatisticsEnabled() const override { return m_app.usageStatisticsEnabled(); }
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
    QSize renderResolution() const override { return m_app.renderResolution(); }
    void setViewportSize(int width, int height) override { m_app.setViewportSize(width, height); }
    void onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                            const nebx::DenoiserMode* denoiserMode) override {
        m_app.onResolutionChange(width, height, offline, elementFlags, numMattes, denoiserMode);
    }
    void onResolutionFilterChanged(ResolutionFilter value) override {
        m_app.onResolutionFilterChanged(value);
    }
    uint32_t pauseFlags() const override { return m_app.pauseFlags(); }
    void onPauseRender(uint newPauseFlags) override { m_app.onPauseRender(newPauseFlags); }
    void onViewportKeyEvent(QKeyEvent* event) override { m_app.onViewportKeyEvent(event); }
    void onViewportMouseEvent(QMouseEvent* event) override { m_app.onViewportMouseEvent(event); }
    void onViewportWheelEvent(QWheelEvent* event) override { m_app.onViewportWheelEvent(event); }
    void beginViewportHover() override { m_app.beginViewportHover(); }
    void endViewportHover(bool dropped) override { m_app.endViewportHover(dropped); }
    void setOverlayShown(bool shown) override { m_app.setOverlayShown(shown); }
    bool overlayShown() const override { return m_app.overlayShown(); }
    void applyGridOverlay() override { m_app.applyGridOverlay(); }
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
};

AppWindowHost& TamiroApp::windowHost() {
    if (!m_windowHost) m_windowHost = std::make_unique<AppWindowAdapter>(*this);
    return *m_windowHost;
}

}  // namespace kestrix
