// A kernel core that presents into its back buffer: the pixels it shows beside those of the
// post chain's result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    // The shown pixels as a PPM picture of that name in the folder the environment variable
    // names, for a look at them; nothing when it names none.
    void saveShown(const char* variable, const char* name, const std::vector<uint8_t>& shown) const {
        const char* dir = std::getenv(variable);
        if (!dir) return;
        if (FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", coreWidth, coreHeight);
            for (size_t i = 0; i < shown.size(); i += 4) std::fwrite(&shown[i], 1, 3, f);
            std::fclose(f);
        }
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
