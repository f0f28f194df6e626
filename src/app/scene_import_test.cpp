// Importing and dropping files through the application on the recording stand-ins: the road
// each file takes, the dialogs' answers, the asset-library drags, the HDR switch and the 3D
// mouse's enable and command path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "platform/navlib/testdata/scripted_nav_library.h"
#include "src/animation/mouse3d_navigation.h"
#include "src/app/import_files.h"
#include "src/app/test_runner.h"
#include "src/app/app_controllers.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::recordedBoxes;
using testing::ScopedEnv;

// Hands file paths to the scene-file controller as drops and reads back what came of them: queued
// tasks, journal entries, message boxes and the test runner's state. The three dialogs are
// replaced by lambdas that note the call and answer from the fixture's fields, so a test sets the
// answer first and drops afterwards. The queue and the notes grow through a test unless it clears
// them, so later expectations count earlier drops too. Beside the imports, the tests cover the
// drag test with its hover state, the parser for asset-library drags, the HDR switch and the 3D
// mouse link.
class Import : public testing::AppLoopTest {
protected:
    // The choosers can be replaced only after start(), because the import state is reached through
    // the running application. The boxes are emptied as well, or the start-up's notices would fail
    // the tests that expect none.
    void SetUp() override {
        AppLoopTest::SetUp();
        machine.rendererOptions = {"env_use_texture", "env_image_path"};
        start();
        recordedBoxes().clear();  // the start-up's own notices
        ImportState& s = app->sceneFiles().imports();
        s.choosers.importDialog = [this](bool drag) {
            dialogDrags.push_back(drag);
            return dialogChoice;
        };
        // The produced path is handed over whatever the result, even for a cancelled conversion,
        // so the tests show that the result and the file's existence decide, not a filled-in path.
        s.choosers.conversionDialog = [this](const std::string& path, std::string& produced) {
            conversions.push_back(path);
            produced = producedFile;
            return conversionResult;
        };
        // Counts before it answers, so a refused question counts like a granted one.
        s.choosers.confirmDiscard = [this] {
            ++discardQuestions;
            return discardAnswer;
        };
        dir = home.path("tmp") + "/import";
        QDir().mkpath(QString::fromStdString(dir));
    }

    // The queued tasks as "<type> <path>", appends with their translation.
    std::vector<std::string> queued() const {
        // Other task types are left out, so a size taken from this list speaks only of opens,
        // applies and appends.
        std::vector<std::string> out;
        for (const TaskPointer& t : app->tasks().records()) {
            if (t->type == kTaskLoadScene)
                out.push_back("open " + static_cast<LoadSceneTaskInfo&>(*t).path.toStdString());
            else if (t->type == kTaskLoadConfig)
                out.push_back("apply " + static_cast<LoadConfigTaskInfo&>(*t).path.toStdString());
            else if (t->type == kTaskAppendScene) {
                // The cast relies on the type tag checked just above. A transform of twelve zeros
                // means that no placement was given, which is what "unplaced" stands for in the
                // expected texts.
                const auto& a = static_cast<AppendSceneTaskInfo&>(*t);
                out.push_back("append " + a.path.toStdString() +
                              (isZeroPlacement(a.transform) ? " unplaced" : " placed"));
            }
        }
        return out;
    }
    // Counts by title, so other boxes do not disturb the number.
    int notices() const {
        int n = 0;
        for (const auto& b : recordedBoxes()) n += b.title == "Experimental feature";
        return n;
    }
    void drop(const std::string& path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        app->sceneFiles().onFileImport(path, mods, true);
    }

    std::vector<bool> dialogDrags;
    // 0 cancels, 1 opens, 2 appends with the drop's placement and 3 appends without one.
    int dialogChoice = 0;
    std::vector<std::string> conversions;
    std::string producedFile;
    // 0 means converted, 1 import the file as it is, -1 cancelled; a test that sets nothing
    // therefore cancels.
    int conversionResult = -1;
    int discardQuestions = 0;
    bool discardAnswer = true;
    std::string dir;
};

