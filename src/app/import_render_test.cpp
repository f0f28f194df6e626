// Appending a scene file on the real core: the imports list, the placement, the selection and
// the saved cameras of the appended file; the HDR switch on the software GPU's HDR display.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/animation/navigation_fixture_test.h"
// clang-format on
#include <QStringList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/navlib/testdata/scripted_nav_library.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/softgpu/adapter.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/app/app_renderer_services.h"
#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/testdata/asset_service_for_tests.h"
#include "v1beta2/import_api.pb.h"
#include "src/app/app_controllers.h"
#include "src/app/tamiro_app.h"
#include "src/app/task_info.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/app/testdata/online_astrel_client.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/editing/scene_panels.h"
#include "src/materials/material_ex.h"
#include "src/passes/post_process.h"
#include "src/properties/post_process_options.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/material_services.h"
#include "src/scene/scene_object_tree.h"
#include "src/viewport/app_renderer.h"

namespace nebx::testing {
namespace {

class AppendTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        if (HasFatalFailure()) return;
        app = std::make_unique<kestrix::TamiroApp>(kestrix::testing::fakeAppServices(machine));
        app->editing().useEditingCore(core);
    }
    void TearDown() override {
        app.reset();
        NavigationTest::TearDown();
    }
    static constexpr const char* kCube = "../../samples/cube.tsscene";
    // The object under the viewport's point (32, 20), the sample's cube, with the object tree
    // filled as the window fills it; -1 when nothing is hit there.
    int32_t objectUnderTheCursor() {
        const SceneObjectTree& tree = core->scene()->objectTree();
        for (int32_t id = 0; id < tree.count(); ++id)
            if (!tree.isDeleted(id) && !tree.inRange(tree.objects[id].parent))
                app->editing().fillObjectTree(id);
        PickResult hit{};
        core->pick(32, 20, hit, false);
        return hit.nothingHit ? -1 : hit.objectIndex;
    }

    kxos::ScratchHome home;
    kestrix::testing::FakeMachine machine;
    std::unique_ptr<kestrix::TamiroApp> app;
};

TEST_F(AppendTest, ARecordedAppendIsPlacedSelectedAndListedWithoutAnUndoEntry) {
    const int camerasBefore = core->scene()->cameras().count();
    const int savedBefore = app->editing().cameraConfigNames().size();
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 3, 0};
    ASSERT_TRUE(app->sceneFiles().appendScene(kCube, placement, true, false, nullptr));
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    const nebx::AppendedFileRecord& record = app->sceneFiles().importList[0];
    EXPECT_EQ(record.fileName, kCube);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(record.transform[i], placement[i]) << "kept as given";
    ASSERT_GE(record.rootObject, 0);
    EXPECT_FALSE(record.astrel);

    const SceneObjectTree& tree = core->scene()->objectTree();
    const Transform world = tree.worldTransform(record.rootObject);
    // The cube node stands at (0, 0, 1) with bounds (-1, -1, 0) to (1, 1, 2): their bottom
    // centre, the origin, moves onto the placement's translation, and the node with it.
    EXPECT_NEAR(world.offs.x, 5, 1e-4);
    EXPECT_NEAR(world.offs.y, 3, 1e-4);
    EXPECT_NEAR(world.offs.z, 1, 1e-4);
    const Selection& selection = core->scene()->selection();
    ASSERT_FALSE(selection.empty());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    EXPECT_EQ(app->editing().undoSuspended, 0);
    const int added = core->scene()->cameras().count() - camerasBefore;
    EXPECT_EQ(app->editing().cameraConfigNames().size() - savedBefore, added)
        << "one saved camera per new scene camera";
    if (added > 0) {
        EXPECT_EQ(machine.journal.back(), "camera group cube Cams " + std::to_string(added));
    }
}

TEST_F(AppendTest, AnUnplacedAppendKeepsTheFilesCoordinatesAndAReplayFillsItsRecord) {
    const float zero[12] = {};
    nebx::AppendedFileRecord record;
    ASSERT_TRUE(app->sceneFiles().appendScene(kCube, zero, false, false, &record));
    EXPECT_TRUE(app->sceneFiles().importList.empty()) << "a replay records nothing new";
    ASSERT_GE(record.rootObject, 0);
    const Transform world = core->scene()->objectTree().worldTransform(record.rootObject);
    EXPECT_NEAR(world.offs.x, 0, 1e-5);
    EXPECT_NEAR(world.offs.y, 0, 1e-5);

    EXPECT_FALSE(app->sceneFiles().appendScene("../../samples/missing.tsscene", zero, true, false, nullptr));
    EXPECT_TRUE(app->sceneFiles().importList.empty());
}

TEST_F(AppendTest, AMaterialPackageJoinsTheCacheAndIsRecordedByItsKey) {
    kestrix::AstrelImportUserParameters parameters;
    parameters.packageId = "oak";
    kestrix::AstrelPackageInfo package;
    package.name = "Oak";
    package.key = "oak:7";
    package.kind = 4;
    package.materialFile = "../../samples/tsmat_sample.tsmat";
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 3, 0};
    ASSERT_TRUE(app->sceneFiles().appendAstrelAsset(parameters, package, placement, true, false, nullptr));
    ASSERT_EQ(app->sceneFiles().imports().materialCache.count("oak"), 1u);
    EXPECT_NE(app->sceneFiles().imports().materialCache["oak"], nullptr);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_EQ(app->sceneFiles().importList[0].fileName, "oak:7") << "the revision from the package's key";
    EXPECT_TRUE(app->sceneFiles().importList[0].astrel);

    package.materialFile = "../../samples/missing.tsmat";
    parameters.packageId = "gone";
    EXPECT_FALSE(app->sceneFiles().appendAstrelAsset(parameters, package, placement, true, false, nullptr));
    EXPECT_EQ(app->sceneFiles().imports().materialCache.count("gone"), 0u);
    EXPECT_EQ(app->sceneFiles().importList.size(), 1u);
}

// The asset library as drags meet it: each package is the sample material file, unless its id
// brings a file the import leaves to the library, or fails.
class DragPackages : public kestrix::testing::OnlineAstrelClient {
public:
    int32_t packageCategory(const QString&) override { return kestrix::kAstrelMaterialCategory; }
    bool importPackage(bool, const QString& id, int, kestrix::AstrelImportResult& result) override {
        imported.push_back(id.toStdString());
        if (machine) busyDuringImport.push_back(machine->workInProgress.toStdString());
        result.category = makesMaterial ? kestrix::kAstrelMaterialCategory : 1;
        result.wall = wall;
        result.ceiling = ceiling;
        // Without a material the document holds nothing to append.
        result.tsmatText = makesMaterial ? QByteArray::fromStdString(kestrix::testing::readFile(
                                               std::string(KESTRIX_SAMPLES_PATH) + "/tsmat_sample.tsmat"))
                                         : QByteArray("<tsmat>\n</tsmat>");
        return importSucceeds;
    }
    bool packageDownloadInfo(const QString&, int, kestrix::AstrelDownloadInfo&) override { return false; }
    bool startDownloads(std::vector<kestrix::AstrelDownloadInfo>&) override { return true; }
    void updateDownloadProgress(std::vector<kestrix::AstrelDownloadInfo>&) override {}

    std::vector<std::string> imported;
    // The window's busy note at each import, when a machine is given.
    const kestrix::testing::FakeMachine* machine = nullptr;
    std::vector<std::string> busyDuringImport;
    bool importSucceeds = true;
    bool makesMaterial = true;
    bool wall = false, ceiling = false;
};

