// The scene-changes file flows on the application: the round trip on the real renderer with the
// sample scene, the root file's resolution, the questions, the save order against a recording
// writer, the replay's imports and error box, the defaults file and closing a scene.
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/light_object.h"
#include "src/scene/scatter_object.h"
#include "src/scene/selection.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene/scene_assets.h"
#include "src/scene_types/path_resolver.h"
#include "src/app/testdata/real_core_app_test.h"
// clang-format on
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/app/app_renderer_services.h"
#include "src/app/gpu_devices.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/full_disk_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "src/renderer/tamiro_hub.h"
#include "src/editing/action.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/object_actions.h"
#include "src/editing/object_commands.h"
#include "src/editing/object_records.h"
#include "src/editing/scene_panels.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene_changes/config_file.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/telemetry/testdata/sent_records.h"
#include "src/app/testdata/online_astrel_client.h"
#include "src/import/interchange_fixture_test.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using testing::recordedBoxes;

// Boxes answer in turn from the script (OK once it is empty), each one recorded.
std::deque<int>& scriptedAnswers() {
    static std::deque<int> answers;
    return answers;
}
int scriptedBox(QWidget*, const QString& title, const QString& text, int buttons, AppMessageKind kind) {
    recordedBoxes().push_back({title, text, buttons, kind});
    if (scriptedAnswers().empty()) return kButtonOk;
    const int answer = scriptedAnswers().front();
    scriptedAnswers().pop_front();
    return answer;
}

// Writes down every call a save makes, in order.
class RecordingConfigSave : public nebx::ConfigSave {
public:
    explicit RecordingConfigSave(std::vector<std::string>& calls) : m_calls(calls) {}
    void addRootFile(const char* name, bool) override { m_calls.push_back(std::string("root ") + name); }
    void addCamera(const nebx::CameraSettings&, const nebx::Transform&, float, bool withoutDof,
                   const QPixmap&) override {
        m_calls.push_back(withoutDof ? "camera without dof" : "camera");
    }
    void addCameras(const std::vector<nebx::CameraConfig*>&) override { m_calls.push_back("cameras"); }
    void addCameraGroups(const std::vector<nebx::CameraGroupRecord>&) override {
        m_calls.push_back("groups");
    }
    void addOptions(const nebx::RendererOptions&, const nebx::PostProcessOptions&,
                    const nebx::AdditionalOptions&) override {
        m_calls.push_back("options");
    }
    void addImports(const std::vector<nebx::AppendedFileRecord>& i) override {
        m_calls.push_back("imports " + std::to_string(i.size()));
    }
    void addNewObjects() override { m_calls.push_back("new objects"); }
    void addSceneGraph() override { m_calls.push_back("scene graph"); }
    void addMaterials(const nebx::TableOfModifiedMaterialAssignment&, const std::set<int32_t>*) override {
        m_calls.push_back("materials");
    }
    void addTransforms(const nebx::ObjectTransformTable& t, const nebx::ObjectPivotTable&) override {
        m_calls.push_back("transforms " + std::to_string(t.count()));
    }
    void addVisibility(const nebx::ObjectVisibilityTable& v) override {
        m_calls.push_back("visibility " + std::to_string(v.count()));
    }
    int32_t addLights() override {
        m_calls.push_back("lights");
        return 0;
    }
    void addDeleted(const nebx::DeletedObjectTable&) override { m_calls.push_back("deleted"); }
    void addAnimation(const nebx::AppTimeline&, int32_t, int32_t, const nebx::SceneChangesApp&) override {
        m_calls.push_back("animation");
    }
    void addSceneStates(const nebx::SceneStateManager&) override { m_calls.push_back("scene states"); }
    TsUtils::ErrorCode save(const char* path) override {
        m_calls.push_back(std::string("save ") + fs::path(path).filename().string());
        return {};
    }

private:
    std::vector<std::string>& m_calls;
};

class SceneChangesTest : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        setAppMessageBoxHandler(scriptedBox);
        scriptedAnswers().clear();
        dir = home.path("tmp") + "/work";
        fs::create_directories(dir);
        scene = dir + "/render_sample.tsscene";
        fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene", scene);
    }

    // The application on the real renderer, with the sample scene open and its objects listed.
    TamiroApp& startReal() {
        nebx::setHubPluginFolderForTesting(testing::buildPluginFolder());
        realPlugins = true;
        AppServices services = testing::realCoreServices(machine);
        services.sceneEditing = nullptr;
        app = std::make_unique<TamiroApp>(services);
        EXPECT_TRUE(app->init());
        app->idleTimer()->stop();
        EXPECT_TRUE(app->core());
        openSample();
        return *app;
    }
    // The load records the scene's file names and fills the object records itself.
    void openSample() { ASSERT_TRUE(app->sceneFiles().openSceneFile(kestrix::pathFromBytes(scene.c_str()))); }
    // The project's folder moved, or copied, to the folder's next "ailleurs <n>", the scene the
    // one it holds there; that folder.
    std::string relocate(const std::string& project, bool copy, int& n) {
        const std::string elsewhere = dir + "/ailleurs " + std::to_string(n++);
        if (copy)
            fs::copy(project, elsewhere, fs::copy_options::recursive);
        else
            fs::rename(project, elsewhere);
        scene = elsewhere + "/render_sample.tsscene";
        return elsewhere;
    }
    // The sample in project, with the cube appended from models (below it) and the changes
    // saved beside it; the scene is closed.
    void appendAModelBelowAndSave(const std::string& project, const std::string& models) {
        fs::create_directories(models);
        fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene", models + "/cube.tsscene");
        fs::copy_file(scene, project + "/render_sample.tsscene");
        scene = project + "/render_sample.tsscene";
        startReal();
        const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 6, 0};
        ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString((models + "/cube.tsscene").c_str()),
                                                  placement, true, false, nullptr));
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        app->sceneFiles().endScene();
    }
    // The sample opened again without a message box, its one appended model in the scene from
    // the file at `expected`.
    void reopenWithTheAppendedModelFrom(const std::string& expected) {
        recordedBoxes().clear();
        openSample();
        EXPECT_TRUE(recordedBoxes().empty()) << recordedBoxes()[0].text.toStdString();
        ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
        const nebx::AppendedFileRecord& model = app->sceneFiles().importList[0];
        EXPECT_GE(model.rootObject, 0) << "the model is in the scene";
        EXPECT_EQ(fs::canonical(kestrix::pathToBytes(model.fileName).toStdString()), fs::canonical(expected));
    }
    static QJsonArray importsOf(const std::string& changesText) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(changesText))
            .object()
            .value("changes")
            .toObject()
            .value("imports")
            .toArray();
    }
    // The scene ended and the sample opened again with its changes file, which names no object
    // the scene does not hold.
    void reopenSample() {
        app->sceneFiles().endScene();
        const size_t logged = log().size();
        ASSERT_NO_FATAL_FAILURE(openSample());
        const std::string opened = log().substr(logged);
        EXPECT_EQ(opened.find("Could not find"), std::string::npos) << opened;
    }
    nebx::Scene& sceneOf() { return *app->core()->tamiroCore()->scene(); }
    const nebx::SceneObjectTree& tree() { return sceneOf().objectTree(); }
    // The "new_objects" of a changes file's text.
    static QJsonArray newObjects(const std::string& text) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(text))
            .object()
            .value("new_objects")
            .toArray();
    }
    // The last object of that whole name, or -1.
    int32_t objectCalled(const std::string& name) {
        int32_t found = -1;
        for (int32_t i = 0; i < tree().count(); ++i)
            if (!tree().isDeleted(i) && name == tree().objectName(i).c_str()) found = i;
        return found;
    }
    int32_t objectNamed(const char* prefix) {
        const nebx::SceneObjectTree& t = tree();
        for (int32_t i = 0; i < t.count(); ++i)
            if (std::string(t.objectName(i).c_str()).rfind(prefix, 0) == 0 && !t.isGroup(i)) return i;
        return -1;
    }
    // Moves the object along x as a drag does, and marks the move for the changes file; gives
    // the object's new x.
    float moveAlongX(int32_t object, float by) {
        nebx::Transform moved = tree().worldTransform(object);
        moved.offs.x += by;
        TsUtils::Table<int32_t> ids;
        ids.add(object);
        sceneOf().setObjectTransform(&ids, reinterpret_cast<const float*>(&moved));
        app->editing().objectRecords()[object].flags |= nebx::ObjectRecord::kTransformChanged;
        return moved.offs.x;
    }
    nebx::CameraState& camera() { return *sceneOf().activeCameraState(); }
    std::string log() const { return testing::readFile(logPath()); }
    nebx::TamiroCore* tamiroCore() { return app->core()->tamiroCore(); }
    // Whether the scene shows the object (its instance's visibility bits).
    bool shown(int32_t object) {
        const nebx::TLASInstance* i = sceneOf().tlas()->findInstance(tree().objects[object].instanceId);
        return i && (i->instanceMask & 0x7F) != 0;
    }
    // The user's change of a renderer property through one undoable change.
    void changeProperty(nebx::Property& property, const nebx::Variant& value) {
        auto* change = new nebx::CorePropsChangeAction(app->sceneStatesController().recordingStore());
        change->addChange(&property, property.isModified(), property.value(), value);
        change->updateText();
        change->redo();
        app->editing().pushOrMergeUndoAction(change);
    }
    // Where the gizmo's camera sees a world point, in render pixels.
    QPoint pixelOf(const nebx::Transform& t) {
        const nebx::GizmoCamera& c = sceneOf().gizmos()->camera;
        const QSize size = app->renderSettings().renderResolution();
        const double rel[3] = {t.offs.x - c.position[0], t.offs.y - c.position[1], t.offs.z - c.position[2]};
        auto dot = [&](const double* a) { return rel[0] * a[0] + rel[1] * a[1] + rel[2] * a[2]; };
        const double depth = -dot(c.back);
        const double pixel = std::tan(c.fov / 2) / (size.width() / 2.0);
        return QPoint(int(std::lround(size.width() / 2.0 + dot(c.right) / depth / pixel)),
                      int(std::lround(size.height() / 2.0 - dot(c.up) / depth / pixel)));
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), button, buttons, Qt::NoModifier);
        app->cameraController().onViewportMouseEvent(&e);
    }
    // A drag of the move gizmo's X handle from the object over dx pixels, as the viewport's
    // mouse events give it to the application.
    void dragGizmo(int32_t object, int dx) {
        app->appProps()->setCurrentTool(2);
        nebx::CameraParams* p = tamiroCore()->getCameraParams();
        p->cameraEnabled = 0;  // only the gizmo's part
        p->gizmo.mode = 2;
        tamiroCore()->setCameraParams();
        app->editing().selectObjectWithoutUndo(object);
        app->sceneStatesController().updateGizmoTransform();
        for (int i = 0; i < 2; ++i) app->frameLoop().renderFrame();  // the gizmo takes the tool and the view
        app->mainWindow()->viewportWidget()->resize(
            app->renderSettings().renderResolution());  // widget pixels are render pixels
        nebx::GizmoManager& g = *sceneOf().gizmos();
        const QPoint at = pixelOf(tree().worldTransform(object));
        g.handleUnderCursor = 1;
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        ASSERT_EQ(g.activeHandle, 1);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, at + QPoint(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, at + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
        g.handleUnderCursor = 0;
        mouse(QEvent::MouseButtonRelease, at + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
        app->appProps()->setCurrentTool(0);
    }
    std::vector<std::string> stateNames() {
        std::vector<std::string> names;
        for (const auto& s : app->sceneStatesController().manager().states)
            names.push_back(s.name.toStdString());
        return names;
    }
    // The saved text from its changes on (the camera's thumbnail is the image of the moment).
    static std::string changesOf(const std::string& text) { return text.substr(text.find("\"changes\"")); }
    QString q(const std::string& s) const { return QString::fromStdString(s); }

    void TearDown() override {
        AppLoopTest::TearDown();
        if (realPlugins) nebx::setHubPluginFolderForTesting(nullptr);
    }

    std::string dir, scene;
    bool realPlugins = false;
};

// ---- The round trip

TEST_F(SceneChangesTest, CameraOptionTransformAndVisibilityComeBackAfterTheSceneIsClosed) {
    startReal();
    const int32_t cube = objectNamed("cube");
    const int32_t ground = objectNamed("ground");
    ASSERT_GE(cube, 0);
    ASSERT_GE(ground, 0);

    // The view moved and turned, the lens and an option changed, the cube moved, the ground hidden.
    camera().frame[3][0] = 2.5f;
    camera().frame[3][2] = 3.0f;
    camera().rollAngle = 0.25f;
    app->sceneProps()->setCamFov(50.0);
    nebx::Transform moved = tree().worldTransform(cube);
    moved.offs.x += 1.0f;
    moved.offs.z += 0.5f;
    TsUtils::Table<int32_t> cubeIds;
    cubeIds.add(cube);
    sceneOf().setObjectTransform(&cubeIds, reinterpret_cast<const float*>(&moved));
    app->editing().objectRecords()[cube].flags |= nebx::ObjectRecord::kTransformChanged;
    TsUtils::Table<int32_t> groundIds;
    groundIds.add(ground);
    app->onObjectsToggleVisibility(&groundIds, false);
    // And a scene appended beside the cube.
    const std::string appended = std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene";
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 3, 0};
    ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(appended.c_str()), placement, true, false,
                                              nullptr));
    const int32_t objectsWithAppend = tree().count();
    // The option changed after the append, which brings the appended file's environment.
    ASSERT_TRUE(app->core()->setRendererOption("env_intensity", 2.5));

    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string file = dir + "/render_sample.kestrix";
    ASSERT_TRUE(fs::exists(file));
    const std::string text = testing::readFile(file);
    // The sections in the order the save writes them.
    std::vector<size_t> at;
    for (const char* key : {"\"camera\"", "\"options\"", "\"root_filename\"", "\"changes\"", "\"version\""}) {
        at.push_back(text.find(key));
        EXPECT_NE(at.back(), std::string::npos) << key;
    }
    for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << i;

    app->sceneFiles().endScene();
    EXPECT_TRUE(app->sceneProps()->filenameScene().isEmpty());
    EXPECT_EQ(app->editing().objectRecords().count(), 0);
    // Opening the scene again applies the scene-changes file beside it.
    openSample();

    EXPECT_NEAR(camera().frame[3][0], 2.5f, 1e-5);
    EXPECT_NEAR(camera().frame[3][2], 3.0f, 1e-5);
    EXPECT_NEAR(camera().rollAngle, 0.25f, 1e-6);
    EXPECT_NEAR(app->sceneProps()->camFov(), 50.0, 1e-4);
    EXPECT_NEAR(app->core()->rendererOption("env_intensity").toDouble(), 2.5, 1e-6);
    const nebx::Transform back = tree().worldTransform(cube);
    EXPECT_NEAR(back.offs.x, moved.offs.x, 1e-5);
    EXPECT_NEAR(back.offs.z, moved.offs.z, 1e-5);
    const nebx::ObjectRecord* g = app->editing().objectRecords().find(ground);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->flags & nebx::ObjectRecord::kVisible, 0u);
    EXPECT_NE(g->flags & nebx::ObjectRecord::kVisibilityChanged, 0u);
    EXPECT_NE(app->editing().objectRecords().find(cube)->flags & nebx::ObjectRecord::kTransformChanged, 0u);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), appended);
    EXPECT_EQ(tree().count(), objectsWithAppend) << "the appended scene is appended again";
    // Saving again writes the same changes.
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/again.kestrix").c_str()), false,
                                             false, true));
    const std::string again = testing::readFile(dir + "/again.kestrix");
    EXPECT_EQ(again.substr(again.find("\"changes\"")), text.substr(text.find("\"changes\"")));
}

