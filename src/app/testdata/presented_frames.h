// Tests: the images the software GPU presents to a window of the test, as its sink takes them on
// the swap chain's own thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/softgpu/swap_chain.h"

namespace kestrix::testing {

struct PresentedFrames {
    std::mutex mutex;
    std::vector<uint8_t> last;  // tight RGBA rows
    int frames = 0;

    // The present target's sink: keeps the image without its row padding.
    void take(const softgpu::PresentedImage& image) {
        std::vector<uint8_t> tight;
        for (uint32_t y = 0; y < image.height; ++y)
            tight.insert(tight.end(), image.pixels + y * image.rowPitch,
                         image.pixels + y * image.rowPitch + image.width * 4);
        std::lock_guard<std::mutex> lock(mutex);
        last = std::move(tight);
        ++frames;
    }
};

}  // namespace kestrix::testing
