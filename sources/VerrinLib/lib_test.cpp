#include "sources/VerrinLib/lib.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;

// A module of the tests' own, registered after the library's: it records its calls and throws
// from its start while asked to.
std::vector<std::string> g_calls;
bool g_throwOnStart = false;

const struct TestModule {
    TestModule() {
        Verrin::Lib::registerModule(
            [] {
                g_calls.push_back("start");
                if (g_throwOnStart) throw std::runtime_error("refused");
            },
            [] { g_calls.push_back("stop"); }, u"Test module");
    }
} s_testModule;

// The debug records written while it lives.
struct LogCapture {
    LogCapture() {
        previous = Verrin::DebugLogger::setHandler([this](const Verrin::DebugLogger::Message& m) {
            texts.push_back(kestrix::testing::utf8(m.text));
        });
    }
    ~LogCapture() { Verrin::DebugLogger::setHandler(previous); }
    Verrin::DebugLogger::Handler previous;
    std::vector<std::string> texts;
};

class Lib : public ::testing::Test {
protected:
    void SetUp() override {
        if (Verrin::Lib::isStarted()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
        g_calls.clear();
        g_throwOnStart = false;
    }
    void TearDown() override {
        if (IsSkipped()) return;  // the start belongs to the test that made it
        while (Verrin::Lib::isStarted()) Verrin::Lib::shutdown();
        Verrin::Detail::stopThreadUtils();  // a start that threw left it started
    }
};

TEST_F(Lib, TheModulesAreRegisteredAtLoadInTheirOrder) {
    // The main thread is known before any start-up.
    EXPECT_TRUE(Verrin::isMainThread());
    EXPECT_NE(Verrin::getMainThreadId(), 0u);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < Verrin::Lib::Detail::moduleCount(); ++i)
        names.push_back(units(Verrin::Lib::Detail::module(i).name));
    const std::vector<std::u16string> expected = {
        u"Translation table", u"Timed Callbacks", u"ThreadUtils",      u"Scheduler", u"Windows",
        u"Sockets",           u"TypeDatabase",    u"Resource Manager", u"Asserts",   u"Test module"};
    EXPECT_EQ(names, expected);
    // Those whose services exist so far start and stop them.
    for (const int32_t filled : {1, 2}) {
        EXPECT_TRUE(Verrin::Lib::Detail::module(filled).start) << filled;
        EXPECT_TRUE(Verrin::Lib::Detail::module(filled).stop) << filled;
    }
    EXPECT_FALSE(Verrin::Lib::Detail::module(0).start);  // the translation table only stops
}

TEST_F(Lib, StartAndStopAreCountedAndTheLastShutdownStopsInReverse) {
    EXPECT_FALSE(Verrin::getExecuteInMainThreadImplWindow());
    Verrin::Lib::startup();
    Verrin::Lib::startup();
    EXPECT_EQ(g_calls, std::vector<std::string>{"start"});  // started once
    EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
    Verrin::Lib::shutdown();
    EXPECT_TRUE(Verrin::Lib::isStarted());
    EXPECT_EQ(g_calls, std::vector<std::string>{"start"});
    EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
    Verrin::Lib::shutdown();
    EXPECT_FALSE(Verrin::Lib::isStarted());
    // The test module (last registered) stopped first, before the executor's window went.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(Verrin::getExecuteInMainThreadImplWindow());
    // A later start-up starts everything again.
    Verrin::Lib::startup();
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
}

TEST_F(Lib, TheGlobalSchedulerExistsBetweenStartupAndShutdown) {
    EXPECT_ANY_THROW(Verrin::Scheduler::highPriorityInstance());
    Verrin::Lib::startup();
    Verrin::Scheduler& global = Verrin::Scheduler::highPriorityInstance();
    EXPECT_EQ(&Verrin::Scheduler::getDefaultScheduler(), &global);
    std::string name;
    Verrin::asyncEval(Verrin::TaskPriority::Normal, global, [&] {
        name = kestrix::testing::utf8(Verrin::getThreadName().value());
    })->wait();
    EXPECT_EQ(name.rfind("_VERRIN_Global_Scheduler_WorkerThread_", 0), 0u) << name;
    Verrin::Lib::shutdown();
    EXPECT_ANY_THROW(Verrin::Scheduler::highPriorityInstance());
}

TEST_F(Lib, AThrowingStartLeavesTheCountAtZeroAndTheNextStartupStartsAll) {
    g_throwOnStart = true;
    EXPECT_THROW(Verrin::Lib::startup(), std::runtime_error);
    EXPECT_FALSE(Verrin::Lib::isStarted());
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), 0);
    EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());  // started before it, still started
    const Verrin::Scheduler* scheduler = &Verrin::Scheduler::highPriorityInstance();
    g_throwOnStart = false;
    Verrin::Lib::startup();
    EXPECT_TRUE(Verrin::Lib::isStarted());
    // Started again, a module still running keeps what it has: the scheduler is not replaced.
    EXPECT_EQ(&Verrin::Scheduler::highPriorityInstance(), scheduler);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "start"}));
}

TEST_F(Lib, AnUnbalancedShutdownIsIgnored) {
    LogCapture log;
    Verrin::Lib::shutdown();
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), 0);
    EXPECT_TRUE(g_calls.empty());  // nothing stopped
    EXPECT_EQ(log.texts.size(), 1u);
    // The next start-up still starts the modules.
    Verrin::Lib::startup();
    EXPECT_EQ(g_calls, std::vector<std::string>{"start"});
    EXPECT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
}

TEST_F(Lib, OutsideTheDevelopmentEnvironmentStartAndStopWriteNoRecord) {
    ASSERT_FALSE(Verrin::isDevelopmentEnviro());
    LogCapture log;
    Verrin::Lib::startup();
    Verrin::Lib::shutdown();
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(Lib, TheEventOperationsRunTheThreadsMessages) {
    Verrin::Lib::processPendingEvents();  // an empty queue: returns at once
    EXPECT_FALSE(Verrin::Lib::runSingleEventLoopIteration());
    Verrin::Lib::startup();
    std::vector<int> ran;
    Verrin::executeInMainThread([&] { ran.push_back(1); }, Verrin::ExecuteMainThread::AlwaysQueue);
    Verrin::executeInMainThread([&] { ran.push_back(2); }, Verrin::ExecuteMainThread::AlwaysQueue);
    EXPECT_TRUE(Verrin::Lib::runSingleEventLoopIteration(Verrin::Lib::EventLoopFlag::Wait));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    Verrin::executeInMainThread([&] { ran.push_back(3); }, Verrin::ExecuteMainThread::AlwaysQueue);
    Verrin::Lib::processPendingEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(Verrin::Lib::runSingleEventLoopIteration());
}

}  // namespace
