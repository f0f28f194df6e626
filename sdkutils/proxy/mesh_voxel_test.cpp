/*
 * Exercises MeshVoxel on small hand-made channel lists: lookup by id, owned data and its memory
 * estimate, and interpolation of the transform channel. The last test turns to VoxelListMesh and
 * the box it reports for voxels with different flags. Channels come either from allocChannels
 * followed by initChannel, or from a ChannelSpec table passed to newVoxelFromChannels.
 */
#include "sdkutils/proxy/mesh_voxel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sdkutils/proxy/proxy_fixture_test.h"

namespace TsUtils {
namespace {

// Channels in the order 7, 1, 4, 1, 0: the lookup finds the first of a duplicated id, before
// and after sorting.
TEST(MeshVoxel, ChannelLookupUnsortedAndSorted) {
    MeshVoxel v;
    ASSERT_TRUE(v.allocChannels(5));
    const uint16_t ids[5] = {7, 1, 4, 1, 0};
    // The element count i + 1 records the position in the list. Id 1 stands at positions 1 and 3
    // with counts 2 and 4, so a count of 2 proves that the first one was found. No data is
    // allocated, and the lookup still returns such channels.
    for (int i = 0; i < 5; ++i) MeshVoxel::initChannel(v.channels[i], 4, i + 1, ids[i], 0, 0, false);
    ASSERT_NE(v.getChannel(1), nullptr);
    EXPECT_EQ(v.getChannel(1)->elementCount, 2);
    EXPECT_EQ(v.getChannel(5), nullptr);
    v.sortChannels();
    EXPECT_EQ(v.sorted, 1);
    for (int32_t id : {0, 4, 7}) {
        ASSERT_NE(v.getChannel(id), nullptr) << id;
        EXPECT_EQ(v.getChannel(id)->id, id);
    }
    ASSERT_NE(v.getChannel(1), nullptr);
    EXPECT_EQ(v.getChannel(1)->id, 1);
    EXPECT_EQ(v.getChannel(2), nullptr);
    EXPECT_EQ(v.getChannel(8), nullptr);
    EXPECT_EQ(v.getChannel(-1), nullptr);
}

TEST(MeshVoxel, OwnedChannelsAndTextsGoWithTheData) {
    MeshVoxel v;
    ASSERT_TRUE(v.allocChannels(2));
    ASSERT_TRUE(MeshVoxel::initChannel(v.channels[0], 12, 3, kChanPositions, 1, kChanFlagPerVertex, true));
    EXPECT_EQ(v.channels[0].flags, kChanFlagPerVertex | kChanFlagOwned);
    ASSERT_TRUE(MeshVoxel::initTextChannel(v.channels[1], kChanUserAttributes, "a=1;"));
    // Four characters and the terminating zero make one element of five bytes.
    EXPECT_EQ(v.channels[1].elementSize, 5);
    EXPECT_EQ(v.channels[1].elementCount, 1);
    EXPECT_EQ(v.channels[1].flags, kChanFlagWhole | kChanFlagOwned);
    EXPECT_STREQ(v.channels[1].as<const char>(), "a=1;");
    // The estimate is the voxel, its two 24-byte channel records, 12 x 3 = 36 bytes of positions
    // and 5 bytes of text.
    EXPECT_EQ(v.getMemorySize(), int64_t(sizeof(MeshVoxel)) + 2 * int64_t(sizeof(MeshChannel)) + 36 + 5);
    v.freeData();
    EXPECT_EQ(v.channelCount, 0);
    EXPECT_EQ(v.channels, nullptr);
    EXPECT_EQ(v.getMemorySize(), int64_t(sizeof(MeshVoxel)));
}

VoxelTransformRecord translation(double x, double y, double z) {
    VoxelTransformRecord r{};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(r.matrix, identity, sizeof identity);
    r.offset[0] = x, r.offset[1] = y, r.offset[2] = z;
    return r;
}

TEST(MeshVoxel, TransformAtAFractionOfTheInterval) {
    const VoxelTransformRecord records[3] = {translation(0, 0, 0), translation(2, 0, 0),
                                             translation(4, 2, 0)};
    ChannelSpec spec{kChanTransforms, 0, kChanFlagWhole, 64, 3, records};
    std::unique_ptr<MeshVoxel> v(newVoxelFromChannels(&spec, 1));
    // Three records divide the interval at 0, 0.5 and 1. At 0.25 the result is halfway between (0,
    // 0) and (2, 0), which is (1, 0); at 0.75 it is halfway between (2, 0) and (4, 2), which is
    // (3, 1). Fractions outside 0 to 1 give 0 instead of being clamped.
    const struct {
        float x;
        int result;
        float ox, oy;
    } cases[] = {{0, 1, 0, 0}, {0.25f, 1, 1, 0}, {0.75f, 1, 3, 1},
                 {1, 1, 4, 2}, {-0.1f, 0, 0, 0}, {1.5f, 0, 0, 0}};
    for (const auto& c : cases) {
        VoxelTransform t;
        EXPECT_EQ(v->getTransform(c.x, t), c.result) << c.x;
        if (!c.result) continue;
        EXPECT_NEAR(t.offset[0], c.ox, 1e-5f) << c.x;
        EXPECT_NEAR(t.offset[1], c.oy, 1e-5f) << c.x;
        EXPECT_NEAR(t.matrix.m[0], 1.0f, 1e-5f);
    }
    MeshVoxel none;
    VoxelTransform t;
    EXPECT_EQ(none.getTransform(0.5f, t), 0);
}

// The whole-file box leaves out hidden voxels and the preview.
TEST(MeshVoxel, WholeFileBoxSkipsHiddenAndPreviewVoxels) {
    VoxelListMesh mesh;
    auto box = [](float a, float b) {
        MeshBox m;
        for (int k = 0; k < 3; ++k) m.min[k] = a, m.max[k] = b;
        return m;
    };
    // The hidden and preview boxes reach past the others on both sides, so counting either one
    // would change both results. The mesh voxel supplies the minimum 0 and the hair voxel the
    // maximum 3.
    mesh.addVoxel(new MeshVoxel, box(0, 1), kVoxelFlagMesh);
    mesh.addVoxel(new MeshVoxel, box(-5, 5), kVoxelFlagMesh | kVoxelFlagHidden);
    mesh.addVoxel(new MeshVoxel, box(-9, 9), kVoxelFlagPreview);
    mesh.addVoxel(new MeshVoxel, box(2, 3), kVoxelFlagHair);
    const MeshBox b = mesh.getBBox();
    EXPECT_EQ(b.min[0], 0.0f);
    EXPECT_EQ(b.max[2], 3.0f);
    VoxelListMesh empty;
    EXPECT_EQ(empty.getBBox().min[0], 1e20f);
    EXPECT_EQ(empty.getBBox().max[1], -1e20f);
    EXPECT_EQ(empty.getVoxel(0, nullptr), nullptr);
}

}  // namespace
}  // namespace TsUtils
