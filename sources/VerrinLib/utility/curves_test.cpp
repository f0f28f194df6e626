/*
 * Checks curve evaluation, the handles and sample table behind Bézier curves, serialization,
 * colour mapping through several curves, and the curve that equalizes a histogram. Small helpers
 * turn point lists into curves and curves into tapes of recorded entries, which the tests read
 * back, cut short or assemble by hand. A Bézier table belongs to one set of points, so sorting,
 * assigning and reading must not leave an old one in use, and several threads may be the first to
 * need it. Expected values are literals, so a change of formula has to be carried into the tables
 * here.
 */
#include "sources/VerrinLib/utility/curves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::TapeEntry;
using Verrin::ArrayView;
using Verrin::ColorCurve;
using Verrin::Curve;
using Verrin::CurveChannel;
using Verrin::CurveInterpolation;
using Verrin::Histogram;
using Verrin::Rgb;
using Verrin::Stack;
using Verrin::Vector2;

// The view points into the vector's storage, which does not outlast the call, yet callers go on
// using the curve, so the curve has to hold its own points. An empty vector gives a view of length
// zero, the case in which the constructor falls back to the default points.
Curve curveOf(std::vector<Vector2> points, CurveInterpolation kind) {
    return Curve(ArrayView<const Vector2>(points.data(), static_cast<int64_t>(points.size())), kind);
}

// Copies the points out, so that a test can count or index them without depending on the curve's
// lifetime.
std::vector<Vector2> pointsOf(const Curve& c) {
    return {c.getControlPoints().begin(), c.getControlPoints().end()};
}

// Compares each axis on its own with an absolute tolerance; the label tells a failing handle or
// point from the others checked in the same loop.
void expectNear(Vector2 a, Vector2 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-6) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6) << what;
}

template <class T>
Stack<T> stackOf(const std::vector<T>& items) {
    Stack<T> out;
    for (const T& item : items) out.add(item);
    return out;
}

// Records the value under the name "value", which is the name readTape asks for. The count setting
// has to be in place before writing, because it governs how the lists are recorded.
template <class T>
std::vector<TapeEntry> tapeOf(const T& value, bool statedCounts = true) {
    StructuredSerializer s;
    s.statedCounts = statedCounts;
    s.serialize("value", value);
    return s.tape;
}

// Takes the tape by value, so a caller can keep its tape and cut it again for another attempt.
// Exceptions from reading pass through to the caller, which the tests of short streams rely on.
template <class T>
void readTape(std::vector<TapeEntry> tape, T& value) {
    StructuredDeserializer d(std::move(tape));
    d.deserialize("value", value);
}

// Symmetric about x = 0.5, so mirrored positions must agree: 0.25 and 0.75 both give 0.6875 in the
// uniform rows below.
const std::vector<Vector2> kHump = {{0, 0}, {0.5f, 1}, {1, 0}};
// The steps in y grow as 1, 2, 3, so neighbouring segments differ in slope and a tangent taken
// from the wrong segment changes the result.
const std::vector<Vector2> kRising = {{0, 0}, {1, 1}, {2, 3}, {3, 6}};

