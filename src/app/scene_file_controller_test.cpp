// Opening, loading and saving scenes: the file-name rules, the load flow's calls of the
// scene-changes flows and what it does with their answers, the saves and what counts as saved,
// and the commands that stop a snapshot job.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/scene.h"
#include "src/app/testdata/real_core_app_test.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include "src/animation/camera_config.h"
#include "src/app/app_renderer_services.h"
#include "src/app/gpu_devices.h"
#include "src/app/native_paths.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_file_names.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/scene_states/scene_state_manager.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::recordedBoxes;

// ---- File-name rules

TEST(SceneFileNames, ExtensionsAreRecognisedInAnyCase) {
    // Just the text after the last dot counts, whatever its case. "/p/scene.tsscene.bak" therefore
    // matches neither test, and "/p/kestrix", which has the word but no dot, is no scene-changes
    // file. Both "kestrix" and "nebx" are accepted as scene-changes extensions.
    const struct {
        const char* name;
        bool tsscene, changes;
    } cases[] = {
        {"/p/scene.tsscene", true, false}, {"/p/Scene.TsScene", true, false},
        {"/p/scene.kestrix", false, true}, {"/p/SCENE.KESTRIX", false, true},
        {"/p/old.NeBx", false, true},      {"/p/scene.tsscene.bak", false, false},
        {"/p/kestrix", false, false},      {"/p/model.fbx", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTssceneFile(c.name), c.tsscene) << c.name;
        EXPECT_EQ(isSceneChangesFile(c.name), c.changes) << c.name;
    }
}

TEST(SceneFileNames, OnlyTheFileNamesSuffixIsReplaced) {
    // The suffix is looked for after the last separator, and a backslash counts as one too.
    // "/p/proj.v2/scene" must not be cut at the folder's dot, which would give "/p/proj.kestrix".
    // A name that merely starts with a dot, such as ".hidden", has no suffix to replace, so the
    // new one is appended.
    const struct {
        const char* path;
        const char* sibling;
    } cases[] = {
        {"/p/house.tsscene", "/p/house.kestrix"},
        {"/p/archive.old.tsscene", "/p/archive.old.kestrix"},
        {"/p/proj.v2/scene", "/p/proj.v2/scene.kestrix"},
        {"C:\\p\\proj.v2\\scene", "C:\\p\\proj.v2\\scene.kestrix"},
        {"/p/.hidden", "/p/.hidden.kestrix"},
        {"scene", "scene.kestrix"},
        {"/p/house.kestrix", "/p/house.kestrix"},
    };
    for (const auto& c : cases) EXPECT_EQ(withSceneExtension(c.path, "kestrix"), c.sibling) << c.path;
    // The extension is passed without its dot, and withSceneExtension() puts the dot in.
    EXPECT_EQ(withSceneExtension("/p/house.tsscene", "nebx"), "/p/house.nebx");
}

