// The real programs: kestrix behind the console wrapper, and kestrix with recording stand-ins
// (kestrix_app_probe) where a run has to get past the renderer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/usable_processors.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix {
namespace {

using testing::contains;
using testing::kKestrix;
using testing::kWrapper;
using testing::readFile;
using testing::writeFile;

const std::string kProbe = KESTRIX_APP_PROBE;
const std::string kNoDeviceError =
    "<p>No suitable GPU device found! A DXR-compatible device is required.</p><a style=\"color: white;\" "
    "href=\"https://docs.morvek.example/x/KAGhAw\">System Requirements</a>\n";
// One adapter without ray tracing: enumeration finds it, the renderer cannot use it.
const char* const kIncompatibleAdapter = R"({"adapters": [{"description": "Old NV", "raytracingTier": 10}]})";
const std::regex kVersion(
    R"(Morvek Kestrix v\d+\.\d+\.\d+ \(build \d+, hash [0-9a-f]{8}\)\nBuild date: [A-Z][a-z]{2}\.\d\d\.\d{4}\n)");

// Whether the parts appear in text in this order.
bool inOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return false;
        at += p.size();
    }
    return true;
}

class Programs : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(home.path("config") + "/Kestrix"); }

    kxos::ChildProcess::EnvChanges env(bool probeBehindWrapper = false,
                                       const char* experimental = nullptr) const {
        kxos::ChildProcess::EnvChanges e = {{"QT_QPA_PLATFORM", "offscreen"},
                                            {"NEBX_ENABLE_EXPERIMENTAL_FEATURES", std::nullopt},
                                            {"KESTRIX_CONSOLE_CHILD", std::nullopt},
                                            {"NEBX_SOFTGPU_CONFIG", std::nullopt},
                                            {"NEBX_SOFTGPU_DEVICES", std::nullopt}};
        if (probeBehindWrapper) e.push_back({"KESTRIX_CONSOLE_CHILD", kProbe});
        if (experimental) e.push_back({"NEBX_ENABLE_EXPERIMENTAL_FEATURES", std::string(experimental)});
        if (!adapterConfig.empty()) e.push_back({"NEBX_SOFTGPU_CONFIG", adapterConfig});
        return e;
    }
    // The environment without a display nor a Qt platform: env()'s offscreen platform removed,
    // since a later removal does not undo an earlier value.
    static kxos::ChildProcess::EnvChanges withoutDisplay(kxos::ChildProcess::EnvChanges e) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            e.erase(std::remove_if(e.begin(), e.end(),
                                   [name](const auto& change) { return change.first == name; }),
                    e.end());
            e.push_back({name, std::nullopt});
        }
        return e;
    }
    // kestrix behind the console wrapper.
    kxos::ChildResult console(std::vector<std::string> args, const char* experimental = nullptr) {
        args.insert(args.begin(), "kestrix_console");
        return kxos::runChild(kWrapper, args, env(false, experimental));
    }
    // The probe in a windowed run, or behind the wrapper in a console run.
    kxos::ChildResult probe(std::vector<std::string> args, bool behindWrapper = false) {
        args.insert(args.begin(), behindWrapper ? "kestrix_console" : "kestrix_app_probe");
        return kxos::runChild(behindWrapper ? kWrapper : kProbe, args, env(behindWrapper));
    }
    std::string dataFolder() const { return home.path("data") + "/Kestrix"; }
    std::string logFile() const { return dataFolder() + "/debug_log.txt"; }
    std::string settingsFile() const { return home.path("config") + "/Kestrix/kestrix.ini"; }
    // kestrix itself, not behind the wrapper, rendering the cube headless to image (128 wide)
    // and closing; a run still going after a minute is stopped (and fails).
    kxos::ChildResult headlessJob(const std::string& image, const std::string& height,
                                  const std::vector<std::string>& more = {}) {
        kxos::ChildProcess child;
        std::vector<std::string> args = {"kestrix",
                                         "-sceneFile=" KESTRIX_SAMPLES_PATH "/cube.tsscene",
                                         "-outputFile=" + image,
                                         "-outputWidth=128",
                                         "-outputHeight=" + height,
                                         "-samples=2",
                                         "-headless",
                                         "-autoClose=1"};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_TRUE(child.start(kKestrix, args, env(false, "1")));
        return child.finish(60000);
    }
    // The software adapters of the runs that follow.
    void useAdapters(const std::string& json) {
        adapterConfig = home.path("tmp") + "/adapters.json";
        writeFile(adapterConfig, json);
    }

    kxos::ScratchHome home;
    std::string adapterConfig;  // empty: the device layer's default adapter
};