TEST(Curve, EvaluatesEachKindAsItsFormulaGives) {
    struct Case {
        const char* what;
        Curve curve;
        float x, expected;
    };
    // The uniform rows can be followed by hand. At 1.5 on the rising points the tangents are (3 -
    // 0) / 2 = 1.5 and (6 - 1) / 2 = 2.5, and the middle of the segment is (1 + 3) / 2 + (1.5 -
    // 2.5) / 8 = 1.875. The left end tangent is 1.5 times the first step minus half the next
    // tangent, 1.5 - 0.75 = 0.75; positions outside continue along it, hence -0.75 at -1. The
    // linear rows with one point or zero width expect 0, not a division by zero.
    const Case cases[] = {
        {"default at 0.3", Curve(), 0.3f, 0.3f},
        {"default below", Curve(), -2.5f, -2.5f},
        {"default above", Curve(), 7, 7},
        {"uniform hump 0.25", curveOf(kHump, CurveInterpolation::PiecewiseCubicUniform), 0.25f, 0.6875f},
        {"uniform hump 0.75", curveOf(kHump, CurveInterpolation::PiecewiseCubicUniform), 0.75f, 0.6875f},
        {"uniform hump top", curveOf(kHump, CurveInterpolation::PiecewiseCubicUniform), 0.5f, 1},
        {"uniform hump before", curveOf(kHump, CurveInterpolation::PiecewiseCubicUniform), -1, -3},
        {"uniform hump after", curveOf(kHump, CurveInterpolation::PiecewiseCubicUniform), 2, -3},
        {"chordal hump", curveOf(kHump, CurveInterpolation::PiecewiseCubicChordal), 0.25f, 0.6875f},
        {"uniform interior", curveOf(kRising, CurveInterpolation::PiecewiseCubicUniform), 1.5f, 1.875f},
        {"uniform first", curveOf(kRising, CurveInterpolation::PiecewiseCubicUniform), 0.5f, 0.40625f},
        {"uniform last", curveOf(kRising, CurveInterpolation::PiecewiseCubicUniform), 2.5f, 4.40625f},
        {"uniform before", curveOf(kRising, CurveInterpolation::PiecewiseCubicUniform), -1, -0.75f},
        {"uniform after", curveOf(kRising, CurveInterpolation::PiecewiseCubicUniform), 4, 9.25f},
        {"chordal interior", curveOf(kRising, CurveInterpolation::PiecewiseCubicChordal), 1.5f, 1.8716515f},
        {"chordal first", curveOf(kRising, CurveInterpolation::PiecewiseCubicChordal), 0.5f, 0.4273576f},
        {"chordal after", curveOf(kRising, CurveInterpolation::PiecewiseCubicChordal), 4, 9.2928932f},
        {"cubic interior", curveOf(kRising, CurveInterpolation::PiecewiseCubic), 1.5f, 1.8732743f},
        {"cubic before", curveOf(kRising, CurveInterpolation::PiecewiseCubic), -1, -0.7785095f},
        {"cubic last", curveOf(kRising, CurveInterpolation::PiecewiseCubic), 2.5f, 4.3981474f},
        {"linear between", curveOf(kRising, CurveInterpolation::PiecewiseLinear), 2.5f, 4.5f},
        {"linear extrapolates", curveOf(kRising, CurveInterpolation::PiecewiseLinear), -1, -1},
        {"linear zero width", curveOf({{0, 0}, {0, 1}}, CurveInterpolation::PiecewiseLinear), 0.7f, 0},
        {"linear zero width at it", curveOf({{0, 0}, {0, 1}}, CurveInterpolation::PiecewiseLinear), 0, 0},
        {"linear one point", curveOf({{0.5f, 3}}, CurveInterpolation::PiecewiseLinear), 0.5f, 0},
        {"bezier one point", curveOf({{0.5f, 3}}, CurveInterpolation::BezierCubic), 0.5f, 0},
        // End handles on their points and none between: the segment is the straight line.
        {"bezier straight", curveOf({{0, 0}, {1, 1}}, CurveInterpolation::BezierCubic), 0.3f, 0.3f},
        {"bezier beyond", curveOf({{0, 0}, {1, 1}}, CurveInterpolation::BezierCubic), 1.5f, 1.5f},
    };
    // The tolerance is wider than the 1e-6 used for points, because rounded decimals are compared
    // with single precision results here.
    for (const Case& c : cases) EXPECT_NEAR(c.curve(c.x), c.expected, 2e-5) << c.what;
}

