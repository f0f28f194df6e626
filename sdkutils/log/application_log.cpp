#include "sdkutils/log/application_log.h"

#include <locale.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os/text_escape.h"

namespace kestrix {

namespace {

bool isLevel(int level) {
    return level == kLogDev || level == kLogInfo || level == kLogWarning || level == kLogError;
}

// "hh:mm:ss.zzz"
constexpr size_t kStampLength = 12;
constexpr size_t kTagLength = 7;
constexpr std::string_view kBreak = "<br>";

// A base-255 digit stored so that it is never zero.
unsigned char storeDigit(unsigned d) { return static_cast<unsigned char>(d < 128 ? d + 128 : d - 127); }
unsigned loadDigit(unsigned char stored) {
    const int s = static_cast<signed char>(stored);
    return static_cast<unsigned>(s - (s > 0 ? 1 : 0) + 128);
}

void appendEscaped(std::string& html, std::string_view text) {
    kxos::appendEscaped(html, text, kxos::EscapeStyle::kMarkup);
}

// The display text as HTML: every line escaped, the "<br>" between lines kept. All lines of
// an entry begin with the same time stamp and tag, so a line ends only where "<br>" is
// followed by that prefix or ends the text; a "<br>" typed inside a message stays text.
void appendDisplayHtml(std::string& html, std::string_view display) {
    const size_t prefixLength = kStampLength + kTagLength;
    if (display.size() < prefixLength + kBreak.size() ||
        display.substr(display.size() - kBreak.size()) != kBreak) {
        appendEscaped(html, display);
        return;
    }
    std::string separator(kBreak);
    separator += display.substr(0, prefixLength);
    size_t pos = 0;
    for (;;) {
        size_t next = display.find(separator, pos + prefixLength);
        if (next == std::string_view::npos) {
            appendEscaped(html, display.substr(pos, display.size() - kBreak.size() - pos));
            html += kBreak;
            return;
        }
        appendEscaped(html, display.substr(pos, next - pos));
        html += kBreak;
        pos = next + kBreak.size();
    }
}

// Grows in 8 KiB steps, at least doubling.
void reserveFor(std::string& s, size_t extra) {
    const size_t need = s.size() + extra;
    if (need <= s.capacity()) return;
    size_t grown = std::max(need, s.capacity() * 2);
    s.reserve((grown + 8191) / 8192 * 8192);
}

std::u32string folded(std::string_view s);

bool shown(const ApplicationLog& log, int level, std::string_view display) {
    if ((log.levelMask & level) == 0) return false;
    if (log.filter.empty()) return true;
    if (log.foldedFrom != log.filter || log.foldedFilter.empty()) {
        log.foldedFilter = folded(log.filter);
        log.foldedFrom = log.filter;
    }
    return folded(display).find(log.foldedFilter) != std::u32string::npos;
}

void appendShown(ApplicationLog& log, int level, std::string_view display) {
    std::string& html = log.html;
    reserveFor(html, log.htmlPrefix.size() + 24 + log.htmlMiddle.size() + display.size() + 16 +
                         log.htmlSuffix.size());
    html += log.htmlPrefix;
    html += logLevelColor(level);
    html += log.htmlMiddle;
    appendDisplayHtml(html, display);
    html += log.htmlSuffix;
}

// Shows the entry whose first record is at offset, all its records or none: a long entry goes on
// in records that continue it, and the filter takes the entry as a whole, as for one of a single
// record. Returns the offset past the entry.
size_t showEntry(ApplicationLog& log, size_t offset) {
    const std::string_view records = log.records;
    int level = 0;
    std::string_view display;
    size_t end = offset;
    if (!readLogRecord(records, end, level, display)) return records.size();
    int count = 1;
    for (size_t next = end;;) {
        int nextLevel = 0;
        std::string_view nextDisplay;
        bool continues = false;
        if (!readLogRecord(records, next, nextLevel, nextDisplay, &continues) || !continues) break;
        end = next;
        ++count;
    }
    bool passes;
    if (count == 1 || log.filter.empty() || (log.levelMask & level) == 0) {
        passes = shown(log, level, display);
    } else {
        std::string whole;
        whole.reserve(end - offset);
        for (size_t at = offset; at < end && readLogRecord(records, at, level, display);) whole += display;
        passes = shown(log, level, whole);
    }
    if (!passes) return end;
    for (size_t at = offset; at < end && readLogRecord(records, at, level, display);)
        appendShown(log, level, display);
    return end;
}

void writeEntry(ApplicationLog& log, std::string_view text, LogFile& file, int level,
                const LogClockTime& time) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", time.hour, time.minute, time.second,
                  time.millisecond);
    const char* tag = logLevelTag(level);