// The extension is matched without regard to case, and Ctrl turns an open into an apply. The queue
// holds two tasks after the first two drops and must stay at two, since none of the later drops
// may queue anything.
TEST_F(Import, SceneChangesFilesOpenOrWithCtrlApplyOrStartTheTests) {
    drop("/p/scene.kestrix");
    drop("/p/scene.NEBX", Qt::ControlModifier);
    EXPECT_EQ(queued(), (std::vector<std::string>{"open /p/scene.kestrix", "apply /p/scene.NEBX"}));
    const std::string suite = dir + "/suite";
    QDir().mkpath(QString::fromStdString(suite));
    testing::writeFile(suite + "/a.tsscene", "");
    // The "tests" object inside the file makes the difference: with the same extension as a
    // scene-changes file, this one starts the runner instead of being opened.
    testing::writeFile(
        suite + "/list.kestrix",
        R"({"tests": {"base_path": ")" + suite +
            R"(", "results_file": "r.txt", "test_cases": [{"name": "a", "tsscene": "a.tsscene"}]}})");
    drop(suite + "/list.kestrix");
    EXPECT_EQ(queued().size(), 2u) << "a test list starts the runner and nothing else";
    EXPECT_TRUE(app->offlineJobs().testRunner().active);
    // Without this reset the runner would still be active from the list, and the folder's drop
    // could not be seen to start it.
    app->offlineJobs().testRunner().reset();
    drop(suite);
    EXPECT_EQ(queued().size(), 2u) << "a folder of tests starts the runner and nothing else";
    EXPECT_TRUE(app->offlineJobs().testRunner().active);
    EXPECT_NE(std::string(app->offlineJobs().testRunner().basePath.c_str()).find("suite"), std::string::npos);
    app->offlineJobs().testRunner().reset();
    drop("/p/tests");
    EXPECT_EQ(queued().size(), 2u) << "a missing folder imports nothing";
    EXPECT_FALSE(app->offlineJobs().testRunner().active);
    // Neither runs nor imports anything, and the status bar says why.
    EXPECT_TRUE(journalHas("status tests is neither a folder of tests nor a file to import. 10000"));
    // Unlike the missing folder above, this one exists but holds no scene files, and it gets a
    // status text of its own.
    QDir().mkpath(QString::fromStdString(dir + "/empty"));
    drop(dir + "/empty");
    EXPECT_EQ(queued().size(), 2u);
    EXPECT_FALSE(app->offlineJobs().testRunner().active);
    EXPECT_TRUE(journalHas("status No scene files below empty: no tests to run. 10000"));
}

// The lists are compared whole, so the order counts: the environment texture is switched on before
// its path is set, while the LUT's path is set before the LUT is applied. None of the three drops
// may ask, queue a task or leave an undo step.
TEST_F(Import, ImagesBecomeTheEnvironmentAndLutsThePostLutWithoutQuestions) {
    drop("/p/sky.HDR");
    drop("/p/photo.jpeg");
    drop("/p/look.CUBE");
    EXPECT_EQ(entries("option "),
              (std::vector<std::string>{"option env_use_texture 1", "option env_image_path /p/sky.HDR",
                                        "option env_use_texture 1", "option env_image_path /p/photo.jpeg"}));
    EXPECT_EQ(entries("post option "),
              (std::vector<std::string>{"post option lut_path /p/look.CUBE", "post option apply_lut true"}));
    EXPECT_TRUE(dialogDrags.empty());
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    EXPECT_TRUE(app->tasks().records().empty());
}

// All four choices run in one application. Choice 0 must leave the notice unshown, choice 1 raises
// it, and choices 2 and 3 find it already given, so the total stays 1.
TEST_F(Import, DropBehaviourZeroAsksAndTheNoticeComesOnceAfterTheChoice) {
    const struct {
        int choice;
        const char* expected;
    } cases[] = {{0, nullptr},
                 {1, "open /p/model.fbx"},
                 {2, "append /p/model.fbx placed"},
                 {3, "append /p/model.fbx unplaced"}};
    for (const auto& c : cases) {
        dialogChoice = c.choice;
        // The queue is not emptied between cases, so each one is judged by its growth and its last
        // entry.
        const size_t before = queued().size();
        drop("/p/model.fbx");
        if (!c.expected) {
            EXPECT_EQ(queued().size(), before);
            EXPECT_EQ(notices(), 0) << "a cancelled import shows no notice";
        } else {
            ASSERT_EQ(queued().size(), before + 1);
            EXPECT_EQ(queued().back(), c.expected);
        }
        app->sceneFiles().acceptDroppedFile("/p/model.fbx", true);  // the next drag resets the placement
    }
    EXPECT_EQ(dialogDrags, std::vector<bool>(4, true));
    EXPECT_EQ(notices(), 1);
    EXPECT_TRUE(app->appProps()->assimpExperimentalWarned());
}

