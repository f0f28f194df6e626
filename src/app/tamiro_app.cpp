// The application's life: its construction and shutdown, the start-up that builds the renderer
// and the main window, the command line, the settings file and the run that ties them together.
#include "src/app/machine_identity.h"
#include "src/app/tamiro_app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMetaProperty>
#include <QPoint>
#include <QRegularExpression>
#include <QResource>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QSize>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/safe_open.h"
#include "platform/os/user_folders.h"
#include "sdkutils/base/env_settings.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_controllers.h"
#include "src/app/app_message_box.h"
#include "src/app/scene_states_controller.h"
#include "src/app/build_info.h"
#include "src/app/command_line.h"
#include "src/app/command_server.h"
#include "src/app/crash_guard.h"
#include "src/app/interrupt_signals.h"
#include "src/app/native_paths.h"
#include "src/app/settings_file.h"
#include "src/app/shortcut_table.h"
#include "src/app/startup_checks.h"
#include "src/app/task_info.h"
#include "src/app/update_check_downloader.h"
#include "src/telemetry/usage_opt_in.h"
#include "src/editing/action.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/undo_stack.h"
#include "src/outputs/output_kinds.h"
#include "src/preferences/app_props.h"
#include "src/preferences/app_props_ranges.h"
#include "src/preferences/scene_props.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/variant.h"
#include "src/live_link/live_link_servers.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/recent_files.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// The binding's view of the application: the scene history and the main window's presets.
class AppBindingHost : public PropertyBindingHost {
public:
    explicit AppBindingHost(TamiroApp& app) : m_app(app) {}
    void pushOrMergeUndoAction(nebx::Action* action) override {
        m_app.editing().pushOrMergeUndoAction(action);
    }
    int qualityPreset() override {
        return m_app.mainWindow() ? m_app.mainWindow()->renderQualityPreset() : -1;
    }
    void showQualityPreset(int preset) override {
        if (m_app.mainWindow()) m_app.mainWindow()->showRenderQualityPreset(preset);
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (m_app.mainWindow()) m_app.mainWindow()->showStatusMessage(text, timeoutMs);
    }
    // Edits are recorded in the scene states, except while a scene or a scene-changes file loads.
    nebx::SubStateStore* subStateStore() override { return m_app.sceneStatesController().recordingStore(); }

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
    : m_services(std::move(services)), m_controllers(std::make_unique<AppControllers>(*this)) {
    // The server and its routes exist from here on; it listens once start-up starts it.
    m_controllers->commandServer = new TamiroCommandServer(this, this);
    if (m_services.createUpdateChecker) m_updateChecker = m_services.createUpdateChecker();

    // Every log call from here on reaches the file.
    const bool separate = qApp && qApp->property("separate_log_file").toBool();
    m_log.errorsToStandardError = consoleMode;
    int dataFolderError = 0;
    const bool logOpen = openApplicationLogFile(m_log.file, separate, &dataFolderError);
    m_previousLogHandler = installApplicationLog(m_log);
    // What the start finds is told on the status line once the window shows.
    m_startupWarnings = std::make_unique<KeptWarnings>();
    // The user looks for the log where the manual puts it: where it is instead, and why.
    if (dataFolderError != 0) {
        const std::string wanted = kxos::applicationDataFolder() + "/" + applicationLogFileName(separate);
        const std::string where =
            logOpen       ? "the log is written to " + m_log.file.path()
            : consoleMode ? "no log file could be opened"
                          : "no log file could be opened; the log is only in the Debug Log window";
        const std::string text = "The log file " + wanted + " cannot be written (" +
                                 systemErrorText(dataFolderError) + "): " + where + ".";
        // A console run has no Debug Log window and shows warnings only once a scene loads: its
        // user, who looks for the log where it is not, reads the terminal.
        if (consoleMode) {
            std::printf("WARNING: %s\n", text.c_str());
            std::fflush(stdout);
        }
        logWarning("Warning: %s", text.c_str());
    }
    // The client's worker logs from its first connection attempt on.
    if (m_services.createAstrelClient) {
        std::shared_ptr<AstrelClient> client = m_services.createAstrelClient();
        // The service's requests arrive on the client's worker thread; they are served here.
        connect(client.get(), &AstrelClient::requestImport, this, &TamiroApp::onImportAstrelPackage,
                Qt::QueuedConnection);
        m_controllers->assetLibrary.setClient(std::move(client));
    }

    m_appProps = new AppProps(this);
    m_sceneProps = new SceneProps(this);
    m_appProps->setTelemetryEnabled(readUsageStatisticsOptIn());
    m_controllers->telemetry.optIn = m_appProps->telemetryEnabled();
    // A change in the preferences is stored at once and counts from the next record or send.
    connect(m_appProps, &AppProps::telemetryEnabledChanged, this,
            [this](bool on) { m_controllers->telemetry.setOptIn(on); });
    // A choice the user makes replaces the one an HDR refusal kept.
    connect(m_appProps, &AppProps::hdrOnChanged, this, [this](bool) { m_keptHdrChoice = -1; });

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
    m_controllers->commandServer->stop();
    // Its routes that the second live-link server answers, likewise.
    if (nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr; core && core->liveLink())
        core->liveLink()->setExtraRoutes(nullptr);
    // The frame still tracing is of no use now, unless a viewport recording ends with it: it
    // stops between tiles instead of holding the end until its last ray.
    if (nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
        core && !(m_renderer && m_renderer->videoRecording()))
        core->abandonFrameInFlight();
    // A loop that ended without the window's close (the desktop session's end, a quit sent from
    // outside) leaves a final render running: it ends as its Abort ends it, with a word, before
    // the scene's close would finish its video unsaid.
    if (m_mainWindow && m_renderer) m_controllers->sceneFiles.stopFinalRenderAtExit(m_loopEndCause);

    // Held until the property objects are gone, so that a status answer sees either a
    // running application or the shutdown, never half of it.
    std::lock_guard<std::recursive_mutex> lock(m_appLock);
    setState(kStateShutdown);

    // Settings are written only after a completed start-up.
    if (m_idleTimer) {
        m_idleTimer->stop();
        QCoreApplication::instance()->removeEventFilter(this);
        saveSettings();
    }
    // The open scene is closed first, while everything it resets still exists: the recording
    // ends, the histories and the saved cameras go, and the scene's statistics are sent. A
    // start-up that failed at the renderer never had a scene.
    if (m_mainWindow && m_renderer) m_controllers->sceneFiles.endScene();
    if (m_mainWindow) m_controllers->telemetry.sendSessionEnd();

    // The rendering objects exist only when start-up got past the renderer; a start-up that
    // failed there takes the window down without the closing lines.
    // The navigation works on the core and the viewport.
    m_controllers->renderSettings.endNavigation();
    m_controllers->mouse3DLink.reset();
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
    m_controllers->editing.cameraUndoStack().clear();
    m_controllers->camera.clearCameraTransition();
    m_controllers->editing.setPendingGroupAction(nullptr, false);
    // The editing commands hold the core and the saved cameras.
    m_controllers->editing.dropCommands();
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
    // The window going with the application is no request to quit: a quit with no loop running
    // would make every later modal loop of the process return at once.
    if (m_mainWindow)
        QObject::disconnect(m_mainWindow->window(), &QObject::destroyed, QCoreApplication::instance(),
                            nullptr);
    // The idle timer goes with the window, its parent.
    m_idleTimer = nullptr;
    m_mainWindow.reset();

    delete m_sceneProps;
    m_sceneProps = nullptr;
    delete m_appProps;
    m_appProps = nullptr;

    // The states keep values of properties that are gone; they are freed unread, first of
    // what is left (the batch's capture holds them).
    m_controllers->sceneStates->batchCapture().reset();
    nebx::setSubStateRecorder(nullptr);
    m_controllers->sceneStates.reset();
    m_updateChecker.reset();
    // The history's actions hold properties of the core, which is gone: they are freed unread.
    m_controllers->editing.dropHistories();
    // The last events' uploads end first: their failures belong in this run's log, and the
    // worker's lines after the handler changes went to whoever logged before.
    m_controllers->telemetry.endUploads();
    // The sink is a member; entries after this point go to whoever logged before.
    m_startupWarnings.reset();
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
                case kCommandLineContinue: {
                    TamiroApp* app = c->app;
                    // A job's unfinished files go; the window ends in order.
                    const InterruptSignals interrupts([app](int sig) { return app->endForInterrupt(sig); });
                    return app->init() ? QCoreApplication::exec() : 1;
                }
                case kCommandLineError:
                    return 2;
                default:
                    return 0;
            }
        },
        &call);
    return exitCode;
}

void TamiroApp::endInterruptedWork(const char* cause) {
    m_frameLoop.recordVideoFramesUntilNow();
    m_controllers->videoCapture.finishInterruptedRecording(cause);
    m_controllers->offlineJobs.removeInterruptedJobFiles(cause);
}

bool TamiroApp::endForInterrupt(int sig) {
    // A job ends by the signal, as its caller expects, and so does a start that has not
    // brought up the window yet.
    if (consoleMode || offlineRun() || !m_mainWindow || !m_idleTimer || !m_renderer) {
        endInterruptedWork(signalName(sig));
        return false;
    }
    // The window ends as its close ends it, without the questions nobody can answer now: the
    // settings are kept and a final render stops as its Abort stops it. Nothing is saved
    // unasked.
    m_loopEndCause = sig == SIGINT   ? "SIGINT was received"
                     : sig == SIGHUP ? "SIGHUP was received"
                                     : "SIGTERM was received";
    QString text = QString("The program was ended by %1").arg(signalName(sig));
    if (m_controllers->editing.sceneUndoStack().isModified()) {
        const QString scene = QFileInfo(m_sceneProps->filenameScene()).fileName();
        text += ": the unsaved changes to the scene" + (scene.isEmpty() ? QString() : " " + scene) +
                " were not saved.";
    } else {
        text += ".";
    }
    logWarning("%s", qPrintable(text));
    // A viewport recording is finished now, as at a job's interrupt, and says so.
    m_frameLoop.recordVideoFramesUntilNow();
    m_controllers->videoCapture.finishInterruptedRecording(signalName(sig));
    QCoreApplication::exit(128 + sig);
    return true;
}