TEST(Curve, GeneratesHandlesAtTheEndsOnThePointsAndBetweenThemOffset) {
    // An inner point gets handles 0.1 below and 0.1 above it on both axes, regardless of the slope
    // there: (1, 2) gives (0.9, 1.9) and (1.1, 2.1). The first and last points have both handles
    // on themselves.
    const Curve four = curveOf({{0, 0}, {1, 2}, {2, 1}, {3, 3}}, CurveInterpolation::BezierCubic);
    ASSERT_EQ(four.getPointsData().size(), 4);
    const Curve::PointData expected[] = {
        {{0, 0}, {0, 0}}, {{0.9f, 1.9f}, {1.1f, 2.1f}}, {{1.9f, 0.9f}, {2.1f, 1.1f}}, {{3, 3}, {3, 3}}};
    for (int i = 0; i < 4; ++i) {
        expectNear(four.getPointsData()[i].leftHandle, expected[i].leftHandle, "left");
        expectNear(four.getPointsData()[i].rightHandle, expected[i].rightHandle, "right");
    }
    // A single point is first and last at once, so both handles lie on it. The pair is made for a
    // linear curve too, which keeps the two lists equally long for this kind as well.
    const Curve one = curveOf({{0.25f, 0.5f}}, CurveInterpolation::PiecewiseLinear);
    ASSERT_EQ(one.getPointsData().size(), 1);
    expectNear(one.getPointsData()[0].leftHandle, {0.25f, 0.5f}, "single left");
    expectNear(one.getPointsData()[0].rightHandle, {0.25f, 0.5f}, "single right");
    // No points: the default points, with the kind asked for.
    const Curve none = curveOf({}, CurveInterpolation::PiecewiseLinear);
    EXPECT_EQ(pointsOf(none).size(), 2u);
    EXPECT_EQ(none.getInterpolation(), CurveInterpolation::PiecewiseLinear);
    // A handle view of another length still leaves one pair per point.
    const Vector2 points[] = {{0, 0}, {1, 1}, {2, 0}};
    // One pair for three points: it stays with the first point and the other two get generated
    // pairs. The second point is an inner one, so its left handle is at 1 - 0.1 = 0.9 on both
    // axes.
    const Curve::PointData onePair[] = {{{-1, -1}, {0.5f, 0.5f}}};
    const Curve short_(points, onePair, CurveInterpolation::BezierCubic);
    ASSERT_EQ(short_.getPointsData().size(), 3);
    expectNear(short_.getPointsData()[0].rightHandle, {0.5f, 0.5f}, "given pair kept");
    expectNear(short_.getPointsData()[1].leftHandle, {0.9f, 0.9f}, "generated pair");
}

TEST(Curve, BezierTableHoldsAtLeast64SamplesASegmentInAscendingX) {
    // Each segment gets 512 divided by the number of points, but no fewer than 64 samples. Two
    // points give 512 / 2 = 256 for their one segment. Nine points give 512 / 9 = 56, which is
    // raised to 64 for each of the eight segments.
    EXPECT_EQ(curveOf({{0, 0}, {1, 1}}, CurveInterpolation::BezierCubic).getBezierSamples().size(), 256);
    std::vector<Vector2> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({static_cast<float>(i), static_cast<float>(i % 2)});
    EXPECT_EQ(curveOf(nine, CurveInterpolation::BezierCubic).getBezierSamples().size(), 8 * 64);
    // The same points with the linear kind produce no samples at all.
    EXPECT_EQ(curveOf(nine, CurveInterpolation::PiecewiseLinear).getBezierSamples().size(), 0);
    // Handles pulled back past the points make the segment double back in x.
    const Vector2 points[] = {{0, 0}, {1, 1}};
    // With inner control points at x = 2 and x = -1 the segment's x is 0.71875 at a quarter of the
    // parameter and 0.28125 at three quarters, so samples taken in parameter order would not
    // ascend.
    const Curve::PointData pairs[] = {{{0, 0}, {2, 0}}, {{-1, 1}, {1, 1}}};
    const Curve looping(points, pairs, CurveInterpolation::BezierCubic);
    const ArrayView<const Vector2> samples = looping.getBezierSamples();
    ASSERT_EQ(samples.size(), 256);
    // Equal neighbours are allowed, a step back is not: a search by x depends on this order.
    for (int64_t i = 1; i < samples.size(); ++i) ASSERT_LE(samples[i - 1].x, samples[i].x) << i;
}

