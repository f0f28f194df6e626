/*
 * Exercises the object edits of a Scene against a small hand-built tree. Tests put groups and
 * meshes into the tree through the fixture's helpers, run an edit, then read the result back from
 * the instances, the tree, the material manager or the asset list. Edits leave change flags
 * pending per instance, so a test that checks those flags clears them just before the step it is
 * about. Where an edit takes a null id list it works on the current selection, which the test has
 * to set first. Stubs for the move sender and the scene services record the calls that leave the
 * scene.
 */
#include "src/scene/scene_object_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/scene/scene_objects_fixture_test.h"

namespace nebx {
namespace {

using testing::ids;
using testing::SceneObjectsTest;
using testing::sorted;

// The boundaries matter here: 0xFFFFFF is the last index that fits the low 24 bits, and one more
// gives 0x05000000, the same as kInvalidMaterialIndex. Built-in indices arrive complemented, so ~5
// (that is, -6) becomes 0x02000005, and ~0x1000000 is again one past the range and gives
// 0x03000000.
TEST(MaterialReference, KindsAndRanges) {
    const struct {
        int32_t index;
        uint32_t reference;
    } cases[] = {
        {0, 0x04000000},
        {7, 0x04000007},
        {0xFFFFFF, 0x04FFFFFF},
        {0x1000000, 0x05000000},
        {kInvalidMaterialIndex, 0x05000000},
        {~5, 0x02000005},
        {~0, 0x02000000},
        {~0x1000000, 0x03000000},
    };
    for (const auto& c : cases) EXPECT_EQ(materialReference(c.index), c.reference) << std::hex << c.index;
}

// The low seven mask bits carry visibility and 0x80 the highlight. Starting from 0xFF, mode 0
// keeps just the highlight (0x80), mode 1 puts the low bits back (0xFF) and mode 2 drops the
// highlight (0x7F). Hiding from there leaves 0x00, and mode 1 then gives 0x7F, because it keeps a
// highlight but does not create one.
TEST_F(SceneObjectsTest, VisibilityModesAndLockedInstances) {
    const int32_t box = mesh("box");
    const int32_t locked = mesh("locked");
    // The lock is a bit of the instance's material word, so it is set together with the material
    // rather than on the object record.
    tlas().setInstanceMaterial(tree().objects[locked].instanceId, sceneMaterialWord(0) | kMaterialLocked);
    const struct {
        uint8_t mode;
        uint32_t mask;
    } steps[] = {{0, 0x80}, {1, 0xFF}, {2, 0x7F}, {0, 0x00}, {1, 0x7F}};
    // Both masks are forced to a known start, since each step's expected value depends on the mask
    // the step before it left.
    instanceOf(box)->instanceMask = 0xFF;
    instanceOf(locked)->instanceMask = 0xFF;
    for (const auto& step : steps) {
        tlas().pending.clear();
        scene->setObjectsVisible(nullptr, step.mode);  // nothing selected: no change
        EXPECT_EQ(pendingOf(box), 0u);
        const uint32_t before = instanceOf(box)->instanceMask;
        const TsUtils::Table<int32_t> both = ids({box, locked});
        scene->setObjectsVisible(&both, step.mode);
        EXPECT_EQ(instanceOf(box)->instanceMask, step.mask) << int(step.mode);
        // A mask write is announced only when the value differs from the one before, and then as
        // kChangeMask alone.
        EXPECT_EQ(pendingOf(box), before == step.mask ? 0u : uint32_t(kChangeMask));
        EXPECT_EQ(instanceOf(locked)->instanceMask, 0xFFu);
    }
}

TEST_F(SceneObjectsTest, HidingAGroupHidesItsContentThroughTheSelection) {
    const int32_t top = group("top");
    const int32_t child = mesh("child", top);
    scene->selectObjects(ids({top}), kSelectReplace, nullptr, nullptr);
    scene->setObjectsVisible(nullptr, 0);
    // Selecting the group also selected and highlighted the child below it, so hiding clears the
    // low seven bits and leaves 0x80.
    EXPECT_EQ(instanceOf(child)->instanceMask, 0x80u);
}

// The return value says whether something changed: a repeated request, an object without an
// instance and an index outside the tree all give false. Turning placing off must restore the
// exact earlier material word, so the flag is added to the word and does not replace it.
TEST_F(SceneObjectsTest, PlacingSetsTheNonOpaqueBitOnce) {
    const int32_t box = mesh("box");
    const int32_t empty = group("empty");
    EXPECT_TRUE(scene->setObjectPlacing(box, true));
    EXPECT_EQ(instanceOf(box)->materialWord, sceneMaterialWord(0) | kMaterialForceNonOpaque);
    EXPECT_FALSE(scene->setObjectPlacing(box, true));
    EXPECT_TRUE(scene->setObjectPlacing(box, false));
    EXPECT_EQ(instanceOf(box)->materialWord, sceneMaterialWord(0));
    EXPECT_FALSE(scene->setObjectPlacing(empty, true));
    EXPECT_FALSE(scene->setObjectPlacing(99, true));
}

TEST_F(SceneObjectsTest, MaterialAssignmentSkipsLightsAndObjectsPastTheList) {
    const int32_t a = mesh("a"), b = mesh("b"), c = mesh("c");
    const int32_t lamp = mesh("lamp");
    LightEx light;
    // An object counts as a light through its movable, even though this one also has an instance
    // whose material could have been overwritten.
    tree().objects[lamp].movable = &light;
    for (int i = 0; i < 8; ++i) materials.addSceneMaterial({});

    // One material for four ids, among them the light and 77, which is no object. Both are passed
    // over without ending the loop, so b after them still gets material 5.
    scene->assignMaterialToObjects(ids({a, lamp, 77, b}), ids({5}));
    EXPECT_EQ(instanceOf(a)->materialWord, 0x04000005u);
    EXPECT_EQ(instanceOf(b)->materialWord, 0x04000005u);
    EXPECT_EQ(instanceOf(lamp)->materialWord, sceneMaterialWord(0));
    // find returns the set's capacity when the key is absent, so "not equal to capacity" means the
    // object was recorded as changed.
    EXPECT_NE(scene->edits().changedObjects().find(uint32_t(a)), scene->edits().changedObjects().capacity());
    EXPECT_EQ(scene->edits().changedObjects().find(uint32_t(lamp)),
              scene->edits().changedObjects().capacity());

    // Two materials for three objects: the third keeps its material (no read past the list).
    scene->assignMaterialToObjects(ids({a, b, c}), ids({1, 2}));
    EXPECT_EQ(instanceOf(a)->materialWord, 0x04000001u);
    EXPECT_EQ(instanceOf(b)->materialWord, 0x04000002u);
    EXPECT_EQ(instanceOf(c)->materialWord, sceneMaterialWord(0));
    // An empty list changes nothing; the lock bit survives an assignment.
    scene->assignMaterialToObjects(ids({a}), ids({}));
    EXPECT_EQ(instanceOf(a)->materialWord, 0x04000001u);
    tlas().setInstanceMaterial(tree().objects[c].instanceId, sceneMaterialWord(0) | kMaterialLocked);
    scene->assignMaterialToObjects(ids({c}), ids({~5}));
    // ~5 is the built-in reference 0x02000005, and the lock bit already in the word is merged into
    // it. Losing the bit here would let later visibility changes reach a locked instance.
    EXPECT_EQ(instanceOf(c)->materialWord, 0x02000005u | kMaterialLocked);
    // The light lives on this test's stack and the tree holds a plain pointer to it, so the link
    // is cut before the light goes out of scope and the fixture tears the scene down.
    tree().objects[lamp].movable = nullptr;
}

TEST_F(SceneObjectsTest, MatteSlotsAndClearing) {
    const int32_t a = mesh("a"), b = mesh("b");
    tlas().pending.clear();
    scene->setObjectMatte(a, 3, 6);
    // Matte and channel share one value, matte * 4 plus the low two bits of the channel. Channel 6
    // wraps to 2, so matte 3 gives 14, and the later call with channel 2 yields the same 14 and
    // announces nothing.
    EXPECT_EQ(instanceOf(a)->secondInstanceValue, 3 * 4 + 2);
    EXPECT_EQ(pendingOf(a), uint32_t(kChangeInstanceData));
    tlas().pending.clear();
    scene->setObjectMatte(a, 3, 2);  // unchanged
    EXPECT_EQ(pendingOf(a), 0u);
    scene->setObjectMatte(b, -4, 1);
    // A negative matte is stored as -1, meaning none, whatever the channel. The instance held -1
    // already, so no change is pending.
    EXPECT_EQ(instanceOf(b)->secondInstanceValue, -1);
    EXPECT_EQ(pendingOf(b), 0u);
    // A group's matte is that of the objects below it.
    const int32_t top = group("top"), inner = group("inner", top);
    const int32_t child = mesh("child", top), grandchild = mesh("grandchild", inner);
    tlas().pending.clear();
    // The group has no instance of its own; the value goes down to the direct child and through
    // the inner group to the grandchild.
    scene->setObjectMatte(top, 1, 2);
    for (int32_t below : {child, grandchild}) {
        EXPECT_EQ(instanceOf(below)->secondInstanceValue, 1 * 4 + 2) << below;
        EXPECT_EQ(pendingOf(below), uint32_t(kChangeInstanceData)) << below;
    }
    EXPECT_EQ(instanceOf(a)->secondInstanceValue, 3 * 4 + 2);
    scene->setObjectMatte(child, 0, 0);
    // Matte 0 with channel 0 is a real value, 0, distinct from the cleared -1. Setting it on the
    // child leaves its relative's 6 alone.
    EXPECT_EQ(instanceOf(child)->secondInstanceValue, 0);
    EXPECT_EQ(instanceOf(grandchild)->secondInstanceValue, 1 * 4 + 2);
    // The materials' slots go too; the manager counts as changed only when one was set.
    const struct {
        bool materialSlotSet;
        uint8_t changed;
    } rows[] = {{true, 1}, {false, 0}};
    // The second pass finds the instances already cleared and no material slot set, which must
    // leave materialsChanged at 0. It is reset per row because the first pass raises it.
    for (const auto& row : rows) {
        materials.materialsChanged = 0;
        materials.matteSlotsSet = row.materialSlotSet;
        scene->clearMattes();
        EXPECT_EQ(materials.materialsChanged, row.changed);
        EXPECT_FALSE(materials.matteSlotsSet);
    }
    EXPECT_EQ(instanceOf(a)->secondInstanceValue, -1);
    // Pending flags were last emptied before the group's matte was set, so this flag comes from
    // the clearing. Object b held -1 throughout and therefore has none.
    EXPECT_EQ(pendingOf(a), uint32_t(kChangeInstanceData));
    EXPECT_EQ(pendingOf(b), 0u);
    for (int32_t below : {child, grandchild}) EXPECT_EQ(instanceOf(below)->secondInstanceValue, -1) << below;
}

TEST_F(SceneObjectsTest, MovingAGroupMovesTheInstancesBelowIt) {
    const int32_t top = group("top");
    const int32_t child = mesh("child", top, nullptr, 2);
    tlas().pending.clear();
    // Three basis columns followed by the translation: an unrotated placement at y = 10. The child
    // keeps its offset of 2 in x from the group, so it ends at (2, 10, 0).
    const float moved[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0};
    const TsUtils::Table<int32_t> topOnly = ids({top});
    scene->setObjectTransform(&topOnly, moved);
    EXPECT_FLOAT_EQ(instanceOf(child)->transform.offs.x, 2);
    EXPECT_FLOAT_EQ(instanceOf(child)->transform.offs.y, 10);
    EXPECT_EQ(pendingOf(child), uint32_t(kChangeTransform));
    EXPECT_NE(scene->edits().changedObjects().find(uint32_t(child)),
              scene->edits().changedObjects().capacity());

    struct Sender : ObjectMoveSender {
        bool serverRunning() override { return true; }
        bool sendObjectMoved(const char* name, const float t[3]) override {
            sent.push_back(name);
            ty = t[1];
            // Refusing each call lets the test see that sending ends after the first name.
            return false;
        }
        std::vector<std::string> sent;
        float ty = 0;
    } sender;
    scene->edits().setObjectMoveSender(&sender);
    scene->selectObjects(ids({top, child}), kSelectReplace, nullptr, nullptr);
    const TsUtils::Table<int32_t> childOnly = ids({child});
    // Here the matrix is the child's own new world placement, not a shift, so the child stands at
    // y = 10 and that is what the sender is given.
    scene->applyObjectTransform(&childOnly, moved);
    // The object moved, not the selection, with where it now stands.
    EXPECT_EQ(sender.sent, std::vector<std::string>{"child"});
    EXPECT_FLOAT_EQ(sender.ty, 10);
    sender.sent.clear();
    scene->edits().reportObjectMoves(nullptr);
    EXPECT_EQ(sender.sent.size(), 1u);  // the first refusal stops the sending
    // The edits keep a plain pointer to the sender, which is local to this test, so it is taken
    // back before the scope ends.
    scene->edits().setObjectMoveSender(nullptr);
}

TEST_F(SceneObjectsTest, DeltaMovesTurnAboutThePivotAndSendWhereTheObjectStands) {
    const int32_t top = group("top");
    const int32_t child = mesh("child", top, nullptr, 2);
    tree().objects[top].pivot[0] = 1;
    struct Sender : ObjectMoveSender {
        bool serverRunning() override { return true; }
        bool sendObjectMoved(const char* name, const float t[3]) override {
            // int() cuts the fraction off, so 1.9999 would be recorded as 1. The numbers in this
            // case are small whole ones, which keeps the text comparison exact.
            sent.push_back(std::string(name) + " " + std::to_string(int(t[0])) + " " +
                           std::to_string(int(t[2])));
            return true;
        }
        std::vector<std::string> sent;
    } sender;
    scene->edits().setObjectMoveSender(&sender);
    scene->selectObjects(ids({top}), kSelectReplace, nullptr, nullptr);
    // A half turn about Z and 3 up, about the group's pivot at x = 1: the child at x = 2 goes to 0.
    Transform delta;
    delta.m.col[0] = TsUtils::Vector{-1, 0, 0};
    delta.m.col[1] = TsUtils::Vector{0, -1, 0};
    delta.offs = TsUtils::Vector{0, 0, 3};
    scene->applyObjectTransform(nullptr, delta, 0);
    // Relative to the pivot the child is at 2 - 1 = 1; the half turn makes that -1, and adding the
    // pivot back gives 0.
    EXPECT_NEAR(instanceOf(child)->transform.offs.x, 0, 1e-6f);
    EXPECT_NEAR(instanceOf(child)->transform.offs.z, 3, 1e-6f);
    EXPECT_NEAR(instanceOf(child)->transform.m.col[0].x, -1, 1e-6f);
    // The group's origin, turned about x = 1 to x = 2, and 3 up: its position, not the delta's.
    EXPECT_EQ(sender.sent, std::vector<std::string>{"top 2 3"});
    scene->edits().setObjectMoveSender(nullptr);
    // Pivots move by a world vector, kept in the object's own coordinates.
    const float up[3] = {0, 0, 1};
    const TsUtils::Table<int32_t> childOnly = ids({child});
    scene->movePivots(&childOnly, up, 0);
    // The child turned with its group, but a half turn about Z leaves the Z axis as it was, so the
    // world vector arrives unchanged.
    EXPECT_NEAR(tree().objects[child].pivot[2], 1, 1e-6f);
    const float along[3] = {1, 0, 0};
    scene->movePivots(nullptr, along, 0);  // the group, turned half round: -1 in its own x
    EXPECT_NEAR(tree().objects[top].pivot[0], 0, 1e-6f);
}

// Names are made unique across kinds: the light asks for "Group" too and gets the next free number
// after the two groups.
TEST_F(SceneObjectsTest, NewObjectsGetUniqueNamesAndLights) {
    int32_t first = -1, second = -1;
    scene->addObjectNode(first, "Group", ObjectCreationParams{});
    scene->addObjectNode(second, "Group", ObjectCreationParams{-1, 0, 1});
    EXPECT_EQ(tree().objectName(first), "Group");
    EXPECT_EQ(tree().objectName(second), "Group (2)");
    // The graph marks the object made temporary, and only that one.
    EXPECT_FALSE(scene->isObjectTemporary(first));
    EXPECT_TRUE(scene->isObjectTemporary(second));
    int32_t temporaries = 0;
    Graph::ConnectionIterator marked(scene->graph(), {{Graph::kTempObjects, 0}, nullptr}, true, false);
    while (marked.next()) ++temporaries;
    EXPECT_EQ(temporaries, 1);
    MovableObject* light = scene->createObject(1, "Group", ObjectCreationParams{});
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->movableKind(), 1);
    // A new object is appended to the tree, so the last index is the light just created.
    const int32_t lightObject = tree().count() - 1;
    EXPECT_EQ(tree().objectName(lightObject), "Group (3)");
    EXPECT_EQ(scene->getLight(lightObject), light);
    EXPECT_EQ(scene->createObject(5, "x", ObjectCreationParams{}), nullptr);
    TsUtils::Table<LightEx*> lights;
    scene->collectLights(lights);
    ASSERT_EQ(lights.count(), 1);
    EXPECT_EQ(lights[0], light);
}

// The returned ids cover the group and the loaded mesh but leave out the object made by
// addObjectNode, although all three are deleted. The record of a deleted object stays in the
// tree's table and is marked, so its index can still be looked up.
TEST_F(SceneObjectsTest, DeletingReportsOnlyObjectsFromFiles) {
    const int32_t top = group("top");
    const int32_t loaded = mesh("loaded", top);
    int32_t created = -1;
    scene->addObjectNode(created, "created", ObjectCreationParams{top, 0, 0});
    scene->selectObjects(ids({loaded}), kSelectReplace, nullptr, nullptr);
    TsUtils::Table<int32_t> out;
    scene->deleteObjects(top, true, out);
    EXPECT_EQ(sorted(out), (std::vector<int32_t>{top, loaded}));
    // The scene selection and the tree selection are separate containers, and a deleted object
    // must leave both.
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_EQ(tree().selection.count(), 0u);
    EXPECT_TRUE(tree().objects[created].deleted());
    EXPECT_EQ(tlas().groups.count(), 1u);  // a structure no loaded asset names stays
}

// Without its children, a deleted group passes them to its own parent. They keep their instances,
// and only the group's id is reported.
TEST_F(SceneObjectsTest, DeletingAloneHandsTheChildrenToTheParent) {
    const int32_t top = group("top");
    const int32_t middle = group("middle", top);
    const int32_t leaf = mesh("leaf", middle);
    TsUtils::Table<int32_t> out;
    scene->deleteObjects(middle, false, out);
    EXPECT_EQ(sorted(out), (std::vector<int32_t>{middle}));
    EXPECT_EQ(tree().objects[leaf].parent, top);
    EXPECT_NE(instanceOf(leaf), nullptr);
}

TEST_F(SceneObjectsTest, ProxyFramesGoWithTheirLastInstanceInterchangeAssetsAsAWhole) {
    auto proxy = std::make_shared<LoadedAsset>();
    proxy->path = "walls.tsmesh";
    scene->assets().insertPath("walls.tsmesh", proxy);
    BLASWrapper* frame = square("walls");
    // sourceName is what ties a structure to its asset; without it the release could not find the
    // asset whose frame map has to be updated.
    frame->sourceName = proxy->path;
    proxy->frameMap.insert("f0", frame);
    const int32_t w1 = mesh("w1", -1, frame), w2 = mesh("w2", -1, frame);

    auto model = scene->assets().makeRecord("chair.obj", scene->sceneId(), false);
    model->interchangeImport = 1;
    scene->assets().insert("chair.obj", model);
    BLASWrapper* seat = square("seat");
    BLASWrapper* legs = square("legs");
    seat->sourceName = legs->sourceName = model->path;
    const int32_t s = mesh("seat", -1, seat), l = mesh("legs", -1, legs);
    // A structure that went is freed: asked for by id from then on.
    const uint32_t frameId = frame->id, seatId = seat->id, legsId = legs->id;

    TsUtils::Table<int32_t> out;
    scene->deleteObjects(w1, true, out);
    EXPECT_NE(tlas().findGroup(frame), nullptr);
    scene->deleteObjects(w2, true, out);
    EXPECT_EQ(tlas().getBLAS(frameId), nullptr);
    // The frame map holds plain pointers, so the entry has to go together with the structure it
    // points to.
    EXPECT_EQ(proxy->frameMap.count(), 0u);

    scene->deleteObjects(s, true, out);
    EXPECT_NE(tlas().findGroup(seat), nullptr);  // the asset still has an instance
    EXPECT_TRUE(scene->assets().contains("chair.obj"));
    EXPECT_EQ(scene->getAssetPath(model->assetId), "chair.obj");
    // With the last instance of either structure gone, both are released at once, and the asset's
    // record leaves the list too. The seat had been unused since the earlier deletion and was
    // waiting for this.
    scene->deleteObjects(l, true, out);
    EXPECT_EQ(tlas().getBLAS(seatId), nullptr);
    EXPECT_EQ(tlas().getBLAS(legsId), nullptr);
    EXPECT_FALSE(scene->assets().contains("chair.obj"));
    // The test's own reference keeps the record alive, so its id can still be read after the scene
    // has dropped it.
    EXPECT_EQ(scene->getAssetPath(model->assetId), "");
}

TEST_F(SceneObjectsTest, DuplicationCopiesOnlyTheTopMostSelected) {
    const int32_t top = group("top");
    const int32_t child = mesh("child", top);
    scene->selectObjects(ids({top, child}), kSelectReplace, nullptr, nullptr);
    const int32_t before = tree().count();
    TsUtils::Table<int32_t> out, pairs;
    // The child is selected as well, but its selected ancestor already brings it along. Copying it
    // again would add three objects instead of two.
    scene->duplicateSelection(out, &pairs);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(tree().count(), before + 2);
    // Every copy with its source, the subtree's included.
    EXPECT_EQ(std::vector<int32_t>(pairs.begin(), pairs.end()),
              (std::vector<int32_t>{out[0], top, out[0] + 1, child}));
    EXPECT_EQ(tree().objectName(out[0]), "top (2)");
    const SceneObjectRecord& copy = tree().objects[out[0] + 1];
    EXPECT_EQ(tree().objectName(out[0] + 1), "child");
    EXPECT_EQ(copy.parent, out[0]);
    EXPECT_GE(copy.instanceId, 0);
    EXPECT_NE(copy.instanceId, tree().objects[child].instanceId);
    // The copy gets an instance of its own but shares the source's geometry structure, which now
    // counts two instances.
    EXPECT_EQ(tlas().getBLASInstanceCount(tlas().getInstanceBLAS(copy.instanceId)), 2);
}

// The light code's light groups, as the scene reaches them through its services.
struct LightGroupServices : SceneServices {
    void gatherLightGroupData(Scene&) override { ++gathered; }
    int gathered = 0;
};

class SceneObjectsWithServicesTest : public SceneObjectsTest {
protected:
    SceneObjectsWithServicesTest() {
        // The fixture's scene is replaced by one that knows the services. The new scene needs a
        // TLASWrapper of its own, bound to its devices and its moving instances.
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
    }
    // The services belong to this class and the scene to its base, so by default the services
    // would be destroyed first. Resetting the scene here reverses that order.
    ~SceneObjectsWithServicesTest() override { scene.reset(); }  // its teardown calls the services
    LightGroupServices services;
};

// Copied lights join the light groups; copying only meshes gathers nothing.
TEST_F(SceneObjectsWithServicesTest, DuplicatedLightsGatherTheLightGroupsAgain) {
    const int32_t box = mesh("box");
    scene->createObject(1, "lamp", ObjectCreationParams{});
    const int32_t lamp = tree().count() - 1;
    const struct {
        int32_t object;
        int gathered;
    } rows[] = {{box, 0}, {lamp, 1}};
    for (const auto& row : rows) {
        // Creating the lamp, or the row before, may have left the flag or the counter set; both
        // start from zero so that the row measures its own duplication.
        internals(*scene).lightsDirty() = 0;
        services.gathered = 0;
        scene->selectObjects(ids({row.object}), kSelectReplace, nullptr, nullptr);
        TsUtils::Table<int32_t> out;
        scene->duplicateSelection(out);
        ASSERT_EQ(out.count(), 1);
        EXPECT_EQ(services.gathered, row.gathered);
    }
}

TEST_F(SceneObjectsTest, DeletingUnusedAssetsDeletesTheirMaterialsAndForgetsThem) {
    auto kept = scene->assets().makeRecord("kept.tsscene", scene->sceneId(), false);
    auto dropped = scene->assets().makeRecord("dropped.tsscene", scene->sceneId(), false);
    dropped->mainScene = 1;
    scene->assets().insert("kept.tsscene", kept);
    scene->assets().insert("dropped.tsscene", dropped);
    // Also entered under a second path, beside a path that failed to load.
    scene->assets().insertPath("other/dropped.tsscene", dropped);
    scene->assets().markFailed("broken.tsmesh");
    // This adds another holder of the record besides the asset list and its two paths. Deletion
    // has to let go of each, or the use count at the end would stay above 1.
    scene->assets().setMainAsset(dropped);
    uint8_t flag = 0;
    EXPECT_EQ(scene->getAssetPath(dropped->assetId, &flag), "dropped.tsscene");
    EXPECT_EQ(flag, 1);
    TsUtils::IntHashSet unused{10, 0.8f, 0.25f};
    unused.insert(uint32_t(dropped->assetId));
    scene->edits().deleteUnusedAssets(unused);
    // One edit is recorded, carrying the dropped asset's id; the kept asset causes none.
    EXPECT_EQ(materials.edits, (std::vector<std::pair<char, int32_t>>{{'a', dropped->assetId}}));
    // 7 is a value the lookup does not write itself, so an untouched flag can be told from one set
    // to 0 or 1.
    flag = 7;
    EXPECT_EQ(scene->getAssetPath(dropped->assetId, &flag), "");
    EXPECT_EQ(flag, 7);  // nothing found: the flag is left alone
    EXPECT_EQ(scene->getAssetPath(kept->assetId, &flag), "kept.tsscene");
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(scene->assets().contains("dropped.tsscene"));
    EXPECT_FALSE(scene->assets().contains("other/dropped.tsscene"));
    // A failed path has no record and so no id to match, and its entry must survive the removal of
    // others.
    EXPECT_TRUE(scene->assets().contains("broken.tsmesh"));
    EXPECT_EQ(scene->assets().find("kept.tsscene"), kept);
    EXPECT_EQ(scene->assets().assetsById().count(), 1u);
    EXPECT_EQ(scene->assets().mainAsset(), nullptr);
    // The record lives on only in this test's hands.
    EXPECT_EQ(dropped.use_count(), 1);
}

}  // namespace
}  // namespace nebx
