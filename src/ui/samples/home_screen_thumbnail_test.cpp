#include "src/ui/samples/home_screen_thumbnail.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QTest>
#include <cstdio>

#include "sdkutils/log/log.h"
#include "src/ui/samples/home_log_capture_test.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/samples/testdata/home_screen_test.h"
#include "src/ui/samples/testdata/sample_fixtures.h"
#include "src/ui/samples/testdata/url_recorder.h"

namespace kestrix {
namespace {

using kxtest::UrlRecorder;

QColor centreColour(QLabel* label) {
    const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

class Tiles : public testing::HomeScreenTest {
protected:
    Tiles() : HomeScreenTest("tiles") {}
    void SetUp() override {
        HomeScreenTest::SetUp();
        QDesktopServices::setUrlHandler("file", &urls, "record");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("file");
        TamiroHomeScreenThumbnail::execMenu = [](QMenu& menu, const QPoint& p) { return menu.exec(p); };
        HomeScreenTest::TearDown();
    }
    QString write(const QString& name, const QByteArray& text) {
        QFile f(scratch + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return f.fileName();
    }
    // The context menu's entries (text, enabled; "-" for a separator), triggering the one named.
    std::vector<std::pair<QString, bool>> menuOf(TamiroHomeScreenThumbnail& tile,
                                                 const QString& trigger = QString()) {
        std::vector<std::pair<QString, bool>> entries;
        TamiroHomeScreenThumbnail::execMenu = [&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                entries.emplace_back(a->isSeparator() ? QStringLiteral("-") : a->text(), a->isEnabled());
                if (!trigger.isEmpty() && a->text() == trigger) chosen = a;
            }
            if (chosen) chosen->trigger();
            return chosen;
        };
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QCoreApplication::sendEvent(&tile, &event);
        return entries;
    }
    // A manager holding the fixture server's samples, each served.
    TamiroSampleSceneManager* samples(const std::vector<kxtest::FixtureSample>& list) {
        EXPECT_TRUE(server.start());
        qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
        EXPECT_TRUE(kxtest::serveSamples(server, list, (scratch + "/fixtures").toStdString()));
        TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
        m->setDownloadFolder(scratch + "/SampleScenes");
        m->setDecoderPath(KESTRIX_7ZDEC_PATH);
        m->fetchSampleSceneList();
        return m;
    }

    UrlRecorder urls;
    kxtest::FixtureServer server;
};

TEST_F(Tiles, ARecentFileTakesTheFirstCameraThumbnailThereIs) {
    const QString thumbnail = kxtest::thumbnailBase64(QColor(20, 40, 230), 144, 81);
    const QString path = write("a.b.kestrix", QStringLiteral(R"({"camera": {"name": "Main"},
        "cameras": [{"thumbnail": ""}, {"thumbnail": "%1"}, {"thumbnail": "%2"}]})")
                                                  .arg(thumbnail, kxtest::thumbnailBase64(Qt::red))
                                                  .toUtf8());
    TamiroHomeScreenThumbnail tile;
    tile.setSampleIndex(-1);
    tile.setupFromFile(QFileInfo(path));
    EXPECT_EQ(tile.nameLabel()->text(), "a");
    EXPECT_EQ(tile.filePath(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(tile.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(144, 81));
    EXPECT_EQ(centreColour(tile.imageLabel()), QColor(20, 40, 230));
    const QDateTime modified = QFileInfo(path).lastModified();
    // The date whole, or shortened with its whole text as the tool tip when it is too wide.
    const QLabel* date = tile.firstLine();
    EXPECT_EQ(date->toolTip().isEmpty() ? date->text() : date->toolTip(),
              modified.toString("dd MMMM yyyy (dddd)"));
    EXPECT_EQ(tile.secondLine()->text(), modified.toString("hh:mm:ss"));
    EXPECT_EQ(tile.width(), 180);
    EXPECT_EQ(tile.objectName(), "thumbnailDark");
    EXPECT_TRUE(logLines.empty());

    // The camera's own thumbnail comes first; a large one is scaled to fit 162 x 81.
    const QString own = write(
        "own.kestrix", QStringLiteral(R"({"camera": {"thumbnail": "%1"}, "cameras": [{"thumbnail": "%2"}]})")
                           .arg(kxtest::thumbnailBase64(Qt::green, 400, 100), thumbnail)
                           .toUtf8());
    TamiroHomeScreenThumbnail second;
    second.setupFromFile(QFileInfo(own));
    EXPECT_EQ(second.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(162, 40));
    EXPECT_EQ(centreColour(second.imageLabel()), QColor(Qt::green));
}

// A recent file whose name's bytes are not UTF-8 (Latin-1 "caf\xE9") comes as the escapes of those
// bytes (U+DC80 to U+DCFF): its picture and date are read from the file itself, and its name
// shows by the bytes' Latin-1 reading.
TEST_F(Tiles, ARecentFileWhoseNameIsNotUtf8ShowsItsPictureDateAndReadableName) {
    const QByteArray bytes = QFile::encodeName(scratch) + "/caf\xE9.kestrix";
    std::FILE* f = std::fopen(bytes.constData(), "wb");
    ASSERT_TRUE(f);
    const QByteArray text = QStringLiteral(R"({"camera": {"thumbnail": "%1"}})")
                                .arg(kxtest::thumbnailBase64(QColor(20, 40, 230), 144, 81))
                                .toUtf8();
    ASSERT_EQ(std::fwrite(text.constData(), 1, size_t(text.size()), f), size_t(text.size()));
    std::fclose(f);
    const QString path = scratch + "/caf" + QChar(char16_t(0xDC00 + 0xE9)) + ".kestrix";
    TamiroHomeScreenThumbnail tile;
    tile.setSampleIndex(-1);
    tile.setupFromFile(QFileInfo(path));
    EXPECT_EQ(tile.nameLabel()->text(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(tile.filePath(), path);
    EXPECT_EQ(centreColour(tile.imageLabel()), QColor(20, 40, 230));
    EXPECT_FALSE(tile.secondLine()->text().isEmpty()) << "the file's time";
    const QDateTime now = QDateTime::currentDateTime();
    const QLabel* date = tile.firstLine();
    EXPECT_EQ(date->toolTip().isEmpty() ? date->text() : date->toolTip(),
              now.toString("dd MMMM yyyy (dddd)"));
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(std::remove(bytes.constData()), 0);
}

TEST_F(Tiles, FilesWithoutAThumbnailShowThePlaceholderAndOnlyABrokenKestrixIsLogged) {
    TamiroHomeScreenThumbnail placeholder;
    placeholder.setupFromFile(QFileInfo(write("empty.kestrix", "{}")));
    const QImage expected = placeholder.imageLabel()->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(expected.height(), 81);

    const struct {
        const char* name;
        QByteArray text;
        bool logged;
    } cases[] = {
        {"scene.tsscene", "Node \"box\" {}\n", false},
        {"model.obj", "v 0 0 0\n", false},
        {"broken.kestrix", "{\"camera\": ", true},
        {"wrong.kestrix", "{\"camera\": 5, \"cameras\": {\"thumbnail\": 7}}", false},
        {"notpng.kestrix", "{\"camera\": {\"thumbnail\": \"bm90IGEgcGljdHVyZQ==\"}}", false},
    };
    for (const auto& c : cases) {
        logLines.clear();
        TamiroHomeScreenThumbnail tile;
        tile.setupFromFile(QFileInfo(write(c.name, c.text)));
        EXPECT_EQ(tile.imageLabel()->pixmap(Qt::ReturnByValue).toImage(), expected) << c.name;
        EXPECT_EQ(tile.nameLabel()->text(), QString(c.name).section('.', 0, 0)) << c.name;
        EXPECT_EQ(!logLines.empty(), c.logged) << c.name;
        if (c.logged && !logLines.empty()) {
            EXPECT_NE(logLines[0].find("Failed to parse JSON file"), std::string::npos);
        }
    }
}

TEST_F(Tiles, LongNamesAreElidedInTheMiddle) {
    TamiroHomeScreenThumbnail tile;
    tile.setupFromFile(QFileInfo(write(QString(60, 'w') + "_end.tsscene", "")));
    const QString shown = tile.nameLabel()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith("end"));
    EXPECT_LE(tile.nameLabel()->fontMetrics().horizontalAdvance(shown), 162);
}

// The name is drawn bold: it is measured in the bold font, so that a name that fits only in the
// regular one ("textured_windows_path") ends in an ellipsis in the middle instead of being cut
// off at the tile's edge.
TEST_F(Tiles, NamesFitTheShownTileInTheBoldFont) {
    for (const QString name : {"textured_windows_path", "cube", "wwwwwwwwwwwwwwwwwwwwwwww_end"}) {
        TamiroHomeScreenThumbnail tile;
        tile.setupFromFile(QFileInfo(write(name + ".tsscene", "")));
        tile.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
        QLabel* label = tile.nameLabel();
        ASSERT_TRUE(label->font().bold()) << name.toStdString();
        const QString shown = label->text();
        const int width = label->fontMetrics().horizontalAdvance(shown);
        EXPECT_LE(width, 162) << shown.toStdString();
        EXPECT_LE(width, label->contentsRect().width()) << shown.toStdString();
        EXPECT_EQ(shown == name, QFontMetrics(label->font()).horizontalAdvance(name) <= 162)
            << shown.toStdString();
    }
}

// A date or creator wider than the picture ends in an ellipsis instead of being cut off at the
// tile's edge, and shows whole as the line's tool tip.
TEST_F(Tiles, LongLinesEndInAnEllipsisWithTheWholeTextAsToolTip) {
    const QString path = write("late.tsscene", "");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime(QDate(2026, 9, 30), QTime(9, 5, 3)), QFileDevice::FileModificationTime));
    }
    TamiroHomeScreenThumbnail tile;
    tile.setupFromFile(QFileInfo(path));
    const QString whole = QFileInfo(path).lastModified().toString("dd MMMM yyyy (dddd)");
    ASSERT_GT(tile.firstLine()->fontMetrics().horizontalAdvance(whole), 162) << "the case needs a long date";
    const QString shown = tile.firstLine()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
    EXPECT_LE(tile.firstLine()->fontMetrics().horizontalAdvance(shown), 162);
    EXPECT_EQ(tile.firstLine()->toolTip(), whole);
    // The time fits and keeps no tool tip of its own.
    EXPECT_EQ(tile.secondLine()->text(), "09:05:03");
    EXPECT_TRUE(tile.secondLine()->toolTip().isEmpty());
}

TEST_F(Tiles, ARecentFileOffersItsFolder) {
    TamiroHomeScreenThumbnail tile;
    const QString path = write("room.kestrix", "{}");
    tile.setupFromFile(QFileInfo(path));
    const auto entries = menuOf(tile, "Open scene location");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(QString("room"), false));
    EXPECT_EQ(entries[1].first, "-");
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(scratch));
}

