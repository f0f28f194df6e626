// The object change sections: transforms, pivots, visibility, lights and deleted objects.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/scene/scene_graph.h"
#include "src/scene_changes/config_document.h"
#include "src/scene_states/scene_states_fixture_test.h"

namespace nebx {
namespace {

using testing::LogCapture;

// What the reader hands back, all five tables.
struct Tables {
    ObjectTransformTable transforms;
    ObjectPivotTable pivots;
    ObjectVisibilityTable visibility;
    // Only the object index survives a load: readDeleted adds entries without a path, and
    // writeDeleted looks for a live object at the path only when there is one. Tables from load
    // therefore write their deleted records again without that check.
    DeletedObjectTable deleted;
};

// Saves and loads against one and the same scene, so an object index in a saved table can be
// compared directly with the one read back. The four tables travel through Tables, while light
// values live in the scene itself and are changed in place by a load.
class ConfigObjectChangesTest : public testing::SceneStatesTest {
protected:
    // Sets up the paths the tests spell out by hand: "Lights/Lamp", "Lights/Sun", "Box",
    // "Box/Ball" and "Made". The two lights already exist here, because the default member
    // initializers run before this body.
    ConfigObjectChangesTest() {
        group("Lights");
        lampObject = attach(lamp, "Lamp");
        sunObject = attach(sun, "Sun");
        box = mesh("Box");
        ball = mesh("Ball", box);
        made = mesh("Made");
        // Made hangs on kNewObjects in the graph, which makes it stand for an object created in
        // the session. The round trip test expects an "object" id in the text, and load maps that
        // id back.
        tree().graph().connect({{Graph::kMovable, made}, nullptr}, {{Graph::kNewObjects, 0}, nullptr}, 0);
    }
    // Runs before the base fixture is torn down, so the tree no longer points at the two lights
    // when the base's own members go.
    ~ConfigObjectChangesTest() override {
        tree().objects[lampObject].movable = nullptr;
        tree().objects[sunObject].movable = nullptr;
    }
    // Sets the flag along with the value, the same pair readLights sets. Without PropModified a
    // changed value could be missing from the saved "properties", which take the modified and the
    // always-saved ones.
    static void modify(Property* p, const Variant& v) {
        p->setValue(v);
        p->setFlags(p->flags() | Property::PropModified);
    }
    // The application's save order for these sections; lights is the count addLights gave.
    std::string save(const Tables& t, int32_t* lights = nullptr) {
        ConfigSaveImpl writer(nullptr);
        // The scene comes before the sections: without one, writeLights returns 0 and adds no
        // "lights" member at all.
        writer.setScene(scene.get());
        writer.addTransforms(t.transforms, t.pivots);
        writer.addVisibility(t.visibility);
        const int32_t n = writer.addLights();
        if (lights) *lights = n;
        writer.addDeleted(t.deleted);
        EXPECT_TRUE(writer.save(scratchPath().c_str()).isOk());
        return writer.text().c_str();
    }
    // The application's replay order; the new object keeps its saved id.
    Tables load(const std::string& text, int32_t* lights = nullptr) {
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        EXPECT_TRUE(reader.loadFromMemory(text.data(), text.size(), "o.kestrix").isOk()) << text;
        // An identity mapping is enough, because the object with the saved id is still in this
        // scene at the same index.
        reader.mapSavedId(made, made);
        Tables t;
        reader.loadTransforms(t.transforms, t.pivots);
        reader.loadVisibility(t.visibility);
        reader.loadDeleted(t.deleted);
        // Unlike the three calls before it, which only fill tables, this one sets values on the
        // scene's lights at once. A test that wants to see a value come from the text has to reset
        // or change the light first.
        const int32_t n = reader.loadLights();
        if (lights) *lights = n;
        return t;
    }
    // The running test's name is part of the path, so two tests of this fixture do not write to
    // the same scratch file.
    std::string scratchPath() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return ::testing::TempDir() + "object_changes_" + info->name() + ".kestrix";
    }
    // One letter for the table and the object index for each entry, in table order: a transform
    // and a visibility entry for object 5 give "t5 v5 ". Comparing two such strings checks which
    // objects are there, how often and in what order, but not their values, which the tests check
    // separately.
    static std::string indices(const Tables& t) {
        std::string s;
        for (const auto& e : t.transforms) s += "t" + std::to_string(e.objectIndex) + " ";
        for (const auto& e : t.pivots) s += "p" + std::to_string(e.objectIndex) + " ";
        for (const auto& e : t.visibility) s += "v" + std::to_string(e.objectIndex) + " ";
        for (const auto& e : t.deleted) s += "d" + std::to_string(e.objectIndex) + " ";
        return s;
    }
    // A file of one section holding the given records.
    static std::string file(const char* section, const std::string& records) {
        // The records go in as they are, so the caller puts the commas between them. The text has
        // no "escaped_scene_names" mark, so its paths are read as plain ones.
        return std::string("{\"changes\": {\"") + section + "\": [" + records + "]}, \"version\": 9}";
    }

