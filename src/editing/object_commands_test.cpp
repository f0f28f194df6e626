// The object and material commands on the real core: what each records on the scene history
// and what undo brings back.
#include "src/editing/editing_fixture_test.h"
#include "src/editing/editing_host_test.h"
#include "src/editing/object_commands.h"
#include "src/editing/scene_panels.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/scene/light_object.h"
#include "src/scene/scatter_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace nebx::testing {
namespace {

// Each test drives ObjectCommands, then reads the host to see what happened: calls holds the
// requests as text, records the per-object materials, undoCaption and sceneStack the history. The
// ids come from the base fixture, where left and right are the children of rack while cube and
// lone stand apart.
class ObjectCommandsTest : public EditingCoreTest {
protected:
    void SetUp() override {
        // The base goes first, because the host and the commands are both built on the core.
        EditingCoreTest::SetUp();
        host = std::make_unique<TestEditingHost>(core);
        commands = std::make_unique<ObjectCommands>(core, *host, nullptr);
        ScenePanels panels(core, *host);
        for (int32_t id : {cube, rack, lone}) panels.fillObjectTree(id);
    }
    // Taken down in the reverse order of SetUp: the commands were given a reference to the host,
    // so they go before it, and both go before the base fixture does its own part.
    void TearDown() override {
        commands.reset();
        host.reset();
        EditingCoreTest::TearDown();
    }
    // Creates the light straight in the scene, past the commands, so it leaves no history entry
    // and a test can count from zero. The result is cast without a check, which relies on type 1
    // giving a LightEx.
    LightEx* addLight(int32_t parent = -1) {
        ObjectCreationParams params;
        params.parent = parent;
        return static_cast<LightEx*>(scene().createObject(1, "Lamp", params));
    }
    bool selected(int32_t id) { return scene().selection().contains(id); }

    // Declared before the commands, so that member destruction, which runs backwards, would also
    // end the host last.
    std::unique_ptr<TestEditingHost> host;
    std::unique_ptr<ObjectCommands> commands;
};

// The caption tells the two kinds of entry apart: a plain visibility edit has this name, while one
// bundled with "enabled" changes has a blank one. Seeing the name therefore shows that nothing was
// bundled.
TEST_F(ObjectCommandsTest, HidingObjectsWithoutEnabledChangesRecordsOnlyTheVisibility) {
    TsUtils::Table<int32_t> boxes = idTable({left, lone});
    commands->onObjectsToggleVisibility(&boxes, false);
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Objects Visibility");
    EXPECT_EQ(boxes.count(), 2) << "the caller's list is left alone";

    // A light already switched on, shown again: its "enabled" is not part of the edit.
    LightEx* light = addLight();
    TsUtils::Table<int32_t> lit = idTable({light->objectIndex});
    commands->onObjectsToggleVisibility(&lit, true);
    EXPECT_EQ(host->undoCaption, "Objects Visibility");
}

// The list mixes a light, which has an "enabled" to switch, with an object that needs only the
// visibility. Both changes must share one entry, so that a single undo reverts them together.
TEST_F(ObjectCommandsTest, HidingALightIsOneBlankEntryAndUndoSwitchesItOnAgain) {
    LightEx* light = addLight();
    Property* enabled = light->prop(kLightEnabled);
    ASSERT_TRUE(enabled->getBool());
    TsUtils::Table<int32_t> ids = idTable({light->objectIndex, lone});
    commands->onObjectsToggleVisibility(&ids, false);
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, " ") << "a bundle has no name";
    EXPECT_FALSE(enabled->getBool());
    EXPECT_TRUE(enabled->isModified());
    // The digit is the visibility asked for: 0 when hiding, 1 when the undo shows the objects
    // again.
    EXPECT_TRUE(host->has("visibility 0"));
    host->sceneStack.undo();
    EXPECT_TRUE(enabled->getBool());
    // The modified flag has to go back along with the value, otherwise an undone edit would still
    // count as a change to the light.
    EXPECT_FALSE(enabled->isModified());
    EXPECT_TRUE(host->has("visibility 1"));
}

