// The menu entries that reach the application, on the application of the recording stand-ins:
// the Live Link menu through the polled server state, File > Import and Open Scene as Config
// Only through their dialogs, the default scene settings with their questions, and the help and
// asset-library pages handed to the browser, and the names the window's icon buttons give.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <map>
#include <string>
#include <vector>

#include "platform/os/user_folders.h"
#include "src/animation/app_timeline.h"
#include "src/app/app_message_box.h"
#include "src/app/live_link_watch.h"
#include "src/app/scene_file_host.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/widgets/control_names_test.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/live_link_layout.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/transform_panel.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/settings_popups_companion.h"
#include "src/ui/window/camera_options_panel.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

// Records the scene-changes loads the window asks for.
class RecordingFileHost : public SceneFileHost {
public:
    // The vector is held by reference because the host itself is handed away in a unique_ptr: the
    // test goes on reading its own vector. That vector has to live until the last load is asked
    // for.
    explicit RecordingFileHost(std::vector<std::string>& loads) : m_loads(loads) {}
    bool loadSceneChanges(TamiroApp&, const QString& path, bool loadMainScene, bool full) override {
        // Puts the path and both flags into one string, so a single comparison checks all three. A
        // path "/a.kestrix" with loadMainScene false and full true is recorded as "/a.kestrix onto
        // the open scene full".
        m_loads.push_back(path.toStdString() + (loadMainScene ? " with main scene" : " onto the open scene") +
                          (full ? " full" : ""));
        // Reports success without touching the application, so the caller carries on as it does
        // after a load that worked.
        return true;
    }

private:
    std::vector<std::string>& m_loads;
};

// One message box as the user would have met it: its wording and the set of buttons it offered,
// combined as bits.
struct Asked {
    QString title, text;
    int buttons;
};
// recordBox is a free function with no fixture to write to, so the boxes are kept in a
// function-local static. It outlives a single test, which is why SetUp empties it.
std::vector<Asked>& asked() {
    static std::vector<Asked> boxes;
    return boxes;
}
// The reply recordBox gives to a question. It is read when the box comes up, so a test sets it
// before it triggers the entry; SetUp puts it back to Yes.
int answer = kButtonYes;
// A box with OK as its one button can be closed in one way, so it returns kButtonOk whatever
// `answer` holds; other button sets get `answer`. No window opens, so a triggered entry runs
// through to its end within trigger().
int recordBox(QWidget*, const QString& title, const QString& text, int buttons, AppMessageKind) {
    asked().push_back({title, text, buttons});
    return buttons == kButtonOk ? kButtonOk : answer;
}