    LightEx& lamp = light();
    LightEx& sun = light(true);
    // These stay -1 until the constructor body fills them, and the destructor uses the first two
    // to find the tree entries to clear.
    int32_t lampObject = -1, sunObject = -1, box = -1, ball = -1, made = -1;
};

// Saves, resets the lights, loads the text and saves again. The second text can equal the first
// only if each section gave back everything it had written.
TEST_F(ConfigObjectChangesTest, EverySectionRoundTripsByteForByte) {
    Tables t;
    t.transforms.add({{}, ball, translation(1, 2, 3)});
    // 1.4 has no exact float, and the nearest one is 1.39999997615814... The writer puts out the
    // float widened to double, which is why the text is searched for 1.399999976158142 and not for
    // 1.4.
    t.transforms.add({{}, made, translation(0, 0, 1.4f)});
    t.pivots.add({{}, box, PivotValue{0.5f, 0, -1}});
    t.visibility.add({{}, ball, false});
    t.visibility.add({{}, lampObject, true});
    // No live object has the path "Gone", so writeDeleted keeps the entry. The record names the
    // object by its index, and the path kept in the entry does not reach the text.
    t.deleted.add({"Gone", box});
    modify(lamp.prop(kLightIntensity), Variant(2.5f));
    modify(sun.prop(kLightGeoCoordinates), Variant::geoLocation(48.5f, 9.25f));
    int32_t lightsWritten = 0;
    const std::string first = save(t, &lightsWritten);
    EXPECT_EQ(lightsWritten, 2);
    for (const char* part : {"\"transforms\": [", "\"pivots\": [", "\"visibility\": [", "\"lights\": [",
                             "\"deleted\": [", "\"scene_name\": \"Box/Ball\"", "\"object\": ",
                             "\"geo_coordinates\"", "1.399999976158142", "\"scene_name\": \"Lights/Lamp\""})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    // The sections follow one another in the file's order.
    EXPECT_LT(first.find("\"pivots\""), first.find("\"visibility\""));
    // find gives npos, the largest value, for a name that is not there, so a missing second
    // section would pass these comparisons. The loop above, which looks for each section, covers
    // that case.
    EXPECT_LT(first.find("\"visibility\""), first.find("\"lights\""));
    EXPECT_LT(first.find("\"lights\""), first.find("\"deleted\""));

    // The load works on these same two lights, so without the reset the old values would still be
    // there and the checks below would pass even if nothing were read.
    lamp.properties().resetToDefaults();
    sun.properties().resetToDefaults();
    // The reset has to clear the modified flag too, or the later check that loading sets it would
    // prove nothing.
    ASSERT_FALSE(lamp.prop(kLightIntensity)->isModified());
    int32_t lightsRead = 0;
    Tables back = load(first, &lightsRead);
    EXPECT_EQ(lightsRead, 2);
    EXPECT_EQ(indices(back), indices(t));
    EXPECT_FLOAT_EQ(back.transforms[1].transform.offs.z, 1.4f);
    EXPECT_FLOAT_EQ(back.pivots[0].pivot[2], -1.0f);
    EXPECT_FALSE(back.visibility[0].visible);
    EXPECT_TRUE(back.deleted[0].path.length() == 0);
    EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), 2.5f);
    EXPECT_TRUE(lamp.prop(kLightIntensity)->isModified());
    // The tables come from the load, but the lights are taken from the scene, so this also depends
    // on loadLights having set both the values and their modified flags.
    EXPECT_EQ(save(back), first);
}

// The table sections return early when they have no entries. The lights section adds its array
// whenever the scene has lights, even when each of them was skipped for having nothing to save.
TEST_F(ConfigObjectChangesTest, EmptyTablesWriteNothingButLightsAnEmptyArray) {
    // Starts at -1 so that the 0 checked below must have come from the call.
    int32_t written = -1;
    const Tables none;
    const std::string text = save(none, &written);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(text, "{\n    \"changes\": {\n        \"lights\": []\n    },\n    \"version\": 9\n}");
    int32_t read = -1;
    EXPECT_EQ(indices(load(text, &read)), "");
    EXPECT_EQ(read, 0);
}

TEST_F(ConfigObjectChangesTest, ADeletedObjectWhosePathWasTakenIsLeftOut) {
    Tables t;
    // findByPath("Box") gives the entry's own object, so writeDeleted skips the record: replaying
    // it would remove a live object.
    t.deleted.add({"Box", box});         // "Box" is live again: left out
    t.deleted.add({"Old/Thing", ball});  // gone for good
    const std::string text = save(t);
    EXPECT_EQ(text.find("\"scene_name\": \"Box\""), std::string::npos) << text;
    // The record carries the object's present path, "Box/Ball", and not the "Old/Thing" of the
    // entry, because writeObjectReference is given only the index.
    EXPECT_NE(text.find("\"scene_name\": \"Box/Ball\""), std::string::npos) << text;
}

