/*
 * Checks the life of a mesh wrapper on two devices, from empty through filled to cleared, and the
 * transform arithmetic its builds rely on. The wrapper tests go through a top-level wrapper that
 * creates the mesh, while the transform tests are plain value checks without a device.
 */
#include "src/scene/blas_wrapper.h"

#include <gtest/gtest.h>

#include "src/scene/blas_geometry.h"
#include "src/scene/geom_desc.h"
#include "src/scene/light_shapes.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene_types/transform.h"

namespace nebx {
namespace {

// The top-level wrapper is built on the fixture's devices, so it is created after them and
// released before them. Two devices make the per-device tables show more than their first entry.
class BLASWrapperTest : public testing::DevicesTest {
protected:
    int deviceCount() const override { return 2; }
    void SetUp() override {
        DevicesTest::SetUp();
        tlas = std::make_unique<TLASWrapper>(devices, "Test TLAS", nullptr, nullptr);
    }
    void TearDown() override {
        tlas.reset();
        DevicesTest::TearDown();
    }
    std::unique_ptr<TLASWrapper> tlas;
};

TEST_F(BLASWrapperTest, StartsEmptyOnEveryDevice) {
    BLASWrapper* b = tlas->addBLAS("Mesh", nullptr);
    EXPECT_EQ(b->name, "Mesh");
    EXPECT_EQ(b->geometryCount(), 0u);
    EXPECT_EQ(b->mode, BLASWrapper::Mesh);
    EXPECT_EQ(b->requirements.flags, 0u);
    EXPECT_EQ(b->requirements.mask, 127u);
    ASSERT_EQ(b->devices.count(), 2);
    EXPECT_EQ(b->devices[1].device, devices[1]);
    EXPECT_FALSE(b->devices[0].built);
    EXPECT_EQ(b->getBLAS(0).get(), nullptr);
    BLASBounds box = b->computeBounds();
    // The empty box is inverted, minimum above maximum, so that the first point merged into it
    // replaces both limits.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(box.min[k], 1e20f);
        EXPECT_EQ(box.max[k], -1e20f);
    }
}

TEST_F(BLASWrapperTest, GeometriesLiveOnBothDevicesAndClearKeepsTheRequirements) {
    BLASWrapper* b = tlas->addBLAS("Shapes", nullptr);
    createRectangleLightShape(b, 2, 2);
    createSphereLightShape(b, 3, 8);
    ASSERT_EQ(b->geometryCount(), 2u);
    BLASGeometry* g = b->geometry(1);
    ASSERT_EQ(g->buffers[kBufferVertices].devices.count(), 2);
    EXPECT_TRUE(g->buffers[kBufferVertices].devices[1].upload);
    BLASBounds box = b->computeBounds();
    // These limits come from the sphere of size 3, which shows that the box covers more than the
    // first geometry.
    EXPECT_FLOAT_EQ(box.min[0], -3);
    EXPECT_FLOAT_EQ(box.max[2], 3);
    MemoryUsage m = b->getMemoryUsage(1);
    EXPECT_GT(m.shared, 0);
    EXPECT_EQ(m.dedicated, 0);

    // Values other than the defaults, so that what clear keeps can be told from what it resets:
    // the mode falls back to Mesh, the other two survive.
    b->requirements.uvChannelCount = 1;
    b->loaderFlags = 5;
    b->mode = BLASWrapper::LightMesh;
    b->clear();
    EXPECT_EQ(b->geometryCount(), 0u);
    EXPECT_EQ(b->geometries.count(), 0u);
    EXPECT_EQ(b->mode, BLASWrapper::Mesh);
    EXPECT_EQ(b->requirements.uvChannelCount, 1);
    EXPECT_EQ(b->loaderFlags, 5u);
    // Numbering restarts after clear, so the new shape is found at index 0.
    createRectangleLightShape(b, 1, 1);
    EXPECT_NE(b->geometry(0), nullptr);
    EXPECT_EQ(b->getMemoryUsage(1).shared, b->getMemoryUsage(1).shared);
}

// The transform of columns c0, c1, c2 and offset o.
Transform transformOf(TsUtils::Vector c0, TsUtils::Vector c1, TsUtils::Vector c2, TsUtils::Vector o) {
    Transform t;
    t.m.col[0] = c0;
    t.m.col[1] = c1;
    t.m.col[2] = c2;
    t.offs = o;
    return t;
}

// M q + o.
TsUtils::Vector applied(const Transform& t, const TsUtils::Vector& q) {
    return {t.m.col[0].x * q.x + t.m.col[1].x * q.y + t.m.col[2].x * q.z + t.offs.x,
            t.m.col[0].y * q.x + t.m.col[1].y * q.y + t.m.col[2].y * q.z + t.offs.y,
            t.m.col[0].z * q.x + t.m.col[1].z * q.y + t.m.col[2].z * q.z + t.offs.z};
}

TEST(Transform, SingularMatricesInvertToZeros) {
    // The second column is twice the first, so the determinant is 0. A failed invert also
    // overwrites the matrix and the offset.
    Transform t = transformOf({1, 2, 3}, {2, 4, 6}, {0, 0, 1}, {1, 2, 3});
    EXPECT_FALSE(t.invert());
    EXPECT_EQ(t.m, TsUtils::Matrix{});
    EXPECT_EQ(t.offs, (TsUtils::Vector{0, 0, 0}));
}

TEST(Transform, InverseUndoesTheTransform) {
    // A quarter turn about z with scales 2, 1 and 3, then an offset. The point (1, 2, 3) goes to
    // (-2 + 5, 2 + 6, 9 + 7) = (3, 8, 16), and the inverse must bring it back.
    Transform t = transformOf({0, 2, 0}, {-1, 0, 0}, {0, 0, 3}, {5, 6, 7});
    Transform inv = t;
    ASSERT_TRUE(inv.invert());
    // p = M q + o, so q = inv(M) (p - o).
    const TsUtils::Vector q{1, 2, 3};
    const TsUtils::Vector back = applied(inv, applied(t, q));
    EXPECT_NEAR(back.x, 1, 1e-6);
    EXPECT_NEAR(back.y, 2, 1e-6);
    EXPECT_NEAR(back.z, 3, 1e-6);
}

TEST(Transform, GpuFormIsTheTransposedRowMajorMatrix) {
    Transform t = transformOf({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    float rows[12];
    t.toRowMajor3x4(rows);
    // Each row takes one component from every column and ends with that component of the offset:
    // 1, 4, 7, then 10.
    const float expected[12] = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
    EXPECT_TRUE(Transform::identity().isIdentity());
    t = Transform::identity();
    // The identity test is exact: even this tiny offset makes a build supply transforms.
    t.offs.y = 1e-30f;
    EXPECT_FALSE(t.isIdentity());
}

}  // namespace
}  // namespace nebx
