// The scatter core's random streams against the golden numbers of the formulas, and the
// properties the generators rely on: jumps equal steps, the Halton digits, the draw order.
#include "sources/ScatterCore/random_streams.h"

#include <gtest/gtest.h>

#include "sources/ScatterCore/testdata/golden_records.h"

namespace random_streams_test {

using namespace Verrin::Scatter;
using kestrix::testing::GoldenRecord;
using kestrix::testing::readGoldenRecords;

// The step computes 0 * multiplier + 1 = 1. The second stream repeats it through next, since the
// float comes from the same bits.
TEST(PcgStream, FirstStepFromStateZeroGivesStateOneAndOutputZero) {
    PcgStream s{0, 1};
    EXPECT_EQ(s.nextBits(), 0u);
    EXPECT_EQ(s.state, 1u);
    PcgStream t{0, 1};
    EXPECT_EQ(t.next(), 0.0f);
}

TEST(PcgStream, MatchesTheGoldenOutputsAfterAJump) {
    // A record holds the start state, the increment and the jump length, then four raw outputs and
    // the four matching floats.
    const std::vector<GoldenRecord> records = readGoldenRecords("pcg");
    // Fixing the record count keeps the loop from passing on an empty or shortened list.
    ASSERT_EQ(records.size(), 5u);
    for (const GoldenRecord& r : records) {
        PcgStream s{r.integer(0), r.integer(1)};
        s.advance(r.integer(2));
        for (int i = 0; i < 4; ++i) {
            // Copied before the draw, so the raw bits and the float are checked for the same step.
            PcgStream copy = s;
            EXPECT_EQ(s.nextBits(), r.integer(3 + i)) << r.numbers[0] << " +" << r.numbers[2] << " #" << i;
            EXPECT_EQ(copy.next(), static_cast<float>(r.at(7 + i)));
        }
    }
}

TEST(PcgStream, AJumpOfKThenOneStepEqualsKPlusOneSteps) {
    // 0 skips the loop in advance, 1 uses only the first power, and 1000 mixes set and clear bits.
    for (const uint64_t k : {0ull, 1ull, 1000ull}) {
        PcgStream stepped{12345, 2675}, jumped = stepped;
        for (uint64_t i = 0; i < k; ++i) stepped.nextBits();
        jumped.advance(k);
        // The state is compared before the draws below, which change both streams.
        EXPECT_EQ(jumped.state, stepped.state) << k;
        EXPECT_EQ(jumped.nextBits(), stepped.nextBits()) << k;
    }
    // 2^40 steps cannot be walked: two jumps of 2^39 and one of 2^40 agree.
    PcgStream once{7735, 1}, twice = once;
    // Each of these jumps has a single set bit, so agreement shows that the repeated squaring
    // composes correctly at high powers.
    once.advance(1ull << 40);
    twice.advance(1ull << 39);
    twice.advance(1ull << 39);
    EXPECT_EQ(once.state, twice.state);
    EXPECT_EQ(once.nextBits(), twice.nextBits());
}

TEST(PcgStream, NextVector3FillsTheThirdComponentFirst) {
    // The reference is a copy from the same state, and its draws in separate statements give the
    // expected order z, y, x.
    PcgStream s{1338, 1}, reference = s;
    const Verrin::Dir v = s.nextVector3();
    EXPECT_EQ(v.z, reference.next());
    EXPECT_EQ(v.y, reference.next());
    EXPECT_EQ(v.x, reference.next());
    EXPECT_EQ(v.w, 0.0f);
}

TEST(RandomFloats, TakeTheTop23Bits) {
    struct Case {
        uint32_t bits;
        float value;
    };
    // 0x1FF lies wholly in the nine dropped bits and gives 0, while 0x200 is the lowest bit kept
    // and gives 2^-23. All bits set gives 1 - 2^-23, so 1 itself is not reached.
    for (const Case c : {Case{0, 0.0f}, Case{0x1FF, 0.0f}, Case{0x200, 0x1p-23f}, Case{0x80000000u, 0.5f},
                         Case{0xFFFFFFFFu, 1.0f - 0x1p-23f}})
        EXPECT_EQ(floatFromBits(c.bits), c.value) << c.bits;
}

TEST(Xorshift64Star, MatchesTheGoldenOutputs) {
    const std::vector<GoldenRecord> records = readGoldenRecords("xorshift");
    ASSERT_EQ(records.size(), 3u);
    for (const GoldenRecord& r : records) {
        // Two generators from one state advance side by side, because next and nextFloat each
        // consume a step. The record holds the state, four outputs and four floats.
        Xorshift64Star g{r.integer(0)}, f = g;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g.next(), r.integer(1 + i)) << r.numbers[0] << " #" << i;
            EXPECT_EQ(f.nextFloat(), static_cast<float>(r.at(5 + i)));
        }
    }
}

