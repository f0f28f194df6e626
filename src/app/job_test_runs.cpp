// Regression test runs of the job controller: the test-run part of the file import, the
// per-frame test hook and the core as the runner reaches it.
#include <QCoreApplication>
#include <QFileInfo>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/native_paths.h"
#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"
#include "src/app/test_runner.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

class RunnerCore : public TestRunnerCore {
public:
    explicit RunnerCore(OfflineJobHost& host) : m_host(host) {}
    bool saveOutput(const char* path) override {
        RendererCore* core = m_host.core();
        return core && core->saveOutput(path, OutputSaveOptions{});
    }

private:
    OfflineJobHost& m_host;
};

TsUtils::CharString toCharString(const QString& text) {
    const QByteArray bytes = pathToBytes(text);
    return TsUtils::CharString(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString fromCharString(const TsUtils::CharString& text) {
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.length()));
}

}  // namespace

struct OfflineJobController::TestRunState {
    explicit TestRunState(OfflineJobHost& host) : core(host) {
        runner.toolFallbackFolder = toCharString(QCoreApplication::applicationDirPath());
        // The list run's end is the event loop's end, so that the shutdown runs in order.
        runner.exitProcess = [](int code) { QCoreApplication::exit(code); };
    }
    TestRunner runner;
    RunnerCore core;
    std::string shownStatus;
};

TestRunner& OfflineJobController::testRunner() {
    if (!m_testRuns) m_testRuns = {new TestRunState(m_host), [](TestRunState* s) { delete s; }};
    return m_testRuns->runner;
}

bool OfflineJobController::offerToTestRunner(const QString& path) {
    if (m_currentOfflineJob.isRunning()) return false;
    const QFileInfo info(path);
    TestRunner& runner = testRunner();
    if (path.endsWith(".kestrix") || path.endsWith(".nebx")) {
        if (!runner.loadList(toCharString(path).c_str())) {
            if (runner.refusedList) showRefusedList(path, QString::fromStdString(runner.refusal));
            return runner.refusedList;
        }
        runner.core = &m_testRuns->core;
        runner.core->resetState(false);
        runner.lastScene = TsUtils::CharString();
        runner.current = -1;
        logInfo("Test list %s: %d tests", pathToBytes(path).constData(), runner.tests.count());
        return true;
    }
    if (!info.suffix().isEmpty() || !info.isDir()) return false;
    bool amd = false;
    if (PresentationRenderer* renderer = m_host.renderer())
        for (const DeviceInfo& d : renderer->deviceInfos()) amd = amd || (d.used && d.vendor == kVendorAmd);
    runner.startFolder(&m_testRuns->core, toCharString(path).c_str(), amd);
    if (runner.active)
        logInfo("Test folder %s: %d tests, image-difference tool %s", runner.basePath.c_str(),
                runner.tests.count(),
                runner.diffToolPath.empty() ? "not found" : runner.diffToolPath.c_str());
    else {
        logWarning("No tsscene files below %s: no tests to run", runner.basePath.c_str());
        // A folder dropped onto the window: the user looks there for what came of it.
        if (m_host.mainWindow())
            m_host.mainWindow()->showStatusMessage(
                QCoreApplication::translate("TamiroApp", "No scene files below %1: no tests to run.")
                    .arg(info.fileName()),
                10000);
    }
    return true;
}

// The list was opened in the window, as a scene file is: its user is told there why nothing
// runs, as for a scene that does not load, not sent to the log. A run nobody answers has the log.
void OfflineJobController::showRefusedList(const QString& path, const QString& reason) {
    if (nobodyReadsReports()) return;
    showAppMessageBox(
        m_host.mainWindow() ? m_host.mainWindow()->window() : nullptr,
        QCoreApplication::translate("TamiroApp", "Error loading test list"),
        QCoreApplication::translate("TamiroApp", "%1 cannot run as a test list: %2\n\nNo test was run.")
            .arg(QFileInfo(path).fileName(), reason),
        kButtonOk, AppMessageKind::Alert);
}

void OfflineJobController::stepTests() {
    if (!m_testRuns || !m_testRuns->runner.active) return;
    TestRunner& runner = m_testRuns->runner;
    // A frame the core did not post-process (a scene's first on several devices) has no
    // image of the scene yet.
    RendererCore* core = m_host.core();
    nebx::RenderStatistics& statistics = m_host.statistics();
    runner.samples = core && !core->lastFrameShown() ? 0 : statistics.samples;
    runner.memory = static_cast<int64_t>(statistics.memoryUsage);
    runner.loadTime = static_cast<float>(m_host.loadSeconds());
    if (runner.current >= 0 && runner.samples == runner.fpsStart) runner.fpsTimer.restart(1);
    const TsUtils::CharString results = runner.resultsPath;
    TsUtils::CharString scene, config;
    runner.step(scene, config);
    // A test's scene-changes file is part of the test: without it the scene rendered as it is
    // and passed, or became the reference.
    const bool configMissing = !config.empty() && !TsUtils::fileExists(config.c_str());
    if (configMissing) {
        logError("The test's scene-changes file %s does not exist", config.c_str());
        runner.markLoadFailed();
    }
    if (!scene.empty()) {
        if (!m_host.loadScene(fromCharString(scene), configMissing ? QString() : fromCharString(config), 0))
            runner.markLoadFailed();
        // The figures shown are the old scene's until the new one renders a frame.
        statistics.samples = 0;
    } else if (!config.empty() && !configMissing) {
        if (!m_host.loadConfig(fromCharString(config), false, true)) runner.markLoadFailed();
    }
    runner.minSamples = m_host.appProps()->numTestAASamples();
    // The run's status line stays in the status bar until the next one.
    char status[512];
    runner.statusText(status);
    if (m_host.mainWindow() && m_testRuns->shownStatus != status) {
        m_testRuns->shownStatus = status;
        m_host.mainWindow()->showStatusMessage(QString::fromUtf8(status).replace('\n', ' '), 0);
    }
    if (runner.finished && !runner.active) logInfo("%s Results: %s", status, results.c_str());
}

}  // namespace kestrix
