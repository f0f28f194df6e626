// The overlay on the real core: a presented frame with the manipulation gizmo shown carries the
// gizmo in its back buffer over the chain's result; without it the back buffer is the result.
#include "src/renderer/overlay_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Data/compute_kernels.h"
#include "platform/softgpu/resource.h"
#include "src/passes/post_process.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/presented_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"
#include "src/scene/selection.h"

using namespace nebx;
using softgpu::Ref;

namespace {

class OverlayOnTheCore : public nebx::testing::PresentedCoreTest {
protected:
    void SetUp() override {
        PresentedCoreTest::SetUp();
        loadSmallCube();
    }
    void showGizmo(bool on) {
        core->scene()->gizmos()->manipulationShown = on ? 1 : 0;
        GizmoState* g = core->overlayGizmoState();
        ASSERT_NE(g, nullptr);
        g->currentTool = on ? 2 : 0;
        for (float& v : g->position) v = 0.0f;  // the cube's centre
        g->unitScale = 1.0f;
    }
};

TEST_F(OverlayOnTheCore, TheMoveGizmoOfTheSelectionIsInTheBackBufferAndOffTheFrameIsTheResult) {
    std::vector<uint8_t> shown, result;
    // The first frame makes the chain and its overlay.
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(shown, result) << "no overlay: the back buffer is the chain's result";
    ASSERT_NE(core->overlayPasses(), nullptr);

    showGizmo(true);
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    saveShown("KESTRIX_OVERLAY_IMAGES", "core_overlay.ppm", shown);
    const size_t gizmo = differing(shown, result);
    EXPECT_GT(gizmo, size_t(40)) << "the gizmo's arrows are drawn";
    EXPECT_LT(gizmo, size_t(coreWidth * coreHeight / 2)) << "and only they";
    EXPECT_EQ(core->overlayPasses()->gizmos.colorLayer.width, uint32_t(coreWidth));

    showGizmo(false);
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(shown, result) << "with the overlay off the frame is the plain one";
}

// A drag hover shows the drop preview on the surface frame it found, its arrow along the up
// axis of the scene; without a hover the frame is the plain one, bit for bit.
TEST_F(OverlayOnTheCore, TheDropPreviewShowsOnlyWhileADragHovers) {
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    GizmoState* state = core->overlayGizmoState();
    ASSERT_NE(state, nullptr);
    Scene& scene = *core->scene();
    GizmoManager& gizmos = *scene.gizmos();
    EXPECT_FALSE(placeDropPreview(scene, *state));
    EXPECT_EQ(state->specialKind, 0);

    // A frame turned a quarter about z, at (0.5, 0, 1).
    gizmos.surfaceFrame = GizmoTransform{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0.5, 0, 1}};
    gizmos.surfacePicking = 1;
    struct Case {
        int32_t upAxisZ;
        float rotation[9];
    } cases[] = {{1, {0, 1, 0, -1, 0, 0, 0, 0, 1}}, {0, {0, 0, 1, 0, 1, 0, -1, 0, 0}}};
    for (const Case& c : cases) {
        gizmos.camera.upAxisZ = c.upAxisZ;
        gizmos.redraw = 0;
        ASSERT_TRUE(placeDropPreview(scene, *state)) << c.upAxisZ;
        EXPECT_EQ(state->specialKind, kDropPreviewKind);
        EXPECT_EQ(gizmos.redraw, 1) << "a moved preview is drawn again";
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(state->specialRotation[k], c.rotation[k]) << c.upAxisZ << " " << k;
        EXPECT_EQ(state->specialPosition[0], 0.5f);
        EXPECT_EQ(state->specialPosition[2], 1.0f);
    }
    gizmos.camera.upAxisZ = 1;
    ASSERT_TRUE(placeDropPreview(scene, *state));
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_GT(differing(shown, result), size_t(40)) << "the preview is drawn";
    EXPECT_LT(differing(shown, result), size_t(coreWidth * coreHeight / 4)) << "and only it";

    gizmos.surfacePicking = 0;
    EXPECT_FALSE(placeDropPreview(scene, *state));
    EXPECT_EQ(state->specialKind, 0);
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(shown, result) << "no hover: the frame is the plain one";
}

// The pixels the active-pixels overlay shows refining: light in all three channels.
size_t refiningPixels(const std::vector<uint8_t>& image) {
    size_t light = 0;
    for (size_t k = 0; k + 3 < image.size(); k += 4)
        light += image[k] >= 190 && image[k + 1] >= 190 && image[k + 2] >= 190;
    return light;
}

// The object of the scene that holds a top-level instance: the cube.
int32_t cubeObject(Scene& scene) {
    const SceneObjectTree& tree = scene.objectTree();
    for (int32_t i = 0; i < tree.count(); ++i)
        if (tree.objects[i].instanceId >= 0) return i;
    return -1;
}

