/*
 * Feeds entries into the log and compares what comes out in four places: the file's bytes, the
 * packed records, the HTML and captured standard error. Entries go in through writeLogLine with a
 * bare ApplicationLog, or through a sink by way of logCallback or the installed handler. The
 * AppLog fixture supplies a scratch folder, an open file and a scripted clock, so that expected
 * time stamps can be written out exactly. Tests that use a sink copy its records into the
 * fixture's log before they decode them with records(). A test that installs a sink puts the
 * previous handler back before the sink goes out of scope. The AppLogFile tests work on real
 * folders, links and a small mounted disk to see where the log is opened and what happens when a
 * file cannot be used.
 */
#include "sdkutils/log/application_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/user_folders.h"

namespace kestrix {
namespace {

LogClockTime at(int year, int month, int day, int hour, int minute, int second, int ms) {
    return LogClockTime{year, month, day, hour, minute, second, ms};
}

// A clock that hands out the given readings, then keeps repeating the last one.
struct ScriptedClock {
    // Taken from the front, one for each call. How many an entry uses up is part of what the tests
    // check: an entry that needs a day line takes two, another takes one.
    std::deque<LogClockTime> readings;
    // Tests that need a constant time set this directly and leave `readings` empty.
    LogClockTime last;
    LogClockTime operator()() {
        if (!readings.empty()) {
            last = readings.front();
            readings.pop_front();
        }
        return last;
    }
};

// The log, its file and its clock for one test. Tests with a sink of their own still use `path`
// for the file and `log` as the place from which records() decodes.
class AppLog : public ::testing::Test {
protected:
    // The lambda reads the member `clock` at each call instead of copying it, so a test may fill
    // in readings after SetUp has run. It captures `this`, which holds because `log` and `clock`
    // live in the same fixture.
    void SetUp() override {
        path = home.path("data") + "/log.txt";
        ASSERT_TRUE(file.open(path));
        log.clock = [this] { return clock(); };
    }
    // Decodes log.records from the start into level and text pairs. The strings are copies, since
    // the views readLogRecord hands out point into log.records.
    std::vector<std::pair<int, std::string>> records() const {
        std::vector<std::pair<int, std::string>> out;
        size_t offset = 0;
        int level;
        std::string_view text;
        while (readLogRecord(log.records, offset, level, text)) out.emplace_back(level, std::string(text));
        // readLogRecord returns false both at the end and at a record that runs past it. Only an
        // offset equal to the size shows that the loop stopped at the true end and left no broken
        // tail.
        EXPECT_EQ(offset, log.records.size());
        return out;
    }
    // A console run's sink, errors and warnings both to standard error, on the test's log file
    // with a fixed clock; standard error is captured from here on.
    void startConsoleSink(ApplicationLogSink& sink) const {
        // A failed ASSERT leaves just this function, so a caller that must stop as well wraps the
        // call in ASSERT_NO_FATAL_FAILURE. The capture starts last and is therefore not left
        // running when the open fails.
        ASSERT_TRUE(sink.file.open(path));
        sink.state.clock = [] { return at(2026, 6, 1, 9, 8, 7, 6); };
        sink.errorsToStandardError = true;
        // Set directly, without the lock that showWarningsOnStandardError takes: no other thread
        // knows the sink yet.
        sink.warningsToStandardError = true;
        ::testing::internal::CaptureStderr();
    }
    // Declared first and so destroyed last, after `file`, which is open inside its folder.
    kxos::ScratchHome home;
    std::string path;
    LogFile file;
    ApplicationLog log;
    ScriptedClock clock;
};

// The entry reads the clock first and gets .250; the day line is made afterwards and gets .251. It
// is still written ahead of the entry, so the stamps in the file run backwards here.
TEST_F(AppLog, FirstEntryOfTheRunIsPrecededByItsDayLineWithItsOwnStamp) {
    clock.readings = {at(2026, 12, 15, 14, 3, 7, 250), at(2026, 12, 15, 14, 3, 7, 251)};
    writeLogLine(log, "Scene ready.\n", file, kLogInfo);
    EXPECT_EQ(kxos::fileContent(path),
              "14:03:07.251 [inf] === 12/15/2026 ===\n"
              "14:03:07.250 [inf] Scene ready.\n");
    const auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(2, std::string("14:03:07.251 [inf] === 12/15/2026 ===<br>")));
    EXPECT_EQ(r[1], std::make_pair(2, std::string("14:03:07.250 [inf] Scene ready.<br>")));
}

TEST_F(AppLog, AnEntryAfterMidnightWritesANewDayLine) {
    // The second and fifth readings go to the day lines. "early" is stamped .004 on the new date,
    // which differs from the stored one, so a day line stamped .005 is put before it. "still late"
    // and "later" fall on a date already announced and take one reading each.
    clock.readings = {at(2026, 12, 31, 23, 59, 59, 999), at(2026, 12, 31, 23, 59, 59, 999),
                      at(2026, 12, 31, 23, 59, 59, 999), at(2027, 1, 1, 0, 0, 0, 4),
                      at(2027, 1, 1, 0, 0, 0, 5),        at(2027, 1, 1, 8, 0, 0, 0)};
    writeLogLine(log, "late\n", file, kLogWarning);
    writeLogLine(log, "still late\n", file, kLogDev);
    writeLogLine(log, "early\n", file, kLogError);
    writeLogLine(log, "later\n", file, kLogInfo);
    EXPECT_EQ(kxos::fileContent(path),
              "23:59:59.999 [inf] === 12/31/2026 ===\n"
              "23:59:59.999 [Wrn] late\n"
              "23:59:59.999 [dev] still late\n"
              "00:00:00.005 [inf] === 01/01/2027 ===\n"
              "00:00:00.004 [ERR] early\n"
              "08:00:00.000 [inf] later\n");
}

// Levels are single bits, so 3 (1 and 2) and 5 (1 and 4) are no levels, nor is 16. A dropped entry
// must leave lastDate null too, or the first accepted entry would come without its day line.
TEST_F(AppLog, UnknownLevelsWriteNothing) {
    clock.last = at(2026, 1, 2, 3, 4, 5, 6);
    for (int level : {0, 3, 5, 16, -1}) writeLogLine(log, "x\n", file, level);
    EXPECT_EQ(kxos::fileContent(path), "");
    EXPECT_TRUE(log.records.empty());
    EXPECT_TRUE(log.lastDate == LogDate{});
}

TEST_F(AppLog, LinesLongTextsAndEmptyTextsThroughTheInstalledSink) {
    ApplicationLogSink sink;
    ASSERT_TRUE(sink.file.open(path));
    sink.state.clock = [] { return at(2026, 6, 1, 9, 8, 7, 6); };
    // The handler is process-wide while the sink is a local: the previous one has to be back
    // before the test returns, or a later entry would reach a destroyed sink.
    LogHandler previous = installApplicationLog(sink);
    logInfo("%s", "");
    logInfo("continued");
    logWarning("%s", std::string(2000, 'x').c_str());
    logError("a\nb");
    setLogHandler(previous);
    // The empty entry leaves its stamp in the file without a line end, so "continued" follows on
    // the same line with a stamp of its own. "a\nb" is stamped once in the file, whereas its
    // record further down stamps both lines.
    EXPECT_EQ(kxos::fileContent(path),
              "09:08:07.006 [inf] === 06/01/2026 ===\n"
              "09:08:07.006 [inf] 09:08:07.006 [inf] continued\n"
              "09:08:07.006 [Wrn] " +
                  std::string(2000, 'x') +
                  "\n"
                  "09:08:07.006 [ERR] a\nb\n");
    // records() reads the fixture's log, so the sink's bytes are copied there first.
    log.records = sink.state.records;
    const auto r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1], std::make_pair(2, std::string()));  // the empty entry
    EXPECT_EQ(r[3], std::make_pair(4, "09:08:07.006 [Wrn] " + std::string(2000, 'x') + "<br>"));
    EXPECT_EQ(r[4], std::make_pair(8, std::string("09:08:07.006 [ERR] a<br>09:08:07.006 [ERR] b<br>")));
}

