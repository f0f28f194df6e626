// The home window on a real X server (Xvfb, started by the wrapper script), filled from the
// fixture server and grabbed from the screen: its width, each sample tile's served thumbnail
// colour in its own cell, and the selected tile's one-pixel highlight border.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <memory>

#include "src/app/settings_file.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/ui/samples/home_screen_thumbnail.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/samples/testdata/sample_fixtures.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment = testing::registerXcbApplication("home_xvfb");

int okBox(QWidget*, const QString&, const QString&, int, AppMessageKind) { return kButtonOk; }

bool near(const QColor& a, const QColor& b, int tolerance = 14) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Ten recent scene-changes files, each with a grey camera thumbnail of its own.
void writeRecentFiles(const QString& scratch) {
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginWriteArray("RecentFiles");
    for (int i = 0; i < 10; ++i) {
        const QString path = scratch + QString("/recent%1.kestrix").arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("{\"camera\": {\"thumbnail\": \"%1\"}}")
                    .arg(kxtest::thumbnailBase64(QColor(60 + 15 * i, 60 + 15 * i, 60 + 15 * i), 144, 81))
                    .toUtf8());
        settings.setArrayIndex(i);
        settings.setValue("Filename", path);
    }
    settings.endArray();
}

class HomeOnX : public testing::WindowOnCore {
protected:
    void TearDown() override {
        if (TamiroSampleSceneManager::exists()) delete TamiroSampleSceneManager::instance();
        WindowOnCore::TearDown();
    }

    // The application with ten recent files in scratch and these samples served by the
    // fixture's server: its home window once exposed, or null.
    TamiroHomeWindow* openHome(const QString& scratch, const std::vector<kxtest::FixtureSample>& samples) {
        QDir().mkpath(scratch + "/fixtures");
        if (!server.start() || !kxtest::serveSamples(server, samples, (scratch + "/fixtures").toStdString()))
            return nullptr;
        qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
        writeRecentFiles(scratch);

        app = std::make_unique<TamiroApp>(windowServices({.realCore = false}));
        if (!app->init()) return nullptr;
        app->idleTimer()->stop();
        setAppMessageBoxHandler(okBox);
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        if (!window) return nullptr;
        TamiroHomeWindow* home = window->homeLink().homeWindow();
        return home && QTest::qWaitForWindowExposed(home) ? home : nullptr;
    }

    kxtest::FixtureServer server;
};

TEST_F(HomeOnX, TheHomeWindowShowsTheServedThumbnailsAndTheSelectedTile) {
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    const QString scratch = QString::fromStdString(::testing::TempDir()) + "home_on_x";
    const std::vector<QColor> colours = {{220, 40, 40},  {40, 190, 60},  {40, 70, 220}, {230, 200, 40},
                                         {200, 40, 200}, {40, 200, 210}, {240, 130, 20}};
    std::vector<kxtest::FixtureSample> samples;
    for (size_t i = 0; i < colours.size(); ++i)
        samples.emplace_back(QString("Sample %1").arg(i), QString("S%1").arg(i), colours[i]);
    TamiroHomeWindow* home = openHome(scratch, samples);
    ASSERT_TRUE(home);
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(home->sampleTiles().size(), colours.size());
    ASSERT_EQ(home->recentTiles().size(), 10u);
    Q_EMIT home->sampleTiles()[2]->clicked();
    // The pointer away from the tiles, whose hover border would otherwise show.
    QCursor::setPos(home->screen()->geometry().bottomRight());
    QTest::qWait(400);

    const QImage shot = home->screen()->grabWindow(0).toImage();
    const QString out = qEnvironmentVariable("KESTRIX_KEEP_SCREENSHOTS");
    if (!out.isEmpty()) shot.save(out + "/home_window.png");

    // The window's width on screen: its own columns of pixels, from its left to its right edge.
    EXPECT_EQ(home->frameGeometry().width(), 1140);
    EXPECT_EQ(home->geometry().width(), 1140);
    // Every sample tile shows its own colour in its own cell, below the state bar.
    for (size_t i = 0; i < colours.size(); ++i) {
        QLabel* image = home->sampleTiles()[i]->imageLabel();
        const QPoint centre = image->mapToGlobal(QPoint(image->width() / 2, image->height() / 2 + 8));
        EXPECT_TRUE(near(shot.pixelColor(centre), colours[i]))
            << "sample " << i << " shows " << shot.pixelColor(centre).name().toStdString();
    }
    // Recent tiles: two rows of five, each with its grey.
    for (int i = 0; i < 10; ++i) {
        TamiroHomeScreenThumbnail* tile = home->recentTiles()[size_t(i)];
        EXPECT_EQ(tile->mapToGlobal(QPoint()).y(),
                  home->recentTiles()[size_t(i % 5)]->mapToGlobal(QPoint()).y() +
                      (i / 5) * (home->recentTiles()[5]->mapToGlobal(QPoint()).y() -
                                 home->recentTiles()[0]->mapToGlobal(QPoint()).y()));
        QLabel* image = tile->imageLabel();
        const QPoint centre = image->mapToGlobal(QPoint(image->width() / 2, image->height() / 2));
        EXPECT_TRUE(near(shot.pixelColor(centre), QColor(60 + 15 * i, 60 + 15 * i, 60 + 15 * i)))
            << "recent " << i;
    }
    EXPECT_GT(home->recentTiles()[5]->mapToGlobal(QPoint()).y(),
              home->recentTiles()[0]->mapToGlobal(QPoint()).y());
    // The selected tile's edge is the highlight colour, one pixel wide; its neighbour's is not.
    const QColor highlight = appPalette().color(QPalette::Highlight);
    auto edge = [&](TamiroHomeScreenThumbnail* tile, int dx) {
        const QPoint left = tile->mapToGlobal(QPoint(dx, tile->height() / 2));
        return shot.pixelColor(left);
    };
    TamiroHomeScreenThumbnail* selected = home->sampleTiles()[2];
    EXPECT_TRUE(near(edge(selected, 0), highlight, 6)) << edge(selected, 0).name().toStdString();
    EXPECT_FALSE(near(edge(selected, 1), highlight, 6)) << edge(selected, 1).name().toStdString();
    EXPECT_FALSE(near(edge(home->sampleTiles()[3], 0), highlight, 6));
}

