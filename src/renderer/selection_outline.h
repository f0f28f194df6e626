// Which instances the viewport outlines: the selected and hovered objects the selection look
// highlights (their TLAS instances carry mask bit 0x80), as the final blit reads them.
#pragma once

#include <cstdint>
#include <vector>

namespace nebx {

class Scene;
struct DisplayFlags;

// The words carry a two-bit mark per surface id (instance id + 1; OutlineMark, sixteen to a
// word): selected for a highlighted member of the selection, hovered for a highlighted
// member of the hover set that is not selected. Empty when the outline preference is off or
// nothing is highlighted.
void collectOutlinedInstances(const Scene& scene, std::vector<uint32_t>& words);

// The outline part of the display flags: the words (kept alive by the caller until the frame
// is presented), the width (two logical pixels at the gizmos' display pixel ratio) and the
// colours of the gizmo settings (the selection colour around selected instances, the
// highlight colour around hovered ones).
void setSelectionOutline(const Scene& scene, const std::vector<uint32_t>& words, DisplayFlags& flags);

}  // namespace nebx
