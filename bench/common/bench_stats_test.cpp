/*
 * Checks the median and the spread on small unsorted sets worked out by hand, including the empty
 * one.
 */
#include "bench_stats.h"

#include <gtest/gtest.h>

namespace {

TEST(BenchStats, TheMedianOfAnEvenCountLiesBetweenItsTwoMiddleValues) {
    struct Case {
        std::vector<double> values;
        double median;
    };
    // {5, 5, 1, 9} sorts to 1, 5, 5, 9, so equal middle values give that value itself.
    const Case cases[] = {
        {{}, 0}, {{4}, 4}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5, 1, 9}, 5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(kxbench::median(c.values), c.median);
}

}  // namespace

TEST(BenchStats, ASpreadIsTheMedianAndTheRangeOfItsFigures) {
    // Sorted 1, 2, 4, 9: the median is (2 + 4) / 2 = 3, a value not in the set.
    const kxbench::Spread s = kxbench::spreadOf({4, 1, 9, 2});
    EXPECT_DOUBLE_EQ(s.median, 3);
    EXPECT_DOUBLE_EQ(s.low, 1);
    EXPECT_DOUBLE_EQ(s.high, 9);
    const kxbench::Spread none = kxbench::spreadOf({});
    EXPECT_EQ(none.median + none.low + none.high, 0);
}
