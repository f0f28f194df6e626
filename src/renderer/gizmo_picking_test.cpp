// The gizmo manager's picking on the real core: a grid of boxes seen from straight above,
// hovered, rectangle-selected and clicked with the positions and buttons a viewport's mouse
// events carry; the ids come from the scene's pick pass on the software GPU.
#include "src/scene/gizmo_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "src/renderer/camera_parameters.h"
#include "src/renderer/gizmo_boxes_fixture_test.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

using namespace nebx;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Side of the square viewport in pixels, and also the row stride of the id buffers, in which pixel
// (x, y) is at y * kSize + x.
constexpr int32_t kSize = 256;
constexpr double kCameraHeight = 20;
constexpr double kHalf = 0.6;  // half the side of a box
// Number of the one tilted box, the last of the grid. Its sloping top lets the surface test tell
// an aligned axis from a plain vertical one.
constexpr int32_t kTilted = 15;

TsUtils::Table<int32_t> idList(std::initializer_list<int32_t> list) {
    TsUtils::Table<int32_t> t;
    for (int32_t v : list) t.add(v);
    return t;
}

// Box i of the 4 x 4 grid stands at (-4.5 + 3 (i % 4), -4.5 + 3 (i / 4)), its top at 1.6; the
// last one is tilted by 30 degrees about X.
void boxCentre(int32_t i, double out[3]) {
    // Box 5 has column 1 and row 1, so it stands at (-1.5, -1.5); box 10 stands at (1.5, 1.5).
    out[0] = -4.5 + 3 * (i % 4);
    out[1] = -4.5 + 3 * (i / 4);
    out[2] = 1;
}

// Fixture shared by the picking tests. It supplies the box scene's nodes, sends mouse events to
// the manager and turns its hover and selection tables into ordered sets. Tests name boxes by grid
// number, and boxes[i] gives the object id that the sets hold.
class GizmoPicking : public nebx::testing::GizmoBoxesTest {
protected:
    GizmoPicking() : nebx::testing::GizmoBoxesTest(kSize, 16, "kestrix_gizmo_boxes_") {}
    void SetUp() override {
        // A fatal failure in the base set-up must end this one too, since the next lines already
        // use g.
        ASSERT_NO_FATAL_FAILURE(GizmoBoxesTest::SetUp());
        // The tests index pixels with kSize, so the render width has to match it.
        ASSERT_EQ(g->renderWidth, kSize);
        settings.tool = 1;
        g->updateFrame(settings);
    }
    std::string boxNode(int32_t i) const override {
        char line[400];
        double c[3];
        boxCentre(i, c);
        // The matrix rows carry both the turn and the size, each being 0.6 long. For 30 degrees cs
        // is about 0.52 and sn is 0.3, so the tilted box's third row is (0, -0.3, 0.52), its top
        // normal times 0.6.
        const double k = kHalf, cs = std::cos(kPi / 6) * k, sn = std::sin(kPi / 6) * k;
        if (i == kTilted)
            std::snprintf(
                line, sizeof line,
                "Node box_%d@node {\n  transform=Transform(Matrix(Vector(%g, 0, 0), Vector(0, %g, %g), "
                "Vector(0, %g, %g)), Vector(%g, %g, %g));\n  geometry=cube_mesh;\n  material=red_mtl;\n}\n",
                int(i), k, cs, sn, -sn, cs, c[0], c[1], c[2]);
        else
            std::snprintf(
                line, sizeof line,
                "Node box_%d@node {\n  transform=Transform(Matrix(Vector(%g, 0, 0), Vector(0, %g, 0), "
                "Vector(0, 0, %g)), Vector(%g, %g, %g));\n  geometry=cube_mesh;\n  material=red_mtl;\n}\n",
                int(i), k, k, k, c[0], c[1], c[2]);
        return line;
    }
    void boxPixel(int32_t i, int32_t& x, int32_t& y) const {
        double c[3];
        boxCentre(i, c);
        // Projects the point 0.6 above the centre, which is the middle of the top face for an
        // upright box. On the tilted box this point is slightly inside, as its top is at about
        // 1.69 there, but the pixel still falls on that face.
        c[2] = 1 + kHalf;
        pixelOf(c, x, y);
    }
    // Sends one mouse event. `button` is the held state, not a click, so a click takes three
    // calls: false to hover, true to press, false to release. The transform is dropped here; tests
    // that need it call onMouse themselves.
    bool mouse(int32_t x, int32_t y, bool button, int32_t mode = kSelectReplace) {
        GizmoTransform total;
        bool worldAxes = false;
        return g->onMouse(x, y, button, mode, total, worldAxes, removed, added);
    }
    bool highlighted(int32_t object) {
        // The highlight is read from the top bit of the instance's mask in the acceleration
        // structure, reached through the object's instance id. An object without an instance
        // counts as not highlighted.
        const TLASInstance* r = scene->tlas()->findInstance(scene->objectTree().objects[object].instanceId);
        return r && (r->instanceMask & 0x80u) != 0;
    }
    std::set<int32_t> hoverSet() const {
        std::set<int32_t> s;
        for (auto e : g->pickSet) s.insert(int32_t(e.key));
        return s;
    }
    std::set<int32_t> selected() const {
        std::set<int32_t> s;
        for (auto e : scene->objectTree().selection) s.insert(int32_t(e.key));
        return s;
    }
    // The objects of a rectangle read whole, straight from the pick pass.
    std::set<int32_t> fullRead(const PixelRect& r) {
        TsUtils::Table<int32_t> ids;
        // Ids are stored by absolute pixel position, so the table covers the whole viewport even
        // for a small rectangle.
        ids.setCount(kSize * kSize);
        // A non-fatal check is needed here, because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(scene->readObjectIds(ids, r.x0, r.x1, r.y0, r.y1, kSize));
        std::set<int32_t> s;
        // Both ends of the rectangle are inclusive, and a negative id means that no object covers
        // the pixel.
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
                if (ids[y * kSize + x] >= 0) s.insert(ids[y * kSize + x]);
        return s;
    }

