#include "src/app/interrupt_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace kestrix {

const char* signalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

namespace {

// A hangup (the terminal closed) too, unless it was ignored from the start (nohup).
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(std::size(kSignals));
int g_writeEnd = -1;
int g_readEnd = -1;
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};

volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_senderPid = 0;
volatile sig_atomic_t g_senderCode = 0;
// The parent when the handlers were put in place (the console wrapper, for a console run).
volatile sig_atomic_t g_parentPid = 0;

// Only async-signal-safe calls here. A group signal (a terminal's, timeout's) reaches this
// program and the console wrapper, which passes its copy on: a second signal from another
// sender is that same request. The same sender asking again ends the program at once, but for
// the wrapper's death signal, which names the wrapper that passed the first one on: it tells
// of the wrapper's end, and the tidy-up under way goes on.
void onInterrupt(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    const int pid = info ? info->si_pid : 0;
    const int code = info ? info->si_code : 0;
    if (g_pending) {
        const bool parentGone = pid == g_parentPid && ::getppid() != pid;
        if (pid == g_senderPid && code == g_senderCode && !parentGone) {
            ::signal(sig, SIG_DFL);
            ::raise(sig);  // delivered once the handler returns
        }
        errno = saved;
        return;
    }
    g_pending = 1;
    g_senderPid = pid;
    g_senderCode = code;
    const unsigned char number = static_cast<unsigned char>(sig);
    if (g_writeEnd >= 0) (void)!::write(g_writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

InterruptSignals::InterruptSignals(std::function<bool(int)> cleanup) : m_cleanup(std::move(cleanup)) {
    if (g_readEnd >= 0) return;  // one at a time
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_pending = 0;
    g_parentPid = ::getppid();
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onSignal(); });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int i = 0; i < kSignalCount; ++i) {
        g_installed[i] = ::sigaction(kSignals[i], nullptr, &g_previous[i]) == 0 &&
                         !(kSignals[i] == SIGHUP && g_previous[i].sa_handler == SIG_IGN);
        if (g_installed[i]) ::sigaction(kSignals[i], &action, nullptr);
    }
}

InterruptSignals::~InterruptSignals() {
    if (!m_notifier) return;
    // A program ending its own way at a signal keeps the handler until the process ends: its
    // teardown comes after this, and another sender's copy of the same request (the shell's
    // hangup after the terminal's, a session's SIGHUP after its SIGTERM) must not cut it short.
    // The pending signal keeps the handler off the pipe; the same sender still ends it at once.
    if (!m_endingOwnWay)
        for (int i = 0; i < kSignalCount; ++i)
            if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    const int writeEnd = g_writeEnd, readEnd = g_readEnd;
    g_writeEnd = g_readEnd = -1;
    ::close(writeEnd);
    ::close(readEnd);
    if (!m_endingOwnWay) g_pending = 0;
}

void InterruptSignals::onSignal() {
    unsigned char number = 0;
    if (::read(g_readEnd, &number, 1) != 1) return;
    const int sig = number;
    // The same sender signalling again still ends the program at once (g_pending stays set).
    if (m_cleanup && m_cleanup(sig)) {
        m_endingOwnWay = true;
        return;
    }
    // Ended by the signal itself, so that the parent (a shell, the console wrapper) sees why.
    ::signal(sig, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

}  // namespace kestrix
