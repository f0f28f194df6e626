// The window's state in "kestrix.ini" between runs, the recent-file menu, About, the Debug Log
// window and the asset-browser dock, on the real window and application under the offscreen
// platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <utility>

#include "src/app/astrel_client.h"
#include "src/app/native_paths.h"
#include "src/app/settings_file.h"
#include "src/app/testdata/file_text.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/window/about_dialog.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/debug_log_window.h"
#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_settings.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/viewport_frame.h"
#include "src/app/testdata/online_astrel_client.h"
#include "sdkutils/log/process_flags.h"

namespace kestrix {
namespace {

TEST(WindowPosition, AStoredPositionOffEveryScreenFallsBackToTheWindowsScreen) {
    const QVector<QRect> one = {QRect(0, 0, 1920, 1080)};
    const QVector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        QPoint stored;
        const QVector<QRect>* screens;
        QRect current;
        QPoint expected;
    } cases[] = {
        {{3000, 100}, &one, one[0], {0, 0}},      {{1500, 100}, &one, one[0], {1500, 100}},
        {{-300, 100}, &one, one[0], {-300, 100}},  // its top-right corner (940, 100) is on screen
        {{-2000, 100}, &one, one[0], {0, 0}},     {{3000, 100}, &two, two[1], {3000, 100}},
        {{5000, 2000}, &two, two[1], {1920, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowPositionOnScreens(c.stored, 1240, *c.screens, c.current), c.expected) << c.stored.x();
    EXPECT_EQ(storedAstrelDockPos(QPoint(500, 400)), QPoint(499, 369));
    EXPECT_EQ(astrelDockPosFromStored(storedAstrelDockPos(QPoint(500, 400))), QPoint(500, 400));
}

TEST(WindowPosition, AWindowLargerThanItsScreensFreeAreaIsFittedOntoItAndOneThatFitsIsKept) {
    const QRect laptop(0, 0, 1366, 728), scaled(0, 0, 640, 400), right(1920, 0, 1280, 984);
    const struct {
        QRect wanted, available, expected;
    } cases[] = {
        {{40, 30, 1200, 700}, laptop, {40, 30, 1200, 700}},
        {{40, 30, 1240, 680}, laptop, {40, 30, 1240, 680}},
        {{-300, 100, 1240, 680}, laptop, {-300, 100, 1240, 680}},  // fits: kept where it was put
        {{0, 0, 1880, 1000}, laptop, {0, 0, 1366, 728}},
        {{200, 100, 1240, 680}, scaled, {0, 0, 640, 400}},
        {{100, 50, 600, 500}, scaled, {40, 0, 600, 400}},
        {{1940, 20, 1880, 1000}, right, {1920, 0, 1280, 984}},
        {{2000, 10, 1500, 500}, right, {1920, 10, 1280, 500}},
        {{10, 10, 3000, 2000}, QRect(), {10, 10, 3000, 2000}},  // no screen known: left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowGeometryOnScreen(c.wanted, c.available), c.expected)
            << c.wanted.x() << "," << c.wanted.width();
}

TEST(WindowPosition, ADialogOverItsWindowIsCutDownToTheScreensFreeAreaAndMovedOntoIt) {
    const QRect big(0, 0, 1920, 1040), scaled(0, 0, 960, 540), right(1920, 0, 1280, 984);
    const struct {
        QRect wanted, available, expected;
    } cases[] = {
        {{430, 120, 1060, 800}, big, {430, 120, 1060, 800}},
        {{-50, -130, 1060, 800}, scaled, {0, 0, 960, 540}},
        {{600, 150, 525, 240}, scaled, {435, 150, 525, 240}},
        {{-20, 400, 525, 240}, scaled, {0, 300, 525, 240}},
        {{1800, -10, 600, 400}, right, {1920, 0, 600, 400}},
        {{10, 10, 3000, 2000}, QRect(), {10, 10, 3000, 2000}},  // no screen known: left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogGeometryOnScreen(c.wanted, c.available), c.expected)
            << c.wanted.x() << "," << c.wanted.y();
}

TEST(AboutText, TheVersionBuildAndDateEachAfterACommaAndThreeSpaces) {
    EXPECT_EQ(aboutVersionText(2, 0, 1, 1831340, "Aug.04.2023"),
              QString("Version: 2.0.1,   Build: 1831340,   Aug 04 2023"));
}

// A service that answers, whose page is what the test names.
class OnlineAstrel : public testing::OnlineAstrelClient {
public:
    bool isServiceOnline(int timeoutMs) override {
        askedWithin = timeoutMs;
        return true;
    }
    QString secureBrowserUrl() override { return "https://127.0.0.1:1/"; }
    int askedWithin = 0;
};

class WindowState : public testing::WindowOnCore {
protected:
    void TearDown() override {
        AssetBrowserDock::createView = nullptr;
        WindowOnCore::TearDown();
    }
    TamiroQMainWindow& start(std::shared_ptr<AstrelClient> client = nullptr) {
        app = std::make_unique<TamiroApp>(windowServices({.realCore = false}));
        if (client) app->assetLibrary().setClient(client);
        EXPECT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        return *window;
    }
    void stop() {
        app.reset();
        window = nullptr;
    }
    QString ini() const { return QString::fromStdString(configPath()); }
    // The settings file holding those values, as a run before this one left them.
    void keepInFile(std::initializer_list<std::pair<const char*, QVariant>> values) const {
        QSettings settings(ini(), QSettings::IniFormat);
        for (const auto& [key, value] : values) settings.setValue(key, value);
    }
    QString file(const QString& name) {
        const QString path = files.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    // The File menu's recent scenes after a, then b, were opened: b first.
    QMenu* recentScenesMenuOf(const QString& a, const QString& b) {
        window->windowSettings().recentList(kRecentScenes)->add(a);
        window->windowSettings().recentList(kRecentScenes)->add(b);
        window->menuBar()->rebuildRecentFilesMenu();
        return window->menuBar()->recentFilesMenu();
    }
    // The About dialog shown over the window at place; null when there is none.
    TamiroDarkDialog* showAboutOver(const QRect& place) {
        window->resize(place.size());
        window->move(place.topLeft());
        window->showAboutDialog();
        return window->panels().about->dialog();
    }
    static void viewsAreWidgets() {
        AssetBrowserDock::createView = [](QWidget* dock, const QUrl&, const QUrl&) {
            auto* view = new QWidget(dock);
            new QLineEdit(view);
            return view;
        };
    }

    QTemporaryDir files;
};

TEST_F(WindowState, ClosingAndStartingAgainBringsBackTheWindowKeysFoldersAndRecentFiles) {
    start();
    ASSERT_EQ(QString::fromStdString(configPath()), settingsFilePath());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A size and place that fit the test's 800 x 600 screen (with the window's frame) come back
    // exactly; the width is about the window's least.
    window->resize(790, 500);
    window->move(screen.topLeft() + QPoint(6, 30));
    const bool leftPinned = window->panels().sideTabs->leftSideBar()->isPinned();
    window->panels().sideTabs->leftSideBar()->togglePin();
    app->commandShortcuts().inForce[25] = int(Qt::Key_T) | int(Qt::ShiftModifier);
    window->commands().setShortcut(25, app->commandShortcuts().inForce[25]);
    const QString kept = file("kept.tsscene"), gone = file("gone.tsscene"), lut = file("grade.cube");
    window->windowSettings().recentList(kRecentScenes)->add(kept);
    window->windowSettings().recentList(kRecentScenes)->add(gone);
    window->windowSettings().recentList(kRecentLUTs)->add(lut);
    window->windowSettings().folders().saveConfig = files.path();
    stop();

    {
        QSettings settings(ini(), QSettings::IniFormat);
        EXPECT_EQ(settings.value("WindowState/Size").toSize(), QSize(790, 500));
        EXPECT_FALSE(settings.value("WindowState/AstrelShown", true).toBool());
        EXPECT_FALSE(settings.contains("WindowState/AstrelDockPos"));
        EXPECT_EQ(settings.value("Shortcuts/" + commandSettingsKey(25)).toInt(),
                  int(Qt::Key_T) | int(Qt::ShiftModifier));
        EXPECT_EQ(settings.value("RecentFiles/size").toInt(), 2);
        EXPECT_EQ(settings.value("DialogLocations/SaveConfig").toString(), files.path());
        // The application's own groups are in the same file and survive the window's save.
        EXPECT_TRUE(settings.childGroups().contains("Preferences"))
            << settings.childGroups().join(",").toStdString();
    }
    ASSERT_TRUE(QFile::remove(gone));

    start();
    EXPECT_EQ(window->size(), QSize(790, 500));
    EXPECT_EQ(window->pos(), screen.topLeft() + QPoint(6, 30));
    EXPECT_EQ(window->panels().sideTabs->leftSideBar()->isPinned(), !leftPinned);
    EXPECT_EQ(app->commandShortcuts().inForce[25], int(Qt::Key_T) | int(Qt::ShiftModifier));
    if (QAction* action = window->commands().action(25)) {
        EXPECT_EQ(action->shortcut(), QKeySequence(int(Qt::Key_T) | int(Qt::ShiftModifier)));
    }
    // The entry whose file is gone is dropped.
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({kept}));
    EXPECT_EQ(window->windowSettings().recentList(kRecentLUTs)->entries, QStringList({lut}));
    EXPECT_EQ(window->windowSettings().recentList(kRecentLUTs)->builtInFolder,
              QCoreApplication::applicationDirPath() + "/samples/LUT");
    EXPECT_EQ(window->windowSettings().folders().saveConfig, files.path());
    QMenu* recent = window->menuBar()->recentFilesMenu();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(recent->actions()[0]->text(), QString("&1 kept.tsscene"));
    EXPECT_EQ(recent->actions()[0]->toolTip(), kept);
}

TEST_F(WindowState, AKeyAnotherCopySavedOutlivesThisCopysLaterSave) {
    start();
    const int mine = int(Qt::Key_T) | int(Qt::ShiftModifier),
              theirs = int(Qt::Key_Y) | int(Qt::ControlModifier),
              later = int(Qt::Key_U) | int(Qt::AltModifier);
    auto setKey = [this](int id, int key) {
        app->commandShortcuts().inForce[id] = key;
        window->commands().setShortcut(id, key);
    };
    setKey(25, mine);
    // As after a scene load.
    window->windowSettings().save();
    {
        // The second copy, started beside this one, saves the user's new keys and ends first:
        // one of them on the command this copy changed and saved before.
        QSettings other(ini(), QSettings::IniFormat);
        other.setValue("Shortcuts/" + commandSettingsKey(26), theirs);
        other.setValue("Shortcuts/" + commandSettingsKey(25), later);
    }
    setKey(28, mine);
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Shortcuts/" + commandSettingsKey(26)).toInt(), theirs);
    EXPECT_EQ(settings.value("Shortcuts/" + commandSettingsKey(25)).toInt(), later);
    EXPECT_EQ(settings.value("Shortcuts/" + commandSettingsKey(28)).toInt(), mine);
    // Every command has its key in the file.
    EXPECT_TRUE(settings.contains("Shortcuts/" + commandSettingsKey(27)));
}

TEST_F(WindowState, ADialogFolderAnotherCopySavedOutlivesThisCopysLaterSave) {
    const QString images = files.path() + "/images", videos = files.path() + "/videos";
    start();
    window->windowSettings().folders().saveConfig = files.path();
    // As after a scene load.
    window->windowSettings().save();
    {
        // The second copy saved an image and a scene-changes file elsewhere, and ended first.
        QSettings other(ini(), QSettings::IniFormat);
        other.setValue("DialogLocations/SaveImage", images);
        other.setValue("DialogLocations/SaveConfig", images);
    }
    window->windowSettings().folders().video = videos;
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("DialogLocations/SaveImage").toString(), images);
    EXPECT_EQ(settings.value("DialogLocations/SaveConfig").toString(), images);
    EXPECT_EQ(settings.value("DialogLocations/SaveVideo").toString(), videos);
    EXPECT_TRUE(settings.contains("DialogLocations/OpenScene"));
}

TEST_F(WindowState, ASceneAnotherCopyOpenedMeanwhileStaysInTheRecentFiles) {
    const QString old = file("old.tsscene"), theirs = file("theirs.tsscene"), mine = file("mine.tsscene");
    {
        QSettings settings(ini(), QSettings::IniFormat);
        RecentFileList list("RecentFiles");
        list.add(old);
        list.save(settings);
    }
    start();
    {
        // The second copy opened a scene and saved its list.
        QSettings other(ini(), QSettings::IniFormat);
        RecentFileList list("RecentFiles");
        list.load(other);
        list.add(theirs);
        other.remove("RecentFiles");
        list.save(other);
    }
    window->windowSettings().recentList(kRecentScenes)->add(mine);
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    RecentFileList saved("RecentFiles");
    saved.load(settings);
    EXPECT_EQ(saved.entries, QStringList({mine, theirs, old}));
}

// The window's save rewrites the whole file too: a value a newer version stored, of a type this
// build's Qt cannot read, comes through it as the file had it.
TEST_F(WindowState, AValueOfATypeThisVersionCannotReadSurvivesTheWindowsSave) {
    const QByteArray future = "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vFutureType\\0\\0\\0\\0\\x3)";
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ini()).path()));
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[WindowState]\nSize=@Size(700 480)\nFutureLayout=" + future + "\n");
    }
    start();
    window->resize(790, 500);
    stop();
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\nFutureLayout=" + future + "\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("@Invalid()")) << text.toStdString();
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("WindowState/Size").toSize(), QSize(790, 500));
}

