#include "src/passes/svgf_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/recorded_commands_test.h"
#include "src/passes/glowing_disc_test.h"
#include "src/passes/helper_drawing_test.h"
#include "src/passes/pixel_kernels_test.h"

using namespace nebx;
using softgpu::Resource;
using softgpu::testing::RecordedCommand;
using softgpu::testing::recordedCommands;

class SvgfFilterTest : public nebx::testing::HelperDrawingTest {
protected:
    void SetUp() override {
        HelperDrawingTest::SetUp();
        filter = std::make_unique<SvgfFilter>();
        filter->setUp(helper.get(), 0, "rgbDenoiser");
        int32_t slots = 20;
        ASSERT_TRUE(filter->createResources(false, 8, 4, slots));
        EXPECT_EQ(slots, 28);
        finish();
    }
    void TearDown() override {
        finish();
        filter.reset();
        HelperDrawingTest::TearDown();
    }
    // The targets of each pass drawn, the dispatches and the copies in between, in order: one
    // entry per SetRenderTargets (its first target), dispatch (marked) or copy (its
    // destination, marked).
    struct Step {
        bool copy;
        const Resource* target;
        const Resource* source;
        uint32_t targets;
        bool dispatch = false;
    };
    std::vector<Step> steps() {
        std::vector<Step> out;
        for (const RecordedCommand& c : recordedCommands(*helper->list())) {
            if (c.kind == RecordedCommand::RenderTargets)
                out.push_back({false, c.resources.empty() ? nullptr : c.resources[0], nullptr, c.count});
            if (c.kind == RecordedCommand::Copy) out.push_back({true, c.resources[0], c.resources[1], 0});
            if (c.kind == RecordedCommand::Dispatch) out.push_back({false, nullptr, nullptr, 0, true});
        }
        return out;
    }
    void run(int32_t c) {
        TrackedResource albedo = TrackedResource::placeholder(8, 4, 8);
        TrackedResource reflected = TrackedResource::placeholder(8, 4, 8);
        TrackedResource additional = TrackedResource::placeholder(8, 4, 16);
        filter->run(c, 1 - c, albedo, reflected, additional, 3, 0);
    }
    const Resource* var(int i) { return filter->colorVar[i].resource.get(); }

    std::unique_ptr<SvgfFilter> filter;
};

TEST_F(SvgfFilterTest, ResourcesHaveTheFiltersNamesFormatsAndSlots) {
    EXPECT_EQ(filter->colorHistory[1].resource->name(), "rgbDenoiser_texColorHistory[1]");
    EXPECT_EQ(filter->normDepthPrev.resource->name(), "rgbDenoiser_texNormDepthPrev");
    EXPECT_EQ(filter->normDepthPrev.resource->getDesc().width, 8u * 4u * 8u);
    EXPECT_EQ(filter->svgfIDPrev.resource->getDesc().width, 8u * 4u * 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(filter->filterIds[i].resource->name(),
                  "rgbDenoiser_texFilterIds[" + std::to_string(i) + "]");
        EXPECT_EQ(filter->filterIds[i].resource->getDesc().width, 8u * 4u * 4u);
    }
    EXPECT_EQ(filter->momentsHistory[0].format, softgpu::Format::R16G16Float);
    EXPECT_EQ(filter->historyCounter[0].format, softgpu::Format::R16Float);
    EXPECT_EQ(filter->colorVar[0].format, softgpu::Format::R16G16B16A16Float);
    const TrackedResource* order[8] = {&filter->colorHistory[0],   &filter->colorHistory[1],
                                       &filter->momentsHistory[0], &filter->momentsHistory[1],
                                       &filter->historyCounter[0], &filter->historyCounter[1],
                                       &filter->colorVar[0],       &filter->colorVar[1]};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(order[i]->viewSlot, 20 + i) << i;

    // With skip: records of the size without memory, and no slots.
    int32_t slots = 3;
    ASSERT_TRUE(filter->createResources(true, 6, 2, slots));
    EXPECT_EQ(slots, 3);
    EXPECT_FALSE(filter->colorHistory[0]);
    EXPECT_FALSE(filter->normDepthPrev);
    EXPECT_EQ(filter->normDepthPrev.width, 6u);
    EXPECT_EQ(filter->svgfIDPrev.depth, 4u);
    EXPECT_FALSE(filter->filterIds[1]);
    EXPECT_EQ(filter->filterIds[1].depth, 4u);
}

