#include "platform/softgpu/detail/worker_pool.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/affinity_child_for_tests.h"
#include "platform/softgpu/detail/acceleration_structure_data.h"

using softgpu::detail::WorkerPool;

TEST(WorkerPool, EveryIndexRunsOnceAlsoWithSeveralCallers) {
    WorkerPool& pool = WorkerPool::instance();
    EXPECT_GE(pool.concurrency(), 1u);
    constexpr uint32_t kCount = 1000;
    std::vector<std::atomic<int>> hits[3];
    for (auto& h : hits) h = std::vector<std::atomic<int>>(kCount);
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&, c] { pool.parallelFor(kCount, [&](uint32_t i) { hits[c][i]++; }); });
    for (auto& t : callers) t.join();
    for (auto& h : hits)
        for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(h[i].load(), 1) << i;
    pool.parallelFor(0, [](uint32_t) { FAIL(); });
}

// Every index of a job computes with denormal results flushed to zero and denormal operands
// taken as zero, whichever thread takes it (a job of one index runs on the caller alone), and
// the caller's own mode is back after the job.
TEST(WorkerPool, JobsFlushDenormalsOnEveryThreadAndLeaveTheCallersMode) {
    WorkerPool& pool = WorkerPool::instance();
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);  // the caller keeps denormals
    const auto flushes = [] {
        volatile float normal = 1e-38f, denormal = 1e-40f;
        const float result = normal * 0.5f;      // a denormal result: zero when flushed
        const float operand = denormal * 1e30f;  // 1e-10 from a denormal operand, or zero
        return std::pair<bool, bool>(result == 0.0f, operand == 0.0f);
    };
    for (uint32_t count : {1u, 2u, 500u}) {
        SCOPED_TRACE(count);
        std::vector<std::pair<bool, bool>> flushed(count);
        pool.parallelFor(count, [&](uint32_t i) { flushed[i] = flushes(); });
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(flushed[i].first) << "index " << i << ": a denormal result was kept";
            EXPECT_TRUE(flushed[i].second) << "index " << i << ": a denormal operand was kept";
        }
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
        EXPECT_EQ(flushes(), std::make_pair(false, false));
    }
    _mm_setcsr(saved);
}

// A job of fewer indices than threads wakes only some workers: each index still runs once,
// and the job's indices run side by side (index 0 waits for index 1 to start), also while
// other callers' jobs are queued.
TEST(WorkerPool, SmallJobsGetHelpersAndRunEveryIndexOnce) {
    WorkerPool& pool = WorkerPool::instance();
    if (pool.concurrency() < 2) GTEST_SKIP() << "one thread only";
    for (uint32_t count : {2u, 3u, 5u}) {
        std::vector<std::atomic<int>> hits[4];
        for (auto& h : hits) h = std::vector<std::atomic<int>>(count);
        std::atomic<bool> waited[4] = {};
        std::vector<std::thread> callers;
        for (int c = 0; c < 4; ++c)
            callers.emplace_back([&, c] {
                std::atomic<bool> second{false};
                pool.parallelFor(count, [&](uint32_t i) {
                    if (i == 1) second = true;
                    if (i == 0)
                        for (int k = 0; k < 20000 && !second; ++k)
                            std::this_thread::sleep_for(std::chrono::microseconds(500));
                    hits[c][i]++;
                });
                waited[c] = second.load();
            });
        for (auto& t : callers) t.join();
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(waited[c]) << count << " indices, caller " << c;
            for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(hits[c][i].load(), 1) << count << ": " << i;
        }
    }
}

TEST(WorkerPool, ParallelCopyCoversOddSizesAndOverlaps) {
    for (uint64_t bytes : {(9ull << 20) + 4100, (3ull << 20) + 7, (700ull << 10) + 3, 100ull}) {
        std::vector<uint8_t> a(bytes), b(bytes, 0);
        for (uint64_t i = 0; i < bytes; ++i) a[i] = uint8_t(i * 31 + (i >> 12));
        softgpu::detail::parallelCopy(b.data(), a.data(), bytes);
        EXPECT_EQ(a, b) << bytes;
    }
    std::vector<uint8_t> v(5u << 20);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i);
    std::vector<uint8_t> expected(v);
    std::memmove(expected.data() + 4096, expected.data(), v.size() - 4096);
    softgpu::detail::parallelCopy(v.data() + 4096, v.data(), v.size() - 4096);
    EXPECT_EQ(v, expected);
}

