// Imports, new objects and the scene graph; the materials sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "sources/ScatterCore/scatter_core.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene_changes/config_sections.h"
#include "src/scene_states/scene_states_fixture_test.h"

namespace nebx {
namespace {

using testing::LogCapture;

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// The pretty text on one line: line breaks and their indentation become one space.
std::string flat(const std::string& text) {
    // Lets a test search for several members at once in a one-line raw string, whatever the
    // indentation in the saved text.
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            s += text[i];
            continue;
        }
        // The inner loop stops on the last space of the indentation and the outer loop's own ++i
        // steps past it, so a break followed by eight spaces becomes one space. Spaces that follow
        // no line break are kept as they are.
        s += ' ';
        while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    return s;
}

// A round trip here is save() on one scene, replay() into a fresh one and save() again, with the
// two texts compared. That works byte for byte because both scenes start from the same base and
// the records are read in the order they were written, so the objects get the same indices in
// both.
class ConfigNewObjectsTest : public testing::SceneStatesTest {
protected:
    // The base objects go in while the fixture is constructed, so a derived fixture's constructor
    // can already look up "Yard" and "Yard/Box".
    ConfigNewObjectsTest() { base(*scene); }

    // The loaded scene: a group "Yard" with the mesh "Box" in it.
    static void base(Scene& s) {
        SceneObjectTree& t = s.objectTree();
        // Yard is added first because its index is the parent that Box is added under.
        const int32_t yard = t.addObject(nullptr, "Yard", -1, -1, 0);
        BLASWrapper* blas = s.tlas()->addBLAS("Box", nullptr);
        const Transform at = Transform::identity();
        const int32_t instance = s.tlas()->addInstance(blas, &at, sceneMaterialWord(0), nullptr);
        // The twelve floats are three axis vectors followed by the offset, so elements 9, 10 and
        // 11 are x, y and z. The tests below rely on that: a last element of 2 raises an object by
        // 2 in z, and a 4 at element 9 moves it by 4 in x.
        const float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        t.addObject(world, "Box", yard, instance, 0);
    }
    // A scene as freshly opened: the same base, nothing added.
    std::unique_ptr<Scene> freshScene() {
        auto s = std::make_unique<Scene>(hub, sceneServices);
        // The scene needs its TLAS before base() runs, since base() adds the box's geometry and
        // instance through s.tlas().
        internals(*s).tlas() = new TLASWrapper(s->devices(), "Main TLAS", &materials, s->movingInstances());
        base(*s);
        return s;
    }
    // createObject hands back the object and not its index, so the tree is searched for it, from
    // the newest entry down. The result is -1 if no entry holds it. A null m would match the
    // highest entry that holds no movable, such as a group.
    static int32_t indexOf(Scene& s, MovableObject* m) {
        for (int32_t i = s.objectTree().count() - 1; i >= 0; --i)
            if (s.objectTree().objects[i].movable == m) return i;
        return -1;
    }
    // The application's writer order for these sections; every new object's world transform.
    static std::string save(Scene& s, const std::vector<AppendedFileRecord>& imports) {
        // The sections share this one writer because they depend on each other: addImports records
        // each file's position in the import index map, which the materials section looks up
        // later.
        ConfigSaveImpl writer(nullptr);
        writer.setScene(&s);
        writer.addImports(imports);
        writer.addNewObjects();
        writer.addSceneGraph();
        ObjectTransformTable moved;
        // Walks the links that arrive at the new-object list. The source end of each is a listed
        // object, which is how writeNewObjects collects them too.
        Graph::ConnectionIterator it(s.graph(), {{Graph::kNewObjects, 0}, nullptr}, true, false);
        while (const Graph::ConnectionRecord* r = it.next()) {
            const int32_t i = r->key.source.node.id;
            // Temporary objects get no record under "new_objects", so their transforms are left
            // out as well.
            if (!s.graph().isTemporary({Graph::kMovable, i}))
                moved.add({{}, i, s.objectTree().worldTransform(i)});
        }
        writer.addTransforms(moved, ObjectPivotTable());
        writer.addLights();
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return a string. The text compared by the tests comes from the writer
        // and not from the file, which the next call overwrites.
        EXPECT_TRUE(writer.save((::testing::TempDir() + "new_objects.kestrix").c_str()).isOk());
        return writer.text().c_str();
    }
    // Gives the reader the scene and the text; true when the text reads as a file.
    static bool loadInto(ConfigLoadImpl& reader, Scene& s, const std::string& text, const char* name) {
        reader.setScene(&s);
        return reader.loadFromMemory(text.data(), text.size(), name).isOk();
    }
    // The application's replay order: imports, new objects, graph, then their transforms.
    static ConfigLoadImpl* replay(ConfigLoadImpl& reader, Scene& s, const std::string& text,
                                  std::vector<AppendedFileRecord>& imports, TsUtils::Table<int32_t>& made) {
        EXPECT_TRUE(loadInto(reader, s, text, "n.kestrix")) << text;
        reader.loadImports(imports);
        // The new objects come before the graph because loading them fills the maps from saved id
        // and from name to index. The graph's nodes are resolved through those maps, so in the
        // other order the links to new objects would find no end.
        reader.loadNewObjects(made);
        reader.loadSceneGraph();
        ObjectTransformTable moved;
        ObjectPivotTable pivots;
        reader.loadTransforms(moved, pivots);
        // Loading the transforms just fills the table, and applying it is left to the caller. This
        // has to follow the graph, which gives the new objects their parents and final paths. The
        // pivots are read along with them but not used, as save() writes an empty table.
        for (const ObjectTransformEntry& e : moved) {
            float w[12];
            toWorld(e.transform, w);
            s.objectTree().setWorldTransform(e.objectIndex, w);
        }
        reader.loadLights();
        return &reader;
    }
    // A fresh scene the text is replayed into, logging nothing on the way.
    std::unique_ptr<Scene> replayIntoFresh(const std::string& text, std::vector<AppendedFileRecord>& imports,
                                           TsUtils::Table<int32_t>& made) {
        // The capture is in place before the replay starts, so a single warning, such as one about
        // a dropped link or a missing name, fails the round trip even if the scene looks right
        // afterwards.
        std::unique_ptr<Scene> fresh = freshScene();
        ConfigLoadImpl reader(nullptr);
        LogCapture log(true);
        replay(reader, *fresh, text, imports, made);
        EXPECT_EQ(log.all(), "");
        return fresh;
    }
    // The members must not be empty, since a comma follows them. Version 9 is also what load() in
    // the materials fixture expects by default.
    static std::string file(const std::string& members) { return "{" + members + ", \"version\": 9}"; }
};

TEST_F(ConfigNewObjectsTest, NewObjectsClonesAndLinksRoundTripIntoAFreshSceneByteForByte) {
    const ObjectCreationParams top;
    auto* lamp = static_cast<LightEx*>(scene->createObject(1, "Lamp", top));
    lamp->prop(kLightIntensity)->setValue(Variant(4.0f));
    // The modified flag is set by hand along with the value, because the changed properties are
    // the ones saved under "properties".
    lamp->prop(kLightIntensity)->setFlags(lamp->prop(kLightIntensity)->flags() | Property::PropModified);
    int32_t set = -1;
    scene->addObjectNode(set, "Set", top);
    ObjectCreationParams inSet;
    // This second "Lamp" may keep its name because its parent differs from the first one's. On
    // reading, both are first made at the top level, where the second becomes "Lamp (2)".
    // readSceneGraph gives it back "Lamp" once it lies under "Set", which the lookup of "Set/Lamp"
    // below depends on.
    inSet.parent = set;
    const int32_t inner = indexOf(*scene, scene->createObject(1, "Lamp", inSet));
    // Moves the group by 2 in z after the inner lamp was put in it, so the lamp's own world
    // position has to follow. The check after the replay looks for that 2.
    const float up[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2};
    tree().setWorldTransform(set, up);
    TsUtils::Table<ClonePair> pairs;
    const int32_t box = tree().findByPath("Yard/Box");
    const int32_t clone = tree().cloneObject(box, tree().findByPath("Yard"), true, scene->tlas(), pairs);
    ASSERT_GE(clone, 0);
    // Made after the objects that are kept, so that its absence from the file does not shift their
    // indices. The checks below use indices of the first scene, such as inner and clone, in the
    // fresh one.
    int32_t preview = -1;
    scene->addObjectNode(preview, "Preview", ObjectCreationParams{-1, 0, 1});
    std::vector<AppendedFileRecord> imports(1);
    // The literal is split after \xa4 because a hex escape takes in every hex digit that follows,
    // and the "c" of "ck" is one. Joined up, it would be read as the single escape \xa4c.
    imports[0].fileName = QString::fromUtf8(
        "/assets/R\xc3\xa4"
        "ck.TSMESH");
    // With a root object set, the writer takes the root's name from the tree, here "Set", and not
    // from rootName.
    imports[0].rootObject = set;
    imports[0].sceneIndex = 3;
    imports[0].transform[11] = 1.4f;
    imports[0].loopAnimation = true;

    const std::string first = save(*scene, imports);
    EXPECT_NE(first.find("\"type\": \"Light\""), std::string::npos);
    EXPECT_EQ(first.find("Preview"), std::string::npos) << "temporary objects are not kept";
    EXPECT_NE(first.find("\"root\": \"Set\""), std::string::npos);
    // 1.4f is widened to double before it is written, so the file shows the nearest float's value,
    // 1.399999976158142, and not 1.4. Reading that back gives the same float, which keeps the
    // second save identical.
    EXPECT_NE(first.find("1.399999976158142"), std::string::npos);
    EXPECT_EQ(first.find("astrel_triplanar"), std::string::npos);

    std::vector<AppendedFileRecord> back;
    TsUtils::Table<int32_t> made;
    std::unique_ptr<Scene> fresh = replayIntoFresh(first, back, made);
    // The four are the top lamp, the group "Set", the lamp inside it and the box's clone. The
    // clone is an entry of its own in the new-object list, and Preview has no record.
    ASSERT_EQ(made.count(), 4);
    SceneObjectTree& t = fresh->objectTree();
    EXPECT_EQ(t.findByPath("Set/Lamp"), inner);
    EXPECT_EQ(t.objects[inner].parent, set);
    EXPECT_NEAR(t.worldTransform(inner).offs.z, 2, 1e-6f) << "moved with its group";
    EXPECT_EQ(t.objectPath(clone), tree().objectPath(clone));
    // A clone's record holds just a name and an id, so reading it makes a bare node. Its geometry
    // can come back only through the "src" link in the saved graph.
    ASSERT_NE(t.objects[clone].instanceId, -1) << "the clone got its source's geometry again";
    LightEx* lampBack = fresh->getLight(indexOf(*fresh, t.objects[made[0]].movable));
    ASSERT_NE(lampBack, nullptr);
    EXPECT_EQ(lampBack->prop(kLightIntensity)->value().asFloat(), 4.0f);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(utf8(back[0].fileName),
              "/assets/R\xc3\xa4"
              "ck.TSMESH");
    EXPECT_EQ(back[0].savedIndex, 0);
    EXPECT_EQ(utf8(back[0].rootName), "Set");
    EXPECT_TRUE(back[0].loopAnimation);
    EXPECT_FLOAT_EQ(back[0].transform[11], 1.4f);

    // Not appended again (its file was missing), the record is written as it was read.
    EXPECT_EQ(save(*fresh, back), first);
    // The application appends the file again; its record then says which object it made.
    back[0].rootObject = set;
    // The scene index does not show up in the text: the writer puts the record's position in the
    // list, 0 here, under "scene_idx". The root's name now comes from the tree again and is the
    // same "Set" as the one that was read, so the text stays equal.
    back[0].sceneIndex = 3;
    EXPECT_EQ(save(*fresh, back), first);
}

// A duplicate is kept as a clone is: a copy of a loaded object comes back from its source
// (a group with its mesh, under the same parent), a copy of a light made here as a light.
TEST_F(ConfigNewObjectsTest, DuplicatesRoundTripIntoAFreshSceneAsClonesDo) {
    const ObjectCreationParams top;
    auto* lamp = static_cast<LightEx*>(scene->createObject(1, "Lamp", top));
    // A value the test gives the lamp itself, so that the copy must carry it both through the
    // duplication and through the file.
    lamp->prop(kLightIntensity)->setValue(Variant(3.0f));
    lamp->prop(kLightIntensity)->setFlags(lamp->prop(kLightIntensity)->flags() | Property::PropModified);
    const int32_t yard = tree().findByPath("Yard");
    const int32_t lampIndex = indexOf(*scene, lamp);
    tree().selection.insert(uint32_t(yard));
    tree().selection.insert(uint32_t(lampIndex));
    TsUtils::Table<int32_t> copies;
    scene->duplicateSelection(copies);
    ASSERT_EQ(copies.count(), 2);
    const float aside[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0};
    // The first copy is taken to be Yard's. If it were the lamp's, there would be no "Box" below
    // it and the lookup that follows would fail. The move by 4 in x is made on the group, so its
    // box has to show it after the replay.
    tree().setWorldTransform(copies[0], aside);
    const std::string copyPath = utf8(QString::fromUtf8(tree().objectPath(copies[0]).c_str()));
    const int32_t copiedBox = tree().findByPath((copyPath + "/Box").c_str());
    ASSERT_GE(copiedBox, 0);
    ASSERT_NE(tree().objects[copiedBox].instanceId, -1);

    const std::string first = save(*scene, {});
    // The copy of Yard lies at the top level, where an object's path is just its name, so the path
    // can be searched for as the "name" of a record.
    EXPECT_NE(first.find("\"name\": \"" + copyPath + "\""), std::string::npos) << first;
    std::vector<AppendedFileRecord> none;
    TsUtils::Table<int32_t> made;
    std::unique_ptr<Scene> fresh = replayIntoFresh(first, none, made);
    SceneObjectTree& t = fresh->objectTree();
    const int32_t boxBack = t.findByPath((copyPath + "/Box").c_str());
    ASSERT_GE(boxBack, 0) << "the group's copy came back with its mesh";
    EXPECT_NE(t.objects[boxBack].instanceId, -1) << "the mesh's copy got its source's geometry again";
    EXPECT_NEAR(t.worldTransform(boxBack).offs.x, 4, 1e-6f) << "where the copy was moved";
    // Both lamps have to come back as lights of their own. A lamp's copy saved as a clone would
    // have neither a type nor properties in its record, and its intensity of 3 would not be in the
    // file.
    int32_t lights = 0;
    for (int32_t i : made)
        if (LightEx* l = t.objects[i].movable && t.objects[i].movable->movableKind() == 1
                             ? static_cast<LightEx*>(t.objects[i].movable)
                             : nullptr) {
            ++lights;
            EXPECT_EQ(l->prop(kLightIntensity)->value().asFloat(), 3.0f);
        }
    EXPECT_EQ(lights, 2) << "the light and its copy";
    EXPECT_EQ(save(*fresh, {}), first);
}

TEST_F(ConfigNewObjectsTest, ImportRecordsReadTheirFlagsAndSkipWhatNamesNoFile) {
    const std::string text = file(R"("changes": {"imports": [
        {"scene_idx": 0, "filename": "a.obj", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0]},
        {"scene_idx": 1, "filename": "b.abc", "loop_animation": false},
        {"filename": "/m/c.TSMESH"},
        {"scene_idx": 2, "filename": "", "astrel": true},
        {"scene_idx": 3},
        "c.tsscene",
        {"scene_idx": "4", "filename": "asset:12", "astrel": true, "astrel_triplanar": true, "root": 7,
         "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1e300, 0, 0]},
        {"filename": 5}]})");
    ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(loadInto(reader, *scene, text, "i.kestrix"));
    std::vector<AppendedFileRecord> r;
    reader.loadImports(r);
    // Eight entries leave four records: a.obj, b.abc, c.TSMESH and asset:12. The empty, missing
    // and numeric file names and the bare string give no file to append and are passed over
    // without ending the loop.
    ASSERT_EQ(r.size(), 4u);
    // The reader first sets the flag from the extension, ignoring case, and then lets the member
    // replace it. So .TSMESH without a member loops, .abc with an explicit false does not, and
    // .obj starts out as false.
    EXPECT_TRUE(r[2].loopAnimation) << "a proxy mesh without the member loops";
    // Takes c.TSMESH out, so from here on r[2] is the asset:12 record, both in the checks and in
    // the save below.
    r.erase(r.begin() + 2);
    EXPECT_EQ(utf8(r[0].fileName), "a.obj");
    EXPECT_FALSE(r[0].loopAnimation);
    EXPECT_EQ(r[0].transform[9], 5.0f);
    EXPECT_FALSE(r[1].loopAnimation) << "the member wins over the extension";
    EXPECT_EQ(r[2].savedIndex, -1) << "a text index counts as absent";
    EXPECT_TRUE(r[2].astrel && r[2].triplanar);
    EXPECT_TRUE(r[2].rootName.isEmpty());
    // 1e300 is a valid JSON number but far beyond a float's range of about 3.4e38, so the
    // transform is not finite and is not taken over. The record keeps its default, with 0 in x,
    // and is still appended.
    EXPECT_EQ(r[2].transform[9], 0.0f) << "a transform at infinity leaves the import where it is";

    // Without imports nothing is written; astrel imports keep their triplanar flag.
    ConfigSaveImpl empty(nullptr);
    // writeImports returns at once for an empty list, before it adds the "imports" array, so not
    // even an empty "changes" object appears.
    empty.setScene(scene.get());
    empty.addImports({});
    EXPECT_EQ(std::string(empty.text().c_str()).find("changes"), std::string::npos);
    ConfigSaveImpl writer(nullptr);
    writer.setScene(scene.get());
    writer.addImports(r);
    ASSERT_TRUE(writer.save((::testing::TempDir() + "imports.kestrix").c_str()).isOk());
    const std::string saved = writer.text().c_str();
    // Of the three records just asset:12 is an astrel one. The triplanar flag is written for
    // astrel records alone, so it appears as true for that one and not as false for the other two.
    EXPECT_NE(saved.find("\"astrel_triplanar\": true"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"astrel_triplanar\": false"), std::string::npos) << saved;
}