class MenuEntries : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        // The two renderer options that the import test later finds in the journal; they are named
        // before the services are built from this machine.
        machine.rendererOptions = {"env_use_texture", "env_image_path"};
        AppServices services = testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        // Leaves a journal line in place of stopping real servers; the Live Link test looks for
        // exactly this text.
        services.stopLiveLinkServers = [this] { machine.record("stop live link"); };
        live = std::make_shared<testing::FakeLiveLink>(machine);
        services.liveLink = live;
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        // With the timer stopped, no timed tick falls between two steps of a test. The polled
        // state moves on when a test asks for a tick, as serversRead does.
        app->idleTimer()->stop();
        // Starting the application leaves entries of its own. They are dropped here so that the
        // journal checks see what the test itself caused.
        machine.journal.clear();
        machine.livePorts.clear();  // the start-up's own start
        // The window is given plain pointers to the application's host and property objects, so
        // the application has to exist first and go last.
        window = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
        // Stands in for the file dialog. It captures the fixture, not a value, so changing
        // dialogAnswer between two triggers changes the next reply.
        window->saveLocations().openFileDialog = [this](QWidget*, const QString& caption,
                                                        const QString& folder, const QString& filter) {
            dialogs.push_back({caption, folder, filter});
            return dialogAnswer;
        };
        window->menuBar()->openWebPage = [this](const QUrl& url) { pages.push_back(url.toString()); };
        asked().clear();
        answer = kButtonYes;
        // The message box handler is shared by the whole process. The earlier one is kept so that
        // TearDown can put it back for the tests that follow.
        m_previousBox = setAppMessageBoxHandler(recordBox);
    }
    void TearDown() override {
        setAppMessageBoxHandler(m_previousBox);
        // The window goes before the base class takes the application down, because it still
        // points into it.
        window.reset();
        AppLoopTest::TearDown();
    }
    // Titles are compared with their ampersands: "&File" finds the menu, "File" gives null.
    QMenu* menu(const char* title) const {
        for (QAction* m : window->menuBar()->actions())
            if (m->text() == title) return m->menu();
        return nullptr;
    }
    // Searches the direct entries of one top-level menu. An entry inside a submenu is not found
    // and gives null, so tests assert the result before using it.
    QAction* entry(const char* menu, const char* text) const {
        for (QAction* m : window->menuBar()->actions())
            if (m->text() == menu)
                for (QAction* a : m->menu()->actions())
                    if (a->text() == text) return a;
        return nullptr;
    }
    // The servers as the idle tick reads them.
    // The first server's port reads 0 when only the second server started.
    void serversRead(bool running, bool client, int port = 7100, int secondPort = 7101) {
        machine.live.running = running;
        machine.live.port = port;
        machine.live.secondPort = secondPort;
        machine.live.clientConnected = client;
        // Setting the fields above changes nothing in the window by itself; this one tick makes
        // the application read them and pass the new state on.
        ticks(1);
    }

    // What the window passed to one opening of the file dialog, in the order of the calls.
    struct Dialog {
        QString caption, folder, filter;
    };
    std::unique_ptr<TamiroQMainWindow> window;
    std::vector<Dialog> dialogs;
    // An empty string plays a cancelled dialog. gtest builds a new fixture for each test, so the
    // first dialog counts as cancelled unless the test sets an answer before it.
    QString dialogAnswer;
    std::vector<QString> pages;

private:
    AppMessageBoxHandler m_previousBox = nullptr;
};

