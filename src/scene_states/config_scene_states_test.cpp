// "scene_states": every sub-state kind, the states and the current names, older names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/scene_states/config_document.h"
#include "src/scene_states/scene_states_fixture_test.h"
//
#include "src/scene_states/scene_state_manager.h"

namespace nebx {
namespace {

using testing::floatValue;

// All tests share one scene: a lamp and a sun under "Lights" and the meshes "Box" and "Ball". They
// fill or check a manager's store directly and pass text between save and load, which run the real
// writer and reader in memory. Sub-state values are keyed by properties of this fixture's post,
// renderer and light objects, so a value read back is found under the same key it was written
// from.
class ConfigSceneStatesTest : public testing::SceneStatesTest {
protected:
    // Ties the parts together before a test body runs: the store to the scene, the host to the
    // store, and the scene to its sun. The group is made before the lights, whose names in the
    // file then read "Lights/Lamp" and "Lights/Sun".
    ConfigSceneStatesTest() {
        manager.store.setScene(scene.get());
        host.store = &manager.store;
        group("Lights");
        lampObject = attach(lamp, "Lamp");
        sunObject = attach(sun, "Sun");
        scene->lights().setEnvSun(&sun);
        box = mesh("Box");
        ball = mesh("Ball");
    }
    // Takes back the raw light pointers that the constructor put in the scene and the tree. This
    // body runs before the base fixture is torn down, so the scene no longer points to a light by
    // then.
    ~ConfigSceneStatesTest() override {
        scene->lights().setEnvSun(nullptr);
        tree().objects[lampObject].movable = nullptr;
        tree().objects[sunObject].movable = nullptr;
    }
    // The light as an object of the tree under "Lights".
    int32_t attach(LightEx& l, const char* name) {
        const int32_t index = tree().addObject(nullptr, name, 0, -1, 0);
        // The link goes both ways: the tree object points to the light, and the light holds the
        // object's index.
        tree().objects[index].movable = &l;
        l.objectIndex = index;
        return index;
    }
    // Writes the scene states alone. The version is added by hand after them because the reader
    // treats version 8 and version 9 names differently.
    std::string save(const SceneStateManager& m) {
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.addSceneStates(m);
        addIntMember(writer.document().root, "version", kSceneChangesVersion, writer.document().allocator());
        return writer.text().c_str();
    }
    void load(const std::string& text, SceneStateManager& m, bool mapMaterials = false) {
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        // A failed ASSERT leaves only this helper, not the calling test, so the text is printed to
        // show which load went wrong.
        ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "s.kestrix").isOk()) << text;
        // Maps the file's materials 0 to 9 to themselves, so that indices such as the 2, 3 and 4
        // of the round trip come back unchanged.
        if (mapMaterials)
            for (int32_t i = 0; i < 10; ++i) reader.mapMaterial(i, i);
        reader.loadSceneStates(post, renderer, m);
    }
    static std::string names(const SceneStateManager& m) {
        std::string s;
        for (const NameSceneStatePair& p : m.states) s += (s.empty() ? "" : ",") + p.name.toStdString();
        return s;
    }

    // Members are made in this order, after the base class, so the host already exists when the
    // manager takes its address. The indices stay -1 until the constructor body adds the objects.
    SceneStateManager manager{&host};
    LightEx& lamp = light();
    LightEx& sun = light(true);
    int32_t lampObject = -1, sunObject = -1, box = -1, ball = -1;
};

// The fixture alone captures nothing, so the manager has neither states nor sub-state names and
// the section is left out entirely.
TEST_F(ConfigSceneStatesTest, NothingIsWrittenWithoutStatesOrNames) {
    EXPECT_EQ(save(manager), "{\n    \"version\": 9\n}");
}

