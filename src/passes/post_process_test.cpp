#include "src/passes/post_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Data/records/frame_params.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/recorded_commands_test.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/helper_drawing_test.h"

using namespace nebx;
using nebx::testing::texel;
using softgpu::Format;
using softgpu::ResourceStates;
using softgpu::testing::RecordedCommand;
using softgpu::testing::recordedOf;

TEST(PostProcessRules, DenoiserModesFallBackToWhatIsReady) {
    struct Case {
        int32_t mode;
        bool optix, intel, intelOnCpu, offline;
        int32_t expected;
    } cases[] = {
        {0, false, false, true, false, 1},  // OptiX missing: Intel, and Intel on the CPU in the viewport:
                                            // filters
        {2, false, false, true, false, 1},
        {0, false, true, true, false, 1},
        {2, false, true, true, false, 1},
        {0, false, true, true, true, 3},  // offline: Intel on the CPU stays
        {3, false, true, true, true, 3},
        {4, false, true, true, true, 4},
        {3, false, false, true, true, 1},
        {0, true, false, true, false, 0},
        {2, true, false, true, false, 2},
        {3, true, true, false, false, 3},  // Intel on a GPU in the viewport
        {1, true, true, false, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fallbackDenoiserMode(c.mode, c.optix, c.intel, c.intelOnCpu, c.offline), c.expected)
            << "mode " << c.mode << " optix " << c.optix << " intel " << c.intel << " cpu " << c.intelOnCpu
            << " offline " << c.offline;
}

TEST(PostProcessRules, BloomLevelsHalveUntilTwoByTwo) {
    TsUtils::Table<LevelSize> levels = bloomLevelSizes(1920, 1080);
    ASSERT_EQ(levels.count(), 10);
    EXPECT_EQ(levels[0].width, 1920u);
    EXPECT_EQ(levels[0].height, 1080u);
    EXPECT_EQ(levels[4].width, 120u);
    EXPECT_EQ(levels[4].height, 67u);
    EXPECT_EQ(levels[9].width, 3u);
    EXPECT_EQ(levels[9].height, 2u);
    EXPECT_EQ(bloomLevelSizes(2, 2).count(), 0);
    levels = bloomLevelSizes(64, 3);  // the short side stays at 2
    ASSERT_EQ(levels.count(), 5);
    EXPECT_EQ(levels[1].height, 2u);
    EXPECT_EQ(levels[4].width, 4u);
    EXPECT_EQ(levels[4].height, 2u);
}

TEST(PostProcessRules, TimestampsGiveMicroseconds) {
    EXPECT_EQ(timestampMicroseconds(1000, 4000, 1000000), 3000u);
    EXPECT_EQ(timestampMicroseconds(5, 5 + 10000000, 10000000), 1000000u);
    EXPECT_EQ(timestampMicroseconds(1, 2, 0), 0u);
}

TEST(PostProcessRules, TheExposureReductionRunsUntilOneGroupIsLeft) {
    const TsUtils::Table<ReductionStep> steps = autoExposureReduction(1920, 1080);
    const uint32_t groups[6][2] = {{240, 270}, {30, 68}, {4, 17}, {1, 5}, {1, 2}, {1, 1}};
    ASSERT_EQ(steps.count(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(steps[i].groupsX, groups[i][0]) << i;
        EXPECT_EQ(steps[i].groupsY, groups[i][1]) << i;
        if (i > 0) {
            EXPECT_EQ(steps[i].width, groups[i - 1][0]) << i;
        }
    }
    EXPECT_EQ(steps[0].width, 1920u);
    EXPECT_EQ(autoExposureReduction(1, 1).count(), 0);
    EXPECT_EQ(autoExposureReduction(1001, 4)[0].groupsX, 126u);
}

TEST(PostProcessRules, TheExposureHistorySpansTheExposureTime) {
    int64_t ring[kAutoExposureHistory] = {};
    // Interactive at 60 frames a second for 3 seconds, exposure time 1 s: about 60 frames.
    int32_t index = 0, count = 0, n = 0;
    for (int32_t frame = 0; frame < 180; ++frame) {
        const int64_t now = frame * 1000 / 60;
        ring[index] = now;
        n = autoExposureHistoryLength(ring, index, count, now, false, 1.0f, 60.0f);
        EXPECT_LE(n, std::max(count, 1));
        index = (index + 1) % kAutoExposureHistory;
        count = std::min(count + 1, kAutoExposureHistory);
    }
    EXPECT_GE(n, 59);
    EXPECT_LE(n, 61);
    EXPECT_EQ(autoExposureHistoryLength(ring, 0, 0, 0, false, 1.0f, 60.0f), 1);
    // Offline at 30 frames a second, 0.5 s: the fill count, at most 15.
    EXPECT_EQ(autoExposureHistoryLength(ring, 3, 4, 0, true, 0.5f, 30.0f), 4);
    EXPECT_EQ(autoExposureHistoryLength(ring, 3, 40, 0, true, 0.5f, 30.0f), 15);
    EXPECT_EQ(autoExposureHistoryLength(ring, 3, 40, 0, true, 0.5f, 0.0f), 1);
}

TEST(PostProcessRules, CompositeConstantsFollowTheSettings) {
    PostProcess chain(false);
    PostProcessParams s = chain.settings;
    CompositeFrame f;
    CompositeConstants k = compositeConstants(s, f, false, 10, 20, false, 10, 20);
    EXPECT_EQ(k.hilightBurn, 1.0f);
    EXPECT_EQ(k.hableYScale, 1.0f);
    EXPECT_EQ(k.contrastSlope, 1.0f);
    EXPECT_EQ(k.contrastBias, 0.0f);
    EXPECT_EQ(k.exposureAndWB[3], 0.0f);
    EXPECT_EQ(k.renderHeight, 20);
    EXPECT_FLOAT_EQ(k.hableToeStr, 0.2f);

    s.toneMapType = 1;  // the default Hable curve: X = 22.4
    s.contrast = 0.5f;
    s.hslCorrectionOn = 0;
    s.hslCorrection[0] = 30.0f;
    s.chromaticValue = 0.3f;
    s.colorBalance[10] = 0.25f;
    s.hableToeStrength = 0.0f;
    f.applyExposure = 1;
    f.exposure = 1.5f;
    f.hilightBurn = 0.3f;
    f.whiteBalance[2] = 0.8f;
    k = compositeConstants(s, f, true, 10, 20, true, 10, 20);
    const float A = 0.2f, B = 0.15f, C = 0.1f, D = 0.0f, X = 22.4f;
    const float F = (X * (A * X + C * B) + D * 0.02f) / (X * (A * X + B) + D * 0.3f) - 0.06666666f;
    EXPECT_NEAR(k.hableYScale, 1.0f / F, 1e-4f);
    EXPECT_FLOAT_EQ(k.hableToeStr, 0.001f);
    EXPECT_FLOAT_EQ(k.contrastSlope, 0.25f / 0.75f);
    EXPECT_FLOAT_EQ(k.contrastBias, 2.0f);
    EXPECT_EQ(k.hslCorrection[0], 0.0f);  // off
    EXPECT_EQ(k.chromaticAber, 0.0f);     // off
    EXPECT_EQ(k.balanceAll[1], 0.25f);
    EXPECT_EQ(k.exposureAndWB[2], 0.8f);
    EXPECT_EQ(k.exposureAndWB[3], 1.5f);
    EXPECT_EQ(k.hilightBurn, 0.3f);
    EXPECT_EQ(k.aiDenoiserActive, 1);
    EXPECT_EQ(k.hdrOn, 1);
    EXPECT_EQ(k.hdrWhiteLevel, 120.0f);
}

// The beauty's scale is a power of two no component of the camera's exposure lies below: a
// white balance that exposes red an eighth of blue stores red at no more than its own exposure,
// so a red that the exposed colour holds below the largest half float is not clipped before it.
TEST(PostProcessRules, TheBeautysScaleIsAPowerOfTwoNotAboveAnyComponentOfTheExposure) {
    const float nan = std::nanf("");
    const struct {
        float multiplier[3];
        int stops;  // log2 of the scale
    } rows[] = {
        {{1.0f, 1.0f, 1.0f}, 0},             // no physical camera: bit for bit
        {{3.0e-5f, 3.0e-5f, 3.0e-5f}, -16},  // f/16, 1/100 s, ISO 100
        {{1.5e-6f, 3.0e-6f, 1.2e-5f}, -20},  // balanced: red's own exposure, not blue's
        {{12.0f, 3.0f, 5.0f}, 1},            // the smallest component wherever it is
        {{0.0f, 1.0e-3f, 2.0e-3f}, -10},     // a channel of 0 shows black: no part in it
        {{0.0f, 0.0f, 0.0f}, 0},             // nothing to scale by
        {{nan, nan, nan}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.multiplier[0] << ", " << r.multiplier[1] << ", " << r.multiplier[2]);
        ExposureBlock b{};
        std::copy(std::begin(r.multiplier), std::end(r.multiplier), b.exposureMultiplier);
        const float scale = preExposureOf(b);
        EXPECT_EQ(scale, std::ldexp(1.0f, r.stops));
        for (const float m : r.multiplier)
            if (m > 0.0f) EXPECT_LE(scale, m);
    }
}

TEST(PostProcessRules, TheOverscanCropIsTheBorderTheRenderHolds) {
    PostProcess chain(false);
    PostProcessParams s = chain.settings;
    s.overscanX = 100;
    s.overscanY = 50;
    const CompositeFrame f;
    const struct {
        int32_t renderWidth, renderHeight, outputWidth, outputHeight;
        int32_t x, y;
    } rows[] = {
        {400, 300, 400, 300, 0, 0},     // rendered at the output's size: nothing to crop
        {600, 400, 400, 300, 100, 50},  // the whole border rendered
        {440, 320, 400, 300, 20, 10},   // a narrower border: no more than it
        {200, 150, 400, 300, 0, 0},     // upscaled from half the size
    };
    for (const auto& r : rows) {
        const CompositeConstants k = compositeConstants(s, f, false, r.renderWidth, r.renderHeight, false,
                                                        r.outputWidth, r.outputHeight);
        EXPECT_EQ(k.overscan[0], r.x) << r.renderWidth << " for " << r.outputWidth;
        EXPECT_EQ(k.overscan[1], r.y) << r.renderHeight << " for " << r.outputHeight;
    }
}

TEST(PostProcessRules, UpscalingAndPresentationRoutes) {
    EXPECT_TRUE(upscalesBeforeBlit(65, 40, 130, 80, false));
    EXPECT_FALSE(upscalesBeforeBlit(64, 40, 130, 80, false));      // 64 wide: never
    EXPECT_FALSE(upscalesBeforeBlit(960, 540, 1920, 1080, true));  // HDR
    EXPECT_FALSE(upscalesBeforeBlit(960, 540, 960, 540, false));
    EXPECT_TRUE(upscalesBeforeBlit(960, 540, 960, 541, false));

    PresentRoute r = presentRoute(1920, 1080, false, 0, 0, 1920, 1080);
    EXPECT_FALSE(r.videoKept);
    r = presentRoute(1920, 1080, true, 1920, 1080, 0, 0);  // the back buffer's size: secondary
    EXPECT_TRUE(r.videoKept);
    EXPECT_FALSE(r.videoPrimary);
    r = presentRoute(960, 540, true, 1920, 1080, 1920, 1080);  // the upscaled size, wider: primary
    EXPECT_TRUE(r.videoKept);
    EXPECT_TRUE(r.videoPrimary);
    r = presentRoute(1920, 1080, true, 1280, 720, 960, 540);  // a third size: ignored
    EXPECT_FALSE(r.videoKept);
}

class PostProcessTest : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
        chain = std::make_unique<PostProcess>(true);
    }
    void TearDown() override {
        direct->waitIdle();
        chain.reset();
        helper.reset();
        DeviceTest::TearDown();
    }
    bool init(int32_t w, int32_t h) {
        int32_t slots = 0;
        return chain->init(direct, helper.get(), w, h, slots);
    }
    bool configure(PostProcessConfig config, int32_t& slots) {
        int32_t rw = -1, rh = -1;
        const bool ok = chain->configure(config, slots, rw, rh);
        EXPECT_EQ(rw, chain->renderWidth);
        EXPECT_EQ(rh, chain->renderHeight);
        return ok;
    }
    // A configuration of w x h in mode 1 (the default denoiser).
    static PostProcessConfig sized(int32_t w, int32_t h) {
        PostProcessConfig config;
        config.width = w;
        config.height = h;
        config.mode = 1;
        return config;
    }
    // Configures `config`, counting slots from 0.
    bool configure(PostProcessConfig config) {
        int32_t slots = 0;
        return configure(config, slots);
    }
    // The renderer's outputs the chain reads, w x h elements of each one's size; the overlay
    // layer a texture when `overlayTexture`, as the renderer makes it, else a buffer too.
    void makeOutputs(softgpu::Ref<softgpu::Resource> (&outputs)[PostProcess::kInputCount], uint32_t w,
                     uint32_t h, bool overlayTexture) {
        const uint32_t bytes[PostProcess::kInputCount] = {8, 4,  8,  8,  8,  16, 4,  8,  4, 8, 8,  8,
                                                          4, 12, 12, 12, 12, 12, 12, 12, 8, 8, 16, 8};
        for (int32_t i = 0; i < PostProcess::kInputCount; ++i) {
            softgpu::HeapProperties heap;
            heap.type = softgpu::HeapType::Default;
            const softgpu::ResourceDesc desc =
                overlayTexture && i == PostProcess::kOverlay
                    ? softgpu::ResourceDesc::texture2D(Format::R8G8B8A8Unorm, w, h, 1, 1,
                                                       softgpu::ResourceFlags::AllowUnorderedAccess)
                    : softgpu::ResourceDesc::buffer(uint64_t(w) * h * bytes[i],
                                                    softgpu::ResourceFlags::AllowUnorderedAccess);
            ASSERT_EQ(d3d->createCommittedResource(heap, softgpu::HeapFlags::None, desc,
                                                   ResourceStates::UnorderedAccess, outputs[i]),
                      softgpu::kOk);
        }
    }

    std::unique_ptr<RenderPassHelper> helper;
    std::unique_ptr<PostProcess> chain;
};