// The preference numbers the appends the other way round from the dialog: here 2 appends unplaced
// and 3 placed, while the dialog's 2 is placed and its 3 unplaced. Keep the two apart when
// changing either.
TEST_F(Import, DropBehavioursOneToThree) {
    app->appProps()->setDropBehavior(1);
    discardAnswer = false;
    drop("/p/house.tsscene");
    EXPECT_TRUE(queued().empty());
    discardAnswer = true;
    drop("/p/house.tsscene");
    app->appProps()->setDropBehavior(2);
    drop("/p/house.tsscene");
    // Stands for the next drag: it restores the placement, so the append under behaviour 3 comes
    // out placed whatever the unplaced one before it left behind.
    app->sceneFiles().acceptDroppedFile("/p/house.tsscene", true);
    app->appProps()->setDropBehavior(3);
    drop("/p/house.tsscene");
    // A value outside the known range queues nothing and asks nothing. The two discard questions
    // both come from behaviour 1, one refused and one granted.
    app->appProps()->setDropBehavior(9);
    drop("/p/house.tsscene");
    EXPECT_EQ(discardQuestions, 2);
    EXPECT_EQ(queued(), (std::vector<std::string>{"open /p/house.tsscene", "append /p/house.tsscene unplaced",
                                                  "append /p/house.tsscene placed"}));
    EXPECT_TRUE(dialogDrags.empty());
    EXPECT_EQ(notices(), 0) << "a native scene is no interchange file";
}

// Follows one file through four outcomes: the dialog is cancelled, it reports success without a
// file, it reports success with one, and finally a twin makes it unnecessary.
TEST_F(Import, ConvertibleFilesUseTheirTwinOrTheConversionDialog) {
    app->appProps()->setDropBehavior(3);
    const std::string geo = dir + "/model.geo";
    drop(geo);
    EXPECT_EQ(conversions, std::vector<std::string>{geo});
    EXPECT_TRUE(queued().empty()) << "cancelled";
    conversionResult = 0;
    producedFile = dir + "/made.tsmesh";
    drop(geo);
    EXPECT_TRUE(queued().empty()) << "the produced file does not exist";
    testing::writeFile(producedFile, "x");
    drop(geo);
    EXPECT_EQ(queued(), std::vector<std::string>{"append " + producedFile + " placed"});
    testing::writeFile(dir + "/model.tsmesh", "x");
    conversions.clear();
    drop(geo, Qt::ShiftModifier);
    EXPECT_TRUE(conversions.empty());
    EXPECT_EQ(queued().back(), "append " + dir + "/model.tsmesh placed");
}

