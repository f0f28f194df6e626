/*
 * Checks the read-back against real device outputs of 8 x 4 pixels. The fixture creates the
 * outputs on the test devices and can upload a known pattern into the beauty output of either
 * parity. One test compares such a pattern with what comes back; the others provoke refusals and
 * expect a destination prefilled with ones to be zeroed.
 */
#include "src/outputs/output_readback.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/gpu/test_devices_test.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/readback_buffer.h"
#include "src/outputs/render_outputs.h"

using namespace nebx;
using softgpu::ResourceStates;

namespace {

// Outputs of the read-back tests alone, smaller than the two-device outputs of the copy tests.
constexpr int32_t kReadbackWidth = 8;
constexpr int32_t kReadbackHeight = 4;

class OutputReadbackTest : public nebx::testing::DevicesTest {
protected:
    // The base fixture goes first, because the outputs are created on its devices; TearDown runs
    // in the opposite order.
    void SetUp() override {
        DevicesTest::SetUp();
        RenderOutputs::Request r;
        r.renderWidth = r.outputWidth = kReadbackWidth;
        r.renderHeight = r.outputHeight = kReadbackHeight;
        ASSERT_TRUE(outputs.create(devices, r));
    }
    void TearDown() override {
        outputs.release();
        DevicesTest::TearDown();
    }
    // Fills device 0's beauty output of parity with bytes, leaving it as the passes do.
    void writeBeauty(int32_t parity, const std::vector<uint16_t>& values) {
        // Uploads through device 0's direct wrapper. The output is taken from the unordered-access
        // state and returned to it, the state the next transition on it expects.
        CommandWrapper& w = *slots[0].direct;
        const RenderOutputs::ResourcePtr& beauty = outputs.element(0, parity, kBeautyOutput);
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Upload;
        const uint64_t bytes = values.size() * 2;
        softgpu::Ref<softgpu::Resource> upload = createBuffer(
            *slots[0].device, bytes, softgpu::ResourceFlags::None, ResourceStates::GenericRead, heap);
        fillBuffer(upload, values.data(), bytes);
        w.transition(beauty, ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
        w.list->copyBufferRegion(beauty.get(), 0, upload.get(), 0, bytes);
        w.transition(beauty, ResourceStates::CopyDest, ResourceStates::UnorderedAccess);
        // Waiting here keeps the upload buffer alive until the copy has run; it is released when
        // the function returns.
        w.waitForFence(w.execute());
        w.nextAllocator();
    }

    RenderOutputs outputs;
};

TEST_F(OutputReadbackTest, ReadsTheKindOfItsParity) {
    const size_t count = size_t(kReadbackWidth) * kReadbackHeight * 4;
    for (int32_t parity : {0, 1}) {
        std::vector<uint16_t> values(count);
        // Multiples of 3 plus the parity: the two patterns share no value, so reading the wrong
        // parity cannot pass. The largest is 127 * 3 + 1 = 382, well away from the 0xFFFF prefill.
        for (size_t i = 0; i < count; ++i) values[i] = uint16_t(i * 3 + parity);
        writeBeauty(parity, values);
        const OutputReadback readback(devices[0], outputs, parity, kReadbackWidth, kReadbackHeight);
        softgpu::Ref<softgpu::Resource> buffer = createReadbackBuffer(*devices[0], count * 2);
        std::vector<uint16_t> read(count, 0xFFFF);
        ASSERT_TRUE(readback.read(read.data(), buffer, kBeautyOutput));
        EXPECT_EQ(read, values) << parity;
    }
}

TEST_F(OutputReadbackTest, WhatCannotBeReadIsZeroed) {
    const size_t count = size_t(kReadbackWidth) * kReadbackHeight * 4;
    struct Case {
        const char* what;
        uint64_t bufferBytes;  // 0: no buffer
        int32_t width;
        bool mainDevice;
    };
    // A full read needs 128 halves, or 256 bytes, so a buffer of 128 bytes is too small. At double
    // width the read needs 512 bytes and the buffer has them, so there the refusal has to come
    // from the size of the output.
    const Case cases[] = {
        {"no read-back buffer", 0, kReadbackWidth, true},
        {"read-back buffer too small", count, kReadbackWidth, true},
        {"larger than the output", count * 4, kReadbackWidth * 2, true},
        {"no main device", count * 2, kReadbackWidth, false},
    };
    for (const Case& c : cases) {
        const OutputReadback readback(c.mainDevice ? devices[0] : nullptr, outputs, 0, c.width, kReadbackHeight);
        softgpu::Ref<softgpu::Resource> buffer;
        if (c.bufferBytes) buffer = createReadbackBuffer(*devices[0], c.bufferBytes);
        std::vector<uint16_t> read(size_t(c.width) * kReadbackHeight * 4, 0xFFFF);
        EXPECT_FALSE(readback.read(read.data(), buffer, kBeautyOutput)) << c.what;
        EXPECT_EQ(read, std::vector<uint16_t>(read.size(), 0)) << c.what;
    }
}

TEST_F(OutputReadbackTest, NoFinalImageOfTheOutputSizeIsZeroed) {
    // The texture is present but the image is one row too high, so the size check alone must
    // refuse it.
    FinalImage image;
    image.texture = outputs.element(0, 0, kOverlayOutput);
    image.width = kReadbackWidth;
    image.height = kReadbackHeight + 1;
    const OutputReadback readback(devices[0], outputs, 0, kReadbackWidth, kReadbackHeight);
    std::vector<uint8_t> pixels(size_t(kReadbackWidth) * kReadbackHeight * 4, 0xFF);
    EXPECT_FALSE(readback.copyImage(pixels.data(), kReadbackWidth, kReadbackHeight, image, false, false, false));
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
    // Now the size fits and the texture is missing. The pixels are set to 0xFF again, since the
    // first call has already zeroed them.
    image.texture = nullptr;
    image.height = kReadbackHeight;
    std::fill(pixels.begin(), pixels.end(), 0xFF);
    EXPECT_FALSE(readback.copyImage(pixels.data(), kReadbackWidth, kReadbackHeight, image, false, false, false));
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
}

}  // namespace