TEST_F(MenuEntries, TheLiveLinkMenuStartsTheServerAndFollowsItsState) {
    QAction* start = window->menuBar()->liveLinkStartAction();
    QAction* stop = window->menuBar()->liveLinkStopAction();
    QAction* port = window->menuBar()->liveLinkPortAction();
    QAction* status = window->menuBar()->liveLinkStatusAction();
    // Pins the accessor to the entry the user sees: it is the same QAction, so triggering it
    // stands for choosing that line of the menu.
    ASSERT_EQ(start, entry("&Live Link", "&Start Server"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(port->isEnabled());
    EXPECT_FALSE(status->isEnabled());

    // The port goes in through the property, not through the port entry, so the start has to read
    // the property when it is triggered. SetUp emptied livePorts, so the list below must hold this
    // one start and no other.
    app->appProps()->setLiveLinkPort(7100);
    start->trigger();
    ASSERT_EQ(machine.livePorts, std::vector<int>({7100}));

    // One row is one polled state: running and client go in, the five flags say what must be
    // enabled, and the two texts are the status entry and the status line. In the third row a
    // connected client turns off Start, Stop, the port, the scene files and Astrel together.
    const struct {
        bool running, client;
        bool start, stop, port, sceneFiles, astrel;
        const char* status;
        const char* message;
        // Rows that leave this out listen on 7100. The second row passes 0 while the second port
        // keeps its default 7101, which gives the "port 7101 only" texts.
        int firstPort = 7100;
    } steps[] = {
        {true, false, false, true, true, true, true, "Status: listening on port 7100 and livelink2 port 7101",
         "Waiting for live link on port 7100 and 7101"},
        // The first server could not listen (its port taken): the status said "port 0 and 1".
        {true, false, false, true, true, true, true, "Status: listening on livelink2 port 7101 only",
         "Waiting for live link on livelink2 port 7101 only: the first server did not start (see the log)",
         0},
        {true, true, false, false, false, false, false, "Status: connected on port 7100",
         "Zelk live link established on port 7100"},
        {false, false, true, false, true, true, true, "Status: server not running", ""},
    };
    // The rows run in order on one window, so each also checks the change from the row before: the
    // fourth must bring back the scene entries and the Astrel menu that the third took away.
    for (const auto& s : steps) {
        serversRead(s.running, s.client, s.firstPort);
        EXPECT_EQ(start->isEnabled(), s.start) << s.status;
        EXPECT_EQ(stop->isEnabled(), s.stop) << s.status;
        EXPECT_EQ(port->isEnabled(), s.port) << s.status;
        EXPECT_FALSE(status->isEnabled());
        EXPECT_EQ(status->text(), QString(s.status));
        EXPECT_EQ(window->statusArea()->statusMessage(), QString(s.message));
        for (QAction* a : window->menuBar()->sceneFileActions())
            EXPECT_EQ(a->isEnabled(), s.sceneFiles) << a->text().toStdString();
        EXPECT_EQ(menu("&Astrel")->isEnabled(), s.astrel);
        EXPECT_EQ(window->menuBar()->astrelBrowserAction()->isEnabled(), s.astrel);
        EXPECT_FALSE(window->menuBar()->astrelBrowserAction()->isChecked());
        // The state is a set of bits, so the Live Link bit is masked out before comparing. It
        // follows the client and not the servers: the first two rows have servers running and
        // still expect it clear.
        EXPECT_EQ((window->viewport().state() & kViewportLiveLink) != 0, s.client);
    }
    // Stop is offered while the servers listen, and reaches them.
    serversRead(true, false);
    // The last row left the servers stopped and Stop disabled; the tick just before brings it
    // back.
    ASSERT_TRUE(stop->isEnabled());
    stop->trigger();
    EXPECT_TRUE(journalHas("stop live link"));
}

TEST_F(MenuEntries, AConnectedHostTakesOutWhatWouldEditItsSceneAndItAllComesBack) {
    TamiroSideBar* right = window->panels().sideTabs->rightSideBar();
    ASSERT_TRUE(right);
    // The places are noted while both tabs are there, to be compared once the tabs have been taken
    // out and put back.
    const int lights = right->indexOfKey("Lights"), objects = right->indexOfKey("Objects");
    ASSERT_GE(lights, 0);
    ASSERT_GE(objects, 0);
    QToolBar* tools = window->panels().toolBars->toolToolBar();
    QToolBar* creation = window->panels().toolBars->creationToolBar();
    ASSERT_TRUE(tools && creation);
    // This action is watched apart from the bars because it does not follow them: state 3 enables
    // it while tabs and bars are still gone.
    QAction* move = window->toolAction(2);
    ASSERT_TRUE(move);
    // The order matters. State 2 takes everything out, 3 gives back the move action alone, 0 must
    // restore the rest, and 1 must leave it all in place.
    const struct {
        int state;
        bool tabs, bars, move;
    } cases[] = {
        {2, false, false, false}, {3, false, false, true}, {0, true, true, true}, {1, true, true, true}};
    for (const auto& c : cases) {
        window->panels().liveLinkLayout->apply(c.state);
        EXPECT_EQ(right->indexOfKey("Lights") >= 0, c.tabs) << c.state;
        EXPECT_EQ(right->indexOfKey("Objects") >= 0, c.tabs) << c.state;
        // isHidden reads the bar's own flag. isVisible would also depend on every parent being on
        // screen, which this test does not see to.
        EXPECT_EQ(!tools->isHidden(), c.bars) << c.state;
        EXPECT_EQ(!creation->isHidden(), c.bars) << c.state;
        EXPECT_EQ(menu("&Astrel")->menuAction()->isVisible(), c.bars) << c.state;
        EXPECT_EQ(move->isEnabled(), c.move) << c.state;
    }
    // The tabs come back at their places.
    EXPECT_EQ(right->indexOfKey("Lights"), lights);
    EXPECT_EQ(right->indexOfKey("Objects"), objects);

    // Open tool panels are set aside and come back; a closed one stays closed.
    ToolPanelWidgets* panels = &window->panels().toolPanels->widgets();
    ASSERT_TRUE(panels && panels->transform[0] && panels->snapPanel);
    // One panel is open and one closed before hiding, so the restore has to tell them apart;
    // showing both again would fail the check on the snap panel.
    panels->transform[0]->show();
    panels->snapPanel->hide();
    window->panels().liveLinkLayout->hideToolPanels();
    EXPECT_TRUE(panels->transform[0]->isHidden());
    window->panels().liveLinkLayout->restoreToolPanels();
    EXPECT_FALSE(panels->transform[0]->isHidden());
    EXPECT_TRUE(panels->snapPanel->isHidden());
    panels->transform[0]->hide();
}

TEST_F(MenuEntries, ImportAsksForAFileAndHandsItToTheApplication) {
    QTemporaryDir scenes;
    ASSERT_TRUE(scenes.isValid());
    const QString scene = scenes.path() + "/room.tsscene";
    // The file has to exist on disk: canonicalPath gives an empty string for a missing file, and
    // the expected folder below is taken from it.
    QFile(scene).open(QIODevice::WriteOnly);
    app->sceneProps()->setFilenameScene(scene);
    QAction* import = entry("&File", "&Import...");
    ASSERT_TRUE(import && import->isEnabled());
    import->trigger();  // cancelled
    EXPECT_FALSE(journalHas("option env_image_path /maps/sky.hdr"));
    dialogAnswer = "/maps/sky.hdr";
    import->trigger();
    // Importing an .hdr image ends in two renderer options: the switch that turns the texture on
    // and the path of the image.
    EXPECT_TRUE(journalHas("option env_use_texture 1"));
    EXPECT_TRUE(journalHas("option env_image_path /maps/sky.hdr"));
    ASSERT_EQ(dialogs.size(), 2u);
    // Compared in canonical form, because the temporary folder may be reached through a symbolic
    // link and the plain path would then differ from the resolved one.
    const QString folder = QFileInfo(scene).canonicalPath();
    EXPECT_EQ(dialogs[0].caption, QString("Import file"));
    EXPECT_EQ(dialogs[0].folder, folder);
    EXPECT_EQ(
        dialogs[0].filter,
        QString("Files (*.tsscene *.tsmesh *.ply *.obj *.abc *.fbx *.3ds *.stl *.ter *.dae *.gltf *.glb "
                "*.off)"));
    // The chosen file's folder is where the next import starts ("/maps" does not exist, so it
    // has no canonical form and the scene's folder stays).
    dialogAnswer = scenes.path() + "/sky.hdr";
    // Created so that its folder has a canonical form and can be remembered, unlike "/maps"
    // before.
    QFile(dialogAnswer).open(QIODevice::WriteOnly);
    import->trigger();
    dialogAnswer.clear();
    // The scene moves to another folder, so the two candidates for the next start differ: the last
    // import's folder must win over the folder of the open scene.
    QDir().mkpath(scenes.path() + "/other");
    app->sceneProps()->setFilenameScene(scenes.path() + "/other/x.tsscene");
    import->trigger();
    ASSERT_EQ(dialogs.size(), 4u);
    // canonicalFilePath resolves the folder itself; canonicalPath would give the folder above it.
    EXPECT_EQ(dialogs[3].folder, QFileInfo(scenes.path()).canonicalFilePath());
}

TEST_F(MenuEntries, OpenAsConfigOnlyLoadsTheFileOntoTheOpenScene) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QAction* open = entry("&File", "Open Scene as &Config Only...");
    ASSERT_TRUE(open && open->isEnabled());
    std::vector<std::string> loads;
    // Put in place before the first trigger, so that the loads of this test end in the vector and
    // not in the application's own host.
    app->sceneFiles().setSceneFileHost(std::make_unique<RecordingFileHost>(loads));
    open->trigger();  // cancelled: nothing loads, nothing is remembered
    EXPECT_TRUE(loads.empty());
    dialogAnswer = folder.path() + "/look.kestrix";
    // An empty file is enough, since the recording host does not open it. It has to exist for its
    // folder to be remembered in canonical form.
    QFile(dialogAnswer).open(QIODevice::WriteOnly);
    open->trigger();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].caption, QString("Open Kestrix file"));
    EXPECT_EQ(dialogs[1].filter, QString("Kestrix file (*.kestrix)"));
    // Two triggers but one load: the cancelled one left no trace. The text shows loadMainScene
    // false and full true.
    EXPECT_EQ(loads, std::vector<std::string>({dialogAnswer.toStdString() + " onto the open scene full"}));
    dialogAnswer.clear();
    open->trigger();
    EXPECT_EQ(dialogs[2].folder, QFileInfo(folder.path()).canonicalFilePath());
}

