/*
 * Turns a gizmo drag into text and panel quads, once a frame, through update. It projects the
 * gizmo origin, latches the anchor and start values when asked, and composes the text. buildPanel
 * then moves textOrigin to keep the panel on screen, and buildGlyphs places characters from that
 * moved origin, so the panel has to come first. visibleLines is the shared rule for which lines
 * exist: the text, its label padding and the line kinds in the glyph coordinates agree because
 * each asks it under the same state.
 */
#include "src/passes/gizmo_readout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/passes/gizmo_projection.h"

namespace nebx {

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace

GizmoState::GizmoState() {
    // Clears the raw bytes, padding included, so the struct has to stay free of members that need
    // their own constructor.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    rotationColorByClockDirection = 1;
    // Elements 0, 4 and 8 are the diagonal, which makes both rotations the identity.
    for (int i = 0; i < 3; ++i) rotation[i * 4] = specialRotation[i * 4] = 1.0f;
}

GizmoReadout::GizmoReadout() { buildGlyphTable(); }

void GizmoReadout::buildGlyphTable() {
    glyphs.clear();
    auto row = [&](const char* chars, const int* widths, int count, float y, auto heightOf) {
        float x = 0;
        for (int i = 0; i < count; ++i) {
            // Keys are unsigned because the degree sign is 0xB0 and would be negative as a signed
            // char; the lookups cast the same way.
            const uint8_t c = uint8_t(chars[i]);
            // The listed widths are one more than the cell, and cells sit side by side. 'A' is
            // listed as 8, so it covers x 0 to 7 and 'B' starts at 7. The spacer's 1 becomes width
            // 0.
            const float w = float(widths[i] - 1);
            float h = 0, offset = 0;
            heightOf(c, h, offset);
            glyphs[c] = Glyph{x, y, w, h, offset};
            x += w;
        }
    };
    static const int digits[10] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    row("0123456789", digits, 10, 0, [](uint8_t, float& h, float& o) { h = 10, o = 0; });
    static const int capitals[26] = {8, 7, 8, 8, 7, 7, 8, 8, 5, 6, 7, 6, 9, 8, 9, 7, 9, 8, 7, 7, 8, 7, 11, 7, 7, 7};
    row("ABCDEFGHIJKLMNOPQRSTUVWXYZ", capitals, 26, 11, [](uint8_t c, float& h, float& o) {
        h = c == 'Q' ? 12 : 10;
        o = c == 'Q' ? 2 : 0;
    });
    static const int smalls[26] = {7, 7, 6, 7, 7, 5, 7, 7, 3, 4, 7, 3, 9, 7, 7, 7, 7, 5, 6, 5, 7, 7, 9, 7, 7, 6};
    row("abcdefghijklmnopqrstuvwxyz", smalls, 26, 22, [](uint8_t c, float& h, float& o) {
        h = std::strchr("gjpqx", c) ? 13 : 11;
        o = h - 11;
    });
    // Characters and widths pair up by position, so a new character needs its width at the same
    // index and a new count in the call.
    static const char punctuation[] = {'-', '.', ',', ':', '\'', '"', kDegree, '(', ')', '<', '>', '[',
                                       ']', '{', '}', ';',  '+',  '=', '*',     '/', '\\', ' ', kSpacer};
    static const int widths[23] = {7, 3, 4, 3, 3, 5, 6, 5, 5, 8, 8, 5, 5, 6, 6, 4, 9, 9, 7, 5, 5, 7, 1};
    row(punctuation, widths, 23, 34, [](uint8_t c, float& h, float& o) {
        // The zero check comes first because strchr also matches the terminating zero.
        h = c && std::strchr(",()[]{};/\\", c) ? 13 : (c == ' ' || c == uint8_t(kSpacer) ? 10 : 11);
        o = h - 11;
    });
    // Takes no width, but its height sets the line step in buildGlyphs, which looks it up with
    // at() and would throw without it.
    glyphs['\n'] = Glyph{0, 0, 0, 10, 0};
}

// Finds the world size s of one pixel at the gizmo's depth, then steps 90 such pixels per unit of
// q along the rotated axes. With a 90 degree field of view, a display width of 1280 and a depth of
// 10, s is 10 / 640, so one unit is about 1.41 in the world.
void GizmoReadout::projectToScreen(const HLSLCameraData& camera, const float q[3], float out[2]) const {
    const float* ax = state.rotation;
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = ax[i] * q[0] + ax[3 + i] * q[1] + ax[6 + i] * q[2];
    float s;
    if (state.orthographicWidth > 0) {
        s = state.orthographicWidth / float(camera.pxWidth);
    } else {
        double depth = 0;
        for (int i = 0; i < 3; ++i)
            depth += (double(state.position[i]) - camera.c2w_offs[i]) * double(camera.c2w_z[i]);
        s = float(std::tan(camera.hfov * 0.5f) / (displayWidth * 0.5f) * depth);
    }
    float w[3];
    for (int i = 0; i < 3; ++i) w[i] = state.position[i] + d[i] * s * 90.0f;
    float pixel[2];
    uint8_t onScreen;
    // The result is ignored because pixel is written either way. A perspective point behind the
    // camera leaves it at 0, 0, which maps to the top left corner (-1, 1).
    projectToPixel(camera, w, pixel, onScreen);
    out[0] = pixel[0] / float(camera.pxWidth) * 2 - 1;
    out[1] = -(pixel[1] / float(camera.pxHeight) * 2 - 1);
}

const float* GizmoReadout::currentValues() const {
    switch (state.currentTool) {
        case 2: return state.moveValues;
        case 3: return state.rotateValues;
        case 4: return state.scaleValues;
        case 5: return state.translateValues;
        default: return nullptr;
    }
}

// Entry t - 2 has to match the order in which update copies the start values. This is null for
// exactly the tools where currentValues is null, so computeValues tests just one of the two.
const float* GizmoReadout::startOf() const {
    const int t = state.currentTool;
    return t >= 2 && t <= 5 ? startValues[t - 2] : nullptr;
}

void GizmoReadout::computeValues(float values[3], float& total) const {
    const int tool = state.currentTool;
    const float* current = currentValues();
    const float* start = startOf();
    float deltas[3] = {0, 0, 0};
    total = 0;
    for (int i = 0; i < 3; ++i) values[i] = 0;
    if (!current) return;
    for (int i = 0; i < 3; ++i) {
        values[i] = current[i];
        // Tool 4 compares by ratio: from 2 to 3 gives 1.5. A start of zero gives 0 instead of
        // dividing, which also makes the product below 0.
        deltas[i] = tool == 4 ? (start[i] != 0 ? current[i] / start[i] : 0.0f) : current[i] - start[i];
    }
    // Tools 2 and 5 total the straight-line distance, so deltas of 3, 4 and 0 give 5. Tool 3 turns
    // its radians into degrees, and tool 4 multiplies the three ratios.
    if (tool == 2 || tool == 5)
        total = std::sqrt(deltas[0] * deltas[0] + deltas[1] * deltas[1] + deltas[2] * deltas[2]);
    else if (tool == 3)
        total = (state.rotationAngle - state.rotationStartAngle) * 180.0f / kPi;
    else
        total = deltas[0] * deltas[1] * deltas[2];
    // Values stay absolute unless a delta is asked for. axisDelta does that for tools 2 and 3,
    // allDelta for tools 2 to 5.
    if ((state.axisDelta && tool != 4 && tool != 5) || state.allDelta)
        for (int i = 0; i < 3; ++i) values[i] = deltas[i];
    // Negative angles gain one turn, so -30 reads 330. With the clock-direction flag clear, the
    // angle is then counted the other way round and reads 30.
    if (tool == 3) {
        for (int i = 0; i < 3; ++i)
            if (values[i] < 0) values[i] += 360;
        if (total < 0) total += 360;
        if (!state.rotationColorByClockDirection) {
            for (int i = 0; i < 3; ++i) values[i] = 360 - values[i];
            total = 360 - total;
        }
    }
    // Without this, -0.004 would print as -0.00.
    for (int i = 0; i < 3; ++i)
        if (values[i] > -0.01f && values[i] < 0) values[i] = 0;
}

void GizmoReadout::visibleLines(bool lines[4]) const {
    const int tool = state.currentTool;
    // The total is left off single-axis lines for tool 3, and for tool 4 under allDelta.
    const bool plusTotal = tool != 3 && !(tool == 4 && state.allDelta);
    const bool delta = state.axisDelta || state.allDelta;
    auto set = [&](bool x, bool y, bool z, bool t) { lines[0] = x, lines[1] = y, lines[2] = z, lines[3] = t; };
    switch (state.highlightedPart) {
        case 1: set(true, false, false, plusTotal); break;
        case 2: set(false, true, false, plusTotal); break;
        case 3: set(false, false, true, plusTotal); break;
        case 4: set(true, true, false, true); break;
        case 5: set(true, false, true, true); break;
        case 6: set(false, true, true, true); break;
        case 8: case 9: case 10: {
            const bool on = state.axisDelta != 0;
            const int k = state.highlightedPart - 8;
            set(on && k == 0, on && k == 1, on && k == 2, on && plusTotal);
            break;
        }
        case 12: set(true, true, true, false); break;
        // Without a delta flag these parts show no line at all; the text is then empty and update
        // returns false. Parts 8 to 10 do the same but look at axisDelta alone.
        case 13: case 14: case 15: {
            const int k = state.highlightedPart - 13;
            set(delta && k == 0, delta && k == 1, delta && k == 2, delta && plusTotal);
            break;
        }
        case 16: set(delta, delta, false, delta); break;
        case 17: set(delta, false, delta, delta); break;
        case 18:
            if (delta) set(false, true, true, true);
            else set(true, true, true, true);
            break;
        default: set(true, true, true, true); break;
    }
}

void GizmoReadout::makeLabels(std::string labels[4], std::string& suffix) const {
    const int tool = state.currentTool;
    static const struct {
        double scale;
        const char* suffix;
    } units[] = {{0.001, "mm"}, {0.01, "cm"}, {0.0254, "\""}, {0.1, "dm"},
                 {0.3048, "'"},  {1, "m"},     {1000, "km"},   {1609.344, "mi"}};
    bool lines[4];
    visibleLines(lines);
    const char* axes[3] = {"X: ", "Y: ", "Z: "};
    std::string lead, pad;
    if (tool == 3) {
        suffix = std::string(1, kSpacer) + kDegree;
        lead = std::string(3, kSpacer), pad = "   ";
        labels[3] = "Angle: ";
    } else if (tool == 4) {
        suffix.clear();
        lead = std::string(2, kSpacer), pad = "   ";
        labels[3] = "Scale: ";
    } else {
        // The word stays in place when no entry of the table matches the scale.
        suffix = std::string(1, kSpacer) + "units";
        for (const auto& u : units)
            if (std::fabs(double(state.unitScale) - u.scale) < 1e-6) {
                suffix = u.suffix;
                break;
            }
        lead = std::string(1, kSpacer), pad = "  ";
        labels[3] = "Dist: ";
    }
    // Padding lines the axis labels up with the total's label, so it is dropped when that line is
    // hidden. "Dist: " advances the pen by 32 pixels; a spacer (1), two spaces (14) and "X: " (17)
    // add up to the same 32.
    for (int i = 0; i < 3; ++i) labels[i] = lines[3] ? lead + pad + axes[i] : std::string(axes[i]);
}

void GizmoReadout::composeText(const float p[2]) {
    float values[3], total;
    computeValues(values, total);
    bool lines[4];
    visibleLines(lines);
    std::string labels[4], suffix;
    makeLabels(labels, suffix);
    const float shown[4] = {values[0], values[1], values[2], total};
    int digits = 0;
    for (int i = 0; i < 4; ++i) {
        if (!lines[i]) continue;
        // Counts the characters before the decimal point, sign included: 123.45 gives 3 and -5
        // gives 2. The largest count serves every line, so the points align, helped by space and
        // digit cells being equally wide.
        int d = shown[i] < 0 ? 2 : 1;
        for (double c = 10; std::fabs(double(shown[i])) / c > 1; c *= 10) ++d;
        digits = std::max(digits, d);
    }
    text.clear();
    char field[64];
    for (int i = 0; i < 4; ++i) {
        if (!lines[i]) continue;
        // The extra 3 is for the point and two decimals. The largest float has 39 digits before
        // the point, so even with a sign it fits the 64 bytes.
        std::snprintf(field, sizeof field, "%*.2f", digits + 3, double(shown[i]));
        text += labels[i] + field + suffix + "\n";
    }
    // The last newline would count as another row in buildPanel. The zero that replaces it has no
    // glyph, so it adds neither width nor a quad.
    if (!text.empty()) text.back() = '\0';
    // anchor + p keeps the latched distance from the gizmo, and the text starts 30 pixels right of
    // and below that. Normalised coordinates span 2, so 30 pixels of 1280 are about 0.047.
    textOrigin[0] = anchor[0] + p[0] + 30.0f * 2.0f / displayWidth;
    textOrigin[1] = anchor[1] + p[1] - 30.0f * 2.0f / displayHeight;
}

namespace {
void addQuad(OverlayMesh& mesh, float left, float top, float right, float bottom, float u0, float v0, float u1,
             float v1) {
    mesh.vertices.add({left, top, 0, u0, v0});
    mesh.vertices.add({right, top, 0, u1, v0});
    mesh.vertices.add({left, bottom, 0, u0, v1});
    mesh.vertices.add({right, bottom, 0, u1, v1});
    // The count is taken after the four vertices are added, so n - 4 is the top left one. The
    // first quad of an empty mesh gets indices 0, 1, 2, 2, 1, 3.
    const uint32_t n = uint32_t(mesh.vertices.count());
    for (uint32_t i : {n - 4, n - 3, n - 2, n - 2, n - 3, n - 1}) mesh.indices.add(i);
}
}  // namespace

void GizmoReadout::buildPanel(OverlayMesh& mesh) {
    if (text.empty()) return;
    float line = 0, widest = 0, H = lineHeight;
    for (char ch : text) {
        if (ch == '\n') {
            widest = std::max(widest, line);
            line = 0;
            // Each newline adds a line and a gap of 3 pixels: three lines of height 10 come to 36.
            // buildGlyphs steps by the same 13.
            H += lineHeight + 3;
            continue;
        }
        auto g = glyphs.find(uint8_t(ch));
        if (g != glyphs.end()) line += g->second.width + spacing;
    }
    widest = std::max(widest, line);
    const float W = widest - spacing;
    const float px = 2.0f / displayWidth, py = 2.0f / displayHeight;
    // These are references: the shifts below change textOrigin itself, and the glyphs follow the
    // panel.
    float& ox = textOrigin[0];
    float& oy = textOrigin[1];
    if (ox - 8 * px < -1) ox = 8 * px - 1;
    else if (ox + (W + 10) * px > 1) ox = 1 - (W + 10) * px;
    if (oy + 6 * py > 1) oy = 1 - 6 * py;
    else if (oy - (H + 12) * py < -1) oy = -1 + (H + 12) * py;
    // Corners stay 8 pixels wide while the middle takes up the rest: W = 60 gives columns of 8, 52
    // and 8. The repeated 8 in off gives the middle one texture coordinate at both ends, so it
    // stretches without distorting the corners.
    const float X[4] = {0, 8, W, W + 8}, Y[4] = {0, -8, -H, -(H + 8)}, off[4] = {0, 8, 8, 16};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            addQuad(mesh, (X[k] - 3) * px + ox, (Y[r] + 1) * py + oy, (X[k + 1] - 3) * px + ox,
                    (Y[r + 1] + 1) * py + oy, (240 + off[k]) / atlasSize, (240 + off[r]) / atlasSize,
                    (240 + off[k + 1]) / atlasSize, (240 + off[r + 1]) / atlasSize);
}

void GizmoReadout::buildGlyphs(OverlayMesh& mesh) const {
    if (text.empty()) return;
    bool lines[4];
    visibleLines(lines);
    // Maps the n-th line of text to its kind, 0 to 2 for the axes and 3 for the total. With Y and
    // the total visible, the lines map to 1 and 3.
    int kinds[4], kindCount = 0;
    for (int i = 0; i < 4; ++i)
        if (lines[i]) kinds[kindCount++] = i;
    const float px = 2.0f / displayWidth, py = 2.0f / displayHeight;
    const Glyph& newline = glyphs.at('\n');
    float b = -(newline.height + 3) * py, pen = 0;
    int line = 0;
    for (char ch : text) {
        if (ch == '\n') {
            // Keeps the index within the kinds that were filled in, even if text holds more lines
            // than the state now shows.
            if (line + 1 < kindCount) ++line;
            pen = 0;
            b -= (newline.height + 3) * py;
            continue;
        }
        auto it = glyphs.find(uint8_t(ch));
        if (it == glyphs.end()) continue;
        const Glyph& g = it->second;
        const float kind = float(kinds[line]);
        const float left = pen + textOrigin[0], right = left + g.width * px;
        // Up is positive here. A 'g' of height 13 and offset 2 reaches 11 pixels above the
        // baseline and 2 below it.
        const float top = b + textOrigin[1] + (g.height - g.offset) * py, bottom = b + textOrigin[1] - g.offset * py;
        // The whole part of u carries the line kind and the fraction the atlas position, so a
        // glyph of the total line has u between 3 and 4. This works because the cells end before
        // the atlas's right edge.
        addQuad(mesh, left, top, right, bottom, kind + g.x / atlasSize, g.y / atlasSize,
                kind + (g.x + g.width) / atlasSize, (g.y + g.height) / atlasSize);
        pen += (g.width + spacing) * px;
    }
}

bool GizmoReadout::update(const HLSLCameraData& camera, float renderScale, OverlayMesh& mesh) {
    const float origin[3] = {0, 0, 0};
    float p[2];
    projectToScreen(camera, origin, p);
    if (latch) {
        // Stores the pointer relative to the projected origin, so anchor + p gives back the
        // pointer's position in this frame and later follows the gizmo. The pointer counts in
        // pixels of the image scaled by renderScale.
        anchor[0] = state.pointer[0] / (float(camera.pxWidth) * renderScale) * 2 - 1 - p[0];
        anchor[1] = 1 - state.pointer[1] / (float(camera.pxHeight) * renderScale) * 2 - p[1];
        std::memcpy(startValues[0], state.moveValues, sizeof(float) * 3);
        std::memcpy(startValues[1], state.rotateValues, sizeof(float) * 3);
        std::memcpy(startValues[2], state.scaleValues, sizeof(float) * 3);
        std::memcpy(startValues[3], state.translateValues, sizeof(float) * 3);
        // Cleared so that later frames measure against the same start.
        latch = 0;
    }
    // The latch is handled before this exit, so a start is recorded even when no part is being
    // dragged yet. The mesh keeps its old content here, and the caller has to go by the result.
    if (!state.partInDrag) return false;
    composeText(p);
    mesh.vertices.clear();
    mesh.indices.clear();
    if (text.empty()) return false;
    buildPanel(mesh);
    buildGlyphs(mesh);
    return mesh.indices.count() > 0;
}

}  // namespace nebx