// A long line (a path list, a shader dump) reaches the file, the Debug Log and a console run's
// standard error whole, a multibyte character across the old 1,023-byte end too; one longer than
// a record holds goes on in the entry's next records, cut only between characters.
TEST_F(AppLog, LongLinesReachTheFileTheDebugLogAndStandardErrorWhole) {
    const std::string euro = "\xe2\x82\xac";
    // The euro sign takes bytes 1021 to 1023, counted from 0, so a cut after 1,023 bytes would
    // keep two of its three bytes. The length is 1021 + 3 + 3976 = 5000.
    const std::string line5000 = std::string(1021, 'e') + euro + std::string(5000 - 1024, 'f');
    // Two-byte characters after one odd byte: a record cut at its most bytes would split one.
    std::string huge = "x";
    while (huge.size() < 150000) huge += "\xc3\xa9";
    ApplicationLogSink sink;
    startConsoleSink(sink);
    LogHandler previous = installApplicationLog(sink);
    logError("%s", line5000.c_str());
    logWarning("WARNING: %s", line5000.c_str());
    logError("%s", huge.c_str());
    setLogHandler(previous);
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    const std::string prefix = "09:08:07.006 [ERR] ";
    // The file gets the huge text in one piece under one stamp; the split into several records
    // concerns memory alone.
    EXPECT_EQ(kxos::fileContent(path), "09:08:07.006 [inf] === 06/01/2026 ===\n" + prefix + line5000 +
                                           "\n09:08:07.006 [Wrn] WARNING: " + line5000 + "\n" + prefix +
                                           huge + "\n");
    // Standard error shows the bare texts, without stamp or tag, and the warning that already
    // begins with "WARNING: " is not given a second one.
    EXPECT_EQ(standardError, line5000 + "\nWARNING: " + line5000 + "\n" + huge + "\n");

    log.records = sink.state.records;
    const auto r = records();
    // The day line and the two 5,000-byte entries are records 0 to 2. The stamp with its tag takes
    // 19 bytes and "<br>" 4, which leaves 65024 - 23 = 65001 bytes of text in a record, so the
    // 150,001 bytes of `huge` need at least three more.
    ASSERT_GE(r.size(), 6u) << "150,000 bytes take three records";
    EXPECT_EQ(r[1], std::make_pair(8, prefix + line5000 + "<br>"));
    EXPECT_EQ(r[2], std::make_pair(4, "09:08:07.006 [Wrn] WARNING: " + line5000 + "<br>"));
    EXPECT_NE(sink.state.html.find(prefix + line5000 + "<br>"), std::string::npos);
    // The huge line: records of one display line each, within the limit, that give it back.
    std::string joined;
    // Each record repeats the stamp and ends in "<br>". Taking off both and joining the rest must
    // give back the text byte for byte, which shows that nothing was lost or doubled at the cuts.
    for (size_t i = 3; i < r.size(); ++i) {
        EXPECT_EQ(r[i].first, 8);
        EXPECT_LE(r[i].second.size(), kMaxLogRecordText);
        std::string_view display = r[i].second;
        ASSERT_EQ(display.substr(0, prefix.size()), prefix) << i;
        ASSERT_EQ(display.substr(display.size() - 4), "<br>") << i;
        display = display.substr(prefix.size(), display.size() - prefix.size() - 4);
        EXPECT_EQ(display.find("<br>"), std::string_view::npos) << i;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. A record whose text began with
        // one would have been cut in the middle of an "é".
        EXPECT_NE(static_cast<unsigned char>(display.front()) & 0xc0, 0x80) << "cut inside a character";
        joined += display;
    }
    EXPECT_EQ(joined, huge);
}