TEST_F(WindowState, KeysNotStoredStayAStoredZeroRemovesOneAndAPosOffScreenOpensOnScreen) {
    {
        QSettings settings(ini(), QSettings::IniFormat);
        settings.setValue("Shortcuts/" + commandSettingsKey(25), -2);
        settings.setValue("Shortcuts/" + commandSettingsKey(26), 0);
        settings.setValue("WindowState/Pos", QPoint(30000, 100));
    }
    start();
    const int32_t factory25 = app->commandShortcuts().defaults[25],
                  factory27 = app->commandShortcuts().defaults[27];
    ASSERT_NE(factory25, 0);
    EXPECT_EQ(app->commandShortcuts().inForce[25], factory25);
    EXPECT_EQ(app->commandShortcuts().inForce[26], 0);
    EXPECT_EQ(app->commandShortcuts().inForce[27], factory27);
    const QRect screen = window->screen()->geometry();
    EXPECT_EQ(window->pos(), screen.topLeft());
}

// A hand-edited file: a File menu entry's key, and keys two commands share, are refused as the
// capture refuses them; the command goes back to its factory key when that is free.
TEST_F(WindowState, KeysTheFileGivesThatCouldNeverRunTheirCommandAreRefusedWithAWarning) {
    const int ctrlS = int(Qt::ControlModifier) | int(Qt::Key_S),
              ctrlC = int(Qt::ControlModifier) | int(Qt::Key_C);
    const struct {
        int command;
        int stored;
        int expected;
        const char* warning;  // what the warning says after the command's name and key, or null
    } cases[] = {
        {12, ctrlS, Qt::Key_Space,
         "\"Ctrl+S\", which is the key of File > Save Scene; the command has its default \"Space\""},
        {25, Qt::Key_W, Qt::Key_W, nullptr},
        // Rotate's E is free: a tool's key may be a camera movement's (Move Up's E).
        {26, Qt::Key_W, Qt::Key_E,
         "\"W\", which is already the key of \"Translate\"; the command has its default \"E\""},
        {34, Qt::Key_K, Qt::Key_K, nullptr},
        {35, Qt::Key_K, 0,
         "\"K\", which is already the key of \"Update animated objects\"; the command has no key"},
        {36, ctrlC, ctrlC, nullptr},
    };
    {
        QSettings settings(ini(), QSettings::IniFormat);
        for (const auto& c : cases) settings.setValue("Shortcuts/" + commandSettingsKey(c.command), c.stored);
    }
    start();
    const std::string log = testing::readFile(logPath());
    size_t warnings = 0;
    for (size_t at = 0; (at = log.find("The settings file gives", at)) != std::string::npos; ++at) ++warnings;
    int expectedWarnings = 0;
    for (const auto& c : cases) {
        const std::string name = commandDisplayName(c.command).toStdString();
        EXPECT_EQ(app->commandShortcuts().inForce[c.command], c.expected) << name;
        if (QAction* action = window->commands().action(c.command))
            EXPECT_EQ(action->shortcut(), c.expected ? QKeySequence(c.expected) : QKeySequence()) << name;
        const std::string named = "The settings file gives \"" + name + "\" the key ";
        if (c.warning) {
            ++expectedWarnings;
            EXPECT_NE(log.find(named + c.warning + " instead."), std::string::npos) << name << "\n" << log;
        } else {
            EXPECT_EQ(log.find(named), std::string::npos) << name << "\n" << log;
        }
    }
    EXPECT_EQ(warnings, size_t(expectedWarnings)) << log;
    // The next save writes the keys in force over the refused ones.
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    for (const auto& c : cases)
        EXPECT_EQ(settings.value("Shortcuts/" + commandSettingsKey(c.command)).toInt(), c.expected)
            << commandDisplayName(c.command).toStdString();
}

