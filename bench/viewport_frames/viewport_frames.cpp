// Frame rate of the program's interactive loop on the sample scene, with the main window shown
// on an X server: the real application (its idle loop, the presentation renderer, the core's
// frame) renders the viewport at 640 x 360 (or --size), one sample per pixel per frame, once
// with the viewport as the present target (each image copied into the widget and painted) and
// once without a sink (the presentation drops the images). Each run is a child process of its
// own on a private X server (Xvfb, started here when DISPLAY is not set) with private settings;
// the rounds alternate the two. Prints the frames per second of both side by side, their ratio
// and the share of the frame time that presenting and painting cost. A third case measures the
// viewport after a final render, started the user's way (the render setup dialog, a still of
// --final-size at --final-samples, Start): its frame rate should be the one before it.
// --window-size lets the viewport fill the window (about 930 x 520 on the 1600 x 900 screen) as
// the program starts, --default-settings keeps the program's own preferences (its denoiser),
// --finals renders that many stills one after another before the viewport is measured; the
// threads of the process are counted in both cases (a job's threads that outlive it).
//
//   viewport_frames [--quick] [--frames N] [--warmup N] [--rounds N] [--scene PATH]
//                   [--size WxH] [--final-size WxH] [--final-samples N] [--finals N] [--window-size]
//                   [--default-settings]
//
// The target (presenting and painting at most 10% of the frame time) is printed, not asserted:
// the figures are read by people. --quick runs in a few seconds for CI.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "platform/os/process.h"
#include "platform/os/safe_open.h"
#include "src/app/application_main.h"
#include "src/app/tamiro_app.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"

extern char** environ;

