/*
 * Enumerates the points of three UV patterns row by row, computes the end corner that bounds them,
 * and moves single points by jitter and offset before wrapping them back. Each subclass
 * constructor has the points of an even and an odd row counted once. Both next and positionAt work
 * from those two counts, so a jump to an index costs a division and no walking. Wrapping derives
 * its period from the end corner, so the end formulas and wrapToPattern have to change together.
 */
#include "sources/ScatterCore/pattern_iterator.h"

#include <cmath>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter {

namespace {

constexpr float kExhausted = __builtin_huge_valf();

// trunc(x) rem n + frac(x), the remainder with the sign of the dividend.
double wrapCount(double x, double n) noexcept { return std::fmod(std::trunc(x), n) + (x - std::trunc(x)); }

}  // namespace

// The tolerance of 5% of a spacing keeps a last row or column whose position rounds to just above
// the end.
PatternIterator::PatternIterator(Vector2 spacing, Vector2 end)
    : spacing(spacing), start{0, 0}, end(end), epsilon{0.05f * spacing.x, 0.05f * spacing.y} {}

// Runs from the subclass constructors because column is pure virtual and has no override yet while
// the base is being built.
void PatternIterator::countRows() {
    // NaN fails these comparisons too, and an infinite end would give rows without a last point.
    const bool usable = spacing.x > 0 && spacing.y > 0 && std::isfinite(end.x + epsilon.x) &&
                        std::isfinite(end.y + epsilon.y) && end.y + epsilon.y >= 0;
    m_perRow[0] = usable ? countInRow(0) : 0;
    m_perRow[1] = usable ? countInRow(1) : 0;
    // With no points at all the iterator starts exhausted, which also keeps positionAt from
    // dividing by zero.
    m_done = m_perRow[0] + m_perRow[1] == 0;
}

// The points whose u stays within the end; u grows with k, so a binary search finds the count.
int64_t PatternIterator::countInRow(int parity) const {
    const double limit = double(end.x) + epsilon.x;
    const auto inside = [&](int64_t k) { return column(parity, k) * spacing.x <= limit; };
    if (!inside(0)) return 0;
    // Doubling brackets the count, then halving narrows it. With 11 points (k = 0 to 10), hi stops
    // at 16 with lo at 8, then hi = 12, lo = 10, hi = 11.
    int64_t lo = 0, hi = 1;  // inside(lo), and hi unknown until it fails
    while (inside(hi)) {
        lo = hi;
        // Stops the doubling at 2^61, so that the sum of both row counts still fits in 64 bits.
        if (hi > (int64_t(1) << 60)) return hi;
        hi *= 2;
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (inside(mid) ? lo : hi) = mid;
    }
    return hi;
}

Vector2 PatternIterator::next() {
    // The loop steps over empty rows: a hexagonal grid 0.2 spacings wide has no point in even rows
    // and one in odd rows.
    while (!m_done) {
        if (double(m_row) * spacing.y > double(end.y) + epsilon.y) break;
        const int parity = int(m_row % 2);
        if (m_column < m_perRow[parity]) {
            // Computed from row and column instead of accumulated, so a jump yields bit for bit
            // the same point as walking.
            const int64_t k = m_column++;
            return {float(start.x + column(parity, k) * spacing.x),
                    float(start.y + double(m_row) * spacing.y)};
        }
        ++m_row;
        m_column = 0;
    }
    m_done = true;
    return {kExhausted, kExhausted};
}

void PatternIterator::positionAt(int64_t n) {
    if (m_done || n <= 0) return;
    const int64_t pair = m_perRow[0] + m_perRow[1];
    // Two consecutive rows form the repeating unit. With rows of 7 and 6 points, n = 22 gives row
    // 2 and rest 9, which moves on to row 3, column 2.
    m_row = 2 * (n / pair);
    int64_t rest = n % pair;
    if (rest >= m_perRow[0]) {
        rest -= m_perRow[0];
        ++m_row;
    }
    m_column = rest;
    if (double(m_row) * spacing.y > double(end.y) + epsilon.y) m_done = true;
}

