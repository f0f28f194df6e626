// The first live-link protocol end to end across two processes: tools/dr_host, a
// content-creation host, sends the render sample through the transport plug-in to the server
// that this process runs with the SDK's plugin renderer and the receiver, loaded and started
// through the SDK as the program does; the receiver mirrors the host's scene and its edits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/loopback_pair_for_tests.h"
#include "platform/zelk/plugshells_types_test.h"
#include "platform/zelk/zelk_dr1_api.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_scene.h"
#include "src/live_link/live_link2_manager.h"
#include "src/live_link/live_link_servers.h"

namespace nebx::live_link_dr_host {
namespace {

class LiveLinkThroughTheTransport : public TsUtils::testing::PlugshellsTypesTest {
protected:
    static void SetUpTestSuite() {
        PlugshellsTypesTest::SetUpTestSuite();
        // The program's holder: the SDK's plugin renderer and the receiver behind the first
        // protocol's server. Its own loader looks beside the running program; the build keeps the
        // plug-in elsewhere, and a loaded plug-in stays loaded.
        TsUtils::ErrorCode error = TsUtils::loadDR1LibEx(KESTRIX_DR1_PLUGIN_DIR);
        if (error.isError()) {
            failure = error.toString().c_str();
            return;
        }
        servers = new LiveLinkServers(manager);
        // The pair was free when drawn; another program's connection may take either port before
        // the servers bind them, and then another pair is drawn.
        for (int attempt = 0; attempt < 8; ++attempt) {
            port = kxos::freeLoopbackPortAndNextForTests();
            servers->startLiveLinkServers(port);
            if (state().port == port && servers->secondServer().secondPort() == port + 1) break;
            servers->stopLiveLinkServers();
        }
        if (state().port != port) {
            failure = "the first protocol's server did not start on port " + std::to_string(port);
            return;
        }
        // Read before the host starts: it connects on its own, and a test thread held up on a
        // loaded machine would find its session already active.
        stateBeforeHost = connectionState();
        host = new kxos::ChildProcess;
        const std::vector<std::string> argv{KESTRIX_DR_HOST,
                                            "--tsscene",
                                            KESTRIX_SAMPLES_DIR "/render_sample.tsscene",
                                            "--types",
                                            PLUGSHELLS_MODULE,
                                            "--plugins",
                                            KESTRIX_DR1_PLUGIN_DIR,
                                            "--port",
                                            std::to_string(port)};
        // Its announcements stay on this machine.
        if (!host->start(KESTRIX_DR_HOST, argv, {{"ZELK_DR_SUBNET", "127.0.0.1"}}))
            failure = "dr_host did not start";
    }
    static void TearDownTestSuite() {
        // The host ends its session when its input closes; the servers stop once it has gone.
        if (host) host->finish(5000);
        delete host;
        host = nullptr;
        if (servers) {
            eventually([] { return !receiver().active(); });
            servers->stopLiveLinkServers();
        }
        delete servers;
        servers = nullptr;
        failure.clear();
        stateBeforeHost = 0;
        PlugshellsTypesTest::TearDownTestSuite();
    }
    void SetUp() override {
        PlugshellsTypesTest::SetUp();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    template <class F>
    static bool eventually(F condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            receiver().lock();
            const bool met = condition();
            receiver().unlock();
            if (met) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static TamiroZelkDistributedRenderer& receiver() { return servers->receiver(); }
    static TsUtils::ZelkPlugin* mirrored(const char* name) { return receiver().mirror().findPlugin(name); }
    static LiveLinkState state() {
        std::lock_guard<TamiroZelkDistributedRenderer> hold(receiver());
        return servers->state();
    }
    static int32_t connectionState() {
        std::lock_guard<TamiroZelkDistributedRenderer> hold(receiver());
        return servers->connectionState();
    }

    static inline LiveLinkServers* servers = nullptr;
    static inline kxos::ChildProcess* host = nullptr;
    static inline int port = 0;
    static inline int32_t stateBeforeHost = 0;
    static inline std::string failure;
};

}  // namespace

// The session activates the receiver and the holder shows a first-protocol client; the scene
// arrives as one change buffer that makes every plugin of the file new and completes the change
// set, so the program would reload it; an edit goes with the next frame's changes; the
// session's end deactivates the receiver, which clears the mirror.
TEST_F(LiveLinkThroughTheTransport, TheHostsSceneAndItsEditReachTheReceiverUntilTheSessionEnds) {
    EXPECT_EQ(stateBeforeHost, 1);
    ASSERT_EQ(host->readLine(), "started 1");
    ASSERT_TRUE(eventually([] { return receiver().active() && receiver().changeComplete(); }));
    EXPECT_EQ(connectionState(), 2);
    EXPECT_TRUE(state().newSceneReady);
    receiver().lock();
    EXPECT_TRUE(receiver().sceneSent());
    EXPECT_TRUE(receiver().activationPending());
    EXPECT_EQ(receiver().endIndex(), 1);
    const char* names[] = {
        "settingsUnitsInfo", "settingsEnvironment", "renderView",  "cube_mesh",  "red_brdf",
        "red_mtl",           "cube@node",           "ground_mesh", "ground@node"};
    for (const char* name : names) EXPECT_NE(mirrored(name), nullptr) << name;
    EXPECT_EQ(receiver().newPlugins().count(), std::size(names));
    const uint64_t cube = mirrored("cube@node")->getPluginID();
    servers->markChangesApplied();
    receiver().unlock();

    ASSERT_TRUE(host->writeInput("delete cube@node\n"));
    ASSERT_EQ(host->readLine(), "queued 2");
    ASSERT_TRUE(eventually([] { return receiver().endIndex() == 2 && receiver().changeComplete(); }));
    receiver().lock();
    EXPECT_EQ(mirrored("cube@node"), nullptr);
    EXPECT_NE(mirrored("ground@node"), nullptr);
    EXPECT_NE(receiver().deletedPlugins().find(cube), receiver().deletedPlugins().capacity());
    EXPECT_TRUE(receiver().batchReady());
    receiver().unlock();

    // A host of the second protocol meanwhile is refused as busy: its session took the receiver
    // over, cleared the first host's scene and ended with the receiver deactivated under it.
    ASSERT_EQ(servers->secondServer().secondPort(), port + 1);
    const std::string busy =
        kxos::commandOutput("curl -s -m 5 -i 'http://127.0.0.1:" + std::to_string(port + 1) +
                            "/dr2/livelink/downstream?service=livelink&proto=200'");
    EXPECT_NE(busy.find("X-MorvekGroup-Explicit-Refuse-Pump-Connection: 1"), std::string::npos) << busy;
    EXPECT_NE(busy.find("MVR_REJECTED_BECAUSE_BUSY"), std::string::npos) << busy;
    EXPECT_FALSE(servers->secondServer().isSessionActive());
    EXPECT_EQ(connectionState(), 2);
    receiver().lock();
    EXPECT_TRUE(receiver().active());
    EXPECT_NE(mirrored("ground@node"), nullptr);
    EXPECT_EQ(receiver().endIndex(), 2);
    receiver().unlock();

    ASSERT_TRUE(host->writeInput("stop\n"));
    EXPECT_EQ(host->readLine(), "done");
    ASSERT_TRUE(eventually([] { return !receiver().active(); }));
    EXPECT_EQ(connectionState(), 1);
    receiver().lock();
    EXPECT_EQ(mirrored("ground@node"), nullptr);
    receiver().unlock();
    const kxos::ChildResult end = host->finish(5000);
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

// A host whose server cannot be reached (its port bound, nobody listening) says that its session
// did not start, and why, and ends with failure instead of reporting a start: it listens for no
// server's announcement, so none could join it later.
TEST(LiveLinkHostWithoutAServer, SaysItsSessionDidNotStartAndWhyAndFails) {
    uint16_t port = 0;
    const int bound = kxos::boundLoopbackSocketForTests(SOCK_STREAM, port);
    ASSERT_GE(bound, 0);
    kxos::ChildProcess host;
    const bool started =
        host.start(KESTRIX_DR_HOST,
                   {KESTRIX_DR_HOST, "--tsscene", KESTRIX_SAMPLES_DIR "/render_sample.tsscene", "--types",
                    PLUGSHELLS_MODULE, "--plugins", KESTRIX_DR1_PLUGIN_DIR, "--port", std::to_string(port)},
                   {{"ZELK_DR_SUBNET", "127.0.0.1"}});
    const kxos::ChildResult end = started ? host.finish(20000) : kxos::ChildResult{};
    ::close(bound);
    ASSERT_TRUE(started);
    EXPECT_EQ(end.out, "error the session did not start: Could not connect to host 127.0.0.1:" +
                           std::to_string(port) + ": Connection refused\n");
    EXPECT_EQ(end.exitCode, 1) << end.err;
}

// A host whose server is killed in its session does not end as done: its edits may have reached
// nobody. Whatever it is told next (an edit, the stop or the input's end), it says which server
// closed the session and fails; an edit read before it learnt of the close is answered first.
TEST(LiveLinkHostWhoseServerIsKilled, SaysTheServerClosedTheSessionAndFails) {
    for (const char* next : {"delete cube@node\n", "stop\n", ""}) {
        SCOPED_TRACE(next);
        kxos::ChildProcess server;
        ASSERT_TRUE(server.start(KESTRIX_DR_HOST, {KESTRIX_DR_HOST},
                                 {{"ZELK_DR_CONTROLPORT", "0"}, {"ZELK_DR_SUBNET", "127.0.0.1"}}));
        const std::string listening = server.readLine();
        ASSERT_EQ(listening.rfind("port ", 0), 0u) << listening;
        const std::string port = listening.substr(5);
        kxos::ChildProcess host;
        ASSERT_TRUE(
            host.start(KESTRIX_DR_HOST,
                       {KESTRIX_DR_HOST, "--tsscene", KESTRIX_SAMPLES_DIR "/render_sample.tsscene", "--types",
                        PLUGSHELLS_MODULE, "--plugins", KESTRIX_DR1_PLUGIN_DIR, "--port", port},
                       {{"ZELK_DR_SUBNET", "127.0.0.1"}}));
        ASSERT_EQ(host.readLine(), "started 1");
        server.signal(SIGKILL);
        server.finish(5000);
        if (*next != 0) ASSERT_TRUE(host.writeInput(next));
        const kxos::ChildResult result = host.finish(15000);
        const std::string error =
            "error the server on 127.0.0.1:" + port + " closed the session before it was stopped\n";
        if (*next == 'd' && result.out != error)
            EXPECT_EQ(result.out, "queued 2\n" + error);
        else
            EXPECT_EQ(result.out, error);
        EXPECT_EQ(result.exitCode, 1) << result.err;
    }
}

}  // namespace nebx::live_link_dr_host
