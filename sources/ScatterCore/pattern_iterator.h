// The regular patterns of UV-grid scattering: a grid, a running (brick) grid and a hexagonal
// grid laid out from (0, 0) to an end corner, enumerated row by row. An iterator can start at
// any enumeration index, so work items over index ranges see exactly the points that calls
// of next from the first point would give.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/ScatterCore/scatter_enumerations.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin::Scatter {

class PatternIterator {
public:
    PatternIterator(Vector2 spacing, Vector2 end);
    virtual ~PatternIterator() = default;

    // The next point, or (+inf, +inf) once the pattern is exhausted (and from then on).
    virtual Vector2 next();
    // The next call of next returns the point with enumeration index n.
    void positionAt(int64_t n);

    Vector2 spacing, start, end, epsilon;

protected:
    // The u of the k-th point of an even (0) or odd (1) row, in spacings.
    virtual double column(int parity, int64_t k) const = 0;
    // Called once the subclass can answer column.
    void countRows();

private:
    int64_t countInRow(int parity) const;
    int64_t m_perRow[2] = {0, 0};
    int64_t m_row = 0, m_column = 0;
    bool m_done = false;
};

class RegularGridIterator final : public PatternIterator {
public:
    RegularGridIterator(Vector2 spacing, Vector2 end) : PatternIterator(spacing, end) { countRows(); }

private:
    double column(int, int64_t k) const override { return double(k); }
};

// Every second row starts half a spacing in.
class RunningGridIterator final : public PatternIterator {
public:
    RunningGridIterator(Vector2 spacing, Vector2 end)
        : PatternIterator(spacing, end), halfStart(start.x + 0.5f * spacing.x) {
        countRows();
    }
    float halfStart;

private:
    double column(int parity, int64_t k) const override { return double(k) + (parity ? 0.5 : 0.0); }
};

// Even rows at 0.5, 1.5, 3.5, 4.5, ... spacings, odd rows at 0, 2, 3, 5, 6, ...
class HexagonalIterator final : public PatternIterator {
public:
    HexagonalIterator(Vector2 spacing, Vector2 end) : PatternIterator(spacing, end) { countRows(); }

private:
    double column(int parity, int64_t k) const override {
        if (parity == 0) return 0.5 + 3.0 * double(k / 2) + double(k % 2);
        return k % 2 ? 1.5 * double(k + 1) - 1 : 1.5 * double(k);
    }
};

// Any other pattern raises the stop exception.
std::unique_ptr<PatternIterator> createPatternIterator(UvPattern pattern, Vector2 end, Vector2 spacing,
                                                       int64_t firstIndex);
Vector2 computePatternEnd(UvPattern pattern, Vector2 spacing, Vector2 extent);
// A pattern point moved by 2 jitter^2 spacings times (random - 0.5) per axis, shifted by the
// offset in spacings and by the UV origin of the target (whose UV box starts at uvMin), and
// wrapped into the pattern.
Vector2 jitterAndOffsetUv(Vector2 p, Vector2 random, Vector2 jitter, Vector2 offset, Vector2 spacing,
                          Vector2 end, Vector2 uvMin) noexcept;
// Folds x back into [0, end] with the pattern's period along the axis.
float wrapToPattern(float x, float spacing, float end) noexcept;

}  // namespace Verrin::Scatter
