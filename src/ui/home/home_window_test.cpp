#include "src/ui/home/tamiro_home_window.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QToolButton>

#include "src/app/build_info.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/ui/samples/home_screen_thumbnail.h"
#include "src/ui/samples/maker_services.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/samples/testdata/sample_fixtures.h"
#include "src/ui/samples/testdata/url_recorder.h"
#include "src/ui/widgets/app_palette.h"
#include "src/telemetry/testdata/sent_records.h"

namespace kestrix {
namespace {

// The main window as the home window sees it.
class Host : public HomeWindowHost {
public:
    QWidget* mainWindowWidget() override { return &window; }
    QStringList recentSceneFiles() override { return recent; }
    bool runOpenSceneDialog() override {
        ++dialogs;
        return dialogAnswer;
    }
    void homeWindowClosed() override { ++closed; }
    QWidget window;
    QStringList recent;
    bool dialogAnswer = false;
    int dialogs = 0;
    int closed = 0;
};

int boxAnswer = kButtonNo;
std::vector<QString> boxTitles;
int answeringBox(QWidget*, const QString& title, const QString&, int, AppMessageKind) {
    boxTitles.push_back(title);
    return boxAnswer;
}

class HomeWindow : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        start();
        setAppMessageBoxHandler(answeringBox);
        boxTitles.clear();
        boxAnswer = kButtonNo;
        scratch = QString::fromStdString(::testing::TempDir()) + "home";
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch + "/fixtures");
        // No server at all unless a test starts one.
        qputenv("KESTRIX_CONFIG_SERVER", "http://127.0.0.1:1");
    }
    void TearDown() override {
        delete window.data();
        if (TamiroSampleSceneManager::exists()) delete TamiroSampleSceneManager::instance();
        qunsetenv("KESTRIX_CONFIG_SERVER");
        AppLoopTest::TearDown();
    }
    void serve(const std::vector<kxtest::FixtureSample>& samples) {
        ASSERT_TRUE(server.start());
        qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
        ASSERT_TRUE(kxtest::serveSamples(server, samples, (scratch + "/fixtures").toStdString()));
    }
    TamiroHomeWindow& open(QScreen* screen = nullptr) {
        TamiroSampleSceneManager::instance()->setDecoderPath(KESTRIX_7ZDEC_PATH);
        window = new TamiroHomeWindow(&host, screen, app.get());
        window->init(false);
        window->show();
        return *window;
    }
    // A window with one sample whose download runs slowly, under way: the manager, null when
    // it did not start.
    TamiroSampleSceneManager* downloadingBig() {
        serve({{"Big", "Big"}});
        server.set("/scenes/Big.r2.7z", kxtest::slowBody(4 << 20, 200 << 10));
        TamiroHomeWindow& w = open();
        if (w.sampleTiles().size() != 1) return nullptr;
        w.openSampleScene(w.sampleTiles()[0]);
        TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
        return waitFor([m] { return m->sample(0).progress > 0; }) ? m : nullptr;
    }
    // Once the deletions queued by the end of downloadingBig's download have run: the manager
    // is gone and so is its partial archive.
    void expectTheDownloadEnded() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(TamiroSampleSceneManager::exists());
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("data")) +
                                       "/Kestrix/SampleScenes/Big/Big.7z"));
    }
    QString touch(const QString& name) {
        QFile f(scratch + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("{}");
        return QFileInfo(f.fileName()).absoluteFilePath();
    }
    bool waitFor(const std::function<bool()>& done, int ms = 20000) {
        for (int waited = 0; !done(); waited += 5) {
            if (waited > ms) return false;
            QTest::qWait(5);
        }
        return true;
    }
    void sendDragEnter(const QList<QUrl>& urls, bool& accepted, Qt::DropAction& action) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(window.data(), &event);
        accepted = event.isAccepted();
        action = event.dropAction();
    }

    Host host;
    QPointer<TamiroHomeWindow> window;
    kxtest::FixtureServer server;
    QString scratch;
};

