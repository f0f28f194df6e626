// Gizmo edits on the real core: a row of boxes seen from straight above, clicked, dragged and
// rectangle-selected through onGizmoMouse with the picks of the software GPU; and where the
// light-placing tool puts its light.
#include "src/outputs/image_saving.h"
#include "src/outputs/image_tool_test.h"
#include "src/renderer/gizmo_boxes_fixture_test.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/light_object.h"
#include "src/scene/scene_objects.h"

#include "src/editing/editing_host_test.h"

#include "src/animation/cursor_control.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/editing/gizmo_edits.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include "src/editing/object_actions.h"
#include "src/editing/object_commands.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/scene_panels.h"
#include "src/scene/material_services.h"
#include "src/scene/tlas_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <functional>
#include <set>
#include <string>

namespace nebx::testing {
namespace {

// Preset 3 lies outside the table. Its column shows that the fallback to 1 holds for the listed
// key combinations, while Ctrl+Alt and Meta stay at 0 even there.
TEST(GizmoSelectionMode, FollowsTheModifiersAndThePreset) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
    struct Case {
        Qt::KeyboardModifiers keys;
        int32_t modes[4];  // presets 0, 1, 2 and 3
    };
    const Case cases[] = {
        {Qt::NoModifier, {1, 1, 1, 1}},
        {ctrl, {3, 4, 3, 1}},
        {alt, {4, 0, 0, 1}},
        {shift, {2, 2, 2, 1}},
        {shift | ctrl, {2, 3, 4, 1}},
        {ctrl | alt, {0, 0, 0, 0}},
        {Qt::MetaModifier, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (int32_t preset = 0; preset < 4; ++preset)
            EXPECT_EQ(gizmoSelectionMode(c.keys, preset), c.modes[preset])
                << int(c.keys) << " preset " << preset;
    // The keypad bit is not among the four modifiers looked at, so this counts as a plain click.
    EXPECT_EQ(gizmoSelectionMode(Qt::KeypadModifier, 0), 1) << "keys that do not select are ignored";
}

// The placement is computed in double but returned in float, so the comparison allows 1e-5.
void expectVector(const TsUtils::Vector& v, double x, double y, double z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5) << what;
    EXPECT_NEAR(v.y, y, 1e-5) << what;
    EXPECT_NEAR(v.z, z, 1e-5) << what;
}

// The floor's normal and the up axis are both +Z, and v is a unit ray coming down at a slant. The
// expected values can be worked out by hand: mirroring v flips its z and gives (0, 0.6, 0.8).
TEST(LightPlacement, OrientModesOnAFloor) {
    const float p[3] = {1, 2, 0}, n[3] = {0, 0, 1}, up[3] = {0, 0, 1};
    const float v[3] = {0, 0.6f, -0.8f};
    float origin[3] = {0, 0, 0};
    GizmoEditSettings s;
    s.placeLightsDistance = 2;
    s.placeLightsOrientMode = 3;
    Transform t = lightPlacementTransform(p, n, v, up, s, 0, origin, false);
    expectVector(t.m.col[2], 0, 0, -1, "mode 3 points the light down");
    // The offset follows the normal although the light points the other way: (1, 2, 0) plus 2
    // times (0, 0, 1).
    expectVector(t.offs, 1, 2, 2, "2 units above the hit");
    s.placeLightsOrientMode = 4;
    t = lightPlacementTransform(p, n, v, up, s, 0, origin, false);
    expectVector(t.m.col[2], 0, 0.6, 0.8, "along the mirrored ray");
    // Mode 4 backs off along the mirrored ray instead: 2 times (0, 0.6, 0.8) added to (1, 2, 0)
    // gives (1, 3.2, 1.6).
    expectVector(t.offs, 1, 2 + 1.2, 1.6, "the distance along the mirrored ray");
    s.placeLightsOrientMode = 1;
    t = lightPlacementTransform(p, n, v, up, s, 0, origin, false);
    expectVector(t.m.col[2], 0, 0, -1, "mode 1: against the up axis");
    // The frame stays orthonormal and right-handed, also turned.
    s.placeLightsRotation = 30;
    // With z = (0, 0, -1) the unturned axes are (1, 0, 0) and (0, -1, 0). Turned by 30 degrees
    // they become about (0.866, 0.5, 0) and (0.5, -0.866, 0), whose cross product has z = -0.75 -
    // 0.25 = -1, the light's own z. Comparing that one component is enough because both axes lie
    // in the XY plane.
    t = lightPlacementTransform(p, n, v, up, s, 0, origin, false);
    const auto& x = t.m.col[0];
    const auto& y = t.m.col[1];
    EXPECT_NEAR(x.x * y.x + x.y * y.y + x.z * y.z, 0, 1e-6);
    EXPECT_NEAR(x.x * x.x + x.y * x.y + x.z * x.z, 1, 1e-6);
    EXPECT_NEAR(x.x * y.y - x.y * y.x, t.m.col[2].z, 1e-6) << "x cross y is z";
}

// The three placements share one origin array, so each depends on what the calls before it
// committed: first sets it to (0.3, 0.2, 0), second moves it two steps to x = 2.3, and third
// measures from there without committing.
TEST(LightPlacement, SnappingKeepsWholeStepsFromTheLastLightAndSpheresRestOnTheSurface) {
    const float n[3] = {0, 0, 1}, up[3] = {0, 0, 1}, v[3] = {0, 0, -1};
    float origin[3] = {0, 0, 0};
    GizmoEditSettings s;
    s.placeLightsSnapOn = true;
    s.placeLightsSnapDistance = 1.0;
    const float first[3] = {0.3f, 0.2f, 0};
    // Snapping is off for the first light so that it lands exactly on its hit; with it on, the
    // point would be rounded against the zero origin. The commit still stores the point.
    s.placeLightsSnapOn = false;
    Transform a = lightPlacementTransform(first, n, v, up, s, 0, origin, true);
    s.placeLightsSnapOn = true;
    // 2.4 steps from the origin round down to 2, which puts the light at x = 2.3.
    const float second[3] = {0.3f + 2.4f, 0.2f, 0};
    Transform b = lightPlacementTransform(second, n, v, up, s, 0, origin, true);
    EXPECT_NEAR(b.offs.x - a.offs.x, 2.0, 1e-5);
    EXPECT_NEAR(b.offs.y - a.offs.y, 0.0, 1e-5);
    // The hit at x = 3.9 is 1.6 steps from the committed 2.3, not 3.6 from the first light. It
    // rounds up to 2 and lands at 4.3.
    const float third[3] = {0.3f + 2.0f + 1.6f, 0.2f, 0};
    Transform c = lightPlacementTransform(third, n, v, up, s, 0, origin, false);
    EXPECT_NEAR(c.offs.x - b.offs.x, 2.0, 1e-5) << "1.6 rounds to the nearest multiple";

    s.placeLightsSnapOn = false;
    // The distance is 0 by default, so the whole lift from z = 1 to 1.5 comes from the radius.
    const float p[3] = {5, 5, 1};
    Transform sphere = lightPlacementTransform(p, n, v, up, s, 0.5, origin, false);
    expectVector(sphere.offs, 5, 5, 1.5, "a sphere of radius 0.5 at distance 0");
}

constexpr int32_t kSize = 128;
constexpr int32_t kBoxes = 4;

// Box i at (-4.5 + 3 i, 0, 1), half a side 0.6; the camera 20 above, looking down.
class GizmoEditsTest : public GizmoBoxesTest {
protected:
    GizmoEditsTest() : GizmoBoxesTest(kSize, kBoxes, "kestrix_gizmo_edits_") {}
    void SetUp() override {
        // A fatal failure in the base's SetUp returns from that function alone; this wrapper stops
        // here too, before core is used.
        ASSERT_NO_FATAL_FAILURE(GizmoBoxesTest::SetUp());
        host = std::make_unique<TestEditingHost>(core);
        // The test host plays both parts, the editing host and the recorder of object changes, so
        // what the edits told either of them can be asked of the one object.
        edits = std::make_unique<GizmoEdits>(core, *host, host.get());
        use(1);
    }
    // Taken down in reverse order: the edits hold a reference to the host, and the host was built
    // on the core that the base fixture owns.
    void TearDown() override {
        edits.reset();
        host.reset();
        GizmoBoxesTest::TearDown();
    }
    std::string boxNode(int32_t i) const override {
        char line[400];
        // The boxes stand 3 apart at x = -4.5, -1.5, 1.5 and 4.5. With a half side of 0.6 there is
        // a gap of 1.8 between neighbours, room for a rectangle to end between or beyond them.
        std::snprintf(
            line, sizeof line,
            "Node box_%d@node {\n  transform=Transform(Matrix(Vector(0.6, 0, 0), Vector(0, 0.6, 0), "
            "Vector(0, 0, 0.6)), Vector(%g, 0, 1));\n  geometry=cube_mesh;\n  material=red_mtl;\n}\n",
            int(i), -4.5 + 3 * i);
        return line;
    }
    // The tool and the space are kept twice, in the manager's settings and in those passed to the
    // edits, and both must agree: the manager decides how a drag moves things, while the edits
    // decide which undo entry it becomes.
    void use(int32_t tool, bool local = false) {
        gizmo.tool = tool;
        gizmo.useLocalSpace = local ? 1 : 0;
        g->updateFrame(gizmo);
        settings.currentTool = tool;
        settings.useLocalSpace = local;
    }
    void boxPixel(int32_t i, int32_t& x, int32_t& y) const {
        // Aims at the centre of the top face, z = 1 + 0.6. This is the box's starting place; it
        // does not follow a box that a test has moved.
        const double c[3] = {-4.5 + 3 * i, 0, 1.6};
        pixelOf(c, x, y);
    }
    // buttonHeld has to be set first, since onGizmoMouse reads it to tell a press or drag from a
    // hover or release.
    void event(int32_t x, int32_t y, bool button, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        edits->buttonHeld = button;
        edits->onGizmoMouse(x, y, keys, settings);
    }
    // A click is three events at one pixel: a hover, the press and the release. The modifiers are
    // passed to all three, because the selection mode is worked out again at each event.
    void click(int32_t box, Qt::KeyboardModifiers keys) {
        int32_t x, y;
        boxPixel(box, x, y);
        event(x, y, false, keys);
        event(x, y, true, keys);
        event(x, y, false, keys);
    }
    // Drags the handle from the pixel by (dx, dy).
    void drag(int32_t handle, int32_t x, int32_t y, int32_t dx, int32_t dy) {
        // The handle under the cursor is set by hand in place of a pick. The hover event makes it
        // the active one, which must happen before the press: the edits look at activeHandle to
        // start a placement before they pass the press on.
        g->handleUnderCursor = handle;
        event(x, y, false);
        // This assertion leaves the helper but not the calling test, which then fails on its own
        // expectations as well.
        ASSERT_EQ(g->activeHandle, handle);
        event(x, y, true);
        // A stop halfway gives the manager two moves with the button held, so tests that expect a
        // single undo entry also show that a drag's steps are not recorded one by one.
        event(x + dx / 2, y + dy / 2, true);
        event(x + dx, y + dy, true);
        g->handleUnderCursor = 0;
        event(x + dx, y + dy, false);
    }
    std::set<int32_t> selected() const {
        // A set, so that comparisons do not depend on the order in which objects were selected.
        std::set<int32_t> s;
        for (auto e : scene->objectTree().selection) s.insert(int32_t(e.key));
        return s;
    }
    void selectBoxes(std::initializer_list<int32_t> list) {
        TsUtils::Table<int32_t> ids{100};
        for (int32_t i : list) ids.add(boxes[i]);
        // Selecting straight through the scene bypasses the edits and leaves no undo entry. The
        // gizmo has to be told to take up its place at the new selection, or a following drag
        // would start from a stale one.
        scene->selectObjects(ids, kSelectReplace, nullptr, nullptr);
        g->updateGizmoTransform();
    }
    int32_t boxPixelX(int32_t i) const {
        int32_t x, y;
        boxPixel(i, x, y);
        return x;
    }