void TamiroApp::endForSessionEnd() {
    m_loopEndCause = "the desktop session ended";
    if (!consoleMode && m_renderer && m_controllers->editing.sceneUndoStack().isModified()) {
        const QString scene = QFileInfo(m_sceneProps->filenameScene()).fileName();
        logWarning("The desktop session ended: the unsaved changes to the scene%s%s were not saved.",
                   scene.isEmpty() ? "" : " ", qPrintable(scene));
    }
    QCoreApplication::exit(0);
}

void TamiroApp::endWithoutDisplay() {
    // Nobody can answer a box any more: one from here on is logged instead.
    suppressMessageBoxes = true;
    // The window's close would ask about them; no answer can come, and nothing is written over
    // the user's files unasked.
    const bool unsaved =
        !consoleMode && m_mainWindow && m_renderer && m_controllers->editing.sceneUndoStack().isModified();
    const char* const text =
        unsaved ? "kestrix: the connection to the display was lost: the program ends, without the scene's "
                  "unsaved changes"
                : "kestrix: the connection to the display was lost: the program ends";
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    {
        const LogOnlyScope logOnly;
        logError("%s", text);
    }
    // As at an interrupt: the viewport recording is finished, a job's unfinished files go.
    endInterruptedWork("the loss of the display");
    // Settings are written only after a completed start-up, as the ordered end does.
    if (m_idleTimer) saveSettings();
    // The frame submitted last may still trace on the queues' threads.
    if (m_core) m_core->finishDeviceWork();
}

namespace {

// The idle timer's period while the frame loop has nothing to render: the tick still drains
// the tasks and follows the live link, and sees changes made away from the window's events.
constexpr int kRestingTickMs = 100;

}  // namespace

void TamiroApp::onIdleTick() {
    // A load inside the tick runs the window's events, timers among them: the idle timer that
    // something restarts meanwhile (an enqueued task, a posted event) fires again, and a tick
    // inside it would run the task that loads once more, render or follow the live link
    // inside the load.
    if (m_inIdleTick) return;
    const QScopedValueRollback<bool> inTick(m_inIdleTick, true);
    if (m_services.idleTick)
        m_services.idleTick(*this);
    else
        m_frameLoop.runIdleTick();
    // A timer the tests stopped to tick by hand stays stopped.
    if (m_idleTimer && m_idleTimer->isActive()) {
        const int interval = m_frameLoop.idle() && m_tasks.empty() ? kRestingTickMs : 0;
        if (m_idleTimer->interval() != interval) m_idleTimer->start(interval);
    }
}

void TamiroApp::wakeFrameLoop() {
    if (m_idleTimer && m_idleTimer->isActive() && m_idleTimer->interval() != 0 &&
        QThread::currentThread() == thread())
        m_idleTimer->start(0);
}

void TamiroApp::takeFocusBackFrom(QObject* hiddenWindow) {
    auto* hidden = qobject_cast<QWidget*>(hiddenWindow);
    QWidget* main = m_mainWindow ? m_mainWindow->window() : nullptr;
    // Only the window's own dialogs, while the application is active: a dialog that closes while
    // the user works in another application takes nothing from it. (Without a window manager a
    // modal dialog may hold the focus without being the active window.)
    const QWidget* active = QApplication::activeWindow();
    if (!main || !hidden || hidden == main || !hidden->isWindow() || (active && active != hidden) ||
        QGuiApplication::applicationState() != Qt::ApplicationActive || !hidden->parentWidget() ||
        hidden->parentWidget()->window() != main)
        return;
    // After the hide, when a window manager has had its say: a window it activated stays.
    QTimer::singleShot(0, main, [main] {
        const QWidget* now = QApplication::activeWindow();
        if (main->isVisible() && !main->isMinimized() && (!now || !now->isVisible())) main->activateWindow();
    });
}

bool TamiroApp::eventFilter(QObject* watched, QEvent* event) {
    // Qt's answer to the session manager's quit closes the windows, asking what a close asks,
    // and a final render's progress window refuses it: the program stayed. The window's own
    // close ends in a quit too, once nothing is open any more.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && m_mainWindow &&
        (m_mainWindow->window()->isVisible() || m_mainWindow->homeWindowExists())) {
        endForSessionEnd();
        return true;
    }
    // Without a window manager nobody gives the focus back to the window when a dialog of it
    // closes, and the application stays inactive, its viewport paused by the lost focus, until
    // the next click: the window takes it back itself, as a window manager gives it.
    if (event->type() == QEvent::Hide) takeFocusBackFrom(watched);
    // What may change the view: the user's input, the window's geometry and posted events of
    // our own. Not queued calls: every present posts one to the viewport.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::TabletMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
            wakeFrameLoop();
            break;
        default:
            if (event->type() >= QEvent::User) wakeFrameLoop();
            break;
    }
    return QObject::eventFilter(watched, event);
}

void toPropertyVariant(nebx::Variant& result, const QVariant& value, int kind) {
    auto setText = [&result](const QByteArray& utf8) {
        result.setString(TsUtils::CharString(utf8.constData(), static_cast<size_t>(utf8.size())));
    };
    // Kind 0 is the kind of the value's own type; a byte array's bytes stay as they are.
    if (kind == 0) {
        static const std::pair<int, int> kinds[] = {
            {QMetaType::Bool, 1}, {QMetaType::Int, 2}, {QMetaType::Double, 4}, {QMetaType::QString, 13}};
        const int type = static_cast<int>(value.type());
        if (type == QMetaType::QByteArray) {
            setText(value.toByteArray());
            return;
        }
        kind = -1;
        for (const auto& [own, k] : kinds)
            if (own == type) kind = k;
    }
    switch (kind) {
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

QString settingsText(const QVariant& value) {
    return value.userType() == QMetaType::QStringList ? value.toStringList().join(", ") : value.toString();
}

namespace {

// Why a number of the description's type is not accepted: the range in stored units, for an
// enumeration its items' values.
QString refusedNumber(const nebx::PropertyDescription& d, double v) {
    if (!std::isfinite(v)) return QStringLiteral("not a finite number");
    double low, high;
    d.storedRange(low, high);
    // The largest float stands for no bound, as the option rows write it.
    constexpr double kNoBound = std::numeric_limits<float>::max();
    const bool hasLow = low > -kNoBound, hasHigh = high < kNoBound;
    if (hasLow && hasHigh && (v < low || v > high))
        return QStringLiteral("outside %1 to %2").arg(low).arg(high);
    if (hasLow && v < low) return QStringLiteral("below %1").arg(low);
    if (hasHigh && v > high) return QStringLiteral("above %1").arg(high);
    if (d.enumValues.count() == 0) return QStringLiteral("outside the option's range");
    QStringList items;
    for (const nebx::EnumValue& item : d.enumValues) items << QString::number(item.value);
    return QStringLiteral("not one of %1").arg(items.join(", "));
}

}  // namespace

bool checkedOptionValue(QVariant& value, const nebx::PropertyDescription& description, QString* why) {
    const int type = value.userType();
    const bool isText =
        type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QStringList;
    const QString text = settingsText(value).trimmed();
    const auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    QVariant read;
    switch (description.type) {
        case nebx::VariantType::Bool: {
            // As the file writes them (true, false) and as the command line reads them (1, 0,
            // on, off, yes, no); any other integer is true, as it always was.
            if (!isText) {
                if (!value.canConvert<bool>()) return refuse(QStringLiteral("not true or false"));
                read = QVariant(value.toBool());
                break;
            }
            bool ok = false;
            const qlonglong number = text.toLongLong(&ok, 10);
            const bool on = ok ? number != 0 : parseBoolArgument(text, ok);
            if (!ok) return refuse(QStringLiteral("not true or false"));
            read = QVariant(on);
            break;
        }
        case nebx::VariantType::Int: {
            bool ok = false;
            const qlonglong number = isText ? text.toLongLong(&ok, 10) : value.toLongLong(&ok);
            if (!ok) return refuse(QStringLiteral("not a whole number"));
            if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
                return refuse(refusedNumber(description, double(number)));
            read = QVariant(static_cast<int>(number));
            break;
        }
        case nebx::VariantType::Float:
        case nebx::VariantType::Double: {
            bool ok = false;
            const double number = isText ? text.toDouble(&ok) : value.toDouble(&ok);
            if (!ok) return refuse(QStringLiteral("not a number"));
            read = description.type == nebx::VariantType::Float ? QVariant(static_cast<float>(number))
                                                                : QVariant(number);
            break;
        }
        case nebx::VariantType::String:
            read = QVariant(settingsText(value));
            break;
        default:
            return refuse(QStringLiteral("of a kind that cannot be set this way"));
    }
    nebx::Variant converted;
    toPropertyVariant(converted, read, static_cast<int>(description.type));
    if (!description.accepts(converted)) {
        const double number = converted.type() == nebx::VariantType::Int     ? converted.asInt()
                              : converted.type() == nebx::VariantType::Float ? converted.asFloat()
                                                                             : converted.asDouble();
        return refuse(refusedNumber(description, number));
    }
    value = read;
    return true;
}

QString versionText() {
    const BuildInfo& b = buildInfo();
    return QString("Morvek Kestrix v%1.%2.%3 (build %4, hash %5)\nBuild date: %6")
        .arg(b.versionMajor)
        .arg(b.versionMinor)
        .arg(b.versionPatch)
        .arg(b.buildNumber)
        .arg(QString::fromLatin1(b.hashDigits()), QString::fromLatin1(b.buildDate));
}

namespace {

// Builds the renderer hub and core off the GUI thread, so that the window keeps painting
// while devices, plug-ins and pipelines are set up.
class MyThread : public QThread {
public:
    MyThread(int width, int height, int hubFlags, nebx::PropertyDescriptionsManager& descriptions,
             PresentationRenderer& renderer, const AppServices& services)
        : m_width(width),
          m_height(height),
          m_hubFlags(hubFlags),
          m_descriptions(descriptions),
          m_renderer(renderer),
          m_services(services) {}

    std::unique_ptr<RendererHub> hub;
    RendererCore* core = nullptr;
    // The reason the hub could not be built; empty when it was.
    QString hubError;

protected:
    void run() override {
        if (consoleMode) suppressMessageBoxes = true;
        // An exception must not leave the thread: it would end the process.
        try {
            if (m_services.createHub) hub = m_services.createHub(m_descriptions, m_renderer, m_hubFlags);
        } catch (const nebx::HubConstructionError& e) {
            hubError = QString::fromUtf8(e.what());
            return;
        }
        if (hub) core = hub->createCore(m_width, m_height, 1);
    }

private:
    int m_width, m_height, m_hubFlags;
    nebx::PropertyDescriptionsManager& m_descriptions;
    PresentationRenderer& m_renderer;
    const AppServices& m_services;
};

const char* const kCloudTextures[7] = {
    ":/res/cloud_textures/cloudShape.raw",    ":/res/cloud_textures/curl.png",
    ":/res/cloud_textures/weather.png",       ":/res/cloud_textures/cirrus.png",
    ":/res/cloud_textures/transmittance.raw", ":/res/cloud_textures/inscatter.raw",
    ":/res/cloud_textures/irradiance.raw",
};

// The cloud textures are computed at build time into a resource file beside the executable.
void registerCloudResources() {
    static bool registered = false;
    if (registered) return;
    const QString path = QCoreApplication::applicationDirPath() + "/cloud_textures.rcc";
    registered = QResource::registerResource(path);
    if (!registered)
        logWarning("Warning: The cloud resources %s could not be read; the clouds have no textures.",
                   path.toUtf8().constData());
}

// An uncompressed resource is the mapped resource file's own bytes, which stay registered for the
// life of the process: the 20 MB of cloud textures are then not copied once more at every start.
QByteArray readResource(const char* path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() && resource.size() > 0)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), int(resource.size()));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double lapMs(TsUtils::HighResTimer& timer) { return static_cast<double>(timer.lap(2)) * 0.001; }

// The error line and the fatal message with the System Requirements link: standard output in
// console mode, else a box.
void reportRequirementsNotMet(const QString& error) {
    logError("%s", error.toUtf8().constData());
    QString text = QString("<p>%1</p>").arg(error) + systemRequirementsLink();
    text.replace("\n", "<br/>");
    if (consoleMode)
        std::printf("%s\n", text.toUtf8().constData());
    else
        showAppMessageBox(nullptr,
                          QCoreApplication::translate("TamiroApp", "Fatal Error: Requirements not met!"),
                          text, kButtonOk, AppMessageKind::Alert);
}

// The adapters ignore a selected index they do not have; the user learns of it here.
void warnAboutMissingDevices(const TsUtils::Table<int32_t>& selection, int deviceCount) {
    for (int32_t index : selection) {
        if (index < deviceCount) continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "WARNING: Device index %d is out of range (%d device%s detected) and is ignored.",
                      static_cast<int>(index), deviceCount, deviceCount == 1 ? "" : "s");
        if (consoleMode) std::printf("%s\n", text);
        logWarning("%s", text);
    }
}
}  // namespace

