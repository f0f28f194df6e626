/*
 * Draws the debug widgets and turns their changes into option values. Each frame the current ids
 * are read from the options and offered to ImGui as local copies; a change goes to the matching
 * handler, which clamps it and writes it back. OverlayDebugControls carries what must outlast a
 * frame, such as the A/B switch and the last dump's text. The button only raises a request in that
 * state; the dump is left to the caller, which reports through noteDumpResult.
 */
#include "src/renderer/overlay_debug_controls.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/outputs/raw_output_elements.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"

namespace nebx {

namespace {

constexpr int32_t kLastDebugTexture = kDebugChannelCount - 1;

// The cast drops the fraction before clamping: 7.6 gives 7, 40 gives 26 and -3 gives 0.
int32_t clampedId(float value) { return std::clamp(int32_t(value), 0, kLastDebugTexture); }

int32_t optionInt(const Property* p) { return p ? p->getInt() : 0; }

void setInt(Property* p, int32_t v) {
    if (p) p->setValue(Variant(v));
}

}  // namespace

const char* debugTextureName(const PostProcessOptions& options, int32_t id) {
    const Property* p = options.debug_texture_id;
    if (!p) return "";
    const EnumValue* item = p->description().findEnumValue(id);
    // The pointer is the label's own buffer, not a copy, so it must not be kept longer than the
    // label.
    return item && item->label.c_str() ? item->label.c_str() : "";
}

void onDebugTextureSlider(PostProcessOptions& options, const OverlayDebugControls& state, float value) {
    const int32_t id = clampedId(value);
    setInt(options.debug_texture_id, id);
    if (!state.abSwitch) setInt(options.debug_texture_id_b, id);
}

void onAbSwitch(PostProcessOptions& options, OverlayDebugControls& state, bool on) {
    // Compared before the state is overwritten, so only a change from on to off copies the first
    // id to B; repeating off writes nothing.
    const bool turnedOff = state.abSwitch && !on;
    state.abSwitch = on;
    if (turnedOff) setInt(options.debug_texture_id_b, optionInt(options.debug_texture_id));
}

void onDebugTextureBSlider(PostProcessOptions& options, float value) {
    setInt(options.debug_texture_id_b, clampedId(value));
}

void onCompareLineSlider(PostProcessOptions& options, float value) {
    if (options.debug_texture_cmp_line)
        options.debug_texture_cmp_line->setValue(Variant(std::clamp(value, 0.0f, 1.0f)));
}

void noteDumpResult(OverlayDebugControls& state, int32_t written, const std::string& folder) {
    const int32_t channels = kDebugChannelCount - 1;
    char text[160];
    if (written == channels)
        std::snprintf(text, sizeof text, "Wrote %d debug channels to ", written);
    else
        std::snprintf(text, sizeof text, "Wrote %d of %d debug channels (the log says why) to ", written,
                      channels);
    // The folder is joined as a string, outside the fixed buffer, so a long path is not cut off.
    state.dumpResult = text + folder;
}

void drawOverlayDebugControls(TamiroCore& core, OverlayDebugControls& state) {
    // Paired with setCameraParams at the end. Nothing returns in between, so the block is written
    // back even when there are no options.
    core.getCameraParams();
    state.dumpRequested = false;
    PostProcessOptions* options = core.postProcessOptions();
    if (options) {
        const int32_t id = optionInt(options->debug_texture_id);
        ImGui::TextUnformatted(debugTextureName(*options, id));
        float slider = float(id);
        if (ImGui::SliderFloat("Debug Texture ID", &slider, 0.0f, float(kLastDebugTexture), "%.0f", 1.0f))
            onDebugTextureSlider(*options, state, slider);
        // The box edits a copy, because onAbSwitch needs the old state to notice the switch going
        // off.
        bool ab = state.abSwitch;
        if (ImGui::Checkbox("A / B", &ab)) onAbSwitch(*options, state, ab);
        if (state.abSwitch) {
            const int32_t idB = optionInt(options->debug_texture_id_b);
            ImGui::TextUnformatted(debugTextureName(*options, idB));
            float sliderB = float(idB);
            if (ImGui::SliderFloat("Debug Texture ID B", &sliderB, 0.0f, float(kLastDebugTexture), "%.0f",
                                   1.0f))
                onDebugTextureBSlider(*options, sliderB);
            // Without the option the slider rests at the middle and moving it stores nothing.
            float ratio =
                options->debug_texture_cmp_line ? options->debug_texture_cmp_line->getFloat() : 0.5f;
            if (ImGui::SliderFloat("A/B ratio", &ratio, 0.0f, 1.0f, "%.3f", 1.0f))
                onCompareLineSlider(*options, ratio);
        }
    }
    if (ImGui::Button("Dump all channels")) state.dumpRequested = true;
    if (!state.dumpResult.empty()) ImGui::TextUnformatted(state.dumpResult.c_str());
    core.setCameraParams();
}

// A ratio of 2 puts the window at 20, 20; a zero, negative or non-finite ratio counts as 1.
void drawOverlayDebugWindow(TamiroCore& core, OverlayDebugControls& state, float pixelRatio) {
    // 10 logical pixels from the corner: the overlay's coordinates are the display's device pixels.
    const float corner = 10.0f * (pixelRatio > 0 && std::isfinite(pixelRatio) ? pixelRatio : 1.0f);
    ImGui::SetNextWindowPos(ImVec2(corner, corner), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Debug View", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        drawOverlayDebugControls(core, state);
    // ImGui requires End after Begin even when Begin returns false for a collapsed window.
    ImGui::End();
}

}  // namespace nebx
