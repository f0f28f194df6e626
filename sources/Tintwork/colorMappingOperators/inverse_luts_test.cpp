/*
 * Checks the inverse tables against forward tables whose true inverse is known: identities, simple
 * rising curves, outputs squeezed into one corner, and constant black. The first tests build a
 * forward table from a function and compare entries, lookups or a direct invertColor call with the
 * input that should come back. The parameterised fixture at the end installs its own scheduler
 * around each test, so that a parallel build can be compared with a serial one.
 */
#include "sources/Tintwork/colorMappingOperators/inverse_luts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace inverse_luts_test {

using namespace color_mapping_testing;
using kestrix::testing::messageOf;
using kestrix::testing::units;

Rgb grey(float v) { return Rgb{v, v, v, 0}; }

TEST(InverseLuts, TheInverseOfAnIdentityOneDimensionalTableIsTheIdentityWithinOneStep) {
    for (int32_t n : {2, 17, 100, 256}) {
        SCOPED_TRACE(n);
        const InverseLut1D inverse(table1D(n, grey), false);
        for (int32_t i = 0; i < n; ++i) {
            const float x = float(i) / float(n - 1);
            EXPECT_TRUE(near(inverse.entries[i], grey(x), 1.0f / float(n)));
        }
    }
}

TEST(InverseLuts, EachChannelOfAOneDimensionalInverseUndoesItsOwnCurve) {
    // All three curves rise from 0 to 1, which the bisection needs for its starting bracket, and
    // they differ, so a mix-up of channels would show.
    const Lut1D forward = table1D(64, [](float x) {
        return Rgb{x * x, std::sqrt(x), 0.5f * x + 0.5f * x * x, 0};
    });
    const InverseLut1D inverse(forward, false);
    for (float x : {0.1f, 0.35f, 0.6f, 0.9f}) {
        const Rgb y = forward.lookup(grey(x));
        // Each output goes through the inverse as a grey and only the channel it came from is
        // kept, since the other two channels of that lookup belong to different curves.
        const Rgb back{inverse.lookup(grey(y.x)).x, inverse.lookup(grey(y.y)).y, inverse.lookup(grey(y.z)).z,
                       0};
        EXPECT_TRUE(near(back, grey(x), 2.0f / 64)) << x;
    }
}

// The weighted mean of the neighbours within 2/N pulls points at the faces of the cube inwards
// (by about a third of a step), and the 16 nearest of an inner point are not all symmetric: each
// grid point stays nearest to itself, and interior points of a fine grid within 0.01.
TEST(InverseLuts, TheInverseOfAnIdentityThreeDimensionalTableMapsEveryGridPointToItself) {
    for (int32_t n : {5, 9, 17}) {
        SCOPED_TRACE(n);
        const InverseLut3D inverse(table3D(n, [](const Rgb& c) { return c; }), false);
        const float step = 1.0f / float(n - 1);
        for (int32_t i = 0; i < n * n * n; ++i) {
            // Red runs fastest, then green, then blue: with n = 5, entry 37 has grid indices 2, 2
            // and 1, which is the colour (0.5, 0.5, 0.25).
            const Rgb p{float(i % n) * step, float((i / n) % n) * step, float(i / (n * n)) * step, 0};
            EXPECT_TRUE(near(inverse.entries[i], p, 0.45f * step)) << i;
        }
        const int32_t centre = inverse.indexOf(n / 2, n / 2, n / 2);
        EXPECT_TRUE(near(inverse.entries[centre], Rgb{0.5f, 0.5f, 0.5f, 0}, 0.01f));
    }
}

TEST(InverseLuts, ATargetFartherThanTwoStepsFromEveryEntryGetsItsNearestEntry) {
    // Every output squeezed into [0, 0.25]: the target white is far from all of them.
    const int32_t n = 5;
    const Lut3D forward = table3D(n, [](const Rgb& c) { return c * 0.25f; });
    const PointKdTree tree(forward);
    // The nearest output is (0.25, 0.25, 0.25), about 1.3 away against a radius of 2/5, so the
    // result is that entry's grid position, the white corner.
    const Rgb result = InverseLut3D::invertColor(forward, tree, Rgb{1, 1, 1, 0});
    EXPECT_TRUE(same(result, Rgb{1, 1, 1, 0}));
    // The nearest output is (0.25, 0, 0.125), 0.75 away. Its blue comes from the middle grid
    // point, as 0.5 * 0.25 = 0.125, hence the expected blue of 0.5.
    const Rgb partly = InverseLut3D::invertColor(forward, tree, Rgb{1, 0, 0.125f, 0});
    EXPECT_TRUE(same(partly, Rgb{1, 0, 0.5f, 0}));
}

