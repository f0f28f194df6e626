#include "utils/morvek_networking/include/morvek_networking/debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "platform/os/tick_count.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class Trace : public ::testing::Test {
protected:
    void SetUp() override { resetTraceStateForTesting(); }
    void TearDown() override { resetTraceStateForTesting(); }
    static std::string threadPrefix() {
        char text[32];
        std::snprintf(text, sizeof text, "{%llx} ",
                      static_cast<unsigned long long>(Debug::currentThreadId()));
        return text;
    }
};

TEST_F(Trace, PrefixesOfEachKind) {
    CaptureStdout();
    Debug::printClient("c %d\n", 1);
    Debug::printServer("s\n");
    Debug::traceIt("t\n");
    evhtpLogHook("ERROR", "e %s\n", "x");
    evhtpLogHook("DEBUG", "dropped\n");
    Debug::traceString("raw\n");
    Debug::traceString("");
    Debug::traceString(nullptr);
    EXPECT_EQ(GetCapturedStdout(), "#C# c 1\n#S# s\n" + threadPrefix() + "t\n(libevhtp) e x\nraw\n");
}

TEST_F(Trace, FlagsSwitchClientAndServerPrintsOnly) {
    EXPECT_EQ(Debug::getFlags(), 3u);
    EXPECT_TRUE(Debug::wantTrace(Debug::kServerPrints));
    Debug::changeFlags(0, 3);
    EXPECT_FALSE(Debug::wantTrace(Debug::kClientPrints | Debug::kServerPrints));
    CaptureStdout();
    Debug::printClient("c\n");
    Debug::printServer("s\n");
    Debug::traceIt("t\n");
    EXPECT_EQ(GetCapturedStdout(), threadPrefix() + "t\n");
    Debug::changeFlags(Debug::kLibeventDebug, 0);
    EXPECT_EQ(libeventDebugTraceWanted(), -1);
    Debug::changeFlags(0, Debug::kLibeventDebug);
    EXPECT_EQ(libeventDebugTraceWanted(), 0);
}

TEST_F(Trace, LinesContinueAndALeadingNewlineStartsANewOne) {
    CaptureStdout();
    Debug::traceIt("first ");
    Debug::traceIt("second\n");
    Debug::printServer("open");
    Debug::printServer("\nnext\n");
    // The libevhtp prefix goes before every text.
    evhtpLogHook("WARN", "a ");
    evhtpLogHook("WARN", "b\n");
    EXPECT_EQ(GetCapturedStdout(),
              threadPrefix() + "first second\n#S# open\n#S# next\n(libevhtp) a (libevhtp) b\n");
}

TEST_F(Trace, MainThreadFilters) {
    Debug::setMainThread(Debug::currentThreadId());
    CaptureStdout();
    Debug::changeFlags(Debug::kOtherThreadsOnly, 0);
    Debug::traceIt("dropped on the main thread\n");
    Debug::changeFlags(Debug::kMainThreadOnly, Debug::kOtherThreadsOnly);
    Debug::traceString("kept\n");
    Debug::setMainThread(Debug::currentThreadId() + 1);
    Debug::traceString("dropped off the main thread\n");
    EXPECT_EQ(GetCapturedStdout(), "kept\n");
}

TEST_F(Trace, LongTextsAreCut) {
    const std::string longText(20000, 'x');
    CaptureStdout();
    Debug::traceString(longText.c_str());
    Debug::traceIt("%s", longText.c_str());
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, std::string(16382, 'x') + std::string(16382, 'x'));  // the second continues the line
}

TEST_F(Trace, MemDumpGroupsAndLines) {
    const unsigned char bytes[41] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xff, 0x10};
    char header[64];
    std::snprintf(header, sizeof header, "addr=%p bytes=", static_cast<const void*>(bytes));
    CaptureStdout();
    Debug::traceMemDump(bytes, 8);
    EXPECT_EQ(GetCapturedStdout(), std::string(header) + "8: 00  01 02 03 04  05 06 ff \n");
    CaptureStdout();
    Debug::traceMemDump(bytes, 0, "dump %d\n", 0);
    EXPECT_EQ(GetCapturedStdout(), threadPrefix() + "dump 0\n" + header + "0: \n");
    CaptureStdout();
    Debug::traceMemDump(nullptr, 5);
    EXPECT_EQ(GetCapturedStdout(), "addr=!NULL! bytes=5");
    // 41 bytes: 8 on the first line, 32 on the next, then the last one.
    CaptureStdout();
    Debug::traceMemDump(bytes, 41);
    const std::string out = GetCapturedStdout();
    std::string want = std::string(header) + "41: ";
    for (int i = 0; i < 41; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
        want += hex;
        if ((41 - i) % 4 == 0) want += " ";
        if (i == 7 || i == 39) want += "\n";
    }
    want += "\n";
    EXPECT_NE(want.find("00 01  02"), std::string::npos);  // the table's own check of the rule
    EXPECT_EQ(out, want);
}