bool TamiroApp::createMainWindow() {
    if (!m_services.createMainWindow) return false;
    m_mainWindow = m_services.createMainWindow(*this);
    if (!m_mainWindow) return false;
    // The focus pauses and resumes rendering; the program ends with its window.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(
            gui, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive)
                    onFocusIn();
                else
                    onFocusOut();
            },
            Qt::DirectConnection);
    connect(m_mainWindow->window(), &QObject::destroyed, QCoreApplication::instance(),
            &QCoreApplication::quit);
    // The configured keys start as the factory keys; the settings file replaces what it holds.
    std::copy(std::begin(shortcuts::kDefaultKeys), std::end(shortcuts::kDefaultKeys),
              m_controllers->shortcutKeys.defaults);
    m_controllers->shortcutKeys.applySettings();
    return true;
}

namespace {

// The command server on the services' port; false when it stays off.
bool startCommandServer(TamiroCommandServer& server, TamiroApp& app, int port) {
    if (port < 0) return false;
    // Requests become tasks on the GUI thread, in the order they were accepted.
    constexpr auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    for (auto signal :
         {&TamiroCommandServer::commandOpenFile, &TamiroCommandServer::commandLoadConfig,
          &TamiroCommandServer::commandStartSnapshot, &TamiroCommandServer::commandStartLiveLinkSequence,
          &TamiroCommandServer::commandContinueLiveLinkSequence,
          &TamiroCommandServer::commandCancelLiveLinkSequence})
        QObject::connect(&server, signal, &app, &TamiroApp::enqueueTask, queued);
    return server.start(port);
}

}  // namespace

bool TamiroApp::offlineRun() const { return m_commandLineJob || (m_appProps && m_appProps->headless()); }

bool TamiroApp::init() {
    logInfo("%s", versionText().toLatin1().constData());
    if (consoleMode) logInfo("Started from console wrapper.");
    TsUtils::HighResTimer timer;

    // Only the window's user can act on what the maker's server says.
    UpdateChecker* const checker = offlineRun() ? nullptr : m_updateChecker.get();
    if (checker) checker->startDriversDownload();
    if (!createMainWindow()) return false;
    // Console runs never write the settings file.
    m_appProps->setAutoSaveIniFile(!consoleMode);
    loadSettings();
    logInfo("Window initialized in %.1f ms", lapMs(timer));
    // What the renderer finds of the machine is its own to tell (the denoiser's fallback below).
    m_startupWarnings->setPaused(true);

    QWidget* viewport = m_mainWindow->viewportWidget();
    m_controllers->renderSettings.setViewportSize(viewport->width(), viewport->height());
    m_controllers->renderSettings.setRenderResolution(1280, 720);
    const QSize viewportSize = m_controllers->renderSettings.viewportSize();

    // A headless job shows no window, so nothing is presented: its frames go straight to the
    // output instead of being scaled into a viewport nobody sees.
    const bool headless = m_appProps->headless();
    if (m_services.createRenderer)
        m_renderer =
            m_services.createRenderer(headless ? 0 : m_mainWindow->viewportPresentTarget(),
                                      viewportSize.width(), viewportSize.height(), m_deviceSelection);
    const QString error = m_renderer ? m_renderer->errorMessage() : QString("No presentation renderer.");
    if (!error.isEmpty()) {
        // The usage record of a failed start-up; it is sent once usage statistics can send.
        if (m_controllers->telemetry.optIn) {
            const float seconds = static_cast<float>(timer.elapsed(1)) * 0.001f;
            fillSessionStart(m_controllers->telemetry, m_renderer.get(), false, seconds);
            m_controllers->telemetry.sendSessionStart();
        }
        reportRequirementsNotMet(error);
        if (m_renderer) m_renderer->release();
        m_renderer.reset();
        return false;
    }
    logInfo("Base renderer initialized in %.1f ms", lapMs(timer));
    warnAboutMissingDevices(m_deviceSelection, static_cast<int>(m_renderer->deviceInfos().size()));

    m_renderer->createOverlay(viewportSize.width(), viewportSize.height());
    const float pixelRatio = float(viewport->devicePixelRatioF());
    m_renderer->setOverlayPixelRatio(pixelRatio);
    m_overlayCreated = true;
    // Unlocked, the overlay takes the viewport's input from the start (free look is off).
    m_renderer->setOverlayInputEnabled(m_frameLoop.overlayUnlocked());
    logInfo("GUI initialized in %.1f ms", lapMs(timer));

    // Requests are answered from now on; their tasks wait for the idle tick.
    startCommandServer(*m_controllers->commandServer, *this, m_services.commandServerPort);

    {
        MyThread thread(m_controllers->renderSettings.renderResolution().width(),
                        m_controllers->renderSettings.renderResolution().height(), 2,
                        sharedPropertyDescriptions(), *m_renderer, m_services);
        thread.start(QThread::InheritPriority);
        while (!thread.isFinished()) {
            thread.wait(16);
            QCoreApplication::processEvents();
        }
        m_hub = std::move(thread.hub);
        m_core.reset(thread.core);
        if (!thread.hubError.isEmpty()) {
            reportRequirementsNotMet(thread.hubError);
            return false;
        }
    }
    if (!m_hub || !m_core) {
        logError("The renderer core could not be created.");
        return false;
    }

    m_mainWindow->setHubAndCore(m_hub.get(), m_core.get());
    m_core->setViewportSize(viewportSize.width(), viewportSize.height());
    m_core->setDisplayPixelRatio(pixelRatio);
    m_core->setProgressCallback(loadProgressCallback, this);
    m_core->setHdrCapable(m_renderer->hdrOutput());

    registerCloudResources();
    QByteArray clouds[7];
    for (int i = 0; i < 7; ++i) clouds[i] = readResource(kCloudTextures[i]);
    m_core->setCloudTextures(clouds, 7);
    const QImage font(":/res/fontTexture.png");
    m_core->setFontTexture(font.constBits(), font.sizeInBytes(), font.width(), font.height());

    m_mainWindow->setCameraResetValues();
    m_core->addOptionObserver(this);
    // The navigation controller on the viewport with the system cursor, and the preferences'
    // navigation and resolution-filter signals connected.
    m_controllers->renderSettings.startNavigation(viewport);
    if (m_appProps) {
        connect(m_appProps, &AppProps::navigationPresetChanged, this, &TamiroApp::onNavigationPresetChanged);
        connect(m_appProps, &AppProps::navigationPivotTypeChanged, this,
                &TamiroApp::onNavigationPivotTypeChanged);
        connect(m_appProps, &AppProps::resolutionFilterChanged, this,
                [this](int value) { onResolutionFilterChanged(ResolutionFilter(value)); });
    }
    // The scene properties show the core's camera, and from now on carry every change to it.
    syncCamProps(false);
    m_controllers->camera.connectCameraProps();

    // The home screen comes first unless it is skipped (a scene or job on the command line,
    // console and headless runs); the main window follows when the user starts on a scene.
    QWidget* first = m_mainWindow->window();
    QWidget* home = headless || m_appProps->skipHomeScreen() ? nullptr : m_mainWindow->createHomeWindow();
    if (home) {
        first = home;
        m_mainWindow->completeStartup(m_renderer->deviceInfos(), first);
        m_mainWindow->showHomeWindow(m_appProps->mainWndMaximized());
    } else {
        if (!headless) first->show();
        m_mainWindow->completeStartup(m_renderer->deviceInfos(), first);
        if (!headless && m_appProps->mainWndMaximized()) first->showMaximized();
    }

    // A line in the status area, not a box that holds the start. A job that denoises nothing
    // (-denoiser=0, whose property is still queued) and ends the run with it (headless, or
    // closing at its end) is not told of the viewport's denoiser, which it never uses; a window
    // that stays open after its job renders the viewport with it, so it falls back and tells.
    const bool viewportUnused =
        m_commandLineJob && m_jobDenoiserOff && (headless || m_appProps->snapshotAutoClose());
    const QString denoiserNotice = applyDenoiserFallbacks(
        *m_appProps, m_core->nvidiaDenoiserAvailable(), m_core->intelDenoiserAvailable(),
        renderingAdapterIsNvidia(m_renderer->deviceInfos()), !viewportUnused);
    m_startupWarnings->setPaused(false);
    // Every preference reaches what it sets, and is announced once: the core, the navigation
    // and the controls the window bound take their first values.
    m_controllers->preferenceWiring.connectAppProps();
    m_controllers->timeline.followTimeline();
    m_controllers->usageWiring.connectHandlers();
    // Without the live-link lock: the servers' start may stop and join threads that take it.
    if (const int port = LiveLinkController::startupPort(*m_appProps); port > 0) {
        // A render job goes on without servers whose ports another copy holds. One that asked
        // for the live link (-linkPort) is told so on its output, unlike the start's other
        // warnings, which are the machine's.
        const bool asked = consoleMode && m_commandLineJob && m_appProps->liveLinkPortOverride() > 0;
        if (asked) showWarningsOnStandardError(m_log, true);
        m_controllers->liveLinkHost->startServers(port);
        if (asked) showWarningsOnStandardError(m_log, false);
    }
    showAmdNotice(*m_appProps, m_renderer->deviceInfos(), first);
    // A probe of the machine too, with a box of its own where the driver is of no use.
    m_startupWarnings->setPaused(true);
    checkGraphicsDriver(*m_renderer, checker, first);
    // The start's warnings on the status line, once, not a box at every start: the denoiser's
    // fallback first, then how many more the Debug Log holds. Behind the home window, or under
    // the steps of a scene of the command line, the line comes again once the first scene the
    // main window shows has loaded.
    m_startupWarnings->end();
    const QString startLine = m_startupWarnings->statusLine(denoiserNotice);
    if (!startLine.isEmpty()) m_mainWindow->showStatusMessage(startLine, 0);
    m_controllers->sceneFiles.startupLine = startLine;
    const bool sceneQueued = std::any_of(m_tasks.records().begin(), m_tasks.records().end(),
                                         [](const TaskPointer& t) { return t->type == kTaskLoadScene; });
    if (home || sceneQueued) m_controllers->sceneFiles.startupStatus = startLine;

    nebx::RenderStatistics& shown = m_frameLoop.statistics();
    shown = m_core->statistics();
    // The record holds the first eight names, each cut at 63 bytes.
    QStringList names;
    for (int32_t i = 0; i < std::min(shown.deviceCount, nebx::kStatisticsDevices); ++i) {
        if (!shown.deviceNames[i][0]) break;
        names.append(QString::fromUtf8(shown.deviceNames[i]));
    }
    m_mainWindow->setDeviceNames(names);

    logInfo("Total initialization time: %.2f seconds", static_cast<double>(timer.elapsed(1)) * 0.001);
    if (m_controllers->telemetry.optIn) {
        fillSessionStart(m_controllers->telemetry, m_renderer.get(), true,
                         static_cast<float>(timer.elapsed(1)) * 0.001f);
        m_controllers->telemetry.sendSessionStart();
    }

    if (auto* downloader = dynamic_cast<UpdateCheckDownloader*>(m_updateChecker.get()))
        connect(downloader, &UpdateCheckDownloader::versionChecked, this,
                [this] { m_appProps->setLastVersionCheckTime(QDateTime::currentSecsSinceEpoch()); });
    if (checker && versionCheckDue(m_appProps->lastVersionClickTime(), QDateTime::currentDateTime()))
        checker->checkVersion();
    first->activateWindow();

    m_idleTimer = new QTimer(m_mainWindow->window());
    connect(m_idleTimer, &QTimer::timeout, this, &TamiroApp::onIdleTick);
    m_idleTimer->start(0);
    QCoreApplication::instance()->installEventFilter(this);
    // The 3D mouse, where the machine has its library; without it the program runs on.
    m_controllers->mouse3DLink.enable();

    setState((m_pauseFlags & kUserPause) ? kStateRenderingInteractivePaused : kStateRenderingInteractive);
    return true;
}

