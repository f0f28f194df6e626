#include "sources/VerrinLib/platform/console_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Verrin {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Written into the pipe to end the handler's thread.
constexpr unsigned char kStop = 0;

// Made once and never destroyed: a signal may arrive while static objects are destroyed. The
// unload releases its contents in the load-time order instead.
struct ControlState {
    // Held around replacing and around calling, so that a replaced function is never released
    // while it runs; recursive, so that the handler may replace itself.
    std::recursive_mutex lock;
    Function<void(ConsoleSignal)> handler;
    bool installed = false;
    int pipe[2] = {-1, -1};
    std::thread thread;
};

ControlState& state() {
    static ControlState* made = new ControlState;
    return *made;
}

// The only thing done inside the signal: one byte into the pipe.
std::atomic<int> g_writeEnd{-1};
extern "C" void onSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = g_writeEnd.load();
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

void setActions(void (*action)(int)) {
    struct sigaction sa {};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signal : kSignals) sigaction(signal, &sa, nullptr);
}

void deliver(int signal) {
    ControlState& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.handler) {
        // Nobody answers it: the signal does what it does by default.
        setActions(SIG_DFL);
        ::raise(signal);
        return;
    }
    s.handler(signal == SIGINT ? ConsoleSignal::Interrupt : ConsoleSignal::Terminate);
}

// The thread owns the read end: it may end after the handler, on this thread, uninstalled it.
void readSignals(int readEnd) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(readEnd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStop) break;
        deliver(byte);
    }
    ::close(readEnd);
}

void install(ControlState& s) {
    if (::pipe2(s.pipe, O_CLOEXEC) != 0) return;
    const int readEnd = s.pipe[0];
    s.thread = std::thread([readEnd] { readSignals(readEnd); });
    g_writeEnd.store(s.pipe[1]);
    setActions(onSignal);
    s.installed = true;
}

// The caller holds the lock; the thread is ended outside it, as it may be waiting for it.
std::thread uninstall(ControlState& s) {
    setActions(SIG_DFL);
    g_writeEnd.store(-1);
    (void)!::write(s.pipe[1], &kStop, 1);
    s.installed = false;
    return std::move(s.thread);
}

void finish(std::thread thread, int writeEnd) {
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    if (writeEnd >= 0) ::close(writeEnd);
}

void replace(Function<void(ConsoleSignal)> handler) {
    ControlState& s = state();
    std::thread ending;
    int writeEnd = -1;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        s.handler = std::move(handler);
        if (!s.installed && s.handler) {
            install(s);
        } else if (s.installed && !s.handler) {
            ending = uninstall(s);
            writeEnd = s.pipe[1];
            s.pipe[0] = s.pipe[1] = -1;
        }
    }
    finish(std::move(ending), writeEnd);
}

}  // namespace

void setConsoleColor(ConsoleColor color) {
    const char* code = "0";
    switch (color) {
        case ConsoleColor::Default:
            code = "0";
            break;
        case ConsoleColor::Green:
            code = "32";
            break;
        case ConsoleColor::Yellow:
            code = "33";
            break;
        case ConsoleColor::Red:
            code = "31";
            break;
    }
    std::fprintf(stdout, "\x1b[0;%sm", code);
    std::fflush(stdout);
}

void setConsoleControlHandler(Function<void(ConsoleSignal)> handler) { replace(std::move(handler)); }

Optional<int32_t> getConsoleLineWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
    return static_cast<int32_t>(static_cast<int16_t>(size.ws_col));
}

namespace Detail {

void releaseConsoleControlHandler() { replace(Function<void(ConsoleSignal)>()); }

}  // namespace Detail

}  // namespace Verrin