// A scatter object's check box is its "enabled", as a light's is: hiding it switches it off.
TEST_F(ObjectCommandsTest, HidingAScatterObjectSwitchesItOffAndUndoOnAgain) {
    // A static cast keeps a null pointer null, so the assertion below still catches a failed
    // creation.
    auto* scatter = static_cast<MorvekScatterEx*>(scene().createObject(2, "Scatter", ObjectCreationParams{}));
    ASSERT_NE(scatter, nullptr);
    Property* enabled = scatter->cachedEnabled;
    ASSERT_NE(enabled, nullptr) << "the hub made the scatter objects' descriptions";
    // These compare addresses, not values: both lookups must lead to the very property the object
    // has cached, since the command's edit is read back through that pointer.
    EXPECT_EQ(core->findObjectEnabledProperty(scatter->id()), enabled);
    EXPECT_EQ(objectEnabledProperty(core, scatter->id()), enabled);
    ASSERT_TRUE(enabled->getBool());
    TsUtils::Table<int32_t> ids = idTable({scatter->id()});
    commands->onObjectsToggleVisibility(&ids, false);
    EXPECT_FALSE(enabled->getBool());
    host->sceneStack.undo();
    EXPECT_TRUE(enabled->getBool());
}

// Executing an edit and recording it are separate steps. With the host suspended the selection
// still changes, but the stack stays empty.
TEST_F(ObjectCommandsTest, UndoIsSkippedWhileSuspended) {
    host->suspended = 1;
    TsUtils::Table<int32_t> ids = idTable({lone});
    commands->onObjectsSelectionChanged(ids, kSelectReplace);
    EXPECT_TRUE(selected(lone)) << "the edit still happens";
    EXPECT_EQ(host->sceneStack.count(), 0);
}

// From {cube, lone}, removing cube and adding left gives {left, lone}. One undo must reverse both
// halves and leave lone, which is in neither list, selected throughout.
TEST_F(ObjectCommandsTest, TwoListsBecomeOneEntryOfRemoveThenAdd) {
    select({cube, lone});
    TsUtils::Table<int32_t> add = idTable({left}), remove = idTable({cube});
    commands->onObjectsSelectionChanged(add, remove);
    EXPECT_TRUE(selected(left) && selected(lone) && !selected(cube));
    ASSERT_EQ(host->sceneStack.count(), 1);
    host->sceneStack.undo();
    EXPECT_TRUE(selected(cube) && selected(lone) && !selected(left));
    TsUtils::Table<int32_t> none{100};
    commands->onObjectsSelectionChanged(none, none);
    // The index is tested because the undone entry is still on the stack. A new entry could take
    // its place and leave the count at 1, but it would move the index from 0 to 1.
    EXPECT_EQ(host->sceneStack.index(), 0) << "nothing to record";
}

// Here left is reached twice, as a target and as a child of rack, yet it must get one record. Only
// rack carries the assignment; the children are left unmodified with no subtree material of their
// own, so they inherit from it.
TEST_F(ObjectCommandsTest, AssigningWithChildrenToAParentAndItsChild) {
    MaterialAssignmentCollector c;
    const int32_t m = 77;
    commands->collectMaterialTargets(c, idTable({rack, left}), m, true);
    ASSERT_EQ(c.ids.count(), 3);
    std::map<int32_t, MaterialAssignmentRecord> rec;
    // ids and newRecords run in parallel; keying the records by id keeps the checks independent of
    // the order they were collected in.
    for (int32_t i = 0; i < c.ids.count(); ++i) rec[c.ids[i]] = c.newRecords[i];
    EXPECT_TRUE(rec[rack].modified);
    EXPECT_EQ(rec[rack].subtreeMaterial, m);
    EXPECT_FALSE(rec[left].modified) << "covered by the parent's assignment";
    EXPECT_EQ(rec[left].subtreeMaterial, kInvalidMaterialIndex);
    EXPECT_FALSE(rec[right].modified);
    EXPECT_EQ(rec[right].subtreeMaterial, kInvalidMaterialIndex);
    ASSERT_EQ(c.newMaterials.count(), 1);
    EXPECT_EQ(c.newMaterials[0], m) << "one material for all";

    // The same in the other order.
    MaterialAssignmentCollector d;
    // Now left is collected before the parent that covers it, and must still end up unmodified.
    commands->collectMaterialTargets(d, idTable({left, rack}), m, true);
    for (int32_t i = 0; i < d.ids.count(); ++i) {
        if (d.ids[i] == left) {
            EXPECT_FALSE(d.newRecords[i].modified);
        }
    }

    // Without children only the targets, keeping their subtree material.
    MaterialAssignmentCollector e;
    // The 5 is planted so that it can be recognised afterwards: an assignment without children
    // must carry the old subtree material over into the new record.
    host->records[left].subtreeMaterial = 5;
    commands->collectMaterialTargets(e, idTable({rack, left}), m, false);
    ASSERT_EQ(e.ids.count(), 2);
    // Index 1 is left, as the records follow the order of the list {rack, left}.
    EXPECT_EQ(e.newRecords[1].subtreeMaterial, 5);
}

