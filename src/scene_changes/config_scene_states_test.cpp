// "scene_states": every sub-state kind, the states and the current names, older names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "src/scene_changes/config_document.h"
#include "src/scene_states/scene_states_fixture_test.h"
//
#include <QImage>
#include <QPixmap>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/properties/warning_catcher_test.h"
#include "src/animation/app_timeline.h"
#include "src/scene_changes/config_app_model_test.h"
#include "src/scene_states/scene_state_manager.h"

namespace nebx {
namespace {

using testing::floatValue;

// Fixture for saving and loading scene states against one small scene: a lamp and a sun under the
// group Lights, and two meshes, Box and Ball, at the top level. save and load are a pair, and most
// tests compare the text or the managers at either end of them.
class ConfigSceneStatesTest : public testing::ManagedSceneStatesTest {
protected:
    // The group is made before the lights are attached, so their paths read "Lights/Lamp" and
    // "Lights/Sun". The JSON texts in the tests find the objects by these paths, and the meshes as
    // plain "Box" and "Ball"; renaming one here breaks those texts.
    ConfigSceneStatesTest() {
        group("Lights");
        lampObject = attach(lamp, "Lamp");
        sunObject = attach(sun, "Sun");
        // Environment sub-states keep sun values beside the renderer options, and on load these
        // land on the light registered here. The tests that load a "sun" member depend on it.
        scene->lights().setEnvSun(&sun);
        box = mesh("Box");
        ball = mesh("Ball");
    }
    // A derived destructor runs before its base's, so the scene drops its sun pointer and both
    // object records drop their lights before the base class starts tearing down.
    ~ConfigSceneStatesTest() override {
        scene->lights().setEnvSun(nullptr);
        tree().objects[lampObject].movable = nullptr;
        tree().objects[sunObject].movable = nullptr;
    }
    // Writes just the scene states and the version, with no file involved. The text is copied into
    // the returned string while the writer still lives, so nothing points into the writer
    // afterwards.
    std::string save(const SceneStateManager& m) {
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.addSceneStates(m);
        // The loader treats names by this number: the version 8 text further down has DEFAULT and
        // ORIGINAL SCENE exchanged on load, the same text as version 9 has not. A saved text
        // therefore needs it to read back with its names unchanged.
        addIntMember(writer.context().root, "version", kSceneChangesVersion, writer.context().allocator());
        return writer.text().c_str();
    }
    // Reads a text into the given manager over the fixture's own scene and option lists. Loading
    // also applies the state that the text names as current, so a test that needs the earlier
    // values must take them before calling this.
    void load(const std::string& text, SceneStateManager& m, bool mapMaterials = false) {
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        // A failed ASSERT leaves this helper but not the calling test, which goes on with a
        // manager that was never loaded. The text is streamed into the message so that such a
        // failure can be traced.
        ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "s.kestrix").isOk()) << text;
        // Maps the material numbers 0 to 9 each to itself, as if the file's materials were those
        // of the scene. The round-trip test uses 2, 3 and 4, which lie inside this range; a test
        // with larger numbers must widen it.
        if (mapMaterials)
            for (int32_t i = 0; i < 10; ++i) reader.mapMaterial(i, i);
        reader.loadSceneStates(post, renderer, m);
    }
    // Joins the state names in list order. An empty name shows as two commas in a row, as in
    // "ORIGINAL SCENE,,Plain", but an empty name in first place adds neither text nor comma and
    // cannot be seen in the result.
    static std::string names(const SceneStateManager& m) {
        std::string s;
        for (const NameSceneStatePair& p : m.states) s += (s.empty() ? "" : ",") + p.name.toStdString();
        return s;
    }

    // These initialisers run before the constructor body, which can therefore attach both lights.
    // The object indices below stay -1 until that body fills them in.
    LightEx& lamp = light();
    LightEx& sun = light(true);
    int32_t lampObject = -1, sunObject = -1, box = -1, ball = -1;
};

// An untouched manager has no states and no sub-state names, and then the whole scene_states
// member is missing rather than written empty. The 9 is the current value of kSceneChangesVersion.
TEST_F(ConfigSceneStatesTest, NothingIsWrittenWithoutStatesOrNames) {
    EXPECT_EQ(save(manager), "{\n    \"version\": 9\n}");
}