TEST_F(PostProcessTest, TheTexturesOfAConfigurationHaveTheirNamesSizesFormatsAndSlots) {
    ASSERT_TRUE(init(64, 64));
    EXPECT_EQ(chain->resetFrames, 2);
    PostProcessConfig config = sized(100, 50);
    int32_t slots = 0;
    ASSERT_TRUE(configure(config, slots));
    EXPECT_EQ(chain->mode, 1);
    EXPECT_EQ(chain->renderWidth, 100);

    struct Expected {
        const TrackedResource* r;
        const char* name;
        uint32_t w, h;
        Format format;
        int32_t slot;
    } textures[] = {
        {&chain->texMBTemp[0], "texMBTemp[0]", 5, 3, Format::R16G16Float, 5},
        {&chain->texMBTemp[1], "texMBTemp[1]", 5, 3, Format::R16G16Float, 6},
        {&chain->texPostTemp, "texPostTemp", 100, 50, Format::R16G16B16A16Float, 7},
        {&chain->texTAAOutput[0], "texTAAOutput[0]", 100, 50, Format::R16G16B16A16Float, 8},
        {&chain->texTAAOutput[1], "texTAAOutput[1]", 100, 50, Format::R16G16B16A16Float, 9},
        {&chain->texFinalResult, "texFinalResult", 100, 50, Format::R8G8B8A8Unorm, 0},
    };
    for (const Expected& e : textures) {
        ASSERT_TRUE(*e.r) << e.name;
        EXPECT_EQ(e.r->resource->name(), e.name);
        EXPECT_EQ(e.r->resource->getDesc().width, e.w) << e.name;
        EXPECT_EQ(e.r->resource->getDesc().height, e.h) << e.name;
        EXPECT_EQ(e.r->format, e.format) << e.name;
        // What the read-back copies from is left readable; the rest stays a target.
        const bool read =
            e.r == &chain->texFinalResult || e.r == &chain->texTAAOutput[0] || e.r == &chain->texTAAOutput[1];
        EXPECT_EQ(e.r->state, read ? ResourceStates::PixelShaderResource : ResourceStates::RenderTarget)
            << e.name;
        EXPECT_EQ(e.r->viewSlot, e.slot) << e.name;
    }
    ASSERT_TRUE(chain->tempAutoExposure);
    EXPECT_EQ(chain->tempAutoExposure.resource->name(), "tempAutoExposure");
    EXPECT_EQ(chain->tempAutoExposure.resource->getDesc().width, 13u * 13u * 4u);

    // Bloom: 100x50, 50x25, 25x12, 12x6, 6x3, 3x2; downscale from level 1, slots level by level.
    ASSERT_EQ(chain->bloomUpscale.count(), 6);
    ASSERT_EQ(chain->bloomDownscale.count(), 6);
    EXPECT_FALSE(chain->bloomDownscale[0]);
    int32_t slot = 10;
    for (int32_t i = 0; i < 6; ++i) {
        if (i > 0) {
            EXPECT_EQ(chain->bloomDownscale[i].viewSlot, slot++) << i;
            EXPECT_EQ(chain->bloomDownscale[i].resource->name(),
                      "texBloomDownscale[" + std::to_string(i) + "]");
            EXPECT_EQ(chain->bloomDownscale[i].width, chain->bloomUpscale[i].width);
        }
        EXPECT_EQ(chain->bloomUpscale[i].viewSlot, slot++) << i;
    }
    EXPECT_EQ(chain->bloomUpscale[5].width, 3u);
    EXPECT_EQ(chain->bloomUpscale[5].height, 2u);
    // Mode 1 without denoising resources: placeholders for the denoiser outputs.
    EXPECT_FALSE(chain->denoiserOutput[0]);
    EXPECT_EQ(chain->denoiserOutput[0].width, 100u);
    EXPECT_EQ(chain->denoiserOutput[0].depth, 8u);
    // The filters take eight slots each after the bloom levels; the counter comes back past them.
    EXPECT_EQ(chain->rgbDenoiser.colorHistory[0].viewSlot, slot);
    EXPECT_EQ(chain->rgbDenoiser.colorHistory[0].resource->name(), "rgbDenoiser_texColorHistory[0]");
    EXPECT_EQ(chain->checkerDenoiser.colorHistory[0].viewSlot, slot + 8);
    EXPECT_EQ(chain->checkerDenoiser.colorVar[1].viewSlot, slot + 15);
    EXPECT_EQ(slots, slot + 16);

    // HDR output: the final result in half floats.
    chain->hdrOutput = true;
    ASSERT_TRUE(configure(config, slots));
    EXPECT_EQ(chain->texFinalResult.format, Format::R16G16B16A16Float);
}