class AstrelDrags : public AppendTest {
protected:
    void SetUp() override {
        AppendTest::SetUp();
        if (HasFatalFailure()) return;
        m_previousBox = kestrix::setAppMessageBoxHandler(kestrix::testing::recordingBox);
        // Started, for the main window's status line, and editing the real core.
        kestrix::AppServices services = kestrix::testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        app.reset();  // first: each application puts back the log it found
        app = std::make_unique<kestrix::TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        app->editing().useEditingCore(core);
        machine.journal.clear();
        kestrix::testing::recordedBoxes().clear();
        client = std::make_shared<DragPackages>();
        client->machine = &machine;
        app->assetLibrary().setClient(client);
    }
    void TearDown() override {
        kestrix::setAppMessageBoxHandler(m_previousBox);
        AppendTest::TearDown();
    }
    bool journalHas(const std::string& entry) const {
        return std::find(machine.journal.begin(), machine.journal.end(), entry) != machine.journal.end();
    }
    static std::vector<kestrix::testing::RecordedBox>& boxes() { return kestrix::testing::recordedBoxes(); }

    std::shared_ptr<DragPackages> client;

private:
    kestrix::AppMessageBoxHandler m_previousBox = nullptr;
};

TEST_F(AstrelDrags, DroppedTextsStartAnImportOnlyWhenTheyRead) {
    app->sceneFiles().dropAstrelAsset("not json");
    app->sceneFiles().dropAstrelAsset(R"({"id":12})");
    EXPECT_TRUE(client->imported.empty());
    app->sceneFiles().dropAstrelAsset(R"({"id":"abc","options":{"triplanarMapping":false}})");
    EXPECT_EQ(client->imported, std::vector<std::string>{"abc"});
    EXPECT_TRUE(boxes().empty());
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u) << "a drop is recorded";
    EXPECT_EQ(app->sceneFiles().importList[0].fileName, "abc:0");
    EXPECT_TRUE(app->sceneFiles().importList[0].astrel);
    client->importSucceeds = false;
    app->sceneFiles().dropAstrelAsset(R"({"id":"def"})");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Failed to import Astrel asset");
    EXPECT_EQ(boxes()[0].text,
              "Failed to import Astrel asset!\nLook for more information in the log.\n\nID: def");
    EXPECT_EQ(app->sceneFiles().importList.size(), 1u);
}

TEST_F(AstrelDrags, APackageIsImportedOncePerKeyAndRecorded) {
    client->makesMaterial = false;
    kestrix::AstrelImportUserParameters r;
    ASSERT_TRUE(kestrix::parseAstrelImportRequest(R"({"id":"abc","options":{"triplanarMapping":true}})", r));
    const float none[12] = {};
    EXPECT_TRUE(app->assetLibrary().importAsset(r, none, true, false, nullptr, true));
    machine.journal.clear();
    // Asked for again, it adds nothing, and the status line says why.
    EXPECT_TRUE(app->assetLibrary().importAsset(r, none, true, false, nullptr, true));
    EXPECT_TRUE(journalHas(
        "status Astrel package abc is already in the scene: a package is imported once per scene 10000"))
        << ::testing::PrintToString(machine.journal);
    EXPECT_TRUE(app->assetLibrary().packageImported("abcT"));
    r.triplanarMapping = false;
    EXPECT_TRUE(app->assetLibrary().importAsset(r, none, true, false, nullptr, true));
    EXPECT_EQ(client->imported, (std::vector<std::string>{"abc", "abc"}));
    ASSERT_EQ(app->sceneFiles().importList.size(), 2u);
    EXPECT_TRUE(app->sceneFiles().importList[0].astrel);
    EXPECT_TRUE(app->sceneFiles().importList[0].triplanar);
    EXPECT_EQ(app->sceneFiles().importList[1].fileName, "abc:0");

    client->importSucceeds = false;
    r.packageId = "bad";
    EXPECT_FALSE(app->assetLibrary().importAsset(r, none, true, false, nullptr, true));
    EXPECT_EQ(app->sceneFiles().importList.size(), 2u) << "a failed import is not recorded";
}

// The hints as the client gives them for the catalogue's "Ceiling Panel" and "Oak Wall Shelf".
TEST_F(AstrelDrags, CeilingPackagesAreTurnedOverAndWallPackagesStoodUp) {
    struct Case {
        const char* id;
        bool wall, ceiling;
        float turned[9];
    };
    const Case cases[] = {
        {"plain", false, false, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"ceiling", false, true, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
        {"wall", true, false, {-1, 0, 0, 0, 0, 1, 0, 1, 0}},
        {"both", true, true, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
    };
    client->makesMaterial = false;
    const float at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
    for (const Case& c : cases) {
        client->wall = c.wall;
        client->ceiling = c.ceiling;
        kestrix::AstrelImportUserParameters r;
        r.packageId = c.id;
        ASSERT_TRUE(app->assetLibrary().importAsset(r, at, true, false, nullptr, true)) << c.id;
        const nebx::AppendedFileRecord& record = app->sceneFiles().importList.back();
        ASSERT_EQ(record.fileName, QString(c.id) + ":0");
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(record.transform[i], c.turned[i], 1e-6) << c.id << " " << i;
        for (int i = 9; i < 12; ++i) EXPECT_NEAR(record.transform[i], at[i], 1e-6) << c.id << " " << i;
    }
    // No placement given: nothing to turn.
    client->ceiling = true;
    kestrix::AstrelImportUserParameters r;
    r.packageId = "unplaced";
    const float none[12] = {};
    ASSERT_TRUE(app->assetLibrary().importAsset(r, none, true, false, nullptr, true));
    for (float v : app->sceneFiles().importList.back().transform) EXPECT_EQ(v, 0.0f);
}

// A final render holds the scene, between a queue's jobs too: a package dropped meanwhile
// imports nothing, nor does a material drag begin (its hover assigns), and the status bar says so.
TEST_F(AstrelDrags, APackageDroppedDuringAFinalRenderIsRefusedWithAWord) {
    const int32_t idle = app->offlineJobs().currentOfflineJob().state;
    const struct {
        const char* name;
        std::function<void(bool)> render;
    } rows[] = {
        {"a still renders",
         [&](bool begin) {
             app->offlineJobs().currentOfflineJob().state = begin ? kestrix::kOfflineRendering : idle;
         }},
        {"the render queue is between its jobs",
         [&](bool begin) {
             begin ? app->onStartBatchOfflineRendering() : app->onEndBatchOfflineRendering();
         }},
    };
    kestrix::AstrelImportUserParameters material;
    material.packageId = "mat";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine.journal.clear();
        row.render(true);
        ASSERT_TRUE(app->finalRenderRuns());
        app->sceneFiles().dropAstrelAsset(R"({"id":"abc"})");
        const bool dragged = app->sceneFiles().beginAstrelMaterialDrag(material);
        row.render(false);
        EXPECT_FALSE(dragged);
        EXPECT_FALSE(app->sceneFiles().imports().materialDrag.active);
        EXPECT_TRUE(client->imported.empty()) << "nothing was fetched";
        EXPECT_TRUE(app->sceneFiles().importList.empty());
        EXPECT_TRUE(journalHas("status Nothing is imported while a final render runs. 10000"))
            << ::testing::PrintToString(machine.journal);
        EXPECT_TRUE(boxes().empty());
    }
    // Once the render is over the same drop imports.
    app->sceneFiles().dropAstrelAsset(R"({"id":"abc"})");
    EXPECT_EQ(client->imported, std::vector<std::string>{"abc"});
}

TEST_F(AstrelDrags, AMaterialIsImportedOnceAndItsDragRecordsOnlyOnDrop) {
    kestrix::AstrelImportUserParameters p;
    p.packageId = "mat";
    ASSERT_TRUE(app->sceneFiles().beginAstrelMaterialDrag(p));
    EXPECT_TRUE(app->sceneFiles().imports().materialDrag.active);
    ASSERT_EQ(app->sceneFiles().imports().materialCache.count("mat"), 1u);
    EXPECT_NE(app->sceneFiles().imports().materialDrag.material, nullptr);
    EXPECT_EQ(app->sceneFiles().imports().materialDrag.material,
              app->sceneFiles().imports().materialCache["mat"]);
    EXPECT_TRUE(journalHas(
        "status Hold Ctrl to assign to children or Alt to assign to all objects with the same material. 0"));

    struct Preview : nebx::Action {
        explicit Preview(int& u) : undone(u) {}
        int redo() override { return 1; }
        int undo() override {
            ++undone;
            return 1;
        }
        int& undone;
    };
    int undone = 0;
    app->sceneFiles().imports().materialDrag.preview = new Preview(undone);
    app->sceneFiles().endViewportHover(false);
    EXPECT_EQ(undone, 1) << "leaving undoes the preview";
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    EXPECT_FALSE(app->sceneFiles().imports().materialDrag.active);

    ASSERT_TRUE(app->sceneFiles().beginAstrelMaterialDrag(p));
    EXPECT_EQ(client->imported, std::vector<std::string>{"mat"}) << "the second drag uses the cache";
    app->sceneFiles().imports().materialDrag.preview = new Preview(undone);
    app->sceneFiles().dropAstrelAsset("ignored during a material drag");
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(journalHas("status  10000"));

    p.triplanarMapping = true;  // another key
    client->makesMaterial = false;
    EXPECT_FALSE(app->sceneFiles().beginAstrelMaterialDrag(p));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Error");
    EXPECT_EQ(boxes()[0].text, "Unexpected: Missing material");
    client->importSucceeds = false;
    p.packageId = "gone";
    EXPECT_FALSE(app->sceneFiles().beginAstrelMaterialDrag(p));
    EXPECT_EQ(boxes().back().text,
              "Failed to import Astrel asset!\nLook for more information in the log.\n\nID: gone");
    EXPECT_FALSE(app->sceneFiles().imports().materialDrag.active);
}

// The busy note at each message box.
const kestrix::testing::FakeMachine* g_boxMachine = nullptr;
std::vector<std::string> g_busyAtBox;
int busyNotingBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                  kestrix::AppMessageKind kind) {
    g_busyAtBox.push_back(g_boxMachine ? g_boxMachine->workInProgress.toStdString() : std::string());
    return kestrix::testing::recordingBox(parent, title, text, buttons, kind);
}

