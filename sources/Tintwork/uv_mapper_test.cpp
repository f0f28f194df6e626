#include "sources/Tintwork/uv_mapper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Verrin;

Dir column(const Matrix33& m, int c) {
    const auto pick = [&](const Dir& r) { return c == 0 ? r.x : c == 1 ? r.y : r.z; };
    return Dir{pick(m.rows[0]), pick(m.rows[1]), pick(m.rows[2]), 0};
}

void expectDir(const Dir& d, float x, float y, float z) {
    EXPECT_NEAR(d.x, x, 1e-6f);
    EXPECT_NEAR(d.y, y, 1e-6f);
    EXPECT_NEAR(d.z, z, 1e-6f);
}

TEST(UvMapperBumpBase, RightTriangleGivesTheAxesAndFlipNegatesTangentAndBitangent) {
    const StaticArray<Pos, 3> positions{{{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}}};
    const StaticArray<Pos, 3> uvws{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const Dir n{0, 0, 1, 0};
    const Matrix33 m = UvMapper::bumpBase(n, positions, uvws, false);
    expectDir(column(m, 0), 2, 0, 0);  // not normalised: the edge per unit of u
    expectDir(column(m, 1), 0, 3, 0);
    expectDir(column(m, 2), 0, 0, 1);
    const Matrix33 flipped = UvMapper::bumpBase(n, positions, uvws, true);
    expectDir(column(flipped, 0), -2, 0, 0);
    expectDir(column(flipped, 1), 0, -3, 0);
    expectDir(column(flipped, 2), 0, 0, 1);
    // Mirrored UVs turn the sign of the determinant.
    const StaticArray<Pos, 3> mirrored{{{0, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}}};
    expectDir(column(UvMapper::bumpBase(n, positions, mirrored, false), 0), -2, 0, 0);
}

TEST(UvMapperBumpBase, DegenerateUvwsGiveAnOrthonormalFrameAboutTheNormal) {
    const StaticArray<Pos, 3> positions{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const StaticArray<Pos, 3> same{{{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}}};
    const StaticArray<Pos, 3> line{{{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}}};
    const float r = std::sqrt(0.5f);
    for (const Dir& n : {Dir{0, 0, 1, 0}, Dir{1, 0, 0, 0}, Dir{0, r, r, 0}}) {
        for (const auto* uvws : {&same, &line}) {
            for (bool flip : {false, true}) {
                const Matrix33 m = UvMapper::bumpBase(n, positions, *uvws, flip);
                const Dir t = column(m, 0), b = column(m, 1), c = column(m, 2);
                expectDir(c, n.x, n.y, n.z);
                EXPECT_NEAR(dot(t, t), 1.0f, 1e-6f);
                EXPECT_NEAR(dot(b, b), 1.0f, 1e-6f);
                EXPECT_NEAR(dot(t, b), 0.0f, 1e-6f);
                EXPECT_NEAR(dot(t, n), 0.0f, 1e-6f);
                EXPECT_NEAR(dot(b, n), 0.0f, 1e-6f);
            }
        }
    }
    // The normal along z: the helper axis is z unless |n.z| > 0.999, so x = n x z is (0, -1, 0)
    // for n = x, and the frame's columns are (x cross n ..., x, n).
    const Matrix33 m = UvMapper::bumpBase(Dir{1, 0, 0, 0}, positions, same, false);
    expectDir(column(m, 1), 0, -1, 0);
    expectDir(column(m, 0), 0, 0, 1);
}

}  // namespace
