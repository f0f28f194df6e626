/*
 * Evaluates curves by finding the segment around x with a binary search, then interpolating
 * linearly or applying a basis matrix to the segment's end values and tangents. Bézier curves take
 * the linear path too, over a sorted sample table that is built on first use and dropped when
 * points, handles or interpolation change. ColorCurve chains such evaluations per component, and
 * Histogram turns bin counts into a cumulative form whose values become control points. Cubic and
 * Bézier evaluation share global matrices that fillCurveBasisMatrices has to fill beforehand.
 * Constructors and reading keep one handle pair per point, which the table builder and sort depend
 * on.
 */
#include "sources/VerrinLib/utility/curves.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"

namespace Verrin {
namespace {

// Rows give c0 … c3 of a segment from (y_lo, y_hi, m_lo, m_hi); the Bernstein rows give the
// four weights from (t³, t², t, 1).
struct CurveBasisMatrices {
    float interior[4][4];
    float first[4][4];
    float last[4][4];
    float bernstein[4][4];
};
// Zero-initialised until fillCurveBasisMatrices runs; evaluated before that, a cubic segment would
// come out as 0 and Bézier samples would all collapse onto one position. It is read without a
// lock, so the filling must be complete before other threads evaluate.
CurveBasisMatrices g_curveBasis;

constexpr float kCurveInfinity = HUGE_VALF;

// x below the first point, and a NaN x, make the first point's segment or one beyond it.
void findCurveSegment(const Vector2* p, int32_t n, float x, int32_t& lo, int32_t& hi) {
    // Needs n >= 2 and ascending x. The loop keeps p[lo].x <= x unless lo is still 0, and p[hi].x
    // > x unless hi is still n - 1, so an x outside the points lands in an end segment. With
    // points at 0, 1, 2, 3 and x = 1.5, mid = 1 raises lo to 1, then mid = 2 lowers hi to 2. An x
    // equal to an interior point picks the segment that starts there.
    lo = 0;
    hi = n - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        // Selects rather than branches: the queries of a render come in no order.
        const bool above = p[mid].x > x;
        hi = above ? mid : hi;
        lo = above ? lo : mid;
    }
}

float evaluatePiecewiseLinear(const Vector2* p, int32_t n, float x) {
    if (n < 2) return 0;
    int32_t lo, hi;
    findCurveSegment(p, n, x, lo, hi);
    const float w = p[hi].x - p[lo].x;
    // t is not clamped, so an x outside the segment extends its line. A segment narrower than 1e-5
    // would divide by almost nothing; t = 0 makes it yield its left point's y instead.
    const float t = std::fabs(w) >= 1e-5f ? (x - p[lo].x) / w : 0.0f;
    // An infinite or NaN x arrives here as a non-finite t, and blending with it could turn 0 times
    // infinity into NaN.
    if (!std::isfinite(t)) return p[lo].y;
    return (1 - t) * p[lo].y + t * p[hi].y;
}

// The tangent at interior point i, scaled by the width w of the segment being evaluated.
float curveTangent(const Vector2* p, int32_t i, float w, CurveInterpolation kind) {
    // Reads both neighbours, so i must lie in 1 … n - 2; the caller ensures this by not asking for
    // a tangent at either end point.
    const Vector2 a = p[i - 1], b = p[i], c = p[i + 1];
    if (a.x == c.x || std::isnan(a.x) || std::isnan(c.x)) {
        const float dy = c.y - a.y;
        const float sign = dy > 0 ? 1.0f : dy == 0 ? 0.0f : -1.0f;
        return sign * kCurveInfinity;
    }
    // The slope is per unit of x, while the segment polynomial runs over t from 0 to 1; the factor
    // w converts dy/dx into dy/dt.
    if (kind == CurveInterpolation::PiecewiseCubicUniform) return w * (c.y - a.y) / (c.x - a.x);
    const float left = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    const float right = std::sqrt((b.x - c.x) * (b.x - c.x) + (b.y - c.y) * (b.y - c.y));
    // The left chord's share weights the right slope, so the slope towards the nearer neighbour
    // dominates. With left = 1 and right = 3, the chordal kind gets lambda = 0.25 and gives the
    // left slope 0.75; the square-root form gets about 0.37, a milder preference.
    const float lambda = kind == CurveInterpolation::PiecewiseCubicChordal
                             ? left / (left + right)
                             : std::sqrt(left) / (std::sqrt(left) + std::sqrt(right));
    const float slopeLeft = (b.y - a.y) / (b.x - a.x);
    const float slopeRight = (c.y - b.y) / (c.x - b.x);
    return w * ((1 - lambda) * slopeLeft + lambda * slopeRight);
}

float evaluatePiecewiseCubic(const Vector2* p, int32_t n, float x, CurveInterpolation kind) {
    // Too few points for a segment: the linear kind's answer.
    if (n < 2) return 0;
    // The single segment would be first and last at once, and the matrix for a first segment would
    // take the zero placeholder as a real tangent: from y = 0 to y = 1 it would give 1.5t - 0.5t³
    // instead of the straight line.
    if (n == 2) {
        const float t = (x - p[0].x) / (p[1].x - p[0].x);
        return (1 - t) * p[0].y + t * p[1].y;
    }
    int32_t lo, hi;
    findCurveSegment(p, n, x, lo, hi);
    const float w = p[hi].x - p[lo].x;
    const float t = (x - p[lo].x) / w;
    const bool first = lo == 0, last = hi == n - 1;
    // The end segments take no tangent at the end point: their second derivative is 0 there.
    const float in[4] = {p[lo].y, p[hi].y, first ? 0.0f : curveTangent(p, lo, w, kind),
                         last ? 0.0f : curveTangent(p, hi, w, kind)};
    // From three points on, a segment cannot be both first and last, so the order of these tests
    // does not matter.
    const float(*m)[4] = first ? g_curveBasis.first : last ? g_curveBasis.last : g_curveBasis.interior;
    float c[4];
    // c[k] is the coefficient of t to the power k. For points (0, 0), (1, 1), (2, 0) with the
    // uniform kind, the middle tangent is 0, so the first segment gets c = 0, 1.5, 0, -0.5 and
    // reaches 1 at t = 1.
    for (int k = 0; k < 4; ++k) c[k] = m[k][0] * in[0] + m[k][1] * in[1] + m[k][2] * in[2] + m[k][3] * in[3];
    // Left of the first point the cubic is replaced by its tangent line at t = 0, whose slope is
    // c[1]; with the coefficients 0, 1.5, 0, -0.5, t = -1 gives -1.5. The negated test also takes
    // a NaN t here, and the result is then NaN.
    if (first && !(t >= 0)) return in[0] + t * c[1];
    // The bracket is the cubic's derivative at t = 1, and in[1] its value there, so the line joins
    // the curve without a jump or a kink.
    if (last && t > 1) return in[1] + (t - 1) * (c[1] + 2 * c[2] + 3 * c[3]);
    return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t;
}

// Orders NaN after every number, so that the sort sees a strict weak order.
bool curveXLess(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Needs one handle pair per point, since data is indexed up to n - 1. Fewer than two points give
// an empty table, which the linear evaluation answers with 0.
Stack<Vector2> buildBezierSamples(const Stack<Vector2>& points, const Stack<Curve::PointData>& data) {
    Stack<Vector2> samples;
    const int32_t n = points.size();
    if (n < 2) return samples;
    // Few points get denser sampling: 256 samples per segment for 2 points, 128 for 4, and the
    // floor of 64 from 8 points on.
    const int32_t perSegment = std::max(64, 512 / n);
    // Computed in 64 bits because the product can exceed int32_t for a very long point list; the
    // check that follows must come before the narrowing in reserve.
    const int64_t total = static_cast<int64_t>(n - 1) * perSegment;
    if (total > INT32_MAX) throw BadAlloc(static_cast<uint64_t>(total) * sizeof(Vector2));
    samples.reserve(static_cast<int32_t>(total));
    const float step = 1.0f / static_cast<float>(perSegment);
    const auto& bernstein = g_curveBasis.bernstein;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const Vector2 control[4] = {points[i], data[i].rightHandle, data[i + 1].leftHandle, points[i + 1]};
        // j stops short of t = 1 because the next segment's t = 0 supplies the shared point, which
        // would otherwise appear twice. The final control point is therefore not in the table; an
        // x past the last sample is reached by extending the last pair of samples.
        for (int32_t j = 0; j < perSegment; ++j) {
            const float t = static_cast<float>(j) * step;
            const float powers[4] = {t * t * t, t * t, t, 1};
            Vector2 sample;
            for (int k = 0; k < 4; ++k) {
                // The weight of control point k at t; the four add up to 1. At t = 0.5 they are
                // 0.125, 0.375, 0.375, 0.125.
                const float b = bernstein[k][0] * powers[0] + bernstein[k][1] * powers[1] +
                                bernstein[k][2] * powers[2] + bernstein[k][3] * powers[3];
                sample.x += b * control[k].x;
                sample.y += b * control[k].y;
            }
            samples.add(sample);
        }
    }
    // Handles that make a segment double back in x still give a searchable table.
    std::sort(samples.begin(), samples.end(),
              [](const Vector2& a, const Vector2& b) { return curveXLess(a.x, b.x); });
    return samples;
}

// The pair the two-argument constructor gives point i of n.
Curve::PointData generatedHandlePair(const Stack<Vector2>& points, int32_t i) {
    const Vector2 p = points[i];
    if (i == 0 || i == points.size() - 1) return {p, p};
    return {{p.x - 0.1f, p.y - 0.1f}, {p.x + 0.1f, p.y + 0.1f}};
}

// Exactly one pair per point: missing pairs generated, surplus ones dropped.
void matchHandlePairs(const Stack<Vector2>& points, Stack<Curve::PointData>& data) {
    while (data.size() > points.size()) data.removeLast();
    data.reserve(points.size());
    // Starts after the existing pairs, so those keep their index. With 4 points and 2 pairs, pair
    // 2 gets the interior offsets and pair 3, at the end point, the point itself.
    for (int32_t i = data.size(); i < points.size(); ++i) data.add(generatedHandlePair(points, i));
}

// A NaN coordinate makes the comparison false, so a curve holding one does not even equal itself.
// Being a tolerance test it is not transitive either, which rules it out as a basis for hashing.
bool curvePointsClose(Vector2 a, Vector2 b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy) <= 1e-6f;
}

}  // namespace