TEST_F(Trace, TimestampLine) {
    CaptureStdout();
    Debug::printTimestamp("start");
    Debug::printTimestamp(nullptr);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex("start timestamp \\d{10,}\\.\\d{2}\n timestamp \\d{10,}\\.\\d{2}\n")))
        << out;
}

__attribute__((noinline)) void captureHere(DebugCapturedStack& stack) {
    Debug::captureStackTrace(stack);
    asm volatile("");
}

TEST_F(Trace, StackTraceLinesFromTheCaller) {
    setSymbolStartFailsForTesting(false);
    DebugCapturedStack stack;
    captureHere(stack);
    ASSERT_GT(stack.lines.count(), 2);
    EXPECT_EQ(stack.lines.growthStep(), 100);
    const std::regex line(R"(\[(\d+)\] \(0x[0-9A-F]+\) : .+)");
    for (int i = 0; i < stack.lines.count(); ++i) {
        std::cmatch m;
        ASSERT_TRUE(std::regex_match(stack.lines[i].c_str(), m, line)) << stack.lines[i].c_str();
        EXPECT_EQ(std::stoi(m[1].str()), i);
        EXPECT_EQ(stack.lines[i].block()->freeFunction, &std::free);
    }
    // The first frame is captureHere's: the test program's, named by module and offset.
    EXPECT_NE(std::strstr(stack.lines[0].c_str(), "morvek_networking_tests+0x"), nullptr)
        << stack.lines[0].c_str();
    CaptureStdout();
    Debug::printStackTrace(&stack);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind(threadPrefix() + "  [[0] (0x", 0), 0u) << out;
}

TEST_F(Trace, FailedSymbolStartGivesOneLineOnce) {
    setSymbolStartFailsForTesting(true);
    DebugCapturedStack stack;
    CaptureStdout();
    Debug::captureStackTrace(stack);
    EXPECT_EQ(GetCapturedStdout(), "Oopsie\n");
    ASSERT_EQ(stack.lines.count(), 1);
    EXPECT_EQ(stack.lines[0], "(SymInitialize failed)");
    // Without symbols later captures name no symbol.
    Debug::captureStackTrace(stack);
    ASSERT_GT(stack.lines.count(), 1);
    for (const TsUtils::CharString& l : stack.lines) {
        EXPECT_TRUE(std::regex_match(l.c_str(), std::regex(R"(\[\d+\] \(0x[0-9A-F]+\) : \(unresolved\))")))
            << l.c_str();
    }
    setSymbolStartFailsForTesting(false);
}

TEST(Perf, CountersPrintTheirLines) {
    Perf::EventCount events;
    events.increment();
    events.increment();
    Perf::MinMaxInt range;
    Perf::TimeElapsed timer;
    CaptureStdout();
    events.printToConsole(nullptr, true);
    events.printToConsole("hits", false);
    range.printToConsole(nullptr, true);
    range.add(5);
    range.add(-3);
    range.add(2);
    range.printToConsole("r", true);
    timer.printToConsole(nullptr, true);
    EXPECT_EQ(GetCapturedStdout(),
              "eventcount [occurred 2 times]\nhits [occurred 2 times]minmaxint [min -1 max -1]\n"
              "r [min -3 max 5]\ntimer [max 000 min 000 avg 000 ms (0 samples)]\n");
}

TEST(Perf, ALongNameKeepsItsFigures) {
    const std::string name(1100, 'n');
    Perf::EventCount events;
    Perf::MinMaxInt range;
    range.add(4);
    Perf::TimeElapsed timer;
    CaptureStdout();
    events.printToConsole(name.c_str(), true);
    range.printToConsole(name.c_str(), true);
    timer.printToConsole(name.c_str(), false);
    EXPECT_EQ(GetCapturedStdout(), name + " [occurred 0 times]\n" + name + " [min 4 max 4]\n" + name +
                                       " [max 000 min 000 avg 000 ms (0 samples)]");
}

uint32_t g_tick = 0;

TEST(Perf, MeasurementsFeedTheirTimer) {
    kxos::setTickSource([] { return g_tick; });
    Perf::TimeElapsed timer;
    g_tick = 1000;
    Perf::TimeElapsed::Measurement* m = Perf::TimeElapsed::Measurement::newArray(timer, true, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m[2].running());
    g_tick = 1010;
    m[0].stop();
    m[0].stop();  // not running any more: nothing recorded
    g_tick = 1040;
    m[1].stop();
    m[2].stopAndIgnore();
    m[2].stop();
    CaptureStdout();
    timer.printToConsole("t", true);
    g_tick = 1075;
    m[2].printToConsole(nullptr, true);
    EXPECT_EQ(GetCapturedStdout(), "t [max 040 min 010 avg 025 ms (2 samples)]\ntimer [elapsed 075 ms]\n");
    Perf::TimeElapsed::Measurement::freeArray(m);
    EXPECT_EQ(Perf::TimeElapsed::Measurement::newArray(timer, false, 0), nullptr);
    kxos::setTickSource(nullptr);
}

}  // namespace
}  // namespace Morvek::Networking
