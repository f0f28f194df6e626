// The queries' kernel (rayGenFindDist) through the renderer's pipeline: what the camera sees
// at pixels, as ids and as full hit records, and distance probes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "src/scene/ray_dispatch.h"
#include "tests/kernels/path_trace_harness_test.h"

namespace nebx::testing {
namespace {

class QueryRender : public PathTraceHarness {
protected:
    // A square facing the camera 5 units ahead, covering the left half of the view.
    void SetUp() override {
        PathTraceHarness::SetUp();
        HLSLBRDFData grey = brdfRecord({0.5f, 0.5f, 0.5f});
        grey.materialId = 9;
        square = addObject("square", squareMesh({-2, 5, 0}, {0, -1, 0}, 2), addBRDF(grey), 3);
        camera = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60, 16, 16);
        prepare(16, 16);
    }
    void query(uint32_t flags, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
        rows = HLSLControlData{};
        rows.intersectionFlags = flags;
        rows.numMinDistSamples = 0xFFFFFFFFu;
        rows.findClosestHitPixelX = x0;
        rows.findClosestHitPixelY = y0;
        recordDispatch(0, kRayGenFindDist, width, height);
        submit();
    }
    const HLSLFindClosestHitResult& result(int k) const {
        return reinterpret_cast<const HLSLFindClosestHitResult*>(hitResults->hostData())[k];
    }
    int32_t id(int k) const { return reinterpret_cast<const int32_t*>(hitIds->hostData())[k]; }

    int32_t square = -1;
};

TEST_F(QueryRender, IdsOfARowTellTheSquareFromTheBackground) {
    query(1, 0, 8, 16, 1);
    EXPECT_EQ(id(0), square) << "the left edge sees the square";
    EXPECT_EQ(id(4), square);
    EXPECT_EQ(id(12), -1) << "the right side sees nothing";
    EXPECT_EQ(id(15), -1);
}

TEST_F(QueryRender, FullRecordsDescribeTheHit) {
    query(0, 3, 8, 2, 1);
    const HLSLFindClosestHitResult& hit = result(0);
    EXPECT_EQ(hit.instanceID, square);
    EXPECT_EQ(hit.materialID, 9);
    EXPECT_NEAR(hit.closestHitDistance * hit.rayDir[1], 5.0f, 1e-3f) << "the plane y = 5";
    EXPECT_NEAR(std::fabs(hit.normal[1]), 1.0f, 1e-4f);
    EXPECT_LT(hit.triIdx, 2u);
    EXPECT_EQ(hit.blasGeomID, 0);
    query(0, 13, 8, 1, 1);
    EXPECT_EQ(result(0).instanceID, -1);
    EXPECT_EQ(result(0).materialID, 0x7FFFFFFF);
    EXPECT_FLOAT_EQ(result(0).closestHitDistance, 1e27f);
}

TEST_F(QueryRender, DistanceProbesFindTheNearestHit) {
    rows = HLSLControlData{};
    rows.intersectionFlags = 2;
    rows.numMinDistSamples = 64;
    // Points from x = -3 (before the square) to x = 1 (beside it), looking along +y.
    const float p1[4] = {-3, 1, 0, 1}, p2[4] = {1, 1, 0, 1}, dir[4] = {0, 1, 0, 1};
    std::memcpy(rows.findMinDistP1, p1, 16);
    std::memcpy(rows.findMinDistP2, p2, 16);
    std::memcpy(rows.findMinDistDir, dir, 16);
    recordDispatch(0, kRayGenFindDist, 32, 1);
    submit();
    float nearest = 1e30f;
    for (int k = 0; k < 32; ++k) nearest = std::fmin(nearest, result(k).closestHitDistance);
    EXPECT_NEAR(nearest, 4.0f, 1e-3f);
}

}  // namespace
}  // namespace nebx::testing