    std::string line;
    line.reserve(kStampLength + kTagLength + text.size());
    line += stamp;
    line += tag;
    line += text;
    file.write(line.data(), line.size());

    // Every part before a line feed becomes one line of the display; what follows the last
    // line feed does not. What a record cannot hold goes on in the next record of the entry, and
    // a line longer than a record is shown as lines of the most a record holds, cut between
    // characters: the file has it whole.
    const std::string prefix = std::string(stamp) + tag;
    const size_t room = kMaxLogRecordText - prefix.size() - kBreak.size();
    const size_t start = log.records.size();
    std::string display;
    const auto endRecord = [&] {
        appendLogRecord(log.records, level, display, log.records.size() > start);
        display.clear();
    };
    for (size_t pos = 0;;) {
        const size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) break;
        std::string_view part = text.substr(pos, end - pos);
        do {
            const std::string_view displayLine = part.substr(0, kxos::utf8Prefix(part, room));
            if (!display.empty() &&
                display.size() + prefix.size() + displayLine.size() + kBreak.size() > kMaxLogRecordText)
                endRecord();
            display += prefix;
            display += displayLine;
            display += kBreak;
            part.remove_prefix(displayLine.size());
        } while (!part.empty());
        pos = end + 1;
    }
    endRecord();
    showEntry(log, start);
}

// Case folding with the C library's Unicode tables where the system has them, else ASCII.
locale_t foldingLocale() {
    static const locale_t locale = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

// Code points, folded; bytes that are no valid UTF-8 stand for themselves above the
// Unicode range.
std::u32string folded(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    const locale_t locale = foldingLocale();
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1f) : length == 3 ? (b & 0x0f) : (b & 0x07);
        bool valid = length > 0 && i + static_cast<size_t>(length) <= s.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            valid = (c & 0xc0) == 0x80;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (!valid) {
            out += static_cast<char32_t>(0x110000 + b);
            ++i;
            continue;
        }
        if (cp < 0x80)
            cp = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
        else if (locale)
            cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), locale));
        out += cp;
        i += static_cast<size_t>(length);
    }
    return out;
}

void writeToStandardError(const std::string& text) {
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

bool beginsWithWarning(std::string_view text) {
    constexpr std::string_view word = "warning";
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (kxos::asciiLower(text[i]) != word[i]) return false;
    return true;
}

// A warning's first copy on standard error; later copies, and texts past the limit, are counted.
void showWarning(ApplicationLogSink& sink, std::string_view text) {
    StandardErrorWarnings& w = sink.warnings;
    for (auto& [shown, copies] : w.shown)
        if (shown == text) {
            ++copies;
            return;
        }
    if (w.shown.size() >= kMaxStandardErrorWarnings) {
        if (w.pastLimit++ == 0)
            writeToStandardError("WARNING: more than " + std::to_string(kMaxStandardErrorWarnings) +
                                 " different warnings: the rest are only in the log file " +
                                 sink.file.path() + "\n");
        return;
    }
    w.shown.emplace_back(std::string(text), 0);
    // One write(2) per entry, as for errors.
    writeToStandardError(beginsWithWarning(text) ? std::string(text) : "WARNING: " + std::string(text));
}

}  // namespace

LogClockTime localClockTime() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    ::localtime_r(&now.tv_sec, &local);
    LogClockTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}

bool containsIgnoringCase(std::string_view text, std::string_view filter) {
    if (filter.empty()) return true;
    return folded(text).find(folded(filter)) != std::u32string::npos;
}

void appendLogRecord(std::string& records, int level, std::string_view displayText, bool continues) {
    if (displayText.size() > kMaxLogRecordText) displayText = displayText.substr(0, kMaxLogRecordText);
    const unsigned n = static_cast<unsigned>(displayText.size());
    reserveFor(records, 3 + n);
    records += static_cast<char>(continues ? level | kLogRecordContinues : level);
    records += static_cast<char>(storeDigit(n / 255));
    records += static_cast<char>(storeDigit(n % 255));
    records += displayText;
}

bool readLogRecord(std::string_view records, size_t& offset, int& level, std::string_view& displayText,
                   bool* continues) {
    if (offset + 3 > records.size()) return false;
    const size_t n = 255 * loadDigit(static_cast<unsigned char>(records[offset + 1])) +
                     loadDigit(static_cast<unsigned char>(records[offset + 2]));
    if (offset + 3 + n > records.size()) return false;
    const int stored = static_cast<unsigned char>(records[offset]);
    level = stored & ~kLogRecordContinues;
    if (continues) *continues = (stored & kLogRecordContinues) != 0;
    displayText = records.substr(offset + 3, n);
    offset += 3 + n;
    return true;
}