TEST_F(HomeWindow, WithoutRecentFilesOrServerTheLeftColumnAndTheFetchFailureShow) {
    TamiroHomeWindow& w = open();
    EXPECT_TRUE(w.sampleTiles().empty());
    EXPECT_TRUE(w.rightArea()->findChild<QLabel*>("sampleListError"));
    // Laid out 1140 wide. The test's screen is 800 wide: the window with its frame takes the
    // screen's free width, stays on it, and its content scrolls.
    const QRect free = w.screen()->availableGeometry();
    auto* content = w.findChild<QScrollArea*>("homeContent");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->widget()->width(), 1140);
    EXPECT_EQ(w.minimumWidth(), w.maximumWidth());
    EXPECT_EQ(w.frameGeometry().width(), free.width());
    EXPECT_TRUE(free.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
    EXPECT_EQ(content->horizontalScrollBar()->maximum(), 1140 - content->viewport()->width());
    EXPECT_EQ(w.windowTitle(), "Morvek Kestrix Home");
    EXPECT_EQ(w.leftColumn()->width(), 180);
    const BuildInfo& b = buildInfo();
    auto* version = w.findChild<QLabel*>("homeVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QStringLiteral("Version: %1.%2.%3,   %4")
                                   .arg(b.versionMajor)
                                   .arg(b.versionMinor)
                                   .arg(b.versionPatch)
                                   .arg(QString(b.buildDate).replace('.', ' ')));
    QStringList buttons;
    for (QPushButton* p : w.leftColumn()->findChildren<QPushButton*>())
        buttons << p->text() + "|" + p->objectName() + "|" + QString::number(p->focusPolicy());
    EXPECT_EQ(buttons, QStringList({" New file|secondaryButton|0", " Open file|primaryButton|0"}));
}

// A sample list the server cannot give is said so, with a button that fetches it again.
TEST_F(HomeWindow, AFailedSampleListFetchSaysSoAndRetryFetchesItAgain) {
    ASSERT_TRUE(server.start());
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    server.setJson("/kestrix/sample_scenes.json", "{\"error\": \"unavailable\"}", 503);
    TamiroHomeWindow& w = open();
    EXPECT_TRUE(w.sampleTiles().empty());
    auto* notice = w.rightArea()->findChild<QLabel*>("sampleListError");
    auto* retry = w.rightArea()->findChild<QPushButton*>("sampleListRetry");
    ASSERT_TRUE(notice && retry);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(retry->isVisible());
    EXPECT_TRUE(notice->text().contains("could not be fetched")) << notice->text().toStdString();
    EXPECT_EQ(server.requestCount("/kestrix/sample_scenes.json"), 1);

    // Still failing: asked again, still said.
    retry->click();
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/kestrix/sample_scenes.json") == 2; }));
    QCoreApplication::processEvents();
    retry = w.rightArea()->findChild<QPushButton*>("sampleListRetry");
    ASSERT_TRUE(retry);

    // Back: the tiles come and the notice goes.
    ASSERT_TRUE(kxtest::serveSamples(server, {{"Atrium", "Atrium", Qt::blue}, {"Barn", "Barn", Qt::green}},
                                     (scratch + "/fixtures").toStdString()));
    retry->click();
    ASSERT_TRUE(waitFor([&] { return w.sampleTiles().size() == 2; }));
    EXPECT_EQ(server.requestCount("/kestrix/sample_scenes.json"), 3);
    EXPECT_FALSE(w.rightArea()->findChild<QLabel*>("sampleListError"));
    EXPECT_FALSE(w.rightArea()->findChild<QPushButton*>("sampleListRetry"));
}

// Every sample the program comes with has its picture for the home screen, at the tiles' size
// (scripts/make-sample-thumbnails renders a new sample's).
TEST(IncludedSamples, EachHasItsPicture) {
    const QDir samples(QStringLiteral("../../../samples"));
    const QStringList scenes = samples.entryList({QStringLiteral("*.tsscene")}, QDir::Files);
    ASSERT_GE(scenes.size(), 20);
    for (const QString& scene : scenes) {
        const QImage picture(samples.filePath(QStringLiteral("thumbnails/") +
                                              QFileInfo(scene).completeBaseName() + QStringLiteral(".png")));
        EXPECT_EQ(picture.size(), QSize(144, 81)) << scene.toStdString();
    }
}