// The usage record counts a conversion only when it produced the file that is then imported.
TEST_F(Import, OnlyAConversionThatProducedItsFileIsCountedWhileUsageStatisticsAreOn) {
    app->appProps()->setDropBehavior(3);
    const std::string made = dir + "/made.tsmesh";
    const auto conversionsCounted = [this] {
        // Read from the session's closing record, whose count adds up over the rows.
        return int(app->telemetry().sessionEnd().features().ply2tsmesh_conversions());
    };
    const struct {
        const char* name;
        bool statistics;
        int result;     // of the conversion dialog: 0 converted, 1 import as it is, -1 cancelled
        bool produced;  // the converted file exists
        const char* file;
        // A running total: "converted again" expects 2 because the row before it already counted
        // 1, and the twin's row stays at 2 because nothing was converted.
        int counted;  // after the drop
    } rows[] = {
        {"off", false, 0, true, "a.geo", 0},
        {"cancelled", true, -1, false, "b.geo", 0},
        {"imported as it is", true, 1, false, "c.bin", 0},
        {"converted, nothing written", true, 0, false, "d.geo", 0},
        {"converted", true, 0, true, "e.hclassic", 1},
        {"converted again", true, 0, true, "f.bgeo", 2},
        {"the twin exists", true, 0, true, "made.prt", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app->telemetry().optIn = row.statistics;
        conversionResult = row.result;
        producedFile = made;
        // Removes what an earlier row left. Otherwise "converted, nothing written" would find the
        // file from the first row and count as a success.
        QFile::remove(QString::fromStdString(made));
        if (row.produced) testing::writeFile(made, "x");
        drop(dir + "/" + row.file);
        EXPECT_EQ(conversionsCounted(), row.counted);
    }
}

TEST_F(Import, AbcIsOfferedForConversionUnlessExperimentalFeaturesAreOn) {
    app->appProps()->setDropBehavior(3);
    const std::string abc = dir + "/anim.abc";
    {
        // The inner block ends this setting before the opposite one is made below.
        ScopedEnv off("NEBX_ENABLE_EXPERIMENTAL_FEATURES", nullptr);
        conversionResult = 1;  // import it as it is
        drop(abc);
        EXPECT_EQ(conversions.size(), 1u);
        EXPECT_EQ(queued(), std::vector<std::string>{"append " + abc + " placed"});
    }
    ScopedEnv on("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    // The dialog's count stays at 1 while the queue grows to 2: with the features on, the file is
    // imported without the question.
    drop(abc);
    EXPECT_EQ(conversions.size(), 1u);
    EXPECT_EQ(queued().size(), 2u);
}

// The two conditions are tried one at a time. The scene is ready again before the job's state is
// set, so the second refusal can come only from the job.
TEST_F(Import, RefusedWhileTheSceneIsNotReadyOrAJobRuns) {
    machine.sceneReady = false;
    drop("/p/sky.hdr");
    machine.sceneReady = true;
    app->offlineJobs().currentOfflineJob().state = kOfflineRendering;
    drop("/p/scene.kestrix");
    app->offlineJobs().currentOfflineJob().state = kOfflineNone;
    EXPECT_TRUE(entries("option ").empty());
    EXPECT_TRUE(queued().empty());
}

TEST_F(Import, TheDragTestResetsThePlacementAndHoversOnlyOverAVisibleWindow) {
    app->mainWindow()->window()->hide();
    // Zeroed first, so that the 1 read below, the first element of an identity matrix, can come
    // only from the call.
    std::fill(app->sceneFiles().imports().placement, app->sceneFiles().imports().placement + 12, 0.0f);
    // Whether a file is accepted does not depend on the window; only the hover mark does.
    EXPECT_TRUE(app->sceneFiles().acceptDroppedFile("/p/model.fbx", true));
    EXPECT_EQ(app->sceneFiles().imports().placement[0], 1.0f);
    EXPECT_FALSE(app->sceneFiles().imports().hover) << "the window is not shown";
    app->mainWindow()->window()->show();
    EXPECT_TRUE(app->sceneFiles().acceptDroppedFile("/p/model.fbx", true));
    EXPECT_TRUE(app->sceneFiles().imports().hover);
    EXPECT_TRUE(app->sceneFiles().acceptDroppedFile("/p/sky.hdr", true));
    EXPECT_FALSE(app->sceneFiles().acceptDroppedFile("/p/sky.hdr", false));
    app->sceneFiles().endViewportHover(false);
    EXPECT_FALSE(app->sceneFiles().imports().hover);
}

TEST(AstrelDropText, OnlyTheAssetObjectReads) {
    AstrelImportUserParameters p;
    ASSERT_TRUE(parseAstrelImportRequest(
        R"({"id":"pkg-1","options":{"triplanarMapping":true,"realWorldScale":false}})", p));
    EXPECT_EQ(p.packageId.toStdString(), "pkg-1");
    EXPECT_TRUE(p.triplanarMapping);
    EXPECT_FALSE(p.realWorldScale);
    // Parses into the same object on purpose: triplanarMapping was true from the first text and
    // must fall back to false when the options are absent. An unknown key such as "kind" is
    // ignored.
    ASSERT_TRUE(parseAstrelImportRequest(R"({"id":"pkg-2","kind":"astrel-asset"})", p));
    EXPECT_FALSE(p.triplanarMapping);
    // 1,048,576 opening braces: a parser that recursed once for each would exhaust the stack
    // instead of returning false.
    const std::string junk(1 << 20, '{');
    for (const std::string& bad :
         {std::string(""), std::string("[1,2]"), std::string("\"id\""), std::string(R"({"name":"x"})"),
          std::string(R"({"id":7})"), std::string(R"({"id":""})"), std::string(R"({"id":"a","options":[]})"),
          std::string(R"({"id":"a","options":{"triplanarMapping":"yes"}})"), std::string(R"({"id":"a")"),
          junk})
        EXPECT_FALSE(parseAstrelImportRequest(bad, p)) << bad.substr(0, 60);
}

// The asset-library drags run on the real core (import_render_test.cpp): a package appends there.

TEST_F(Import, HdrSwitchFollowsOnlyOnAnHdrDisplay) {
    // The display is not HDR yet, so the request must leave the swap chain, the core and the
    // overlay untouched.
    app->setHdrOutput(true);
    EXPECT_TRUE(entries("swap chain").empty());
    EXPECT_TRUE(entries("core hdr").empty());
    EXPECT_FALSE(journalHas("overlay pipeline"));
    machine.hdr = true;
    // Three calls, on, on and off, change the swap chain and the core twice, since the repeated
    // value is skipped there, but rebuild the overlay pipeline three times.
    app->setHdrOutput(true);
    app->setHdrOutput(true);
    app->setHdrOutput(false);
    EXPECT_EQ(entries("swap chain"), (std::vector<std::string>{"swap chain 10", "swap chain 28"}));
    EXPECT_EQ(entries("core hdr"), (std::vector<std::string>{"core hdr on", "core hdr off"}));
    EXPECT_EQ(entries("overlay pipeline").size(), 3u) << "rebuilt on every call, also for the same value";
}

TEST_F(Import, Mouse3DWithoutTheLibraryIsDroppedAndLoggedOnce) {
    EXPECT_FALSE(app->controllers().mouse3DLink.enable());
    EXPECT_EQ(app->controllers().mouse3DLink.navigation(), nullptr);
    app->controllers().mouse3DLink.writeFrameTime();  // the frame skips it
    EXPECT_FALSE(app->controllers().mouse3DLink.enable());
    const std::string log = testing::readFile(logPath());
    const size_t first = log.find("not installed");
    ASSERT_NE(first, std::string::npos);
    // The search resumes one character past the first hit, so a second message from the second
    // enable() would be found.
    EXPECT_EQ(log.find("not installed", first + 1), std::string::npos) << log;
}

TEST_F(Import, Mouse3DCommandsRunTheUsersBindingAndReEnableKeepsOneSession) {
    auto library = std::make_shared<navlib::testing::ScriptedNavLibrary>();
    ASSERT_TRUE(app->controllers().mouse3DLink.enable(library));
    ASSERT_NE(app->controllers().mouse3DLink.navigation(), nullptr);
    ASSERT_TRUE(app->controllers().mouse3DLink.enable());  // a scene load: closed and opened again
    EXPECT_EQ(library->openSessions, 1);
    EXPECT_EQ(library->profiles.size(), 2u);
    app->sceneFiles().loadScene(QString(), QString(), false, 0, 0);  // every load opens the session again
    EXPECT_EQ(library->openSessions, 1);
    EXPECT_EQ(library->profiles.size(), 3u);
    std::vector<std::pair<int, bool>> keys;
    app->controllers().mouse3DLink.keySink = [&](int key, bool press) { keys.push_back({key, press}); };
    // Binds slot 12 to Shift+P. The device names the command by the slot's number as text, and key
    // and modifier travel as one integer, 0x50 with 0x02000000 giving 0x02000050, sent once as a
    // press and once as a release.
    app->commandShortcuts().inForce[12] = int(Qt::Key_P) | int(Qt::ShiftModifier);
    EXPECT_EQ(library->set("commands.activeCommand", std::string("12")), navlib::Status::ok);
    const int key = int(Qt::Key_P) | int(Qt::ShiftModifier);
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{key, true}, {key, false}}));
    app->controllers().mouse3DLink.writeFrameTime();
    app->controllers().mouse3DLink.writeFrameTime();
    ASSERT_EQ(library->written.count("frame.time"), 1u);
    EXPECT_GT(std::get<double>(library->written.at("frame.time")), 0.0);
    EXPECT_EQ(library->get("view.affine").status, navlib::Status::noData) << "no scene, no camera";
    EXPECT_TRUE(std::get<bool>(library->get("selection.empty").value));
}

}  // namespace
}  // namespace kestrix