// A material the cache lacks is imported under the window's busy note, which goes once the
// import returns, before a failure is told; a cached one shows nothing.
TEST_F(AstrelDrags, AMaterialImportShowsTheLoadingNoteUntilItReturns) {
    g_boxMachine = &machine;
    g_busyAtBox.clear();
    kestrix::setAppMessageBoxHandler(busyNotingBox);
    const struct {
        const char* name;
        const char* id;
        bool succeeds;
        bool imports;
    } rows[] = {
        {"imported", "mat", true, true}, {"cached", "mat", true, false}, {"failed", "gone", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine.journal.clear();
        client->busyDuringImport.clear();
        client->importSucceeds = row.succeeds;
        kestrix::AstrelImportUserParameters p;
        p.packageId = row.id;
        EXPECT_EQ(app->sceneFiles().beginAstrelMaterialDrag(p), row.succeeds);
        app->sceneFiles().endViewportHover(false);
        if (row.imports) {
            EXPECT_EQ(client->busyDuringImport, std::vector<std::string>{"Loading Astrel material..."});
            EXPECT_TRUE(journalHas("work in progress Loading Astrel material..."));
            EXPECT_TRUE(journalHas("work in progress closed"));
        } else {
            EXPECT_TRUE(client->busyDuringImport.empty());
            EXPECT_FALSE(journalHas("work in progress Loading Astrel material..."));
        }
        EXPECT_TRUE(machine.workInProgress.isEmpty()) << "gone after the import";
        EXPECT_EQ(boxes().size(), row.succeeds ? 0u : 1u);
    }
    EXPECT_EQ(g_busyAtBox, std::vector<std::string>{""}) << "the failure box comes after the note went";
    g_boxMachine = nullptr;
}

// A material dragged over the viewport shows on the object under the cursor at once; leaving
// takes it back, a drop makes it one entry that undoes.
TEST_F(AppendTest, AMaterialDraggedOverTheViewportPreviewsOnTheObjectUnderTheCursor) {
    const SceneObjectTree& tree = core->scene()->objectTree();
    const int32_t object = objectUnderTheCursor();
    ASSERT_TRUE(tree.inRange(object));
    const int32_t before = nebx::objectMaterial(core, object);
    SceneMaterialServices* materials = core->scene()->materials();
    int32_t other = materials->defaultMaterial();
    for (int32_t id = 0; id < tree.count() && other == before; ++id)
        if (tree.objects[id].instanceId >= 0) other = nebx::objectMaterial(core, id);
    ASSERT_NE(other, before);
    auto* material = static_cast<MaterialEx*>(materials->materialRecord(other));
    ASSERT_TRUE(material);
    ASSERT_EQ(int32_t(material->index), other);

    kestrix::MaterialDrag& drag = app->sceneFiles().imports().materialDrag;
    const auto startDrag = [&] {
        drag = kestrix::MaterialDrag{};
        drag.active = true;
        drag.material = material;
    };
    startDrag();
    app->editing().previewMaterialDrag(32, 20, Qt::NoModifier);
    EXPECT_EQ(nebx::objectMaterial(core, object), other);
    ASSERT_NE(drag.preview, nullptr);
    EXPECT_EQ(drag.object, object);
    const nebx::Action* kept = drag.preview;
    app->editing().previewMaterialDrag(32, 20, Qt::NoModifier);
    EXPECT_EQ(drag.preview, kept) << "the same object and keys keep the preview";
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    app->sceneFiles().endViewportHover(false);
    EXPECT_EQ(nebx::objectMaterial(core, object), before) << "leaving takes the preview back";
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);

    startDrag();
    app->editing().previewMaterialDrag(32, 20, Qt::NoModifier);
    app->editing().previewMaterialDrag(32, 20, Qt::ControlModifier);
    EXPECT_TRUE(drag.withChildren);
    EXPECT_EQ(nebx::objectMaterial(core, object), other);
    app->sceneFiles().endViewportHover(true);
    EXPECT_EQ(nebx::objectMaterial(core, object), other);
    ASSERT_EQ(app->editing().sceneUndoStack().count(), 1);
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Apply Material");
    app->onEditUndo();
    EXPECT_EQ(nebx::objectMaterial(core, object), before);
    app->onEditRedo();
    EXPECT_EQ(nebx::objectMaterial(core, object), other);
}

