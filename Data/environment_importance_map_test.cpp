/*
 * Checks how an importance map is read, without running the kernel that builds it: a helper lays
 * out a small table in plain memory from given cell weights. One test takes that map through an
 * Environment and back, so that drawing and density must agree; the others query the map alone.
 * The helper owns the memory its map reads, so it has to outlive the copies handed on.
 */
#include "Data/environment_importance_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Data/path_tracing_environment.h"

namespace nebx::kernels {
namespace {

// A built map of a w x h image in plain memory, from the cells' weights (row by row).
struct MapInMemory {
    MapInMemory(uint32_t w, uint32_t h, const std::vector<float>& weights)
        : pitch((w + kImportanceMapExtraColumns) * 4),
          cells(size_t(pitch / 4) * (h + kImportanceMapExtraRows)) {
        std::vector<float> rowTotal(h);
        float total = 0;
        for (uint32_t y = 0; y < h; ++y) {
            float run = 0;
            for (uint32_t x = 0; x < w; ++x) run += weights[y * w + x];
            rowTotal[y] = run;
            total += run;
            float c = 0;
            for (uint32_t x = 0; x < w; ++x) {
                c += weights[y * w + x];
                // Set to exactly 1, as rounding may leave the quotient just short of it. Each row
                // needs some weight, being divided by its total: weights 1, 0, 1, 1 give 1/3, 1/3,
                // 2/3, 1.
                at(x, y) = x == w - 1 ? 1.0f : c / run;
            }
        }
        float c = 0;
        for (uint32_t y = 0; y < h; ++y) {
            c += rowTotal[y];
            at(importanceMapMarginalColumn(w), y) = y == h - 1 ? 1.0f : c / total;
            at(importanceMapRowTotalColumn(w), y) = rowTotal[y];
        }
        at(0, h) = total;
        map = ImportanceMap(
            softgpu::MipLevel{reinterpret_cast<uint8_t*>(cells.data()), w + kImportanceMapExtraColumns,
                              h + kImportanceMapExtraRows, pitch},
            w, h);
    }
    float& at(uint32_t x, uint32_t y) { return cells[size_t(y) * (pitch / 4) + x]; }

    // In bytes. Declared before cells, whose size is computed from it: members are initialised in
    // this order.
    uint32_t pitch;
    std::vector<float> cells;
    ImportanceMap map;
};

// Directions drawn through the map come back to the image point they were drawn at, with
// the density they were drawn with, however the image is turned, mirrored or set upright.
TEST(EnvironmentImportanceMap, DrawnDirectionsCarryTheirOwnDensity) {
    std::vector<float> weights(8 * 4, 0.5f);
    // The weights sum to 30 x 0.5 + 40 = 55, so this cell's density over the image is 40 / 55 x
    // 32, about 23.3, against 0.29 for a plain one.
    weights[2 * 8 + 5] = 40.0f;
    weights[0] = 0.0f;
    MapInMemory m(8, 4, weights);
    ASSERT_TRUE(m.map.valid());
    struct Case {
        float rotation;
        bool flip, zUp;
    };
    for (const Case& c : {Case{0, false, true}, Case{0.3f, false, true}, Case{0.7f, true, true},
                          Case{0.25f, true, false}, Case{0, false, false}}) {
        Environment env;
        env.texture = 0;
        env.rotation = c.rotation;
        env.flip = c.flip;
        env.zUp = c.zUp;
        env.map = m.map;
        ASSERT_TRUE(env.mapped());
        double integral = 0;
        for (int j = 0; j < 40; ++j)
            for (int i = 0; i < 40; ++i) {
                Vec3 wi;
                float pdf;
                if (!env.sampleDirection((float(i) + 0.37f) / 40, (float(j) + 0.61f) / 40, wi, pdf)) continue;
                EXPECT_NEAR(length(wi), 1.0f, 1e-4f);
                EXPECT_NEAR(env.directionPdf(wi), pdf, 2e-3f * pdf)
                    << c.rotation << " " << c.flip << " " << c.zUp;
            }
        // The density over the sphere integrates to one (midpoint rule over latitude-longitude).
        for (int j = 0; j < 200; ++j)
            for (int i = 0; i < 400; ++i) {
                const float u = (float(i) + 0.5f) / 400, v = (float(j) + 0.5f) / 200;
                const float cl = std::cos((v - 0.5f) * kPi);
                // The cosine shrinks the steps towards the poles to the area they cover on the
                // sphere; without it they would count too much.
                integral += env.directionPdf(env.uvDirection(u, v)) * cl * (2 * kPi / 400) * (kPi / 200);
            }
        EXPECT_NEAR(integral, 1.0, 2e-3);
    }
}

TEST(EnvironmentImportanceMap, ACellWithoutWeightIsNeverDrawn) {
    std::vector<float> weights(4 * 2, 1.0f);
    weights[1] = 0.0f;
    MapInMemory m(4, 2, weights);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            float u, v, density;
            ASSERT_TRUE(m.map.sample((float(i) + 0.5f) / 64, (float(j) + 0.5f) / 64, u, v, density));
            EXPECT_FALSE(int(u * 4) == 1 && int(v * 2) == 0) << u << ", " << v;
            // Seven equal cells share the weight, each an eighth of the image: in row 0, 3/7 x 1/3
            // x 8 = 8/7.
            EXPECT_NEAR(density, 8.0f / 7.0f, 1e-5f);
        }
    // The point lies in cell (1, 0), whose cumulative value equals the one before it, so the
    // difference is exactly 0 and needs no tolerance.
    EXPECT_EQ(m.map.density(0.3f, 0.2f), 0.0f);
}

TEST(EnvironmentImportanceMap, ATooSmallTextureIsNoMap) {
    // An 8 x 4 image needs 8 + 32 = 40 columns and 4 + 4 = 8 rows, so 36 columns or 7 rows are
    // refused and 40 x 8 just fits.
    std::vector<float> cells(64 * 8);
    EXPECT_FALSE(
        ImportanceMap(softgpu::MipLevel{reinterpret_cast<uint8_t*>(cells.data()), 36, 8, 256}, 8, 4).valid());
    EXPECT_FALSE(
        ImportanceMap(softgpu::MipLevel{reinterpret_cast<uint8_t*>(cells.data()), 40, 7, 256}, 8, 4).valid());
    EXPECT_TRUE(
        ImportanceMap(softgpu::MipLevel{reinterpret_cast<uint8_t*>(cells.data()), 40, 8, 256}, 8, 4).valid());
    EXPECT_FALSE(ImportanceMap(softgpu::MipLevel{nullptr, 40, 8, 256}, 8, 4).valid());
}

}  // namespace
}  // namespace nebx::kernels
