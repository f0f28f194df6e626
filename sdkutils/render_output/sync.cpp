/*
 * Releases add counts under the mutex and notify after unlocking, so a woken thread need not wait
 * for the releaser; acquirers sleep until a count is there.
 */
#include "sdkutils/render_output/sync.h"

namespace TsUtils {

bool CountingSemaphore::release(int32_t n) {
    if (n < 1) return false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_count + n > m_maximum) return false;
        m_count += n;
    }
    if (n == 1)
        m_cond.notify_one();
    else
        m_cond.notify_all();
    return true;
}

void CountingSemaphore::acquire() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_cond.wait(hold, [this] { return m_count > 0; });
    --m_count;
}

}  // namespace TsUtils