TEST_F(AppLog, NullErrorTextWithStandardErrorOnIsAnEmptyEntry) {
    ApplicationLogSink sink;
    sink.state.clock = [] { return at(2026, 6, 1, 9, 8, 7, 6); };
    sink.errorsToStandardError = true;
    ::testing::internal::CaptureStderr();
    // The sink's file was never opened. That alone brings no warning about the log file: there are
    // just two records, and standard error stays empty although errors are shown there.
    logCallback(kLogError, nullptr, &sink);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    log.records = sink.state.records;
    const auto r = records();
    ASSERT_EQ(r.size(), 2u);  // the day line and the empty entry
    EXPECT_EQ(r[1], std::make_pair(int(kLogError), std::string()));
}

// A console run's errors and warnings go to standard error too, but not those of a thread
// inside a LogOnlyScope: the log keeps them. Scopes nest, and another thread is outside.
TEST_F(AppLog, EntriesOfALogOnlyScopeStayOffStandardErrorAndReachTheLog) {
    ApplicationLogSink sink;
    ASSERT_NO_FATAL_FAILURE(startConsoleSink(sink));
    {
        const LogOnlyScope outer;
        {
            const LogOnlyScope inner;
            // When `inner` ends, the thread must still count as inside `outer`. A plain on/off
            // flag would fail the check that follows.
            logCallback(kLogError, "inner error\n", &sink);
        }
        EXPECT_TRUE(LogOnlyScope::active());
        logCallback(kLogWarning, "outer warning\n", &sink);
        // Joined at once, so this entry is logged while `outer` is still open on the main thread.
        // It shows on standard error, which proves that the scope belongs to the thread and not to
        // the process.
        std::thread([&] { logCallback(kLogError, "another thread\n", &sink); }).join();
    }
    EXPECT_FALSE(LogOnlyScope::active());
    logCallback(kLogError, "after\n", &sink);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "another thread\nafter\n");
    const std::string written = kxos::fileContent(path);
    for (const char* entry :
         {"[ERR] inner error\n", "[Wrn] outer warning\n", "[ERR] another thread\n", "[ERR] after\n"})
        EXPECT_NE(written.find(entry), std::string::npos) << entry;
}