// An appended scene comes in selected, and no entry takes it back: the move made before it,
// which acts on the selection of its moment, is no longer offered (undone, it moved the
// appended scene instead of the cube).
TEST_F(SceneChangesTest, AnAppendEndsTheHistoryOfTheEditsBeforeIt) {
    startReal();
    const int32_t cube = objectNamed("cube");
    ASSERT_GE(cube, 0);
    dragGizmo(cube, 40);
    nebx::UndoStack& stack = app->editing().sceneUndoStack();
    ASSERT_EQ(stack.undoName(), "Move Objects");
    const float movedX = tree().worldTransform(cube).offs.x;

    const int32_t before = tree().count();
    const std::string appended = std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene";
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 3, 0};
    ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(appended.c_str()), placement, true, false,
                                              nullptr));
    int32_t root = -1;
    for (int32_t i = before; i < tree().count() && root < 0; ++i)
        if (tree().objects[i].parent == -1) root = i;
    ASSERT_GE(root, 0);
    const float placedX = tree().worldTransform(root).offs.x;
    EXPECT_EQ(stack.count(), 0);
    EXPECT_TRUE(stack.isModified()) << "the append is a change to save";

    app->editing().onEditUndo();
    EXPECT_NEAR(tree().worldTransform(cube).offs.x, movedX, 1e-4);
    EXPECT_NEAR(tree().worldTransform(root).offs.x, placedX, 1e-4);
}

// Every lens setting of the view comes back with the scene as the user left it, and a second
// save writes the camera as the first did.
TEST_F(SceneChangesTest, EveryLensSettingOfTheViewComesBackAfterTheSceneIsClosed) {
    startReal();
    SceneProps& p = *app->sceneProps();
    struct Row {
        const char* name;
        QVariant value;
    };
    const std::vector<Row> rows = {
        {"camType", 1},
        {"camOrthoWidth", 750.0},
        {"camUseFov", false},
        {"camFov", 62.5},
        {"camFilmGateMM", 24.0},
        {"camFocalLengthMM", 85.0},
        {"camZoomFactor", 1.5},
        {"camVertTiltCorrection", true},
        {"camVertTilt", 0.25},
        {"camHorTilt", -0.125},
        {"camVertShift", 0.5},
        {"camHorShift", -0.25},
        {"camDof", true},
        {"camApertureSizeOverride", true},
        {"camApertureSizeMM", 22.5},
        {"camFocusDistance", 3.5},
        {"camFNumber", 2.5},
        {"camISO", 800.0},
        {"camShutterSpeed", 60.0},
        {"camExposureMode", 1},
        {"camExposureValue", 11.5},
        {"camWhiteBalance", QColor(255, 204, 153)},
        {"camDofCenterBias", 0.5},
        {"camDofAniso", 0.25},
        {"camDofPolygonal", true},
        {"camDofNumSides", 7},
        {"camDofRotation", 15.0},
        {"camClipEnabled", true},
        {"camClipNear", 0.5},
        {"camClipFar", 250.0},
    };
    for (const Row& r : rows) {
        ASSERT_NE(p.property(r.name), r.value) << r.name << " is a change";
        ASSERT_TRUE(p.setProperty(r.name, r.value)) << r.name;
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string file = dir + "/render_sample.kestrix";
    const std::string first = testing::readFile(file);

    app->sceneFiles().endScene();
    // The settings as the program has them when it starts afresh: the file brings them all.
    const SceneProps fresh;
    for (const Row& r : rows) ASSERT_TRUE(p.setProperty(r.name, fresh.property(r.name))) << r.name;
    openSample();
    for (const Row& r : rows) {
        const QVariant back = p.property(r.name);
        if (r.value.type() == QVariant::Double)
            EXPECT_NEAR(back.toDouble(), r.value.toDouble(), 1e-5) << r.name;
        else
            EXPECT_EQ(back, r.value) << r.name;
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/again.kestrix").c_str()), false,
                                             false, true));
    const std::string again = testing::readFile(dir + "/again.kestrix");
    // The camera up to its thumbnail, an image of the moment.
    const auto camera = [](const std::string& text) {
        return text.substr(0, std::min(text.find("\"thumbnail\""), text.find("\"options\"")));
    };
    EXPECT_EQ(camera(again), camera(first));
}

// The lens lengths the user typed come back exactly after each save and reopen, in the view and
// in a saved camera: turned into scene units and back in single precision, a film gate of 36 mm
// came back as 36.0000038, then 36.0000076.
TEST_F(SceneChangesTest, TypedLensLengthsComeBackExactlyAfterEverySaveAndReopen) {
    startReal();
    SceneProps& p = *app->sceneProps();
    ASSERT_EQ(p.renderMetersScale(), 1.0);
    p.setCamUseFov(false);
    p.setCamApertureSizeOverride(true);
    const struct {
        const char* name;
        double typed;
        float nebx::CameraParams::*saved;
    } rows[] = {
        {"camFilmGateMM", 36.0, &nebx::CameraParams::filmGateMm},
        {"camFocalLengthMM", 40.0, &nebx::CameraParams::focalLengthMm},
        {"camApertureSizeMM", 10.0, &nebx::CameraParams::apertureMm},
    };
    for (const auto& r : rows) ASSERT_TRUE(p.setProperty(r.name, r.typed)) << r.name;
    ASSERT_TRUE(app->editing().createCameraConfig("Typed", -1, false));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        app->sceneFiles().endScene();
        openSample();
        // The camera's values shown anew, as the end of every camera change shows them.
        app->cameraController().syncCameraProperties(false);
        const nebx::CameraConfig* saved = app->editing().findCameraConfig("Typed");
        ASSERT_TRUE(saved);
        for (const auto& r : rows) {
            const double shown = p.property(r.name).toDouble();
            const float kept = saved->params.*r.saved;
            EXPECT_EQ(shown, r.typed) << r.name << " " << QString::number(shown, 'g', 10).toStdString();
            EXPECT_EQ(kept, float(r.typed))
                << r.name << " of the saved camera " << QString::number(kept, 'g', 10).toStdString();
        }
    }
}

// A far clip of no far plane comes back as none, as the camera panel shows it: the file's single
// precision read a saved 1e12 back a float step below, a far plane just short of it that the
// next save wrote again, and a longer one came back longer than the panel shows.
TEST_F(SceneChangesTest, AFarClipOfNoFarPlaneComesBackAsNone) {
    startReal();
    SceneProps& p = *app->sceneProps();
    p.setCamClipEnabled(true);
    p.setCamClipNear(0.5);
    const struct {
        double typed, shown;
        float inCamera;
    } rows[] = {{1e12, 1e12, nebx::kNoFarClip}, {5e12, 1e12, nebx::kNoFarClip}, {250.0, 250.0, 250.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        p.setCamClipFar(r.typed);
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        app->sceneFiles().endScene();
        p.setCamClipFar(10.0);
        openSample();
        EXPECT_TRUE(p.camClipEnabled());
        EXPECT_EQ(p.camClipFar(), r.shown) << QString::number(p.camClipFar(), 'g', 12).toStdString();
        EXPECT_EQ(camera().clipFar, r.inCamera);
    }
}

// The timeline's frame rate, items and time come back in a session that starts at another
// rate, and a second save writes the timeline as the first did.
TEST_F(SceneChangesTest, TheTimelineComesBackAtItsOwnFrameRate) {
    startReal();
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    const double freshRate = timeline.tracks.fps();
    ASSERT_NE(freshRate, 25.0);
    for (const auto& [name, seconds] : {std::pair<const char*, double>{"Door", 2.0}, {"Back", 3.0}}) {
        nebx::CameraConfig* camera = app->editing().createCameraConfig(name, -1, false);
        ASSERT_TRUE(camera) << name;
        nebx::CameraAnimation* item = app->sceneFiles().sceneChangesApp().createCameraAnimation(camera);
        ASSERT_TRUE(item) << name;
        item->setRange(0, seconds);
        timeline.cameraTrack.insertAnimation(item);
    }
    timeline.tracks.setFps(25.0, false);
    timeline.tracks.setTime(1.25);
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string first = testing::readFile(dir + "/render_sample.kestrix");
    EXPECT_NE(first.find("\"animation_fps\": 25.0"), std::string::npos);

    app->sceneFiles().endScene();
    timeline.tracks.setFps(freshRate, false);  // as the program starts
    openSample();
    EXPECT_DOUBLE_EQ(timeline.tracks.fps(), 25.0);
    EXPECT_DOUBLE_EQ(timeline.tracks.duration(), 5.0);
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 1.25);
    ASSERT_EQ(timeline.cameraTrack.animations().size(), 2u);
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/again.kestrix").c_str()), false,
                                             false, true));
    const auto animation = [](const std::string& text) {
        const size_t from = text.find("\"animation_playback_resolution\"");
        return from == std::string::npos ? std::string()
                                         : text.substr(from, text.find("\"scene_states\"") - from);
    };
    EXPECT_FALSE(animation(first).empty());
    EXPECT_EQ(animation(testing::readFile(dir + "/again.kestrix")), animation(first));
}

// Two appended files are replayed as one batch: the core finishes its loading once after the
// last, and the view shows both again as it did before the scene was closed.
TEST_F(SceneChangesTest, TwoAppendedFilesComeBackAsOneBatch) {
    startReal();
    app->onResolutionChange(160, 90, false, 0, 0, nullptr);
    const auto image = [&] {
        tamiroCore()->resetAccumulation(true, false);
        for (int i = 0; i < 8; ++i) app->frameLoop().renderFrame();
        return testing::finalImage(*app);
    };
    const auto difference = testing::meanChannelDifference;
    const QImage alone = image();
    // Two cubes in front of the sample's, one to each side.
    const std::string appended = std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene";
    for (const float x : {-1.5f, 1.5f}) {
        const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, -2.5f, 0};
        ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(appended.c_str()), placement, true,
                                                  false, nullptr));
    }
    const int32_t objects = tree().count();
    const QImage before = image();
    ASSERT_GT(difference(before, alone), 10.0) << "the appended cubes are in view";
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    app->sceneFiles().endScene();

    openSample();
    ASSERT_EQ(app->sceneFiles().importList.size(), 2u);
    EXPECT_EQ(tree().count(), objects);
    // The top-level structure is built once for the two replayed files, after the last.
    const std::string text = log();
    const size_t replay = text.find("Replaying scene import");
    ASSERT_NE(replay, std::string::npos);
    int builds = 0;
    for (size_t at = text.find("TLAS build took", replay); at != std::string::npos;
         at = text.find("TLAS build took", at + 1))
        ++builds;
    EXPECT_EQ(builds, 1);
    app->onResolutionChange(160, 90, false, 0, 0, nullptr);
    const QImage after = image();
    if (const char* keep = ::getenv("KESTRIX_BATCH_IMAGES")) {
        alone.save(QString(keep) + "/alone.png");
        before.save(QString(keep) + "/before.png");
        after.save(QString(keep) + "/after.png");
    }
    EXPECT_LT(difference(after, before), 5.0) << "both cubes are back in the view";
}

// The saved camera carries a small picture of the view: the red cube on the pale sky.
TEST_F(SceneChangesTest, TheSavedCameraCarriesAThumbnailOfTheView) {
    startReal();
    app->onResolutionChange(160, 90, false, 0, 0, nullptr);
    ASSERT_GT(app->renderSettings().renderResolution().width(), 0);  // under the resolution filter
    for (int i = 0; i < 8; ++i) app->frameLoop().renderFrame();
    const std::string file = dir + "/thumb.kestrix";
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(file.c_str()), false, false, true));
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(testing::readFile(file)));
    const QByteArray png =
        QByteArray::fromBase64(doc.object()["camera"].toObject()["thumbnail"].toString().toLatin1());
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(png, "PNG"));
    if (const char* keep = ::getenv("KESTRIX_KEEP_THUMBNAIL")) thumbnail.save(keep);
    EXPECT_EQ(thumbnail.size(), QSize(144, 81));
    const QColor centre = thumbnail.pixelColor(72, 40), corner = thumbnail.pixelColor(4, 4);
    EXPECT_GT(centre.red(), 2 * centre.blue()) << "the red cube in the middle";
    EXPECT_GT(corner.blue(), 150) << "the sky above it";
    EXPECT_GE(corner.blue(), corner.red());
}

// ---- Saving against a recording writer

TEST_F(SceneChangesTest, SavesWriteTheirSectionsInOrderAndOnlyWhatTheyAreFor) {
    startReal();
    std::vector<std::string> calls;
    int writers = 0;
    app->sceneFiles().setConfigSaveFactory([&](nebx::TamiroCore*) {
        ++writers;
        return std::make_unique<RecordingConfigSave>(calls);
    });
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    // The scene beside the file is named from there.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "camera", "options", "root render_sample.tsscene", "cameras", "groups", "imports 0",
                         "new objects", "scene graph", "transforms 0", "visibility 0", "lights", "materials",
                         "deleted", "animation", "scene states", "save render_sample.kestrix"}));
    calls.clear();
    ASSERT_TRUE(
        app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/d.kestrix").c_str()), true, false, false));
    EXPECT_EQ(calls, (std::vector<std::string>{"camera without dof", "options", "save d.kestrix"}));
    calls.clear();
    ASSERT_TRUE(
        app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/n.kestrix").c_str()), false, false, false));
    EXPECT_EQ(calls.front(), "options") << "no camera without the flag";

    // Statistics only: the event, and no writer.
    calls.clear();
    writers = 0;
    app->telemetry().optIn = true;
    {
        kestrix::testing::SentRecords sent(app->telemetry());
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, true, false));
        EXPECT_EQ(writers, 0);
        ASSERT_EQ(sent.sceneSaves.size(), 1u);
        EXPECT_TRUE(sent.sceneSaves[0].no_save());
        EXPECT_EQ(sent.sceneSaves[0].changed_lights(), 0u) << "a close writes no lights";
    }

    // No path and no scene name: nothing.
    app->sceneProps()->setFilenameScene(QString());
    EXPECT_FALSE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    EXPECT_EQ(writers, 0);
}

TEST_F(SceneChangesTest, AFailedWriteIsLoggedAndFalse) {
    startReal();
    fs::create_directories(dir + "/folder.kestrix");
    EXPECT_FALSE(app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/folder.kestrix").c_str()), false,
                                              false, true));
    EXPECT_NE(log().find("[ERR] Error writing " + dir + "/folder.kestrix: "), std::string::npos);
}