TEST_F(MenuEntries, DefaultSceneSettingsAreSavedAndResetAfterTheirQuestions) {
    const QString file = QString::fromStdString(kxos::applicationDataFolder()) + "/defaults.kestrix";
    // The file lies in the application data folder, outside this test's own temporary files. One
    // left there by an earlier run would make the check after the first No fail.
    QFile::remove(file);
    QAction* save = entry("&Edit", "Sa&ve Scene Settings as Default");
    QAction* reset = entry("&Edit", "Rese&t Default Scene Settings");
    ASSERT_TRUE(save && save->isEnabled() && reset && reset->isEnabled());
    // The file named where it really is, not by a Windows variable.
    EXPECT_EQ(save->toolTip(),
              "The default scene settings are stored in " + file +
                  "\nand loaded before opening a scene.\nThe scene may then overwrite some of "
                  "them if it\ncomes with its own kestrix file");

    // Declined first: the question is recorded as the first box and nothing may be written.
    answer = kButtonNo;
    save->trigger();
    EXPECT_FALSE(QFileInfo::exists(file));
    answer = kButtonYes;
    save->trigger();
    // The stand-in core has no scene whose settings could be written: the failure is told.
    ASSERT_EQ(asked().size(), 3u);
    // Box 0 is the declined question, box 1 the accepted one and box 2 the report of the failed
    // write.
    EXPECT_EQ(asked()[1].title, QString("Confirm Settings Overwrite"));
    EXPECT_EQ(asked()[1].text, QString("Overwrite default scene settings file with current settings?"));
    EXPECT_EQ(asked()[1].buttons, kButtonYes | kButtonNo);
    EXPECT_EQ(asked()[2].title, QString("Error"));
    EXPECT_EQ(asked()[2].text, QString("Failed to write settings"));
    EXPECT_EQ(asked()[2].buttons, int(kButtonOk));
    // The write above failed, so the folder may not exist yet, and QFile::open does not create
    // missing folders.
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    // The count starts again, so the boxes checked below all come from the reset entry.
    asked().clear();
    answer = kButtonNo;
    reset->trigger();
    EXPECT_TRUE(QFileInfo::exists(file));
    answer = kButtonYes;
    reset->trigger();
    EXPECT_FALSE(QFileInfo::exists(file));
    // Without the file there is nothing to remove and nothing to report.
    reset->trigger();
    // Three triggers, three questions: No kept the file, Yes removed it, and the last Yes found
    // none. An error box for the missing file would make it four.
    ASSERT_EQ(asked().size(), 3u);
    for (const Asked& a : asked()) EXPECT_EQ(a.title, QString("Confirm Settings Reset"));
}