TEST_F(Tiles, ASampleTileShowsItsThumbnailAndItsState) {
    TamiroSampleSceneManager* m = samples({{"Atrium", "Atrium", QColor(200, 120, 10)}});
    TamiroHomeScreenThumbnail tile;
    tile.setSampleIndex(0);
    tile.setupFromSampleScene();
    EXPECT_EQ(tile.nameLabel()->text(), "Atrium");
    EXPECT_EQ(tile.firstLine()->text(), "Morvek");
    EXPECT_EQ(tile.secondLine()->text(), "12 MB");
    EXPECT_EQ(tile.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(162, 81));
    EXPECT_EQ(centreColour(tile.imageLabel()), QColor(200, 120, 10));
    ASSERT_TRUE(tile.progressAnimationLabel()->movie());
    EXPECT_EQ(tile.progressAnimationLabel()->movie()->scaledSize(), QSize(162, 5));

    const struct {
        int state, progress;
        const char* text;  // null: an icon
        bool animated;
    } cases[] = {
        {kSampleNotDownloaded, 0, nullptr, false},
        {kSampleDownloading, 37, "37%", false},
        {kSampleWritingToDisk, 100, "Writing to disk", true},
        {kSampleCleaningUp, 100, "Cleaning up", true},
        {kSampleUnzipping, 100, "Unzipping", true},
        {kSampleReady, 100, nullptr, false},
        {kSampleError, 0, "ERROR!", false},
        {17, 0, "ERROR!", false},
    };
    for (const auto& c : cases) {
        m->setSampleStateForTesting(0, c.state, c.progress);
        tile.updateState();
        if (c.text)
            EXPECT_EQ(tile.statusLabel()->text(), c.text) << c.state;
        else
            EXPECT_EQ(tile.statusLabel()->pixmap(Qt::ReturnByValue).height(), 16) << c.state;  // 0 when none
        EXPECT_EQ(!tile.progressAnimationLabel()->isHidden(), c.animated) << c.state;
        EXPECT_EQ(tile.progressAnimationLabel()->movie()->state() == QMovie::Running, c.animated) << c.state;
    }
}

