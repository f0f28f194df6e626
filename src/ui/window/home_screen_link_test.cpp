// The main window's side of the home screen and of the update notices, on the application's
// recording stand-ins.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "src/app/native_paths.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/app_props.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/ui/recent_files.h"
#include "src/ui/samples/home_screen_thumbnail.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/samples/testdata/sample_fixtures.h"
#include "src/ui/samples/testdata/url_recorder.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {
namespace {

using kxtest::UrlRecorder;

// The button code answeringBox() gives back for any box it is handed. It has to be set before the
// call that raises the box, because the answer is returned at once. SetUp() puts it and the list
// below back, as both outlive a single test.
int boxAnswer = kButtonOk;
// Title and text of each box in the order raised; the tests mostly compare the second half, the
// text.
std::vector<std::pair<QString, QString>> boxes;
// Stands in for the modal message box: it records and returns straight away, so a test runs on
// without a user to press a button.
int answeringBox(QWidget*, const QString& title, const QString& text, int, AppMessageKind) {
    boxes.emplace_back(title, text);
    return boxAnswer;
}

// The application with the real main window, started as the program starts.
class HomeScreenLinkTest : public testing::WindowOnCore {
protected:
    // Opening an https or file address through QDesktopServices calls the recorder's "record" by
    // name instead of starting a program. The file scheme is taken too, so that a local address
    // opened by mistake shows up in the list rather than on the desktop.
    void SetUp() override {
        WindowOnCore::SetUp();
        boxes.clear();
        boxAnswer = kButtonOk;
        QDesktopServices::setUrlHandler("https", &urls, "record");
        QDesktopServices::setUrlHandler("file", &urls, "record");
    }
    // URL handlers are registered for the whole process while the recorder is a member of this
    // fixture, so they are taken off before it is destroyed.
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        // The sample manager is a single shared instance that a test may or may not have brought
        // to life. Asking exists() first means instance() is called only when there is something
        // to delete, and the next test starts without this one's samples.
        if (TamiroSampleSceneManager::exists()) delete TamiroSampleSceneManager::instance();
        WindowOnCore::TearDown();
    }
    // Builds and initialises the application, then hands out its main window. The reference is
    // good only while app lives. With skipHome false the home window comes up and the main window
    // stays hidden; with true it is the other way round.
    TamiroQMainWindow& startApp(bool skipHome = false) {
        AppServices services = windowServices({.realCore = false});
        // The real checker is put in place of the services' own choice, since the tests against
        // the fixture server cast app->updateChecker() to this type and wait on its signals.
        services.createUpdateChecker = [] { return std::make_unique<UpdateCheckDownloader>(); };
        app = std::make_unique<TamiroApp>(services);
        // Has to come before init(), which picks the first window to show by this preference.
        app->appProps()->setSkipHomeScreen(skipHome);
        EXPECT_TRUE(app->init());
        app->idleTimer()->stop();
        setAppMessageBoxHandler(answeringBox);
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        return *window;
    }
    // The directory below which the downloaded samples are looked for. A test with a local
    // variable called home hides the fixture's member of that name, and reaches the path through
    // this method.
    std::string home_path() const { return home.path("data"); }
    // A left click near the widget's top left corner. sendEvent() delivers on the spot, so the
    // widget's handlers have run when this returns. The press lists the left button as held and
    // the release lists none, as Qt reports a real click.
    void click(QWidget* w) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }

    UrlRecorder urls;
};

TEST_F(HomeScreenLinkTest, StartUpShowsTheHomeWindowAndTheMainWindowFollowsAScene) {
    TamiroQMainWindow& w = startApp();
    TamiroHomeWindow* home = w.homeLink().homeWindow();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(app->mainWindow()->homeWindowExists());
    // A scene loaded by another road ends the home screen.
    app->sceneProps()->setFilenameScene(QString::fromStdString(::testing::TempDir()) + "other.tsscene");
    EXPECT_FALSE(app->mainWindow()->homeWindowExists());
    EXPECT_TRUE(w.isVisible());
    // The closed window is still read here: no events are processed after the close, so a deletion
    // left to the event loop has not yet happened.
    EXPECT_FALSE(home->isVisible());
}

