/*
 * Checks the log's front end by swapping in a sink that records each entry with its level. Most
 * cases build a CaptureLog, log through the free functions or an explicit LogHandler, then compare
 * the recorded lines in order. The sink is process-wide state, so every case that replaces it puts
 * the earlier one back. Cases on FirstLoggedError also rely on that chain, since its captures
 * stack on top of the recording sink.
 */
#include "sdkutils/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {
// Entries in order of arrival, each with its level and the text exactly as the sink got it, line
// feed included.
struct Captured {
    std::vector<std::pair<int, std::string>> lines;
};
// Has no lock of its own: it relies on the log calling its handler from one thread at a time.
void capture(int level, const char* text, void* user) {
    static_cast<Captured*>(user)->lines.emplace_back(level, text);
}
// The installed handler holds a pointer to the captured member, so the object must stay in place
// while it is installed. Keeping the previous handler lets scopes nest, provided they end in
// reverse order.
struct CaptureLog {
    Captured captured;
    kestrix::LogHandler previous;
    CaptureLog() { previous = kestrix::setLogHandler({capture, &captured}); }
    ~CaptureLog() { kestrix::setLogHandler(previous); }
};
}  // namespace

TEST(Log, CallsFormatAppendALineFeedAndCarryTheirLevel) {
    CaptureLog log;
    logDev("d %d", 1);
    logInfo("i %s", "x");
    logWarning("w");
    logError("e %.1f", 2.5);
    // 3 is none of the four levels used above (1, 2, 4, 8); it must reach the sink unchanged, not
    // rounded to a neighbour.
    logMessage(3, "odd level");
    ASSERT_EQ(log.captured.lines.size(), 5u);
    EXPECT_EQ(log.captured.lines[0], std::make_pair(1, std::string("d 1\n")));
    EXPECT_EQ(log.captured.lines[1], std::make_pair(2, std::string("i x\n")));
    EXPECT_EQ(log.captured.lines[2], std::make_pair(4, std::string("w\n")));
    EXPECT_EQ(log.captured.lines[3], std::make_pair(8, std::string("e 2.5\n")));
    EXPECT_EQ(log.captured.lines[4], std::make_pair(3, std::string("odd level\n")));
}

// Entries reach the sink whole, past the stack buffer of the short ones too (a path list, a
// material dump), with a multibyte character across its end kept; an empty text gets no line feed.
TEST(Log, TextsOfAnyLengthArriveWholeWithALineFeedAndAnEmptyTextGetsNone) {
    CaptureLog log;
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // The plain lengths 1021, 1022 and 1023 step across a 1024-byte boundary: with a line feed and
    // a terminating null they need 1023, 1024 and 1025 bytes.
    const std::string texts[] = {
        std::string(5000, 'x'),
        std::string(1021, 'x') + euro + "tail",  // the character spans bytes 1021 to 1023
        std::string(1020, 'x') + "\xc3\xa9" + std::string(3000, 'y'),
        std::string(1023, 'x'),
        std::string(1022, 'x'),
        std::string(1021, 'x'),
        std::string(200000, 'z'),
        "x",
        "",
    };
    for (const std::string& t : texts) logInfo("%s", t.c_str());
    // Formatted again from the arguments, not from the first, cut attempt.
    logError("%s|%d|%s", std::string(3000, 'a').c_str(), 42, (std::string(2000, 'b') + euro).c_str());
    ASSERT_EQ(log.captured.lines.size(), std::size(texts) + 1);
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(log.captured.lines[i].second, texts[i].empty() ? "" : texts[i] + "\n") << i;
    EXPECT_EQ(log.captured.lines.back(),
              std::make_pair(8, std::string(3000, 'a') + "|42|" + std::string(2000, 'b') + euro + "\n"));
}