TEST_F(Programs, VersionPrintsTheVersionText) {
    for (const char* option : {"-version", "-v", "--version"}) {
        const kxos::ChildResult r = console({option});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, kVersion)) << r.out;
    }
}

TEST_F(Programs, HelpPrintsTheUsageAndEndsTheConsoleRun) {
    const std::string head =
        "Usage: kestrix_console <scenefile> OR kestrix_console [arguments...]\n  General:\n"
        "    -help (-h)                         This message\n";
    const std::string jobPart = "\n  Render job (default values taken from app config if not set):\n";
    kxos::ChildResult r = console({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_FALSE(contains(r.out, jobPart));
    r = console({"-help"}, "0x1");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.out, jobPart + "    -outputFile=<filename> (-o)"));
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

// Each error is told once, on standard output, under the option's first name; the log holds
// it too.
TEST_F(Programs, CommandLineErrorsEndWithExitCodeTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* experimental;
        std::string out;  // exactly, or its start when usage follows
        bool usageFollows;
    };
    const std::string size = ", expected 128 to 16384\n";
    const Case cases[] = {
        {{"-linkPort=0"}, nullptr, "ERROR: Invalid value for '--linkPort', expected 1 to 65534\n", false},
        {{"-lp", "65535"}, nullptr, "ERROR: Invalid value for '--linkPort', expected 1 to 65534\n", false},
        {{"--linkPort=100000"},
         nullptr,
         "ERROR: Invalid value for '--linkPort', expected 1 to 65534\n",
         false},
        {{"-sceneFile=/nonexistent/a b.tsscene"},
         nullptr,
         "ERROR: File does not exist: '/nonexistent/a b.tsscene'\n",
         false},
        {{"-cam="}, nullptr, "ERROR: No camera name given for '--camera'\n", false},
        {{"-outputFile=/tmp/x.png"}, nullptr, "Unknown option 'outputFile'.\n", true},
        {{"-device"}, nullptr, "Missing value after '-device'.\n", true},
        // The machine has one device, the software adapter.
        {{"-device=abc"},
         nullptr,
         "ERROR: Invalid value for '--device', expected 0, the index -deviceList shows\n",
         false},
        {{"-d", "1"},
         nullptr,
         "ERROR: Invalid value for '--device', expected 0, the index -deviceList shows\n",
         false},
        {{"-frames=5-5"},
         "1",
         "ERROR: Invalid value for '--frames': 5-5 is one frame, and a sequence needs two different "
         "frames (without -frames, one still image is rendered)\n",
         false},
        {{"-frames=abc"},
         "1",
         "ERROR: Invalid value for '--frames': expected startFrame-endFrame, for example 0-100\n",
         false},
        {{"-frames=3-4294967296"},
         "1",
         "ERROR: Invalid value for '--frames': frame numbers go up to 2147483647\n",
         false},
        {{"-ow=127"}, "1", "ERROR: Invalid value for '--outputWidth'" + size, false},
        {{"-outputHeight=abc"}, "1", "ERROR: Invalid value for '--outputHeight'" + size, false},
        {{"-outputWidth=-5"}, "1", "ERROR: Invalid value for '--outputWidth'" + size, false},
        {{"-samples=x"}, "1", "ERROR: Invalid value for '--samples', expected 1 to 100000\n", false},
        {{"-samples=100001"}, "1", "ERROR: Invalid value for '--samples', expected 1 to 100000\n", false},
    };
    for (const Case& c : cases) {
        const kxos::ChildResult r = console(c.args, c.experimental);
        EXPECT_EQ(r.exitCode, 2) << c.out << r.out;
        if (c.usageFollows)
            EXPECT_EQ(r.out.rfind(c.out + "Usage: kestrix_console <scenefile>", 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, c.out);
        const std::string message = c.out.substr(0, c.out.size() - 1);
        EXPECT_FALSE(contains(r.err, message)) << r.err;
        const std::string log = readFile(logFile());
        if (!c.usageFollows) {
            EXPECT_TRUE(contains(log, "[ERR] " + c.out)) << log;
        }
        EXPECT_FALSE(contains(log, "Window initialized")) << c.out;
    }
}

TEST_F(Programs, AcceptedValuesGoOnToStartUp) {
    useAdapters(kIncompatibleAdapter);
    for (const char* option : {"-linkPort=65534", "-lp=1"}) {
        const kxos::ChildResult r = console({option, "-q"});
        EXPECT_EQ(r.exitCode, 1) << option;
        EXPECT_EQ(r.out, kNoDeviceError) << option;
    }
}

TEST_F(Programs, DeviceListShowsTheAdaptersOfTheDeviceLayer) {
    kxos::ChildResult r = console({"-deviceList"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "Devices detected on the system:\n [#0] 1x \"Kestrix Software GPU\" 8.00 GB, compatible\n");

    const std::string config = home.path("tmp") + "/adapters.json";
    writeFile(config,
              R"({"adapters": [{"description": "Kestrix Software GPU", "nodeCount": 2},
                  {"description": "Microsoft Basic Render Driver", "vendorId": 5140},
                  {"description": "Soft Intel", "vendorId": 32902, "dedicatedVideoMemory": 536870912},
                  {"description": "Old NV", "raytracingTier": 10}]})");
    kxos::ChildProcess::EnvChanges e = env();
    e.push_back({"NEBX_SOFTGPU_CONFIG", config});
    r = kxos::runChild(kWrapper, {"kestrix_console", "-dl"}, e);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Devices detected on the system:\n"
              " [#0] 2x \"Kestrix Software GPU\" 8.00 GB, compatible\n"
              " [#1] <system reserved>\n"
              " [#2] 1x \"Soft Intel\" 0.50 GB, INCOMPATIBLE\n"
              " [#3] 1x \"Old NV\" 8.00 GB, INCOMPATIBLE\n");
}

