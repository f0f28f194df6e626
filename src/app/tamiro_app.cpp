#include "src/app/tamiro_app.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "sdkutils/log/process_flags.h"
#include "src/app/app_scene_states.h"
#include "src/app/command_server.h"
#include "src/app/crash_guard.h"
#include "src/app/usage_statistics_opt_in.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/editing/action.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/variant.h"
#include "src/preferences/app_props.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

// The binding's view of the application: the scene history and the main window's presets.
class AppBindingHost : public PropertyBindingHost {
public:
    explicit AppBindingHost(TamiroApp& app) : m_app(app) {}
    void pushOrMergeUndoAction(nebx::Action* action) override { m_app.pushOrMergeUndoAction(action); }
    int qualityPreset() override { return m_app.mainWindow() ? m_app.mainWindow()->renderQualityPreset() : -1; }
    void showQualityPreset(int preset) override {
        if (m_app.mainWindow()) m_app.mainWindow()->showRenderQualityPreset(preset);
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (m_app.mainWindow()) m_app.mainWindow()->showStatusMessage(text, timeoutMs);
    }
    // Edits are recorded in the scene states, except while a scene or a scene-changes file loads.
    nebx::SubStateStore* subStateStore() override { return m_app.recordingSubStateStore(); }

private:
    TamiroApp& m_app;
};

}  // namespace

nebx::PropertyDescriptionsManager& sharedPropertyDescriptions() {
    // Never deleted: the renderer's objects refer to it until the process ends.
    static nebx::PropertyDescriptionsManager* const manager = new nebx::PropertyDescriptionsManager;
    return *manager;
}

TamiroApp::TamiroApp(AppServices services)
    : m_services(std::move(services)) {
    // The server and its routes exist from here on; it listens once start-up starts it.
    m_commandServer = new TamiroCommandServer(this, this);
    if (m_services.createUpdateChecker) m_updateChecker = m_services.createUpdateChecker();

    // Every log call from here on reaches the file.
    const bool separate = qApp && qApp->property("separate_log_file").toBool();
    m_log.errorsToStandardError = consoleMode;
    openApplicationLogFile(m_log.file, separate);
    m_previousLogHandler = installApplicationLog(m_log);

    m_appProps = new AppProps(this);
    m_sceneProps = new SceneProps(this);
    m_appProps->setTelemetryEnabled(readUsageStatisticsOptIn());
    m_telemetry.enabled = m_appProps->telemetryEnabled();

    sharedPropertyDescriptions();
    m_bindingHost = std::make_unique<AppBindingHost>(*this);
    m_propertyLinks = std::make_unique<PropertyUILinksManager>(*m_bindingHost);
    nebx::setSubStateRecorder(&nebx::recordIntoSubStateStore);
    qRegisterMetaType<TaskPointer>("std::shared_ptr<BaseTaskInfo>");
    // The slots' own types under the names the slots spell, before anything connects to them.
    astrelImportUserParametersTypeId();
    qRegisterMetaType<nebx::CameraConfig*>("CameraConfig*");
}