TEST(SceneFileNames, QuickImageNamesDropOnlySceneExtensions) {
    // The parts of the time are single digits on purpose, to show the padding: 9:05:03 and 7 ms
    // must come out as "09-05-03-007". Without leading zeros the names would not sort by time.
    const QDateTime when(QDate(2024, 2, 2), QTime(9, 5, 3, 7));
    const struct {
        const char* scene;
        // The image name is the scene's path, less a scene extension, then the time stamp.
        // "model.fbx" keeps its ".fbx" because that is not one of the scene extensions, so images
        // of model.fbx and of a scene named model do not share a name.
        const char* image;
    } cases[] = {
        {"C:/p/house.TSSCENE", "C:/p/house_24-02-02_09-05-03-007.png"},
        {"C:/p/house.kestrix", "C:/p/house_24-02-02_09-05-03-007.png"},
        {"C:/p/house.NEBX", "C:/p/house_24-02-02_09-05-03-007.png"},
        {"C:/p/model.fbx", "C:/p/model.fbx_24-02-02_09-05-03-007.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(quickImagePath(c.scene, when), c.image) << c.scene;
}

TEST(SceneFileNames, LoadReportIsExact) {
    // One value for each load step, in the order of the report's lines. The total is passed
    // separately and is not the sum: 7.333 prints as 7.33, while the steps add up to 7.06. 0.004
    // and 0.006 show rounding to two places, giving 0.00 and 0.01.
    const double steps[kLoadStepCount] = {0.5, 0.25, 0, 1.2, 0, 2, 0.004, 0.006, 0.1, 0, 3};
    EXPECT_EQ(loadStatisticsText(7.333, steps).toStdString(),
              "Total load time : 7.33 s.\n"
              "Included in the total load time, ordered as executed :\n"
              "0.50 s. - Scene parse\n"
              "0.25 s. - Nodes load\n"
              "0.00 s. - Instancers load\n"
              "1.20 s. - waiting for async geometry loading to finish\n"
              "0.00 s. - animated parameters loading\n"
              "2.00 s. - copy geometry to GPU\n"
              "0.00 s. - BLASes build\n"
              "0.01 s. - BLASes compact\n"
              "0.10 s. - TLAS build\n"
              "0.00 s. - waiting for async RawBitmapBuffer loading to finish\n"
              "3.00 s. - waiting for async texture loading to finish\n"
              "7.06 s. - sum of the above");
}

// ---- The application with a recording host

// What the host was asked, in the machine's journal with the core's calls, and its answers.
struct HostScript {
    // Must point at the fixture's machine before the host records anything, since record() uses it
    // unchecked. AppFilesTest::SetUp() sets it.
    testing::FakeMachine* machine = nullptr;
    // The three results are what the host returns from then on. A test may change them between
    // calls, for instance to let a scene load and then make its save fail.
    bool loadResult = true;
    bool saveResult = true;
    bool openResult = true;
    // The scene a scene-changes file names, loaded first when asked to.
    QString rootOfChanges;
    // A fixed time makes the quick image names predictable: it turns house into
    // "house_24-02-02_09-05-03-007.png".
    QDateTime now = QDateTime(QDate(2024, 2, 2), QTime(9, 5, 3, 7));
    // Importer names, opened addresses and stored presets are kept here and not in the journal.
    // Tests that compare the whole journal after a save can then expect the single "save changes"
    // entry.
    std::vector<QString> importers;
    std::vector<QUrl> opened;
    int presetsStored = 0;
    // Run while the scene-changes file and the defaults file are applied.
    std::function<void(TamiroApp&)> whileApplying;
};

// The host given to the application in these tests. Its overrides note the call and answer from
// the script, and endScene() alone goes on to the real behaviour. It keeps a reference to the
// script, not a copy, so changes made after startFiles() still reach it.
class RecordingHost : public SceneFileHost {
public:
    explicit RecordingHost(HostScript& s) : m_s(s) {}
    // The call is noted before anything else, so the entry stands ahead of those the nested load
    // adds. The flags become words at the end of the entry: " with scene" when the main scene is
    // to be loaded too, and " full" for a full application.
    bool loadSceneChanges(TamiroApp& app, const QString& path, bool loadMainScene, bool full) override {
        record("load changes " + path + (loadMainScene ? " with scene" : "") + (full ? " full" : ""));
        if (m_s.whileApplying) m_s.whileApplying(app);
        // Calls back into the controller as a scene-changes flow does. loadScene() gets the scene
        // to load and, as its second argument, the changes file to apply afterwards. That leads to
        // a second call of this method, this time without loadMainScene, so the recursion ends
        // there. The final 1 is the loop mode that turns looping off.
        if (loadMainScene) app.sceneFiles().loadScene(m_s.rootOfChanges, path, false, 0, 1);
        return m_s.loadResult;
    }
    bool saveSceneChanges(TamiroApp&, const QString& path, bool defaultsOnly, bool statisticsOnly,
                          bool withCamera) override {
        // The brackets make an empty path visible as "[]". That is what a plain Save passes,
        // whereas Save As passes the chosen path.
        record("save changes [" + path + "]" + (defaultsOnly ? " defaults" : "") +
               (statisticsOnly ? " stats" : "") + (withCamera ? " camera" : ""));
        return m_s.saveResult;
    }
    void loadDefaultConfig(TamiroApp& app) override {
        record("defaults");
        // The same hook runs here and for the scene-changes file, so during one load with a
        // sibling it is called twice, the defaults file first.
        if (m_s.whileApplying) m_s.whileApplying(app);
    }
    void applyDefaultEnvironment(TamiroApp&) override { record("default environment"); }
    void endScene(TamiroApp& app) override {
        record("end scene");
        // The base class still ends the scene, so the application goes through its real closing
        // while the journal shows when that began.
        SceneFileHost::endScene(app);
    }
    void showFormatNotice(TamiroApp&, const QString& path) override { record("format notice " + path); }
    void updateImporter(TamiroApp&, const QString& name) override { m_s.importers.push_back(name); }
    void saveCustomRenderQualityPreset(TamiroApp&) override { ++m_s.presetsStored; }
    bool openUrl(const QUrl& url) override {
        // The address is noted and nothing is opened on the desktop, so the result is the script's
        // alone.
        m_s.opened.push_back(url);
        return m_s.openResult;
    }
    QDateTime now() override { return m_s.now; }

private:
    // Host calls go into the same journal as the fake machine's own, which lets a test check their
    // order against each other, such as "load scene" before "load changes".
    void record(const QString& entry) { m_s.machine->record(entry.toStdString()); }
    HostScript& m_s;
};

// The answer the question boxes get.
int& questionAnswer() {
    // The box handler is a free function with no access to the fixture, so the answer has to live
    // in a static. It outlasts a test, which is why SetUp() puts it back to Yes.
    static int answer = kButtonYes;
    return answer;
}
int answeringBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                 AppMessageKind kind) {
    // Every box is recorded, but the recorder's own return value is dropped. Questions get the
    // scripted answer and the other kinds get OK, so setting the answer to No does not affect
    // error boxes.
    testing::recordingBox(parent, title, text, buttons, kind);
    return kind == AppMessageKind::Question ? questionAnswer() : kButtonOk;
}

// Fixture for the tests on the fake machine. A test calls startFiles() first, since that creates
// the application that the other helpers and the tests use. It then makes its files with file()
// and reads the outcome from the journal, the script and the recorded boxes.
class AppFilesTest : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        questionAnswer() = kButtonYes;
        // The handler is global to the process, so the one it replaces is kept and handed back in
        // TearDown().
        m_previous = setAppMessageBoxHandler(answeringBox);
        script.machine = &machine;
        dir = QString::fromStdString(home.path("tmp")) + "/scenes";
        QDir().mkpath(dir);
    }
    void TearDown() override {
        // The base is torn down while the answering handler is still installed, so a box raised at
        // that point is recorded and answered too. The earlier handler goes back last.
        AppLoopTest::TearDown();
        setAppMessageBoxHandler(m_previous);
    }
    TamiroApp& startFiles() {
        AppServices services = fakeAppServices(machine);
        services.idleTick = nullptr;
        services.sceneEditing = nullptr;  // the application's own scene states
        app = std::make_unique<TamiroApp>(services);
        EXPECT_TRUE(app->init());
        // Frames now pass only when a test calls onIdleTick() itself. The test that expects the
        // viewport back on exactly the fourth frame depends on that.
        app->idleTimer()->stop();
        // The recording host comes in after init(), and the journal is cleared after that, so what
        // a test finds in the journal was caused by the test and not by the start.
        app->sceneFiles().setSceneFileHost(std::make_unique<RecordingHost>(script));
        machine.journal.clear();
        return *app;
    }
    // Makes the folders on the way and overwrites a file already there. The QFile closes when it
    // goes out of scope, so the content is on disk by the time the path is returned.
    QString file(const QString& name, const QByteArray& content = QByteArray()) {
        const QString path = dir + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    std::vector<std::string> hostCalls(const char* prefix) const { return entries(prefix); }
    // The journal from the core's load on: what came after the scene loaded.
    std::vector<std::string> afterLoad() const {
        std::vector<std::string> out;
        bool seen = false;
        for (const std::string& e : machine.journal) {
            // Entries before the core's load, such as the closing of the old scene, are skipped.
            // The "load scene" entry itself is kept, as it also matches the "load" prefix below.
            if (e.rfind("load scene", 0) == 0) seen = true;
            // An entry can match at most one of these prefixes, so none is listed twice. "load"
            // covers both the scene and the scene-changes file, and the "defaults" entry of the
            // defaults file matches none of them.
            for (const char* kind : {"load", "default environment", "light panels"})
                if (seen && e.rfind(kind, 0) == 0) out.push_back(e);
        }
        return out;
    }
    // The last argument false puts the edit on the scene's undo stack, the one that the question
    // about lost changes looks at. With true it counts as a camera move and raises no question. A
    // failing ASSERT here leaves just this helper, not the calling test.
    void makeUnsavedChange() { ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 50.0, false)); }
    std::string s(const QString& q) const { return q.toStdString(); }

    HostScript script;
    QString dir;

private:
    AppMessageBoxHandler m_previous = nullptr;
};