namespace {

constexpr double kTargetShare = 0.10;
constexpr const char* kChildEnv = "KESTRIX_VIEWPORT_FRAMES_CHILD";
constexpr const char* kChildLine = "viewport_frames child:";

struct Options {
    int32_t warmup = 30, frames = 200, rounds = 3;
    std::string scene = KESTRIX_SAMPLE_SCENE;
    // The viewport's render size, the figures' own.
    std::string size = "640x360";
    // The final render: a still of 640 x 360 at 16 samples.
    std::string finalSize = "640x360";
    int32_t finalSamples = 16;
    int32_t finals = 1;
    bool windowSize = false, defaultSettings = false;
};

using Clock = std::chrono::steady_clock;

// ---- The child: the program with a measuring timer --------------------------------------

enum class ChildCase { Sink, NoSink, AfterFinal };

struct ChildSettings {
    ChildCase mode = ChildCase::Sink;
    int warmup = 0, frames = 0;
    int width = 640, height = 360;
    int windowSize = 0, finals = 1;
    int finalWidth = 0, finalHeight = 0, finalSamples = 0;
    std::string finalFile;
};

// Threads of this process, as /proc lists them.
int processThreads() {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

// Polls the application's frame count: after the warm-up frames at the benchmark's size it
// times the next frames, prints the figures and ends the event loop.
class FrameMeter : public QObject {
public:
    FrameMeter(kestrix::TamiroApp& app, kestrix::TamiroQMainWindow* window,
               kestrix::TamiroViewportWidget* viewport, ChildSettings s, QObject* parent)
        : QObject(parent), m_app(app), m_window(window), m_viewport(viewport), m_settings(s) {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
        m_started = Clock::now();
    }

private:
    void poll() {
        const uint64_t frames = m_app.frameLoop().viewportFrameCount();
        if (std::chrono::duration<double>(Clock::now() - m_started).count() > 600) {
            std::fprintf(stderr, "viewport_frames: no figures after 600 s (%llu frames)\n",
                         static_cast<unsigned long long>(frames));
            finish(1);
            return;
        }
        const bool rendering = m_app.state() == kestrix::kStateRenderingInteractive;
        if (!m_measuring) {
            if (!rendering || m_app.pauseFlags() != 0) return;
            // Every frame traces every pixel: with adaptive sampling on, a converged viewport
            // would stop tracing and the frame rate would measure no work.
            if (!m_thresholdOff && m_app.core())
                m_thresholdOff = m_app.core()->setRendererOption("noise_threshold", 0.0);
            // A render size the scene asks for lets the viewport fill the window again (the
            // window lifts its size limits): hold it at the benchmark's size.
            const QSize fixed(m_settings.width, m_settings.height);
            if (!m_settings.windowSize) {
                if (m_viewport->maximumSize() != fixed || m_viewport->minimumSize() != fixed)
                    m_viewport->setFixedSize(fixed);
                if (m_viewport->devicePixelSize() != fixed) return;
            }
            // The load asked for the first saved camera's render size; the figures are for the
            // benchmark's own size, asked for once.
            if (!m_settings.windowSize && !m_sizeAsked &&
                m_app.renderSettings().renderResolution() != fixed) {
                m_sizeAsked = true;
                m_app.onResolutionChange(m_settings.width, m_settings.height, false, 0, 0, nullptr);
                return;
            }
            if (m_warmupStart == 0) m_warmupStart = frames + 1;
            if (frames < m_warmupStart + uint64_t(m_settings.warmup)) return;
            if (m_settings.mode == ChildCase::AfterFinal && !m_finalDone) {
                if (!m_finalStarted) {
                    if (!startFinalRender()) finish(1);
                    return;
                }
                // The job has ended when its queue is empty and the interactive settings are back.
                if (!m_app.tasks().records().empty() ||
                    m_app.offlineJobs().currentOfflineJob().state != kestrix::kOfflineNone ||
                    m_app.offlineJobs().offlineSettingsActive())
                    return;
                // The next still right away, into a fresh file.
                if (++m_finalsRun < m_settings.finals) {
                    std::error_code ec;
                    std::filesystem::remove(m_settings.finalFile, ec);
                    if (!startFinalRender()) finish(1);
                    return;
                }
                m_finalDone = true;
                m_warmupStart = 0;
                return;
            }
            m_measuring = true;
            m_firstFrame = frames;
            m_firstPainted = m_viewport->paintedFrames();
            m_firstPaintSeconds = m_viewport->paintSeconds();
            m_firstPresented = m_viewport->presentedFrames();
            m_processor = kxbench::processorSeconds();
            m_start = Clock::now();
            return;
        }
        if (frames < m_firstFrame + uint64_t(m_settings.frames)) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double processor = kxbench::processorSeconds() - m_processor;
        const double counted = double(frames - m_firstFrame);
        const uint64_t painted = m_viewport->paintedFrames() - m_firstPainted;
        const double paintSeconds = m_viewport->paintSeconds() - m_firstPaintSeconds;
        const uint64_t presented = m_viewport->presentedFrames() - m_firstPresented;
        const QSize size = m_app.renderSettings().renderResolution();
        std::printf("%s %.6f %.6f %llu %.6f %llu %d %d %d %d\n", kChildLine, counted / seconds,
                    processor / counted, static_cast<unsigned long long>(painted), paintSeconds,
                    static_cast<unsigned long long>(presented), !rendering || m_app.pauseFlags() != 0,
                    size.width(), size.height(), processThreads());
        std::fflush(stdout);
        finish(0);
    }

    // The user's steps: the render setup (Ctrl+R), a still of the final size and samples into a
    // scratch file, Start.
    bool startFinalRender() {
        m_finalStarted = true;
        QAction* command = m_window ? m_window->commands().action(36) : nullptr;
        if (!command || !command->isEnabled()) {
            std::fprintf(stderr, "viewport_frames: the render setup command is not there\n");
            return false;
        }
        command->trigger();
        auto* dialog = m_window->findChild<kestrix::TamiroRenderStartDialog*>();
        if (!dialog || !dialog->isVisible()) {
            std::fprintf(stderr, "viewport_frames: the render setup did not open\n");
            return false;
        }
        dialog->stillRadio->click();
        dialog->setRenderSize(m_settings.finalWidth, m_settings.finalHeight);
        dialog->samples->setValue(m_settings.finalSamples);
        dialog->fileName->setText(QString::fromStdString(m_settings.finalFile));
        dialog->outputAccepted = false;
        dialog->startButton->click();
        if (m_app.tasks().records().empty() &&
            m_app.offlineJobs().currentOfflineJob().state == kestrix::kOfflineNone) {
            std::fprintf(stderr, "viewport_frames: Start queued no final render\n");
            return false;
        }
        return true;
    }

    void finish(int code) {
        m_timer.stop();
        QCoreApplication::exit(code);
    }

    kestrix::TamiroApp& m_app;
    kestrix::TamiroQMainWindow* m_window;
    kestrix::TamiroViewportWidget* m_viewport;
    ChildSettings m_settings;
    QTimer m_timer;
    Clock::time_point m_started, m_start;
    bool m_measuring = false;
    bool m_sizeAsked = false;
    bool m_finalStarted = false, m_finalDone = false;
    int m_finalsRun = 0;
    bool m_thresholdOff = false;
    uint64_t m_warmupStart = 0, m_firstFrame = 0, m_firstPainted = 0, m_firstPresented = 0;
    double m_firstPaintSeconds = 0, m_processor = 0;
};

int runChild(kestrix::EntryContext& context, void* data) {
    const ChildSettings settings = *static_cast<const ChildSettings*>(data);
    kestrix::AppServices services = kestrix::defaultAppServices();
    services.createMainWindow = [settings](kestrix::TamiroApp& app) {
        std::unique_ptr<kestrix::AppMainWindow> window = kestrix::createTamiroMainWindow(app.windowHost());
        auto* viewport = qobject_cast<kestrix::TamiroViewportWidget*>(window->viewportWidget());
        // The viewport's drawable is the render size the core and the swap chain follow.
        if (!settings.windowSize) viewport->setFixedSize(settings.width, settings.height);
        new FrameMeter(app, qobject_cast<kestrix::TamiroQMainWindow*>(window->window()), viewport, settings,
                       window->window());
        return window;
    };
    if (settings.mode == ChildCase::NoSink) {
        // Without a sink the renderer makes a target of its own that drops every image.
        auto make = services.createRenderer;
        services.createRenderer = [make](qulonglong, int width, int height,
                                         const TsUtils::Table<int32_t>& requested) {
            return make(0, width, height, requested);
        };
    }
    return kestrix::runApplication(context, services);
}

// ---- The parent: the X server, the private folders, the runs ------------------------------

struct Run {
    double fps = 0, processorPerFrame = 0, paintSeconds = 0;
    unsigned long long painted = 0, presented = 0;
    int width = 0, height = 0, threads = 0;
};

bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// Starts Xvfb on a free display it picks itself; false when it does not answer.
bool startXvfb(pid_t& pid, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",  fd,          "-screen",
                                     "0",    "1600x900x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    display = ":" + number;
    return true;
}

const char* caseName(ChildCase c) {
    return c == ChildCase::Sink     ? "with the viewport"
           : c == ChildCase::NoSink ? "without a sink"
                                    : "after a final render";
}

bool runChildProcess(const Options& o, ChildCase which, const std::string& home, Run& out, std::string& why) {
    std::string self;
    if (!kxos::currentExecutablePath(self)) {
        why = "cannot find this program's own file";
        return false;
    }
    std::vector<std::string> args = {self, o.scene};
    std::vector<std::string> env;
    const char* replaced[] = {
        "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "TMPDIR=", "QT_QPA_PLATFORM=", kChildEnv};
    for (char** e = environ; *e; ++e) {
        bool keep = true;
        for (const char* r : replaced) keep = keep && std::strncmp(*e, r, std::strlen(r)) != 0;
        if (keep) env.emplace_back(*e);
    }
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    env.push_back("TMPDIR=" + home + "/tmp");
    const char* mode = caseName(which);
    std::string child = std::string(kChildEnv) + "=" +
                        (which == ChildCase::Sink     ? "sink"
                         : which == ChildCase::NoSink ? "nosink"
                                                      : "final") +
                        ":" + std::to_string(o.warmup) + ":" + std::to_string(o.frames) + ":" + o.size + ":" +
                        std::to_string(o.windowSize ? 1 : 0) + ":" + std::to_string(o.finals);
    if (which == ChildCase::AfterFinal) {
        // A fresh file each time: an existing one would ask before it is replaced.
        const std::string file = home + "/tmp/final.png";
        std::error_code ec;
        std::filesystem::remove(file, ec);
        child += ":" + o.finalSize + ":" + std::to_string(o.finalSamples) + ":" + file;
    }
    env.push_back(child);
    // The program's console output stays out of the figures; it is shown when a run fails.
    const std::string log = home + "/program.log";
    std::string output;
    int status = 0;
    if (!kxbench::runChild(std::move(args), std::move(env), log, output, status, why)) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = std::string("the program ") + mode + " ended with " +
              (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                 : std::string("a signal"));
        return false;
    }
    const size_t at = output.find(kChildLine);
    int paused = 1;
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at + std::strlen(kChildLine), "%lf %lf %llu %lf %llu %d %d %d %d",
                    &out.fps, &out.processorPerFrame, &out.painted, &out.paintSeconds, &out.presented,
                    &paused, &out.width, &out.height, &out.threads) != 9 ||
        !(out.fps > 0)) {
        why = std::string("the program ") + mode + " printed no figures";
        return false;
    }
    if (paused) {
        why = std::string("the program ") + mode + " paused while it was measured";
        return false;
    }
    return true;
}

