/*
 * Puts known pixels into the core's final image, its history ring and its output buffers, then
 * checks what the copy, grab and save calls return, down to files read back with command line
 * tools. A test calls build() first, because the upload helpers need the device it sets, then
 * uploads, runs the core and compares. A parity selects the ring entry or buffer set used, so the
 * index a test uploads to decides what the core reads. The frame tests in the derived fixture
 * render first, since they check how the parity and the shown image change from frame to frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/async_task_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/image_tool_test.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/passes/post_process.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/numeric_conversions.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_test_support.h"

using namespace nebx;
using softgpu::ResourceStates;

namespace {

// Gives the raw 16 bits, so tests compare halves bit for bit. Where a float is expected, the value
// goes through this and back, to carry the same rounding as the stored pixel.
uint16_t half(float v) { return softgpu::floatToHalfBits(v); }

using nebx::testing::runTool;
using nebx::testing::scratchFile;
using nebx::testing::toolStats;

// One pixel's values as oiiotool reads them.
std::vector<float> pixelOf(const std::string& file, int x, int y) {
    // The cut leaves an image of a single pixel, so the minimum of each channel over that image is
    // the pixel's own value. The result holds one float per channel of the file, and callers check
    // its size before indexing.
    return toolStats(runTool("oiiotool '" + file + "' --cut 1x1+" + std::to_string(x) + "+" +
                             std::to_string(y) + " --printstats"),
                     "Stats Min:");
}

// The core here is 70 by 5, so 350 pixels. The helpers write straight into the core's resources,
// each expected in the state named at the helper, and give it back in that state so the core's own
// calls find it as they left it.
class ResolveTest : public nebx::testing::CoreTest {
protected:
    // 70 pixels of 4 bytes: rows of 280 bytes, not a multiple of 256.
    ResolveTest() : nebx::testing::CoreTest(70, 5) {}
    void TearDown() override {
        // The fault is set through a free function and not on the fixture, so it would outlast a
        // test that stopped early at a failed assertion. It is cleared before the base class tears
        // the core down.
        setReadbackFaultForTesting(ReadbackFault::kNone);
        CoreTest::TearDown();
    }
    // Needed before the other helpers: it creates the core, checks that the post-processing and
    // the outputs exist, and only then sets main. The assertions return from this function alone,
    // not from the test that called it.
    void build(int devices = 1) {
        buildCore(devices);
        ASSERT_TRUE(core && internals(core).postProcess());
        ASSERT_TRUE(core->hasOutputResources());
        main = core->devices()[0];
    }
    size_t pixels() const { return size_t(coreWidth) * size_t(coreHeight); }
    // Asks for an output a pixel wider and taller than twice the render's size: its size.
    void requestOddLargerOutput(int32_t& ow, int32_t& oh) {
        // For 70 by 5 this gives 141 by 11. The odd sizes matter: the scale is slightly more than
        // two, so code that assumes an exact factor of two picks other pixels or misses the last
        // column and row.
        ow = 2 * coreWidth + 1;
        oh = 2 * coreHeight + 1;
        internals(core).requestedWidth() = ow;
        internals(core).requestedHeight() = oh;
        ASSERT_TRUE(internals(core).ensurePostProcess(ow, oh));
        ASSERT_EQ(internals(core).postProcess()->outputWidth, ow);
    }

    // Writes rows of rowBytes into a texture kept in the pixel-shader state.
    void uploadTexture(const softgpu::Ref<softgpu::Resource>& texture, const void* data, uint32_t rowBytes) {
        // Rounds the row up to the 256 byte multiple that texture copies from a buffer require. A
        // row of 280 bytes gets a pitch of (280 + 255) / 256 * 256 = 512, and a half float row of
        // 560 bytes gets 768.
        const uint32_t pitch = (rowBytes + 255) / 256 * 256;
        const uint32_t rows = texture->getDesc().height;
        softgpu::Ref<softgpu::Resource> upload =
            createBuffer(*main, uint64_t(pitch) * rows, softgpu::ResourceFlags::None,
                         ResourceStates::GenericRead, heapOf(*main, softgpu::HeapType::Upload));
        ASSERT_TRUE(upload);
        std::vector<uint8_t> staged(size_t(pitch) * rows);
        // The source rows are tightly packed while the staged rows start a pitch apart, so they
        // are copied one at a time. A single copy would shift each row after the first. The
        // padding stays zero from the vector's construction.
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(&staged[size_t(y) * pitch], static_cast<const uint8_t*>(data) + size_t(y) * rowBytes,
                        rowBytes);
        fillBuffer(upload, staged.data(), staged.size());
        softgpu::PlacedSubresourceFootprint f;
        f.footprint.format = texture->getDesc().format;
        f.footprint.width = uint32_t(texture->getDesc().width);
        f.footprint.height = rows;
        f.footprint.depth = 1;
        f.footprint.rowPitch = pitch;
        const auto to = softgpu::TextureCopyLocation::subresource(texture.get(), 0);
        const auto from = softgpu::TextureCopyLocation::footprint(upload.get(), f);
        CommandWrapper& w = *main->directWrapper;
        // The texture must be in the pixel-shader state on entry, as the transition names that as
        // its old state. The second transition puts it back, so the core's next use of it starts
        // from the state it expects.
        w.transition(texture, ResourceStates::PixelShaderResource, ResourceStates::CopyDest);
        w.list->copyTextureRegion(&to, 0, 0, 0, &from, nullptr);
        w.transition(texture, ResourceStates::CopyDest, ResourceStates::PixelShaderResource);
        w.execute();
        // The upload buffer is released when this function returns, so the copy has to be finished
        // by then. The wait also means that a test may read the texture through the core right
        // after the call.
        w.waitIdle();
    }
    // Writes bytes into an output buffer kept in the unordered-access state.
    void uploadBuffer(const softgpu::Ref<softgpu::Resource>& buffer, const void* data, uint64_t bytes) {
        // A null buffer stops the helper here with a failure, before it is used in a transition.
        // Unlike a texture copy, the copy below has no row pitch, so the bytes go over in one
        // piece without padding.
        ASSERT_TRUE(buffer);
        softgpu::Ref<softgpu::Resource> upload =
            createBuffer(*main, bytes, softgpu::ResourceFlags::None, ResourceStates::GenericRead,
                         heapOf(*main, softgpu::HeapType::Upload));
        ASSERT_TRUE(upload);
        fillBuffer(upload, data, bytes);
        CommandWrapper& w = *main->directWrapper;
        w.transition(buffer, ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
        w.list->copyBufferRegion(buffer.get(), 0, upload.get(), 0, bytes);
        w.transition(buffer, ResourceStates::CopyDest, ResourceStates::UnorderedAccess);
        w.execute();
        w.waitIdle();
    }
    // An 8-bit picture whose bytes name their pixel and component.
    std::vector<uint8_t> pattern() const {
        std::vector<uint8_t> p(pixels() * 4);
        for (size_t i = 0; i < pixels(); ++i)
            for (int k = 0; k < 4; ++k) p[i * 4 + k] = uint8_t(i * 3 + k * 50 + 1);
        return p;
    }
    // Half RGBA pixels, pixel i = (i / 100, 0.5, 0.25, alpha).
    std::vector<uint16_t> halfPattern(float alpha) const {
        std::vector<uint16_t> p(pixels() * 4);
        for (size_t i = 0; i < pixels(); ++i) {
            // The red value repeats after 100 pixels, and since a row is 70 pixels, neighbouring
            // rows still differ. Green and blue are exact in a half, while most hundredths are
            // rounded, so tests take red from these bits and not from the formula.
            p[i * 4] = half(float(i % 100) / 100.0f);
            p[i * 4 + 1] = half(0.5f);
            p[i * 4 + 2] = half(0.25f);
            p[i * 4 + 3] = half(alpha);
        }
        return p;
    }
    // The first index is the device and the second the set of outputs. Which set to write depends
    // on the caller: the alpha copied in the Intel modes is read from the set at frameParity(),
    // while the post-processing test feeds the other one.
    const softgpu::Ref<softgpu::Resource>& beauty(int parity) {
        return internals(core).outputResources().element(0, parity, kBeautyOutput);
    }

    // Borrowed from the core's device list and null until build() has run. With several devices it
    // is the first, the one the uploads go to.
    Device* main = nullptr;
};

TEST_F(ResolveTest, EightBitCopyPacksRowsSwapsAndSetsAlpha) {
    build();
    const std::vector<uint8_t> picture = pattern();
    // A row of this picture is 280 bytes, while rows in a read back buffer lie 512 bytes apart. A
    // copy that kept the padding would go wrong from the second row on, at pixel 70.
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    const struct {
        bool swap, keepAlpha;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& c : cases) {
        // Numbers the cases 0 to 3 in a failure message: swap counts 2 and keepAlpha counts 1.
        SCOPED_TRACE(c.swap * 2 + c.keepAlpha);
        // The fill makes a byte that was never written stand out from nearly all expected values.
        std::vector<uint8_t> out(pixels() * 4, 0xEE);
        ASSERT_TRUE(core->copyBeauty(out.data(), false, c.swap, c.keepAlpha));
        for (size_t i = 0; i < pixels(); ++i) {
            const uint8_t* p = &picture[i * 4];
            const uint8_t* o = &out[i * 4];
            // With the swap, pixel 1 (4, 54, 104, 154) comes out as 104, 54, 4. Green stays where
            // it is, and the alpha is 154 when kept and 255 otherwise, whichever order the colours
            // have.
            ASSERT_EQ(o[0], c.swap ? p[2] : p[0]) << i;
            ASSERT_EQ(o[1], p[1]) << i;
            ASSERT_EQ(o[2], c.swap ? p[0] : p[2]) << i;
            ASSERT_EQ(o[3], c.keepAlpha ? p[3] : 255) << i;
        }
    }
}

TEST_F(ResolveTest, HdrCopyTakesTheLastWrittenRingEntryAndIgnoresTheSwap) {
    build();
    // The two entries differ only in their alpha, 0.75 against 0.125, so the comparison of whole
    // images tells which entry was read and also that the alpha is passed on.
    const std::vector<uint16_t> a = halfPattern(0.75f), b = halfPattern(0.125f);
    uploadTexture(internals(core).postProcess()->texTAAOutput[0].resource, a.data(), uint32_t(coreWidth) * 8);
    uploadTexture(internals(core).postProcess()->texTAAOutput[1].resource, b.data(), uint32_t(coreWidth) * 8);
    for (int32_t index = 0; index < 2; ++index) {
        // The parity names the entry the next frame writes.
        internals(core).postProcess()->parity = index;
        std::vector<uint16_t> out(pixels() * 4);
        // The swap is asked for and keepAlpha is not, yet the result must equal the upload bit for
        // bit: with hdr, neither the channel order nor the alpha is altered. With parity 0 the
        // last written entry is 1, so b is expected.
        ASSERT_TRUE(core->copyBeauty(out.data(), true, true, false));
        EXPECT_EQ(out, index == 0 ? b : a) << index;
    }
}

TEST_F(ResolveTest, HdrCopyTakesTheLastWrittenEntryWithSeveralDevices) {
    build(2);
    const std::vector<uint16_t> a = halfPattern(0.75f), b = halfPattern(0.125f);
    uploadTexture(internals(core).postProcess()->texTAAOutput[0].resource, a.data(), uint32_t(coreWidth) * 8);
    uploadTexture(internals(core).postProcess()->texTAAOutput[1].resource, b.data(), uint32_t(coreWidth) * 8);
    // The same rule as on one device: parity 0 means that entry 1 was written last. Several
    // devices must not change which ring entry counts as the latest.
    internals(core).postProcess()->parity = 0;
    std::vector<uint16_t> out(pixels() * 4);
    ASSERT_TRUE(core->copyBeauty(out.data(), true, false, false));
    EXPECT_EQ(out, b);
}

TEST_F(ResolveTest, HalfFinalResultIsEncodedIntoBytes) {
    build();
    core->setHdrOutput(true);
    // The upload below has 8 bytes a pixel, so the texture must already have the half format.
    // Without this check a refused switch would show up as wrong pixels instead.
    ASSERT_EQ(internals(core).postProcess()->texFinalResult.resource->getDesc().format,
              softgpu::Format::R16G16B16A16Float);
    const std::vector<uint16_t> picture = halfPattern(0.5f);
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 8);
    for (bool keepAlpha : {false, true}) {
        std::vector<uint8_t> out(pixels() * 4);
        ASSERT_TRUE(core->copyBeauty(out.data(), false, true, keepAlpha));
        for (size_t i = 0; i < pixels(); i += 7) {
            // Red comes from the stored half and not from i / 100, so the rounding to 16 bits is
            // part of the expectation. The colours are encoded as sRGB before they become bytes,
            // the alpha is not.
            float rgb[3] = {halfToFloat(picture[i * 4]), 0.5f, 0.25f};
            linearToSRGB(rgb);
            auto byte = [](float v) {
                // Scales by 256 and rounds down, with 255 as the limit: 0.5 gives 128, the alpha
                // expected below, and 1.0 gives 256, cut to 255. Scaling by 255 and rounding down
                // would give 127 for 0.5.
                return uint8_t(std::floor(std::min(std::max(v * 256.0f, 0.0f), 255.0f)));
            };
            EXPECT_EQ(out[i * 4 + 2], byte(rgb[0])) << i;  // swapped: blue first
            EXPECT_EQ(out[i * 4 + 1], byte(rgb[1])) << i;
            EXPECT_EQ(out[i * 4 + 0], byte(rgb[2])) << i;
            EXPECT_EQ(out[i * 4 + 3], keepAlpha ? 128 : 255) << i;
        }
    }
}

// A switch that post-processing refused leaves the core's flag with the format shown: no later
// configuration switches the output behind the caller, who was told; asked again once the
// memory is there, it switches.
TEST_F(ResolveTest, ARefusedHdrOutputIsNotSwitchedOnByALaterConfiguration) {
    build();
    PostProcess* pp = internals(core).postProcess();
    const auto local = softgpu::MemorySegmentGroup::Local;
    const uint64_t budget = main->adapter->budget(local);
    softgpu::VideoMemoryInfo info;
    ASSERT_EQ(main->adapter->queryVideoMemoryInfo(0, local, info), softgpu::kOk);
    // Makes the budget equal to what is already in use, so that there is no room for the larger
    // half format texture. The old budget is restored right after the attempt, so later
    // allocations are not affected.
    main->adapter->setBudget(local, info.currentUsage);
    (void)core->setHdrOutput(true);
    main->adapter->setBudget(local, budget);
    EXPECT_FALSE(pp->hdrOutput);
    int32_t ow = 0, oh = 0;
    // A new output size makes the post-processing configure itself again, now with memory
    // available. If the core had kept the refused request, this is where the format would change.
    requestOddLargerOutput(ow, oh);
    EXPECT_FALSE(pp->hdrOutput);
    EXPECT_EQ(pp->texFinalResult.resource->getDesc().format, softgpu::Format::R8G8B8A8Unorm);

    (void)core->setHdrOutput(true);
    EXPECT_TRUE(pp->hdrOutput);
    EXPECT_EQ(pp->texFinalResult.resource->getDesc().format, softgpu::Format::R16G16B16A16Float);
}

TEST_F(ResolveTest, IntelDenoiserModesTakeAlphaFromTheBeautyOutput) {
    build();
    const std::vector<uint8_t> picture = pattern();
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    const std::vector<uint16_t> raw = halfPattern(0.25f);
    // The beauty has alpha 0.25 throughout, while the picture's alpha bytes vary from pixel to
    // pixel, so the source of the copied alpha is plain to see.
    uploadBuffer(beauty(internals(core).frameParity()), raw.data(), raw.size() * 2);
    internals(core).postProcess()->mode = kDenoiserIntel;
    std::vector<uint8_t> out(pixels() * 4);
    ASSERT_TRUE(core->copyBeauty(out.data(), false, false, true));
    for (size_t i = 0; i < pixels(); ++i) {
        ASSERT_EQ(out[i * 4], picture[i * 4]);
        // The alpha is scaled by 255.999 and cut: 0.25 gives 63.99975, so 63. Rounding to nearest
        // would give 64.
        ASSERT_EQ(out[i * 4 + 3], int(0.25f * 255.999f)) << i;
    }
    // Without keepAlpha the fix-up does not apply.
    ASSERT_TRUE(core->copyBeauty(out.data(), false, false, false));
    EXPECT_EQ(out[3], 255);
    // With hdr the alpha half is copied.
    const std::vector<uint16_t> ring = halfPattern(1.0f);
    // The ring has alpha 1 and the beauty 0.25. The colour must come from the ring and the alpha
    // from the beauty, here even without keepAlpha, which has no effect with hdr.
    uploadTexture(internals(core).postProcess()->latestOutput().resource, ring.data(),
                  uint32_t(coreWidth) * 8);
    internals(core).postProcess()->mode = kDenoiserBuiltInThenIntel;
    std::vector<uint16_t> hdr(pixels() * 4);
    ASSERT_TRUE(core->copyBeauty(hdr.data(), true, false, false));
    EXPECT_EQ(hdr[0], ring[0]);
    EXPECT_EQ(hdr[3], half(0.25f));
}

// Drives the post-processing by hand, in the order a frame needs: inputs, settings, process,
// composite, present, endFrame, releaseInputs. Afterwards the linear image is read from the ring
// and the displayed one from the final result.
TEST_F(ResolveTest, PostProcessingKeepsTheMeanLinearAndExposesTheFinalResult) {
    build();
    const std::vector<uint16_t> raw = halfPattern(1.0f);
    const int32_t written = 1 - internals(core).frameParity();  // one device: the set the frame wrote
    uploadBuffer(beauty(written), raw.data(), raw.size() * 2);
    PostProcess& pp = *internals(core).postProcess();
    // The elements lie in one array, one set of kOutputKindCount after the other, so this is the
    // address of the first element of the written set.
    pp.setInputs(&internals(core).outputResources().outputElements[written * kOutputKindCount], nullptr);
    PostProcessParams settings = internals(core).postProcessParams();
    // Bloom would spread light between neighbouring pixels, and then no pixel could be checked on
    // its own.
    settings.bloomOn = 0;
    const float noDenoising = 1.0f;
    // Copies the four bytes of the float as they are. An assignment could convert the value if the
    // field has another type.
    std::memcpy(&settings.reserved1, &noDenoising, 4);
    pp.setSettings(settings);
    const int32_t before = pp.parity;
    pp.process(1, true, 0.0f);
    CompositeFrame frame;
    frame.applyExposure = 1;
    frame.exposure = 1.0f;  // one stop: twice the value
    // The composite runs before endFrame, while the parity still names the entry this frame worked
    // on. By the end of the sequence the parity has flipped, and the hdr copy below then takes
    // this entry as the last written.
    pp.composite(pp.parity, frame);
    TrackedResource noGizmos;
    pp.present(DisplayFlags{}, noGizmos, nullptr, nullptr);
    pp.endFrame(1);
    pp.releaseInputs();
    EXPECT_EQ(pp.parity, before ^ 1);
    std::vector<uint16_t> hdr(pixels() * 4);
    ASSERT_TRUE(core->copyBeauty(hdr.data(), true, false, false));
    std::vector<uint8_t> ldr(pixels() * 4);
    ASSERT_TRUE(core->copyBeauty(ldr.data(), false, false, true));
    for (size_t i = 0; i < pixels(); i += 5) {
        // The linear image is the mean as it is; the composite exposes and encodes it.
        EXPECT_EQ(hdr[i * 4], raw[i * 4]) << i;
        EXPECT_FLOAT_EQ(halfToFloat(hdr[i * 4 + 1]), 0.5f);
        // One stop doubles the values: red is cut at 1, green 0.5 becomes 1 and so byte 255, and
        // blue 0.25 becomes 0.5, which sRGB encodes to about 0.735 or 187.5 of 255. The tolerance
        // of 1.5 leaves room for the way the composite rounds to bytes.
        float rgb[3] = {std::min(2.0f * halfToFloat(raw[i * 4]), 1.0f), 1.0f, 0.5f};
        linearToSRGB(rgb);
        EXPECT_NEAR(ldr[i * 4], rgb[0] * 255.0f, 1.5f) << i;
        EXPECT_EQ(ldr[i * 4 + 1], 255);
        EXPECT_NEAR(ldr[i * 4 + 2], rgb[2] * 255.0f, 1.5f);
    }
}

TEST_F(ResolveTest, FailedReadBackStopsTheCopyZeroesAndReportsFailure) {
    build();
    const std::vector<uint8_t> picture = pattern();
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    // Two ways to fail: no read back buffer can be had, or it exists but cannot be mapped. Each
    // public way of getting pixels out must report both as a failure.
    for (ReadbackFault fault : {ReadbackFault::kNoBuffer, ReadbackFault::kMapFails}) {
        SCOPED_TRACE(int(fault));
        setReadbackFaultForTesting(fault);
        std::vector<uint8_t> out(pixels() * 4, 0xAB);
        EXPECT_FALSE(core->copyBeauty(out.data(), false, false, true));
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
        // The copy before has zeroed the buffer, so it is filled again. Otherwise the zeroes found
        // after the grab would prove nothing about the grab.
        std::fill(out.begin(), out.end(), 0xAB);
        EXPECT_FALSE(core->grabFrame(out.data(), false, ImageSaveOptions{}));
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
        std::vector<uint16_t> element(pixels() * 4, 0x1234);
        // The reader is given its buffer by the caller. For the map failure it needs a real one to
        // get as far as the mapping, with 16 bytes a pixel, while for the other fault a null
        // buffer is the failure itself.
        const softgpu::Ref<softgpu::Resource> buffer =
            fault == ReadbackFault::kMapFails ? createReadbackBuffer(*main, pixels() * 16) : nullptr;
        EXPECT_FALSE(internals(core).outputReadback().read(element.data(), buffer, kBeautyOutput));
        EXPECT_EQ(element, std::vector<uint16_t>(element.size(), 0));
        OutputRegionData data;
        EXPECT_FALSE(core->saveRawOutputElements(data, true, false));
        EXPECT_FALSE(core->saveImage(scratchFile("failed.png").c_str(), ImageSaveOptions{}));
    }
    setReadbackFaultForTesting(ReadbackFault::kNone);
    std::vector<uint8_t> out(pixels() * 4);
    // With the fault gone the same core must grab again, so a failed read back leaves nothing
    // behind that blocks the next one.
    EXPECT_TRUE(core->grabFrame(out.data(), false, ImageSaveOptions{}));
}

TEST_F(ResolveTest, NoOutputsOrABrokenSceneGrabNothing) {
    build();
    std::vector<uint8_t> out(pixels() * 4, 0xAB);
    // A broken scene is refused before the destination is touched, so the bytes keep their fill of
    // 0xAB. This differs from a failed read back, which zeroes them. A caller must look at the
    // result and not at the pixels.
    internals(*core->scene()).brokenState() = 1;
    EXPECT_FALSE(core->grabFrame(out.data(), false, ImageSaveOptions{}));
    OutputRegionData data;
    EXPECT_FALSE(core->saveRawOutputElements(data, false, true));
    EXPECT_EQ(data.getNumChannels(), 0);
    // Set back so that the core is torn down with the scene in its usual state.
    internals(*core->scene()).brokenState() = 0;
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xAB));
}

TEST_F(ResolveTest, ElementChannelsFromTheirKinds) {
    build();
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    settings.elementFlags = kElementZ | 0x1 | kElementSelfIllumination | kElementBackground | kElementRawRGBA;
    ASSERT_TRUE(core->setRenderSettings(settings));
    // Read after setRenderSettings, as are the elements below, so that the uploads go to the
    // outputs that belong to the new settings.
    const int32_t parity = internals(core).frameParity();
    // Normal & Depth: normal (0.5, -0.5, 1) and depth 3 + i in halves, then the plane of float
    // depths, 70,000.25 + i: past a half's range and finer than its steps there.
    std::vector<uint16_t> normals(pixels() * 6);
    for (size_t i = 0; i < pixels(); ++i) {
        normals[i * 4] = half(0.5f), normals[i * 4 + 1] = half(-0.5f), normals[i * 4 + 2] = half(1.0f);
        // A different depth from the one in the float plane. If the Z channel showed 3 instead of
        // 70,000.25, it would have been read from the wrong place.
        normals[i * 4 + 3] = half(3.0f + float(i % 8));
        const float depth = 70000.25f + float(i % 8);
        std::memcpy(&normals[pixels() * 4 + i * 2], &depth, 4);
    }
    uploadBuffer(internals(core).outputResources().element(0, parity, 0), normals.data(), normals.size() * 2);
    // Additional: component 3 of 1, exactly 0 and -1 in turn.
    std::vector<float> additional(pixels() * 4);
    for (size_t i = 0; i < pixels(); ++i) {
        // The third value is small enough to fall on the straight part of the sRGB curve, where
        // the encoding is a factor of 12.92. The checks at the end of the test rely on that.
        additional[i * 4] = 0.25f, additional[i * 4 + 1] = 0.5f, additional[i * 4 + 2] = 0.001f;
        additional[i * 4 + 3] = i % 3 == 0 ? 1.0f : i % 3 == 1 ? 0.0f : -1.0f;
    }
    uploadBuffer(internals(core).outputResources().element(0, parity, 5), additional.data(),
                 additional.size() * 4);

    OutputRegionData data;
    ASSERT_TRUE(core->saveRawOutputElements(data, false, true));
    const char* names[] = {"", "Z", "Bumped Normals", "Self-Illumination", "Background", "Raw RGBA"};
    // The names come in a fixed order that is not the order in which the flags were combined
    // above. The channel indices used below depend on it.
    ASSERT_EQ(data.getNumChannels(), int32_t(std::size(names)));
    for (int32_t i = 0; i < data.getNumChannels(); ++i) EXPECT_EQ(data.channel(i)->name, names[i]);
    const float e = internals(core).getExposureMultiplier();
    const float* z = data.channel(1)->pixels.data();
    const float* n = data.channel(2)->pixels.data();
    const float* self = data.channel(3)->pixels.data();
    const float* background = data.channel(4)->pixels.data();
    for (size_t i = 0; i < pixels(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(z[i], 70000.25f + float(i % 8));  // unscaled, never encoded
        EXPECT_EQ(n[i * 3 + 1], -0.5f);             // never encoded
        const bool emitting = i % 3 == 0;           // exactly 0 goes to the background
        // The exposure is applied before the encoding, and the two cannot change places because
        // the sRGB curve is not linear. Each pixel's light goes whole to one of the two channels,
        // since its component 3 is 1, 0 or -1 and no fraction.
        const float expected = encodeSRGB(0.25f * e);
        EXPECT_FLOAT_EQ(self[i * 3], emitting ? expected : 0.0f);
        EXPECT_FLOAT_EQ(background[i * 3], emitting ? 0.0f : expected);
    }
    // Scale without encoding for a float file.
    const softgpu::Ref<softgpu::Resource> buffer = createReadbackBuffer(*main, pixels() * 16);
    std::vector<float> lit(pixels() * 3);
    const float twice[3] = {2.0f, 2.0f, 2.0f}, once[3] = {1.0f, 1.0f, 1.0f};
    // Scaling without encoding gives 0.25 * 2 = 0.5 and 0.001 * 2 = 0.002. The second call has
    // scale 1 and encoding on, so 0.001 becomes 0.01292.
    ASSERT_TRUE(internals(core).outputReadback().readFloatChannel(0x8, lit.data(), buffer, 5, false, twice));
    EXPECT_FLOAT_EQ(lit[0], 0.5f);
    EXPECT_FLOAT_EQ(lit[2], 0.002f);
    ASSERT_TRUE(internals(core).outputReadback().readFloatChannel(0x8, lit.data(), buffer, 5, true, once));
    EXPECT_FLOAT_EQ(lit[2], 12.92f * 0.001f);
}

// A silhouette's pixel sees both an emitting surface and the background: of its light in the
// shared output, its uncovered share of the background beside it is Background, the rest
// Self-Illumination. Columns of uncovered, quarter covered and covered pixels.
TEST_F(ResolveTest, APartlyCoveredPixelSplitsItsCameraLightBetweenSelfIlluminationAndBackground) {
    build();
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    settings.elementFlags = kElementSelfIllumination | kElementBackground;
    ASSERT_TRUE(core->setRenderSettings(settings));
    const float sky[3] = {0.2f, 0.4f, 0.9f}, glow[3] = {2.0f, 1.0f, 0.0f};
    const auto covered = [&](size_t i) {
        // The columns repeat as 0, 0.25, 1, so a quarter covered pixel has an uncovered one
        // directly to its left. That neighbour shows the pure sky colour needed to split the mixed
        // pixel.
        const int column = int(i % size_t(coreWidth)) % 3;
        return column == 0 ? 0.0f : column == 1 ? 0.25f : 1.0f;
    };
    std::vector<float> additional(pixels() * 4);
    for (size_t i = 0; i < pixels(); ++i) {
        const float a = covered(i);
        // For coverage 0.25, red is 0.25 * 2 + 0.75 * 0.2 = 0.65. Of this, 0.15 is Background and
        // the remaining 0.5 is Self-Illumination. The glow has no blue, so the blue of a mixed
        // pixel, 0.675, belongs to the sky alone.
        for (int k = 0; k < 3; ++k) additional[i * 4 + k] = a * glow[k] + (1.0f - a) * sky[k];
        additional[i * 4 + 3] = a;
    }
    uploadBuffer(internals(core).outputResources().element(0, internals(core).frameParity(), 5),
                 additional.data(), additional.size() * 4);
    OutputRegionData data;
    // The last argument turns the encoding off, so the expected values are linear and only
    // multiplied by the exposure. The two parts of a pixel can then be added up to its original
    // light.
    ASSERT_TRUE(core->saveRawOutputElements(data, false, false));
    ASSERT_EQ(data.getNumChannels(), 3);
    ASSERT_EQ(data.channel(1)->name, "Self-Illumination");
    ASSERT_EQ(data.channel(2)->name, "Background");
    const float e = internals(core).getExposureMultiplier();
    const float* self = data.channel(1)->pixels.data();
    const float* background = data.channel(2)->pixels.data();
    for (size_t i = 0; i < pixels(); ++i) {
        SCOPED_TRACE(i);
        const float a = covered(i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(self[i * 3 + k], a * glow[k] * e, 1e-5f);
            EXPECT_NEAR(background[i * 3 + k], (1.0f - a) * sky[k] * e, 1e-5f);
        }
    }
}

TEST_F(ResolveTest, EightBitColourChannelIsBytesOver255) {
    build();
    const std::vector<uint8_t> picture = pattern();
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    OutputRegionData data;
    ASSERT_TRUE(core->saveRawOutputElements(data, true, true));
    ASSERT_EQ(data.getNumChannels(), 2);
    const float* color = data.channel(0)->pixels.data();
    const float* alpha = data.channel(1)->pixels.data();
    for (size_t i = 0; i < pixels(); i += 3) {
        // The factor is 1 / 255 rounded to a float, so byte 255 becomes 1. The bytes are already
        // encoded for display and must be neither exposed nor encoded again. The alpha appears
        // twice, as the colour's fourth component and as a channel of its own.
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(color[i * 4 + k], picture[i * 4 + k] * 0.003921569f);
        EXPECT_FLOAT_EQ(alpha[i], picture[i * 4 + 3] * 0.003921569f);
    }
}

TEST_F(ResolveTest, SavedFilesReadBackWithTheirSizeAndPixels) {
    build();
    if (runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    const std::vector<uint8_t> picture = pattern();
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    const std::vector<uint16_t> ring = halfPattern(1.0f);
    uploadTexture(internals(core).postProcess()->latestOutput().resource, ring.data(),
                  uint32_t(coreWidth) * 8);
    // The ending in capitals checks that the format is chosen whatever the case of the extension.
    // The JPEG has three channels because that format stores no alpha.
    const std::string png = scratchFile("resolve.png"), jpg = scratchFile("resolve.JPEG");
    ASSERT_TRUE(core->saveImage(png.c_str(), ImageSaveOptions{}));
    ASSERT_TRUE(core->saveImage(jpg.c_str(), ImageSaveOptions{}));
    EXPECT_NE(runTool("iinfo '" + png + "'").find("70 x    5, 4 channel, uint8 png"), std::string::npos);
    EXPECT_NE(runTool("iinfo '" + jpg + "'").find("70 x    5, 3 channel, uint8 jpeg"), std::string::npos);
    // Pixel (1, 0) holds the picture's second pixel, alpha 255.
    const std::vector<float> first = pixelOf(png, 1, 0);
    ASSERT_EQ(first.size(), 4u);
    // The second pixel's bytes are 4, 54 and 104. The picture's alpha there is 154, but the
    // options did not ask to keep it, so the file has 255, which reads as 1.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(first[k], picture[4 + k] / 255.0f, 1e-4f) << k;
    EXPECT_NEAR(first[3], 1.0f, 1e-4f);
    // The channel route writes the colour under the requested name and the rest beside it.
    const std::string exr = scratchFile("resolve.exr");
    // A file left by an earlier run would satisfy the checks below even if this save wrote
    // nothing.
    std::remove(exr.c_str());
    ImageSaveOptions options;
    options.multiChannel = 1;
    ASSERT_TRUE(core->saveImage(exr.c_str(), options));
    EXPECT_NE(runTool("iinfo '" + exr + "'").find("70 x    5"), std::string::npos);
    EXPECT_NE(runTool("iinfo '" + scratchFile("resolve.Alpha.exr") + "'").find("70 x    5"),
              std::string::npos);
    const std::vector<float> linear = pixelOf(exr, 1, 0);
    ASSERT_GE(linear.size(), 3u);
    // The EXR is linear: it comes from the ring and not from the 8-bit picture, multiplied by the
    // exposure. Red of pixel 1 was uploaded as 0.01 and is taken from its half bits, green is 0.5.
    EXPECT_NEAR(linear[0], halfToFloat(ring[4]) * internals(core).getExposureMultiplier(), 1e-4f);
    EXPECT_NEAR(linear[1], 0.5f * internals(core).getExposureMultiplier(), 1e-4f);
}

// The value after "name: " on iinfo's verbose line of the attribute; empty when absent.
std::string attributeOf(const std::string& listing, const std::string& name) {
    // The leading blanks keep the name from matching the end of a longer one. They are four
    // characters and the colon with its blank two, hence the 6 added to the name's length below.
    const size_t at = listing.find("    " + name + ": ");
    if (at == std::string::npos) return std::string();
    const size_t from = at + 6 + name.size();
    // If no newline follows, find gives npos and the length is large enough for substr to run to
    // the end of the listing.
    return listing.substr(from, listing.find('\n', from) - from);
}

TEST_F(ResolveTest, SavedExrFilesCarryTheRenderCamera) {
    build();
    if (runTool("command -v iinfo").empty()) GTEST_SKIP() << "iinfo is not installed";
    ASSERT_TRUE(core->scene() && core->scene()->cameras().count() > 0);
    // Taken by reference, so the values below change the camera that the save reads. Each has its
    // own number, so an attribute filled from the wrong field shows up.
    CameraState& camera = *core->scene()->activeCameraState();
    // Turned a quarter about Z (right = +Y, up = -X, backward = +Z) and standing at (1, 2, 3).
    const float frame[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    std::memcpy(camera.frame, frame, sizeof frame);
    camera.fov = 90;
    camera.focusDistance = 7;
    camera.fNumber = 4;
    camera.aperture = 0.25f;
    camera.clipping = 1;
    camera.clipNear = 0.5f;
    camera.clipFar = 50;
    camera.sceneScale = 0.01f;
    camera.focalLength = 3.5f;  // 35 mm in centimetres
    const std::string one = scratchFile("camera.exr"), perElement = scratchFile("camera_elements.exr");
    ASSERT_TRUE(core->saveImage(one.c_str(), ImageSaveOptions{}));
    ImageSaveOptions elements;
    elements.multiChannel = 1;
    ASSERT_TRUE(core->saveImage(perElement.c_str(), elements));
    for (const std::string& file : {one, perElement}) {
        SCOPED_TRACE(file);
        const std::string listing = runTool("iinfo -v '" + file + "'");
        // The angle is stored in radians, so 90 degrees becomes 1.5707963. A missing attribute
        // gives an empty string, which atof reads as 0, and none of the numbers expected here is
        // 0, so it fails as well.
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraFov").c_str()), 1.5707963f, 1e-5f) << listing;
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraTargetDistance").c_str()), 7.0f, 1e-5f);
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraFNumber").c_str()), 4.0f, 1e-5f);
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraAperture").c_str()), 0.25f, 1e-5f);
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraNearClip").c_str()), 0.5f, 1e-5f);
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraFarClip").c_str()), 50.0f, 1e-4f);
        // The focal length goes through the scene scale: 3.5 units of 0.01 m are 0.035 m, or 35
        // mm. The target distance and the clip distances stay in scene units.
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraFocalLength").c_str()), 35.0f, 1e-3f);
        EXPECT_EQ(attributeOf(listing, "cameraProjection"), "0");
        // World to camera (the file's cameraTransform, which iinfo names so): the camera's
        // position goes to the origin, a point one unit along its right axis to (1, 0, 0).
        std::vector<float> m;
        std::string text = attributeOf(listing, "worldtocamera");
        // Strtof skips blanks but stops at commas and brackets, so these are blanked out first and
        // only the numbers are left.
        for (char& ch : text)
            if (ch == ',' || ch == '[' || ch == ']') ch = ' ';
        char* cursor = text.data();
        for (char* end = nullptr;; cursor = end) {
            const float v = std::strtof(cursor, &end);
            // No number was converted, so the text is used up. An absent attribute ends here at
            // once, and the size check below then reports it.
            if (end == cursor) break;
            m.push_back(v);
        }
        ASSERT_EQ(m.size(), 16u) << listing;
        // Rows are multiplied from the left by a point, so the translation is the last row: the
        // negated products of the position (1, 2, 3) with right, up and backward, which are -2, 1
        // and -3. For the position itself, x is 2 * 1 - 2 = 0.
        const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 1, -3, 1};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[size_t(i)], expected[i], 1e-5f) << i;
    }
}

// A panorama's file records its type and the angle its image spans across, not the flat
// lens's field of view that the camera keeps beside it.
TEST_F(ResolveTest, SavedExrFilesCarryAPanoramasFieldOfView) {
    build();
    if (runTool("command -v iinfo").empty()) GTEST_SKIP() << "iinfo is not installed";
    ASSERT_TRUE(core->scene() && core->scene()->activeCameraState());
    CameraState& camera = *core->scene()->activeCameraState();
    camera.fov = 90;
    // Both differ from the flat lens's 1.5707963, so each wrong source is recognisable. The
    // spherical types must record the horizontal 3.0, while the cube types span a full turn,
    // 6.2831853, whatever these fields hold.
    camera.panoramaFovX = 3.0f, camera.panoramaFovY = 1.5f;
    const struct {
        int32_t type;
        float fov;
    } cases[] = {
        {kCameraPerspective, 1.5707963f}, {kCameraCube6x1, 6.2831853f},   {kCameraStereoCube6x1, 6.2831853f},
        {kCameraSpherical, 3.0f},         {kCameraStereoSpherical, 3.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        // Only the type bits are replaced, and the other lens flags stay as the scene set them.
        camera.lensFlags = (camera.lensFlags & ~kCameraTypeMask) | k.type;
        const std::string file = scratchFile("panorama.exr");
        ASSERT_TRUE(core->saveImage(file.c_str(), ImageSaveOptions{}));
        const std::string listing = runTool("iinfo -v '" + file + "'");
        EXPECT_NEAR(std::atof(attributeOf(listing, "cameraFov").c_str()), k.fov, 1e-5f) << listing;
        EXPECT_EQ(attributeOf(listing, "cameraProjection"), std::to_string(k.type)) << listing;
    }
}

TEST_F(ResolveTest, MatteChannelsAreValuesOverTheSampleCountAtMostOne) {
    build();
    TsUtils::Table<TsUtils::CharString> names;
    // One name for two mattes: the first takes it and the second falls back to its numbered
    // default name.
    names.add(TsUtils::CharString("Hair"));
    core->setElementNames(names);
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    settings.matteCount = 2;
    ASSERT_TRUE(core->setRenderSettings(settings));
    // The counter of samples for each pixel is asserted below and used as the divisor, so this
    // call has to come before the upload to it.
    internals(core).setupLightCache();
    ASSERT_EQ(internals(core).outputResources().outputMattes.count(), 2);
    const softgpu::Ref<softgpu::Resource>& counter = core->scene()->deviceData()[0].gpu.matteCounter;
    ASSERT_TRUE(counter);
    // One byte a pixel, 20 samples each. The temporary vector lives until the end of the
    // statement, and the helper has copied and waited by then.
    uploadBuffer(counter, std::vector<uint8_t>(pixels(), 20).data(), pixels());
    std::vector<uint8_t> matte(pixels() * 4);
    for (size_t i = 0; i < pixels(); ++i)
        matte[i * 4] = 10, matte[i * 4 + 1] = 20, matte[i * 4 + 2] = 255, matte[i * 4 + 3] = 4;
    uploadBuffer(internals(core).outputResources().outputMattes[1], matte.data(), matte.size());

    OutputRegionData data;
    ASSERT_TRUE(core->saveRawOutputElements(data, false, false));
    ASSERT_EQ(data.getNumChannels(), 3);
    EXPECT_EQ(data.channel(1)->name, "Hair");
    EXPECT_EQ(data.channel(2)->name, "MultiMatte #2");
    EXPECT_EQ(data.channel(2)->alias, 1019);
    const float* second = data.channel(2)->pixels.data();
    for (size_t i = 0; i < pixels(); i += 9) {
        // Each value is divided by the 20 samples: 10 gives 0.5, 20 gives 1, 255 would give 12.75
        // and is limited to 1, and 4 gives 0.2.
        EXPECT_FLOAT_EQ(second[i * 4], 0.5f);
        EXPECT_FLOAT_EQ(second[i * 4 + 1], 1.0f);
        EXPECT_FLOAT_EQ(second[i * 4 + 2], 1.0f);  // more than the sample count
        EXPECT_FLOAT_EQ(second[i * 4 + 3], 0.2f);
    }
}

// One device post-processes the set its frame wrote, the scene's first frame's too; several
// devices show the set gathered from the previous frame, which the first frame has not got.
class PostProcessedFrames : public ResolveTest {
protected:
    // Renders three frames and follows the parity. One device flips it in each, so from start it
    // goes flipped, start, flipped. Several devices leave it alone in the first frame and so run
    // one flip behind: start, flipped, start.
    void expectFrames(int devices) {
        build(devices);
        internals(core).setupLightCache();
        PostProcess& pp = *internals(core).postProcess();
        const int32_t start = pp.parity;
        const bool first = devices == 1;
        const int32_t flips = first ? 1 : 0;
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        EXPECT_EQ(core->lastFramePostProcessed(), first);
        EXPECT_EQ(pp.parity, start ^ flips);
        // Holds with several devices too, although their first frame was not post-processed.
        EXPECT_EQ(internals(core).displayedSampleCount(), core->sampleCount());
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        EXPECT_TRUE(core->lastFramePostProcessed());
        EXPECT_EQ(pp.parity, start ^ flips ^ 1);
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        EXPECT_EQ(pp.parity, start ^ flips);
        EXPECT_EQ(internals(core).displayedSampleCount(), core->sampleCount());
        std::vector<uint8_t> out(pixels() * 4);
        EXPECT_TRUE(core->grabFrame(out.data(), false, ImageSaveOptions{}));
    }
    // A grab that keeps the alpha into grabbed, between two copies of the displayed image: the
    // first is shown, the second must equal it.
    void grabWithAlpha(std::vector<uint8_t>& shown, std::vector<uint8_t>& grabbed) {
        // The copies on both sides of the grab do not keep the alpha, so they are equal only if
        // the colours on screen are. Callers wrap this helper in ASSERT_NO_FATAL_FAILURE, because
        // its assertions return from the helper alone.
        std::vector<uint8_t> after(pixels() * 4);
        shown.assign(pixels() * 4, 0);
        grabbed.assign(pixels() * 4, 0);
        ASSERT_TRUE(core->copyBeauty(shown.data(), false, false, false));
        ImageSaveOptions alpha;
        alpha.keepAlpha = 1;
        ASSERT_TRUE(core->grabFrame(grabbed.data(), false, alpha));
        ASSERT_TRUE(core->copyBeauty(after.data(), false, false, false));
        EXPECT_EQ(after, shown);
    }
};

TEST_F(PostProcessedFrames, FromTheFirstOnOneDevice) { expectFrames(1); }

TEST_F(PostProcessedFrames, FromTheSecondOnSeveralDevices) { expectFrames(2); }

// A grab that keeps the alpha composites the last frame once more with straight colour, then
// again as displayed: the image on screen afterwards is the one before. Columns of uncovered
// sky, half covered and covered pixels, so that the two composites differ.
TEST_F(PostProcessedFrames, AGrabWithAlphaLeavesTheDisplayedImageAsItWas) {
    build();
    internals(core).setupLightCache();
    // The accessor gives the core's own parameters, so this holds for the frames rendered next.
    // Without bloom, a pixel's colour depends on its own column and not on its neighbours.
    internals(core).postProcessParams().bloomOn = 0;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const float sky[3] = {0.2f, 0.4f, 0.9f}, surface[3] = {0.8f, 0.1f, 0.1f};
    std::vector<uint16_t> render(pixels() * 4);
    for (size_t i = 0; i < pixels(); ++i) {
        const int column = int(i % size_t(coreWidth)) % 3;
        const float a = column == 0 ? 0.0f : column == 1 ? 0.5f : 1.0f;
        // For a half covered pixel, blue is 0.5 * 0.1 + 0.5 * 0.9 = 0.5, while the surface alone
        // has 0.1. This gap is what tells the displayed composite from the straight one.
        for (int k = 0; k < 3; ++k) render[i * 4 + k] = half(a * surface[k] + (1.0f - a) * sky[k]);
        render[i * 4 + 3] = half(a);
    }
    // Both sets get the same picture, so the result does not depend on which of them the grab
    // composites from.
    for (int set = 0; set < 2; ++set) uploadBuffer(beauty(set), render.data(), render.size() * 2);
    PostProcess& pp = *internals(core).postProcess();
    uploadTexture(pp.latestOutput().resource, render.data(), uint32_t(coreWidth) * 8);
    const auto halfCovered = [&](size_t i) { return int(i % size_t(coreWidth)) % 3 == 1; };
    // The displayed composite of these outputs.
    CompositeFrame frame;
    // The uploads changed the inputs but not the image shown, which still comes from the rendered
    // frames. Compositing again makes the displayed image match them before the first copy is
    // taken.
    pp.compositeAgain(&internals(core).outputResources().outputElements[0], frame);
    std::vector<uint8_t> shown, straight;
    ASSERT_NO_FATAL_FAILURE(grabWithAlpha(shown, straight));
    int differing = 0;
    // Only the half covered columns count, as uncovered and covered pixels need not differ. A gap
    // of more than 20 steps in blue is far beyond rounding.
    for (size_t i = 0; i < pixels(); ++i)
        if (halfCovered(i)) differing += std::abs(int(straight[i * 4 + 2]) - int(shown[i * 4 + 2])) > 20;
    EXPECT_GT(differing, 0) << "the grab's half covered pixels lose the sky's blue";
}

// Output buffers made again (a new size or new settings) hold no processed frame until the next
// one: a grab that keeps the alpha then copies the image as it is and leaves the screen alone.
TEST_F(PostProcessedFrames, AGrabWithAlphaOfOutputsMadeAgainLeavesTheDisplayedImage) {
    build();
    internals(core).setupLightCache();
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    ASSERT_TRUE(internals(core).createOutputResources());
    const std::vector<uint8_t> picture = pattern();
    // Something recognisable on screen that no composite made. If the grab composited the fresh
    // outputs, it would overwrite this picture, and the second copy would differ from the first.
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    std::vector<uint8_t> shown, grabbed;
    ASSERT_NO_FATAL_FAILURE(grabWithAlpha(shown, grabbed));
}

TEST_F(ResolveTest, OutputsNeedThePostProcessing) {
    build();
    PostProcess* pp = internals(core).postProcess();
    // The accessor gives the core's own pointer, so the object is kept in a local and put back at
    // the end. Until then the core must report no outputs, and a copy must fail and zero the
    // destination, here filled with ones.
    internals(core).postProcess() = nullptr;
    EXPECT_FALSE(core->hasOutputResources());
    std::vector<uint8_t> out(pixels() * 4, 1);
    EXPECT_FALSE(core->copyBeauty(out.data(), false, false, false));
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
    internals(core).postProcess() = pp;
    EXPECT_TRUE(core->hasOutputResources());
}

TEST_F(ResolveTest, AsynchronousSaveWritesOnceTheTasksHaveRun) {
    build();
    const std::vector<uint8_t> picture = pattern();
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(),
                  uint32_t(coreWidth) * 4);
    const std::string png = scratchFile("async.png");
    // Removed first, so that a file found later was written by this run.
    std::remove(png.c_str());
    core->saveImageAsync(png.c_str(), ImageSaveOptions{});
    core->saveImageAsync("", ImageSaveOptions{});
    // The writer's destruction returns once every queued task has finished.
    TsUtils::ThreadManager* threads = internals(core).imageWriter()->threadManager;
    delete internals(core).imageWriter();
    internals(core).imageWriter() = new AsyncTaskManager(threads, 1);
    // The bytes held for queued images are counted and must be back at zero once the tasks are
    // done, or the count would grow with each save.
    EXPECT_EQ(pendingImageBytes().load(), 0);
    if (!runTool("command -v iinfo").empty())
        EXPECT_NE(runTool("iinfo '" + png + "'").find("70 x    5, 4 channel, uint8 png"), std::string::npos);
    else
        EXPECT_EQ(std::fopen(png.c_str(), "rb") != nullptr, true);
}

// An Intel mode takes the alpha from the beauty, at the render's size: an output larger than
// the render (an upscaled view saved with its alpha) takes each pixel's from the render pixel it
// shows, not the rows of the render read as the output's.
TEST_F(ResolveTest, IntelDenoiserModesTakeAlphaFromTheRenderPixelOfALargerOutput) {
    build();
    int32_t ow = 0, oh = 0;
    ASSERT_NO_FATAL_FAILURE(requestOddLargerOutput(ow, oh));
    // A constant 100, so an alpha taken from the picture instead of the beauty would show as 100
    // everywhere.
    std::vector<uint8_t> picture(size_t(ow) * oh * 4, 100);
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(), uint32_t(ow) * 4);
    // Render pixel (x, y) has alpha x / 100 + y / 20.
    std::vector<uint16_t> raw(pixels() * 4, 0);
    // The alpha rises by about 2.6 byte steps for each column and 12.8 for each row, so a pixel
    // that is off by one is noticed. The highest value is 0.69 + 0.2 = 0.89, so nothing is cut at
    // 1.
    const auto alphaOf = [&](int32_t x, int32_t y) { return float(x) / 100.0f + float(y) / 20.0f; };
    for (int32_t y = 0; y < coreHeight; ++y)
        for (int32_t x = 0; x < coreWidth; ++x)
            raw[(size_t(y) * coreWidth + x) * 4 + 3] = half(alphaOf(x, y));
    uploadBuffer(beauty(internals(core).frameParity()), raw.data(), raw.size() * 2);
    internals(core).postProcess()->mode = kDenoiserIntel;
    std::vector<uint8_t> out(size_t(ow) * oh * 4);
    ASSERT_TRUE(core->copyBeauty(out.data(), false, false, true));
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
            // Takes the render pixel under the centre of the output pixel. Output column 2 gives
            // 70 * 2.5 / 141 = 1.24, so column 1, and the last, 140, gives 69.75, so column 69.
            // The limit keeps rounding from reaching column 70.
            const int32_t rx =
                std::min(int32_t(float(coreWidth) * (float(x) + 0.5f) / float(ow)), coreWidth - 1);
            const int32_t ry =
                std::min(int32_t(float(coreHeight) * (float(y) + 0.5f) / float(oh)), coreHeight - 1);
            // Goes through a half first, because the beauty stores halves and the value is scaled
            // after that rounding.
            ASSERT_EQ(out[(size_t(y) * ow + x) * 4 + 3], int(halfToFloat(half(alphaOf(rx, ry))) * 255.999f))
                << x << " " << y;
        }
}

TEST_F(ResolveTest, LargerOutputIsAveragedInsideItsBoundsForOddSizes) {
    build();
    int32_t ow = 0, oh = 0;
    ASSERT_NO_FATAL_FAILURE(requestOddLargerOutput(ow, oh));
    std::vector<uint8_t> picture(size_t(ow) * oh * 4);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 + 3);
    uploadTexture(internals(core).postProcess()->texFinalResult.resource, picture.data(), uint32_t(ow) * 4);
    std::vector<uint16_t> ring(size_t(ow) * oh * 4);
    // The values run from 0 to 1.5, so four of them add up to at most 6, well inside a half's
    // range. They also go above 1, so a copy that limited them to 1 would fail.
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = half(float(i % 97) / 64.0f);
    uploadTexture(internals(core).postProcess()->latestOutput().resource, ring.data(), uint32_t(ow) * 8);

    OutputRegionData bytes, halves;
    ASSERT_TRUE(core->saveRawOutputElements(bytes, true, true));
    ASSERT_TRUE(core->saveRawOutputElements(halves, false, false));
    ASSERT_EQ(bytes.width(), coreWidth);
    const float e = internals(core).getExposureMultiplier();
    for (int32_t y = 0; y < coreHeight; ++y)
        for (int32_t x = 0; x < coreWidth; ++x) {
            float b[4] = {}, h[4] = {};
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx) {
                    // The expected average uses the same coordinate function as the renderer, and
                    // the two checks after it hold that function to the image: at 141 by 11, no
                    // sample may lie past column 140 or row 10.
                    const int32_t sx = outputCoordinate(x, coreWidth, ow, dx);
                    const int32_t sy = outputCoordinate(y, coreHeight, oh, dy);
                    ASSERT_LT(sx, ow);
                    ASSERT_LT(sy, oh);
                    const size_t at = (size_t(sy) * ow + sx) * 4;
                    // The bytes are scaled to 0 to 1 before they are added and not after, in the
                    // order that the float comparison expects.
                    for (int k = 0; k < 4; ++k) b[k] += picture[at + k] * 0.003921569f;
                    for (int k = 0; k < 4; ++k) h[k] += halfToFloat(ring[at + k]);
                }
            const size_t i = size_t(y) * coreWidth + x;
            for (int k = 0; k < 4; ++k) {
                ASSERT_FLOAT_EQ(bytes.channel(0)->pixels[i * 4 + k], b[k] * 0.25f);
                // The sum of the four samples is rounded to a half before it is divided, so the
                // expectation rounds at the same point. The exposure applies to the three colours
                // and not to the alpha.
                const float expected = halfToFloat(half(h[k])) * 0.25f * (k < 3 && e != 1.0f ? e : 1.0f);
                ASSERT_FLOAT_EQ(halves.channel(0)->pixels[i * 4 + k], expected);
            }
            // The separate alpha channel is averaged over the same four pixels as the colour, so
            // it matches the colour's fourth component.
            ASSERT_FLOAT_EQ(bytes.channel(1)->pixels[i], b[3] * 0.25f);
        }
}

}  // namespace
