/*
 * Checks processor counts, quota reading and thread binding against the running system, and quota
 * reading also against small trees of control group files written to a scratch folder. Cases that
 * need a narrowed mask or a quota on a whole process run in a child: a disabled test prints the
 * counts it sees there, and the parent test searches the child's output for that exact line. Where
 * the machine cannot provide such a child, the parent test is skipped.
 */
#include "platform/os/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/affinity_child_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/threads.h"

namespace kxos {
namespace {

TEST(UsableProcessors, AreThoseOfTheAffinityMask) {
    std::vector<int> processors;
    ASSERT_TRUE(readAffinityProcessors(processors));
    cpu_set_t set;
    // 0 asks for the calling thread, while readAffinityProcessors asks for the main thread through
    // getpid(); the two agree when this test runs on a main thread.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(static_cast<int>(processors.size()), CPU_COUNT(&set));
    for (int p : processors) EXPECT_TRUE(CPU_ISSET(p, &set)) << p;
    // 0 means that no quota applies, so it must not enter the minimum.
    const int limit = cgroupCpuLimit("");
    EXPECT_EQ(usableProcessorCount(), limit > 0 ? std::min(limit, CPU_COUNT(&set)) : CPU_COUNT(&set));
}

// The quota is read from the group files of the process's own groups, whichever hierarchy
// holds its cpu controller, the smallest on the way up counting.
TEST(UsableProcessors, CgroupCpuLimitReadsTheQuotasAboveTheProcess) {
    // The mount's root is "/", so nothing is cut from the group's path: /ci.slice/job is looked up
    // in ci.slice/job, then ci.slice, then the mount point itself.
    const std::string v2Mount =
        "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
    // A container's own mount of its group: the mount's root is the group.
    const std::string v1Mount =
        "30 25 0:26 /docker/abc /sys/fs/cgroup/cpu,cpuacct rw master:9 - cgroup cgroup rw,cpu,cpuacct\n"
        "31 25 0:27 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
    const std::string hybridMount =
        "29 25 0:25 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
        "30 25 0:26 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n";
    using Files = std::vector<std::pair<std::string, std::string>>;
    // Shares are rounded up after the smallest is chosen: 150000 over 100000 is 1.5, beats the
    // child group's 8 and gives 2; 5000 over 100000 is 0.05 and gives 1. In "2x" the number parse
    // stops at the x, so the quota counts as none. In the v1 container the group's path equals the
    // mount's root and is cut to nothing, which is why its files lie directly in the mount. The
    // hybrid case gives 3 from the v1 quota of 2.5, although the v2 file would give 1.
    const struct {
        const char* name;
        std::string groups, mounts;
        // Path below /sys/fs/cgroup, then the file's text.
        Files files;
        int limit;
    } cases[] = {
        {"v2, two processors", "0::/ci.slice/job\n", v2Mount, {{"ci.slice/job/cpu.max", "200000 100000"}}, 2},
        {"v2, none", "0::/ci.slice/job\n", v2Mount, {{"ci.slice/job/cpu.max", "max 100000"}}, 0},
        {"v2, the parent's smaller",
         "0::/ci.slice/job\n",
         v2Mount,
         {{"ci.slice/job/cpu.max", "800000 100000"}, {"ci.slice/cpu.max", "150000 100000"}},
         2},
        {"v2, under one processor", "0::/job\n", v2Mount, {{"job/cpu.max", "5000 100000"}}, 1},
        {"v2, junk", "0::/job\n", v2Mount, {{"job/cpu.max", "2x 100000"}}, 0},
        {"v1 in a container",
         "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n",
         v1Mount,
         {{"cpu,cpuacct/cpu.cfs_quota_us", "300000"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000"}},
         3},
        {"v1, none",
         "4:cpu,cpuacct:/docker/abc\n",
         v1Mount,
         {{"cpu,cpuacct/cpu.cfs_quota_us", "-1"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000"}},
         0},
        {"hybrid: the v1 controller counts",
         "1:cpu:/job\n0::/job\n",
         hybridMount,
         {{"unified/job/cpu.max", "100000 100000"},
          {"cpu/job/cpu.cfs_quota_us", "250000"},
          {"cpu/job/cpu.cfs_period_us", "100000"}},
         3},
        {"no group files", "0::/job\n", v2Mount, {}, 0},
        {"no cgroup list", "", v2Mount, {{"cpu.max", "100000 100000"}}, 0},
        // A path that does not start at the root, as no kernel writes it: read as from the root.
        {"a path without its leading slash", "0::job\n", v2Mount, {{"job/cpu.max", "200000 100000"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a tree of its own: a quota file left from another case could be read as
        // this one's.
        const std::string root = freshScratchFolder("cgroup_tree");
        std::filesystem::create_directories(root + "/proc/self");
        // The temporary stream is closed at the end of the statement, so the text is on file
        // before cgroupCpuLimit opens it.
        std::ofstream(root + "/proc/self/cgroup") << c.groups;
        std::ofstream(root + "/proc/self/mountinfo") << c.mounts;
        for (const auto& [file, text] : c.files) {
            // Must agree with the mount points in the mountinfo texts, since the folders searched
            // are root, mount point and group path joined.
            const std::string path = root + "/sys/fs/cgroup/" + file;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path) << text << "\n";
        }
        EXPECT_EQ(cgroupCpuLimit(root), c.limit);
    }
    // Without a proc/self/cgroup file no hierarchy is found, and the answer is 0, not an error.
    EXPECT_EQ(cgroupCpuLimit(scratchPath("no_such_tree")), 0);
}

TEST(UsableProcessors, BindingTheCallingThreadLeavesTheProcessItsMask) {
    std::vector<int> all;
    ASSERT_TRUE(readAffinityProcessors(all));
    std::vector<int> inThread;
    bool bound = false, emptyRefused = false, negativeRefused = false;
    // A binding lasts as long as its thread, so a thread of its own is narrowed. The flags and the
    // list are plain variables, read only after the join.
    std::thread t([&] {
        emptyRefused = !bindCallingThread({});
        // One negative entry refuses the whole list, even beside a valid processor, and the mask
        // is left as it was.
        negativeRefused = !bindCallingThread({all.back(), -1});
        bound = bindCallingThread({all.back()});
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set)) inThread.push_back(c);
    });
    t.join();
    EXPECT_TRUE(emptyRefused);
    EXPECT_TRUE(negativeRefused);
    ASSERT_TRUE(bound);
    EXPECT_EQ(inThread, std::vector<int>{all.back()});
    // The mask is read for the main thread, so the worker's binding must not show in it.
    std::vector<int> after;
    ASSERT_TRUE(readAffinityProcessors(after));
    EXPECT_EQ(after, all);
}

// Run by the test below in a child on two processors.
TEST(UsableProcessors, DISABLED_ReportedInTheChild) {
    std::vector<int> processors;
    // The result is not checked: a failed read leaves the list empty, and "listed 0" then fails
    // the parent's search.
    readAffinityProcessors(processors);
    // Both parent tests search for this line word for word, so its format can change only together
    // with theirs.
    std::printf("usable %d, listed %zu, topology %d\n", usableProcessorCount(), processors.size(),
                activeProcessorCount());
}

TEST(UsableProcessors, FollowARestrictedMask) {
    ChildResult child;
    if (!runTestsOnProcessors(2, "UsableProcessors.DISABLED_ReportedInTheChild", {}, child))
        GTEST_SKIP() << "fewer than two processors to run on";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    // A narrowed mask shrinks all three counts, the topology included.
    EXPECT_NE(child.out.find("usable 2, listed 2, topology 2\n"), std::string::npos) << child.out;
}

// A container's CPU limit is a quota: every processor stays in the mask, and two processors'
// time is what the process may use.
TEST(UsableProcessors, FollowACpuQuota) {
    std::vector<int> all;
    ASSERT_TRUE(readAffinityProcessors(all));
    // On two processors the mask alone would already give the expected 2, whether or not the quota
    // was read.
    if (all.size() < 3) GTEST_SKIP() << "fewer than three processors: a quota of two limits nothing";
    ChildResult child;
    if (!runTestsUnderCpuQuota(2, "UsableProcessors.DISABLED_ReportedInTheChild", {}, child))
        GTEST_SKIP() << "no control group with a CPU quota can be made here";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    const std::string n = std::to_string(all.size());
    // Only the usable count follows the quota: with eight processors the line reads "usable 2,
    // listed 8, topology 8".
    EXPECT_NE(child.out.find("usable 2, listed " + n + ", topology " + n + "\n"), std::string::npos)
        << child.out;
}

}  // namespace
}  // namespace kxos
