/*
 * Checks the filmic curve both ways: parameters are computed from the five user values, a curve is
 * built from them, and eval and evalInverse are compared with known numbers or with each other.
 * The cases cover the near-identity defaults, a curve with overshoot, and a toe of no length,
 * where the inverse cannot use its logarithms.
 */
#include "sources/Tintwork/colorMappingOperators/filmic_curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace filmic_curve_test {

using namespace Verrin;

TEST(FilmicCurve, TheDefaultsGiveTheIdentityUpToTheWhitePointJustBelowOne) {
    const FilmicCurveParams p = computeFilmicCurveParams(0, 0.5f, 0, 0.5f, 0);
    EXPECT_NEAR(p.x0, std::pow(0.5f, 2.2f) * 0.5f, 1e-7f);
    EXPECT_NEAR(p.x0, 0.1088f, 1e-4f);
    // Exact, because a toe strength of 0 makes y0 = (1 - 0) * x0.
    EXPECT_EQ(p.x0, p.y0);
    EXPECT_NEAR(p.x1, 0.5544f, 1e-4f);
    EXPECT_EQ(p.x1, p.y1);
    EXPECT_NEAR(p.whitePoint, 0.9999252f, 1e-7f);
    EXPECT_EQ(p.overshootX, 0.0f);
    EXPECT_EQ(p.overshootY, 0.0f);
    const FilmicCurve c = createFilmicCurve(p);
    for (float x = 0.01f; x < p.x1; x += 0.02f) EXPECT_NEAR(c.eval(x), x, 1e-5f) << x;
    // Looser than below x1: the shoulder reaches 1 at 0.9999252 already, so it ends about 7.5e-5
    // above the diagonal.
    for (float x = p.x1; x < p.whitePoint; x += 0.01f) EXPECT_NEAR(c.eval(x), x, 1e-4f) << x;
    for (float x : {p.whitePoint, 1.0f, 2.0f, 100.0f}) EXPECT_EQ(c.eval(x), 1.0f) << x;
    EXPECT_EQ(c.eval(0.0f), 0.0f);
    EXPECT_EQ(c.eval(-1.0f), 0.0f);
}

TEST(FilmicCurve, WithOvershootTheWhitePointMovesOutAndTheCurveKeepsRising) {
    const FilmicCurveParams p = computeFilmicCurveParams(0.5f, 0.5f, 2, 0.5f, 0.5f);
    // The toe gives x0 = 0.1088 and y0 = 0.0544, so 1 - 0.0544 + 0.1088 = 1.0544, and shoulder
    // strength 2 adds 2^2 - 1 = 3.
    EXPECT_NEAR(p.whitePoint, 4.054f, 1e-3f);
    const FilmicCurve c = createFilmicCurve(p);
    EXPECT_NEAR(c.eval(1.0f), 0.587f, 1e-3f);
    EXPECT_NEAR(c.eval(p.whitePoint), 1.0f, 1e-5f);
    EXPECT_NEAR(c.eval(4.5f), 1.005f, 1e-3f);
    // The overshoot point in normalised input, here 1 + 2 = 3. The shoulder rises past the white
    // point up to there and is constant beyond, so both probes below must agree exactly.
    const float ox = 1 + p.overshootX / p.whitePoint;
    EXPECT_EQ(c.eval(ox * p.whitePoint * 1.5f), c.eval(ox * p.whitePoint * 3));
}

// The inverse returns the forward's input for the shapes below, from black to the constant part.
struct ShapeRow {
    const char* name;
    // In the parameter order of computeFilmicCurveParams.
    float values[5];
};
class FilmicCurveInverse : public ::testing::TestWithParam<ShapeRow> {};

INSTANTIATE_TEST_SUITE_P(Shapes, FilmicCurveInverse,
                         ::testing::Values(ShapeRow{"Defaults", {0, 0.5f, 0, 0.5f, 0}},
                                           ShapeRow{"Overshoot", {0.5f, 0.5f, 2, 0.5f, 0.5f}},
                                           ShapeRow{"StrongToeLongShoulder", {0.9f, 0.8f, 1, 0.9f, 0.2f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FilmicCurveInverse, UndoesTheForwardWithinRounding) {
    const float* v = GetParam().values;
    const FilmicCurveParams p = computeFilmicCurveParams(v[0], v[1], v[2], v[3], v[4]);
    const FilmicCurve c = createFilmicCurve(p);
    // Stops short of the white point: the default curve is constant from about there on, and many
    // inputs sharing one output cannot be told apart by an inverse.
    const float end = p.whitePoint * 0.98f;
    for (float x = 0.02f; x < end; x *= 1.25f)
        EXPECT_NEAR(c.evalInverse(c.eval(x)), x, 2e-4f * std::max(1.0f, x));
    EXPECT_EQ(c.evalInverse(0.0f), 0.0f);
    EXPECT_EQ(c.evalInverse(-1.0f), 0.0f);
}

TEST(FilmicCurve, AToeOfNoLengthInvertsItsOutputsToBlack) {
    const FilmicCurve c = createFilmicCurve(computeFilmicCurveParams(0, 0, 0, 0.5f, 0));
    // With x0 = 0 the floor still holds y0 at 1e-5, so an output of 5e-6 falls to the toe and
    // takes the early return.
    EXPECT_EQ(c.evalInverse(0.000005f), 0.0f);
    EXPECT_NEAR(c.evalInverse(c.eval(0.3f)), 0.3f, 1e-4f);
}

}  // namespace filmic_curve_test
