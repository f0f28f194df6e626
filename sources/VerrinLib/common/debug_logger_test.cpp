/*
 * Checks that records reach the installed handler with their fields, that handlers can be swapped
 * and reset, and how the default line is laid out. The recording handler writes to g_records,
 * which the first test clears before use; that test also puts the default handler back.
 */
#include "sources/VerrinLib/common/debug_logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::DebugLogger;
using Verrin::String;

std::vector<std::string> g_records;

void recordingHandler(const DebugLogger::Message& m) {
    // The bars keep empty fields visible: a record without channel and text ends in "||".
    g_records.push_back(utf8(m.file) + "|" + std::to_string(m.line) + "|" + utf8(m.function) + "|" +
                        utf8(m.channel) + "|" + utf8(m.text));
}

TEST(DebugLogger, RecordsReachTheInstalledHandlerWithTheirFields) {
    g_records.clear();
    DebugLogger::Handler previous = DebugLogger::setHandler(DebugLogger::Handler(recordingHandler));
    // The temporary is destroyed at the end of this statement, so its record has reached the
    // handler before the next one begins.
    DebugLogger(String(u"/src/a/b.cpp"), 12, String(u"f"), String(u"chan")) << String(u"count") << 3 << 2.5;
    DebugLogger(String(u"c.cpp"), 1, String(u"g"), String());  // nothing streamed: still handed over
    EXPECT_EQ(g_records, (std::vector<std::string>{"/src/a/b.cpp|12|f|chan|count 3 2.5", "c.cpp|1|g||"}));
    // Installing the earlier handler hands back the recording one, which is then called directly
    // without being installed.
    DebugLogger::Handler mine = DebugLogger::setHandler(previous);
    DebugLogger::Message direct{String(u"d.cpp"), 2, String(u"h"), String(), String(u"direct")};
    mine(direct);  // the returned handler still works
    EXPECT_EQ(g_records.back(), "d.cpp|2|h||direct");
    DebugLogger::setHandler(DebugLogger::Handler(recordingHandler));
    DebugLogger::resetHandler();
    const size_t count = g_records.size();
    DebugLogger(String(u"e.cpp"), 3, String(u"i"), String()) << String(u"to the default");
    // An unchanged count shows that the reset took the recording handler out of the slot.
    EXPECT_EQ(g_records.size(), count);
}

TEST(DebugLogger, TheDefaultLineNamesChannelPlaceAndForeignThreads) {
    const DebugLogger::Message onMain{String(u"/work/src/deep/folder/file.cpp"), 42, String(u"f"), String(),
                                      String(u"hello")};
    // The time is matched by its shape only, and the text must go straight from the place to the
    // closing bracket, as there is no thread part on the main thread.
    EXPECT_TRUE(std::regex_match(utf8(Verrin::Detail::debugLogLine(onMain)),
                                 std::regex(R"(\[VERRIN \d\d:\d\d:\d\d file\.cpp\(42\)\] hello\n)")))
        << utf8(Verrin::Detail::debugLogLine(onMain));
    std::string fromWorker;
    uint32_t workerId = 0;
    Verrin::Thread worker([&] {
        // Backslashes separate folders here too: only x.cpp may remain in the line.
        DebugLogger::Message m{String(u"C:\\src\\x.cpp"), 7, String(u"f"), String(u"functionProfiling"),
                               String(u"t")};
        fromWorker = utf8(Verrin::Detail::debugLogLine(m));
        workerId = Verrin::getThreadId();
    });
    // The join has to come before the worker's results are read: it makes both writes visible here
    // without a lock.
    ASSERT_TRUE(worker.join());
    EXPECT_TRUE(std::regex_match(
        fromWorker, std::regex(R"(\[VERRIN\(functionProfiling\) \d\d:\d\d:\d\d x\.cpp\(7\) THREAD )" +
                               std::to_string(workerId) + R"(\] t\n)")))
        << fromWorker;
}

}  // namespace