TEST_F(PostProcessTest, WithoutAiDenoisersEveryModeRunsTheFiltersAndMakesNoDenoiserBuffers) {
    ASSERT_TRUE(init(32, 32));
    for (int32_t mode : {0, 2, 3, 4}) {
        PostProcessConfig config;
        config.width = 32;
        config.height = 16;
        config.mode = mode;
        int32_t slots = 0;
        ASSERT_TRUE(configure(config, slots)) << mode;
        EXPECT_EQ(chain->mode, 1) << mode;
        EXPECT_TRUE(chain->rgbDenoiser.colorHistory[0]) << mode;
        EXPECT_FALSE(chain->denoiserOutput[0]) << mode;
        EXPECT_FALSE(chain->isAiDenoiserActive(100)) << mode;
    }
    // An offline render without denoising keeps the filters without memory.
    PostProcessConfig config = sized(32, 16);
    config.offline = 1;
    config.noDenoise = 1;
    ASSERT_TRUE(configure(config));
    EXPECT_FALSE(chain->rgbDenoiser.colorHistory[0]);
    EXPECT_EQ(chain->rgbDenoiser.normDepthPrev.width, 32u);
}

TEST_F(PostProcessTest, ARefusedTextureFailsTheConfiguration) {
    ASSERT_TRUE(init(16, 16));
    helper->safeAllocations = true;
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + 4096);
    PostProcessConfig config = sized(512, 512);
    EXPECT_FALSE(configure(config));
}