namespace {
constexpr qint64 kLoadEventsMs = 20;

// A load's failure stays on the status bar until the next message. The loaders begin it with
// "ERROR" (a scene file that does not parse) or "Failed to" (an interchange file); a node's
// name or a path that merely holds the word is no failure and goes after 10 s.
bool isLoadFailure(const QString& text) {
    static const QRegularExpression failure(QStringLiteral("^\\s*(error|failed to)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return failure.match(text).hasMatch();
}
}  // namespace

int loadProgressCallback(void* user, const char* text, int64_t done, int64_t total) {
    auto* app = static_cast<TamiroApp*>(user);
    const QString message = QString::fromUtf8(text ? text : "");
    if (app->mainWindow()) app->mainWindow()->showStatusMessage(message, isLoadFailure(message) ? 0 : 10000);

    if (app->state() == kStateLoadingScene && app->core() && app->mainWindow()) {
        const nebx::RenderStatistics statistics = app->core()->statistics();
        const uint64_t shown = app->frameLoop().statistics().memoryUsage;
        const uint64_t now = statistics.memoryUsage;
        if ((now > shown ? now - shown : shown - now) > 10000000) {
            app->mainWindow()->updateRenderStatistics(statistics);
            app->frameLoop().statistics() = statistics;
        }
    }

    // A scene load tells how far it is as a whole; a report without a count shows a busy bar.
    const double fraction =
        total <= 0 ? -1.0 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    if (app->mainWindow())
        app->mainWindow()->setProgress(fraction < 0.0 ? -1 : static_cast<int>(fraction * 1000.0));
    // The window paints and follows its size, but takes no input that could change the scene
    // under the load. The counts within a step (every percent parsed, every node) come far
    // more often than the window needs: they run the events at most every 20 ms, a step's start
    // (a text other than the last one's but for its figures) and the load's end always; the
    // bar's figure, the whole load's, tells no step apart. A load outside the idle tick
    // (File > Open) runs no timers: the idle tick's own would render, and run further tasks,
    // inside the load. Only a scene load runs them:
    // an import into the scene shown (an appended file, an asset-library package) reports
    // too, but nothing holds back what its events would start, a further import among them.
    // A scene load that can be stopped takes the user's input, of which its filter keeps only
    // what stops it.
    if (app->state() != kStateLoadingScene) return 0;
    const SceneLoadStop& stop = app->sceneFiles().loadStop();
    static QElapsedTimer sinceEvents;
    static QString lastStep;
    static const QRegularExpression figures(QStringLiteral("[0-9]+"));
    const QString step = QString(message).remove(figures);
    const bool within = total > 0 && done < total && step == lastStep;
    lastStep = step;
    const auto asked = [&stop] { return stop.armed() && stop.requested() ? 1 : 0; };
    if (within && sinceEvents.isValid() && sinceEvents.elapsed() < kLoadEventsMs) return asked();
    sinceEvents.start();
    QEventLoop::ProcessEventsFlags flags =
        stop.armed() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    if (app->frameLoop().progressEventsSuppressed()) flags |= QEventLoop::X11ExcludeTimers;
    QCoreApplication::processEvents(flags);
    return asked();
}

namespace {

// The second live-link server listens on the port after the first.
constexpr int kMaxLinkPort = 65534;

const char* const kErrorTitle = "Command line error";

CommandLineResult commandLineFailure(const QString& message) {
    reportCommandLineError(message, kErrorTitle);
    return kCommandLineError;
}

// The reason follows the message in the log.
CommandLineResult commandLineFailureBecause(const QString& message, const QString& reason) {
    reportCommandLineError(message, kErrorTitle, reason);
    return kCommandLineError;
}

// Paths in the text keep their bytes.
void printUtf8Line(const QString& text) { std::printf("%s\n", pathToBytes(text).constData()); }

bool pathExists(const QString& path) {
    PathStatus status;
    return statPath(pathToBytes(path), status);
}

// A shell expands a '~' only at the start of a word: "-o=~/shot.png" arrives as written, and the
// path that is missing then is the user's home folder as much as the file.
QString homeFolderHint(const QString& path) {
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/"))) return QString();
    return QStringLiteral(
        " (a '~' after '=' is not the home folder: give the path as a word of its own, "
        "-o ~/shot.png, or with $HOME)");
}

// Makes the given file the log file when it can be written; the entries so far stay in the
// first file. One that cannot be written is named with the reason and the file the log stays
// in, or the user would look for the log where it never was.
void switchLogFile(ApplicationLogSink& log, const QString& path) {
    const QString clean = QDir::cleanPath(path);
    kxos::createFolderPath(pathToBytes(QFileInfo(clean).absolutePath()).toStdString());
    const QByteArray file = pathToBytes(clean);
    const int probe = kxos::openPrivateFileForWriting(file.constData(), false);
    if (probe < 0) {
        const std::string reason = systemErrorText(errno);
        std::string current;
        {
            std::shared_lock<std::shared_mutex> lock(log.lock);
            current = log.file.path();
        }
        const std::string text = "The debug log file " + file.toStdString() + " cannot be written (" +
                                 reason + "): the log stays in " + current;
        // The window's user started it from a terminal too, and reads it there.
        std::fprintf(consoleMode ? stdout : stderr, "WARNING: %s\n", text.c_str());
        std::fflush(consoleMode ? stdout : stderr);
        logWarning("%s", text.c_str());
        return;
    }
    ::close(probe);
    std::unique_lock<std::shared_mutex> lock(log.lock);
    log.file.open(file.toStdString());
}

struct Option {
    QStringList names;
    QString valueName;  // empty: a switch
    bool renderJob;
};

const std::vector<Option>& optionTable() {
    static const std::vector<Option> table = {
        {{"help", "h"}, "", false},
        {{"version", "v"}, "", false},
        {{"quiet", "q"}, "", false},
        {{"noStartupScene", "nostartupscene"}, "", false},
        {{"deviceList", "devicelist", "dl"}, "", false},
        {{"device", "d"}, "integer", false},
        {{"linkPort", "linkport", "lp"}, "integer", false},
        {{"sceneFile", "scenefile", "s"}, "file", false},
        {{"configFile", "configfile", "conf"}, "file", false},
        {{"camera", "cam"}, "string", false},
        {{"sceneStateName", "ssName"}, "string", false},
        {{"outputFile", "outputfile", "o"}, "file", true},
        {{"outputWidth", "outputwidth", "ow"}, "integer", true},
        {{"outputHeight", "outputheight", "oh"}, "integer", true},
        {{"videoQuality", "videoquality", "vq"}, "string", true},
        {{"frames"}, "frameRange", true},
        {{"samples"}, "integer", true},
        {{"noiseThreshold", "noisethreshold", "nt"}, "float", true},
        {{"autoExposure"}, "boolean", true},
        {{"denoiser"}, "boolean", true},
        {{"antiFlicker", "antiflicker"}, "boolean", true},
        {{"lightCache", "lightcache", "lc"}, "boolean", true},
        {{"motionBlur", "motionblur", "mb"}, "boolean", true},
        {{"pngAlpha", "pngalpha"}, "boolean", true},
        {{"autoClose", "autoclose"}, "boolean", true},
        {{"headless"}, "", true},
        {{"featureTestMode"}, "", false},
        {{"debugLogFile", "debuglogfile", "dLog"}, "file", false},
    };
    return table;
}

// The boolean options of a render job and the settings they override, in queue order.
struct BoolOverride {
    const char* option;
    const char* property;
};
constexpr BoolOverride kBoolOverrides[] = {
    {"autoExposure", "snapshotAutoExp"}, {"denoiser", "snapshotDenoise"},
    {"antiFlicker", "snapshotTemporal"}, {"lightCache", "snapshotLightCache"},
    {"motionBlur", "snapshotMoblur"},    {"pngAlpha", "snapshotPngSaveAlpha"},
};

// Job options this build accepts and keeps in the settings but does not act on yet: the
// passes behind them are not built. Naming them keeps an unchanged image from looking like a
// fault of the user's command line.
struct OptionWithoutEffect {
    const char* option;
    const char* missing;  // what the renderer lacks for it
};
constexpr OptionWithoutEffect kOptionsWithoutEffect[] = {
    {"antiFlicker", "temporal denoising"},
    {"lightCache", "light cache"},
};

const Option* optionNamed(const QString& name) {
    for (const Option& o : optionTable())
        if (o.names.contains(name)) return &o;
    return nullptr;
}

// An option given without its value takes the next argument as one, even another option
// ("-o -ow=128" would write a file named "-ow=128"): the message for the first such, or empty.
QString optionWithoutItsValue(const QStringList& arguments) {
    const auto optionOf = [](const QString& a) -> const Option* {
        if (a.size() < 2 || !a.startsWith('-')) return nullptr;
        const int dashes = a.startsWith("--") ? 2 : 1;
        const int equals = a.indexOf('=');
        return optionNamed(a.mid(dashes, equals < 0 ? -1 : equals - dashes));
    };
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == "--") break;
        const Option* o = optionOf(a);
        if (!o || o->valueName.isEmpty() || a.contains('=')) continue;
        if (optionOf(arguments[i + 1]))
            return QString("ERROR: No value given for '%1': the argument after it, '%2', is an option")
                .arg(a, arguments[i + 1]);
        ++i;
    }
    return QString();
}

const char* const kExpectedBoolean = ", expected 1 or 0, true or false, on or off, yes or no";

QString invalidValue(const char* option) { return QString("ERROR: Invalid value for '--%1'").arg(option); }

bool parseDecimal(const QString& text, int& value) {
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

}  // namespace

QStringList acceptedOptionNames(bool renderJob) {
    QStringList names;
    for (const Option& o : optionTable())
        if (renderJob || !o.renderJob) names << o.names.front();
    return names;
}

bool renderJobOptionsEnabled() {
    TsUtils::EnvIntVariable experimental("NEBX_ENABLE_EXPERIMENTAL_FEATURES", 0);
    return experimental.value() != 0;
}

bool parseBoolArgument(const QString& value, bool& ok) {
    int number = 0;
    if (parseDecimal(value, number)) {
        ok = true;
        return number == 1;
    }
    const QString lower = value.toLower();
    ok = true;
    if (lower == "true" || lower == "on" || lower == "yes") return true;
    if (lower == "false" || lower == "off" || lower == "no") return false;
    ok = false;
    return false;
}

void reportCommandLineError(const QString& message, const QString& title, const QString& reason) {
    const QString text = reason.isEmpty() ? message : message + ": " + reason;
    if (consoleMode) {
        // Once, on standard output beside the usage: the log keeps it without repeating it on
        // standard error.
        printUtf8Line(text);
        const LogOnlyScope logOnly;
        logError("%s", pathToBytes(text).constData());
        return;
    }
    logError("%s", pathToBytes(text).constData());
    showAppMessageBox(nullptr, title, message, kButtonOk, AppMessageKind::Alert);
}

namespace {

// The switches the parser accepts beside those listed before, then the exit codes.
void printUsageEnd() {
    std::printf("\n");
    std::printf("  Also accepted:\n");
    std::printf(
        "    -featureTestMode                   Regression-test mode (a scene-changes file's test samples)\n");
    std::printf("    -noStartupScene                    Kept for older command lines; has no effect\n");
    std::printf("\n");
    std::printf("  Asset library (a scene's imported packages, the window's browser):\n");
    std::printf("    KESTRIX_ASTREL_SERVICE=<host:port> Where the asset service is reached (default\n");
    std::printf(
        "                                       127.0.0.1:30305; its page over HTTPS on the next port)\n");
    std::printf("\n");
    std::printf("  Exit codes:\n");
    std::printf(
        "    0 done, 1 failed (start-up, display, scene, camera, frame range...), 2 command-line error,\n");
    std::printf("    %d a render job could not render or write its output\n", kExitOutputNotWritten);
}

}  // namespace

void printUsage() {
    const char* program = consoleMode ? "kestrix_console" : "kestrix";
    std::printf("Usage: %s <scenefile> OR %s [arguments...]\n", program, program);
    const char* const general[] = {
        "  General:",
        "    -help (-h)                         This message",
        "    -version (-v)                      Print version and exit",
        "    -quiet (-q)                        Do not print progress updates",
        "    -debugLogFile=<filename> (-dLog)   Debug log file; one that cannot be written leaves the log in",
        "                                       the default one (in the per-user data folder, else the",
        "                                       private temporary folder)",
        "    -linkPort=<integer> (-lp)          Set live link port",
        "    -sceneFile=<filename> (-s)         Load given scene file",
        "    -configFile=<filename> (-conf)     Load .kestrix file with changes",
        "    -camera=<name> (-cam)              Set camera to render",
        "    -sceneStateName=<name> (-ssName)   Set scene state to render",
        "",
        "  Devices (GPUs):",
        "    -deviceList (-dl)              Print list of devices available for rendering.",
        "    -device=<integer> (-d)         Use device at given index in the list. Can be passed multiple "
        "times.",
    };
    for (const char* line : general) std::printf("%s\n", line);
    if (!renderJobOptionsEnabled()) {
        printUsageEnd();
        return;
    }
    std::printf("\n");
    std::printf("  Render job (default values taken from app config if not set):\n");
    std::printf("    -outputFile=<filename> (-o)        If this is set Kestrix will render the image in\n");
    std::printf("                                       'offline' mode. See following arguments: \n");
    std::printf("    -outputWidth=<integer> (-ow)       Output file width in pixels (%d to %d)\n",
                kJobMinSide, kJobMaxSide);
    std::printf("    -outputHeight=<integer> (-oh)      Output file height in pixels (%d to %d)\n",
                kJobMinSide, kJobMaxSide);
    static const char* const job[] = {
        "    -videoQuality=<string> (-vq)       Quality level if output is in video format:",
        "                                       \"High\" (default), \"Medium\", \"Low\"",
        "    -frames=<range>                    If this is set, an animation sequence is rendered (otherwise "
        "just",
        "                                       one still image). Format is 'startFrame-endFrame' (e.g. "
        "0-100).",
        "    -samples=<integer>                 Samples per frame when rendering to output file",
        "    -noiseThreshold=<float> (-nt)      Noise threshold for offline rendering (0.0 to 1.0)",
        "    -autoExposure=<boolean>            Whether to apply auto-exposure for offline rendering",
        "    -denoiser=<boolean>                Whether to use the denoiser for offline rendering (default:",
        "                                       ON; the settings file does not change it); 1 also denoises",
        "                                       only the final image, not each sample shown on the way",
        "    -antiFlicker=<boolean>             Temporally stable denoising for animations (if denoiser is "
        "on)",
        "    -lightCache=<boolean> (-lc)        Whether to use the Light Cache for offline rendering",
        "    -motionBlur=<boolean> (-mb)        Whether to enable post-process motion blur for offline "
        "rendering",
        "    -pngAlpha=<boolean>                Whether to save the alpha channel if the output type is PNG",
        "    -autoClose=<boolean>               Quit after completing the offline render job. Defaults to ON "
        "when",
        "                                       started from the console wrapper.",
        "    -headless                          Render the job without a window (no display needed)",
    };
    for (const char* line : job) std::printf("%s\n", line);
    std::printf("\n");
    std::printf("  Accepted, but without effect in this build yet:\n");
    for (const OptionWithoutEffect& o : kOptionsWithoutEffect)
        std::printf("    -%-33s (no %s)\n", o.option, o.missing);
    printUsageEnd();
}

void printDeviceList(const DeviceEnumeration& enumeration) {
    std::vector<DeviceInfo> devices;
    if (enumeration.listDevices) enumeration.listDevices(devices);
    TsUtils::CLocaleScope numbers;  // numbers for people never follow the user's locale
    std::printf("Devices detected on the system:\n");
    for (size_t i = 0; i < devices.size(); ++i) {
        const DeviceInfo& d = devices[i];
        if (d.name == "Microsoft Basic Render Driver") {
            std::printf(" [#%d] <system reserved>\n", static_cast<int>(i));
            continue;
        }
        std::printf(" [#%d] %dx \"%s\" %.2f GB, %s\n", static_cast<int>(i),
                    d.nodeCount == 0 ? 1 : d.nodeCount, d.name.c_str(), static_cast<double>(d.memoryGB),
                    d.compatible ? "compatible" : "INCOMPATIBLE");
    }
}

// The options of a render job: its output file and size, video quality, frames, samples,
// noise threshold and switches, into job (requested: the size asked for).
CommandLineResult TamiroApp::parseRenderJobOptions(const QCommandLineParser& parser,
                                                   OfflineRenderTaskInfo& job, QSize& requested) {
    const auto fail = commandLineFailure;
    const auto invalid = invalidValue;
    auto setAppProperty = [this](const char* name, const QVariant& value) {
        enqueueTask(std::make_shared<SetAppPropertyTaskInfo>(QByteArray(name), value));
    };
    if (parser.isSet("outputFile")) {
        // A job writes one output: of two names only the last would be written, with no word.
        const QStringList outputs = parser.values("outputFile");
        if (outputs.size() > 1)
            return fail(QString("ERROR: More than one output file given: '%1'").arg(outputs.at(1)));
        const QString path = parser.value("outputFile");
        // Without a name no job is queued, and a headless run would wait for one for ever.
        if (path.isEmpty())
            return fail(QString("ERROR: No output file name given for '--%1'").arg("outputFile"));
        const QFileInfo info(path);
        const QByteArray bytes = pathToBytes(path);
        PathStatus folder;
        const bool found = statPath(folderOfPath(bytes), folder);
        // A folder that is a file, or one that cannot be reached, exists: its reason tells the
        // user what to change.
        const int error = found ? ENOTDIR : errno;
        if (!found && error == ENOENT)
            return fail(QString("ERROR: Output path does not exist: '%1'").arg(path) + homeFolderHint(path));
        if (!folder.directory)
            return fail(QString("ERROR: Output path cannot be used (%1): '%2'")
                            .arg(QString::fromStdString(systemErrorText(error)), path));
        const TsUtils::CharString file(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (path.endsWith(".mp4", Qt::CaseInsensitive) || path.endsWith(".mkv", Qt::CaseInsensitive)) {
            job.videoFile = file;
        } else {
            job.outputFile = file;
            if (info.suffix().compare("exr", Qt::CaseInsensitive) == 0) job.elementMask = 0x3fff;
        }
    }
    const char* const sizeOptions[] = {"outputWidth", "outputHeight"};
    for (int i = 0; i < 2; ++i) {
        if (!parser.isSet(sizeOptions[i])) continue;
        int size = 0;
        if (!parseDecimal(parser.value(sizeOptions[i]), size) || size < kJobMinSide || size > kJobMaxSide)
            return fail(invalid(sizeOptions[i]) +
                        QString(", expected %1 to %2").arg(kJobMinSide).arg(kJobMaxSide));
        (i == 0 ? requested.rwidth() : requested.rheight()) = size;
    }
    const bool hasOutput = !job.outputFile.empty() || !job.videoFile.empty();
    if (requested.width() > 0 && requested.height() > 0)
        setAppProperty("snapshotRes", requested);
    else if (hasOutput && (requested.width() > 0 || requested.height() > 0))
        // Without either the settings' size is the one asked for: nothing is missing.
        std::printf("WARNING: Need both width and height. Using default size instead!\n");

    if (parser.isSet("videoQuality")) {
        static const char* const presets[] = {"high", "medium", "low"};
        const QString value = parser.value("videoQuality").toLower();
        int preset = -1;
        for (int i = 0; i < 3; ++i)
            if (value == presets[i]) preset = i;
        if (preset < 0) return fail(invalid("videoQuality") + ", expected High, Medium or Low");
        setAppProperty("sequenceVideoPreset", preset);
    }
    if (parser.isSet("frames")) {
        static const QRegularExpression range("(\\d+)-(\\d+)");
        const QString value = parser.value("frames");
        const QRegularExpressionMatch m = range.match(value);
        // Text around the range is let be, but not another frame number (a list, a second
        // range) nor a minus sign before the first: the job would render other frames than
        // those named.
        const QString before = m.hasMatch() ? value.left(m.capturedStart()) : QString();
        const QString after = m.hasMatch() ? value.mid(m.capturedEnd()) : QString();
        static const QRegularExpression digit("\\d");
        int a = 0, b = 0;
        QString reason;
        if (!m.hasMatch() || before.endsWith('-') || before.contains(digit) || after.contains(digit))
            reason = "expected startFrame-endFrame, for example 0-100";
        else if (!parseDecimal(m.captured(1), a) || !parseDecimal(m.captured(2), b))
            reason = QString("frame numbers go up to %1").arg(std::numeric_limits<int>::max());
        else if (a == b)
            reason = QString(
                         "%1-%1 is one frame, and a sequence needs two different frames (without "
                         "-frames, one still image is rendered)")
                         .arg(a);
        if (!reason.isEmpty()) return commandLineFailureBecause(invalid("frames"), reason);
        job.startFrame = job.currentFrame = std::min(a, b);
        job.endFrame = std::max(a, b);
    }
    if (parser.isSet("samples")) {
        int samples = 0;
        if (!parseDecimal(parser.value("samples"), samples) || samples < 1 || samples > kJobMaxSamples)
            return fail(invalid("samples") + QString(", expected 1 to %1").arg(kJobMaxSamples));
        setAppProperty("snapshotSamples", samples);
    }
    if (parser.isSet("noiseThreshold")) {
        bool ok = false;
        const double threshold = parser.value("noiseThreshold").toDouble(&ok);
        if (!ok || !(threshold >= 0.0 && threshold <= 1.0))
            return fail(invalid("noiseThreshold") + ", expected 0.0 to 1.0");
        enqueueTask(std::make_shared<SetRenderPropertyTaskInfo>(QByteArray("noise_threshold"),
                                                                QVariant(static_cast<float>(threshold))));
    }
    for (const BoolOverride& b : kBoolOverrides) {
        if (!parser.isSet(b.option)) continue;
        bool ok = false;
        const bool on = parseBoolArgument(parser.value(b.option), ok);
        if (!ok) return fail(invalid(b.option) + kExpectedBoolean);
        setAppProperty(b.property, on);
        if (QByteArray(b.option) != "denoiser") continue;
        setAppProperty("snapshotDenoiseIntermediate", false);
        m_jobDenoiserOff = !on;
    }
    for (const OptionWithoutEffect& o : kOptionsWithoutEffect) {
        if (!parser.isSet(o.option)) continue;
        std::printf("WARNING: '-%s' has no effect yet: this build has no %s\n", o.option, o.missing);
        logWarning("'-%s' has no effect yet: this build has no %s", o.option, o.missing);
    }
    return kCommandLineContinue;
}

namespace {

// A scene path alone, blanks and all (quoted or not): the path, else a null string.
QString scenePathAlone(const QString& text) {
    if (pathExists(text)) return text;
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"')) {
        const QString unquoted = text.mid(1, text.size() - 2);
        if (pathExists(unquoted)) return unquoted;
    }
    return QString();
}

// Reads the arguments with the option table. A malformed command line (told by report when it
// is given, the usage after an option the parser refuses), the usage and the version end the run
// here: none of them needs the application, a display or the settings.
CommandLineResult readOptions(QCommandLineParser& parser, const QStringList& arguments,
                              const std::function<void(const QString& message)>& report) {
    const bool renderJob = renderJobOptionsEnabled();
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& o : optionTable()) {
        if (o.renderJob && !renderJob) continue;
        parser.addOption(QCommandLineOption(o.names, QString(), o.valueName, QString()));
    }
    if (!parser.parse(arguments)) {
        if (report) {
            report(parser.errorText());
            printUsage();
        }
        return kCommandLineError;
    }
    if (const QString missing = optionWithoutItsValue(arguments); !missing.isEmpty()) {
        if (report) report(missing);
        return kCommandLineError;
    }
    if (parser.isSet("help")) {
        printUsage();
        return kCommandLineDone;
    }
    if (parser.isSet("version")) {
        printUtf8Line(versionText());
        return kCommandLineDone;
    }
    return kCommandLineContinue;
}

void reportInTheApplication(const QString& message) { reportCommandLineError(message, kErrorTitle); }

}  // namespace