// A scatter object's settings come back with it: its changed properties are saved under
// "properties" as a light's are, and an unchanged object writes none.
TEST_F(ConfigNewObjectsTest, ScatterObjectsComeBackWithTheirSettings) {
    // The library is started and the scatter properties are described before the first scatter
    // object is made. The end of the test undoes this in reverse.
    Verrin::Scatter::startup();
    PropertyDescriptionsManager descriptions;
    Scene::createMorvekScatterPropertyDescs(descriptions);
    const ObjectCreationParams top;
    auto* scatter = static_cast<MorvekScatterEx*>(scene->createObject(2, "Scatter", top));
    ASSERT_NE(scatter, nullptr);
    auto* plain = static_cast<MorvekScatterEx*>(scene->createObject(2, "Plain", top));
    ASSERT_NE(plain, nullptr);
    // A braced list in a range-for needs one element type. Each std::pair here deduces to a const
    // char* and a Variant, whatever the Variant holds, so the integer, the bool and the float can
    // stand side by side.
    for (const auto& [key, value] : {std::pair{"common.seed", Variant(int32_t(77))},
                                     std::pair{"common.collisionDetection.avoidCollisions", Variant(true)},
                                     std::pair{"transforms.rotation.to.z", Variant(1.5f)}}) {
        Property* p = scatter->properties().findProperty(key);
        ASSERT_NE(p, nullptr) << key;
        p->setValue(value);
        p->setFlags(p->flags() | Property::PropModified);
    }
    const std::string text = save(*scene, {});
    EXPECT_NE(text.find("\"type\": \"Scatter\""), std::string::npos);
    EXPECT_NE(text.find("\"common.seed\": 77"), std::string::npos) << text;

    std::vector<AppendedFileRecord> back;
    TsUtils::Table<int32_t> made;
    std::unique_ptr<Scene> fresh = replayIntoFresh(text, back, made);
    // The records are read in the order the objects were made, so made[0] is "Scatter" and made[1]
    // is "Plain". The dynamic_casts give null if either came back as something else.
    ASSERT_EQ(made.count(), 2);
    auto* loaded = dynamic_cast<MorvekScatterEx*>(fresh->objectTree().objects[made[0]].movable);
    auto* loadedPlain = dynamic_cast<MorvekScatterEx*>(fresh->objectTree().objects[made[1]].movable);
    ASSERT_TRUE(loaded && loadedPlain);
    EXPECT_EQ(loaded->properties().findProperty("common.seed")->getInt(), 77);
    EXPECT_TRUE(loaded->properties().findProperty("common.collisionDetection.avoidCollisions")->getBool());
    EXPECT_FLOAT_EQ(loaded->properties().findProperty("transforms.rotation.to.z")->getFloat(), 1.5f);
    // What the handlers derive comes back too: spacing is editable with collision avoidance on.
    EXPECT_TRUE(loaded->properties().findProperty("common.collisionDetection.strictness")->isEnabled());
    // The untouched object still has the default seed of 1, so the 77 went to the object it was
    // saved for and not to both.
    EXPECT_EQ(loadedPlain->properties().findProperty("common.seed")->getInt(), 1);
    EXPECT_EQ(save(*fresh, back), text);
    // The scenes go first because they own the scatter objects, then the property group made from
    // the local descriptions, and the library last. The fixture's own scene is released here too,
    // so nothing after this line may use it.
    fresh.reset();
    scene.reset();
    forgetScatterPropertyGroup(&descriptions);
    Verrin::Scatter::shutdown();
}

