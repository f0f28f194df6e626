// The application's log: each entry becomes a time-stamped line in the log file and a packed
// record in memory, from which the Debug Log window shows the entries of chosen levels that
// contain a filter text, as HTML.
#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdkutils/log/log.h"
#include "sdkutils/log/log_file.h"

namespace kestrix {

// A local date and time to the millisecond.
struct LogClockTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The system's local date and time.
LogClockTime localClockTime();

struct LogDate {
    int year = 0, month = 0, day = 0;  // all 0: null, before the first entry
    bool operator==(const LogDate&) const = default;
};

// Records follow one another in `records`: a level byte, the display text's length as two
// base-255 digits (each stored so that no header byte is zero), then the display text. The
// display text holds, for every line of the entry, time stamp + tag + line + "<br>". An entry
// longer than a record holds goes on in records whose level byte carries kLogRecordContinues.
struct ApplicationLog {
    uint16_t levelMask = 15;  // levels the Debug Log window shows
    std::string records;
    std::string html;    // what the Debug Log window displays
    std::string filter;  // UTF-8; an entry is shown when it contains it, in any case
    // The filter folded once, for the filter text it was folded from.
    mutable std::string foldedFrom;
    mutable std::u32string foldedFilter;
    bool needsReplay = false;  // the mask or the filter changed, or the log was cleared
    LogDate lastDate;
    std::string htmlPrefix = "<span style='white-space: pre; color: ";
    std::string htmlMiddle = "'>";
    std::string htmlSuffix = "</span>";
    // Read for every entry; tests put their own clock here.
    std::function<LogClockTime()> clock = localClockTime;
};

// The longest display text a record can hold.
constexpr size_t kMaxLogRecordText = 65024;
// In a record's level byte: the record goes on with the entry of the record before it.
constexpr int kLogRecordContinues = 0x40;

// Formats and stores one entry of level 1, 2, 4 or 8 (others are dropped). The first entry
// of every local day is preceded by the day line "=== MM/dd/yyyy ===". The first entry the file
// fails to take since it was opened is followed by a warning naming the file; the return is then
// that failure's errno, else 0.
int writeLogLine(ApplicationLog& log, const char* text, LogFile& file, int level);

// Rebuilds `html` from `records` with the current mask and filter; clears needsReplay.
void replayLogToDebugWindow(ApplicationLog& log);

// Appends one record (a longer text is cut to kMaxLogRecordText); continues: it goes on with the
// entry of the record before it.
void appendLogRecord(std::string& records, int level, std::string_view displayText, bool continues = false);
// Reads the record at offset and moves offset past it; false at the end or at a record that
// runs past the end. continues, when given, receives whether it goes on with the entry before.
bool readLogRecord(std::string_view records, size_t& offset, int& level, std::string_view& displayText,
                   bool* continues = nullptr);

// Whether text contains filter regardless of case (an empty filter is in every text).
bool containsIgnoringCase(std::string_view text, std::string_view filter);

// The most different warning texts standard error shows; the rest are only in the log.
constexpr size_t kMaxStandardErrorWarnings = 100;

// The warnings a console run has shown on standard error: each text once, with the copies of it
// that came after, and the warnings past the limit.
struct StandardErrorWarnings {
    std::vector<std::pair<std::string, int64_t>> shown;  // the text and its copies not shown
    int64_t pastLimit = 0;
};

// The log members of the application object: the log read/write lock guarding the file and
// the state, and the sink that writes into them.
struct ApplicationLogSink {
    std::shared_mutex lock;
    LogFile file;
    ApplicationLog state;
    // Console runs: error entries also go to standard error, where scripts look for them.
    bool errorsToStandardError = false;
    // Console runs, once a scene loads: warnings too (an input dropped or damaged is told of
    // there), with "WARNING: " before a text that does not begin with the word; each text once,
    // and no more than kMaxStandardErrorWarnings texts, so that a damaged scene does not flood
    // the console. Set through showWarningsOnStandardError.
    bool warningsToStandardError = false;
    StandardErrorWarnings warnings;
};

// The sink; userData is the ApplicationLogSink. Takes the lock for writing.
void logCallback(int level, const char* text, void* userData);
// Installs logCallback for the sink as the process-wide handler; returns the previous one.
LogHandler installApplicationLog(ApplicationLogSink& sink);
// Switches warnings on standard error on or off; takes the lock.
void showWarningsOnStandardError(ApplicationLogSink& sink, bool on);
// Writes to standard error what it did not show of the warnings: "WARNING: repeated N more
// times: " and each text that came again, then "WARNING: N more warnings are only in the log
// file <path>" for those past the limit; the counts start again from zero. Takes the lock.
void writeRepeatedWarnings(ApplicationLogSink& sink);

// Sets (on) or clears the level bits in the mask; a change asks for a replay.
void setLogLevelMask(ApplicationLogSink& sink, unsigned levelBits, bool on);
// A filter differing from the current one (case counts here) is stored and asks for a replay.
void setLogFilter(ApplicationLogSink& sink, std::string_view text);
// Empties the records and the HTML and asks for a replay.
void clearLog(ApplicationLogSink& sink);

}  // namespace kestrix
