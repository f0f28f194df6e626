// Textured lights of scene files as the program renders them: the frame's scene update bakes
// the light's texture on the GPU and builds its importance map, and the light shows it.
#include <string>
#include <vector>

#include "sdkutils/log/log_capture_test.h"
#include "src/import/import_state.h"
#include "src/lights/light_textures.h"
#include "src/scene/animated_meshes.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "tests/kernels/mesh_shapes_test.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

class LightTextureScene : public SceneFileRender {
protected:
    // A TexBitmap `name` over an 8 x 1 linear picture, red over its left half and green over
    // its right, mapped by the default channel.
    void twoColourBitmap(const std::string& name) {
        std::vector<float> rgba;
        for (int x = 0; x < 8; ++x) {
            const float red = x < 4 ? 1.0f : 0.0f;
            rgba.insert(rgba.end(), {red, 1.0f - red, 0.0f, 1.0f});
        }
        const std::string file = floatImage(name + "_picture", 8, 1, rgba);
        scene.add("UVWGenChannel " + name + "_uvw {\n  uvw_channel=1;\n}\nBitmapBuffer " + name +
                  "_buffer {\n  file=\"" + file + "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap " + name +
                  " {\n  bitmap=" + name + "_buffer;\n  uvwgen=" + name + "_uvw;\n}\n\n");
    }
};

// The light's texture plugin becomes a texture material; the bake evaluates it over the
// light's face, and the camera under the light sees the picture (image x runs along -X).
TEST_F(LightTextureScene, ARectangleLightShowsItsTexture) {
    open(16, 16);
    twoColourBitmap("picture");
    const std::string name = scene.light(
        "LightRectangle", {0, 0, 1}, 4, {1, 1, 1},
        "  u_size=0.5;\n  v_size=0.5;\n  use_rect_tex=1;\n  rect_tex=picture;\n  tex_resolution=32;\n");
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 0.9f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    LightEx* light = lightObject(name);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->lightTextureMaterial, INVALID_MATERIAL);
    const LightTextureVariant* v =
        usableLightTexture(*light->scene, light->lightTextureMaterial, kLightTextureRect);
    ASSERT_NE(v, nullptr) << "baked, with its importance map";
    EXPECT_EQ(v->bakedResolution, 32);
    // Half red, half green: the mean of their luminances.
    EXPECT_NEAR(v->average, (0.2126f + 0.7152f) / 2, 0.05f);
    const HLSLLightData& r = light->scene->gpuLights().records[light->gpuLightIndex];
    EXPECT_TRUE(r.flags & kLightFlagTextured);
    EXPECT_EQ(r.textureIndex, v->texture.index);
    const Pixel minusX = beauty(13, 8), plusX = beauty(2, 8);
    EXPECT_NEAR(minusX.r, 4.0f, 0.05f) << "the picture's left half, red, on the -X half";
    EXPECT_NEAR(minusX.g, 0.0f, 0.05f);
    EXPECT_NEAR(plusX.g, 4.0f, 0.05f) << "green on the +X half";
    EXPECT_NEAR(plusX.r, 0.0f, 0.05f);
}

// A colour operation on the light's texture shows as its node gives it, as on a light
// material: its first colour doubled, times a colour that halves the red.
TEST_F(LightTextureScene, ARectangleLightShowsItsTexturesColourOperation) {
    open(16, 16);
    twoColourBitmap("picture");
    scene.add(
        "TexAColorOp operation {\n  color_a=picture;\n  mult_a=2;\n  color_b=AColor(0.5, 1, 1, 1);\n}\n\n");
    scene.light("LightRectangle", {0, 0, 1}, 4, {1, 1, 1},
                "  u_size=0.5;\n  v_size=0.5;\n  use_rect_tex=1;\n  rect_tex=operation::product;\n"
                "  tex_resolution=32;\n");
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 0.9f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    EXPECT_NEAR(beauty(13, 8).r, 4.0f, 0.05f) << "red, doubled and halved, on the -X half";
    EXPECT_NEAR(beauty(2, 8).g, 8.0f, 0.1f) << "green, doubled, on the +X half";
}