TEST_F(AppLog, ConsoleWarningsReachStandardErrorOnceWithTheirRepeatsToldLater) {
    ApplicationLogSink sink;
    ASSERT_TRUE(sink.file.open(path));
    sink.state.clock = [] { return at(2026, 6, 1, 9, 8, 7, 6); };
    sink.warningsToStandardError = true;
    ::testing::internal::CaptureStderr();
    // The word is looked for at the start regardless of case, and "Warnings:" counts as beginning
    // with it, so only "Node 'a' is skipped" gets the prefix. That text comes three times: the
    // first copy is shown, the other two are counted.
    const char* const entries[] = {"Node 'a' is skipped\n",
                                   "Warning: Mesh 'b' will be skipped !\n",
                                   "Node 'a' is skipped\n",
                                   "Node 'a' is skipped\n",
                                   "WARNING: clamped\n",
                                   "warning: lower case\n",
                                   "Warnings: a word that begins so\n"};
    for (const char* text : entries) logCallback(kLogWarning, text, &sink);
    // Information and detail entries have no switch for standard error, so neither may appear in
    // the captured text.
    logCallback(kLogInfo, "information\n", &sink);
    logCallback(kLogDev, "detail\n", &sink);
    writeRepeatedWarnings(sink);
    // The counts start again: nothing more to tell.
    writeRepeatedWarnings(sink);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "WARNING: Node 'a' is skipped\n"
              "Warning: Mesh 'b' will be skipped !\n"
              "WARNING: clamped\n"
              "warning: lower case\n"
              "Warnings: a word that begins so\n"
              "WARNING: repeated 2 more times: Node 'a' is skipped\n");
    // The log keeps every copy.
    const std::string written = kxos::fileContent(path);
    size_t copies = 0;
    // The search goes on one byte past each hit; starting again at the hit itself would find the
    // same copy forever.
    for (size_t at = written.find("[Wrn] Node 'a' is skipped\n"); at != std::string::npos;
         at = written.find("[Wrn] Node 'a' is skipped\n", at + 1))
        ++copies;
    EXPECT_EQ(copies, 3u);

    // Off (not a console run), and for errors the switch of their own: no warning there.
    ApplicationLogSink quiet;
    // With the warning switch off, the repeated text is not counted either, so
    // writeRepeatedWarnings has nothing to tell.
    quiet.errorsToStandardError = true;
    ::testing::internal::CaptureStderr();
    logCallback(kLogWarning, "Node 'a' is skipped\n", &quiet);
    logCallback(kLogWarning, "Node 'a' is skipped\n", &quiet);
    writeRepeatedWarnings(quiet);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AppLog, PastTheLimitOfDifferentWarningsTheRestAreOnlyCountedForStandardError) {
    ApplicationLogSink sink;
    ASSERT_NO_FATAL_FAILURE(startConsoleSink(sink));
    // Texts 0 to 99 are shown. Number 100 is the first past the limit and brings the "more than
    // 100" notice, which 101 and 102 do not repeat; all three go into pastLimit.
    for (size_t i = 0; i < kMaxStandardErrorWarnings + 3; ++i)
        logCallback(kLogWarning, ("Mesh " + std::to_string(i) + " is skipped\n").c_str(), &sink);
    // A text already shown is still recognized once the limit is reached. It counts as a repeat
    // and not as a fourth warning past the limit.
    logCallback(kLogWarning, "Mesh 0 is skipped\n", &sink);  // shown before: a repeat
    logCallback(kLogError, "an error still shows\n", &sink);
    writeRepeatedWarnings(sink);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::string expected;
    for (size_t i = 0; i < kMaxStandardErrorWarnings; ++i)
        expected += "WARNING: Mesh " + std::to_string(i) + " is skipped\n";
    // The notice stands where the limit was passed, before the error logged later, while the two
    // totals come only with writeRepeatedWarnings. A single repeat reads "1 more time", in the
    // singular.
    expected += "WARNING: more than " + std::to_string(kMaxStandardErrorWarnings) +
                " different warnings: the rest are only in the log file " + path + "\n";
    expected += "an error still shows\n";
    expected += "WARNING: repeated 1 more time: Mesh 0 is skipped\n";
    expected += "WARNING: 3 more warnings are only in the log file " + path + "\n";
    EXPECT_EQ(err, expected);
    const std::string last = "[Wrn] Mesh " + std::to_string(kMaxStandardErrorWarnings + 2) + " is skipped\n";
    EXPECT_NE(kxos::fileContent(path).find(last), std::string::npos);
}

TEST_F(AppLog, RecordHeadersStoreTheLengthInNonZeroBase255Digits) {
    clock.last = at(2026, 1, 1, 0, 0, 0, 0);
    // Setting today's date beforehand keeps the day line away, so the records hold this one entry
    // and its header starts at byte 0.
    log.lastDate = LogDate{2026, 1, 1};
    // The stamp and tag (19 bytes) and "<br>" (4) make up the 23, so the display text is exactly
    // 300 bytes and the record 303 with its three header bytes.
    writeLogLine(log, (std::string(300 - 23, 'y') + "\n").c_str(), file, kLogWarning);
    ASSERT_EQ(log.records.size(), 303u);
    EXPECT_EQ(static_cast<unsigned char>(log.records[0]), 4);
    // 300 is 1 * 255 + 45. The high digit comes first, and each of these digits is stored with
    // 0x80 added: 1 becomes 0x81 and 45 becomes 0xAD.
    EXPECT_EQ(static_cast<unsigned char>(log.records[1]), 0x81);
    EXPECT_EQ(static_cast<unsigned char>(log.records[2]), 0xAD);

    std::string records;
    // Lengths around the places where a digit changes its form or carries. Adding 0x80 to the
    // digit 128 would give 256, a zero byte, hence 127 to 129 for the low digit, and 32639 (127 *
    // 255 + 254) and 32640 (128 * 255) for the high one. 254 and 255 cross the first carry; 65024
    // is 254 * 255 + 254, the largest two digits can express.
    const size_t lengths[] = {0, 1, 126, 127, 128, 129, 253, 254, 255, 256, 300, 32639, 32640, 65024};
    for (size_t n : lengths) appendLogRecord(records, 1, std::string(n, 'z'));
    appendLogRecord(records, 8, std::string(70000, 'w'));  // cut to the largest length
    // The texts are plain letters, so a zero byte could come only from a header.
    EXPECT_EQ(records.find('\0'), std::string::npos);
    size_t offset = 0;
    int level;
    std::string_view text;
    for (size_t n : lengths) {
        ASSERT_TRUE(readLogRecord(records, offset, level, text)) << n;
        EXPECT_EQ(text.size(), n);
        EXPECT_EQ(level, 1);
    }
    ASSERT_TRUE(readLogRecord(records, offset, level, text));
    EXPECT_EQ(text.size(), kMaxLogRecordText);
    EXPECT_EQ(level, 8);
    EXPECT_FALSE(readLogRecord(records, offset, level, text));
    // A record that runs past the end is not read.
    std::string cut;
    appendLogRecord(cut, 2, std::string(300, 'c'));
    // The header still announces 300 bytes of text but 197 are left. The read must fail without
    // moving the offset, so that a caller never lands in the middle of a record.
    cut.resize(200);
    offset = 0;
    EXPECT_FALSE(readLogRecord(cut, offset, level, text));
    EXPECT_EQ(offset, 0u);
}