TEST_F(AppFilesTest, TheSiblingSceneChangesFileIsFoundByTheFileNameAloneAndAppliedAfterTheScene) {
    // Each case has names of its own, because the files of earlier cases stay in the folder. In
    // "dotted folder", proj.kestrix is a decoy: cutting "proj.v2/scene" at its last dot would find
    // it instead of proj.v2/scene.kestrix. The first case shows that ".kestrix" wins when a
    // ".nebx" lies beside it.
    const struct {
        const char* name;
        std::vector<const char*> present;
        const char* scene;
        const char* applied;  // null: none
    } cases[] = {
        {"kestrix beside", {"a/scene.kestrix", "a/scene.nebx"}, "a/scene.tsscene", "a/scene.kestrix"},
        {"only nebx", {"b/scene.nebx"}, "b/scene.tsscene", "b/scene.nebx"},
        {"neither", {}, "c/scene.tsscene", nullptr},
        {"any case", {"d/Scene.kestrix"}, "d/Scene.TsScene", "d/Scene.kestrix"},
        {"dotted folder",
         {"proj.kestrix", "proj.v2/scene.kestrix"},
         "proj.v2/scene",
         "proj.v2/scene.kestrix"},
        {"dotted folder, no sibling", {"e/proj.kestrix"}, "e/proj.v2/scene", nullptr},
    };
    startFiles();
    for (const auto& c : cases) {
        for (const char* p : c.present) file(p);
        const QString scene = file(c.scene);
        // Clearing for each case matters: afterLoad() starts at the first "load scene" it meets,
        // which would otherwise belong to an earlier case.
        machine.journal.clear();
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene)) << c.name;
        std::vector<std::string> expected = {"load scene " + s(scene) + " 0"};
        if (c.applied)
            expected.push_back("load changes " + s(dir + "/" + c.applied) + " full");
        else
            expected.push_back("light panels");  // built here only without a file
        // The default environment comes last with or without a scene-changes file, so it is added
        // to the expectation in both cases.
        expected.push_back("default environment");
        EXPECT_EQ(afterLoad(), expected) << c.name;
        if (!c.applied) {
            EXPECT_EQ(stateNames(), std::vector<std::string>{"ORIGINAL SCENE"}) << c.name;
        }
        // A sibling never becomes the scene's file name.
        EXPECT_EQ(app->sceneProps()->filenameScene(), scene) << c.name;
        EXPECT_EQ(app->sceneProps()->filenameMainTsScene(), scene) << c.name;
    }
}

// What the defaults file and the scene-changes file set while a scene loads is not the user's
// edit: it is applied, but neither recorded nor merged into an entry, and the suspension ends
// with the load.
TEST_F(AppFilesTest, ChangesAppliedWhileASceneLoadsAreNotRecorded) {
    startFiles();
    file("scene.kestrix");
    const QString scene = file("scene.tsscene");
    std::vector<int32_t> suspended;
    // The value grows by 5 with each run of the hook: the defaults file sets 40 and the
    // scene-changes file 45. Finding 45 after the load shows that both were applied and that the
    // scene-changes file had the last word.
    double fov = 40.0;
    script.whileApplying = [&](TamiroApp& a) {
        suspended.push_back(a.editing().undoSuspended);
        EXPECT_TRUE(a.editing().setPropertyWithUndo("camFov", fov, false));
        // One edit of each kind, scene and camera, so that both undo stacks are tested for staying
        // empty.
        EXPECT_TRUE(a.editing().setPropertyWithUndo("camFocusDistance", 7.0, true));
        fov += 5.0;
    };
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
    EXPECT_EQ(hostCalls("load changes"),
              std::vector<std::string>{"load changes " + s(dir + "/scene.kestrix") + " full"});
    ASSERT_EQ(suspended.size(), 2u) << "the defaults file and the scene-changes file";
    for (int32_t level : suspended) EXPECT_GT(level, 0);
    EXPECT_DOUBLE_EQ(app->sceneProps()->camFov(), 45.0) << "applied";
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 0);
    EXPECT_FALSE(app->editing().sceneUndoStack().isModified());
    // Back at exactly 0: a level left above it would keep later edits by the user from being
    // recorded, and one below it would upset the next suspension.
    EXPECT_EQ(app->editing().undoSuspended, 0);

    // After the load the same change is the user's again.
    script.whileApplying = nullptr;
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 30.0, false));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
    app->onEditUndo();
    // Undo returns to 45, the value the scene-changes file set. Values applied during the load are
    // thus the starting point of the history although they have no entry in it.
    EXPECT_DOUBLE_EQ(app->sceneProps()->camFov(), 45.0);
}

TEST_F(AppFilesTest, AFileOpenedThroughItsSceneChangesFileIsReloadedThroughIt) {
    startFiles();
    script.rootOfChanges = file("x.tsscene");
    const QString changes = file("X.KESTRIX", "{}");
    // The flow loads the scene it names, whose load then applies the file it was given.
    const std::vector<std::string> calls = {"load changes " + s(changes) + " with scene full",
                                            "load changes " + s(changes) + " full"};
    ASSERT_TRUE(app->sceneFiles().openSceneFile(changes));
    EXPECT_EQ(hostCalls("load changes"), calls);
    // The two names differ on this route. The scene's file name is the scene-changes file the user
    // opened, and the main scene name is the scene it refers to. Reloading starts from the first,
    // which is why the same two calls appear again below.
    EXPECT_EQ(app->sceneProps()->filenameScene(), changes);
    EXPECT_EQ(app->sceneProps()->filenameMainTsScene(), script.rootOfChanges);

    machine.journal.clear();
    app->onFileReloadScene();
    EXPECT_EQ(hostCalls("load changes"), calls);
    EXPECT_FALSE(app->sceneFiles().reloadRequested) << "the load clears it";
    EXPECT_EQ(hostCalls("format notice"), std::vector<std::string>{})
        << "a scene-changes file is no scene format";
}

TEST_F(AppFilesTest, ATestSceneLooksForNoSiblingAndKeepsTheViewportVisible) {
    startFiles();
    file("t.kestrix");
    const QString scene = file("t.tsscene");
    app->mainWindow()->viewportWidget()->setVisible(true);
    // The third argument marks a test scene. The t.kestrix beside it would be found for an
    // ordinary scene of the same name, so the missing "load changes" entry comes from this flag.
    app->sceneFiles().loadScene(scene, QString(), true, 0, 0);
    EXPECT_FALSE(app->loadedScene().failed());
    EXPECT_TRUE(hostCalls("load changes").empty());
    // isVisibleTo() tells whether the widget would show if the window were shown, so the check
    // works even when the window itself is not on screen.
    EXPECT_TRUE(app->mainWindow()->viewportWidget()->isVisibleTo(app->mainWindow()->window()));
    EXPECT_TRUE(app->sceneProps()->isTestScene());

    // An ordinary scene hides it until the new scene's fourth frame.
    for (int i = 0; i < 5; ++i) app->onIdleTick();  // frames of the old scene count for nothing
    app->sceneFiles().loadScene(scene, QString(), false, 0, 0);
    QWidget* viewport = app->mainWindow()->viewportWidget();
    EXPECT_FALSE(viewport->isVisibleTo(app->mainWindow()->window()));
    EXPECT_FALSE(app->sceneProps()->isTestScene());
    // Five ticks have already passed, more than the four after which the viewport returns. The
    // zero shows that the load restarts the count; otherwise the viewport would reappear too
    // early.
    EXPECT_EQ(app->frameLoop().framesSinceLoad(), 0u);
    for (int frame = 1; frame <= 4; ++frame) {
        app->onIdleTick();
        EXPECT_EQ(app->frameLoop().framesSinceLoad(), uint64_t(frame));
        // Hidden on frames 1 to 3 and visible on frame 4, so a change by one frame in either
        // direction fails.
        EXPECT_EQ(viewport->isVisibleTo(app->mainWindow()->window()), frame == 4) << frame;
    }
}