// The end comes before the spacing here, the reverse of the constructors, and the compiler accepts
// swapped arguments.
std::unique_ptr<PatternIterator> createPatternIterator(UvPattern pattern, Vector2 end, Vector2 spacing,
                                                       int64_t firstIndex) {
    std::unique_ptr<PatternIterator> it;
    switch (pattern) {
        case UvPattern::Grid:
            it = std::make_unique<RegularGridIterator>(spacing, end);
            break;
        case UvPattern::RunningGrid:
            it = std::make_unique<RunningGridIterator>(spacing, end);
            break;
        case UvPattern::HexagonalGrid:
            it = std::make_unique<HexagonalIterator>(spacing, end);
            break;
        default:
            Verrin::Detail::throwStopException("ScatterCore/MeshScatter", 161);
    }
    it->positionAt(firstIndex);
    return it;
}

Vector2 computePatternEnd(UvPattern pattern, Vector2 s, Vector2 x) {
    // Rows up to an odd count, so the last row is of the same kind as the first.
    const auto oddRows = [&] {
        float k = std::trunc(x.y / s.y);
        // An odd k makes the wrap period of k + 1 rows even, so wrapping keeps a point in a row of
        // its own kind. A quotient of 4 becomes 5, which puts the end beyond the extent.
        if (std::fmod(k, 2.0f) == 0) k += 1;
        return k * s.y + 1e-6f;
    };
    switch (pattern) {
        case UvPattern::Grid:
            return {std::floor(x.x / s.x) * s.x + 1e-6f, std::floor(x.y / s.y) * s.y + 1e-6f};
        case UvPattern::RunningGrid:
            // The extra half spacing admits the last point of the shifted rows.
            return {std::trunc(x.x / s.x) * s.x + 0.501f * s.x, oddRows()};
        case UvPattern::HexagonalGrid: {
            // Hexagonal rows repeat every three spacings. Both candidates lead wrapToPattern to a
            // period that is a multiple of three: an end of 11.5 gives 12.
            const float k1 = std::trunc((x.x - 0.5f * s.x) / s.x), k2 = std::trunc(x.x / s.x);
            return {
                std::max((3 * std::floor(k1 / 3) + 2.5f) * s.x, (3 * std::floor(k2 / 3) + 2) * s.x) + 1e-6f,
                oddRows()};
        }
        default:
            Verrin::Detail::throwStopException("ScatterCore/MeshScatter", 1005);
    }
}

Vector2 jitterAndOffsetUv(Vector2 p, Vector2 r, Vector2 jitter, Vector2 offset, Vector2 s, Vector2 end,
                          Vector2 uvMin) noexcept {
    p.x += 2 * jitter.x * jitter.x * s.x * (r.x - 0.5f);
    p.y += 2 * jitter.y * jitter.y * s.y * (r.y - 0.5f);
    const double nu = std::trunc(end.x / s.x) + 1, nv = std::trunc(end.y / s.y) + 1;
    // Whole spacings are reduced by the cell count before scaling, which keeps large offsets
    // small.
    p.x += float(wrapCount(offset.x, nu) * s.x + wrapCount(-uvMin.x, nu));
    p.y += float(wrapCount(offset.y, nv) * s.y + wrapCount(-uvMin.y, nv));
    return {wrapToPattern(p.x, s.x, end.x), wrapToPattern(p.y, s.y, end.y)};
}

float wrapToPattern(float x, float s, float e) noexcept {
    // Subtracting 0.33 makes ends with a fraction round down: 10.501 spacings give 10, not 11.
    const float n = std::round((e - 0.33f * s) / s);
    const float period = (std::trunc(n) + 1) * s;
    if (x > e) return x - std::trunc(x / period) * period;
    // Adds as many periods as fit without passing e: for x = -0.5, e = 1 and period 1.1 that is
    // one, giving 0.6. NaN also lands here and stays NaN.
    if (!(x >= 0)) return std::trunc((e - x) / period) * period + x;
    return x;
}

}  // namespace Verrin::Scatter