using kxbench::median;

int usage() {
    std::fprintf(
        stderr,
        "usage: viewport_frames [--quick] [--frames N] [--warmup N] [--rounds N] [--scene PATH]\n"
        "                       [--size WxH] [--final-size WxH] [--final-samples N] [--finals N] [--window-size]\n"
        "                       [--default-settings]\n");
    return 2;
}

int runParent(int argc, char** argv) {
    Options o;
    bool quick = false;
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) {
        o.warmup = 2;
        o.frames = 6;
        o.rounds = 1;
        o.finalSamples = 2;
    }
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--quick", quick},
                                 {"--frames", o.frames},
                                 {"--warmup", o.warmup},
                                 {"--rounds", o.rounds},
                                 {"--scene", o.scene},
                                 {"--size", o.size},
                                 {"--final-size", o.finalSize},
                                 {"--final-samples", o.finalSamples},
                                 {"--finals", o.finals},
                                 {"--window-size", o.windowSize},
                                 {"--default-settings", o.defaultSettings}}))
        return usage();
    if (o.frames < 1 || o.warmup < 0 || o.rounds < 1 || o.finals < 1) {
        std::fprintf(stderr, "viewport_frames: need a frame and a round\n");
        return usage();
    }
    int width = 0, height = 0;
    if (std::sscanf(o.size.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
        std::fprintf(stderr, "viewport_frames: the viewport needs a size (WxH)\n");
        return usage();
    }
    int finalWidth = 0, finalHeight = 0;
    if (std::sscanf(o.finalSize.c_str(), "%dx%d", &finalWidth, &finalHeight) != 2 || finalWidth < 1 ||
        finalHeight < 1 || o.finalSamples < 1) {
        std::fprintf(stderr, "viewport_frames: a final render needs a size (WxH) and a sample\n");
        return usage();
    }
    std::error_code ec;
    o.scene = std::filesystem::absolute(o.scene, ec).string();

    // Private settings: no pause when the window has no focus, and unless the program's own
    // are asked for, the interactive denoiser.
    char pattern[] = "/viewport_frames.XXXXXX";
    std::string home = kxbench::tempFolder() + pattern;
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "viewport_frames: no scratch folder under %s\n", kxbench::tempFolder().c_str());
        return 1;
    }
    for (const char* sub : {"/config", "/config/Kestrix", "/data", "/run", "/tmp"}) makeFolder(home + sub);
    std::ofstream(home + "/config/Kestrix/kestrix.ini")
        << "[Preferences]\n"
        << (o.defaultSettings ? "" : "denoiserChoice=1\n") << "pauseOnLostFocus=false\n";

    pid_t xvfb = 0;
    const char* given = std::getenv("DISPLAY");
    if (!given || !*given) {
        std::string display;
        if (!startXvfb(xvfb, display)) {
            std::fprintf(stderr, "viewport_frames: needs an X display, and Xvfb did not start\n");
            std::filesystem::remove_all(home, ec);
            return 77;
        }
        setenv("DISPLAY", display.c_str(), 1);
    }

    std::vector<double> withSink, without, afterFinal;
    Run lastSink, lastWithout, lastAfterFinal;
    std::string why;
    bool ok = true;
    for (int32_t r = 0; r < o.rounds && ok; ++r) {
        // Alternating, so that a change of the machine's load falls on all three.
        ok = runChildProcess(o, ChildCase::Sink, home, lastSink, why) &&
             runChildProcess(o, ChildCase::NoSink, home, lastWithout, why) &&
             runChildProcess(o, ChildCase::AfterFinal, home, lastAfterFinal, why);
        if (ok) {
            withSink.push_back(lastSink.fps);
            without.push_back(lastWithout.fps);
            afterFinal.push_back(lastAfterFinal.fps);
        }
    }
    if (xvfb) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    if (!ok) {
        std::ifstream log(home + "/program.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
            std::fprintf(stderr, "  %s\n", lines[i].c_str());
        std::fprintf(stderr, "viewport_frames: %s\n", why.c_str());
    }
    std::filesystem::remove_all(home, ec);
    if (!ok) return 1;

    const double fpsSink = median(withSink), fpsWithout = median(without), fpsAfterFinal = median(afterFinal);
    const double ratio = fpsSink / fpsWithout;
    const double share = 1.0 - ratio;
    const double paintMs = lastSink.painted ? 1e3 * lastSink.paintSeconds / double(lastSink.painted) : 0.0;
    std::printf(
        "viewport_frames: %s at %d x %d%s, 1 sample per pixel, %d frames after %d of warm-up, median of %d "
        "rounds%s\n",
        o.scene.c_str(), lastSink.width, lastSink.height, o.windowSize ? " (the window's viewport)" : "",
        o.frames, o.warmup, o.rounds, o.defaultSettings ? ", the program's own settings" : "");
    std::printf("window shown, viewport painting: %.1f fps | without a sink: %.1f fps\n", fpsSink,
                fpsWithout);
    std::printf("processor seconds per frame: %.1f ms | %.1f ms\n", 1e3 * lastSink.processorPerFrame,
                1e3 * lastWithout.processorPerFrame);
    std::printf("viewport: %llu images presented, %llu paints of %.2f ms each in the last round\n",
                lastSink.presented, lastSink.painted, paintMs);
    std::printf(
        "ratio with/without: %.3f; presenting and painting cost %.1f%% of the frame time (target <= %.0f%%)\n",
        ratio, 100.0 * share, 100.0 * kTargetShare);
    std::printf(
        "after %d final render%s (%s, %d samples): %.1f fps, %.3f of the figure before it | processor "
        "seconds per frame %.1f ms\n",
        o.finals, o.finals == 1 ? "" : "s", o.finalSize.c_str(), o.finalSamples, fpsAfterFinal,
        fpsAfterFinal / fpsSink, 1e3 * lastAfterFinal.processorPerFrame);
    std::printf("threads of the process: %d with the viewport, %d after the final render%s\n",
                lastSink.threads, lastAfterFinal.threads, o.finals == 1 ? "" : "s");
    // Figures that cannot be right fail the run: a viewport that painted nothing.
    return lastSink.painted > 0 && lastSink.presented > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* child = std::getenv(kChildEnv)) {
        ChildSettings settings;
        char mode[16] = {};
        int read = 0;
        if (std::sscanf(child, "%15[a-z]:%d:%d:%dx%d:%d:%d%n", mode, &settings.warmup, &settings.frames,
                        &settings.width, &settings.height, &settings.windowSize, &settings.finals,
                        &read) != 7)
            return 2;
        settings.mode = std::strcmp(mode, "sink") == 0     ? ChildCase::Sink
                        : std::strcmp(mode, "nosink") == 0 ? ChildCase::NoSink
                                                           : ChildCase::AfterFinal;
        if (settings.mode == ChildCase::AfterFinal) {
            // ":WxH:samples:file", the file last since a path may hold any character.
            int fileAt = 0;
            if (std::sscanf(child + read, ":%dx%d:%d:%n", &settings.finalWidth, &settings.finalHeight,
                            &settings.finalSamples, &fileAt) != 3 ||
                fileAt == 0)
                return 2;
            settings.finalFile = child + read + fileAt;
        }
        return kestrix::processEntry(argc, argv, runChild, &settings);
    }
    kxbench::quietLog();
    return runParent(argc, argv);
}
