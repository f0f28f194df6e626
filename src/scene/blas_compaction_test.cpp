/*
 * Checks compaction in two layers: the budget arithmetic and report text by direct calls, then
 * whole runs through the top-level structure on one or two softgpu devices. A device test builds
 * meshes, runs compactBLASes, then describes the structure found at its current address and counts
 * log lines. An address taken before a run still names the old structure, so it serves only to
 * prove that nothing was replaced. The forced map result lives outside the fixtures, so the tests
 * that set it also restore it.
 */
#include "src/scene/blas_compaction.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "src/scene/scene_gpu_fixture_test.h"

namespace nebx {
namespace {

using testing::gridMesh;
constexpr int64_t MiB = 1 << 20;

// The budget is clamped: 99 MiB less the 100 MiB reserve would be negative and gives 0. A need is
// rounded up to whole 65536-byte units, so 65537 bytes take two of them, 131072, while an exact
// multiple is left alone.
TEST(CompactionBudget, ReserveAndGranularity) {
    EXPECT_EQ(compactionBudget(200 * MiB), 100 * MiB);
    EXPECT_EQ(compactionBudget(99 * MiB), 0);
    EXPECT_EQ(compactionNeed(1), 65536);
    EXPECT_EQ(compactionNeed(65536), 65536);
    EXPECT_EQ(compactionNeed(65537), 131072);
}

// Three copies of 60 MiB in 100 MiB: the first at once, each later one after a flush.
TEST(CompactionBudget, CopiesThatDoNotFitWaitForAFlush) {
    const int64_t available = compactionBudget(200 * MiB);
    int64_t pending = 0, peak = 0;
    int flushes = 0, listed = 0;
    std::vector<CompactionStep> first;
    for (int i = 0; i < 3; ++i) {
        // 60 MiB is a whole number of granules, so the need equals the size and adding the raw
        // size to pending below stays exact.
        const int64_t need = compactionNeed(uint64_t(60 * MiB));
        CompactionStep step;
        // A flush empties both counters, so the next question is asked with nothingToFlush true
        // and the loop cannot flush twice for one copy. For the second copy 60 + 60 MiB exceeds
        // 100, which gives a flush; asked again with 0 pending, 60 fits.
        while ((step = nextCompactionStep(need, pending, available, listed == 0)) == CompactionStep::Flush) {
            ++flushes;
            pending = 0;
            listed = 0;
        }
        ASSERT_EQ(step, CompactionStep::Copy);
        pending += 60 * MiB;
        ++listed;
        peak = std::max(peak, pending);
    }
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(peak, 60 * MiB);
    // Nothing to free and still no room: the structure stays as it is.
    EXPECT_EQ(nextCompactionStep(65536, 0, 0, true), CompactionStep::Skip);
    // 65536 pending plus 65536 needed is 131072, over the 100000 available, but the copy may fit
    // once the pending one is flushed, so the answer is not Skip.
    EXPECT_EQ(nextCompactionStep(65536, 65536, 100000, false), CompactionStep::Flush);
}

class CompactionReportTest : public ::testing::Test {
protected:
    testing::LogLines log;
};

TEST_F(CompactionReportTest, LinesAndSizeTexts) {
    // The first figure of each is the size and the second the allocated part: 3000 / 1024 prints
    // as 2.93 K. The saving is 4096 - 2560 = 1536 bytes, or 1.50 K, and 1536 / 4096 gives the
    // 37.50 %.
    MemoryUsage before{4096, 3000, 0, 0}, after{2560, 1500, 0, 0};
    logCompactionReport(before, after, 12, 1024, false);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Original  BLAS buffers | Dedicated :     4.00 K (   2.93 K alloced) | ");
    EXPECT_EQ(lines[1], "Compacted BLAS buffers | Dedicated :     2.50 K (   1.46 K alloced) | ");
    EXPECT_EQ(lines[2], "Difference             | Dedicated :     1.50 K (   1.46 K alloced) | ");
    // The peak of exactly 1024 still prints in bytes; it does not turn into 1.00 K.
    EXPECT_EQ(lines[3],
              "Compacting BLAS buffers took 12 ms and saved 1.50 Kbytes on the GPU ( 37.50 % ), required "
              "additional 1024.00bytes during compaction.");
    EXPECT_EQ(lines[4], std::string(104, '-'));
}

// With an original size of 0 the percentage has no divisor and must still print as 0.00. The last
// argument, true, brings the line about buffers left uncompacted.
TEST_F(CompactionReportTest, NothingCountedSavesNothing) {
    logCompactionReport(MemoryUsage{}, MemoryUsage{}, 0, 0, true);
    EXPECT_EQ(log.count("saved 0.00bytes on the GPU ( 0.00 % )"), 1);
    EXPECT_EQ(log.count("Some BLAS buffers NOT compacted due to insufficient available GPU memory !"), 1);
}

class CompactionTest : public testing::SceneGpuTest {
protected:
    // Asks the wrapper each time instead of caching, because compaction replaces the structure and
    // with it the address.
    uint64_t structureAddress(BLASWrapper* blas, int32_t d = 0) { return blas->structureAddress(d); }
};

TEST_F(CompactionTest, OnlyStructuresBuiltForItAreCompacted) {
    BLASWrapper* compactable = mesh("Compactable", {{"a", 4, 0}}, nullptr, true);
    BLASWrapper* plain = mesh("Plain", {{"b", 4, 5}}, nullptr, false);
    const uint64_t plainAddress = structureAddress(plain);
    softgpu::AccelerationStructureInfo before;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(structureAddress(compactable), &before));
    // Only a copy that is smaller replaces its structure, so without this precondition the checks
    // below could not tell a working run from an idle one.
    ASSERT_LT(before.compactedSizeInBytes, before.sizeInBytes);

