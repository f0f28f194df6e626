// Diagnostics and small utilities of the networking library.
#include <dirent.h>
#include <evhtp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/debug_output.h"
#include "platform/os/stack_trace.h"
#include "platform/os/text_format.h"
#include "platform/os/tick_count.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/string_format.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {

namespace {

// Trace texts are formatted into fixed buffers of this many characters plus the terminator.
constexpr int kTraceLimit = 16382;
constexpr unsigned kInitialFlags = Debug::kClientPrints | Debug::kServerPrints;

enum class TraceKind { Raw, Client, Server, Thread, Libevhtp };

// Plain words in effect: read without the lock, set at set-up time.
std::atomic<unsigned> g_traceFlags{kInitialFlags};
std::atomic<long long> g_mainThread{-1};
std::atomic<bool> g_firstOutput{true};
bool g_atLineStart = true;  // under the trace lock

std::mutex& traceLock() {
    static std::mutex lock;
    return lock;
}

void writeTraceOutput(TraceKind kind, const char* text) {
    if (g_firstOutput.exchange(false)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    const long long mainThread = g_mainThread.load(std::memory_order_relaxed);
    if (mainThread != -1) {
        const unsigned flags = g_traceFlags.load(std::memory_order_relaxed);
        const bool onMain = static_cast<long long>(Debug::currentThreadId()) == mainThread;
        if ((flags & Debug::kMainThreadOnly) ? !onMain : (flags & Debug::kOtherThreadsOnly) && onMain) return;
    }
    std::lock_guard<std::mutex> lock(traceLock());
    size_t length = strnlen(text, kTraceLimit);
    if (kind != TraceKind::Raw) {
        if (length && text[0] == '\n') {
            std::fputc('\n', stdout);
            ++text;
            --length;
            g_atLineStart = true;
        }
        if (kind == TraceKind::Libevhtp) {
            std::fputs("(libevhtp) ", stdout);
        } else if (g_atLineStart && length) {
            if (kind == TraceKind::Client) {
                std::fputs("#C# ", stdout);
            } else if (kind == TraceKind::Server) {
                std::fputs("#S# ", stdout);
            } else {
                std::fprintf(stdout, "{%llx} ", static_cast<unsigned long long>(Debug::currentThreadId()));
            }
        }
    }
    std::fwrite(text, 1, length, stdout);
    if (length) g_atLineStart = text[length - 1] == '\n';
    std::fflush(stdout);
}

void formatAndWrite(TraceKind kind, const char* fmt, va_list args) {
    if (!fmt) return;
    char text[kTraceLimit + 2];
    TsUtils::formatStringV(text, kTraceLimit + 1, fmt, args);
    writeTraceOutput(kind, text);
}

// Stack captures: the symbol state and the lock that serialises them.
std::mutex g_stackLock;
int g_symbolState = 0;  // 0 not tried, 1 symbols, -1 none
bool g_symbolStartFails = false;

// Frames one capture takes at most.
constexpr int kMaxFrames = 32767;

void (*g_busyWaitSleep)(int) = nullptr;
bool (*g_refuseRemove)(const char*) = nullptr;

void sleepMs(int ms) {
    if (g_busyWaitSleep) {
        g_busyWaitSleep(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void printLine(const char* text, bool newline) {
    std::fputs(text, stdout);
    if (newline) std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

// Debug

void Debug::changeFlags(unsigned set, unsigned clear) {
    g_traceFlags.store((g_traceFlags.load(std::memory_order_relaxed) | set) & ~clear,
                       std::memory_order_relaxed);
}

unsigned Debug::getFlags() { return g_traceFlags.load(std::memory_order_relaxed); }

mvbool Debug::wantTrace(unsigned mask) { return (getFlags() & mask) != 0; }

void Debug::setMainThread(unsigned long threadId) {
    g_mainThread.store(static_cast<long long>(threadId), std::memory_order_relaxed);
}

unsigned long Debug::currentThreadId() { return static_cast<unsigned long>(::gettid()); }

void Debug::printClient(const char* fmt, ...) {
    if (!wantTrace(kClientPrints)) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(TraceKind::Client, fmt, args);
    va_end(args);
}

void Debug::printServer(const char* fmt, ...) {
    if (!wantTrace(kServerPrints)) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(TraceKind::Server, fmt, args);
    va_end(args);
}

void Debug::traceIt(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatAndWrite(TraceKind::Thread, fmt, args);
    va_end(args);
}

void Debug::traceString(const char* text) {
    if (text && *text) writeTraceOutput(TraceKind::Raw, text);
}

void Debug::traceMemDump(const void* address, unsigned bytes, const char* fmt, ...) {
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        formatAndWrite(TraceKind::Thread, fmt, args);
        va_end(args);
    }
    char line[32 * 4 + 128];
    if (!address) {
        TsUtils::formatString(line, sizeof line, "addr=!NULL! bytes=%d", static_cast<int>(bytes));
        writeTraceOutput(TraceKind::Raw, line);
        return;
    }
    const auto* p = static_cast<const unsigned char*>(address);
    int used =
        TsUtils::formatString(line, sizeof line, "addr=%p bytes=%d: ", address, static_cast<int>(bytes));
    if (used < 0) used = static_cast<int>(std::strlen(line));
    unsigned inLine = 0, lineBytes = 8;
    bool lineEnded = false;
    for (unsigned i = 0; i < bytes; ++i) {
        used += std::snprintf(line + used, sizeof line - used, "%02x ", p[i]);
        // A blank more where a group of four counted from the end begins.
        if ((bytes - i) % 4 == 0) line[used++] = ' ';
        line[used] = '\0';
        lineEnded = ++inLine == lineBytes;
        if (lineEnded) {
            line[used++] = '\n';
            line[used] = '\0';
            writeTraceOutput(TraceKind::Raw, line);
            used = 0;
            inLine = 0;
            lineBytes = 32;
        }
    }
    if (!lineEnded) {
        line[used++] = '\n';
        line[used] = '\0';
        writeTraceOutput(TraceKind::Raw, line);
    }
}

void Debug::printTimestamp(const char* text) {
    const PreciseTime now = getPreciseTime();
    char line[kTraceLimit + 2];
    TsUtils::formatString(line, kTraceLimit + 1, "%s timestamp %d.%02d\n", text ? text : "",
                          static_cast<int>(now.seconds), static_cast<int>(now.nanoseconds / 10000000));
    writeTraceOutput(TraceKind::Raw, line);
}

__attribute__((noinline)) void Debug::captureStackTrace(DebugCapturedStack& out) {
    try {
        std::lock_guard<std::mutex> lock(g_stackLock);
        if (g_symbolState == 0) {
            if (kxos::debuggerAttached()) {
                g_symbolState = -1;
            } else if (g_symbolStartFails) {
                out.lines.setCount(1, true);
                out.lines[0] = crtString("(SymInitialize failed)");
                writeTraceOutput(TraceKind::Raw, "Oopsie\n");
                g_symbolState = -1;
                return;
            } else {
                g_symbolState = 1;
            }
        }
        std::vector<void*> frames(kMaxFrames);
        const int count = kxos::captureStackFrames(frames.data(), kMaxFrames, 1);
        if (count <= 0) return;
        out.lines.setCount(0);
        out.lines.setCount(count, true);
        char text[640];
        for (int i = 0; i < count; ++i) {
            size_t n;
            if (g_symbolState == 1) {
                n = kxos::formatStackLine(text, sizeof text, i, frames[static_cast<size_t>(i)], true);
            } else {
                // Without symbols nothing is looked up.
                int w = TsUtils::formatString(text, sizeof text, "[%d] (0x%llX) : (unresolved)", i,
                                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(
                                                  frames[static_cast<size_t>(i)])));
                n = w < 0 ? std::strlen(text) : static_cast<size_t>(w);
            }
            out.lines[i] = crtString(text, n);
        }
    } catch (...) {
        // A capture that cannot allocate leaves what it has.
    }
}

void Debug::printStackTrace(DebugCapturedStack* stack) {
    DebugCapturedStack now;
    if (!stack) {
        captureStackTrace(now);
        stack = &now;
    }
    for (const TsUtils::CharString& line : stack->lines) traceIt("  [%s]\n", line.c_str());
}

int libeventDebugTraceWanted() { return Debug::wantTrace(Debug::kLibeventDebug) ? -1 : 0; }

void evhtpLogHook(const char* level, const char* fmt, ...) {
    if (level && std::strcmp(level, "DEBUG") == 0) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(TraceKind::Libevhtp, fmt, args);
    va_end(args);
}

void resetTraceStateForTesting() {
    std::lock_guard<std::mutex> lock(traceLock());
    g_traceFlags.store(kInitialFlags);
    g_mainThread.store(-1);
    g_atLineStart = true;
}

void setSymbolStartFailsForTesting(bool fails) {
    std::lock_guard<std::mutex> lock(g_stackLock);
    g_symbolStartFails = fails;
    g_symbolState = 0;
}

// Perf. Its lines are formatted whole: a long counter name must not cut off its figures.

Perf::Counter::~Counter() = default;

void Perf::EventCount::printToConsole(const char* name, mvbool newline) const {
    char shortText[1024];
    std::string longText;
    printLine(kxos::formatWhole(shortText, sizeof shortText, longText, "%s [occurred %u times]",
                                name ? name : "eventcount", count)
                  .data(),
              newline);
}

void Perf::MinMaxInt::add(int32_t value) {
    if (empty) {
        min = max = value;
        empty = false;
        return;
    }
    min = std::min(min, value);
    max = std::max(max, value);
}

void Perf::MinMaxInt::printToConsole(const char* name, mvbool newline) const {
    char shortText[1024];
    std::string longText;
    printLine(kxos::formatWhole(shortText, sizeof shortText, longText, "%s [min %d max %d]",
                                name ? name : "minmaxint", empty ? -1 : min, empty ? -1 : max)
                  .data(),
              newline);
}

void Perf::TimeElapsed::printToConsole(const char* name, mvbool newline) const {
    char shortText[1024];
    std::string longText;
    printLine(kxos::formatWhole(shortText, sizeof shortText, longText,
                                "%s [max %03u min %03u avg %03u ms (%d samples)]", name ? name : "timer", max,
                                min, samples ? total / samples : 0u, static_cast<int>(samples))
                  .data(),
              newline);
}

Perf::TimeElapsed::Measurement* Perf::TimeElapsed::Measurement::newArray(TimeElapsed& stats, bool start,
                                                                         int count) {
    if (count <= 0) return nullptr;
    auto* all = static_cast<Measurement*>(std::malloc(sizeof(Measurement) * static_cast<size_t>(count)));
    if (!all) return nullptr;
    for (int i = 0; i < count; ++i) {
        new (&all[i]) Measurement(stats);
        if (start) all[i].start();
    }
    return all;
}

void Perf::TimeElapsed::Measurement::freeArray(Measurement* measurements) { std::free(measurements); }

void Perf::TimeElapsed::Measurement::start() {
    m_startTick = kxos::tickCountMs();
    m_running = 1;
}

void Perf::TimeElapsed::Measurement::stop() {
    if (!m_running) return;
    m_running = 0;
    const uint32_t elapsed = kxos::tickCountMs() - m_startTick;
    TimeElapsed& s = *m_stats;
    if (s.samples == 0) {
        s.min = s.max = elapsed;
    } else {
        s.min = std::min(s.min, elapsed);
        s.max = std::max(s.max, elapsed);
    }
    s.total += elapsed;
    ++s.samples;
}

void Perf::TimeElapsed::Measurement::printToConsole(const char* name, bool newline) {
    char shortText[1024];
    std::string longText;
    printLine(kxos::formatWhole(shortText, sizeof shortText, longText, "%s [elapsed %03u ms]",
                                name ? name : "timer", kxos::tickCountMs() - m_startTick)
                  .data(),
              newline);
}

// NThreadRWLock

NThreadRWLock::NThreadRWLock() { m_lock.initialize(); }

NThreadRWLock::~NThreadRWLock() { m_lock.destroy(); }

mvbool NThreadRWLock::tryGetLock(mvbool exclusive, int slot) {
    const unsigned index = static_cast<unsigned>(slot) & 31u;
    const uint32_t bit = 1u << index;
    m_lock.enter();
    bool taken = false;
    if (m_holders == 0) {
        m_holders = bit | (exclusive ? kExclusive : 0u);
        taken = true;
    } else if (!exclusive && index != 31 && !(m_holders & kExclusive)) {
        m_holders |= bit;
        taken = true;
    }
    m_lock.leave();
    return taken;
}

void NThreadRWLock::release(int slot) {
    const uint32_t bit = 1u << (static_cast<unsigned>(slot) & 31u);
    m_lock.enter();
    m_holders &= ~(bit | kExclusive);
    m_lock.leave();
}

// MiscUtils

namespace {

template <typename T, typename Parse>
mvbool numberFromString(T& out, const char* text, Parse parse) {
    if (!text || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const T value = parse(text, &end, 10);
    out = value;
    return errno != ERANGE && *end == '\0';
}

}  // namespace

mvbool MiscUtils::int64FromString(int64_t& out, const char* text) {
    return numberFromString<int64_t>(out, text,
                                     [](const char* t, char** e, int b) { return std::strtoll(t, e, b); });
}

mvbool MiscUtils::uint64FromString(uint64_t& out, const char* text) {
    return numberFromString<uint64_t>(out, text,
                                      [](const char* t, char** e, int b) { return std::strtoull(t, e, b); });
}

mvbool MiscUtils::pathIsAbsolute(const char* path) {
    if (!path) return false;
    // The long-path prefix, in either spelling.
    if ((path[0] == '\\' || path[0] == '/') && path[1] == path[0] && path[2] == '?' && path[3] == path[0]) {
        path += 4;
    }
    if (TsUtils::isPathSeparator(path[0])) return true;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && TsUtils::isPathSeparator(path[2]);
}

TsUtils::CharString MiscUtils::pathToNativeForm(const char* path) {
    TsUtils::CharString native = crtString(path);
    if (char* p = native.detach()) {
        for (; *p; ++p) {
            if (*p == '\\') *p = '/';
        }
    }
    return native;
}

namespace {

// Longest directory path the erase walks into, its final '/' included.
constexpr size_t kDirectoryLimit = 259;

// Removes the entry name of the directory dirFd; path is its full path, for the test hook.
bool removeEntry(int dirFd, const char* name, const std::string& path, bool directory) {
    if (g_refuseRemove && g_refuseRemove(path.c_str())) return false;
    return ::unlinkat(dirFd, name, directory ? AT_REMOVEDIR : 0) == 0;
}

// Empties the open directory dirFd (taken over and closed), whose path, ending in '/', is
// directory; the paths it could not remove go to failures. The walk works on names relative to
// open directories: a link is removed itself and never followed out of the tree, and a
// backslash in a name stays part of the name. A directory whose path would pass the limit is
// one failure and is not entered: cutting its path could name another directory.
void eraseSubdirectoryTree(int dirFd, const std::string& directory, std::vector<std::string>& failures) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        const std::string path = directory + name;
        struct stat st;
        const bool isDirectory =
            ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        if (!isDirectory) {
            if (!removeEntry(fd, name.c_str(), path, false)) failures.push_back(path);
            continue;
        }
        if (path.size() + 1 > kDirectoryLimit) {
            failures.push_back(path);
            continue;
        }
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) eraseSubdirectoryTree(child, path + "/", failures);
        if (!removeEntry(fd, name.c_str(), path, true)) failures.push_back(path);
    }
    ::closedir(dir);
}

}  // namespace

mvbool MiscUtils::eraseSubdirectoryContents(Err& err, const char* path) {
    if (err.isError()) return false;
    if (!path || !*path) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "path cannot be empty");
    try {
        std::vector<std::string> failures;
        // The caller's path may use either separator; the names below it are taken as they are.
        std::string root = TsUtils::normalizePath(path).c_str();
        if (root.empty() || root.back() != '/') root += '/';
        if (root.size() > kDirectoryLimit) {
            failures.push_back(root);
        } else {
            // A directory that cannot be opened has nothing to erase.
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) eraseSubdirectoryTree(fd, root, failures);
        }
        if (!failures.empty()) {
            return MV_SET_ERROR(err, ErrCode::kFileFailed, "Could not erase %d items under %s",
                                static_cast<int>(failures.size()), path);
        }
        return true;
    } catch (...) {
        return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "out of memory erasing under %s", path);
    }
}

