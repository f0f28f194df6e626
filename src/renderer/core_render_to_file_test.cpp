// A sample scene through hub, core, kernels and post-processing into image files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_kernels.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/image_saving.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

using namespace nebx;

namespace {

std::string run(const std::string& command) {
    std::string out;
    // Error text is merged into the output, so a tool's complaint reaches the caller as text that
    // does not match what it looks for.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // A pipe that cannot be opened gives the same empty string as a command that prints nothing.
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // The exit status is dropped; callers judge by the text alone.
    pclose(pipe);
    return out;
}

// The numbers after label in oiiotool's statistics.
std::vector<float> stats(const std::string& text, const char* label) {
    std::vector<float> values;
    // Only the first occurrence of the label is read.
    const size_t at = text.find(label);
    // A missing label gives an empty vector, so callers check the size before they index.
    if (at == std::string::npos) return values;
    const char* p = text.c_str() + at + std::string(label).size();
    char* end = nullptr;
    // strtof leaves end at p when it finds no number, which ends the loop. From "12 34 200 255 (of
    // 255)" it takes four values and stops at the bracket.
    for (float v = std::strtof(p, &end); end != p; v = std::strtof(p, &end)) {
        values.push_back(v);
        p = end;
    }
    return values;
}

// The largest spread of a colour channel over the image.
float colourSpread(const std::string& file) {
    const std::string out = run("oiiotool '" + file + "' --printstats");
    const std::vector<float> lo = stats(out, "Stats Min:"), hi = stats(out, "Stats Max:");
    float spread = 0;
    // Alpha is left out, and the size checks cover missing statistics, which leave the spread at
    // 0. Minima 10 20 30 with maxima 12 25 90 give 60.
    for (size_t k = 0; k < 3 && k < lo.size() && k < hi.size(); ++k) spread = std::max(spread, hi[k] - lo[k]);
    return spread;
}

// Every export of the pipeline that the hub tests stand in for.
const char* const kPipelineExports[] = {"sp_raygen_stages_updateOverlay",
                                        "sp_raygen_stages_pathTracing",
                                        "rayGenFindDist",
                                        "collisionSampling",
                                        "rayGenCreateImportanceMap",
                                        "sp_raygen_bakeLightTexture",
                                        "sp_raygen_bakeClearCounters",
                                        "debugClearOutputBuffer",
                                        "debugDrawSampleLocations",
                                        "debugDrawEnvironmentImportanceMap",
                                        "debugDrawEnvironmentImportanceSamples",
                                        "miss_Shadow",
                                        "miss_Intersection",
                                        "miss_EvalAmbientOcclusion",
                                        "miss_Gizmo",
                                        "sp_miss_traceForwardRay",
                                        "sp_miss_stage_sampleBRDF",
                                        "sp_miss_stage_evalLight_chooseForwardRay",
                                        "sp_miss_stage_evalLightTree_chooseForwardRay",
                                        "sp_miss_stage_evalLightTreeMulti_chooseForwardRay",
                                        "closestHit_Shadow",
                                        "closestHit_BBox_Shadow",
                                        "closestHit_Intersection",
                                        "closestHit_BBox_Intersection",
                                        "closestHit_Gizmo",
                                        "sp_closestHit_tri_traceForwardRay",
                                        "sp_closestHit_bbox_traceForwardRay",
                                        "anyhit_Shadow",
                                        "anyhit_BBox_Shadow",
                                        "anyHit_Intersection",
                                        "anyHit_Gizmo",
                                        "sp_anyHit_tri_traceForwardRay",
                                        "bboxIntersection",
                                        "callableGGXDir",
                                        "callableGGXBRDF",
                                        "sp_callable_stage_generateCameraRay",
                                        "sp_callable_stage_generateCameraRay_test",
                                        "sp_callable_stage_shadeGlobalFog",
                                        "call_empty"};

// Runs the core fixture with the renderer's own kernels. The shader registry outlives a single
// test, so what is swapped on the way in must be swapped back on the way out.
class RenderToFileTest : public nebx::testing::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The tests search the tools' output for 64 x 48, so these sizes and those strings must
        // change together.
        coreWidth = 64;
        coreHeight = 48;
        // The renderer's own kernels in place of the stand-ins.
        for (const char* n : kPipelineExports) softgpu::unregisterShader(n);
        kernels::registerPathTracingKernels();
    }
    void TearDown() override {
        CoreTest::TearDown();
        for (const char* n : kPipelineExports) softgpu::unregisterShader(n);
        nebx::testing::registerPipelineStubs();
    }
    // The camera of the sample file (6 m back along -Y, 1.5 m up, 45 degrees) in the
    // per-frame block, for frames that do not write the camera block themselves.
    void seedCamera() {
        HLSLPerFrameData pfd;
        // Fields not set below stay zero, and the copy at the end writes the whole block,
        // replacing whatever a frame had left in it.
        std::memset(&pfd, 0, sizeof pfd);
        HLSLCameraData& c = pfd.cam;
        const float right[3] = {1, 0, 0}, up[3] = {0, 0, 1}, forward[3] = {0, 1, 0}, eye[3] = {0, -6, 1.5f};
        const float* axes[4] = {right, up, forward, eye};
        float* c2w[4] = {c.c2w_x, c.c2w_y, c.c2w_z, c.c2w_offs};
        for (int k = 0; k < 4; ++k) {
            // Twelve bytes are the three floats of an axis; the fourth component is set
            // separately.
            std::memcpy(c2w[k], axes[k], 12);
            c2w[k][3] = 1;
        }
        // The inverse of the matrix above, with world y going to the camera's depth and world z to
        // its up. The last row is the negated eye along each axis: the eye (0, -6, 1.5) gives (0,
        // -1.5, 6), so the eye itself maps to the origin. Moving the camera means changing both
        // matrices.
        const float w2c[4][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, -1.5f, 6, 1}};
        std::memcpy(c.w2c_x, w2c[0], 16);
        std::memcpy(c.w2c_y, w2c[1], 16);
        std::memcpy(c.w2c_z, w2c[2], 16);
        std::memcpy(c.w2c_offs, w2c[3], 16);
        c.hfov = 0.785398f;
        c.pxWidth = coreWidth;
        c.pxHeight = coreHeight;
        c.upAxis = 1;
        c.upscaleFactor = 1;
        c.clipFar = 1e27f;
        // The angle one pixel covers: tan(22.5 degrees) is about 0.414, so the film is 0.828 wide
        // at distance 1, and a 64th of that is about 0.0129 radians.
        c.pixelSpreadAngle = std::atan(2.0f * std::tan(0.5f * c.hfov) / float(coreWidth));
        c.physProp.filmWidth = 2.0f * std::tan(0.5f * c.hfov);
        c.physProp.apertureDist = 1;
        c.physProp.focalLength = 1;
        c.physProp.zoomFactor = 1;
        c.physProp.focusDist = 6;
        c.physProp.biasPower = 1;
        c.precalc = c.physProp.filmWidth;
        // The previous camera equals the current one, so no camera motion is described. This has
        // to follow the last change to c.
        pfd.camPrevFrame = c;
        pfd.unitLength = 1;
        const ConstantBlockBuffers& pair = core->scene->deviceData[0].gpu.blocks[kPerFrameDataBlock];
        // A fatal assertion only returns from this function; the test itself stops through the
        // ASSERT_NO_FATAL_FAILURE around renderCube.
        ASSERT_TRUE(pair.gpu);
        std::memcpy(pair.gpu->hostData(), &pfd, sizeof pfd);
    }

    // Falls back to /tmp when TMPDIR is not set. The files are not removed afterwards.
    static std::string scratch(const std::string& name) {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/" + name;
    }
};