TEST_F(ObjectCommandsTest, AnAssignmentIsUndoneAndADuplicateNameIsRefused) {
    const int32_t before = objectMaterial(core, left);
    // Picks a material index that cube does not show: 1 if cube shows 0, otherwise 0.
    const int32_t other = objectMaterial(core, cube) == 0 ? 1 : 0;
    select({left});
    // The third argument reports a duplicate name. The command then stops at the message box,
    // before anything is recorded; the same call without it goes through below.
    commands->onMaterialAssignToSelection(other, false, true);
    EXPECT_EQ(host->boxes, std::vector<std::string>{"Material assignment not allowed"});
    EXPECT_EQ(host->sceneStack.count(), 0);
    commands->onMaterialAssignToSelection(other, false);
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "Apply Material");
    EXPECT_EQ(host->records[left].directMaterial, other);
    host->sceneStack.undo();
    EXPECT_EQ(host->records[left].directMaterial, before);

    // The undo has given left its old material back, so it is found together with cube and lone.
    // The group rack is not selected.
    commands->onMaterialSelectBy(before);
    EXPECT_TRUE(selected(cube) && selected(left) && selected(lone) && !selected(rack))
        << "every object showing the material";
}

// A material dragged over the viewport: the object alone, with its children, or every object
// showing the object's material; the preview is executed, not recorded, and undoes cleanly.
TEST_F(ObjectCommandsTest, AMaterialDragPreviewsOnTheObjectItsChildrenOrItsMaterial) {
    const int32_t before = objectMaterial(core, left);
    const int32_t other = objectMaterial(core, cube) == 0 ? 1 : 0;
    // Without these two preconditions the rows below would prove little: equal materials would
    // hide a missing change, and cube must share left's material to be reached by SameMaterial.
    ASSERT_NE(before, other);
    ASSERT_EQ(objectMaterial(core, cube), before);
    using Target = ObjectCommands::DragTarget;
    // changed lists the objects that must show the new material during the preview; those checked
    // but not listed must keep the old one.
    const struct {
        const char* what;
        int32_t object;
        Target target;
        std::set<int32_t> changed;
    } rows[] = {
        {"the object alone", left, Target::Object, {left}},
        {"with its children", rack, Target::WithChildren, {left, right}},
        {"every object of its material", left, Target::SameMaterial, {cube, left, right, lone}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The caller owns the returned action, which is already executed. It must be undone before
        // it is dropped, or the previewed material would stay.
        std::unique_ptr<ApplyMaterialAction> preview(
            commands->previewMaterialDrag(row.object, other, row.target));
        ASSERT_TRUE(preview);
        for (int32_t id : {cube, left, right, lone}) {
            EXPECT_EQ(objectMaterial(core, id), row.changed.count(id) ? other : before) << id;
            // The scene and the host's records are checked side by side, since a preview has to
            // change both in step.
            EXPECT_EQ(host->records[id].directMaterial, row.changed.count(id) ? other : before) << id;
        }
        EXPECT_EQ(host->sceneStack.count(), 0) << "a preview is not recorded";
        // Also brings the scene back to the starting state that the next row relies on.
        preview->undo();
        for (int32_t id : {cube, left, right, lone}) EXPECT_EQ(objectMaterial(core, id), before) << id;
    }
    EXPECT_EQ(commands->previewMaterialDrag(left, before, Target::SameMaterial), nullptr)
        << "nothing to replace";
    // The two ids lie just outside the valid range, one below the first index and one past the
    // last.
    EXPECT_EQ(commands->previewMaterialDrag(-1, other, Target::Object), nullptr);
    EXPECT_EQ(commands->previewMaterialDrag(tree().count(), other, Target::WithChildren), nullptr);

    // Below a group assigned the old material with its children, the objects inherit the new one.
    host->records[rack].subtreeMaterial = before;
    // A subtree material other than the one being replaced: it must be cleared too, or left would
    // go on holding 9 instead of inheriting from rack.
    host->records[left].subtreeMaterial = 9;
    MaterialAssignmentCollector c;
    commands->collectMaterialReplacement(c, rack, before, other, false);
    std::map<int32_t, MaterialAssignmentRecord> rec;
    for (int32_t i = 0; i < c.ids.count(); ++i) rec[c.ids[i]] = c.newRecords[i];
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_TRUE(rec[rack].modified);
    EXPECT_EQ(rec[rack].subtreeMaterial, other);
    for (int32_t child : {left, right}) {
        EXPECT_FALSE(rec[child].modified) << child;
        EXPECT_EQ(rec[child].subtreeMaterial, kInvalidMaterialIndex) << child;
    }
    // Read from the collector itself, because the map above has sorted the records by id and lost
    // their order.
    EXPECT_EQ(c.ids[0], rack) << "parents first";
}

// The last argument decides about the history. Passing false for rack keeps the selection entry
// made first; passing true for lone empties the stack, whose entry refers to the object now
// deleted.
TEST_F(ObjectCommandsTest, DeletingClearsTheHistoryAndAnAppendedRootDropsItsImport) {
    TsUtils::Table<int32_t> ids = idTable({lone});
    commands->onObjectsSelectionChanged(ids, kSelectReplace);
    ASSERT_FALSE(host->undoCaption.isEmpty());

    AppendedFileRecord appended;
    appended.fileName = "rack.tsscene";
    appended.rootObject = rack;
    // The import is entered by hand; its rootObject is what ties it to the deletion of rack.
    commands->imports.push_back(appended);
    commands->onObjectsDelete(rack, true, false);
    EXPECT_TRUE(commands->imports.empty());
    EXPECT_TRUE(commands->deleted.empty()) << "the file is simply no longer appended";
    EXPECT_EQ(host->sceneStack.count(), 1) << "not a user action";

    commands->onObjectsDelete(lone, false, true);
    EXPECT_EQ(host->sceneStack.count(), 0);
    EXPECT_TRUE(host->undoCaption.isEmpty()) << "Undo is disabled";
    EXPECT_TRUE(tree().isDeleted(lone));
}

// Placement has two stages: onObjectsNew makes a preview that is not yet in the object tree, and
// finishLightPlacement turns that same object into a selected scene light with one history entry.
TEST_F(ObjectCommandsTest, APlacedLightUndoesToSwitchedOffAndDeselected) {
    host->metersScale = 0.01;
    ASSERT_TRUE(commands->onObjectsNew(kNewLight, kPointLight, false));
    EXPECT_EQ(host->currentToolValue, 7);
    EXPECT_TRUE(host->has("light type 3"));
    // Kept in a local because finishing resets previewLight, while the object itself lives on.
    LightEx* light = commands->previewLight;
    ASSERT_NE(light, nullptr);
    // The value may be stored as a double or as a float, so it is read according to its type.
    EXPECT_NEAR(light->prop(kLightDecayStart)->value().type() == VariantType::Double
                    ? light->prop(kLightDecayStart)->value().asDouble()
                    : light->prop(kLightDecayStart)->getFloat(),
                1.0, 1e-6)
        << "the first point light at a scale of 0.01";
    EXPECT_FALSE(light->prop(kLightDecayStart)->isModified()) << "a preview is unmodified";

    EXPECT_FALSE(host->has("tree items " + std::to_string(light->objectIndex) + " 1"))
        << "no row for a preview";
    commands->finishLightPlacement();
    EXPECT_EQ(commands->previewLight, nullptr);
    const int32_t id = light->objectIndex;
    EXPECT_TRUE(host->has("tree items " + std::to_string(id) + " 1")) << "its row in the object tree";
    EXPECT_TRUE(selected(id));
    EXPECT_TRUE(light->prop(kLightEnabled)->getBool());
    EXPECT_TRUE(light->prop(kLightIntensity)->isModified()) << "differs from the default";
    EXPECT_FALSE(light->prop(kLightDecayStart)->isModified()) << "1.0 is the default";
    ASSERT_EQ(host->sceneStack.count(), 1);
    // The scene-changes file leaves out the objects the graph links as temporary.
    auto temporary = [this](int32_t object) {
        return scene().graph().isConnected({{Graph::kMovable, object}, nullptr},
                                           {{Graph::kTempObjects, 0}, nullptr});
    };
    EXPECT_FALSE(temporary(id));
    host->sceneStack.undo();
    EXPECT_FALSE(light->prop(kLightEnabled)->getBool());
    EXPECT_FALSE(selected(id));
    EXPECT_FALSE(tree().isDeleted(id)) << "the light stays in the scene";
    EXPECT_TRUE(temporary(id)) << "but no longer in its file";
    host->sceneStack.redo();
    EXPECT_TRUE(light->prop(kLightEnabled)->getBool());
    EXPECT_TRUE(selected(id));
    EXPECT_FALSE(temporary(id)) << "the redone light is kept";

    // The next point light copies the first one's values.
    light->prop(kLightIntensity)->setValue(Variant(55.0f));
    commands->createPlacementLight(kPointLight, false);
    ASSERT_NE(commands->previewLight, nullptr);
    EXPECT_FLOAT_EQ(commands->previewLight->prop(kLightIntensity)->getFloat(), 55.0f);
    commands->cancelLightPlacement();
    EXPECT_EQ(commands->previewLight, nullptr);
}

// A new IES light asks for its profile; a second one copies the first one's and asks nothing.
TEST_F(ObjectCommandsTest, ANewIesLightAsksForItsProfile) {
    host->iesFile = "/profiles/narrow.ies";
    LightEx* first = commands->createPlacementLight(kIesLight, false);
    ASSERT_NE(first, nullptr);
    // Counted rather than merely looked up, because the question must come exactly once. The log
    // is not cleared before the second light, so an unchanged 1 there means it asked nothing.
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "choose ies file"), 1);
    EXPECT_STREQ(first->prop(kLightIesFile)->value().string().c_str(), "/profiles/narrow.ies");
    EXPECT_FALSE(first->prop(kLightIesFile)->isModified()) << "a new light starts unmodified";
    // Finishing leaves the first light in the scene, where the second can copy its profile.
    commands->finishLightPlacement();
    LightEx* second = commands->createPlacementLight(kIesLight, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "choose ies file"), 1);
    EXPECT_STREQ(second->prop(kLightIesFile)->value().string().c_str(), "/profiles/narrow.ies");
    commands->cancelLightPlacement();

    // No answer: the light keeps its empty profile; other types are not asked.
    host->iesFile.clear();
    // Emptied so that the count below covers the point light alone.
    host->calls.clear();
    LightEx* point = commands->createPlacementLight(kPointLight, false);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "choose ies file"), 0);
}