// A save that the file system refuses keeps the file as it was, and its box names the file and
// the system's reason: a folder that is a file, a full disk, a read-only one.
TEST_F(SceneChangesTest, AFailedSaveNamesTheFileAndTheSystemsReasonAndKeepsTheFile) {
    startReal();
    testing::writeFile(dir + "/plain", "a file, not a folder");
    recordedBoxes().clear();
    EXPECT_FALSE(app->sceneFiles().onFileSaveConfigAs(q(dir + "/plain/a.kestrix")));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].text.toStdString(),
              "Couldn't save to\n" + dir + "/plain/a.kestrix\n\nNot a directory");

    const testing::FullDisk disk(home.root(), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string moved = disk.path() + "/render_sample.tsscene";
    fs::copy_file(scene, moved);
    ASSERT_TRUE(app->sceneFiles().openSceneFile(q(moved)));
    ASSERT_TRUE(app->sceneFiles().onFileSaveConfig());
    const std::string changes = disk.path() + "/render_sample.kestrix";
    const std::string before = testing::readFile(changes);
    ASSERT_FALSE(before.empty());
    {
        std::ofstream fill(disk.path() + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    const struct {
        const char* name;
        bool readOnly;
        const char* reason;
    } cases[] = {{"full disk", false, "No space left on device"},
                 {"read-only", true, "Read-only file system"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly)
            ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        ASSERT_TRUE(app->core()->setRendererOption("env_intensity", 2.5));
        recordedBoxes().clear();
        EXPECT_FALSE(app->sceneFiles().onFileSaveConfig());
        ASSERT_EQ(recordedBoxes().size(), 1u);
        EXPECT_EQ(recordedBoxes()[0].text.toStdString(), "Couldn't save " + changes + "\n\n" + c.reason);
        EXPECT_EQ(testing::readFile(changes), before);
        EXPECT_EQ(kxos::folderEntries(disk.path()),
                  (std::set<std::string>{"fill", "render_sample.kestrix", "render_sample.tsscene"}));
    }
}

// ---- The root file

TEST_F(SceneChangesTest, TheRootFileIsFoundAsWrittenBesideTheFileOrRefused) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    fs::create_directories(dir + "/sub");
    testing::writeFile(dir + "/sub/scene.tsscene", "");
    auto changes = [&](const std::string& name, const std::string& root) {
        const std::string path = dir + "/" + name;
        testing::writeFile(path, "{\"root_filename\": \"" + root + "\", \"version\": 9}");
        return q(path);
    };
    struct Case {
        const char* name;
        std::string root;
        bool loads;
        std::string loaded;  // the journal's load entry
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"as written", dir + "/sub/scene.tsscene", true, "load scene " + dir + "/sub/scene.tsscene 0",
         nullptr},
        {"relative", "sub/scene.tsscene", true, "load scene " + dir + "/sub/scene.tsscene 0", nullptr},
        {"moved", "C:/old/SCENE.tsscene", false, "", nullptr},
        {"missing", dir + "/gone.tsscene", false, "", nullptr},
        {"png", dir + "/sub/scene.png", false, "", nullptr},
    };
    for (const Case& c : cases) {
        machine.journal.clear();
        recordedBoxes().clear();
        const bool ok =
            app->sceneFiles().loadConfig(changes(std::string(c.name) + ".kestrix", c.root), true, true);
        EXPECT_EQ(ok, c.loads) << c.name;
        if (c.loads) {
            EXPECT_TRUE(journalHas(c.loaded)) << c.name;
        }
    }
    EXPECT_EQ(log().find("Original root path not found"), std::string::npos) << "no local copy yet";

    // A relative name is taken beside the file, even when the current folder holds a scene of
    // that name too.
    fs::create_directories(dir + "/cwd/sub");
    testing::writeFile(dir + "/cwd/sub/scene.tsscene", "");
    const fs::path startFolder = fs::current_path();
    fs::current_path(dir + "/cwd");
    machine.journal.clear();
    const bool besideLoaded =
        app->sceneFiles().loadConfig(changes("relative.kestrix", "sub/scene.tsscene"), true, true);
    fs::current_path(startFolder);
    EXPECT_TRUE(besideLoaded);
    EXPECT_TRUE(journalHas("load scene " + dir + "/sub/scene.tsscene 0"));

    // A Windows path of a moved scene finds the file of that name in the file's own folder.
    const std::string local = dir + "/scene.tsscene";
    testing::writeFile(local, "");
    machine.journal.clear();
    EXPECT_TRUE(
        app->sceneFiles().loadConfig(changes("moved.kestrix", "C:\\\\old\\\\scene.tsscene"), true, true));
    EXPECT_TRUE(journalHas("load scene " + local + " 0"));
    EXPECT_NE(
        log().find("[Wrn] Original root path not found, but filename exists locally. Using local file " +
                   local),
        std::string::npos);

    // Letter case aside, one file of that name is taken; two are not told apart.
    machine.journal.clear();
    EXPECT_TRUE(app->sceneFiles().loadConfig(changes("upper.kestrix", "C:/old/SCENE.TSSCENE"), true, true));
    EXPECT_TRUE(journalHas("load scene " + local + " 0"));
    testing::writeFile(dir + "/Scene.tsscene", "");
    EXPECT_FALSE(app->sceneFiles().loadConfig(changes("upper.kestrix", "C:/old/SCENE.TSSCENE"), true, true));

    recordedBoxes().clear();
    EXPECT_FALSE(
        app->sceneFiles().loadConfig(changes("missing.kestrix", "/nowhere/gone.tsscene"), true, true));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error loading .kestrix file");
    EXPECT_EQ(recordedBoxes()[0].text,
              "The root file specified by missing.kestrix is missing:\n\n\"/nowhere/gone.tsscene\"");
    EXPECT_NE(log().find("[ERR] Error: failed to find root file. Aborting."), std::string::npos);

    // A file that cannot be read says so when it is opened; read on its own beside its scene, or
    // as the defaults, it is only logged (the scene's opening tells of its own).
    const struct {
        const char* name;
        const char* text;  // null: no file
        const char* reason;
    } unreadable[] = {
        {"cut.kestrix", "{\"root_filename\": ", "Failed to parse JSON file "},
        {"empty.kestrix", "", "Failed to parse JSON file "},
        {"absent.kestrix", nullptr, "Failed to open file "},
    };
    for (const auto& u : unreadable) {
        const std::string path = dir + "/" + u.name;
        if (u.text) testing::writeFile(path, u.text);
        recordedBoxes().clear();
        EXPECT_FALSE(app->sceneFiles().loadConfig(q(path), true, true)) << u.name;
        ASSERT_EQ(recordedBoxes().size(), 1u) << u.name;
        EXPECT_EQ(recordedBoxes()[0].title, "Error loading .kestrix file");
        EXPECT_TRUE(
            recordedBoxes()[0].text.startsWith(QString(u.name) + " could not be read:\n\n" + u.reason))
            << recordedBoxes()[0].text.toStdString();
        EXPECT_TRUE(recordedBoxes()[0].text.contains(q(path))) << recordedBoxes()[0].text.toStdString();
        recordedBoxes().clear();
        EXPECT_FALSE(app->sceneFiles().loadConfig(q(path), false, true)) << u.name;
        EXPECT_FALSE(app->sceneFiles().loadConfig(q(path), false, false)) << u.name;
        EXPECT_TRUE(recordedBoxes().empty()) << u.name;
    }

    recordedBoxes().clear();
    EXPECT_FALSE(app->sceneFiles().loadConfig(changes("png.kestrix", dir + "/sub/scene.png"), true, true));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error loading scene");
    EXPECT_EQ(recordedBoxes()[0].text,
              "Kestrix file refers to a main scene file that is not a tsscene.\nLoading aborted.");
    EXPECT_NE(log().find("[ERR] Error: the root file of " + dir + "/png.kestrix is not a scene file: " + dir +
                         "/sub/scene.png"),
              std::string::npos);

    // A job prints the reason too, where it printed nothing but its failure.
    consoleMode = true;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(app->sceneFiles().loadConfig(changes("png.kestrix", dir + "/sub/scene.png"), true, true));
    consoleMode = false;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Kestrix file refers to a main scene file that is not a tsscene.\nLoading aborted.\n");
}

TEST_F(SceneChangesTest, ConsoleModeReportsAMissingRootOnStandardOutput) {
    start();
    consoleMode = true;
    testing::writeFile(dir + "/c.kestrix", "{\"root_filename\": \"/nowhere/gone.tsscene\", \"version\": 99}");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(dir + "/c.kestrix"), true, true));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "The root file specified by c.kestrix is missing:\n\n\"/nowhere/gone.tsscene\"\n");
    // Nothing of the load is asked or shown in console mode, not even the newer version.
    for (const auto& b : recordedBoxes())
        EXPECT_TRUE(b.title.startsWith("NVIDIA AI denoiser")) << b.title.toStdString();
}

// A scene opened by a relative name, as a command line names it, is saved as the file that name
// found: the saved file opens it again from any other folder.
TEST_F(SceneChangesTest, ASceneOpenedByARelativeNameIsSavedAsTheFileItNamed) {
    startReal();
    app->sceneFiles().endScene();
    const fs::path startFolder = fs::current_path();
    fs::current_path(fs::path(dir).parent_path());
    const bool opened = app->sceneFiles().openSceneFile(QStringLiteral("work/render_sample.tsscene"));
    const bool saved = opened && app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true);
    fs::current_path(startFolder);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(saved);
    const std::string changes = dir + "/render_sample.kestrix";
    const QJsonObject file =
        QJsonDocument::fromJson(QByteArray::fromStdString(testing::readFile(changes))).object();
    // Named from the changes file's folder, where it lies.
    const std::string root = file.value("root_filename").toString().toStdString();
    EXPECT_EQ(root, "render_sample.tsscene");
    EXPECT_EQ(fs::canonical(fs::path(dir) / root), fs::canonical(scene));

    app->sceneFiles().endScene();
    recordedBoxes().clear();
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(changes), true, true));
    EXPECT_TRUE(recordedBoxes().empty()) << recordedBoxes()[0].text.toStdString();
    EXPECT_GE(objectNamed("cube"), 0);
}

// A scene in its changes file's folder, or below it, is named from there: the folder copied
// elsewhere opens the copy's own scene, not the one the file was saved beside. A scene outside
// the folder keeps its whole path.
TEST_F(SceneChangesTest, AChangesFileNamesASceneInItsFolderFromThereSoThatACopiedFolderOpensItsOwn) {
    const std::string project = dir + "/projet été #1 %d", copy = dir + "/copie 日本 'q'";
    fs::create_directories(project + "/sub");
    fs::copy_file(scene, project + "/sub/scène ü.tsscene");
    scene = project + "/sub/scène ü.tsscene";
    startReal();
    auto rootOf = [](const std::string& path) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(testing::readFile(path)))
            .object()
            .value("root_filename")
            .toString()
            .toStdString();
    };
    const std::string changes = project + "/vue 日本 #2.kestrix";
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(changes.c_str()), false, false, true));
    EXPECT_EQ(rootOf(changes), "sub/scène ü.tsscene");
    fs::create_directories(dir + "/elsewhere");
    const std::string outside = dir + "/elsewhere/vue.kestrix";
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(outside.c_str()), false, false, true));
    EXPECT_EQ(fs::path(rootOf(outside)), fs::path(scene));

    fs::copy(project, copy, fs::copy_options::recursive);
    app->sceneFiles().endScene();
    ASSERT_TRUE(app->sceneFiles().loadConfig(q(copy + "/vue 日本 #2.kestrix"), true, true));
    EXPECT_EQ(fs::canonical(app->sceneProps()->filenameMainTsScene().toStdString()),
              fs::canonical(copy + "/sub/scène ü.tsscene"));
    EXPECT_GE(objectNamed("cube"), 0);
}

// ---- Questions and the camera

TEST_F(SceneChangesTest, ANewerFileIsAskedAboutOnlyWhenItOpensOrBringsCameras) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    const std::string newer = dir + "/newer.kestrix";
    testing::writeFile(newer, "{\"version\": 99}");
    scriptedAnswers() = {kButtonNo};
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(newer), false, true));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Load config or abort");
    EXPECT_EQ(recordedBoxes()[0].buttons, kButtonYes | kButtonNo);
    scriptedAnswers() = {kButtonYes};
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(newer), false, true));
    EXPECT_EQ(recordedBoxes().size(), 2u);
    const std::string unasked =
        "[Wrn] Warning: " + newer + " was saved by a newer version of Kestrix; it may be read incorrectly.";
    EXPECT_EQ(log().find(unasked), std::string::npos) << "the question told of it";
    // Applying without cameras (the defaults file's form) asks nothing, and a job asks nothing:
    // the log names the file instead.
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(newer), false, false));
    EXPECT_EQ(recordedBoxes().size(), 2u);
    EXPECT_NE(log().find(unasked), std::string::npos) << log();
    EXPECT_EQ(app->sceneFiles().configLoadDepth, 0);
}

TEST_F(SceneChangesTest, AFileWithoutARootAsksWhetherToOpenItAsANewScene) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    const std::string bare = dir + "/bare.kestrix";
    testing::writeFile(bare, "{\"version\": 9}");
    scriptedAnswers() = {kButtonCancel};
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(bare), true, true));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Load as new scene?");
    EXPECT_EQ(recordedBoxes()[0].buttons, kButtonYes | kButtonNo | kButtonCancel);

    app->sceneProps()->setFilenameScene("/x/old.tsscene");
    scriptedAnswers() = {kButtonNo};
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(bare), true, true));
    EXPECT_EQ(app->sceneProps()->filenameScene(), "/x/old.tsscene") << "applied to the open scene";

    machine.journal.clear();
    scriptedAnswers() = {kButtonYes};
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(bare), true, true));
    EXPECT_EQ(app->sceneProps()->filenameScene(), q(bare));
    EXPECT_TRUE(journalHas("load scene  0")) << "an empty scene in place of the old one";

    // Keeping an unsaved scene at the question that follows cancels the whole open.
    struct UnsavedEdit final : nebx::Action {
        int redo() override { return 0; }
    };
    app->sceneProps()->setFilenameScene("/x/old.tsscene");
    app->editing().pushUndoAction(new UnsavedEdit);
    machine.journal.clear();
    recordedBoxes().clear();
    scriptedAnswers() = {kButtonYes, kButtonNo};
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(bare), true, true));
    ASSERT_EQ(recordedBoxes().size(), 2u);
    EXPECT_EQ(recordedBoxes()[1].title, "Open new scene and lose changes?");
    EXPECT_FALSE(journalHas("load scene  0"));
    EXPECT_EQ(app->sceneProps()->filenameScene(), "/x/old.tsscene") << "a later save writes where it did";
    EXPECT_TRUE(app->editing().sceneUndoStack().isModified());
}

// A file without a root beside a scene of its name, as the bundled samples' changes files are,
// opens that scene with itself applied, asking nothing: asked whether to start an empty scene,
// the user got the changes on nothing (an empty sky for the scatter sample).
TEST_F(SceneChangesTest, AFileWithoutARootOpensTheSceneOfItsNameBesideIt) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    testing::writeFile(dir + "/pair.tsscene", "");
    testing::writeFile(dir + "/pair.kestrix", "{\"version\": 9}");
    // Another scene's name is no pairing: the question stays.
    testing::writeFile(dir + "/other.tsscene", "");
    testing::writeFile(dir + "/lone.kestrix", "{\"version\": 9}");
    machine.journal.clear();
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(dir + "/pair.kestrix"), true, true));
    EXPECT_TRUE(recordedBoxes().empty()) << recordedBoxes()[0].title.toStdString();
    EXPECT_TRUE(journalHas("load scene " + dir + "/pair.tsscene 0"));
    EXPECT_EQ(app->sceneProps()->filenameMainTsScene(), q(dir + "/pair.tsscene"));
    EXPECT_EQ(app->sceneProps()->filenameScene(), q(dir + "/pair.kestrix"));

    scriptedAnswers() = {kButtonCancel};
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(dir + "/lone.kestrix"), true, true));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Load as new scene?");
}

// Such a file chose no looping: the scene of its name loops as it does opened directly, by the
// application's setting, in the load and in what the next save writes as the file's choice.
TEST_F(SceneChangesTest, AFileWithoutARootLoopsTheSceneOfItsNameAsADirectOpenDoes) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    testing::writeFile(dir + "/pair.tsscene", "");
    testing::writeFile(dir + "/pair.kestrix", "{\"version\": 9}");
    for (const bool setting : {true, false}) {
        app->appProps()->setImportWithLoopedAnimation(setting);
        machine.loadLoops.clear();
        ASSERT_TRUE(app->sceneFiles().openSceneFile(q(dir + "/pair.tsscene"))) << setting;
        const std::vector<bool> direct = machine.loadLoops;
        EXPECT_EQ(direct, std::vector<bool>{setting});
        EXPECT_EQ(app->sceneProps()->mainSceneLoopAnimation(), setting);

        machine.loadLoops.clear();
        ASSERT_TRUE(app->sceneFiles().loadConfig(q(dir + "/pair.kestrix"), true, true)) << setting;
        EXPECT_EQ(machine.loadLoops, direct) << setting;
        EXPECT_EQ(app->sceneProps()->mainSceneLoopAnimation(), setting);
    }
    EXPECT_TRUE(recordedBoxes().empty()) << recordedBoxes()[0].title.toStdString();
}

// Opened alone, the file is the new scene's: a colour table it names by a relative path is read
// from beside it, not looked for beside the scene open before, and one that is not there is
// still reported.
TEST_F(SceneChangesTest, AFileOpenedAsANewSceneFindsItsColourTableBesideIt) {
    startReal();
    // Outside the open scene's folder, whose tree the resolver would search by file name.
    const std::string looks = home.path("tmp") + "/looks";
    fs::create_directories(looks + "/LUT");
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/LUT/warm_film.cube", looks + "/LUT/warm_film.cube");
    const struct {
        const char* lut;
        const char* error;  // the option's error text
    } cases[] = {{"LUT/warm_film.cube", ""},
                 {"LUT/gone.cube",
                  "The colour look-up table LUT/gone.cube could not be read (there is no such file)"}};
    for (const auto& c : cases) {
        const std::string file = looks + "/" + fs::path(c.lut).stem().string() + ".kestrix";
        testing::writeFile(file, std::string("{\"version\": 9, \"post_process\": {\"apply_lut\": 1, "
                                             "\"lut_colorspace\": 1, \"lut_path\": \"") +
                                     c.lut + "\"}}");
        const size_t logged = log().size();
        scriptedAnswers() = {kButtonYes};
        ASSERT_TRUE(app->sceneFiles().loadConfig(q(file), true, true)) << c.lut;
        EXPECT_EQ(app->sceneProps()->filenameScene(), q(file)) << c.lut;
        EXPECT_EQ(app->core()->postOption("lut_path").toString().toStdString(), c.lut);
        EXPECT_EQ(app->core()->postOption("lut_path_error").toString().toStdString(), c.error) << c.lut;
        const bool warned = log().find("could not be read", logged) != std::string::npos;
        EXPECT_EQ(warned, *c.error != 0) << c.lut << "\n" << log().substr(logged);
    }
}

