#include "src/app/app_services.h"

#include <QSettings>
#include <QSize>

#include <dirent.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QVariant>
#include <QWidget>
#include <cstdlib>
#include <fstream>

#include "platform/os/process.h"
#include "sdkutils/log/process_flags.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "src/app/app_renderer_services.h"
#include "src/app/command_server.h"
#include "src/app/gpu_devices.h"
#include "src/app/tamiro_app.h"
#include "src/app/settings_file.h"
#include "src/app/update_check_downloader.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/astrel_settings.h"
#include "src/ui/debug_log_window.h"

namespace kestrix {

// A core without options reads none.
QVariant RendererCore::rendererOption(const QByteArray&) { return QVariant(); }
QVariant RendererCore::postOption(const QByteArray&) { return QVariant(); }
QSize PresentationRenderer::overlayDisplaySize() const { return QSize(); }
QSize PresentationRenderer::viewportRecordingSize() const { return QSize(); }

namespace {

// The networking library's own start and stop, once per process; a failed start leaves its text.
NetworkingLibrary networkingLibrary() {
    using Morvek::Networking::NetworkingContextInitializerRAII;
    auto initializer = std::make_shared<NetworkingContextInitializerRAII>(
        NetworkingContextInitializerRAII::kProcessEndsOnDestroy);
    NetworkingLibrary library;
    library.initializeDefault = [initializer](const std::string& folder, std::string& error) {
        // The library's client and server traces are for debugging it, not for the program's output.
        Morvek::Networking::Debug::changeFlags(0, 0x3);
        TsUtils::CharString text;
        if (initializer->initializeDefault(folder.c_str(), text)) return true;
        error = text.c_str();
        return false;
    };
    library.deinitialize = [initializer](bool endOfProcess) { initializer->deinitialize(endOfProcess); };
    return library;
}

// A main window with its viewport widget and a status bar, until the real one arrives.
class PlainMainWindow : public AppMainWindow {
public:
    explicit PlainMainWindow(ApplicationLogSink& log) {
        m_window.setWindowTitle("Kestrix");
        m_window.resize(1280, 760);
        m_viewport = new QWidget(&m_window);
        m_viewport->setMinimumSize(320, 180);
        m_window.setCentralWidget(m_viewport);
        m_progress = new QProgressBar(&m_window);
        m_progress->setRange(0, 1000);
        m_progress->hide();
        m_window.statusBar()->addPermanentWidget(m_progress);
        m_debugLog = new DebugLogWindow(log, &m_window);
        m_debugLog->setWindowFlag(Qt::Window);
        QAction* showLog = m_window.menuBar()->addMenu("Help")->addAction("Debug Log");
        QObject::connect(showLog, &QAction::triggered, m_debugLog, [this] {
            m_debugLog->show();
            m_debugLog->raise();
        });
    }

    QWidget* window() override { return &m_window; }
    QWidget* viewportWidget() override { return m_viewport; }
    void setHubAndCore(RendererHub*, RendererCore*) override {}
    void completeStartup(const std::vector<DeviceInfo>&, QWidget*) override {}
    void setCameraResetValues() override {}
    void setDeviceNames(const QStringList&) override {}
    void showStatusMessage(const QString& text, int timeoutMs) override {
        m_window.statusBar()->showMessage(text, timeoutMs);
    }
    void setProgress(int value) override {
        m_progress->show();
        m_progress->setValue(value);
    }
    void updateRenderStatistics(const nebx::RenderStatistics&) override {}

private:
    QMainWindow m_window;
    QWidget* m_viewport = nullptr;
    QProgressBar* m_progress = nullptr;
    DebugLogWindow* m_debugLog = nullptr;
};

// The base names of the executables of the processes in /proc; a process whose executable
// cannot be read (somebody else's) gives its command name.
bool listProcessNames(std::vector<std::string>& names) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string path;
        if (kxos::processExecutablePath(static_cast<int32_t>(pid), path)) {
            names.push_back(path.substr(path.find_last_of('/') + 1));
            continue;
        }
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    ::closedir(proc);
    return true;
}

}  // namespace

AppServices defaultAppServices() {
    AppServices s;
    s.createMainWindow = [](TamiroApp& app) { return std::make_unique<PlainMainWindow>(app.log()); };
    s.createRenderer = createAppRenderer;
    s.createHub = createTamiroHub;
    s.devices = gpuDeviceEnumeration();
    s.createUpdateChecker = [] { return std::make_unique<UpdateCheckDownloader>(); };
    s.commandServerPort = commandServerPortSetting();
    s.listProcesses = listProcessNames;
    s.networking = networkingLibrary();
    s.createAstrelClient = []() -> std::shared_ptr<AstrelClient> {
        const QSettings file(settingsFilePath(), QSettings::IniFormat);
        const AstrelSettings settings = readAstrelSettings(&file);
        // findServiceProcess() and the client look for the same service.
        setAstrelSettings(settings);
        // A job takes no import requests: its client reaches for the service only when the
        // scene needs a package.
        return std::make_shared<AstrelClientImpl>(
            settings, consoleMode ? AstrelStreamStart::OnFirstCall : AstrelStreamStart::AtConstruction);
    };
    return s;
}

}  // namespace kestrix
