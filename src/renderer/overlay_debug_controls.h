// The overlay's debug controls for the post-processing debug view: which internal texture the
// final image shows, an optional second one beside it (A/B) with the dividing line, and a
// request to write every debug channel. The widget steps are plain functions (what a change
// of each widget does) so that they are tested without input.
#pragma once

#include <cstdint>
#include <string>

namespace nebx {

class PostProcessOptions;
class TamiroCore;

struct OverlayDebugControls {
    bool abSwitch = false;       // the "A / B" check box
    bool dumpRequested = false;  // true in the frame "Dump all channels" was pressed
    std::string dumpResult;      // what the last dump wrote, shown under the button
};

// Notes what a dump of the debug channels into `folder` wrote (`written` files of the
// channels 1 to 26) as the text shown under the button.
void noteDumpResult(OverlayDebugControls& state, int32_t written, const std::string& folder);

// The name of debug texture `id` (the option's item), or "" when it has none.
const char* debugTextureName(const PostProcessOptions& options, int32_t id);
// "Debug Texture ID" moved to `value`: the id clamped to 0..26; B follows while A/B is off.
void onDebugTextureSlider(PostProcessOptions& options, const OverlayDebugControls& state, float value);
// "A / B" set to `on`; turning it off makes B the current id.
void onAbSwitch(PostProcessOptions& options, OverlayDebugControls& state, bool on);
// "Debug Texture ID B" moved to `value` (clamped to 0..26).
void onDebugTextureBSlider(PostProcessOptions& options, float value);
// "A/B ratio" moved to `value` (clamped to 0..1).
void onCompareLineSlider(PostProcessOptions& options, float value);

// The widgets, drawn into the current ImGui window once per frame; the camera parameter block
// is refreshed before and written back after.
void drawOverlayDebugControls(TamiroCore& core, OverlayDebugControls& state);
// The overlay's window holding the controls ("Debug View", top left, sized to its contents),
// in the overlay frame the caller began; pixelRatio is the overlay's device pixels per
// logical pixel.
void drawOverlayDebugWindow(TamiroCore& core, OverlayDebugControls& state, float pixelRatio = 1);

}  // namespace nebx
