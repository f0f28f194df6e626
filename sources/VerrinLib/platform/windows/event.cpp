#include "sources/VerrinLib/platform/windows/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "platform/os/win_errors.h"

namespace Verrin::WinApi {

Event::Event() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_fd < 0) {
        Linux::setLastError(static_cast<uint32_t>(kxos::winErrorFromErrno(errno)));
        String message(u"Failed to create a system event: ");
        message << getLastErrorMessage();
        throw Exception(message);
    }
}

Event::~Event() { ::close(m_fd); }

void Event::signal() {
    const uint64_t one = 1;
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool Event::wait(const Optional<int64_t>& timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        timeoutMs && *timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(*timeoutMs) : Clock::now();
    for (;;) {
        // One read takes the whole count: the event is reset.
        uint64_t count = 0;
        if (::read(m_fd, &count, sizeof count) == sizeof count) return true;
        if (errno != EAGAIN && errno != EINTR) return false;
        int wait = -1;
        if (timeoutMs) {
            const int64_t left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
    }
}

}  // namespace Verrin::WinApi