TEST(WorkerPool, ThreadCountSettingIsCheckedAndBounded) {
    const struct {
        const char* setting;
        uint32_t usable;
        uint32_t threads;
        const char* warning;  // null: none
    } cases[] = {
        {nullptr, 6, 6, nullptr},
        {"", 6, 6, nullptr},
        {"1", 6, 1, nullptr},
        {"3", 6, 3, nullptr},
        {"12", 6, 12, nullptr},  // more than the processors: asked for, so taken
        {"1024", 6, 1024, nullptr},
        {"1025", 6, 1024, "NEBX_SOFTGPU_THREADS=1025 is more than 1024 threads: using 1024\n"},
        {"99999999999999999999999", 6, 1024,
         "NEBX_SOFTGPU_THREADS=99999999999999999999999 is more than 1024 threads: using 1024\n"},
        {"0", 6, 6, "NEBX_SOFTGPU_THREADS=0 is not a thread count from 1 to 1024: using 6 threads\n"},
        {"-2", 6, 6, "NEBX_SOFTGPU_THREADS=-2 is not a thread count from 1 to 1024: using 6 threads\n"},
        {"4x", 6, 6, "NEBX_SOFTGPU_THREADS=4x is not a thread count from 1 to 1024: using 6 threads\n"},
        {" 4", 6, 6, "NEBX_SOFTGPU_THREADS= 4 is not a thread count from 1 to 1024: using 6 threads\n"},
        {"all", 6, 6, "NEBX_SOFTGPU_THREADS=all is not a thread count from 1 to 1024: using 6 threads\n"},
        {nullptr, 0, 1, nullptr},  // no processor count: at least the caller
        {nullptr, 5000, 1024, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        std::string warning;
        EXPECT_EQ(WorkerPool::threadCountFor(c.setting, c.usable, &warning), c.threads);
        EXPECT_EQ(warning, c.warning ? c.warning : "");
    }
}

// Run by the test below in a child on two processors.
TEST(WorkerPool, DISABLED_ReportedInTheChild) {
    WorkerPool& pool = WorkerPool::instance();
    std::atomic<uint32_t> ran{0};
    pool.parallelFor(100, [&](uint32_t) { ++ran; });
    std::printf("pool %u, ran %u, embree %s\n", pool.concurrency(), ran.load(),
                softgpu::detail::embreeDeviceConfig().c_str());
    std::fflush(stdout);
}

// The pool and Embree's builders take the processors the process may use, the caller of a
// job counted as one of them; NEBX_SOFTGPU_THREADS sets the count instead.
TEST(WorkerPool, SizesItselfFromTheAffinityMaskOrTheSetting) {
    const struct {
        std::optional<std::string> setting;
        uint32_t threads;
        bool warns;
    } cases[] = {
        {std::nullopt, 2, false}, {"1", 1, false}, {"3", 3, false}, {"0", 2, true}, {"junk", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        kxos::ChildResult child;
        if (!kxos::runTestsOnProcessors(
                2, "WorkerPool.DISABLED_ReportedInTheChild",
                {{"NEBX_SOFTGPU_THREADS", c.setting}, {"NEBX_SOFTGPU_EMBREE", std::nullopt}}, child))
            GTEST_SKIP() << "fewer than two processors to run on";
        EXPECT_EQ(child.exitCode, 0) << child.err;
        const std::string n = std::to_string(c.threads);
        EXPECT_NE(child.out.find("pool " + n + ", ran 100, embree threads=" + n + ",user_threads=" + n +
                                 ",hugepages=1\n"),
                  std::string::npos)
            << child.out;
        const std::string warning =
            "NEBX_SOFTGPU_THREADS=" + c.setting.value_or("") + " is not a thread count";
        size_t warnings = 0;
        for (size_t at = child.err.find(warning); at != std::string::npos;
             at = child.err.find(warning, at + 1))
            ++warnings;
        EXPECT_EQ(warnings, c.warns ? 1u : 0u) << child.err;
    }
}

// Under a container's CPU quota of two processors' time (its mask left whole) the pool and
// Embree's builders take two threads, as on a mask of two.
TEST(WorkerPool, SizesItselfFromACpuQuota) {
    kxos::ChildResult child;
    if (!kxos::runTestsUnderCpuQuota(
            2, "WorkerPool.DISABLED_ReportedInTheChild",
            {{"NEBX_SOFTGPU_THREADS", std::nullopt}, {"NEBX_SOFTGPU_EMBREE", std::nullopt}}, child))
        GTEST_SKIP()
            << "fewer processors than the quota, or no control group with a CPU quota can be made here";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    EXPECT_NE(child.out.find("pool 2, ran 100, embree threads=2,user_threads=2,hugepages=1\n"),
              std::string::npos)
        << child.out;
}

// Run by the test below in a child: Embree's device prints its settings.
TEST(WorkerPool, DISABLED_EmbreeDeviceInTheChild) {
    ASSERT_NE(softgpu::detail::embreeDevice(), nullptr);
    std::printf("\nembree %s\n", softgpu::detail::embreeDeviceConfig().c_str());
    std::fflush(stdout);
}

// Embree's structures take huge pages unless NEBX_SOFTGPU_EMBREE says otherwise: its settings
// come after ours, and the last value of a key is the one Embree keeps.
TEST(WorkerPool, EmbreeHugePagesByDefaultAndOverridden) {
    const struct {
        const char* setting;
        const char* config;
        const char* hugePages;
    } cases[] = {
        {"verbose=2", "threads=2,user_threads=2,hugepages=1,verbose=2", "enabled"},
        {"verbose=2,hugepages=0", "threads=2,user_threads=2,hugepages=1,verbose=2,hugepages=0", "disabled"},
        {"hugepages=0,verbose=2,hugepages=1",
         "threads=2,user_threads=2,hugepages=1,hugepages=0,verbose=2,hugepages=1", "enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        kxos::ChildResult child;
        if (!kxos::runTestsOnProcessors(2, "WorkerPool.DISABLED_EmbreeDeviceInTheChild",
                                        {{"NEBX_SOFTGPU_THREADS", "2"}, {"NEBX_SOFTGPU_EMBREE", c.setting}},
                                        child))
            GTEST_SKIP() << "fewer than two processors to run on";
        EXPECT_EQ(child.exitCode, 0) << child.err;
        EXPECT_NE(child.out.find(std::string("\nembree ") + c.config + "\n"), std::string::npos) << child.out;
        // Embree's own account of the device it made.
        EXPECT_NE(child.out.find(std::string("hugepages          = ") + c.hugePages + "\n"),
                  std::string::npos)
            << child.out;
    }
}

// A run fans out until measured, then stays on the caller while the last measured work per
// item, times the items asked for, is below the threshold; a run measured as large fans out
// again.
TEST(WorkEstimate, SmallRunsStayOnTheCallerOnceMeasured) {
    using softgpu::detail::kInlineWorkNs;
    using softgpu::detail::WorkEstimate;
    WorkEstimate e;
    EXPECT_TRUE(e.worthFanningOut(1));
    struct Case {
        uint64_t measuredItems;
        int64_t measuredNs;
        uint64_t nextItems;
        bool fansOut;
    };
    const Case cases[] = {
        {64, 640, 64, false},                         // empty groups: 10 ns each
        {64, 640, 64 * 10000, true},                  // the same kernel over many more groups
        {10, int64_t(kInlineWorkNs) * 2, 10, true},   // larger than the threshold
        {10, int64_t(kInlineWorkNs) / 2, 10, false},  // half of it
        {10, int64_t(kInlineWorkNs) / 2, 20, true},   // the same per item, twice the items
        {0, 1, 10, false},                            // nothing measured keeps the last
        {0, 1, 40, true},
    };
    for (const Case& c : cases) {
        e.record(c.measuredItems, c.measuredNs);
        EXPECT_EQ(e.worthFanningOut(c.nextItems), c.fansOut) << c.measuredItems << " " << c.measuredNs;
    }
}

// runEstimated runs its body on every participant once and leaves a measurement behind: a
// body of no work then runs on the calling thread alone.
TEST(WorkEstimate, RunEstimatedKeepsAnEmptyBodyOnTheCaller) {
    WorkerPool& pool = WorkerPool::instance();
    if (pool.concurrency() < 2) GTEST_SKIP() << "one thread only";
    softgpu::detail::WorkEstimate e;
    std::atomic<int> runs{0};
    softgpu::detail::runEstimated(e, 64, 2, [&] { runs++; });
    EXPECT_EQ(runs.load(), 2);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> ran;
    std::mutex m;
    softgpu::detail::runEstimated(e, 64, 2, [&] {
        std::lock_guard<std::mutex> lock(m);
        ran.push_back(std::this_thread::get_id());
    });
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], caller);
}

// Jobs back to back (taken by workers still spinning from the last one) and after pauses
// longer than the spin (taken by woken workers): every index runs once either way, and a job
// posted while workers go to sleep is not lost.
TEST(WorkerPool, JobsAfterShortAndLongPausesRunEveryIndexOnce) {
    WorkerPool& pool = WorkerPool::instance();
    const uint32_t count = pool.concurrency() * 4;
    std::vector<std::atomic<int>> hits(count);
    const std::chrono::microseconds pauses[] = {
        std::chrono::microseconds(0), std::chrono::microseconds(50), std::chrono::microseconds(290),
        std::chrono::microseconds(310), std::chrono::microseconds(2000)};
    int jobs = 0;
    for (int round = 0; round < 20; ++round)
        for (std::chrono::microseconds pause : pauses) {
            std::this_thread::sleep_for(pause);
            pool.parallelFor(count, [&](uint32_t i) { hits[i]++; });
            ++jobs;
        }
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), jobs) << i;
}