TEST_F(Programs, StartUpWithoutAUsableAdapterEndsAtTheRenderer) {
    useAdapters(kIncompatibleAdapter);
    const kxos::ChildResult r = console({});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, kNoDeviceError);
    const std::string log = readFile(logFile());
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3} \[inf\] === \d\d/\d\d/\d{4} ===\n)")))
        << log;
    EXPECT_TRUE(inOrder(log, {"[inf] Morvek Kestrix v", "\nBuild date: ",
                              "[inf] Started from console wrapper.\n", "[inf] Window initialized in ",
                              "[ERR] No suitable GPU device found! A DXR-compatible device is required.\n"}))
        << log;
    EXPECT_FALSE(contains(log, "Closing"));
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(Programs, StartUpOnTheSoftwareAdapterBuildsTheRendererAndShutsDownInOrder) {
    const std::string bin = kKestrix.substr(0, kKestrix.rfind('/'));
    const kxos::ChildResult r = probe({"--real", "--stub-kernels", "--plugins=" + bin, "-q"}, true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "[real] first idle tick\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Requirements")) << r.out;
    const std::string log = readFile(logFile());
    EXPECT_TRUE(inOrder(
        log, {"[inf] Window initialized in ", "[inf] Base renderer initialized in ",
              "[inf] GUI initialized in ", "[inf] Created ThreadManager for ", "[inf] Loading ",
              " Zelk plugins took ", "[inf] Total initialization time: ", "[inf] Closing core...\n",
              "[inf] Closing GUI...\n", "[inf] Closing base renderer...\n", "[inf] Closing window...\n"}))
        << log;
    EXPECT_FALSE(contains(log, "[ERR]")) << log;
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));  // a console run writes none
}

TEST_F(Programs, ASecondInstanceWarnsAndLogsToAFileOfItsOwn) {
    kxos::ChildProcess first;
    ASSERT_TRUE(first.start(kProbe, {"kestrix_app_probe", "--adapters=nv", "--hold"}, env()));
    for (std::string line; (line = first.readLine()) != "holding";) ASSERT_FALSE(first.outputEnded());

    // A value the application refuses: the run gets past the instance check and its log opens.
    const kxos::ChildResult second = console({"-linkPort=0"});
    EXPECT_EQ(second.exitCode, 2);
    const std::string error = "ERROR: Invalid value for '--linkPort', expected 1 to 65534\n";
    EXPECT_EQ(second.out, "Warning: Application is already running. Performance may be reduced.\n" + error);

    std::vector<std::string> own;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder()))
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(debug_log_pid\d+\.txt)")))
            own.push_back(entry.path().string());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(contains(readFile(own[0]), "[ERR] " + error)) << readFile(own[0]);
    EXPECT_TRUE(contains(readFile(logFile()), "[inf] Window initialized in "));  // the first instance's

    const kxos::ChildResult end = first.finish();
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

