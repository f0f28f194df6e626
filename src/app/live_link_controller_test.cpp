// Live-link control against the stand-in servers: the lock and changing mark around every
// change, a connected client that freezes the servers, and the port dialog's preferences.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include "src/app/testdata/app_loop_support.h"

namespace kestrix {
namespace {

// Counts the changes the slots make under the live-link lock.
class WatchedLiveLink : public testing::FakeLiveLink {
public:
    explicit WatchedLiveLink(testing::FakeMachine& m) : FakeLiveLink(m), m_machine(m) {}
    void setChanging(bool changing) override {
        m_machine.record(changing ? "changing" : "changed");
        if (locked != 1)
            m_machine.record(changing ? "changing without the lock" : "changed without the lock");
    }

private:
    testing::FakeMachine& m_machine;
};

class LiveLinkControl : public testing::AppLoopTest {
protected:
    TamiroApp& startLive() {
        machine.adapters = {testing::fakeAdapter("nv")};
        AppServices services = testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        watched = std::make_shared<WatchedLiveLink>(machine);
        services.liveLink = watched;
        // Start-up's own start is outside the slots; the journal is cleared after it.
        // The servers start and stop with the lock released: their threads may wait for it.
        services.startLiveLinkServers = [this](int port) {
            machine.record("start " + std::to_string(port) + (watched->locked == 0 ? "" : " under the lock"));
        };
        services.stopLiveLinkServers = [this] {
            machine.record(watched->locked == 0 ? "stop" : "stop under the lock");
        };
        return startOn(services);
    }
    void servers(bool running, int port, bool client) {
        machine.live.running = running;
        machine.live.port = port;
        machine.live.clientConnected = client;
    }
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const std::string& e : machine.journal)
            if (e != "changing" && e != "changed") out.push_back(e);
        return out;
    }
    std::shared_ptr<WatchedLiveLink> watched;
};

TEST_F(LiveLinkControl, StartAndStopFollowTheServersAndTheClient) {
    startLive();
    using Journal = std::vector<std::string>;
    struct Row {
        const char* name;
        bool running;
        int port;
        bool client;
        int override;
        Journal start, stop;
    };
    const Row rows[] = {
        {"stopped", false, 0, false, 0, {"start 20701"}, {}},
        {"running elsewhere", true, 30000, false, 0, {"start 20701"}, {"stop"}},
        {"running on the port", true, 20701, false, 0, {}, {"stop"}},
        {"override", true, 20701, false, 31000, {"start 31000"}, {"stop"}},
        {"client connected", true, 30000, true, 0, {}, {}},
    };
    for (const Row& row : rows) {
        servers(row.running, row.port, row.client);
        app->appProps()->setLiveLinkPortOverride(row.override);
        machine.journal.clear();
        app->onStartLiveLinkServer();
        EXPECT_EQ(changes(), row.start) << row.name;
        EXPECT_EQ(machine.journal.front(), "changing") << row.name;
        EXPECT_EQ(machine.journal.back(), "changed") << row.name;
        machine.journal.clear();
        app->onStopLiveLinkServer();
        EXPECT_EQ(changes(), row.stop) << row.name;
        EXPECT_EQ(watched->locked, 0);
    }
}

TEST_F(LiveLinkControl, ThePortDialogSetsThePreferenceAndRestartsOnlyWhatItMust) {
    startLive();
    struct Row {
        const char* name;
        bool running;
        int serversPort;
        bool client;
        int answer;
        bool ok;
        int port;  // the preference afterwards
        std::vector<std::string> journal;
    };
    const Row rows[] = {
        // Servers on the override's port move to the answer.
        {"new port", true, 4000, false, 25000, true, 25000, {"start 25000"}},
        {"same port", true, 25000, false, 25000, true, 25000, {}},
        {"stopped servers", false, 0, false, 26000, true, 26000, {}},
        {"connected client", true, 4000, true, 27000, true, 27000, {}},
        // Cancelling keeps the preference but clears the override: the servers follow.
        {"cancelled", true, 4000, false, 28000, false, 27000, {"start 27000"}},
        {"below the range", true, 27000, false, 80, true, 27000, {}},
    };
    for (const Row& row : rows) {
        servers(row.running, row.serversPort, row.client);
        app->appProps()->setLiveLinkPortOverride(4000);
        int asked = -1;
        app->liveLink().setPortQuestion([&](int preset, bool& ok) {
            asked = preset;
            ok = row.ok;
            return row.ok ? row.answer : preset;
        });
        const int before = app->appProps()->liveLinkPort();
        machine.journal.clear();
        app->onChangeLiveLinkPort();
        EXPECT_EQ(asked, before) << row.name;
        EXPECT_EQ(app->appProps()->liveLinkPort(), row.port) << row.name;
        // Cancelling too clears the override.
        EXPECT_EQ(app->appProps()->liveLinkPortOverride(), 0) << row.name;
        EXPECT_EQ(changes(), row.journal) << row.name;
        EXPECT_EQ(app->liveLink().port(), row.port) << row.name;
    }
}

