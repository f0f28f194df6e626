#include "platform/os/usable_processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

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

// A mount point or root of mountinfo, its blanks and backslashes written as octal escapes.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool hasWord(const std::string& list, const std::string& word) {
    std::stringstream words(list);
    std::string w;
    while (std::getline(words, w, ','))
        if (w == word) return true;
    return false;
}

// The quota a group's files set (v2 cpu.max: "QUOTA PERIOD" or "max PERIOD"; v1: the quota in
// one file, -1 for none, the period in another) as a share of one processor; 0 for none.
double quotaShare(const std::string& quotaFile, const std::string& periodFile) {
    std::ifstream quotaIn(quotaFile);
    if (!quotaIn) return 0;
    std::string quota;
    long long period = 0;
    quotaIn >> quota;
    if (periodFile.empty()) {
        quotaIn >> period;
    } else {
        std::ifstream periodIn(periodFile);
        periodIn >> period;
    }
    if (quota.empty() || quota == "max" || period <= 0) return 0;
    char* end = nullptr;
    const long long q = std::strtoll(quota.c_str(), &end, 10);
    if (*end || q <= 0) return 0;
    return double(q) / double(period);
}

// The folders of the group at `path` of the hierarchy mounted at `mountPoint` (whose own root
// is `mountRoot`) and of the groups above it there, its own first.
std::vector<std::string> groupFolders(const std::string& root, const std::string& mountPoint,
                                      const std::string& mountRoot, std::string path) {
    // Outside a cgroup namespace the group's path starts with the root of the mount, which a
    // container's mount of its own group leaves out.
    if (mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0 &&
        (path.size() == mountRoot.size() || path[mountRoot.size()] == '/'))
        path.erase(0, mountRoot.size());
    // Walked up a slash at a time: one that does not start at the root is read as from it.
    if (!path.empty() && path[0] != '/') path.insert(0, 1, '/');
    std::vector<std::string> folders;
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path == "/") path.clear();
        folders.push_back(root + mountPoint + path);
        if (path.empty()) return folders;
        path.erase(path.rfind('/'));
    }
}

std::atomic<uint64_t> g_cgroupFolderSearches{0};

}  // namespace

uint64_t cgroupFolderSearches() { return g_cgroupFolderSearches.load(std::memory_order_relaxed); }

std::vector<CgroupFolders> cgroupFolders(const std::string& root, const std::string& controller) {
    g_cgroupFolderSearches.fetch_add(1, std::memory_order_relaxed);
    // The process's group in each hierarchy: "ID:CONTROLLERS:PATH", ID 0 and no controllers
    // for the unified (v2) one.
    std::string v1Path, v2Path;
    bool haveV1 = false, haveV2 = false;
    {
        std::ifstream in(root + "/proc/self/cgroup");
        std::string line;
        while (std::getline(in, line)) {
            const size_t first = line.find(':');
            const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            if (line.compare(0, first, "0") == 0 && controllers.empty()) {
                v2Path = line.substr(second + 1);
                haveV2 = true;
            } else if (hasWord(controllers, controller)) {
                v1Path = line.substr(second + 1);
                haveV1 = true;
            }
        }
    }
    std::vector<CgroupFolders> out;
    if (!haveV1 && !haveV2) return out;
    // Where those hierarchies are mounted: "ID PARENT DEV ROOT POINT OPTIONS [TAGS] - TYPE
    // SOURCE SUPER-OPTIONS"; the unified one's first mount.
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    bool v2Mounted = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, mountRoot, point, field;
        if (!(fields >> id >> parent >> dev >> mountRoot >> point)) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        if (!(fields >> type >> source >> options)) continue;
        mountRoot = unescapeMountField(mountRoot);
        point = unescapeMountField(point);
        if (type == "cgroup" && haveV1 && hasWord(options, controller)) {
            out.push_back({false, groupFolders(root, point, mountRoot, v1Path)});
        } else if (type == "cgroup2" && haveV2 && !v2Mounted) {
            out.push_back({true, groupFolders(root, point, mountRoot, v2Path)});
            v2Mounted = true;
        }
    }
    return out;
}

int cgroupCpuLimit(const std::string& root) {
    // A v1 cpu controller takes the place of v2's.
    const std::vector<CgroupFolders> hierarchies = cgroupFolders(root, "cpu");
    const bool v1 =
        std::any_of(hierarchies.begin(), hierarchies.end(), [](const CgroupFolders& h) { return !h.v2; });
    double smallest = 0;
    for (const CgroupFolders& h : hierarchies) {
        if (h.v2 == v1) continue;
        for (const std::string& dir : h.folders) {
            const double share = h.v2 ? quotaShare(dir + "/cpu.max", "")
                                      : quotaShare(dir + "/cpu.cfs_quota_us", dir + "/cpu.cfs_period_us");
            if (share > 0 && (smallest == 0 || share < smallest)) smallest = share;
        }
    }
    if (smallest <= 0) return 0;
    // A quota of 1.5 processors keeps two threads busy half of the time each: rounded up, so
    // that the last half is not left unused.
    const double most = double(1 << 20);
    return static_cast<int>(std::clamp(std::ceil(smallest - 1e-9), 1.0, most));
}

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
    int count = 0;
    if (readAffinityMask(set, bytes, n)) count = CPU_COUNT_S(bytes, set.get());
    if (count <= 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<int>(online) : 1;
    }
    // A container given two processors' time on a larger machine (docker --cpus=2, a CI job's
    // CPU limit) keeps every processor in its mask: threads beyond its quota only take turns.
    if (const int limit = cgroupCpuLimit(""); limit > 0) count = std::min(count, limit);
    return count;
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
    for (; *c >= '0' && *c <= '9'; ++c)
        n = std::min<uint64_t>(n * 10 + uint64_t(*c - '0'), uint64_t(most) + 1);
    char text[200];
    uint32_t count;
    if (*c || c == value || n == 0) {
        count = usable;
        std::snprintf(text, sizeof text, "%.40s=%.40s is not a thread count from 1 to %u: using %u threads\n",
                      name, value, most, count);
    } else if (n > most) {
        count = most;
        std::snprintf(text, sizeof text, "%.40s=%.40s is more than %u threads: using %u\n", name, value, most,
                      count);
    } else {
        return static_cast<uint32_t>(n);
    }
    if (warning) *warning = text;
    return count;
}

}  // namespace kxos