TEST_F(WindowState, ASizeLargerThanTheScreenAndTheDefaultOnASmallScreenOpenFittedOntoIt) {
    keepInFile({{"WindowState/Size", QSize(1200, 700)}, {"WindowState/Pos", QPoint(40, 30)}});
    start();
    const QRect free = window->screen()->availableGeometry();
    ASSERT_LT(free.width(), 1200);
    // Wider and taller than the screen: the window with its frame takes the screen's free area.
    EXPECT_EQ(window->frameGeometry(), free);
    stop();

    // No size kept: the default for the screen's width is larger than this screen.
    ASSERT_TRUE(QFile::remove(ini()));
    start();
    ASSERT_LT(free.height(), mainWindowSizeForScreenWidth(free.width()).height());
    EXPECT_EQ(window->frameGeometry(), free);
}

TEST_F(WindowState, PanelsPinnedOnALargerScreenFloatOnASmallerOneWithTheWindowWhollyOnIt) {
    // Kept on a larger screen: the window at its lower right, both side panels pinned beside
    // the viewport, for which this screen has no room.
    keepInFile({{"WindowState/Size", QSize(1200, 700)},
                {"WindowState/Pos", QPoint(700, 400)},
                {"WindowState/LeftPinned", true},
                {"WindowState/RightPinned", true}});
    start();
    window->show();
    QCoreApplication::processEvents();
    const QRect free = window->screen()->availableGeometry();
    ASSERT_LT(free.width(), 1200);
    SideTabs* sideTabs = window->panels().sideTabs.get();
    ASSERT_TRUE(sideTabs);
    // This small test screen is narrower than even the window without its panels can be: there
    // the window starts at the screen's left edge no wider than it must be.
    const QRect placed = window->frameGeometry();
    const int narrowest = window->minimumSizeHint().width() + placed.width() - window->width();
    EXPECT_TRUE(free.contains(placed) || (placed.left() == free.left() && placed.width() <= narrowest))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " on "
        << free.width() << "x" << free.height() << ", narrowest " << narrowest;
    EXPECT_LE(placed.bottom(), free.bottom());
    EXPECT_FALSE(sideTabs->leftSideBar()->isPinned());
    EXPECT_FALSE(sideTabs->rightSideBar()->isPinned());
    // The file keeps them pinned for the larger screen.
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_TRUE(settings.value("WindowState/LeftPinned").toBool());
    EXPECT_TRUE(settings.value("WindowState/RightPinned").toBool());
}

