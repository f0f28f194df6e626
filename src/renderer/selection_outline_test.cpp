// The selection outline on the real core: a presented frame with the cube selected carries a
// line in the selection colour around the cube's silhouette, outside the cube (in the
// highlight colour while the cube is only hovered); nothing is drawn without a selection or
// with the outline preference off; the line holds still while the image accumulates and
// keeps its logical width on a scaled display.
#include "src/renderer/selection_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/softgpu/resource.h"
#include "src/passes/post_process.h"
#include "src/renderer/presented_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"

using namespace nebx;
using softgpu::Ref;

namespace {

class SelectionOutlineOnTheCore : public nebx::testing::PresentedCoreTest {
protected:
    void SetUp() override {
        PresentedCoreTest::SetUp();
        loadSmallCube();
        if (HasFatalFailure()) return;
        const SceneObjectTree& tree = core->scene()->objectTree();
        for (int32_t i = 0; i < tree.count() && cube < 0; ++i)
            if (tree.objects[i].instanceId >= 0) cube = i;
        ASSERT_GE(cube, 0);
    }
    void select(int32_t mode) {
        TsUtils::Table<int32_t> ids;
        ids.add(cube);
        core->scene()->selectObjects(ids, mode, nullptr, nullptr);
    }
    // The cube's pixels of the chain's result: its coverage (the background has none).
    bool onCube(const std::vector<uint8_t>& image, int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= coreWidth || y >= coreHeight) return false;
        return image[size_t(y * coreWidth + x) * 4 + 3] > 127;
    }
    bool cubeWithin(const std::vector<uint8_t>& image, int32_t x, int32_t y, int32_t r) const {
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx)
                if (onCube(image, x + dx, y + dy)) return true;
        return false;
    }

    // The cursor over the cube's middle with the select tool, as the viewport's mouse moves it.
    void hoverCube(const std::vector<uint8_t>& result) {
        int64_t sx = 0, sy = 0, n = 0;
        for (int32_t y = 0; y < coreHeight; ++y)
            for (int32_t x = 0; x < coreWidth; ++x)
                if (onCube(result, x, y)) sx += x, sy += y, ++n;
        ASSERT_GT(n, 0);
        GizmoTransform total;
        bool worldAxes = false;
        TsUtils::Table<int32_t> removed, added;
        core->scene()->gizmos()->onMouse(int32_t(sx / n), int32_t(sy / n), false, kSelectReplace, total,
                                         worldAxes, removed, added);
        bool hovered = false;
        for (auto e : core->scene()->gizmos()->pickSet) hovered |= int32_t(e.key) == cube;
        ASSERT_TRUE(hovered);
    }
    // The outline of a presented frame: its pixels (where it differs from the chain's result)
    // and their colours.
    static std::vector<uint32_t> outlineOf(const std::vector<uint8_t>& shown,
                                           const std::vector<uint8_t>& result) {
        std::vector<uint32_t> out(shown.size() / 4, 0u);
        for (size_t i = 0; i + 3 < shown.size(); i += 4)
            if (std::memcmp(&shown[i], &result[i], 3) != 0)
                out[i / 4] =
                    0xFF000000u | shown[i] | (uint32_t(shown[i + 1]) << 8) | (uint32_t(shown[i + 2]) << 16);
        return out;
    }

    int32_t cube = -1;
};

