#include "platform/os/usable_processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace kxos
