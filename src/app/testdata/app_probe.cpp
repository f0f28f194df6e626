// kestrix with its neighbours replaced by recording stand-ins, for tests that start real
// processes: the real process entry, Qt application, application object, command line,
// settings file and start-up run; the renderer, hub, core, main window and update checker are
// the fakes of fake_app_services.h, and message boxes become lines on standard output.
//
//   kestrix_app_probe [probe options] kestrix arguments...
//
// Probe options (they come first and are taken out):
//   --adapters=nv,amd,...      the adapters, in adapter order (nv, nv2, amd, intel, basic)
//   --renderer-error=TEXT      the renderer reports TEXT
//   --nvidia-denoiser          the NVIDIA denoiser is available
//   --no-intel-denoiser        the Intel denoiser is not
//   --nvidia-driver=V          the installed NVIDIA driver
//   --drivers=RESULT           the drivers document has arrived; the check answers RESULT
//   --networking-fails         the networking library does not start
//   --hold                     after start-up, wait for standard input to close
//   --crash-holding-lock       at the first idle tick crash while holding a lock that the
//                              teardown then waits for when the core goes
//   --print=NAME,NAME          at the first idle tick print these preferences
//   --print-qt-pool            at the first idle tick print "[qt pool] N", the most threads of
//                              Qt's global thread pool
//   --real                     the build's own services (defaultAppServices) instead of the
//                              stand-ins; the event loop ends at the first idle tick
//   --stub-kernels             with --real: empty kernels under the ray-tracing pipeline's
//                              fixed names, for as long as the path tracer has none
//   --plugins=FOLDER           with --real: the hub loads FOLDER/plugins (the probe does not
//                              live beside the plug-ins)
//
// Output: "[fake] <event>" per journal entry, "[box <title>] <text>" per message box, and at the
// first idle tick "[state] <n> selection=<indices>" and "[pref] <name>=<value>" lines.
// Before Qt: its "slots" macro clashes with the device layer's headers.
// clang-format off
#include "src/gpu/ray_pipeline_stubs_test.h"
// clang-format on
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "src/app/command_server.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/application_main.h"
#include "src/app/process_entry.h"
#include "src/app/system_message_box.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/renderer/tamiro_hub.h"
#include "src/preferences/app_props.h"

namespace {

kestrix::testing::FakeMachine g_machine;
bool g_hold = false;
bool g_crashHoldingLock = false;
std::mutex g_crashLock;
bool g_real = false;
std::string g_pluginFolder;
bool g_stubKernels = false;
QStringList g_print;
bool g_printQtPool = false;
kestrix::TamiroApp* g_app = nullptr;

int printedBox(QWidget*, const QString& title, const QString& text, int buttons, kestrix::AppMessageKind) {
    std::printf("[box %s] %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    return buttons & kestrix::kButtonOk ? kestrix::kButtonOk : kestrix::kButtonYes;
}

int printedSystemBox(const char* title, const char* text, kestrix::MessageBoxIcon,
                     kestrix::MessageBoxButtons) {
    std::printf("[box %s] %s\n", title, text);
    return kestrix::kAnswerOk;
}

void printState() {
    QStringList selection;
    for (int32_t index : g_app->deviceSelection()) selection << QString::number(index);
    std::printf("[state] %d selection=%s\n", g_app->state(), selection.join(",").toUtf8().constData());
    for (const QString& name : g_print)
        std::printf("[pref] %s=%s\n", name.toUtf8().constData(),
                    g_app->appProps()->property(name.toUtf8().constData()).toString().toUtf8().constData());
    if (g_printQtPool) std::printf("[qt pool] %d\n", QThreadPool::globalInstance()->maxThreadCount());
    if (g_crashHoldingLock) {
        g_crashLock.lock();
        ::raise(SIGSEGV);
    }
    if (g_hold) {
        std::printf("holding\n");
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }
}

int probeMain(kestrix::EntryContext& context, void*) {
    if (g_real) {
        if (!g_pluginFolder.empty()) nebx::setHubPluginFolderForTesting(g_pluginFolder.c_str());
        if (g_stubKernels) {
            nebx::testing::registerPipelineStubs();
            softgpu::addShaderFallback("call_", "call_empty");
        }
        kestrix::AppServices services = kestrix::defaultAppServices();
        services.idleTick = [](kestrix::TamiroApp&) {
            std::printf("[real] first idle tick\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        };
        return kestrix::runApplication(context, services);
    }
    kestrix::AppServices services = kestrix::testing::fakeAppServices(g_machine);
    // The command server only when a test names its port.
    if (std::getenv("KESTRIX_COMMAND_SERVER_PORT"))
        services.commandServerPort = kestrix::commandServerPortSetting();
    // A test of the bound waits no longer than it must.
    if (g_crashHoldingLock) services.teardownAfterCrashMs = 300;
    // The application object is the one the idle tick reaches.
    auto tick = services.idleTick;
    services.idleTick = [tick](kestrix::TamiroApp& app) {
        g_app = &app;
        tick(app);
    };
    return kestrix::runApplication(context, services);
}

bool takeOption(const char* arg, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    value = arg + n;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    for (; first < argc; ++first) {
        const char* a = argv[first];
        std::string value;
        if (takeOption(a, "--adapters=", value)) {
            for (const QString& kind : QString::fromStdString(value).split(','))
                g_machine.adapters.push_back(kestrix::testing::fakeAdapter(kind.toStdString()));
        } else if (takeOption(a, "--renderer-error=", value)) {
            g_machine.rendererError = QString::fromStdString(value);
        } else if (std::strcmp(a, "--nvidia-denoiser") == 0) {
            g_machine.nvidiaDenoiser = true;
        } else if (std::strcmp(a, "--no-intel-denoiser") == 0) {
            g_machine.intelDenoiser = false;
        } else if (takeOption(a, "--nvidia-driver=", value)) {
            g_machine.nvidiaDriver = QString::fromStdString(value);
        } else if (takeOption(a, "--drivers=", value)) {
            g_machine.driversReceived = true;
            g_machine.driverResult = std::atoi(value.c_str());
        } else if (std::strcmp(a, "--networking-fails") == 0) {
            g_machine.networkingFails = true;
        } else if (std::strcmp(a, "--real") == 0) {
            g_real = true;
        } else if (std::strcmp(a, "--stub-kernels") == 0) {
            g_stubKernels = true;
        } else if (takeOption(a, "--plugins=", value)) {
            g_pluginFolder = value;
        } else if (std::strcmp(a, "--crash-holding-lock") == 0) {
            g_crashHoldingLock = true;
        } else if (std::strcmp(a, "--hold") == 0) {
            g_hold = true;
        } else if (std::strcmp(a, "--print-qt-pool") == 0) {
            g_printQtPool = true;
        } else if (takeOption(a, "--print=", value)) {
            g_print = QString::fromStdString(value).split(',');
        } else {
            break;
        }
    }
    g_machine.echo = [](const std::string& entry) {
        if (g_crashHoldingLock && entry == "core deleted") {
            const std::lock_guard<std::mutex> lock(g_crashLock);
        }
        std::printf("[fake] %s\n", entry.c_str());
    };
    g_machine.onIdle = printState;
    kestrix::setAppMessageBoxHandler(printedBox);
    kestrix::setSystemMessageBoxHandler(printedSystemBox);
    argv[first - 1] = argv[0];
    return kestrix::processEntry(argc - first + 1, argv + first - 1, probeMain, nullptr,
                                 kestrix::answerBeforeStart);
}