namespace Detail {

// The interior rows solve for a cubic with given values and slopes at t = 0 and t = 1. The end
// matrices swap the slope at the outer point for a vanishing second derivative: the first has c2 =
// 0, the last 2·c2 + 6·c3 = 0.
void fillCurveBasisMatrices() {
    g_curveBasis =
        CurveBasisMatrices{{{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}},
                           {{1, 0, 0, 0}, {-1.5f, 1.5f, 0, -0.5f}, {0, 0, 0, 0}, {0.5f, -0.5f, 0, 0.5f}},
                           {{1, 0, 0, 0}, {0, 0, 1, 0}, {-1.5f, 1.5f, -1.5f, 0}, {0.5f, -0.5f, 0.5f, 0}},
                           {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}};
}

// binCount must be at least 1, as 0 would give -1; computeEqualizingCurve returns early for an
// empty histogram. With 4 bins, e = 0.6 scales to 2.4 and reads bin 2.
int32_t equalizingBinIndex(int32_t binCount, float e) {
    const float scaled = static_cast<float>(binCount) * e;
    // Written as a negation so that NaN goes to bin 0 along with negative values.
    if (!(scaled >= 0)) return 0;
    // Converting a float beyond the integer's range is undefined, so large values are capped
    // before the cast.
    const int64_t index = scaled >= 2147483647.0f ? INT32_MAX : static_cast<int64_t>(scaled);
    // An e just below 1 can round up to binCount when scaled, one past the last bin.
    return index > binCount - 1 ? binCount - 1 : static_cast<int32_t>(index);
}

}  // namespace Detail