// Fills every kind of sub-state, saves, loads into a second manager and saves again. Comparing the
// two texts covers each value the file holds without a check per value; the finds on the first
// text guard against both saves lacking the same thing.
TEST_F(ConfigSceneStatesTest, EveryKindRoundTripsByteForByte) {
    SubStateStore& s = manager.store;
    manager.captureOriginalScene();
    manager.addSubStateName("Warm", SubStateCategory::Post);
    // 1.4f has no exact binary form, so equal texts at the end also show that printing and parsing
    // a float give back the same number.
    s.postSubStates["Warm"] = {{post.exposure, floatValue(1.4f)}};
    manager.addSubStateName("Dusk", SubStateCategory::Environment);
    // One environment map mixes a renderer option with properties of the sun. Each key is the
    // property itself, so the map does not say which list a value came from.
    s.environmentSubStates["Dusk"] = {{renderer.env_intensity, floatValue(0.5f)},
                                      {sun.prop(kLightGeoCoordinates), Variant::geoLocation(48.5f, 9.25f)},
                                      {sun.prop(kLightIntensity), floatValue(3)}};
    manager.addSubStateName("Dim", SubStateCategory::Lights);
    s.lightSubStates["Dim"] = {{lamp.prop(kLightIntensity), floatValue(0.25f)},
                               {lamp.prop(kLightEnabled), Variant(false)}};
    manager.addSubStateName("Swap", SubStateCategory::Materials);
    auto table = std::make_shared<TableOfModifiedMaterialAssignment>();
    // Box goes with the numbers 3 and 2, Ball with kNoMaterial and 4, so both a set and an absent
    // material pass through the file.
    table->entries.add(MaterialAssignmentEntry{{}, box, 3, 2});
    table->entries.add(MaterialAssignmentEntry{{}, ball, kNoMaterial, 4});
    s.materialAssignmentSubStates["Swap"] = table;
    // Materials sub-states live in two maps, assignments and render options, under one registered
    // name. Both entries must use the key "Swap" to belong to the same sub-state.
    s.materialRenderOptionSubStates["Swap"] = {{renderer.mtl_override_color, Variant::color(1, 0, 0)}};
    manager.addSubStateName("Moved", SubStateCategory::Objects);
    // An Objects sub-state is spread over three maps in the same way: transforms, visibility and
    // pivots all use the key "Moved".
    s.transformSubStates["Moved"] = {{ball, translation(1, 2, 3)}, {box, translation(0, 0, 1.4f)}};
    s.visibilitySubStates["Moved"] = {{box, false}};
    s.pivotSubStates["Moved"] = {{ball, PivotValue{0.5f, 0, 0}}};
    // The original scene holds the same values at the scene's own, as the application records
    // them: a file whose sub-states lack some reads back with them (see the gap test below).
    const QString original = kOriginalSceneName;
    s.postSubStates[original] = {{post.exposure, post.exposure->value()}};
    s.environmentSubStates[original] = {
        {renderer.env_intensity, renderer.env_intensity->value()},
        {sun.prop(kLightGeoCoordinates), sun.prop(kLightGeoCoordinates)->value()},
        {sun.prop(kLightIntensity), sun.prop(kLightIntensity)->value()}};
    s.lightSubStates[original] = {{lamp.prop(kLightIntensity), lamp.prop(kLightIntensity)->value()},
                                  {lamp.prop(kLightEnabled), lamp.prop(kLightEnabled)->value()}};
    s.materialRenderOptionSubStates[original] = {
        {renderer.mtl_override_color, renderer.mtl_override_color->value()}};
    // The object lists mirror those of "Moved": Ball and Box have a transform, Ball alone a pivot,
    // Box alone a visibility. A key given to "Moved" but left out here would be filled in on load,
    // and the second text would then differ from the first.
    s.transformSubStates[original] = {{ball, world(ball)}, {box, world(box)}};
    s.pivotSubStates[original] = {{ball, s.worldPivot(ball)}};
    s.visibilitySubStates[original] = {{box, true}};
    // The names after the state's own go in the order environment, lights, materials, objects,
    // post: here Dusk, Dim, Swap, Moved and Warm. All are plain strings, so two exchanged names
    // would still compile.
    manager.addState("Evening", "Dusk", "Dim", "Swap", "Moved", "Warm", false);
    manager.addState("Plain", kOriginalSceneName, kOriginalSceneName, kOriginalSceneName, kOriginalSceneName,
                     kOriginalSceneName, false);
    manager.captureSavedScene();
    manager.currentStateName = "Evening";
    const std::string first = save(manager);
    EXPECT_NE(first.find("\"geo_coordinates\""), std::string::npos);
    EXPECT_NE(first.find("\"scene_name\": \"Lights/Sun\""), std::string::npos);
    EXPECT_NE(first.find("\"scene_name\": \"Lights/Lamp\""), std::string::npos);
    // The 2 is the last number of the Box entry in "Swap". The comma and line break are part of
    // the search, so a longer number such as 20 would not match.
    EXPECT_NE(first.find("\"mtl_index\": 2,\n"), std::string::npos) << first;

    // A second, empty manager over the same host and scene. Its store is given the scene before
    // loading, because the records name objects that have to be found there.
    SceneStateManager again{&host};
    again.store.setScene(scene.get());
    load(first, again, true);
    // SAVED SCENE was captured after Evening and Plain were added, yet it stands second, right
    // behind the original scene.
    EXPECT_EQ(names(again), "ORIGINAL SCENE,SAVED SCENE,Evening,Plain");
    EXPECT_EQ(again.currentStateName.toStdString(), "Evening");
    // Setting the name again keeps the two checks apart: should the name have come back wrong, the
    // check above reports it, and the text comparison below still tells whether everything else
    // matched.
    again.currentStateName = "Evening";
    EXPECT_EQ(save(again), first);
}

// The panel accepts one state without a name; the file keeps it like any other.
TEST_F(ConfigSceneStatesTest, AStateWithoutANameComesBack) {
    manager.captureOriginalScene();
    manager.addState("", kOriginalSceneName, kOriginalSceneName, kOriginalSceneName, kOriginalSceneName,
                     kOriginalSceneName, false);
    manager.addState("Plain", kOriginalSceneName, kOriginalSceneName, kOriginalSceneName, kOriginalSceneName,
                     kOriginalSceneName, false);
    const std::string first = save(manager);
    SceneStateManager again{&host};
    again.store.setScene(scene.get());
    load(first, again);
    // The size is asserted because states[1] is indexed below; with fewer states that would read
    // past the end.
    ASSERT_EQ(again.states.size(), 3u) << first;
    EXPECT_EQ(names(again), "ORIGINAL SCENE,,Plain");
    EXPECT_EQ(again.states[1].subStates, manager.states[1].subStates);
    EXPECT_EQ(save(again), first);
}

// Whatever a user types as a state's or a sub-state's name comes back as typed: the JSON text
// escapes what it must, and nothing is trimmed, cut or folded.
TEST_F(ConfigSceneStatesTest, NamesComeBackAsTyped) {
    // Each name tries one way of being altered: several scripts with a character that needs two
    // QString units, outer spaces, path and format signs, a line break and a tab, text that
    // already looks like a JSON escape, and a length of 1000. The fifth must come back as a
    // backslash followed by u0041, not as the letter A.
    const QString names[] = {QString::fromUtf8("Été 夕方 🌅 שקיעה"), QString("  spaced  "),
                             QString("a/b\\..:*?\"<>|%04d#&;"),     QString("line\nbreak\ttab"),
                             QString("\\u0041 {\"name\": 1}"),      QString(1000, QChar('n'))};
    manager.captureOriginalScene();
    // As the application records it: the original scene holds the lamp's own value.
    manager.store.lightSubStates[kOriginalSceneName] = {
        {lamp.prop(kLightIntensity), lamp.prop(kLightIntensity)->value()}};
    for (const QString& name : names) {
        // The same name serves as a Lights sub-state, as a state, and as the state's link to that
        // sub-state. If one of the three places changed the name and another did not, the link
        // would no longer match.
        manager.addSubStateName(name, SubStateCategory::Lights);
        manager.store.lightSubStates[name] = {{lamp.prop(kLightIntensity), floatValue(0.25f)}};
        manager.addState(name, kOriginalSceneName, name, kOriginalSceneName, kOriginalSceneName,
                         kOriginalSceneName, false);
    }
    manager.currentStateName = names[0];
    const std::string first = save(manager);
    SceneStateManager again{&host};
    again.store.setScene(scene.get());
    load(first, again);
    // Six names and the original scene make seven states, so names[i] is found at states[i + 1].
    // Inside this test the local array hides the fixture's names function.
    ASSERT_EQ(again.states.size(), 1u + std::size(names)) << first;
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(again.states[i + 1].name, names[i]);
        EXPECT_EQ(again.states[i + 1].subState(SubStateCategory::Lights), names[i]);
        EXPECT_EQ(again.store.lightSubStates.count(names[i]), 1u) << names[i].toStdString();
    }
    EXPECT_EQ(again.currentStateName, names[0]);
    EXPECT_EQ(save(again), first);
}

