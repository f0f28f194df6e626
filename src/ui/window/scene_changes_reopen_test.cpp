// A scene-changes file saved beside the sample scene with Ctrl+S, on the real renderer, opens its
// scene again from each road a user takes to it: the home window's recent files, File > Open and
// the command line.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QPushButton>

#include "src/scene/scene.h"
#include "src/preferences/scene_props.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/ui/samples/home_screen_thumbnail.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/save_locations.h"

namespace kestrix {
namespace {

class SceneChangesReopen : public testing::WindowOnCore {
protected:
    // The sample in a folder of the test's own, so that its scene-changes file is written there.
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(copyRenderSample("reopen", scene, changes));
    }
    // The sample opened and saved with the File menu's Ctrl+S.
    void openAndSave() {
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
        tickSmall();
        QAction* save = shortcutAction(QKeySequence::Save);
        ASSERT_TRUE(save);
        save->trigger();
        ASSERT_TRUE(QFileInfo::exists(changes));
    }
    void expectSceneOpen(const char* road) {
        nebx::Scene* loaded = app->core() ? app->core()->scene() : nullptr;
        ASSERT_TRUE(loaded) << road;
        EXPECT_GT(loaded->objectTree().count(), 0) << road;
        EXPECT_EQ(QFileInfo(app->sceneProps()->filenameMainTsScene()).canonicalFilePath(),
                  QFileInfo(scene).canonicalFilePath())
            << road;
    }

    QString scene, changes;
};

TEST_F(SceneChangesReopen, ASavedFileOpensItsSceneFromTheHomeWindowAndFileOpen) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    ASSERT_NO_FATAL_FAILURE(openAndSave());
    ASSERT_TRUE(window->homeLink().recentSceneFiles().contains(QFileInfo(changes).absoluteFilePath()));

    // The recent file's tile in the home window.
    app->onFileNew();
    window->panels().homeButton->click();
    TamiroHomeWindow* home = window->homeLink().homeWindow();
    ASSERT_TRUE(home);
    TamiroHomeScreenThumbnail* tile = nullptr;
    for (TamiroHomeScreenThumbnail* t : home->recentTiles())
        if (t->toolTip() == QFileInfo(changes).absoluteFilePath()) tile = t;
    ASSERT_TRUE(tile);
    Q_EMIT tile->doubleClicked();
    tickSmall();
    expectSceneOpen("home window");

    // File > Open with the file chosen.
    app->onFileNew();
    window->saveLocations().openFileDialog = [this](QWidget*, const QString&, const QString&,
                                                    const QString&) { return changes; };
    ASSERT_TRUE(window->openSceneFile());
    tickSmall();
    expectSceneOpen("File > Open");
}

TEST_F(SceneChangesReopen, ASavedFileOpensItsSceneFromTheCommandLine) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    ASSERT_NO_FATAL_FAILURE(openAndSave());
    window = nullptr;
    app.reset();

    app = std::make_unique<TamiroApp>(windowServices());
    app->setProcessArguments({"kestrix", changes});
    ASSERT_EQ(app->parseCommandLine(changes.toUtf8().constData()), kCommandLineContinue);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    tickSmall();
    expectSceneOpen("command line");
}

}  // namespace
}  // namespace kestrix