// Without the maker's list the scenes that came with the program are offered below the notice,
// in the order of their names, and one opens as a recent file does.
TEST_F(HomeWindow, WithoutTheSampleListTheIncludedScenesAreOfferedAndOpen) {
    TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
    EXPECT_EQ(m->bundledFolder(), QCoreApplication::applicationDirPath() + "/samples");
    const QString folder = scratch + "/bundled";
    QDir().mkpath(folder + "/textures");
    QStringList scenes;
    for (int i = 11; i >= 0; --i)
        scenes.prepend(touch(QString("bundled/scene%1.tsscene").arg(i, 2, 10, QChar('0'))));
    // Neither the changes file beside a scene, nor other files, nor a subfolder's scene is a tile.
    touch("bundled/scene03.kestrix");
    touch("bundled/notes.txt");
    touch("bundled/textures/inner.tsscene");
    // One scene has its picture beside it; the others show the placeholder.
    QDir().mkpath(folder + "/thumbnails");
    QImage picture(144, 81, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 30));
    ASSERT_TRUE(picture.save(folder + "/thumbnails/scene05.png"));
    m->setBundledFolder(folder);
    TamiroHomeWindow& w = open();
    QTest::qWait(20);

    auto* notice = w.rightArea()->findChild<QLabel*>("sampleListError");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(w.rightArea()->findChild<QPushButton*>("sampleListRetry"));
    EXPECT_TRUE(w.sampleTiles().empty());
    QStringList labels;
    for (QLabel* l : w.rightArea()->findChildren<QLabel*>("tabLabel")) labels << l->text();
    EXPECT_EQ(labels, QStringList({"Sample scenes included with Kestrix"}));

    const auto& tiles = w.bundledTiles();
    ASSERT_EQ(tiles.size(), 12u);
    auto* grid = qobject_cast<QGridLayout*>(tiles[0]->parentWidget()->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->columnCount(), 5);
    for (int i = 0; i < 12; ++i) {
        TamiroHomeScreenThumbnail* tile = tiles[size_t(i)];
        EXPECT_EQ(tile->toolTip(), scenes[i]);
        EXPECT_EQ(tile->nameLabel()->text(), QString("scene%1").arg(i, 2, 10, QChar('0')));
        EXPECT_EQ(tile->firstLine()->text(), "Included with Kestrix");
        EXPECT_TRUE(tile->secondLine()->text().isEmpty());
        EXPECT_EQ(tile->sampleIndex(), -1);
        const QImage shown = tile->imageLabel()->pixmap(Qt::ReturnByValue).toImage();
        if (i == 5) {
            ASSERT_EQ(shown.size(), QSize(144, 81));
            EXPECT_EQ(shown.pixelColor(70, 40), QColor(200, 40, 30));
        } else {
            EXPECT_EQ(shown.size(), QSize(81, 81)) << i;
        }
    }

    // Two rows and part of a third show; the rest scrolls, and the window fits a small screen.
    auto* scroll = w.rightArea()->findChild<QScrollArea*>("bundledSamples");
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_TRUE(tiles[0]->isVisible());
    EXPECT_GT(scroll->height(), 2 * tiles[0]->height());
    EXPECT_LT(scroll->height(), 3 * tiles[0]->height());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(w.height(), 768);
    EXPECT_EQ(w.findChild<QScrollArea*>("homeContent")->widget()->width(), 1140);
    EXPECT_TRUE(w.screen()->availableGeometry().contains(w.frameGeometry()));

    Q_EMIT tiles[3]->clicked();
    EXPECT_EQ(w.selectedTile(), tiles[3]);
    Q_EMIT tiles[3]->doubleClicked();
    EXPECT_TRUE(journalHas("load scene " + scenes[3].toStdString() + " 0"));
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.window.isVisible());
    EXPECT_FALSE(window->isVisible());
}