// The budget can rise between two allocations (another program frees its memory): here it
// does as the first refusal is reported.
struct BudgetRaisedOnRefusal {
    softgpu::Adapter* adapter = nullptr;
    uint64_t budget = 0;
    const PostProcess* chain = nullptr;
    int32_t levelsAtRefusal = -1;
    static void sink(int level, const char* text, void* data) {
        auto* self = static_cast<BudgetRaisedOnRefusal*>(data);
        if (level != kestrix::kLogError || self->levelsAtRefusal >= 0 || !std::strstr(text, "createTexture"))
            return;
        self->levelsAtRefusal = self->chain->bloomUpscale.count();
        self->adapter->setBudget(softgpu::MemorySegmentGroup::Local, self->budget);
    }
};

TEST_F(PostProcessTest, ARefusedBloomLevelFailsTheConfigurationAndShiftsNoView) {
    ASSERT_TRUE(init(256, 128));
    auto target = [&](uint32_t w, uint32_t h) {
        const softgpu::ResourceDesc desc = softgpu::ResourceDesc::texture2D(
            Format::R16G16B16A16Float, w, h, 1, 1, softgpu::ResourceFlags::AllowRenderTarget);
        return d3d->getResourceAllocationInfo(0, 1, &desc).sizeInBytes;
    };
    // Configured again at that size, the textures before the bloom are made anew while the
    // device may still hold some of the old ones: the room is searched for the budget under
    // which bloom level 0 (256x128) fits and the downscale texture of level 1 (128x64) does not.
    const uint64_t full = adapter->budget(softgpu::MemorySegmentGroup::Local);
    BudgetRaisedOnRefusal raise{adapter.get(), full, chain.get()};
    bool configured = true;
    for (uint64_t held = 0; held <= 8 * target(256, 128) && raise.levelsAtRefusal != 1; held += 65536) {
        adapter->setBudget(softgpu::MemorySegmentGroup::Local, full);
        ASSERT_TRUE(configure(sized(256, 128)));
        chain->bloomDownscale.clear();
        chain->bloomUpscale.clear();
        adapter->setBudget(softgpu::MemorySegmentGroup::Local,
                           localUsage() + held + target(256, 128) + target(128, 64) - 1);
        raise.levelsAtRefusal = -1;
        const kestrix::LogHandler previous = kestrix::setLogHandler({&BudgetRaisedOnRefusal::sink, &raise});
        configured = configure(sized(256, 128));
        kestrix::setLogHandler(previous);
    }
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, full);
    ASSERT_EQ(raise.levelsAtRefusal, 1) << "no budget refused the downscale of level 1";
    EXPECT_FALSE(configured);
    // What was made of the levels has its textures, each view in its own slot.
    ASSERT_GE(chain->bloomUpscale.count(), 1);
    ASSERT_EQ(chain->bloomDownscale.count(), chain->bloomUpscale.count());
    int32_t slot = 10;
    for (int32_t i = 0; i < chain->bloomUpscale.count(); ++i) {
        if (i > 0) {
            ASSERT_TRUE(chain->bloomDownscale[i]) << i;
            EXPECT_EQ(chain->bloomDownscale[i].viewSlot, slot++) << i;
        }
        ASSERT_TRUE(chain->bloomUpscale[i]) << i;
        EXPECT_EQ(chain->bloomUpscale[i].viewSlot, slot++) << i;
    }
}

TEST_F(PostProcessTest, ARefusedHdrResultKeepsTheFormatAndTheResult) {
    ASSERT_TRUE(init(64, 64));
    ASSERT_TRUE(chain->texFinalResult);
    const softgpu::Resource* before = chain->texFinalResult.resource.get();
    const uint64_t budget = adapter->budget(softgpu::MemorySegmentGroup::Local);
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + 4096);
    log.clear();
    EXPECT_FALSE(chain->setHdrOutput(true));
    EXPECT_FALSE(chain->setHdrOutput(true));  // asked again each frame: reported once
    EXPECT_FALSE(chain->hdrOutput);
    ASSERT_TRUE(chain->texFinalResult);
    EXPECT_EQ(chain->texFinalResult.resource.get(), before);
    EXPECT_EQ(chain->texFinalResult.format, Format::R8G8B8A8Unorm);
    EXPECT_EQ(chain->texFinalResult.viewSlot, 0);
    EXPECT_EQ(log.count("switch on HDR output"), 1);

    adapter->setBudget(softgpu::MemorySegmentGroup::Local, budget);
    EXPECT_TRUE(chain->setHdrOutput(true));
    EXPECT_TRUE(chain->hdrOutput);
    ASSERT_TRUE(chain->texFinalResult);
    EXPECT_EQ(chain->texFinalResult.format, Format::R16G16B16A16Float);
    EXPECT_EQ(chain->texFinalResult.viewSlot, 0);
}

TEST_F(PostProcessTest, MemoryEstimatesFollowTheOutputSize) {
    PostProcessConfig config = sized(1920, 1080);
    uint64_t denoiserBytes = 0, postBytes = 0;
    chain->estimateMemory(config, denoiserBytes, postBytes);
    const uint64_t P = 1920ull * 1080;
    // The two wavelet filters: histories, variances, the previous guides and ids, and the words.
    EXPECT_EQ(denoiserBytes, P * 128);
    uint64_t bloom = 0;
    const TsUtils::Table<LevelSize> levels = bloomLevelSizes(1920, 1080);
    for (int32_t i = 0; i < levels.count(); ++i)
        bloom += uint64_t(levels[i].width) * levels[i].height * (i ? 16 : 8);
    EXPECT_EQ(postBytes, P * 8 + P * 4 + 80ull * 45 * 8 + P * 16 + P / 8 + bloom);
    chain->hdrOutput = true;
    chain->estimateMemory(config, denoiserBytes, postBytes);
    EXPECT_EQ(postBytes, P * 8 + P * 8 + 80ull * 45 * 8 + P * 16 + P / 8 + bloom);
    config.offline = 1;
    config.noDenoise = 1;
    chain->estimateMemory(config, denoiserBytes, postBytes);
    EXPECT_EQ(denoiserBytes, 0u);
    EXPECT_EQ(postBytes, P * 8 + P * 4 + 80ull * 45 * 8 + P * 16 + P / 8 + bloom);
    // OptiX modes without a denoiser count the two output buffers (and the reference); a still,
    // which keeps no previous denoised image, one.
    config.noDenoise = 0;
    config.mode = 0;
    chain->estimateMemory(config, denoiserBytes, postBytes);
    EXPECT_EQ(denoiserBytes, P * 8);
    config.temporalSequence = 1;
    chain->estimateMemory(config, denoiserBytes, postBytes);
    EXPECT_EQ(denoiserBytes, P * 16 + P * 8);
}

