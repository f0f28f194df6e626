/*
 * Checks the text of a scope's report, the silence outside a development environment, the throwing
 * dump function and the labels of flame-graph records. Number punctuation and the log handler are
 * process-wide settings, so the tests that replace them put them back. The label test records
 * scopes on the main thread and on two others and compares the labels after joining.
 */
#include "sources/VerrinLib/utility/profiling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/locale.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
namespace Detail = Verrin::Detail;

// Fixed punctuation makes 1234 print as 1,234 whatever the machine's own settings are.
Detail::NumberPunctuation grouped() { return {u'.', u',', Verrin::String(u"\x03"), false}; }

TEST(Profiling, TheReportNamesTheScopeWithoutTheLibraryPrefix) {
    Detail::setNumberPunctuationProvider(grouped);
    // The prefix goes wherever it occurs, inside template arguments too, as the last row shows.
    const struct {
        const char* function;
        const char* description;
        int64_t ms;
        const char* text;
    } cases[] = {
        {"Verrin::Lib::startup", nullptr, 0, "Lib::startup took 0"},
        {"Scatter::render", "tiles", 1234, "Scatter::render (tiles) took 1,234"},
        {"Verrin::Map<Verrin::String>::find", nullptr, 5, "Map<String>::find took 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(Detail::traceElapsedTimeText(c.function, c.description, c.ms)), c.text) << c.function;
    Detail::setNumberPunctuationProvider(nullptr);
}

TEST(Profiling, NothingIsWrittenOutsideTheDevelopmentEnvironment) {
    // The scope below has a threshold of 0, so its duration cannot be what keeps it quiet; the
    // environment check alone must do that.
    ASSERT_FALSE(Verrin::isDevelopmentEnviro());
    int records = 0;
    const Verrin::DebugLogger::Handler previous =
        Verrin::DebugLogger::setHandler([&](const Verrin::DebugLogger::Message&) { ++records; });
    { const Detail::TraceElapsedTime scope("file.cpp", "Verrin::f", nullptr, 0); }
    // The handler refers to the local counter, so it must be replaced before the test returns.
    Verrin::DebugLogger::setHandler(previous);
    EXPECT_EQ(records, 0);
}

TEST(Profiling, DumpingTracesNeedsTheFlameGraphOption) {
    EXPECT_EQ(kestrix::testing::messageOf([] { Verrin::dumpFunctionTraces(Verrin::Io::Path(), u"traces"); }),
              u"TRACE_WITH_FLAME_GRAPHS must be enabled to use this");
}

TEST(Profiling, FlameGraphRecordsAreLabelledByThread) {
    // The huge threshold keeps the destructor from reporting, so just the record matters here.
    Detail::TraceElapsedTime mainScope("file.cpp", "f", nullptr, 1000000);
    Detail::recordBeginFlameGraphTraceForTests(mainScope);
    EXPECT_EQ(utf8(Detail::flameGraphThreadLabel(Detail::currentLinuxThreadId())), "MAIN");
    std::string named, unnamed;
    uint32_t unnamedId = 0;
    // This name has 15 characters, the most Linux keeps for a thread, so it comes back whole.
    Verrin::Thread first(Verrin::Thread::Params{Verrin::String(u"Worker of tests")}, [&] {
        Detail::TraceElapsedTime scope("file.cpp", "g", nullptr, 1000000);
        Detail::recordBeginFlameGraphTraceForTests(scope);
        named = utf8(Detail::flameGraphThreadLabel(Detail::currentLinuxThreadId()));
    });
    Verrin::Thread second([&] {
        Detail::TraceElapsedTime scope("file.cpp", "h", nullptr, 1000000);
        Detail::recordBeginFlameGraphTraceForTests(scope);
        unnamedId = Detail::currentLinuxThreadId();
        unnamed = utf8(Detail::flameGraphThreadLabel(unnamedId));
    });
    // The strings and the id are written by the threads, so they may be read only after both
    // joins.
    ASSERT_TRUE(first.join());
    ASSERT_TRUE(second.join());
    EXPECT_EQ(named, "Worker of tests");
    // A thread without a name of its own is labelled with its id in plain decimal digits.
    EXPECT_EQ(unnamed, std::to_string(unnamedId));
}

}  // namespace