// Names with a "/" (or the backslash that escapes it) join to the same plain path as other
// objects' names: each record still comes back to its own object, also when the one listed
// first in the scene is the other, and deleting one of them deletes only it.
TEST_F(ConfigObjectChangesTest, ObjectsWhoseNamesHoldASlashKeepTheirOwnChanges) {
    const int32_t a = group("A");
    const int32_t bUnderA = mesh("B", a);
    const int32_t rootAB = mesh("A/B");
    const int32_t back = group("C\\");
    const int32_t dUnderBack = mesh("D", back);
    const int32_t rootBackD = mesh("C\\/D");
    const int32_t plain = mesh("Plain");
    struct Row {
        int32_t object;
        const char* written;  // "scene_name" as the file holds it
    };
    const Row rows[] = {{bUnderA, "A/B"},
                        {rootAB, "A\\\\/B"},
                        {dUnderBack, "C\\\\\\\\/D"},
                        {rootBackD, "C\\\\\\\\\\\\/D"},
                        {plain, "Plain"}};
    Tables t;
    for (const Row& r : rows) {
        // The x offset is the object's own index, so a record that lands on another object shows
        // up as a mismatch between offset and index after the load.
        t.transforms.add({{}, r.object, translation(float(r.object), 0, 0)});
        t.visibility.add({{}, r.object, false});
    }
    const std::string text = save(t);
    for (const Row& r : rows)
        EXPECT_NE(text.find(std::string("\"scene_name\": \"") + r.written + "\""), std::string::npos)
            << r.written << "\n"
            << text;
    EXPECT_NE(text.find("\"escaped_scene_names\": true"), std::string::npos) << text;

    const Tables back1 = load(text);
    EXPECT_EQ(indices(back1), indices(t));
    for (int32_t k = 0; k < back1.transforms.count(); ++k)
        EXPECT_FLOAT_EQ(back1.transforms[k].transform.offs.x, float(back1.transforms[k].objectIndex));
    EXPECT_EQ(save(back1), text);

    // Deleted, "A/B" at the root is written, although the plain path finds "B" under "A".
    Tables gone;
    // The plain lookup finds a live object with another index, so writeDeleted goes on to compare
    // the escaped paths. A/B and A\/B differ, the path does not count as taken, and the record is
    // written.
    gone.deleted.add({"A/B", rootAB});
    const std::string deleted = save(gone);
    EXPECT_NE(deleted.find("\"scene_name\": \"A\\\\/B\""), std::string::npos) << deleted;
    EXPECT_EQ(indices(load(deleted)), "d" + std::to_string(rootAB) + " ");

    // A record that needs no escape is still read as an escaped one in this scene: "B" under
    // "A" alone, written "A/B", is not taken for the object "A/B" listed first.
    Tables belowOnly;
    belowOnly.visibility.add({{}, bUnderA, false});
    const std::string below = save(belowOnly);
    EXPECT_NE(below.find("\"escaped_scene_names\": true"), std::string::npos) << below;
    EXPECT_EQ(indices(load(below)), "v" + std::to_string(bUnderA) + " ");
    // A file without the mark reads its paths as before: plain, the first object of the path.
    const Tables old = load(file("visibility", R"({"scene_name": "A/B", "visible": false},
        {"scene_name": "C\\/D", "visible": false})"));
    // Two objects share each plain path, so the expected index is asked from the tree instead of
    // being fixed here. The C\\/D in the raw JSON and the C\\/D in this literal both stand for
    // C\/D.
    EXPECT_EQ(indices(old), "v" + std::to_string(tree().findByPath("A/B")) + " v" +
                                std::to_string(tree().findByPath("C\\/D")) + " ");
}

// A name that is not UTF-8 (a host's or a scene file's Latin-1) is written read as Latin-1, the
// file stays one the reader takes, and the object is found again by that reading: its changes
// come back with every other.
TEST_F(ConfigObjectChangesTest, AnObjectWhoseNameIsNotUtf8KeepsItsChangesAndTheFileReads) {
    // \xFC, \xEE and \xE9 are single Latin-1 bytes, and none of them is valid UTF-8 where it
    // stands. Green is a group, so the path of the mesh below it has such a byte in both of its
    // parts.
    const int32_t green = group("Gr\xFCn");
    const int32_t under = mesh("Bo\xEEte", green);
    const int32_t root = mesh("Caf\xE9");
    Tables t;
    for (int32_t o : {under, root, box}) {
        t.transforms.add({{}, o, translation(float(o), 0, 0)});
        t.visibility.add({{}, o, false});
    }
    // Captures from before the save until the end of the test, so the last check also sees
    // whatever the load reports.
    LogCapture log;
    const std::string text = save(t);
    // A Latin-1 byte from 80 hex up becomes two bytes in UTF-8: FC gives C3 BC, EE gives C3 AE and
    // E9 gives C3 A9. "Box" is plain ASCII and stays as it is.
    for (const char* written : {"Gr\xC3\xBCn/Bo\xC3\xAEte", "Caf\xC3\xA9", "Box"})
        EXPECT_NE(text.find(std::string("\"scene_name\": \"") + written + "\""), std::string::npos)
            << written << "\n"
            << text;
    // The warning shows the path in its converted form. The number of warnings is left open, since
    // each object is written in two sections.
    for (const char* warned : {"'Gr\xC3\xBCn/Bo\xC3\xAEte' is not UTF-8", "'Caf\xC3\xA9' is not UTF-8"})
        EXPECT_GT(log.count(warned), 0) << warned;
    EXPECT_EQ(log.count("'Box' is not"), 0);
    const Tables back = load(text);
    EXPECT_EQ(indices(back), indices(t));
    for (int32_t k = 0; k < back.transforms.count(); ++k)
        EXPECT_FLOAT_EQ(back.transforms[k].transform.offs.x, float(back.transforms[k].objectIndex));
    EXPECT_EQ(log.count("Could not find"), 0);
}

// A light's profile and projector image in the changes file's folder are named from there, so
// that a copy of the folder takes its own; one outside keeps its whole path.
TEST_F(ConfigObjectChangesTest, ALightsFilesInTheFilesFolderAreNamedFromThere) {
    namespace fs = std::filesystem;
    const std::string project = ::testing::TempDir() + "light_files_project",
                      copy = ::testing::TempDir() + "light_files_copy",
                      outside = ::testing::TempDir() + "light_files_outside.ies";
    fs::remove_all(project);
    // Files left over from an interrupted run would make the later fs::copy fail, because it does
    // not overwrite existing files by default.
    fs::remove_all(copy);
    fs::create_directories(project + "/ies");
    for (const std::string& f : {project + "/ies/spot.ies", project + "/gobo.png", outside})
        std::ofstream(f) << "IESNA:LM-63-2002\n";
    struct Row {
        LightEx& light;
        int32_t slot;
        // chosen is the path set on the light, written is the text expected in the file, and
        // opened is the file the value must lead to once the copied folder is loaded.
        std::string chosen, written, opened;  // opened: in the copy
    };
    const Row rows[] = {
        {lamp, kLightIesFile, project + "/ies/spot.ies", "ies/spot.ies", copy + "/ies/spot.ies"},
        {lamp, kLightProjectorTexFilepath, project + "/gobo.png", "gobo.png", copy + "/gobo.png"},
        {sun, kLightIesFile, outside, outside, outside}};
    for (const Row& r : rows) modify(r.light.prop(r.slot), Variant(TsUtils::CharString(r.chosen.c_str())));
    ConfigSaveImpl writer(nullptr);
    writer.setScene(scene.get());
    // Given before addLights, because writeLights makes the paths portable while it builds its
    // array, which is before save is told the target.
    writer.setFileName((project + "/scene.kestrix").c_str());
    writer.addLights();
    ASSERT_TRUE(writer.save((project + "/scene.kestrix").c_str()).isOk());
    const std::string text = writer.text().c_str();
    for (const Row& r : rows) {
        const std::string member = std::string("\"") + r.light.prop(r.slot)->description().name.c_str() +
                                   "\": \"" + r.written + "\"";
        EXPECT_NE(text.find(member), std::string::npos) << member << "\n" << text;
    }

    // The copy includes scene.kestrix, and the project folder stays where it is. A name wrongly
    // resolved against the project would still find a file, but not the one in the copy.
    fs::copy(project, copy, fs::copy_options::recursive);
    lamp.properties().resetToDefaults();
    sun.properties().resetToDefaults();
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    ASSERT_TRUE(reader.load((copy + "/scene.kestrix").c_str()).isOk());
    reader.mapSavedId(made, made);
    // Lights are counted, not properties: the lamp has two files and the sun one, which makes 2.
    EXPECT_EQ(reader.loadLights(), 2);
    for (const Row& r : rows) {
        const std::string value = r.light.prop(r.slot)->value().string().c_str();
        std::error_code error;
        // Compares which file a path leads to rather than how it is spelled, so
        // project/ies/spot.ies and copy/ies/spot.ies differ although their contents are equal.
        // With the error code, a missing file gives false instead of an exception.
        EXPECT_TRUE(fs::equivalent(value, r.opened, error)) << value << " for " << r.opened;
    }
    fs::remove_all(project);
    fs::remove_all(copy);
    fs::remove(outside);
}

// A light's files named through links: a changes file that is a link to a file in another
// folder names them from the folder of the link, where the root and the appended files are
// found too, not from its target's.
TEST_F(ConfigObjectChangesTest, AChangesFileThatIsALinkNamesItsFilesFromTheLinksFolder) {
    namespace fs = std::filesystem;
    const std::string project = ::testing::TempDir() + "linked_changes_project",
                      vault = ::testing::TempDir() + "linked_changes_vault";
    fs::remove_all(project);
    fs::remove_all(vault);
    fs::create_directories(project + "/ies");
    fs::create_directories(vault);
    std::ofstream(project + "/ies/spot.ies") << "IESNA:LM-63-2002\n";
    // The link needs an existing target, so that the save meets a link to a real file and has
    // something to write through.
    std::ofstream(vault + "/real.kestrix") << "{}";
    fs::create_symlink(vault + "/real.kestrix", project + "/scene.kestrix");
    modify(lamp.prop(kLightIesFile), Variant(TsUtils::CharString((project + "/ies/spot.ies").c_str())));
    ConfigSaveImpl writer(nullptr);
    writer.setScene(scene.get());
    writer.setFileName((project + "/scene.kestrix").c_str());
    writer.addLights();
    ASSERT_TRUE(writer.save((project + "/scene.kestrix").c_str()).isOk());
    // If the save had put a plain file in place of the link, the link's folder and the target's
    // folder would be the same, and the rest of the test would show nothing.
    ASSERT_TRUE(fs::is_symlink(project + "/scene.kestrix")) << "the save writes the link's target";
    EXPECT_NE(std::string(writer.text().c_str()).find("\"ies/spot.ies\""), std::string::npos)
        << writer.text().c_str();

    lamp.properties().resetToDefaults();
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    ASSERT_TRUE(reader.load((project + "/scene.kestrix").c_str()).isOk());
    reader.mapSavedId(made, made);
    EXPECT_EQ(reader.loadLights(), 1);
    const std::string value = lamp.prop(kLightIesFile)->value().string().c_str();
    std::error_code error;
    // The vault has no "ies" folder, so a name resolved from the link's target would lead to no
    // file.
    EXPECT_TRUE(fs::equivalent(value, project + "/ies/spot.ies", error)) << value;
    fs::remove_all(project);
    fs::remove_all(vault);
}

// A relative name the session holds (read back from a file beside it) saved into another
// folder: the file written there finds the same file. A scene opened from a changes file
// alone finds its relative names beside the file it is read from, so they are named anew; a
// scene file's own names are found by that scene wherever the changes file is, and stay.
TEST_F(ConfigObjectChangesTest, ARelativeNameSavedIntoAnotherFolderStillNamesItsFile) {
    namespace fs = std::filesystem;
    const std::string base = ::testing::TempDir() + "relative_names";
    fs::remove_all(base);
    const std::string project = base + "/project";
    fs::create_directories(project + "/ies");
    fs::create_directories(base + "/elsewhere");
    std::ofstream(project + "/ies/spot.ies") << "IESNA:LM-63-2002\n";
    std::ofstream(project + "/scene.tsscene") << "\n";
    struct Row {
        const char* what;
        // Decides what the resolver starts from when the file is opened again: the scene file
        // again, or the changes file that was just saved.
        bool sceneFile;      // the session's scene is a scene file, else the changes file alone
        std::string target;  // the file saved
        std::string written;
    };
    // The file meant is project/ies/spot.ies in each row. Seen from "elsewhere" it is outside the
    // folder and keeps its whole path, from the base folder it is "project/ies/spot.ies", and from
    // the project it is "ies/spot.ies". With a scene file the name stays "ies/spot.ies" even when
    // saved elsewhere.
    const Row rows[] = {
        {"changes file alone, saved elsewhere", false, base + "/elsewhere/copy.kestrix",
         project + "/ies/spot.ies"},
        {"changes file alone, saved above", false, base + "/copy.kestrix", "project/ies/spot.ies"},
        {"changes file alone, saved again", false, project + "/scene.kestrix", "ies/spot.ies"},
        {"scene file, saved elsewhere", true, base + "/elsewhere/copy.kestrix", "ies/spot.ies"},
    };
    SceneAssets& assets = scene->assets();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Only the name matters here: scene.kestrix does not exist in the project until the third
        // row saves it.
        const std::string opened = project + (r.sceneFile ? "/scene.tsscene" : "/scene.kestrix");
        if (r.sceneFile) {
            // A record under the scene file's path and the scene's id is what sets this row apart
            // as one opened from a scene file. The rows without it stand for a changes file opened
            // alone.
            LoadedAssetRef main = assets.makeRecord(opened.c_str(), scene->sceneId(), false);
            assets.insert(main->path.c_str(), main);
        }
        assets.setResolverSceneFile(opened.c_str());
        // Set again in each row, because the load at the end of the row before may have left
        // another spelling on the lamp.
        modify(lamp.prop(kLightIesFile), Variant(TsUtils::CharString("ies/spot.ies")));
        ConfigSaveImpl writer(nullptr);
        writer.setScene(scene.get());
        writer.setFileName(r.target.c_str());
        writer.addLights();
        ASSERT_TRUE(writer.save(r.target.c_str()).isOk());
        const std::string text = writer.text().c_str();
        const std::string member = std::string("\"") + lamp.prop(kLightIesFile)->description().name.c_str() +
                                   "\": \"" + r.written + "\"";
        EXPECT_NE(text.find(member), std::string::npos) << member << "\n" << text;

        // Opened again, as the application does: a changes file alone is the scene's base.
        lamp.properties().resetToDefaults();
        // With a scene file the resolver stays on scene.tsscene, so "ies/spot.ies" is still looked
        // up in the project although the changes file is in another folder.
        if (!r.sceneFile) assets.setResolverSceneFile(r.target.c_str());
        ConfigLoadImpl reader(nullptr);
        reader.setScene(scene.get());
        ASSERT_TRUE(reader.load(r.target.c_str()).isOk());
        reader.mapSavedId(made, made);
        EXPECT_EQ(reader.loadLights(), 1);
        // The loaded value may still be relative, so it goes through the resolver before it is
        // compared as a file on disk.
        const std::string value =
            assets.resolver()->resolvePath(lamp.prop(kLightIesFile)->value().string().c_str()).c_str();
        std::error_code error;
        EXPECT_TRUE(fs::equivalent(value, project + "/ies/spot.ies", error)) << value;
        // Takes the record out again, so that a later row would not find a scene file registered.
        if (r.sceneFile) assets.erasePath(opened.c_str());
    }
    assets.setResolverSceneFile("");
    fs::remove_all(base);
}