TEST_F(PostProcessTest, ResetFramesCountDownAndTheParityFlipsOnlyAtTheFrameEnd) {
    ASSERT_TRUE(init(16, 8));
    PostProcessParams settings = chain->settings;
    const float zero = 0.0f;
    std::memcpy(&settings.reserved1, &zero, 4);  // the filters run
    chain->setSettings(settings);
    EXPECT_EQ(chain->rgbDenoiser.iterations, 5);
    EXPECT_EQ(chain->resetFrames, 2);
    EXPECT_EQ(chain->parity, 0);
    chain->process(1, true, 30.0f);
    EXPECT_EQ(chain->resetFrames, 1);
    EXPECT_EQ(chain->parity, 0);
    chain->writeClosingTimestamp();
    EXPECT_EQ(chain->endFrame(1), 0u);  // nothing measured before the first frame ran
    EXPECT_EQ(chain->parity, 1);
    EXPECT_EQ(helper->runningViewCount, 0);
    chain->process(2, false, 30.0f);
    chain->process(3, false, 30.0f);
    EXPECT_EQ(chain->resetFrames, 0);
    EXPECT_EQ(chain->parity, 1);
    chain->writeClosingTimestamp();
    // As the core does at a frame's start: the pair read back is the previous frame's, which
    // has run.
    direct->waitIdle();
    chain->endFrame(3);
    EXPECT_EQ(chain->parity, 0);
    direct->waitIdle();
    // The skip flag leaves the frame after its first timestamp.
    chain->skip = true;
    ASSERT_TRUE(init(16, 8));
    chain->process(1, true, 30.0f);
    EXPECT_EQ(chain->resetFrames, 2);
    EXPECT_TRUE(recordedOf(*helper->list(), RecordedCommand::Draw).empty());
}

TEST_F(PostProcessTest, InputsAreBoundToTheFiltersCopiedAtTheFrameEndAndReleased) {
    ASSERT_TRUE(init(8, 4));
    softgpu::Ref<softgpu::Resource> outputs[PostProcess::kInputCount];
    ASSERT_NO_FATAL_FAILURE(makeOutputs(outputs, 8, 4, false));
    chain->setInputs(outputs, nullptr);
    EXPECT_EQ(chain->rgbDenoiser.colour.resource.get(), outputs[PostProcess::kBeauty].get());
    EXPECT_EQ(chain->checkerDenoiser.colour.resource.get(), outputs[PostProcess::kCheckerBeauty].get());
    EXPECT_EQ(chain->checkerDenoiser.velocity.resource.get(), outputs[PostProcess::kCheckerVelocity].get());
    EXPECT_EQ(chain->albedo.resource.get(), outputs[PostProcess::kAlbedo].get());
    EXPECT_EQ(chain->reflectedAlbedo.resource.get(), outputs[PostProcess::kCheckerReflectedAlbedo].get());
    EXPECT_EQ(chain->additional.depth, 16u);
    EXPECT_EQ(chain->overlay.resource.get(), outputs[PostProcess::kOverlay].get());

    PostProcessParams settings = chain->settings;
    const float zero = 0.0f;
    std::memcpy(&settings.reserved1, &zero, 4);
    chain->setSettings(settings);
    chain->process(1, true, 30.0f);
    // The filters read the chain's inputs; the frame end copies their current normal and
    // depth and ids into the previous ones.
    EXPECT_EQ(chain->rgbDenoiser.colour.state, ResourceStates::PixelShaderResource);
    chain->writeClosingTimestamp();
    chain->endFrame(1);
    direct->waitIdle();
    EXPECT_EQ(chain->rgbDenoiser.normDepthPrev.state, ResourceStates::CopyDest);
    EXPECT_EQ(chain->checkerDenoiser.svgfIDPrev.state, ResourceStates::CopyDest);
    EXPECT_EQ(chain->rgbDenoiser.normDepth.state, ResourceStates::CopySource);

    // Released, every input and previous-frame buffer is back in the unordered-access state.
    chain->releaseInputs();
    direct->waitIdle();
    for (const TrackedResource* r :
         {&chain->albedo, &chain->rgbDenoiser.colour, &chain->checkerDenoiser.colour,
          &chain->rgbDenoiser.normDepth, &chain->rgbDenoiser.normDepthPrev,
          &chain->checkerDenoiser.svgfIDPrev, &chain->noiseLevel})
        EXPECT_EQ(r->state, ResourceStates::UnorderedAccess);
}

// The chain from the outputs to the anti-aliasing output, on a flat frame: every branch of
// the resolve gives the frame back.
class PostProcessFrame : public PostProcessTest {
protected:
    static constexpr uint32_t W = 16, H = 8, N = W * H;
    void SetUp() override {
        PostProcessTest::SetUp();
        ASSERT_TRUE(init(int32_t(W), int32_t(H)));
        PostProcessConfig config = sized(W, H);
        ASSERT_TRUE(configure(config));
        ASSERT_NO_FATAL_FAILURE(makeOutputs(outputs, W, H, true));
        auto halves = [&](int32_t index, float r, float g, float b, float a) {
            const uint16_t h[4] = {softgpu::floatToHalfBits(r), softgpu::floatToHalfBits(g),
                                   softgpu::floatToHalfBits(b), softgpu::floatToHalfBits(a)};
            for (uint32_t i = 0; i < N; ++i) std::memcpy(outputs[index]->hostData() + i * 8, h, 8);
        };
        halves(PostProcess::kBeauty, 0.3f, 0.5f, 0.7f, 1.0f);
        halves(PostProcess::kAlbedo, 1, 1, 1, 1);
        halves(PostProcess::kNormalDepth, 0, 0, 1, 5);
        halves(PostProcess::kCheckerNormalDepth, 0, 0, 1, 5);
        chain->setInputs(outputs, nullptr);
    }
    void frame(float blend, bool motionBlur) {
        PostProcessParams s = chain->settings;
        std::memcpy(&s.reserved1, &blend, 4);
        s.motionBlurOn = motionBlur;
        s.bloomOn = bloomOn;
        chain->setSettings(s);
        chain->process(1, true, 30.0f);
        chain->writeClosingTimestamp();
        direct->execute();
        direct->waitIdle();
    }
    // Within `margin` pixels of the border reads outside the image count as black.
    void expectFrame(const TrackedResource& t, float tolerance, uint32_t margin = 0) {
        for (uint32_t y = margin; y < H - margin; ++y)
            for (uint32_t x = margin; x < W - margin; ++x) {
                const softgpu::float4 v = texel(t, x, y);
                ASSERT_NEAR(v.x, 0.3f, tolerance) << x << "," << y;
                ASSERT_NEAR(v.y, 0.5f, tolerance) << x << "," << y;
                ASSERT_NEAR(v.z, 0.7f, tolerance) << x << "," << y;
            }
    }
    softgpu::Ref<softgpu::Resource> outputs[PostProcess::kInputCount];
    bool bloomOn = false;  // bloom overwrites upscale level 0, which motion blur uses first
};

