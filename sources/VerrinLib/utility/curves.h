// One-dimensional curves y = f(x) through control points, a colour remapping made of four such
// curves, and histograms with the equalising curve derived from them. Curves are evaluated from
// many render threads at once: evaluation is const, allocates nothing and takes no lock once the
// Bézier sample table of a curve exists; the table is built on first use under the curve's mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/range.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Written by name.
enum class CurveInterpolation : int32_t {
    // Hermite segments, tangents weighted by the square roots of the neighbouring chord lengths.
    PiecewiseCubic = 0,
    PiecewiseLinear = 1,
    // Hermite segments, tangents from the two neighbours' difference quotient.
    PiecewiseCubicUniform = 2,
    // Hermite segments, tangents weighted by the neighbouring chord lengths.
    PiecewiseCubicChordal = 3,
    // Bézier segments shaped by the handles, evaluated from a sampled table.
    BezierCubic = 4,
};
VERRIN_API EnumItems getEnumItems(CurveInterpolation);

class VERRIN_API Curve {
public:
    // Absolute positions in the curve's plane, not offsets from the point.
    struct PointData {
        Vector2 leftHandle;
        Vector2 rightHandle;
    };

    // PiecewiseCubic through (0, 0) and (1, 1): f(x) = x everywhere.
    Curve();
    // One handle pair per point: the end points' handles are the points themselves, interior
    // points get (x - 0.1, y - 0.1) and (x + 0.1, y + 0.1). No points: the default points.
    Curve(ArrayView<const Vector2> points, CurveInterpolation interpolation);
    // The caller passes one handle pair per point; no points: the default points and pairs.
    Curve(ArrayView<const Vector2> points, ArrayView<const PointData> pointsData,
          CurveInterpolation interpolation);
    Curve(const Curve& o);
    // Each curve has a mutex of its own, so a move allocates one.
    Curve(Curve&& o);
    Curve& operator=(const Curve& o);
    Curve& operator=(Curve&& o) noexcept;
    ~Curve();

    // Points are expected in ascending x (see sort). Beyond the end points the curve extrapolates
    // along the end slopes. Safe from several threads at once while nothing modifies the curve.
    float operator()(float x) const;

    // Same interpolation, and points and handles pairwise within a distance of 1e-6.
    bool operator==(const Curve& o) const;
    bool isIdentity() const;

    // Ascending x, each point keeping its handle pair; equal x in no fixed order.
    void sort();

    const Stack<Vector2>& getControlPoints() const noexcept { return m_controlPoints; }
    const Stack<PointData>& getPointsData() const noexcept { return m_pointsData; }
    CurveInterpolation getInterpolation() const noexcept { return m_interpolation; }

    // The samples a BezierCubic curve interpolates, in ascending x (built here on first use);
    // empty for the other kinds and for fewer than two points.
    ArrayView<const Vector2> getBezierSamples() const;

private:
    friend VERRIN_API void defineSerialization(SerializationVisitor v, Curve& value);

    struct Cached {
        Stack<Vector2> samples;
    };
    const Cached& cached() const;
    void resetCache() noexcept;
    void setDefaultPoints();

    Stack<Vector2> m_controlPoints;
    Stack<PointData> m_pointsData;
    CurveInterpolation m_interpolation = CurveInterpolation::PiecewiseCubic;
    // Published with release once built; read with acquire.
    mutable std::atomic<Cached*> m_cache{nullptr};
    mutable Mutex m_cacheMutex;
};

VERRIN_API void defineSerialization(SerializationVisitor v, Curve::PointData& value);
// Reading replaces the points and handle pairs; the counts are made to agree afterwards
// (missing pairs generated as the two-argument constructor does, surplus ones dropped).
VERRIN_API void defineSerialization(SerializationVisitor v, Curve& value);

enum class CurveChannel : int32_t { All = 0, Red = 1, Green = 2, Blue = 3 };

class VERRIN_API ColorCurve {
public:
    using Curves = StaticArray<Curve, 4, CurveChannel>;
    using Enabled = StaticArray<bool, 4, CurveChannel>;

    // Four default curves, all enabled.
    ColorCurve() = default;
    // Takes the curves over; all enabled.
    explicit ColorCurve(Curves curves);

    // The component curves, then All on each component; the result is clamped below at 0 and
    // its spare lane is 0.
    Rgb operator()(const Rgb& colour) const;
    // The curves and their enabled flags.
    bool operator==(const ColorCurve& o) const;

    Curves curves;
    Enabled enabledCurves{{true, true, true, true}};
};

VERRIN_API void defineSerialization(SerializationVisitor v, ColorCurve& value);

class VERRIN_API Histogram {
public:
    Histogram() = default;
    // Takes the bins over (the argument is left empty).
    Histogram(Array<uint64_t>&& bins, Range<float> range);

    // Entry i: the share of all counts in the bins before i (entry 0 is 0). All zero when every
    // bin is.
    Stack<float> getCumulativeHistogram() const;
    // A curve through pointCount - 1 inner points of the cumulative form over the range; a
    // pointCount of 0 or less gives the end points only; no bins, the default curve.
    Curve computeEqualizingCurve(int pointCount) const;

    const Array<uint64_t>& getBins() const noexcept { return m_bins; }
    uint64_t getMaxBinCount() const noexcept { return m_maxBinCount; }
    Range<float> getRange() const noexcept { return m_range; }

private:
    Array<uint64_t> m_bins;
    uint64_t m_maxBinCount = 0;
    Range<float> m_range;
};

namespace Detail {
// Load-time set-up: the three Hermite segment matrices and the Bernstein matrix.
void fillCurveBasisMatrices();
// The cumulative entry an equalising point at e in [0, 1) reads, always inside the bins.
VERRIN_API int32_t equalizingBinIndex(int32_t binCount, float e);
}  // namespace Detail

}  // namespace Verrin