TEST_F(ConfigNewObjectsTest, NewObjectRecordsAsTheirTypesAndIdsSay) {
    const std::string text = file(R"("new_objects": [
        {"type": "Unknown", "name": "Box"},
        {"name": "Group"},
        {"type": "Light", "name": "Light"},
        {"type": "Light", "name": "Light"},
        {"type": "Light", "name": "Lamp", "id": -1, "properties": {"intensity": 2.5}},
        {"type": "Light", "id": 4},
        {"type": 1, "name": "Typed", "id": "7"},
        {"type": "Light", "name": "Odd", "properties": [1, 2]},
        "Light", 3, null])");
    ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(loadInto(reader, *scene, text, "n.kestrix"));
    LogCapture log(true);
    TsUtils::Table<int32_t> made;
    reader.loadNewObjects(made);
    // A type that is a string but neither "Light" nor "Scatter" creates nothing. It does not fall
    // back to a group as a missing type does.
    EXPECT_EQ(log.count("File load: Failed to create object 'Box' with type 'Unknown' !"), 1) << log.all();
    // The four are the light with id 4 and the last three entries, which are not objects and so
    // have no name to read.
    EXPECT_EQ(log.count("File load: Missing name for new object !"), 4) << log.all();
    // Properties that are no object keep the defaults, and say so; a job counts what was lost.
    EXPECT_EQ(log.count("File load: the properties of object 'Odd' are not a JSON object: it keeps its "
                        "defaults."),
              1)
        << log.all();
    // Of the four entries without a name just the light is a JSON object, and the bare string, the
    // number and the null are not counted as lost objects. Together with the unknown type that
    // makes 2.
    EXPECT_EQ(scene->stats().droppedObjects, 2) << "the unknown type and the light without a name";
    EXPECT_EQ(scene->stats().changedObjects, 1);
    // In order: Group, Light, Light (2), Lamp, Typed and Odd. Odd is made and listed although its
    // properties could not be used.
    ASSERT_EQ(made.count(), 6);
    EXPECT_TRUE(tree().isGroup(made[0]));
    EXPECT_EQ(tree().objectName(made[1]), "Light");
    EXPECT_EQ(tree().objectName(made[2]), "Light (2)");
    EXPECT_TRUE(tree().isGroup(made[4])) << "a type that is no string makes a group";
    // The map is keyed by the name in the file and not by the one the object ended up with, so
    // both lights ask for the entry "Light". A lookup that finds nothing returns the map's
    // capacity.
    const TsUtils::StringHashMap<int32_t>& names = reader.sections().newObjects.newObjectNames();
    const uint32_t light = names.find("Light");
    ASSERT_NE(light, names.capacity());
    EXPECT_EQ(names.valueAt(light), made[1]) << "the first of two names keeps the entry";
    EXPECT_NE(names.find("Lamp"), names.capacity()) << "id -1 maps the name";
    EXPECT_NE(names.find("Typed"), names.capacity()) << "a text id counts as absent";
    LightEx* lamp = scene->getLight(made[3]);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->prop(kLightIntensity)->value().asFloat(), 2.5f);
    // The writer goes through this list, so an object missing from it would be lost at the next
    // save.
    for (int32_t i : made)
        EXPECT_TRUE(
            scene->graph().isConnected({{Graph::kMovable, i}, nullptr}, {{Graph::kNewObjects, 0}, nullptr}));
}