TEST_F(SvgfFilterTest, WaveletIterationsPingPongAndTheOnceFilteredColourBecomesTheHistory) {
    struct Case {
        int32_t iterations;
        int32_t spatial;
        int32_t finalVariance;
    } cases[] = {{5, 1, 1}, {4, 1, 0}, {1, 1, 1}, {5, 0, 1}};
    for (const Case& k : cases) {
        filter->iterations = k.iterations;
        filter->spatialOn = k.spatial;
        direct->execute();
        direct->waitIdle();
        run(1);
        const std::vector<Step> s = steps();
        const int32_t passes = k.spatial ? k.iterations : 1;
        // This frame's words, the temporal pass into parity 1's histories (three targets), then
        // the wavelet passes.
        ASSERT_GE(s.size(), 2u) << k.iterations;
        EXPECT_TRUE(s[0].dispatch);
        EXPECT_FALSE(s[1].copy);
        EXPECT_EQ(s[1].targets, 3u);
        EXPECT_EQ(s[1].target, filter->colorHistory[1].resource.get());
        size_t at = 2;
        for (int32_t i = 0; i < passes; ++i) {
            ASSERT_LT(at, s.size()) << k.iterations << " " << i;
            EXPECT_FALSE(s[at].copy || s[at].dispatch) << i;
            EXPECT_EQ(s[at].target, var(i & 1 ? 0 : 1)) << k.iterations << " iteration " << i;
            ++at;
            if (i == 0 && k.spatial) {
                ASSERT_LT(at, s.size());
                EXPECT_TRUE(s[at].copy);
                EXPECT_EQ(s[at].target, filter->colorHistory[1].resource.get());
                EXPECT_EQ(s[at].source, var(1));
                ++at;
            }
        }
        EXPECT_EQ(at, s.size()) << k.iterations << " spatial " << k.spatial;
        EXPECT_EQ(&filter->finalVariance(), &filter->colorVar[k.finalVariance]) << k.iterations;
    }
}

TEST_F(SvgfFilterTest, ClearingAHistoryClearsItsFourTargetsToZero) {
    filter->clearHistory(0);
    filter->clearHistory(2);  // not a parity: nothing
    std::vector<const Resource*> cleared;
    for (const RecordedCommand& c : recordedCommands(*helper->list()))
        if (c.kind == RecordedCommand::Clear) {
            cleared.push_back(c.resources[0]);
            for (uint32_t v : c.values) EXPECT_EQ(v, 0u);
        }
    const std::vector<const Resource*> expected = {
        filter->colorHistory[0].resource.get(), filter->momentsHistory[0].resource.get(),
        filter->historyCounter[0].resource.get(), filter->colorVar[0].resource.get()};
    EXPECT_EQ(cleared, expected);
}

// The filter's own passes over frames of a glowing disc before a plain sky (GlowingDisc), as the
// viewport runs them.
class SvgfFilterFrames : public nebx::testing::PixelKernelTest {
protected:
    using GlowingDisc = nebx::testing::GlowingDisc;
    static constexpr uint32_t W = GlowingDisc::kWidth, H = GlowingDisc::kHeight, N = W * H;