// A file whose original scene lacks what its other sub-states hold (written by hand, or saved
// in another state): opened in that state, the original scene still brings the scene's own
// values back, as a job asked to render it does.
TEST_F(ConfigSceneStatesTest, ASubStateLackingAValueBringsBackTheScenesOwn) {
    // Taken before loading, because opening the text applies "Evening" and overwrites these:
    // env_intensity, for one, reads 0.25 afterwards.
    const float intensity = renderer.env_intensity->value().asFloat();
    const float exposure = post.exposure->value().asFloat();
    const float lampIntensity = lamp.prop(kLightIntensity)->value().asFloat();
    const Transform boxAt = world(box);
    // The original scene has a record of each kind used here but no values in them, while
    // "Evening" changes one value in each: exposure, lamp intensity, env_intensity and the place
    // of Box. In the transform the first nine numbers are the identity matrix and the last three
    // the offset, so Box moves to x = 2.5.
    const char* text = R"({"scene_states": {
        "post_sub_states": [{"common": {"name": "ORIGINAL SCENE"}, "properties": {}},
                            {"common": {"name": "Warm"}, "properties": {"exposure": 2.0}}],
        "light_sub_states": [{"common": {"name": "ORIGINAL SCENE"}, "properties": []},
                             {"common": {"name": "Dim"}, "properties": [
                                 {"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"intensity": 0.25}}]}],
        "environment_sub_states": [{"common": {"name": "ORIGINAL SCENE"}, "properties": {}},
                                   {"common": {"name": "Dusk"}, "properties": {"env_intensity": 0.25}}],
        "obj_tm_sub_states": [{"common": {"name": "ORIGINAL SCENE"}, "properties": []},
                              {"common": {"name": "Moved"}, "properties": [
                                  {"scene_name": "Box", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2.5, 0, 1]}]}],
        "states": [{"scene_state_name": "ORIGINAL SCENE", "environment_sub_state_name": "ORIGINAL SCENE",
                    "lights_sub_state_name": "ORIGINAL SCENE", "materials_sub_state_name": "ORIGINAL SCENE",
                    "obj_sub_state_name": "ORIGINAL SCENE", "post_sub_state_name": "ORIGINAL SCENE"},
                   {"scene_state_name": "Evening", "environment_sub_state_name": "Dusk",
                    "lights_sub_state_name": "Dim", "materials_sub_state_name": "ORIGINAL SCENE",
                    "obj_sub_state_name": "Moved", "post_sub_state_name": "Warm"}],
        "scene_states_common": {"scene_state_name": "Evening", "environment_sub_state_name": "Dusk",
                                "lights_sub_state_name": "Dim", "materials_sub_state_name": "ORIGINAL SCENE",
                                "obj_sub_state_name": "Moved", "post_sub_state_name": "Warm"}}, "version": 9})";
    load(text, manager);
    ASSERT_EQ(names(manager), "ORIGINAL SCENE,Evening");
    // These two show that "Evening" is in force before the first switch. Without that, finding the
    // scene's own values after selecting the original would prove nothing.
    ASSERT_FLOAT_EQ(renderer.env_intensity->value().asFloat(), 0.25f);
    ASSERT_FLOAT_EQ(world(box).offs.x, 2.5f);

    // The second round selects states that the first has already applied and left, which shows
    // that switching back and forth alters neither of them.
    for (int round = 0; round < 2; ++round) {
        manager.selectStateByName(kOriginalSceneName);
        EXPECT_FLOAT_EQ(renderer.env_intensity->value().asFloat(), intensity) << round;
        EXPECT_FLOAT_EQ(post.exposure->value().asFloat(), exposure) << round;
        EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), lampIntensity) << round;
        // Compares the whole transform and not just x, as "Evening" also changes the other
        // coordinates.
        EXPECT_TRUE(transformMapsEqual({{box, world(box)}}, {{box, boxAt}})) << round;
        manager.selectStateByName("Evening");
        EXPECT_FLOAT_EQ(renderer.env_intensity->value().asFloat(), 0.25f) << round;
        EXPECT_FLOAT_EQ(post.exposure->value().asFloat(), 2.0f) << round;
        EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), 0.25f) << round;
        EXPECT_FLOAT_EQ(world(box).offs.x, 2.5f) << round;
    }
}

// The same for an object that a file saved in another state hides: the application records no
// edits while the file loads, so the hiding on opening gives the original scene nothing.
TEST_F(ConfigSceneStatesTest, AnObjectHiddenInTheOpeningStateIsShownByAStateLackingIt) {
    // "No box" points at the sub-state "Hidden", which holds visible: false for Box. The original
    // scene's visibility record is there but empty, so nothing in the text says that Box was ever
    // shown.
    const char* text = R"({"scene_states": {
        "obj_tm_sub_states": [{"common": {"name": "ORIGINAL SCENE"}, "properties": []},
                              {"common": {"name": "Hidden"}, "properties": []}],
        "obj_vis_sub_states": [{"common": {"name": "ORIGINAL SCENE"}, "properties": []},
                               {"common": {"name": "Hidden"}, "properties": [{"scene_name": "Box", "visible": false}]}],
        "states": [{"scene_state_name": "ORIGINAL SCENE", "environment_sub_state_name": "ORIGINAL SCENE",
                    "lights_sub_state_name": "ORIGINAL SCENE", "materials_sub_state_name": "ORIGINAL SCENE",
                    "obj_sub_state_name": "ORIGINAL SCENE", "post_sub_state_name": "ORIGINAL SCENE"},
                   {"scene_state_name": "No box", "environment_sub_state_name": "ORIGINAL SCENE",
                    "lights_sub_state_name": "ORIGINAL SCENE", "materials_sub_state_name": "ORIGINAL SCENE",
                    "obj_sub_state_name": "Hidden", "post_sub_state_name": "ORIGINAL SCENE"}],
        "scene_states_common": {"scene_state_name": "No box", "obj_sub_state_name": "Hidden"}}, "version": 9})";
    // An object counts as shown when any of the low seven bits of its instance mask is set. A mask
    // of 0x80 alone would count as hidden.
    auto shown = [this](int32_t object) { return (instanceOf(object)->instanceMask & 0x7F) != 0; };
    // With no store set, the host has nowhere to record edits while the load applies "No box". The
    // pointer is put back before the first selection. A failed assertion inside load returns just
    // from load, so the restore runs in that case too.
    host.store = nullptr;
    load(text, manager);
    host.store = &manager.store;
    ASSERT_EQ(names(manager), "ORIGINAL SCENE,No box");
    ASSERT_FALSE(shown(box));
    for (int round = 0; round < 2; ++round) {
        manager.selectStateByName(kOriginalSceneName);
        EXPECT_TRUE(shown(box)) << round;
        // Ball is in none of the records and serves as the control: hiding or showing Box must
        // leave it alone.
        EXPECT_TRUE(shown(ball)) << round;
        manager.selectStateByName("No box");
        EXPECT_FALSE(shown(box)) << round;
        EXPECT_TRUE(shown(ball)) << round;
    }
}