TEST_F(AppendTest, TheMouse3DReadsAndMovesTheCoresCamera) {
    auto library = std::make_shared<navlib::testing::ScriptedNavLibrary>();
    ASSERT_TRUE(app->controllers().mouse3DLink.enable(library));
    const navlib::Matrix system = std::get<navlib::Matrix>(library->get("coordinateSystem").value);
    EXPECT_EQ(system.at(1, 2), 1) << "the sample is Z-up";
    EXPECT_EQ(system.at(2, 1), -1);

    navlib::Matrix view = std::get<navlib::Matrix>(library->get("view.affine").value);
    const CameraState& cam = camera();
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 3; ++row)
            EXPECT_FLOAT_EQ(float(view.at(row, column)), cam.frame[column][row]);
    view.m[3] += 1.0;  // one unit along x
    const float x = cam.frame[3][0];
    ASSERT_EQ(library->set("view.affine", view), navlib::Status::ok);
    EXPECT_FLOAT_EQ(cam.frame[3][0], x + 1.0f);

    EXPECT_EQ(library->get("selection.extents").status, navlib::Status::noData);
    const float zero[12] = {};
    ASSERT_TRUE(
        app->sceneFiles().appendScene(kCube, zero, true, false, nullptr));  // selects the appended cube
    const auto box = library->get("selection.extents");
    ASSERT_EQ(box.status, navlib::Status::ok);
    const navlib::Box cube = std::get<navlib::Box>(box.value);
    // The cube (-1, -1, 0) to (1, 1, 2): centre (0, 0, 1), half diagonal sqrt(3).
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((cube.min[i] + cube.max[i]) * 0.5, i == 2 ? 1.0 : 0.0, 1e-3);
        EXPECT_NEAR(cube.max[i] - cube.min[i], 2 * std::sqrt(3.0), 1e-3);
    }
    EXPECT_EQ(std::get<bool>(library->get("view.rotatable").value), true);
}

// The real presentation renderer and core on the software GPU's HDR display.
TEST(HdrSwitch, OnAndOffOnTheHdrDisplay) {
    struct HdrDisplay {
        HdrDisplay() { apply("1"); }
        ~HdrDisplay() { apply(nullptr); }
        static void apply(const char* value) {
            kestrix::testing::ScopedEnv hdr("NEBX_SOFTGPU_HDR", value);
            softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
        }
    } display;
    std::unique_ptr<kestrix::PresentationRenderer> renderer =
        kestrix::createAppRenderer(0, 64, 64, TsUtils::Table<int32_t>(-1));
    ASSERT_TRUE(renderer->errorMessage().isEmpty());
    ASSERT_TRUE(renderer->hdrOutput());
    std::unique_ptr<kestrix::RendererHub> hub =
        kestrix::createTamiroHub(kestrix::sharedPropertyDescriptions(), *renderer, 0);
    std::unique_ptr<kestrix::RendererCore> adapter(hub->createCore(64, 64, 0));
    ASSERT_TRUE(adapter && adapter->tamiroCore());
    TamiroCore* tc = adapter->tamiroCore();
    SceneLoadOptions options;
    ASSERT_TRUE(tc->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
    RenderSettings settings;
    settings.width = 64;
    settings.height = 64;
    ASSERT_TRUE(tc->setRenderSettings(settings));
    ASSERT_EQ(tc->renderFrame(0, nullptr, nullptr), kFrameRendered);
    renderer->createOverlay(64, 64);
    AppRenderer* presentation = kestrix::appRendererOf(*renderer);
    ASSERT_NE(presentation, nullptr);
    PostProcess* post = internals(tc).postProcess();
    ASSERT_NE(post, nullptr);

    kestrix::switchHdrOutput(*renderer, adapter.get(), true);
    EXPECT_EQ(presentation->backBufferFormat, 10);
    EXPECT_TRUE(post->hdrOutput);
    ASSERT_TRUE(post->texFinalResult.resource);
    EXPECT_EQ(post->texFinalResult.resource->getDesc().format, softgpu::Format::R16G16B16A16Float);

    kestrix::switchHdrOutput(*renderer, adapter.get(), false);
    EXPECT_EQ(presentation->backBufferFormat, 28);
    EXPECT_FALSE(post->hdrOutput);
    ASSERT_TRUE(post->texFinalResult.resource);
    EXPECT_NE(post->texFinalResult.resource->getDesc().format, softgpu::Format::R16G16B16A16Float);
    EXPECT_EQ(tc->renderFrame(0, nullptr, nullptr), kFrameRendered) << "frames go on after the switch";

    // The same value again: only the overlay's pipeline is made again.
    std::vector<std::string> calls;
    presentation->callLog = &calls;
    kestrix::switchHdrOutput(*renderer, adapter.get(), false);
    EXPECT_TRUE(calls.empty()) << "no swap chain rebuild";
    presentation->callLog = nullptr;
    renderer->destroyOverlay();
    adapter.reset();
    hub.reset();
    renderer->release();
}

TEST(HdrSwitch, TheObserverFollowsTheHdrOption) {
    std::unique_ptr<kestrix::PresentationRenderer> renderer =
        kestrix::createAppRenderer(0, 64, 64, TsUtils::Table<int32_t>(-1));
    std::unique_ptr<kestrix::RendererHub> hub =
        kestrix::createTamiroHub(kestrix::sharedPropertyDescriptions(), *renderer, 0);
    std::unique_ptr<kestrix::RendererCore> adapter(hub->createCore(64, 64, 0));
    ASSERT_TRUE(adapter);
    Property* hdrOn = adapter->tamiroCore()->postProcessOptions()->hdr_on;
    Property* other = adapter->tamiroCore()->postProcessOptions()->apply_lut;
    EXPECT_TRUE(adapter->isPostOption(*hdrOn, "hdr_on"));
    EXPECT_FALSE(adapter->isPostOption(*other, "hdr_on"));
    adapter.reset();
    hub.reset();
    renderer->release();
}

// The service asks for an import: the request reaches the application's import flow on the GUI
// thread through the real client, and the package lands in the scene with its geometry.
void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    ASSERT_EQ(out.write(bytes), bytes.size());
}

void readBytes(const QString& file, QByteArray& bytes) {
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    bytes = in.readAll();
}

// Replaces from by to in a file, where from stands times times (when 0, at least once).
void replaceInFile(const QString& file, const QByteArray& from, const QByteArray& to, int times = 0) {
    QByteArray text;
    ASSERT_NO_FATAL_FAILURE(readBytes(file, text));
    if (times > 0) {
        ASSERT_EQ(text.count(from), times) << file.toStdString();
    } else {
        ASSERT_TRUE(text.contains(from)) << file.toStdString();
    }
    text.replace(from, to);
    ASSERT_NO_FATAL_FAILURE(writeBytes(file, text));
}

class ServiceImports : public AppendTest {
protected:
    void SetUp() override {
        AppendTest::SetUp();
        if (HasFatalFailure()) return;
        service = std::make_unique<kestrix::testing::AssetServiceForTests>();
        ASSERT_TRUE(service->running());
        kestrix::AppServices services = kestrix::testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        const kestrix::AstrelSettings settings = service->settings();
        services.createAstrelClient = [settings] {
            return std::make_shared<kestrix::AstrelClientImpl>(settings);
        };
        app.reset();
        app = std::make_unique<kestrix::TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        app->editing().useEditingCore(core);
        ASSERT_TRUE(service->waitForImporter());
    }
    void TearDown() override {
        app.reset();
        service.reset();
        AppendTest::TearDown();
    }
    // The service's request that this program import the package, as the service sends it.
    static std::string importRequest(const std::string& packageId) {
        content::v1beta2::WaitForImportResponse request;
        request.mutable_importer()->set_process_id(uint32_t(QCoreApplication::applicationPid()));
        request.set_package_id(packageId);
        return request.SerializeAsString();
    }
    QImage placedShelfImage(const char* name);
    // Edits the catalogue while the service is stopped: it reads the catalogue again as it starts.
    void editCatalogue(const std::function<void()>& edit) {
        const int port = service->port();
        service->stop();
        edit();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(service->start(port));
        ASSERT_TRUE(service->waitForImporter());
    }
    std::unique_ptr<kestrix::testing::AssetServiceForTests> service;
};

