#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QResource>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/build_info.h"
#include "src/app/command_server.h"
#include "src/app/shortcut_table.h"
#include "src/app/startup_checks.h"
#include "src/app/tamiro_app.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/app_props.h"
#include "src/renderer/tamiro_hub.h"

namespace kestrix {

QString versionText() {
    const BuildInfo& b = buildInfo();
    const char* hash = b.sourceHash[0] == 'x' ? b.sourceHash + 1 : b.sourceHash;
    return QString("Morvek Kestrix v%1.%2.%3 (build %4, hash %5)\nBuild date: %6")
        .arg(b.versionMajor)
        .arg(b.versionMinor)
        .arg(b.versionPatch)
        .arg(b.buildNumber)
        .arg(QString::fromLatin1(hash), QString::fromLatin1(b.buildDate));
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

QByteArray readResource(const char* path) {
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
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                onFocusIn();
            else
                onFocusOut();
        }, Qt::DirectConnection);
    connect(m_mainWindow->window(), &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);
    // The configured keys start as the factory keys; the settings file replaces what it holds.
    std::copy(std::begin(shortcuts::kDefaultKeys), std::end(shortcuts::kDefaultKeys), defaultShortcutKeys);
    applyShortcutSettings();
    return true;
}

bool TamiroApp::init() {
    logInfo("%s", versionText().toLatin1().constData());
    if (consoleMode) logInfo("Started from console wrapper.");
    TsUtils::HighResTimer timer;

    if (m_updateChecker) m_updateChecker->startDriversDownload();
    if (!createMainWindow()) return false;
    // Console runs never write the settings file.
    m_appProps->setAutoSaveIniFile(!consoleMode);
    loadSettings();
    logInfo("Window initialized in %.1f ms", lapMs(timer));

    QWidget* viewport = m_mainWindow->viewportWidget();
    m_viewportWidth = viewport->width();
    m_viewportHeight = viewport->height();
    m_renderWidth = 1280;
    m_renderHeight = 720;

    // A headless job shows no window, so nothing is presented: its frames go straight to the
    // output instead of being scaled into a viewport nobody sees.
    const bool headless = m_appProps->headless();
    if (m_services.createRenderer)
        m_renderer = m_services.createRenderer(headless ? 0 : m_mainWindow->viewportPresentTarget(),
                                               m_viewportWidth, m_viewportHeight, m_deviceSelection);
    const QString error = m_renderer ? m_renderer->errorMessage() : QString("No presentation renderer.");
    if (!error.isEmpty()) {
        // The usage record of a failed start-up; it is sent once usage statistics can send.
        if (m_telemetry.enabled) {
            const float seconds = static_cast<float>(timer.elapsed(1)) * 0.001f;
            m_telemetry.fillSessionStart(m_renderer.get(), false, seconds);
        }
        reportRequirementsNotMet(error);
        if (m_renderer) m_renderer->release();
        m_renderer.reset();
        return false;
    }
    logInfo("Base renderer initialized in %.1f ms", lapMs(timer));
    warnAboutMissingDevices(m_deviceSelection, static_cast<int>(m_renderer->deviceInfos().size()));

    m_renderer->createOverlay(m_viewportWidth, m_viewportHeight);
    m_overlayCreated = true;
    // Unlocked, the overlay takes the viewport's input from the start (free look is off).
    m_renderer->setOverlayInputEnabled(overlayUnlocked());
    logInfo("GUI initialized in %.1f ms", lapMs(timer));

    // Requests are answered from now on; their tasks wait for the idle tick.
    startCommandServer();

    {
        MyThread thread(m_renderWidth, m_renderHeight, 2, sharedPropertyDescriptions(), *m_renderer,
                        m_services);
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
    m_core->setViewportSize(m_viewportWidth, m_viewportHeight);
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
    startNavigation(viewport);
    // The scene properties show the core's camera, and from now on carry every change to it.
    syncCamProps(false);
    m_cameraController.connectCameraProps();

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

    applyDenoiserFallbacks(*m_appProps, m_core->nvidiaDenoiserAvailable(), m_core->intelDenoiserAvailable(),
                           first, renderingAdapterIsNvidia(m_renderer->deviceInfos()));
    // Every preference reaches what it sets, and is announced once: the core, the navigation
    // and the controls the window bound take their first values.
    connectAppProps();
    connectSignalHandlers();
    if (m_appProps->startLiveLinkServerWithApp() && m_services.startLiveLinkServers) {
        const int port = m_appProps->liveLinkPortOverride() >= 1 ? m_appProps->liveLinkPortOverride()
                                                                 : m_appProps->liveLinkPort();
        m_services.startLiveLinkServers(port);
    }
    showAmdNotice(*m_appProps, m_renderer->deviceInfos(), first);
    checkGraphicsDriver(*m_renderer, m_updateChecker.get(), first);

    m_statistics = m_core->statistics();
    // The record holds the first eight names, each cut at 63 bytes.
    QStringList names;
    for (int32_t i = 0; i < std::min(m_statistics.deviceCount, nebx::kStatisticsDevices); ++i) {
        if (!m_statistics.deviceNames[i][0]) break;
        names.append(QString::fromUtf8(m_statistics.deviceNames[i]));
    }
    m_mainWindow->setDeviceNames(names);

    logInfo("Total initialization time: %.2f seconds", static_cast<double>(timer.elapsed(1)) * 0.001);
    if (m_telemetry.enabled)
        m_telemetry.fillSessionStart(m_renderer.get(), true, static_cast<float>(timer.elapsed(1)) * 0.001f);

    if (auto* downloader = dynamic_cast<UpdateCheckDownloader*>(m_updateChecker.get()))
        connect(downloader, &UpdateCheckDownloader::versionChecked, this,
                [this] { m_appProps->setLastVersionCheckTime(QDateTime::currentSecsSinceEpoch()); });
    if (m_updateChecker && versionCheckDue(m_appProps->lastVersionClickTime(), QDateTime::currentDateTime()))
        m_updateChecker->checkVersion();
    first->activateWindow();

    m_idleTimer = new QTimer(m_mainWindow->window());
    connect(m_idleTimer, &QTimer::timeout, this, &TamiroApp::onIdleTick);
    m_idleTimer->start(0);
    // The 3D mouse, where the machine has its library; without it the program runs on.
    enableMouse3D();

    setState((m_pauseFlags & kUserPause) ? kStateRenderingInteractivePaused : kStateRenderingInteractive);
    return true;
}

bool TamiroApp::startCommandServer() {
    if (m_services.commandServerPort < 0) return false;
    // Requests become tasks on the GUI thread, in the order they were accepted.
    constexpr auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    for (auto signal : {&TamiroCommandServer::commandOpenFile, &TamiroCommandServer::commandLoadConfig,
                        &TamiroCommandServer::commandStartSnapshot, &TamiroCommandServer::commandStartLiveLinkSequence,
                        &TamiroCommandServer::commandContinueLiveLinkSequence,
                        &TamiroCommandServer::commandCancelLiveLinkSequence})
        connect(m_commandServer, signal, this, &TamiroApp::enqueueTask, queued);
    return m_commandServer->start(m_services.commandServerPort);
}

void TamiroApp::loadProgressCallback(void* user, const char* text, int64_t done, int64_t total) {
    auto* app = static_cast<TamiroApp*>(user);
    const QString message = QString::fromUtf8(text ? text : "");
    if (app->m_mainWindow)
        app->m_mainWindow->showStatusMessage(message, message.contains("error") ? 0 : 10000);

    if (app->state() == kStateLoadingScene && app->m_core && app->m_mainWindow) {
        const nebx::RenderStatistics statistics = app->m_core->statistics();
        const uint64_t shown = app->m_statistics.memoryUsage;
        const uint64_t now = statistics.memoryUsage;
        if ((now > shown ? now - shown : shown - now) > 10000000) {
            app->m_mainWindow->updateRenderStatistics(statistics);
            app->m_statistics = statistics;
        }
    }

    const double fraction =
        total == 0 ? 0.0 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    if (app->m_mainWindow) app->m_mainWindow->setProgress(static_cast<int>(fraction * 1000.0));
    if (!app->m_suppressProgressEvents) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kestrix
