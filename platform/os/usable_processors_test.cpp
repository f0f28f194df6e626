#include "platform/os/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/affinity_child_for_tests.h"
#include "platform/os/threads.h"

namespace kxos {
namespace {

TEST(UsableProcessors, AreThoseOfTheAffinityMask) {
    std::vector<int> processors;
    ASSERT_TRUE(readAffinityProcessors(processors));
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(static_cast<int>(processors.size()), CPU_COUNT(&set));
    for (int p : processors) EXPECT_TRUE(CPU_ISSET(p, &set)) << p;
    EXPECT_EQ(usableProcessorCount(), CPU_COUNT(&set));
}

TEST(UsableProcessors, BindingTheCallingThreadLeavesTheProcessItsMask) {
    std::vector<int> all;
    ASSERT_TRUE(readAffinityProcessors(all));
    std::vector<int> inThread;
    bool bound = false, emptyRefused = false, negativeRefused = false;
    std::thread t([&] {
        emptyRefused = !bindCallingThread({});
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
    std::vector<int> after;
    ASSERT_TRUE(readAffinityProcessors(after));
    EXPECT_EQ(after, all);
}

// Run by the test below in a child on two processors.
TEST(UsableProcessors, DISABLED_ReportedInTheChild) {
    std::vector<int> processors;
    readAffinityProcessors(processors);
    std::printf("usable %d, listed %zu, topology %d\n", usableProcessorCount(), processors.size(),
                activeProcessorCount());
}

TEST(UsableProcessors, FollowARestrictedMask) {
    ChildResult child;
    if (!runTestsOnProcessors(2, "UsableProcessors.DISABLED_ReportedInTheChild", {}, child))
        GTEST_SKIP() << "fewer than two processors to run on";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    EXPECT_NE(child.out.find("usable 2, listed 2, topology 2\n"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace kxos
