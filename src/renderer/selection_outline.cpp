#include "src/renderer/selection_outline.h"

#include <algorithm>
#include <cmath>

#include "src/passes/post_process.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

constexpr uint32_t kHighlightMask = 0x80;
// Logical pixels on either side of the silhouette that the outline covers, as the gizmos
// keep their size: the rendered image's pixels are the display's device pixels, so a display
// scaled by 2 draws it 4 of them wide. The blit reads (2w + 1)² ids a pixel: a ratio past 4
// draws it no wider.
constexpr int32_t kOutlineWidth = 2;
constexpr float kOutlineMaxRatio = 4;

int32_t outlineWidthFor(float pixelRatio) {
    if (!(pixelRatio > 0) || !std::isfinite(pixelRatio) || pixelRatio == 1) return kOutlineWidth;
    return std::max(int32_t(std::lround(float(kOutlineWidth) * std::min(pixelRatio, kOutlineMaxRatio))), 1);
}

void markObject(const Scene& scene, int32_t object, OutlineMark mark, std::vector<uint32_t>& words) {
    const SceneObjectTree& tree = scene.objectTree();
    if (!tree.inRange(object)) return;
    const int32_t instance = tree.objects[object].instanceId;
    if (instance < 0) return;
    const TLASInstance* record = scene.tlas()->findInstance(instance);
    // The mask says what the selection look shows: a hovered object that is being deselected
    // has lost its bit already.
    if (!record || !(record->instanceMask & kHighlightMask)) return;
    const uint32_t id = uint32_t(instance) + 1;
    const uint32_t word = outlineMarkWord(id);
    if (words.size() <= word) words.resize(word + 1, 0u);
    words[word] |= uint32_t(mark) << outlineMarkShift(id);
}

}  // namespace

void collectOutlinedInstances(const Scene& scene, std::vector<uint32_t>& words) {
    words.clear();
    const GizmoManager* gizmos = scene.gizmos();
    if (!scene.tlas() || !gizmos || !gizmos->settings.selectionOutlining) return;
    const Selection& selection = scene.selection();
    for (auto e : selection.ids) markObject(scene, int32_t(e.key), kOutlineSelected, words);
    // A selected object under the cursor keeps the selection colour.
    for (auto e : gizmos->pickSet)
        if (!selection.contains(MovableUID(e.key))) markObject(scene, int32_t(e.key), kOutlineHovered, words);
}

void setSelectionOutline(const Scene& scene, const std::vector<uint32_t>& words, DisplayFlags& flags) {
    const GizmoManager* gizmos = scene.gizmos();
    flags.outlinedInstances = words.empty() ? nullptr : words.data();
    flags.outlinedWordCount = uint32_t(words.size());
    flags.outlineWidth = words.empty() || !gizmos ? 0 : outlineWidthFor(gizmos->pixelRatio);
    if (!gizmos) return;
    flags.outlineInnerContours = gizmos->settings.selectionInnerContours ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        flags.outlineColor[i] = gizmos->settings.selectionColor[i];
        flags.outlineHoverColor[i] = gizmos->settings.highlightColor[i];
    }
}

}  // namespace nebx
