// A timing scope: when it ends it logs how long it lasted at the developer level, unless
// silent. The scene's per-frame services and the light code time their steps with it.
#pragma once

#include <cstdint>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"

namespace nebx {

class ScopedTimer {
public:
    explicit ScopedTimer(const char* name, bool silent = false) : m_name(name), m_silent(silent) {}
    ~ScopedTimer() {
        if (!m_silent) logDev("%s took %d milliseconds to execute.", m_name, int(m_timer.elapsed(1)));
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    TsUtils::HighResTimer m_timer;
    const char* m_name;
    bool m_silent;
};

}  // namespace nebx
