#include "src/scene/importance_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Data/environment_importance_map.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/scene.h"
#include "src/scene/scene_pass_fixture_test.h"

using namespace nebx;

namespace {

using Buffer = softgpu::Ref<softgpu::Resource>;

// Map textures made on every device, as the texture manager makes them.
struct TestMapTextures : ImportanceMapTextures {
    explicit TestMapTextures(const TsUtils::Table<Device*>& d) : devices(d) {}
    int32_t createMapTexture(uint32_t width, uint32_t height, TsUtils::Table<ResourceRef>& out) override {
        if (fail) return -1;
        std::vector<Buffer> made;
        for (Device* d : devices) {
            made.push_back(createTexture2D(*d, width, height, uint32_t(softgpu::Format::R32Float),
                                           softgpu::ResourceFlags::AllowUnorderedAccess,
                                           softgpu::ResourceStates::UnorderedAccess,
                                           heapOf(*d, softgpu::HeapType::Default), 1));
            out.add(ResourceRef(new ResourceHolder{made.back(), 1, nullptr, nullptr, {}, 0}));
        }
        textures.push_back(made);
        return int32_t(textures.size()) - 1;
    }
    void releaseMapTexture(int32_t index) override { released.push_back(index); }

    const TsUtils::Table<Device*>& devices;
    std::vector<std::vector<Buffer>> textures;
    std::vector<int32_t> released;
    bool fail = false;
};

// A map texture's cell (x, y).
float cell(const Buffer& t, uint32_t x, uint32_t y) {
    const softgpu::SubresourceLayout& l = t->layout(0);
    float f;
    std::memcpy(&f, t->hostData() + l.offset + uint64_t(y) * l.rowPitch + uint64_t(x) * 4u, 4);
    return f;
}

class ImportanceMapTest : public nebx::testing::ScenePassTest {
protected:
    // A texel of its own colour in an image of grey ones.
    struct Colour {
        uint32_t x, y;
        float rgb[3];
    };
    // A float RGBA image on every device, its texels grey values by row (bottom row first)
    // but for `colours`; its slot in the heap's texture table.
    int32_t image(const std::vector<std::vector<float>>& rows, const std::vector<Colour>& colours = {}) {
        const uint32_t h = uint32_t(rows.size()), w = uint32_t(rows[0].size());
        std::vector<Buffer> perDevice;
        for (Device* d : devices) {
            const Buffer t = createTexture2D(*d, w, h, uint32_t(softgpu::Format::R32G32B32A32Float),
                                             softgpu::ResourceFlags::None, softgpu::ResourceStates::Common,
                                             heapOf(*d, softgpu::HeapType::Default), 1);
            const softgpu::SubresourceLayout& l = t->layout(0);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    float v[4] = {rows[y][x], rows[y][x], rows[y][x], 1};
                    for (const Colour& c : colours)
                        if (c.x == x && c.y == y) std::copy(c.rgb, c.rgb + 3, v);
                    std::memcpy(t->hostData() + l.offset + uint64_t(y) * l.rowPitch + uint64_t(x) * 16u, v,
                                16);
                }
            perDevice.push_back(t);
        }
        return services.addTexture(perDevice);
    }
};

// Each cell's probability as the map gives it, against the image's own weights (mode 1: no
// latitude weighting; point-sampled grey levels of a nearest-texel image of the map's size).
class ImportanceMapWidths : public ImportanceMapTest, public ::testing::WithParamInterface<uint32_t> {};