TEST_F(PostProcessFrame, WithoutDenoisingTheResolveCopiesTheBeauty) {
    frame(1.0f, false);
    expectFrame(chain->texPostTemp, 1e-3f);
    expectFrame(chain->texTAAOutput[0], 1e-3f);
}

TEST_F(PostProcessFrame, StillMotionBlursNothing) {
    frame(1.0f, true);
    expectFrame(chain->bloomUpscale[0], 1e-3f);
    expectFrame(chain->texTAAOutput[0], 1e-3f);
}

TEST_F(PostProcessFrame, TheFiltersAndAntiAliasingKeepAFlatFrame) {
    frame(0.0f, false);
    expectFrame(chain->rgbDenoiser.finalVariance(), 2e-3f);
    expectFrame(chain->texTAAOutput[0], 2e-3f, 1);
}

class PostProcessExposure : public PostProcessFrame {
protected:
    void SetUp() override {
        PostProcessFrame::SetUp();
        chain->autoExposure = helper->createUavBuffer(kAutoExposureFloats, 1, 4, false,
                                                      ResourceStates::UnorderedAccess, "Auto Exposure");
        ASSERT_TRUE(chain->autoExposure);
    }
};

TEST_F(PostProcessExposure, TheExposureOfAFrameIsItsLuminanceAgainstMidGrey) {
    EXPECT_EQ(chain->readAutoExposure(), 0.0f);  // off
    PostProcessParams s = chain->settings;
    s.autoExposure = 1;
    chain->setSettings(s);
    frame(1.0f, false);
    chain->settings.autoExposure = 1;
    const float luma = 0.3f * 0.3f + 0.59f * 0.5f + 0.11f * 0.7f;
    EXPECT_NEAR(chain->readAutoExposure(), -std::log2(luma / 0.3f), 2e-3f);
    EXPECT_EQ(chain->historyCount, 1);
    EXPECT_EQ(chain->historyIndex, 1);
}

// A beauty stored pre-exposed (a physical camera's exposure, a power of two) measures the
// exposure of its radiance, as the flat frame unscaled does, its clamp held against the
// radiance too.
TEST_F(PostProcessExposure, APreExposedBeautyMeasuresTheExposureOfItsRadiance) {
    PostProcessParams s = chain->settings;
    s.autoExposure = 1;
    s.autoExposureClamp = 0.6f;  // below the blue of 0.7
    chain->setSettings(s);
    const float luma = 0.3f * 0.3f + 0.59f * 0.5f + 0.11f * 0.6f;
    for (const float scale : {1.0f, 0.001953125f, 1024.0f}) {
        SCOPED_TRACE(scale);
        const uint16_t h[4] = {softgpu::floatToHalfBits(0.3f * scale), softgpu::floatToHalfBits(0.5f * scale),
                               softgpu::floatToHalfBits(0.7f * scale), softgpu::floatToHalfBits(1.0f)};
        for (uint32_t i = 0; i < N; ++i) std::memcpy(outputs[PostProcess::kBeauty]->hostData() + i * 8, h, 8);
        chain->preExposure = scale;
        frame(1.0f, false);
        chain->settings.autoExposure = 1;
        EXPECT_NEAR(chain->readAutoExposure(), -std::log2(luma / 0.3f), 2e-3f);
    }
}

TEST_F(PostProcessExposure, ABlackFrameGivesTheLargestExposure) {
    for (uint32_t i = 0; i < N; ++i) std::memset(outputs[PostProcess::kBeauty]->hostData() + i * 8, 0, 8);
    PostProcessParams s = chain->settings;
    s.autoExposure = 1;
    chain->setSettings(s);
    frame(1.0f, false);
    chain->settings.autoExposure = 1;
    EXPECT_NEAR(chain->readAutoExposure(), 8.0f, 1e-4f);
    // Off for a frame: the history starts again.
    s.autoExposure = 0;
    chain->setSettings(s);
    chain->process(2, false, 30.0f);
    EXPECT_EQ(chain->historyCount, 0);
    EXPECT_EQ(chain->readAutoExposure(), 0.0f);
}

TEST_F(PostProcessFrame, BloomAddsTheThresholdedGlowOfTheLevels) {
    // 16 x 8 has three levels (16 x 8, 8 x 4, 4 x 2): two downscales and two upscales. The
    // first downscale keeps the excess over the threshold, 0.3 / 0.7 of the flat colour
    // (threshold 0.4, brightest 0.7: past the knee); each upscale adds half of the level below.
    bloomOn = true;
    chain->settings.bloomThreshold = 0.4f;
    frame(1.0f, false);
    const float kept = 0.3f / 0.7f;
    const float factor = 1.0f + 0.5f * (kept + 0.5f * kept);
    const TrackedResource& t = chain->bloomUpscale[0];
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const softgpu::float4 v = texel(t, x, y);
            ASSERT_NEAR(v.x, 0.3f * factor, 2e-3f) << x << "," << y;
            ASSERT_NEAR(v.z, 0.7f * factor, 2e-3f) << x << "," << y;
            ASSERT_EQ(v.w, 1.0f);
        }
}