// Opened alone, then saved into another folder: the file written there names the colour table
// that the first found beside itself, so that it is read again when the copy is opened alone.
TEST_F(SceneChangesTest, AFileOpenedAsANewSceneAndSavedElsewhereStillFindsItsColourTable) {
    startReal();
    const std::string looks = home.path("tmp") + "/looks", elsewhere = home.path("tmp") + "/elsewhere";
    fs::create_directories(looks + "/LUT");
    fs::create_directories(elsewhere);
    const std::string table = looks + "/LUT/warm_film.cube";
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/LUT/warm_film.cube", table);
    testing::writeFile(looks + "/warm.kestrix",
                       "{\"version\": 9, \"post_process\": {\"apply_lut\": 1, "
                       "\"lut_colorspace\": 1, \"lut_path\": \"LUT/warm_film.cube\"}}");
    scriptedAnswers() = {kButtonYes};
    ASSERT_TRUE(app->sceneFiles().loadConfig(q(looks + "/warm.kestrix"), true, true));
    ASSERT_EQ(app->core()->postOption("lut_path_error").toString().toStdString(), "");

    const std::string copy = elsewhere + "/copy.kestrix";
    ASSERT_TRUE(app->sceneFiles().onFileSaveConfigAs(q(copy)));
    const QJsonObject saved =
        QJsonDocument::fromJson(QByteArray::fromStdString(testing::readFile(copy))).object();
    EXPECT_EQ(saved["post_process"].toObject()["lut_path"].toString().toStdString(), table);
    app->sceneFiles().endScene();

    scriptedAnswers() = {kButtonYes};
    ASSERT_TRUE(app->sceneFiles().loadConfig(q(copy), true, true));
    EXPECT_EQ(app->sceneProps()->filenameScene(), q(copy));
    EXPECT_EQ(app->core()->postOption("lut_path").toString().toStdString(), table);
    EXPECT_EQ(app->core()->postOption("lut_path_error").toString().toStdString(), "");
}

TEST_F(SceneChangesTest, TheRollIsWrittenEvenWhenTheFileCannotBeRead) {
    startReal();
    camera().rollAngle = 0.5f;
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(dir + "/absent.kestrix"), false, true));
    EXPECT_EQ(camera().rollAngle, 0.0f);
    EXPECT_NE(log().find("[ERR] Error loading Kestrix file " + dir + "/absent.kestrix: "), std::string::npos);

    // Text that is no JSON applies nothing: the view stays, the roll is written.
    const float x = camera().frame[3][0] = 4.0f;
    camera().rollAngle = 0.5f;
    testing::writeFile(dir + "/bad.kestrix", "{\"camera\": {\"transform\": [1, 0, 0, 0");
    EXPECT_FALSE(app->sceneFiles().loadConfig(q(dir + "/bad.kestrix"), false, true));
    EXPECT_EQ(camera().frame[3][0], x);
    EXPECT_EQ(camera().rollAngle, 0.0f);

    // Test mode: the test's samples and the scene marked as a test scene.
    testing::writeFile(dir + "/t.kestrix", "{\"version\": 9}");
    app->appProps()->setFeatureTestMode(true);
    app->appProps()->setNumTestAASamples(7);
    EXPECT_TRUE(app->sceneFiles().loadConfig(q(dir + "/t.kestrix"), false, false));
    EXPECT_EQ(app->appProps()->snapshotSamples(), 7);
    EXPECT_TRUE(app->sceneProps()->isTestScene());
}

// The scene opens without the changes of a file beside it that cannot be read: the user is told
// which, why, and that the file is kept; one that reads says nothing.
TEST_F(SceneChangesTest, ASceneWhoseChangesFileCannotBeReadOpensAndSaysSo) {
    const std::string sibling = dir + "/render_sample.kestrix";
    testing::writeFile(sibling, "{\"camera\": {\"transform\": [1, 0, 0, 0");
    startReal();
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error loading .kestrix file");
    EXPECT_TRUE(recordedBoxes()[0].text.startsWith(
        "render_sample.kestrix could not be read, so the scene opens without its changes:\n\nFailed to "
        "parse JSON file " +
        q(sibling)))
        << recordedBoxes()[0].text.toStdString();
    EXPECT_TRUE(recordedBoxes()[0].text.endsWith(
        "\n\nThe file stays as it is; saving the scene keeps a copy of it first."))
        << recordedBoxes()[0].text.toStdString();
    EXPECT_TRUE(app->sceneFiles().onFileSaveConfig());
    EXPECT_EQ(testing::readFile(sibling + ".unreadable"), "{\"camera\": {\"transform\": [1, 0, 0, 0");

    // The file the save wrote reads: the next opening is quiet.
    recordedBoxes().clear();
    app->sceneFiles().endScene();
    openSample();
    EXPECT_TRUE(recordedBoxes().empty());
}

// ---- The replay's imports and the defaults file

TEST_F(SceneChangesTest, ImportsAreFoundBesideTheFileOrTheSceneAndFailuresReportedOnce) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    fs::create_directories(dir + "/changes");
    fs::create_directories(dir + "/main");
    testing::writeFile(dir + "/changes/near.tsscene", "");
    testing::writeFile(dir + "/main/far.tsscene", "");
    app->sceneProps()->setFilenameMainTsScene(q(dir + "/main/scene.tsscene"));
    testing::writeFile(dir + "/changes/c.kestrix", "{\"version\": 9}");
    auto record = [](const char* name, bool astrel) {
        nebx::AppendedFileRecord r;
        r.fileName = name;
        r.astrel = astrel;
        return r;
    };
    // Packages fail with the offline client; the scene appends fail with the fake's default.
    app->sceneFiles().importList = {record("C:/gone/near.tsscene", false), record("/gone/far.tsscene", false),
                                    record("abc:3", true), record("def:1", true),
                                    record("/gone/none.tsscene", false)};
    machine.journal.clear();
    recordedBoxes().clear();
    nebx::ConfigLoadImpl first(nullptr);
    ASSERT_TRUE(first.load((dir + "/changes/c.kestrix").c_str()).isOk());
    app->sceneFiles().replaySceneChanges(first, q(dir + "/elsewhere/c.kestrix"));
    ASSERT_EQ(recordedBoxes().size(), 2u);
    EXPECT_EQ(recordedBoxes()[0].title, "Morvek Astrel Error");
    EXPECT_EQ(recordedBoxes()[0].text,
              "The scene references Astrel assets, but the Astrel service is offline.\n"
              "These assets will not work. Restart the service and reload.");
    recordedBoxes().erase(recordedBoxes().begin());
    EXPECT_EQ(entries("append"),
              (std::vector<std::string>{"append C:/gone/near.tsscene", "append " + dir + "/main/far.tsscene",
                                        "append /gone/none.tsscene"}));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Import Errors");
    EXPECT_EQ(recordedBoxes()[0].text,
              "2 Astrel packages failed to import\n\n3 tsscene files failed to import");

    // Through a load, the changes file's folder is searched first.
    machine.journal.clear();
    recordedBoxes().clear();
    machine.appendSucceeds = true;
    app->sceneFiles().importList = {record("C:/gone/near.tsscene", false)};
    nebx::ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(reader.load((dir + "/changes/c.kestrix").c_str()).isOk());
    app->sceneFiles().replaySceneChanges(reader, q(dir + "/changes/c.kestrix"));
    EXPECT_EQ(entries("append"), (std::vector<std::string>{"append " + dir + "/changes/near.tsscene"}));
    EXPECT_NE(log().find("Imported file C:/gone/near.tsscene resolved to " + dir + "/changes/near.tsscene"),
              std::string::npos);
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_EQ(app->pauseFlags() & 8u, 0u) << "the replay's pause is lifted";
}

// The usage statistics' count of restored packages: each package once, whatever its revisions and
// mapping, from the latest replay; the next scene start takes it.
TEST_F(SceneChangesTest, AReplayCountsTheDistinctPackagesItRestores) {
    start();
    app->telemetry().optIn = true;
    testing::writeFile(dir + "/c.kestrix", "{\"version\": 9}");
    const auto replay = [&](const std::vector<std::pair<const char*, bool>>& records) {
        app->sceneFiles().importList.clear();
        for (const auto& [name, astrel] : records) {
            nebx::AppendedFileRecord r;
            r.fileName = name;
            r.astrel = astrel;
            r.triplanar = r.fileName == "def:1";
            app->sceneFiles().importList.push_back(r);
        }
        nebx::ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(reader.load((dir + "/c.kestrix").c_str()).isOk());
        app->sceneFiles().replaySceneChanges(reader, q(dir + "/c.kestrix"));
    };
    replay({{"abc:3", true}, {"abc:4", true}, {"def:1", true}, {"def:2", true}, {"/gone/x.tsscene", false}});
    EXPECT_EQ(app->telemetry().sceneStart().num_astrel_unique_restored(), 2u);
    replay({{"ghi:1", true}, {"/gone/x.tsscene", false}});
    EXPECT_EQ(app->telemetry().sceneStart().num_astrel_unique_restored(), 1u) << "the latest replay counts";
    kestrix::testing::SentRecords sent(app->telemetry());
    app->sceneFiles().loadScene(QString(), QString(), false, 0, 0);
    ASSERT_EQ(sent.sceneStarts.size(), 1u);
    EXPECT_EQ(sent.sceneStarts[0].num_astrel_unique_restored(), 1u);
    EXPECT_EQ(app->telemetry().sceneStart().num_astrel_unique_restored(), 0u) << "emptied once sent";
}

// A signed-in service whose packages are all present and, when imported, set the environment
// as a lighting package does.
class LightingPackages : public testing::OnlineAstrelClient {
public:
    explicit LightingPackages(RendererCore& core) : m_core(core) {}
    int32_t packageCategory(const QString&) override { return 1; }
    bool importPackage(bool, const QString& id, int revision, AstrelImportResult& result) override {
        imported.push_back(id.toStdString() + ":" + std::to_string(revision));
        m_core.setRendererOption("env_intensity", 9.0);
        m_core.setRendererOption("env_tex_rotation", 90.0);
        result.tsmatText = QByteArray::fromStdString(
            testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/tsmat_sample.tsmat"));
        return true;
    }
    std::vector<std::string> imported;

private:
    RendererCore& m_core;
};

TEST_F(SceneChangesTest, TheEnvironmentIsPutBackAfterTheReplayedPackages) {
    startReal();
    auto client = std::make_shared<LightingPackages>(*app->core());
    app->assetLibrary().setClient(client);
    ASSERT_TRUE(app->core()->setRendererOption("env_intensity", 2.0));
    ASSERT_TRUE(app->core()->setRendererOption("env_tex_rotation", 30.0));
    nebx::AppendedFileRecord a, b;
    a.fileName = "sky:3", a.astrel = true;
    b.fileName = "sky:3", b.astrel = true, b.triplanar = true;
    app->sceneFiles().importList = {a, b};
    testing::writeFile(dir + "/c.kestrix", "{\"version\": 9}");
    nebx::ConfigLoadImpl reader(app->core()->tamiroCore());
    ASSERT_TRUE(reader.load((dir + "/c.kestrix").c_str()).isOk());
    recordedBoxes().clear();
    app->sceneFiles().replaySceneChanges(reader, q(dir + "/c.kestrix"));
    EXPECT_EQ(client->imported, (std::vector<std::string>{"sky:3", "sky:3"}))
        << "a triplanar import is a key of its own";
    EXPECT_NEAR(app->core()->rendererOption("env_intensity").toDouble(), 2.0, 1e-6);
    EXPECT_NEAR(app->core()->rendererOption("env_tex_rotation").toDouble(), 30.0, 1e-4);
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_TRUE(app->assetLibrary().packageImported("sky"));
    EXPECT_TRUE(app->assetLibrary().packageImported("skyT"));
}

TEST_F(SceneChangesTest, TheDefaultsFileIsReadFromTheExecutablesFolderFirstAndNeverAsks) {
    start();
    recordedBoxes().clear();  // the start-up's own notices
    fs::create_directories(dir + "/bin");
    const std::string userData = home.path("data") + "/Kestrix";
    fs::create_directories(userData);
    auto defaults = [](int samples) {
        return "{\"additional_options\": {\"num_test_aa_samples\": " + std::to_string(samples) +
               "}, \"version\": 99}";
    };
    testing::writeFile(dir + "/bin/defaults.kestrix", defaults(7));
    testing::writeFile(userData + "/defaults.kestrix", defaults(9));
    app->sceneFiles().setExecutableFolder(q(dir + "/bin"));
    app->sceneFiles().loadDefaultConfig();
    EXPECT_EQ(app->appProps()->numTestAASamples(), 7);
    fs::remove(dir + "/bin/defaults.kestrix");
    app->sceneFiles().loadDefaultConfig();
    EXPECT_EQ(app->appProps()->numTestAASamples(), 9);
    EXPECT_TRUE(recordedBoxes().empty()) << "a newer defaults file is not asked about";
    EXPECT_NE(log().find("Default config loaded successfully."), std::string::npos);
}

TEST_F(SceneChangesTest, SavingTheDefaultsWritesTheAppDataFileAndResetsTheCameraValues) {
    startReal();
    const std::string file = home.path("data") + "/Kestrix/defaults.kestrix";
    fs::remove_all(home.path("data") + "/Kestrix/defaults.kestrix");
    machine.journal.clear();
    ASSERT_TRUE(app->sceneFiles().saveDefaultConfig());
    const std::string text = testing::readFile(file);
    EXPECT_NE(text.find("\"options\""), std::string::npos);
    EXPECT_EQ(text.find("\"root_filename\""), std::string::npos) << "no scene in the defaults";
    // A read-only file is made writable first.
    fs::permissions(file, fs::perms::owner_read);
    ASSERT_TRUE(app->sceneFiles().saveDefaultConfig());
}

TEST_F(SceneChangesTest, ScenesThatAreNotTssceneGetTheSampleEnvironment) {
    startReal();
    const std::string assets = dir + "/bin/samples/scene/Assets";
    fs::create_directories(assets);
    testing::writeFile(assets + "/Sunny_field_D.hdr", "");
    app->sceneFiles().setExecutableFolder(q(dir + "/bin"));
    ASSERT_TRUE(app->core()->setRendererOption("env_image_path", QString()));
    app->sceneFiles().prepareDefaultEnvironment();
    EXPECT_TRUE(app->core()->rendererOption("env_image_path").toString().isEmpty())
        << "a tsscene keeps its own";
    app->sceneProps()->setFilenameMainTsScene(q(dir + "/model.fbx"));
    app->sceneFiles().prepareDefaultEnvironment();
    EXPECT_EQ(app->core()->rendererOption("env_image_path").toString(), q(assets + "/Sunny_field_D.hdr"));
}

// ---- Closing the scene

TEST_F(SceneChangesTest, EndingASceneEmptiesTheHistoriesAndResetsThePerSceneState) {
    machine.rendererOptions = {"env_image_path", "bg_image_path"};
    start();
    recordedBoxes().clear();  // the start-up's own notices
    app->editing().pushUndoAction(new nebx::MultiAction(nullptr, 0));
    app->sceneProps()->setFilenameScene("/x/a.tsscene");
    app->sceneProps()->setFilenameMainTsScene("/x/a.tsscene");
    app->sceneProps()->setMainSceneLoopAnimation(true);
    app->sceneFiles().importList.push_back(nebx::AppendedFileRecord{});
    ASSERT_NE(app->editing().createCameraConfig("Door", -1, false), nullptr);
    struct ToolCase {
        int before, after;
    };
    for (const ToolCase c : {ToolCase{6, 0}, ToolCase{7, 0}, ToolCase{5, 5}}) {
        app->appProps()->setCurrentTool(c.before);
        machine.journal.clear();
        app->sceneFiles().endScene();
        EXPECT_EQ(app->appProps()->currentTool(), c.after) << c.before;
    }
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 0);
    EXPECT_TRUE(journalHas("captions '' ''"));
    EXPECT_TRUE(journalHas("camera captions '' ''"));
    EXPECT_TRUE(journalHas("option env_image_path "));
    EXPECT_TRUE(journalHas("option bg_image_path "));
    EXPECT_TRUE(journalHas("post option lut_path "));
    EXPECT_TRUE(app->sceneProps()->filenameScene().isEmpty());
    EXPECT_TRUE(app->sceneProps()->filenameMainTsScene().isEmpty());
    EXPECT_FALSE(app->sceneProps()->mainSceneLoopAnimation());
    EXPECT_TRUE(app->sceneFiles().importList.empty());
    EXPECT_TRUE(app->editing().savedCameras().empty());
}

