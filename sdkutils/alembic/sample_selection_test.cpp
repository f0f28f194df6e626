/*
 * Checks the sample choice and the matrix conversion without opening an archive: the time
 * samplings are built in memory and the matrices are literals. A table drives selectSamples
 * through its branches, and expectSelection compares both selectors and alpha with the expected
 * row, using the case's text to identify a failure.
 */
#include "sdkutils/alembic/sample_selection.h"

#include <gtest/gtest.h>

namespace {

struct Expect {
    kxabc::index_t first;  // -1: by time
    // Compared only when first is -1; the rows that select by index leave it at 0.
    double firstTime;
    kxabc::index_t second;
    double alpha;
};

// A selector built from a time reports -1 as its requested index, which is how nearest mode is
// told apart from the branches that select by index.
void expectSelection(const SampleSelection& s, const Expect& e, const std::string& what) {
    EXPECT_EQ(s.first.getRequestedIndex(), e.first) << what;
    if (e.first < 0) {
        EXPECT_DOUBLE_EQ(s.first.getRequestedTime(), e.firstTime) << what;
    }
    EXPECT_EQ(s.first.getRequestedTimeIndexType(), kxabc::ISampleSelector::kNearIndex) << what;
    EXPECT_EQ(s.second.getRequestedIndex(), e.second) << what;
    // A tolerance is needed because differences such as 1.00005 - 1.0 are not exact in double.
    EXPECT_NEAR(s.alpha, e.alpha, 1e-12) << what;
}

TEST(SelectSamples, OutcomesOfTheRule) {
    // Samples at 0, 1 and 2 s.
    const auto ts = std::make_shared<kxabc::TimeSampling>(1.0, 0.0);
    struct Case {
        const char* what;
        uint32_t mode;
        double t;
        int interpolate;
        uint64_t n;
        Expect expect;
    };
    // The row at 1.00005 appears in both modes on purpose: mode 0 snaps to sample 1 with alpha 0,
    // while mode 1 keeps 0.00005 and has sample 2 as second.
    const Case cases[] = {
        {"between, interpolating", 0, 0.5, 1, 3, {0, 0, 1, 0.5}},
        {"between, not interpolating: the next sample, back in time", 0, 0.25, 0, 3, {1, 0, 1, -0.75}},
        {"within 1e-4 above a sample", 0, 1.00005, 1, 3, {1, 0, 1, 0}},
        {"within 1e-4 above a sample, not interpolating", 0, 1.00005, 0, 3, {1, 0, 1, 0}},
        {"a fraction within 1e-4 of 1", 0, 0.99995, 1, 3, {1, 0, 1, 0}},
        {"before the first", 0, -1.0, 0, 3, {0, 0, 0, -1.0}},
        {"before the first, interpolating", 0, -1.0, 1, 3, {0, 0, 0, 0}},
        {"after the last", 0, 5.0, 0, 3, {2, 0, 2, 3.0}},
        {"after the last, interpolating", 0, 5.0, 1, 3, {2, 0, 2, 0}},
        {"no samples count as one", 0, 0.5, 0, 0, {0, 0, 0, 0.5}},
        {"one sample, interpolating", 0, 0.3, 1, 1, {0, 0, 0, 0}},
        {"nearest: the floor is nearer", 1, 0.4, 0, 3, {-1, 0.0, 1, 0.4}},
        {"nearest: the ceiling is nearer", 1, 0.6, 0, 3, {-1, 1.0, 1, -0.4}},
        {"nearest: a tie takes the floor", 1, 0.5, 0, 3, {-1, 0.0, 1, 0.5}},
        {"nearest: just above a sample keeps the difference", 1, 1.00005, 0, 3, {-1, 1.0, 2, 0.00005}},
        {"nearest has no effect when interpolating", 1, 0.5, 1, 3, {0, 0, 1, 0.5}},
        {"nearest before the first", 1, -1.0, 0, 3, {0, 0, 0, -1.0}},
    };
    for (const Case& c : cases) {
        SamplingSettings settings;
        settings.alembicMode = c.mode;
        expectSelection(selectSamples(settings, c.t, c.interpolate, ts, c.n), c.expect, c.what);
    }
}

TEST(SelectSamples, AnExactHalfBlendsFloorAndCeiling) {
    // Samples lie at 1.0, 1.5, 2.0 and 2.5, so 1.25 gives (1.25 - 1.0) / 0.5 = 0.5 between indices
    // 0 and 1.
    const auto ts = std::make_shared<kxabc::TimeSampling>(0.5, 1.0);
    const SampleSelection s = selectSamples(SamplingSettings(), 1.25, 1, ts, 4);
    expectSelection(s, {0, 0, 1, 0.5}, "half");
}

TEST(MatrixToTransform, RowsBecomeColumnsAndTheFourthColumnIsIgnored) {
    // The 9, 9, 9 and 7 in the fourth column must not show up in the result.
    const double m[16] = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 10, 9, 0.5, -1.25, 1e10, 7};
    const TsUtils::Transform t = matrixToTransform(m);
    const float columns[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.matrix.m[i], columns[i]) << i;
    EXPECT_EQ(t.offset[0], 0.5);
    EXPECT_EQ(t.offset[1], -1.25);
    EXPECT_EQ(t.offset[2], 1e10);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const TsUtils::Transform id = matrixToTransform(identity);
    // Indices 0, 4 and 8 are the diagonal of the flat 3x3 matrix.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(id.matrix.m[i], i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(id.offset[0], 0.0);
}

}  // namespace