    GizmoSettings settings;
    TsUtils::Table<int32_t> removed, added;
};

TEST_F(GizmoPicking, TheCursorHoversTheBoxUnderItAndTheConstantsNameItsInstance) {
    int32_t x, y;
    boxPixel(5, x, y);
    // The picture is written only when the environment variable names a directory; otherwise the
    // block has no effect on the test.
    if (const char* dir = std::getenv("KESTRIX_GIZMO_IMAGES")) {
        // What the pick pass sees: one grey per object, the hover pixel white.
        TsUtils::Table<int32_t> ids;
        ids.setCount(kSize * kSize);
        ASSERT_TRUE(scene->readObjectIds(ids, 0, kSize - 1, 0, kSize - 1, kSize));
        if (FILE* f = std::fopen((std::string(dir) + "/gizmo_pick_ids.ppm").c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", kSize, kSize);
            for (int32_t i = 0; i < kSize * kSize; ++i) {
                const bool cursor = std::abs(i % kSize - x) <= 1 && std::abs(i / kSize - y) <= 1;
                const uint8_t v = cursor ? 255 : ids[i] < 0 ? 0 : uint8_t(60 + 12 * ids[i]);
                // The 3 x 3 block around the cursor loses its green and the tilted box its blue,
                // which sets both apart from the grey boxes.
                const uint8_t rgb[3] = {v, uint8_t(cursor ? 0 : v),
                                        uint8_t(ids[i] == boxes[kTilted] ? 0 : v)};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    mouse(x, y, false);
    EXPECT_EQ(hoverSet(), std::set<int32_t>{boxes[5]});
    EXPECT_TRUE(highlighted(boxes[5]));
    EXPECT_EQ(g->buildGlobals().hoveredInstance, scene->objectTree().objects[boxes[5]].instanceId);
    // Between the boxes there is nothing.
    mouse(x + 23, y, false);
    EXPECT_TRUE(hoverSet().empty());
    EXPECT_FALSE(highlighted(boxes[5])) << "the hover highlight goes with the hover";
    EXPECT_EQ(g->buildGlobals().hoveredInstance, -1);
}

TEST_F(GizmoPicking, ARectangleHighlightsBoxesAsTheyEnterAndReplacesTheSelection) {
    // Box 15 is selected beforehand and stays outside the dragged rectangle, so that the release
    // has something to replace.
    scene->selectObjects(idList({boxes[15]}), kSelectReplace, nullptr, nullptr);
    g->updateGizmoTransform();
    ASSERT_TRUE(highlighted(boxes[15]));
    int32_t x0, y0, x1, y1, x2, y2;
    boxPixel(0, x0, y0);  // the bottom row's first box, lowest on the screen
    boxPixel(1, x1, y1);
    boxPixel(2, x2, y2);
    // Screen y grows downwards, so this start is below and to the left of box 0, on empty space. A
    // press on a box would not show that the rectangle picks up box 0 by itself.
    const int32_t startX = x0 - 20, startY = y0 + 20;
    // The event without the button comes first so that the next one is a press.
    mouse(startX, startY, false);
    mouse(startX, startY, true);
    mouse(x1, y1, true);
    EXPECT_EQ(hoverSet(), (std::set<int32_t>{boxes[0], boxes[1]}));
    EXPECT_TRUE(highlighted(boxes[0]));
    EXPECT_TRUE(highlighted(boxes[1]));
    mouse(x2, y2, true);
    EXPECT_EQ(hoverSet(), (std::set<int32_t>{boxes[0], boxes[1], boxes[2]}));
    // The rectangle shrinks back from box 2 to box 0, so boxes 1 and 2 must leave the hover set
    // and lose their highlight during the drag, not only at its end.
    mouse(x0, y0, true);
    EXPECT_EQ(hoverSet(), std::set<int32_t>{boxes[0]}) << "the boxes left behind leave";
    EXPECT_FALSE(highlighted(boxes[1]));
    EXPECT_FALSE(highlighted(boxes[2]));
    mouse(x1, y1, true);
    // The release turns the hovered boxes into the selection. The hover set empties, yet boxes 0
    // and 1 stay highlighted because they are now selected, while box 15 is reported as removed.
    mouse(x1, y1, false);
    EXPECT_EQ(selected(), (std::set<int32_t>{boxes[0], boxes[1]}));
    EXPECT_EQ(std::set<int32_t>(removed.begin(), removed.end()), std::set<int32_t>{boxes[15]});
    EXPECT_FALSE(highlighted(boxes[15]));
    EXPECT_TRUE(highlighted(boxes[0]));
    EXPECT_TRUE(highlighted(boxes[1]));
    EXPECT_TRUE(hoverSet().empty());
}

TEST_F(GizmoPicking, AClickOnEmptySpaceClearsInReplaceModeAndNothingInToggleMode) {
    scene->selectObjects(idList({boxes[3], boxes[6]}), kSelectReplace, nullptr, nullptr);
    int32_t x, y;
    boxPixel(5, x, y);
    const int32_t ex = x + 23, ey = y;  // between the boxes
    // Toggle mode has to run first: the replace pass empties the selection and would leave nothing
    // for the toggle pass to preserve.
    for (int32_t mode : {kSelectToggle, kSelectReplace}) {
        // `removed` is a fixture member shared by both passes, so it is emptied before the entries
        // of each pass are counted.
        removed.clear();
        mouse(ex, ey, false);
        mouse(ex, ey, true, mode);
        mouse(ex, ey, false, mode);
        if (mode == kSelectToggle) {
            EXPECT_EQ(selected(), (std::set<int32_t>{boxes[3], boxes[6]}));
            EXPECT_EQ(removed.count(), 0);
        } else {
            EXPECT_TRUE(selected().empty());
            EXPECT_EQ(removed.count(), 2);
        }
    }
    // A click on a box toggles it in.
    mouse(x, y, false);
    mouse(x, y, true, kSelectToggle);
    mouse(x, y, false, kSelectToggle);
    EXPECT_EQ(selected(), std::set<int32_t>{boxes[5]});
}

TEST_F(GizmoPicking, IncrementalRectangleReadsAgreeWithFullReads) {
    // The fixed seed repeats the same rectangles on each run, so a failing sequence and step can
    // be found again.
    std::mt19937 random(7);
    int64_t incremental = 0;
    for (int32_t sequence = 0; sequence < 6; ++sequence) {
        // The fixed corner of the rectangle is near a corner of the viewport. Sequences 0 to 3 go
        // through the four combinations of x = 253 or 2 and y = 254 or 3, and 4 and 5 repeat the
        // first two.
        const int32_t px = sequence % 2 ? 2 : kSize - 3, py = sequence / 2 % 2 ? 3 : kSize - 2;
        g->selectionRects[0].set(px, px, py, py);
        std::set<int32_t> hover;
        int32_t cx = px, cy = py;
        for (int32_t step = 0; step < 25; ++step) {
            std::uniform_int_distribution<int32_t> jump(-60, 60);
            // The push of 25 pixels leads away from the fixed corner, so rectangles tend to grow
            // large enough for strip reads. From px = 2 a step moves the cursor by -35 to 85
            // pixels, clamped to 0 to 255.
            cx = std::clamp(cx + jump(random) + (px < kSize / 2 ? 25 : -25), 0, kSize - 1);
            cy = std::clamp(cy + jump(random) + (py < kSize / 2 ? 25 : -25), 0, kSize - 1);
            // Entry 1 is the previous rectangle and entry 0 the current one. The copy has to come
            // before set, or the read would find no difference between them.
            g->selectionRects[1] = g->selectionRects[0];
            g->selectionRects[0].set(px, cx, py, cy);
            TsUtils::Table<int32_t> entering, leaving;
            // True means the rectangle was read whole, so `entering` lists all its objects and the
            // old set is dropped. False means only the changes were read, and they apply to the
            // set of the step before.
            if (g->readRectangleIds(entering, leaving)) {
                hover.clear();
            } else {
                ++incremental;
            }
            for (int32_t id : entering) hover.insert(id);
            for (int32_t id : leaving) hover.erase(id);
            // `hover` carries over between strip reads, so one missed id would also show up in
            // later steps until a whole read resets it.
            EXPECT_EQ(hover, fullRead(g->selectionRects[0])) << sequence << " " << step;
        }
    }
    EXPECT_GT(incremental, 20) << "the large rectangles were read in strips";
}

TEST_F(GizmoPicking, ALargeRectangleReadsOnlyItsChangedStrips) {
    g->selectionRects[0].set(250, 250, 250, 250);
    g->selectionRects[1] = g->selectionRects[0];
    // The ends are inclusive, so 0 to 219 is 220 pixels a side. The previous rectangle, the single
    // pixel at (250, 250), does not overlap it, and a whole read of 48400 pixels is expected.
    g->selectionRects[0].set(0, 219, 0, 219);
    TsUtils::Table<int32_t> entering, leaving;
    g->pixelsRead = 0;
    EXPECT_TRUE(g->readRectangleIds(entering, leaving));
    EXPECT_EQ(g->pixelsRead, 220 * 220);
    g->selectionRects[1] = g->selectionRects[0];
    // Only the right edge moves, from 219 to 229. The new columns 220 to 229 over 220 rows make
    // 2200 pixels, and the 48400 already known are not read again.
    g->selectionRects[0].set(0, 229, 0, 219);
    g->pixelsRead = 0;
    EXPECT_FALSE(g->readRectangleIds(entering, leaving));
    EXPECT_EQ(g->pixelsRead, 10 * 220) << "only the new strip";
}

TEST_F(GizmoPicking, TheSurfaceUnderTheCursorIsPickedAndAlignedToItsNormal) {
    int32_t x, y;
    boxPixel(5, x, y);
    double orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double point[3];
    ASSERT_TRUE(g->pickSurface(x, y, orientation, point));
    double c[3];
    boxCentre(5, c);
    EXPECT_NEAR(point[2], 1 + kHalf, 1e-3) << "on the top face";
    // The sideways tolerance is wider than the one for height because the ray goes through a whole
    // pixel, not exactly through the box's centre.
    EXPECT_NEAR(point[0], c[0], 0.1);
    EXPECT_NEAR(point[1], c[1], 0.1);
    EXPECT_FALSE(g->pickSurface(x + 23, y, orientation, point)) << "nothing between the boxes";
    EXPECT_FALSE(g->pickSurface(-1, y, orientation, point)) << "outside the viewport";

    // With alignment on, the third row of the orientation must follow the surface normal. The
    // tilted box is used because on a flat top the unchanged identity matrix would pass as well.
    g->alignToSurface = 1;
    boxPixel(kTilted, x, y);
    ASSERT_TRUE(g->pickSurface(x, y, orientation, point));
    // The tilted box's third matrix row without its scale: (0, -0.5, 0.866).
    const double normal[3] = {0, -std::sin(kPi / 6), std::cos(kPi / 6)};
    const double* up = orientation[2];
    EXPECT_GT(up[0] * normal[0] + up[1] * normal[1] + up[2] * normal[2], 0.999)
        << "the up axis on the normal";
    // The check of the up axis says nothing about the other two rows, so the dot product of each
    // pair is tested: 1 for a row with itself, 0 otherwise.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double d = orientation[a][0] * orientation[b][0] + orientation[a][1] * orientation[b][1] +
                             orientation[a][2] * orientation[b][2];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-6) << "orthonormal";
        }
}

TEST_F(GizmoPicking, AFrameTakesTheSettingsOfTheCameraParametersAndUploadsTheConstants) {
    int32_t x, y;
    boxPixel(5, x, y);
    mouse(x, y, false);
    ASSERT_FALSE(hoverSet().empty());
    CameraParams* p = core->getCameraParams();
    ASSERT_NE(p, nullptr);
    p->cameraEnabled = 0;  // the camera stays as it is
    // The fixture started with tool 1, so mode 2 is a change of tool, which is what makes the
    // first frame drop the hover.
    p->gizmo.mode = 2;
    p->gizmo.flags[2] = 1;  // highlighting
    p->gizmo.switches[0] = 1;
    p->gizmo.switchValues[0] = 0.5f;
    p->gizmo.values[3] = 0.4f;
    core->setCameraParams();
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    // The devices have to finish before the state and the uploaded block are read.
    core->waitForDevices();
    EXPECT_TRUE(hoverSet().empty()) << "a new tool takes the hover again";
    mouse(x, y, false);
    EXPECT_EQ(hoverSet(), std::set<int32_t>{boxes[5]});
    // This second frame has the same settings, so the hover must survive it; only the change of
    // tool took it away.
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    core->waitForDevices();
    EXPECT_EQ(hoverSet(), std::set<int32_t>{boxes[5]});
    EXPECT_EQ(g->tool, 2);
    EXPECT_EQ(g->snapFlags & 1u, 1u);
    // Exact comparison holds because 0.5 has the same value as float and as double.
    EXPECT_DOUBLE_EQ(g->snapSteps[0], 0.5);
    const GizmoGlobals expected = g->buildGlobals();
    EXPECT_EQ(expected.highlightFlags, 1u | 2u | 4u | 8u);
    EXPECT_EQ(expected.hoveredInstance, scene->objectTree().objects[boxes[5]].instanceId);
    EXPECT_FLOAT_EQ(expected.highlightColor[3], 0.4f);
    const uint8_t* gpu = scene->deviceData()[0].gpu.blocks[kGizmoGlobalsBlock].gpu->hostData();
    // Bytes 0 to 23 and 32 to 79 of the uploaded block are compared with freshly built constants;
    // bytes 24 to 31 are left out.
    EXPECT_EQ(std::memcmp(gpu, &expected, 24), 0);
    EXPECT_EQ(std::memcmp(gpu + 32, reinterpret_cast<const uint8_t*>(&expected) + 32, 48), 0);
}

TEST_F(GizmoPicking, AVertexSnappedPickLandsOnACornerOfTheBox) {
    settings.snapVertexEnabled = 1;
    g->updateFrame(settings);
    double c[3];
    boxCentre(5, c);
    // The aimed point is 0.15 inside both edges of the top face. A pick without snapping would
    // miss the corner by that much, far more than the 1e-5 allowed below.
    const double nearCorner[3] = {c[0] + 0.45, c[1] + 0.45, 1 + kHalf};
    int32_t x, y;
    pixelOf(nearCorner, x, y);
    double orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double point[3];
    ASSERT_TRUE(g->pickSurface(x, y, orientation, point));
    EXPECT_NEAR(point[0], c[0] + kHalf, 1e-5);
    EXPECT_NEAR(point[1], c[1] + kHalf, 1e-5);
    EXPECT_NEAR(point[2], 1 + kHalf, 1e-5) << "the top corner nearest the cursor";
}

TEST_F(GizmoPicking, ThePlacementHandlePutsThePivotOnTheSurfaceUnderTheCursor) {
    scene->selectObjects(idList({boxes[0], boxes[1]}), kSelectReplace, nullptr, nullptr);
    settings.tool = 2;
    g->updateFrame(settings);
    const auto before0 = scene->objectTree().worldRecord(boxes[0]);
    const auto before1 = scene->objectTree().worldRecord(boxes[1]);
    int32_t x, y, tx, ty;
    boxPixel(1, x, y);
    boxPixel(10, tx, ty);
    // The handle is set by hand instead of being picked from the drawn gizmo. The hover event then
    // takes it as the active handle, and it must do so before the press that starts the drag.
    g->handleUnderCursor = 7;
    mouse(x, y, false);
    ASSERT_EQ(g->activeHandle, 7);
    mouse(x, y, true);
    EXPECT_TRUE(mouse(tx, ty, true));
    // The last selected box carries the gizmo: its pivot (its centre) is on box 10's top.
    double c[3];
    boxCentre(10, c);
    const auto after1 = scene->objectTree().worldRecord(boxes[1]);
    // Entries 9 to 11 of the world record are the position. Box 1 goes from (-1.5, -4.5, 1) to
    // about (1.5, 1.5, 1.6), its centre on the top of box 10.
    EXPECT_NEAR(after1[9], c[0], 0.1);
    EXPECT_NEAR(after1[10], c[1], 0.1);
    EXPECT_NEAR(after1[11], 1 + kHalf, 1e-3) << "on the surface, not on itself";
    const auto after0 = scene->objectTree().worldRecord(boxes[0]);
    // Both boxes move by the same amount, so box 0 stays 3 units to the left of box 1.
    for (int k = 9; k < 12; ++k)
        EXPECT_NEAR(after0[k] - after1[k], before0[k] - before1[k], 1e-4) << "the other box keeps its offset";
    mouse(tx, ty, false);
    EXPECT_EQ(g->drag.button, 0);
}

TEST_F(GizmoPicking, SurfacePickingTakesTheMouseAndReportsTheFrameUnderTheCursor) {
    int32_t x, y;
    boxPixel(5, x, y);
    GizmoTransform frame;
    bool worldAxes = false;
    EXPECT_FALSE(g->hoverSurface(x, y, frame)) << "off unless asked for";
    g->surfacePicking = 1;
    // With surface picking on, the transform argument returns the frame under the cursor instead
    // of a drag's movement.
    EXPECT_TRUE(g->onMouse(x, y, false, kSelectReplace, frame, worldAxes, removed, added));
    EXPECT_NEAR(frame.offset[2], 1 + kHalf, 1e-3);
    EXPECT_NEAR(g->surfaceFrame.offset[2], 1 + kHalf, 1e-3) << "kept for the surface cursor";
    EXPECT_TRUE(hoverSet().empty()) << "the event went to the surface pick only";
    // Over empty space the last surface frame holds: the drop goes where its preview stays.
    GizmoTransform between;
    EXPECT_TRUE(g->onMouse(x + 23, y, false, kSelectReplace, between, worldAxes, removed, added));
    // The held frame is compared exactly, as it should be the stored one and not the result of a
    // new pick.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(between.offset[k], frame.offset[k]) << k;
    EXPECT_EQ(std::memcmp(between.m, frame.m, sizeof frame.m), 0);
    GizmoTransform outside;
    // 42 is a marker: it survives only if the event leaves the caller's transform untouched. The
    // call still returns true.
    outside.offset[0] = 42;
    EXPECT_TRUE(g->onMouse(-5, y, false, kSelectReplace, outside, worldAxes, removed, added));
    EXPECT_EQ(outside.offset[0], 42) << "outside the viewport nothing more happens";
}

}  // namespace