TEST_F(ServiceImports, RequestsOfTheServiceImportTheirPackagesIntoTheSceneAcrossARestart) {
    const int objectsBefore = core->scene()->objectTree().count();
    ASSERT_EQ(service->pushImport(importRequest("9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48")), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return !app->sceneFiles().importList.empty(); }));
    const nebx::AppendedFileRecord& record = app->sceneFiles().importList[0];
    EXPECT_TRUE(record.astrel);
    EXPECT_EQ(record.fileName.toStdString(), "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48:2");
    EXPECT_GT(core->scene()->objectTree().count(), objectsBefore);
    EXPECT_TRUE(app->assetLibrary().packageImported("9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48"));

    // The service stops and starts again: the client reconnects and the next request is served.
    const int port = service->port();
    service->stop();
    ASSERT_TRUE(service->start(port));
    ASSERT_TRUE(kestrix::testing::runEventsUntil(
        [&] { return service->pushImport(importRequest("c2a8e4f6-1d3b-4a5c-8e7f-9b0d1c2e3f46")) == 1; }));
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return app->sceneFiles().importList.size() == 2; }));
    EXPECT_EQ(app->sceneFiles().importList[1].fileName.toStdString(),
              "c2a8e4f6-1d3b-4a5c-8e7f-9b0d1c2e3f46:1");
}

// A service slow to answer: the program's events run while the import waits (a timer ticks),
// and the package, once its answers are in, reaches the scene on the program's own thread.
TEST_F(ServiceImports, ASlowServicesPackageArrivesWhileTheEventsRun) {
    const char* const shelf = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    kestrix::asset_service::Behaviour slow;
    kestrix::asset_service::Fault* fault = slow.add_faults();
    fault->set_method("FindPackageById");
    fault->set_delay_ms(1500);
    ASSERT_TRUE(service->behave(slow));
    const int objectsBefore = core->scene()->objectTree().count();
    int ticks = 0, ticksDuring = -1;
    bool running = false;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += running ? 1 : 0; });
    ticker.start();
    QTimer::singleShot(0, [&] {
        kestrix::AstrelImportUserParameters request;
        request.packageId = shelf;
        running = true;
        app->assetLibrary().onImportRequest(request);
        running = false;
        ticksDuring = ticks;
    });
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return ticksDuring >= 0; }));
    EXPECT_GT(ticksDuring, 0) << "no event ran while the import waited";
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(shelf) + ":2");
    EXPECT_TRUE(app->assetLibrary().packageImported(shelf));
    EXPECT_GT(core->scene()->objectTree().count(), objectsBefore);
}

// A cancel holds on the client until the next import clears it: one that came too late to end
// an earlier import (here, with none under way) does not end the next request's.
TEST_F(ServiceImports, ACancelLeftFromBeforeEndsNoLaterImport) {
    const char* const shelf = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    app->assetLibrary().client().cancelImport();
    ASSERT_EQ(service->pushImport(importRequest(shelf)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return !app->sceneFiles().importList.empty(); }));
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(shelf) + ":2");
    EXPECT_TRUE(app->assetLibrary().packageImported(shelf));
}

// The service lists the importer under the name of the scene it imports into.
TEST_F(ServiceImports, TheServiceLearnsTheNameOfTheOpenedScene) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(kCube));
    const auto namedCube = [&] {
        const kestrix::asset_service::GetRecordsResponse records = service->records();
        for (const kestrix::asset_service::Importer& i : records.importers())
            if (i.connected() && i.name() == "cube") return true;
        return false;
    };
    EXPECT_TRUE(kestrix::testing::runEventsUntil(namedCube));
}