TEST_F(ConfigObjectChangesTest, LightsInTheOlderFormAndHalfAGeoCoordinate) {
    modify(lamp.prop(kLightGeoCoordinates), Variant::geoLocation(10, 20));
    LogCapture log;
    // The first element has no "properties" member, so readLights takes the element itself both as
    // the reference and as the values. The second uses the present form, with the two kept apart.
    const std::string text = file("lights", R"({"scene_name": "Lights/Lamp", "intensity": 4},
        {"object_id": {"scene_name": "Lights/Sun"}, "properties": {"latitude": 30}})");
    // Gives the sun a known place before the load. The file holds only a latitude, so the
    // longitude expected afterwards has to be the 2 set here.
    modify(sun.prop(kLightGeoCoordinates), Variant::geoLocation(1, 2));
    int32_t changed = 0;
    load(text, &changed);
    EXPECT_EQ(changed, 2);
    EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), 4.0f);
    // The reference members of the older form are no light properties.
    EXPECT_EQ(log.count("Unrecognized lights property, when loading scene: scene_name"), 1);
    // The place is one property with two numbers, latitude first. The latitude 30 from the file
    // replaces the 1, and the 2 beside it stays.
    const float* geo = sun.prop(kLightGeoCoordinates)->value().floats();
    EXPECT_FLOAT_EQ(geo[0], 30.0f);
    EXPECT_FLOAT_EQ(geo[1], 2.0f);
}