TEST_F(AppLog, MaskAndCaseInsensitiveFilterOnLiveAppendAndReplay) {
    ApplicationLogSink sink;
    sink.state.clock = [] { return at(2026, 3, 4, 10, 0, 0, 0); };
    auto write = [&](int level, const char* text) { logCallback(level, text, &sink); };
    write(kLogError, "GPU lost\n");
    write(kLogError, "disk full\n");
    write(kLogWarning, "gpu slow\n");
    const std::string span = "<span style='white-space: pre; color: ";
    const std::string gpuLost = span + "rgb(255, 0, 0)'>10:00:00.000 [ERR] GPU lost<br></span>";
    const std::string diskFull = span + "rgb(255, 0, 0)'>10:00:00.000 [ERR] disk full<br></span>";
    const std::string gpuSlow = span + "rgb(220, 140, 0)'>10:00:00.000 [Wrn] gpu slow<br></span>";
    const std::string dayLine = span + "rgb(194, 197, 201)'>10:00:00.000 [inf] === 03/04/2026 ===<br></span>";
    // With the full mask and no filter each entry is added to the HTML as it comes, in a span of
    // its own coloured by level, the day line included.
    EXPECT_EQ(sink.state.html, dayLine + gpuLost + diskFull + gpuSlow);

    // The mask starts at 15, and clearing the bits 1, 2 and 4 leaves 8, errors only. The HTML is
    // rebuilt later, by replayLogToDebugWindow, which here runs without the sink's lock because
    // the test has a single thread.
    setLogLevelMask(sink, 7, false);
    EXPECT_EQ(sink.state.levelMask, 8);
    EXPECT_TRUE(sink.state.needsReplay);
    setLogFilter(sink, "gpu");
    replayLogToDebugWindow(sink.state);
    EXPECT_FALSE(sink.state.needsReplay);
    // "disk full" fails the filter, and "gpu slow" passes it but is a warning, which the mask
    // hides. An entry has to pass both tests.
    EXPECT_EQ(sink.state.html, gpuLost);
    write(kLogInfo, "gpu info\n");  // hidden by the mask
    write(kLogError, "no match\n");
    write(kLogError, "Gpu again\n");
    // Entries that come after a replay are put through the same mask and filter and appended to
    // the existing HTML, with no new replay.
    EXPECT_EQ(sink.state.html, gpuLost + span + "rgb(255, 0, 0)'>10:00:00.000 [ERR] Gpu again<br></span>");

    setLogFilter(sink, "gpu");
    EXPECT_FALSE(sink.state.needsReplay);  // unchanged
    setLogFilter(sink, "GPU");
    EXPECT_TRUE(sink.state.needsReplay);  // case counts for a change
    setLogFilter(sink, "");
    replayLogToDebugWindow(sink.state);
    // Emptying the filter does not bring the warning back, since the mask still shows errors only.
    // "no match", hidden when it came, does appear: hidden entries are kept in the records.
    EXPECT_EQ(sink.state.html.find(gpuSlow), std::string::npos);
    EXPECT_NE(sink.state.html.find(diskFull), std::string::npos);
    EXPECT_NE(sink.state.html.find("no match"), std::string::npos);

    setLogLevelMask(sink, 8, true);
    EXPECT_FALSE(sink.state.needsReplay);  // already on: no change
    clearLog(sink);
    EXPECT_TRUE(sink.state.records.empty());
    EXPECT_TRUE(sink.state.html.empty());
    EXPECT_TRUE(sink.state.needsReplay);
}