TEST_F(HomeScreenLinkTest, ASkippedHomeScreenShowsTheMainWindow) {
    TamiroQMainWindow& w = startApp(true);
    // Null, not merely hidden: with the preference set no home window is made at all.
    EXPECT_FALSE(w.homeLink().homeWindow());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(HomeScreenLinkTest, TheHomeButtonOpensTheHomeWindowBesideTheMainWindow) {
    TamiroQMainWindow& w = startApp(true);
    ASSERT_TRUE(w.panels().homeButton->isEnabled());
    w.panels().homeButton->click();
    TamiroHomeWindow* home = w.homeLink().homeWindow();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(w.isVisible());
    // Again: the same window, built anew.
    w.panels().homeButton->click();
    // createHomeWindow() makes a window only when the link holds none, so the second click runs
    // init() and show() on the one already open.
    EXPECT_EQ(w.homeLink().homeWindow(), home);
    // The live-link hand-over and the application's own question reach it too.
    app->mainWindow()->closeHomeAndShowMainWindow();
    EXPECT_FALSE(w.homeLink().homeWindow());
    // No event loop runs in this test, so deletions put off with deleteLater() are carried out by
    // hand; a null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HomeScreenLinkTest, ClosingTheHomeWindowFromItsTitleBarShowsTheMainWindow) {
    TamiroQMainWindow& w = startApp();
    w.homeLink().homeWindow()->close();
    EXPECT_TRUE(w.isVisible());
    // The link has let go of the window already, without any event being processed after close().
    EXPECT_FALSE(w.homeLink().homeWindow());
}

// The home window reads the main window's link and the application: it goes with them, and a
// later "close every window" (a second application's Quit) never reaches it.
TEST_F(HomeScreenLinkTest, AnOpenHomeWindowGoesWithTheApplication) {
    TamiroQMainWindow& w = startApp();
    const QPointer<TamiroHomeWindow> home = w.homeLink().homeWindow();
    ASSERT_TRUE(home && home->isVisible());
    // The main window goes with the application, so the fixture's pointer to it is cleared first.
    window = nullptr;
    app.reset();
    EXPECT_FALSE(home);
    for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<TamiroHomeWindow*>(top));
}

TEST_F(HomeScreenLinkTest, OpenedScenesBecomeRecentFilesForTheHomeWindow) {
    TamiroQMainWindow& w = startApp(true);
    app->appProps()->setAutoSaveIniFile(true);
    QStringList made;
    // Twelve scenes go in and the list keeps ten. Each is put at the front of made, which ends as
    // recent11 down to recent0; the first ten expected are therefore recent11 to recent2.
    for (int i = 0; i < 12; ++i) {
        const QString path =
            QString::fromStdString(::testing::TempDir()) + QString("recent%1.tsscene").arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // canonicalFilePath() gives an empty string for a file that does not exist, so the file is
        // created by the open above before its path is asked.
        made.prepend(QFileInfo(path).canonicalFilePath());
        w.windowSettings().recentList(kRecentScenes)->add(made.front());
    }
    const QStringList recent = w.homeLink().recentSceneFiles();
    EXPECT_EQ(recent, made.mid(0, 10));
    w.panels().homeButton->click();
    EXPECT_EQ(w.homeLink().homeWindow()->recentTiles().size(), 10u);
    // Removes recent11, the newest. The stored list is not touched: recentSceneFiles() asks for
    // each file anew on every call, so recent10 is first the next time.
    QFile::remove(made[0]);
    EXPECT_EQ(w.homeLink().recentSceneFiles().first(), made[1]);
}

