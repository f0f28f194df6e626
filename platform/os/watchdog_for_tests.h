// Tests: a test that may hang (a blocked open, a deadlock between threads) ends with a message
// naming what hung, instead of running into ctest's time-out.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kxos {

// Ends the process with "watchdog expired: <what>" and status 3 when it still lives after
// seconds. It owns SIGALRM while it lives, so one at a time.
class TestWatchdog {
public:
    TestWatchdog(unsigned seconds, const char* what) {
        s_what = what;
        std::signal(SIGALRM, [](int) {
            static const char kPrefix[] = "watchdog expired: ";
            (void)!::write(2, kPrefix, sizeof kPrefix - 1);
            (void)!::write(2, s_what, std::strlen(s_what));
            (void)!::write(2, "\n", 1);
            ::_exit(3);
        });
        ::alarm(seconds);
    }
    ~TestWatchdog() {
        ::alarm(0);
        std::signal(SIGALRM, SIG_DFL);
    }
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

private:
    static inline const char* s_what = "";
};

}  // namespace kxos