int answerCommandLineAlone(const QStringList& arguments, const QString& commandLine, bool answerErrors,
                           QString* error) {
    if (commandLine.isEmpty() || !scenePathAlone(commandLine).isNull()) return -1;
    QCommandLineParser parser;
    // No log, window or box exists yet: the error goes to standard output, as a console run's.
    const auto print = [error](const QString& message) {
        printUtf8Line(message);
        if (error) *error = message;
    };
    switch (readOptions(parser, arguments, answerErrors ? print : std::function<void(const QString&)>())) {
        case kCommandLineError:
            return answerErrors ? 2 : -1;
        case kCommandLineDone:
            return 0;
        default:
            return -1;
    }
}

CommandLineResult TamiroApp::parseCommandLine(const char* commandLine) {
    if (consoleMode) m_appProps->setSkipHomeScreen(true);
    const QString text = pathFromBytes(commandLine);
    if (text.isEmpty()) return kCommandLineContinue;

    if (const QString scene = scenePathAlone(text); !scene.isNull()) {
        enqueueTask(std::make_shared<LoadSceneTaskInfo>(scene));
        m_appProps->setSkipHomeScreen(true);
        return kCommandLineContinue;
    }

    QCommandLineParser parser;
    if (const CommandLineResult read = readOptions(parser, m_processArguments, reportInTheApplication);
        read != kCommandLineContinue)
        return read;
    const bool renderJob = renderJobOptionsEnabled();
    const auto fail = commandLineFailure;
    const auto invalid = invalidValue;
    if (parser.isSet("deviceList")) {
        printDeviceList(m_services.devices);
        if (consoleMode) return kCommandLineDone;
    }
    // A device the machine does not have would leave the job on another one without a word.
    const QStringList devices = parser.values("device");
    if (!devices.isEmpty()) {
        std::vector<DeviceInfo> found;
        if (m_services.devices.listDevices) m_services.devices.listDevices(found);
        const int count = static_cast<int>(found.size());
        const QString expected =
            count == 0   ? QString(": no device was detected")
            : count == 1 ? QString(", expected 0, the index -deviceList shows")
                         : QString(", expected 0 to %1, the indices -deviceList shows").arg(count - 1);
        for (int i = 0; i < devices.size(); ++i) {
            int index = -1;
            if (!parseDecimal(devices[i], index) || index < 0 || index >= count)
                return fail(invalidValue("device") + expected);
            m_deviceSelection.add(index);
        }
    }
    if (!parser.isSet("quiet")) m_appProps->setConsoleStatusEnabled(true);

    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->initiatedFrom = kInitiatedFromCommandLine;
    QSize requested(-1, -1);

    if (parser.isSet("linkPort")) {
        int port = 0;
        if (!parseDecimal(parser.value("linkPort"), port) || port < 1 || port > kMaxLinkPort)
            return fail(invalid("linkPort") + QString(", expected 1 to %1").arg(kMaxLinkPort));
        m_appProps->setLiveLinkPortOverride(port);
    }
    // A plain argument beside options names the scene, as -sceneFile does; one scene at most.
    QStringList scenes = parser.positionalArguments();
    if (parser.isSet("sceneFile")) scenes.append(parser.value("sceneFile"));
    for (int i = 0; i < scenes.size(); ++i) {
        if (!pathExists(scenes[i]))
            return fail(QString("ERROR: File does not exist: '%1'").arg(scenes[i]) +
                        homeFolderHint(scenes[i]));
        if (i > 0) return fail(QString("ERROR: More than one scene file given: '%1'").arg(scenes[i]));
    }
    if (!scenes.isEmpty()) {
        enqueueTask(std::make_shared<LoadSceneTaskInfo>(scenes.front()));
        m_appProps->setSkipHomeScreen(true);
    }
    if (parser.isSet("configFile")) {
        const QString path = parser.value("configFile");
        if (!pathExists(path))
            return fail(QString("ERROR: File does not exist: '%1'").arg(path) + homeFolderHint(path));
        enqueueTask(std::make_shared<LoadConfigTaskInfo>(path));
    }
    if (parser.isSet("camera")) {
        const QString name = parser.value("camera");
        if (name.isEmpty()) return fail(QString("ERROR: No camera name given for '--%1'").arg("camera"));
        enqueueTask(std::make_shared<SetCameraTaskInfo>(name));
    }
    if (parser.isSet("sceneStateName")) {
        const QString name = parser.value("sceneStateName");
        if (name.isEmpty())
            return fail(QString("ERROR: No scene state name given for '--%1'").arg("sceneStateName"));
        enqueueTask(std::make_shared<SetSceneStateTaskInfo>(name));
    }

    if (renderJob) {
        const CommandLineResult r = parseRenderJobOptions(parser, *job, requested);
        if (r != kCommandLineContinue) return r;
    }

    bool autoClose = consoleMode;
    if (renderJob && parser.isSet("autoClose")) {
        bool ok = false;
        autoClose = parseBoolArgument(parser.value("autoClose"), ok);
        if (!ok) return fail(invalid("autoClose") + kExpectedBoolean);
    }
    m_appProps->setSnapshotAutoClose(autoClose);
    if (renderJob && parser.isSet("headless")) {
        m_appProps->setHeadless(true);
        m_appProps->setSkipHomeScreen(true);
    }
    if (parser.isSet("featureTestMode")) {
        m_appProps->setFeatureTestMode(true);
        m_appProps->setSkipHomeScreen(true);
    }
    if (parser.isSet("debugLogFile")) {
        // Opening the log empties its file: never the scene or the changes file the run reads.
        const QString logPath = parser.value("debugLogFile");
        PathStatus logged;
        if (statPath(pathToBytes(logPath), logged)) {
            QStringList inputs = scenes;
            if (parser.isSet("configFile")) inputs.append(parser.value("configFile"));
            for (const QString& input : inputs) {
                PathStatus read;
                if (statPath(pathToBytes(input), read) && read.device == logged.device &&
                    read.inode == logged.inode)
                    return fail(
                        QString("ERROR: The debug log file is a file the run reads: '%1'").arg(logPath));
            }
        }
        switchLogFile(m_log, logPath);
    }

    if (!job->outputFile.empty() || !job->videoFile.empty()) {
        // A console run has no other source of a scene: without one the job would render an
        // empty sky.
        if (consoleMode && scenes.isEmpty())
            return fail(
                "ERROR: No scene file given for the render job: give it as an argument or with "
                "-sceneFile=<filename>");
        enqueueTask(job);
        m_commandLineJob = true;
    }
    return kCommandLineContinue;
}

