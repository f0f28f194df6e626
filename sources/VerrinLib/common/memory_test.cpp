/*
 * Checks the library allocator from outside, through the 8-byte header below each returned
 * pointer, the memory counters and the number of emergency reserve blocks left. RefusingHeap
 * stands under the allocator in several tests, recording the last request or refusing a given
 * number of them. The tests take the counters before and after and compare differences, as other
 * blocks may be live. Refusals use up the reserve, so the tests that cause them run in a child
 * process or skip a repeated run.
 */
#include "sources/VerrinLib/common/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::RefusingHeap;
using kestrix::testing::ScopedRefusingHeap;
using Verrin::BadAlloc;
using Verrin::getVerrinMemoryStats;
using Verrin::verrinMalloc;
using Verrin::Detail::verrinFreeNonNull;

uint64_t headerOf(const void* p) {
    uint64_t header;
    std::memcpy(&header, static_cast<const char*>(p) - 8, sizeof header);
    return header;
}

struct BlockCase {
    uint64_t size;
    uint64_t alignment;
    // The size plus 8 for the header, plus the alignment when it is above 1, as room for shifting:
    // 5 bytes at alignment 8 need 5 + 8 + 8 = 21, while 100 bytes at alignment 1 need 108.
    uint64_t heapTotal;
};

TEST(VerrinMalloc, HeapTotalHeaderAndAlignment) {
    const BlockCase cases[] = {{100, 1, 108}, {100, 16, 124},  {0, 1, 8},
                               {5, 8, 21},    {1, 4096, 4105}, {3, 2, 13}};
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, alignment " << c.alignment);
        ScopedRefusingHeap heap;
        const Verrin::MemoryStats before = getVerrinMemoryStats();
        void* p = verrinMalloc(c.size, c.alignment);
        EXPECT_EQ(RefusingHeap::lastBytes.load(), c.heapTotal);
        const auto distance = static_cast<char*>(p) - static_cast<char*>(RefusingHeap::lastBlock.load());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        EXPECT_GE(distance, 8);
        // The header takes 8 bytes and rounding up adds at most alignment - 1. Alignment 16 allows
        // 8 to 23, and 23 + 100 still lies within the 124 bytes requested.
        EXPECT_LE(distance, static_cast<int64_t>(c.alignment == 1 ? 8 : c.alignment + 7));
        // The low 16 bits hold the distance back to the heap block, the 48 above them the heap
        // total. For 100 bytes at alignment 16 and a distance of 16 that is 16 + 124 * 65536 =
        // 8126480.
        EXPECT_EQ(headerOf(p), static_cast<uint64_t>(distance) | (c.heapTotal << 16));
        const Verrin::MemoryStats held = getVerrinMemoryStats();
        EXPECT_EQ(held.allocatedMemory - before.allocatedMemory, static_cast<int64_t>(c.heapTotal));
        EXPECT_EQ(held.allocationCount - before.allocationCount, 1);
        verrinFreeNonNull(p);
        const Verrin::MemoryStats after = getVerrinMemoryStats();
        EXPECT_EQ(after.allocatedMemory, before.allocatedMemory);
        EXPECT_EQ(after.freeCount - before.freeCount, 1);
    }
}

TEST(VerrinMalloc, ZeroSizeBlocksAreDistinct) {
    void* a = verrinMalloc(0, 1);
    void* b = verrinMalloc(0, 1);
    // Even an empty request takes 8 bytes for its header, so two live blocks can't share an
    // address.
    EXPECT_NE(a, b);
    verrinFreeNonNull(a);
    verrinFreeNonNull(b);
}

TEST(VerrinMalloc, PeakReadsZeroAfterResetUntilTheNextAllocation) {
    void* held = verrinMalloc(1000, 1);
    // The first block stays live across the reset, so the zero read next is not the live total;
    // the following allocation lifts the peak to that total again.
    Verrin::resetPeakVerrinAllocatedMemory();
    EXPECT_EQ(getVerrinMemoryStats().peakAllocatedMemory, 0);
    void* next = verrinMalloc(10, 1);
    const Verrin::MemoryStats s = getVerrinMemoryStats();
    EXPECT_EQ(s.peakAllocatedMemory, s.allocatedMemory);
    EXPECT_GE(s.peakAllocatedMemory, 1008 + 18);
    verrinFreeNonNull(next);
    verrinFreeNonNull(held);
    EXPECT_GT(getVerrinMemoryStats().peakAllocatedMemory, getVerrinMemoryStats().allocatedMemory);
}

