// What the viewport's composition guide shows: the window's panel writes it, the application
// hands it to the renderer.
#pragma once

#include <cstdint>

namespace kestrix {

struct GridOverlaySettings {
    bool enabled = false, flipHorizontally = false, flipVertically = false;
    int32_t type = 0, lineWidth = 5;
    float color[3] = {0, 0, 0};
};

}  // namespace kestrix