TEST_F(AppFilesTest, TheLoadSetsUpTheScenesSettingsAndTellsTheImporter) {
    startFiles();
    // With an empty path the mode decides the importer's name: 2 and 3 give "<Live Link>" and 0
    // gives "<empty>". With a file it is the file name less its last suffix, so
    // "archive.old.tsscene" gives "archive.old".
    const struct {
        const char* name;
        QString path;
        int mode;
        const char* importer;
    } cases[] = {
        {"scene", file("scene.tsscene"), 0, "scene"},
        {"dotted", file("archive.old.tsscene"), 0, "archive.old"},
        {"live link", QString(), 2, "<Live Link>"},
        {"live link 3", QString(), 3, "<Live Link>"},
        {"empty", QString(), 0, "<empty>"},
    };
    for (const auto& c : cases) {
        script.importers.clear();
        // A rate of 0 stands for a scene that brings none, and the sequence rate must then become
        // 24. A rate the core does report, here 30, is taken over.
        machine.animationFps = c.mode == 0 ? 0.0 : 30.0;
        // The field of view and the sample count are first set to values other than the expected
        // 75 and 1. The checks below can then pass only if the load resets them.
        app->sceneProps()->setCamFov(20.0);
        app->appProps()->setNumTestAASamples(9);
        app->sceneFiles().loadScene(c.path, QString(), false, c.mode, 0);
        ASSERT_FALSE(app->loadedScene().failed()) << c.name;
        EXPECT_EQ(script.importers, std::vector<QString>{c.importer}) << c.name;
        EXPECT_FLOAT_EQ(app->appProps()->sequenceFPS(), c.mode == 0 ? 24.0f : 30.0f) << c.name;
        EXPECT_DOUBLE_EQ(app->sceneProps()->camFov(), 75.0) << c.name;
        EXPECT_EQ(app->appProps()->numTestAASamples(), 1) << c.name;
        // One scene camera: only the original camera, and no current one.
        EXPECT_EQ(app->editing().cameraConfigNames(), QStringList{"Original Camera"}) << c.name;
        EXPECT_EQ(app->sceneFiles().currentSavedCamera(), nullptr) << c.name;
        EXPECT_EQ(app->state(), kStateRenderingInteractive) << c.name;
        EXPECT_EQ(app->editing().undoSuspended, 0) << c.name;
    }
    // The closing, the defaults file and the loop preference, in that order around the load.
    machine.journal.clear();
    // The last argument is the loop mode: 2 turns looping on and 1, in the load further down,
    // turns it off, whatever the preference says.
    app->sceneFiles().loadScene(cases[0].path, QString(), false, 0, 2);
    // The load's tag comes first; the closing before anything else.
    ASSERT_GE(machine.journal.size(), 2u);
    EXPECT_EQ(machine.journal[0], "viewport flag 64 on");
    EXPECT_EQ(machine.journal[1], "end scene");
    EXPECT_TRUE(app->sceneProps()->mainSceneLoopAnimation());
    app->sceneFiles().loadScene(cases[0].path, QString(), false, 0, 1);
    EXPECT_FALSE(app->sceneProps()->mainSceneLoopAnimation());
    EXPECT_NE(app->sceneFiles().loadStatisticsText().indexOf("Total load time : "), -1);
}

TEST_F(AppFilesTest, AFailedLoadEndsInTheEmptySceneWithOneQuestionAndOneBox) {
    startFiles();
    const QString good = file("good.tsscene");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(good));
    makeUnsavedChange();
    recordedBoxes().clear();
    machine.journal.clear();

    // A scene the core cannot load; the empty scene after it loads.
    const QString broken = file("broken.tsscene");
    machine.loadSucceeds = false;
    EXPECT_FALSE(app->sceneFiles().openSceneFile(broken));
    EXPECT_TRUE(app->loadedScene().failed());
    // The question comes from openSceneFile() because of the unsaved change, before any loading.
    // The error box follows after the failure. The fallback to the empty scene must add no box of
    // its own.
    ASSERT_EQ(recordedBoxes().size(), 2u);
    EXPECT_EQ(recordedBoxes()[0].title, "Open new scene and lose changes?");
    EXPECT_EQ(recordedBoxes()[1].title, "Error loading scene");
    EXPECT_EQ(recordedBoxes()[1].text,
              "Press OK to return to an empty scene.\n\nDetails about the error are in the log.");
    EXPECT_EQ(recordedBoxes()[1].kind, AppMessageKind::Alert);
    // The second entry has two spaces because the empty scene's path is empty. failed() stays true
    // after this fallback load, so callers can still tell that the scene they asked for did not
    // open.
    EXPECT_EQ(entries("load scene"),
              (std::vector<std::string>{"load scene " + s(broken) + " 0", "load scene  0"}));
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    EXPECT_EQ(app->editing().undoSuspended, 0);
    EXPECT_TRUE(app->mainWindow()->viewportWidget()->isVisibleTo(app->mainWindow()->window()));

    // A missing file fails the same way, before the core is asked.
    machine.loadSucceeds = true;
    recordedBoxes().clear();
    machine.journal.clear();
    // loadScene() is called directly, past the question that openSceneFile() asks, so the error
    // box is the only one expected here.
    app->sceneFiles().loadScene(dir + "/missing.tsscene", QString(), false, 0, 0);
    EXPECT_TRUE(app->loadedScene().failed());
    EXPECT_EQ(entries("load scene"), std::vector<std::string>{"load scene  0"});
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error loading scene");
    // The box names the file and the first error its load logged, not the log alone.
    EXPECT_EQ(recordedBoxes()[0].text,
              "Press OK to return to an empty scene.\n\nmissing.tsscene could not be loaded: Cannot read "
              "scene file " +
                  dir + "/missing.tsscene: " + QString::fromStdString(systemErrorText(ENOENT)) +
                  "\n\nDetails about the error are in the log.");
    // The next good load clears the failure.
    app->sceneFiles().loadScene(good, QString(), false, 0, 0);
    EXPECT_FALSE(app->loadedScene().failed());

    // In console mode nothing is asked or shown.
    consoleMode = true;
    // Outside console mode this edit would raise the question and the failing load an error box,
    // so an empty list shows that both are suppressed.
    makeUnsavedChange();
    recordedBoxes().clear();
    machine.loadSucceeds = false;
    app->sceneFiles().openSceneFile(broken);
    EXPECT_TRUE(recordedBoxes().empty());
}