// The included scenes stand in for the maker's list only: a list that comes, or a folder without
// scenes, shows none of them.
TEST_F(HomeWindow, TheIncludedScenesShowOnlyWhenTheListFailsAndTheFolderHasScenes) {
    const QString scenes = scratch + "/with", none = scratch + "/without";
    QDir().mkpath(scenes);
    QDir().mkpath(none);
    touch("with/a.tsscene");
    touch("with/b.tsscene");
    touch("without/readme.txt");
    const struct {
        const char* name;
        bool list;
        QString folder;
        size_t included;
        bool notice;
    } cases[] = {
        {"no list, scenes", false, scenes, 2, true},
        {"no list, no scenes", false, none, 0, true},
        {"no list, no folder", false, scratch + "/missing", 0, true},
        // Last: the server, once started, stays.
        {"list, scenes", true, scenes, 0, false},
    };
    for (const auto& c : cases) {
        if (c.list) serve({{"Atrium", "Atrium", Qt::blue}});
        TamiroSampleSceneManager::instance()->setBundledFolder(c.folder);
        TamiroHomeWindow& w = open();
        EXPECT_EQ(w.bundledTiles().size(), c.included) << c.name;
        EXPECT_EQ(w.sampleTiles().size(), c.list ? 1u : 0u) << c.name;
        auto* scroll = w.rightArea()->findChild<QScrollArea*>("bundledSamples");
        EXPECT_EQ(bool(scroll), c.included > 0) << c.name;
        // One row takes its own height and does not scroll.
        if (scroll) {
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << c.name;
        }
        EXPECT_EQ(bool(w.rightArea()->findChild<QLabel*>("sampleListError")), c.notice) << c.name;
        delete window.data();
        delete TamiroSampleSceneManager::instance();
    }
}

TEST_F(HomeWindow, TheFiveLinksOpenTheMakersPages) {
    TamiroHomeWindow& w = open();
    kxtest::UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "record");
    QStringList texts;
    for (QToolButton* b : w.leftColumn()->findChildren<QToolButton*>()) {
        EXPECT_EQ(b->objectName(), "link");
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        texts << b->text();
        b->click();
    }
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(texts, QStringList({" Tutorials", " Docs", " Forum", " Support", " Morvek"}));
    ASSERT_EQ(recorder.urls.size(), 5);
    EXPECT_EQ(recorder.urls[0], makerPageUrl(MakerPage::Tutorials));
    EXPECT_EQ(recorder.urls[4], makerPageUrl(MakerPage::HomePage));
}

TEST_F(HomeWindow, TenRecentFilesFillTwoRowsOfFive) {
    for (int i = 0; i < 11; ++i) host.recent << touch(QString("scene%1.tsscene").arg(i));
    TamiroHomeWindow& w = open();
    const auto tiles = w.recentTiles();
    ASSERT_EQ(tiles.size(), 10u);
    auto* grid = qobject_cast<QGridLayout*>(tiles[0]->parentWidget()->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->columnCount(), 5);
    for (int i = 0; i < 10; ++i) {
        int row, column, rs, cs;
        grid->getItemPosition(grid->indexOf(tiles[size_t(i)]), &row, &column, &rs, &cs);
        EXPECT_EQ(row, i / 5);
        EXPECT_EQ(column, i % 5);
        EXPECT_EQ(tiles[size_t(i)]->toolTip(), host.recent[i]);
        EXPECT_EQ(tiles[size_t(i)]->nameLabel()->text(), QString("scene%1").arg(i));
    }
    auto* label = w.rightArea()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Recent files");
    EXPECT_EQ(label->objectName(), "tabLabel");

    // A double click opens the file and hands over to the main window.
    Q_EMIT tiles[3]->doubleClicked();
    EXPECT_TRUE(journalHas("load scene " + host.recent[3].toStdString() + " 0"));
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.window.isVisible());
    EXPECT_FALSE(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(TamiroSampleSceneManager::exists());
}

TEST_F(HomeWindow, DragsOfOneSceneFileAreAcceptedWithTheLinkAction) {
    TamiroHomeWindow& w = open();
    (void)w;
    const QString scene = touch("room.tsscene"), image = touch("sky.exr"), other = touch("hall.tsscene");
    const struct {
        QList<QUrl> urls;
        bool accepted;
    } cases[] = {
        {{QUrl::fromLocalFile(scene)}, true},
        {{QUrl::fromLocalFile(scene), QUrl::fromLocalFile(other)}, false},
        {{QUrl::fromLocalFile(image)}, false},
        {{QUrl("https://www.morvek.example/room.tsscene")}, false},
    };
    for (const auto& c : cases) {
        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
        sendDragEnter(c.urls, accepted, action);
        EXPECT_EQ(accepted, c.accepted) << c.urls.first().toString().toStdString();
        if (c.accepted) {
            EXPECT_EQ(action, Qt::LinkAction);
        }
    }
}