TEST_F(MenuEntries, NewSceneIsNotedInTheUsageRecordOnlyWhileStatisticsAreOn) {
    QAction* newScene = entry("&File", "&New Scene");
    ASSERT_TRUE(newScene && newScene->isEnabled());
    // The switch is read when the entry is triggered, so the same window is first tried with it
    // off and then with it on.
    app->telemetry().optIn = false;
    newScene->trigger();
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features());
    app->telemetry().optIn = true;
    newScene->trigger();
    // has_features tells a missing message from an empty one. Reading new_scene() alone would not,
    // as a missing message reads as its default, false.
    ASSERT_TRUE(app->telemetry().sessionEnd().has_features());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().new_scene());
}

TEST_F(MenuEntries, TheFileMenusStandardKeysAreOnTheirEntriesAlone) {
    // The keys of the map are the entries' full texts, ampersands included, as QAction::text
    // returns them.
    const std::map<QString, QKeySequence::StandardKey> keyed = {{"&Open Scene...", QKeySequence::Open},
                                                                {"&Save Scene", QKeySequence::Save},
                                                                {"Save I&mage...", QKeySequence::SaveAs},
                                                                {"&Quit", QKeySequence::Quit}};
    size_t found = 0;
    QMenu* file = menu("&File");
    ASSERT_TRUE(file);
    for (QAction* a : file->actions()) {
        const auto it = keyed.find(a->text());
        // Adds 1 for an entry that is in the map and 0 for one that is not.
        found += it != keyed.end();
        // The expected keys come from Qt, since a standard key has different bindings from
        // platform to platform, sometimes several and sometimes none. An entry outside the map
        // must have no shortcut.
        EXPECT_EQ(a->shortcuts(),
                  it == keyed.end() ? QList<QKeySequence>{} : QKeySequence::keyBindings(it->second))
            << a->text().toStdString();
    }
    // Without this count, an entry that was renamed and also lost its keys would pass the loop
    // unnoticed.
    EXPECT_EQ(found, keyed.size());
}

