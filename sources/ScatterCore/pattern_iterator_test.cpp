// The UV patterns: their ends, their enumeration and their positioning at an index.
#include "sources/ScatterCore/pattern_iterator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"

namespace pattern_iterator_test {

using namespace Verrin;
using namespace Verrin::Scatter;

// May be asked for more points than the pattern has; the surplus entries are then infinite.
std::vector<Vector2> take(PatternIterator& it, int n) {
    std::vector<Vector2> out;
    for (int i = 0; i < n; ++i) out.push_back(it.next());
    return out;
}

// Opens an iterator at index n and compares it with the same stretch of a full enumeration. Exact
// equality is intended, since next computes a point from its row and column alone.
TEST(PatternIterator, PositioningEqualsCallsOfNext) {
    const Vector2 spacing{0.1f, 0.1f};
    for (const UvPattern pattern : {UvPattern::Grid, UvPattern::RunningGrid, UvPattern::HexagonalGrid}) {
        SCOPED_TRACE(int(pattern));
        const Vector2 end = computePatternEnd(pattern, spacing, {1.03f, 0.77f});
        const auto whole = createPatternIterator(pattern, end, spacing, 0);
        // 400 is more than any of the three patterns holds here, so the list ends in infinite
        // points. Both counting loops below rely on that to stop inside the vector.
        const std::vector<Vector2> all = take(*whole, 400);
        // Row 0 has y exactly 0, so this counts its points without repeating the column formulas.
        int rowLength = 0;
        while (all[rowLength].y == 0) ++rowLength;
        ASSERT_GT(rowLength, 3);
        int count = 0;
        while (!std::isinf(all[count].x)) ++count;
        ASSERT_LT(count, 390);
        // Covers the second point, the start of the first odd row and the point after it, an index
        // beyond two first-row lengths, the last point, the first index past the end and one well
        // past it.
        for (const int n : {1, rowLength, rowLength + 1, 2 * rowLength + 3, count - 1, count, count + 5}) {
            SCOPED_TRACE(n);
            const auto it = createPatternIterator(pattern, end, spacing, n);
            const std::vector<Vector2> got = take(*it, 4);
            for (int k = 0; k < 4; ++k) {
                // Starting at count - 1 expects one real point followed by three infinite ones.
                const Vector2 want = n + k < count ? all[n + k] : Vector2{INFINITY, INFINITY};
                EXPECT_EQ(got[k].x, want.x);
                EXPECT_EQ(got[k].y, want.y);
            }
        }
    }
}

// Spells out the u positions of an even and an odd row by hand, so a change to a column formula
// shows up here even when jumping and walking still agree.
TEST(PatternIterator, RowsOfEachPattern) {
    struct Case {
        UvPattern pattern;
        std::vector<float> firstRow, secondRow;  // in spacings
    };
    // With the tolerance the limit is 6.05 spacings. The running grid's odd row therefore stops at
    // 5.5, and the hexagonal even row at 4.5 because its next point is 6.5.
    const Case cases[] = {
        {UvPattern::Grid, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}},
        {UvPattern::RunningGrid, {0, 1, 2, 3, 4, 5, 6}, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}},
        {UvPattern::HexagonalGrid, {0.5f, 1.5f, 3.5f, 4.5f}, {0, 2, 3, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pattern));
        // Six spacings wide, two rows.
        const Vector2 end{6.0f, 1.0f};
        // One iterator is consumed through both rows, so a surplus or lacking point in the first
        // row shifts everything after it.
        const auto it = createPatternIterator(c.pattern, end, {1, 1}, 0);
        for (const float u : c.firstRow) {
            const Vector2 p = it->next();
            EXPECT_FLOAT_EQ(p.x, u);
            EXPECT_EQ(p.y, 0);
        }
        for (const float u : c.secondRow) {
            const Vector2 p = it->next();
            EXPECT_FLOAT_EQ(p.x, u);
            EXPECT_EQ(p.y, 1);
        }
        // Two separate calls, so this also checks that the iterator stays exhausted.
        EXPECT_TRUE(std::isinf(it->next().x));
        EXPECT_TRUE(std::isinf(it->next().y));
    }
}