// The home button of a main window that covers the screen: the home window it opens comes in
// front, so its tiles are what the screen shows.
TEST_F(HomeOnX, TheHomeButtonBringsTheHomeWindowInFrontOfTheMainWindow) {
    const QString scratch = QString::fromStdString(::testing::TempDir()) + "home_button_on_x";
    QDir().mkpath(scratch + "/fixtures");
    const QColor colour(230, 200, 40);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(
        kxtest::serveSamples(server, {{"Yellow", "Yellow", colour}}, (scratch + "/fixtures").toStdString()));
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));

    app = std::make_unique<TamiroApp>(windowServices({.realCore = false}));
    app->appProps()->setSkipHomeScreen(true);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    setAppMessageBoxHandler(okBox);
    window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->setGeometry(window->screen()->geometry());
    QTest::qWait(300);
    window->panels().homeButton->click();
    TamiroHomeWindow* home = window->homeLink().homeWindow();
    ASSERT_TRUE(home);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
    ASSERT_EQ(home->sampleTiles().size(), 1u);
    QCursor::setPos(home->screen()->geometry().bottomRight());
    QTest::qWait(400);
    const QImage shot = home->screen()->grabWindow(0).toImage();
    QLabel* image = home->sampleTiles()[0]->imageLabel();
    const QPoint centre = image->mapToGlobal(QPoint(image->width() / 2, image->height() / 2 + 8));
    EXPECT_TRUE(near(shot.pixelColor(centre), colour))
        << "the tile shows " << shot.pixelColor(centre).name().toStdString();
    EXPECT_TRUE(window->isVisible());
}

// More rows than the screen's height holds: the content scrolls up and down only, and the fifth
// column stays whole beside the vertical bar (the bar covered it and a horizontal bar came).
TEST_F(HomeOnX, ContentTallerThanTheScreenScrollsOnlyUpAndDown) {
    const QString scratch = QString::fromStdString(::testing::TempDir()) + "home_tall_on_x";
    std::vector<kxtest::FixtureSample> samples;
    for (int i = 0; i < 15; ++i) samples.emplace_back(QString("Sample %1").arg(i), QString("T%1").arg(i));
    TamiroHomeWindow* home = openHome(scratch, samples);
    ASSERT_TRUE(home);
    ASSERT_EQ(home->sampleTiles().size(), samples.size());
    QTest::qWait(200);
    const QString out = qEnvironmentVariable("KESTRIX_KEEP_SCREENSHOTS");
    if (!out.isEmpty()) home->screen()->grabWindow(0).save(out + "/home_window_tall.png");

    auto* content = home->findChild<QScrollArea*>("homeContent");
    ASSERT_TRUE(content);
    EXPECT_TRUE(home->screen()->availableGeometry().contains(home->frameGeometry()));
    EXPECT_TRUE(content->verticalScrollBar()->isVisible());
    EXPECT_FALSE(content->horizontalScrollBar()->isVisible());
    for (TamiroHomeScreenThumbnail* tile : home->sampleTiles()) {
        const int right = tile->mapTo(content->viewport(), QPoint(tile->width(), 0)).x();
        EXPECT_LE(right, content->viewport()->width()) << tile->toolTip().toStdString();
    }
}

}  // namespace
}  // namespace kestrix