TEST_F(WindowState, APanelReleasedForWantOfRoomThatTheUserPinsAndUnpinsStaysUnpinnedInTheFile) {
    keepInFile({{"WindowState/Size", QSize(1200, 700)},
                {"WindowState/LeftPinned", true},
                {"WindowState/RightPinned", true}});
    start();
    window->show();
    QCoreApplication::processEvents();
    TamiroSideBar* left = window->panels().sideTabs->leftSideBar();
    ASSERT_FALSE(left->isPinned());
    ASSERT_FALSE(window->panels().sideTabs->rightSideBar()->isPinned());
    // The user pins the left panel with a double click on a tab of it, then unpins it so.
    int tab = -1;
    for (auto it = left->tabInfos().cbegin(); it != left->tabInfos().cend(); ++it)
        if (it->page >= 0) tab = left->indexOfKey(it.key());
    ASSERT_GE(tab, 0);
    for (const bool pinned : {true, false}) {
        QTest::mouseDClick(left, Qt::LeftButton, {}, left->tabRect(tab).center());
        ASSERT_EQ(left->isPinned(), pinned);
    }
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value("WindowState/LeftPinned").toBool());
    // The right one, left alone, stays pinned for a larger screen.
    EXPECT_TRUE(settings.value("WindowState/RightPinned").toBool());
}