// A hovered object that is not selected is outlined in the highlight colour; a selected one
// in the selection colour, also while the cursor is over it.
TEST_F(SelectionOutlineOnTheCore, HoverTakesTheHighlightColourAndTheSelectionWinsOverIt) {
    GizmoParams& params = internals(core).gizmoParams();
    params.mode = 1;  // the select tool
    const float highlight[3] = {1.0f, 0.0f, 1.0f}, selection[3] = {1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        params.values[i] = highlight[i];
        params.values[4 + i] = selection[i];
    }
    struct Case {
        const char* name;
        bool selected, hovered;
        const float* colour;
    };
    const Case cases[] = {
        {"hovered only", false, true, highlight},
        {"selected only", true, false, selection},
        {"selected and hovered", true, true, selection},
    };
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        if (c.selected) select(kSelectReplace);
        if (c.hovered) {
            ASSERT_NO_FATAL_FAILURE(hoverCube(result));
        }
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        size_t outlined = 0, offColour = 0;
        for (size_t i = 0; i + 3 < shown.size(); i += 4) {
            if (std::memcmp(&shown[i], &result[i], 3) == 0) continue;
            ++outlined;
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(shown[i + k]) - int(c.colour[k] * 255.0f)) > 8) {
                    ++offColour;
                    break;
                }
        }
        EXPECT_GT(outlined, size_t(40)) << "the cube is outlined";
        EXPECT_EQ(offColour, size_t(0)) << "in one colour";
        // Back to nothing selected or hovered for the next case.
        GizmoTransform total;
        bool worldAxes = false;
        TsUtils::Table<int32_t> removed, added;
        core->scene()->gizmos()->onMouse(0, 0, false, kSelectReplace, total, worldAxes, removed, added);
        select(kSelectRemove);
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        EXPECT_EQ(differing(shown, result), size_t(0)) << "nothing outlined afterwards";
    }
}

// While nothing moves the outline stays where it is: its ids are the pixel centres', not
// each new sample's jittered ray's.
TEST_F(SelectionOutlineOnTheCore, TheOutlineHoldsStillWhileTheImageAccumulates) {
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    select(kSelectReplace);
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    const std::vector<uint32_t> first = outlineOf(shown, result);
    size_t outlined = 0;
    for (uint32_t p : first) outlined += p ? 1 : 0;
    ASSERT_GT(outlined, size_t(40)) << "the cube is outlined";
    for (int frame = 2; frame <= 4; ++frame) {
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        const std::vector<uint32_t> later = outlineOf(shown, result);
        size_t moved = 0;
        for (size_t i = 0; i < first.size(); ++i) moved += first[i] != later[i] ? 1 : 0;
        EXPECT_EQ(moved, size_t(0)) << "frame " << frame;
    }
}

TEST_F(SelectionOutlineOnTheCore, TheSelectedCubeIsOutlinedInTheSelectionColourAtItsSilhouette) {
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(differing(shown, result), size_t(0)) << "nothing selected: no outline";

    select(kSelectReplace);
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    // The pixels just outside the cube: off it, with a neighbour on it.
    size_t rim = 0, rimOutlined = 0, outlined = 0, misplaced = 0, offColour = 0;
    for (int32_t y = 0; y < coreHeight; ++y)
        for (int32_t x = 0; x < coreWidth; ++x) {
            const size_t i = size_t(y * coreWidth + x) * 4;
            const bool changed = std::memcmp(&shown[i], &result[i], 3) != 0;
            const bool onRim = !onCube(result, x, y) && cubeWithin(result, x, y, 1);
            rim += onRim ? 1 : 0;
            rimOutlined += onRim && changed ? 1 : 0;
            if (!changed) continue;
            ++outlined;
            // The default selection colour is green.
            if (shown[i] > 8 || shown[i + 1] < 247 || shown[i + 2] > 8) ++offColour;
            // Outside the cube and no farther than the outline's width (with a pixel of the
            // jittered sample's slack).
            if (onCube(result, x, y) || !cubeWithin(result, x, y, 3)) ++misplaced;
        }
    ASSERT_GT(rim, size_t(40)) << "the cube is in view";
    EXPECT_GT(rimOutlined, rim * 8 / 10) << "the outline goes round the cube";
    EXPECT_EQ(offColour, size_t(0)) << "drawn in the selection colour";
    EXPECT_LE(misplaced, outlined / 20) << "and only along the silhouette, outside it";
    saveShown("KESTRIX_OUTLINE_IMAGES", "outline.ppm", shown);

    // The preference off: no outline; on again: back.
    internals(core).gizmoParams().flags[0] = 0;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(differing(shown, result), size_t(0)) << "outlining off";
    internals(core).gizmoParams().flags[0] = 1;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_GT(differing(shown, result), rim * 8 / 10) << "outlining on";

    select(kSelectRemove);
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_EQ(differing(shown, result), size_t(0)) << "deselected: no outline";
}

