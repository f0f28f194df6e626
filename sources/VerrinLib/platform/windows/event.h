// An unnamed auto-reset event: an eventfd, so that it can be waited for together with other
// descriptors (poll for POLLIN on descriptor()). Signals before a wait collapse into one.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi {

class VERRIN_API Event {
public:
    // Throws "Failed to create a system event: ..." when the system has no descriptor to give.
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void signal();
    // True when the event was set within the time-out (0 or less: a look; none: no limit); the
    // wait resets it, so one wait is released per run of signals.
    bool wait(const Optional<int64_t>& timeoutMs = {});
    // Readable while the event is set.
    int descriptor() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace Verrin::WinApi