int writeLogLine(ApplicationLog& log, const char* text, LogFile& file, int level) {
    if (!isLevel(level)) return 0;
    const LogClockTime now = log.clock();
    const LogDate today{now.year, now.month, now.day};
    if (!(today == log.lastDate)) {
        log.lastDate = today;
        char dayLine[48];
        std::snprintf(dayLine, sizeof dayLine, "=== %02d/%02d/%04d ===\n", now.month, now.day, now.year);
        // The day line carries its own, possibly later, time stamp.
        writeEntry(log, dayLine, file, kLogInfo, log.clock());
    }
    writeEntry(log, text ? text : "", file, level, now);
    // Entries go on into memory, where the Debug Log window shows them; the file would end
    // short without a word.
    int error = 0;
    if (file.takeWriteFailure(error)) {
        const std::string note =
            "Warning: The log file " + file.path() + " could not be written (" + std::strerror(error) +
            "); later entries may be missing from it, the Debug Log window has them all.\n";
        writeEntry(log, note, file, kLogWarning, now);
        return error;
    }
    return 0;
}

void replayLogToDebugWindow(ApplicationLog& log) {
    log.html.clear();
    for (size_t offset = 0; offset < log.records.size();) offset = showEntry(log, offset);
    log.needsReplay = false;
}

void logCallback(int level, const char* text, void* userData) {
    auto* sink = static_cast<ApplicationLogSink*>(userData);
    std::unique_lock<std::shared_mutex> lock(sink->lock);
    // Each entry is one write(2): nothing waits in a buffer to be flushed.
    const int fileError = writeLogLine(sink->state, text, sink->file, level);
    // A console run has no Debug Log window to keep what the file missed: its user reads the
    // terminal, and a job's log cut short there would pass for whole.
    if (fileError != 0 && sink->errorsToStandardError)
        writeToStandardError("WARNING: The log file " + sink->file.path() + " could not be written (" +
                             std::strerror(fileError) + "); later entries may be missing from it.\n");
    if (LogOnlyScope::active()) return;
    if (level == kLogError && sink->errorsToStandardError && text && *text) {
        const size_t length = std::strlen(text);
        // One write(2) per entry, as for the file.
        (void)!::write(STDERR_FILENO, text, length);
    }
    if (level == kLogWarning && sink->warningsToStandardError && text && *text) showWarning(*sink, text);
}

LogHandler installApplicationLog(ApplicationLogSink& sink) {
    LogHandler handler;
    handler.callback = logCallback;
    handler.userData = &sink;
    return setLogHandler(handler);
}

void showWarningsOnStandardError(ApplicationLogSink& sink, bool on) {
    std::unique_lock<std::shared_mutex> lock(sink.lock);
    sink.warningsToStandardError = on;
}

void writeRepeatedWarnings(ApplicationLogSink& sink) {
    std::unique_lock<std::shared_mutex> lock(sink.lock);
    StandardErrorWarnings& w = sink.warnings;
    for (auto& [text, copies] : w.shown) {
        if (copies == 0) continue;
        writeToStandardError("WARNING: repeated " + std::to_string(copies) +
                             (copies == 1 ? " more time: " : " more times: ") + text);
        copies = 0;
    }
    if (w.pastLimit > 0)
        writeToStandardError("WARNING: " + std::to_string(w.pastLimit) +
                             (w.pastLimit == 1 ? " more warning is" : " more warnings are") +
                             " only in the log file " + sink.file.path() + "\n");
    w.pastLimit = 0;
}

void setLogLevelMask(ApplicationLogSink& sink, unsigned levelBits, bool on) {
    std::unique_lock<std::shared_mutex> lock(sink.lock);
    const uint16_t old = sink.state.levelMask;
    const uint16_t bits = static_cast<uint16_t>(levelBits);
    sink.state.levelMask = on ? static_cast<uint16_t>(old | bits) : static_cast<uint16_t>(old & ~bits);
    if (sink.state.levelMask != old) sink.state.needsReplay = true;
}

void setLogFilter(ApplicationLogSink& sink, std::string_view text) {
    std::unique_lock<std::shared_mutex> lock(sink.lock);
    if (sink.state.filter == text) return;
    sink.state.filter.assign(text);
    sink.state.needsReplay = true;
}

void clearLog(ApplicationLogSink& sink) {
    std::unique_lock<std::shared_mutex> lock(sink.lock);
    sink.state.html.clear();
    sink.state.records.clear();
    sink.state.needsReplay = true;
}

}  // namespace kestrix