namespace {

const char* const kDevices = "Devices";
const char* const kPreferences = "Preferences";
const char* const kRendererOptions = "RendererOptions";

QString uuidKey(int word) { return QString("Uuid%1").arg(word); }

// Floats go to the file as doubles, which Qt writes as plain numbers rather than as a
// serialised variant; reading converts them back to the property's type.
QVariant fileValue(const QVariant& value) {
    return static_cast<int>(value.type()) == QMetaType::Float ? QVariant(value.toDouble()) : value;
}

}  // namespace

QString settingsFilePath() { return QString::fromStdString(kxos::configFolder()) + "/kestrix.ini"; }

namespace {

// A settings file's values as their text, by group and key as Qt's INI format reads them: a key
// before any group header is in "General", and a line ending in a backslash goes on.
using IniValueTexts = std::map<std::pair<QByteArray, QByteArray>, QByteArray>;

QByteArray iniKeyOf(const QByteArray& line, int equals) {
    QByteArray key = line.left(equals).trimmed();
    key.replace('/', '\\');
    return key;
}

// Whether a line goes on in the next: its last backslash escapes the line's end, not another.
bool endsInOneBackslash(const QByteArray& line) {
    int count = 0;
    for (int i = line.size() - 1; i >= 0 && line[i] == '\\'; --i) ++count;
    return count % 2 == 1;
}

IniValueTexts iniValueTexts(const QByteArray& text) {
    IniValueTexts values;
    QByteArray group = "General";
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            group = line.mid(1, line.lastIndexOf(']') - 1).trimmed();
            if (group.isEmpty()) group = "General";
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals <= 0 || line.startsWith(';')) continue;
        QByteArray value = lines[i].mid(lines[i].indexOf('=') + 1);
        while (endsInOneBackslash(value) && i + 1 < lines.size()) value += '\n' + lines[++i];
        values[{group, iniKeyOf(line, equals)}] = value.trimmed();
    }
    return values;
}

}  // namespace

