// Bounded waits for the threaded tests: a test that waits on another thread fails with a
// message instead of hanging the run.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/os/wait_until_for_tests.h"

namespace Morvek::Networking {

// Ends the test process with a message when the test has not finished within seconds.
class TestWatchdog {
public:
    explicit TestWatchdog(unsigned seconds, const char* what) {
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

using kxos::waitUntil;

}  // namespace Morvek::Networking
