// Clay mode on the real core: the red cube renders in the clay colour while the mode is on,
// a new clay colour shows at once, and turning the mode off brings the material back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"

using namespace nebx;

namespace {

class ClayModeOnTheCore : public nebx::testing::KernelCoreTest {
protected:
    ClayModeOnTheCore() : KernelCoreTest(48, 32) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    }

    // The mean colour over the given pixels after a few frames.
    struct Colour {
        float r = 0, g = 0, b = 0;
    };
    Colour render(const std::vector<int>& at) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        const std::vector<float> sums = accumulated();
        Colour c;
        int n = 0;
        for (int p : at) {
            const float w = sums[size_t(p) * 4 + 3];
            if (w <= 0) continue;
            c.r += sums[size_t(p) * 4] / w;
            c.g += sums[size_t(p) * 4 + 1] / w;
            c.b += sums[size_t(p) * 4 + 2] / w;
            ++n;
        }
        if (n > 0) c.r /= float(n), c.g /= float(n), c.b /= float(n);
        return c;
    }
    // The pixels that show the red cube: clearly redder than green.
    std::vector<int> cubePixels() {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        const std::vector<float> sums = accumulated();
        std::vector<int> out;
        for (int p = 0; p < coreWidth * coreHeight; ++p) {
            const float* s = &sums[size_t(p) * 4];
            if (s[3] > 0 && s[0] > 3.0f * s[1] && s[0] > 3.0f * s[2]) out.push_back(p);
        }
        return out;
    }
    RendererOptions& options() { return *core->rendererOptions(); }
};

TEST_F(ClayModeOnTheCore, TheCubeTakesTheClayColourWhileClayModeIsOn) {
    const std::vector<int> cube = cubePixels();
    ASSERT_GT(cube.size(), size_t(coreWidth * coreHeight / 20)) << "the red cube is in view";
    const Colour red = render(cube);
    ASSERT_GT(red.r, 3.0f * red.g);

    struct Case {
        const char* what;
        bool on;
        float clay[3];
        // The channel that must lead (0 red, 1 green, 2 blue), or -1 for a grey.
        int leading;
    } cases[] = {
        {"clay mode on: the default grey", true, {0.5f, 0.5f, 0.5f}, -1},
        {"a blue clay colour", true, {0.1f, 0.1f, 0.8f}, 2},
        {"a green clay colour", true, {0.1f, 0.8f, 0.1f}, 1},
        {"clay mode off: the red material again", false, {0.1f, 0.8f, 0.1f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options().mtl_override_color->setValue(Variant::color(c.clay[0], c.clay[1], c.clay[2]));
        options().enable_material_override->setValue(Variant(c.on));
        const Colour seen = render(cube);
        const float channel[3] = {seen.r, seen.g, seen.b};
        const float brightest = std::max(seen.r, std::max(seen.g, seen.b));
        ASSERT_GT(brightest, 0.01f) << "the cube is lit";
        if (c.leading < 0) {
            // Lit by the bluish sky the grey keeps its channels close together.
            EXPECT_LT(std::max(std::abs(seen.r - seen.g), std::abs(seen.g - seen.b)), 0.25f * brightest)
                << seen.r << " " << seen.g << " " << seen.b;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            if (k != c.leading) {
                EXPECT_GT(channel[c.leading], 2.0f * channel[k])
                    << "channel " << k << ": " << seen.r << " " << seen.g << " " << seen.b;
            }
    }
}

}  // namespace