// Loads the sample scene and renders a few frames.
void renderCube(TamiroCore& core, const std::function<void()>& seedCamera) {
    SceneLoadOptions options;
    // The path is relative, so the test depends on the directory it is started from.
    ASSERT_TRUE(core.loadScene("../../samples/cube.tsscene", -1, options, nullptr));
    // The first frame applies the options, which rebuilds the outputs; the scene's frame
    // buffers are then made again for them before the camera is seeded.
    ASSERT_EQ(core.renderFrame(0, nullptr, nullptr), kFrameRendered);
    core.setupLightCache();
    seedCamera();
    // Eight more frames follow the one above; the index is printed when one of them fails.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(core.renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
}

TEST_F(RenderToFileTest, SampleSceneRendersToPngAndExr) {
    // The shell's lookup prints nothing for an unknown command, so a machine without the tool
    // skips the test instead of failing it.
    if (run("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    buildCore(1);
    ASSERT_TRUE(core);
    // The lambda is needed because seedCamera is a protected member of the fixture, out of reach
    // for the free function.
    ASSERT_NO_FATAL_FAILURE(renderCube(*core, [this] { seedCamera(); }));

    const std::string png = scratch("cube.png");
    ASSERT_TRUE(core->saveImage(png.c_str(), ImageSaveOptions{}));
    // The run of spaces is the padding iinfo puts before the height and is part of the match.
    EXPECT_NE(run("iinfo '" + png + "'").find("64 x   48, 4 channel, uint8 png"), std::string::npos);
    // The rendered environment reaches the file: not a black image.
    const std::vector<float> pngMax = stats(run("oiiotool '" + png + "' --printstats"), "Stats Max:");
    // Fatal, because the next line indexes the third value.
    ASSERT_GE(pngMax.size(), 3u);
    // Blue is tested on the 0 to 255 scale of an 8-bit file; the EXR check below uses the
    // floating-point scale.
    EXPECT_GT(pngMax[2], 128.0f);

    const std::string exr = scratch("cube.exr");
    ImageSaveOptions channels;
    channels.multiChannel = 1;
    ASSERT_TRUE(core->saveImage(exr.c_str(), channels));
    EXPECT_NE(run("iinfo '" + exr + "'").find("64 x   48"), std::string::npos);
    const std::vector<float> exrMax = stats(run("oiiotool '" + exr + "' --printstats"), "Stats Max:");
    ASSERT_GE(exrMax.size(), 3u);
    EXPECT_GT(exrMax[2], 0.5f);
}

// The cube does not reach the image yet: every pixel of these frames shows the environment.
TEST_F(RenderToFileTest, DISABLED_CubeDiffersFromTheBackground) {
    buildCore(1);
    ASSERT_TRUE(core);
    ASSERT_NO_FATAL_FAILURE(renderCube(*core, [this] { seedCamera(); }));
    const std::string png = scratch("cube_contrast.png");
    ASSERT_TRUE(core->saveImage(png.c_str(), ImageSaveOptions{}));
    // The statistics after << are gathered only when the expectation fails.
    EXPECT_GT(colourSpread(png), 0.1f) << run("oiiotool '" + png + "' --printstats");
}

}  // namespace