// A recent scene whose name's bytes are not UTF-8 (Latin-1 "caf\xE9") is a tile of the home
// window too, named, dated and tipped by the bytes' Latin-1 reading, as File > Recent Files shows it.
TEST_F(HomeScreenLinkTest, ARecentSceneNotUtf8IsATileOfTheHomeWindow) {
    TamiroQMainWindow& w = startApp(true);
    const QByteArray folder = QFile::encodeName(QString::fromStdString(::testing::TempDir()));
    // The separator is added only when the folder lacks one, as the path is later compared byte
    // for byte. The underscore also ends the \xE9 escape, which would swallow a following hex
    // digit.
    const QByteArray bytes = folder + (folder.endsWith('/') ? "" : "/") + "caf\xE9_home.tsscene";
    // The C library takes the name as raw bytes; a QFile would first encode a QString, and this
    // name is not valid UTF-8.
    std::FILE* f = std::fopen(bytes.constData(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    const QString scene = pathFromBytes(bytes);
    w.windowSettings().recentList(kRecentScenes)->add(scene);
    // value(0) yields an empty string if nothing was added, so the check fails cleanly where an
    // index would run past the end.
    ASSERT_EQ(w.windowSettings().recentList(kRecentScenes)->entries.value(0), scene);
    EXPECT_EQ(w.homeLink().recentSceneFiles(), QStringList({scene}));
    w.panels().homeButton->click();
    ASSERT_EQ(w.homeLink().homeWindow()->recentTiles().size(), 1u);
    TamiroHomeScreenThumbnail* tile = w.homeLink().homeWindow()->recentTiles()[0];
    // The same letter in two encodings: the single byte E9 in Latin-1 is the pair C3 A9 in UTF-8,
    // which is what fromUtf8() needs here.
    EXPECT_EQ(tile->nameLabel()->text(), QString::fromUtf8("caf\xC3\xA9_home"));
    EXPECT_FALSE(tile->firstLine()->text().isEmpty()) << "the file's date";
    EXPECT_EQ(tile->toolTip(), pathBytesAsLatin1(scene));
    EXPECT_EQ(pathToBytes(tile->filePath()), bytes);
    ASSERT_EQ(std::remove(bytes.constData()), 0);
    EXPECT_TRUE(w.homeLink().recentSceneFiles().isEmpty()) << "a scene whose file went is skipped";
}

TEST_F(HomeScreenLinkTest, AnAutomaticCheckAddsATagThatOpensTheDownloadPage) {
    TamiroQMainWindow& w = startApp(true);
    // checkForUpdates() was not called first, so the window takes this for the answer to an
    // automatic check.
    w.onUpdateAvailable(QVersionNumber(9, 1), "Kestrix 9.1", "https://www.morvek.example/download");
    EXPECT_TRUE(boxes.empty());
    auto* tag = qobject_cast<QLabel*>(w.homeLink().updateLabel());
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->text(), "Kestrix 9.1 is available");
    EXPECT_EQ(tag->objectName(), "updateTag");
    EXPECT_EQ(tag->toolTip(), "Click to open the download page");
    EXPECT_EQ(tag->parentWidget(), w.panels().topBar);
    // Zeroed so that the time compared below can only come from the click on the tag.
    app->appProps()->setLastVersionClickTime(0);
    click(tag);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl("https://www.morvek.example/download"));
    EXPECT_FALSE(w.homeLink().updateLabel());
    EXPECT_NEAR(double(app->appProps()->lastVersionClickTime()), double(QDateTime::currentSecsSinceEpoch()),
                5.0);
    // The automatic check tells nothing when there is nothing new.
    w.onUpdateNotAvailable();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HomeScreenLinkTest, AnAskedCheckAnswersInABox) {
    TamiroQMainWindow& w = startApp(true);
    w.homeLink().checkForUpdates();
    w.onUpdateNotAvailable();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(QString("Update check"),
                                       QString("No updates found. You are running the latest version.")));
    // From here the box is answered with Open, so the second answer leads on to the download page;
    // the first was answered with OK and opened nothing.
    boxAnswer = 0x2000;  // Open
    w.homeLink().checkForUpdates();
    w.onUpdateAvailable(QVersionNumber(9, 1), "Kestrix 9.1", "https://www.morvek.example/download");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].second, "Kestrix 9.1 available.\nOpen download page?");
    EXPECT_EQ(urls.urls.size(), 1);
    EXPECT_FALSE(w.homeLink().updateLabel());
}