TEST(Curve, ComparesPointsAndHandlesWithinAMillionth) {
    const Curve base = curveOf(kRising, CurveInterpolation::PiecewiseCubic);
    struct Case {
        float offset;
        bool equal;
    };
    for (const Case c : {Case{1e-7f, true}, Case{1e-5f, false}}) {
        std::vector<Vector2> moved = kRising;
        // Moving a y of 3 by 1e-5 is ten times the tolerance and must make the curves unequal.
        moved[2].y += c.offset;
        EXPECT_EQ(curveOf(moved, CurveInterpolation::PiecewiseCubic) == base, c.equal) << c.offset;
    }
    // The kind takes part in the comparison, even when the points are the same.
    EXPECT_FALSE(curveOf(kRising, CurveInterpolation::PiecewiseLinear) == base);
    EXPECT_TRUE(Curve().isIdentity());
    // Being the identity is a matter of the stored points and kind, not of the shape: the linear
    // curve through the same two points also returns x, yet it does not count as the identity.
    EXPECT_TRUE(curveOf({{0, 0}, {1, 1}}, CurveInterpolation::PiecewiseCubic).isIdentity());
    EXPECT_FALSE(curveOf({{0, 0}, {1, 1}}, CurveInterpolation::PiecewiseLinear).isIdentity());
}

TEST(Curve, SortMovesEachPointWithItsHandlePair) {
    const Vector2 points[] = {{3, 0}, {2, 1}, {1, 2}};
    // The handle values carry the x of their point and a number of their own, so a pair that ends
    // up beside another point is noticed.
    const Curve::PointData pairs[] = {{{3, 10}, {3, 11}}, {{2, 20}, {2, 21}}, {{1, 30}, {1, 31}}};
    Curve curve(points, pairs, CurveInterpolation::BezierCubic);
    const float before = curve(1.5f);  // builds a table from the unsorted points
    curve.sort();
    // The input descends in x, so after sorting position i holds what was at 2 - i: point (1, 2)
    // comes first, with handles (1, 30) and (1, 31).
    for (int i = 0; i < 3; ++i) {
        expectNear(curve.getControlPoints()[i], points[2 - i], "point");
        expectNear(curve.getPointsData()[i].leftHandle, pairs[2 - i].leftHandle, "left");
        expectNear(curve.getPointsData()[i].rightHandle, pairs[2 - i].rightHandle, "right");
    }
    // The copy makes its table from the points as they are now sorted and so gives the reference
    // value. A table that the sorted curve had kept from its earlier order could answer
    // differently.
    const Curve fresh(curve);
    EXPECT_NEAR(curve(1.5f), fresh(1.5f), 1e-6) << "sorting rebuilt the table (before: " << before << ")";
}

TEST(Curve, CopiesAndMovesCarryTheValueAndNeverTheTable) {
    const Curve source = curveOf(kHump, CurveInterpolation::BezierCubic);
    // Evaluating first gives the source a table, so the copies below are taken from a curve that
    // already has one.
    const float atQuarter = source(0.25f);
    Curve copy(source);
    EXPECT_TRUE(copy == source);
    Curve moved(std::move(copy));
    EXPECT_NEAR(moved(0.25f), atQuarter, 1e-6);
    Curve assigned;
    assigned = moved;
    EXPECT_NEAR(assigned(0.25f), atQuarter, 1e-6);
    // The target starts with four other points and, once evaluated, a table of them. After the
    // assignment it must answer as the hump, not from that table.
    Curve target = curveOf(kRising, CurveInterpolation::BezierCubic);
    (void)target(1);
    target = std::move(assigned);
    EXPECT_TRUE(target == source);
    EXPECT_NEAR(target(0.25f), atQuarter, 1e-6);
    EXPECT_EQ(pointsOf(assigned).size(), kRising.size()) << "a move assignment exchanges the points";
    // The curve moved from stays usable: it now holds the rising points and has to evaluate as
    // they do, not as the hump it held before.
    EXPECT_NEAR(assigned(2.5f), curveOf(kRising, CurveInterpolation::BezierCubic)(2.5f), 1e-6);
}

TEST(Curve, AnInterpolationOutsideTheKindsIsAStop) {
    // The cast gives a value that none of the named kinds has. Construction accepts it; the stop
    // comes from evaluation, which is why the call alone sits inside the lambda.
    const Curve odd = curveOf(kHump, static_cast<CurveInterpolation>(7));
    EXPECT_EQ(kestrix::testing::messageOf([&] { (void)odd(0.5f); }),
              u"VERRIN_STOP @ sources/VerrinLib/utility/Curves(269)");
}