// One row, the ramp 1, 2, ..., w. A cell weighs the largest of its texel and the filtered
// (wrapping) values at its two edges. Width 1 has no row pass (the sums stay in slot 0),
// width 3 two (back in slot 0); 2, 5 and 8 take one, three and three.
TEST_P(ImportanceMapWidths, TheRowDistributionFollowsTheImage) {
    const uint32_t w = GetParam();
    prepare(8, 4);
    std::vector<float> ramp(w);
    for (uint32_t x = 0; x < w; ++x) ramp[x] = float(x + 1);
    const int32_t source = image({ramp});
    TestMapTextures maps(devices);
    float average = -1;
    ASSERT_EQ(scene->createImportanceMap(maps, source, w, 1, 1, &average), 0);
    const Buffer& map = maps.textures[0][0];
    EXPECT_EQ(map->getDesc().width, w + 32);
    EXPECT_EQ(map->getDesc().height, 1u + 4u);
    std::vector<float> weight(w);
    float total = 0;
    for (uint32_t x = 0; x < w; ++x) {
        const float left = ramp[(x + w - 1) % w], right = ramp[(x + 1) % w];
        weight[x] = std::max({ramp[x], (left + ramp[x]) / 2, (ramp[x] + right) / 2});
        total += weight[x];
    }
    EXPECT_NEAR(cell(map, 0, 1), total, 1e-4f * total);
    EXPECT_NEAR(average, total / float(w), 1e-4f) << "one row: stage 2 leaves the average";
    EXPECT_EQ(cell(map, kernels::importanceMapMarginalColumn(w), 0), 1.0f);
    float running = 0;
    for (uint32_t x = 0; x < w; ++x) {
        running += weight[x];
        EXPECT_NEAR(cell(map, x, 0), running / total, 1e-5f) << "x " << x;
    }
    EXPECT_EQ(cell(map, w - 1, 0), 1.0f);
    EXPECT_TRUE(maps.released.empty());
    // The build's slots are empty again and the main control block is back.
    EXPECT_FALSE(scene->deviceData()[0].gpu.satTextures[0]);
    EXPECT_FALSE(scene->deviceData()[0].gpu.satTextures[1]);
    const SceneControlBlock cpu = controlBlock(0, false), gpu = controlBlock(0, true);
    EXPECT_EQ(std::memcmp(&cpu, &gpu, sizeof cpu), 0);
    EXPECT_EQ(scene->brokenState(), 0);
}
INSTANTIATE_TEST_SUITE_P(Widths, ImportanceMapWidths, ::testing::Values(1u, 2u, 3u, 5u, 8u));

// Rows of 1, 0 and 2 (bottom first) weigh 1.5, 1 and 2 each cell (their filtered edges);
// an environment (mode 0) weighs rows of ones by the cosine of their latitude instead.
TEST_F(ImportanceMapTest, TheRowsDistributionFollowsTheRowTotals) {
    prepare(8, 4);
    struct Case {
        const char* what;
        std::vector<float> rows;
        uint32_t mode;
        float marginal[3];
        float average;
    };
    const Case cases[] = {
        {"a light texture", {1, 0, 2}, 1, {6.0f / 18, 10.0f / 18, 1}, 18.0f / 12},
        {"an environment", {1, 1, 1}, 0, {0.25f, 0.75f, 1}, 8.0f / 12},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> rows;
        for (float v : c.rows) rows.push_back(std::vector<float>(4, v));
        TestMapTextures maps(devices);
        float average = -1;
        ASSERT_GE(scene->createImportanceMap(maps, image(rows), 4, 3, c.mode, &average), 0) << c.what;
        const Buffer& map = maps.textures[0][0];
        for (uint32_t y = 0; y < 3; ++y) {
            EXPECT_NEAR(cell(map, kernels::importanceMapMarginalColumn(4), y), c.marginal[y], 1e-5f)
                << c.what;
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_NEAR(cell(map, x, y), float(x + 1) / 4, 1e-5f) << c.what << ": uniform rows";
        }
        EXPECT_NEAR(average, c.average, 1e-5f) << c.what;
    }
}

// The map draws the bright cell most often, with the density it reports, and the density
// integrates to one over the image.
TEST_F(ImportanceMapTest, SamplingFollowsTheWeightsItReports) {
    prepare(8, 4);
    std::vector<std::vector<float>> rows(8, std::vector<float>(16, 0.1f));
    rows[5][11] = 50.0f;
    const int32_t source = image(rows);
    TestMapTextures maps(devices);
    ASSERT_GE(scene->createImportanceMap(maps, source, 16, 8, 0), 0);
    const Buffer& map = maps.textures[0][0];
    const softgpu::SubresourceLayout& l = map->layout(0);
    const kernels::ImportanceMap m(
        softgpu::MipLevel{map->hostData() + l.offset, l.width, l.height, l.rowPitch}, 16, 8);
    ASSERT_TRUE(m.valid());
    int bright = 0, n = 0;
    double integral = 0;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            float u, v, density;
            const float u1 = (float(i) + 0.5f) / 64, u2 = (float(j) + 0.5f) / 64;
            integral += m.density(u1, u2) / (64.0 * 64.0);
            if (!m.sample(u1, u2, u, v, density)) continue;
            ++n;
            EXPECT_NEAR(m.density(u, v), density, 1e-3f * density);
            if (std::abs(int(u * 16) - 11) <= 1 && std::abs(int(v * 8) - 5) <= 1) ++bright;
        }
    EXPECT_EQ(n, 64 * 64);
    EXPECT_GT(bright, n * 8 / 10) << "the bright texel and its filtered fringe take most samples";
    EXPECT_NEAR(integral, 1.0, 1e-3);
}

