// Bounded waits for the threaded tests: a test that waits on another thread fails with a
// message instead of hanging the run.
#pragma once

#include "platform/os/wait_until_for_tests.h"
#include "platform/os/watchdog_for_tests.h"

namespace Morvek::Networking {

// Ends the test process with a message when the test has not finished within seconds.
using kxos::TestWatchdog;
using kxos::waitUntil;

}  // namespace Morvek::Networking