// The numbers are written out by hand and must stay equal to the enumerators of
// CurveInterpolation.
EnumItems getEnumItems(CurveInterpolation) {
    static const GenericEnumItem items[] = {{0, u"PiecewiseCubic"},
                                            {1, u"PiecewiseLinear"},
                                            {2, u"PiecewiseCubicUniform"},
                                            {3, u"PiecewiseCubicChordal"},
                                            {4, u"BezierCubic"}};
    return items;
}

// ---- Curve

Curve::Curve() { setDefaultPoints(); }

// No pairs given: every pair generated.
Curve::Curve(ArrayView<const Vector2> points, CurveInterpolation interpolation)
    : Curve(points, ArrayView<const PointData>(), interpolation) {}

// Points keep the order given; call sort() afterwards if they may not ascend in x.
Curve::Curve(ArrayView<const Vector2> points, ArrayView<const PointData> pointsData,
             CurveInterpolation interpolation)
    : m_interpolation(interpolation) {
    // The requested interpolation is already set and stays, so an empty view with BezierCubic
    // gives a Bézier curve through the default points.
    if (points.size() == 0) {
        setDefaultPoints();
        return;
    }
    m_controlPoints.reserve(static_cast<int32_t>(points.size()));
    for (const Vector2& p : points) m_controlPoints.add(p);
    m_pointsData.reserve(static_cast<int32_t>(std::min(points.size(), pointsData.size())));
    for (int64_t i = 0; i < pointsData.size() && i < points.size(); ++i) m_pointsData.add(pointsData[i]);
    // Pairs missing from the view are generated: evaluation and sort rely on one per point.
    matchHandlePairs(m_controlPoints, m_pointsData);
}

