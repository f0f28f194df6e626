#include "bench_stats.h"

#include <gtest/gtest.h>

namespace {

TEST(BenchStats, TheMedianOfAnEvenCountLiesBetweenItsTwoMiddleValues) {
    struct Case {
        std::vector<double> values;
        double median;
    };
    const Case cases[] = {
        {{}, 0}, {{4}, 4}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5, 1, 9}, 5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(kxbench::median(c.values), c.median);
}

}  // namespace