TEST(CurveSerialization, WritesNamedListsAndTheKindByName) {
    const Curve curve = curveOf({{0, 0}, {1, 1}}, CurveInterpolation::BezierCubic);
    std::vector<std::string> names;
    std::u16string kind;
    // Values written without a name are recorded as "null" and left out, so the list shows just
    // the named structure. The kind is taken from the last text entry on the tape.
    for (const TapeEntry& e : tapeOf(curve)) {
        if (e.kind == TapeEntry::EnterValue && e.name != "null") names.push_back(e.name);
        if (e.kind == TapeEntry::Text) kind = e.text;
    }
    // Two points give two items in each list, and every pair nests its handles inside its item.
    // The names and their order are the stored format, so changing them would break the reading of
    // existing data.
    const std::vector<std::string> expected = {"value",      "controlPoints", "item",        "item",
                                               "pointsData", "item",          "leftHandle",  "rightHandle",
                                               "item",       "leftHandle",    "rightHandle", "interpolation"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(kind, u"BezierCubic");
}

TEST(CurveSerialization, ReadingReplacesThePointsAndRebuildsTheTable) {
    const Curve written = curveOf(kHump, CurveInterpolation::BezierCubic);
    // Both recordings have to be readable: one with the counts of the lists stated and one
    // without, where the reader must find the end of a list by itself.
    for (const bool statedCounts : {true, false}) {
        // Four points are replaced by three, so a reader that appended or kept a remainder would
        // show in the comparison.
        Curve target = curveOf(kRising, CurveInterpolation::BezierCubic);
        (void)target(1);  // a table of the old points
        readTape(tapeOf(written, statedCounts), target);
        EXPECT_TRUE(target == written) << statedCounts;
        EXPECT_EQ(target.getControlPoints().capacity(), 3) << "trimmed to the size";
        EXPECT_NEAR(target(0.25f), written(0.25f), 1e-6) << statedCounts;
    }
}

TEST(CurveSerialization, AStreamEndingEarlyFailsAndLeavesTheCurve) {
    std::vector<TapeEntry> tape = tapeOf(curveOf(kHump, CurveInterpolation::PiecewiseLinear));
    Curve target = curveOf(kRising, CurveInterpolation::PiecewiseCubic);
    // One cut falls a third of the way in, the other three entries before the end, when most of
    // the curve has already been read.
    for (const std::size_t keep : {tape.size() / 3, tape.size() - 3}) {
        EXPECT_THROW(readTape({tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(keep)}, target),
                     Verrin::Exception)
            << keep;
        // A failed read must change nothing, so the new content has to be complete before it
        // replaces the old. The same target serves both cuts, and the second starts from the state
        // the first left.
        EXPECT_TRUE(target == curveOf(kRising, CurveInterpolation::PiecewiseCubic)) << keep;
    }
}

// The two lists of a stream are independent; whatever their counts, the curve read keeps one
// pair per point.
TEST(CurveSerialization, ListsOfDifferentLengthsLeaveOnePairPerPoint) {
    struct Case {
        std::vector<Vector2> points;
        std::vector<Curve::PointData> pairs;
    };
    // The first case has too few pairs: one is kept and two are made. The second has four pairs
    // for two points, so the last two are dropped. The third has none, and both are made.
    const Case cases[] = {
        {{{0, 0}, {0.5f, 0.8f}, {1, 1}}, {{{0, 0}, {0.2f, 0.4f}}}},
        {{{0, 0}, {1, 1}}, {{{0, 0}, {0.3f, 0}}, {{0.7f, 1}, {1, 1}}, {{5, 5}, {6, 6}}, {{7, 7}, {8, 8}}}},
        {{{0, 0}, {1, 1}}, {}},
    };
    for (const Case& c : cases) {
        // The entries are written by hand because a curve built through its constructor has one
        // pair per point. The names and their order must match those a curve writes for itself.
        StructuredSerializer s;
        s.enterValue("value");
        s.serialize("controlPoints", stackOf(c.points));
        s.serialize("pointsData", stackOf(c.pairs));
        s.serialize("interpolation", CurveInterpolation::BezierCubic);
        s.endGroup("value", Verrin::GroupType::Value);
        Curve curve;
        readTape(s.tape, curve);
        const int n = static_cast<int>(c.points.size());
        ASSERT_EQ(curve.getPointsData().size(), n);
        for (int i = 0; i < n; ++i) {
            if (i < static_cast<int>(c.pairs.size())) {
                expectNear(curve.getPointsData()[i].rightHandle, c.pairs[i].rightHandle, "kept");
            } else {
                // A curve built from the points alone shows which handles should have been
                // generated for the positions that had no pair in the stream.
                const Curve generated = curveOf(c.points, CurveInterpolation::BezierCubic);
                expectNear(curve.getPointsData()[i].leftHandle, generated.getPointsData()[i].leftHandle,
                           "made");
            }
        }
        // The rule of 512 divided by the points, at least 64 a segment, holds after reading too:
        // three points give 2 * 170 = 340 samples, two points give 256.
        EXPECT_EQ(curve.getBezierSamples().size(), 512 / n > 64 ? (n - 1) * (512 / n) : (n - 1) * 64);
        // Sorting moves points and pairs together, so it needs lists of equal length; the
        // evaluation after it must still give a finite number.
        curve.sort();
        EXPECT_TRUE(std::isfinite(curve(0.5f)));
    }
}

TEST(CurveSerialization, CubicKindsWithFewerThanTwoPointsEvaluateToZero) {
    // A stream can leave a curve with no points or one, and reading keeps it so: unlike the
    // constructor, it does not put the default points in place of an empty list.
    for (const int n : {0, 1}) {
        for (const CurveInterpolation kind :
             {CurveInterpolation::PiecewiseCubic, CurveInterpolation::PiecewiseCubicUniform,
              CurveInterpolation::PiecewiseCubicChordal, CurveInterpolation::PiecewiseLinear,
              CurveInterpolation::BezierCubic}) {
            StructuredSerializer s;
            s.enterValue("value");
            // The single point has y = 2, so a result of 0 cannot be mistaken for the value of the
            // point.
            s.serialize("controlPoints", n ? Stack<Vector2>{{0.5f, 2}} : Stack<Vector2>());
            s.serialize("pointsData", Stack<Curve::PointData>());
            s.serialize("interpolation", kind);
            s.endGroup("value", Verrin::GroupType::Value);
            Curve curve;
            readTape(s.tape, curve);
            ASSERT_EQ(curve.getControlPoints().size(), n);
            // The positions lie before, on and after the single point; none of them may reach for
            // a second point that does not exist.
            for (const float x : {-1.0f, 0.5f, 3.0f})
                EXPECT_EQ(curve(x), 0.0f) << n << " " << static_cast<int>(kind);
        }
    }
}

// Many render threads meet one Bézier curve before its table exists.
TEST(Curve, ManyThreadsEvaluateOneBezierCurveOnFirstUse) {
    std::vector<Vector2> points;
    for (int i = 0; i < 16; ++i) points.push_back({static_cast<float>(i), static_cast<float>((i * 7) % 5)});
    // The expected values come from a separate curve, so that the shared one is still without a
    // table when the threads start.
    const Curve reference = curveOf(points, CurveInterpolation::BezierCubic);
    std::vector<float> expected;
    // The positions run from 0 to 15.75, so the last three lie beyond the final point at x = 15
    // and cover extrapolation as well.
    for (int i = 0; i < 64; ++i) expected.push_back(reference(static_cast<float>(i) * 0.25f));
    for (int round = 0; round < 20; ++round) {
        // Each round needs a new curve, because the first use happens once per curve. Evaluating
        // it here, before the threads run, would remove the situation under test.
        const Curve shared = curveOf(points, CurveInterpolation::BezierCubic);
        std::atomic<int> ready{0};
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                // Each thread reports in and then waits for all six, so that the first evaluations
                // fall as close together as possible. The 6 must match the number of threads
                // started, or the wait would not end as intended.
                ready++;
                while (ready.load() < 6) std::this_thread::yield();
                // Mismatches are counted in an atomic and checked after the threads have finished,
                // so the fatal assertion runs in the test's own thread.
                for (int i = 0; i < 64; ++i)
                    if (std::fabs(shared(static_cast<float>(i) * 0.25f) - expected[i]) > 1e-6f) mismatches++;
            });
        // The lambdas hold references to the locals of this round, so every thread must be joined
        // before those go out of scope; destroying a joinable thread would also end the program.
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(mismatches.load(), 0) << round;
    }
}