// The download page comes from a document fetched over plain HTTP: anything but a web address
// is shown without a way to open it, and logged.
TEST_F(HomeScreenLinkTest, ADownloadPageThatIsNoWebAddressIsNeverOpened) {
    TamiroQMainWindow& w = startApp(true);
    const char* const pages[] = {"file:///etc/passwd", "smb://server/share", "javascript:alert(1)", ""};
    for (const char* url : pages) {
        urls.urls.clear();
        w.onUpdateAvailable(QVersionNumber(9, 1), "Kestrix 9.1", url);
        auto* tag = qobject_cast<QLabel*>(w.homeLink().updateLabel());
        ASSERT_TRUE(tag);
        // The tip is what invites the click, and a tag without a page to open has none.
        EXPECT_TRUE(tag->toolTip().isEmpty());
        click(tag);
        EXPECT_TRUE(urls.urls.isEmpty()) << url;
    }
    // Asked for, the answer is a box without the question to open the page.
    boxAnswer = 0x2000;
    // The handler answers Open each time, so an empty list shows that the answer alone cannot open
    // such an address.
    for (const char* url : pages) {
        urls.urls.clear();
        w.homeLink().checkForUpdates();
        w.onUpdateAvailable(QVersionNumber(9, 1), "Kestrix 9.1", url);
        EXPECT_EQ(boxes.back().second, "Kestrix 9.1 available.") << url;
        EXPECT_TRUE(urls.urls.isEmpty()) << url;
    }
}

// The real checker against the fixture server: the window's "Check for Updates" asks it, and
// its answer reaches the box.
TEST_F(HomeScreenLinkTest, CheckForUpdatesAsksTheConfigurationServer) {
    kxtest::FixtureServer server;
    ASSERT_TRUE(server.start());
    // Set before startApp(), so that the checker already finds the fixture server when the
    // application starts.
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    const QVersionNumber v = UpdateCheckDownloader::applicationVersion();
    // The served version has the next major number and the same minor one: an application at 2.3
    // is offered 3.3, newer whatever its minor number is.
    server.setJson(
        "/kestrix/version.json",
        QStringLiteral(
            R"({"VersionChecker": {"Name": "Kestrix Next", "LastVersion": "%1.%2", "DownloadURL": "https://www.morvek.example/next"}})")
            .arg(v.majorVersion() + 1)
            .arg(v.minorVersion())
            .toStdString());
    TamiroQMainWindow& w = startApp(true);
    auto* checker = dynamic_cast<UpdateCheckDownloader*>(app->updateChecker());
    ASSERT_TRUE(checker);
    QSignalSpy checked(checker, &UpdateCheckDownloader::versionChecked);
    // Zeroed so that a value above 0 at the end proves a check stored its time.
    app->appProps()->setLastVersionCheckTime(0);
    w.homeLink().checkForUpdates();
    ASSERT_TRUE(checked.wait(10000));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().second, "Kestrix Next available.\nOpen download page?");
    EXPECT_GT(app->appProps()->lastVersionCheckTime(), 0);
    // The environment belongs to the whole process and the server ends with this test, so later
    // tests are pointed away from it.
    qputenv("KESTRIX_CONFIG_SERVER", "http://127.0.0.1:9");
}