TEST_F(ConfigObjectChangesTest, ASunsMomentOffTheCalendarOrPlaceOffTheGlobeIsNamedAndLeftOut) {
    modify(sun.prop(kLightDate), Variant::date(21, 6, 2024));
    modify(sun.prop(kLightTime), Variant::time(12, 0, 0));
    modify(sun.prop(kLightGeoCoordinates), Variant::geoLocation(42.5f, 23.5f));
    const char* names[] = {"date", "time", "latitude", "longitude"};
    // The first case is just past the limits: 31 February, hour 24, latitude 90.5 and longitude
    // -181. The second has month 13, minute 60, a text and 1e40, which is beyond the largest float
    // of about 3.4e38. The third is on the edges: 29 February of a leap year, 23:59:59, -90 and
    // 180.
    struct Case {
        const char* values;
        int32_t changed;
        Variant date, time, place;
    } cases[] = {
        {R"("date": [31, 2, 2023], "time": [24, 0, 0], "latitude": 90.5, "longitude": -181)", 0,
         Variant::date(21, 6, 2024), Variant::time(12, 0, 0), Variant::geoLocation(42.5f, 23.5f)},
        {R"("date": [1, 13, 2023], "time": [7, 60, 0], "latitude": "north", "longitude": 1e40)", 0,
         Variant::date(21, 6, 2024), Variant::time(12, 0, 0), Variant::geoLocation(42.5f, 23.5f)},
        // Their edges are moments and places.
        {R"("date": [29, 2, 2024], "time": [23, 59, 59], "latitude": -90, "longitude": 180)", 1,
         Variant::date(29, 2, 2024), Variant::time(23, 59, 59), Variant::geoLocation(-90, 180)},
    };
    // The cases share one sun and nothing is reset between them. The first two must leave the
    // starting values alone, and the one that changes them comes last.
    for (const Case& c : cases) {
        LogCapture log;
        int32_t changed = -1;
        load(file("lights", std::string(R"({"object_id": {"scene_name": "Lights/Sun"}, "properties": {)") +
                                c.values + "}}"),
             &changed);
        EXPECT_EQ(changed, c.changed) << c.values;
        EXPECT_TRUE(sun.prop(kLightDate)->value() == c.date) << c.values;
        EXPECT_TRUE(sun.prop(kLightTime)->value() == c.time) << c.values;
        EXPECT_TRUE(sun.prop(kLightGeoCoordinates)->value() == c.place) << c.values;
        for (const char* name : names) {
            const std::string warning =
                std::string("Unreadable lights property value, when loading scene: ") + name;
            // Each refused member is reported under its own name, latitude and longitude
            // separately although they make up one property. An accepted case reports none of the
            // four.
            EXPECT_EQ(log.count(warning.c_str()), c.changed == 0 ? 1 : 0) << c.values << " " << name;
        }
    }
}