// A file manager sends the bytes of a name percent-encoded, UTF-8 or not; the scene opened is the
// file of those bytes (a name in Latin-1 was opened as one with U+FFFD, which is not there).
TEST_F(HomeWindow, ADroppedSceneIsOpenedByTheBytesOfItsName) {
    TamiroHomeWindow& w = open();
    const QByteArray name = QFile::encodeName(scratch) + "/caf\xE9 room.tsscene";
    FILE* file = std::fopen(name.constData(), "w");  // by its bytes: QFile would decode the name
    ASSERT_TRUE(file);
    std::fputs("{}", file);
    std::fclose(file);
    QMimeData data;
    data.setData("text/uri-list", "file://" + name.toPercentEncoding("/") + "\r\n");
    QDragEnterEvent enter(QPoint(10, 10), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(&w)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(host.closed, 1);
    // The byte travels escaped, which prints as '?' here (U+FFFD would print as itself); the
    // load reads the file by the bytes.
    EXPECT_TRUE(journalHas("load scene " + scratch.toStdString() + "/caf? room.tsscene 0"));
}

TEST_F(HomeWindow, NewFileDuringADownloadAsksAndNoKeepsEverything) {
    TamiroSampleSceneManager* m = downloadingBig();
    ASSERT_TRUE(m);
    TamiroHomeWindow& w = *window;
    // The tile follows the download through the queued updates.
    ASSERT_TRUE(waitFor([&] { return w.sampleTiles()[0]->statusLabel()->text().endsWith('%'); }));
    w.onNewFile();
    EXPECT_EQ(boxTitles, std::vector<QString>{"Download in progress!"});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(host.closed, 0);
    EXPECT_EQ(m->activeDownloadCount(), 1);

    // A drop opens without a question; the download ends with the manager.
    boxTitles.clear();
    QMimeData data;
    const QString scene = touch("dropped.tsscene");
    data.setUrls({QUrl::fromLocalFile(scene)});
    QDropEvent drop(QPointF(5, 5), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Outside a real drag the application delivers no drop; the window's handler takes it direct.
    static_cast<QObject*>(&w)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(boxTitles.empty());
    EXPECT_TRUE(journalHas("load scene " + scene.toStdString() + " 0"));
    expectTheDownloadEnded();
}

// Closed from its title bar during a download, the window asks as New file does: No keeps the
// window and the download, Yes ends both (it closed at once, the download lost without a word).
// The application's own close of all its windows asks nothing.
TEST_F(HomeWindow, ClosingTheWindowDuringADownloadAsksFirst) {
    TamiroSampleSceneManager* m = downloadingBig();
    ASSERT_TRUE(m);
    TamiroHomeWindow& w = *window;
    auto userClose = [&] {
        QCloseEvent close;
        // As the window system delivers it (sendEvent would clear the mark).
        QSpontaneKeyEvent::setSpontaneous(&close);
        static_cast<QObject*>(&w)->event(&close);
        return close.isAccepted();
    };
    boxAnswer = kButtonNo;
    EXPECT_FALSE(userClose());
    EXPECT_EQ(boxTitles, std::vector<QString>{"Download in progress!"});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(host.closed, 0);
    EXPECT_EQ(m->activeDownloadCount(), 1);

    boxAnswer = kButtonYes;
    EXPECT_TRUE(userClose());
    EXPECT_EQ(boxTitles.size(), 2u);
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.window.isVisible());
    expectTheDownloadEnded();
}

TEST_F(HomeWindow, TheApplicationsCloseOfAllWindowsAsksNothing) {
    TamiroSampleSceneManager* m = downloadingBig();
    ASSERT_TRUE(m);
    TamiroHomeWindow& w = *window;
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(boxTitles.empty());
    EXPECT_EQ(host.closed, 1);
}

TEST_F(HomeWindow, ASampleDownloadsOnTheFirstDoubleClickAndOpensOnTheSecond) {
    serve({{"Atrium", "Atrium", Qt::blue, {}, "{\"root_filename\": \"Atrium.tsscene\", \"version\": 9}"},
           {"Barn", "Barn", Qt::green}});
    TamiroHomeWindow& w = open();
    ASSERT_EQ(w.sampleTiles().size(), 2u);
    EXPECT_EQ(w.sampleTiles()[1]->toolTip(), "Barn");
    TamiroHomeScreenThumbnail* tile = w.sampleTiles()[0];
    Q_EMIT tile->doubleClicked();
    EXPECT_TRUE(w.isVisible());
    TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
    ASSERT_TRUE(waitFor([m] { return m->sample(0).state == kSampleReady && m->activeDownloadCount() == 0; }));
    QTest::qWait(20);
    EXPECT_FALSE(tile->statusLabel()->pixmap(Qt::ReturnByValue).isNull());
    const QString changes =
        QString::fromStdString(home.path("data")) + "/Kestrix/SampleScenes/Atrium/Atrium.kestrix";
    EXPECT_TRUE(QFileInfo::exists(changes));
    EXPECT_EQ(host.closed, 0);

    // An update for a tile that does not exist changes nothing.
    w.onSampleSceneDataUpdated(7);
    w.onSampleSceneDataUpdated(-1);

    // With usage statistics on, the next scene start names the sample.
    app->telemetry().optIn = true;
    kestrix::testing::SentRecords sent(app->telemetry());
    Q_EMIT tile->doubleClicked();
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.window.isVisible());
    ASSERT_FALSE(sent.sceneStarts.empty());
    EXPECT_EQ(sent.sceneStarts.back().sample_scene_name(), "Atrium");
    EXPECT_TRUE(app->telemetry().nextSampleSceneName.isEmpty());
    const QString scene =
        QString::fromStdString(home.path("data")) + "/Kestrix/SampleScenes/Atrium/Atrium.tsscene";
    EXPECT_EQ(entries("load scene"), std::vector<std::string>{"load scene " + scene.toStdString() + " 0"});
}