// The failure of a load stays on the status bar after the empty scene's own steps (its camera
// among them), and the load's tag and bar are gone when its box tells of it.
std::vector<std::string>& journalAtBox() {
    // A copy of the journal as it stood when the box opened. The live journal goes on growing
    // after the box closes and could not show what had happened by then.
    static std::vector<std::string> journal;
    return journal;
}
// Points at the fixture's journal while one test runs and is null otherwise. It must be reset
// before that test ends, because the machine it points into belongs to the fixture.
const std::vector<std::string>* g_journal = nullptr;
int journalingBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                  AppMessageKind kind) {
    if (g_journal) journalAtBox() = *g_journal;
    return testing::recordingBox(parent, title, text, buttons, kind);
}

TEST_F(AppFilesTest, AFailedLoadsErrorStaysOnTheBarAndItsTagAndBarGoBeforeItsBox) {
    startFiles();
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(journalingBox);
    g_journal = &machine.journal;
    journalAtBox().clear();
    recordedBoxes().clear();
    machine.journal.clear();
    const std::string missing = dir.toStdString() + "/missing.tsscene";
    app->sceneFiles().loadScene(QString::fromStdString(missing), QString(), false, 0, 0);
    // Pointer and handler are put back before the first ASSERT, since a failing ASSERT leaves the
    // test at once and would skip the clean-up.
    g_journal = nullptr;
    setAppMessageBoxHandler(previous);
    EXPECT_TRUE(app->loadedScene().failed());
    ASSERT_EQ(recordedBoxes().size(), 1u);

    const std::string failure = "status missing.tsscene could not be loaded: Cannot read scene file " +
                                missing + ": " + systemErrorText(ENOENT) + " 0";
    // While the box is up: the failure on the bar, the load's tag (64) off and its bar hidden.
    const std::vector<std::string>& atBox = journalAtBox();
    // The copy was taken before the box was recorded, so finding an entry in it proves that the
    // step came before the box. The order of the three steps among themselves is left open.
    EXPECT_NE(std::find(atBox.begin(), atBox.end(), failure), atBox.end());
    EXPECT_NE(std::find(atBox.begin(), atBox.end(), "viewport flag 64 off"), atBox.end());
    EXPECT_NE(std::find(atBox.begin(), atBox.end(), "progress hidden"), atBox.end());
    // Last on the bar, with no time-out, once the box is closed.
    const std::vector<std::string> statuses = entries("status ");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), failure);
}

TEST_F(AppFilesTest, NoAnsweredNoChangesNothing) {
    startFiles();
    const QString good = file("good.tsscene");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(good));
    makeUnsavedChange();
    questionAnswer() = kButtonNo;
    machine.journal.clear();
    // The empty journal below means that answering No stops both commands before the old scene is
    // closed, not merely before the new one loads.
    EXPECT_FALSE(app->sceneFiles().openSceneFile(file("other.tsscene")));
    app->onFileNew();
    EXPECT_TRUE(machine.journal.empty());
    EXPECT_EQ(app->sceneProps()->filenameScene(), good);
    // Camera moves alone ask nothing.
    app->editing().sceneUndoStack().markSaved();
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 40.0, true));
    recordedBoxes().clear();
    EXPECT_TRUE(app->sceneFiles().confirmDiscardUnsavedChanges());
    EXPECT_TRUE(recordedBoxes().empty());
}

TEST_F(AppFilesTest, EveryOpenedSceneFileIsOfferedTheFormatNotice) {
    startFiles();
    const QString model = file("model.fbx");
    app->sceneFiles().openSceneFile(model);
    EXPECT_EQ(hostCalls("format notice"), std::vector<std::string>{"format notice " + s(model)});
    // An empty path opens the empty scene, which has no file format to give notice of, so the
    // count stays at 1.
    app->sceneFiles().openSceneFile(QString());
    EXPECT_EQ(hostCalls("format notice").size(), 1u);
}

// ---- Saving

TEST_F(AppFilesTest, SavingBesideThePlainSceneSwitchesTheFileAndCountsAsSaved) {
    startFiles();
    const QString house = file("house.tsscene");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(house));
    makeUnsavedChange();
    app->appProps()->setSaveCamInConfig(false);
    machine.journal.clear();
    EXPECT_TRUE(app->onFileSaveConfig());
    // Save passes the host an empty path and lets it write beside the scene. The name the scene
    // then takes is derived from its own: house.tsscene becomes house.kestrix. With the camera
    // preference off, the entry has no " camera".
    EXPECT_EQ(machine.journal, std::vector<std::string>{"save changes []"});
    EXPECT_EQ(app->sceneProps()->filenameScene(), dir + "/house.kestrix");
    EXPECT_FALSE(app->editing().sceneUndoStack().isModified());
    // A save marks both histories, the camera's too, even when the camera was left out of the
    // file.
    EXPECT_FALSE(app->editing().cameraUndoStack().isModified());
    EXPECT_EQ(script.presetsStored, 1);
    // No question after a save, until the next edit.
    recordedBoxes().clear();
    EXPECT_TRUE(app->sceneFiles().confirmDiscardUnsavedChanges());
    EXPECT_TRUE(recordedBoxes().empty());
    // Saving again keeps the name.
    app->appProps()->setSaveCamInConfig(true);
    machine.journal.clear();
    EXPECT_TRUE(app->onFileSaveConfig());
    EXPECT_EQ(machine.journal, std::vector<std::string>{"save changes [] camera"});
    EXPECT_EQ(app->sceneProps()->filenameScene(), dir + "/house.kestrix");
}

// A failed write counts as nothing: the file name, the saved marks and the question stay.
TEST_F(AppFilesTest, AFailedSaveLeavesTheSceneUnsavedAndSaysWhere) {
    startFiles();
    const QString house = file("house.tsscene");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(house));
    makeUnsavedChange();
    script.saveResult = false;
    recordedBoxes().clear();
    EXPECT_FALSE(app->onFileSaveConfig());
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error saving Kestrix file");
    // While the scene's file name is still the .tsscene itself, no scene-changes file can be
    // named, so the text says "next to". The case further down has such a file and names it
    // directly.
    EXPECT_EQ(recordedBoxes()[0].text, "Couldn't save next to\n" + house);
    EXPECT_EQ(app->sceneProps()->filenameScene(), house);
    EXPECT_TRUE(app->editing().sceneUndoStack().isModified());
    EXPECT_EQ(script.presetsStored, 0);

    // Opened through its scene-changes file, the text names that file.
    script.rootOfChanges = house;
    const QString changes = file("house.kestrix", "{}");
    // The change from the failed save is still unsaved, so this open asks first. It goes ahead
    // because SetUp() left the answer at Yes.
    ASSERT_TRUE(app->sceneFiles().openSceneFile(changes));
    makeUnsavedChange();
    recordedBoxes().clear();
    EXPECT_FALSE(app->onFileSaveConfig());
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].text, "Couldn't save " + changes);
    EXPECT_TRUE(app->editing().sceneUndoStack().isModified());

    // Save As: its own text, and nothing switches.
    recordedBoxes().clear();
    EXPECT_FALSE(app->onFileSaveConfigAs(dir + "/other.kestrix"));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].text, "Couldn't save to\n" + dir + "/other.kestrix");
    EXPECT_EQ(app->sceneProps()->filenameScene(), changes);

    // The question still protects the changes; in console mode only the log tells.
    recordedBoxes().clear();
    questionAnswer() = kButtonNo;
    EXPECT_FALSE(app->sceneFiles().confirmDiscardUnsavedChanges());
    consoleMode = true;
    recordedBoxes().clear();
    EXPECT_FALSE(app->onFileSaveConfig());
    EXPECT_TRUE(recordedBoxes().empty());
}