// A placed light is named for what the user chose, a disc apart from a rectangle.
TEST_F(ObjectCommandsTest, APlacedLightIsNamedForItsType) {
    const struct {
        int32_t type;
        bool disc;
        const char* name;
    } cases[] = {{kPointLight, false, "Point"},
                 {kSpotLight, false, "Spot"},
                 {kDirectionalLight, false, "Directional"},
                 {kIesLight, false, "IES"},
                 {kRectangleLight, false, "Rectangle"},
                 {kRectangleLight, true, "Disc"},
                 {kSphereLight, false, "Sphere"}};
    for (const auto& c : cases) {
        LightEx* light = commands->createPlacementLight(c.type, c.disc);
        ASSERT_NE(light, nullptr) << c.name;
        // rfind with position 0 matches only at the start, so this is a prefix test: anything that
        // follows the type word in the name is accepted.
        EXPECT_EQ(std::string(light->name.c_str()).rfind(c.name, 0), 0u)
            << light->name.c_str() << " for " << c.name;
        // Ends the preview so that each case starts without one.
        commands->cancelLightPlacement();
    }
}

TEST_F(ObjectCommandsTest, ChoosingAnotherLightReplacesThePreview) {
    ASSERT_TRUE(commands->onObjectsNew(kNewLight, kPointLight, false));
    // The index is kept, not the pointer, because the object is deleted when the next choice
    // replaces it.
    const int32_t first = commands->previewLight->objectIndex;
    ASSERT_TRUE(commands->onObjectsNew(kNewLight, kRectangleLight, true));
    EXPECT_TRUE(tree().isDeleted(first)) << "the first preview does not stay behind";
    EXPECT_TRUE(host->has("light type -7")) << "a disc";
    const int32_t second = commands->previewLight->objectIndex;
    EXPECT_TRUE(commands->previewLight->prop(kLightIsDisc)->getBool());
    // Making an object that needs no placing must also end a placement in progress, deleting its
    // preview.
    EXPECT_TRUE(commands->onObjectsNew(kNewScatter));
    EXPECT_EQ(host->currentToolValue, 0) << "the placing tool is left";
    EXPECT_EQ(commands->previewLight, nullptr);
    EXPECT_TRUE(tree().isDeleted(second));
}