TEST_F(ConfigSceneStatesTest, AFileWithoutTheSectionCapturesTheOriginalScene) {
    // "Old" names five sub-states that were never added. It must be gone after loading, as a load
    // replaces what the manager held even if the text has no states of its own.
    manager.addState("Old", "a", "b", "c", "d", "e", false);
    load("{}", manager);
    EXPECT_EQ(names(manager), kOriginalSceneName);
}

TEST_F(ConfigSceneStatesTest, OlderFilesSwapDefaultAndOriginalAndGetTheirEnvironment) {
    // Every name in the state record is the opposite of what is expected after the load: the state
    // DEFAULT becomes ORIGINAL SCENE, its post name ORIGINAL SCENE becomes DEFAULT. The record has
    // no environment name at all, and gets ORIGINAL SCENE.
    const char* text = R"({"scene_states": {
        "post_sub_states": [{"common": {"name": "DEFAULT"}}, {"common": {"name": "ORIGINAL SCENE"}}],
        "states": [{"scene_state_name": "DEFAULT", "lights_sub_state_name": "DEFAULT",
                    "materials_sub_state_name": "DEFAULT", "obj_sub_state_name": "DEFAULT",
                    "post_sub_state_name": "ORIGINAL SCENE"}]}, "version": 8})";
    load(text, manager);
    EXPECT_EQ(names(manager), kOriginalSceneName);
    const NameSceneStatePair& s = manager.states[0];
    EXPECT_EQ(s.subState(SubStateCategory::Post).toStdString(), "DEFAULT");
    EXPECT_EQ(s.subState(SubStateCategory::Lights).toStdString(), kOriginalSceneName);
    EXPECT_EQ(s.subState(SubStateCategory::Environment).toStdString(), kOriginalSceneName);
    // The text has no environment sub-states, so this name was registered by the load itself to
    // give the completed state something to point at.
    EXPECT_TRUE(manager.names(SubStateCategory::Environment).contains(kOriginalSceneName));
    EXPECT_TRUE(manager.names(SubStateCategory::Post).contains("DEFAULT"));
    // Version 9 keeps the names as they stand.
    std::string nine = text;
    // 12 is the length of "version": 8 with its quotes, and the new text is equally long. The rest
    // of the file stays the same, so a different outcome can come from the version alone.
    nine.replace(nine.find("\"version\": 8"), 12, "\"version\": 9");
    load(nine, manager);
    // The manager still held the states of the first load, so a lone DEFAULT also shows that a
    // second load starts afresh.
    EXPECT_EQ(names(manager), "DEFAULT");
}

TEST_F(ConfigSceneStatesTest, DamagedRecordsAreSkippedAndTheRestKept) {
    // Each list mixes usable records with broken ones. Of the post records the number, the two
    // without a usable name and the one whose common is a string fall away; "Warm" stays with its
    // exposure but without the unknown option and the null.
    const char* text = R"({"scene_states": {
        "post_sub_states": [7, {"common": {}}, {"common": {"name": ""}}, {"common": "x"},
                            {"common": {"name": "Warm"}, "properties": {"exposure": 2, "not_an_option": 1, "bloom_on": null}}],
        "light_sub_states": [{"common": {"name": "Dim"}, "properties": [
            {"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"intensity": 5, "latitude": 12, "no_such": 1}},
            {"object_id": {"scene_name": "Box"}, "properties": {"intensity": 5}},
            {"object_id": {"scene_name": "Gone"}, "properties": {"intensity": 5}}, "x"]}],
        "environment_sub_states": [{"common": {"name": "Sky"}, "sun": {"object_id": {"scene_name": "Lights/Lamp"},
            "properties": {"longitude": 7.5}}}],
        "obj_tm_sub_states": [{"common": {"name": "Moved"}, "properties": [
            {"scene_name": "Box", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5]},
            {"scene_name": "Ball", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5]}]}],
        "obj_vis_sub_states": [{"common": {"name": "Hidden"}, "properties": [{"scene_name": "Box", "visible": false},
            {"scene_name": "Ball", "visible": 0}]}],
        "states": [{"scene_state_name": "A", "lights_sub_state_name": "Dim", "materials_sub_state_name": "NONE",
                    "obj_sub_state_name": "Moved", "post_sub_state_name": ""},
                   {"scene_state_name": "B", "lights_sub_state_name": "Dim", "materials_sub_state_name": "NONE",
                    "obj_sub_state_name": "Moved", "post_sub_state_name": "Warm"}],
        "scene_states_common": {"scene_state_name": "B", "environment_sub_state_name": "Sky",
                                "lights_sub_state_name": "Dim"}}, "version": 9})";
    load(text, manager);
    SubStateStore& s = manager.store;
    // State A has an empty post name and is dropped. B has no environment name and is still kept,
    // since that one name may be missing.
    EXPECT_EQ(names(manager), "B");
    EXPECT_EQ(manager.names(SubStateCategory::Post), QStringList{"Warm"});
    // Indexing by "Warm" would add an empty map if the sub-state were missing, so the size is
    // asserted before begin() is read.
    ASSERT_EQ(s.postSubStates["Warm"].size(), 1u);
    EXPECT_EQ(s.postSubStates["Warm"].begin()->second.asFloat(), 2.0f);
    const PropertyValueMap& dim = s.lightSubStates["Dim"];
    // Three members give two values: intensity is one, latitude goes into the geo coordinates as
    // their first number, and no_such is dropped. The records for Box, which is no light, for an
    // unknown object and for a plain string add nothing.
    ASSERT_EQ(dim.size(), 2u);
    EXPECT_EQ(dim.at(lamp.prop(kLightIntensity)).asFloat(), 5.0f);
    EXPECT_EQ(dim.at(lamp.prop(kLightGeoCoordinates)).floats()[0], 12.0f);
    // The sun values go to the scene's sun whichever object the record names.
    const PropertyValueMap& sky = s.environmentSubStates["Sky"];
    ASSERT_EQ(sky.size(), 1u);
    EXPECT_EQ(sky.begin()->first.property, sun.prop(kLightGeoCoordinates));
    // Longitude is the second of the two numbers, so 7.5 stands at index 1.
    EXPECT_EQ(sky.begin()->second.floats()[1], 7.5f);
    // The transform of Box has eleven numbers and is skipped; that of Ball has the full twelve and
    // is kept.
    EXPECT_EQ(s.transformSubStates["Moved"].size(), 1u);
    EXPECT_EQ(s.transformSubStates["Moved"].count(ball), 1u);
    // Visibility alone registers no name.
    EXPECT_EQ(s.visibilitySubStates["Hidden"], (ObjectVisibilityMap{{box, false}}));
    EXPECT_FALSE(manager.names(SubStateCategory::Objects).contains("Hidden"));
    // Without a post name only the state and the environment are selected.
    EXPECT_EQ(manager.currentName(SubStateCategory::Environment).toStdString(), "Sky");
}

