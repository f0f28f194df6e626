// The stand-in scene: its text, its pixels whatever the buckets, and the blocks that carry them.
#include "zelk_dr1/session/stand_in_scene.h"

#include "zelk_dr1/session/message_thread.h"
#include "zelk_dr1/session/stand_in_client_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zdr {
namespace {

TEST(StandInScene, ItsTextReadsBackAndChangesApplyOverIt) {
    StandInScene scene;
    ASSERT_TRUE(
        scene.apply("size 40 30\nsamples 3\nbucket 8\nseed 9\nsky 0.1 0.2 0.3\ntexture /tmp/a b.ppm\n"
                    "sphere 0 1 2 3 0.5 0.1 0.2 0.3\n"));
    StandInScene again;
    ASSERT_TRUE(again.apply(scene.text()));
    EXPECT_EQ(again.text(), scene.text());
    EXPECT_EQ(again.texturePath, "/tmp/a b.ppm");
    // A change replaces a sphere or adds the next one; it cannot leave a gap.
    ASSERT_TRUE(again.apply("sphere 0 0 0 0 1 1 1 1\nsphere 1 0 0 0 2 1 1 1\n"));
    ASSERT_EQ(again.spheres.size(), 2u);
    EXPECT_FLOAT_EQ(again.spheres[0].radius, 1);
    EXPECT_FLOAT_EQ(again.spheres[1].radius, 2);
    for (const char* bad : {"sphere 3 0 0 0 1 1 1 1", "size 0 10", "bucket 300", "samples x", "fog 1"})
        EXPECT_FALSE(StandInScene(again).apply(bad)) << bad;
}

// Every pixel's samples are seeded by the pixel and the frame: the image is the same in one
// bucket and in many, and another frame draws other samples.
TEST(StandInScene, AnySplitIntoBucketsRendersTheSamePixels) {
    StandInScene scene;
    ASSERT_TRUE(scene.apply("size 40 30\nsamples 4\nbucket 16\nsphere 0 0 0.5 0 0.5 0.8 0.4 0.2\n"));
    StandInTexture none;
    std::vector<float> whole(40 * 30 * 3), frame2(whole.size());
    renderBucket(scene, none, 1, {0, 0, 40, 30}, whole.data());
    renderBucket(scene, none, 2, {0, 0, 40, 30}, frame2.data());
    const std::vector<Bucket> buckets = imageBuckets(scene);
    ASSERT_EQ(buckets.size(), 6u);
    EXPECT_EQ(buckets.back(), (Bucket{32, 16, 8, 14}));
    float differs = 0;
    for (const Bucket& bucket : buckets) {
        std::vector<float> part(size_t(bucket.width * bucket.height) * 3);
        renderBucket(scene, none, 1, bucket, part.data());
        for (int32_t y = 0; y < bucket.height; ++y)
            for (int32_t x = 0; x < bucket.width * 3; ++x) {
                const size_t at = size_t((bucket.y + y) * 40 * 3 + bucket.x * 3 + x);
                ASSERT_NEAR(part[size_t(y * bucket.width * 3 + x)], whole[at], 1e-6f);
                differs = std::max(differs, std::fabs(frame2[at] - whole[at]));
            }
    }
    EXPECT_GT(differs, 0.01f);
}

// The plane shows the texture: its two colours come through, and without it the plane is grey.
TEST(StandInScene, ThePlaneShowsTheTextureOfTheFile) {
    const std::string path =
        ::testing::TempDir() + "/kx_stand_in_texture_" + std::to_string(getpid()) + ".ppm";
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    ASSERT_TRUE(StandInTexture::writeChecker(path, 16, 4, black, white));
    StandInTexture texture, none;
    ASSERT_TRUE(texture.load(path));
    std::remove(path.c_str());
    ASSERT_EQ(texture.width, 16);
    EXPECT_FLOAT_EQ(texture.rgb[0], 0);
    EXPECT_FLOAT_EQ(texture.rgb[4 * 3], 1);
    EXPECT_FALSE(none.load(path));

    StandInScene scene;
    ASSERT_TRUE(scene.apply("size 32 24\nsamples 2\n"));
    // The lower rows see the plane only.
    const Bucket rows{0, 16, 32, 8};
    std::vector<float> textured(32 * 8 * 3), grey(textured.size());
    renderBucket(scene, texture, 1, rows, textured.data());
    renderBucket(scene, none, 1, rows, grey.data());
    const auto [darkest, brightest] = std::minmax_element(textured.begin(), textured.end());
    EXPECT_LT(*darkest, 0.01f);
    EXPECT_GT(*brightest, 0.5f);
    const auto [low, high] = std::minmax_element(grey.begin(), grey.end());
    EXPECT_GT(*low, 0.15f);
    EXPECT_LT(*high - *low, 0.3f);
}

// The blocks are read no further than their length and only with a sane bucket.
TEST(StandInScene, BucketBlocksReadBackOnlyWhole) {
    int32_t frame = 0;
    const std::vector<uint8_t> request = buildBucketRequest(5);
    ASSERT_TRUE(readBucketRequest(request.data(), request.size(), frame));
    EXPECT_EQ(frame, 5);
    EXPECT_FALSE(readBucketRequest(request.data(), 15, frame));

    const Bucket bucket{16, 32, 2, 3};
    std::vector<float> rgb(2 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i) / 4;
    const std::vector<uint8_t> result = buildBucketResult(bucket, rgb.data());
    Bucket read;
    std::vector<float> back;
    ASSERT_TRUE(readBucketResult(result.data(), result.size(), read, back));
    EXPECT_EQ(read, bucket);
    EXPECT_EQ(back, rgb);
    EXPECT_FALSE(readBucketResult(result.data(), result.size() - 4, read, back));
    for (const Bucket& bad : {Bucket{0, 0, 0, 4}, Bucket{-1, 0, 4, 4}, Bucket{0, 0, 257, 1}}) {
        const std::vector<uint8_t> answer = buildBucketAnswer(bad);
        EXPECT_FALSE(readBucketAnswer(answer.data(), answer.size(), read)) << bad.x << " " << bad.width;
    }
}

// The client hands out each bucket once, and again those of a server that drops; the frame is
// complete when every bucket came back.
TEST(StandInScene, TheBucketsOfADroppedServerGoToAnother) {
    StandInScene scene;
    ASSERT_TRUE(scene.apply("size 32 16\nbucket 16\n"));
    SceneRenderer renderer;
    renderer.setScene(scene);
    ThreadMessage first, second;
    first.connectionId = {5, 0};
    second.connectionId = {6, 0};
    const std::vector<uint8_t> request = buildBucketRequest(1);
    auto ask = [&](ThreadMessage& from, Bucket& bucket) {
        void* data = nullptr;
        uint32_t length = 0;
        const int32_t status = renderer.dataRequest(&from, request.data(), &data, &length, 0);
        if (status == TsUtils::ZelkRenderer::kDataDone)
            readBucketAnswer(static_cast<uint8_t*>(data), length, bucket);
        std::free(data);
        return status;
    };
    auto post = [&](ThreadMessage& from, const Bucket& bucket) {
        const std::vector<float> rgb(size_t(bucket.width * bucket.height) * 3, 0.5f);
        const std::vector<uint8_t> result = buildBucketResult(bucket, rgb.data());
        renderer.serverNotification(&from, kBucketResultKind, 1, 0, 0, result.data(),
                                    uint32_t(result.size()));
    };
    Bucket a, b, again;
    ASSERT_EQ(ask(first, a), TsUtils::ZelkRenderer::kDataDone);
    ASSERT_EQ(ask(second, b), TsUtils::ZelkRenderer::kDataDone);
    EXPECT_EQ(b, (Bucket{16, 0, 16, 16}));
    post(second, b);
    // The first server still holds its bucket: the second is asked to try again.
    EXPECT_EQ(ask(second, again), TsUtils::ZelkRenderer::kDataRetry);
    EXPECT_FALSE(renderer.complete());
    HostEntry entry;
    const uint64_t dropped = first.connectionId.value();
    renderer.hostDisconnected(&dropped, &entry, 2);
    // A late result of the dropped server is not taken.
    post(first, a);
    EXPECT_FALSE(renderer.complete());
    ASSERT_EQ(ask(second, again), TsUtils::ZelkRenderer::kDataDone);
    EXPECT_EQ(again, a);
    post(second, again);
    EXPECT_TRUE(renderer.complete());
    EXPECT_EQ(ask(second, again), TsUtils::ZelkRenderer::kDataStop);
    EXPECT_EQ(renderer.image(), std::vector<float>(32 * 16 * 3, 0.5f));
}

}  // namespace
}  // namespace zdr
