#include "platform/oidn/denoise_workers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/affinity_child_for_tests.h"

namespace {

// What the children below print for their parent: the denoiser's thread count and the rows it
// ran of a hundred.
void runRowsAndReport() {
    std::atomic<uint32_t> rows{0};
    kxoidn::parallelRows(
        100, [](void* c, uint32_t b, uint32_t e) { *static_cast<std::atomic<uint32_t>*>(c) += e - b; },
        &rows);
    std::printf("denoise threads %u, rows %u\n", kxoidn::denoiseThreadCount(), rows.load());
    std::fflush(stdout);
}

}  // namespace

// Run by the test below in a child on two processors.
TEST(DenoiseWorkers, DISABLED_ReportedInTheChild) { runRowsAndReport(); }

// The denoiser takes the render's thread count (NEBX_SOFTGPU_THREADS) when it is a plain
// count, else the processors the process may use.
TEST(DenoiseWorkers, SizeThemselvesFromTheRenderThreadSettingOrTheAffinityMask) {
    const struct {
        std::optional<std::string> setting;
        uint32_t threads;
    } cases[] = {{std::nullopt, 2}, {"1", 1}, {"3", 3}, {"0", 2}, {"junk", 2}, {"100000", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        kxos::ChildResult child;
        if (!kxos::runTestsOnProcessors(2, "DenoiseWorkers.DISABLED_ReportedInTheChild",
                                        {{"NEBX_SOFTGPU_THREADS", c.setting}}, child))
            GTEST_SKIP() << "fewer than two processors to run on";
        EXPECT_EQ(child.exitCode, 0) << child.err;
        EXPECT_NE(child.out.find("denoise threads " + std::to_string(c.threads) + ", rows 100\n"),
                  std::string::npos)
            << child.out;
    }
}

// A container's CPU quota of two processors' time limits them as a mask of two does.
TEST(DenoiseWorkers, SizeThemselvesFromACpuQuota) {
    kxos::ChildResult child;
    if (!kxos::runTestsUnderCpuQuota(2, "DenoiseWorkers.DISABLED_ReportedInTheChild",
                                     {{"NEBX_SOFTGPU_THREADS", std::nullopt}}, child))
        GTEST_SKIP()
            << "fewer processors than the quota, or no control group with a CPU quota can be made here";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    EXPECT_NE(child.out.find("denoise threads 2, rows 100\n"), std::string::npos) << child.out;
}

// Run by the test below in a child: its address space may grow by one megabyte only, less
// than a worker thread's stack, before the workers start.
TEST(DenoiseWorkers, DISABLED_StartedWithoutRoomForThreads) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 20);
    const rlimit limit{room, room};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    runRowsAndReport();
}

// Workers the system will not start leave the rows to the caller: every row is still run.
TEST(DenoiseWorkers, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
    kxos::ChildResult child;
    if (!kxos::runTestsOnProcessors(2, "DenoiseWorkers.DISABLED_StartedWithoutRoomForThreads", {}, child))
        GTEST_SKIP() << "fewer than two processors to run on";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    EXPECT_NE(child.out.find("denoise threads 1, rows 100\n"), std::string::npos) << child.out;
}

// Jobs back to back, of changing sizes: every row of each job is run once, by that job, and
// the job's context is never touched after its call returned (a worker still looking for work
// of one job must not take a band of the next by the first one's numbers).
TEST(DenoiseWorkers, BackToBackJobsRunEachRowOnceAndOnlyForTheirOwnJob) {
    struct Job {
        std::atomic<uint32_t> hits[64];
        std::atomic<bool> finished{false};
        std::atomic<uint32_t> lateCalls{0};
    };
    static Job jobs[2];
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < 5000; ++i) {
        Job& job = jobs[i % 2];
        const uint32_t count = 1 + (i * 7) % 64;
        for (auto& h : job.hits) h = 0;
        job.finished = false;
        kxoidn::parallelRows(
            count,
            [](void* c, uint32_t b, uint32_t e) {
                Job& j = *static_cast<Job*>(c);
                if (j.finished) ++j.lateCalls;
                for (uint32_t r = b; r < e && r < 64; ++r) ++j.hits[r];
            },
            &job);
        job.finished = true;
        for (uint32_t r = 0; r < 64; ++r) wrong += job.hits[r] != (r < count ? 1u : 0u);
        if (wrong) {
            ADD_FAILURE() << "job " << i << " of " << count << " rows";
            break;
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(jobs[0].lateCalls + jobs[1].lateCalls, 0u);
}
