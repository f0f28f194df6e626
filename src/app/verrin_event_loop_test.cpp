/*
 * Checks VerrinEventLoop from construction to destruction with the library itself underneath. The
 * tests create one on the GUI thread and, where functions have to run, post them from std::threads
 * and then spin a Qt loop, because the executor's queue is not drained while the GUI thread is
 * busy in test code. The posted functions write to a Runs without a lock, which works because
 * filling and reading both happen on the GUI thread. The started library is process-wide state, so
 * a test must let its VerrinEventLoop go before the next one begins.
 */
#include "src/app/verrin_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

using Verrin::ExecuteMainThread;

// What ran, in order, and on which thread; filled from the GUI thread only.
struct Runs {
    std::vector<std::string> names;
    bool allOnGuiThread = true;
    void add(const std::string& name) {
        // Sticky: one function on a wrong thread leaves the flag false for good. The library's and
        // Qt's ideas of the main thread must both match.
        allOnGuiThread = allOnGuiThread && Verrin::isMainThread() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
        names.push_back(name);
    }
};

// Runs the Qt loop until `done` answers true; the guard only keeps a broken build from hanging.
template <class Done>
bool runQtLoopUntil(Done done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    // The ticks make the loop look at `done` about every millisecond, on the same thread as the
    // posted functions.
    poll.start(1);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked again, so a loop ended by the 20-second guard answers false unless the condition holds
    // by then.
    return done();
}

TEST(VerrinEventLoop, StartsTheLibraryForItsLifetime) {
    ASSERT_FALSE(Verrin::Lib::isStarted());
    {
        const kestrix::VerrinEventLoop verrin;
        EXPECT_TRUE(Verrin::Lib::isStarted());
        EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
        // A second client (the scatter core) only counts.
        Verrin::Lib::startup();
        // Takes the count from two back to one, so the window must still be there.
        Verrin::Lib::shutdown();
        EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
    }
    EXPECT_FALSE(Verrin::Lib::isStarted());
    EXPECT_FALSE(Verrin::getExecuteInMainThreadImplWindow());
}

TEST(VerrinEventLoop, FunctionsPostedFromWorkersRunOnTheGuiThreadInTheirOrder) {
    const kestrix::VerrinEventLoop verrin;
    Runs runs;
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&runs, t] {
            for (int i = 0; i < kEach; ++i) {
                const Verrin::Flags<ExecuteMainThread> flags =
                    i % 5 == 0 ? Verrin::Flags<ExecuteMainThread>(ExecuteMainThread::Urgent)
                               : Verrin::Flags<ExecuteMainThread>();
                Verrin::executeInMainThread(
                    [&runs, t, i] {
                        // Indexes 0, 5, ... 45 are urgent, so each poster sends 10 urgent and 40
                        // normal functions, named like "2:15u" and "2:16".
                        runs.add(std::to_string(t) + ":" + std::to_string(i) + (i % 5 == 0 ? "u" : ""));
                    },
                    flags);
            }
        });
    }
    // The GUI thread waits here, so all 200 functions are queued before the loop runs the first.
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(runQtLoopUntil([&] { return runs.names.size() == kThreads * kEach; }));
    EXPECT_TRUE(runs.allOnGuiThread);
    // Each poster's normal functions keep their order, and so do its urgent ones.
    for (int t = 0; t < kThreads; ++t) {
        // Checked apart, since urgent functions may overtake normal ones.
        for (const bool urgent : {false, true}) {
            std::vector<int> seen;
            for (const std::string& name : runs.names) {
                const std::string prefix = std::to_string(t) + ":";
                if (name.rfind(prefix, 0) != 0 || (name.back() == 'u') != urgent) continue;
                // stoi stops at the suffix: "15u" gives 15.
                seen.push_back(std::stoi(name.substr(prefix.size())));
            }
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << t;
            // An empty list counts as sorted, so the counts matter too.
            EXPECT_EQ(seen.size(), urgent ? 10u : 40u) << t;
        }
    }
}

TEST(VerrinEventLoop, AQueuedFunctionsNestedLoopRunsUrgentWorkAndDefersTheRest) {
    const kestrix::VerrinEventLoop verrin;
    Runs runs;
    std::atomic<bool> nestedDone{false};
    std::thread poster([&] {
        Verrin::executeInMainThread([&] {
            runs.add("outer");
            // A modal loop inside the function: an urgent function from a worker runs in it, a
            // normal one waits for the outer function to end.
            QEventLoop nested;
            // Posts the normal function first, so that the urgent one running before it shows
            // overtaking and not mere queue order.
            std::thread worker([&] {
                Verrin::executeInMainThread([&] { runs.add("normal"); });
                Verrin::executeInMainThread(
                    [&] {
                        runs.add("urgent");
                        nested.quit();
                    },
                    ExecuteMainThread::Urgent);
            });
            QTimer::singleShot(20000, &nested, &QEventLoop::quit);
            nested.exec();
            worker.join();
            runs.add("outer done");
            nestedDone = true;
        });
    });
    poster.join();
    // The fourth entry, "normal", can only come once the outer function has returned to this loop.
    ASSERT_TRUE(runQtLoopUntil([&] { return runs.names.size() == 4; }));
    EXPECT_TRUE(nestedDone);
    EXPECT_EQ(runs.names, (std::vector<std::string>{"outer", "urgent", "outer done", "normal"}));
    EXPECT_TRUE(runs.allOnGuiThread);
}

// The program's start of the library runs the registrations its units queued while it loaded,
// the scatter configuration's 23 groups among them, found here by name alone.
TEST(VerrinEventLoop, StartsTheLibraryWithTheScatterConfigurationsGroups) {
    const kestrix::VerrinEventLoop verrin;
    std::vector<std::string> scatterGroups;
    for (const auto& type : Verrin::DataObjects::TypeDatabase::getTypeDefinitions()) {
        const std::string name = type->getName().toUtf8().text();
        // rfind at position 0 is a starts-with test.
        if (type->getKind() == Verrin::DataObjects::TypeKind::Group && name.rfind("Morvek.Scatter.", 0) == 0)
            scatterGroups.push_back(name);
    }
    EXPECT_EQ(scatterGroups.size(), 23u);
    const auto root = Verrin::DataObjects::TypeDatabase::lookupGroupDefinition(
        Verrin::String(u"Morvek.Scatter.UserConfigData"), 1);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->lookupProperty(Verrin::String(u"surfaceScattering")));
}

TEST(VerrinEventLoop, NothingRunsAfterTheLibraryStops) {
    // An optional, so that reset() can stop the library in mid-test.
    std::optional<kestrix::VerrinEventLoop> verrin(std::in_place);
    verrin.reset();
    bool ran = false;
    std::thread poster([&] { Verrin::executeInMainThread([&] { ran = true; }); });
    poster.join();
    // Gives a function that was queued after all its chance to run before `ran` is read.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ran);
}

}  // namespace