// A state record that lacks some of the names it needs cannot be applied: it is left out, named
// with what it lacks in one warning, and the states around it are kept.
TEST_F(ConfigSceneStatesTest, AStateLackingSomeOfItsNamesIsLeftOutWithAWarning) {
    // This test reads from a real file. The unnamed stream below is destroyed at the end of its
    // statement, which flushes and closes the file before the reader opens it.
    const std::string path = kxos::freshScratchFolder("lacking_states") + "/s.kestrix";
    std::ofstream(path) << R"({"scene_states": {
        "post_sub_states": [{"common": {"name": "Warm"}}],
        "states": [{"scene_state_name": "Dawn", "environment_sub_state_name": "Sky", "lights_sub_state_name": "Dim",
                    "materials_sub_state_name": "NONE", "obj_sub_state_name": "Moved", "post_sub_state_name": "Warm"},
                   {"scene_state_name": "Noon", "environment_sub_state_name": "Sky",
                    "materials_sub_state_name": "NONE", "obj_sub_state_name": "Moved"},
                   {"scene_state_name": "Dusk", "environment_sub_state_name": "Sky", "lights_sub_state_name": "Dim",
                    "materials_sub_state_name": "NONE", "obj_sub_state_name": "", "post_sub_state_name": 3},
                   {"environment_sub_state_name": "Sky", "lights_sub_state_name": "Dim",
                    "materials_sub_state_name": "NONE", "obj_sub_state_name": "Moved", "post_sub_state_name": "Warm"},
                   {"scene_state_name": "Night", "lights_sub_state_name": "Dim",
                    "materials_sub_state_name": "NONE", "obj_sub_state_name": "Moved", "post_sub_state_name": "Warm"}]},
        "version": 9})";
    // Must exist before the reading starts, since the checks count the warnings it has gathered.
    WarningCatcher catcher;
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    ASSERT_TRUE(reader.load(path.c_str()).isOk());
    reader.loadSceneStates(post, renderer, manager);
    // An older record without an environment name takes the original one, as before.
    EXPECT_EQ(names(manager), "Dawn,Night");
    const std::string prefix = "Incomplete scene state, when loading scene states: ";
    // An empty name and a name of the wrong type are reported just like a missing one: "Dusk" has
    // "" for its objects and 3 for its post name, and both are listed. Each message is searched
    // for within the warning, so text around it does not matter, and it must turn up exactly once.
    for (const std::string warning :
         {prefix + "'Noon' has no lights_sub_state_name, post_sub_state_name; it is left out.",
          prefix + "'Dusk' has no obj_sub_state_name, post_sub_state_name; it is left out.",
          prefix + "a state without a name has no scene_state_name; it is left out."})
        EXPECT_EQ(std::count_if(catcher.warnings.begin(), catcher.warnings.end(),
                                [&](const std::string& w) { return w.find(warning) != std::string::npos; }),
                  1)
            << warning;
    // Three expected warnings and three in all, so "Dawn" and "Night" caused none.
    EXPECT_EQ(catcher.warnings.size(), 3u);
}

// A place given as latitude and longitude, in either order, is the place of the sub-state: the
// second member read took the other coordinate from the light, not from the first.
TEST_F(ConfigSceneStatesTest, ASubStatesLatitudeAndLongitudeAreOnePlace) {
    // The lamp gives longitude first and the sun latitude first, so both reading orders are
    // covered. Whichever member comes second must add to the place begun by the first and not
    // replace it.
    const char* text = R"({"scene_states": {
        "light_sub_states": [{"common": {"name": "Dim"}, "properties": [
            {"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"longitude": 151.21, "latitude": -33.87}}]}],
        "environment_sub_states": [{"common": {"name": "Sydney"}, "sun": {"object_id": {"scene_name": "Lights/Sun"},
            "properties": {"sun_position_mode": 2, "latitude": -33.87, "longitude": 151.21}}},
            {"common": {"name": "Pole"}, "sun": {"object_id": {"scene_name": "Lights/Sun"},
            "properties": {"latitude": 91, "longitude": 20}}}]},
        "version": 9})";
    load(text, manager);
    const SubStateStore& s = manager.store;
    // Looks for the value by its type, as a sub-state may hold other values beside the place. The
    // result is null when there is none, hence the assertions before the pointer is indexed: 0 is
    // the latitude, 1 the longitude.
    const auto placeOf = [](const PropertyValueMap& values) -> const float* {
        for (const auto& entry : values)
            if (entry.second.type() == VariantType::GeoLocation) return entry.second.floats();
        return nullptr;
    };
    for (const PropertyValueMap* values :
         {&s.lightSubStates.at("Dim"), &s.environmentSubStates.at("Sydney")}) {
        const float* place = placeOf(*values);
        ASSERT_NE(place, nullptr);
        EXPECT_FLOAT_EQ(place[0], -33.87f);
        EXPECT_FLOAT_EQ(place[1], 151.21f);
    }
    // A latitude past the pole is left out; the longitude joins the light's latitude.
    const float* pole = placeOf(s.environmentSubStates.at("Pole"));
    ASSERT_NE(pole, nullptr);
    // Compared with what the sun holds now rather than with a fixed number, so the test does not
    // depend on the fixture's default place.
    EXPECT_FLOAT_EQ(pole[0], sun.prop(kLightGeoCoordinates)->value().floats()[0]);
    EXPECT_FLOAT_EQ(pole[1], 20.0f);
}

// A sub-state's value that does not read (out of its range, a list number naming no item, of
// the wrong kind) is left out with a warning naming it, rather than recorded as the default
// the state would later set without a word.
TEST_F(ConfigSceneStatesTest, ASubStatesUnreadableValuesAreLeftOutWithAWarning) {
    // In "Warm" the first three values cannot be read and filmic_type can, so one entry is left.
    // In "Sky" bg_mode falls away and two entries remain.
    const char* text = R"({"scene_states": {
        "post_sub_states": [{"common": {"name": "Warm"}, "properties": {"exposure": 99, "lut_colorspace": 7,
            "bloom_on": "yes", "filmic_type": 2}}],
        "environment_sub_states": [{"common": {"name": "Sky"}, "properties": {"env_intensity": 1.5,
            "env_use_texture": 2, "bg_mode": 5}}]},
        "version": 9})";
    WarningCatcher catcher;
    load(text, manager);
    const PropertyValueMap& warm = manager.store.postSubStates["Warm"];
    ASSERT_EQ(warm.size(), 1u);
    EXPECT_EQ(warm.begin()->first.property, post.filmic_type);
    EXPECT_EQ(warm.begin()->second.asInt(), 2);
    // All warnings go into one text so that a failed search can print everything that was
    // reported.
    std::string all;
    for (const std::string& w : catcher.warnings) all += w + "\n";
    // The sky's environment mode is no item of its list, and reads.
    const PropertyValueMap& sky = manager.store.environmentSubStates["Sky"];
    ASSERT_EQ(sky.size(), 2u);
    EXPECT_EQ(sky.at(renderer.env_intensity).asFloat(), 1.5f);
    EXPECT_EQ(sky.at(renderer.env_use_texture).asInt(), 2);
    // The option's name has to follow the words "loading scene states: " directly, so a name
    // mentioned elsewhere in a warning does not count.
    for (const char* name : {"exposure", "lut_colorspace", "bloom_on", "bg_mode"})
        EXPECT_NE(all.find(std::string("loading scene states: ") + name), std::string::npos) << all;
}

