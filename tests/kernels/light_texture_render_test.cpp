// Renders of lights that emit a baked texture: a rectangle light whose texture is red on its
// -X half and green on its +X half, seen by the camera and lighting a floor, and a mesh light
// quad emitting such a texture by its UVs. The harness's one texture slot (index 0) holds the
// texture as the bake would have left it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "src/lights/light_textures.h"
#include "tests/kernels/path_trace_harness_test.h"
#include "tests/kernels/render_constants_test.h"

namespace nebx::testing {
namespace {

class LightTextureRender : public DarkPathTraceHarness {
protected:
    // 8 x 1 texels: red over u < 0.5, green over the rest.
    void twoColourTexture() {
        std::vector<float> texels;
        for (int x = 0; x < 8; ++x) {
            const float red = x < 4 ? 1.0f : 0.0f;
            texels.insert(texels.end(), {red, 1.0f - red, 0.0f, 1.0f});
        }
        setTexture(8, 1, texels);
    }
    // A 1 x 1 rectangle light at height 1 over the floor, emitting downwards, its record
    // pointing at texture 0 as a baked light texture without an importance map.
    LightEx& texturedRectangle() {
        LightEx& l = addLight(kLightRectangle);
        LightScene::place(l, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1});
        LightScene::set(l, "u_size", Variant(0.5f));
        LightScene::set(l, "v_size", Variant(0.5f));
        LightScene::set(l, "use_texture", Variant(true));
        LightScene::set(l, "intensity", Variant(4.0f));
        return l;
    }
    void pointRecordAtTexture(const LightEx& l) {
        const SceneLightDeviceBuffers& b = lights().scene->gpuLights().devices[0];
        auto* records = reinterpret_cast<HLSLLightData*>(b.lights.buffer.getD3D12Resource()->hostData());
        HLSLLightData& r = records[l.gpuLightIndex];
        r.flags |= kLightFlagTextured;
        r.textureIndex = 0;
        r.importanceMap = -1;
        r.textureResolution = 8;
    }
};

TEST_F(LightTextureRender, ARectangleLightShowsAndCastsTheColoursOfItsTexture) {
    floor(0.5f);
    LightEx& rect = texturedRectangle();
    // Looking straight up at the light from below, orthographic over its face: image x runs
    // along -X (right = forward x up).
    camera = cameraConstants({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 16, 16, 0.9f);
    prepare(16, 16);
    twoColourTexture();
    pointRecordAtTexture(rect);
    render(4);
    const Pixel plusX = beauty(2, 8), minusX = beauty(13, 8);
    EXPECT_NEAR(minusX.r, 4.0f, 0.05f) << "the -X half shows red at the light's radiance";
    EXPECT_NEAR(minusX.g, 0.0f, 0.05f);
    EXPECT_NEAR(plusX.g, 4.0f, 0.05f) << "the +X half shows green";
    EXPECT_NEAR(plusX.r, 0.0f, 0.05f);

    // The floor under each half takes that half's colour, seen past the light's edge.
    const auto floorAt = [&](float x) {
        camera = cameraConstants({x, -3, 3}, {0, 1, -1}, {0, 0, 1}, 40, 16, 16, 0.02f);
        render(64);
        return meanBeauty();
    };
    const Pixel left = floorAt(-0.6f), right = floorAt(0.6f);
    EXPECT_GT(left.r, 0.05f);
    EXPECT_GT(right.g, 0.05f);
    EXPECT_GT(left.r, 1.8f * left.g) << "under the red half";
    EXPECT_GT(right.g, 1.8f * right.r) << "under the green half";
    EXPECT_NEAR(left.r, right.g, 0.05f * left.r) << "the halves mirror each other";
    EXPECT_NEAR(left.b + right.b, 0.0f, 1e-6f);
}

// A 16 x 16 disc mask in white, RGBA.
std::vector<float> discMask() {
    std::vector<float> texels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float u = (x + 0.5f) / 16 - 0.5f, v = (y + 0.5f) / 16 - 0.5f;
            const float c = u * u + v * v <= 0.25f ? 1.0f : 0.0f;
            texels.insert(texels.end(), {c, c, c, c});
        }
    return texels;
}

// A disc's baked texture has no coverage outside its circle: rays pass the corners of its
// square and see what lies behind.
TEST_F(LightTextureRender, RaysPassTheUncoveredCornersOfADisc) {
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0.25f;
    LightEx& rect = texturedRectangle();
    camera = cameraConstants({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 16, 16, 0.99f);
    prepare(16, 16);
    setTexture(16, 16, discMask());
    pointRecordAtTexture(rect);
    render(4);
    EXPECT_NEAR(beauty(8, 8).r, 4.0f, 0.05f) << "the disc's centre";
    EXPECT_NEAR(beauty(0, 0).r, 0.25f, 0.01f) << "a corner shows the environment behind";
    EXPECT_NEAR(beauty(15, 15).g, 0.25f, 0.01f);
}

// Nor should shadow rays stop there: a floor point under a corner, outside the circle, takes the
// full light of a point light straight above it. Disabled: light instances are traced as
// opaque, so no any-hit sees the coverage and the square still casts its shadow.
TEST_F(LightTextureRender, DISABLED_ShadowRaysPassTheUncoveredCornersOfADisc) {
    const float albedo = 0.5f, I = 100;
    floor(albedo);
    LightEx& disc = texturedRectangle();
    LightEx& point = addLight(kLightOmni);
    LightScene::place(point, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.45f, 0.45f, 3});
    LightScene::set(point, "intensity", Variant(I));
    // A narrow view of the floor at (0.45, 0.45) from 45 degrees, past the disc.
    camera = cameraConstants({3.45f, 0.45f, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    setTexture(16, 16, discMask());
    pointRecordAtTexture(disc);
    render(16);
    const float lit = albedo / float(M_PI) * I / 9;
    EXPECT_GT(meanBeauty().r, 0.95f * lit) << "the point light's share, " << lit;
}

// A mesh light emits its texture by its UVs, seen and sampled: its triangles carry the
// texture's mean over their part of UV space.
TEST_F(LightTextureRender, AMeshLightEmitsItsTextureByItsUVs) {
    floor(0.5f);
    // A quad at height 1 facing down, its UVs running with x and y.
    TriangleMesh quad = squareMesh({0, 0, 1}, {0, 0, -1}, 0.5f);
    for (const V3& p : quad.positions) quad.uvs.push_back({p.x + 0.5f, p.y + 0.5f, 0});
    LightEx& mesh = lightMesh("quad", quad);
    LightScene::set(mesh, "use_texture", Variant(true));
    LightScene::set(mesh, "intensity", Variant(4.0f));
    mesh.lightTextureMaterial = ~0;
    // The bake's result: texture 0 for the material's mesh variant.
    LightTextureVariant& v = lightTextureMapOf(*lights().scene).findOrInsert(~0).variants[kLightTextureMesh];
    v.texture = TextureRef{nullptr, 0, 0};
    v.bakedResolution = 8;
    v.average = 0.5f;
    camera = cameraConstants({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 16, 16, 0.9f);
    prepare(16, 16);
    twoColourTexture();
    // The light pass ran before the texture was there: run it again.
    lights().scene->gpuLights().pendingLightPasses = 1;
    bindLights();
    const HLSLLightData& r = lights().scene->gpuLights().records[mesh.gpuLightIndex];
    EXPECT_TRUE(r.flags & kLightFlagTextured);
    EXPECT_EQ(r.textureIndex, 0);
    render(4);
    EXPECT_NEAR(beauty(13, 8).r, 4.0f, 0.05f);
    EXPECT_NEAR(beauty(2, 8).g, 4.0f, 0.05f);
    const HLSLTriangleLight* t = triangleLights();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(triangleLightCount, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GT(t[k].emission[0] + t[k].emission[1], 1.0f);
        EXPECT_LT(t[k].emission[0] + t[k].emission[1], 4.5f);
    }
    camera = cameraConstants({-0.6f, -3, 3}, {0, 1, -1}, {0, 0, 1}, 40, 16, 16, 0.02f);
    render(64);
    const Pixel left = meanBeauty();
    EXPECT_GT(left.r, 0.05f);
    EXPECT_GT(left.r, 1.2f * left.g) << "nearer the red half";
}

// A rectangle whose texture is dark but for a small bright patch: its importance map draws
// light samples from the patch, so the floor converges to the same light with far less noise
// than uniform points over the face give.
TEST_F(LightTextureRender, TheImportanceMapDrawsLightSamplesWhereTheTextureIsBright) {
    floor(0.5f);
    LightEx& rect = texturedRectangle();
    const auto viewFloor = [&] {
        camera = cameraConstants({0.3f, -3, 3}, {0, 1, -1}, {0, 0, 1}, 40, 16, 16, 0.02f);
    };
    viewFloor();
    prepare(16, 16);
    // 8 x 8 texels, a 2 x 2 patch of 20 at texels x 1-2, y 5-6 (from the bottom row), 0.05 elsewhere.
    const uint32_t n = 8;
    std::vector<float> rows[8];
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float c = (x == 1 || x == 2) && (y == 5 || y == 6) ? 20.0f : 0.05f;
            rows[y].insert(rows[y].end(), {c, c, c, 1});
        }
    std::vector<float> top;
    for (uint32_t y = n; y-- > 0;) top.insert(top.end(), rows[y].begin(), rows[y].end());
    setTexture(n, n, top);
    // Its map as the importance-map build lays it out, each cell weighing the largest of the
    // filtered texture at its corners, edge middles and centre, as the build weighs them.
    const auto texel = [&](int x, int y) { return rows[(y + n) % n][4 * ((x + n) % n)]; };
    const auto filtered = [&](float u, float v) {
        const float px = u * n - 0.5f, py = v * n - 0.5f;
        const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
        const float fx = px - float(x0), fy = py - float(y0);
        return (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
               (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
    };
    std::vector<float> weights(size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            float w = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) w = std::max(w, filtered((x + 0.5f * i) / n, (y + 0.5f * j) / n));
            weights[size_t(y) * n + x] = w;
        }
    const uint32_t mw = n + 32, mh = n + 4;
    std::vector<float> map(size_t(mw) * mh, 0.0f);
    auto at = [&](uint32_t x, uint32_t y) -> float& { return map[size_t(y) * mw + x]; };
    double total = 0;
    for (uint32_t y = 0; y < n; ++y) {
        double row = 0;
        for (uint32_t x = 0; x < n; ++x) row += weights[size_t(y) * n + x];
        double running = 0;
        for (uint32_t x = 0; x < n; ++x) {
            running += weights[size_t(y) * n + x];
            at(x, y) = float(running / row);
        }
        at(n + 3, y) = float(row);
        total += row;
    }
    double running = 0;
    for (uint32_t y = 0; y < n; ++y) {
        running += at(n + 3, y);
        at(n + 2, y) = float(running / total);
    }
    at(0, n) = float(total);
    std::vector<float> mapTop;
    for (uint32_t y = mh; y-- > 0;) mapTop.insert(mapTop.end(), &at(0, y), &at(0, y) + mw);
    setTexture(mw, mh, mapTop.data(), 1, softgpu::Format::R32Float, 1);

    const auto spread = [&](float& mean) {
        double sum = 0, sum2 = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double v = beauty(x, y).r;
                sum += v;
                sum2 += v * v;
            }
        mean = float(sum / 256);
        return float(std::sqrt(std::max(0.0, sum2 / 256 - (sum / 256) * (sum / 256))));
    };
    pointRecordAtTexture(rect);
    auto* records = reinterpret_cast<HLSLLightData*>(
        lights().scene->gpuLights().devices[0].lights.buffer.getD3D12Resource()->hostData());
    records[rect.gpuLightIndex].importanceMap = 1;
    render(16);
    float mapped = 0;
    const float mappedSpread = spread(mapped);
    records[rect.gpuLightIndex].importanceMap = -1;
    render(16);
    float uniform = 0;
    const float uniformSpread = spread(uniform);
    render(1024);
    float reference = 0;
    spread(reference);
    EXPECT_GT(reference, 0.05f);
    EXPECT_NEAR(mapped, reference, 0.05f * reference) << "the map changes the noise, not the light";
    EXPECT_LT(mappedSpread, 0.5f * uniformSpread) << "uniform mean " << uniform;
}

}  // namespace
}  // namespace nebx::testing
