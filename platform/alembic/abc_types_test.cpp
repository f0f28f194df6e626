/*
 * Checks the small value types the archive code builds on: time samplings, sample selectors,
 * metadata, dimensions and element types. Each test makes its own objects, so they share no state
 * and need no order. The time tests pair a time and a sample count with the index expected back,
 * which fixes how requests outside the samples are clamped. The rest fix parsing, products, byte
 * sizes and the inputs that must throw.
 */
#include "platform/alembic/abc_types.h"

#include <gtest/gtest.h>

#include "platform/alembic/abc_error.h"

namespace kxabc {
namespace {

TEST(TimeSampling, FloorCeilAndNearAreClampedToTheSamples) {
    const auto uniform = std::make_shared<TimeSampling>(0.5, 1.0);  // 1.0, 1.5, 2.0 ...
    const auto cyclic =
        std::make_shared<TimeSampling>(TimeSamplingType(2, 1.0), std::vector<double>{0.0, 0.25});
    const auto acyclic =
        std::make_shared<TimeSampling>(TimeSamplingType::acyclic(), std::vector<double>{0, 1, 5});
    struct Case {
        const char* what;
        TimeSamplingPtr ts;
        index_t n;
        double t;
        index_t floor, ceil, near;
    };
    // In the cyclic rows the stored 0 and 0.25 repeat every second, so samples 2 and 3 lie at 1.0
    // and 1.25, and 1.1 is nearer to 2. In the last row ten samples are asked for but three times
    // are stored, so the index stops at 2.
    const Case cases[] = {
        {"before the first", uniform, 5, 0.2, 0, 0, 0},
        {"on a sample", uniform, 5, 1.5, 1, 1, 1},
        {"between", uniform, 5, 1.6, 1, 2, 1},
        {"nearer the ceiling", uniform, 5, 1.9, 1, 2, 2},
        {"a tie takes the floor", uniform, 5, 1.75, 1, 2, 1},
        {"after the last", uniform, 5, 9.0, 4, 4, 4},
        {"no samples count as one", uniform, 0, 9.0, 0, 0, 0},
        {"cyclic second cycle", cyclic, 6, 1.1, 2, 3, 2},
        {"cyclic on a stored time", cyclic, 6, 2.25, 5, 5, 5},
        {"acyclic between", acyclic, 3, 4.0, 1, 2, 2},
        {"acyclic past its times", acyclic, 10, 7.0, 2, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ts->getFloorIndex(c.t, c.n).first, c.floor) << c.what;
        EXPECT_EQ(c.ts->getCeilIndex(c.t, c.n).first, c.ceil) << c.what;
        EXPECT_EQ(c.ts->getNearIndex(c.t, c.n).first, c.near) << c.what;
        EXPECT_EQ(c.ts->getFloorIndex(c.t, c.n).second, c.ts->getSampleTime(c.floor)) << c.what;
    }
    EXPECT_DOUBLE_EQ(cyclic->getSampleTime(3), 1.25);
    EXPECT_DOUBLE_EQ(uniform->getTimeSamplingType().getTimePerCycle(), 0.5);
}

TEST(TimeSampling, TimesThatCannotBeSampledAreRefused) {
    // Refused in turn: no times, times that do not increase, a cycle of no length, times spanning
    // more than their cycle (1.5 against 1.0), and two times where three per cycle are declared.
    EXPECT_THROW(TimeSampling(TimeSamplingType::acyclic(), {}), Exception);
    EXPECT_THROW(TimeSampling(TimeSamplingType::acyclic(), {1.0, 1.0}), Exception);
    EXPECT_THROW(TimeSampling(TimeSamplingType(0.0), {1.0}), Exception);
    EXPECT_THROW(TimeSampling(TimeSamplingType(2, 1.0), {0.0, 1.5}), Exception);
    EXPECT_THROW(TimeSampling(TimeSamplingType(3, 1.0), {0.0, 0.5}), Exception);
}

TEST(SampleSelector, IndicesAreClampedAndTimesFollowTheirRule) {
    const auto ts = std::make_shared<TimeSampling>(1.0, 0.0);
    EXPECT_EQ(ISampleSelector(index_t(7)).getIndex(ts, 3), 2);
    EXPECT_EQ(ISampleSelector(1.6, ISampleSelector::kFloorIndex).getIndex(ts, 3), 1);
    EXPECT_EQ(ISampleSelector(1.4, ISampleSelector::kCeilIndex).getIndex(ts, 3), 2);
    // Without a rule the nearest sample is taken: 1.4 gives 1.
    EXPECT_EQ(ISampleSelector(1.4).getIndex(ts, 3), 1);
    EXPECT_EQ(ISampleSelector(1.4).getIndex(ts, 0), 0);
}

TEST(MetaData, ParsesAndSerialisesPairs) {
    // "broken" has no equals sign and "=x" has no key, so both are dropped; "geoScope=" stays with
    // an empty value, which leaves three pairs.
    const MetaData md =
        MetaData::parse("schema=AbcGeom_PolyMesh_v1;interpretation=point;broken;=x;geoScope=");
    EXPECT_EQ(md.get("schema"), "AbcGeom_PolyMesh_v1");
    EXPECT_EQ(md.get("interpretation"), "point");
    EXPECT_TRUE(md.has("geoScope"));
    EXPECT_EQ(md.get("absent"), "");
    EXPECT_EQ(md.pairs().size(), 3u);
    EXPECT_EQ(MetaData::parse(md.serialize()).serialize(), md.serialize());
}

TEST(Dimensions, PointsAreTheProductAndNoneForRankZero) {
    EXPECT_EQ(Dimensions().numPoints(), 0u);
    EXPECT_EQ(Dimensions(5).numPoints(), 5u);
    EXPECT_EQ(Dimensions(std::vector<uint64_t>{2, 3, 4}).numPoints(), 24u);
    // The product would be 2 to the 80th, beyond 64 bits, and must throw rather than wrap.
    EXPECT_THROW(Dimensions(std::vector<uint64_t>{1ull << 40, 1ull << 40}).numPoints(), Exception);
}

TEST(Pods, NamesAndSizes) {
    EXPECT_EQ(podNumBytes(kFloat16POD), 2u);
    EXPECT_EQ(podNumBytes(kStringPOD), 0u);
    EXPECT_EQ(podFromName(podName(kUint64POD)), kUint64POD);
    EXPECT_EQ(podFromName("float99_t"), kUnknownPOD);
    EXPECT_EQ(DataType(kFloat64POD, 6).numBytes(), 48u);
}

}  // namespace
}  // namespace kxabc