// Alt and a letter reach every menu and every entry a menu offers: a letter two entries share
// only moves between them, and an entry without one is reached by the arrows alone.
TEST_F(MenuEntries, EachMenuAndEachEntryHasAMnemonicOfItsOwn) {
    // "&File" gives Alt+F; a text without a marked letter gives an empty sequence.
    const auto mnemonicOf = [](const QAction* a) { return QKeySequence::mnemonic(a->text()); };
    // A list of menus still to check that grows while it is walked: the bar comes first and every
    // submenu met is appended. The walk goes by index because push_back may move the elements and
    // leave iterators dangling.
    std::vector<std::pair<QString, QList<QAction*>>> menus = {{"the menu bar", window->menuBar()->actions()}};
    for (size_t m = 0; m < menus.size(); ++m) {
        // Made anew for each menu, because a letter has to be unique among the entries open
        // together and may be used again in another menu.
        std::map<QKeySequence, QString> taken;
        for (QAction* a : menus[m].second) {
            if (a->isSeparator() || !a->isVisible()) continue;
            const QString entry = menus[m].first + " > " + a->text();
            // A disabled line such as the server's status is no choice to reach.
            if (a->isEnabled() || a->menu()) {
                // Entries that open a submenu are held to this even while disabled, plain ones
                // while they are enabled.
                EXPECT_FALSE(mnemonicOf(a).isEmpty()) << entry.toStdString();
            }
            if (!mnemonicOf(a).isEmpty()) {
                // emplace leaves an existing letter as it is and returns its holder. If "&Save"
                // and "&Settings" stood in one menu, the second would fail and the message would
                // name the first.
                const auto [it, added] = taken.emplace(mnemonicOf(a), a->text());
                EXPECT_TRUE(added) << entry.toStdString() << " shares its letter with "
                                   << it->second.toStdString();
            }
            // The recent files' entries are file names.
            if (a->menu() && a->menu() != window->menuBar()->recentFilesMenu())
                menus.push_back({a->text(), a->menu()->actions()});
        }
    }
    // The bar counts as one of the nine. The bound keeps the test from passing when the walk finds
    // hardly anything.
    EXPECT_GE(menus.size(), 9u);
}