TEST(VerrinMalloc, RefusalCarriesTheHeapTotalAndReleasesOneReserveBlockEachTime) {
    // This test uses up the reserve; a second run in the same process would find it empty and fail
    // the assertion on left.
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    const int left = Verrin::Detail::emergencyReserveBlocksLeft();
    ASSERT_GT(left, 0);
    // The two extra rounds show that a refusal with an empty reserve still throws BadAlloc. With 3
    // blocks at the start the counts read 2, 1, 0, 0, 0.
    for (int i = 0; i < left + 2; ++i) {
        const Verrin::MemoryStats before = getVerrinMemoryStats();
        {
            ScopedRefusingHeap heap(1);
            try {
                verrinMalloc(100, 16);
                ADD_FAILURE() << "no BadAlloc";
            } catch (const BadAlloc& e) {
                EXPECT_EQ(e.requestedBytes(), 124u);
                EXPECT_NE(std::string(e.what()).find("Wanted to allocate: 124"), std::string::npos);
            }
        }
        EXPECT_EQ(Verrin::Detail::emergencyReserveBlocksLeft(), std::max(0, left - i - 1));
        // The refused request itself changed no counter; the exception freed what it held.
        const Verrin::MemoryStats after = getVerrinMemoryStats();
        EXPECT_EQ(after.allocatedMemory, before.allocatedMemory);
        EXPECT_EQ(after.allocationCount - before.allocationCount, after.freeCount - before.freeCount);
    }
}

// The report's own allocations fail too: each failure gives back one more block and the
// innermost BadAlloc reaches the caller, with no lock held across the nested failures.
TEST(VerrinMallocDeathTest, RefusalWhileTheReportIsBuiltNeitherDeadlocksNorCrashes) {
    // The threadsafe style starts the test binary afresh for the child, which then spends a
    // reserve of its own and not the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);  // a deadlock ends the child with SIGALRM
            const int left = Verrin::Detail::emergencyReserveBlocksLeft();
            int code = 1;
            {
                ScopedRefusingHeap heap(3);
                try {
                    verrinMalloc(100, 1);
                } catch (const BadAlloc& e) {
                    // The original request would report 100 + 8 = 108, so another figure shows
                    // that the exception came from an allocation made for the report. Three
                    // refusals must also have cost three reserve blocks.
                    code =
                        e.requestedBytes() != 108 && Verrin::Detail::emergencyReserveBlocksLeft() == left - 3
                            ? 0
                            : 2;
                }
            }
            std::_Exit(code);
        },
        testing::ExitedWithCode(0), "");
}

// However deep into the full report (the stack, the memory figures, their text) the refusals
// reach, a BadAlloc with a report reaches the caller and each refusal gave back one block.
TEST(VerrinMallocDeathTest, RefusalsAnywhereInTheFullReportStillReportOneFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);  // a deadlock ends the child with SIGALRM
            for (int refusals : {1, 2, 4, 8, 16}) {
                // Spent blocks don't come back between rounds, so each round measures from what
                // the one before left. Starting at 10, the counts would be 9, 7, 3, 0, 0.
                const int left = Verrin::Detail::emergencyReserveBlocksLeft();
                bool reported = false;
                {
                    ScopedRefusingHeap heap(refusals);
                    try {
                        // With the header this asks for 1536 bytes, which the report prints as 1.5
                        // kB.
                        verrinMalloc(1528, 1);
                    } catch (const BadAlloc& e) {
                        const std::string report = e.what();
                        reported = report.rfind("Bad allocation Exception!\n", 0) == 0;
                        // One refusal leaves the report whole: figures and stack.
                        if (refusals == 1)
                            reported =
                                reported &&
                                report.find("Wanted to allocate: 1.5 kB\n\n") != std::string::npos &&
                                report.find(" of physical RAM installed on system\n") != std::string::npos &&
                                report.find("Stack trace:\n") != std::string::npos;
                    }
                }
                // The exit code is the number of refusals in the failing round, which tells the
                // rounds apart from each other and from the 99 of the final check.
                if (!reported || Verrin::Detail::emergencyReserveBlocksLeft() != std::max(0, left - refusals))
                    std::_Exit(refusals);
            }
            // Nothing stays held: a report after all that still carries every section.
            const std::string report = BadAlloc(1536).what();
            std::_Exit(report.find("Wanted to allocate: 1.5 kB\n\n") != std::string::npos &&
                               report.find(" of virtualized* RAM used by application\n") !=
                                   std::string::npos &&
                               report.find("Stack trace:\n") != std::string::npos
                           ? 0
                           : 99);
        },
        testing::ExitedWithCode(0), "");
}