// A texel that is infinite, NaN or negative (a broken pixel of a rendered panorama) takes
// no samples from the bright texel that lights the scene, and leaves the total finite.
TEST_F(ImportanceMapTest, ABrokenTexelDrawsNoSamples) {
    prepare(8, 4);
    struct Case {
        const char* what;
        float texel;
    };
    const Case cases[] = {
        {"infinite", INFINITY}, {"minus infinite", -INFINITY}, {"NaN", NAN}, {"negative", -5.0f}};
    for (const Case& c : cases) {
        std::vector<std::vector<float>> rows(8, std::vector<float>(16, 0.1f));
        rows[5][11] = 50.0f;
        rows[2][3] = c.texel;
        TestMapTextures maps(devices);
        ASSERT_GE(scene->createImportanceMap(maps, image(rows), 16, 8, 0), 0) << c.what;
        const Buffer& map = maps.textures[0][0];
        const softgpu::SubresourceLayout& l = map->layout(0);
        const kernels::ImportanceMap m(
            softgpu::MipLevel{map->hostData() + l.offset, l.width, l.height, l.rowPitch}, 16, 8);
        ASSERT_TRUE(m.valid()) << c.what;
        EXPECT_TRUE(std::isfinite(m.total()) && m.total() < 1e4f) << c.what << ": " << m.total();
        int bright = 0, broken = 0;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                float u, v, density;
                ASSERT_TRUE(m.sample((float(i) + 0.5f) / 64, (float(j) + 0.5f) / 64, u, v, density))
                    << c.what;
                const int x = int(u * 16), y = int(v * 8);
                if (std::abs(x - 11) <= 1 && std::abs(y - 5) <= 1) ++bright;
                if (x == 3 && y == 2) ++broken;
            }
        EXPECT_GT(bright, 64 * 64 * 8 / 10) << c.what;
        EXPECT_EQ(broken, 0) << c.what;
    }
}

// A texel broken in one channel lights with the others, as the environment sees it: the map
// draws its samples by that light, not by none (the last bounce, which counts the environment
// only by the map's samples, would lose it).
TEST_F(ImportanceMapTest, ATexelBrokenInOneChannelDrawsTheLightOfTheOthers) {
    prepare(8, 4);
    for (const float broken : {INFINITY, NAN, -500.0f}) {
        const std::vector<std::vector<float>> rows(8, std::vector<float>(16, 0.1f));
        TestMapTextures maps(devices);
        ASSERT_GE(scene->createImportanceMap(maps, image(rows, {{11, 5, {broken, 50.0f, 50.0f}}}), 16, 8, 0),
                  0)
            << broken;
        const Buffer& map = maps.textures[0][0];
        const softgpu::SubresourceLayout& l = map->layout(0);
        const kernels::ImportanceMap m(
            softgpu::MipLevel{map->hostData() + l.offset, l.width, l.height, l.rowPitch}, 16, 8);
        ASSERT_TRUE(m.valid()) << broken;
        int bright = 0;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                float u, v, density;
                ASSERT_TRUE(m.sample((float(i) + 0.5f) / 64, (float(j) + 0.5f) / 64, u, v, density))
                    << broken;
                if (std::abs(int(u * 16) - 11) <= 1 && std::abs(int(v * 8) - 5) <= 1) ++bright;
            }
        EXPECT_GT(bright, 64 * 64 * 8 / 10) << "red " << broken;
    }
}