// A scene with changes of every kind the file holds so far: options, a timeline, states.
class ConfigHostileTest : public ConfigSceneStatesTest {
protected:
    // The members at the end of the class are already built when this body runs, so app and
    // timeline can be used here. The three changes give the saved text something to lose if a
    // damaged file were applied in part.
    ConfigHostileTest() {
        Property* bounces = renderer.list->findProperty("num_gi_bounces");
        bounces->setValue(Variant(int32_t(3)));
        // The flag is or-ed in, which marks the option as changed and keeps its other flags.
        bounces->setFlags(bounces->flags() | Property::PropModified);
        app.addCamera("A");
        // The camera has to be added first, because cameras[0] is indexed here. This one animation
        // is also what the test with the unknown camera name expects to see disappear.
        timeline.cameraTrack.insertAnimation(app.createCameraAnimation(app.cameras[0]));
        timeline.tracks.setFps(30, false);
        makeEvening();
    }
    // The original scene and "Evening", whose post sub-state "Warm" raises the exposure; the
    // original holds the exposure as it is, as the application records it.
    void makeEvening() {
        // Called from the constructor and again by a test that has cleared the manager. It must
        // build the same content each time, since that test compares the saved text with one taken
        // before.
        manager.captureOriginalScene();
        manager.addSubStateName("Warm", SubStateCategory::Post);
        manager.store.postSubStates["Warm"] = {{post.exposure, floatValue(2)}};
        manager.store.postSubStates[kOriginalSceneName] = {{post.exposure, post.exposure->value()}};
        manager.addState("Evening", kOriginalSceneName, kOriginalSceneName, kOriginalSceneName,
                         kOriginalSceneName, "Warm", false);
    }
    // Everything the readers may touch, in the file's own form, and the object tree.
    std::string state() {
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.addOptions(renderer, post, additional);
        writer.addAnimation(timeline, 640, 480, app);
        writer.addSceneStates(manager);
        std::string s = writer.text().c_str();
        // The paths are added because a wrongly created, removed or renamed object need not show
        // in the members above. The number of resolution calls follows as a count, so a test that
        // causes such a call must clear the list before comparing.
        for (int32_t i = 0; i < tree().objects.count(); ++i)
            s += "\n" + std::string(tree().objectPath(i).c_str());
        return s + "\n" + std::to_string(app.resolutionCalls.size());
    }
    // What a full file is written from.
    struct FullConfig {
        // Both calls fill this by position, so a new member has to be added at the same place in
        // each list. It holds references and a raw pointer for the root and owns nothing: what is
        // passed must live until writeFull returns.
        const CameraSettings& viewport;
        const Transform& view;
        float roll;
        const char* root;
        bool loop;
        const std::vector<CameraConfig*>& cameras;
        const std::vector<CameraGroupRecord>& groups;
        const std::vector<AppendedFileRecord>& imports;
        const ObjectTransformTable& moved;
        const ObjectPivotTable& pivots;
        const ObjectVisibilityTable& shown;
        const DeletedObjectTable& deleted;
        const AppTimeline& timeline;
        const SceneChangesApp& app;
        const SceneStateManager& states;
    };
    // The members but the materials, in the order of the application's full save; the file's text.
    std::string writeFull(const FullConfig& c, const std::string& path) {
        // The calls decide the order of members in the file, and the tests compare bytes, so
        // moving a call changes the golden text.
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.addCamera(c.viewport, c.view, c.roll, false, QPixmap());
        writer.addOptions(renderer, post, additional);
        writer.addRootFile(c.root, c.loop);
        writer.addCameras(c.cameras);
        writer.addCameraGroups(c.groups);
        writer.addImports(c.imports);
        writer.addNewObjects();
        writer.addSceneGraph();
        writer.addTransforms(c.moved, c.pivots);
        writer.addVisibility(c.shown);
        writer.addLights();
        writer.addDeleted(c.deleted);
        writer.addAnimation(c.timeline, 1920, 1080, c.app);
        writer.addSceneStates(c.states);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the latter.
        // The text returned is read back from the disk, so the saving itself is tested as well.
        EXPECT_TRUE(writer.save(path.c_str()).isOk()) << path;
        return kxos::fileContent(path);
    }
    // The application's order for a full load; a failed load stops at once.
    TsUtils::ErrorCode replay(const std::string& text) {
        // On a parse error it returns before any load call, so nothing can have been applied. The
        // root file and the loop flag are read for the sake of the sequence and then dropped.
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        TsUtils::ErrorCode e = reader.loadFromMemory(text.data(), text.size(), "/s/h.kestrix");
        if (e.isError()) return e;
        TsUtils::CharString root;
        bool loop = false;
        reader.loadRootFile(root, loop);
        reader.loadOptions(renderer, post);
        reader.loadAdditionalOptions(additional);
        reader.loadAnimation(timeline, app);
        reader.loadSceneStates(post, renderer, manager);
        return e;
    }