    GizmoSettings gizmo;
    GizmoEditSettings settings;
    std::unique_ptr<TestEditingHost> host;
    std::unique_ptr<GizmoEdits> edits;
};

TEST_F(GizmoEditsTest, ClicksSelectByThePresetsModifiers) {
    selectBoxes({0, 1});
    settings.navigationPreset = 1;
    click(1, Qt::AltModifier);
    EXPECT_EQ(selected(), (std::set<int32_t>{boxes[0], boxes[1]})) << "Maya: Alt-click changes nothing";
    // With mode 0 the manager reports neither removed nor added objects, so no empty entry reaches
    // the history.
    EXPECT_EQ(host->sceneStack.count(), 0);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(selected(), std::set<int32_t>{boxes[0]}) << "Maya: Ctrl-click removes";
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Select Objects");
    settings.navigationPreset = 0;
    click(0, Qt::AltModifier);
    EXPECT_TRUE(selected().empty()) << "3ds Max: Alt-click removes";
    EXPECT_EQ(host->sceneStack.count(), 2);
    // The first undo brings box 0 back after the Alt-click, the second box 1 after the Ctrl-click.
    host->sceneStack.undo();
    host->sceneStack.undo();
    EXPECT_EQ(selected(), (std::set<int32_t>{boxes[0], boxes[1]}));
}

TEST_F(GizmoEditsTest, APressAndReleaseOnThePlaceHandleRecordsNothing) {
    selectBoxes({1});
    use(2);
    int32_t x, y;
    boxPixel(1, x, y);
    // Handle 7 is the one for which onGizmoMouse starts a pending placement at the press.
    g->handleUnderCursor = 7;
    event(x, y, false);
    ASSERT_EQ(g->activeHandle, 7);
    event(x, y, true);
    EXPECT_NE(edits->pending, nullptr) << "made at the press";
    // The release comes at the pressed pixel. The captured transforms are equal bit for bit and
    // the total is the identity, so nothing is pushed and the pending action is dropped.
    event(x, y, false);
    EXPECT_EQ(edits->pending, nullptr);
    EXPECT_EQ(host->sceneStack.count(), 0);
}

TEST_F(GizmoEditsTest, APlacementDragIsOnePlaceEntry) {
    selectBoxes({1});
    use(2);
    int32_t x, y;
    boxPixel(1, x, y);
    const auto before = scene->objectTree().worldRecord(boxes[1]);
    // The box is dragged along the row to where box 3 stands.
    drag(7, x, y, boxPixelX(3) - x, 0);
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Place Objects");
    EXPECT_EQ(edits->pending, nullptr);
    // The 2 is the last argument that the placement branch gives to recordObjectTransforms; the
    // move branch does not make this call itself.
    EXPECT_TRUE(host->has("record transforms 2"));
    host->sceneStack.undo();
    const auto after = scene->objectTree().worldRecord(boxes[1]);
    // Elements 9 to 11 of a world record are the position, after three axes of three numbers.
    for (int k = 9; k < 12; ++k) EXPECT_NEAR(after[k], before[k], 1e-4);
}

// A live-link client hears where a dragged object ends once the drag ends, and where its undo
// puts it back, as it does of a typed move.
TEST_F(GizmoEditsTest, ADragTellsALiveLinkClientWhereTheObjectEndsAndTheUndoWhereItIsBack) {
    struct Sender : ObjectMoveSender {
        bool serverRunning() override { return true; }
        bool sendObjectMoved(const char* name, const float t[3]) override {
            sent.push_back({name, {t[0], t[1], t[2]}});
            return true;
        }
        std::vector<std::pair<std::string, std::array<float, 3>>> sent;
    } sender;
    scene->edits().setObjectMoveSender(&sender);
    const struct {
        const char* what;
        int32_t handle;
        int32_t tool;
    } cases[] = {{"a move along the X handle", 1, 2}, {"a placement drag", 7, 2}};
    // Both kinds of drag go through the same checks because they report differently: a placement
    // names its own objects, a move passes null for the selection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selectBoxes({1});
        use(c.tool);
        int32_t x, y;
        boxPixel(1, x, y);
        const auto before = scene->objectTree().worldRecord(boxes[1]);
        // The box is read and the list emptied just before the drag, so the messages counted below
        // come from this drag alone.
        sender.sent.clear();
        drag(c.handle, x, y, c.handle == 7 ? boxPixelX(3) - x : 12, 0);
        const auto after = scene->objectTree().worldRecord(boxes[1]);
        // Without real movement the checks on the sent position would hold trivially.
        ASSERT_GT(std::fabs(after[9] - before[9]), 0.1f) << "the drag moves the box";
        const std::string name = scene->objectTree().objectName(boxes[1]).c_str();
        // A single message shows that the intermediate positions of the drag were not sent.
        ASSERT_EQ(sender.sent.size(), 1u);
        EXPECT_EQ(sender.sent[0].first, name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sender.sent[0].second[k], after[9 + k], 1e-4f) << k;
        sender.sent.clear();
        // Besides being checked itself, this undo puts the box back for the next case.
        host->sceneStack.undo();
        ASSERT_EQ(sender.sent.size(), 1u);
        EXPECT_EQ(sender.sent[0].first, name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sender.sent[0].second[k], before[9 + k], 1e-4f) << k;
    }
    // The sender lives on this function's stack, so the scene must let go of it before the test
    // ends.
    scene->edits().setObjectMoveSender(nullptr);
}

TEST_F(GizmoEditsTest, AMoveIsOneEntryInTheAxesItWasMadeIn) {
    selectBoxes({1});
    struct Case {
        const char* what;
        int32_t handle;
        bool local;
        int32_t expectedLocal;
        const char* caption;
    };
    // The last case starts with local space switched on and still expects 0: the manager asks for
    // world axes when the view-axis handle is used, and that overrides the preference.
    const Case cases[] = {
        {"a local move", 1, true, 1, "Move Objects"},
        {"a world move", 1, false, 0, "Move Objects"},
        {"the view-axis turn forces world axes", 11, true, 0, "Rotate Objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.handle == 11 ? 3 : 2, c.local);
        const int32_t count = host->sceneStack.count();
        int32_t x, y;
        boxPixel(1, x, y);
        // A turn needs a lever: the drag on handle 11 starts 15 pixels beside the box's centre and
        // goes across that arm. The X handle is dragged along its own axis.
        if (c.handle == 1)
            drag(c.handle, x, y, 12, 0);
        else
            drag(c.handle, x + 15, y, 0, 15);
        ASSERT_GT(host->sceneStack.count(), count);
        // Entries pile up over the cases, so the newest one is looked up just before the stack's
        // index rather than at a fixed place.
        auto* move = dynamic_cast<MoveObjectsAction*>(host->sceneStack.action(host->sceneStack.index() - 1));
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->localSpace, c.expectedLocal);
        EXPECT_EQ(host->undoCaption, c.caption);
    }
    EXPECT_TRUE(host->has("moved"));
}

TEST_F(GizmoEditsTest, APivotDragIsOneMovePivotsEntryOfTheDragsTranslation) {
    selectBoxes({1});
    use(5);
    int32_t x, y;
    boxPixel(1, x, y);
    // The pivot is read from the object itself, since a pivot move goes into a different field
    // than the world transform the other tests compare.
    const double pivotBefore = scene->objectTree().objects[boxes[1]].pivot[0];
    drag(1, x, y, 12, 0);
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Move Pivots");
    auto* move = dynamic_cast<MovePivotsAction*>(host->sceneStack.action(0));
    ASSERT_NE(move, nullptr);
    // A drag on the X handle must leave the other axes alone. The entry stores a bare offset, not
    // a whole transform as an object move does.
    EXPECT_GT(move->offset[0], 0.1f);
    EXPECT_NEAR(move->offset[1], 0, 1e-5);
    EXPECT_TRUE(host->has("pivots moved"));
    host->sceneStack.undo();
    EXPECT_NEAR(scene->objectTree().objects[boxes[1]].pivot[0], pivotBefore, 1e-4);
}

TEST_F(GizmoEditsTest, ARectangleIsOneSelectEntryAndGroupSelectTakesTheParents) {
    int32_t x0, y0, x1, y1;
    boxPixel(0, x0, y0);
    boxPixel(1, x1, y1);
    // The rectangle starts outside box 0 and ends past box 1, short of box 2, so exactly two boxes
    // are caught. Its growth in between sends several held events, yet a single entry results.
    event(x0 - 10, y0 + 10, false);
    event(x0 - 10, y0 + 10, true);
    event(x1, y1, true);
    event(x1 + 5, y1 - 10, true);
    event(x1 + 5, y1 - 10, false);
    EXPECT_EQ(selected(), (std::set<int32_t>{boxes[0], boxes[1]}));
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Select Objects");
    EXPECT_FALSE(host->has("select parents"));

    // Box 3 sits in a group: group selection ends on the group.
    SceneObjectTree& tree = scene->objectTree();
    Transform identity;
    const int32_t group =
        tree.addObject(identity, nullptr, TsUtils::CharString("shelf"), -1, false, -1, kSceneLink);
    // The parent is written directly into the tree, which keeps the grouping itself out of the
    // undo history.
    tree.objects[boxes[3]].parent = group;
    settings.toolGroupSelect = true;
    // The click first selects box 3 and pushes its entry; then the edits ask the host for the
    // parents, and the group replaces the box.
    click(3, Qt::NoModifier);
    EXPECT_TRUE(host->has("select parents"));
    EXPECT_EQ(selected(), std::set<int32_t>{group});
}

TEST_F(GizmoEditsTest, TheLightFollowsTheSurfaceUnderTheCursor) {
    ObjectCommands commands(core, *host, nullptr);
    LightEx* light = commands.createPlacementLight(kSphereLight, false);
    ASSERT_NE(light, nullptr);
    // The radius has to be set before placing, because placeLightAtCursor reads it from the light
    // at each call.
    light->prop(kLightRadius)->setValue(Variant(0.5f));
    settings.placeLightsOrientMode = 3;
    settings.placeLightsDistance = 0;
    int32_t x, y;
    boxPixel(2, x, y);
    ASSERT_TRUE(edits->placeLightAtCursor(x, y, Qt::ControlModifier, false, settings, light));
    const auto w = scene->objectTree().worldRecord(light->objectIndex);
    // The box's top is at 1 + 0.6 and the distance is 0, so the centre sits one radius above it,
    // at 2.1.
    EXPECT_NEAR(w[11], 1.6 + 0.5, 1e-3) << "the sphere rests on the box's top";
    // Element 8 is the z component of the third axis. Mode 3 points that axis against the normal
    // (0, 0, 1).
    EXPECT_NEAR(w[8], -1, 1e-4) << "its z axis points into the surface";
    EXPECT_TRUE(edits->lastPlacementCursor.valid);
    EXPECT_EQ(edits->lastPlacementCursor.x, x);
    EXPECT_EQ(edits->lastPlacementCursor.modifiers, Qt::ControlModifier);
    // The miss returns before the transform is set, which is why the height below can be compared
    // exactly.
    EXPECT_FALSE(edits->placeLightAtCursor(2, 2, Qt::NoModifier, false, settings, light))
        << "nothing under the corner: the light stays";
    const auto same = scene->objectTree().worldRecord(light->objectIndex);
    EXPECT_EQ(same[11], w[11]);
}

}  // namespace
}  // namespace nebx::testing