TEST_F(ConfigObjectChangesTest, ALightMadeInTheApplicationIsFoundByItsSavedId) {
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    // The light made anew got another index than the one it was saved with.
    reader.mapSavedId(7, lampObject);
    // The first element has only the id. The second has the sun's path and the same id 7, so the
    // two parts point to different lights. If the id won, the lamp would end at 2 and the sun
    // would keep its value.
    const std::string text = file("lights", R"({"object_id": {"object": 7}, "properties": {"intensity": 6}},
        {"object_id": {"scene_name": "Lights/Sun", "object": 7}, "properties": {"intensity": 2}})");
    ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "o.kestrix").isOk());
    EXPECT_EQ(reader.loadLights(), 2);
    EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), 6.0f);
    // The path wins over the id.
    EXPECT_FLOAT_EQ(sun.prop(kLightIntensity)->value().asFloat(), 2.0f);
}

TEST_F(ConfigObjectChangesTest, AMissingObjectIsReportedOncePerNameAndId) {
    // Ten rounds of two missing objects make twenty dropped records, and "Box" follows as the only
    // one that can be found. Each round ends with a comma, so the last record completes the list.
    std::string records;
    for (int i = 0; i < 10; ++i)
        records += R"({"scene_name": "Nowhere", "visible": false}, {"object": 99, "visible": true}, )";
    records += R"({"scene_name": "Box", "visible": false})";
    LogCapture log;
    Tables t = load(file("visibility", records));
    EXPECT_EQ(indices(t), "v" + std::to_string(box) + " ");
    EXPECT_EQ(log.count("Could not find object with name 'Nowhere'"), 1);
    EXPECT_EQ(log.count("Could not find object with ID '99'"), 1);
    // One reader reports a name once over every section.
    LogCapture again;
    // load makes a new reader on each call, so this test needs its own to show that the names
    // already reported are remembered from one section to the next.
    ConfigLoadImpl reader(nullptr);
    reader.setScene(scene.get());
    const std::string both =
        R"({"changes": {"transforms": [{"scene_name": "Nowhere", "transform": [1,0,0,0,1,0,0,0,1,0,0,0]}],
        "deleted": [{"scene_name": "Nowhere"}]}})";
    ASSERT_TRUE(reader.loadFromMemory(both.data(), both.size(), "o.kestrix").isOk());
    Tables u;
    reader.loadTransforms(u.transforms, u.pivots);
    reader.loadDeleted(u.deleted);
    EXPECT_EQ(indices(u), "");
    EXPECT_EQ(again.count("Nowhere"), 1);
}

