// The application's own cost of a viewport frame: ViewportFrameLoop::renderFrame around the
// renderer core on the software GPU with the sample scene loaded, (a) at the sample limit (the
// renderer idle) and (b) while it renders. The core's frame runs on the calling thread and on
// the software GPU's workers; the application's part is the calling thread's processor time
// of the whole frame less its processor time inside the core's frame (the limit's 1 ms sleep
// costs no processor time). Prints the median of each beside the core's frame time.
//
//   viewport_frame [--quick] [--frames N] [--width W] [--height H] [--scene PATH]
//
// The target (the application's part under 1 ms) is printed, not asserted.
#include <time.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/renderer_session.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/renderer/tamiro_core.h"

namespace {

constexpr double kTargetMs = 1.0;

// Counts processor time of the calling thread only: sleeping and the work of other threads add
// nothing, so it must be read on the thread that runs the frame.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Elapsed time, including sleeps and waits for other threads; the monotonic clock does not jump
// when the system time is set.
double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The application's view of the benchmark's core: frames go to the real core and are timed.
class TimedCore : public kestrix::RendererCore {
public:
    // The core is borrowed: this class never deletes it, so it must outlive the wrapper.
    explicit TimedCore(nebx::TamiroCore* core) : m_core(core) {}
    void setViewportSize(int, int) override {}
    void setProgressCallback(ProgressCallback, void*) override {}
    void setHdrCapable(bool) override {}
    void setCloudTextures(const QByteArray*, int) override {}
    void setFontTexture(const unsigned char*, qsizetype, int, int) override {}
    void addOptionObserver(nebx::PropertyObserver*) override {}
    void removeOptionObserver(nebx::PropertyObserver*) override {}
    bool nvidiaDenoiserAvailable() override { return false; }
    bool intelDenoiserAvailable() override { return true; }
    nebx::RenderStatistics statistics() override {
        nebx::RenderStatisticsInputs in;
        in.sampleCount = m_core->sampleCount();
        nebx::RenderStatistics s;
        return nebx::fillRenderStatistics(in, s);
    }
    nebx::TamiroCore* tamiroCore() override { return m_core; }
    bool setRenderSize(int, int) override { return true; }
    int renderFrame(int sampleLimit) override {
        const double cpu = threadSeconds(), wall = wallSeconds();
        const int result = m_core->renderFrame(sampleLimit, nullptr, nullptr);
        // Added rather than assigned, so that several core frames within one application frame
        // would all be subtracted.
        coreCpu += threadSeconds() - cpu;
        coreWall += wallSeconds() - wall;
        return result;
    }
    void resetAccumulation() override { m_core->resetAccumulation(false, false); }

    double coreCpu = 0, coreWall = 0;

private:
    nebx::TamiroCore* m_core;
};

class Hub : public kestrix::RendererHub {
public:
    // The slot is a reference to main's pointer, which must therefore outlive the hub.
    explicit Hub(TimedCore*& slot, nebx::TamiroCore* core) : m_slot(slot), m_core(core) {}
    // Storing the new wrapper in the slot is how main gets hold of the core that the application
    // works with.
    kestrix::RendererCore* createCore(int, int, int) override { return m_slot = new TimedCore(m_core); }

private:
    TimedCore*& m_slot;
    nebx::TamiroCore* m_core;
};

class Renderer : public kestrix::PresentationRenderer {
public:
    QString errorMessage() const override { return QString(); }
    const std::vector<kestrix::DeviceInfo>& deviceInfos() const override { return m_devices; }
    bool hdrOutput() const override { return false; }
    QString nvidiaDriverVersion() override { return QString(); }
    QString amdDriverVersion() override { return QString(); }
    void createOverlay(int, int) override {}
    void destroyOverlay() override {}
    void release() override {}
    std::vector<kestrix::DeviceInfo> m_devices;
};

class Window : public kestrix::AppMainWindow {
public:
    Window() {
        // The viewport belongs to m_window through Qt's parent link and is deleted with it, so
        // there is no delete here.
        m_viewport = new QWidget(&m_window);
        m_window.setCentralWidget(m_viewport);
    }
    QWidget* window() override { return &m_window; }
    QWidget* viewportWidget() override { return m_viewport; }
    void setHubAndCore(kestrix::RendererHub*, kestrix::RendererCore*) override {}
    void completeStartup(const std::vector<kestrix::DeviceInfo>&, QWidget*) override {}
    void setCameraResetValues() override {}
    void setDeviceNames(const QStringList&) override {}
    void showStatusMessage(const QString&, int) override {}
    void setProgress(int) override {}
    void updateRenderStatistics(const nebx::RenderStatistics&) override {}

private:
    QMainWindow m_window;
    QWidget* m_viewport = nullptr;
};

// Used both for the device list and for the renderer's devices, so the two descriptions agree.
kestrix::DeviceInfo softAdapter() {
    kestrix::DeviceInfo d;
    d.vendor = kestrix::kVendorNvidia;
    d.name = "Soft Adapter";
    d.compatible = true;
    d.nodeCount = 1;
    d.memoryGB = 8.0f;
    return d;
}

struct Figures {
    double appMs = 0, coreMs = 0, frameMs = 0;
};

// Median milliseconds per frame over `frames` frames.
Figures measure(kestrix::TamiroApp& app, TimedCore& core, int frames) {
    std::vector<double> own, inCore, whole;
    for (int i = 0; i < frames; ++i) {
        // Without this reset the core's time from earlier frames would be subtracted from this
        // one.
        core.coreCpu = core.coreWall = 0;
        const double cpu = threadSeconds(), wall = wallSeconds();
        app.frameLoop().renderFrame();
        const double frameCpu = threadSeconds() - cpu;
        whole.push_back((wallSeconds() - wall) * 1000.0);
        // Both terms are processor time of this same thread. A frame that uses 5.0 ms, 4.6 ms of
        // it inside the core, gives 0.4 ms for the application.
        own.push_back((frameCpu - core.coreCpu) * 1000.0);
        // The core is reported in elapsed time, because the share done by worker threads does not
        // show in this thread's processor time.
        inCore.push_back(core.coreWall * 1000.0);
    }
    // Each median is taken on its own and may come from a different frame, so the application and
    // core figures need not add up to the whole.
    return {kxbench::median(own), kxbench::median(inCore), kxbench::median(whole)};
}

}  // namespace