TEST_F(HomeWindow, AFailedDownloadShowsTheErrorAndStopsAskingAboutDownloads) {
    serve({{"S", "S"}});
    server.set("/scenes/S.r2.7z", {404, "gone"});
    TamiroHomeWindow& w = open();
    boxAnswer = kButtonOk;
    Q_EMIT w.sampleTiles()[0]->doubleClicked();
    ASSERT_TRUE(waitFor([&] { return !boxTitles.empty(); }));
    EXPECT_EQ(boxTitles[0], "Sample scene error!");
    ASSERT_TRUE(waitFor([&] { return w.sampleTiles()[0]->statusLabel()->text() == "ERROR!"; }));
    // The tile shows the error as soon as the download thread reports it; the thread ends a
    // moment later (on a busy machine after the label has changed), and only then is there
    // no download left to ask about.
    TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
    ASSERT_TRUE(waitFor([m] { return m->activeDownloadCount() == 0; }));
    EXPECT_TRUE(w.confirmStopDownloads());
    EXPECT_EQ(boxTitles.size(), 1u);
}

// The network back after a failed download, a double click on the tile fetches the sample: the
// tile stayed in its error for the rest of the run, and the click did nothing.
TEST_F(HomeWindow, ADoubleClickAfterAFailedDownloadTriesItAgain) {
    serve({{"S", "S"}});
    server.set("/scenes/S.r2.7z", {404, "gone"});
    TamiroHomeWindow& w = open();
    boxAnswer = kButtonOk;
    TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
    Q_EMIT w.sampleTiles()[0]->doubleClicked();
    ASSERT_TRUE(waitFor([m] { return m->sample(0).state == kSampleError && m->activeDownloadCount() == 0; }));
    ASSERT_EQ(server.requestCount("/scenes/S.r2.7z"), 1);

    ASSERT_TRUE(kxtest::serveSamples(server, {{"S", "S"}}, (scratch + "/fixtures").toStdString()));
    Q_EMIT w.sampleTiles()[0]->doubleClicked();
    ASSERT_TRUE(waitFor([m] { return m->sample(0).state == kSampleReady && m->activeDownloadCount() == 0; }));
    EXPECT_EQ(server.requestCount("/scenes/S.r2.7z"), 2);
    EXPECT_TRUE(QFileInfo::exists(m->sample(0).scenePath));
    EXPECT_EQ(boxTitles.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return w.sampleTiles()[0]->statusLabel()->text() != "ERROR!"; }));
}