// Each damaged record is dropped and the good one beside it kept.
TEST_F(ConfigObjectChangesTest, DamagedRecordsAreDroppedAndTheOthersKept) {
    // Holds the members of the transform, pivot and visibility sections together, so one text
    // serves as the good record in each of them. The deleted section needs only its reference.
    const std::string good =
        R"({"scene_name": "Box", "transform": [1,0,0,0,1,0,0,0,1,5,6,7], "pivot": [1,2,3],
        "visible": false})";
    // Some of the numbers are valid JSON and still unusable: 1e300 becomes infinity as a float and
    // fails the finite check, 1.5 is no index, and 4294967296 is 2 to the power of 32, which does
    // not fit an int32_t.
    struct Case {
        const char* section;
        const char* bad;
    } cases[] = {
        {"transforms", R"({"scene_name": "Box/Ball", "transform": [1,0,0,0,1,0,0,0,1,5,6]})"},  // 11 numbers
        {"transforms", R"({"scene_name": "Box/Ball", "transform": [1,0,0,0,1,0,0,0,1,5,6,"7"]})"},
        {"transforms", R"({"scene_name": "Box/Ball", "transform": "identity"})"},
        {"transforms", R"({"scene_name": "Box/Ball", "transform": [1,0,0,0,1,0,0,0,1,5,6,1e300]})"},
        {"transforms", R"({"scene_name": "Box/Ball"})"},
        {"transforms", R"({"scene_name": 5, "transform": [1,0,0,0,1,0,0,0,1,5,6,7]})"},
        {"transforms", R"({"object": 1.5, "transform": [1,0,0,0,1,0,0,0,1,5,6,7]})"},
        {"transforms", R"({"object": 4294967296, "transform": [1,0,0,0,1,0,0,0,1,5,6,7]})"},
        {"transforms", R"({"scene_name": "Unknown", "transform": [1,0,0,0,1,0,0,0,1,5,6,7]})"},
        {"transforms", R"([1,0,0,0,1,0,0,0,1,5,6,7])"},
        {"pivots", R"({"scene_name": "Box/Ball", "pivot": [1,2]})"},
        {"pivots", R"({"scene_name": "Box/Ball", "pivot": {"x": 1}})"},
        {"pivots", R"({"scene_name": "Box/Ball", "pivot": [1,2,-1e300]})"},
        {"visibility", R"({"scene_name": "Box/Ball", "visible": 0})"},
        {"visibility", R"({"scene_name": "Box/Ball", "visible": "false"})"},
        {"visibility", R"({"scene_name": "Box/Ball"})"},
        {"visibility", R"(null)"},
        {"deleted", R"({"scene_name": "Unknown"})"},
        {"deleted", R"({"scene_name": ["Box/Ball"]})"},
        {"deleted", R"("Box/Ball")"},
    };
    for (const Case& c : cases) {
        // The damaged record stands first, so finding "Box" afterwards shows that the loop went on
        // past it.
        Tables t = load(file(c.section, std::string(c.bad) + ", " + good));
        const char kind = std::strcmp(c.section, "pivots") == 0 ? 'p' : c.section[0];
        EXPECT_EQ(indices(t), std::string(1, kind) + std::to_string(box) + " ") << c.section << " " << c.bad;
    }
    // A section that is not an array, or "changes" that is not an object, reads nothing.
    for (const char* text :
         {R"({"changes": {"transforms": {}, "visibility": 1, "deleted": "Box", "lights": {}}})",
          R"({"changes": [{"transforms": []}]})"}) {
        int32_t lights = -1;
        EXPECT_EQ(indices(load(text, &lights)), "") << text;
        // changesArray gives null for a member that is not an array, and readLights then returns 0
        // before it looks at any light.
        EXPECT_EQ(lights, 0);
    }
}