// A button that shows an icon alone tells a screen reader what it is, and a hovering pointer
// too; the panels not shown yet count as well. Qt's own extension and table corner buttons aside.
TEST_F(MenuEntries, EachIconButtonHasANameAndATip) {
    int buttons = 0;
    // findChildren searches all levels below the window, so buttons deep inside panels are reached
    // without naming the panels.
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const QByteArray type = b->metaObject()->className();
        if (!b->text().isEmpty() || b->icon().isNull() || b->objectName().startsWith("qt_") ||
            type == "QTableCornerButton")
            continue;
        QString path;
        // Climbs from the button to the window and puts each class name in front, so a failure
        // says where the button sits: one directly on a tool bar reads "QToolBar/QToolButton/".
        for (QObject* o = b; o && o != window.get(); o = o->parent())
            path = QString::fromLatin1(o->metaObject()->className()) + "/" + path;
        // The name is asked for through the interface a screen reader uses, so it counts wherever
        // it was set.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(face) << path.toStdString();
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << path.toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty()) << path.toStdString();
        ++buttons;
    }
    // Guards the filter above: if it skipped every button, the loop would pass without having
    // checked one.
    EXPECT_GE(buttons, 20);
}

// A screen reader names each field of the side panels and the tool pop-ups by the text beside
// it, not by the box around it nor by nothing; the panels not shown yet count as well.
TEST_F(MenuEntries, EachPanelsFieldsAreNamedByTheTextBesideThem) {
    ToolPanelWidgets& tools = window->panels().toolPanels->widgets();
    SettingsPopups& popups = window->panels().settingsPopupsCompanion->widgets();
    TamiroSceneStatesWidget* states = window->panels().sceneStatesTab->panel();
    const struct {
        const char* name;
        std::vector<QWidget*> parts;
        int least;  // of the fields checked
    } panels[] = {
        {"camera options", {window->panels().cameraOptionsPanel}, 30},
        {"resolution", {window->viewport().resolutionWidget()}, 4},
        {"scene states", {states}, 5},
        {"scene sub-states",
         {states->editor(SubStateType::Lights), states->editor(SubStateType::Objects),
          states->editor(SubStateType::Materials), states->editor(SubStateType::Post),
          states->editor(SubStateType::Environment)},
         5},
        {"tool pop-ups",
         {tools.snapPanel, tools.pivotPanel, tools.placeLightsPanel, tools.gridPanel, tools.transform[0],
          tools.transform[1], tools.transform[2]},
         19},
        {"settings pop-ups", {popups.camera, popups.navigation, popups.render}, 5},
    };
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.name);
        int checked = 0;
        // Collected over all parts of the panel and compared once at the end, so a single failure
        // lists every field without a name.
        QStringList unnamed;
        for (QWidget* part : panel.parts) {
            // A null part would be dereferenced by the search, so the test stops here instead.
            ASSERT_TRUE(part);
            unnamed << testing::unnamedControls(part, &checked);
        }
        EXPECT_EQ(unnamed.join('\n').toStdString(), "");
        // The bound applies to the panel as a whole, after its last part, and fails a panel whose
        // fields were not found at all.
        EXPECT_GE(checked, panel.least);
    }
}