namespace nebx::testing {
namespace {

// Every command of these edits through the host's two histories: each entry undone and redone
// brings back the whole state before and after it.
struct EditState {
    std::vector<float> numbers;   // world transforms, pivots, the camera frame, light switches
    std::vector<uint32_t> words;  // instance masks and material words
    std::vector<int32_t> selection;
};

class CommandsUndoTable : public GizmoEditsTest {
protected:
    // Objects from `objectCount` on are the lights the placing tool made: a light that is not
    // there yet counts as one switched off (its undo leaves it in the scene, off).
    EditState state() {
        EditState s;
        const SceneObjectTree& tree = scene->objectTree();
        for (int32_t i = objectCount; i < objectCount + placedLights; ++i) {
            // The index is checked before the tree is read, since the light may not have been made
            // yet. A missing light and one switched off both give 0, so the number of entries
            // stays the same before and after placing.
            Property* enabled = i < tree.count() ? objectEnabledPropertyOf(i) : nullptr;
            s.numbers.push_back(enabled && enabled->getBool() ? 1.f : 0.f);
        }
        // Objects added later are left out here; otherwise placing a light would lengthen the list
        // and its undo could never match the earlier state.
        for (int32_t i = 0; i < tree.count() && i < objectCount; ++i) {
            const auto w = tree.worldRecord(i);
            s.numbers.insert(s.numbers.end(), w.w, w.w + 12);
            s.numbers.insert(s.numbers.end(), tree.objects[i].pivot, tree.objects[i].pivot + 3);
            if (const TLASInstance* r = tree.objects[i].instanceId >= 0
                                            ? scene->tlas()->findInstance(tree.objects[i].instanceId)
                                            : nullptr) {
                // The highlight bit follows the hover and the selection, compared on its own.
                s.words.push_back(r->instanceMask & ~0x80u);
                s.words.push_back(r->materialWord);
            }
            if (Property* enabled = objectEnabledPropertyOf(i))
                s.numbers.push_back(enabled->getBool() ? 1.f : 0.f);
        }
        // The camera frame is four rows of three floats stored one after another.
        const float* frame = &scene->activeCameraState()->frame[0][0];
        s.numbers.insert(s.numbers.end(), frame, frame + 12);
        // Going through the set gives a sorted list, so a selection restored in another order
        // still counts as equal.
        const std::set<int32_t> chosen = selected();
        s.selection.assign(chosen.begin(), chosen.end());
        return s;
    }
    Property* objectEnabledPropertyOf(int32_t id) {
        MovableObject* m = scene->objectTree().objects[id].movable;
        // The kind is checked before the cast to LightEx. Boxes yield null here and add no enabled
        // number to the state.
        return m && m->movableKind() == 1 ? static_cast<LightEx*>(m)->prop(kLightEnabled) : nullptr;
    }
    // The lengths are compared first, since the loop at the end indexes both lists by the first
    // one's size. Words and selection must match exactly, while numbers may differ by 1e-4 because
    // undoing a move passes through float matrices. why names the first difference found.
    static bool same(const EditState& a, const EditState& b, std::string& why) {
        if (a.numbers.size() != b.numbers.size()) {
            why = "layout";
            return false;
        }
        if (a.words != b.words) {
            why = "masks or materials";
            return false;
        }
        if (a.selection != b.selection) {
            why = "selection";
            return false;
        }
        for (size_t i = 0; i < a.numbers.size(); ++i)
            if (std::fabs(a.numbers[i] - b.numbers[i]) > 1e-4f) {
                why = "number " + std::to_string(i);
                return false;
            }
        return true;
    }
    // placedLights must equal the number of rows in the table that create a light.
    int32_t objectCount = 0, placedLights = 1;
};

TEST_F(CommandsUndoTable, EveryCommandUndoesAndRedoesTheWholeState) {
    ObjectCommands commands(core, *host, nullptr);
    QObject owner;
    SavedCameraCommands cameras(core, *host, &owner);
    // The lamp belongs to the starting scene, so the history is cleared after it is made and the
    // rows begin with an empty stack.
    LightEx* lamp = commands.createPlacementLight(kPointLight, false);
    ASSERT_NE(lamp, nullptr);
    commands.finishLightPlacement();
    host->sceneStack.clear();
    ScenePanels panels(core, *host);
    for (int32_t i = 0; i < scene->objectTree().count(); ++i) panels.fillObjectTree(i);
    CameraConfig* saved = cameras.createCameraConfig("Above", -1, false);
    // The camera is moved away after it was saved, so that loading the saved one changes
    // something. The objects are counted after the lamp exists, which makes the lamp an ordinary
    // object of the state.
    scene->activeCameraState()->frame[3][0] += 3;
    objectCount = scene->objectTree().count();

    const int32_t material = objectMaterial(core, boxes[0]);
    const int32_t other = scene->materials()->defaultMaterial();
    // With equal materials the assignment rows would change nothing and fail their own check.
    ASSERT_NE(material, other);
    AppProps appProps;
    SceneProps sceneProps;
    QWidget viewport;
    viewport.setGeometry(0, 0, kSize, kSize);
    auto recordingCursor = std::make_unique<RecordingCursorControl>();
    // The raw pointer is taken before the controller takes ownership; the rows move the cursor
    // through it.
    RecordingCursorControl* cursor = recordingCursor.get();
    ViewportNavigationController navigation(host.get(), core, &viewport, &sceneProps, &appProps,
                                            std::move(recordingCursor));
    // Each simulated move is sent at the recording cursor's position, so a row moves the cursor
    // first and then calls this. Buttons and modifiers are those held during the move.
    const auto navigate = [&](Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        const QPointF at(cursor->cursor);
        navigation.mouseMoved(QMouseEvent(QEvent::MouseMove, at, at, at, Qt::NoButton, buttons, modifiers,
                                          Qt::MouseEventSynthesizedByApplication));
    };
    struct Row {
        const char* what;
        UndoStack* stack;
        std::function<void()> run;
    };
    UndoStack* sceneStack = &host->sceneStack;
    // The order of the rows matters, since each starts from the state the one before it left:
    // objects are hidden before they are shown, and the material, move and pivot rows act on the
    // selection made above them.
    const std::vector<Row> rows = {
        {"hide boxes without enabled", sceneStack,
         [&] {
             TsUtils::Table<int32_t> ids{100};
             ids.add(boxes[0]), ids.add(boxes[1]);
             commands.onObjectsToggleVisibility(&ids, false);
         }},
        {"hide a light and a box", sceneStack,
         [&] {
             TsUtils::Table<int32_t> ids{100};
             ids.add(lamp->objectIndex), ids.add(boxes[2]);
             commands.onObjectsToggleVisibility(&ids, false);
         }},
        {"show them again", sceneStack,
         [&] {
             TsUtils::Table<int32_t> ids{100};
             ids.add(lamp->objectIndex), ids.add(boxes[2]), ids.add(boxes[0]), ids.add(boxes[1]);
             commands.onObjectsToggleVisibility(&ids, true);
         }},
        {"place a light with the placing tool", sceneStack,
         [&] {
             commands.createPlacementLight(kSpotLight, false);
             commands.finishLightPlacement();
         }},
        {"select two boxes", sceneStack,
         [&] {
             TsUtils::Table<int32_t> ids{100};
             ids.add(boxes[1]), ids.add(boxes[3]);
             commands.onObjectsSelectionChanged(ids, kSelectReplace);
         }},
        {"assign a material with children", sceneStack,
         [&] { commands.onMaterialAssignToSelection(other, true); }},
        {"assign a material without children", sceneStack,
         [&] { commands.onMaterialAssignToSelection(material, false); }},
        {"add and remove in one", sceneStack,
         [&] {
             TsUtils::Table<int32_t> add{100}, remove{100};
             // Boxes 1 and 3 are selected at this point, so the single entry has to carry an
             // addition and a removal and leave boxes 0 and 1.
             add.add(boxes[0]), remove.add(boxes[3]);
             commands.onObjectsSelectionChanged(add, remove);
         }},
        {"select box 1", sceneStack,
         [&] {
             TsUtils::Table<int32_t> ids{100};
             ids.add(boxes[1]);
             commands.onObjectsSelectionChanged(ids, kSelectReplace);
         }},
        {"a gizmo move", sceneStack,
         [&] {
             // The selection was changed through the commands and not through the gizmo, so the
             // gizmo is brought to box 1 before its handle is dragged.
             g->updateGizmoTransform();
             use(2);
             int32_t x, y;
             boxPixel(1, x, y);
             drag(1, x, y, 12, 0);
         }},
        {"a pivot move", sceneStack,
         [&] {
             use(5);
             int32_t x, y;
             boxPixel(1, x, y);
             drag(1, x, y, -10, 0);
         }},
        {"a rectangle selection", sceneStack,
         [&] {
             // Tool 1 replaces the pivot tool of the row before, so the drag draws a rectangle. It
             // runs from beside box 2 to beyond box 3 and replaces box 1 in the selection.
             use(1);
             int32_t x0, y0, x1, y1;
             boxPixel(2, x0, y0);
             boxPixel(3, x1, y1);
             event(x0 - 10, y0 + 10, false);
             event(x0 - 10, y0 + 10, true);
             event(x1 + 5, y1 - 10, true);
             event(x1 + 5, y1 - 10, false);
         }},
        {"load a saved camera", &host->cameraStack, [&] { cameras.onCamLoad(saved, true); }},
        // The viewport navigation records on the same host: an orbit once its buttons are
        // released, wheel steps at the next move without buttons.
        {"an orbit through the navigation", &host->cameraStack,
         [&] {
             // The first move with the buttons held starts the orbit at the centre, the second
             // turns the view by 25 and 10 pixels, and the move without buttons ends it.
             cursor->cursor = QPoint(kSize / 2, kSize / 2);
             navigate(Qt::MiddleButton, Qt::AltModifier);
             cursor->cursor += QPoint(25, 10);
             navigate(Qt::MiddleButton, Qt::AltModifier);
             navigate(Qt::NoButton, Qt::NoModifier);
         }},
        {"a wheel zoom through the navigation", &host->cameraStack,
         [&] {
             // Two wheel steps are expected to make one entry together, which is recorded when the
             // next move arrives.
             for (int i = 0; i < 2; ++i)
                 navigation.wheelTurned(QWheelEvent(QPointF(cursor->cursor), QPointF(cursor->cursor),
                                                    QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                                    Qt::NoScrollPhase, false));
             navigate(Qt::NoButton, Qt::NoModifier);
         }},
    };
    std::vector<EditState> before, after;
    std::vector<UndoStack*> stacks;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The index is remembered instead of the count, as it tells how many entries are currently
        // applied on the stack this row uses.
        const int32_t count = row.stack->index();
        before.push_back(state());
        row.run();
        ASSERT_EQ(row.stack->index(), count + 1) << "one entry";
        after.push_back(state());
        std::string why;
        // A row without effect would let the undo and redo checks pass without testing anything.
        EXPECT_FALSE(same(before.back(), after.back(), why)) << "the row changes something";
        stacks.push_back(row.stack);
    }
    // The undos run backwards over both stacks in the order the rows ran, so that the whole state,
    // camera and scene together, can be compared with the one before each row. The decrement in
    // the condition lets the unsigned index reach 0 and stop.
    for (size_t i = rows.size(); i-- > 0;) {
        stacks[i]->undo();
        std::string why;
        EXPECT_TRUE(same(state(), before[i], why)) << "undo of " << rows[i].what << ": " << why;
    }
    // Redoing starts from the state before the first row and goes forward, again switching stacks
    // as the rows did.
    for (size_t i = 0; i < rows.size(); ++i) {
        stacks[i]->redo();
        std::string why;
        EXPECT_TRUE(same(state(), after[i], why)) << "redo of " << rows[i].what << ": " << why;
    }
    // Deleting objects clears the scene history: Undo is disabled.
    commands.onObjectsDelete(boxes[3], false, true);
    EXPECT_EQ(host->sceneStack.count(), 0);
    EXPECT_TRUE(host->undoCaption.isEmpty());
    // The three entries are the saved camera, the orbit and the wheel zoom.
    EXPECT_EQ(host->cameraStack.count(), 3) << "the camera history stays";
    cameras.clear();
}

}  // namespace
}  // namespace nebx::testing