// The sample table is not copied; the new curve builds its own on first use.
Curve::Curve(const Curve& o)
    : m_controlPoints(o.m_controlPoints), m_pointsData(o.m_pointsData), m_interpolation(o.m_interpolation) {}

Curve::Curve(Curve&& o)
    : m_controlPoints(std::move(o.m_controlPoints)),
      m_pointsData(std::move(o.m_pointsData)),
      m_interpolation(o.m_interpolation) {
    // The source's table was built from lists it has just given away.
    o.resetCache();
}

Curve& Curve::operator=(const Curve& o) {
    // Besides saving work, this keeps a table that is still valid.
    if (this == &o) return *this;
    m_controlPoints = o.m_controlPoints;
    m_pointsData = o.m_pointsData;
    m_interpolation = o.m_interpolation;
    resetCache();
    return *this;
}

// The lists are exchanged, so the source ends up with this curve's former points and handles but
// keeps its own interpolation. Neither table matches its curve afterwards, hence both resets.
Curve& Curve::operator=(Curve&& o) noexcept {
    if (this == &o) return *this;
    std::swap(m_controlPoints, o.m_controlPoints);
    std::swap(m_pointsData, o.m_pointsData);
    m_interpolation = o.m_interpolation;
    resetCache();
    o.resetCache();
    return *this;
}

Curve::~Curve() { resetCache(); }

// Leaves the cache alone, which holds because only constructors call it, before a table can exist.
// With handles on the points themselves, x and y get the same weights, so the Bézier kind also
// samples the diagonal.
void Curve::setDefaultPoints() {
    m_controlPoints.clear();
    m_pointsData.clear();
    m_controlPoints.add({0, 0});
    m_controlPoints.add({1, 1});
    m_pointsData.add({{0, 0}, {0, 0}});
    m_pointsData.add({{1, 1}, {1, 1}});
}