// On a display scaled by 2 the line is as wide on the user's screen as at 1, twice as many of
// the rendered image's pixels; back at 1 it is the line it was, pixel for pixel.
TEST_F(SelectionOutlineOnTheCore, TheOutlineKeepsItsLogicalWidthOnAScaledDisplay) {
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    select(kSelectReplace);
    // The outline's pixels and how far its farthest one is from the cube.
    const auto measure = [&](float ratio, std::vector<uint32_t>& outline, int32_t& reach) {
        core->setDisplayPixelRatio(ratio);
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        outline = outlineOf(shown, result);
        reach = 0;
        for (int32_t y = 0; y < coreHeight; ++y)
            for (int32_t x = 0; x < coreWidth; ++x) {
                if (!outline[size_t(y * coreWidth + x)]) continue;
                int32_t r = 0;
                while (r < 10 && !cubeWithin(result, x, y, r)) ++r;
                reach = std::max(reach, r);
            }
    };
    std::vector<uint32_t> single, scaled, again;
    int32_t singleReach = 0, scaledReach = 0, againReach = 0;
    ASSERT_NO_FATAL_FAILURE(measure(1.0f, single, singleReach));
    ASSERT_NO_FATAL_FAILURE(measure(2.0f, scaled, scaledReach));
    ASSERT_NO_FATAL_FAILURE(measure(1.0f, again, againReach));
    const auto count = [](const std::vector<uint32_t>& outline) {
        return size_t(std::count_if(outline.begin(), outline.end(), [](uint32_t p) { return p != 0; }));
    };
    ASSERT_GT(count(single), size_t(40)) << "the cube is outlined";
    // Two pixels wide at 1, four at 2 (with a pixel of the jittered coverage's slack).
    EXPECT_GE(singleReach, 2);
    EXPECT_LE(singleReach, 3);
    EXPECT_GE(scaledReach, 4);
    EXPECT_LE(scaledReach, 5);
    EXPECT_GT(count(scaled), count(single) * 3 / 2);
    EXPECT_TRUE(again == single) << "back at 1 the same line";

    // The width the blit is given: two logical pixels as whole device pixels; a ratio that
    // is none leaves it at 2.
    const struct {
        float ratio;
        int32_t width;
    } cases[] = {{1.0f, 2}, {1.25f, 3}, {1.5f, 3}, {2.0f, 4}, {3.0f, 6}, {0.0f, 2}, {-1.0f, 2}};
    std::vector<uint32_t> words;
    collectOutlinedInstances(*core->scene(), words);
    ASSERT_FALSE(words.empty());
    for (const auto& c : cases) {
        core->scene()->gizmos()->pixelRatio = c.ratio;
        DisplayFlags flags;
        setSelectionOutline(*core->scene(), words, flags);
        EXPECT_EQ(flags.outlineWidth, c.width) << c.ratio;
    }
}

TEST_F(SelectionOutlineOnTheCore, OnlyHighlightedInstancesAreCollected) {
    std::vector<uint32_t> words;
    collectOutlinedInstances(*core->scene(), words);
    EXPECT_TRUE(words.empty()) << "nothing selected";
    select(kSelectReplace);
    collectOutlinedInstances(*core->scene(), words);
    const uint32_t id = uint32_t(core->scene()->objectTree().objects[cube].instanceId) + 1;
    ASSERT_GT(words.size(), size_t(outlineMarkWord(id)));
    EXPECT_EQ(words[outlineMarkWord(id)], uint32_t(kOutlineSelected) << outlineMarkShift(id));
    core->scene()->gizmos()->settings.selectionOutlining = 0;
    collectOutlinedInstances(*core->scene(), words);
    EXPECT_TRUE(words.empty()) << "outlining off";
}

}  // namespace