void syncKeepingUnreadValues(QSettings& settings) {
    static const QByteArray kInvalid = QByteArrayLiteral("@Invalid()");
    QFile before(settings.fileName());
    const IniValueTexts old =
        before.open(QIODevice::ReadOnly) ? iniValueTexts(before.readAll()) : IniValueTexts();
    before.close();
    settings.sync();
    if (settings.status() == QSettings::AccessError) return;
    QFile after(settings.fileName());
    if (!after.open(QIODevice::ReadOnly)) return;
    const QByteArray written = after.readAll();
    after.close();
    if (!written.contains("=" + kInvalid)) return;
    QList<QByteArray> lines = written.split('\n');
    bool restored = false;
    QByteArray group = "General";
    for (QByteArray& line : lines) {
        if (line.startsWith('[')) {
            group = line.mid(1, line.lastIndexOf(']') - 1);
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals <= 0 || line.mid(equals + 1) != kInvalid) continue;
        const auto was = old.find({group, iniKeyOf(line, equals)});
        if (was == old.end() || was->second == kInvalid) continue;
        line = line.left(equals + 1) + was->second;
        restored = true;
    }
    if (!restored) return;
    QSaveFile file(settings.fileName());
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join('\n')) < 0 || !file.commit())
        logWarning(
            "Warning: The settings file %s could not be written; values a newer version saved are lost.",
            QDir::toNativeSeparators(settings.fileName()).toUtf8().constData());
}

namespace {

// The settings file's preferences: property name -> the meta-type stored values are read back
// as. Built on the first use.
const std::vector<std::pair<QByteArray, int>>& preferenceTypes() {
    static const std::vector<std::pair<QByteArray, int>> types = [] {
        std::vector<std::pair<QByteArray, int>> built;
        for (const AppProps::SavedPreference& p : AppProps::savedPreferences())
            built.emplace_back(QByteArray(p.name), p.metaType);
        return built;
    }();
    return types;
}

int preferenceType(const char* name) {
    for (const auto& [key, type] : preferenceTypes())
        if (key == name) return type;
    return QMetaType::UnknownType;
}

// Whether Qt reads the whole of a settings file's text. Qt keeps a file it has read once and
// does not read it again while it looks unchanged, so the check reads a copy of its own.
bool settingsTextReadsWhole(const QByteArray& text) {
    std::string folder;
    if (kxos::privateTempFolder(folder) != 0) return true;  // nowhere to check: taken as it is
    QTemporaryFile copy(QString::fromStdString(folder) + QStringLiteral("/settings-XXXXXX.ini"));
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush()) return true;
    QSettings check(copy.fileName(), QSettings::IniFormat);
    (void)check.allKeys();  // parses every group, so that a damaged one shows in the status
    return check.status() == QSettings::NoError;
}

