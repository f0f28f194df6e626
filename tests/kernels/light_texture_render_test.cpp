// Renders of lights that emit a baked texture: a rectangle light whose texture is red on its
// -X half and green on its +X half, seen by the camera and lighting a floor, and a mesh light
// quad emitting such a texture by its UVs. The harness's one texture slot (index 0) holds the
// texture as the bake would have left it.
#include <cmath>
#include <vector>

#include "src/lights/light_textures.h"
#include "tests/kernels/path_trace_harness_test.h"
#include "tests/kernels/render_constants_test.h"

namespace nebx::testing {
namespace {

class LightTextureRender : public PathTraceHarness {
protected:
    void SetUp() override {
        PathTraceHarness::SetUp();
        frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0;
        frame.numTotalBounces = 1;
    }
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
    void floor(float albedo) {
        addObject("floor", squareMesh({0, 0, 0}, {0, 0, 1}, 50),
                  addBRDF(brdfRecord({albedo, albedo, albedo})));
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

// A disc's baked texture has no coverage outside its circle: rays pass the corners of its
// square and see what lies behind.
TEST_F(LightTextureRender, RaysPassTheUncoveredCornersOfADisc) {
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0.25f;
    LightEx& rect = texturedRectangle();
    camera = cameraConstants({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 16, 16, 0.99f);
    prepare(16, 16);
    // A 16 x 16 disc mask in white.
    std::vector<float> texels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float u = (x + 0.5f) / 16 - 0.5f, v = (y + 0.5f) / 16 - 0.5f;
            const float c = u * u + v * v <= 0.25f ? 1.0f : 0.0f;
            texels.insert(texels.end(), {c, c, c, c});
        }
    setTexture(16, 16, texels);
    pointRecordAtTexture(rect);
    render(4);
    EXPECT_NEAR(beauty(8, 8).r, 4.0f, 0.05f) << "the disc's centre";
    EXPECT_NEAR(beauty(0, 0).r, 0.25f, 0.01f) << "a corner shows the environment behind";
    EXPECT_NEAR(beauty(15, 15).g, 0.25f, 0.01f);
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

}  // namespace
}  // namespace nebx::testing