// A map coarser than its texture (a 16k panorama gets a 2048 map) still finds a sun one texel
// wide that lies between the points a cell is read at: here eight texels of a row to a cell.
TEST_F(ImportanceMapTest, AMapCoarserThanItsTextureFindsASingleTexel) {
    prepare(8, 4);
    for (const uint32_t column : {9u, 10u, 13u, 17u}) {
        std::vector<std::vector<float>> rows(4, std::vector<float>(32, 0.1f));
        rows[2][column] = 50.0f;
        TestMapTextures maps(devices);
        ASSERT_GE(scene->createImportanceMap(maps, image(rows), 4, 4, 0), 0);
        const Buffer& map = maps.textures[0][0];
        const softgpu::SubresourceLayout& l = map->layout(0);
        const kernels::ImportanceMap m(
            softgpu::MipLevel{map->hostData() + l.offset, l.width, l.height, l.rowPitch}, 4, 4);
        ASSERT_TRUE(m.valid());
        int bright = 0;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                float u, v, density;
                ASSERT_TRUE(m.sample((float(i) + 0.5f) / 64, (float(j) + 0.5f) / 64, u, v, density));
                if (int(u * 4) == int(column / 8) && int(v * 4) == 2) ++bright;
            }
        EXPECT_GT(bright, 64 * 64 * 8 / 10) << "column " << column;
    }
}

// A texture twice as wide as its map (a 4096-wide panorama's 2048 map) is weighed by the nine
// points alone, which fall a texel apart and so read every texel, half of it at least: a sun
// texel's cell and its neighbour both weigh the half it gives a point, (50 + 0.1) / 2, and not
// the whole texel (which would change every such panorama's render).
TEST_F(ImportanceMapTest, AMapHalfItsTexturesWidthReadsItsNinePoints) {
    prepare(8, 4);
    std::vector<std::vector<float>> rows(4, std::vector<float>(8, 0.1f));
    rows[2][3] = 50.0f;
    TestMapTextures maps(devices);
    ASSERT_GE(scene->createImportanceMap(maps, image(rows), 4, 4, 1), 0);
    const Buffer& map = maps.textures[0][0];
    const float expected = 0.1f + 25.05f + 25.05f + 0.1f;
    EXPECT_NEAR(cell(map, kernels::importanceMapRowTotalColumn(4), 2), expected, 1e-3f * expected);
    EXPECT_NEAR(cell(map, 0, 2), 0.1f / expected, 1e-4f);
    EXPECT_NEAR(cell(map, 1, 2), 25.15f / expected, 1e-4f);
}

TEST_F(ImportanceMapTest, NoTextureOrNoPipelinesGiveNoMap) {
    TestMapTextures maps(devices);
    EXPECT_EQ(scene->createImportanceMap(maps, 0, 4, 4, 0), -1) << "no shader tables yet";
    EXPECT_TRUE(maps.textures.empty());
    prepare(8, 4);
    maps.fail = true;
    EXPECT_EQ(scene->createImportanceMap(maps, 0, 4, 4, 0), -1);
    EXPECT_EQ(scene->brokenState(), 0);
}

class TwoDeviceImportanceMapTest : public ImportanceMapTest {
protected:
    int deviceCount() const override { return 2; }
};

// Two adapters: the second device's copy comes through the shared cross-adapter heap.
TEST_F(TwoDeviceImportanceMapTest, TheOtherAdapterGetsTheSameMap) {
    prepare(8, 4);
    std::vector<std::vector<float>> rows(4, std::vector<float>(4, 1.0f));
    rows[2][1] = 9.0f;
    const int32_t source = image(rows);
    TestMapTextures maps(devices);
    ASSERT_GE(scene->createImportanceMap(maps, source, 4, 4, 0), 0);
    const Buffer &a = maps.textures[0][0], &b = maps.textures[0][1];
    for (uint32_t y = 0; y < 4 + 4; ++y)
        for (uint32_t x = 0; x < 4 + 32; ++x) ASSERT_EQ(cell(a, x, y), cell(b, x, y)) << x << ", " << y;
    EXPECT_GT(cell(b, 0, 4), 0.0f);
    for (int32_t d = 0; d < 2; ++d) {
        const SceneControlBlock cpu = controlBlock(d, false), gpu = controlBlock(d, true);
        EXPECT_EQ(std::memcmp(&cpu, &gpu, sizeof cpu), 0) << "device " << d;
    }
}

}  // namespace