TEST_F(ConfigNewObjectsTest, SceneGraphNodesResolveByPathNameOrSavedId) {
    // Node 5 is saved as -1 with no such id; node 9 names nothing; the root is "".
    const std::string text = file(R"("new_objects": [{"name": "A", "id": 20}, {"name": "B"}],
        "scene_graph": {"node_types": {"movable": 1}, "slots": {"parent": 0, "children": 1},
            "nodes": {"movable": {"-1": "", "0": "Yard", "20": -1, "21": "B", "5": -1, "9": "No/Such"}},
            "connections": {"movable": {"0": {"children": {"out_type": 1, "out_slot": 0, "inbound": [20, 5]}},
                "-1": {"children": {"out_type": 1, "out_slot": 0, "inbound": [21, 9]}}}}})");
    ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(loadInto(reader, *scene, text, "g.kestrix"));
    LogCapture log(true);
    TsUtils::Table<int32_t> made;
    // Both calls must be made on the same reader, since it carries the maps from the first to the
    // second. A is found by id 20, and B, which was saved without an id, by its name.
    reader.loadNewObjects(made);
    reader.loadSceneGraph();
    ASSERT_EQ(made.count(), 2);
    // A was made at the top level. Node 0 is Yard and lists node 20 among its "children", so A's
    // "parent" slot now leads there and the old top-level link is gone.
    EXPECT_EQ(tree().findByPath("Yard/A"), made[0]);
    EXPECT_EQ(tree().findByPath("B"), made[1]);
    // Node 5 says -1, for a new object, but no record carried the id 5. Node 9 is a path that
    // neither the scene nor the name map knows, which also brings the warning with the path
    // checked below.
    EXPECT_EQ(log.count("could not find node with type 'movable' and ID 5"), 1) << log.all();
    EXPECT_EQ(log.count("could not find node with type 'movable' and ID 9"), 1) << log.all();
    // The path it was saved under names the object the user looks for.
    EXPECT_EQ(log.count("the scene holds no object 'No/Such', so the links to it are left out."), 1)
        << log.all();
}

