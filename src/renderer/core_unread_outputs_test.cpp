// Which outputs a frame of the path tracer writes: an offline still writes the beauty and
// what its elements and its denoiser read, the viewport every guide its passes read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "src/outputs/output_kinds.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"

using namespace nebx;

namespace {

constexpr int kNormalDepth = 0, kSurfaceId = 1, kVelocity = 2, kAlbedo = 3, kCheckerId = 8, kCheckerRgb = 10;
constexpr uint8_t kUntouched = 0xFF;  // no kernel writes all-ones words

struct WritesCase {
    const char* name;
    bool offline;
    int32_t denoiserMode;
    bool denoise;
    uint32_t elements;
    std::vector<int> written, unwritten;
    const char* scene = "../../samples/render_sample.tsscene";  // diffuse only, no see-through surface
};

void PrintTo(const WritesCase& c, std::ostream* os) { *os << c.name; }

class UnreadOutputsTest : public nebx::testing::KernelCoreTest,
                          public ::testing::WithParamInterface<WritesCase> {
protected:
    void load(const WritesCase& c) {
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(c.scene, -1, options, nullptr));
        ASSERT_TRUE(core->setDenoiserMode(c.denoiserMode, nullptr));
        RenderSettings settings;
        settings.width = 64;
        settings.height = 48;
        settings.offline = c.offline;
        settings.noDenoise = !c.denoise;
        settings.denoiserMode = c.denoiserMode;
        settings.elementFlags = c.elements;
        ASSERT_TRUE(core->setRenderSettings(settings));
        // As an offline job sets it: the denoised image in full, or none without denoising.
        if (c.offline)
            core->postProcessOptions()->denoiser_duration->setValue(Variant(c.denoise ? 1.0f : 0.0f));
    }
    // Every existing output of both parities back at the untouched value.
    void clearOutputs() {
        core->waitForDevices();
        for (int parity = 0; parity < 2; ++parity)
            for (int kind = 0; kind < kOutputKindCount; ++kind) {
                const auto& b = internals(core).outputResources().element(0, parity, kind);
                if (b && b->hostData()) std::memset(b->hostData(), kUntouched, b->dataSize());
            }
    }
    // The share of the last frame's output bytes that are no longer untouched.
    double writtenShare(int kind) {
        const int32_t written = 1 - internals(core).frameParity();
        const auto& buffer = internals(core).outputResources().element(0, written, kind);
        EXPECT_TRUE(buffer) << "kind " << kind << " does not exist";
        if (!buffer) return -1;
        const std::vector<uint8_t> bytes = readBack(buffer);
        size_t changed = 0;
        for (uint8_t b : bytes) changed += b != kUntouched;
        return bytes.empty() ? 0.0 : double(changed) / double(bytes.size());
    }
};

TEST_P(UnreadOutputsTest, AFrameWritesTheOutputsSomethingReadsAndLeavesTheRest) {
    const WritesCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(load(c));
    // The first frame after the settings configures the chain; the frame looked at is the next.
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    clearOutputs();
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    core->waitForDevices();
    EXPECT_GT(writtenShare(kBeautyOutput), 0.5);
    for (int kind : c.written) EXPECT_GT(writtenShare(kind), 0.25) << outputKindName(kind);
    for (int kind : c.unwritten) EXPECT_EQ(writtenShare(kind), 0.0) << outputKindName(kind);
}

// The built-in mode makes every guide and the checker layer exist, so that the still shows
// which of them are left alone.
INSTANTIATE_TEST_SUITE_P(
    Configurations, UnreadOutputsTest,
    ::testing::Values(
        WritesCase{"offline still, no elements, no denoiser",
                   true,
                   kDenoiserBuiltIn,
                   false,
                   0,
                   {},
                   {kNormalDepth, kSurfaceId, kVelocity, kAlbedo, kCheckerId, kCheckerRgb}},
        WritesCase{"offline still with the motion element",
                   true,
                   kDenoiserBuiltIn,
                   false,
                   0x4,
                   {kVelocity},
                   {kNormalDepth, kSurfaceId, kAlbedo, kCheckerId, kCheckerRgb}},
        WritesCase{"offline still with the Intel denoiser", true, kDenoiserIntel, true, 0, {kAlbedo}, {}},
        // The filter's guides; the checker layer's filter has no see-through surface to smooth.
        WritesCase{"offline still with the built-in denoiser",
                   true,
                   kDenoiserBuiltIn,
                   true,
                   0,
                   {kSurfaceId, kVelocity, kAlbedo},
                   {kCheckerId, kCheckerRgb}},
        WritesCase{"offline still with the built-in denoiser and a glass pane",
                   true,
                   kDenoiserBuiltIn,
                   true,
                   0,
                   {kSurfaceId, kVelocity, kAlbedo, kCheckerId, kCheckerRgb},
                   {},
                   "../../samples/glass_pane.tsscene"},
        WritesCase{"interactive viewport",
                   false,
                   kDenoiserBuiltIn,
                   true,
                   0,
                   {kSurfaceId, kVelocity, kAlbedo, kCheckerId, kCheckerRgb},
                   {}}),
    [](const ::testing::TestParamInfo<WritesCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) name += *p;
        return name;
    });

TEST(UnreadOutputKinds, OnlyAnOfflineFrameLeavesKindsUnread) {
    OutputReaders r;
    EXPECT_EQ(unreadOutputKinds(r), 0u);
    r.offline = true;
    const uint32_t still = unreadOutputKinds(r);
    EXPECT_EQ(still & (1u << kBeautyOutput), 0u);
    EXPECT_NE(still & (1u << kVelocity), 0u);
    r.motionBlur = true;
    EXPECT_EQ(unreadOutputKinds(r) & (1u << kVelocity | 1u << kNormalDepth), 0u);
    r.motionBlur = false;
    r.debugView = true;
    EXPECT_EQ(unreadOutputKinds(r), 0u);
}

// Behind the built-in filter every guide is read; the checker layer only when a surface may
// be see-through, or a motion reader would find motion that a see-through pixel left in it.
TEST(UnreadOutputKinds, TheBuiltInFilterReadsTheCheckerLayerOnlyWhereSomethingUsesIt) {
    constexpr uint32_t kCheckerLayer = 0x1Fu << 7;
    struct Case {
        bool seeThrough, temporalAa, motionBlur, motionWritten, layerRead;
    };
    for (const Case& k : {Case{false, false, false, true, false}, Case{true, false, false, false, true},
                          Case{false, true, false, true, true}, Case{false, false, true, true, true},
                          Case{false, true, true, false, false}}) {
        OutputReaders r;
        r.offline = true;
        r.builtInFilter = true;
        r.seeThrough = k.seeThrough;
        r.temporalAa = k.temporalAa;
        r.motionBlur = k.motionBlur;
        r.checkerMotionWritten = k.motionWritten;
        const uint32_t unread = unreadOutputKinds(r);
        const std::string what = std::to_string(k.seeThrough) + std::to_string(k.temporalAa) +
                                 std::to_string(k.motionBlur) + std::to_string(k.motionWritten);
        EXPECT_EQ(unread & ~kCheckerLayer, 0u) << what;
        EXPECT_EQ(unread & kCheckerLayer, k.layerRead ? 0u : kCheckerLayer) << what;
    }
}

}  // namespace