TEST_F(ConfigObjectChangesTest, DamagedLightElementsChangeNothingOfTheirLight) {
    const float before = lamp.prop(kLightIntensity)->value().asFloat();
    // The elements fail at different steps of readLights: a value of the wrong type or null,
    // "properties" that is not an object, a reference that is missing or not an object, an object
    // that is missing or no light, and an element that is not an object.
    const char* cases[] = {
        R"({"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"intensity": "bright"}})",
        R"({"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"intensity": [1, 2]}})",
        R"({"object_id": {"scene_name": "Lights/Lamp"}, "properties": [{"intensity": 3}]})",
        R"({"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"intensity": null}})",
        R"({"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"latitude": "north"}})",
        R"({"object_id": "Lights/Lamp", "properties": {"intensity": 3}})",
        R"({"object_id": {"scene_name": "Box"}, "properties": {"intensity": 3}})",  // not a light
        R"({"object_id": {"scene_name": "Lights/Missing"}, "properties": {"intensity": 3}})",
        R"({"properties": {"intensity": 3}})",
        R"("Lights/Lamp")",
    };
    // The flag must be clear at the start, or the check in the loop could not tell whether a
    // damaged element had set it.
    ASSERT_FALSE(lamp.prop(kLightIntensity)->isModified());
    for (const char* bad : cases) {
        int32_t changed = -1;
        load(file("lights", bad), &changed);
        // The count goes up only for a light that took at least one value, so an element whose
        // light was found but whose values were all refused counts as 0.
        EXPECT_EQ(changed, 0) << bad;
        EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), before) << bad;
        EXPECT_FALSE(lamp.prop(kLightIntensity)->isModified()) << bad;
    }
    LogCapture log;
    // The unknown "glow" comes first and is reported, and the "intensity" after it still applies:
    // a refused member costs only itself, not the rest of its element.
    load(file("lights",
              R"({"object_id": {"scene_name": "Lights/Lamp"}, "properties": {"glow": 1, "intensity": 3}})"));
    EXPECT_EQ(log.count("Unrecognized lights property, when loading scene: glow"), 1);
    EXPECT_FLOAT_EQ(lamp.prop(kLightIntensity)->value().asFloat(), 3.0f);
}

}  // namespace
}  // namespace nebx