// Links that loop or double up: each is dropped with a warning and the tree's walks end.
TEST_F(ConfigNewObjectsTest, LoopingAndExtraLinksFromTheFileAreDropped) {
    // A connection is stored at the node it arrives at. "10" with "children" and inbound [11]
    // means that the "parent" slot of 11 leads to 10, so A is the parent of B. With "clones" and
    // out_slot 2 it is the "src" slot, so A is the source of B.
    struct Case {
        const char* name;
        const char* connections;  // into the "movable" connections; objects 10 to 12 are A, B, C
        const char* warning;
        int warnings;
    } cases[] = {
        {"self parent", R"("10": {"children": {"out_type": 1, "out_slot": 0, "inbound": [10]}})",
         "its own ancestor", 1},
        {"two-object cycle",
         R"("10": {"children": {"out_type": 1, "out_slot": 0, "inbound": [11]}},
            "11": {"children": {"out_type": 1, "out_slot": 0, "inbound": [10]}})",
         "its own ancestor", 1},
        {"three-object cycle",
         R"("10": {"children": {"out_type": 1, "out_slot": 0, "inbound": [12]}},
            "11": {"children": {"out_type": 1, "out_slot": 0, "inbound": [10]}},
            "12": {"children": {"out_type": 1, "out_slot": 0, "inbound": [11]}})",
         "its own ancestor", 1},
        {"two parents",
         R"("-1": {"children": {"out_type": 1, "out_slot": 0, "inbound": [10, 11, 12]}},
            "0": {"children": {"out_type": 1, "out_slot": 0, "inbound": [10]}})",
         "extra parent link", 1},
        {"self source", R"("10": {"clones": {"out_type": 1, "out_slot": 2, "inbound": [10]}})",
         "its own source", 1},
        {"source cycle",
         R"("10": {"clones": {"out_type": 1, "out_slot": 2, "inbound": [11]}},
            "11": {"clones": {"out_type": 1, "out_slot": 2, "inbound": [12]}},
            "12": {"clones": {"out_type": 1, "out_slot": 2, "inbound": [10]}})",
         "its own source", 1},
        {"root with a parent", R"("10": {"children": {"out_type": 1, "out_slot": 0, "inbound": [-1]}})",
         "extra parent link", 1},
        {"typed object as a clone", R"("10": {"clones": {"out_type": 1, "out_slot": 2, "inbound": [12]}})",
         "which is no clone", 1},
    };
    for (const Case& c : cases) {
        // Each case gets a scene of its own, so links and objects of one case cannot hide or cause
        // the warning of the next.
        std::unique_ptr<Scene> s = freshScene();
        const std::string text =
            file(std::string(R"("new_objects": [{"name": "A", "id": 10}, {"name": "B", "id": 11},
            {"type": "Scatter", "name": "C", "id": 12}], "scene_graph": {"node_types": {"movable": 1},
            "slots": {"parent": 0, "children": 1, "src": 2, "clones": 3},
            "nodes": {"movable": {"-1": "", "0": "Yard", "10": -1, "11": -1, "12": -1}},
            "connections": {"movable": {)") +
                 c.connections + "}}}");
        ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(loadInto(reader, *s, text, "c.kestrix")) << c.name;
        LogCapture log(true);
        TsUtils::Table<int32_t> made;
        reader.loadNewObjects(made);
        reader.loadSceneGraph();
        // A loop costs one link, hence one warning. In the three-object cycle the walk goes from A
        // to its parent B and on to C, whose parent A is already on the walk, so C's link goes. A
        // stays below B, B below C, and C ends up without a parent.
        EXPECT_EQ(log.count(c.warning), c.warnings) << c.name << "\n" << log.all();
        ASSERT_EQ(made.count(), 3) << c.name;
        SceneObjectTree& t = s->objectTree();
        ASSERT_NE(t.objects[made[2]].movable, nullptr) << c.name;
        // C has a type, so a "src" link on it is dropped even when it closes no loop. In the
        // source cycle the loop is broken at B, and C's link to B then goes for this second
        // reason. Restoring C as a clone would have replaced its scatter object.
        EXPECT_EQ(t.objects[made[2]].movable->movableKind(), 2)
            << c.name << ": C keeps its own scatter object";
        for (int32_t i : made) {
            // Up to the root in at most as many steps as there are objects.
            int32_t steps = 0;
            // The limit on the steps ends this loop even if the parents do form a circle, so such
            // a failure shows up in the check below and does not hang the test.
            for (int32_t p = t.objects[i].parent; p >= 0 && steps <= t.count(); p = t.objects[p].parent)
                ++steps;
            EXPECT_LE(steps, t.count()) << c.name << ": object " << i << " loops";
            EXPECT_GE(t.findByPath(t.objectPath(i).c_str()), 0) << c.name;
            std::vector<uint8_t> marks;
            TsUtils::Table<int32_t> below;
            // Nothing is checked on the result. The call is here because it walks down from the
            // root through all parent links and has to come to an end.
            t.collectSubtree(-1, marks, below, false);
        }
        // The scene can still be saved, and saying so again reads the same.
        EXPECT_FALSE(save(*s, {}).empty()) << c.name;
    }
}

TEST_F(ConfigNewObjectsTest, ASceneGraphOfTheWrongFormIsLoggedAndKeepsTheObjects) {
    // The array is turned away before the graph is touched, so A keeps the top-level place it was
    // made in. The other three are objects and get as far as the graph's own reader, by which time
    // A's parent link has already been removed and has to be made good afterwards.
    const char* graphs[] = {
        R"("scene_graph": [])", R"("scene_graph": {"node_types": 3})",
        R"("scene_graph": {"node_types": {"planet": 1}, "slots": {}, "nodes": {}, "connections": {}})",
        R"("scene_graph": {"node_types": {"movable": 1}, "slots": {"parent": "0"}})"};
    for (const char* g : graphs) {
        std::unique_ptr<Scene> s = freshScene();
        const std::string text = file(std::string(R"("new_objects": [{"name": "A", "id": 10}], )") + g);
        ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(loadInto(reader, *s, text, "w.kestrix")) << g;
        LogCapture log(true);
        TsUtils::Table<int32_t> made;
        reader.loadNewObjects(made);
        reader.loadSceneGraph();
        ASSERT_EQ(made.count(), 1) << g;
        // An object without its parent goes to the scene root.
        EXPECT_EQ(s->objectTree().findByPath("A"), made[0]) << g;
    }
}

// ---- Materials

class ConfigMaterialsTest : public ConfigNewObjectsTest {
protected:
    // The three files cover the ways a material's file is saved. The main scene is written as
    // "scene_idx" -1, an appended scene as its position among the imports, and a material file as
    // its path. They are also entered by path, since that is how the reader looks for a loaded
    // file.
    ConfigMaterialsTest() {
        SceneAssets& assets = scene->assets();
        main = assets.makeRecord("/s/Yard.tsscene", scene->sceneId(), false);
        assets.insert(main->path.c_str(), main);
        assets.setMainAsset(main);
        rack = assets.makeRecord("/s/Rack.tsscene", scene->sceneId(), false);
        assets.insert(rack->path.c_str(), rack);
        wood = assets.makeRecord("/s/Wood.tsmat", scene->sceneId(), false);
        assets.insert(wood->path.c_str(), wood);
        box = tree().findByPath("Yard/Box");
        yard = tree().findByPath("Yard");
    }
    // keyed: found by its plugin name too, as a scene file's materials are (a live link's are not).
    int32_t material(MaterialManager& m, int32_t source, const char* name, const char* plugin,
                     bool keyed = true) {
        int32_t index = kNoMaterial;
        m.allocateMaterialSlot(index, scene->sceneId(), source);
        MaterialEx* e = m.getMaterial(index);
        // The identity has to be complete before the name is registered, since the later search
        // goes by source file and name together. An empty plugin name gets no key.
        e->identity = MaterialIdentity{source, TsUtils::CharString(name), TsUtils::CharString(plugin)};
        m.registerMaterialName(e);
        if (*plugin && keyed)
            m.keyToIndex.insert(MaterialKey{names.acquire(plugin), scene->sceneId(), source}, index);
        return index;
    }
    std::string save(MaterialManager& m, const TableOfModifiedMaterialAssignment& t,
                     const std::set<int32_t>& named) {
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.setMaterials(&m);
        // The imports must be written before the materials. Without its entry in the import index
        // map the rack would be taken for a material file and saved by path.
        writer.addImports(imports);
        writer.addMaterials(t, &named);
        EXPECT_TRUE(writer.save((::testing::TempDir() + "materials.kestrix").c_str()).isOk());
        return writer.text().c_str();
    }
    TableOfModifiedMaterialAssignment load(MaterialManager& m, const std::string& text, int32_t version = 9) {
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        reader.setMaterials(&m);
        EXPECT_TRUE(reader.loadFromMemory(text.data(), text.size(), "m.kestrix").isOk()) << text;
        EXPECT_EQ(reader.version(), version);
        std::vector<AppendedFileRecord> back;
        reader.loadImports(back);
        // The application appends the files again: the rack comes in under the same id here.
        for (AppendedFileRecord& r : back) r.sceneIndex = rack->assetId;
        TableOfModifiedMaterialAssignment t;
        // The main scene's id is handed over apart from the imports, since the reader enters it
        // under position -1, where the materials of the main file look for it.
        reader.loadMaterials(main->assetId, back, t);
        return t;
    }
    static std::string entries(const TableOfModifiedMaterialAssignment& t) {
        // One line of text makes a failed comparison readable and also checks the order of the
        // entries. The material of the subtree is printed first, although the braces in the tests
        // give the direct one first: {{}, 0, 2, 1} prints as "0:1/2".
        std::string s;
        for (const MaterialAssignmentEntry& e : t.entries)
            s += std::to_string(e.objectIndex) + ":" + std::to_string(e.subtreeMaterial) + "/" +
                 std::to_string(e.directMaterial) + " ";
        return s;
    }

    // Declared before the manager that is built from them, so the pool and the device table exist
    // first and are destroyed after it.
    StringPool names;
    TsUtils::Table<Device*> noDevices;
    MaterialManager first{noDevices, &names, nullptr, nullptr};
    LoadedAssetRef main, rack, wood;
    // A single record that a test fills in when it needs the rack. Left as it is, it has an empty
    // file name, and the reader skips it.
    std::vector<AppendedFileRecord> imports = std::vector<AppendedFileRecord>(1);
    int32_t box = -1, yard = -1;
};

TEST_F(ConfigMaterialsTest, MaterialsAreFoundAgainByTheirFileAndName) {
    imports[0].fileName = QStringLiteral("/s/Rack.tsscene");
    imports[0].sceneIndex = rack->assetId;
    const int32_t brick = material(first, main->assetId, "Brick", "brick_mtl");
    const int32_t oak = material(first, wood->assetId, "Oak", "");
    const int32_t steel = material(first, rack->assetId, "Steel", "steel_mtl");
    // No loaded file has the id 99, so the material is passed over although it is in the set of
    // named ones.
    const int32_t stray = material(first, 99, "Stray", "");
    TableOfModifiedMaterialAssignment t;
    t.entries.add({{}, box, brick, brick});
    t.entries.add({{}, yard, steel, oak});
    // The indices follow the order of creation: Brick 0, Oak 1, Steel 2 and Stray 3. The expected
    // "mtl_index" values below rest on that.
    const std::string text = flat(save(first, t, {brick, oak, steel, stray}));
    EXPECT_NE(text.find(R"("mtl_index": 0, "scene_idx": -1, "name": "Brick", "internal_name": "brick_mtl")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("scene_filepath": "/s/Wood.tsmat")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("mtl_index": 2, "scene_idx": 0)"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stray"), std::string::npos) << "a material of no loaded file is left out";
    EXPECT_EQ(text.find("\"mtl_index_direct\": 0"), std::string::npos) << "the same material is written once";

    // Read back into the same session: byte for byte. The box's direct material is its
    // subtree's, so it is not written twice and comes back as none of its own.
    TableOfModifiedMaterialAssignment read;
    read.entries.add({{}, box, kNoMaterial, brick});
    read.entries.add({{}, yard, steel, oak});
    EXPECT_EQ(entries(load(first, text)), entries(read));
    const std::string written = save(first, t, {brick, oak, steel});
    EXPECT_EQ(save(first, load(first, written), {brick, oak, steel}), written);

    // Another session made them in another order; Steel is now called otherwise but keeps its
    // plugin name.
    MaterialManager second{noDevices, &names, nullptr, nullptr};
    // The filler and the changed order move every index: Brick goes from 0 to 3, Oak from 1 to 2
    // and Steel from 2 to 1. A saved index used as it stands would therefore pick another
    // material.
    material(second, main->assetId, "Filler", "");
    const int32_t steel2 = material(second, rack->assetId, "Steel 2", "steel_mtl");
    const int32_t oak2 = material(second, wood->assetId, "Oak", "");
    const int32_t brick2 = material(second, main->assetId, "Brick", "brick_mtl");
    TableOfModifiedMaterialAssignment expected;
    expected.entries.add({{}, box, kNoMaterial, brick2});
    expected.entries.add({{}, yard, steel2, oak2});
    EXPECT_EQ(entries(load(second, text)), entries(expected));
}

// A material file in the changes file's folder is named from there: a copy of the folder finds
// the material in its own file, which is the one loaded, although the original is still there.
TEST_F(ConfigMaterialsTest, AMaterialFileInTheFilesFolderIsFoundInACopy) {
    namespace fs = std::filesystem;
    const std::string project = ::testing::TempDir() + "material_project",
                      copy = ::testing::TempDir() + "material_copy";
    // Clears what an interrupted earlier run may have left, since both folders have fixed names.
    fs::remove_all(project);
    fs::remove_all(copy);
    fs::create_directories(project + "/mats");
    // A real file on disk, because the copy of the folder has to take it along. The original stays
    // where it is, so a reader that went by the old place would find a file there too.
    std::ofstream(project + "/mats/Cherry.tsmat") << "// cherry\n";
    SceneAssets& assets = scene->assets();
    LoadedAssetRef cherry =
        assets.makeRecord((project + "/mats/Cherry.tsmat").c_str(), scene->sceneId(), false);
    assets.insert(cherry->path.c_str(), cherry);
    // This is a material index and hides the fixture's asset of the same name.
    const int32_t wood = material(first, cherry->assetId, "Cherry", "");
    TableOfModifiedMaterialAssignment t;
    t.entries.add({{}, yard, wood, kNoMaterial});
    ConfigSaveImpl writer(nullptr);
    writer.setScene(scene.get());
    writer.setMaterials(&first);
    // The file name is set before the materials are added, because their paths are written from
    // its folder at that moment. This is what gives "mats/Cherry.tsmat" below.
    writer.setFileName((project + "/yard.kestrix").c_str());
    const std::set<int32_t> named{wood};
    writer.addMaterials(t, &named);
    ASSERT_TRUE(writer.save((project + "/yard.kestrix").c_str()).isOk());
    const std::string text = writer.text().c_str();
    EXPECT_NE(text.find(R"("scene_filepath": "mats/Cherry.tsmat")"), std::string::npos) << text;

    // The copy's session has loaded the copy's file, not the original's.
    fs::copy(project, copy, fs::copy_options::recursive);
    // From here the scene knows just the copy's file. If the saved path led to the original, no
    // loaded file would match it, the material would stay unresolved and the comparison at the end
    // would fail.
    assets.erasePath(cherry->path.c_str());
    LoadedAssetRef copied = assets.makeRecord((copy + "/mats/Cherry.tsmat").c_str(), scene->sceneId(), false);
    assets.insert(copied->path.c_str(), copied);
    MaterialManager second{noDevices, &names, nullptr, nullptr};
    const int32_t wood2 = material(second, copied->assetId, "Cherry", "");
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    reader.setMaterials(&second);
    // Read from disk and not from memory, since the relative path is resolved from the folder of
    // the file being read.
    ASSERT_TRUE(reader.load((copy + "/yard.kestrix").c_str()).isOk());
    TableOfModifiedMaterialAssignment read;
    reader.loadMaterials(main->assetId, {}, read);
    TableOfModifiedMaterialAssignment expected;
    expected.entries.add({{}, yard, wood2, kNoMaterial});
    EXPECT_EQ(entries(read), entries(expected));
    fs::remove_all(project);
    fs::remove_all(copy);
}

// A name or plugin name that is not UTF-8 (a scene file's or a host's Latin-1) is kept raw by the
// material, which its plugin and the host go by, and written read as Latin-1: the material is
// found again by that reading, in another session too, where the raw name alone missed it.
TEST_F(ConfigMaterialsTest, MaterialsWhoseNamesAreNotUtf8AreFoundAgainByTheirReading) {
    // The written form takes each byte as one Latin-1 character, so E9 becomes C3 A9. In the mixed
    // name the lone E9 makes the whole text invalid UTF-8, so its C3 A9 is reread as well and
    // becomes C3 83 C2 A9. The valid "Caf" name is written unchanged.
    const struct {
        const char *name, *plugin;
        bool keyed;
        const char* written;  // the name, else the plugin name, as the file holds it
    } cases[] = {
        {"Rouge\xE9", "", true, "Rouge\xC3\xA9"},          // a scene name alone
        {"", "bleu\xE9_mtl", true, "bleu\xC3\xA9_mtl"},    // a plugin name alone
        {"Gr\xFCn", "gruen\xE9", false, "Gr\xC3\xBCn"},    // a live link's: no key
        {"", "jaune\xE9", false, "jaune\xC3\xA9"},         // a live link's plugin name
        {"Vert \xE9", "vert_mtl", true, "Vert \xC3\xA9"},  // its plugin name found it already
        {"Caf\xC3\xA9", "cafe_mtl", true, "Caf\xC3\xA9"},  // UTF-8 as it is
        {"Stahl \xC3\xA9 \xE9", "", true, "Stahl \xC3\x83\xC2\xA9 \xC3\xA9"},  // mixed: every byte
    };
    // The materials are made in the order of the cases, so made[i] belongs to cases[i] in both
    // sessions. The filler moves the second session's indices up by one, so an index carried over
    // unchanged cannot pass by luck.
    const auto make = [&](MaterialManager& m, std::vector<int32_t>& made, bool withFiller) {
        // The other session made another material first: indices differ.
        if (withFiller) material(m, main->assetId, "Filler", "filler_mtl");
        for (const auto& c : cases) made.push_back(material(m, main->assetId, c.name, c.plugin, c.keyed));
    };
    std::vector<int32_t> before, after;
    make(first, before, false);
    TableOfModifiedMaterialAssignment t;
    for (int32_t m : before) t.entries.add({{}, yard, m, m});
    const std::set<int32_t> named(before.begin(), before.end());
    LogCapture log(true);
    const std::string text = save(first, t, named);
    for (const auto& c : cases)
        EXPECT_NE(text.find(std::string("\"") + c.written + "\""), std::string::npos) << c.written << "\n"
                                                                                      << text;

    MaterialManager second{noDevices, &names, nullptr, nullptr};
    make(second, after, true);
    for (MaterialManager* session : {&first, &second}) {
        const std::vector<int32_t>& made = session == &first ? before : after;
        for (size_t i = 0; i < made.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.written);
            TableOfModifiedMaterialAssignment one;
            // Saved from the first session with one material at a time, so each case has to be
            // found by its own name and one that fails is reported by itself.
            one.entries.add({{}, yard, before[i], before[i]});
            const TableOfModifiedMaterialAssignment read = load(*session, save(first, one, {before[i]}));
            ASSERT_EQ(read.entries.count(), 1);
            // The subtree's material is the one to look at. It equals the direct one here, so the
            // file holds it once and the direct one comes back as none.
            EXPECT_EQ(read.entries[0].subtreeMaterial, made[i]);
        }
    }
    EXPECT_EQ(log.count("Could not find"), 0) << log.all();
}

TEST_F(ConfigMaterialsTest, UnknownMaterialsAndOlderIndicesAsTheVersionSays) {
    material(first, main->assetId, "Brick", "");
    const std::string names = R"("material_names": [{"mtl_index": 5, "scene_idx": 7, "name": "Lost"},
        {"mtl_index": 6, "scene_filepath": "/s/Nowhere.tsmat", "name": "Far"},
        {"mtl_index": 8, "scene_idx": -1, "name": "Gone"}, {"mtl_index": "9", "scene_idx": -1, "name": "Brick"},
        {"mtl_index": 10, "scene_idx": -1, "name": "Brick"}, {"mtl_index": 10, "scene_idx": -1, "name": "Gone"}, 4],
        "materials": [{"scene_name": "Yard/Box", "mtl_index": 10, "mtl_index_direct": 5},
            {"scene_name": "Yard", "mtl_index": 0}, {"scene_name": "Nothing", "mtl_index": 10},
            {"scene_name": "Yard/Box", "mtl_index": -3}])";
    LogCapture log(true);
    const std::string none = std::to_string(kNoMaterial);
    // Saved index 10 is matched to Brick, which is 0 here, so the box gets 0. Its direct material
    // 5 was never found and becomes none. The entries for Yard, for the missing object and for -3
    // have no listed material or no object, and drop out.
    EXPECT_EQ(entries(load(first, file("\"changes\": {" + names + "}"))),
              std::to_string(box) + ":0/" + none + " ");
    EXPECT_EQ(log.count("Could not find source scene for material 'Lost' !"), 1) << log.all();
    EXPECT_EQ(log.count("Could not find source scene for material 'Far' !"), 1) << log.all();
    // The second "Gone" uses index 10 again and fails, which leaves the earlier match of 10 with
    // Brick in place. The record with the text index "9" is skipped without a warning.
    EXPECT_EQ(log.count("Could not find material 'Gone' !"), 2) << log.all();
    // A version 2 file names unlisted materials by their manager index, a negative one a BRDF
    // material.
    const std::string old = "{\"changes\": {" + names + "}, \"version\": 2}";
    // The listed 10 still becomes 0, but the unmatched 5, 0 and -3 are now kept as they are, so
    // three entries come back. This load logs the same warnings again, which is why they are
    // counted before it.
    EXPECT_EQ(entries(load(first, old, 2)), std::to_string(box) + ":0/5 " + std::to_string(yard) + ":0/" +
                                                none + " " + std::to_string(box) + ":-3/" + none + " ");
}

}  // namespace
}  // namespace nebx