// An entry longer than a record holds is shown whole or not at all, as it comes and on replay:
// the filter's text in any of its records shows them all.
TEST_F(AppLog, TheFilterShowsAnEntryOfSeveralRecordsWholeOrNotAtAll) {
    // Two records hold at most 2 * 65001 bytes of text and this entry has 150,024, so it takes
    // three. The words at its two ends therefore lie in different records.
    const std::string entry = "needle-start " + std::string(150000, 'x') + " needle-end\n";
    const auto sinkWith = [&](ApplicationLogSink& sink, const char* filter) {
        sink.state.clock = [] { return at(2026, 3, 4, 10, 0, 0, 0); };
        // Without the day line the HTML holds this entry alone and can be compared as a whole.
        sink.state.lastDate = LogDate{2026, 3, 4};
        setLogFilter(sink, filter);
        // A changed filter has asked for a replay, but there are no records to rebuild from yet.
        // The flag is lowered so that the entry is filtered as it comes.
        sink.state.needsReplay = false;
        logCallback(kLogError, entry.c_str(), &sink);
    };
    ApplicationLogSink unfiltered;
    sinkWith(unfiltered, "");
    // The unfiltered HTML is the measure for the cases below: a filter that matches must give
    // exactly these bytes, one that does not must give none.
    const std::string whole = unfiltered.state.html;
    log.records = unfiltered.state.records;
    ASSERT_EQ(records().size(), 3u);
    ASSERT_NE(whole.find("needle-start"), std::string::npos);
    ASSERT_NE(whole.find("needle-end"), std::string::npos);
    struct Case {
        const char* filter;
        bool shown;
    };
    const Case cases[] = {
        {"NEEDLE-START", true}, {"needle-end", true}, {"xxxxxxxx", true}, {"absent", false}};
    for (const Case& c : cases) {
        ApplicationLogSink sink;
        sinkWith(sink, c.filter);
        EXPECT_EQ(sink.state.html, c.shown ? whole : std::string()) << c.filter << ", as it comes";
        // Starts from the records alone, where the entry lies in three parts, and must reach the
        // same decision as the live entry did.
        replayLogToDebugWindow(sink.state);
        EXPECT_EQ(sink.state.html, c.shown ? whole : std::string()) << c.filter << ", on replay";
    }
}

TEST(CaseInsensitive, ContainsFoldsLettersBeyondAscii) {
    struct Case {
        const char* text;
        const char* filter;
        bool expected;
    };
    // Folding goes letter by letter: "ß" does not become "ss", so "Straße" does not contain
    // "STRASSE". The byte 0xff is not valid UTF-8, yet it matches itself and the letter after it
    // still folds. Its literals are split because the "b" would otherwise be read as another hex
    // digit of the escape.
    const Case cases[] = {
        {"GPU lost", "gpu", true},
        {"anything", "", true},
        {"", "x", false},
        {"ÉCLAIR", "éclair", true},
        {"Straße", "STRASSE", false},
        {"ΣΟΦΊΑ", "σοφία", true},
        {"a\xff"
         "b",
         "\xff"
         "B",
         true},
        {"ab", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(containsIgnoringCase(c.text, c.filter), c.expected) << c.text;
}

TEST_F(AppLog, HtmlIsEscapedWhileRecordsAndFileKeepTheText) {
    clock.last = at(2026, 5, 6, 7, 8, 9, 10);
    log.lastDate = LogDate{2026, 5, 6};
    // The "<br>" typed in the second line has the same bytes in the record as the one that ends a
    // line. The HTML has to escape the first and keep the second, even on replay, which has only
    // the records to go by. Apostrophes stay as they are.
    const char* text = "out_<frame04>.png & \"x\"\nunknown command '<b>' <br> ok\n";
    writeLogLine(log, text, file, kLogError);
    const std::string stamp = "07:08:09.010 [ERR] ";
    // The file takes the text as given, with one stamp for both lines and no "<br>" added.
    EXPECT_EQ(kxos::fileContent(path), stamp + text);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second,
              stamp + "out_<frame04>.png & \"x\"<br>" + stamp + "unknown command '<b>' <br> ok<br>");
    const std::string expected = "<span style='white-space: pre; color: rgb(255, 0, 0)'>" + stamp +
                                 "out_&lt;frame04&gt;.png &amp; &quot;x&quot;<br>" + stamp +
                                 "unknown command '&lt;b&gt;' &lt;br&gt; ok<br></span>";
    EXPECT_EQ(log.html, expected);
    replayLogToDebugWindow(log);
    EXPECT_EQ(log.html, expected);
}

// Runs on the real clock. The text of each entry is computed from its thread and index, so a line
// can be checked by itself whatever order the threads wrote in.
TEST_F(AppLog, EightThreadsLoggingAtOnceProduceOnlyWholeLines) {
    ApplicationLogSink sink;
    ASSERT_TRUE(sink.file.open(path));
    LogHandler previous = installApplicationLog(sink);
    constexpr int kThreads = 8, kEntries = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                logInfo("t%d i%d %s", t, i, std::string(1 + (i * 37 + t) % 300, 'x').c_str());
        });
    // The threads must be done before the handler is put back, or some entries would miss the
    // sink.
    for (auto& th : threads) th.join();
    setLogHandler(previous);

    std::istringstream lines(kxos::fileContent(path));
    const std::regex entry(R"(\d\d:\d\d:\d\d\.\d\d\d \[inf\] t(\d) i(\d+) (x+))");
    const std::regex day(R"(\d\d:\d\d:\d\d\.\d\d\d \[inf\] === \d\d/\d\d/\d{4} ===)");
    std::set<std::pair<int, int>> seen;
    std::string line;
    int days = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        // A run across midnight writes a second day line, so day lines are counted instead of
        // being taken as one.
        if (std::regex_match(line, day)) {
            ++days;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
        const int t = std::stoi(m[1]), i = std::stoi(m[2]);
        // The length follows from the numbers in the line: thread 2, entry 10 has 1 + (370 + 2) %
        // 300 = 73 letters. A line cut short or mixed with another would not fit.
        EXPECT_EQ(m[3].length(), 1 + (i * 37 + t) % 300);
        // emplace reports false for a pair already there, so an entry written twice fails here and
        // a lost one fails in the count after the loop.
        EXPECT_TRUE(seen.emplace(t, i).second);
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kEntries));
    EXPECT_GE(days, 1);
    log.records = sink.state.records;
    EXPECT_EQ(records().size(), seen.size() + size_t(days));
}