TEST(ColorCurve, AppliesTheChannelsThenAllAndClampsBelowAtZero) {
    ColorCurve colour;
    // New colour curves leave the three channels as they are, while the fourth component comes
    // back as 0 whatever was passed in.
    EXPECT_NEAR(colour(Rgb{0.2f, 0.4f, 0.6f, 9}).y, 0.4f, 1e-6);
    EXPECT_EQ(colour(Rgb{0.2f, 0.4f, 0.6f, 9}).w, 0.0f);
    colour.curves[CurveChannel::Red] = curveOf({{0, 0}, {1, 2}}, CurveInterpolation::PiecewiseLinear);
    colour.curves[CurveChannel::All] = curveOf({{0, 0.1f}, {1, 1.1f}}, CurveInterpolation::PiecewiseLinear);
    // Red goes 0.25 to 0.5 through its own curve, then to 0.6 through the common one. The other
    // order would give 0.35 and then 0.7, so the result fixes the order.
    const Rgb mapped = colour(Rgb{0.25f, 0.5f, 2, 0});
    EXPECT_NEAR(mapped.x, 0.6f, 1e-6);  // doubled, then raised
    EXPECT_NEAR(mapped.y, 0.6f, 1e-6);
    EXPECT_NEAR(mapped.z, 2.1f, 1e-6);  // no upper bound
    // Switching off the common curve leaves the red one at work: 0.25 is still doubled to 0.5.
    colour.enabledCurves[CurveChannel::All] = false;
    EXPECT_NEAR(colour(Rgb{0.25f, 0.5f, 2, 0}).x, 0.5f, 1e-6);

    ColorCurve negative;
    // A constant -1 drives all three channels below zero, and the exact comparisons with 0 check
    // the clamp.
    negative.curves[CurveChannel::All] = curveOf({{0, -1}, {1, -1}}, CurveInterpolation::PiecewiseLinear);
    const Rgb black = negative(Rgb{0.3f, 0.6f, 0.9f, 0});
    EXPECT_EQ(black.x, 0.0f);
    EXPECT_EQ(black.y, 0.0f);
    EXPECT_EQ(black.z, 0.0f);
}