TEST_F(WindowState, WithAutoSaveOffClosingLeavesTheFileUntouched) {
    keepInFile({{"WindowState/Size", QSize(640, 480)}});
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    start();
    app->appProps()->setAutoSaveIniFile(false);
    window->resize(900, 700);
    stop();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(WindowState, TheAssetBrowserDockComesBackDockedOnTheRightAndFloatingWhereItWas) {
    keepInFile({{"WindowState/AstrelShown", true}});
    viewsAreWidgets();
    auto client = std::make_shared<OnlineAstrel>();
    start(client);
    QDockWidget* dock = window->assetBrowser()->dock();
    ASSERT_TRUE(dock);
    EXPECT_EQ(client->askedWithin, 5000);
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(dock->isFloating());
    EXPECT_TRUE(window->menuBar()->astrelBrowserAction()->isChecked());
    EXPECT_EQ(dock->windowTitle(), QString("Morvek Astrel Browser"));
    EXPECT_EQ(window->assetBrowser()->view()->minimumSize(), QSize(480, 300));
    window->show();
    dock->setFloating(true);
    // Wholly on the test's 800 x 600 screen, as it comes back.
    dock->move(100, 120);
    dock->resize(640, 420);
    stop();
    {
        QSettings settings(ini(), QSettings::IniFormat);
        EXPECT_TRUE(settings.value("WindowState/AstrelShown").toBool());
        EXPECT_TRUE(settings.value("WindowState/AstrelUndocked").toBool());
        EXPECT_EQ(settings.value("WindowState/AstrelDockPos").toPoint(), QPoint(99, 89));
        EXPECT_EQ(settings.value("WindowState/AstrelSize").toSize(), QSize(640, 420));
    }

    // Saved and restored again and again, it stays where the user put it, and the file keeps
    // the form earlier builds wrote and read.
    for (int restart = 0; restart < 3; ++restart) {
        start(client);
        window->show();
        QCoreApplication::processEvents();
        dock = window->assetBrowser()->dock();
        ASSERT_TRUE(dock);
        EXPECT_TRUE(dock->isFloating());
        EXPECT_EQ(dock->pos(), QPoint(100, 120)) << "restart " << restart;
        EXPECT_EQ(dock->size(), QSize(640, 420));
        if (restart == 2) break;
        stop();
        QSettings settings(ini(), QSettings::IniFormat);
        EXPECT_EQ(settings.value("WindowState/AstrelDockPos").toPoint(), QPoint(99, 89));
    }
    // Hidden: only "AstrelShown" is written; the place stays in the file for the next time.
    window->menuBar()->astrelBrowserAction()->trigger();
    EXPECT_FALSE(dock->isVisible());
    stop();
    QSettings settings(ini(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value("WindowState/AstrelShown").toBool());
    EXPECT_EQ(settings.value("WindowState/AstrelDockPos").toPoint(), QPoint(99, 89));
}

TEST_F(WindowState, TheAssetBrowserFloatingOnALargerScreenComesBackWhollyOnThisOne) {
    // Kept floating at the lower right of a 1920 x 1080 screen; the test's is 800 x 600.
    keepInFile({{"WindowState/AstrelShown", true},
                {"WindowState/AstrelUndocked", true},
                {"WindowState/AstrelDockPos", QPoint(1200, 600)},
                {"WindowState/AstrelSize", QSize(640, 420)}});
    viewsAreWidgets();
    start(std::make_shared<OnlineAstrel>());
    window->show();
    QCoreApplication::processEvents();
    QDockWidget* dock = window->assetBrowser()->dock();
    ASSERT_TRUE(dock);
    EXPECT_TRUE(dock->isFloating());
    EXPECT_TRUE(dock->isVisible());
    const QRect free = window->screen()->availableGeometry();
    ASSERT_LT(free.width(), 1200 + 640);
    EXPECT_TRUE(free.contains(dock->frameGeometry()))
        << dock->frameGeometry().x() << "," << dock->frameGeometry().y() << " "
        << dock->frameGeometry().width() << "x" << dock->frameGeometry().height();
    EXPECT_EQ(dock->size(), QSize(640, 420));
}

TEST_F(WindowState, AnOfflineServiceShowsTheAlertExceptInConsoleMode) {
    start();
    testing::recordedBoxes().clear();
    QAction* action = window->menuBar()->astrelBrowserAction();
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, QString("Astrel Error"));
    EXPECT_EQ(testing::recordedBoxes()[0].text,
              QString("The Morvek Astrel browser service (pelmarservice.exe) is unavailable!"));
    EXPECT_EQ(testing::recordedBoxes()[0].kind, AppMessageKind::Alert);
    EXPECT_EQ(window->assetBrowser()->dock(), nullptr);
    EXPECT_TRUE(action->isChecked()) << "toggling again retries";
    consoleMode = true;
    window->assetBrowser()->show(true, Qt::RightDockWidgetArea);
    EXPECT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(window->assetBrowser()->dock(), nullptr);
}

TEST_F(WindowState, FocusInTheAssetPageSetsPauseFlagFourAndLeavingClearsIt) {
    viewsAreWidgets();
    start(std::make_shared<OnlineAstrel>());
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    window->assetBrowser()->show(true, Qt::LeftDockWidgetArea);
    ASSERT_TRUE(window->assetBrowser()->dock());
    EXPECT_EQ(window->dockWidgetArea(window->assetBrowser()->dock()), Qt::LeftDockWidgetArea);
    auto* field = window->assetBrowser()->view()->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    window->viewport().viewportWidget()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(app->pauseFlags(), 0u);
    field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->pauseFlags(), 4u);
    window->viewport().viewportWidget()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->pauseFlags(), 0u);
}

