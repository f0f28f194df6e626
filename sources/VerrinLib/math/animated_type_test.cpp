/*
 * Checks an animated value through copying, moving, resizing, comparing and scaling, and checks
 * that the affine inverse undoes its transform. One sample is held as a static value without an
 * array; two or more live in an array that belongs to the object. Each test builds its own
 * objects, so none depends on another. Results are compared exactly except for the round trip
 * through the inverse, which is allowed 1e-6 of rounding.
 */
#include "sources/VerrinLib/math/animated_type.h"

#include <gtest/gtest.h>

#include <cmath>

namespace animated_type_tests {

using Verrin::AffineTm;
using Verrin::AnimatedType;
using Verrin::Float4;
using Verrin::Pos;

TEST(AnimatedType, ASingleSampleIsTheStaticValueAndArraysAreDeepCopies) {
    const float one[] = {4.0f};
    const AnimatedType<float> single(one, 1);
    EXPECT_TRUE(single.isStatic());
    EXPECT_EQ(single.samples, nullptr);
    EXPECT_EQ(single.getSampleCount(), 1);
    EXPECT_EQ(single.getSample(0), 4.0f);

    const float three[] = {1.0f, 2.0f, 3.0f};
    AnimatedType<float> animated(three, 3);
    ASSERT_EQ(animated.count, 3);
    const AnimatedType<float> copy = animated;
    EXPECT_NE(copy.samples, animated.samples);
    // Writing to the source after the copy shows that the arrays are separate: a shared one would
    // give 9 in the copy too.
    animated.getMutableSample(1) = 9.0f;
    EXPECT_EQ(copy.getSample(1), 2.0f);
    EXPECT_FALSE(copy == animated);

    // Below two samples the value turns static and keeps its static value.
    animated.value = 7.0f;
    animated.resize(1);
    EXPECT_TRUE(animated.isStatic());
    EXPECT_EQ(animated.samples, nullptr);
    EXPECT_EQ(animated.getSample(0), 7.0f);
    animated.resize(4);
    EXPECT_EQ(animated.count, 4);

    AnimatedType<float> moved = std::move(animated);
    EXPECT_EQ(moved.count, 4);
    EXPECT_TRUE(animated.isStatic());
}

TEST(AnimatedType, EqualityIsSampleWiseAndScalingScalesEverySample) {
    const Pos a[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    const Pos b[] = {{1, 2, 3, 9}, {4, 5, 6, 9}};
    // The spare lane does not count, the number of samples does.
    EXPECT_TRUE((AnimatedType<Pos>(a, 2) == AnimatedType<Pos>(b, 2)));
    EXPECT_FALSE((AnimatedType<Pos>(a, 2) == AnimatedType<Pos>(a[0])));
    EXPECT_TRUE((AnimatedType<Pos>(a[0]) == AnimatedType<Pos>(b[0])));
    // Samples compare as floats do, so NaN differs even from itself.
    EXPECT_FALSE((AnimatedType<float>(NAN) == AnimatedType<float>(NAN)));

    const AnimatedType<Pos> doubled = AnimatedType<Pos>(a, 2) * 2.0f;
    EXPECT_EQ(doubled.getSample(1).z, 12.0f);
    EXPECT_EQ(doubled.getSample(0).x, 2.0f);
    EXPECT_EQ((AnimatedType<float>(0.5f) * 4.0f).getSample(0), 2.0f);
    EXPECT_TRUE((AnimatedType<float>(0.5f) * 4.0f).isStatic());

    AffineTm moved;
    // Only the w lane of one row differs, and here it must count, unlike the spare lane of Pos.
    moved.rows[1].w = 1;
    EXPECT_FALSE((AnimatedType<AffineTm>(moved) == AnimatedType<AffineTm>(AffineTm{})));
}

TEST(AffineTmInverse, AdjugateOverDeterminantUndoesTheTransform) {
    AffineTm tm;
    tm.rows[0] = Float4{2, 0, 0, 1};
    tm.rows[1] = Float4{0, 0, -3, 2};
    tm.rows[2] = Float4{0, 4, 0, 3};
    // Expanding along row 0 gives 2 * (0 * 0 - (-3) * 4) = 24; the w lanes take no part.
    EXPECT_EQ(Verrin::determinant(tm), 24.0f);
    const AffineTm inv = Verrin::inverse(tm);
    const Pos p{0.5f, -1.25f, 2.0f, 0};
    const Pos back = Verrin::transformPoint(inv, Verrin::transformPoint(tm, p));
    EXPECT_NEAR(back.x, p.x, 1e-6f);
    EXPECT_NEAR(back.y, p.y, 1e-6f);
    EXPECT_NEAR(back.z, p.z, 1e-6f);
    EXPECT_EQ(inv.rows[0].x, 0.5f);
    // x' = 2x + 1 inverts to x = 0.5x' - 0.5.
    EXPECT_EQ(inv.rows[0].w, -0.5f);

    AffineTm flat;
    flat.rows[2] = Float4{0, 0, 0, 0};
    EXPECT_EQ(Verrin::determinant(flat), 0.0f);
    // One infinite or NaN term is enough to make the sum non-finite.
    EXPECT_FALSE(std::isfinite(Verrin::inverse(flat).rows[0].x + Verrin::inverse(flat).rows[2].z));
}

}  // namespace animated_type_tests