// The service fails while it resolves the package's files (it is going away): the package,
// which would arrive empty, is refused with the import's warning and is not counted as
// imported, so the same request once the service answers again imports it.
TEST_F(ServiceImports, APackageWhoseFilesWereNotResolvedIsRefusedAndImportedWhenAskedAgain) {
    const kestrix::AppMessageBoxHandler previous =
        kestrix::setAppMessageBoxHandler(kestrix::testing::recordingBox);
    std::vector<kestrix::testing::RecordedBox>& boxes = kestrix::testing::recordedBoxes();
    boxes.clear();
    const char* const shelf = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    const int objectsBefore = core->scene()->objectTree().count();
    kestrix::asset_service::Behaviour stopping;
    kestrix::asset_service::Fault* fault = stopping.add_faults();
    fault->set_method("ResolveFilePaths");
    fault->set_code(int(grpc::StatusCode::UNAVAILABLE));
    fault->set_message("the service is stopping");
    ASSERT_TRUE(service->behave(stopping));
    ASSERT_EQ(service->pushImport(importRequest(shelf)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil(
        [&] { return !boxes.empty() || !app->sceneFiles().importList.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Failed to import Astrel asset");
    EXPECT_TRUE(app->sceneFiles().importList.empty());
    EXPECT_FALSE(app->assetLibrary().packageImported(shelf));
    EXPECT_EQ(core->scene()->objectTree().count(), objectsBefore);

    ASSERT_TRUE(service->behave(kestrix::asset_service::Behaviour()));
    ASSERT_EQ(service->pushImport(importRequest(shelf)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return !app->sceneFiles().importList.empty(); }));
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(shelf) + ":2");
    EXPECT_TRUE(app->assetLibrary().packageImported(shelf));
    EXPECT_GT(core->scene()->objectTree().count(), objectsBefore);
    EXPECT_EQ(boxes.size(), 1u);
    kestrix::setAppMessageBoxHandler(previous);
}

// A triplanar material dragged from the browser while the service is slow to echo the import
// the drag tells it of: the echo, which names the package without its options, comes after the
// import stopped waiting for it, and is not imported again as a second, plain material.
TEST_F(ServiceImports, ALateEchoOfATriplanarDragImportsNothingMore) {
    const char* const planks = "5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c";
    kestrix::asset_service::Behaviour slow;
    slow.set_echo_delay_ms(1000);
    ASSERT_TRUE(service->behave(slow));
    kestrix::testing::LogCapture log;
    kestrix::AstrelImportUserParameters drag;
    drag.packageId = planks;
    drag.triplanarMapping = true;
    ASSERT_TRUE(app->sceneFiles().beginAstrelMaterialDrag(drag));
    app->sceneFiles().endViewportHover(false);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    // A machine so loaded that the announcement's answer came after its echo saw it in time.
    if (log.count("Astrel 'Import' request taking too long") == 0) GTEST_SKIP() << "the echo came in time";
    ASSERT_TRUE(kestrix::testing::runEventsUntil(
        [&] { return log.count("came late") > 0 || app->sceneFiles().importList.size() > 1; }));
    EXPECT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_TRUE(app->sceneFiles().importList[0].triplanar);
    EXPECT_TRUE(app->assetLibrary().packageImported(QString(planks) + "T"));
    EXPECT_FALSE(app->assetLibrary().packageImported(planks));
}

// How a package's geometry file goes wrong on disk while the service still hands out its path.
struct GeometryFault {
    const char* name;
    void (*spoil)(const QString& file, const QByteArray& original);
};

void PrintTo(const GeometryFault& fault, std::ostream* os) { *os << fault.name; }

const GeometryFault kGeometryFaults[] = {
    {"Absent", [](const QString& file, const QByteArray&) { ASSERT_TRUE(QFile::remove(file)); }},
    {"AFolderInItsPlace",
     [](const QString& file, const QByteArray&) {
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QDir().mkdir(file));
     }},
    {"Empty", [](const QString& file, const QByteArray&) { writeBytes(file, QByteArray()); }},
    {"NotAMesh",
     [](const QString& file, const QByteArray&) { writeBytes(file, "solid box\nendsolid box\n"); }},
    {"Truncated", [](const QString& file,
                     const QByteArray& original) { writeBytes(file, original.left(original.size() / 2)); }},
};

class BrokenGeometryImports : public ServiceImports, public ::testing::WithParamInterface<GeometryFault> {};

// The service resolves the shelf but its mesh file is missing or broken: the import is refused
// with the import's warning and a log line naming the file, nothing of it stays in the scene or
// counts as imported, and the same request once the file is back imports the shelf with its mesh.
TEST_P(BrokenGeometryImports, TheImportIsRefusedNamingTheFileAndDoneWhenAskedAgain) {
    struct RecordedBoxes {
        kestrix::AppMessageBoxHandler previous =
            kestrix::setAppMessageBoxHandler(kestrix::testing::recordingBox);
        ~RecordedBoxes() { kestrix::setAppMessageBoxHandler(previous); }
    } recording;
    std::vector<kestrix::testing::RecordedBox>& boxes = kestrix::testing::recordedBoxes();
    boxes.clear();
    const char* const shelf = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    const QString mesh = service->catalogue() + "/oak_shelf/2/geometry/oak_shelf.tsmesh";
    QByteArray original;
    ASSERT_NO_FATAL_FAILURE(readBytes(mesh, original));
    ASSERT_FALSE(original.isEmpty());
    GetParam().spoil(mesh, original);
    if (HasFatalFailure()) return;

    kestrix::testing::LogCapture log;
    const int objectsBefore = core->scene()->objectTree().count();
    ASSERT_EQ(service->pushImport(importRequest(shelf)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil(
        [&] { return !boxes.empty() || !app->sceneFiles().importList.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Failed to import Astrel asset");
    EXPECT_EQ(boxes[0].text, "Failed to import Astrel asset!\nLook for more information in the log.\n\nID: " +
                                 QString(shelf));
    EXPECT_EQ(log.count("Astrel package \"Oak Wall Shelf\" (" + std::string(shelf) +
                        ") not imported: its geometry file \"" + mesh.toStdString() + "\""),
              1);
    EXPECT_TRUE(app->sceneFiles().importList.empty());
    EXPECT_FALSE(app->assetLibrary().packageImported(shelf));
    EXPECT_EQ(core->scene()->objectTree().count(), objectsBefore);

    if (QFileInfo(mesh).isDir()) {
        ASSERT_TRUE(QDir().rmdir(mesh));
    }
    writeBytes(mesh, original);
    log.clear();
    ASSERT_EQ(service->pushImport(importRequest(shelf)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil(
        [&] { return !app->sceneFiles().importList.empty() || boxes.size() > 1; }));
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(shelf) + ":2");
    EXPECT_TRUE(app->assetLibrary().packageImported(shelf));
    EXPECT_GT(core->scene()->objectTree().count(), objectsBefore);
    EXPECT_EQ(log.count("Loaded '" + mesh.toStdString() + "'"), 1) << "the shelf comes with its mesh";
    EXPECT_EQ(log.count("is missing its geometry"), 0);
}

INSTANTIATE_TEST_SUITE_P(GeometryFiles, BrokenGeometryImports, ::testing::ValuesIn(kGeometryFaults),
                         [](const ::testing::TestParamInfo<GeometryFault>& info) { return info.param.name; });

// The shelf's geometry token leaves its package's folder, so the service gives no path for it:
// the shelf, which would arrive without its mesh, is refused, saying which token it was.
TEST_F(ServiceImports, AShelfWhoseGeometryGotNoPathIsRefused) {
    ASSERT_NO_FATAL_FAILURE(editCatalogue([&] {
        replaceInFile(service->catalogue() + "/oak_shelf/package.json",
                      R"("geometry": "\\geometry\\oak_shelf.tsmesh")",
                      R"("geometry": "\\..\\oak_shelf.tsmesh")", 3);
    }));
    kestrix::testing::LogCapture log;
    kestrix::AstrelImportUserParameters request;
    request.packageId = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    const float none[12] = {};
    const int objectsBefore = core->scene()->objectTree().count();
    EXPECT_FALSE(app->assetLibrary().importAsset(request, none, true, false, nullptr, false));
    EXPECT_EQ(
        log.count("Astrel package \"Oak Wall Shelf\" (9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48) not imported: "
                  "the service gave no path for its geometry file \"\\..\\oak_shelf.tsmesh\""),
        1);
    EXPECT_TRUE(app->sceneFiles().importList.empty());
    EXPECT_FALSE(app->assetLibrary().packageImported(request.packageId));
    EXPECT_EQ(core->scene()->objectTree().count(), objectsBefore);
}

// The shelf's texture is missing: the shelf is still imported with its mesh, the log warning
// about the texture the service could not resolve.
TEST_F(ServiceImports, AShelfWithoutItsTextureIsImportedWithAWarning) {
    ASSERT_TRUE(QFile::remove(service->catalogue() + "/oak_shelf/2/textures/shelf_wood.png"));
    kestrix::testing::LogCapture log;
    kestrix::AstrelImportUserParameters request;
    request.packageId = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    const float none[12] = {};
    EXPECT_TRUE(app->assetLibrary().importAsset(request, none, true, false, nullptr, false));
    EXPECT_EQ(
        log.count(
            "Astrel RPC ResolveFilePaths warning: failed to resolve token \"\\textures\\shelf_wood.png\""),
        1);
    EXPECT_EQ(
        log.count("Loaded '" +
                  (service->catalogue() + "/oak_shelf/2/geometry/oak_shelf.tsmesh").toStdString() + "'"),
        1);
    EXPECT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_TRUE(app->assetLibrary().packageImported(request.packageId));
}

// The image of the core's camera after that many samples, kept as a PNG when
// KESTRIX_KEEP_IMPORT_IMAGES names a folder.
QImage renderedImage(TamiroCore* core, const char* name, int samples) {
    core->resetAccumulation(false, false);
    for (int i = 0; i < samples; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    QImage image(core->outputWidth(), core->outputHeight(), QImage::Format_RGBA8888);
    EXPECT_TRUE(core->copyBeauty(image.bits(), false, false, true));
    if (const char* keep = std::getenv("KESTRIX_KEEP_IMPORT_IMAGES"))
        image.convertToFormat(QImage::Format_RGB888).save(QString(keep) + "/" + name);
    return image;
}

// The shelf imported and placed on the ground beside the cube, left of it as the camera sees
// it, then rendered (saved under name); a null image when the import failed.
QImage ServiceImports::placedShelfImage(const char* name) {
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    kestrix::AstrelImportUserParameters request;
    request.packageId = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    // Three columns and the offset.
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1.2f, -0.5f, 0};
    if (!core->setRenderSettings(settings) ||
        !app->assetLibrary().importAsset(request, placement, true, false, nullptr, false)) {
        ADD_FAILURE() << "the shelf was not imported";
        return QImage();
    }
    return renderedImage(core, name, 16);
}

// A wood pixel of the shelf's texture: brown, red over green over blue by clear steps, unlike
// the red cube, the pale ground and the sky.
bool woodColoured(QRgb c) { return qRed(c) > qGreen(c) + 20 && qGreen(c) > qBlue(c) + 20 && qBlue(c) > 10; }

int woodPixels(const QImage& image) {
    int wood = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) wood += woodColoured(image.pixel(x, y)) ? 1 : 0;
    return wood;
}

// The shelf as a user places it: in front of the cube, stood up against the wall by its hint,
// with its wooden material where it stands.
TEST_F(ServiceImports, APlacedShelfRendersWithItsWoodTexture) {
    const QImage image = placedShelfImage("after-placed-shelf-render.png");
    ASSERT_FALSE(image.isNull());
    // The shelf stands at the lower left of the 64 x 40 image, beside the cube, on the ground
    // that meets the cube's foot about row 33 (columns below 17, rows from 26): wood there and
    // nowhere else.
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (woodColoured(image.pixel(x, y))) ++(x < 17 && y >= 26 ? inside : outside);
    EXPECT_GE(inside, 12);
    EXPECT_EQ(outside, 0);
}

// A package dragged over the viewport is dropped where the cursor shows the surface: the
// placement follows the ground under the cursor, and the shelf lands there, not at the origin.
TEST_F(ServiceImports, ADroppedPackageLandsOnTheSurfaceUnderTheCursor) {
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    ASSERT_TRUE(core->setRenderSettings(settings));
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const int32_t x = 8, y = 36;  // the ground, left of the cube
    PickResult ground{};
    core->pick(x, y, ground, false);
    ASSERT_FALSE(ground.nothingHit);
    ASSERT_GT(std::fabs(ground.position[0]) + std::fabs(ground.position[2]), 0.5f) << "away from the origin";

    // As a drag entering the viewport starts its hover (the window is not shown here).
    kestrix::ImportState& imports = app->sceneFiles().imports();
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::copy(identity, identity + 12, imports.placement);
    imports.hover = true;
    GizmoManager* gizmos = core->scene()->gizmos();
    gizmos->updateGizmoGlobals();
    gizmos->surfacePicking = 1;
    gizmos->alignToSurface = 1;
    app->editing().onGizmoMouse(x, y, Qt::NoModifier);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(imports.placement[9 + k], ground.position[k], 0.05f) << k;

    const std::string id = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    app->sceneFiles().dropAstrelAsset("{\"id\":\"" + id + "\"}");
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    const nebx::AppendedFileRecord& record = app->sceneFiles().importList[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(record.transform[9 + k], ground.position[k], 0.05f) << k;
    const SceneObjectTree& tree = core->scene()->objectTree();
    ASSERT_TRUE(tree.inRange(record.rootObject));
    const Transform placed = tree.worldTransform(record.rootObject);
    EXPECT_NEAR(placed.offs.x, ground.position[0], 0.05f);
    EXPECT_NEAR(placed.offs.y, ground.position[1], 0.05f);
    EXPECT_NEAR(placed.offs.z, ground.position[2], 0.05f);
}

// The shelf whose texture's name holds "&", a space and an accent, written escaped in its
// material file as element text, in a catalogue the service reads again after a restart: it
// renders with its wood.
TEST_F(ServiceImports, AShelfWhoseTextureNameNeedsEscapingRendersWithItsWood) {
    const QString shelf = service->catalogue() + "/oak_shelf";
    const QString name = QString::fromUtf8("R&D wood \xc3\xbc.png");
    ASSERT_NO_FATAL_FAILURE(editCatalogue([&] {
        ASSERT_NO_FATAL_FAILURE(replaceInFile(shelf + "/package.json", R"(\\textures\\shelf_wood.png)",
                                              ("\\\\textures\\\\" + name).toUtf8()));
        ASSERT_NO_FATAL_FAILURE(
            replaceInFile(shelf + "/2/oak_shelf.tsmat", "<value>textures/shelf_wood.png</value>",
                          "<value>textures/" + name.toUtf8().replace("&", "&amp;") + "</value>"));
        ASSERT_TRUE(QFile::rename(shelf + "/2/textures/shelf_wood.png", shelf + "/2/textures/" + name));
    }));

    const QImage image = placedShelfImage("after-escaped-name-shelf-render.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(woodPixels(image), 12);
}

// The shelf's package folder and name hold spaces, accents and "&", in a catalogue the service
// reads again after a restart: the shelf comes with its mesh and renders with its wood, and the
// scene shows it under its name.
TEST_F(ServiceImports, AShelfInAFolderNamedWithSpacesAndAccentsRendersWithItsWood) {
    const QString folder = service->catalogue() + QString::fromUtf8("/\xc3\x89tag\xc3\xa8re & co 2");
    ASSERT_NO_FATAL_FAILURE(editCatalogue([&] {
        ASSERT_TRUE(QDir().rename(service->catalogue() + "/oak_shelf", folder));
        replaceInFile(folder + "/package.json", "\"Oak Wall Shelf\"",
                      "\"\xc3\x89tag\xc3\xa8re murale & co\"");
    }));

    kestrix::testing::LogCapture log;
    const QImage image = placedShelfImage("after-accented-folder-shelf-render.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(log.count("Loaded '" + (folder + "/2/geometry/oak_shelf.tsmesh").toStdString() + "'"), 1);
    EXPECT_GE(woodPixels(image), 12);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    const nebx::SceneObjectTree& tree = core->scene()->objectTree();
    const int root = app->sceneFiles().importList[0].rootObject;
    ASSERT_TRUE(tree.inRange(root));
    EXPECT_EQ(std::string(tree.objectName(root).c_str()), "\xc3\x89tag\xc3\xa8re murale & co");
}

// The planks' material file is missing: the package, which is that file, is refused naming it,
// nothing of it counts as imported, and the same request once the file is back imports it.
TEST_F(ServiceImports, AMaterialPackageWithoutItsMaterialFileIsRefusedAndImportedWhenAskedAgain) {
    const char* const planks = "5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c";
    const QString material = service->catalogue() + "/oak_planks/1/oak_planks.tsmat";
    QByteArray original;
    ASSERT_NO_FATAL_FAILURE(readBytes(material, original));
    ASSERT_TRUE(QFile::remove(material));
    kestrix::testing::LogCapture log;
    kestrix::AstrelImportUserParameters request;
    request.packageId = planks;
    const float none[12] = {};
    EXPECT_FALSE(app->assetLibrary().importAsset(request, none, true, false, nullptr, false));
    EXPECT_EQ(
        log.count("Astrel package \"Oak Planks\" (" + std::string(planks) +
                  ") not imported: its material file \"" + material.toStdString() + "\" cannot be opened"),
        1);
    EXPECT_TRUE(app->sceneFiles().importList.empty());
    EXPECT_FALSE(app->assetLibrary().packageImported(planks));

    writeBytes(material, original);
    EXPECT_TRUE(app->assetLibrary().importAsset(request, none, true, false, nullptr, false));
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(planks) + ":1");
    EXPECT_TRUE(app->assetLibrary().packageImported(planks));
}

// The library's planks dragged from the browser onto the cube take its place there with one
// entry that undoes; dragged again and dropped on the sky, they assign nothing and are not
// imported again.
TEST_F(ServiceImports, AMaterialDroppedOnAnObjectIsAssignedAndOnTheSkyNothing) {
    const char* const planks = "5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c";
    const SceneObjectTree& tree = core->scene()->objectTree();
    const int32_t cube = objectUnderTheCursor();
    ASSERT_TRUE(tree.inRange(cube));
    PickResult sky{};
    core->pick(1, 1, sky, false);
    ASSERT_TRUE(sky.nothingHit);
    const int32_t before = nebx::objectMaterial(core, cube);

    kestrix::AstrelImportUserParameters drag;
    drag.packageId = planks;
    ASSERT_TRUE(app->sceneFiles().beginAstrelMaterialDrag(drag));
    app->editing().previewMaterialDrag(32, 20, Qt::NoModifier);
    const int32_t assigned = nebx::objectMaterial(core, cube);
    EXPECT_NE(assigned, before);
    app->sceneFiles().dropAstrelAsset(R"({"id":"5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c"})");
    EXPECT_EQ(nebx::objectMaterial(core, cube), assigned);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);

    ASSERT_TRUE(app->sceneFiles().beginAstrelMaterialDrag(drag));
    app->editing().previewMaterialDrag(1, 1, Qt::NoModifier);
    app->sceneFiles().dropAstrelAsset(R"({"id":"5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c"})");
    EXPECT_EQ(nebx::objectMaterial(core, cube), assigned);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1) << "nothing assigned on the sky";
    EXPECT_EQ(app->sceneFiles().importList.size(), 1u) << "imported once";
    app->onEditUndo();
    EXPECT_EQ(nebx::objectMaterial(core, cube), before);
}

// The service asks for an HDR environment: its image becomes the environment texture, as a
// dropped HDR file does, and the import is recorded; no object joins the scene.
TEST_F(ServiceImports, AnHdriPackageBecomesTheEnvironment) {
    const char* const sky = "7a3e5c1b-9d2f-4e6a-b8c0-2f4e6a8c0e13";
    machine.rendererValues["env_use_texture"] = 0;
    machine.rendererValues["env_image_path"] = QString();
    const int objectsBefore = core->scene()->objectTree().count();
    ASSERT_EQ(service->pushImport(importRequest(sky)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return !app->sceneFiles().importList.empty(); }));
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(sky) + ":1");
    EXPECT_TRUE(app->sceneFiles().importList[0].astrel);
    EXPECT_TRUE(app->assetLibrary().packageImported(sky));
    EXPECT_EQ(core->scene()->objectTree().count(), objectsBefore);
    EXPECT_EQ(app->core()->rendererOption("env_use_texture").toInt(), 1);
    EXPECT_EQ(app->core()->rendererOption("env_image_path").toString(),
              service->catalogue() + "/studio_sky/1/studio_sky.hdr");

    // Without its image the package is refused, saying why.
    app->sceneFiles().importList.clear();
    ASSERT_TRUE(QFile::remove(service->catalogue() + "/studio_sky/1/studio_sky.hdr"));
    kestrix::AstrelImportUserParameters again;
    again.packageId = sky;
    again.triplanarMapping = true;  // a key of its own
    const float none[12] = {};
    kestrix::testing::LogCapture log;
    EXPECT_FALSE(app->assetLibrary().importAsset(again, none, true, false, nullptr, false));
    EXPECT_EQ(log.count("Astrel package \"Studio Sky\" (" + std::string(sky) +
                        ") not imported: it brings no HDR or EXR image that can be read"),
              1);
    EXPECT_TRUE(app->sceneFiles().importList.empty());
}

// The sky's image is cut short: the renderer would fail to read it later, so the package is
// refused at once naming the image, with the import's warning, and does not count as imported;
// once the image is whole again the same request imports it.
TEST_F(ServiceImports, AnHdriPackageWhoseImageIsCutShortIsRefusedAndImportedWhenAskedAgain) {
    const char* const sky = "7a3e5c1b-9d2f-4e6a-b8c0-2f4e6a8c0e13";
    const QString image = service->catalogue() + "/studio_sky/1/studio_sky.hdr";
    QByteArray original;
    ASSERT_NO_FATAL_FAILURE(readBytes(image, original));
    ASSERT_GT(original.size(), 200);
    writeBytes(image, original.left(original.size() / 2));
    machine.rendererValues["env_use_texture"] = 0;
    machine.rendererValues["env_image_path"] = QString();
    const kestrix::AppMessageBoxHandler previous =
        kestrix::setAppMessageBoxHandler(kestrix::testing::recordingBox);
    std::vector<kestrix::testing::RecordedBox>& boxes = kestrix::testing::recordedBoxes();
    boxes.clear();
    kestrix::testing::LogCapture log;
    ASSERT_EQ(service->pushImport(importRequest(sky)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil(
        [&] { return !boxes.empty() || !app->sceneFiles().importList.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Failed to import Astrel asset");
    EXPECT_EQ(log.count("Astrel package \"Studio Sky\" (" + std::string(sky) +
                        ") not imported: its image \"" + image.toStdString() + "\" cannot be read"),
              1);
    EXPECT_TRUE(app->sceneFiles().importList.empty());
    EXPECT_FALSE(app->assetLibrary().packageImported(sky));
    EXPECT_NE(app->core()->rendererOption("env_image_path").toString(), image);

    writeBytes(image, original);
    ASSERT_EQ(service->pushImport(importRequest(sky)), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return !app->sceneFiles().importList.empty(); }));
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), std::string(sky) + ":1");
    EXPECT_TRUE(app->assetLibrary().packageImported(sky));
    EXPECT_EQ(app->core()->rendererOption("env_image_path").toString(), image);
    EXPECT_EQ(boxes.size(), 1u);
    kestrix::setAppMessageBoxHandler(previous);
}

// A scene's package that is not on this machine: the wait before the replay has the service
// download it, following its progress to the end, and the replay then imports it.
TEST_F(ServiceImports, AMissingPackageIsDownloadedBeforeTheReplayImportsIt) {
    // No prompt and no dialog: the batch road of the same wait.
    struct ConsoleMode {
        bool was = kestrix::consoleMode;
        ConsoleMode() { kestrix::consoleMode = true; }
        ~ConsoleMode() { kestrix::consoleMode = was; }
    } console;
    const char* const narrowSpot = "4d6f8a0c-3e5b-47d9-a1c3-5e7f9b1d3f57";
    kestrix::AstrelDownloadInfo info;
    ASSERT_TRUE(app->assetLibrary().client().packageDownloadInfo(narrowSpot, 1, info));
    nebx::AppendedFileRecord record;
    record.fileName = QString(narrowSpot) + ":1";
    record.astrel = true;
    app->sceneFiles().importList.push_back(record);
    std::vector<kestrix::AstrelDownloadInfo> missing = {info};
    app->assetLibrary().ensurePackages(missing, int64_t(info.totalSize));
    EXPECT_TRUE(kestrix::astrelDownloadComplete(missing[0]));
    EXPECT_TRUE(missing[0].errorText.isEmpty()) << missing[0].errorText.toStdString();
    bool downloaded = false;
    const kestrix::asset_service::GetRecordsResponse records = service->records();
    for (const kestrix::asset_service::Record& r : records.records())
        downloaded |= r.method() == "DownloadPackage";
    EXPECT_TRUE(downloaded);
    EXPECT_FALSE(app->assetLibrary().client().packageDownloadInfo(narrowSpot, 1, info))
        << "ready to import now";
    app->sceneFiles().replayImports();
    EXPECT_TRUE(app->assetLibrary().packageImported(narrowSpot));
}

}  // namespace
}  // namespace nebx::testing