// The list's pictures are made for the tile: a larger one is fitted into it (shown whole, it
// stretched the tile and the home window to its own size), and one that would take gigabytes
// decoded is not decoded at all.
TEST_F(Tiles, ASampleThumbnailLargerThanTheTileIsFittedIntoIt) {
    QImage huge(5000, 5000, QImage::Format_Mono);
    huge.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.save(&buffer, "PNG"));
    auto element = [](const char* name, const QString& thumbnail) {
        return QStringLiteral(
                   "{\"name\": \"%1\", \"creator\": \"c\", \"size\": \"1\", \"thumbnail\": \"%2\", "
                   "\"downloadURL\": \"http://h/%1.7z\"}")
            .arg(QLatin1String(name), thumbnail)
            .toStdString();
    };
    EXPECT_TRUE(server.start());
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    EXPECT_TRUE(
        kxtest::serveSamples(server, {}, (scratch + "/fixtures").toStdString(),
                             {element("Wide", kxtest::thumbnailBase64(QColor(20, 160, 40), 1600, 800)),
                              element("Tall", kxtest::thumbnailBase64(QColor(20, 160, 40), 100, 400)),
                              element("Huge", QString::fromLatin1(png.toBase64()))}));
    TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
    m->setDownloadFolder(scratch + "/SampleScenes");
    m->fetchSampleSceneList();
    ASSERT_EQ(m->sampleCount(), 3);
    const QSize sizes[] = {{162, 81}, {20, 81}};
    for (int i = 0; i < 2; ++i) {
        TamiroHomeScreenThumbnail tile;
        tile.setSampleIndex(i);
        tile.setupFromSampleScene();
        EXPECT_EQ(tile.imageLabel()->pixmap(Qt::ReturnByValue).size(), sizes[i]) << i;
        EXPECT_EQ(centreColour(tile.imageLabel()), QColor(20, 160, 40)) << i;
        EXPECT_LE(tile.sizeHint().height(), 200) << i;
    }
    TamiroHomeScreenThumbnail placeholder;
    placeholder.setupFromFile(QFileInfo(write("none.tsscene", "")));
    TamiroHomeScreenThumbnail tile;
    tile.setSampleIndex(2);
    tile.setupFromSampleScene();
    EXPECT_EQ(tile.imageLabel()->pixmap(Qt::ReturnByValue).toImage(),
              placeholder.imageLabel()->pixmap(Qt::ReturnByValue).toImage());
    EXPECT_TRUE(logged("A thumbnail of 5000 x 5000 pixels is too large to be shown."));
}