TEST_F(AppFilesTest, SaveAsSwitchesTheFileButKeepsNoPreset) {
    startFiles();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(file("house.tsscene")));
    makeUnsavedChange();
    machine.journal.clear();
    // An empty path means that no name was chosen. The command returns false without calling the
    // host and without a box.
    EXPECT_FALSE(app->onFileSaveConfigAs(QString()));
    EXPECT_TRUE(machine.journal.empty());
    const QString other = dir + "/q/other.kestrix";
    EXPECT_TRUE(app->onFileSaveConfigAs(other));
    EXPECT_EQ(machine.journal, std::vector<std::string>{"save changes [" + s(other) + "] camera"});
    EXPECT_EQ(app->sceneProps()->filenameScene(), other);
    EXPECT_FALSE(app->editing().sceneUndoStack().isModified());
    EXPECT_EQ(script.presetsStored, 0);

    // A name typed without an extension gets the file's own; any other extension is kept.
    const struct {
        const char* typed;
        const char* saved;
    } names[] = {{"plain", "plain.kestrix"}, {"dot.", "dot.kestrix"}, {"notes.json", "notes.json"}};
    for (const auto& n : names) {
        machine.journal.clear();
        EXPECT_TRUE(app->onFileSaveConfigAs(dir + "/q/" + n.typed));
        const QString saved = dir + "/q/" + n.saved;
        EXPECT_EQ(machine.journal, std::vector<std::string>{"save changes [" + s(saved) + "] camera"});
        EXPECT_EQ(app->sceneProps()->filenameScene(), saved);
    }
    // A folder's name stays a folder's: nothing is written under a name of its own making.
    machine.journal.clear();
    // A path ending in a slash has no file name to extend. It is passed on unchanged and does not
    // become a hidden file "q/.kestrix".
    app->onFileSaveConfigAs(dir + "/q/");
    EXPECT_EQ(machine.journal, std::vector<std::string>{"save changes [" + s(dir + "/q/") + "] camera"});
}

TEST_F(AppFilesTest, ASiblingThatCouldNotBeReadIsKeptBeforeItIsSavedOver) {
    startFiles();
    const QString changes = file("s.kestrix", "not json, but the user's");
    const QString scene = file("s.tsscene");
    script.loadResult = false;
    // The open still succeeds when just the sibling fails to load, because the scene itself is
    // there. The controller has to remember the failure until the next save, which would otherwise
    // destroy the user's file.
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
    EXPECT_EQ(hostCalls("load changes").size(), 1u);
    EXPECT_TRUE(app->onFileSaveConfig());
    QFile kept(changes + ".unreadable");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not json, but the user's"));
    // Once kept, later saves write over the new file as usual.
    EXPECT_TRUE(app->onFileSaveConfig());
    EXPECT_FALSE(QFileInfo::exists(changes + ".unreadable2"));
    // When no copy can be made, nothing is saved over it.
    script.loadResult = false;
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
    // Taking the write permission from the folder prevents new files in it, so the copy cannot be
    // made. Save must then refuse before it calls the host.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    machine.journal.clear();
    recordedBoxes().clear();
    const bool saved = app->onFileSaveConfig();
    // The permission returns before any check, so that the files made later in this test can be
    // written whatever the outcome. The result is kept in a variable for that reason.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(saved);
        EXPECT_TRUE(hostCalls("save changes").empty());
        ASSERT_EQ(recordedBoxes().size(), 1u);
        EXPECT_EQ(recordedBoxes()[0].text, "Couldn't save next to\n" + scene);
    }
    // A file that loaded is saved over without a copy.
    script.loadResult = true;
    const QString other = file("o.tsscene");
    file("o.kestrix", "{}");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(other));
    EXPECT_TRUE(app->onFileSaveConfig());
    EXPECT_FALSE(QFileInfo::exists(dir + "/o.kestrix.unreadable"));
}

TEST_F(AppFilesTest, OpeningTheLocationThatFailsSaysSo) {
    startFiles();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(file("f/house.tsscene")));
    recordedBoxes().clear();
    app->onFileOpenLocation();
    ASSERT_EQ(script.opened.size(), 1u);
    // The folder that holds the scene is opened, not the file.
    EXPECT_EQ(script.opened[0], QUrl::fromLocalFile(dir + "/f"));
    EXPECT_TRUE(recordedBoxes().empty());
    script.openResult = false;
    app->onFileOpenLocation();
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Error");
    EXPECT_EQ(recordedBoxes()[0].text, "Failed to open location\n\n" + dir + "/f");
    EXPECT_EQ(recordedBoxes()[0].kind, AppMessageKind::Warning);
}

TEST_F(AppFilesTest, TheOpenerFailsHeadlessByDefault) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    startFiles();
    // Removing the recording host leaves the application with its default way of opening a
    // location, and the command has to cope with that.
    app->sceneFiles().setSceneFileHost(nullptr);
    app->sceneProps()->setFilenameScene(dir + "/nothing/here.tsscene");
    recordedBoxes().clear();
    // Headless, the desktop's browser cannot be reached; whatever it answers, no crash and
    // a failure is told.
    app->onFileOpenLocation();
    for (const auto& box : recordedBoxes()) EXPECT_EQ(box.title, "Error");
}

TEST_F(AppFilesTest, ImagesAreSavedUnderTheChosenOrTheQuickName) {
    startFiles();
    machine.journal.clear();
    EXPECT_FALSE(app->onFileSaveImage(QString()));
    // The quick name is built from the scene's file name, so without one the command fails and
    // asks the core for nothing.
    EXPECT_FALSE(app->onFileSaveImageInDir()) << "no scene file yet";
    EXPECT_TRUE(machine.journal.empty());
    app->telemetry().optIn = true;
    EXPECT_TRUE(app->onFileSaveImage(dir + "/shot.png"));
    EXPECT_TRUE(app->telemetry().sessionEnd().features().quick_save_image());
    // Setting the property is enough: the quick name comes from the scene's file name alone, and
    // no scene has to be loaded under it.
    app->sceneProps()->setFilenameScene(dir + "/house.TSSCENE");
    EXPECT_TRUE(app->onFileSaveImageInDir());
    app->sceneProps()->setFilenameScene(dir + "/model.fbx");
    EXPECT_TRUE(app->onFileSaveImageInDir());
    EXPECT_EQ(entries("save"),
              (std::vector<std::string>{"save " + s(dir) + "/shot.png",
                                        "save " + s(dir) + "/house_24-02-02_09-05-03-007.png",
                                        "save " + s(dir) + "/model.fbx_24-02-02_09-05-03-007.png"}));
    machine.saveSucceeds = false;
    EXPECT_FALSE(app->onFileSaveImageInDir());
}