const Curve::Cached& Curve::cached() const {
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished samples; this is the lock-free path once the table exists.
    if (const Cached* built = m_cache.load(std::memory_order_acquire)) return *built;
    std::lock_guard<Mutex> lock(m_cacheMutex);
    // Another thread may have built the table while this one waited for the mutex; without the
    // second look it would be built again and the first one leaked.
    if (const Cached* built = m_cache.load(std::memory_order_relaxed)) return *built;
    auto* made = new Cached;
    try {
        if (m_interpolation == CurveInterpolation::BezierCubic)
            made->samples = buildBezierSamples(m_controlPoints, m_pointsData);
    } catch (...) {
        delete made;
        throw;
    }
    // Published last, after the samples are complete. If building throws, nothing is stored and
    // the next call tries again.
    m_cache.store(made, std::memory_order_release);
    return *made;
}

// Ends the life of references from cached() and of views from getBezierSamples(), so no other
// thread may be evaluating the curve. Must follow any change to points, handles or interpolation,
// or a Bézier curve would go on answering from the old shape.
void Curve::resetCache() noexcept {
    m_cacheMutex.lock();
    Cached* built = m_cache.exchange(nullptr, std::memory_order_relaxed);
    m_cacheMutex.unlock();
    delete built;
}

// The view points into the curve's own table: assigning to, moving from, sorting, reading into or
// destroying the curve invalidates it.
ArrayView<const Vector2> Curve::getBezierSamples() const {
    if (m_interpolation != CurveInterpolation::BezierCubic) return {};
    const Stack<Vector2>& samples = cached().samples;
    return {samples.data(), samples.size()};
}

float Curve::operator()(float x) const {
    const Vector2* points = m_controlPoints.data();
    const int32_t n = m_controlPoints.size();
    switch (m_interpolation) {
        case CurveInterpolation::PiecewiseLinear:
            return evaluatePiecewiseLinear(points, n, x);
        case CurveInterpolation::BezierCubic: {
            const Stack<Vector2>& samples = cached().samples;
            return evaluatePiecewiseLinear(samples.data(), samples.size(), x);
        }
        case CurveInterpolation::PiecewiseCubic:
        case CurveInterpolation::PiecewiseCubicUniform:
        case CurveInterpolation::PiecewiseCubicChordal:
            return evaluatePiecewiseCubic(points, n, x, m_interpolation);
    }
    // Reached when m_interpolation holds a value outside the enumerators.
    Detail::throwStopException("sources/VerrinLib/utility/Curves", 269);
}

bool Curve::operator==(const Curve& o) const {
    if (m_interpolation != o.m_interpolation || m_controlPoints.size() != o.m_controlPoints.size() ||
        m_pointsData.size() != o.m_pointsData.size())
        return false;
    for (int32_t i = 0; i < m_controlPoints.size(); ++i)
        if (!curvePointsClose(m_controlPoints[i], o.m_controlPoints[i])) return false;
    // Handles count for every kind, so two linear curves with equal points but different handles
    // compare unequal although they evaluate alike.
    for (int32_t i = 0; i < m_pointsData.size(); ++i)
        if (!curvePointsClose(m_pointsData[i].leftHandle, o.m_pointsData[i].leftHandle) ||
            !curvePointsClose(m_pointsData[i].rightHandle, o.m_pointsData[i].rightHandle))
            return false;
    return true;
}

// Tests for the default curve, not for the mapping: a PiecewiseLinear curve through (0, 0) and (1,
// 1) also returns x, yet this is false for it.
bool Curve::isIdentity() const { return *this == Curve(); }