TEST(InverseLuts, ManyEqualEntriesMakeLeavesOfUpTo126PointsAndMedianSplitsBeyond) {
    for (int32_t n : {6, 8, 17}) {
        SCOPED_TRACE(n);
        const Lut3D black = table3D(n, [](const Rgb&) { return Rgb{}; });
        const PointKdTree tree(black);
        int32_t points = 0, largest = 0, inner = 0;
        for (const PointKdTree::Node& node : tree.nodes()) {
            if (node.axis >= 0) {
                ++inner;
                continue;
            }
            points += node.count;
            largest = std::max(largest, node.count);
        }
        EXPECT_EQ(points, n * n * n);
        EXPECT_LE(largest, 126);
        EXPECT_GT(largest, 20);
        // 216, 512 and 4913 points all exceed 126, so each of these trees must have an inner node.
        EXPECT_EQ(inner > 0, n * n * n > 126);
        // Its inverse still answers: every target's nearest entries are all of the same colour.
        const InverseLut3D inverse(black, false);
        for (const Rgb& e : inverse.entries) EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.z));
    }
}

TEST(InverseLuts, AForwardTableWithoutTwoPointsPerSideIsNeverInverted) {
    for (int32_t n : {0, 1}) {
        SCOPED_TRACE(n);
        // The size is changed after construction, so the entry count disagrees with it too; the
        // expected text pins down that the point count is what gets reported.
        Lut1D one(2);
        one.pointsPerSide = n;
        EXPECT_EQ(messageOf([&] { InverseLut1D inverse(one, false); }),
                  units(LutBase::tooFewPointsMessage()));
        Lut3D three(2);
        three.pointsPerSide = n;
        EXPECT_EQ(messageOf([&] { InverseLut3D inverse(three, true); }),
                  units(LutBase::tooFewPointsMessage()));
    }
    Lut3D mismatched(2);
    mismatched.pointsPerSide = 3;
    EXPECT_NE(messageOf([&] { InverseLut3D inverse(mismatched, false); }), u"");
}

// The parallel builds run on a scheduler of 1, 2 or 8 workers and give the serial bits; the
// started library's global scheduler is the thread's default again afterwards.
class ParallelInverse : public StartedLibrary, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        m_scheduler = std::make_unique<Scheduler>(String(u"InverseLutWorker"),
                                                  SchedulerWorkerThreadPriority::Normal, GetParam());
        ASSERT_TRUE(Scheduler::setDefaultScheduler(*m_scheduler));
    }
    void TearDown() override {
        // The default is switched back before the scheduler is destroyed, so that it is not left
        // referring to one that is gone.
        Scheduler::setDefaultScheduler(Scheduler::highPriorityInstance());
        m_scheduler.reset();
    }
    std::unique_ptr<Scheduler> m_scheduler;
};

INSTANTIATE_TEST_SUITE_P(Workers, ParallelInverse, ::testing::Values(1, 2, 8));

bool sameBits(const LutBase& a, const LutBase& b) {
    // Sizes come first because memcmp reads a's byte count from both tables. Comparing bytes is
    // stricter than comparing floats: 0 and -0 differ, and the fourth component counts as well.
    return a.entries.size() == b.entries.size() &&
           std::memcmp(a.entries.data(), b.entries.data(), sizeof(Rgb) * size_t(a.entries.size())) == 0;
}

TEST_P(ParallelInverse, GivesTheSerialTableBitForBit) {
    const Lut1D forward1 = table1D(1000, [](float x) { return Rgb{x * x, std::sqrt(x), x, 0}; });
    EXPECT_TRUE(sameBits(InverseLut1D(forward1, true), InverseLut1D(forward1, false)));
    const Lut3D forward3 = table3D(12, [](const Rgb& c) {
        return Rgb{c.x * c.x, 0.8f * c.y + 0.2f * c.z, std::sqrt(c.z), 0};
    });
    EXPECT_TRUE(sameBits(InverseLut3D(forward3, true), InverseLut3D(forward3, false)));
}

}  // namespace inverse_luts_test
