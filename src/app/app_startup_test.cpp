/*
 * Exercises the application from construction through init() to teardown, against a fake machine
 * that records the calls it receives in a journal. The Startup tests prepare the machine and
 * preferences, make the application, call init(), and then compare the journal, the log file,
 * standard output and the recorded message boxes with what is expected. Many of them destroy the
 * application before reading the log, so that the shutdown's entries are in it too. Further tests
 * call the parts of the start directly: denoiser fallbacks, the warning summary, the AMD notice,
 * the driver check and the conversion of Qt values to property variants. Loops over cases reuse
 * one machine, so they clear the journal, boxes or other recorded state that a later case would
 * otherwise inherit.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <regex>
#include <string_view>
#include <thread>

#include "platform/os/registry.h"
#include "platform/os/testdata/fixture_server.h"
#include "src/app/startup_checks.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/app_props.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_hub.h"

namespace kestrix {
namespace {

using testing::AppTest;
using testing::fakeAdapter;
using testing::readFile;
using testing::recordedBoxes;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The texts of a log file without their time stamps and tags.
std::vector<std::string> logTexts(const std::string& file) {
    std::vector<std::string> lines;
    // Matches a whole line such as "12:34:56.789 [inf] Closing core..." and captures "Closing
    // core...". The tag must be exactly three characters. A line without a stamp, such as the
    // second line of a multi-line message, does not match and is dropped, so tests of such
    // messages search the raw log instead.
    static const std::regex entry(R"(^\d\d:\d\d:\d\d\.\d\d\d \[...\] (.*)$)");
    std::smatch m;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, entry)) lines.push_back(m[1]);
    return lines;
}

// Positions of the wanted texts (entries starting with them) in order of the wanted list;
// npos for a missing one.
std::vector<size_t> positions(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // The result has one element per wanted text, in the same order, so index i of both lists
    // belongs together. With lines {"a", "b"} and wanted {"b", "x"} it is {1, npos}. The search
    // takes the first entry that starts with the text, so a text wanted twice yields the same
    // position twice.
    std::vector<size_t> out;
    for (const std::string& w : wanted) {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(w, 0) == 0; });
        out.push_back(it == lines.end() ? std::string::npos : static_cast<size_t>(it - lines.begin()));
    }
    return out;
}

// Strictly rising positions pass, as does an empty list; {2, 5, 5} fails because two steps share
// one entry. The test for npos is needed because npos is the largest size_t: a missing last step
// would otherwise count as later than its predecessor.
bool ascending(const std::vector<size_t>& p) {
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == std::string::npos || (i > 0 && p[i] <= p[i - 1])) return false;
    return true;
}

// A start-up that ended at the requirements: the message on standard output in console
// mode, else in one alert box and nothing printed.
void expectRequirementsMessage(bool console, const std::string& out, const QString& expected) {
    if (console) {
        // Exact equality: the text is printed once with one newline added, and nothing else may
        // reach standard output during the start.
        EXPECT_EQ(out, expected.toStdString() + "\n");
        EXPECT_TRUE(recordedBoxes().empty());
        return;
    }
    EXPECT_EQ(out, "");
    // The size is asserted because the lines below index the first box. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Fatal Error: Requirements not met!");
    EXPECT_EQ(recordedBoxes()[0].text, expected);
    EXPECT_EQ(recordedBoxes()[0].kind, AppMessageKind::Alert);
}

// Base for tests that start a whole application on a machine with one usable fake adapter. Tests
// change `machine` or `consoleMode` first, then make the application, set preferences through
// appProps() and call init() last.
class Startup : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The stand-ins' calls land in the log between the application's own lines.
        machine.echo = [](const std::string& e) { logInfo("[fake] %s", e.c_str()); };
        machine.adapters = {fakeAdapter("nv")};
    }

    // Starts the application made for the test, which fails: no idle timer, the fatal message
    // as expected after the application is gone. The log it wrote.
    std::string failedStartLog(bool console, const QString& expected) {
        // The capture brackets init() alone. It has to be ended by GetCapturedStdout() before
        // another one begins, and text printed during the teardown below is not part of `out`.
        CaptureStdout();
        EXPECT_FALSE(app->init());
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(app->idleTimer(), nullptr);
        // Destroying the application before the log is read puts the teardown's entries into the
        // returned text. Callers depend on this when they check that no "Closing ..." line was
        // written.
        app.reset();
        expectRequirementsMessage(console, out, expected);
        return readFile(logPath());
    }
};

// Compares the real log with the expected sequence. The fakes echo their calls into the same log,
// so one list can check the application's own messages and its calls to the services against each
// other.
TEST_F(Startup, StepsAndShutdownRunInOrder) {
    makeApp();
    ASSERT_TRUE(app->init());
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    ASSERT_NE(app->idleTimer(), nullptr);
    EXPECT_TRUE(app->idleTimer()->isActive());
    // An interval of 0 makes Qt fire the timer whenever the event loop has handled its pending
    // events, so the idle work runs continuously without blocking input.
    EXPECT_EQ(app->idleTimer()->interval(), 0);
    // The log is read after this point because the second half of the expected order is written by
    // the destructor.
    app.reset();

    const std::vector<std::string> lines = logTexts(readFile(logPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(=== \d\d/\d\d/\d{4} ===)"))) << lines[0];
    // Only the version text up to its first newline is compared, since logTexts() works line by
    // line.
    EXPECT_EQ(lines[1], versionText().section('\n', 0, 0).toStdString());
    // Entries are prefixes, so "Window initialized in " matches whatever duration follows. Other
    // log lines may lie between two steps; only the relative order counts. Shutdown mirrors the
    // start: the core and hub go before the overlay, the overlay before the renderer, and the
    // window last.
    const std::vector<std::string> order = {
        "[fake] drivers download",
        "[fake] window created",
        "Window initialized in ",
        "[fake] renderer created",
        "Base renderer initialized in ",
        "[fake] overlay created",
        "GUI initialized in ",
        "[fake] hub flags 2",
        "[fake] hub created",
        "[fake] core 1280x720",
        "[fake] window got hub and core",
        "[fake] hdr not capable",
        "[fake] cloud textures 7",
        "[fake] font texture",
        "[fake] observer added",
        "[fake] window shown",
        "[fake] device names Soft NV Adapter",
        "Total initialization time: ",
        "[fake] version check",
        // The scene closes first, while the core still exists: the histories' captions go.
        "[fake] captions '' ''",
        "[fake] camera captions '' ''",
        "Closing core...",
        "[fake] window let go of hub and core",
        "[fake] observer removed",
        "[fake] core deleted",
        "[fake] hub deleted",
        "Closing GUI...",
        "[fake] overlay destroyed",
        "Closing base renderer...",
        "[fake] renderer released",
        "[fake] renderer deleted",
        "Closing window...",
        "[fake] window deleted",
    };
    const std::vector<size_t> at = positions(lines, order);
    // Checking each step by itself first names the one that is absent. The ordering check after it
    // would fail as well, but prints only the complete log.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_NE(at[i], std::string::npos) << order[i];
    EXPECT_TRUE(ascending(at)) << ::testing::PrintToString(lines);
    // The raw file is searched here, because the prefixes above leave the number format open: one
    // decimal for milliseconds, two for seconds, and a newline directly after the unit.
    EXPECT_TRUE(std::regex_search(readFile(logPath()), std::regex(R"(Window initialized in \d+\.\d ms\n)")));
    EXPECT_TRUE(std::regex_search(readFile(logPath()),
                                  std::regex(R"(Total initialization time: \d+\.\d\d seconds\n)")));
}

// Tearing the application down is not the user closing its window: it asks nothing of the
// process, so a modal loop run afterwards (a later application's box) still waits for its answer.
TEST_F(Startup, TheShutdownLeavesLaterModalLoopsRunning) {
    makeApp();
    ASSERT_TRUE(app->init());
    app.reset();
    // The timer answers with 7 in the loop's first round. A quit request left over from the
    // teardown would end exec() early with another value, and 7 cannot be mistaken for the usual
    // exit code 0.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

TEST_F(Startup, AnUnusableRendererEndsStartUpWithTheFatalMessage) {
    // The line break is deliberate: the box and console text show it as <br/> inside one
    // paragraph, while the log keeps the plain newline.
    machine.rendererError = "No suitable GPU device found!\nA DXR-compatible device is required.";
    const QString expected = "<p>No suitable GPU device found!<br/>A DXR-compatible device is required.</p>" +
                             systemRequirementsLink();
    for (bool console : {false, true}) {
        consoleMode = console;
        // Both passes share the fixture, so boxes and journal entries of the windowed pass would
        // otherwise be counted in the console pass.
        recordedBoxes().clear();
        machine.journal.clear();
        makeApp();
        const std::string log = failedStartLog(console, expected);
        EXPECT_NE(log.find("[ERR] No suitable GPU device found!\nA DXR-compatible device is required.\n"),
                  std::string::npos);
        // The closing lines belong to parts that were completely started. Here the window and the
        // renderer object exist and are deleted, yet the log must not announce their closing.
        for (const char* closing :
             {"Closing core...", "Closing GUI...", "Closing base renderer...", "Closing window..."})
            EXPECT_EQ(log.find(closing), std::string::npos) << closing;
        EXPECT_EQ(log.find("Base renderer initialized"), std::string::npos);
        // Comparing the whole journal proves that nothing ran after the unusable renderer: no
        // overlay, hub, core or version check. It also fixes the cleanup order, which is release
        // of the renderer, its deletion, then the window's.
        EXPECT_EQ(machine.journal,
                  (std::vector<std::string>{"drivers download", "window created", "renderer created",
                                            "renderer released", "renderer deleted", "window deleted"}));
        // A start that failed must not leave a settings file behind.
        EXPECT_FALSE(std::filesystem::exists(configPath()));
    }
}

TEST_F(Startup, AHubThatCannotBeBuiltEndsStartUpWithTheFatalMessage) {
    const QString expected = "<p>No devices for the renderer hub.</p>" + systemRequirementsLink();
    for (bool console : {false, true}) {
        consoleMode = console;
        recordedBoxes().clear();
        machine.journal.clear();
        // The services are built by hand instead of through makeApp(), because the factory has to
        // be replaced before the application receives them. The other services stay the fakes'
        // own.
        AppServices services = testing::fakeAppServices(machine);
        services.createHub = [](nebx::PropertyDescriptionsManager&, PresentationRenderer&,
                                int) -> std::unique_ptr<RendererHub> {
            // The factory reports failure by exception, not by a null pointer. init() has to turn
            // it into a return value of false and show the exception's text as the fatal message;
            // an exception that escaped would abort the test.
            throw nebx::HubConstructionError("No devices for the renderer hub.", 0);
        };
        app = std::make_unique<TamiroApp>(services);
        const std::string log = failedStartLog(console, expected);
        EXPECT_NE(log.find("[ERR] No devices for the renderer hub.\n"), std::string::npos);
        EXPECT_EQ(log.find("Total initialization time"), std::string::npos);
        // Nothing of the hub or core reached the window; the renderer is still released.
        EXPECT_EQ(std::count(machine.journal.begin(), machine.journal.end(), "window got hub and core"), 0);
        // Exactly one release: the hub fails after the renderer was created, so the renderer must
        // be given back, and not a second time by the destructor.
        EXPECT_EQ(std::count(machine.journal.begin(), machine.journal.end(), "renderer released"), 1);
        EXPECT_FALSE(std::filesystem::exists(configPath()));
    }
}

TEST_F(Startup, ConsoleModeSilencesTheRendererAndTheSettingsFile) {
    consoleMode = true;
    makeApp();
    CaptureStdout();
    ASSERT_TRUE(app->init());
    // Ends the capture and discards the text, as this test makes no claim about what is printed.
    GetCapturedStdout();
    EXPECT_TRUE(suppressMessageBoxes);
    // With automatic saving off, a console run does not write its preferences back on its own.
    EXPECT_FALSE(app->appProps()->autoSaveIniFile());
    app.reset();
    EXPECT_NE(readFile(logPath()).find("[inf] Started from console wrapper.\n"), std::string::npos);
}

// A headless job opens no window on the screen and presents into no viewport; a normal start
// shows the window and presents into it.
TEST_F(Startup, AHeadlessJobShowsNoWindowAndPresentsNothing) {
    // Any value other than 0 serves as the present target, since 0 is what the renderer must
    // receive in a headless run.
    machine.presentTarget = 42;
    // The windowed pass comes first, so a non-zero window recorded there would make the headless
    // pass fail if the renderer were not told 0 anew.
    for (const bool headless : {false, true}) {
        makeApp();
        app->appProps()->setHeadless(headless);
        ASSERT_TRUE(app->init());
        EXPECT_EQ(app->mainWindow()->window()->isVisible(), !headless);
        EXPECT_EQ(machine.rendererWindow == 0, headless);
        app.reset();
    }
}

TEST_F(Startup, EndsPausedWhenTheUserPausedAndStartsLiveLinkOnTheChosenPort) {
    // `override` beats `port` whenever it is not 0: 20701 with 0 gives 20701, 20701 with 1 gives
    // 1, and 3000 with 4000 gives 4000. With `start` false the list of started ports stays empty,
    // whatever the numbers say.
    struct Case {
        bool start;
        int port, override;
        std::vector<int> ports;
    };
    // The test runs keep the servers off through the environment; here the preferences decide.
    testing::ScopedEnv env("KESTRIX_LIVE_LINK_PORT", nullptr);
    for (const Case& c : {Case{true, 20701, 0, {20701}}, Case{true, 20701, 1, {1}},
                          Case{true, 3000, 4000, {4000}}, Case{false, 20701, 0, {}}}) {
        machine.livePorts.clear();
        makeApp();
        app->appProps()->setStartLiveLinkServerWithApp(c.start);
        app->appProps()->setLiveLinkPort(c.port);
        app->appProps()->setLiveLinkPortOverride(c.override);
        // The user's pause is set before init(), so the start has to respect it when it picks its
        // final state and may not simply end in the plain interactive one.
        app->setPauseFlags(TamiroApp::kUserPause);
        ASSERT_TRUE(app->init());
        EXPECT_EQ(app->state(), kStateRenderingInteractivePaused);
        EXPECT_EQ(machine.livePorts, c.ports);
        // Switched off before the teardown, to keep this case's ports out of a settings file that
        // the next case's application could read.
        app->appProps()->setAutoSaveIniFile(false);
        app.reset();
    }
}

TEST_F(Startup, TheUpdateCheckRunsOnlyOnALaterDay) {
    // One moment is used for all comparisons, so the test does not depend on midnight passing
    // between two calls.
    const QDateTime now = QDateTime::currentDateTime();
    // The rule goes by local calendar days, not by elapsed hours. A check at 00:00:01 today is not
    // due again, while one at 23:59:59 yesterday is due even if that was a minute ago. A stored 0
    // lies in 1970 and is due; a time three days ahead, as after a clock set back, is not.
    EXPECT_FALSE(versionCheckDue(now.toSecsSinceEpoch(), now));
    EXPECT_FALSE(versionCheckDue(QDateTime(now.date(), QTime(0, 0, 1)).toSecsSinceEpoch(), now));
    EXPECT_TRUE(
        versionCheckDue(QDateTime(now.date().addDays(-1), QTime(23, 59, 59)).toSecsSinceEpoch(), now));
    EXPECT_TRUE(versionCheckDue(0, now));
    EXPECT_FALSE(versionCheckDue(now.addDays(3).toSecsSinceEpoch(), now));

    makeApp();
    // Set before init(), because the start itself decides whether to ask for the version.
    app->appProps()->setLastVersionClickTime(now.toSecsSinceEpoch());
    ASSERT_TRUE(app->init());
    EXPECT_EQ(std::count(machine.journal.begin(), machine.journal.end(), "version check"), 0);
}

// The window asks the configuration server for the drivers document and the latest version
// and checks the driver; a render job of the command line or a run without a window asks
// nothing of it.
TEST_F(Startup, OnlyTheWindowChecksForUpdatesAndDrivers) {
    testing::ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    machine.nvidiaDriver = "572.16";
    // The driver check needs the drivers document. Without it the step would be absent from the
    // window's case too.
    machine.driversReceived = true;
    struct Case {
        const char* name;
        QStringList args;
        bool headless;
        bool asks;
    };
    const Case cases[] = {
        {"window", {}, false, true},
        {"job", {"-o=" + QString::fromStdString(home.root()) + "/out.png"}, false, false},
        {"headless", {}, true, false},
    };
    for (const Case& c : cases) {
        machine.journal.clear();
        makeApp();
        // The command line is applied before init(), as the output option is what turns the start
        // into a render job.
        if (!c.args.isEmpty()) {
            ASSERT_EQ(parse(c.args), kCommandLineContinue) << c.name;
        }
        app->appProps()->setHeadless(c.headless);
        EXPECT_EQ(app->offlineRun(), !c.asks) << c.name;
        ASSERT_TRUE(app->init()) << c.name;
        // The same three steps are counted in every case: once each for the window, not at all for
        // the other two. Counting catches a step that runs twice, which a mere search would not.
        for (const char* step : {"drivers download", "check driver nvidia-win 572.16", "version check"})
            EXPECT_EQ(std::count(machine.journal.begin(), machine.journal.end(), step), c.asks ? 1 : 0)
                << c.name << ": " << step;
        app->appProps()->setAutoSaveIniFile(false);
        app.reset();
    }
}

// The window shows the device names of the statistics: the first eight, up to an empty one,
// each cut at 63 characters.
TEST_F(Startup, TheWindowShowsAtMostEightDeviceNames) {
    struct Case {
        std::vector<std::string> adapters;
        std::string shown;
    };
    // In the first case the 70-character name is cut to 63 and the ninth name, "I", is dropped. In
    // the second the empty name ends the list, so "C" is not shown although it has a name. An
    // empty first name leaves the list empty.
    const Case cases[] = {
        {{std::string(70, 'x'), "B", "C", "D", "E", "F", "G", "H", "I"},
         "device names " + std::string(63, 'x') + ",B,C,D,E,F,G,H"},
        {{"A", "", "C"}, "device names A"},
        {{"", "B"}, "device names "},
    };
    for (const Case& c : cases) {
        machine.adapters.clear();
        for (const std::string& name : c.adapters) {
            // Each adapter is an ordinary usable one with only its name replaced, so the names
            // alone make the difference.
            DeviceInfo d = fakeAdapter("nv");
            d.name = name;
            machine.adapters.push_back(d);
        }
        machine.journal.clear();
        makeApp();
        ASSERT_TRUE(app->init()) << c.shown;
        EXPECT_EQ(std::count(machine.journal.begin(), machine.journal.end(), c.shown), 1) << c.shown;
        app.reset();
    }
}

TEST_F(Startup, UsageStatisticsFollowTheStoredOptIn) {
    // The variable is taken out of the process environment, so that the stored value decides.
    testing::ScopedEnv env("MORVEK_KESTRIX_SEND_FEEDBACK", nullptr);
    // The first character decides: "1" and "10" switch the statistics on, "0" and "yes" leave them
    // off.
    for (const char* value : {"0", "1", "yes", "10"}) {
        // Written before the application is made, because the preference is checked without
        // init(); a return value of 0 means the value was stored.
        ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", value), 0);
        makeApp();
        EXPECT_EQ(app->appProps()->telemetryEnabled(), value[0] == '1') << value;
        app.reset();
    }
}

TEST_F(Startup, LoadProgressReachesTheStatusBarAndTheProgressBar) {
    makeApp();
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();  // the callback lets pending events run
    // From here on the fakes record in the journal without copying into the log.
    machine.echo = nullptr;
    // `shown` is the complete journal one call may produce. The number after a status text is its
    // display time in milliseconds, where 0 means it stays. Progress is in thousandths, rounded
    // down and clamped: 2 of 3 gives 666, 9 of 4 gives 1000 and -1 of 4 gives 0. A total of 0
    // gives -1, the busy bar, whatever `done` is.
    struct Case {
        const char* text;
        int64_t done, total;
        uint64_t memory;
        std::vector<std::string> shown;
    };
    // The video memory statistics are refreshed during a scene load, so this state has to be set
    // before the cases run.
    app->setState(kStateLoadingScene);
    // The order of the last three rows matters, as each builds on the memory figure shown before.
    // After 20000000 is shown, 25000000 is only 5000000 more and is skipped; 30000001 is 10000001
    // above the figure last shown and appears.
    const Case cases[] = {
        {"Loading geometry", 1, 4, 0, {"status Loading geometry 10000", "progress 250"}},
        // A step without a count shows a busy bar, never 0 % after an earlier step's 100 %. A
        // failure stays on screen, whatever its case; a name that holds the word goes.
        {"ERROR: Failed to parse scene \"x.tsscene\" (see log)",
         3,
         0,
         0,
         {"status ERROR: Failed to parse scene \"x.tsscene\" (see log) 0", "progress -1"}},
        {"Failed to load x.fbx ! Check Debug Log for more info.",
         1,
         1,
         0,
         {"status Failed to load x.fbx ! Check Debug Log for more info. 0", "progress 1000"}},
        {"Loaded node 1 of 2 | error_mesh",
         1,
         2,
         0,
         {"status Loaded node 1 of 2 | error_mesh 10000", "progress 500"}},
        {"/home/u/errors/x.tsscene loaded successfully.",
         1,
         1,
         0,
         {"status /home/u/errors/x.tsscene loaded successfully. 10000", "progress 1000"}},
        {"Compacting acceleration structures ...",
         0,
         0,
         0,
         {"status Compacting acceleration structures ... 10000", "progress -1"}},
        {"Parsing scene \"terrors.tsscene\" ...",
         9,
         4,
         0,
         {"status Parsing scene \"terrors.tsscene\" ... 10000", "progress 1000"}},
        {"Textures", -1, 4, 20000000, {"status Textures 10000", "statistics 20000000", "progress 0"}},
        {"Textures", 1, 3, 25000000, {"status Textures 10000", "progress 333"}},
        {"Textures", 2, 3, 30000001, {"status Textures 10000", "statistics 30000001", "progress 666"}},
    };
    for (const Case& c : cases) {
        machine.journal.clear();
        machine.videoMemory = c.memory;
        loadProgressCallback(app.get(), c.text, c.done, c.total);
        EXPECT_EQ(machine.journal, c.shown) << c.text;
    }
    // Outside a scene load the statistics stay as they are.
    app->setState(kStateRenderingInteractive);
    // Cleared after the change of state, so that entries made by the change itself do not count.
    // The memory then jumps far enough to be shown during a load, which makes its absence the
    // effect of the state alone.
    machine.journal.clear();
    machine.videoMemory = 90000000;
    loadProgressCallback(app.get(), "Done", 1, 1);
    EXPECT_EQ(machine.journal, (std::vector<std::string>{"status Done 10000", "progress 1000"}));
}

// Denoiser fallbacks: what the preferences become and which notices tell, never in a box.
class Denoisers : public AppTest {};

TEST_F(Denoisers, ChoicesFallBackToWhatTheMachineHas) {
    // `nvidia` and `intel` say which denoisers the machine has, and the two "After" fields hold
    // the expected preferences. `box` is the reason given in the returned notice, or null where no
    // notice is expected.
    struct Case {
        int choice, snapshot;
        bool nvidia, intel;
        int choiceAfter, snapshotAfter;
        const char* box;
    };
    // The two preferences move independently. In the first row choice 2 needs NVIDIA and becomes
    // 1, while snapshot 0 becomes 3 because Intel is there. With neither present both end at 1. In
    // the row {1, 3, true, false} only the snapshot moves, from 3 to 0, and that alone produces no
    // notice.
    const Case cases[] = {
        {2, 0, false, true, 1, 3, "NVIDIA AI denoiser not available"},
        {0, 0, false, false, 1, 1, "NVIDIA AI denoiser not available"},
        {2, 0, true, true, 2, 0, nullptr},
        {3, 3, false, false, 1, 1, "Intel Open Image Denoise denoiser not available"},
        {4, 3, true, false, 1, 0, "Intel Open Image Denoise denoiser not available"},
        {4, 3, false, true, 4, 3, nullptr},
        {1, 3, true, false, 1, 0, nullptr},
        {1, 1, false, false, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh preferences for each row, so a fallback of one row cannot influence the next.
        AppProps props;
        props.setDenoiserChoice(c.choice);
        props.setSnapshotDenoiserTypeDefault(c.snapshot);
        recordedBoxes().clear();
        const QString notice = applyDenoiserFallbacks(props, c.nvidia, c.intel);
        const std::string row = std::to_string(c.choice) + "/" + std::to_string(c.snapshot);
        EXPECT_EQ(props.denoiserChoice(), c.choiceAfter) << row;
        EXPECT_EQ(props.snapshotDenoiserTypeDefault(), c.snapshotAfter) << row;
        EXPECT_TRUE(recordedBoxes().empty()) << row;
        if (!c.box) {
            EXPECT_TRUE(notice.isEmpty()) << row;
            continue;
        }
        EXPECT_EQ(notice, "Warning: " + QString(c.box) + ". Falling back to Kestrix interactive denoiser.")
            << row;
    }
}

// The table above keeps choice 4 on a machine with Intel alone, where the fourth argument has its
// default. Passing false for it makes choice 4 fall back to 1 although the denoiser is available,
// and leaves the snapshot default untouched.
TEST_F(Denoisers, TheInteractiveIntelDenoiserNeedsAnNvidiaRenderingAdapter) {
    AppProps props;
    props.setDenoiserChoice(4);
    props.setSnapshotDenoiserTypeDefault(3);
    recordedBoxes().clear();
    const QString notice = applyDenoiserFallbacks(props, false, true, false);
    EXPECT_EQ(props.denoiserChoice(), 1);
    EXPECT_EQ(props.snapshotDenoiserTypeDefault(), 3) << "final renders run it on the processor";
    EXPECT_TRUE(notice.startsWith("Warning: Intel Open Image Denoise denoiser not available. "))
        << notice.toStdString();
    EXPECT_TRUE(recordedBoxes().empty());

    // The first device in use decides, by its vendor. {idle, amd, nvidia} is false because AMD is
    // the first one used, and {idle, nvidia, amd} is true. An unused NVIDIA device is passed over,
    // so a list with nothing else gives false.
    DeviceInfo amd, nvidia, idle;
    amd.vendor = kVendorAmd, amd.used = true;
    nvidia.vendor = kVendorNvidia, nvidia.used = true;
    idle.vendor = kVendorNvidia;
    EXPECT_FALSE(renderingAdapterIsNvidia({idle, amd, nvidia}));
    EXPECT_TRUE(renderingAdapterIsNvidia({idle, nvidia, amd}));
    EXPECT_FALSE(renderingAdapterIsNvidia({idle}));
}

TEST_F(Denoisers, AConsoleRunPrintsTheFallbackInsteadOfWaitingOnABox) {
    consoleMode = true;
    AppProps props;
    // The preferences are left at their defaults, whose denoiser choice needs NVIDIA, so the call
    // has something to report. The console gets two plain lines without the "Warning: " that the
    // notice carries.
    CaptureStdout();
    applyDenoiserFallbacks(props, false, true);
    EXPECT_EQ(GetCapturedStdout(),
              "NVIDIA AI denoiser not available\nFalling back to Kestrix interactive denoiser.\n");
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_EQ(props.denoiserChoice(), 1);
}

// A run that does not use the choice (a job with its denoiser off) keeps it and hears nothing,
// even on the console; the snapshot default still moves to a denoiser that exists.
TEST_F(Denoisers, AChoiceTheRunDoesNotAskForStaysUntold) {
    consoleMode = true;
    // With no NVIDIA and the fourth argument false, choices such as 2 and 4 would fall back to 1
    // and be printed. The last argument, false, is what keeps them as they are.
    for (const int choice : {0, 2, 3, 4}) {
        AppProps props;
        props.setDenoiserChoice(choice);
        props.setSnapshotDenoiserTypeDefault(0);
        recordedBoxes().clear();
        CaptureStdout();
        const QString notice = applyDenoiserFallbacks(props, false, true, false, false);
        EXPECT_EQ(GetCapturedStdout(), "") << choice;
        EXPECT_TRUE(notice.isEmpty()) << choice << ": " << notice.toStdString();
        EXPECT_EQ(props.denoiserChoice(), choice);
        EXPECT_EQ(props.snapshotDenoiserTypeDefault(), 3) << choice;
        EXPECT_TRUE(recordedBoxes().empty()) << choice;
    }
}

TEST_F(Denoisers, AStartUpWithTheDefaultChoiceOnAMachineWithoutNvidiaShowsAStatusLineAndNoBox) {
    // This fixture does not derive from Startup, so the adapter has to be supplied here for the
    // start to succeed.
    machine.adapters = {fakeAdapter("nv")};
    makeApp();
    ASSERT_TRUE(app->init());
    EXPECT_EQ(app->appProps()->denoiserChoice(), 1);
    EXPECT_EQ(app->appProps()->snapshotDenoiserTypeDefault(), 3);
    EXPECT_TRUE(recordedBoxes().empty());
    // The trailing 0 is the display time: the notice stays in the status bar until something
    // replaces it.
    const std::string status =
        "status Warning: NVIDIA AI denoiser not available. Falling back to Kestrix interactive denoiser. 0";
    EXPECT_NE(std::find(machine.journal.begin(), machine.journal.end(), status), machine.journal.end());
    EXPECT_NE(readFile(logPath()).find("[Wrn] NVIDIA AI denoiser not available. Falling back"),
              std::string::npos);
}

// A job of the command line with its denoiser off asks nothing of the viewport's denoiser when
// the run ends with it (headless, or closing at its end), and keeps the choice; a window that
// stays open after its job shows the viewport with that denoiser, so its choice falls back and
// the status line says so, as at any start.
TEST_F(Denoisers, AJobsWindowThatStaysOpenFallsBackAsAnyStartDoes) {
    testing::ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    machine.adapters = {fakeAdapter("nv")};
    const QString output = "-o=" + QString::fromStdString(home.root()) + "/out.png";
    struct Case {
        QStringList args;
        bool fallsBack;
    };
    // The first two rows differ only in -autoClose=1: without it the window outlives the job and
    // the choice becomes 1, with it the choice stays 2. In the last row the job uses its denoiser
    // itself, so the fallback applies even though it runs headless.
    const Case cases[] = {
        {{output, "-denoiser=0"}, true},
        {{output, "-denoiser=0", "-autoClose=1"}, false},
        {{output, "-denoiser=0", "-headless"}, false},
        {{output, "-denoiser=1"}, true},
        {{output, "-denoiser=1", "-headless"}, true},
    };
    const std::string status =
        "status Warning: NVIDIA AI denoiser not available. Falling back to Kestrix interactive denoiser. 0";
    for (const Case& c : cases) {
        const std::string row = c.args.join(' ').toStdString();
        machine.journal.clear();
        makeApp();
        ASSERT_EQ(parse(c.args), kCommandLineContinue) << row;
        ASSERT_TRUE(app->init()) << row;
        // 2 is the untouched default, as no row sets the choice directly.
        EXPECT_EQ(app->appProps()->denoiserChoice(), c.fallsBack ? 1 : 2) << row;
        const bool told =
            std::find(machine.journal.begin(), machine.journal.end(), status) != machine.journal.end();
        EXPECT_EQ(told, c.fallsBack) << row;
        EXPECT_TRUE(recordedBoxes().empty()) << row;
        // Keeps a choice that fell back to 1 from being saved automatically and found by the next
        // row, which expects to begin at the default.
        app->appProps()->setAutoSaveIniFile(false);
        app.reset();
    }
}

// The start's warnings and errors of the thread it runs on, kept while it is not paused, make
// one status line: the count and the Debug Log before the text, which a narrow bar cuts.
TEST(StartupWarnings, TheLineCountsTheStartsOwnEntriesAndNamesTheDebugLog) {
    const QString notice = "Warning: NVIDIA AI denoiser not available. Falling back.";
    // `logged` produces the entries while they are being kept, `lead` is a notice handed to
    // statusLine(), and `line` is the text it must return.
    struct Case {
        const char* name;
        std::function<void()> logged;
        QString lead;
        QString line;
    };
    // A leading "Warning: " and a trailing newline are stripped before the new prefix is added.
    // With several entries the count is followed by the first text only. A lead takes first place
    // and counts as one: lead plus one warning gives "2 warnings", while a lead alone is returned
    // unchanged.
    const Case cases[] = {
        {"nothing", [] { logInfo("Window initialized"); }, QString(), QString()},
        {"one warning",
         [] { logWarning("Warning: The settings file a.ini cannot be read; the defaults are used.\n"); },
         QString(),
         "Warning (see the Debug Log): The settings file a.ini cannot be read; the defaults are used."},
        {"an error and a warning",
         [] {
             logError("Failed to write the render quality presets to p.json (No space left on device)");
             logWarning("Warning: The settings file a.ini cannot be read; the defaults are used.");
         },
         QString(),
         "2 warnings at start (see the Debug Log): Failed to write the render quality presets to p.json (No "
         "space left on device)"},
        {"the notice alone", [] {}, notice, notice},
        {"the notice and a warning", [] { logWarning("The custom quality preset c.json could not be read"); },
         notice, "2 warnings at start (see the Debug Log): NVIDIA AI denoiser not available. Falling back."},
        {"on another thread",
         [] { std::thread([] { logWarning("Warning: from the renderer's thread"); }).join(); }, QString(),
         QString()},
        {"for the log alone",
         [] {
             // The scope needs a name: a temporary would end at the semicolon, and the warning
             // below would then be kept like any other.
             const LogOnlyScope logOnly;
             logWarning("[Version check Error] Host config.morvek.example not found");
         },
         QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeping begins with construction, so the object has to exist before the case logs
        // anything.
        KeptWarnings warnings;
        c.logged();
        // Warnings logged during the pause and after end() must change neither the count nor the
        // text, so these extra entries are added to every case.
        warnings.setPaused(true);
        logWarning("Failed to load CUDA dll.");
        warnings.setPaused(false);
        warnings.end();
        logWarning("Warning: after the start");
        EXPECT_EQ(warnings.statusLine(c.lead).toStdString(), c.line.toStdString());
    }
}

// The maker's server that does not answer, as at every start without a network, is the log's
// alone: its failures are no warnings of the start.
TEST(StartupWarnings, AnUnansweredUpdateServerIsNoWarningOfTheStart) {
    kxtest::ClosedPort closed;
    // Without a valid port number the URL below would not lead to a refused connection, and the
    // test would prove nothing.
    ASSERT_GT(closed.port(), 0);
    const testing::ScopedEnv server("KESTRIX_CONFIG_SERVER", closed.url().c_str());
    // Static because the log handler is a plain function pointer, to which only a lambda without
    // captures converts. It outlives the test, so it is cleared first in case the test is repeated
    // in one process.
    static std::vector<std::string> logged;
    logged.clear();
    const LogHandler previous =
        setLogHandler({[](int, const char* text, void*) { logged.push_back(text); }, nullptr});
    const auto failures = [] {
        return std::count_if(logged.begin(), logged.end(),
                             [](const std::string& e) { return e.rfind("[Version check Error] ", 0) == 0; });
    };
    {
        // The inner block destroys the downloader and the kept warnings while the test's log
        // handler is still installed, so anything they log on the way out is recorded as well.
        UpdateCheckDownloader checker;
        KeptWarnings warnings;
        checker.startDriversDownload();
        checker.checkVersion();
        // qWaitFor() runs the event loop while it waits, which lets the network replies arrive.
        // Two requests must give two failures within ten seconds; only then does a count of 0 kept
        // warnings mean that failures were left out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return failures() == 2; }, 10000));
        warnings.end();
        EXPECT_EQ(warnings.count(), 0);
        EXPECT_EQ(warnings.statusLine().toStdString(), "");
    }
    // The previous handler goes back before the last check, and the count must still be 2, so the
    // teardown added no further failure.
    setLogHandler(previous);
    EXPECT_EQ(failures(), 2) << "the checks did not fail as they do without a network";
}

// The driver check probes the machine, as the renderer's start does, and has a box of its own
// where the driver is of no use: the start's line does not count it.
TEST_F(Startup, TheDriverCheckIsNoWarningOfTheStart) {
    machine.nvidiaDriver = "572.16";
    machine.driversReceived = true;
    machine.driverResult = UpdateChecker::kInternalError;
    makeApp();
    ASSERT_TRUE(app->init());
    // Shows that the check really ran and logged its warning; otherwise the absence checked below
    // would be meaningless.
    EXPECT_NE(readFile(logPath()).find("[Wrn] Driver check: Internal error"), std::string::npos);
    // Status bar texts are journal entries, so a summary that counted the driver warning would
    // appear here with its reference to the Debug Log.
    for (const std::string& entry : machine.journal)
        EXPECT_EQ(entry.find("see the Debug Log"), std::string::npos) << entry;
}

class AmdNotice : public AppTest {};

TEST_F(AmdNotice, OnceForTheFirstUsedAmdDeviceAndNeverInConsoleMode) {
    // A device gives rise to the notice when it is AMD, in use and compatible. The two copies each
    // lack one of the last two conditions.
    DeviceInfo amd = fakeAdapter("amd");
    amd.used = true;
    DeviceInfo unused = amd;
    unused.used = false;
    DeviceInfo incompatible = amd;
    incompatible.compatible = false;
    AppProps props;
    showAmdNotice(props, {unused, incompatible, fakeAdapter("nv")}, nullptr);
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_FALSE(props.amdExperimentalWarned());

    // A console run shows nothing and also leaves the flag unset, so a later run with a window
    // still gives the notice.
    consoleMode = true;
    showAmdNotice(props, {amd}, nullptr);
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_FALSE(props.amdExperimentalWarned());

    consoleMode = false;
    // Two matching devices still give one box. The flag stored with it keeps the next call quiet,
    // which is why the count is still 1 at the end.
    showAmdNotice(props, {amd, amd}, nullptr);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Warning");
    EXPECT_EQ(recordedBoxes()[0].text, "Support for AMD GPUs is experimental.");
    EXPECT_TRUE(props.amdExperimentalWarned());
    showAmdNotice(props, {amd}, nullptr);
    EXPECT_EQ(recordedBoxes().size(), 1u);
}

// Captures log entries for the checks that only log.
struct LogCapture {
    // Installs itself as the log handler for its lifetime and passes its own address as user data.
    // The object must therefore stay where it is, and captures must end in reverse order of their
    // creation, or the wrong handler would be restored.
    LogCapture() : previous(setLogHandler({&LogCapture::take, this})) {}
    ~LogCapture() { setLogHandler(previous); }
    // Static to fit the handler's function pointer type; `self` is the address given at
    // installation. Tag and text are joined without a separator, since the tag brings its own
    // spaces, as in " [inf] Driver check: OK".
    static void take(int level, const char* text, void* self) {
        static_cast<LogCapture*>(self)->entries.push_back(std::string(logLevelTag(level)) + text);
    }
    // Declared before `previous`, so it is already constructed when the initializer of `previous`
    // installs the handler.
    std::vector<std::string> entries;
    LogHandler previous;
};

class DriverCheck : public AppTest {};

TEST_F(DriverCheck, ResultsAreLoggedAndUnsupportedDriversReported) {
    // `received` tells whether the drivers document has arrived, and `result` is the checker's
    // answer for the NVIDIA driver. `log` must match all entries of the check exactly, tags and
    // newlines included.
    struct Case {
        const char* nvidia;
        const char* amd;
        bool received;
        int result;
        const char* latestTested;
        bool console;
        std::vector<std::string> log;
        const char* box;  // the start of the box's text
    };
    // No driver or no document means nothing is logged. The AMD row reports OK although `result`
    // is 1, so that answer does not apply to AMD. Result 3 warns only if a latest tested version
    // is known; with an empty one it stays silent. Results 1 and 2 open a box, except in console
    // mode, where the log entry is all.
    const Case cases[] = {
        {"", "", true, 1, "560.10", false, {}, nullptr},
        {"551.23", "", false, 1, "560.10", false, {}, nullptr},  // the document has not arrived
        {"551.23", "", true, 0, "560.10", false, {" [inf] Driver check: OK\n"}, nullptr},
        {"", "31.0.1", true, 1, "560.10", false, {" [inf] Driver check: OK\n"}, nullptr},
        {"430.10",
         "",
         true,
         1,
         "560.10",
         false,
         {" [ERR] Driver check: Below Minimum\n"},
         "<p>Your video driver version 430.10 is below the minimum required version!<br/>The recommended "
         "version is "
         "551.23.</p>"},
        {"430.10",
         "",
         true,
         2,
         "560.10",
         false,
         {" [ERR] Driver check: Not supported\n"},
         "<p>Your video driver version 430.10 is not supported!<br/>The recommended version is 551.23.</p>"},
        {"430.10", "", true, 2, "560.10", true, {" [ERR] Driver check: Not supported\n"}, nullptr},
        {"570.00",
         "",
         true,
         3,
         "560.10",
         false,
         {" [Wrn] Driver check warning: Driver 570.00 is newer than the latest tested version which is "
          "560.10\n"},
         nullptr},
        {"570.00", "", true, 3, "", false, {}, nullptr},
        {"570.00", "", true, 4, "", false, {" [Wrn] Driver check: Internal error\n"}, nullptr},
    };
    for (const Case& c : cases) {
        machine.nvidiaDriver = c.nvidia;
        machine.amdDriver = c.amd;
        machine.driversReceived = c.received;
        machine.driverResult = c.result;
        machine.latestTestedDriver = c.latestTested;
        consoleMode = c.console;
        recordedBoxes().clear();
        testing::FakeRenderer renderer(machine, TsUtils::Table<int32_t>());
        testing::FakeUpdateChecker checker(machine);
        // Created anew for each case and after the two fakes, so it holds only entries logged from
        // here on.
        LogCapture log;
        CaptureStdout();
        checkGraphicsDriver(renderer, &checker, nullptr);
        // Holds for the console case too: an unsupported driver goes to the log and is not
        // printed.
        EXPECT_EQ(GetCapturedStdout(), "");
        const std::string row = std::string(c.nvidia) + "/" + c.amd + "/" + std::to_string(c.result);
        EXPECT_EQ(log.entries, c.log) << row;
        if (!c.box) {
            EXPECT_TRUE(recordedBoxes().empty()) << row;
            continue;
        }
        ASSERT_EQ(recordedBoxes().size(), 1u) << row;
        EXPECT_EQ(recordedBoxes()[0].title, "Unsupported driver");
        EXPECT_EQ(recordedBoxes()[0].text, QString(c.box) + systemRequirementsLink());
    }
}

TEST(PropertyVariant, QtValuesBecomeValuesOfTheTargetKind) {
    using nebx::VariantType;
    // One variant is reused for all conversions, so every call also has to replace the type and
    // value left by the one before.
    nebx::Variant v;
    struct Case {
        QVariant value;
        int kind;
        VariantType type;
    };
    // Kind 0 follows the value's own type, and a type without a counterpart, such as QSize, gives
    // Empty. Other kinds convert: the text "12" becomes an Int for kind 2, and the number 42
    // becomes a String for kind 13. Kind 5 cannot be made from the number 1 and gives Empty.
    const Case cases[] = {
        {true, 0, VariantType::Bool},
        {7, 0, VariantType::Int},
        {2.5, 0, VariantType::Double},
        {QString("é"), 0, VariantType::String},
        {QByteArray("raw"), 0, VariantType::String},
        {QSize(1, 2), 0, VariantType::Empty},
        {QString("1"), 1, VariantType::Bool},
        {QString("12"), 2, VariantType::Int},
        {QString("0.5"), 3, VariantType::Float},
        {1, 4, VariantType::Double},
        {42, 13, VariantType::String},
        {1, 5, VariantType::Empty},
    };
    for (const Case& c : cases) {
        v.setTransform(std::vector<float>(12, 1.0f).data());  // a payload the result must replace
        toPropertyVariant(v, c.value, c.kind);
        EXPECT_EQ(v.type(), c.type) << c.value.toString().toStdString() << " kind " << c.kind;
    }
    // The text is stored as UTF-8, where this one character takes the two bytes C3 A9.
    toPropertyVariant(v, QString("é"), 0);
    EXPECT_EQ(v.string().view(), "\xc3\xa9");
    toPropertyVariant(v, QString("12"), 2);
    EXPECT_EQ(v.asInt(), 12);
    toPropertyVariant(v, QString("0.5"), 3);
    EXPECT_FLOAT_EQ(v.asFloat(), 0.5f);
    toPropertyVariant(v, 42, 13);
    EXPECT_EQ(v.string().view(), "42");
    toPropertyVariant(v, QString("1"), 1);
    EXPECT_TRUE(v.asBool());
    // A byte array of its own kind keeps its bytes; read as text, bytes that are no UTF-8
    // would come back as replacement characters.
    const QByteArray raw = QByteArray::fromHex("fffe7a");
    toPropertyVariant(v, raw, 0);
    // The size is passed explicitly, so exactly the three raw bytes are compared, without relying
    // on a terminating zero.
    EXPECT_EQ(v.string().view(), std::string_view(raw.constData(), size_t(raw.size())));
    toPropertyVariant(v, raw, 13);
    EXPECT_NE(v.string().view(), std::string_view(raw.constData(), size_t(raw.size())));
}

}  // namespace
}  // namespace kestrix