TEST(HaltonSampler, GivesTheRadicalInversesAndDrawsBetweenBaseFiveAndEleven) {
    // Index 0 has no digits, so all four inverses are 0. Index 1 has the single digit 1 and yields
    // the float factor of each base unchanged.
    HaltonSampler zero{0, {2675, 2675}};
    const HaltonSample s0 = zero.next();
    EXPECT_EQ(s0.h2, 0.0f);
    EXPECT_EQ(s0.h3, 0.0f);
    EXPECT_EQ(s0.h5, 0.0f);
    EXPECT_EQ(s0.h11, 0.0f);
    const HaltonSample s1 = zero.next();
    EXPECT_EQ(s1.h2, 0.5f);
    EXPECT_EQ(s1.h3, 0.33333334f);
    EXPECT_EQ(s1.h5, 0.2f);
    EXPECT_EQ(s1.h11, 0.09090909f);
    EXPECT_EQ(zero.index, 2);
    HaltonSampler three{3, {}};
    // 3 is 11 in binary, so the inverse is 0.5 + 0.25.
    EXPECT_EQ(three.next().h2, 0.75f);

    const std::vector<GoldenRecord> records = readGoldenRecords("halton");
    ASSERT_EQ(records.size(), 3u);
    for (const GoldenRecord& r : records) {
        // The first two numbers are the stream's state and increment at item 0, the third is the
        // index to start from.
        HaltonSampler h{static_cast<int32_t>(r.integer(2)), {r.integer(0), r.integer(1)}};
        // Each sample takes one stream value, so the stream skips as many steps as the index;
        // without this r would belong to other items.
        h.stream.advance(r.integer(2));
        for (int i = 0; i < 4; ++i) {
            const HaltonSample s = h.next();
            // Five floats per sample in the order h2, h3, h5, r, h11, hence the stride of 5.
            const float expected[5] = {float(r.at(3 + 5 * i)), float(r.at(4 + 5 * i)), float(r.at(5 + 5 * i)),
                                       float(r.at(6 + 5 * i)), float(r.at(7 + 5 * i))};
            EXPECT_EQ(s.h2, expected[0]) << r.numbers[2] << " #" << i;
            EXPECT_EQ(s.h3, expected[1]);
            EXPECT_EQ(s.h5, expected[2]);
            EXPECT_EQ(s.r, expected[3]);
            EXPECT_EQ(s.h11, expected[4]);
        }
    }
}

TEST(ScatterStreams, StartFromTheSeedAsTheGoldenNumbersSay) {
    const std::vector<GoldenRecord> records = readGoldenRecords("streams");
    ASSERT_EQ(records.size(), 3u);
    for (const GoldenRecord& r : records) {
        const int32_t seed = static_cast<int32_t>(r.integer(0));
        // The array order has to follow the record's columns 1 to 6; column 7 is the start state
        // of the density jitter generator.
        const PcgStream streams[] = {randomSampleStream(seed),  randomTransformStream(seed),
                                     uvPointStream(seed),       uvJitterStream(seed),
                                     splinePatternStream(seed), splineTransformStream(seed)};
        // Only the start states are compared, so no draw is made from these streams.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(streams[i].state, r.integer(1 + i)) << seed << " stream " << i;
        // The sample stream has an increment of its own, and the other five share the increment 1
        // and differ only through their start states.
        EXPECT_EQ(streams[0].increment, 2675u);
        for (int i = 1; i < 6; ++i) EXPECT_EQ(streams[i].increment, 1u);
        EXPECT_EQ(densityJitterGenerator(seed).state, r.integer(7)) << seed;
    }
}

}  // namespace random_streams_test