// ---- Snapshot jobs

TEST_F(AppFilesTest, AbortingASnapshotReturnsToTheBatchsOwnStateAndEmptiesTheQueue) {
    startFiles();
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    const nebx::FiveNames none{"NONE", "NONE", "NONE", "NONE", "NONE"};
    // The batch uses this reserved name for its own state, so two states may bear it while the
    // batch runs. The abort must take away the batch's and leave the user's, which a plain removal
    // by name could get wrong.
    states.insertState(0, none, "CURRENT");  // the user's state of the reserved name
    states.insertState(1, none, "Day");
    // The state that is current when the batch starts is the one the abort has to return to. The
    // test then moves to "CURRENT", as a running batch would, so that "Day" at the end is a real
    // return.
    states.currentStateName = "Day";
    app->onStartBatchOfflineRendering();
    ASSERT_TRUE(app->sceneStatesController().batchActive());
    states.currentStateName = "CURRENT";
    // One task to begin a batch and one to end it are left waiting. The abort has to drop both, or
    // a later idle tick would carry them out for a batch that is gone.
    queue<StartBatchTaskInfo>();
    queue<EndBatchTaskInfo>();
    app->onFileAbortSnapshot();
    EXPECT_FALSE(app->sceneStatesController().batchActive());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day"}));
    EXPECT_EQ(states.currentStateName, "Day");
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);

    // With the save: the same, and no batch is needed.
    queue<EndBatchTaskInfo>();
    app->onFileAbortSnapshotAndSave();
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day"}));
}

// What happens while a question box is open: its event loop runs the window's events.
std::function<void()>& whileAsked() {
    // A static for the same reason as the answer: the handler is a free function. Whoever sets it
    // must clear it again, because the function may refer to the locals of one test.
    static std::function<void()> meanwhile;
    return meanwhile;
}
int answeringBoxAfterEvents(QWidget* parent, const QString& title, const QString& text, int buttons,
                            AppMessageKind kind) {
    // The events run before the answer is given, as they would in a box that is open for a while.
    // Whatever the caller read before asking may therefore be out of date when it gets the answer.
    if (whileAsked()) whileAsked()();
    return answeringBox(parent, title, text, buttons, kind);
}

// A render queue between its jobs asks before another scene opens; its next job may begin while
// the question is open. The answer stops the render as it then is: the job, not only the queue.
TEST_F(AppFilesTest, OpeningASceneStopsTheJobThatBeganWhileItAsked) {
    startFiles();
    app->onStartBatchOfflineRendering();
    ASSERT_TRUE(app->finalRenderRuns());
    ASSERT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    // When the question is asked the batch is running but no job is. The hook puts a rendering job
    // in place meanwhile, so code that relied on its earlier look would empty the queue and leave
    // job 7 rendering.
    whileAsked() = [&] {
        app->offlineJobs().currentOfflineJob() = OfflineRenderTaskInfo(7);
        app->offlineJobs().currentOfflineJob().state = kOfflineRendering;
    };
    testing::recordedBoxes().clear();
    setAppMessageBoxHandler(answeringBoxAfterEvents);
    const bool open = app->sceneFiles().stopFinalRenderForNextScene();
    // Handler and hook are put back before the checks, so a failing ASSERT cannot leave them in
    // place for the next test.
    setAppMessageBoxHandler(answeringBox);
    whileAsked() = nullptr;
    EXPECT_TRUE(open);
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Stop the final render?");
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning()) << "the job is stopped";
    EXPECT_FALSE(app->finalRenderRuns());
}

TEST_F(AppFilesTest, CancellingTheDialogForgetsThePreparedJobAndBatchSizesAreCounted) {
    startFiles();
    app->offlineJobs().currentOfflineJob() = OfflineRenderTaskInfo(7);
    app->offlineJobs().currentOfflineJob().state = kOfflineRendering;
    app->onFileCancelSnapshotOrSequenceDialog();
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    // A task id of -1 is the mark of no job, so the prepared job 7 is forgotten entirely and not
    // merely stopped.
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().taskId, -1);

    app->onStartedBatchSize(4);
    EXPECT_EQ(app->telemetry().sceneEnd().batch_render_count_size(), 0) << "usage statistics are off";
    app->telemetry().optIn = true;
    app->onStartedBatchSize(4);
    app->onStartedBatchSize(2);
    const auto& counts = app->telemetry().sceneEnd().batch_render_count();
    // Sizes are kept one by one in the order of the calls and are not added up. The list starts
    // with the 4 from the second call, as the first, made without consent, left nothing behind.
    EXPECT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), (std::vector<uint32_t>{4, 2}));
}

// The core loads with the resolved loop flag: the preference for loop mode 0, else mode 2 loops.
TEST_F(AppFilesTest, TheLoopFlagReachesTheCore) {
    startFiles();
    const QString scene = file("scene.tsscene");
    // Modes 1 and 2 are each paired with the opposite preference, so the result can come only from
    // the mode. Mode 0 is tried with both preferences and follows them.
    const struct {
        int loopMode;
        bool preference;
        bool loops;
    } cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, false, true}};
    for (const auto& c : cases) {
        app->appProps()->setImportWithLoopedAnimation(c.preference);
        // Cleared for each case, so the comparison also proves that one load asks the core exactly
        // once.
        machine.loadLoops.clear();
        app->sceneFiles().loadScene(scene, QString(), false, 0, c.loopMode);
        EXPECT_EQ(machine.loadLoops, std::vector<bool>{c.loops}) << c.loopMode << " " << c.preference;
        EXPECT_EQ(app->sceneProps()->mainSceneLoopAnimation(), c.loops);
    }
}

// ---- Against the real core on the software GPU