    void SetUp() override {
        PixelKernelTest::SetUp();
        filter = std::make_unique<SvgfFilter>();
        filter->setUp(helper.get(), 0, "rgbDenoiser");
        filter->iterations = 5;
        int32_t slots = 0;
        ASSERT_TRUE(filter->createResources(false, int32_t(W), int32_t(H), slots));
        additional = buffer(W, H, std::vector<softgpu::float4>(N, {0, 0, 0, 0}));
    }
    void TearDown() override {
        direct->execute();
        direct->waitIdle();
        filter.reset();
        PixelKernelTest::TearDown();
    }
    // One frame of the disc: its inputs (the disc's pixels moved by `motion` since the last
    // frame, the sky's not), the filter's passes into parity frame % 2 at `samples` samples,
    // then what the chain keeps for the next frame's temporal pass.
    void filterFrame(const GlowingDisc& disc, kxmath::float2 motion, int32_t samples, int32_t frame) {
        std::vector<kxmath::float2> velocity(N, {0, 0});
        for (uint32_t p = 0; p < N; ++p)
            if (disc.ids[p] == 1) velocity[p] = motion;
        filter->velocity = *buffer(W, H, velocity);
        filter->colour = *buffer(W, H, disc.colour);
        filter->normDepth = *buffer(W, H, disc.normDepth);
        filter->svgfID = *buffer(W, H, disc.ids);
        TrackedResource& albedo = *buffer(W, H, disc.albedo);
        filter->run(frame % 2, 1 - frame % 2, albedo, albedo, *additional, samples, frame);
        helper->copyTexture(filter->normDepth, filter->normDepthPrev);
        helper->copyTexture(filter->svgfID, filter->svgfIDPrev);
        direct->execute();
        direct->waitIdle();
        helper->startFrameViews();
    }
    std::vector<softgpu::float4> filtered() {
        std::vector<softgpu::float4> out(N);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                out[y * W + x] = nebx::testing::texel(filter->finalVariance(), x, y);
        return out;
    }

    std::unique_ptr<SvgfFilter> filter;
    TrackedResource* additional = nullptr;
};

// Once the view has settled (from 20 samples on the temporal pass takes the frame's colour as
// it is), the silhouette shows no dark dots, and the sky and the disc keep their colours.
TEST_F(SvgfFilterFrames, AGlowingSilhouetteComesOutWithoutDarkDots) {
    const GlowingDisc disc;
    for (int32_t frame = 0; frame < 30; ++frame) filterFrame(disc, {0, 0}, frame + 1, frame);
    const std::vector<softgpu::float4> out = filtered();
    EXPECT_EQ(nebx::testing::darkDots(out), 0);
    const uint32_t sky = 1 * W + 1, middle = 20 * W + 19;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[sky][k], GlowingDisc::kSky[k], 0.01f) << k;
        EXPECT_NEAR(out[middle][k], GlowingDisc::kGlow[k], 0.02f) << k;
    }
}

// While the view orbits the disc (it slides a fraction of a pixel a frame, each frame a
// restart at one sample) and over the first samples after it stops, the temporal pass blends
// each frame with its history's 3 x 3 neighbourhood. A history of colour over the sky's share
// at the rim, taken into a pixel whose light was not divided (the disc's own, which has no
// albedo), or the other way round, came out as bright and dark speckles round the rim.
TEST_F(SvgfFilterFrames, AGlowingRimShowsNoSpecklesWhileTheViewMovesAndJustAfter) {
    const kxmath::float2 step = {0.37f, 0.23f};
    int specks = 0, frame = 0;
    for (; frame < 12; ++frame) {
        const GlowingDisc disc(step.x * float(frame), step.y * float(frame), 1, uint32_t(frame));
        filterFrame(disc, frame ? step : kxmath::float2{0, 0}, 1, frame);
        if (frame)
            specks += nebx::testing::speckles(disc, filtered(), "moving, frame " + std::to_string(frame));
    }
    for (int32_t samples = 1; samples <= 12; ++samples, ++frame) {
        const GlowingDisc still(step.x * 11, step.y * 11, samples, 100);
        filterFrame(still, {0, 0}, samples, frame);
        specks +=
            nebx::testing::speckles(still, filtered(), "still, " + std::to_string(samples) + " samples");
    }
    EXPECT_EQ(specks, 0);
}