int main(int argc, char** argv) {
    int32_t frames = 200, width = 640, height = 360;
    std::string scene = KESTRIX_SAMPLE_SCENE;
    bool quick = false;
    // Applied before the arguments are read, so the quick values are only defaults: --quick
    // --frames 50 gives 50 frames at 160 x 90.
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) frames = 20, width = 160, height = 90;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--quick", quick}, {"--frames", frames}, {"--width", width}, {"--height", height},
                                 {"--scene", scene}}))
        return 2;
    // Has to come before QApplication, which chooses its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kxbench::quietLog();
    QApplication qt(argc, argv);
    // Nobody answers boxes here.
    kestrix::setAppMessageBoxHandler(
        [](QWidget*, const QString&, const QString&, int, kestrix::AppMessageKind) { return int(kestrix::kButtonOk); });

    kxbench::RendererSession session;
    if (!session.open(width, height, true) || !session.load(scene)) {
        std::fprintf(stderr, "viewport_frame: %s\n", session.error().c_str());
        return 1;
    }
    // Stays null until the application asks the hub for a core; the check after init() relies on
    // that.
    TimedCore* timed = nullptr;
    kestrix::AppServices services;
    services.createMainWindow = [](kestrix::TamiroApp&) { return std::make_unique<Window>(); };
    services.createRenderer = [](qulonglong, int, int, const TsUtils::Table<int32_t>&) {
        auto r = std::make_unique<Renderer>();
        r->m_devices = {softAdapter()};
        r->m_devices[0].used = true;
        return r;
    };
    nebx::TamiroCore* core = session.core;
    // timed is captured by reference so that the hub can fill it in later, while the core pointer
    // is simply copied.
    services.createHub = [&timed, core](nebx::PropertyDescriptionsManager&, kestrix::PresentationRenderer&, int) {
        return std::make_unique<Hub>(timed, core);
    };
    services.devices.listDevices = [](std::vector<kestrix::DeviceInfo>& devices) {
        devices = {softAdapter()};
        return true;
    };
    // Index 0 matches the single entry that listDevices returns.
    services.devices.deviceIndex = [](const kestrix::DeviceInfo&) { return 0; };
    services.createUpdateChecker = [] { return std::unique_ptr<kestrix::UpdateChecker>(); };
    services.listProcesses = [](std::vector<std::string>& names) {
        names.clear();
        return true;
    };
    services.idleTick = [](kestrix::TamiroApp&) {};
    services.networking.initializeDefault = [](const std::string&, std::string&) { return true; };
    services.networking.deinitialize = [](bool) {};

    int rc = 0;
    {
        // The inner block ends the application's life before session.release(), as its core
        // wrapper points into the session.
        kestrix::TamiroApp app(services);
        if (!app.init() || !timed) {
            std::fprintf(stderr, "viewport_frame: the application did not start\n");
            return 1;
        }
        // Frames should come only from the explicit renderFrame() calls below, not from the timer
        // as well.
        app.idleTimer()->stop();
        app.editing().useEditingCore(core);

        // (a) At the sample limit: a few samples, then the renderer holds its image.
        app.appProps()->setPauseOnSamplesReached(true);
        // The threshold is below the eight unmeasured frames that follow: at one sample a frame,
        // the limit is reached after four and the rest already run idle.
        app.appProps()->setPauseSampleThreshold(4);
        core->resetAccumulation(false, false);
        for (int i = 0; i < 8; ++i) app.frameLoop().renderFrame();
        const Figures idle = measure(app, *timed, frames);

        // (b) Rendering: no limit.
        app.appProps()->setPauseOnSamplesReached(false);
        // Starts the image again from no samples, so the second case does not continue from the
        // one held at the limit.
        core->resetAccumulation(false, false);
        // These frames go unmeasured, which keeps the first ones after the reset out of the
        // medians.
        for (int i = 0; i < 3; ++i) app.frameLoop().renderFrame();
        const Figures busy = measure(app, *timed, frames);

        std::printf("viewport_frame: %d frames of %d x %d, medians in milliseconds\n", frames, width, height);
        std::printf("  at the sample limit: application %.3f ms, core %.3f ms, whole frame %.3f ms\n", idle.appMs,
                    idle.coreMs, idle.frameMs);
        std::printf("  rendering:           application %.3f ms, core %.3f ms, whole frame %.3f ms\n", busy.appMs,
                    busy.coreMs, busy.frameMs);
        // Met requires both medians to be strictly below the target. The result affects only this
        // text, not the exit code.
        std::printf("  target: the application's part under %.1f ms (%s)\n", kTargetMs,
                    idle.appMs < kTargetMs && busy.appMs < kTargetMs ? "met" : "NOT met");
        (void)quick;
    }
    session.release();
    return rc;
}