class AppFilesCoreTest : public AppFilesTest {
protected:
    void SetUp() override {
        AppFilesTest::SetUp();
        nebx::setHubPluginFolderForTesting(testing::buildPluginFolder());
    }
    void TearDown() override {
        // The plugin folder is reset after the base's teardown, so it stays valid while that runs.
        AppFilesTest::TearDown();
        nebx::setHubPluginFolderForTesting(nullptr);
    }
    void startWithCore() {
        // An ASSERT inside startOnRealCore() would return from that function alone. This wrapper
        // stops here as well, so the host is not set on an application that failed to start.
        ASSERT_NO_FATAL_FAILURE(testing::startOnRealCore(machine, app));
        app->sceneFiles().setSceneFileHost(std::make_unique<RecordingHost>(script));
    }
    // The cube sample with extra views of these names.
    QString cubeWithViews(const QString& name, const QStringList& views) {
        QFile sample(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene");
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        QByteArray text = sample.readAll();
        // The views are added after the sample's own content, so the sample's camera stays the
        // original one and the extra ones follow in the order given. Each name is also part of a
        // node name, so the names within one file must differ.
        for (const QString& view : views)
            text += "\nRenderView view_" + view.toUtf8() +
                    " {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), "
                    "Vector(0, -9, 2));\n  fov=0.6;\n  dont_affect_settings=1;\n  scene_name=\"" +
                    view.toUtf8() + "\";\n}\n";
        return file(name, text);
    }
};

TEST_F(AppFilesCoreTest, TheScenesCamerasBecomeSavedCamerasTheFirstCurrentWhenThereAreSeveral) {
    startWithCore();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("one.tsscene", {})));
    EXPECT_EQ(app->editing().cameraConfigNames(), QStringList{"Original Camera"});
    // With a single camera there is nothing to choose between, so none becomes current. With the
    // three of the next file the first does.
    EXPECT_EQ(app->sceneFiles().currentSavedCamera(), nullptr);
    EXPECT_EQ(app->sceneFiles().sceneCameraNames(), QStringList{"Original Camera"});

    machine.journal.clear();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("three.tsscene", {"Side", "Top"})));
    EXPECT_FALSE(entries("tree items").empty()) << "the object tree panel is filled";
    EXPECT_EQ(app->sceneFiles().sceneCameraNames(), (QStringList{"Original Camera", "Side", "Top"}));
    EXPECT_EQ(app->editing().cameraConfigNames(), (QStringList{"Original Camera", "Side", "Top"}));
    ASSERT_NE(app->sceneFiles().currentSavedCamera(), nullptr);
    EXPECT_EQ(app->sceneFiles().currentSavedCamera()->objectName(), "Original Camera");
    // The report of the load that just ran.
    EXPECT_TRUE(app->sceneFiles().loadStatisticsText().startsWith("Total load time : "))
        << app->sceneFiles().loadStatisticsText().toStdString();
    EXPECT_TRUE(app->sceneFiles().loadStatisticsText().endsWith(" s. - sum of the above"));
}

// The scene's cameras besides the original one go into one group named after the file.
TEST_F(AppFilesCoreTest, TheScenesOtherCamerasAreGroupedAfterItsFile) {
    startWithCore();
    machine.journal.clear();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("one.tsscene", {})));
    EXPECT_TRUE(entries("camera group").empty()) << "the original camera alone is not grouped";
    machine.journal.clear();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("three.views.tsscene", {"Side", "Top"})));
    // The group takes the file name less its last suffix, so "three.views.tsscene" gives
    // "three.views". The 2 counts Side and Top, as the original camera stays outside the group.
    EXPECT_EQ(entries("camera group"), std::vector<std::string>{"camera group three.views Cams 2"});
}

// An appended file's cameras follow the saved cameras already there, in a group of their own
// named after that file.
TEST_F(AppFilesCoreTest, AnAppendedScenesCamerasFollowTheSavedOnesInAGroupOfTheirOwn) {
    startWithCore();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("three.tsscene", {"Side", "Top"})));
    ASSERT_EQ(app->editing().cameraConfigNames(), (QStringList{"Original Camera", "Side", "Top"}));
    machine.journal.clear();
    // Its own view is the main scene's camera already: an append brings only its extra views.
    const QString two = cubeWithViews("two.views.tsscene", {"Back", "Front"});
    const float zero[12] = {};
    ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(two.toUtf8().constData()), zero, true,
                                              false, nullptr));
    const QStringList names = app->editing().cameraConfigNames();
    // Three cameras from the main scene plus the two extra views make 5. A sixth would mean that
    // the appended file's own camera had been taken in as well.
    ASSERT_EQ(names.size(), 5) << names.join(", ").toStdString();
    EXPECT_EQ(names.mid(0, 3), (QStringList{"Original Camera", "Side", "Top"}))
        << "the scene's own stay first";
    EXPECT_EQ(names.mid(3), (QStringList{"Back", "Front"}));
    EXPECT_EQ(entries("camera group"), std::vector<std::string>{"camera group two.views Cams 2"});
}

// Deleting an object cannot be undone and empties the scene history; the scene still differs
// from its file, so opening another one asks first.
TEST_F(AppFilesCoreTest, ADeletionLeavesTheSceneModifiedSoTheNextOpenAsks) {
    startWithCore();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("cube.tsscene", {})));
    EXPECT_FALSE(app->editing().sceneUndoStack().isModified());
    nebx::Scene* scene = app->core()->tamiroCore()->scene();
    ASSERT_TRUE(scene);
    ASSERT_GT(scene->objectTree().count(), 0u);
    app->onObjectsDelete(0, true, true);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    // An empty history is no proof of an unchanged scene. The deletion has to leave the stack
    // modified although it holds no entry, or the question below would not be asked and the change
    // would be lost without a word.
    EXPECT_TRUE(app->editing().sceneUndoStack().isModified());
    recordedBoxes().clear();
    questionAnswer() = kButtonNo;
    EXPECT_FALSE(app->sceneFiles().confirmDiscardUnsavedChanges());
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Open new scene and lose changes?");
}

TEST_F(AppFilesCoreTest, TheNewSceneStandsBackOnMinusYLookingAlongPlusY) {
    startWithCore();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubeWithViews("cube.tsscene", {})));
    app->onFileNew();
    EXPECT_FALSE(app->loadedScene().failed());
    EXPECT_EQ(app->sceneProps()->filenameScene(), QString());
    nebx::Scene* scene = app->core()->tamiroCore()->scene();
    ASSERT_TRUE(scene);
    const nebx::CameraState* camera = scene->activeCameraState();
    ASSERT_TRUE(camera);
    // The first three rows are the camera's axes and the last is its position. The third axis
    // points along minus Y, away from the view, so a camera at y = -500 looks along plus Y towards
    // the origin, from a height of 170.
    const float expected[4][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -500, 170}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(camera->frame[r][c], expected[r][c], 1e-6f) << r << "," << c;
    EXPECT_EQ(app->core()->rendererOption("env_use_texture").toInt(), 2);
    EXPECT_TRUE(app->core()->rendererOption("env_cloud_enable").toBool());
    EXPECT_EQ(app->editing().cameraConfigNames(), QStringList{"Original Camera"});
    // The cube's load has already reported an importer name, so just the last entry belongs to the
    // new scene.
    EXPECT_EQ(script.importers.back(), "<empty>");
}

}  // namespace
}  // namespace kestrix