TEST_F(SceneChangesTest, EndingASceneForgetsItsSelectionSetsPlaybackAndRecording) {
    startReal();
    const int32_t cube = objectNamed("cube");
    ASSERT_GE(cube, 0);
    app->editing().selectObjectWithoutUndo(cube);
    QKeyEvent store(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier);
    app->cameraController().onViewportKeyEvent(&store);
    ASSERT_EQ(app->cameraController().selectionSet(3), std::vector<int32_t>{cube});
    app->frameLoop().setPlaying(true);
    app->cameraController().setWalkthroughRecording(app->editing().createCameraConfig("Walk", -1, false));
    ASSERT_TRUE(app->cameraController().walkthroughRecording());
    app->sceneFiles().endScene();
    EXPECT_TRUE(app->cameraController().selectionSet(3).empty()) << "object ids of the closed scene";
    EXPECT_FALSE(app->frameLoop().playing());
    EXPECT_FALSE(app->cameraController().walkthroughRecording());
}

// A renderer whose recording runs until it is ended.
class OngoingRecordingRenderer : public testing::FakeRenderer {
public:
    OngoingRecordingRenderer(testing::FakeMachine& m, const TsUtils::Table<int32_t>& requested)
        : FakeRenderer(m, requested), m_machine(m) {}
    bool videoRecording() const override { return m_recording; }
    bool endVideoRecording(QString&) override {
        m_machine.record("video ended");
        m_recording = false;
        return true;
    }

private:
    testing::FakeMachine& m_machine;
    bool m_recording = true;
};

TEST_F(SceneChangesTest, EndingASceneStopsTheRecordingFirst) {
    AppServices services = testing::fakeAppServices(machine);
    services.idleTick = nullptr;
    services.createRenderer = [this](qulonglong, int, int, const TsUtils::Table<int32_t>& requested) {
        return std::make_unique<OngoingRecordingRenderer>(machine, requested);
    };
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    machine.journal.clear();
    app->sceneFiles().endScene();
    ASSERT_FALSE(machine.journal.empty());
    EXPECT_EQ(machine.journal.front(), "video ended");
    EXPECT_TRUE(journalHas("captions '' ''"));
}

TEST_F(SceneChangesTest, NewObjectsAreSavedUnlessTheyAreTemporary) {
    startReal();
    int32_t made = -1, preview = -1;
    nebx::ObjectCreationParams temporary;
    temporary.temporary = 1;
    sceneOf().addObjectNode(made, "made", nebx::ObjectCreationParams{});
    sceneOf().addObjectNode(preview, "preview", temporary);
    app->editing().objectRecords()[made].flags |= nebx::ObjectRecord::kRegistered;
    app->editing().objectRecords()[preview].flags |= nebx::ObjectRecord::kTransformChanged;
    nebx::ObjectTransformTable transforms;
    nebx::ObjectPivotTable pivots;
    nebx::ObjectVisibilityTable visibility;
    app->sceneFiles().collectObjectChanges(transforms, pivots, visibility);
    ASSERT_EQ(transforms.count(), 1);
    EXPECT_EQ(transforms[0].objectIndex, made) << "new, though never moved";
    EXPECT_EQ(pivots.count(), 0);
    EXPECT_EQ(visibility.count(), 0);
}

// A clone the user took back is no part of the file: its copy, hidden by the undo, is neither
// saved as a new object nor with a visibility, transform, material or light of its own, and the
// scene opens again without it and without a warning; a clone undone and redone is saved and
// comes back shown where it was made.
TEST_F(SceneChangesTest, AnUndoneCloneIsLeftOutOfTheFileAndARedoneOneKept) {
    startReal();
    const struct {
        const char* what;
        bool light;  // the clone of a light made here, else of the loaded cube
        bool redone;
    } rows[] = {{"the cube undone", false, false},
                {"the cube undone and redone", false, true},
                {"a new light undone", true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        int32_t source = objectNamed("cube");
        ASSERT_GE(source, 0);
        // The cube was moved and given another material, the light made brighter: the copy
        // takes what its source has.
        nebx::Transform moved = tree().worldTransform(source);
        moved.offs.x += 1.0f;
        TsUtils::Table<int32_t> cubeIds;
        cubeIds.add(source);
        sceneOf().setObjectTransform(&cubeIds, reinterpret_cast<const float*>(&moved));
        nebx::ObjectRecord& cubeRecord = app->editing().objectRecords()[source];
        cubeRecord.flags |= nebx::ObjectRecord::kTransformChanged | nebx::ObjectRecord::kMaterialChanged;
        cubeRecord.directMaterial = 0;
        if (row.light) {
            auto* lamp = static_cast<nebx::LightEx*>(sceneOf().createObject(1, "Lamp", {}));
            ASSERT_TRUE(lamp && lamp->prop(nebx::kLightIntensity));
            changeProperty(*lamp->prop(nebx::kLightIntensity), nebx::Variant(4.0f));
            source = lamp->objectIndex;
            app->editing().objectRecords()[source].flags |=
                nebx::ObjectRecord::kRegistered | nebx::ObjectRecord::kVisible;
        }
        // The new objects the file held before the clone (the light, and copies of rows before).
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const std::string file = dir + "/render_sample.kestrix";
        const int made = newObjects(testing::readFile(file)).size();
        const int32_t before = tree().count();
        app->editing().selectObjectWithoutUndo(source);
        app->editing().cloneSelection();
        ASSERT_EQ(tree().count(), before + 1);
        const int32_t copy = before;
        const std::string copyName = tree().objectName(copy).c_str();
        ASSERT_NE(copyName, tree().objectName(source).c_str());
        app->editing().sceneUndoStack().undo();
        if (!row.light) EXPECT_FALSE(shown(copy)) << "the undo hides the copy";
        if (row.redone) app->editing().sceneUndoStack().redo();

        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const std::string text = testing::readFile(file);
        EXPECT_EQ(newObjects(text).size(), made + (row.redone ? 1 : 0)) << text;
        EXPECT_EQ(text.find("\"" + copyName + "\"") != std::string::npos, row.redone) << text;
        // A new object is named by its id wherever the file holds something of it.
        const std::regex copyId("\"object\": " + std::to_string(copy) + "\\b");
        EXPECT_EQ(std::regex_search(text, copyId), row.redone) << text;
        EXPECT_EQ(text.find("\"visible\": false"), std::string::npos) << text;

        ASSERT_NO_FATAL_FAILURE(reopenSample());
        const int32_t back = objectCalled(copyName);
        ASSERT_EQ(back >= 0, row.redone) << "the reopened scene has the copy only when it was kept";
        if (!row.redone) continue;
        EXPECT_TRUE(shown(back));
        EXPECT_NEAR(tree().worldTransform(back).offs.x, moved.offs.x, 1e-5);
    }
}

// A new object from the creation tool bar that the user took back is no part of the file, and
// the scene opens again without it; one undone and redone is saved with the settings it was
// given and comes back with them. A light from the light menu is made by the placing tool.
TEST_F(SceneChangesTest, AnUndoneNewObjectIsLeftOutOfTheFileAndARedoneOneKept) {
    startReal();
    const struct {
        const char* what;
        bool light;  // else a scatter object
        bool redone;
    } rows[] = {{"a scatter object undone", false, false},
                {"a scatter object undone and redone", false, true},
                {"a light undone", true, false},
                {"a light undone and redone", true, true}};
    const std::string file = dir + "/render_sample.kestrix";
    // The setting the user changed: a scatter object's density, a light's intensity.
    auto setting = [](nebx::MovableObject* object, bool light) -> nebx::Property* {
        if (!object) return nullptr;
        return light ? static_cast<nebx::LightEx*>(object)->prop(nebx::kLightIntensity)
                     : static_cast<nebx::MorvekScatterEx*>(object)->cachedAreaDensity;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const int saved = newObjects(testing::readFile(file)).size();
        const int32_t made = tree().count();
        if (row.light) {
            const int32_t cube = objectNamed("cube");
            ASSERT_GE(cube, 0);
            app->onObjectsNew(nebx::kNewLight, nebx::kPointLight, false);
            const QPoint at = pixelOf(tree().worldTransform(cube));
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            app->appProps()->setCurrentTool(0);  // the next light under the cursor goes
        } else {
            app->onObjectsNew(nebx::kNewScatter, 0, false);
        }
        ASSERT_GT(tree().count(), made);
        ASSERT_FALSE(tree().isDeleted(made));
        const char* entry = row.light ? "Place Light" : "New Scatter Object";
        EXPECT_EQ(app->editing().sceneUndoStack().undoName(), entry);
        const std::string name = tree().objectName(made).c_str();
        nebx::Property* changed = setting(tree().objects[made].movable, row.light);
        ASSERT_NE(changed, nullptr);
        const float value = row.light ? 4.0f : 0.25f;
        changeProperty(*changed, nebx::Variant(value));

        app->editing().onEditUndo();
        app->editing().onEditUndo();
        EXPECT_EQ(app->editing().sceneUndoStack().redoName(), entry);
        EXPECT_TRUE(sceneOf().isObjectTemporary(made));
        EXPECT_FALSE(sceneOf().selection().contains(made));
        if (row.redone) {
            app->editing().onEditRedo();
            app->editing().onEditRedo();
            EXPECT_FALSE(sceneOf().isObjectTemporary(made));
        }
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const std::string text = testing::readFile(file);
        EXPECT_EQ(newObjects(text).size(), saved + (row.redone ? 1 : 0)) << text;
        EXPECT_EQ(text.find("\"" + name + "\"") != std::string::npos, row.redone) << text;
        const std::regex id("\"object\": " + std::to_string(made) + "\\b");
        // Not even in a scene state: the scene would open with a warning.
        if (!row.redone) EXPECT_FALSE(std::regex_search(text, id)) << text;

        ASSERT_NO_FATAL_FAILURE(reopenSample());
        const int32_t back = objectCalled(name);
        ASSERT_EQ(back >= 0, row.redone) << "the reopened scene has the object only when it was kept";
        if (!row.redone) continue;
        nebx::Property* kept = setting(tree().objects[back].movable, row.light);
        ASSERT_NE(kept, nullptr);
        EXPECT_NEAR(kept->getFloat(), value, 1e-6);
        nebx::Property* enabled = nebx::objectEnabledProperty(tamiroCore(), back);
        ASSERT_NE(enabled, nullptr);
        EXPECT_TRUE(enabled->getBool()) << "switched on again by the redo";
    }
}

// A click of the light-placing tool keeps the light where it was placed, as one "Place Light"
// entry that the file saves, and the tool goes on with the next light under the cursor; the end
// of the tool takes only that next one away.
TEST_F(SceneChangesTest, APlacingClickKeepsTheLightAndTheToolGoesOnWithTheNext) {
    startReal();
    const int32_t cube = objectNamed("cube");
    ASSERT_GE(cube, 0);
    const int32_t before = tree().count();
    const int32_t steps = app->editing().sceneUndoStack().count();
    app->editing().onObjectsNew(nebx::kNewLight, nebx::kPointLight, false);
    ASSERT_EQ(tree().count(), before + 1) << "the light that follows the cursor";
    const QPoint at = pixelOf(tree().worldTransform(cube));
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(tree().count(), before + 2) << "the placed light and the next one";
    const int32_t placed = before, next = before + 1;
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Place Light");

    // The tool ends as its key (or another tool) ends it.
    app->appProps()->setCurrentTool(0);
    EXPECT_TRUE(tree().isDeleted(next));
    ASSERT_FALSE(tree().isDeleted(placed));
    const std::string name = tree().objectName(placed).c_str();
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const QJsonArray made =
        QJsonDocument::fromJson(QByteArray::fromStdString(testing::readFile(dir + "/render_sample.kestrix")))
            .object()
            .value("new_objects")
            .toArray();
    ASSERT_EQ(made.size(), 1) << "the placed light is saved, the preview is not\n"
                              << QJsonDocument(made).toJson().constData();
    const QJsonObject light = made[0].toObject();
    EXPECT_EQ(light.value("name").toString().toStdString(), name);
    EXPECT_EQ(light.value("type").toString(), "Light");
    EXPECT_EQ(light.value("properties").toObject().value("enabled").toInt(), 1);
}

// A deletion with the children is replayed whole: the instancer deleted with its instances
// stays deleted when the scene opens again, without a warning.
TEST_F(SceneChangesTest, AnInstancerDeletedWithItsInstancesStaysDeletedWhenTheSceneOpensAgain) {
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/instancer_sample.tsscene",
                  dir + "/instancer_sample.tsscene");
    scene = dir + "/instancer_sample.tsscene";
    startReal();
    const int32_t instancer = tree().findByPath("grid_instancer");
    ASSERT_GE(instancer, 0);
    // The objects the scene shows, by their instances (the ground is one).
    auto instances = [&] {
        int n = 0;
        for (int32_t i = 0; i < tree().count(); ++i)
            n += !tree().isDeleted(i) && tree().objects[i].instanceId >= 0 && shown(i) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(instances(), 101) << "the instancer's 100 instances and the ground";
    app->onObjectsDelete(instancer, true, true);
    EXPECT_EQ(instances(), 1);
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    ASSERT_NO_FATAL_FAILURE(reopenSample());
    EXPECT_EQ(instances(), 1) << "no instance came back";
    const int32_t ground = tree().findByPath("ground@node");
    ASSERT_GE(ground, 0);
    EXPECT_TRUE(shown(ground)) << "what was not deleted stays";
}

// ---- Material assignments

TEST_F(SceneChangesTest, AssignmentsOutsideTheObjectsAreSkippedAndRestoredOnesCollectedAgain) {
    startReal();
    const int32_t cube = objectNamed("cube");
    ASSERT_GE(cube, 0);
    const int32_t loaded = app->editing().objectRecords()[cube].directMaterial;  // as the scene file has it
    nebx::TableOfModifiedMaterialAssignment table;
    nebx::MaterialAssignmentEntry inside, outside;
    inside.objectIndex = cube;
    inside.directMaterial = 0;
    outside.objectIndex = 100000;
    outside.directMaterial = 0;
    table.entries.add(inside);
    table.entries.add(outside);
    app->sceneFiles().restoreMaterialAssignments(table);
    EXPECT_EQ(app->editing().objectRecords().count(), tree().count()) << "no record made for the stray index";
    nebx::TableOfModifiedMaterialAssignment collected;
    app->sceneFiles().collectModifiedMaterialAssignments(collected);
    ASSERT_EQ(collected.count(), 1);
    EXPECT_EQ(collected.entries[0].objectIndex, cube);
    TsUtils::Table<int32_t> names;
    app->sceneFiles().collectModifiedMaterialNames(names, collected);
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names[0], inside.directMaterial);

    // Restoring a table without the cube puts the scene file's material back on it.
    app->sceneFiles().restoreMaterialAssignments(table);
    app->sceneFiles().restoreMaterialAssignments(nebx::TableOfModifiedMaterialAssignment{});
    EXPECT_EQ(app->editing().objectRecords()[cube].directMaterial, loaded);
    EXPECT_EQ(app->editing().objectRecords()[cube].flags & nebx::ObjectRecord::kMaterialChanged, 0u);
    app->sceneFiles().collectModifiedMaterialAssignments(collected);
    EXPECT_EQ(collected.count(), 0);
}

// ---- Scene states of the application