namespace nebx::testing {
namespace {

// On the real renderer with the render sample: a gizmo move of the cube changes the rendered
// image, and after its undo the image rendered to the same sample count matches the first one
// within the noise that a second render of the unchanged view shows.
class GizmoMoveImage : public KernelCoreTest {
protected:
    void SetUp() override {
        KernelCoreTest::SetUp();
        coreWidth = 64;
        coreHeight = 48;
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(64, 48));
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        core->waitForDevices();
        const SceneObjectTree& tree = core->scene()->objectTree();
        // The cube is found by its name among the objects that have an instance. If the sample has
        // none, cube stays at -1 and the assertion below ends the setup.
        for (int32_t o = 0; o < tree.count(); ++o)
            if (tree.objects[o].instanceId >= 0 && std::string(tree.objectName(o).c_str()) == "cube@node")
                cube = o;
        ASSERT_GE(cube, 0);
        host = std::make_unique<TestEditingHost>(core);
        edits = std::make_unique<GizmoEdits>(core, *host, host.get());
    }
    std::string render(const char* name) {
        // Accumulation starts afresh and runs for 16 frames, so all images hold the same number of
        // samples and their noise can be compared. The devices must be idle before the image is
        // saved.
        core->resetAccumulation(true, false);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        core->waitForDevices();
        const std::string png =
            scratchFile("kestrix_gizmo_move_" + std::to_string(getpid()) + "_" + name + ".png");
        EXPECT_TRUE(core->saveImage(png.c_str(), ImageSaveOptions{}));
        files.push_back(png);
        return png;
    }
    // Reads the RMS error from the text that oiiotool prints. A pass without a number counts as no
    // difference. Output with neither fails the expectation and yields 1e9, so it cannot be taken
    // for a match.
    static double rms(const std::string& a, const std::string& b) {
        const std::string out = runTool("oiiotool '" + a + "' '" + b + "' --diff");
        std::smatch m;
        static const std::regex line(R"(RMS error = ([0-9.eE+-]+))");
        if (out.find("PASS") != std::string::npos && !std::regex_search(out, m, line)) return 0;
        EXPECT_TRUE(std::regex_search(out, m, line)) << out;
        return m.size() > 1 ? std::stod(m[1]) : 1e9;
    }
    void event(int32_t x, int32_t y, bool button) {
        edits->buttonHeld = button;
        edits->onGizmoMouse(x, y, Qt::NoModifier, settings);
    }
    void TearDown() override {
        edits.reset();
        host.reset();
        // KESTRIX_GIZMO_MOVE_IMAGES names a folder that keeps copies to look at.
        const char* keep = std::getenv("KESTRIX_GIZMO_MOVE_IMAGES");
        // The copy has to come before the removal. The files are deleted in either case.
        for (const std::string& f : files) {
            if (keep) runTool("cp '" + f + "' '" + keep + "/'");
            std::remove(f.c_str());
        }
        KernelCoreTest::TearDown();
    }
    int32_t cube = -1;
    GizmoEditSettings settings;
    std::unique_ptr<TestEditingHost> host;
    std::unique_ptr<GizmoEdits> edits;
    std::vector<std::string> files;
};

TEST_F(GizmoMoveImage, AMoveChangesTheImageAndItsUndoBringsTheFirstBack) {
    // The shell prints nothing when the tool is not found, and without it no images can be
    // compared.
    if (runTool("command -v oiiotool").empty()) GTEST_SKIP() << "oiiotool is not installed";
    const std::string first = render("first");
    const std::string again = render("again");
    const double noise = rms(first, again);
    // Two renders of the same view give the noise level. Twice that is allowed, and the small
    // constant keeps the limit above zero when both images are identical. With noise at 0.01 the
    // limit is 0.0201.
    const double threshold = 2 * noise + 1e-4;

    GizmoManager* g = core->scene()->gizmos();
    TsUtils::Table<int32_t> ids{100};
    ids.add(cube);
    core->scene()->selectObjects(ids, kSelectReplace, nullptr, nullptr);
    GizmoSettings gizmo;
    gizmo.tool = 2;
    g->updateFrame(gizmo);
    g->updateGizmoTransform();
    settings.currentTool = 2;
    // The drag goes 16 pixels to the right in two steps. As in the box tests, the handle is made
    // active by a hover before the press and cleared before the release.
    g->handleUnderCursor = 1;
    event(32, 30, false);
    ASSERT_EQ(g->activeHandle, 1);
    event(32, 30, true);
    event(40, 30, true);
    event(48, 30, true);
    g->handleUnderCursor = 0;
    event(48, 30, false);
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Move Objects");
    EXPECT_GT(core->scene()->objectTree().worldRecord(cube)[9], 0.5f) << "the cube went along X";
    gizmo.tool = 0;
    g->updateFrame(gizmo);
    const std::string moved = render("moved");
    // The same threshold is used in both directions: the move has to exceed it and the undo has to
    // stay within it, so a limit that is too generous would show up here.
    EXPECT_GT(rms(first, moved), threshold) << "the cube moved on screen; noise " << noise;

    host->sceneStack.undo();
    const std::string undone = render("undone");
    EXPECT_LE(rms(first, undone), threshold) << "noise " << noise;
}

}  // namespace
}  // namespace nebx::testing
