/*
 * Runs a worker thread that watches free memory and calls a function while it is low, and averages
 * the processors' current frequency. start() launches the worker on the run() loop of the state
 * object; stop() sets a flag, wakes the thread and joins it, and the destructor does this before
 * it deletes the state. Tests replace the memory state and the processor folder through shared
 * values, each with its own mutex. CpuSpeedMonitor takes no lock around its sum and count, so
 * threads sharing one must bring their own.
 */
#include "sources/VerrinLib/platform/system_monitors.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace Verrin {

namespace {

struct MemoryOverride {
    std::mutex lock;
    bool active = false;
    bool low = false;
    bool available = true;
};

MemoryOverride& memoryOverride() {
    static MemoryOverride made;
    return made;
}

// Woken when the injected state changes, so that tests need not wait for the next look.
std::condition_variable_any& stateChanged() {
    // The _any form lets several checkers wait at once, each with the mutex of its own state; a
    // plain condition_variable wants one mutex for its concurrent waiters.
    static std::condition_variable_any made;
    return made;
}

// Kibibytes of a /proc/meminfo line, or -1.
bool readMeminfo(int64_t& totalKib, int64_t& availableKib) {
    std::ifstream in("/proc/meminfo");
    totalKib = availableKib = -1;
    std::string key;
    int64_t value = 0;
    std::string unit;
    // Reading ends at the first line not shaped as key, number and unit, such as a HugePages
    // count; MemTotal and MemAvailable stand above those.
    while (in >> key >> value >> unit) {
        if (key == "MemTotal:") totalKib = value;
        if (key == "MemAvailable:") availableKib = value;
    }
    return totalKib > 0 && availableKib >= 0;
}

// Whether the memory state can be told at all (the notification exists).
bool memoryStateKnown() {
    MemoryOverride& o = memoryOverride();
    {
        std::lock_guard<std::mutex> hold(o.lock);
        if (o.active) return o.available;
    }
    int64_t total = 0, available = 0;
    return readMeminfo(total, available);
}

bool memoryLow() {
    MemoryOverride& o = memoryOverride();
    {
        std::lock_guard<std::mutex> hold(o.lock);
        if (o.active) return o.available && o.low;
    }
    int64_t total = 0, available = 0;
    if (!readMeminfo(total, available)) return false;
    // In KiB: 16 GiB give 16777216 / 32 = 524288, or 512 MiB. For 1 GiB the quotient is 32768, so
    // the floor of 65536 applies.
    const int64_t threshold = total / 32 > 65536 ? total / 32 : 65536;
    return available < threshold;
}

constexpr auto kLookInterval = std::chrono::seconds(1);

std::mutex g_cpuFolderLock;
std::string g_cpuFolder = "/sys/devices/system/cpu";

}  // namespace

// ---- low memory

struct LowSystemMemoryChecker::State {
    explicit State(int64_t intervalMs) : intervalMs(intervalMs) {}
    const int64_t intervalMs;
    std::mutex lock;
    bool stopRequested = false;
    void (*callback)() = nullptr;
    std::thread worker;

    // Clamped: the clock's arithmetic must not overflow.
    std::chrono::milliseconds pause() const {
        constexpr int64_t kYear = int64_t(365) * 24 * 3600 * 1000;
        return std::chrono::milliseconds(intervalMs <= 0 ? 0 : intervalMs > kYear ? kYear : intervalMs);
    }

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopRequested) {
            // Waits for low memory or the stop, looking again once a second.
            while (!stopRequested && !memoryLow()) stateChanged().wait_for(hold, kLookInterval);
            if (stopRequested) return;
            void (*const call)() = callback;
            // Released so that stop() can set its flag while the function runs; the join then
            // waits for the function to return.
            hold.unlock();
            call();
            hold.lock();
            // The pause after a call, which the stop ends early.
            stateChanged().wait_for(hold, pause(), [this] { return stopRequested; });
        }
    }
};

LowSystemMemoryChecker::LowSystemMemoryChecker(int64_t intervalMs) : m_state(new State(intervalMs)) {}

LowSystemMemoryChecker::~LowSystemMemoryChecker() {
    stop();
    delete m_state;
}

void LowSystemMemoryChecker::start(void (*const& callback)()) {
    stop();
    // Written without the lock: stop() has joined any earlier worker, and the new thread starts
    // after this.
    m_state->callback = callback;
    // Without a memory state to watch, a worker would call the function every interval.
    if (!callback || !memoryStateKnown()) return;
    m_state->worker = std::thread([state = m_state] { state->run(); });
}

// Must not be called from the callback on the same checker: the worker would be joining itself.
void LowSystemMemoryChecker::stop() {
    if (!m_state->worker.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->stopRequested = true;
    }
    stateChanged().notify_all();
    m_state->worker.join();
    // Cleared once the thread is gone; otherwise the worker of a later start() would end at once.
    m_state->stopRequested = false;
}

bool LowSystemMemoryChecker::isRunning() const { return m_state->worker.joinable(); }

// ---- processor speed

CpuSpeedSampler::CpuSpeedSampler() = default;
CpuSpeedSampler::~CpuSpeedSampler() = default;

double CpuSpeedSampler::getCurrent() {
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(g_cpuFolderLock);
        folder = g_cpuFolder;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    double sumKhz = 0;
    int count = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Accepts cpu0 or cpu12 and passes over entries such as cpufreq and cpuidle.
        if (std::strncmp(name, "cpu", 3) != 0 || name[3] < '0' || name[3] > '9') continue;
        std::ifstream in(folder + "/" + name + "/cpufreq/scaling_cur_freq");
        double khz = 0;
        if (in >> khz && khz > 0) {
            sumKhz += khz;
            ++count;
        }
    }
    ::closedir(dir);
    // cpufreq reports kHz: 2000000 and 3000000 have the mean 2500000, which is 2500 MHz.
    // Processors without a reading do not lower the mean.
    return count > 0 ? sumKhz / count / 1000.0 : 0;
}

CpuSpeedMonitor::CpuSpeedMonitor(int64_t intervalMs) : m_timer(intervalMs, Timer::Flag::StartExpired) {}

void CpuSpeedMonitor::update() {
    if (!m_timer.check()) return;
    const double sample = m_sampler.getCurrent();
    // Returns with the timer still expired, which is what makes the next update try again. The
    // negated test also turns away NaN.
    if (!(sample > 0)) return;
    m_sum += sample;
    ++m_count;
    m_timer.reset();
}

// The timer is left alone, so the next sample still waits for the rest of the interval.
void CpuSpeedMonitor::reset() {
    m_sum = 0;
    m_count = 0;
}

double CpuSpeedMonitor::getCurrentAverage() const { return m_count == 0 ? 0 : m_sum / m_count; }

namespace Detail {

void setLowMemoryForTests(Optional<bool> low, bool available) {
    MemoryOverride& o = memoryOverride();
    {
        std::lock_guard<std::mutex> hold(o.lock);
        // An empty low with available true switches the override off; available false keeps it on
        // even without a low value.
        o.active = low.hasValue() || !available;
        o.low = low.valueOr(false);
        o.available = available;
    }
    stateChanged().notify_all();
}

void setCpuFolderForTests(const char* folder) {
    std::lock_guard<std::mutex> hold(g_cpuFolderLock);
    g_cpuFolder = folder ? folder : "/sys/devices/system/cpu";
}

}  // namespace Detail

}  // namespace Verrin