// The application's edits reach its scene states (an option through its undoable change, the
// cube by the move gizmo, the ground hidden); a state made of them and the original scene
// switch back and forth, and both come back with the file after the scene was closed.
TEST_F(SceneChangesTest, SceneStatesRecordTheEditsAndComeBackAfterTheSceneIsClosed) {
    startReal();
    EXPECT_EQ(stateNames(), std::vector<std::string>{"ORIGINAL SCENE"});
    const int32_t cube = objectNamed("cube"), ground = objectNamed("ground");
    ASSERT_GE(cube, 0);
    ASSERT_GE(ground, 0);
    nebx::Property* exposure = app->core()->postOptionList()->findProperty("exposure");
    ASSERT_TRUE(exposure);
    const float exposureBefore = exposure->value().asFloat();
    const float cubeBefore = tree().worldTransform(cube).offs.x;

    changeProperty(*exposure, nebx::Variant(1.5f));
    dragGizmo(cube, 60);
    nebx::SubStateStore& store = app->sceneStatesController().manager().store;
    // The drag is one entry, whose undo takes its recording back out of the store.
    app->editing().sceneUndoStack().undo();
    EXPECT_NEAR(tree().worldTransform(cube).offs.x, cubeBefore, 1e-5);
    EXPECT_EQ(store.currentTransforms.count(cube), 0u);
    EXPECT_FALSE(store.isModified(nebx::SubStateCategory::Objects));
    app->editing().sceneUndoStack().redo();
    TsUtils::Table<int32_t> groundIds;
    groundIds.add(ground);
    app->onObjectsToggleVisibility(&groundIds, false);
    const float cubeMoved = tree().worldTransform(cube).offs.x;
    ASSERT_GT(cubeMoved - cubeBefore, 0.1f) << "the drag moved the cube";
    EXPECT_TRUE(store.isModified(nebx::SubStateCategory::Post));
    EXPECT_TRUE(store.isModified(nebx::SubStateCategory::Objects));
    EXPECT_EQ(store.currentTransforms.count(cube), 1u) << "the gizmo's move is recorded";
    ASSERT_EQ(store.currentVisibility.count(ground), 1u) << "the hide is recorded";
    EXPECT_FALSE(store.currentVisibility[ground]);

    nebx::TableOfModifiedMaterialAssignment assignments;
    app->sceneFiles().collectModifiedMaterialAssignments(assignments);
    auto* create = new nebx::SceneStateCreateAction(
        &app->sceneStatesController(), &app->sceneStatesController().manager(),
        int32_t(app->sceneStatesController().manager().states.size()), "Edited", &assignments);
    ASSERT_EQ(create->redo(), 0);
    app->editing().pushUndoAction(create);
    ASSERT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "Edited"}));
    auto look = [&](const char* what, bool edited) {
        SCOPED_TRACE(what);
        EXPECT_FLOAT_EQ(exposure->value().asFloat(), edited ? 1.5f : exposureBefore);
        EXPECT_NEAR(tree().worldTransform(cube).offs.x, edited ? cubeMoved : cubeBefore, 1e-5);
        EXPECT_EQ(shown(ground), !edited);
    };
    auto select = [&](const char* name) {
        app->sceneStatesController().selectSceneState(
            app->sceneStatesController().manager().indexOfState(name));
    };
    look("as edited", true);
    select("ORIGINAL SCENE");
    look("the original", false);
    select("Edited");
    look("edited again", true);
    select("ORIGINAL SCENE");

    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    app->sceneFiles().endScene();
    EXPECT_TRUE(app->sceneStatesController().manager().states.empty())
        << "the closed scene's states went with it";
    openSample();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "SAVED SCENE", "Edited"}));
    look("reopened as saved", false);
    select("Edited");
    look("the state from the file", true);
    select("ORIGINAL SCENE");
    look("and back", false);
}

// The lamps of the lights sample dimmed and saved: the file's "SAVED SCENE" state holds the
// dimmed lamps and "ORIGINAL SCENE" the loaded ones, and each brings its own back.
TEST_F(SceneChangesTest, TheSavedSceneStateHoldsTheLightsAsSaved) {
    scene = dir + "/lights_sample.tsscene";
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/lights_sample.tsscene", scene);
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/lights_sample_spot.ies",
                  dir + "/lights_sample_spot.ies");
    startReal();
    auto intensity = [&](const char* name) -> nebx::Property* {
        const int32_t i = objectCalled(name);
        nebx::MovableObject* m = tree().inRange(i) ? tree().objects[i].movable : nullptr;
        auto* light = m && m->movableKind() == 1 ? static_cast<nebx::LightEx*>(m) : nullptr;
        return light ? light->prop(nebx::kLightIntensity) : nullptr;
    };
    const char* lamps[] = {"rect_light", "sphere_light"};
    float loaded[2];
    for (int i = 0; i < 2; ++i) {
        nebx::Property* p = intensity(lamps[i]);
        ASSERT_TRUE(p) << lamps[i];
        loaded[i] = p->value().asFloat();
        changeProperty(*p, nebx::Variant(2.5f));
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    ASSERT_NO_FATAL_FAILURE(reopenSample());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "SAVED SCENE"}));
    auto select = [&](const char* name) {
        app->sceneStatesController().selectSceneState(
            app->sceneStatesController().manager().indexOfState(name));
    };
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(intensity(lamps[i])->value().asFloat(), 2.5f) << "reopened";
    select("ORIGINAL SCENE");
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(intensity(lamps[i])->value().asFloat(), loaded[i]) << "original";
    select("SAVED SCENE");
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(intensity(lamps[i])->value().asFloat(), 2.5f) << "saved";
}

// A saved camera linked to another state selects it as one step of the history: its undo
// brings back the state it left with the move made there, and the move's own undo then puts
// the cube back where it stood, not that far beyond where the camera's state had put it. A
// camera linked to the state in force leaves the edits made there as they are.
TEST_F(SceneChangesTest, TheStateASavedCameraBringsIsUndoneBeforeTheEditsMadeUnderTheStateItLeft) {
    startReal();
    const int32_t cube = objectNamed("cube");
    ASSERT_GE(cube, 0);
    const float before = tree().worldTransform(cube).offs.x;
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    nebx::TableOfModifiedMaterialAssignment assignments;
    app->sceneFiles().collectModifiedMaterialAssignments(assignments);
    auto* create = new nebx::SceneStateCreateAction(&app->sceneStatesController(), &states,
                                                    int32_t(states.states.size()), "Edited", &assignments);
    ASSERT_EQ(create->redo(), 0);
    app->editing().pushUndoAction(create);
    ASSERT_EQ(states.currentStateName.toStdString(), "Edited");
    nebx::CameraConfig* door = app->editing().createCameraConfig("Door", -1, false);
    nebx::CameraConfig* hall = app->editing().createCameraConfig("Hall", -1, false);
    ASSERT_TRUE(door && hall);
    door->linkedSceneState = states.indexOfState("ORIGINAL SCENE");
    hall->linkedSceneState = states.indexOfState("Edited");
    TsUtils::Table<int32_t> ids;
    ids.add(cube);
    app->editing().onObjectsSelectionChanged(ids, nebx::kSelectReplace);
    dragGizmo(cube, 60);
    const float moved = tree().worldTransform(cube).offs.x;
    ASSERT_GT(moved - before, 0.1f) << "the drag moved the cube";
    nebx::UndoStack& history = app->editing().sceneUndoStack();
    const int32_t steps = history.index();
    auto look = [&](const char* what, const char* state, float x) {
        SCOPED_TRACE(what);
        EXPECT_EQ(states.currentStateName.toStdString(), state);
        EXPECT_NEAR(tree().worldTransform(cube).offs.x, x, 1e-5);
    };

    app->editing().onCamLoad(door, true);
    look("the door's state", "ORIGINAL SCENE", before);
    EXPECT_EQ(history.index(), steps + 1) << "one step";
    app->onEditUndo(false);
    look("its undo", "Edited", moved);
    app->editing().onCamLoad(hall, true);
    look("the hall's state, in force", "Edited", moved);
    EXPECT_EQ(history.index(), steps);
    app->onEditUndo(false);
    look("the move's undo", "Edited", before);
    app->onEditRedo(false);
    app->onEditRedo(false);
    look("both redone", "ORIGINAL SCENE", before);
    app->onEditUndo(false);
    look("the door's state undone again", "Edited", moved);
}

// The first save puts the saved scene in after the original one: a saved camera linked to a
// state after it keeps that state, in the window and in the file that brings it back.
TEST_F(SceneChangesTest, ASavedCamerasLinkedStateComesBackAfterTheFirstSave) {
    startReal();
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    states.insertState(int32_t(states.states.size()), states.currentSubStateNames(), "Evening");
    ASSERT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "Evening"}));
    nebx::CameraConfig* door = app->editing().createCameraConfig("Door", -1, false);
    ASSERT_NE(door, nullptr);
    door->linkedSceneState = 1;

    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    ASSERT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "SAVED SCENE", "Evening"}));
    EXPECT_EQ(door->linkedSceneState, 2);
    app->sceneFiles().endScene();
    openSample();
    ASSERT_EQ(stateNames(), (std::vector<std::string>{"ORIGINAL SCENE", "SAVED SCENE", "Evening"}));
    nebx::CameraConfig* reopened = app->editing().findCameraConfig("Door");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->linkedSceneState, 2) << "linked to Evening, not to the saved scene";
}

// A scene-changes file beside the scene that cannot be read brings no states: the scene starts
// with its original state, which then keeps what the user changes.
TEST_F(SceneChangesTest, ASceneWhoseFileCannotBeReadStartsWithItsOriginalState) {
    startReal();
    app->sceneStatesController().manager().insertState(
        1, nebx::FiveNames{"NONE", "NONE", "NONE", "NONE", "NONE"}, "Old look");
    testing::writeFile(dir + "/render_sample.kestrix", "{ not json");
    app->sceneFiles().endScene();
    openSample();
    EXPECT_EQ(stateNames(), std::vector<std::string>{"ORIGINAL SCENE"});
    const int32_t ground = objectNamed("ground");
    ASSERT_GE(ground, 0);
    TsUtils::Table<int32_t> ids;
    ids.add(ground);
    app->onObjectsToggleVisibility(&ids, false);
    const nebx::ObjectVisibilityMap& original =
        app->sceneStatesController().manager().store.visibilitySubStates["ORIGINAL SCENE"];
    ASSERT_EQ(original.count(ground), 1u);
    EXPECT_TRUE(original.at(ground)) << "the original state keeps the ground as loaded";
}

// ---- Material assignments of BRDF materials, whose indices are negative

TEST_F(SceneChangesTest, AnAssignedBrdfMaterialComesBackAfterTheSceneIsClosed) {
    startReal();
    const int32_t cube = objectNamed("cube"), ground = objectNamed("ground");
    ASSERT_GE(cube, 0);
    ASSERT_GE(ground, 0);
    const int32_t red = nebx::objectMaterial(tamiroCore(), cube);
    ASSERT_LT(red, 0) << "the sample's red material is a BRDF material";
    const int32_t groundLoaded = nebx::objectMaterial(tamiroCore(), ground);
    ASSERT_NE(groundLoaded, red);
    for (bool withChildren : {false, true}) {
        SCOPED_TRACE(withChildren ? "with children" : "alone");
        app->editing().selectObjectWithoutUndo(ground);
        app->editing().onMaterialAssignToSelection(red, withChildren);
        ASSERT_EQ(nebx::objectMaterial(tamiroCore(), ground), red);
        nebx::TableOfModifiedMaterialAssignment assigned;
        app->sceneFiles().collectModifiedMaterialAssignments(assigned);
        ASSERT_EQ(assigned.count(), 1) << "collected though its index is negative";

        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const std::string text = testing::readFile(dir + "/render_sample.kestrix");
        EXPECT_NE(text.find("\"mtl_index\": " + std::to_string(red)), std::string::npos) << text;
        EXPECT_NE(text.find("\"internal_name\": \"red_mtl\""), std::string::npos) << text;
        app->sceneFiles().endScene();
        openSample();
        const int32_t redAgain = nebx::objectMaterial(tamiroCore(), cube);
        EXPECT_EQ(nebx::objectMaterial(tamiroCore(), ground), redAgain) << "the assignment is back";
        const nebx::ObjectRecord* r = app->editing().objectRecords().find(ground);
        ASSERT_TRUE(r);
        EXPECT_NE(r->flags & nebx::ObjectRecord::kMaterialChanged, 0u);
        // The log counts it among what the file replayed.
        EXPECT_NE(log().find("0 objects shown/hidden; 1 materials changed; 0 objects deleted"),
                  std::string::npos);
        EXPECT_EQ(r->directMaterial, redAgain);
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/again.kestrix").c_str()), false,
                                                 false, true));
        EXPECT_EQ(changesOf(testing::readFile(dir + "/again.kestrix")), changesOf(text));
        // The next case starts from the scene as loaded.
        fs::remove(dir + "/render_sample.kestrix");
        app->sceneFiles().endScene();
        openSample();
        ASSERT_EQ(nebx::objectMaterial(tamiroCore(), ground), groundLoaded);
    }
}

