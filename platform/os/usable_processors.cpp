#include "platform/os/usable_processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace kxos {

namespace {

struct CpuSetFree {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};
using CpuSet = std::unique_ptr<cpu_set_t, CpuSetFree>;

// The affinity of the main thread: the one taskset and the container set; worker threads
// may have been bound to fewer processors since.
bool readAffinityMask(CpuSet& set, size_t& bytes, int& processors) {
    constexpr int kMostProcessors = 1 << 20;
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    int n = configured > CPU_SETSIZE ? static_cast<int>(configured) : CPU_SETSIZE;
    for (; n <= kMostProcessors; n *= 2) {
        set.reset(CPU_ALLOC(n));
        if (!set) return false;
        bytes = CPU_ALLOC_SIZE(n);
        CPU_ZERO_S(bytes, set.get());
        if (sched_getaffinity(getpid(), bytes, set.get()) == 0) {
            processors = n;
            return true;
        }
        // EINVAL: the kernel's mask is larger than this one.
        if (errno != EINVAL) return false;
    }
    return false;
}

}  // namespace

bool readAffinityProcessors(std::vector<int>& processors) {
    CpuSet set;
    size_t bytes = 0;
    int n = 0;
    if (!readAffinityMask(set, bytes, n)) return false;
    processors.clear();
    for (int c = 0; c < n; ++c)
        if (CPU_ISSET_S(c, bytes, set.get())) processors.push_back(c);
    return !processors.empty();
}

int usableProcessorCount() {
    CpuSet set;
    size_t bytes = 0;
    int n = 0;
    if (readAffinityMask(set, bytes, n)) {
        const int count = CPU_COUNT_S(bytes, set.get());
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool bindCallingThread(const std::vector<int>& processors) {
    if (processors.empty()) return false;
    const auto [lowest, highestAt] = std::minmax_element(processors.begin(), processors.end());
    if (*lowest < 0) return false;
    const int highest = *highestAt;
    CpuSet set(CPU_ALLOC(highest + 1));
    if (!set) return false;
    const size_t bytes = CPU_ALLOC_SIZE(highest + 1);
    CPU_ZERO_S(bytes, set.get());
    for (int p : processors) CPU_SET_S(p, bytes, set.get());
    return sched_setaffinity(0, bytes, set.get()) == 0;
}

uint32_t threadCountSetting(const char* name, const char* value, uint32_t usable, uint32_t most,
                            std::string* warning) {
    most = std::max<uint32_t>(most, 1);
    usable = std::clamp<uint32_t>(usable, 1, most);
    if (!value || !*value) return usable;
    uint64_t n = 0;
    const char* c = value;
    for (; *c >= '0' && *c <= '9'; ++c) n = std::min<uint64_t>(n * 10 + uint64_t(*c - '0'), uint64_t(most) + 1);
    char text[200];
    uint32_t count;
    if (*c || c == value || n == 0) {
        count = usable;
        std::snprintf(text, sizeof text, "%.40s=%.40s is not a thread count from 1 to %u: using %u threads\n", name,
                      value, most, count);
    } else if (n > most) {
        count = most;
        std::snprintf(text, sizeof text, "%.40s=%.40s is more than %u threads: using %u\n", name, value, most, count);
    } else {
        return static_cast<uint32_t>(n);
    }
    if (warning) *warning = text;
    return count;
}

}  // namespace kxos
