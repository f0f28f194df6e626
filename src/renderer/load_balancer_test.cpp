#include "src/renderer/load_balancer.h"

#include "platform/os/scoped_env_for_tests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nebx::LoadBalancer;

namespace {

// Sets "NEBX_FORCE_LOAD_BALANCE" for one test and restores what was there.
struct ForcedShares : kxos::ScopedEnv {
    explicit ForcedShares(const char* value) : kxos::ScopedEnv("NEBX_FORCE_LOAD_BALANCE", value) {}
};

std::vector<int32_t> sharesOf(const LoadBalancer& b) {
    return std::vector<int32_t>(b.shares().begin(), b.shares().end());
}

// Five frames with the same times.
void fill(LoadBalancer& b, const std::vector<uint64_t>& times, uint64_t extra = 0, uint64_t copy = 0) {
    for (int i = 0; i < LoadBalancer::kRingSize; ++i) b.addSample(times.data(), extra, copy);
}

TEST(LoadBalancer, StartsWithEightRowsPerDeviceAndNoneForOneDevice) {
    ForcedShares none(nullptr);
    LoadBalancer one(1);
    EXPECT_EQ(one.shares().count(), 0);
    EXPECT_EQ(one.share(0), 0);
    EXPECT_FALSE(one.rebalance());
    LoadBalancer three(3);
    EXPECT_EQ(sharesOf(three), (std::vector<int32_t>{8, 8, 8}));
    EXPECT_FALSE(three.forced);
    EXPECT_EQ(three.ringSlot, 0);
    EXPECT_EQ(three.sampleFrames, 0);
}

TEST(LoadBalancer, ForcedSharesNeedOnePartPerDevice) {
    struct Case {
        const char* text;
        std::vector<int32_t> shares;
        bool forced;
    };
    const Case cases[] = {
        {"12;4", {12, 4}, true},
        {"12;4;4", {8, 8}, false},
        {"12", {8, 8}, false},
        // Every part must be a whole number of at least one row, else the variable is ignored.
        {"x;6", {8, 8}, false},
        {"12;0", {8, 8}, false},
        {"12;x", {8, 8}, false},
        {"12;-3", {8, 8}, false},
        {"12;4rows", {8, 8}, false},
        {" 12 ;4", {12, 4}, true},
    };
    for (const Case& c : cases) {
        ForcedShares env(c.text);
        LoadBalancer b(2);
        EXPECT_EQ(sharesOf(b), c.shares) << c.text;
        EXPECT_EQ(b.forced, c.forced) << c.text;
        // Forced shares never change, however different the times.
        fill(b, {1000, 50000});
        if (c.forced) {
            EXPECT_EQ(b.sampleFrames, 0) << c.text;
            EXPECT_FALSE(b.rebalance()) << c.text;
            EXPECT_EQ(sharesOf(b), c.shares) << c.text;
        }
    }
}

TEST(LoadBalancer, SamplesFillAFiveSlotRing) {
    ForcedShares none(nullptr);
    LoadBalancer b(2);
    const uint64_t times[2] = {10, 20};
    for (int i = 0; i < 7; ++i) b.addSample(times, 3, 4);
    EXPECT_EQ(b.sampleFrames, 5);
    EXPECT_EQ(b.ringSlot, 2);
    EXPECT_EQ(b.entries[1].times[4], 20u);
    EXPECT_EQ(b.deviceZeroExtraTimes[0], 3u);
    EXPECT_EQ(b.copyTimes[1], 4u);
    b.resetSamples();
    EXPECT_EQ(b.sampleFrames, 0);
    EXPECT_EQ(b.ringSlot, 0);
}

TEST(LoadBalancer, RebalanceFromFiveFrames) {
    ForcedShares none(nullptr);
    struct Case {
        const char* name;
        std::vector<uint64_t> times;
        uint64_t extra, copy;
        std::vector<int32_t> shares;
        bool changed;
    };
    const Case cases[] = {
        {"equal times keep their shares", {1000, 1000}, 0, 0, {8, 8}, false},
        {"twice as fast gets about twice the rows", {1000, 2000}, 0, 0, {11, 5}, true},
        // 16 x 15/16 rounds to 15, leaving 1 for the last device: it gets 2, its neighbour 14.
        {"remainder 1 becomes 2", {1000, 15000}, 0, 0, {14, 2}, true},
        {"three devices, remainder 1", {1000, 1500, 10000}, 0, 0, {14, 8, 2}, true},
        // Device 0's post-processing counts as its pass time.
        {"device 0's extra time", {1000, 2000}, 1000, 0, {8, 8}, false},
        // The copy keeps device 0 at ceil(X / 5000000 x speed0) = 7 rows at least, which the
        // speeds then turn into 6 instead of 5.
        {"copy time keeps device 0's minimum", {2000, 1000}, 0, 1625, {6, 10}, true},
        {"without it", {2000, 1000}, 0, 0, {5, 11}, true},
    };
    for (const Case& c : cases) {
        LoadBalancer b(int32_t(c.times.size()));
        fill(b, c.times, c.extra, c.copy);
        EXPECT_EQ(b.rebalance(), c.changed) << c.name;
        EXPECT_EQ(sharesOf(b), c.shares) << c.name;
        // A change empties the rings.
        EXPECT_EQ(b.sampleFrames, c.changed ? 0 : 5) << c.name;
    }
}

TEST(LoadBalancer, RebalanceWaitsForFiveMeasuredFrames) {
    ForcedShares none(nullptr);
    LoadBalancer b(2);
    const uint64_t times[2] = {1000, 4000};
    for (int i = 0; i < 4; ++i) b.addSample(times, 0, 0);
    EXPECT_FALSE(b.rebalance());
    EXPECT_EQ(sharesOf(b), (std::vector<int32_t>{8, 8}));
    // Frames without any measured time say nothing about the speeds.
    LoadBalancer idle(2);
    fill(idle, {0, 0});
    EXPECT_FALSE(idle.rebalance());
    EXPECT_EQ(sharesOf(idle), (std::vector<int32_t>{8, 8}));
}

TEST(LoadBalancer, RowsAreDealtInBands) {
    struct Case {
        std::vector<int32_t> shares;
        int32_t height;
        std::vector<int32_t> rows;
    };
    const Case cases[] = {
        {{8, 8}, 100, {52, 48}},  // six bands and a remainder of 4 for device 0
        {{3, 1}, 10, {8, 2}},    {{12, 4}, 10, {10, 0}}, {{8}, 100, {100}},
        {{0, 8}, 20, {3, 17}},  // a share of 0 counts as 1 instead of dealing forever
        {{8, 8}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> rows(c.shares.size(), -1);
        LoadBalancer::splitRows(c.shares.data(), int32_t(c.shares.size()), c.height, rows.data());
        EXPECT_EQ(rows, c.rows) << c.height;
    }
    // Without shares device 0 gets every row.
    int32_t rows[2] = {-1, -1};
    LoadBalancer::splitRows(nullptr, 2, 30, rows);
    EXPECT_EQ(rows[0], 30);
    EXPECT_EQ(rows[1], 0);
}

}  // namespace