// A new object is one entry: its undo switches it off, hides and deselects it and leaves it out
// of the file (it stays in the scene for the redo), its redo brings all of it back.
TEST_F(ObjectCommandsTest, OtherObjectsAreMadeAtOnceAndSelected) {
    // New objects are appended, so the old count is the new object's index: with 6 objects before,
    // the new one is 6 and the count becomes 7.
    const int32_t count = tree().count();
    select({lone});
    ASSERT_TRUE(commands->onObjectsNew(kNewScatter));
    ASSERT_EQ(tree().count(), count + 1);
    EXPECT_TRUE(selected(count));
    EXPECT_FALSE(selected(lone));
    EXPECT_TRUE(host->has("tree items " + std::to_string(count) + " 1")) << "its row in the object tree";
    ASSERT_EQ(host->sceneStack.count(), 1);
    EXPECT_EQ(host->undoCaption, "New Scatter Object");
    Property* enabled = objectEnabledProperty(core, count);
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(enabled->getBool());
    EXPECT_FALSE(scene().isObjectTemporary(count));
    // Cleared so that the visibility calls found below can only come from the undo and the redo.
    host->calls.clear();
    host->sceneStack.undo();
    EXPECT_FALSE(tree().isDeleted(count)) << "kept for the redo";
    EXPECT_TRUE(scene().isObjectTemporary(count)) << "but no longer in the file";
    EXPECT_FALSE(enabled->getBool()) << "a scatter object shows through its enabled";
    EXPECT_TRUE(host->has("visibility 0"));
    EXPECT_FALSE(selected(count));
    EXPECT_TRUE(selected(lone)) << "the selection before it";
    host->sceneStack.redo();
    EXPECT_FALSE(scene().isObjectTemporary(count)) << "the redone object is kept";
    EXPECT_TRUE(enabled->getBool());
    EXPECT_TRUE(host->has("visibility 1"));
    EXPECT_TRUE(selected(count));
    EXPECT_FALSE(selected(lone));
    // Both refused calls must leave the history as it was, which the final count of 1 confirms.
    EXPECT_FALSE(commands->onObjectsNew(kNewScatter, 0, false, true)) << "not while loading";
    EXPECT_FALSE(commands->onObjectsNew(9)) << "a type without objects records nothing";
    EXPECT_EQ(host->sceneStack.count(), 1);
}