TEST(AppLogFile, DefaultAndSeparateNamesInTheApplicationDataFolder) {
    kxos::ScratchHome home;
    LogFile file;
    ASSERT_TRUE(openApplicationLogFile(file, false));
    EXPECT_EQ(file.path(), home.path("data") + "/Kestrix/debug_log.txt");
    ASSERT_TRUE(openApplicationLogFile(file, true));
    EXPECT_EQ(file.path(),
              home.path("data") + "/Kestrix/debug_log_pid" + std::to_string(::getpid()) + ".txt");
    // Puts a byte into the file, so that the check after the reopening can tell an emptied file
    // from one that never held anything.
    EXPECT_TRUE(file.write("a", 1));
    struct stat st;
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    // Read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Opening again empties the file.
    file.close();
    ASSERT_TRUE(openApplicationLogFile(file, true));
    EXPECT_EQ(kxos::fileContent(file.path()), "");
}

// Each run beside another instance logs to a file of its own: the newest of the ended runs' stay,
// and a running one's is never touched.
TEST(AppLogFile, ASecondInstanceKeepsOnlyTheNewestLogsOfEndedRuns) {
    kxos::ScratchHome home;
    const std::string folder = home.path("data") + "/Kestrix";
    std::filesystem::create_directories(folder);
    auto logOf = [&](int64_t pid) { return folder + "/debug_log_pid" + std::to_string(pid) + ".txt"; };
    // Process ids past any the system hands out, oldest first; the running parent's is the oldest.
    const size_t ended = kKeptSeparateLogs + 3;
    // Index 0 is a process that is certainly running, and it gets the oldest time. Deletion by age
    // alone would take it first.
    std::vector<std::string> files = {logOf(::getppid())};
    for (size_t i = 0; i < ended; ++i) files.push_back(logOf(int64_t(1) << 30 | int64_t(i)));
    // Names close to the pattern: no number after "pid", or something after ".txt". The clean-up
    // must match the whole name and leave these alone.
    const std::vector<std::string> others = {folder + "/debug_log.txt", folder + "/debug_log_pidx.txt",
                                             folder + "/debug_log_pid12.txt.old", folder + "/notes.txt"};
    for (size_t i = 0; i < files.size(); ++i) {
        std::ofstream(files[i]) << "run " << i;
        // Files written in quick succession could carry equal times, so each gets its own second:
        // a higher index is a newer file.
        const struct timespec times[2] = {{1700000000 + time_t(i), 0}, {1700000000 + time_t(i), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, files[i].c_str(), times, 0), 0);
    }
    // An older copy kept beside a log goes when that log goes.
    std::ofstream(files[1] + ".1") << "before";
    for (const std::string& other : others) std::ofstream(other) << "other";

    LogFile file;
    ASSERT_TRUE(openApplicationLogFile(file, false));  // the first instance leaves them all
    for (const std::string& f : files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    ASSERT_TRUE(openApplicationLogFile(file, true));
    EXPECT_TRUE(std::filesystem::exists(file.path()));
    EXPECT_TRUE(std::filesystem::exists(files[0])) << "a running process's";
    // `ended` is three more than the number kept, so files 1 to 3 are removed and the newer ones
    // stay. The running process's file at index 0 does not count towards that number.
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_EQ(std::filesystem::exists(files[i]), i > ended - kKeptSeparateLogs) << files[i];
    EXPECT_FALSE(std::filesystem::exists(files[1] + ".1"));
    for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
}

TEST(AppLogFile, PlantedLinksAreNotFollowedAndTheTempFolderIsTheFallback) {
    kxos::ScratchHome home;
    const std::string victim = home.path("config") + "/victim.txt";
    std::ofstream(victim) << "precious";
    std::filesystem::create_directories(home.path("data") + "/Kestrix");
    // The log's usual name is a link to a file elsewhere. Opening and emptying it through the link
    // would destroy that file, so the open has to pass the name over and use the temporary folder.
    ASSERT_EQ(::symlink(victim.c_str(), (home.path("data") + "/Kestrix/debug_log.txt").c_str()), 0);
    LogFile file;
    ASSERT_TRUE(openApplicationLogFile(file, false));
    std::string temp;
    ASSERT_EQ(kxos::privateTempFolder(temp), 0);
    EXPECT_EQ(file.path(), temp + "/debug_log.txt");

    file.close();
    ASSERT_EQ(::unlink((temp + "/debug_log.txt").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (temp + "/debug_log.txt").c_str()), 0);
    // Now both places hold a link and no folder is left to try. The open reports failure, and the
    // LogFile then refuses writes instead of staying on an earlier file.
    EXPECT_FALSE(openApplicationLogFile(file, false));
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_EQ(kxos::fileContent(victim), "precious");

    // The in-memory log keeps working without a file.
    ApplicationLog log;
    writeLogLine(log, "kept\n", file, kLogInfo);
    EXPECT_NE(log.records.find("kept<br>"), std::string::npos);
}

// The previous run's log that cannot be kept beside the new one is not emptied: the log goes
// to the temporary folder instead.
TEST(AppLogFile, APreviousLogThatCannotBeKeptStaysWholeAndTheLogGoesElsewhere) {
    kxos::ScratchHome home;
    const std::string folder = home.path("data") + "/Kestrix";
    // A folder that is not empty stands where the previous log would be kept, so the old file
    // cannot be moved there.
    std::filesystem::create_directories(folder + "/debug_log.txt.1/inside");
    std::ofstream(folder + "/debug_log.txt") << "the run that crashed";
    LogFile file;
    int dataFolderError = 0;
    ASSERT_TRUE(openApplicationLogFile(file, false, &dataFolderError));
    // The open succeeded, but in the fallback folder. The separate error tells the caller why the
    // usual one was not used, and a later success sets it back to 0.
    EXPECT_NE(dataFolderError, 0);
    std::string temp;
    ASSERT_EQ(kxos::privateTempFolder(temp), 0);
    EXPECT_EQ(file.path(), temp + "/debug_log.txt");
    EXPECT_EQ(kxos::fileContent(folder + "/debug_log.txt"), "the run that crashed");

    // Where it can be kept, it is, and the log is where it belongs.
    std::filesystem::remove_all(folder + "/debug_log.txt.1");
    ASSERT_TRUE(openApplicationLogFile(file, false, &dataFolderError));
    EXPECT_EQ(dataFolderError, 0);
    EXPECT_EQ(file.path(), folder + "/debug_log.txt");
    // The earlier text has moved to the ".1" name, and the new log starts under the usual one.
    EXPECT_EQ(kxos::fileContent(folder + "/debug_log.txt.1"), "the run that crashed");
}

// A full disk takes the log file but none of its entries: the log says so once, in memory, and
// goes on there.
TEST(AppLogFile, AFileThatStopsTakingEntriesIsToldOfOnce) {
    kxos::ScratchHome home;
    const std::string disk = home.path("data") + "/full";
    std::filesystem::create_directories(disk);
    // Mounting needs rights that an ordinary test run may lack; the test is then skipped, not
    // failed.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Declared after `home`, so the disk is unmounted before the scratch folder goes away, also
    // when an ASSERT returns early.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    {
        // Writes until the disk takes no more. The inner block closes the stream before the log
        // file is created.
        std::ofstream fill(disk + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    LogFile file;
    // Creating the empty file still succeeds on the full disk; it is the writes of entries that
    // fail.
    ASSERT_TRUE(file.open(disk + "/debug_log.txt"));
    ApplicationLog log;
    for (const char* text : {"first\n", "second\n", "third\n"}) writeLogLine(log, text, file, kLogInfo);
    const std::string expected = "Warning: The log file " + disk +
                                 "/debug_log.txt could not be written (No space left on device); later "
                                 "entries may be missing from it, the Debug Log window has them all.<br>";
    size_t notes = 0;
    size_t offset = 0;
    int level = 0;
    std::string_view text;
    std::vector<std::string> seen;
    while (readLogRecord(log.records, offset, level, text)) {
        // Drops the 19 bytes of stamp and tag, which vary with the real clock.
        seen.emplace_back(text.substr(19));
        if (text.find("could not be written") != std::string_view::npos) {
            ++notes;
            EXPECT_EQ(level, kLogWarning);
            EXPECT_EQ(text.substr(19), expected);
        }
    }
    EXPECT_EQ(notes, 1u);
    // The day line and the first entry, the note, then the rest.
    ASSERT_EQ(seen.size(), 5u);
    // The note is at index 2: it follows the entry that failed and does not come between that
    // entry and its day line. The later failures add no further note.
    EXPECT_EQ(seen[1], "first<br>");
    EXPECT_EQ(seen[4], "third<br>");

    // A file opened again may be told of again.
    ASSERT_TRUE(file.open(disk + "/debug_log.txt"));
    writeLogLine(log, "fourth\n", file, kLogInfo);
    EXPECT_NE(log.records.rfind("could not be written"), std::string::npos);
    // The first note is still in the records, so it is the position that shows a second one: the
    // last note must come after "third".
    EXPECT_GT(log.records.rfind("could not be written"), log.records.find("third"));

    // A console run has no Debug Log window: its terminal is told too, once; a window's is not.
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "console" : "window");
        ApplicationLogSink sink;
        ASSERT_TRUE(sink.file.open(disk + "/debug_log.txt"));
        // The entries are informational and the warning switch stays off, so this switch alone
        // decides whether the terminal is told. The text there leaves out the Debug Log window.
        sink.errorsToStandardError = console;
        ::testing::internal::CaptureStderr();
        for (const char* text : {"first\n", "second\n"}) logCallback(kLogInfo, text, &sink);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  console ? "WARNING: The log file " + disk +
                                "/debug_log.txt could not be written (No space left on device); later "
                                "entries may be missing from it.\n"
                          : "");
    }
}

}  // namespace
}  // namespace kestrix