TEST_F(WindowState, ARecentEntryOpensThePathItWasBuiltWithAfterTheListShrank) {
    start();
    const QString a = file("a.tsscene"), b = file("b.tsscene");
    QMenu* recent = recentScenesMenuOf(a, b);
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions()[1]->text(), QString("&2 a.tsscene"));
    EXPECT_TRUE(recent->actions()[1]->shortcut().isEmpty());
    window->windowSettings().recentList(kRecentScenes)->entries.clear();
    QAction* second = recent->actions()[1];
    second->trigger();  // the list is empty now: the entry still opens its own path
    std::string journal;
    for (const std::string& e : machine.journal) journal += e + "\n";
    const std::string log =
        testing::readFile(logPath()) + journal + app->sceneProps()->filenameScene().toStdString();
    EXPECT_NE(log.find("a.tsscene"), std::string::npos) << log;
    EXPECT_EQ(log.find("b.tsscene"), std::string::npos) << log;
}

// A scene opened through a symbolic link is listed under the link's name and path: reopened from
// the list, it finds its textures and its scene-changes file beside the link again.
TEST_F(WindowState, ASceneOpenedThroughALinkIsListedAsTheLink) {
    start();
    ASSERT_TRUE(QDir(files.path()).mkpath("shared") && QDir(files.path()).mkpath("projet été"));
    const QString real = file("shared/scene.tsscene");
    const QString link = files.path() + "/projet été/vue 日本.tsscene";
    ASSERT_TRUE(QFile::link(real, link));
    app->sceneProps()->setFilenameScene(files.path() + "/projet été/../projet été/vue 日本.tsscene");
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({link}));
    EXPECT_EQ(window->windowSettings().folders().scene, files.path() + "/projet été");
    QMenu* recent = window->menuBar()->recentFilesMenu();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), QString("&1 vue 日本.tsscene"));
    EXPECT_EQ(recent->actions()[0]->toolTip(), link);
}