// Qt's own thread pool, over which its image conversions fan out, takes the processors the
// process may use, as the program's pools do, rather than every processor of the machine.
TEST_F(Programs, QtsThreadPoolFollowsTheAffinityMask) {
    std::vector<int> all;
    ASSERT_TRUE(kxos::readAffinityProcessors(all));
    if (all.size() < 3) GTEST_SKIP() << "fewer than three processors: a mask of two limits nothing";
    kxos::ChildResult r;
    bool bound = false;
    // The child takes the mask of the thread that starts it; this process keeps its own.
    std::thread starter([&] {
        bound = kxos::bindCallingThread({all[0], all[1]});
        if (bound) r = probe({"--adapters=nv", "--print-qt-pool", "-q"});
    });
    starter.join();
    ASSERT_TRUE(bound);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "[qt pool] 2\n")) << r.out;
}

TEST_F(Programs, AFullRunStartsAndShutsDownInOrder) {
    const kxos::ChildResult r = probe({"--adapters=nv", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(inOrder(
        r.out,
        {"[fake] networking start networking\n", "[fake] window created\n", "[fake] renderer created\n",
         "[fake] hub created\n", "[fake] core created\n",
         "[fake] status Warning: NVIDIA AI denoiser not available. Falling back to Kestrix interactive "
         "denoiser. 0\n",
         "[state] 3 selection=\n", "[fake] window let go of hub and core\n", "[fake] core deleted\n",
         "[fake] hub deleted\n", "[fake] overlay destroyed\n", "[fake] renderer released\n",
         "[fake] renderer deleted\n", "[fake] window deleted\n", "[fake] networking stop (end)\n"}))
        << r.out;
    EXPECT_FALSE(contains(r.out, "[box ")) << "nothing holds the start";
    EXPECT_TRUE(
        inOrder(readFile(logFile()), {"Base renderer initialized in ", "GUI initialized in ",
                                      "Total initialization time: ", "Closing core...\n", "Closing GUI...\n",
                                      "Closing base renderer...\n", "Closing window...\n"}));
    const std::string settings = readFile(settingsFile());
    EXPECT_TRUE(contains(settings, "[Preferences]\n"));
    EXPECT_TRUE(contains(settings, "denoiserChoice=1\n"));  // the fallback is kept
}

// Each start keeps the previous run's log beside the new one, one generation deep.
TEST_F(Programs, EachStartKeepsThePreviousRunsLog) {
    std::vector<std::string> logs;
    for (int run = 0; run < 3; ++run) {
        const kxos::ChildResult r = probe({"--adapters=nv", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        logs.push_back(readFile(logFile()));
        ASSERT_TRUE(contains(logs.back(), "GUI initialized in ")) << logs.back();
        if (run > 0) {
            EXPECT_EQ(readFile(logFile() + ".1"), logs[size_t(run) - 1]) << "run " << run;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(logFile() + ".2"));
}

// A crash can leave a lock held that the teardown after it waits for: the process still ends,
// with -1, after telling what happened.
TEST_F(Programs, ACrashWhoseTeardownWaitsForAHeldLockStillEndsTheProcess) {
    kxos::ChildProcess child;
    kxos::ChildProcess::EnvChanges e = env(true);
    ASSERT_TRUE(child.start(kWrapper, {"kestrix_console", "--adapters=nv", "--crash-holding-lock", "-q"}, e));
    const kxos::ChildResult r = child.finish(60000);
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_TRUE(inOrder(r.out, {"Writing crash dump to \"", "Kestrix crashed! "})) << r.out;
    EXPECT_FALSE(contains(r.out, "[fake] core deleted")) << r.out;
}

TEST_F(Programs, AConsoleRunPrintsTheDenoiserFallbackAndKeepsTheSettingsFile) {
    writeFile(settingsFile(), "[Preferences]\ndenoiserChoice=2\niconSize=32\n");
    const std::string before = readFile(settingsFile());
    const kxos::ChildResult r = probe({"--adapters=nv", "-q"}, true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        contains(r.out, "NVIDIA AI denoiser not available\nFalling back to Kestrix interactive denoiser.\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "[box "));
    EXPECT_TRUE(contains(r.out, "[state] 3 selection=\n"));
    EXPECT_EQ(readFile(settingsFile()), before);
}

TEST_F(Programs, ANetworkingFailureEndsWith250BeforeTheApplicationExists) {
    const kxos::ChildResult r = probe({"--networking-fails"});
    EXPECT_EQ(r.exitCode, 250);
    EXPECT_TRUE(
        inOrder(r.out, {"[box Morvek Kestrix] morvek_networking: initializeProcess() failed: no resources\n",
                        "[fake] networking stop (end)\n"}))
        << r.out;
    EXPECT_FALSE(contains(r.out, "window created"));
    EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST_F(Programs, AMissingNetworkingFolderEndsWith250AndTheLibrarysText) {
    // kestrix from a folder that has no "networking" beside it.
    const std::string folder = home.path("tmp") + "/bare";
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/kestrix";
    std::error_code linked;
    std::filesystem::create_hard_link(kKestrix, program, linked);
    if (linked) std::filesystem::copy_file(kKestrix, program);
    kxos::ChildProcess::EnvChanges e = env();
    e.push_back({"KESTRIX_CONSOLE_CHILD", program});
    const kxos::ChildResult r = kxos::runChild(kWrapper, {"kestrix_console", "-q"}, e);
    EXPECT_EQ(r.exitCode, 250) << r.out << r.err;
    EXPECT_EQ(r.out,
              "Morvek Kestrix\nmorvek_networking: " + folder + "/networking is not a valid directory\n\n");
    EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST_F(Programs, AConsoleRunStartsAndStopsTheNetworkingLibraryQuietly) {
    const std::string beside = std::filesystem::path(kKestrix).parent_path().string() + "/networking";
    ASSERT_TRUE(std::filesystem::is_directory(beside)) << "the build makes " << beside;
    // A value the application refuses, after the library started: the version is answered
    // before it.
    const kxos::ChildResult r = console({"-lp=0"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // The library's traces are off: the output is the error alone.
    EXPECT_EQ(r.out, "ERROR: Invalid value for '--linkPort', expected 1 to 65534\n");
}

TEST_F(Programs, AWindowedRunEndsAfterTheHelpAndStopsAtAnError) {
    kxos::ChildResult r = probe({"--adapters=nv", "-help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: kestrix <scenefile> OR kestrix [arguments...]\n", 0), 0u) << r.out;
    EXPECT_FALSE(contains(r.out, "[fake]")) << "nothing started: " << r.out;

    r = probe({"--adapters=nv", "-camera="});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.out, "[box Command line error] ERROR: No camera name given for '--camera'\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "window created"));
}

// Started from a desktop launcher, the window's user reads no terminal: a malformed command line
// is shown in a box as well, where a display could show one (the probe's box prints itself). A
// platform that shows nothing and a run without a display have nobody to close it: no box waits.
TEST_F(Programs, TheWindowShowsAMalformedCommandLineInABoxWhereOneCanBeSeen) {
    // The box says where the usage is, which its reader does not see.
    const std::string box =
        "[box Command line error] Unknown option 'bogus'.\nRun 'kestrix -help' in a terminal for the options.\n";
    const struct {
        const char* name;
        const char* display;   // DISPLAY; null: none
        const char* platform;  // QT_QPA_PLATFORM; null: none
        bool shown;
    } cases[] = {
        {"on a display", ":7391", nullptr, true},
        {"on the offscreen platform", nullptr, "offscreen", false},
        {"without a display", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxos::ChildProcess::EnvChanges e = withoutDisplay(env());
        if (c.display) e.push_back({"DISPLAY", std::string(c.display)});
        if (c.platform) e.push_back({"QT_QPA_PLATFORM", std::string(c.platform)});
        const kxos::ChildResult r = kxos::runChild(kProbe, {"kestrix_app_probe", "-bogus"}, e);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Unknown option 'bogus'.\n", 0), 0u) << r.out;
        // The box after the usage, which the terminal's user reads first.
        if (c.shown) {
            EXPECT_TRUE(inOrder(r.out, {"\n  Exit codes:\n", box})) << r.out;
        } else {
            EXPECT_FALSE(contains(r.out, "[box ")) << r.out;
        }
        EXPECT_FALSE(contains(r.out, "[fake]")) << "nothing started: " << r.out;
    }
}

// A job on a display that cannot be opened is told which of the variables to unset to run
// without one: only those that are set.
TEST_F(Programs, AJobOnADisplayThatCannotBeOpenedIsToldWhatToUnset) {
    if (std::filesystem::exists("/tmp/.X11-unix/X7391")) GTEST_SKIP() << "an X server uses :7391";
    std::filesystem::permissions(home.path("run"), std::filesystem::perms::owner_all);
    const struct {
        const char* display;   // null: unset
        const char* platform;  // null: unset
        const char* err;
    } cases[] = {
        {":7391", nullptr,
         "kestrix: cannot open the display \":7391\" (DISPLAY); a job needs none: unset DISPLAY to run "
         "without one\n"},
        {":7391", "xcb",
         "kestrix: cannot open the display \":7391\" (DISPLAY) for the Qt platform \"xcb\" "
         "(QT_QPA_PLATFORM); a job needs none: unset DISPLAY and QT_QPA_PLATFORM to run without one\n"},
        {nullptr, "xcb",
         "kestrix: cannot open a display: DISPLAY is not set for the Qt platform \"xcb\" (QT_QPA_PLATFORM); "
         "a job needs none: unset QT_QPA_PLATFORM to run without one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.platform ? c.platform : "-"));
        kxos::ChildProcess::EnvChanges e = withoutDisplay(env());
        if (c.display) e.push_back({"DISPLAY", std::string(c.display)});
        if (c.platform) e.push_back({"QT_QPA_PLATFORM", std::string(c.platform)});
        const kxos::ChildResult r = kxos::runChild(kWrapper, {"kestrix_console", "-q"}, e);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Programs, RunsWithoutADisplay) {
    for (bool probeRun : {true, false}) {
        const kxos::ChildProcess::EnvChanges noDisplay = withoutDisplay(env(probeRun));
        const std::vector<std::string> args =
            probeRun ? std::vector<std::string>{"kestrix_console", "--adapters=nv", "-q"}
                     : std::vector<std::string>{"kestrix_console", "-version"};
        const kxos::ChildResult r = kxos::runChild(kWrapper, args, noDisplay);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (probeRun)
            EXPECT_TRUE(contains(r.out, "[fake] window shown\n")) << r.out;
        else
            EXPECT_TRUE(std::regex_match(r.out, kVersion)) << r.out;
    }
    // The console program itself past its command line: its window is made on the offscreen
    // platform, and the start ends at the renderer.
    useAdapters(kIncompatibleAdapter);
    const kxos::ChildResult r = kxos::runChild(kWrapper, {"kestrix_console", "-q"}, withoutDisplay(env()));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, kNoDeviceError);
    EXPECT_TRUE(contains(readFile(logFile()), "[inf] Window initialized in "));
}

// The usage, the version and a malformed command line are answered before the single-instance
// question and before Qt starts; a window without a display ends at once, naming it. None of
// them writes anything into the user's folders.
TEST_F(Programs, TheCommandLineAndAMissingDisplayAreAnsweredAtOnce) {
    enum Display { kOffscreen, kNone, kUnreachable };
    // A display number no X server of this machine uses.
    const std::string unreachable = ":7391";
    if (std::filesystem::exists("/tmp/.X11-unix/X7391")) GTEST_SKIP() << "an X server uses " << unreachable;
    // Qt warns of a runtime folder others may read, where the platform starts.
    std::filesystem::permissions(home.path("run"), std::filesystem::perms::owner_all);
    const std::string usage = "Usage: kestrix <scenefile> OR kestrix [arguments...]\n  General:\n";
    const std::string consoleUsage = "Usage: kestrix_console <scenefile> OR kestrix_console [arguments...]\n";
    const std::string noDisplay =
        "kestrix: cannot open a display: DISPLAY is not set; the window needs a running desktop or X "
        "server (Xvfb), and kestrix_console renders jobs without one\n";
    const std::string cannotOpen =
        "kestrix: cannot open the display \"" + unreachable +
        "\" (DISPLAY); the window needs a running desktop or X server (Xvfb) there\n";
    struct Case {
        std::vector<std::string> args;
        Display display;
        bool instanceRuns;  // another instance holds the single-instance block
        bool console;       // behind the console wrapper
        int exitCode;
        std::string outStart;  // "version": the version text, exactly
        std::string err;       // exactly
    };
    const Case cases[] = {
        {{"-help"}, kOffscreen, true, false, 0, usage, ""},
        {{"--help"}, kNone, false, false, 0, usage, ""},
        {{"-h"}, kUnreachable, true, false, 0, usage, ""},
        {{"-help"}, kOffscreen, true, true, 0, consoleUsage, ""},
        {{"-version"}, kOffscreen, true, false, 0, "version", ""},
        {{"-v"}, kNone, false, false, 0, "version", ""},
        {{"--version"}, kUnreachable, false, true, 0, "version", ""},
        {{}, kNone, false, false, 1, "", noDisplay},
        {{}, kNone, true, false, 1, "", noDisplay},
        {{}, kUnreachable, false, false, 1, "", cannotOpen},
        {{}, kUnreachable, true, false, 1, "", cannotOpen},
        {{"-bogus"}, kOffscreen, true, false, 2, "Unknown option 'bogus'.\n" + usage, ""},
        {{"-bogus"}, kUnreachable, false, false, 2, "Unknown option 'bogus'.\n" + usage, ""},
        // A job's option, which the window takes only with the render-job options switched on.
        {{"-outputFile=x.png"}, kNone, false, false, 2, "Unknown option 'outputFile'.\n" + usage, ""},
        {{"-camera", "-v"},
         kNone,
         false,
         false,
         2,
         "ERROR: No value given for '-camera': the argument after it, '-v', is an option\n",
         ""},
    };
    // The files of the user's folders, the running instance's included.
    auto userFiles = [&] {
        std::vector<std::string> files;
        for (const char* folder : {"data", "config"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path(folder)))
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    for (const Case& c : cases) {
        std::string name = c.console ? "kestrix_console" : "kestrix";
        for (const std::string& a : c.args) name += " " + a;
        name += c.display == kOffscreen ? " (offscreen)" : c.display == kNone ? " (no display)" : " (:7391)";
        if (c.instanceRuns) name += " beside a running instance";
        SCOPED_TRACE(name);

        kxos::ChildProcess holder;
        if (c.instanceRuns) {
            ASSERT_TRUE(holder.start(kProbe, {"kestrix_app_probe", "--adapters=nv", "--hold"}, env()));
            for (std::string line; (line = holder.readLine()) != "holding";)
                ASSERT_FALSE(holder.outputEnded());
        }
        const std::vector<std::string> before = userFiles();

        kxos::ChildProcess::EnvChanges e = c.display == kOffscreen ? env() : withoutDisplay(env());
        if (c.display == kUnreachable) e.push_back({"DISPLAY", unreachable});
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.console ? "kestrix_console" : "kestrix");
        kxos::ChildProcess child;
        ASSERT_TRUE(child.start(c.console ? kWrapper : kKestrix, args, e));
        // A run that waits on a question or a window is stopped here, and fails.
        const kxos::ChildResult r = child.finish(20000);
        EXPECT_NE(r.exitCode, 128 + SIGKILL) << "still running after 20 s: " << r.out << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.outStart == "version") {
            EXPECT_TRUE(std::regex_match(r.out, kVersion)) << r.out;
        } else {
            EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
        }
        if (c.outStart == usage || c.outStart == consoleUsage) {
            EXPECT_TRUE(contains(r.out, "\n  Exit codes:\n")) << r.out;
        }
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(userFiles(), before);

        if (c.instanceRuns) {
            EXPECT_EQ(holder.finish(20000).exitCode, 0);
        }
    }
}

TEST_F(Programs, AHeadlessJobOfTheProgramItselfPrintsItsMessagesInsteadOfWaitingOnABox) {
    // kestrix itself, not behind the wrapper, on a first start: its denoiser falls back and a
    // bad size is an error, and neither may wait on a box that nobody sees.
    const std::string image = home.path("tmp") + "/headless.png";
    kxos::ChildResult r = headlessJob(image, "127");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ERROR: Invalid value for '--outputHeight', expected 128 to 16384\n"))
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(image));

    r = headlessJob(image, "128");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << readFile(logFile());
    EXPECT_TRUE(
        contains(r.out, "NVIDIA AI denoiser not available\nFalling back to Kestrix interactive denoiser.\n"))
        << r.out;
    // The offscreen platform's notes about the windows nobody sees stay out of the job's output.
    EXPECT_FALSE(contains(r.out + r.err, "This plugin does not support")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(image));
}

// A job that denoises nothing (-denoiser=0) on a first start hears nothing of the viewport's
// denoiser, which this machine lacks, and leaves the choice for the next start to tell of.
TEST_F(Programs, AJobWithoutTheDenoiserIsNotToldOfAMissingOne) {
    const std::string image = home.path("tmp") + "/undenoised.png";
    const kxos::ChildResult r = headlessJob(image, "128", {"-denoiser=0"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << readFile(logFile());
    EXPECT_FALSE(contains(r.out, "denoiser not available")) << r.out;
    EXPECT_FALSE(contains(r.out, "Falling back")) << r.out;
    EXPECT_FALSE(contains(readFile(logFile()), "denoiser not available"));
    EXPECT_FALSE(contains(readFile(settingsFile()), "denoiserChoice=1\n"));
    EXPECT_TRUE(std::filesystem::exists(image));
}

// A job's settings file whose viewport camera asks for 2 blades renders round, and its log says
// so as it does for a scene file's camera.
TEST_F(Programs, AJobsSettingsFileCameraOfTwoBladesIsToldOf) {
    const std::string image = home.path("tmp") + "/blades.png";
    const std::string changes = home.path("tmp") + "/blades.kestrix";
    writeFile(changes, R"({"version": 9, "camera": {"dof": {"enable": 1, "sides_on": 1, "num_sides": 2}}})");
    const kxos::ChildResult r = headlessJob(image, "128", {"-configFile=" + changes});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << readFile(logFile());
    EXPECT_TRUE(contains(readFile(logFile()),
                         "Camera 'viewport' has an aperture of 2 blades, which shape no polygon (it takes at "
                         "least 3); its aperture stays round."))
        << readFile(logFile());
    EXPECT_TRUE(std::filesystem::exists(image));
}

// SIGTERM (kill, a service manager, the system's shutdown), SIGINT (Ctrl-C in the terminal it
// was started from) or SIGHUP (that terminal closed) to the window: it ends as its close ends
// it, without the questions nobody can answer to a signal. The settings are written, the log
// names the signal and closes in order, and the exit code still tells which signal it was.
TEST_F(Programs, TheWindowEndedByASignalEndsInOrderAndKeepsItsSettings) {
    const std::string scene = std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene";
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
        // The previous case's log would answer the wait below at once.
        std::filesystem::remove(settingsFile());
        std::filesystem::remove(logFile());
        kxos::ChildProcess window;
        ASSERT_TRUE(window.start(kKestrix, {"kestrix", scene}, env())) << name;
        // The time limit only marks a start that hangs.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!contains(readFile(logFile()), "The viewport received its first image") &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(contains(readFile(logFile()), "The viewport received its first image"))
            << name << "\n"
            << readFile(logFile());
        window.signal(sig);
        const kxos::ChildResult r = window.finish(120000);
        EXPECT_EQ(r.exitCode, 128 + sig) << name << "\n" << r.out << r.err;
        const std::string log = readFile(logFile());
        EXPECT_TRUE(inOrder(
            log, {"The program was ended by " + name + ".\n", "Closing core...\n", "Closing window...\n"}))
            << name << "\n"
            << log;
        const std::string settings = readFile(settingsFile());
        EXPECT_TRUE(contains(settings, "[Preferences]\n")) << name << "\n" << settings;
        EXPECT_TRUE(contains(settings, "render_sample.tsscene")) << name << ": the recent files";
    }
}

// Another sender's copy of the same request comes while the window ends: the shell passes on
// the terminal's hangup, a session's stop sends SIGHUP after its SIGTERM. The window's teardown
// still ends in order, however late in it the copy comes.
TEST_F(Programs, ASecondSendersSignalDoesNotCutTheWindowsOrderedEndShort) {
    const std::string scene = std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene";
    kxos::ChildProcess window;
    ASSERT_TRUE(window.start(kKestrix, {"kestrix", scene}, env()));
    // The time limits only mark a start or an end that hangs.
    auto waitForLog = [this](const std::string& text) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!contains(readFile(logFile()), text) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return contains(readFile(logFile()), text);
    };
    ASSERT_TRUE(waitForLog("The viewport received its first image")) << readFile(logFile());
    window.signal(SIGTERM);
    ASSERT_TRUE(waitForLog("The program was ended by SIGTERM.")) << readFile(logFile());
    // From then on, until the window has ended, a hangup from a process of its own.
    const pid_t target = window.pid();
    const pid_t sender = ::fork();
    if (sender == 0) {
        for (int i = 0; i < 60000; ++i) {
            ::kill(target, SIGHUP);
            ::usleep(1000);
        }
        ::_exit(0);
    }
    ASSERT_GT(sender, 0);
    const kxos::ChildResult r = window.finish(120000);
    ::kill(sender, SIGKILL);
    ::waitpid(sender, nullptr, 0);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out << r.err;
    const std::string log = readFile(logFile());
    EXPECT_TRUE(
        inOrder(log, {"The program was ended by SIGTERM.\n", "Closing core...\n", "Closing window...\n"}))
        << log;
    EXPECT_TRUE(contains(readFile(settingsFile()), "render_sample.tsscene")) << "the settings are written";
}

TEST_F(Programs, TheDeviceSelectionTravelsThroughTheSettingsFile) {
    kxos::ChildResult r = probe({"--adapters=nv,amd", "-d", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.out, "[state] 3 selection=1\n")) << r.out;
    EXPECT_TRUE(contains(readFile(settingsFile()), "Name=Soft AMD Adapter"));

    r = probe({"--adapters=amd,nv", "--print=iconSize"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.out, "[state] 3 selection=0\n[pref] iconSize=24\n")) << r.out;
}

}  // namespace
}  // namespace kestrix
