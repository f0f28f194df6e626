// The numeric read-out beside a dragged gizmo: up to three axis lines and a total line in the
// scene's unit, laid out with the font atlas's glyph cells on a nine-patch panel into the text
// mesh that the text pass draws into the gizmo colour layer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Data/records/camera.h"
#include "src/passes/gizmo_state.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

// A cell of the 256 x 256 atlas, in pixels; offset is how far it reaches below the baseline.
struct Glyph {
    float x, y, width, height, offset;
};

class GizmoReadout {
public:
    // The glyph of width 0: it advances the pen by the spacing only.
    static constexpr char kSpacer = '$';
    static constexpr char kDegree = char(0xB0);

    GizmoReadout();

    void buildGlyphTable();
    // A point along the gizmo axes (one unit spans 90 pixels) in normalised device coordinates.
    void projectToScreen(const HLSLCameraData& camera, const float q[3], float out[2]) const;
    void computeValues(float values[3], float& total) const;
    // X, Y, Z, total.
    void visibleLines(bool lines[4]) const;
    void makeLabels(std::string labels[4], std::string& suffix) const;
    // Text and text origin from the projected gizmo origin p. An empty text draws nothing.
    void composeText(const float p[2]);
    void buildPanel(OverlayMesh& mesh);
    void buildGlyphs(OverlayMesh& mesh) const;
    // The read-out step of a frame: latches the drag's start, then (while dragging) composes
    // and lays out the text into mesh; false when there is nothing to draw.
    bool update(const HLSLCameraData& camera, float renderScale, OverlayMesh& mesh);

    float displayWidth = 1280.0f, displayHeight = 720.0f;
    GizmoState state;
    float startValues[4][3] = {};  // move, rotate, scale, second translating tool
    float anchor[2] = {-2.0f, -2.0f};
    float textOrigin[2] = {0, 0};
    uint8_t latch = 0;
    std::string text;
    std::unordered_map<uint8_t, Glyph> glyphs;
    float digitPitch = 7.0f, lineHeight = 10.0f, atlasSize = 256.0f, spacing = 1.0f;

private:
    const float* currentValues() const;
    const float* startOf() const;
};

}  // namespace nebx
