// Tests of the copy between devices: two separate software GPUs with the outputs a renderer
// holds, 16 x 20 with the overlay texture and one more buffer kind beside the beauty output,
// and two mattes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "src/gpu/test_devices_test.h"
#include "src/outputs/render_outputs.h"

namespace nebx::testing {

constexpr int32_t kOutputsWidth = 16;
constexpr int32_t kOutputsHeight = 20;
constexpr uint32_t kOutputsFlags = 0x1000000 | 0x8;
constexpr int32_t kOutputsMattes = 2;

class TwoDeviceOutputsTest : public DevicesTest {
protected:
    int deviceCount() const override { return 2; }
    void SetUp() override {
        DevicesTest::SetUp();
        RenderOutputs::Request r;
        r.outputFlags = kOutputsFlags;
        r.renderWidth = r.outputWidth = kOutputsWidth;
        r.renderHeight = r.outputHeight = kOutputsHeight;
        r.matteCount = kOutputsMattes;
        ASSERT_TRUE(outputs.create(devices, r));
    }

    RenderOutputs outputs;
};

}  // namespace nebx::testing