    ASSERT_TRUE(tlas->compactBLASes());
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(structureAddress(compactable), &info));
    EXPECT_TRUE(info.compacted);
    EXPECT_EQ(compactable->devices[0].structure.size(), before.compactedSizeInBytes);
    // The other one is left as it was built, and nobody asked for its compacted size.
    EXPECT_EQ(structureAddress(plain), plainAddress);
    ASSERT_TRUE(softgpu::describeAccelerationStructure(plainAddress, &info));
    EXPECT_FALSE(info.compacted);
    EXPECT_EQ(softgpu::takeValidationMessages(), std::vector<std::string>{});

    EXPECT_EQ(log.count("Compacting BLAS buffers..."), 1);
    EXPECT_EQ(log.count("Original  BLAS buffers | "), 1);
    EXPECT_EQ(log.count("Compacting BLAS buffers took "), 1);

    // Compacted once, its compacted size is its size: nothing happens again.
    const uint64_t compactedAddress = structureAddress(compactable);
    // Cleared so that the count below covers the second run alone; that run still reports, with a
    // saving of 0.
    log.clear();
    ASSERT_TRUE(tlas->compactBLASes());
    EXPECT_EQ(structureAddress(compactable), compactedAddress);
    EXPECT_EQ(log.count("saved 0.00bytes on the GPU ( 0.00 % )"), 1);
}

// Covers both ways to have no work: an empty list, and a structure not built for compaction. Both
// succeed, and the searched text is a prefix of the opening line and of the closing report, so
// neither may appear.
TEST_F(CompactionTest, NothingBuiltForCompactionLogsNothing) {
    mesh("Plain", {{"b", 1, 0}});
    EXPECT_TRUE(tlas->compactBLASesInternal(TsUtils::Table<BLASWrapper*>()));
    EXPECT_TRUE(tlas->compactBLASes());
    EXPECT_EQ(log.count("Compacting BLAS buffers"), 0);
}

class TwoDeviceCompactionTest : public CompactionTest {
protected:
    int deviceCount() const override { return 2; }
};

