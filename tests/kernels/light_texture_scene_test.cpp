// Textured lights of scene files as the program renders them: the frame's scene update bakes
// the light's texture on the GPU and builds its importance map, and the light shows it.
#include <string>

#include "src/lights/light_textures.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

class LightTextureScene : public SceneFileRender {};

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

}  // namespace
}  // namespace nebx::testing
