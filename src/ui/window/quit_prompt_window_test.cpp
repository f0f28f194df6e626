// Leaving the running application with its real window and core: Quit and closing the window
// ask about unsaved scene changes as opening another scene does, and the answer decides.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <functional>

#include "src/app/app_message_box.h"
#include "src/app/manipulator_values.h"
#include "src/preferences/app_props.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

constexpr int kSave = 0x800, kDiscard = 0x800000;
// What an event loop that was not ended returns here.
constexpr int kStillRunning = 77;

class LeavingWindow : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        testing::answerBoxesWith(kButtonCancel);
        const QString dir = QString::fromStdString(home.path("tmp")) + "/scenes";
        QDir().mkpath(dir);
        // A copy, so that a save writes its scene-changes file beside it and not among the samples.
        scene = dir + "/cube.tsscene";
        QFile::remove(scene);
        ASSERT_TRUE(QFile::copy(samplePath("cube.tsscene"), scene));
    }
    void TearDown() override {
        // A loop ended by the last window closing leaves its quit request behind.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        WindowOnCore::TearDown();
    }

    // The main window shown on the scene, as the user meets it after opening one.
    void startOnTheScene() {
        app = std::make_unique<TamiroApp>(windowServices());
        app->appProps()->setSkipHomeScreen(true);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->isVisible());
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
        ASSERT_FALSE(app->editing().sceneUndoStack().isModified());
        testing::recordedBoxes().clear();
    }
    // The cube 1.5 m along x, one step of the scene history.
    void moveTheCube() {
        ASSERT_TRUE(app->core()->selectObjectsNamed("cube@node"));
        app->editing().refreshTransformPanel(0);
        const ManipulatorValues start = app->editing().manipulator();
        app->editing().beginManipulatorEdit();
        const float to[3] = {1.5f, 0, 0}, rotation[3] = {0, 0, 0};
        app->editing().applyPanelTransform(to, rotation, start.scale.v, start.pivot.v);
        app->editing().commitManipulatorEdit(false);
        ASSERT_TRUE(app->editing().sceneUndoStack().isModified());
    }
    float cubeX() const { return app->editing().manipulator().position.v[0]; }
    QAction* quitAction() const {
        for (QAction* menu : window->menuBar()->actions())
            if (menu->menu())
                for (QAction* entry : menu->menu()->actions())
                    if (entry->text() == QLatin1String("&Quit")) return entry;
        return nullptr;
    }
    // Runs the event loop, leaves through leave, and tells how the loop ended: its exit code,
    // or kStillRunning when the program went on. The timers live no longer than the loop: one
    // left pending after a quit would end a later test's event loop.
    static int loopEndAfter(const std::function<void()>& leave) {
        QObject loop;
        QTimer::singleShot(0, &loop, [&] {
            leave();
            QTimer::singleShot(0, &loop, [] { QCoreApplication::exit(kStillRunning); });
        });
        return QCoreApplication::exec();
    }
    int closePrompts() const {
        int n = 0;
        for (const testing::RecordedBox& box : testing::recordedBoxes())
            if (box.title == QLatin1String("Morvek Kestrix") &&
                box.text.startsWith(QLatin1String("The scene has been modified.")) &&
                box.buttons == (kSave | kDiscard | kButtonCancel))
                ++n;
        return n;
    }

    QString scene;
};

TEST_F(LeavingWindow, QuitAsksAboutUnsavedChangesAndTheAnswerDecides) {
    const struct {
        bool edit;
        int answer;
        int loopEnd;
        const char* name;
    } cases[] = {
        {false, kButtonCancel, 0, "no changes: quits without asking"},
        {true, kButtonCancel, kStillRunning, "Cancel: keeps running"},
        {true, kDiscard, 0, "Discard: quits"},
        {true, kSave, 0, "Save: saves, then quits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOnTheScene();
        QAction* quit = quitAction();
        ASSERT_TRUE(quit && quit->isEnabled());
        EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
        if (c.edit) moveTheCube();
        const QString changes = QFileInfo(scene).absolutePath() + "/cube.kestrix";
        QFile::remove(changes);
        testing::boxAnswer() = c.answer;

        EXPECT_EQ(loopEndAfter([quit] { quit->trigger(); }), c.loopEnd);
        EXPECT_EQ(closePrompts(), c.edit ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(changes), c.answer == kSave && c.edit);
        if (c.loopEnd == kStillRunning) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_NEAR(cubeX(), 1.5f, 1e-3f) << "the scene is as it was";
            EXPECT_TRUE(app->editing().sceneUndoStack().isModified());
        }
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        window = nullptr;
        app.reset();
    }
}

TEST_F(LeavingWindow, ClosingTheWindowAsksTheSameQuestion) {
    const struct {
        int answer;
        bool closes;
    } cases[] = {{kButtonCancel, false}, {kDiscard, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        startOnTheScene();
        moveTheCube();
        testing::boxAnswer() = c.answer;
        EXPECT_EQ(window->close(), c.closes);
        EXPECT_EQ(closePrompts(), 1);
        EXPECT_EQ(window->isVisible(), !c.closes);
        window = nullptr;
        app.reset();
    }
}

}  // namespace
}  // namespace kestrix