    AdditionalOptions additional;
    AppTimeline timeline;
    testing::AppModel app;
};

// Members written and not read, kept at their fresh-start value in this fixture:
// "cam_transient" (follows from the duration), the scene animation's "duration" (the loaded
// scene's own length).
TEST_F(ConfigHostileTest, AFullFileMatchesItsGoldenFormAndRoundTripsByteForByte) {
    // A relative path, so the test has to run from a directory from which it leads to the test
    // data.
    constexpr char kGolden[] = "../../tests/data/kestrix/full.kestrix";
    // "Walk" comes after the fixture's camera "A" and has at least three keyframes, as
    // keyframes[2] is given its own position below.
    CameraConfig* walk = app.addCamera("Walk", 3);
    walk->params.fieldOfView = 45;
    walk->params.focalLengthMm = 50;
    walk->keyframes[2].position = TsUtils::Vector{4, 5, 6};
    // Index 0 is the one entry of groups, "Tour", which is made further down.
    walk->groupIndex = 0;
    QImage image(CameraConfig::kThumbnailWidth, CameraConfig::kThumbnailHeight, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    walk->setThumbnail(QPixmap::fromImage(image));
    timeline.cameraTrack.insertAnimation(app.createCameraAnimation(walk));
    SunKey key;
    key.lightIndex = sunObject;
    key.startHour = 6;
    key.endHour = 20;
    timeline.sun.setRange(0, 8);
    timeline.sun.sunKeys.add(key);
    manager.addSubStateName("Dim", SubStateCategory::Lights);
    manager.store.lightSubStates["Dim"] = {{lamp.prop(kLightIntensity), floatValue(0.5f)}};
    manager.addSubStateName("Moved", SubStateCategory::Objects);
    manager.store.transformSubStates["Moved"] = {{box, translation(0, 0, 2)}};
    // "Moved" changes Box, so the original scene must hold Box too. Otherwise the load would add
    // it and the second file would differ.
    manager.store.transformSubStates[kOriginalSceneName] = {{box, world(box)}};
    manager.captureSavedScene();
    const std::vector<CameraGroupRecord> groups = {{"Tour", true, -1, -1, 0, 1}};
    CameraSettings viewport;
    viewport.params.fieldOfView = 60;
    Transform view;
    view.offs = TsUtils::Vector{0, -5, 1.7f};
    // The object changes: moved, re-pivoted, hidden and deleted objects and a changed light.
    ObjectTransformTable moved;
    moved.add({{}, ball, translation(1, 2, 3)});
    ObjectPivotTable pivots;
    pivots.add({{}, box, PivotValue{0, 0.5f, 0}});
    ObjectVisibilityTable shown;
    shown.add({{}, ball, false});
    DeletedObjectTable deleted;
    deleted.add({"Old", box});
    Property* lampIntensity = lamp.prop(kLightIntensity);
    // Value and flag are set here, before the original scene records the lamp below, so that
    // record holds 3 and agrees with the light section of the file.
    lampIntensity->setValue(floatValue(3));
    lampIntensity->setFlags(lampIntensity->flags() | Property::PropModified);
    // The state in force is the original scene: it holds the lamp as the file shows it.
    manager.store.lightSubStates[kOriginalSceneName] = {{lampIntensity, lampIntensity->value()}};
    std::vector<AppendedFileRecord> imports(1);
    imports[0].fileName = QStringLiteral("/scenes/Rack.tsscene");
    imports[0].rootObject = ball;
    imports[0].sceneIndex = 4;

    const std::string first =
        writeFull({viewport, view, 0.1f, "/scenes/Yard.tsscene", false, app.cameras, groups, imports, moved,
                   pivots, shown, deleted, timeline, app, manager},
                  ::testing::TempDir() + "full1.kestrix");
    // The golden form holds a stand-in for the PNG bytes, which follow the image library.
    std::string normal = first;
    // Replaces the first thumbnail's content in a copy. The 14 is the length of the text searched
    // for, so from is the first character of the content and to the closing quote. The variable
    // first keeps the real bytes for the comparison at the end.
    const size_t at = normal.find("\"thumbnail\": \"");
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + 14, to = normal.find('"', from);
    normal.replace(from, to - from, "PNG");
    // With the variable set, the golden file is rewritten before it is compared, so this check
    // passes in that run whatever changed. The stream closes with the statement, so the file is
    // complete when it is read back.
    if (std::getenv("KESTRIX_UPDATE_GOLDEN")) std::ofstream(kGolden, std::ios::binary) << normal;
    EXPECT_EQ(normal, kxos::fileContent(kGolden))
        << "refresh with KESTRIX_UPDATE_GOLDEN=1 when the change is meant";

    // Read into fresh option lists, a fresh timeline, model and manager, as an opened scene.
    renderer.list->resetToDefaults();
    post.list->resetToDefaults();
    additional = AdditionalOptions();
    viewport = CameraSettings();
    view = Transform::identity();
    AppTimeline fresh;
    // The duration is copied because the reader does not set it and the second save writes it.
    fresh.scene.setRange(0, timeline.scene.duration());
    testing::AppModel model;
    SceneStateManager states{&host};
    states.store.setScene(scene.get());
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    ASSERT_TRUE(reader.load((::testing::TempDir() + "full1.kestrix").c_str()).isOk());
    TsUtils::CharString root;
    // Starts as the opposite of the saved false, so the check below can pass only if the flag was
    // read. The roll starts at 0 for the same reason.
    bool loop = true;
    reader.loadRootFile(root, loop);
    float roll = 0;
    reader.loadCamera(viewport, view, roll);
    reader.loadOptions(renderer, post);
    reader.loadAdditionalOptions(additional);
    std::vector<CameraConfig*> cameras;
    // The cameras are read and handed to the model before the animation, whose camera items name
    // their camera and need it to exist. The groups follow once the model has its cameras.
    reader.loadCameras(cameras, viewport, &model.owner);
    model.cameras = cameras;
    reader.loadAnimation(fresh, model);
    reader.loadCameraGroups(model);
    std::vector<AppendedFileRecord> importsBack;
    reader.loadImports(importsBack);
    TsUtils::Table<int32_t> made;
    reader.loadNewObjects(made);
    reader.loadSceneGraph();
    // The saved scene had no objects made within the application, so the table has to stay empty.
    EXPECT_EQ(made.count(), 0);
    // The application appends the file again, which gives the record its root and file.
    ASSERT_EQ(importsBack.size(), 1u);
    importsBack[0].rootObject = ball;
    importsBack[0].sceneIndex = 4;
    ObjectTransformTable movedBack;
    ObjectPivotTable pivotsBack;
    ObjectVisibilityTable shownBack;
    DeletedObjectTable deletedBack;
    reader.loadTransforms(movedBack, pivotsBack);
    reader.loadVisibility(shownBack);
    reader.loadDeleted(deletedBack);
    // Both lights go back to their defaults, so the lamp's intensity of 3 has to come from the
    // file. One light is counted because the sun was never marked as changed.
    lamp.properties().resetToDefaults();
    sun.properties().resetToDefaults();
    EXPECT_EQ(reader.loadLights(), 1);
    reader.loadSceneStates(post, renderer, states);
    EXPECT_STREQ(root.c_str(), "/scenes/Yard.tsscene");
    EXPECT_FALSE(loop);
    EXPECT_EQ(roll, 0.1f);

    // Compared with the full first text, thumbnail included: the image must survive decoding and
    // encoding again with equal bytes, which works because PNG loses nothing.
    EXPECT_EQ(writeFull({viewport, view, roll, root.c_str(), loop, cameras, model.groups, importsBack,
                         movedBack, pivotsBack, shownBack, deletedBack, fresh, model, states},
                        ::testing::TempDir() + "full2.kestrix"),
              first);
}

TEST_F(ConfigHostileTest, DamagedFilesChangeNothingAndSayWhy) {
    // The fixture's own saved text supplies the truncated case, which is cut at half its length.
    const std::string whole = state();
    struct Case {
        // The message is looked for as a part of the reported one. An empty string is found in
        // every text, so the truncated case asks for an error and its code but not for any
        // wording.
        std::string name;
        std::string text;
        const char* message;
    } cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2), ""},
        {"trailing comma", "{\"options\": {},}", "Missing a name for object member."},
        {"comment", "{\"options\": {} // saved\n}", "Missing a comma or '}' after an object member."},
        {"empty", "", "The document is empty."},
        {"invalid UTF-8", "{\"root_filename\": \"\xc0\xaf.tsscene\"}", "Invalid encoding in string."},
        {"nesting bomb", std::string(1000000, '[') + std::string(1000000, ']'),
         "The document is nested too deeply."},
        {"second root", "{} []", "The document root must not be followed by other values."},
        {"number beyond double", "{\"animation_fps\": 1e400}", "Number too big to be stored in double."},
    };
    const std::string before = state();
    for (const Case& c : cases) {
        const TsUtils::ErrorCode e = replay(c.text);
        // Asserted, because the checks below read the first entry of the error, which a successful
        // load would not have.
        ASSERT_TRUE(e.isError()) << c.name;
        EXPECT_EQ(e.getCode(), -2) << c.name;
        EXPECT_NE(std::string(e.first()->message).find(c.message), std::string::npos)
            << c.name << ": " << e.first()->message;
        // Compared after each case, so a change is reported under the name of the text that caused
        // it.
        EXPECT_EQ(state(), before) << c.name;
    }
}