// Each device holds its own structure for the mesh, so both are checked, while the log must carry
// one report for the whole call and not one per device.
TEST_F(TwoDeviceCompactionTest, EveryDeviceCompactsAndOneReports) {
    BLASWrapper* blas = mesh("Both", {{"a", 4, 0}}, nullptr, true);
    ASSERT_TRUE(tlas->compactBLASes());
    for (int32_t d = 0; d < 2; ++d) {
        softgpu::AccelerationStructureInfo info;
        ASSERT_TRUE(softgpu::describeAccelerationStructure(structureAddress(blas, d), &info));
        EXPECT_TRUE(info.compacted) << d;
    }
    EXPECT_EQ(log.count("Compacting BLAS buffers took "), 1);
}

// Without the compacted sizes of device 1 its structures stay as built; device 0 compacts.
TEST_F(TwoDeviceCompactionTest, AFailedReadBackMapSkipsOnlyThatDevice) {
    // Restores the map result on scope exit. A failing ASSERT returns from the test early, and the
    // forced error would otherwise carry over into later tests.
    struct Off {
        ~Off() { softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk); }
    } off;
    BLASWrapper* blas = mesh("Both", {{"a", 4, 0}}, nullptr, true);
    const uint64_t uncompacted = blas->devices[1].structure.size();
    const uint64_t address1 = structureAddress(blas, 1);
    // Device by device: device 0 maps its read-back buffer first.
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kErrorOutOfMemory, 1);
    // A device whose sizes cannot be read does not fail the call; the error shows in the log
    // alone.
    EXPECT_TRUE(tlas->compactBLASes());
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk);
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(structureAddress(blas, 0), &info));
    EXPECT_TRUE(info.compacted);
    // Same address and same size together show that device 1 kept its original structure and did
    // not get an uncompacted copy.
    EXPECT_EQ(structureAddress(blas, 1), address1);
    EXPECT_EQ(blas->devices[1].structure.size(), uncompacted);
    ASSERT_TRUE(softgpu::describeAccelerationStructure(address1, &info));
    EXPECT_FALSE(info.compacted);
    EXPECT_EQ(log.count("ERROR: "), 1);
    EXPECT_EQ(log.count("compactBLASesInternal"), 1);
    EXPECT_EQ(log.count("Compacting BLAS buffers took "), 1);

    // The sizes readable again, device 1 catches up.
    ASSERT_TRUE(tlas->compactBLASes());
    ASSERT_TRUE(softgpu::describeAccelerationStructure(structureAddress(blas, 1), &info));
    EXPECT_TRUE(info.compacted);
}

// Device 0 has nothing to compact (its structure was not built for it): the report of the
// call comes from device 1.
TEST_F(TwoDeviceCompactionTest, TheFirstDeviceThatReadItsSizesReports) {
    BLASWrapper* blas = mesh("Both", {{"a", 4, 0}}, nullptr, true);
    // The flag is kept per device, so clearing it here leaves device 1 eligible. A report tied to
    // device 0 would be lost in this case.
    blas->devices[0].compactable = false;
    ASSERT_TRUE(tlas->compactBLASes());
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(structureAddress(blas, 1), &info));
    EXPECT_TRUE(info.compacted);
    EXPECT_EQ(log.count("Compacting BLAS buffers took "), 1);
}

// Every device failing to read its sizes leaves no report of figures nobody measured.
TEST_F(TwoDeviceCompactionTest, NoReadableSizesNoReport) {
    struct Off {
        ~Off() { softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk); }
    } off;
    mesh("Both", {{"a", 4, 0}}, nullptr, true);
    // With no count of maps to let through first, unlike the test that fails device 1 only, the
    // read-back fails on both devices.
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kErrorOutOfMemory);
    EXPECT_TRUE(tlas->compactBLASes());
    EXPECT_EQ(log.count("Compacting BLAS buffers took "), 0);
    // One error line per device: the failure on device 0 does not stop device 1 from being tried.
    EXPECT_EQ(log.count("compactBLASesInternal"), 2);
}

}  // namespace
}  // namespace nebx