// An OBJ file's materials are named in the changes file as its MTL file calls them (in UTF-8:
// an older exporter's Latin-1 name made the whole file one its reader refuses), and an
// assignment of one is found again by that name when the scene opens again.
TEST_F(SceneChangesTest, AnAssignedObjMaterialComesBackByItsName) {
    const char* materials[] = {"Wood 0", "Rouge\xE9", "Stone", "Red Paint"};
    std::string mtl, obj = "mtllib boxes.mtl\n";
    for (int i = 0; i < 4; ++i) {
        mtl += std::string("newmtl ") + materials[i] + "\nKd 0." + std::to_string(i + 2) + " 0.3 0.1\n\n";
        obj += "o Box_" + std::to_string(i) + "\n";
        for (int k = 0; k < 3; ++k)
            obj += "v " + std::to_string(2 * i + (k == 1)) + " 0 " + std::to_string(int(k == 2)) + "\n";
        obj += std::string("usemtl ") + materials[i] + "\nf " + std::to_string(3 * i + 1) + " " +
               std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) + "\n";
    }
    testing::writeFile(dir + "/boxes.mtl", mtl);
    scene = dir + "/boxes.obj";
    testing::writeFile(scene, obj);
    startReal();
    // Box 0 takes the material of box 1, box 2 that of box 3.
    int32_t boxes[4];
    for (int i = 0; i < 4; ++i) ASSERT_GE(boxes[i] = objectCalled("Box_" + std::to_string(i)), 0) << i;
    for (int i : {0, 2}) {
        const int32_t material = nebx::objectMaterial(tamiroCore(), boxes[i + 1]);
        ASSERT_NE(nebx::objectMaterial(tamiroCore(), boxes[i]), material);
        app->editing().selectObjectWithoutUndo(boxes[i]);
        app->editing().onMaterialAssignToSelection(material, false);
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string text = testing::readFile(dir + "/boxes.kestrix");
    for (const char* name : {"Rouge\xC3\xA9", "Red Paint"})
        EXPECT_NE(text.find(std::string("\"name\": \"") + name + "\""), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(reopenSample());
    EXPECT_EQ(log().find("Failed to parse JSON"), std::string::npos) << log();
    for (int i : {0, 2})
        EXPECT_EQ(nebx::objectMaterial(tamiroCore(), boxes[i]),
                  nebx::objectMaterial(tamiroCore(), boxes[i + 1]))
            << "the assignment of box " << i << " is back";
    EXPECT_NE(log().find("2 materials changed"), std::string::npos) << log();
}

// An OBJ file's object names reach the scene in UTF-8 (an older exporter's Latin-1 name went
// raw into the changes file, whose reader then refused the whole file), and a move of such an
// object comes back by that name when the scene opens again.
TEST_F(SceneChangesTest, AMovedObjObjectOfALatin1NameComesBack) {
    const char* names[] = {"Bo\xEEte_0", "Ball_1"};
    std::string obj;
    for (int i = 0; i < 2; ++i) {
        obj += std::string("o ") + names[i] + "\n";
        for (int k = 0; k < 3; ++k)
            obj += "v " + std::to_string(2 * i + (k == 1)) + " 0 " + std::to_string(int(k == 2)) + "\n";
        obj += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " +
               std::to_string(3 * i + 3) + "\n";
    }
    scene = dir + "/boxes.obj";
    testing::writeFile(scene, obj);
    startReal();
    const int32_t box = objectNamed("Bo");
    ASSERT_GE(box, 0);
    EXPECT_STREQ(tree().objectName(box).c_str(), "Bo\xC3\xAEte_0");
    const float movedX = moveAlongX(box, 1.5f);
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string text = testing::readFile(dir + "/boxes.kestrix");
    EXPECT_NE(text.find("Bo\xC3\xAEte_0\""), std::string::npos) << text;
    QJsonParseError parsed;
    QJsonDocument::fromJson(QByteArray::fromStdString(text), &parsed);
    EXPECT_EQ(parsed.error, QJsonParseError::NoError) << parsed.errorString().toStdString();
    ASSERT_NO_FATAL_FAILURE(reopenSample());
    EXPECT_EQ(log().find("Failed to parse JSON"), std::string::npos) << log();
    ASSERT_EQ(objectCalled("Bo\xC3\xAEte_0"), box);
    EXPECT_NEAR(tree().worldTransform(box).offs.x, movedX, 1e-5);
}

// A tsscene's material of a Latin-1 scene name (an older exporter's) keeps that name; the changes
// file holds it read as Latin-1 and the whole file reads back, and an assignment of it comes back
// when the scene opens again.
TEST_F(SceneChangesTest, AnAssignedTssceneMaterialOfALatin1NameComesBack) {
    std::string text = testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene");
    for (const char* m : {"bleu", "vert"})
        text +=
            std::string("\nBRDFDiffuse ") + m + "_brdf {\n  color=Color(0.1, 0.1, 0.8);\n}\nMtlSingleBRDF " +
            m + "_mtl {\n  brdf=" + m + "_brdf;\n  scene_name=ListString(\"" + m + " \xE9\");\n}\nNode n" +
            m +
            "@node {\n  transform=Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0.5, 0), Vector(0, 0, 0.5)), "
            "Vector(3, 2, 0.5));\n  geometry=cube_mesh;\n  material=" +
            m + "_mtl;\n}\n";
    testing::writeFile(scene, text);
    startReal();
    const int32_t cube = objectNamed("cube"), ground = objectNamed("ground");
    ASSERT_GE(cube, 0);
    ASSERT_GE(ground, 0);
    const auto material = [&](const char* pluginName) {
        const nebx::MaterialEx* found = nullptr;
        const nebx::MaterialManager* materials = tamiroCore()->materialManager();
        const uint32_t at = materials->sceneNames.find(uint32_t(sceneOf().sceneId()));
        if (at != materials->sceneNames.capacity())
            for (const auto& e : materials->sceneNames.valueAt(at)->serials)
                if (e.value->identity.pluginName == pluginName) found = e.value;
        return found ? found->index : nebx::kNoMaterial;
    };
    const int32_t bleu = material("bleu_mtl"), vert = material("vert_mtl");
    ASSERT_NE(bleu, nebx::kNoMaterial) << log();
    ASSERT_NE(vert, nebx::kNoMaterial) << log();
    for (const auto& [object, m] : {std::pair{ground, bleu}, {cube, vert}}) {
        ASSERT_NE(nebx::objectMaterial(tamiroCore(), object), m);
        app->editing().selectObjectWithoutUndo(object);
        app->editing().onMaterialAssignToSelection(m, false);
        ASSERT_EQ(nebx::objectMaterial(tamiroCore(), object), m);
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string saved = testing::readFile(dir + "/render_sample.kestrix");
    for (const char* written : {"\"name\": \"bleu \xC3\xA9\"", "\"name\": \"vert \xC3\xA9\""})
        EXPECT_NE(saved.find(written), std::string::npos) << written << "\n" << saved;
    ASSERT_NO_FATAL_FAILURE(reopenSample());
    EXPECT_EQ(log().find("Failed to parse JSON"), std::string::npos) << log();
    EXPECT_EQ(nebx::objectMaterial(tamiroCore(), ground), material("bleu_mtl"))
        << "the ground's assignment is back";
    EXPECT_EQ(nebx::objectMaterial(tamiroCore(), cube), material("vert_mtl"))
        << "the cube's assignment is back";
    EXPECT_NE(log().find("2 materials changed"), std::string::npos) << log();
}

// A mesh file opened on its own names its object after the file, whose name is the system's
// bytes: the object takes their UTF-8 reading, as the lists show it and the changes file saves
// it, and a move of it comes back through those changes.
TEST_F(SceneChangesTest, AMeshFileOfALatin1NameNamesItsObjectInUtf8AndKeepsItsChanges) {
    scene = dir + "/caf\xE9.tsmesh";
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/proxy_sample.tsmesh", scene);
    startReal();
    const int32_t mesh = objectCalled("caf\xC3\xA9");
    ASSERT_GE(mesh, 0) << "named in UTF-8";
    const float movedX = moveAlongX(mesh, 1.5f);
    const std::string changes = dir + "/moved.kestrix";
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(changes.c_str()), false, false, true));
    const std::string saved = testing::readFile(changes);
    EXPECT_NE(saved.find("\"scene_name\": \"caf\xC3\xA9\""), std::string::npos) << saved;
    EXPECT_EQ(log().find("'caf\xC3\xA9' is not UTF-8"), std::string::npos) << "UTF-8 as the scene holds it";
    app->sceneFiles().endScene();
    openSample();
    const size_t logged = log().size();
    ASSERT_TRUE(app->sceneFiles().loadConfig(q(changes), false, false));
    EXPECT_EQ(log().find("Could not find", logged), std::string::npos) << log().substr(logged);
    ASSERT_EQ(objectCalled("caf\xC3\xA9"), mesh);
    EXPECT_NEAR(tree().worldTransform(mesh).offs.x, movedX, 1e-5);
}

// A scene at a path whose bytes are not UTF-8, in its name or in its folder's: its changes file
// lands beside it under the same bytes, and both roads back (opening the scene, opening the
// changes file by its root) keep a move.
TEST_F(SceneChangesTest, AChangesFileBesideALatin1PathComesBackByBothRoads) {
    const struct {
        const char *folder, *name, *object, *root;
    } cases[] = {{"", "caf\xE9", "caf\xC3\xA9", "caf\xC3\xA9.tsmesh"},
                 {"/d\xE9j\xE0", "proxy", "proxy", "proxy.tsmesh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        const std::string folder = dir + c.folder;
        fs::create_directories(folder);
        scene = folder + "/" + c.name + ".tsmesh";
        fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/proxy_sample.tsmesh", scene);
        if (app)
            openSample();
        else
            startReal();
        const int32_t mesh = objectCalled(c.object);
        ASSERT_GE(mesh, 0);
        const float movedX = moveAlongX(mesh, 1.5f);
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const std::string changes = folder + "/" + c.name + ".kestrix";
        ASSERT_TRUE(fs::is_regular_file(changes)) << "beside the scene under its bytes";
        EXPECT_FALSE(fs::exists(dir + "/caf?.kestrix"));
        const std::string saved = testing::readFile(changes);
        EXPECT_NE(saved.find(std::string("\"root_filename\": \"") + c.root + "\""), std::string::npos)
            << saved;
        for (bool byRoot : {false, true}) {
            SCOPED_TRACE(byRoot ? "the changes file opened" : "the scene opened");
            app->sceneFiles().endScene();
            if (byRoot)
                ASSERT_TRUE(
                    app->sceneFiles().loadConfig(kestrix::pathFromBytes(changes.c_str()), true, true));
            else
                openSample();
            ASSERT_EQ(objectCalled(c.object), mesh);
            EXPECT_NEAR(tree().worldTransform(mesh).offs.x, movedX, 1e-5);
        }
        app->sceneFiles().endScene();
    }
}

// ---- Every kind of change through a scene of the real import

// The render sample with a second material, two more boxes and a sphere light.
std::string yardScene() {
    std::string text = testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene");
    text += R"(
BRDFDiffuse blue_brdf {
  color=Color(0.1, 0.1, 0.8);
}

MtlSingleBRDF blue_mtl {
  brdf=blue_brdf;
}

Node spare@node {
  transform=Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0.5, 0), Vector(0, 0, 0.5)), Vector(3, 2, 0.5));
  geometry=cube_mesh;
  material=blue_mtl;
}

Node gone@node {
  transform=Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0.5, 0), Vector(0, 0, 0.5)), Vector(-3, 2, 0.5));
  geometry=cube_mesh;
  material=blue_mtl;
}

LightSphere lamp {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(-2, -1, 2));
  color=AColor(1, 1, 1, 1);
  intensity=5;
  units=0;
  radius=0.3;
  sphere_segments=24;
}
)";
    return text;
}

// Each row changes the open scene through the application (or, where it has no command yet,
// through the scene as that command would); the file is saved, the scene closed and opened
// again, and each row checks its change is back. A second save then writes the same file.
TEST_F(SceneChangesTest, EveryKindOfChangeComesBackThroughTheRealImport) {
    scene = dir + "/yard.tsscene";
    testing::writeFile(scene, yardScene());
    startReal();
    auto object = [&](const char* name) {
        const int32_t i = objectNamed(name);
        EXPECT_GE(i, 0) << name;
        return i;
    };
    auto lightOf = [&](int32_t i) {
        nebx::MovableObject* m = tree().inRange(i) ? tree().objects[i].movable : nullptr;
        return m && m->movableKind() == 1 ? static_cast<nebx::LightEx*>(m) : nullptr;
    };
    auto ids = [](int32_t i) {
        TsUtils::Table<int32_t> t;
        t.add(i);
        return t;
    };
    auto renderer = [&](const char* name) { return app->core()->rendererOptionList()->findProperty(name); };
    auto post = [&](const char* name) { return app->core()->postOptionList()->findProperty(name); };
    const std::string appended = std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene";
    int32_t objectsWithEverything = 0;
    std::string copyPath, lampCopyPath;
    float copyX = 0, cubeX = 0, pivotX = 0;
    int32_t blue = 0;

    struct Row {
        const char* what;
        std::function<void()> change, check;
    };
    const std::vector<Row> rows = {
        {"the view",
         [&] {
             camera().frame[3][0] = 1.5f;
             camera().rollAngle = 0.125f;
             camera().changed = 1;
         },
         [&] {
             EXPECT_NEAR(camera().frame[3][0], 1.5f, 1e-5);
             EXPECT_NEAR(camera().rollAngle, 0.125f, 1e-6);
         }},
        {"the lens", [&] { app->sceneProps()->setCamFov(55.0); },
         [&] { EXPECT_NEAR(app->sceneProps()->camFov(), 55.0, 1e-4); }},
        {"a post-processing option", [&] { changeProperty(*post("exposure"), nebx::Variant(0.5f)); },
         [&] { EXPECT_NEAR(post("exposure")->value().asFloat(), 0.5f, 1e-6); }},
        {"a saved camera", [&] { ASSERT_NE(app->editing().createCameraConfig("Door", -1, false), nullptr); },
         [&] {
             nebx::CameraConfig* door = app->editing().findCameraConfig("Door");
             ASSERT_NE(door, nullptr);
             EXPECT_FALSE(door->keyframes.empty());
         }},
        // An empty timeline writes nothing, so the rate is kept with a shot on it.
        {"the timeline's frame rate",
         [&] {
             nebx::AppTimeline& timeline = app->timelineController().timeline();
             nebx::CameraConfig* shot = app->editing().createCameraConfig("Shot", -1, false);
             ASSERT_NE(shot, nullptr);
             nebx::CameraAnimation* item = app->sceneFiles().sceneChangesApp().createCameraAnimation(shot);
             ASSERT_NE(item, nullptr);
             item->setRange(0, 2.0);
             timeline.cameraTrack.insertAnimation(item);
             timeline.tracks.setFps(25.0, false);
         },
         [&] { EXPECT_DOUBLE_EQ(app->timelineController().timeline().tracks.fps(), 25.0); }},
        {"an appended scene",
         [&] {
             const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 6, 0};
             ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(appended.c_str()), placement, true,
                                                       false, nullptr));
         },
         [&] {
             ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
             EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), appended);
         }},
        // An appended scene brings its own environment: the option is changed after it.
        {"a renderer option", [&] { changeProperty(*renderer("env_intensity"), nebx::Variant(1.75f)); },
         [&] { EXPECT_NEAR(renderer("env_intensity")->value().asFloat(), 1.75f, 1e-6); }},
        {"a new scatter object", [&] { app->onObjectsNew(nebx::kNewScatter); },
         [&] {
             const int32_t made = objectNamed("Morvek Scatter");
             ASSERT_GE(made, 0);
             ASSERT_NE(tree().objects[made].movable, nullptr);
             EXPECT_EQ(tree().objects[made].movable->movableKind(), 2);
         }},
        {"duplicates of a mesh and a light",
         [&] {
             TsUtils::Table<int32_t> both;
             both.add(object("cube"));
             both.add(object("lamp"));
             sceneOf().selectObjects(both, nebx::kSelectReplace, nullptr, nullptr);
             TsUtils::Table<int32_t> copies;
             sceneOf().duplicateSelection(copies);
             ASSERT_EQ(copies.count(), 2);
             for (int32_t c : copies) app->editing().fillObjectTree(c);
             const int32_t meshCopy = lightOf(copies[0]) ? copies[1] : copies[0];
             const int32_t lampCopy = lightOf(copies[0]) ? copies[0] : copies[1];
             ASSERT_NE(lightOf(lampCopy), nullptr);
             nebx::Transform aside = tree().worldTransform(meshCopy);
             aside.offs.x -= 4.0f;
             TsUtils::Table<int32_t> moved = ids(meshCopy);
             sceneOf().setObjectTransform(&moved, reinterpret_cast<const float*>(&aside));
             copyX = aside.offs.x;
             copyPath = tree().objectPath(meshCopy).c_str();
             lampCopyPath = tree().objectPath(lampCopy).c_str();
         },
         [&] {
             const int32_t copy = tree().findByPath(copyPath.c_str());
             ASSERT_GE(copy, 0) << copyPath;
             EXPECT_NE(tree().objects[copy].instanceId, -1);
             EXPECT_NEAR(tree().worldTransform(copy).offs.x, copyX, 1e-5);
             const int32_t lampCopy = tree().findByPath(lampCopyPath.c_str());
             ASSERT_GE(lampCopy, 0) << lampCopyPath;
             EXPECT_NE(lightOf(lampCopy), nullptr);
         }},
        {"a move by the gizmo",
         [&] {
             dragGizmo(object("cube"), 50);
             cubeX = tree().worldTransform(object("cube")).offs.x;
             ASSERT_GT(cubeX, 0.1f);
         },
         [&] { EXPECT_NEAR(tree().worldTransform(object("cube")).offs.x, cubeX, 1e-5); }},
        {"a pivot",
         [&] {
             const TsUtils::Table<int32_t> spare = ids(object("spare"));
             const float offset[3] = {0.25f, 0, 0};
             nebx::MovePivotsAction move(tamiroCore(), &app->sceneStatesController().objectRecorder(), offset,
                                         0, nullptr);
             move.ids.add(object("spare"));
             move.useSelection = false;
             move.redo();
             app->sceneStatesController().markPivotsMoved(&spare);
             pivotX = tree().objects[object("spare")].pivot[0];
             ASSERT_NE(pivotX, 0.0f);
         },
         [&] { EXPECT_NEAR(tree().objects[object("spare")].pivot[0], pivotX, 1e-6); }},
        {"a hidden object",
         [&] {
             TsUtils::Table<int32_t> ground = ids(object("ground"));
             app->onObjectsToggleVisibility(&ground, false);
         },
         [&] { EXPECT_FALSE(shown(object("ground"))); }},
        {"a light's intensity",
         [&] {
             nebx::LightEx* lamp = lightOf(object("lamp"));
             ASSERT_TRUE(lamp && lamp->prop(nebx::kLightIntensity));
             changeProperty(*lamp->prop(nebx::kLightIntensity), nebx::Variant(2.5f));
         },
         [&] {
             nebx::LightEx* lamp = lightOf(object("lamp"));
             ASSERT_TRUE(lamp && lamp->prop(nebx::kLightIntensity));
             EXPECT_FLOAT_EQ(lamp->prop(nebx::kLightIntensity)->value().asFloat(), 2.5f);
         }},
        {"a material assignment",
         [&] {
             blue = nebx::objectMaterial(tamiroCore(), object("spare"));
             app->editing().selectObjectWithoutUndo(object("cube"));
             app->editing().onMaterialAssignToSelection(blue, false);
         },
         [&] {
             EXPECT_EQ(nebx::objectMaterial(tamiroCore(), object("cube")),
                       nebx::objectMaterial(tamiroCore(), object("spare")));
         }},
        {"a deleted object", [&] { app->onObjectsDelete(object("gone"), false, true); },
         [&] { EXPECT_LT(objectNamed("gone"), 0); }},
        {"a scene state",
         [&] {
             nebx::TableOfModifiedMaterialAssignment assignments;
             app->sceneFiles().collectModifiedMaterialAssignments(assignments);
             nebx::SceneStateCreateAction create(
                 &app->sceneStatesController(), &app->sceneStatesController().manager(),
                 int32_t(app->sceneStatesController().manager().states.size()), "Everything", &assignments);
             ASSERT_EQ(create.redo(), 0);
             objectsWithEverything = tree().count();
         },
         [&] {
             EXPECT_EQ(stateNames(),
                       (std::vector<std::string>{"ORIGINAL SCENE", "SAVED SCENE", "Everything"}));
             EXPECT_EQ(tree().count(), objectsWithEverything) << "every made object made again, once";
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.change();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string first = testing::readFile(dir + "/yard.kestrix");
    app->sceneFiles().endScene();
    openSample();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.check();
    }
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString((dir + "/again.kestrix").c_str()), false,
                                             false, true));
    // Everything is written again as it was, except two kinds of member: the thumbnails, which
    // are images of the moment, and the material indices ("mtl_index", "mtl_index_direct"),
    // which are the session's material manager indices (its BRDF slots are numbered as the
    // materials are first used) and only key the file's own material names; the row above
    // checks the assignment by its material.
    auto steady = [](std::string text) {
        // The thumbnails by hand: std::regex recurses once per character, and an image's text
        // is long enough to overflow the stack.
        const std::string key = "\"thumbnail\": \"";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const size_t end = text.find('"', at + key.size());
            if (end == std::string::npos) break;
            text.replace(at, end + 1 - at, "thumbnail");
        }
        return std::regex_replace(text, std::regex(R"(("mtl_index(_direct)?"): -?[0-9]+)"), "$1: index");
    };
    EXPECT_EQ(steady(testing::readFile(dir + "/again.kestrix")), steady(first));
}

