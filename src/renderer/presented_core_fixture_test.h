// A kernel core that presents into its back buffer: the pixels it shows beside those of the
// post chain's result.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/softgpu/resource.h"
#include "src/passes/post_process.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core_internals_test.h"

namespace nebx::testing {

class PresentedCoreTest : public KernelCoreTest {
protected:
    using KernelCoreTest::KernelCoreTest;
    // The cube sample at 96 x 64 with a back buffer to present into.
    void loadSmallCube(int devices = 1) {
        coreWidth = 96;
        coreHeight = 64;
        loadWithBackBuffer("../../samples/cube.tsscene", devices);
    }
    // One presented frame: the back buffer's and the chain's result's pixels.
    void present(std::vector<uint8_t>& shown, std::vector<uint8_t>& result) {
        ASSERT_EQ(core->renderFrame(0, backBuffer, nullptr), kFrameRendered);
        core->waitForDevices();
        PostProcess* pp = internals(core).postProcess();
        ASSERT_TRUE(pp && pp->texFinalResult);
        ASSERT_EQ(pp->texFinalResult.width, uint32_t(coreWidth));
        shown = pixels(backBuffer);
        result = pixels(pp->texFinalResult.resource);
    }
    std::vector<uint8_t> pixels(const softgpu::Ref<softgpu::Resource>& t) const {
        std::vector<uint8_t> out;
        const softgpu::SubresourceLayout& l = t->layout(0);
        for (int32_t y = 0; y < coreHeight; ++y) {
            const uint8_t* row = t->hostData() + l.offset + uint64_t(y) * l.rowPitch;
            out.insert(out.end(), row, row + coreWidth * 4);
        }
        return out;
    }
    // The pixels whose colour differs; alpha aside.
    static size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            n += std::memcmp(&a[i], &b[i], 3) ? 1 : 0;
        return n;
    }
};

}  // namespace nebx::testing