// Gives every category a named sub-state with data, saves, loads into a second manager and saves
// again. Comparing the two texts also catches a change of order or number format that a check of
// single values would miss.
TEST_F(ConfigSceneStatesTest, EveryKindRoundTripsByteForByte) {
    SubStateStore& s = manager.store;
    manager.captureOriginalScene();
    manager.addSubStateName("Warm", SubStateCategory::Post);
    s.postSubStates["Warm"] = {{post.exposure, floatValue(1.4f)}};
    manager.addSubStateName("Dusk", SubStateCategory::Environment);
    // The sun's values belong to the environment sub-state, while the lamp's go to the lights
    // sub-state below.
    s.environmentSubStates["Dusk"] = {{renderer.env_intensity, floatValue(0.5f)},
                                      {sun.prop(kLightGeoCoordinates), Variant::geoLocation(48.5f, 9.25f)},
                                      {sun.prop(kLightIntensity), floatValue(3)}};
    manager.addSubStateName("Dim", SubStateCategory::Lights);
    s.lightSubStates["Dim"] = {{lamp.prop(kLightIntensity), floatValue(0.25f)}, {lamp.prop(kLightEnabled), Variant(false)}};
    manager.addSubStateName("Swap", SubStateCategory::Materials);
    auto table = std::make_shared<TableOfModifiedMaterialAssignment>();
    table->entries.add(MaterialAssignmentEntry{{}, box, 3, 2});
    table->entries.add(MaterialAssignmentEntry{{}, ball, -1, 4});
    s.materialAssignmentSubStates["Swap"] = table;
    s.materialRenderOptionSubStates["Swap"] = {{renderer.mtl_override_color, Variant::color(1, 0, 0)}};
    manager.addSubStateName("Moved", SubStateCategory::Objects);
    s.transformSubStates["Moved"] = {{ball, translation(1, 2, 3)}, {box, translation(0, 0, 1.4f)}};
    s.visibilitySubStates["Moved"] = {{box, false}};
    s.pivotSubStates["Moved"] = {{ball, PivotValue{0.5f, 0, 0}}};
    // The arguments are environment, lights, materials, objects, post: "Dusk" is the environment
    // and "Dim" the lights.
    manager.addState("Evening", "Dusk", "Dim", "Swap", "Moved", "Warm", false);
    manager.addState("Plain", kOriginalSceneName, kOriginalSceneName, kOriginalSceneName, kOriginalSceneName,
                     kOriginalSceneName, false);
    manager.captureSavedScene();
    // captureSavedScene ends by selecting "SAVED SCENE", so the name is set only after it. Nothing
    // is applied to the scene here.
    manager.currentStateName = "Evening";
    const std::string first = save(manager);
    EXPECT_NE(first.find("\"geo_coordinates\""), std::string::npos);
    EXPECT_NE(first.find("\"scene_name\": \"Lights/Sun\""), std::string::npos);
    EXPECT_NE(first.find("\"scene_name\": \"Lights/Lamp\""), std::string::npos);
    EXPECT_NE(first.find("\"mtl_index\": 2,\n"), std::string::npos) << first;

    SceneStateManager again{&host};
    // The second manager has its own empty store, which needs the same scene as the first.
    again.store.setScene(scene.get());
    load(first, again, true);
    EXPECT_EQ(names(again), "ORIGINAL SCENE,SAVED SCENE,Evening,Plain");
    EXPECT_EQ(again.currentStateName.toStdString(), "Evening");
    again.currentStateName = "Evening";
    EXPECT_EQ(save(again), first);
}

// The state "Old" must be gone afterwards: loading replaces what the manager held even when the
// file has no section.
TEST_F(ConfigSceneStatesTest, AFileWithoutTheSectionCapturesTheOriginalScene) {
    manager.addState("Old", "a", "b", "c", "d", "e", false);
    load("{}", manager);
    EXPECT_EQ(names(manager), kOriginalSceneName);
}

// In a version 8 file the two names trade places: the state "DEFAULT" becomes "ORIGINAL SCENE",
// while its post name "ORIGINAL SCENE" becomes "DEFAULT". The state names no environment and ends
// up with "ORIGINAL SCENE" there too.
TEST_F(ConfigSceneStatesTest, OlderFilesSwapDefaultAndOriginalAndGetTheirEnvironment) {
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
    EXPECT_TRUE(manager.names(SubStateCategory::Environment).contains(kOriginalSceneName));
    EXPECT_TRUE(manager.names(SubStateCategory::Post).contains("DEFAULT"));
    // Version 9 keeps the names as they stand.
    std::string nine = text;
    // The 12 is the length of the text "version": 8 with its quotes, so only the digit changes.
    nine.replace(nine.find("\"version\": 8"), 12, "\"version\": 9");
    load(nine, manager);
    EXPECT_EQ(names(manager), "DEFAULT");
}

// Each list mixes bad records with good ones, and a bad value costs only itself. For "Warm", the
// unknown key and the null are dropped and exposure 2 stays.
TEST_F(ConfigSceneStatesTest, DamagedRecordsAreSkippedAndTheRestKept) {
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
    // "A" is dropped for its empty post name. "B" stays although its materials are "NONE", which
    // counts as a name.
    EXPECT_EQ(names(manager), "B");
    EXPECT_EQ(manager.names(SubStateCategory::Post), QStringList{"Warm"});
    // ASSERT, because the next line dereferences begin(), which an empty map does not allow.
    ASSERT_EQ(s.postSubStates["Warm"].size(), 1u);
    EXPECT_EQ(s.postSubStates["Warm"].begin()->second.asFloat(), 2.0f);
    const PropertyValueMap& dim = s.lightSubStates["Dim"];
    ASSERT_EQ(dim.size(), 2u);
    EXPECT_EQ(dim.at(lamp.prop(kLightIntensity)).asFloat(), 5.0f);
    // Latitude and longitude share one property: latitude 12 is its first float, and the longitude
    // 7.5 of "Sky" below is its second.
    EXPECT_EQ(dim.at(lamp.prop(kLightGeoCoordinates)).floats()[0], 12.0f);
    // The sun values go to the scene's sun whichever object the record names.
    const PropertyValueMap& sky = s.environmentSubStates["Sky"];
    ASSERT_EQ(sky.size(), 1u);
    EXPECT_EQ(sky.begin()->first.property, sun.prop(kLightGeoCoordinates));
    EXPECT_EQ(sky.begin()->second.floats()[1], 7.5f);
    // The transform of "Box" has 11 numbers and is skipped; the one of "Ball" has the full 12.
    EXPECT_EQ(s.transformSubStates["Moved"].size(), 1u);
    EXPECT_EQ(s.transformSubStates["Moved"].count(ball), 1u);
    // Visibility alone registers no name.
    EXPECT_EQ(s.visibilitySubStates["Hidden"], (ObjectVisibilityMap{{box, false}}));
    EXPECT_FALSE(manager.names(SubStateCategory::Objects).contains("Hidden"));
    // Without a post name only the state and the environment are selected.
    EXPECT_EQ(manager.currentName(SubStateCategory::Environment).toStdString(), "Sky");
}

}  // namespace
}  // namespace nebx
