// The viewport's composition guides (rule of thirds, central cross, golden spiral, golden
// ratio, diagonals): one line mesh in normalised device coordinates, one range per guide,
// drawn into the gizmo colour layer, optionally mirrored. Each line is drawn `lineWidth`
// logical pixels wide (odd, centred): at ratio 1 the pixels of its one-pixel line and those up
// to (width - 1) / 2 pixels away from them across and along, as a band of triangles that the
// vertex stage widens, so that one draw serves every width. On a scaled display the band is
// that width times the ratio, in whole device pixels.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

class GridOverlay {
public:
    static constexpr int32_t kGuideCount = 5;
    // The widest line drawn; wider settings draw this wide, narrower than 1 draw 1.
    static constexpr int32_t kMaxLineWidth = 15;
    // Vertices and indices of one line's band: the rectangles around both ends and the strip
    // between them, four corners each.
    static constexpr int32_t kBandVertices = 12;
    static constexpr int32_t kBandIndices = 18;

    // Fills the mesh and the five guide tables, then the bands (the bands are then uploaded
    // by the owner).
    void buildGuides();
    void appendGoldenSpiral();
    // The bands of the line mesh's lines and their five guide tables.
    void buildBands();
    // Builds the pass once, then names it and sets its viewport to the target size.
    void createPass();
    // Draws the current guide into target; clear 1 clears the target first.
    void render(TrackedResource& target, int32_t clear);
    // The width the lines are drawn, in target pixels.
    int32_t drawnWidth() const;

    uint8_t shown = 0;
    uint8_t flipHorizontal = 0;
    uint8_t flipVertical = 0;
    int32_t guideIndex = 0;
    float lineColor[3] = {1, 1, 1};
    int32_t lineWidth = 1;
    // The display's device pixels per logical pixel (1 without a window).
    float pixelRatio = 1;
    OverlayMesh mesh;
    TsUtils::Table<DrawRange> guides[kGuideCount] = {
        TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100),
        TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100)};
    // What the pass draws: per line kBandVertices vertices that all carry the line's two ends
    // (position and texture coordinate), and one range per guide.
    OverlayMesh bands;
    TsUtils::Table<DrawRange> bandGuides[kGuideCount] = {
        TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100),
        TsUtils::Table<DrawRange>(100), TsUtils::Table<DrawRange>(100)};
    RenderPass pass;
    RenderPassHelper* helper = nullptr;
    uint32_t width = 1280, height = 720;
};

}  // namespace nebx