TEST_F(Tiles, TheContextMenuFollowsTheSampleState) {
    TamiroSampleSceneManager* m = samples({{"Atrium", "Atrium"}});
    TamiroHomeScreenThumbnail tile;
    tile.setSampleIndex(0);
    tile.setupFromSampleScene();
    using Entries = std::vector<std::pair<QString, bool>>;
    m->setSampleStateForTesting(0, kSampleError, 0);
    EXPECT_EQ(menuOf(tile), (Entries{{"Atrium", false}, {"-", true}}));
    m->setSampleStateForTesting(0, kSampleUnzipping, 0);
    EXPECT_EQ(menuOf(tile), (Entries{{"Atrium", false}, {"-", true}, {"Cancel", true}}));

    m->setSampleStateForTesting(0, kSampleNotDownloaded, 0);
    EXPECT_EQ(menuOf(tile, "Download"), (Entries{{"Atrium", false}, {"-", true}, {"Download", true}}));
    for (int i = 0; i < 2000 && m->sample(0).state != kSampleReady; ++i) QTest::qWait(5);
    ASSERT_EQ(m->sample(0).state, kSampleReady);
    EXPECT_EQ(menuOf(tile, "Open scene location"), (Entries{{"Atrium", false},
                                                            {"-", true},
                                                            {"Open scene location", true},
                                                            {"-", true},
                                                            {"Reset .kestrix scene to default", true},
                                                            {"-", true},
                                                            {"Delete from disk", true}}));
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(scratch + "/SampleScenes/Atrium/"));
    menuOf(tile, "Delete from disk");
    EXPECT_FALSE(QFileInfo::exists(scratch + "/SampleScenes/Atrium"));
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
}

}  // namespace
}  // namespace kestrix