TEST(Log, ExplicitHandlersAndTheGlobalOne) {
    // This handler is passed by hand and not installed, so its entries must arrive without the
    // global sink being involved.
    Captured mine;
    kestrix::LogHandler handler{capture, &mine};
    kestrix::LogHandler::dev(handler, "a%d", 1);
    kestrix::LogHandler::info(handler, "b");
    kestrix::LogHandler::warning(handler, "c");
    kestrix::LogHandler::error(handler, "d");
    kestrix::LogHandler::log(handler, 8, "e%s", "!");
    ASSERT_EQ(mine.lines.size(), 5u);
    EXPECT_EQ(mine.lines[0], std::make_pair(1, std::string("a1\n")));
    EXPECT_EQ(mine.lines[3], std::make_pair(8, std::string("d\n")));
    EXPECT_EQ(mine.lines[4], std::make_pair(8, std::string("e!\n")));

    CaptureLog global;
    kestrix::LogHandler::info(kestrix::globalLogHandler(), "to the global %s", "sink");
    ASSERT_EQ(global.captured.lines.size(), 1u);
    EXPECT_EQ(global.captured.lines[0].second, "to the global sink\n");
}

TEST(Log, WithoutASinkEntriesAreDropped) {
    // CaptureLog can't serve here because it installs a sink, so the handler is saved and restored
    // by hand. The checks are EXPECT, not ASSERT, so a failure still reaches the restore.
    kestrix::LogHandler previous = kestrix::setLogHandler({});
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    logError("nobody listens");
    kestrix::LogHandler::info(kestrix::LogHandler{}, "nor here");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    kestrix::setLogHandler(previous);
}

// A load's reason for its user: the first error alone, every entry still reaching the log, and
// the log's own handler back once the capture ends, nested ones included.
TEST(Log, TheFirstLoggedErrorIsKeptAndEveryEntryPassedOn) {
    CaptureLog log;
    {
        kestrix::FirstLoggedError outer;
        logWarning("not an error");
        // A copy of the text, because the nested capture is gone by the time it is compared.
        std::string inner;
        {
            kestrix::FirstLoggedError nested;
            logError("cannot read %s", "a.tsscene");
            logError("second");
            inner = nested.end();
            logError("after the nested one");
        }
        EXPECT_EQ(inner, "cannot read a.tsscene");
        // The outer capture sees errors logged while the nested one was active, and asking twice
        // gives the same text. The reason has no line feed, while the logged entry does.
        EXPECT_STREQ(outer.end(), "cannot read a.tsscene");
        EXPECT_STREQ(outer.end(), "cannot read a.tsscene");
    }
    {
        kestrix::FirstLoggedError none;
        logInfo("fine");
        EXPECT_STREQ(none.end(), "");
    }
    logError("after both");
    {
        // A long reason is kept whole.
        kestrix::FirstLoggedError longOne;
        const std::string path = "/" + std::string(3000, 'p') + "/\xc3\xa9.tsscene";
        logError("cannot read %s", path.c_str());
        EXPECT_EQ(std::string(longOne.end()), "cannot read " + path);
    }
    // Seven entries: the warning, two nested errors, the one after nested.end(), "fine", "after
    // both" and the long path.
    ASSERT_EQ(log.captured.lines.size(), 7u);
    EXPECT_EQ(log.captured.lines[1], std::make_pair(8, std::string("cannot read a.tsscene\n")));
    EXPECT_EQ(log.captured.lines[3], std::make_pair(8, std::string("after the nested one\n")));
    EXPECT_EQ(log.captured.lines[5], std::make_pair(8, std::string("after both\n")));
}

TEST(Log, TagsAndColoursOfTheLevels) {
    struct Case {
        int level;
        const char* tag;
        const char* colour;
    };
    const Case cases[] = {
        {1, " [dev] ", "rgb(136, 136, 136)"}, {2, " [inf] ", "rgb(194, 197, 201)"},
        {4, " [Wrn] ", "rgb(220, 140, 0)"},   {8, " [ERR] ", "rgb(255, 0, 0)"},
        {3, " [dev] ", "rgb(136, 136, 136)"}, {0, " [dev] ", "rgb(136, 136, 136)"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(kestrix::logLevelTag(c.level), c.tag);
        EXPECT_STREQ(kestrix::logLevelColor(c.level), c.colour);
    }
}

// The recording vector is unguarded, so overlapping handler calls could lose or corrupt entries.
// Only the total, 4 * 500 = 2000, is checked, since the order between threads is not fixed.
TEST(Log, WritesFromManyThreadsAreSerialised) {
    CaptureLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) logInfo("%d:%d", t, i);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(log.captured.lines.size(), 2000u);
}