void setRemoveFaultForTesting(bool (*refuse)(const char* path)) { g_refuseRemove = refuse; }

// Free functions

TsUtils::CharString unescapeString(const char* text) {
    if (!text || !*text) return TsUtils::CharString();
    const size_t length = std::strlen(text);
    // Short texts decode on the stack.
    unsigned char local[128];
    unsigned char* buffer =
        length < sizeof local ? local : static_cast<unsigned char*>(std::malloc(length + 1));
    if (!buffer) return TsUtils::CharString();
    std::memset(buffer, 0, length + 1);
    unsigned char* out = buffer;
    evhtp_unescape_string(&out, reinterpret_cast<unsigned char*>(const_cast<char*>(text)), length);
    TsUtils::CharString result = crtString(reinterpret_cast<const char*>(buffer));
    if (buffer != local) std::free(buffer);
    return result;
}

void busyWaitInternal(int iteration, unsigned spinLimit) {
    const long long limit = spinLimit;
    if (iteration < limit) {
        __builtin_ia32_pause();
    } else if (iteration <= limit + 4) {
        sleepMs(1);
    } else {
        sleepMs(static_cast<int>(std::min<long long>(iteration - limit - 4, 40)));
    }
}

void setBusyWaitSleepForTesting(void (*sleep)(int ms)) { g_busyWaitSleep = sleep; }

bool isDirectory(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

char* dupString(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

const char* dupStringN(char** slot, const char* text, int n) {
    std::free(*slot);
    *slot = nullptr;
    if (!text) return nullptr;
    const size_t length = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    *slot = copy;
    return copy;
}

}  // namespace Morvek::Networking