TEST_F(OverlayOnTheCore, TheSelectedObjectCarriesTheGizmoOfAManipulationToolAndNothingElseShowsIt) {
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    GizmoState* state = core->overlayGizmoState();
    ASSERT_NE(state, nullptr);
    Scene& scene = *core->scene();
    const int32_t cube = cubeObject(scene);
    ASSERT_GE(cube, 0);

    // Nothing selected: no tool shows a gizmo.
    for (int32_t tool : {0, 2, 3, 4, 5}) {
        EXPECT_FALSE(placeManipulationGizmo(scene, *state, tool, false)) << tool;
        EXPECT_EQ(scene.gizmos()->manipulationShown, 0) << tool;
    }
    TsUtils::Table<int32_t> ids;
    ids.add(cube);
    scene.selectObjects(ids, kSelectReplace, nullptr, nullptr);
    struct Case {
        int32_t tool;
        bool shown;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, false}, {7, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(placeManipulationGizmo(scene, *state, c.tool, false), c.shown) << c.tool;
        EXPECT_EQ(scene.gizmos()->manipulationShown, c.shown ? 1 : 0) << c.tool;
    }

    // Placed at the object's pivot; world axes, or the object's own made orthonormal.
    SceneObjectTree& tree = scene.objectTree();
    SceneObjectRecord& object = tree.objects[cube];
    float before[12];
    tree.worldRecord(cube, before);
    // Turned 90 degrees about z and stretched along its own x, at (1, 2, 3) with its pivot one
    // unit along its own y.
    const float turned[12] = {0, 3, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3};
    tree.setWorldTransform(cube, turned);
    const float pivot[3] = {object.pivot[0], object.pivot[1], object.pivot[2]};
    object.pivot[0] = 0, object.pivot[1] = 1, object.pivot[2] = 0;
    ASSERT_TRUE(placeManipulationGizmo(scene, *state, 2, true));
    const float position[3] = {0, 2, 3}, local[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(state->position[k], position[k], 1e-6f) << k;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(state->rotation[k], local[k], 1e-6f) << k;
    ASSERT_TRUE(placeManipulationGizmo(scene, *state, 3, false));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(state->rotation[k], k % 4 == 0 ? 1.0f : 0.0f) << k;
    EXPECT_EQ(state->currentTool, 3);
    tree.setWorldTransform(cube, before);
    std::memcpy(object.pivot, pivot, sizeof pivot);

    // Drawn over the frame while the move tool is current, gone with the selection.
    ASSERT_TRUE(placeManipulationGizmo(scene, *state, 2, false));
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_GT(differing(shown, result), size_t(40)) << "the gizmo is drawn";
    scene.selectObjects(ids, kSelectRemove, nullptr, nullptr);
    EXPECT_FALSE(placeManipulationGizmo(scene, *state, 2, false));
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(shown, result) << "nothing selected: the frame is the plain one";
}

TEST_F(OverlayOnTheCore, TheFontAtlasGoesToTheCoresOverlayEvenWhenGivenFirst) {
    std::vector<uint8_t> atlas(16 * 8 * 4, 255);
    EXPECT_FALSE(core->setFontTexture(atlas.data(), atlas.size() - 1, 16, 8)) << "too few bytes";
    EXPECT_TRUE(core->setFontTexture(atlas.data(), atlas.size(), 16, 8)) << "kept for the overlay";
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    ASSERT_NE(core->overlayPasses(), nullptr);
    EXPECT_TRUE(core->overlayPasses()->gizmos.fontTexture);
    EXPECT_TRUE(core->setFontTexture(atlas.data(), atlas.size(), 16, 8));
}

// The active-pixel overlay: with adaptive sampling past its minimum for blocks that show no
// noise, the sky and the cube's flat face stop refining while the blocks on its edges, whose samples fall on both, go on;
// the overlay shows every pixel still refining light and every converged one dark, and
// without it the plain image.
TEST_F(OverlayOnTheCore, TheActivePixelsOverlayShowsRefiningPixelsLightAndConvergedOnesDark) {
    RendererOptions& options = *core->rendererOptions();
    options.noise_threshold->setValue(Variant(0.01f));
    std::vector<uint8_t> plain, overlaid, result;
    for (uint32_t i = 0; i < kernels::kAdaptiveFlatMinSamples + 8; ++i)
        ASSERT_NO_FATAL_FAILURE(present(plain, result));
    ASSERT_FALSE(core->imageConverged()) << "the surfaces still refine";
    options.active_pixels_overlay->setValue(Variant(true));
    ASSERT_NO_FATAL_FAILURE(present(overlaid, result));
    ASSERT_NO_FATAL_FAILURE(present(overlaid, result));
    EXPECT_EQ(core->sampleCount(), int32_t(kernels::kAdaptiveFlatMinSamples) + 10)
        << "the overlay does not restart the accumulation";
    size_t light = 0, dark = 0, other = 0;
    for (size_t i = 0; i + 3 < overlaid.size(); i += 4) {
        bool isLight = true, isDark = true;
        for (size_t c = 0; c < 3; ++c) {
            // Three quarters of the way to white, or to black, from the plain image.
            isLight = isLight && overlaid[i + c] >= 190;
            isDark = isDark && overlaid[i + c] <= plain[i + c] / 4 + 40;
        }
        light += isLight;
        dark += isDark && !isLight;
        other += !isLight && !isDark;
    }
    EXPECT_GT(light, overlaid.size() / 4 / 10) << "refining pixels";
    EXPECT_GT(dark, overlaid.size() / 4 / 10) << "converged pixels";
    EXPECT_EQ(other, 0u);
    options.active_pixels_overlay->setValue(Variant(false));
    std::vector<uint8_t> again;
    ASSERT_NO_FATAL_FAILURE(present(again, result));
    EXPECT_GT(differing(again, overlaid), overlaid.size() / 4 / 2) << "without the overlay: the plain image";
}

// The active-pixel overlay on two devices once every pixel converged: the frames at the limit
// show the main device's two output sets in turn, each gathered from both devices' rows, so
// that which one a frame shows is chance; the overlay shows every pixel dark in either.
class OverlayOnTwoDevices : public nebx::testing::PresentedCoreTest {};

TEST_F(OverlayOnTwoDevices, TheOverlayOfAConvergedImageIsDarkInEitherSet) {
    ASSERT_NO_FATAL_FAILURE(loadSmallCube(2));
    ASSERT_EQ(core->devices().count(), 2);
    RendererOptions& options = *core->rendererOptions();
    // A loose threshold, so that the whole cube stops within the test's frames.
    options.noise_threshold->setValue(Variant(0.5f));
    int frames = 0;
    // The frame that finds every pixel converged processes the image again.
    while (!core->imageConverged() && frames < 200) {
        const RenderFrameResult result = core->renderFrame(0, backBuffer, nullptr);
        ASSERT_EQ(result, core->imageConverged() ? kFrameReprocessed : kFrameRendered) << frames;
        ++frames;
    }
    ASSERT_TRUE(core->imageConverged()) << frames << " frames";
    options.active_pixels_overlay->setValue(Variant(true));
    for (int i = 0; i < 4; ++i) {
        // A redraw the overlay asks for (a gizmo moved, say) processes the image again.
        core->scene()->gizmos()->redraw = 1;
        ASSERT_EQ(core->renderFrame(0, backBuffer, nullptr), kFrameReprocessed) << i;
        core->waitForDevices();
        const std::vector<uint8_t> image = pixels(backBuffer);
        EXPECT_EQ(refiningPixels(image), 0u) << "pixels shown refining in frame " << i;
    }
    // A new threshold restarts the accumulation: every pixel shows refining in either set until
    // the pass first judges it (the restart's own frame still shows the other set's old levels).
    options.noise_threshold->setValue(Variant(0.01f));
    ASSERT_EQ(core->renderFrame(0, backBuffer, nullptr), kFrameRendered);
    for (int i = 1; i < 6; ++i) {
        ASSERT_EQ(core->renderFrame(0, backBuffer, nullptr), kFrameRendered) << i;
        core->waitForDevices();
        const std::vector<uint8_t> image = pixels(backBuffer);
        EXPECT_EQ(refiningPixels(image), image.size() / 4)
            << "pixels shown refining in frame " << i << " after the restart";
    }
}

// Once the image converged the frames only wait for a change; the overlay's options are one: only
// the image processing reads them, and the converged image is drawn again with them.
TEST_F(OverlayOnTheCore, AConvergedImageIsDrawnAgainWithTheOverlaysOptions) {
    RendererOptions& options = *core->rendererOptions();
    options.noise_threshold->setValue(Variant(1.0f));
    int result = kFrameRendered;
    for (int i = 0; i < 80 && result != kSampleLimitStable; ++i)
        result = core->renderFrame(0, backBuffer, nullptr);
    ASSERT_EQ(result, kSampleLimitStable) << "the image converges and the frames settle";
    ASSERT_TRUE(core->imageConverged());
    core->waitForDevices();
    const std::vector<uint8_t> plain = pixels(backBuffer);
    const int32_t samples = core->sampleCount();
    const auto drawn = [&](const std::vector<uint8_t>& before, const char* what) {
        for (int i = 0; i < 3; ++i) core->renderFrame(0, backBuffer, nullptr);
        core->waitForDevices();
        const std::vector<uint8_t> shown = pixels(backBuffer);
        EXPECT_GT(differing(shown, before), shown.size() / 4 / 2) << what;
        EXPECT_EQ(core->sampleCount(), samples) << what << ": the accumulation goes on as it was";
        return shown;
    };
    options.active_pixels_overlay->setValue(Variant(true));
    const std::vector<uint8_t> overlaid = drawn(plain, "the active pixels overlay");
    options.active_pixels_overlay->setValue(Variant(false));
    drawn(overlaid, "without the overlay");
    // A new threshold restarts the accumulation: every pixel shows refining from its first frames.
    options.active_pixels_overlay->setValue(Variant(true));
    options.noise_threshold->setValue(Variant(0.01f));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, backBuffer, nullptr), kFrameRendered);
    core->waitForDevices();
    ASSERT_LT(core->sampleCount(), 8);
    const std::vector<uint8_t> restarted = pixels(backBuffer);
    EXPECT_EQ(refiningPixels(restarted), restarted.size() / 4) << "every pixel refines after the restart";
}

}  // namespace