TamiroApp::~TamiroApp() {
    // First the command server: its handlers that are running see the shutdown and answer at
    // once, and its thread is joined (without the application lock, which they may be waiting
    // for) before anything they read goes.
    setState(kStateShutdown);
    m_commandServer->stop();

    // Held until the property objects are gone, so that a status answer sees either a
    // running application or the shutdown, never half of it.
    std::lock_guard<std::recursive_mutex> lock(m_appLock);
    setState(kStateShutdown);

    // Settings are written only after a completed start-up.
    if (m_idleTimer) {
        m_idleTimer->stop();
        saveSettings();
    }
    // The open scene is closed first, while everything it resets still exists: the recording
    // ends, the histories and the saved cameras go, and the scene's statistics are sent. A
    // start-up that failed at the renderer never had a scene.
    if (m_mainWindow && m_renderer) endScene();

    // The rendering objects exist only when start-up got past the renderer; a start-up that
    // failed there takes the window down without the closing lines.
    // The navigation works on the core and the viewport.
    m_navigationController.reset();
    m_mouse3D.reset();
    m_mouse3DHost.reset();
    // The scene panels hold links of their own; they go while the links still exist. So do the
    // material browser's thumbnail panels, which go with its core when the window is handed no
    // hub and core.
    if (m_mainWindow) {
        m_mainWindow->clearScenePanels();
        if (m_renderer) {
            logInfo("Closing core...");
            m_mainWindow->setHubAndCore(nullptr, nullptr);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The links watch the core's option lists, which go with the core without telling them.
    m_propertyLinks.reset();
    // The camera changes call back into the editing host.
    m_editingController.cameraUndoStack().clear();
    m_cameraController.clearCameraTransition();
    m_editingController.setPendingGroupAction(nullptr, false);
    // The editing commands hold the core and the saved cameras.
    m_editingController.dropCommands();
    if (m_mainWindow && m_renderer) {
        if (m_core) m_core->removeOptionObserver(this);
        m_core.reset();
        m_hub.reset();

        logInfo("Closing GUI...");
        if (m_overlayCreated) m_renderer->destroyOverlay();
        m_overlayCreated = false;

        logInfo("Closing base renderer...");
        m_renderer->release();
        m_renderer.reset();

        logInfo("Closing window...");
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The idle timer goes with the window, its parent.
    m_idleTimer = nullptr;
    m_mainWindow.reset();

    delete m_sceneProps;
    m_sceneProps = nullptr;
    delete m_appProps;
    m_appProps = nullptr;

    // The states keep values of properties that are gone; they are freed unread, first of
    // what is left (the batch's capture holds them).
    m_batchAction.reset();
    nebx::setSubStateRecorder(nullptr);
    m_sceneStates.reset();
    m_updateChecker.reset();
    // The history's actions hold properties of the core, which is gone: they are freed unread.
    m_editingController.dropHistories();
    // The sink is a member; entries after this point go to whoever logged before.
    setLogHandler(m_previousLogHandler);
}

namespace {
struct RunCall {
    TamiroApp* app;
    const char* commandLine;
};
}  // namespace

int TamiroApp::run(int& exitCode, const char* commandLine) {
    RunCall call{this, commandLine ? commandLine : ""};
    exitCode = runWithCrashGuard(
        [](void* p) -> int {
            auto* c = static_cast<RunCall*>(p);
            switch (c->app->parseCommandLine(c->commandLine)) {
                case kCommandLineContinue:
                    return c->app->init() ? QCoreApplication::exec() : 1;
                case kCommandLineError:
                    return 2;
                default:
                    return 0;
            }
        },
        &call);
    return exitCode;
}

void TamiroApp::onIdleTick() {
    if (m_services.idleTick)
        m_services.idleTick(*this);
    else
        runIdleTick();
}

void TamiroApp::toPropertyVariant(nebx::Variant& result, const QVariant& value, int kind) {
    auto setText = [&result](const QByteArray& utf8) {
        result.setString(TsUtils::CharString(utf8.constData(), static_cast<size_t>(utf8.size())));
    };
    switch (kind) {
        case 0:
            switch (static_cast<int>(value.type())) {
                case QMetaType::Bool:
                    result.setBool(value.toBool());
                    return;
                case QMetaType::Int:
                    result.setInt(value.toInt());
                    return;
                case QMetaType::Double:
                    result.setDouble(value.toDouble());
                    return;
                case QMetaType::QString:
                    setText(value.toString().toUtf8());
                    return;
                case QMetaType::QByteArray:
                    setText(value.toByteArray());
                    return;
                default:
                    result.setType(nebx::VariantType::Empty);
                    return;
            }
        case 1:
            result.setBool(value.toBool());
            return;
        case 2:
            result.setInt(value.toInt());
            return;
        case 3:
            result.setFloat(value.toFloat());
            return;
        case 4:
            result.setDouble(value.toDouble());
            return;
        case 13:
            setText(value.toString().toUtf8());
            return;
        default:
            result.setType(nebx::VariantType::Empty);
    }
}

}  // namespace kestrix

// The meta-object code is built here, where the saved cameras are fully declared: Qt registers
// the CameraConfig* arguments of the camera slots on its own.
#include "moc_tamiro_app.cpp"