// A scene opened through its folder and again through a link to that folder, or with "..", is
// one recent scene, shown by the path last opened, and so it stays after a restart.
TEST_F(WindowState, ASceneOpenedThroughItsFolderAndALinkToItIsOneRecentScene) {
    start();
    ASSERT_TRUE(QDir(files.path()).mkpath("scenes"));
    const QString real = file("scenes/scene.tsscene");
    ASSERT_TRUE(QFile::link(files.path() + "/scenes", files.path() + "/shortcut"));
    const QString linked = files.path() + "/shortcut/scene.tsscene";
    app->sceneProps()->setFilenameScene(real);
    app->sceneProps()->setFilenameScene(linked);
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({linked}));
    QMenu* recent = window->menuBar()->recentFilesMenu();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->toolTip(), linked);
    app->sceneProps()->setFilenameScene(files.path() + "/shortcut/../scenes/scene.tsscene");
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({real}));
    stop();

    start();
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({real}));
    EXPECT_EQ(window->menuBar()->recentFilesMenu()->actions().size(), 1);
}

// A scene whose file name's bytes are not UTF-8 is titled by their Latin-1 reading, not by a
// replacement character.
TEST_F(WindowState, AScenePathNotUtf8IsTitledByItsLatin1Reading) {
    start();
    const QByteArray bytes = QFile::encodeName(files.path()) + "/caf\xE9.tsscene";
    std::FILE* f = std::fopen(bytes.constData(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    app->sceneProps()->setFilenameScene(pathFromBytes(bytes));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Morvek Kestrix - caf\xC3\xA9.tsscene"));
}

// A scene opened at a path whose bytes are not UTF-8 is a recent file after a restart, shown by
// the name's Latin-1 reading and opened again by its own bytes: the list took no such path.
TEST_F(WindowState, ARecentScenePathNotUtf8ComesBackAfterARestartAndOpensByItsBytes) {
    start();
    const QByteArray bytes = QFile::encodeName(files.path()) + "/caf\xE9.tsscene";
    const testing::FileCopyAtBytes copy(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene",
                                        bytes.toStdString());
    ASSERT_TRUE(copy.made());
    const QString scene = pathFromBytes(bytes);
    app->sceneProps()->setFilenameScene(scene);  // as a load does
    stop();

    start();
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({scene}));
    QMenu* recent = window->menuBar()->recentFilesMenu();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(recent->actions()[0]->text(), QString::fromUtf8("&1 caf\xC3\xA9.tsscene"));
    EXPECT_EQ(recent->actions()[0]->toolTip(), files.path() + QString::fromUtf8("/caf\xC3\xA9.tsscene"));
    recent->actions()[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({scene}))
        << "a scene that is there stays";
    EXPECT_EQ(pathToBytes(app->sceneProps()->filenameScene()), bytes);
}

TEST_F(WindowState, ARecentSceneShowsTheAmpersandOfItsName) {
    start();
    QMenu* recent = recentScenesMenuOf(file("Rock & Roll.tsscene"), file("R&D.tsscene"));
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions()[0]->iconText(), QString("1 R&D.tsscene"));
    EXPECT_EQ(recent->actions()[1]->iconText(), QString("2 Rock & Roll.tsscene"));
}

// The keyboard picks a recent scene by its number: the first nine by their digit, the tenth by 0.
TEST_F(WindowState, TheRecentScenesAreNumberedWithTheirKeys) {
    start();
    for (int i = 1; i <= 10; ++i)
        window->windowSettings().recentList(kRecentScenes)->add(file(QStringLiteral("s%1.tsscene").arg(i)));
    window->menuBar()->rebuildRecentFilesMenu();
    QStringList shown;
    for (QAction* a : window->menuBar()->recentFilesMenu()->actions()) shown << a->text();
    EXPECT_EQ(shown.join('|').toStdString(),
              "&1 s10.tsscene|&2 s9.tsscene|&3 s8.tsscene|&4 s7.tsscene|&5 s6.tsscene|&6 s5.tsscene|"
              "&7 s4.tsscene|&8 s3.tsscene|&9 s2.tsscene|1&0 s1.tsscene");
}