TEST(ColorCurve, ComparesTheCurvesAndTheirSwitchesAndRoundTrips) {
    ColorCurve a, b;
    // The switches count in the comparison although the curves of both objects are still equal.
    b.enabledCurves[CurveChannel::Green] = false;
    EXPECT_FALSE(a == b);
    b.enabledCurves[CurveChannel::Green] = true;
    EXPECT_TRUE(a == b);
    b.enabledCurves[CurveChannel::Green] = false;
    // With one switch off and one curve changed, the round trip below has to carry both kinds of
    // state.
    b.curves[CurveChannel::Blue] = curveOf(kHump, CurveInterpolation::BezierCubic);
    EXPECT_FALSE(a == b);

    for (const bool statedCounts : {true, false}) {
        ColorCurve read;
        readTape(tapeOf(b, statedCounts), read);
        EXPECT_TRUE(read == b);
        EXPECT_FALSE(read.enabledCurves[CurveChannel::Green]);
        EXPECT_TRUE(read.enabledCurves[CurveChannel::Blue]);
    }
    int items = 0;
    for (const TapeEntry& e : tapeOf(b)) items += e.kind == TapeEntry::EnterValue && e.name == "item";
    // Four curves with their points and pairs (the hump has one more of each), and four flags.
    EXPECT_EQ(items, 4 + 4 * 4 + 2 + 4);
    const std::vector<TapeEntry> tape = tapeOf(b);
    ColorCurve untouched;
    // The stream ends six entries early. Neither the changed blue curve nor the green switch may
    // have reached the target, so both parts have to be replaced together after a complete read.
    EXPECT_THROW(readTape({tape.begin(), tape.end() - 6}, untouched), Verrin::Exception);
    EXPECT_TRUE(untouched.enabledCurves[CurveChannel::Green]);
    EXPECT_TRUE(untouched == ColorCurve());
}