// A highlight at the largest half float (a bright lamp, the sun in a mirror: the frame
// saturates there) keeps its colour through the bloom: a level that added its glow went
// infinite, and the composite showed the red channel black in blocks about it.
TEST_F(PostProcessFrame, BloomOfASaturatedHighlightStaysFinite) {
    bloomOn = true;
    chain->settings.bloomThreshold = 0.4f;
    const uint16_t bright[4] = {softgpu::floatToHalfBits(65504.0f), softgpu::floatToHalfBits(0.5f),
                                softgpu::floatToHalfBits(0.7f), softgpu::floatToHalfBits(1.0f)};
    for (uint32_t y = 3; y < 5; ++y)
        for (uint32_t x = 7; x < 9; ++x)
            std::memcpy(outputs[PostProcess::kBeauty]->hostData() + (y * W + x) * 8, bright, 8);
    frame(1.0f, false);
    const TrackedResource& glow = chain->bloomUpscale[0];
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const softgpu::float4 v = texel(glow, x, y);
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << x << "," << y;
            ASSERT_GE(v.x, 0.3f) << x << "," << y;
        }
    CompositeFrame f;
    chain->composite(0, f);
    direct->execute();
    direct->waitIdle();
    const TrackedResource& t = chain->texFinalResult;
    const softgpu::SubresourceLayout& l = t.resource->layout(0);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint8_t* p = t.resource->hostData() + l.offset + y * l.rowPitch + x * 4;
            // At least the flat colour's red (0.3 encodes to about 149), all white at the spot.
            ASSERT_GE(p[0], 140) << x << "," << y;
            if (x >= 7 && x < 9 && y >= 3 && y < 5) {
                ASSERT_EQ(p[0], 255) << x << "," << y;
            }
        }
}

TEST_F(PostProcessFrame, TheCompositeEncodesTheFrameForTheDisplay) {
    frame(1.0f, false);
    CompositeFrame f;
    chain->composite(0, f);
    direct->execute();
    direct->waitIdle();
    auto encode = [](float c) {
        return 0.66200268f * std::sqrt(c) + 0.68412209f * std::pow(c, 0.25f) -
               0.32358360f * std::pow(c, 0.125f) - 0.02254115f * c;
    };
    const TrackedResource& t = chain->texFinalResult;
    ASSERT_EQ(t.format, Format::R8G8B8A8Unorm);
    const softgpu::SubresourceLayout& l = t.resource->layout(0);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint8_t* p = t.resource->hostData() + l.offset + y * l.rowPitch + x * 4;
            ASSERT_NEAR(p[0] / 255.0f, encode(0.3f), 1.0f / 255.0f) << x << "," << y;
            ASSERT_NEAR(p[1] / 255.0f, encode(0.5f), 1.0f / 255.0f);
            ASSERT_NEAR(p[2] / 255.0f, encode(0.7f), 1.0f / 255.0f);
            ASSERT_EQ(p[3], 255);  // the beauty's alpha
        }
    // One stop up with exposure applied doubles the linear colour before the encoding.
    f.applyExposure = 1;
    f.exposure = 1.0f;
    chain->composite(0, f);
    direct->execute();
    direct->waitIdle();
    EXPECT_NEAR(t.resource->hostData()[l.offset] / 255.0f, encode(0.6f), 1.0f / 255.0f);
}

// A frame whose image nobody shows or saves runs neither bloom nor the composite, nor the
// resolve unless a later frame reads what it makes (the exposure, the history blend, the
// temporal anti-aliasing); the next wanted frame makes them all.
TEST_F(PostProcessFrame, AFrameWhoseImageNobodyTakesRunsOnlyWhatLaterFramesRead) {
    bloomOn = true;
    auto bytesOf = [](const TrackedResource& t) {
        const softgpu::SubresourceLayout& l = t.resource->layout(0);
        return std::make_pair(t.resource->hostData() + l.offset,
                              size_t(l.rowPitch) * (t.height - 1) + t.width * 4);
    };
    auto written = [&](const TrackedResource& t) {
        const auto [p, n] = bytesOf(t);
        return std::any_of(p, p + n, [](uint8_t b) { return b != 0; });
    };
    ASSERT_FALSE(written(chain->texFinalResult));
    ASSERT_FALSE(written(chain->bloomUpscale[0]));
    const struct {
        float blend;
        bool antiAliasing, exposure, resolved;
    } cases[] = {
        {1.0f, false, false, false},  // the beauty as it is, read by no later frame
        {1.0f, true, false, false},   // anti-aliasing runs on filtered frames only
        {1.0f, false, true, true},    // the exposure measures the resolved frame
        {0.5f, false, false, true},   // the next frame blends towards it
        {0.0f, true, false, true},    // the anti-aliasing keeps it as its history
    };
    chain->imageWanted = false;
    for (const auto& c : cases) {
        const auto [p, n] = bytesOf(chain->texTAAOutput[0]);
        std::memset(p, 0, n);
        PostProcessParams s = chain->settings;
        s.temporalAaOn = c.antiAliasing;
        s.autoExposure = c.exposure;
        chain->setSettings(s);
        frame(c.blend, false);
        EXPECT_EQ(written(chain->texTAAOutput[0]), c.resolved)
            << "blend " << c.blend << ", anti-aliasing " << c.antiAliasing << ", exposure " << c.exposure;
    }
    chain->composite(0, CompositeFrame{});
    direct->execute();
    direct->waitIdle();
    EXPECT_FALSE(written(chain->bloomUpscale[0]));
    EXPECT_FALSE(written(chain->texFinalResult));

    PostProcessParams s = chain->settings;
    s.temporalAaOn = 0;
    s.autoExposure = 0;
    chain->setSettings(s);
    chain->imageWanted = true;
    frame(1.0f, false);
    chain->composite(0, CompositeFrame{});
    direct->execute();
    direct->waitIdle();
    expectFrame(chain->texTAAOutput[0], 1e-3f);
    EXPECT_TRUE(written(chain->bloomUpscale[0]));
    EXPECT_TRUE(written(chain->texFinalResult));
}

TEST_F(PostProcessFrame, WithHdrOutputTheCompositeIsLinearAtTheWhiteLevel) {
    chain->hdrOutput = true;
    PostProcessConfig config = sized(W, H);
    ASSERT_TRUE(configure(config));
    chain->createCompositePass(true);
    chain->setInputs(outputs, nullptr);
    frame(1.0f, false);
    chain->composite(0, CompositeFrame{});
    direct->execute();
    direct->waitIdle();
    const TrackedResource& t = chain->texFinalResult;
    ASSERT_EQ(t.format, Format::R16G16B16A16Float);
    const softgpu::float4 v =
        softgpu::texelCodec(t.format).decode(t.resource->hostData() + t.resource->layout(0).offset);
    EXPECT_NEAR(v.x, 0.3f * 120.0f * 0.0125f, 2e-3f);
    EXPECT_NEAR(v.z, 0.7f * 120.0f * 0.0125f, 3e-3f);
}