TEST_F(MenuEntries, ToggleSnapFlipsTheSnapActionAndSnapping) {
    QAction* snap = window->panels().toolBars->snapAction();
    ASSERT_TRUE(snap);
    // The starting state is read, not assumed, so the test holds whichever way snapping begins.
    const bool before = snap->isChecked();
    // The action and the panel are compared after each toggle, since one could flip without the
    // other.
    window->panels().toolPanels->toggleSnap();
    EXPECT_EQ(snap->isChecked(), !before);
    EXPECT_EQ(window->panels().toolPanels->snapEnabled(), !before);
    window->panels().toolPanels->toggleSnap();
    EXPECT_EQ(snap->isChecked(), before);
    EXPECT_EQ(window->panels().toolPanels->snapEnabled(), before);
}

TEST_F(MenuEntries, HelpPagesGoToTheBrowser) {
    for (const char* text :
         {"&Documentation Homepage", "\"&Getting Started\" Tutorials", "Support &Forums"}) {
        QAction* a = entry("&Help", text);
        ASSERT_TRUE(a && a->isEnabled()) << text;
        a->trigger();
    }
    // One page for each entry, in the order of the triggers, so the index into pages matches the
    // text in the list above.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[0].endsWith("/x/IAGhAw"));
    EXPECT_TRUE(pages[1].endsWith("/x/6AKhAw"));
    EXPECT_TRUE(pages[2].endsWith("/forum/morvek-kestrix"));
    for (const QString& p : pages) EXPECT_TRUE(p.startsWith("https://")) << p.toStdString();
    // The asset library's page: without its service there is no address to open.
    QAction* external = entry("&Astrel", "Open in &External Browser");
    ASSERT_TRUE(external && external->isEnabled());
    external->trigger();
    // The count is unchanged, so nothing went to the browser; the status line tells the user why.
    EXPECT_EQ(pages.size(), 3u);
    EXPECT_EQ(window->statusArea()->statusMessage(), QString("The Astrel service is not running"));
}

TEST_F(MenuEntries, TheAnimationBarsSpeedLoopAndPlayDriveTheTimeline) {
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    // The range is set on the scene side; the check that follows makes sure the tracks took over
    // its end, because the play steps rely on 10 being the end.
    timeline.scene.setRange(0.0, 10.0);
    ASSERT_DOUBLE_EQ(timeline.tracks.end(), 10.0);
    // The accessor's result is cast to reach setValue; qobject_cast gives null for a widget of
    // another class, which the assertion catches.
    auto* speed = qobject_cast<QDoubleSpinBox*>(window->panels().animationBar->playbackSpeed());
    ASSERT_TRUE(speed && speed->isEnabled());
    speed->setValue(2.5);
    EXPECT_DOUBLE_EQ(timeline.tracks.speed(), 2.5);

    // At the end of the range without looping, Play starts over from the start.
    QAction* play = window->commands().action(12);
    ASSERT_TRUE(play && play->isEnabled());
    // Placed exactly at the end: Play has to go back to 0 before it runs, as there is nothing left
    // to play from here.
    timeline.tracks.setTime(10.0);
    ASSERT_DOUBLE_EQ(timeline.tracks.time(), 10.0);
    play->trigger();
    EXPECT_TRUE(app->frameLoop().playing());
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 0.0);
    // The same action stops playback when it is running.
    play->trigger();
    EXPECT_FALSE(app->frameLoop().playing());

    // Looping: playback goes on from where it is.
    QAction* loop = window->panels().animationBar->loopAction();
    ASSERT_TRUE(loop->isEnabled() && !loop->isChecked());
    loop->trigger();
    EXPECT_TRUE(timeline.tracks.isLooping());
    timeline.tracks.setTime(10.0);
    // Read back instead of written as 10.0, so the check holds whatever position a looping
    // timeline makes of its end.
    const double there = timeline.tracks.time();
    play->trigger();
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), there);
    loop->trigger();
    EXPECT_FALSE(timeline.tracks.isLooping());
}

}  // namespace
}  // namespace kestrix