TEST_F(ConfigHostileTest, MembersOfTheWrongTypeCountAsAbsent) {
    const std::string before = state();
    // Every member of the wrong type: the options stay (the image paths were empty already),
    // the timeline stays but for the resolution call, and scene states as if there were none.
    ASSERT_TRUE(replay(R"({"options": 1, "post_process": "x", "additional_options": [], "image_options": 2,
        "animation_playback_resolution": [], "animation_fps": "30", "animation_tracks": {"0": {}},
        "animation_trim_start": "1", "root_filename": 3, "scene_states": 5, "version": "9"})")
                    .isOk());
    // The resolution is an array here, so both of its sides read as 0, and the application is
    // still called once with them.
    EXPECT_EQ(app.resolutionCalls, std::vector<std::string>{"0x0"});
    // state() appends the number of these calls, 1 now against 0 before, so the list is emptied
    // ahead of the comparison.
    app.resolutionCalls.clear();
    // The unreadable section counted as none, which replaced "Evening" with a captured original
    // scene. Building the states again leaves the comparison to show that options, timeline and
    // objects are untouched.
    manager.clear();
    makeEvening();
    EXPECT_EQ(state(), before);
}

TEST_F(ConfigHostileTest, OutOfRangeNumbersAndUnknownNamesApplyNothingOfTheirOwn) {
    ASSERT_TRUE(
        replay(
            R"({"additional_options": {"num_test_aa_samples": 2147483648, "anim_ed_snap_frames": -2147483649},
        "animation_fps": -1, "animation_tracks": [{}, {"track_items": [{"type": "camera", "cam_name": "Nobody"}]}],
        "scene_states": {"states": [{"scene_state_name": "X", "lights_sub_state_name": "L"}],
        "obj_tm_sub_states": [{"common": {"name": "O"}, "properties": [{"scene_name": "No/Such/Object",
            "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, {"scene_name": "No/Such/Object",
            "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, {"object": 99, "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}]}]},
        "version": 9})")
            .isOk());
    // 2147483648 is one above the largest 32-bit integer and -2147483649 one below the smallest.
    // Neither is wrapped or clamped; both settings keep their 0.
    EXPECT_EQ(additional.numTestAASamples, 0);
    EXPECT_EQ(additional.editor.snapFrames, 0);
    // A rate of -1 is ignored, so the 30 set by the fixture stays.
    EXPECT_EQ(timeline.tracks.fps(), 30.0);
    // The fixture had put one animation on this track. A track list of the right type replaces it,
    // and the item for "Nobody" finds no camera, so none is left.
    EXPECT_EQ(timeline.cameraTrack.animationCount(), 0);
    // "X" lacks most of its names and is dropped. The section was present, so no original scene is
    // captured in its place, unlike with a file that has no section.
    EXPECT_TRUE(manager.states.empty());
    // Two unknown paths and object 99 find nothing, so no transform is kept. Indexing by "O" would
    // make an empty map anyway; the check of the names below is the one that shows the sub-state
    // itself was accepted.
    EXPECT_TRUE(manager.store.transformSubStates["O"].empty());
    EXPECT_TRUE(manager.names(SubStateCategory::Objects).contains("O"));
}

}  // namespace
}  // namespace nebx