struct InvalidCase {
    uint64_t size;
    uint64_t alignment;
    bool stop;  // an impossible alignment ends in a stop exception, a huge size in BadAlloc
};

TEST(VerrinMalloc, RefusesRequestsTheHeaderCannotHoldWithoutAskingTheHeap) {
    // Adding header and alignment wraps the first three totals, the first one to 19. The next two
    // give 2^48 + 8 and exactly 2^48, both too large for the header's 48 bits. Alignments 0, 3 and
    // 48 are no powers of two, and 65536 could need a distance that 16 bits can't hold.
    const InvalidCase cases[] = {{UINT64_MAX - 4, 16, false},
                                 {UINT64_MAX, 1, false},
                                 {UINT64_MAX - 20, 32768, false},
                                 {uint64_t(1) << 48, 1, false},
                                 {(uint64_t(1) << 48) - 8, 1, false},
                                 {16, 0, true},
                                 {16, 3, true},
                                 {16, 48, true},
                                 {16, 65536, true}};
    const int left = Verrin::Detail::emergencyReserveBlocksLeft();
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, alignment " << c.alignment);
        ScopedRefusingHeap heap;
        const Verrin::MemoryStats before = getVerrinMemoryStats();
        bool badAlloc = false, stop = false;
        void* p = nullptr;
        try {
            p = verrinMalloc(c.size, c.alignment);
        } catch (const BadAlloc& e) {
            badAlloc = true;
            // A total that had wrapped, such as 19, would be smaller than the size asked for.
            EXPECT_GE(e.requestedBytes(), c.size);
        } catch (const Verrin::Exception& e) {
            stop = std::string(e.what()).rfind("VERRIN_STOP @ ", 0) == 0;
        }
        if (p) verrinFreeNonNull(p);
        EXPECT_EQ(badAlloc, !c.stop);
        EXPECT_EQ(stop, c.stop);
        EXPECT_EQ(getVerrinMemoryStats().allocatedMemory, before.allocatedMemory);
    }
    // Nothing was refused by the heap, so nothing of the reserve was spent.
    EXPECT_EQ(Verrin::Detail::emergencyReserveBlocksLeft(), left);
    // The largest alignment the header allows: the distance is at most 32768 + 7 = 32775, which
    // fits in 16 bits.
    void* largest = verrinMalloc(64, 32768);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(largest) % 32768, 0u);
    verrinFreeNonNull(largest);
}

TEST(VerrinMalloc, CountsBalanceWithTheLiveBlocksAcrossThreads) {
    const Verrin::MemoryStats before = getVerrinMemoryStats();
    constexpr int kThreads = 8, kKept = 100;
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The outer vector has its full size before the threads start and each thread appends to
        // its own element, so no lock is needed.
        threads.emplace_back([t, &kept] {
            std::mt19937 random(t);
            for (int i = 0; i < 5000; ++i) {
                void* p = verrinMalloc(random() % 512, uint64_t(1) << (random() % 7));
                // Keeping i = 0, 50, ... 4950 makes 100 blocks per thread, which must match kKept;
                // the 8 threads leave 800 live blocks.
                if (i % 50 == 0)
                    kept[t].push_back(p);
                else
                    verrinFreeNonNull(p);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const Verrin::MemoryStats held = getVerrinMemoryStats();
    EXPECT_EQ((held.allocationCount - before.allocationCount) - (held.freeCount - before.freeCount),
              kThreads * kKept);
    // These blocks are freed by a different thread from the one that allocated them, and the
    // totals must still balance.
    for (auto& blocks : kept)
        for (void* p : blocks) verrinFreeNonNull(p);
    const Verrin::MemoryStats after = getVerrinMemoryStats();
    EXPECT_EQ(after.allocatedMemory, before.allocatedMemory);
    EXPECT_EQ(after.allocationCount - before.allocationCount, after.freeCount - before.freeCount);
}

}  // namespace