// The real dialog: its title, label, preset and range; an answer beyond the range is clamped.
TEST_F(LiveLinkControl, ThePortDialogKeepsToItsRange) {
    startLive();
    app->appProps()->setLiveLinkPort(20801);
    struct Seen {
        QString title, label;
        int value = 0, minimum = 0, maximum = 0;
        bool found = false;
    } seen;
    // Polls for the dialog once its loop runs; any other modal window is closed, so that the
    // test cannot hang.
    QTimer poll;
    int attempts = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (dialog) {
            seen = {dialog->windowTitle(), dialog->labelText(),  dialog->intValue(),
                    dialog->intMinimum(),  dialog->intMaximum(), true};
            dialog->setIntValue(70000);
            dialog->accept();
            poll.stop();
        } else if (++attempts > 300 && modal) {
            modal->close();
        }
    });
    poll.start(10);
    app->onChangeLiveLinkPort();
    poll.stop();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "Enter Live Link Port");
    EXPECT_EQ(seen.label, "Port");
    EXPECT_EQ(seen.value, 20801);
    EXPECT_EQ(seen.minimum, 1024);
    EXPECT_EQ(seen.maximum, 65535);
    EXPECT_EQ(app->appProps()->liveLinkPort(), 65535);
}

// A file the host appended that the receiver could not read was in the log alone: the window's
// status line says it once per failure, with the file and why.
TEST_F(LiveLinkControl, AnAppendedFileThatWasNotReadIsToldInTheStatusLine) {
    startLive();
    servers(true, 20701, true);
    ticks(1);
    const auto statusLines = [&] {
        std::vector<std::string> out;
        for (const std::string& e : machine.journal)
            if (e.rfind("status ", 0) == 0) out.push_back(e);
        return out;
    };
    machine.journal.clear();
    ticks(1);
    EXPECT_TRUE(statusLines().empty());
    machine.live.appendFailures = 1;
    machine.live.lastAppendFailure = "/tmp/x.tsscene: cannot open";
    ticks(2);
    EXPECT_EQ(statusLines(),
              std::vector<std::string>{"status Live link: a file the host appended was not read: "
                                       "/tmp/x.tsscene: cannot open 0"});
    machine.live.appendFailures = 2;
    machine.live.lastAppendFailure = "/tmp/y.tsscene:1: no scene";
    ticks(1);
    EXPECT_EQ(statusLines().size(), 2u);
    EXPECT_EQ(statusLines().back(),
              "status Live link: a file the host appended was not read: /tmp/y.tsscene:1: no scene 0");
}

TEST_F(LiveLinkControl, WithoutServersTheSlotsDoNothing) {
    AppServices services = testing::fakeAppServices(machine);
    services.idleTick = nullptr;
    machine.adapters = {testing::fakeAdapter("nv")};
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    machine.journal.clear();
    app->onStopLiveLinkServer();
    app->liveLink().setPortQuestion([](int, bool& ok) {
        ok = true;
        return 22000;
    });
    app->onChangeLiveLinkPort();
    EXPECT_EQ(app->appProps()->liveLinkPort(), 22000);
    EXPECT_TRUE(entries("live link").empty());
    app->onStartLiveLinkServer();
    EXPECT_EQ(entries("live link"), std::vector<std::string>{"live link 22000"});
}

TEST(LiveLinkStartup, TheEnvironmentPortWinsAndZeroKeepsTheServersOff) {
    struct Row {
        const char* name;
        bool withApp;
        int override;
        const char* env;  // null: unset
        int port;
    };
    const Row rows[] = {
        {"the preference", true, 0, nullptr, 20701},
        {"the override", true, 32000, nullptr, 32000},
        {"the environment's port", true, 32000, "31000", 31000},
        {"zero keeps them off", true, 0, "0", 0},
        {"not a port", true, 0, "20x", 20701},
        {"beyond the range", true, 0, "70000", 20701},
        {"not with the program", false, 0, "31000", 0},
    };
    for (const Row& row : rows) {
        testing::ScopedEnv env("KESTRIX_LIVE_LINK_PORT", row.env);
        AppProps props;
        props.setStartLiveLinkServerWithApp(row.withApp);
        props.setLiveLinkPortOverride(row.override);
        EXPECT_EQ(LiveLinkController::startupPort(props), row.port) << row.name;
    }
}

}  // namespace
}  // namespace kestrix