// The sun's date and time that a save writes (the loader sets them to the moment the scene was
// opened) come back when the scene opens again at another moment, so the sun a user saw stays.
TEST_F(SceneChangesTest, TheSunsSavedDateAndTimeWinOverTheMomentTheSceneOpensAgain) {
    for (const char* file : {"lights_sample.tsscene", "lights_sample_spot.ies"})
        fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/" + file, dir + "/" + file);
    scene = dir + "/lights_sample.tsscene";
    startReal();
    nebx::LightEx* sun = sceneOf().lights().envSun();
    ASSERT_TRUE(sun);
    // As if the scene had been opened on the 1st of June 2024 at 8:00.
    sun->prop(nebx::kLightDate)->setValue(nebx::Variant::date(1, 6, 2024));
    sun->prop(nebx::kLightTime)->setValue(nebx::Variant::time(8, 0, 0));
    float transform[12];
    std::memcpy(transform, sun->transform, sizeof transform);
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    const std::string text = testing::readFile(dir + "/lights_sample.kestrix");
    EXPECT_NE(text.find("\"date\": [1, 6, 2024]"), std::string::npos) << text;

    app->sceneFiles().endScene();
    openSample();
    sun = sceneOf().lights().envSun();
    ASSERT_TRUE(sun);
    const int32_t* date = sun->prop(nebx::kLightDate)->value().ints();
    const int32_t* time = sun->prop(nebx::kLightTime)->value().ints();
    EXPECT_EQ(std::vector<int32_t>(date, date + 3), (std::vector<int32_t>{1, 6, 2024}));
    EXPECT_EQ(std::vector<int32_t>(time, time + 3), (std::vector<int32_t>{8, 0, 0}));
    EXPECT_EQ(std::memcmp(transform, sun->transform, sizeof transform), 0) << "the sun stands where it stood";
}

// A model appended from a folder below the scene's is named from the changes file's folder, so
// that the folder moved or copied elsewhere brings the model that came with it back; a file saved
// with the whole path of the folder before finds the model at the same place below it.
TEST_F(SceneChangesTest, AnAppendedModelBelowTheScenesFolderMovesWithIt) {
    const std::string project = dir + "/projet ü", models = project + "/modèles";
    ASSERT_NO_FATAL_FAILURE(appendAModelBelowAndSave(project, models));
    const std::string changes = project + "/render_sample.kestrix", saved = testing::readFile(changes);
    ASSERT_EQ(importsOf(saved).size(), 1);
    EXPECT_EQ(importsOf(saved)[0].toObject().value("filename").toString().toStdString(),
              "modèles/cube.tsscene");
    // As an earlier save wrote it: the whole path of the folder it was saved in.
    std::string wholePath = saved;
    const std::string named = "\"modèles/cube.tsscene\"";
    wholePath.replace(wholePath.find(named), named.size(), "\"" + models + "/cube.tsscene\"");

    struct Row {
        const char* what;
        std::string text;  // the changes file as the folder holds it
        bool copy;         // copied, the folder before still there, or moved
    };
    const std::vector<Row> rows = {{"moved", saved, false},
                                   {"copied", saved, true},
                                   {"moved, saved with the whole path", wholePath, false}};
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing::writeFile(changes, r.text);
        const std::string elsewhere = relocate(project, r.copy, n);
        ASSERT_NO_FATAL_FAILURE(reopenWithTheAppendedModelFrom(elsewhere + "/modèles/cube.tsscene"));
        // Saved again, it is named from the folder as before.
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const QJsonArray again = importsOf(testing::readFile(elsewhere + "/render_sample.kestrix"));
        ASSERT_EQ(again.size(), 1);
        EXPECT_EQ(again[0].toObject().value("filename").toString().toStdString(), "modèles/cube.tsscene");
        EXPECT_EQ(again[0].toObject().value("root").toString().toStdString(), "cube");
        app->sceneFiles().endScene();
        if (!r.copy) fs::rename(elsewhere, project);
    }
}

// A model appended from a folder whose name's bytes are not UTF-8 is named by their Latin-1
// reading, as the root is, and comes back from there on reopen.
TEST_F(SceneChangesTest, AnAppendedModelOfALatin1FolderComesBack) {
    const std::string project = dir + "/projet", models = project + "/mod\xE8les";
    ASSERT_NO_FATAL_FAILURE(appendAModelBelowAndSave(project, models));
    const QJsonArray imports = importsOf(testing::readFile(project + "/render_sample.kestrix"));
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].toObject().value("filename").toString().toStdString(),
              "mod\xC3\xA8les/cube.tsscene");
    ASSERT_NO_FATAL_FAILURE(reopenWithTheAppendedModelFrom(models + "/cube.tsscene"));
    app->sceneFiles().endScene();
}

// A model the changes file names from its own folder that is missing there is not taken from
// the current folder, even when that holds a file of that name; the next save names it as before.
TEST_F(SceneChangesTest, AMissingAppendedModelIsNotTakenFromTheCurrentFolder) {
    const std::string project = dir + "/projet", models = project + "/modèles";
    ASSERT_NO_FATAL_FAILURE(appendAModelBelowAndSave(project, models));
    const std::string changes = project + "/render_sample.kestrix";
    // The models went elsewhere; the program runs from there.
    fs::create_directories(dir + "/ailleurs");
    fs::rename(models, dir + "/ailleurs/modèles");
    const fs::path startFolder = fs::current_path();
    fs::current_path(dir + "/ailleurs");
    recordedBoxes().clear();
    openSample();
    const bool saved = app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true);
    fs::current_path(startFolder);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_LT(app->sceneFiles().importList[0].rootObject, 0) << "nothing of the current folder is appended";
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Import Error");
    ASSERT_TRUE(saved);
    const QJsonArray imports = importsOf(testing::readFile(changes));
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].toObject().value("filename").toString().toStdString(), "modèles/cube.tsscene");
    EXPECT_EQ(imports[0].toObject().value("root").toString().toStdString(), "cube");
    app->sceneFiles().endScene();
}

// The environment and background images and the colour table the user chose in the scene's
// folder are named from the changes file's folder: a copy of the folder opens its own files
// while the original is still there, and the folder moved away finds them too. A file outside
// the folder keeps its whole path, and a whole path of an earlier file is taken as it is.
TEST_F(SceneChangesTest, TheImagesAndColourTableInTheScenesFolderMoveWithIt) {
    const std::string project = dir + "/projet ü", outside = dir + "/bibliothèque";
    fs::create_directories(project + "/hdri");
    fs::create_directories(project + "/luts");
    fs::create_directories(outside);
    const std::string samples = KESTRIX_SAMPLES_PATH;
    fs::copy_file(samples + "/textures/half_bright_sky.hdr", project + "/hdri/sky.hdr");
    fs::copy_file(samples + "/textures/quadrants.png", project + "/back.png");
    fs::copy_file(samples + "/LUT/warm_film.cube", project + "/luts/warm.cube");
    fs::copy_file(samples + "/textures/quadrants.png", outside + "/shared.png");
    fs::copy_file(scene, project + "/render_sample.tsscene");
    scene = project + "/render_sample.tsscene";
    startReal();
    ASSERT_TRUE(app->core()->setRendererOption("env_use_texture", 1));
    ASSERT_TRUE(
        app->core()->setRendererOption("env_image_path", QString::fromStdString(project + "/hdri/sky.hdr")));
    ASSERT_TRUE(
        app->core()->setRendererOption("bg_image_path", QString::fromStdString(project + "/back.png")));
    ASSERT_TRUE(app->core()->setPostOption("lut_path", QString::fromStdString(project + "/luts/warm.cube")));
    ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
    app->sceneFiles().endScene();
    const std::string changes = project + "/render_sample.kestrix", saved = testing::readFile(changes);
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(saved)).object();
    EXPECT_EQ(root["options"].toObject()["env_image_path"].toString().toStdString(), "hdri/sky.hdr") << saved;
    EXPECT_EQ(root["options"].toObject()["bg_image_path"].toString().toStdString(), "back.png");
    EXPECT_EQ(root["post_process"].toObject()["lut_path"].toString().toStdString(), "luts/warm.cube");

    // The file the scene's options name, found as the renderer finds it.
    auto named = [&](bool post, const char* option) {
        const QVariant v = post ? app->core()->postOption(option) : app->core()->rendererOption(option);
        const std::shared_ptr<nebx::PathResolver>& resolver = sceneOf().assets().resolver();
        const TsUtils::CharString text(v.toString().toUtf8().constData());
        return std::string(resolver ? resolver->resolvePath(text.c_str()).c_str() : text.c_str());
    };
    struct Row {
        const char* what;
        bool copy;     // copied, the folder before still there, or moved
        bool outside;  // the background from a folder outside the scene's
    };
    const Row rows[] = {
        {"copied", true, false}, {"moved", false, false}, {"copied, background outside", true, true}};
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text = saved;
        if (r.outside) {
            scene = project + "/render_sample.tsscene";
            openSample();
            ASSERT_TRUE(app->core()->setRendererOption("bg_image_path",
                                                       QString::fromStdString(outside + "/shared.png")));
            ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
            app->sceneFiles().endScene();
            text = testing::readFile(changes);
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(text))
                          .object()["options"]
                          .toObject()["bg_image_path"]
                          .toString()
                          .toStdString(),
                      outside + "/shared.png")
                << "a file outside keeps its whole path";
        }
        const std::string elsewhere = relocate(project, r.copy, n);
        openSample();
        EXPECT_EQ(fs::canonical(named(false, "env_image_path")), fs::canonical(elsewhere + "/hdri/sky.hdr"));
        EXPECT_EQ(fs::canonical(named(true, "lut_path")), fs::canonical(elsewhere + "/luts/warm.cube"));
        EXPECT_EQ(fs::canonical(named(false, "bg_image_path")),
                  fs::canonical(r.outside ? outside + "/shared.png" : elsewhere + "/back.png"));
        EXPECT_TRUE(app->core()->postOption("lut_path_error").toString().isEmpty());
        // Saved again, the copy names its own files from its folder.
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));
        const QJsonObject again =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(testing::readFile(elsewhere + "/render_sample.kestrix")))
                .object();
        EXPECT_EQ(again["options"].toObject()["env_image_path"].toString().toStdString(), "hdri/sky.hdr");
        EXPECT_EQ(again["post_process"].toObject()["lut_path"].toString().toStdString(), "luts/warm.cube");
        app->sceneFiles().endScene();
        if (!r.copy) fs::rename(elsewhere, project);
        testing::writeFile(changes, saved);
    }

    // A file saved before names the image by its whole path: a copy takes it from there.
    std::string whole = saved;
    const std::string relative = "\"hdri/sky.hdr\"";
    whole.replace(whole.find(relative), relative.size(), "\"" + project + "/hdri/sky.hdr\"");
    testing::writeFile(changes, whole);
    const std::string copied = dir + "/copie";
    fs::copy(project, copied, fs::copy_options::recursive);
    scene = copied + "/render_sample.tsscene";
    openSample();
    EXPECT_EQ(fs::canonical(named(false, "env_image_path")), fs::canonical(project + "/hdri/sky.hdr"));
}

// A host's file with the object "A/B" at its top and the object "B" under "A": the changes of
// each come back to it, and not to the other, whichever the scene lists first.
TEST_F(SceneChangesTest, ObjectsWhoseNamesHoldASlashKeepTheirOwnChanges) {
    nebx::testing::GltfScene host;
    host.meshes = {nebx::testing::gltfBox(0)};
    host.materials = {{"red", {0.8f, 0.05f, 0.05f}}};
    nebx::testing::GltfNode slashed, a, b;
    slashed.name = "A/B";
    slashed.meshes = {0};
    slashed.translation[0] = -2;
    a.name = "A";
    a.children = {2};
    b.name = "B";
    b.meshes = {0};
    b.translation[0] = 2;
    host.nodes = {slashed, a, b};
    host.roots = {0, 1};
    scene = dir + "/host.gltf";
    testing::writeFile(scene, nebx::testing::writeGltf(host));
    startReal();
    // The objects by their own names and their parents' names.
    auto find = [&](const char* name, const char* parent) {
        for (int32_t i = 0; i < tree().count(); ++i) {
            if (tree().isDeleted(i) || name != std::string(tree().objectName(i).c_str())) continue;
            const int32_t p = tree().objects[i].parent;
            const std::string above = tree().inRange(p) ? tree().objectName(p).c_str() : "";
            if ((parent && above == parent) || (!parent && above != "A")) return i;
        }
        return -1;
    };
    for (const bool changeTop : {false, true}) {
        SCOPED_TRACE(changeTop ? "\"A/B\" changed" : "\"B\" under \"A\" changed");
        int32_t top = find("A/B", nullptr), below = find("B", "A");
        ASSERT_GE(top, 0);
        ASSERT_GE(below, 0);
        ASSERT_EQ(tree().objectPath(top), tree().objectPath(below)) << "the plain paths are the same";
        const int32_t changed = changeTop ? top : below, other = changeTop ? below : top;
        const nebx::Transform otherAt = tree().worldTransform(other);
        nebx::Transform moved = tree().worldTransform(changed);
        moved.offs.z += 3.0f;
        TsUtils::Table<int32_t> ids;
        ids.add(changed);
        sceneOf().setObjectTransform(&ids, reinterpret_cast<const float*>(&moved));
        app->editing().objectRecords()[changed].flags |= nebx::ObjectRecord::kTransformChanged;
        app->onObjectsToggleVisibility(&ids, false);
        ASSERT_TRUE(app->sceneFiles().saveConfig(TsUtils::CharString(), false, false, true));

        reopenSample();
        top = find("A/B", nullptr), below = find("B", "A");
        ASSERT_GE(top, 0);
        ASSERT_GE(below, 0);
        const int32_t changedNow = changeTop ? top : below, otherNow = changeTop ? below : top;
        EXPECT_FALSE(shown(changedNow)) << "the object hidden";
        EXPECT_TRUE(shown(otherNow));
        EXPECT_NEAR(tree().worldTransform(changedNow).offs.z, moved.offs.z, 1e-5) << "the object moved";
        EXPECT_NEAR(tree().worldTransform(otherNow).offs.z, otherAt.offs.z, 1e-5) << "the other stays";
        EXPECT_NEAR(tree().worldTransform(otherNow).offs.x, otherAt.offs.x, 1e-5);
        // The next round starts from the host's file alone.
        app->sceneFiles().endScene();
        fs::remove(dir + "/host.kestrix");
        openSample();
    }
}

}  // namespace
}  // namespace kestrix