TEST(PatternIterator, EndsOfEachPattern) {
    const Vector2 s{0.1f, 0.2f}, x{1.05f, 0.7f};
    const Vector2 grid = computePatternEnd(UvPattern::Grid, s, x);
    EXPECT_FLOAT_EQ(grid.x, 10 * 0.1f + 1e-6f);
    EXPECT_FLOAT_EQ(grid.y, 3 * 0.2f + 1e-6f);
    const Vector2 running = computePatternEnd(UvPattern::RunningGrid, s, x);
    EXPECT_FLOAT_EQ(running.x, 10 * 0.1f + 0.501f * 0.1f);
    EXPECT_FLOAT_EQ(running.y, 3 * 0.2f + 1e-6f);  // 3 rows already odd
    // 0.9 / 0.2 truncates to 4, an even number, and is raised to 5.
    EXPECT_FLOAT_EQ(computePatternEnd(UvPattern::RunningGrid, s, {1, 0.9f}).y, 5 * 0.2f + 1e-6f);
    // k1 = 9, k2 = 10: max(11.5, 11) spacings.
    EXPECT_FLOAT_EQ(computePatternEnd(UvPattern::HexagonalGrid, s, x).x, 11.5f * 0.1f + 1e-6f);
    // Returns the text of the exception, so the checks below cover both that the call throws and
    // which number it reports. An exception not derived from std::exception would escape and fail
    // the test.
    const auto stopMessage = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    // The values 4 and 8 match none of the handled cases and reach the default branches.
    EXPECT_EQ(stopMessage([&] { computePatternEnd(UvPattern(4), s, x); }),
              "VERRIN_STOP @ ScatterCore/MeshScatter(1005)");
    EXPECT_EQ(stopMessage([&] { createPatternIterator(UvPattern(8), grid, s, 0); }),
              "VERRIN_STOP @ ScatterCore/MeshScatter(161)");
}

// Narrowing the index, the row or their products to 32 bits would select a different point.
TEST(PatternIterator, IndicesBeyondThirtyTwoBits) {
    // About 10^5 points per row and 10^5 rows: index 3e9 + 7 lies far beyond 2^31.
    const Vector2 s{1e-4f, 1e-4f};
    const Vector2 end = computePatternEnd(UvPattern::Grid, s, {10, 10});
    const auto first = createPatternIterator(UvPattern::Grid, end, s, 0);
    int64_t perRow = 0;
    // The row length is counted because 10 / 1e-4 in float may truncate to either side of 10^5.
    // The loop ends on the first point of row 1, which is not counted.
    for (Vector2 p = first->next(); p.y == 0; p = first->next()) ++perRow;
    const int64_t n = 3000000007;
    const auto it = createPatternIterator(UvPattern::Grid, end, s, n);
    const Vector2 p = it->next();
    // Plain quotient and remainder suffice because even and odd rows of this grid are equally
    // long.
    EXPECT_FLOAT_EQ(p.y, float(double(n / perRow) * s.y));
    EXPECT_FLOAT_EQ(p.x, float(double(n % perRow) * s.x));
}

TEST(PatternIterator, JitterIsSquaredAndOffsetsCountInSpacings) {
    const Vector2 s{0.1f, 0.1f}, end{1.0f, 1.0f};
    // Jitter 2 moves by up to 4 spacings each way.
    const Vector2 low = jitterAndOffsetUv({0.5f, 0.5f}, {0, 0.5f}, {2, 2}, {0, 0}, s, end, {0, 0});
    // The move is 2 * 2^2 * 0.1 * (0 - 0.5) = -0.4 in u. The random value 0.5 in v means no move.
    EXPECT_FLOAT_EQ(low.x, 0.1f);
    EXPECT_FLOAT_EQ(low.y, 0.5f);
    const Vector2 high = jitterAndOffsetUv({0.5f, 0.5f}, {0.99f, 0.5f}, {2, 2}, {0, 0}, s, end, {0, 0});
    // The result of about 0.892 stays below the end, so no wrapping hides the size of the move.
    EXPECT_NEAR(high.x, 0.5f + 8 * 0.1f * 0.49f, 1e-5f);
    // Offset 12.5 spacings on an 11-cell axis: 1.5 spacings; a UV box from -2.25 adds 2.25 in u;
    // 2.4 wraps by the period 1.1 to 0.2.
    const Vector2 shifted = jitterAndOffsetUv({0, 0}, {0.5f, 0.5f}, {0, 0}, {12.5f, 0}, s, end, {-2.25f, 0});
    EXPECT_NEAR(shifted.x, 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(shifted.y, 0);
}

// One value for each branch: inside, above the end and below zero.
TEST(PatternIterator, WrapsByThePeriod) {
    // n = round((1 - 0.033) / 0.1) = 10, period 1.1.
    EXPECT_FLOAT_EQ(wrapToPattern(0.5f, 0.1f, 1.0f), 0.5f);
    // 2.7 / 1.1 truncates to 2 periods, leaving 0.5.
    EXPECT_FLOAT_EQ(wrapToPattern(2.7f, 0.1f, 1.0f), 2.7f - 2 * 1.1f);
    // (1 + 1.2) / 1.1 is 2 on paper, so this sits right on the edge where one period less would
    // leave the result negative.
    EXPECT_FLOAT_EQ(wrapToPattern(-1.2f, 0.1f, 1.0f), 2 * 1.1f - 1.2f);
}

}  // namespace pattern_iterator_test