// Builds a histogram over the given range and checks on the way that the bins were handed over:
// the array is empty after the move.
Histogram histogramOf(std::vector<uint64_t> counts, float minimum = 0, float maximum = 1) {
    Verrin::Array<uint64_t> bins(static_cast<int32_t>(counts.size()));
    for (std::size_t i = 0; i < counts.size(); ++i) bins[static_cast<int32_t>(i)] = counts[i];
    Histogram h(std::move(bins), {minimum, maximum});
    EXPECT_TRUE(bins.empty());
    return h;
}

TEST(Histogram, CumulativeFormIsTheShareBeforeEachBin) {
    struct Case {
        std::vector<uint64_t> bins;
        std::vector<float> cumulative;
        uint64_t maxCount;
    };
    // Counts 1, 1, 2 total 4, so the shares before the bins are 0, 1/4 and 2/4; the last bin's own
    // share does not appear. A total of zero must give zeros instead of a division by zero, and no
    // bins give an empty list.
    const Case cases[] = {
        {{1, 1, 2}, {0, 0.25f, 0.5f}, 2},
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{}, {}, 0},
        {{7}, {0}, 7},
    };
    for (const Case& c : cases) {
        const Histogram h = histogramOf(c.bins);
        const Stack<float> cumulative = h.getCumulativeHistogram();
        EXPECT_EQ(std::vector<float>(cumulative.begin(), cumulative.end()), c.cumulative);
        EXPECT_EQ(h.getMaxBinCount(), c.maxCount);
    }
}

TEST(Histogram, EqualizingCurveSamplesTheCumulativeForm) {
    const Histogram h = histogramOf({1, 1, 2});
    const Curve four = h.computeEqualizingCurve(4);
    EXPECT_EQ(four.getInterpolation(), CurveInterpolation::PiecewiseCubic);
    // A count of 4 gives five points. Inner x values are multiples of 0.250001, and y is the
    // cumulative share at bin x * 3 rounded down: 0.75 gives bin 0, 1.5 gives bin 1 and 2.25 gives
    // bin 2. The last point is set to (1, 1).
    const std::vector<Vector2> expected = {
        {0, 0}, {0.250001f, 0}, {0.500002f, 0.25f}, {0.750003f, 0.5f}, {1, 1}};
    ASSERT_EQ(pointsOf(four).size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expectNear(pointsOf(four)[i], expected[i], "point");
    // With no bins there is nothing to sample, and the result is the identity.
    EXPECT_TRUE(histogramOf({}).computeEqualizingCurve(4).isIdentity());
    // Positions are stretched to the range of the histogram: 2 + 0.250001 * 2 = 2.500002, while y
    // stays a share.
    const Curve overRange = histogramOf({1, 1, 2}, 2, 4).computeEqualizingCurve(4);
    expectNear(pointsOf(overRange)[1], {2.500002f, 0}, "scaled to the range");
}

TEST(Histogram, ACountOfZeroOrLessGivesTheEndPointsOnly) {
    const Histogram h = histogramOf({1, 1, 2});
    // INT_MIN belongs here because neither negating it nor subtracting one from it fits in an int.
    for (const int count : {0, -1, -4, INT_MIN}) {
        const std::vector<Vector2> points = pointsOf(h.computeEqualizingCurve(count));
        ASSERT_EQ(points.size(), 2u) << count;
        expectNear(points[0], {0, 0}, "first");
        expectNear(points[1], {1, 1}, "last");
    }
}

TEST(Histogram, EqualizingIndexStaysInsideTheBins) {
    struct Case {
        int32_t bins;
        float e;
        int32_t index;
    };
    // The index is bins * e rounded down and held within the bins: 3 * 0.750003 = 2.25 gives 2,
    // and a negative position gives 0. The count 16777219 is above 2^24, where a float cannot hold
    // every integer, so it rounds on conversion; the result must still be the last bin, 16777218.
    const Case cases[] = {{3, 0.250001f, 0},
                          {3, 0.750003f, 2},
                          {3, 0.9999999f, 2},
                          {16777219, 0.99999994f, 16777218},
                          {4, -0.5f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Verrin::Detail::equalizingBinIndex(c.bins, c.e), c.index) << c.bins << " " << c.e;
}

}  // namespace
