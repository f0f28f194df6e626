#include "src/passes/svgf_filter.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/softgpu/recorded_commands_test.h"
#include "src/passes/helper_drawing_test.h"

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
    // The targets of each pass drawn and the copies in between, in order: one entry per
    // SetRenderTargets (its first target) or copy (its destination, marked).
    struct Step {
        bool copy;
        const Resource* target;
        const Resource* source;
        uint32_t targets;
    };
    std::vector<Step> steps() {
        std::vector<Step> out;
        for (const RecordedCommand& c : recordedCommands(*helper->list())) {
            if (c.kind == RecordedCommand::RenderTargets)
                out.push_back({false, c.resources.empty() ? nullptr : c.resources[0], nullptr, c.count});
            if (c.kind == RecordedCommand::Copy) out.push_back({true, c.resources[0], c.resources[1], 0});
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
        // Temporal pass into parity 1's histories (three targets), then the wavelet passes.
        ASSERT_GE(s.size(), 1u) << k.iterations;
        EXPECT_FALSE(s[0].copy);
        EXPECT_EQ(s[0].targets, 3u);
        EXPECT_EQ(s[0].target, filter->colorHistory[1].resource.get());
        size_t at = 1;
        for (int32_t i = 0; i < passes; ++i) {
            ASSERT_LT(at, s.size()) << k.iterations << " " << i;
            EXPECT_FALSE(s[at].copy) << i;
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