// A disc without texture keeps its circle: the corners of its square let the camera through.
TEST_F(LightTextureScene, ADiscShowsOnlyItsCircle) {
    open(16, 16);
    const std::string name = scene.light("LightRectangle", {0, 0, 1}, 4, {1, 1, 1},
                                         "  u_size=0.5;\n  v_size=0.5;\n  is_disc=1;\n");
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 1.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    setEnvironment({0.25f, 0.25f, 0.25f});
    ASSERT_NO_FATAL_FAILURE(render(2));
    LightEx* light = lightObject(name);
    ASSERT_NE(light, nullptr);
    const LightTextureVariant* v = usableLightTexture(*light->scene, INVALID_MATERIAL, kLightTextureDisc);
    ASSERT_NE(v, nullptr) << "baked, with its importance map";
    EXPECT_EQ(v->bakedResolution, 512) << "the import's resolution of an untextured disc";
    // The circle's share of its square, a little more for the cells its edge crosses.
    EXPECT_GT(v->average, 0.78f);
    EXPECT_LT(v->average, 0.82f);
    const HLSLLightData& r = light->scene->gpuLights().records[light->gpuLightIndex];
    EXPECT_TRUE(r.flags & kLightFlagTextured);
    EXPECT_EQ(r.textureIndex, v->texture.index);
    EXPECT_EQ(r.importanceMap, v->importanceMap.index);
    EXPECT_EQ(r.textureResolution, 512);
    EXPECT_NEAR(beauty(8, 8).r, 4.0f, 0.02f) << "the disc at its radiance";
    EXPECT_NEAR(beauty(0, 0).r, 0.25f, 0.02f) << "a corner of its square";
    EXPECT_NEAR(beauty(15, 0).g, 0.25f, 0.02f);
}

// A light whose texture file cannot be loaded lights as if it had no texture: its colour at
// its intensity, with the file named in the log, not a dark face.
TEST_F(LightTextureScene, ALightWhoseTextureDidNotLoadKeepsItsColour) {
    open(16, 16);
    const std::string present = floatImage("present", 1, 1, {1, 1, 1, 1});
    const std::string missing =
        present.substr(0, present.find_last_of('/') + 1) + "no_such_light_picture.exr";
    scene.add(
        "UVWGenChannel lost_uvw {\n  uvw_channel=1;\n}\nBitmapBuffer lost_buffer {\n  file=\"" + missing +
        "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap lost {\n  bitmap=lost_buffer;\n  uvwgen=lost_uvw;\n}\n\n");
    const std::string name = scene.light(
        "LightRectangle", {0, 0, 1}, 4, {1, 0.5f, 0.25f},
        "  u_size=0.5;\n  v_size=0.5;\n  use_rect_tex=1;\n  rect_tex=lost;\n  tex_resolution=32;\n");
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 0.9f);
    kestrix::testing::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    EXPECT_GT(log.count("no_such_light_picture.exr"), 0) << "the log names the file";
    LightEx* light = lightObject(name);
    ASSERT_NE(light, nullptr);
    ASSERT_GE(light->gpuLightIndex, 0);
    const HLSLLightData& r = light->scene->gpuLights().records[light->gpuLightIndex];
    EXPECT_FALSE(r.flags & kLightFlagTextured);
    const Pixel below = beauty(8, 8);
    EXPECT_NEAR(below.r, 4.0f, 0.05f) << "the untextured light's colour at its intensity";
    EXPECT_NEAR(below.g, 2.0f, 0.05f);
    EXPECT_NEAR(below.b, 1.0f, 0.05f);
}