class PostProcessPresent : public PostProcessFrame {
protected:
    softgpu::Ref<softgpu::Resource> target(uint32_t w, uint32_t h, uint8_t fill) {
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Default;
        softgpu::Ref<softgpu::Resource> r;
        EXPECT_EQ(d3d->createCommittedResource(
                      heap, softgpu::HeapFlags::None,
                      softgpu::ResourceDesc::texture2D(Format::R8G8B8A8Unorm, w, h, 1, 1,
                                                       softgpu::ResourceFlags::AllowRenderTarget),
                      ResourceStates::Common, r),
                  softgpu::kOk);
        const softgpu::SubresourceLayout& l = r->layout(0);
        for (uint32_t y = 0; y < h; ++y) std::memset(r->hostData() + l.offset + y * l.rowPitch, fill, w * 4);
        return r;
    }
    static const uint8_t* texel(const softgpu::Ref<softgpu::Resource>& r, uint32_t x, uint32_t y) {
        const softgpu::SubresourceLayout& l = r->layout(0);
        return r->hostData() + l.offset + y * l.rowPitch + x * 4;
    }
    void composed() {
        frame(1.0f, false);
        chain->composite(0, CompositeFrame{});
    }
    TrackedResource noGizmos;
};

TEST_F(PostProcessPresent, TheFinalBlitCopiesTheResultIntoTheBackBufferAndTheVideoTargetTakesItAsBgra) {
    composed();
    softgpu::Ref<softgpu::Resource> back = target(W, H, 0), video = target(5, 3, 7);
    chain->present(DisplayFlags{}, noGizmos, back, video);
    direct->execute();
    direct->waitIdle();
    const uint8_t* expected =
        chain->texFinalResult.resource->hostData() + chain->texFinalResult.resource->layout(0).offset;
    ASSERT_NE(expected[0], expected[2]) << "a frame whose red and blue differ";
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(texel(back, x, y)[c], expected[c], 1) << x << "," << y;
    // A video target of another size gets the displayed (flat) frame at its own size, and
    // one of the back buffer's size the same frame, both as blue, green, red, alpha bytes.
    softgpu::Ref<softgpu::Resource> same = target(W, H, 0);
    composed();
    chain->present(DisplayFlags{}, noGizmos, back, same);
    direct->execute();
    direct->waitIdle();
    for (const softgpu::Ref<softgpu::Resource>* t : {&video, &same}) {
        const uint32_t w = uint32_t((*t)->getDesc().width), h = (*t)->getDesc().height;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* px = texel(*t, x, y);
                const uint8_t* shown = texel(back, x * W / w, y * H / h);
                ASSERT_NEAR(px[0], shown[2], 1) << w << " " << x << "," << y;
                ASSERT_NEAR(px[1], shown[1], 1) << w << " " << x << "," << y;
                ASSERT_NEAR(px[2], shown[0], 1) << w << " " << x << "," << y;
                ASSERT_NEAR(px[3], shown[3], 1) << w << " " << x << "," << y;
            }
    }
    // Without a back buffer nothing is drawn.
    composed();
    chain->present(DisplayFlags{}, noGizmos, nullptr, nullptr);
    // It is left for the read-back's copy.
    EXPECT_EQ(chain->texFinalResult.state, ResourceStates::PixelShaderResource);
}

TEST_F(PostProcessPresent, AVideoTargetOfTheUpscaledSizeIsDrawnFirstAndTheNarrowerBackBufferFromIt) {
    chain->setDisplaySize(2 * W, 2 * H);
    ASSERT_TRUE(chain->texFinalUpscaled);
    composed();
    softgpu::Ref<softgpu::Resource> back = target(W, H, 0), video = target(2 * W, 2 * H, 0);
    chain->present(DisplayFlags{}, noGizmos, back, video);
    direct->execute();
    direct->waitIdle();
    // The full-size frame was drawn first, at the video's size.
    ASSERT_TRUE(chain->videoFrame);
    EXPECT_EQ(chain->videoFrame.width, 2 * W);
    EXPECT_EQ(chain->videoFrame.height, 2 * H);
    const uint8_t* expected =
        chain->texFinalResult.resource->hostData() + chain->texFinalResult.resource->layout(0).offset;
    ASSERT_NE(expected[0], expected[2]) << "a frame whose red and blue differ";
    for (uint32_t y = 0; y < 2 * H; ++y)
        for (uint32_t x = 0; x < 2 * W; ++x) {
            const uint8_t* px = texel(video, x, y);
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(px[c], expected[2 - c], 1) << x << "," << y;
            if (x < W && y < H) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(texel(back, x, y)[c], expected[c], 1) << x << "," << y;
                }
            }
        }
    // A back buffer as wide as the video is primary again: no frame of our own is drawn.
    chain->videoFrame = TrackedResource{};
    composed();
    back = target(2 * W, 2 * H, 0);
    chain->present(DisplayFlags{}, noGizmos, back, video);
    EXPECT_FALSE(chain->videoFrame);
}

TEST_F(PostProcessPresent, ALargerDisplayIsUpscaledFirstUnlessTheOutputIsNarrow) {
    // 16 pixels wide: never upscaled, and no upscaled texture is needed for it to draw.
    chain->setDisplaySize(32, 16);
    EXPECT_TRUE(chain->texFinalUpscaled);
    composed();
    softgpu::Ref<softgpu::Resource> back = target(32, 16, 0);
    chain->present(DisplayFlags{}, noGizmos, back, nullptr);
    direct->execute();
    direct->waitIdle();
    EXPECT_GT(texel(back, 31, 15)[0], 100);

    // 72 wide on a display twice as large: through the scaler.
    PostProcessConfig config = sized(72, 8);
    ASSERT_TRUE(configure(config));
    chain->setDisplaySize(144, 16);
    ASSERT_TRUE(chain->texFinalUpscaled);
    EXPECT_EQ(chain->texFinalUpscaled.width, 144u);
    // Inputs unbound (read as zeros): a black frame, drawn through the scaler.
    composed();
    back = target(144, 16, 9);
    chain->present(DisplayFlags{}, noGizmos, back, nullptr);
    const std::vector<RecordedCommand> dispatches = recordedOf(*helper->list(), RecordedCommand::Dispatch);
    EXPECT_EQ(dispatches.size(), 1u);
    direct->execute();
    direct->waitIdle();
    EXPECT_EQ(texel(back, 100, 10)[0], 0);

    // HDR output: no upscaling at all.
    chain->hdrOutput = true;
    chain->setDisplaySize(144, 16);
    EXPECT_FALSE(chain->texFinalUpscaled);
}