void Curve::sort() {
    const int32_t n = m_controlPoints.size();
    Stack<std::pair<Vector2, PointData>> pairs;
    pairs.reserve(n);
    // Point and handles travel as one element so that the sort cannot separate them; this reads
    // m_pointsData at each point's index and so needs the counts to agree.
    for (int32_t i = 0; i < n; ++i) pairs.add({m_controlPoints[i], m_pointsData[i]});
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return curveXLess(a.first.x, b.first.x); });
    for (int32_t i = 0; i < n; ++i) {
        m_controlPoints[i] = pairs[i].first;
        m_pointsData[i] = pairs[i].second;
    }
    // Bézier segments join consecutive points, so a new order means different samples.
    resetCache();
}

void defineSerialization(SerializationVisitor v, Curve::PointData& value) {
    v.visit("leftHandle", value.leftHandle);
    v.visit("rightHandle", value.rightHandle);
}

void defineSerialization(SerializationVisitor v, Curve& value) {
    if (v.serializer) {
        v.visit("controlPoints", value.m_controlPoints);
        v.visit("pointsData", value.m_pointsData);
        v.visit("interpolation", value.m_interpolation);
        return;
    }
    // Read into copies, so that a stream ending early leaves the curve as it was; a field the
    // filter skips keeps its content.
    Stack<Vector2> points = value.m_controlPoints;
    Stack<Curve::PointData> data = value.m_pointsData;
    CurveInterpolation interpolation = value.m_interpolation;
    v.visit("controlPoints", points);
    v.visit("pointsData", data);
    v.visit("interpolation", interpolation);
    // The two lists arrive independently; the table builder and sort index both by point.
    matchHandlePairs(points, data);
    points.shrinkToFit();
    data.shrinkToFit();
    value.m_controlPoints = std::move(points);
    value.m_pointsData = std::move(data);
    value.m_interpolation = interpolation;
    // A type inspection reads a throwaway value that never had a table.
    if (!v.deserializer->getDecorator<ITypeInspector>()) value.resetCache();
}

// ---- ColorCurve

namespace {

// A list of exactly N "item" entries; a shorter stream leaves the rest as they were.
template <class T, int N>
void visitFixedCurveList(SerializationVisitor v, StaticArray<T, N, CurveChannel>& items) {
    if (ISerializer* s = v.serializer) {
        s->enterList(nullptr, N);
        Detail::inGroup(*s, nullptr, GroupType::List, [&] {
            for (const T& item : items) s->serialize("item", item);
        });
        return;
    }
    IDeserializer& d = *v.deserializer;
    // A negative count means the length is not known up front, and the loop then asks for the end
    // of the list before each item. The limit N is tested first, so a longer list cannot write
    // past the array. With a count of 2, items 2 and 3 keep their values.
    const int64_t count = d.enterList(nullptr);
    Detail::inGroup(d, nullptr, GroupType::List, [&] {
        for (int i = 0; i < N && (count >= 0 ? i < count : !d.isEndOfList(nullptr)); ++i)
            d.deserialize("item", items.items[i]);
    });
}

}  // namespace

// Found by the serialization protocol for the two fixed lists of a colour curve.
static void defineSerialization(SerializationVisitor v, ColorCurve::Curves& curves) {
    visitFixedCurveList(v, curves);
}
static void defineSerialization(SerializationVisitor v, ColorCurve::Enabled& enabled) {
    visitFixedCurveList(v, enabled);
}

ColorCurve::ColorCurve(Curves c) : curves(std::move(c)) {}

// The order matters: if Red doubles and All adds 0.1, a red of 0.3 becomes 0.7, where the reverse
// would give 0.8. A disabled curve passes its input through.
Rgb ColorCurve::operator()(const Rgb& colour) const {
    float r = colour.x, g = colour.y, b = colour.z;
    if (enabledCurves[CurveChannel::Red]) r = curves[CurveChannel::Red](r);
    if (enabledCurves[CurveChannel::Green]) g = curves[CurveChannel::Green](g);
    if (enabledCurves[CurveChannel::Blue]) b = curves[CurveChannel::Blue](b);
    if (enabledCurves[CurveChannel::All]) {
        const Curve& all = curves[CurveChannel::All];
        r = all(r);
        g = all(g);
        b = all(b);
    }
    // No upper bound; a NaN stays NaN.
    const auto atLeastZero = [](float value) { return value < 0 ? 0.0f : value; };
    return Rgb{atLeastZero(r), atLeastZero(g), atLeastZero(b), 0};
}