// A mesh light given in watts emits that power whatever texture it wears: the face's mean
// radiance, seen whole by an orthographic camera, is the untextured light's of the same
// power and colour beside it (the texture shapes the light; it does not scale it). A row of
// an orange light with red and green halves, and a row of a white one with a sparse grid.
TEST_F(LightTextureScene, AMeshLightInWattsEmitsItsPowerWhateverItsTexture) {
    open(40, 40);
    twoColourBitmap("halves");
    // One line of texels in eight, each way: 15 of 64 lit.
    std::vector<float> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float lit = x == 0 || y == 0 ? 1.0f : 0.0f;
            rgba.insert(rgba.end(), {lit, lit, lit, 1.0f});
        }
    const std::string file = floatImage("grid_picture", 8, 8, rgba);
    scene.add(
        "UVWGenChannel grid_uvw {\n  uvw_channel=1;\n}\nBitmapBuffer grid_buffer {\n  file=\"" + file +
        "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap grid {\n  bitmap=grid_buffer;\n  uvwgen=grid_uvw;\n}\n\n");
    struct Row {
        const char* texture;
        V3 colour;
        float y;
    };
    const Row rows[] = {{"halves", {1, 0.5f, 0.25f}, 0.75f}, {"grid", {1, 1, 1}, -0.75f}};
    for (const Row& row : rows)
        for (const bool textured : {false, true}) {
            // A 1 x 1 quad at height 1 facing down, its UVs running with x and y; the
            // untextured one on +X.
            const V3 centre{textured ? -0.75f : 0.75f, row.y, 1};
            TriangleMesh quad = squareMesh(centre, {0, 0, -1}, 0.5f);
            for (const V3& p : quad.positions)
                quad.uvs.push_back({p.x - centre.x + 0.5f, p.y - centre.y + 0.5f, 0});
            const std::string geometry = scene.mesh(quad);
            scene.add(std::string("LightMesh ") + row.texture + (textured ? "_textured" : "_plain") +
                      " {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
                      "Vector(0, 0, 0));\n  geometry=" +
                      geometry + ";\n  color=AColor(" + std::to_string(row.colour.x) + ", " +
                      std::to_string(row.colour.y) + ", " + std::to_string(row.colour.z) +
                      ", 1);\n  intensity=0.01;\n  units=3;\n" +
                      (textured
                           ? std::string("  use_tex=1;\n  tex=") + row.texture + ";\n  tex_resolution=64;\n"
                           : std::string()) +
                      "}\n\n");
        }
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 2.5f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    // The mean of the channels over the 16 x 16 pixels of a quad (image x runs along -X).
    const auto faceMean = [&](int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0; x < x0 + 16; ++x) {
                const Pixel p = beauty(x, y);
                sum += (double(p.r) + p.g + p.b) / 3;
            }
        return sum / 256;
    };
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(rows[r].texture);
        LightEx* light = lightObject(std::string(rows[r].texture) + "_textured");
        ASSERT_NE(light, nullptr);
        EXPECT_NE(usableLightTexture(*light->scene, light->lightTextureMaterial, kLightTextureMesh), nullptr)
            << "baked";
        const int y0 = rows[r].y > 0 ? 0 : 24;
        const double plain = faceMean(0, y0), textured = faceMean(24, y0);
        ASSERT_GT(plain, 0.0);
        EXPECT_NEAR(textured / plain, 1.0, 0.03) << "textured " << textured << ", untextured " << plain;
    }
}

// A light whose texture is an image sequence shows the picture of the scene's time: each
// time step bakes its texture again from the frame's file.
TEST_F(LightTextureScene, AnImageSequenceOnALightShowsEachFramesPicture) {
    open(16, 16);
    const V3 colours[2] = {{1, 0, 0}, {0, 0, 1}};
    std::string first;
    for (int f = 0; f < 2; ++f) {
        std::vector<float> rgba;
        for (int k = 0; k < 4; ++k) rgba.insert(rgba.end(), {colours[f].x, colours[f].y, colours[f].z, 1.0f});
        const std::string file = floatImage("frame_" + std::to_string(f), 2, 2, rgba);
        if (f == 0) first = file;
    }
    const std::string buffer = "BitmapBuffer seq_buffer {\n  file=\"" + first +
                               "\";\n  frame_sequence=1;\n  color_space=0;\n  gamma=1;\n}\n";
    scene.add("UVWGenChannel seq_uvw {\n  uvw_channel=1;\n}\n" + buffer +
              "TexBitmap seq {\n  bitmap=seq_buffer;\n  uvwgen=seq_uvw;\n}\n\n");
    const std::string name = scene.light(
        "LightRectangle", {0, 0, 1}, 4, {1, 1, 1},
        "  u_size=0.5;\n  v_size=0.5;\n  use_rect_tex=1;\n  rect_tex=seq;\n  tex_resolution=8;\n");
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 0.9f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    LightEx* light = lightObject(name);
    ASSERT_NE(light, nullptr);
    Scene& s = *light->scene;
    const TsUtils::IntHashSet& animated = s.lights().animatedLightTextureMaterials();
    ASSERT_NE(animated.find(uint32_t(light->lightTextureMaterial)), animated.capacity());
    const Pixel frame0 = beauty(8, 8);
    EXPECT_NEAR(frame0.r, 4.0f, 0.05f) << "frame 0 is red";
    EXPECT_NEAR(frame0.b, 0.0f, 0.05f);
    // The time of frame 1 at the rate the file's materials follow.
    double rate = 0;
    for (auto e : s.assets().assetsById())
        if (e.value) rate = assetImportState(*e.value).materialFrameRate;
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(updateAnimatedMeshesAndImageSequences(s, 1 / rate, nullptr));
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(render(2));
    const Pixel frame1 = beauty(8, 8);
    EXPECT_NEAR(frame1.b, 4.0f, 0.05f) << "frame 1 is blue";
    EXPECT_NEAR(frame1.r, 0.0f, 0.05f);
}

}  // namespace
}  // namespace nebx::testing
