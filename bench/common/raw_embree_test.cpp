#include "bench/common/raw_embree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/common/ray_replay.h"

namespace kxbench {
namespace {

// One triangle in z = 0 over the unit square's lower half; rays go down from z = 1.
class RawEmbreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const int32_t faces[3] = {0, 1, 2};
        RTCGeometry g = embreeTriangles(device, vertices, 3, faces, 1);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    void TearDown() override {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

const float kDown[3] = {0, 0, -1};
const float kOnTriangle[3] = {0.25f, 0.25f, 1};
const float kBeside[3] = {0.75f, 0.75f, 1};

TEST_F(RawEmbreeTest, ShadowPacketCountsTheRaysItsOutcomeDiffersOn) {
    // Rays i of a packet of n: every third recorded wrong; the lanes past n count for nothing.
    for (size_t n = 1; n <= kShadowPacket; ++n) {
        std::vector<TracedRay> rays;
        uint32_t wrong = 0;
        for (size_t i = 0; i < n; ++i) {
            const bool occluded = i % 2 == 0;
            const bool recordedWrong = i % 3 == 2;
            wrong += recordedWrong;
            rays.push_back(
                {occluded ? kOnTriangle : kBeside, kDown, 0.0f, 2.0f, true, occluded != recordedWrong, 0});
        }
        EXPECT_EQ(embreeShadowPacketDisagreements(scene, rays.data(), n), wrong) << n << " rays";
        // Each ray alone agrees where the packet does.
        uint32_t alone = 0;
        for (const TracedRay& r : rays) alone += !embreeAgrees(scene, r);
        EXPECT_EQ(alone, wrong) << n << " rays";
    }
}

TEST_F(RawEmbreeTest, ShadowPacketHonoursEachRaysInterval) {
    // The triangle lies at distance 1: a ray that ends short of it, or starts past it, is clear.
    const TracedRay rays[3] = {{kOnTriangle, kDown, 0.0f, 0.5f, true, false, 0},
                               {kOnTriangle, kDown, 1.5f, 2.0f, true, false, 0},
                               {kOnTriangle, kDown, 0.5f, 1.5f, true, true, 0}};
    EXPECT_EQ(embreeShadowPacketDisagreements(scene, rays, 3), 0u);
}

TEST(RayReplay, EveryChunkIsTracedOnceAndTheWrongOnesAddUp) {
    std::vector<int> rays(10000);
    for (size_t i = 0; i < rays.size(); ++i) rays[i] = int(i);
    std::vector<RayChunk<int>> chunks;
    appendRayChunks(chunks, rays);
    std::vector<int> seen(rays.size(), 0);
    const uint64_t wrong = traceChunks(chunks, 3, [&](const int* begin, const int* end) {
        uint64_t w = 0;
        for (const int* r = begin; r != end; ++r) {
            ++seen[size_t(*r)];  // chunks do not overlap, so no two threads write one entry
            w += *r % 7 == 0;
        }
        return w;
    });
    EXPECT_EQ(wrong, (rays.size() + 6) / 7);
    for (int s : seen) ASSERT_EQ(s, 1);
    EXPECT_EQ(traceRayChunks(chunks, 2, [](int r) { return r % 5 != 0; }), uint64_t(rays.size() / 5));
}

}  // namespace
}  // namespace kxbench