// Why the settings file cannot be saved now, "" when it can. Qt refuses a file it may not write,
// then writes the new file beside it and renames it over it, making missing folders first: the
// folder, or the nearest one above it that is there, must take a new file.
QString settingsSaveRefusal(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    if (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0)
        return QString::fromStdString(systemErrorText(errno));
    std::string folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
    struct stat place;
    while (::stat(folder.c_str(), &place) != 0) {
        if (errno != ENOENT || folder.size() <= 1) return QString::fromStdString(systemErrorText(errno));
        const size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
    if (!S_ISDIR(place.st_mode)) return QString::fromStdString(systemErrorText(ENOTDIR));
    std::string probe = folder + (folder.size() > 1 ? "/" : "") + ".kestrix.ini-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return QString::fromStdString(systemErrorText(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return QString();
}

// Qt reads what it can of a damaged settings file and rewrites the file from that at the next
// save, which would lose the rest: the user is told, and the file as it was is kept beside it
// first. Without that copy this run saves nothing. False when nothing may be saved.
bool checkSettingsFile(const QString& path, bool willSave) {
    const QByteArray name = QDir::toNativeSeparators(path).toUtf8();
    // Said now, while the user can still do something about it, rather than only as the run
    // ends and its changes are lost.
    if (const QString refusal = willSave ? settingsSaveRefusal(path) : QString(); !refusal.isEmpty())
        logWarning(
            "Warning: The settings file %s cannot be written (%s); the changes made in this run are not "
            "saved.",
            name.constData(), refusal.toUtf8().constData());
    const QFileInfo info(path);
    if (!info.exists()) return true;
    if (!info.isFile()) {
        logWarning("Warning: The settings file %s is not a file; the defaults are used and nothing is saved.",
                   name.constData());
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logWarning("Warning: The settings file %s cannot be read; the defaults are used.", name.constData());
        return true;
    }
    if (settingsTextReadsWhole(file.readAll())) return true;
    file.close();
    if (!willSave) {
        logWarning("Warning: Parts of the settings file %s cannot be read; their defaults are used.",
                   name.constData());
        return true;
    }
    const QString copy = path + QStringLiteral(".broken");
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) {
        logWarning(
            "Warning: Parts of the settings file %s cannot be read; their defaults are used, and the file is "
            "not saved in this run.",
            name.constData());
        return false;
    }
    logWarning(
        "Warning: Parts of the settings file %s cannot be read; their defaults are used, and the file as it "
        "was is kept as %s.",
        name.constData(), QDir::toNativeSeparators(copy).toUtf8().constData());
    return true;
}

}  // namespace

void TamiroApp::loadSettings() {
    if (!checkSettingsFile(settingsFilePath(), m_appProps->autoSaveIniFile()))
        m_appProps->setAutoSaveIniFile(false);
    QSettings settings(settingsFilePath(), QSettings::IniFormat);

    m_mainWindowScreen = QGuiApplication::primaryScreen();
    const QVariant pos = settings.value("WindowState/Pos");
    if (pos.isValid()) m_mainWindowScreen = QGuiApplication::screenAt(pos.toPoint());

    // Stored devices are matched by identity, wherever the adapter now stands; a selection
    // from the command line wins.
    if (m_deviceSelection.count() == 0) {
        const int count = settings.beginReadArray(kDevices);
        for (int i : storedArrayIndexes(settings, count)) {
            settings.setArrayIndex(i);
            DeviceInfo stored;
            stored.name = settings.value("Name").toString().toUtf8().toStdString();
            stored.deviceId = settings.value("DeviceID").toUInt();
            stored.subSysId = settings.value("SubsysID").toUInt();
            stored.nodeCount = settings.value("NodeCount").toInt();
            for (int w = 0; w < 4; ++w) stored.uuid[w] = settings.value(uuidKey(w)).toUInt();
            const int index = m_services.devices.deviceIndex ? m_services.devices.deviceIndex(stored) : -1;
            if (index >= 0) m_deviceSelection.add(index);
        }
        settings.endArray();
    }

    settings.beginGroup(kPreferences);
    const QVariant oldAlpha = settings.value("pngSaveAlpha");
    if (oldAlpha.isValid()) m_appProps->setPngQuickSaveAlpha(oldAlpha.toBool());
    // The render elements of offline jobs: whether they go into files of their own, and which
    // a job renders when it names none. Read only: the file keeps what is written there.
    const QVariant multiFile = settings.value("snapshotMultiFileElementSave");
    if (multiFile.isValid()) m_appProps->setSnapshotMultiFileElementSave(multiFile.toBool());
    bool isNumber = false;
    const QVariant storedElements = settings.value("snapshotElementMask");
    // As written: "0x2, 0x4" is read as a list.
    const auto elementsText = [&] { return storedElements.toStringList().join(", ").toUtf8(); };
    const uint32_t elements = storedElements.toString().toUInt(&isNumber, 0);
    if (isNumber) m_snapshotElementMask = elements & nebx::kRenderElementMask;
    // A hand-edited mask that is no number, or whose bits name no element, would leave a job
    // without the elements it was meant to save, and without a word.
    if (storedElements.isValid() && !isNumber)
        logWarning(
            "Warning: The stored preference snapshotElementMask (%s) is not a number; no render "
            "elements are saved by default.",
            elementsText().constData());
    else if (isNumber && (elements & ~nebx::kRenderElementMask) != 0)
        logWarning(
            "Warning: The stored preference snapshotElementMask (%s) has bits that name no render "
            "element (only 0x1 to %#x do); they are ignored.",
            elementsText().constData(), unsigned((nebx::kRenderElementMask + 1) >> 1));
    const QMetaObject* meta = m_appProps->metaObject();
    m_preferencesAsLoaded.clear();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        const int type = preferenceType(name);
        if (type == QMetaType::UnknownType) continue;
        QVariant value = settings.value(name);
        const bool stored = value.isValid();
        bool taken = stored && value.convert(type);
        // A hand-edited or damaged file must not put values in that index past a table or
        // open a server on no port: such a key keeps its default.
        QString why;
        if (stored && !taken) {
            const bool number = type == QMetaType::Int || type == QMetaType::UInt ||
                                type == QMetaType::LongLong || type == QMetaType::ULongLong ||
                                type == QMetaType::Double || type == QMetaType::Float;
            logWarning("Warning: The stored preference %s (%s) is %s; the default is kept.", name,
                       settings.value(name).toString().toUtf8().constData(),
                       number ? "not a number" : "not readable as its kind");
        }
        if (taken && !acceptsStoredPreference(name, value, &why)) {
            logWarning("Warning: The stored preference %s (%s) is %s; the default is kept.", name,
                       settings.value(name).toString().toUtf8().constData(), why.toUtf8().constData());
            taken = false;
        }
        if (taken) m_appProps->setProperty(name, value);
        // A value that was not taken, or that the property did not hold as stored, is replaced
        // at the next save.
        const QVariant held = m_appProps->property(name);
        m_preferencesAsLoaded.emplace_back(QByteArray(name),
                                           !stored || (taken && held == value) ? held : QVariant());
    }
    settings.endGroup();
    // Renderer options for this run's jobs, each key an option's name, set as the command
    // line's option switches are; a name that matches no option, or a value the option does not
    // take, is named in a warning and changes nothing. Read only.
    settings.beginGroup(kRendererOptions);
    const QString origin = QStringLiteral("[%1] of the settings file %2")
                               .arg(kRendererOptions, QDir::toNativeSeparators(settingsFilePath()));
    for (const QString& key : settings.childKeys()) {
        auto task = std::make_shared<SetRenderPropertyTaskInfo>(key.toUtf8(), settings.value(key));
        task->origin = origin;
        enqueueTask(task);
    }
    settings.endGroup();
}

void TamiroApp::saveSettings() {
    if (!m_appProps->autoSaveIniFile()) return;
    QSettings settings(settingsFilePath(), QSettings::IniFormat);

    // The array is rewritten whole, so no entry of a longer earlier selection lingers.
    settings.remove(kDevices);
    settings.beginWriteArray(kDevices);
    int written = 0;
    for (int32_t index : m_deviceSelection) {
        if (!m_renderer || index < 0 || static_cast<size_t>(index) >= m_renderer->deviceInfos().size())
            continue;
        const DeviceInfo& d = m_renderer->deviceInfos()[static_cast<size_t>(index)];
        settings.setArrayIndex(written++);
        settings.setValue("Name", QString::fromStdString(d.name));
        settings.setValue("DeviceID", d.deviceId);
        settings.setValue("SubsysID", d.subSysId);
        settings.setValue("NodeCount", d.nodeCount);
        for (int w = 0; w < 4; ++w) settings.setValue(uuidKey(w), d.uuid[w]);
    }
    settings.endArray();

    settings.beginGroup(kPreferences);
    const QMetaObject* meta = m_appProps->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        if (preferenceType(name) == QMetaType::UnknownType) continue;
        QVariant value = m_appProps->property(name);
        if (!value.isValid()) continue;
        if (m_keptHdrChoice >= 0 && qstrcmp(name, "hdrOn") == 0) value = QVariant(m_keptHdrChoice == 1);
        // Another copy of the program may have saved its own changes since this run read the
        // file: Qt merges them, and a value this run never changed must not replace them.
        const auto loaded =
            std::find_if(m_preferencesAsLoaded.begin(), m_preferencesAsLoaded.end(),
                         [name](const std::pair<QByteArray, QVariant>& p) { return p.first == name; });
        if (loaded != m_preferencesAsLoaded.end() && loaded->second == value && settings.contains(name))
            continue;
        settings.setValue(name, fileValue(value));
    }
    settings.endGroup();
    // The run ends here: the log is the one place left to tell that its settings are lost. (A
    // damaged file read earlier leaves its format error in the status instead.)
    syncKeepingUnreadValues(settings);
    if (settings.status() != QSettings::AccessError) return;
    const QString refusal = settingsSaveRefusal(settingsFilePath());
    logWarning("Warning: The settings file %s could not be written%s; this run's settings are not saved.",
               QDir::toNativeSeparators(settingsFilePath()).toUtf8().constData(),
               refusal.isEmpty() ? "" : (" (" + refusal + ")").toUtf8().constData());
}

void TamiroApp::onDeviceSelection(const QVector<int>& newSelection) {
    m_deviceSelection.clear();
    for (int index : newSelection) m_deviceSelection.add(index);
}

void TamiroApp::onNavigationPresetChanged(int value) {
    m_controllers->renderSettings.navigationPresetChanged(value, m_appProps && sender() == m_appProps);
}

void TamiroApp::onResolutionFilterChanged(kestrix::ResolutionFilter value) {
    m_controllers->renderSettings.resolutionFilterChanged(value);
    if (FeaturesUsed* f = m_controllers->telemetry.markFeatures()) f->set_resolution_filter_changed(true);
}

}  // namespace kestrix

// The meta-object code is built here, where the saved cameras are fully declared: Qt registers
// the CameraConfig* arguments of the camera slots on its own.
#include "moc_tamiro_app.cpp"
