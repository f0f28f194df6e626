// The tests that draw through the render pass helper: their fixture, a texel of a target the
// queue is done with, and a picture of a target for a developer to look at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/render_pass_helper.h"

namespace nebx::testing {

// A device with a render pass helper whose start-up work is done; finish() waits for what the
// test recorded.
class HelperDrawingTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
        finish();
    }
    void TearDown() override {
        helper.reset();
        DeviceTest::TearDown();
    }
    void finish() {
        direct->execute();
        direct->waitIdle();
    }
    std::unique_ptr<RenderPassHelper> helper;
};

inline softgpu::float4 texel(const TrackedResource& t, uint32_t x, uint32_t y) {
    const softgpu::SubresourceLayout& l = t.resource->layout(0);
    const softgpu::TexelCodec c = softgpu::texelCodec(t.resource->getDesc().format);
    return c.decode(t.resource->hostData() + l.offset + uint64_t(y) * l.rowPitch + uint64_t(x) * c.bytes);
}

// Writes an RGBA8 target as a binary PPM (alpha over black) when KESTRIX_GIZMO_IMAGES names a
// folder: what a developer looks at, never what a test checks.
inline void dump(const TrackedResource& t, const char* name) {
    const char* dir = std::getenv("KESTRIX_GIZMO_IMAGES");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%u %u\n255\n", t.width, t.height);
    for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) {
            const softgpu::float4 c = texel(t, x, y);
            const unsigned char rgb[3] = {uint8_t(c.x * c.w * 255 + 0.5f), uint8_t(c.y * c.w * 255 + 0.5f),
                                          uint8_t(c.z * c.w * 255 + 0.5f)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

}  // namespace nebx::testing