// The argument is the set of ids still in use, and the result is the set of ids deleted. With {30,
// 40} nothing goes; with {40} only 30 does, taking Oak and its import along.
TEST_F(ObjectCommandsTest, UnusedAssetLibraryMaterialsGo) {
    commands->astrelMaterials["Oak"] = {3, 30};
    commands->astrelMaterials["Slate"] = {4, 40};
    // An entry with a negative first value is passed over: 50 is in neither set of used ids, yet
    // it is not deleted, which is why two materials remain at the end.
    commands->astrelMaterials["Pending"] = {-1, 50};
    AppendedFileRecord oak, slate;
    oak.astrelMaterialId = 30, slate.astrelMaterialId = 40;
    commands->imports = {oak, slate};
    TsUtils::Table<int32_t> ids = idTable({lone});
    commands->onObjectsSelectionChanged(ids, kSelectReplace);

    EXPECT_EQ(commands->onMaterialDeleteUnusedAstrel({30, 40}), std::set<int32_t>{});
    EXPECT_EQ(host->sceneStack.count(), 1) << "nothing deleted, the history stays";
    EXPECT_EQ(commands->onMaterialDeleteUnusedAstrel({40}), std::set<int32_t>{30});
    EXPECT_EQ(commands->astrelMaterials.size(), 2u);
    ASSERT_EQ(commands->imports.size(), 1u);
    EXPECT_EQ(commands->imports[0].astrelMaterialId, 40);
    // The history is cleared only by the call that really deleted something.
    EXPECT_EQ(host->sceneStack.count(), 0);
    EXPECT_TRUE(host->has("clear browser"));
}

}  // namespace
}  // namespace nebx::testing