TEST_F(HomeWindow, SelectingTilesSetsTheirStyleSheets) {
    for (int i = 0; i < 2; ++i) host.recent << touch(QString("t%1.tsscene").arg(i));
    TamiroHomeWindow& w = open();
    TamiroHomeScreenThumbnail* a = w.recentTiles()[0];
    TamiroHomeScreenThumbnail* b = w.recentTiles()[1];
    Q_EMIT a->clicked();
    Q_EMIT b->clicked();
    const QPalette& p = appPalette();
    const QString gap = QStringLiteral(" \t\t\t\t\t\t  ");
    EXPECT_EQ(a->styleSheet(),
              "QWidget {border-radius: 4px; background-color: " + p.color(QPalette::Midlight).name() + ";}" +
                  gap + "QWidget#thumbnailDark:hover {border: 0px solid " +
                  p.color(QPalette::Highlight).name() + ";}");
    EXPECT_EQ(b->styleSheet(),
              "QWidget {border-radius: 4px; background-color: " + p.color(QPalette::Light).name() + ";}" +
                  gap + "QWidget#thumbnailDark {border: 1px solid " + p.color(QPalette::Highlight).name() +
                  ";}");
    EXPECT_EQ(w.selectedTile(), b);
}

// Five tiles of 180 pixels fill a row: the fifth, at the right edge of the 1140 pixels, is
// shown whole with its border (it lost its right edge under the margins around it), and a
// tile selected before stays dark, its grey lines readable (its background was light grey).
TEST_F(HomeWindow, AFullRowOfTilesFitsAndATileSelectedBeforeStaysDark) {
    std::vector<kxtest::FixtureSample> samples;
    for (int i = 0; i < 6; ++i) samples.emplace_back(QString("S%1").arg(i), QString("S%1").arg(i));
    serve(samples);
    TamiroHomeWindow& w = open();
    ASSERT_EQ(w.sampleTiles().size(), 6u);
    QTest::qWait(20);
    QWidget* content = w.findChild<QScrollArea*>("homeContent")->widget();
    ASSERT_EQ(content->width(), 1140);
    for (TamiroHomeScreenThumbnail* tile : w.sampleTiles()) {
        EXPECT_EQ(tile->width(), 180);
        for (QWidget* parent = tile->parentWidget(); parent; parent = parent->parentWidget()) {
            EXPECT_TRUE(parent->rect().contains(QRect(tile->mapTo(parent, QPoint()), tile->size())))
                << tile->toolTip().toStdString() << " in " << parent->metaObject()->className() << " "
                << parent->width() << " at " << tile->mapTo(parent, QPoint()).x();
            if (parent == content) break;
        }
    }

    TamiroHomeScreenThumbnail* before = w.sampleTiles()[0];
    Q_EMIT before->clicked();
    Q_EMIT w.sampleTiles()[1]->clicked();
    const QImage shot = before->grab().toImage();
    const QColor background = shot.pixelColor(3, before->height() / 2);
    const QColor lines = appPalette().color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_LT(background.lightness(), lines.lightness() - 40) << background.name().toStdString();
    EXPECT_GT(background.lightness(), appPalette().color(QPalette::Window).lightness())
        << background.name().toStdString();
}

TEST_F(HomeWindow, TheWindowIsCentredOnTheScreenItIsGivenElseThePrimaryOne) {
    TamiroHomeWindow& w = open(nullptr);
    const QPoint offset = w.geometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(offset.manhattanLength(), 4);
}

// Built again on a shown window (the home button on an open home window): the same size, centred.
TEST_F(HomeWindow, ABuildOnAShownWindowKeepsItsSizeAndCentre) {
    for (int i = 0; i < 7; ++i) host.recent << touch(QString("r%1.tsscene").arg(i));
    TamiroHomeWindow& w = open();
    QTest::qWait(50);
    const QRect first = w.geometry();
    w.init(false);
    QTest::qWait(50);
    EXPECT_EQ(w.geometry().size(), first.size());
    const QPoint offset = w.geometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    EXPECT_EQ(w.recentTiles().size(), 7u);
}

TEST_F(HomeWindow, OpenFileClosesOnlyWhenAFileWasChosen) {
    TamiroHomeWindow& w = open();
    w.onOpenFile();
    EXPECT_EQ(host.dialogs, 1);
    EXPECT_EQ(host.closed, 0);
    host.dialogAnswer = true;
    w.onOpenFile();
    EXPECT_EQ(host.closed, 1);
}

TEST_F(HomeWindow, NewFileWithoutDownloadsHandsOverAtOnce) {
    TamiroHomeWindow& w = open();
    w.onNewFile();
    EXPECT_TRUE(boxTitles.empty());
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.window.isVisible());
}

}  // namespace
}  // namespace kestrix