// The start-up check's tag offers a newer version; a later check the user asks for finds none
// (the server names this version again): the box says so and the tag goes with it.
TEST_F(HomeScreenLinkTest, ACheckThatFindsNothingNewTakesAwayAnEarlierTag) {
    kxtest::FixtureServer server;
    ASSERT_TRUE(server.start());
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    const QVersionNumber v = UpdateCheckDownloader::applicationVersion();
    // A single arg() fills both %1 places, so version 3.0.0 is served under the name "Kestrix
    // 3.0.0".
    auto serveVersion = [&](const QVersionNumber& last) {
        server.setJson("/kestrix/version.json",
                       QStringLiteral(R"({"VersionChecker": {"Name": "Kestrix %1", "LastVersion": "%1", )"
                                      R"("DownloadURL": "https://www.morvek.example/next"}})")
                           .arg(last.toString())
                           .toStdString());
    };
    serveVersion(QVersionNumber(v.majorVersion() + 1, 0, 0));
    TamiroQMainWindow& w = startApp(true);
    auto* checker = dynamic_cast<UpdateCheckDownloader*>(app->updateChecker());
    ASSERT_TRUE(checker);
    QSignalSpy checked(checker, &UpdateCheckDownloader::versionChecked);
    // qWait() runs the event loop the start-up check needs. The loop ends as soon as the tag
    // appears, or after about ten seconds.
    for (int i = 0; i < 2000 && !w.homeLink().updateLabel(); ++i) QTest::qWait(5);
    EXPECT_TRUE(boxes.empty());
    // A guarded pointer of the test's own: the link forgets the tag at once, while the widget
    // itself goes only when the deferred deletions run.
    QPointer<QWidget> tag = w.homeLink().updateLabel();
    ASSERT_TRUE(tag);
    checked.clear();

    // An equal version does not count as newer, so this answer is "no updates".
    serveVersion(v);
    w.homeLink().checkForUpdates();
    ASSERT_TRUE(checked.wait(10000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "No updates found. You are running the latest version.");
    EXPECT_FALSE(w.homeLink().updateLabel());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tag);
    qputenv("KESTRIX_CONFIG_SERVER", "http://127.0.0.1:9");
}

// End to end: the home window lists the fixture server's samples; a double click downloads one
// and unpacks it with the real decoder, and the tile turns Ready; a second double click opens
// its scene-changes file, the home window goes and the main window shows.
TEST_F(HomeScreenLinkTest, ASampleFromTheServerDownloadsUnpacksAndOpensInTheMainWindow) {
    kxtest::FixtureServer server;
    ASSERT_TRUE(server.start());
    const QString scratch = QString::fromStdString(::testing::TempDir()) + "e2e";
    QDir().mkpath(scratch);
    // Only Atrium comes with an archive and a description, whose root_filename names the scene to
    // open; Barn is there just as a second tile.
    ASSERT_TRUE(kxtest::serveSamples(server,
                                     {{"Atrium",
                                       "Atrium",
                                       Qt::blue,
                                       {{kx7z::TestEntry::File, "Atrium.tsscene", "# the atrium\n"},
                                        {kx7z::TestEntry::File, "maps/floor.png", "png"}},
                                       "{\"root_filename\": \"Atrium.tsscene\", \"version\": 9}"},
                                      {"Barn", "Barn", Qt::green}},
                                     scratch.toStdString()));
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    TamiroQMainWindow& w = startApp();
    TamiroHomeWindow* home = w.homeLink().homeWindow();
    ASSERT_TRUE(home);
    ASSERT_EQ(home->sampleTiles().size(), 2u);
    EXPECT_EQ(home->sampleTiles()[1]->nameLabel()->text(), "Barn");
    // Has to be in place before the double click, which starts the download and the unpacking
    // after it.
    TamiroSampleSceneManager::instance()->setDecoderPath(KESTRIX_7ZDEC_PATH);
    TamiroHomeScreenThumbnail* tile = home->sampleTiles()[0];
    Q_EMIT tile->doubleClicked();
    TamiroSampleSceneManager* manager = TamiroSampleSceneManager::instance();
    for (int i = 0;
         i < 4000 && !(manager->sample(0).state == kSampleReady && manager->activeDownloadCount() == 0); ++i)
        QTest::qWait(5);
    // The loop above also ends when its twenty seconds or so run out, so the state is checked
    // again.
    ASSERT_EQ(manager->sample(0).state, kSampleReady);
    QTest::qWait(20);
    ASSERT_FALSE(tile->statusLabel()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(w.isVisible());
    const QString folder = QString::fromStdString(home_path()) + "/Kestrix/SampleScenes/Atrium/";
    EXPECT_TRUE(QFileInfo::exists(folder + "maps/floor.png"));
    // The downloaded archive is gone once its contents are unpacked.
    EXPECT_FALSE(QFileInfo::exists(folder + "Atrium.7z"));

    // Cleared so that the load found below must come from the second double click.
    machine.journal.clear();
    Q_EMIT tile->doubleClicked();
    EXPECT_FALSE(w.homeLink().homeWindow());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(journalHas("load scene " + (folder + "Atrium.tsscene").toStdString() + " 0"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The shared sample manager goes with the home window once the deferred deletions have run,
    // which leaves TearDown() nothing to delete.
    EXPECT_FALSE(TamiroSampleSceneManager::exists());
    qputenv("KESTRIX_CONFIG_SERVER", "http://127.0.0.1:9");
}

}  // namespace
}  // namespace kestrix
