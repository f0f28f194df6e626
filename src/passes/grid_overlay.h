// The viewport's composition guides (rule of thirds, central cross, golden spiral, golden
// ratio, diagonals): one line mesh in normalised device coordinates, one range per guide,
// drawn as one-pixel lines into the gizmo colour layer, optionally mirrored.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

class GridOverlay {
public:
    static constexpr int32_t kGuideCount = 5;

    // Fills the mesh and the five guide tables (the mesh is then uploaded by the owner).
    void buildGuides();
    void appendGoldenSpiral();
    // Builds the pass once, then names it and sets its viewport to the target size.
    void createPass();
    // Draws the current guide into target; clear 1 clears the target first.
    void render(TrackedResource& target, int32_t clear);

    uint8_t shown = 0;
    uint8_t flipHorizontal = 0;
    uint8_t flipVertical = 0;
    int32_t guideIndex = 0;
    float lineColor[3] = {1, 1, 1};
    OverlayMesh mesh;
    TsUtils::Table<DrawRange> guides[kGuideCount] = {TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100),
                                                      TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100),
                                                      TsUtils::Table<DrawRange>(100)};
    RenderPass pass;
    RenderPassHelper* helper = nullptr;
    uint32_t width = 1280, height = 720;
};

}  // namespace nebx