TEST_F(WindowState, ARecentSceneWhoseFileWentLeavesTheMenuWhenChosenAndSaysWhy) {
    start();
    const QString a = file("a.tsscene"), b = file("b.tsscene");
    QMenu* recent = recentScenesMenuOf(a, b);
    ASSERT_EQ(recent->actions().size(), 2);
    ASSERT_TRUE(QFile::rename(a, files.path() + "/moved.tsscene"));
    recent->actions()[1]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->windowSettings().recentList(kRecentScenes)->entries, QStringList({b}));
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), QString("&1 b.tsscene"));
    EXPECT_TRUE(recent->isEnabled());
    // The failed open is still told, naming the file.
    EXPECT_NE(testing::readFile(logPath()).find("a.tsscene"), std::string::npos);
}

TEST_F(WindowState, AboutIsBuiltOnceWithoutACloseButtonAndCentredOverTheWindow) {
    start();
    // A window that fits the test's 800 x 600 screen: the dialog is centred over it.
    TamiroDarkDialog* about = showAboutOver(QRect(5, 50, 790, 500));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->windowTitle(), QString("About Morvek Kestrix"));
    EXPECT_TRUE(about->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(about->windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_GE(about->minimumWidth(), 300);
    EXPECT_EQ(about->pos(), QPoint(5 + 395 - about->width() / 2, 50 + 250 - about->height() / 2));
    auto* version = about->findChild<QLabel*>("aboutVersion");
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->text().startsWith("Version: ")) << version->text().toStdString();
    EXPECT_TRUE(version->text().contains(",   Build: "));
    EXPECT_FALSE(version->text().contains('.' + QString::number(2000)));
    int links = 0;
    for (QLabel* l : about->findChildren<QLabel*>()) links += l->text().contains("href=") ? 1 : 0;
    EXPECT_EQ(links, 3);
    QPushButton* close = nullptr;
    for (QPushButton* p : about->findChildren<QPushButton*>())
        if (p->text() == "Close") close = p;
    ASSERT_TRUE(close);
    EXPECT_EQ(close->objectName(), QString("secondaryButton"));
    close->click();
    EXPECT_FALSE(about->isVisible());
    window->showAboutDialog();
    EXPECT_EQ(window->panels().about->dialog(), about);
    EXPECT_TRUE(about->isVisible());
}

TEST_F(WindowState, AboutOverAWindowPastTheScreensEdgesOpensWhollyOnTheScreen) {
    start();
    // A window wider and taller than the screen's free area, as on a small or scaled-up one.
    TamiroDarkDialog* about = showAboutOver(QRect(100, 50, 1000, 700));
    ASSERT_TRUE(about);
    const QRect free = window->screen()->availableGeometry();
    ASSERT_GT(100 + 500 + about->width() / 2, free.right()) << "centred, it would go past the right edge";
    EXPECT_TRUE(free.contains(about->frameGeometry()))
        << about->frameGeometry().x() << "," << about->frameGeometry().y() << " "
        << about->frameGeometry().width();
    EXPECT_EQ(about->frameGeometry().right(), free.right()) << "moved in only as far as it must";
    EXPECT_EQ(about->y(), 50 + 350 - about->height() / 2);
}

TEST_F(WindowState, AboutTakesTheWidthOfItsTextsUpToTheScreensAndNotTwoThirdsOfIt) {
    // A credits text that makes the dialog wider than two thirds of the test's 800 x 600 screen.
    const QString credits = "Credits to everyone who tried the renderer early and told us what was wrong";
    keepInFile({{"About/CreditsText", credits}});
    start();
    TamiroDarkDialog* about = showAboutOver(QRect(5, 50, 790, 500));
    ASSERT_TRUE(about);
    const QRect free = window->screen()->availableGeometry();
    ASSERT_GT(about->sizeHint().width(), free.width() * 2 / 3);
    ASSERT_LE(about->sizeHint().width(), free.width());
    EXPECT_GE(about->width(), about->sizeHint().width()) << "the credits line is cut";
    EXPECT_TRUE(free.contains(about->frameGeometry()));
}

TEST_F(WindowState, AnUndockedDebugLogIsReplacedByADockedOne) {
    start();
    window->assetBrowser()->showDebugLog();
    QPointer<DebugLogWindow> first = window->assetBrowser()->debugLog();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), window);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Its 1060 x 800 is larger than the test's screen: cut down to the screen's free area.
    const QRect free = window->screen()->availableGeometry();
    EXPECT_EQ(first->frameGeometry(), free);
    window->assetBrowser()->showDebugLog();
    EXPECT_EQ(window->assetBrowser()->debugLog(), first.data()) << "a docked one is reused";
    first->undock();
    ASSERT_TRUE(first->detached());
    window->assetBrowser()->showDebugLog();
    DebugLogWindow* second = window->assetBrowser()->debugLog();
    EXPECT_NE(second, first.data());
    EXPECT_FALSE(second->detached());
    EXPECT_EQ(second->parentWidget(), window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the undocked one is deleted once closed";
}

}  // namespace
}  // namespace kestrix
