#include "platform/os/crash_handler.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/safe_open.h"
#include "platform/os/stack_trace.h"

namespace kxos {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

char g_dumpPath[4096];
char g_buildText[2048];
std::atomic<int> g_dumpGuard{0};
std::atomic<int> g_dumpWritten{0};

// The guarded thread and where its guard resumes; written by that thread only.
std::atomic<pid_t> g_guardThread{0};
sigjmp_buf* volatile g_guardJump = nullptr;

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Async-signal-safe output: a fixed buffer flushed with write(2).
class SafeWriter {
public:
    explicit SafeWriter(int fd) : m_fd(fd) {}
    ~SafeWriter() { flush(); }
    SafeWriter& text(const char* s) {
        while (s && *s) put(*s++);
        return *this;
    }
    SafeWriter& number(long long v) {
        char digits[24];
        int n = 0;
        unsigned long long u =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do digits[n++] = static_cast<char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (v < 0) put('-');
        while (n > 0) put(digits[--n]);
        return *this;
    }
    SafeWriter& hex(uintptr_t v) {
        text("0x");
        for (int shift = static_cast<int>(sizeof v * 8) - 4; shift >= 0; shift -= 4)
            put("0123456789abcdef"[(v >> shift) & 0xf]);
        return *this;
    }
    void flush() {
        if (!writeAllBytes(m_fd, m_buffer, m_used)) m_failed = true;
        m_used = 0;
    }
    // Whether everything so far reached the file.
    bool written() {
        flush();
        return !m_failed;
    }

private:
    void put(char c) {
        if (m_used == sizeof m_buffer) flush();
        m_buffer[m_used++] = c;
    }
    int m_fd;
    size_t m_used = 0;
    bool m_failed = false;
    char m_buffer[512];
};

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void copyFile(const char* from, int to) {
    int fd = ::open(from, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    readAllBytes(
        fd,
        [](void* context, const char* data, size_t size) {
            return writeAllBytes(*static_cast<const int*>(context), data, size);
        },
        &to);
    ::close(fd);
}

void writeDump(int sig, const siginfo_t* info) {
    if (g_dumpGuard.exchange(1) != 0) return;
    SafeWriter(STDOUT_FILENO).text("Writing crash dump to \"").text(g_dumpPath).text("\"\n");
    int fd = openPrivateFileForWriting(g_dumpPath, true);
    if (fd < 0) return;
    bool headed = false;
    {
        SafeWriter out(fd);
        out.text("Kestrix crash report\n");
        out.text("signal: ").number(sig).text(" (").text(signalName(sig)).text(")\n");
        out.text("code: ").number(info ? info->si_code : 0).text("\n");
        out.text("address: ").hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).text("\n");
        out.text("process: ").number(::getpid()).text("\n");
        out.text("thread: ").number(currentThreadId()).text("\n");
        out.text("build: ").text(g_buildText).text("\n");
        out.text("backtrace:\n");
        headed = out.written();
    }
    // A full disk takes the file but not its text: an empty dump is no dump, and the message
    // must not send the user to it.
    if (!headed) {
        ::close(fd);
        ::unlink(g_dumpPath);
        return;
    }
    g_dumpWritten.store(1);
    void* frames[64];
    const int count = captureStackFrames(frames, 64, 0);
    writeStackLines(fd, frames, count);
    SafeWriter(fd).text("memory map:\n");
    copyFile("/proc/self/maps", fd);
    ::fsync(fd);
    ::close(fd);
}

void onCrashSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    writeDump(sig, info);
    if (g_guardJump && g_guardThread.load() == currentThreadId()) siglongjmp(*g_guardJump, sig);
    // Unguarded: the default action ends the process with this signal. A fault repeats when
    // the handler returns; a sent signal is raised again here.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

void copyBounded(char* to, size_t size, const char* from) {
    size_t n = from ? std::strlen(from) : 0;
    if (n >= size) n = size - 1;
    std::memcpy(to, from ? from : "", n);
    to[n] = '\0';
}

bool installOnce() {
    // backtrace() loads its unwinder on first use, which is not safe inside the handler.
    warmStackCapture();
    // Room to run the handler when the stack itself overflowed.
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        const size_t size = 256 * 1024;
        stack_t alt;
        alt.ss_sp = std::malloc(size);
        alt.ss_size = size;
        alt.ss_flags = 0;
        if (alt.ss_sp) ::sigaltstack(&alt, nullptr);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        if (::sigaction(sig, &action, nullptr) != 0) return false;
    return true;
}

}  // namespace

bool installCrashHandler(const char* dumpPath, const char* buildText) {
    static std::mutex mutex;
    static bool installed = false;
    std::lock_guard<std::mutex> lock(mutex);
    copyBounded(g_dumpPath, sizeof g_dumpPath, dumpPath);
    copyBounded(g_buildText, sizeof g_buildText, buildText);
    if (!installed) installed = installOnce();
    return installed;
}

const char* crashDumpPath() { return g_dumpPath; }

bool crashDumpAttempted() { return g_dumpGuard.load() != 0; }

bool crashDumpWritten() { return g_dumpWritten.load() != 0; }

int runCrashGuarded(void (*body)(void*), void* userData) {
    const pid_t self = currentThreadId();
    pid_t expected = 0;
    const bool nested = g_guardThread.load() == self;
    if (!nested && !g_guardThread.compare_exchange_strong(expected, self)) {
        body(userData);
        return 0;
    }
    sigjmp_buf jump;
    sigjmp_buf* const outer = g_guardJump;
    int sig = sigsetjmp(jump, 1);
    if (sig == 0) {
        g_guardJump = &jump;
        body(userData);
    }
    g_guardJump = outer;
    if (!nested) g_guardThread.store(0);
    return sig;
}

}  // namespace kxos