bool ColorCurve::operator==(const ColorCurve& o) const {
    for (int i = 0; i < 4; ++i)
        if (!(curves.items[i] == o.curves.items[i])) return false;
    // A switch changes the mapping as much as a curve does; stored values compare by this.
    return enabledCurves == o.enabledCurves;
}

void defineSerialization(SerializationVisitor v, ColorCurve& value) {
    if (v.serializer) {
        v.visit("curves", value.curves);
        v.visit("enabledCurves", value.enabledCurves);
        return;
    }
    // Starts from the current value so that entries absent from the stream keep their content, and
    // is moved back only after both reads, so an exception leaves value untouched.
    ColorCurve read = value;
    v.visit("curves", read.curves);
    v.visit("enabledCurves", read.enabledCurves);
    value = std::move(read);
}

// ---- Histogram

Histogram::Histogram(Array<uint64_t>&& bins, Range<float> range) : m_bins(std::move(bins)), m_range(range) {
    // Loops over the member because the bins argument has been moved from; without bins the
    // maximum stays 0.
    for (const uint64_t count : m_bins) m_maxBinCount = std::max(m_maxBinCount, count);
}

Stack<float> Histogram::getCumulativeHistogram() const {
    Stack<float> cumulative;
    if (m_bins.empty()) return cumulative;
    cumulative.reserve(m_bins.size());
    // A double, because a float sum stops growing at 2^24 when counts of 1 are added.
    double running = 0;
    for (const uint64_t count : m_bins) {
        // Added before its own bin is counted, which makes the entry exclusive: bins 2, 3, 5 give
        // 0, 2, 5 and, divided by the total of 10, 0, 0.2, 0.5.
        cumulative.add(static_cast<float>(running));
        running += static_cast<double>(count);
    }
    // Every bin empty: the entries stay 0 rather than 0 times an infinite factor.
    if (running > 0) {
        const float reciprocal = 1.0f / static_cast<float>(running);
        for (float& entry : cumulative) entry *= reciprocal;
    }
    return cumulative;
}

Curve Histogram::computeEqualizingCurve(int pointCount) const {
    if (m_bins.empty()) return Curve();
    const Stack<float> cumulative = getCumulativeHistogram();
    const float minimum = m_range.minimum, maximum = m_range.maximum;
    Stack<Vector2> points;
    points.add({minimum, 0});
    // A count of 0 or less has no inner points (a negative step would never reach 1).
    if (pointCount > 0) {
        // The small excess pushes the last step past 1, where rounding might otherwise leave it
        // just below and add a point almost on the maximum. A pointCount of 4 gives e near 0.25,
        // 0.5 and 0.75, then 1.000004 ends the loop.
        const float step = 1.0f / static_cast<float>(pointCount) + 1e-6f;
        // With bins 2, 3, 5, a range of 0 to 1 and a pointCount of 4, the inner points read bins
        // 0, 1 and 2 and get y = 0, 0.2 and 0.5.
        for (float e = step; e < 1; e += step)
            points.add({(maximum - minimum) * e + minimum,
                        cumulative[Detail::equalizingBinIndex(cumulative.size(), e)]});
    }
    // Set explicitly, since the cumulative form excludes the last bin and would not in general
    // reach 1.
    points.add({maximum, 1});
    return Curve(ArrayView<const Vector2>(points.data(), points.size()), CurveInterpolation::PiecewiseCubic);
}

}  // namespace Verrin
