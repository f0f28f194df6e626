// The animation timeline in the main window on a started application: placed in the animation
// bar on the application's root animation, driven by the editor-settings panel, its edits
// forwarded as the window's own signal, and its items made by the application.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/app/app_window_host.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/undo_stack.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

// The timeline's menu as the user choosing its entry of that text.
decltype(TamiroAnimationEditor::execMenu) choosing(const char* entry) {
    return [entry](QMenu* menu, const QPoint&) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                a->trigger();
                return a;
            }
        return nullptr;
    };
}

class AnimationBarOnTheApp : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        start();
        window = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
    }
    void TearDown() override {
        window.reset();
        AppLoopTest::TearDown();
    }
    // The window's timeline shown over a scene of 10 s, at the size the bar gives it.
    TamiroAnimationEditor* openTimeline() {
        app->timelineController().timeline().scene.setRange(0, 10);
        QMetaObject::invokeMethod(&*window, "onToggleAnimEditor", Q_ARG(bool, true));
        TamiroAnimationEditor* editor = window->panels().animationBar->editor();
        if (editor) editor->resize(611, 196);
        return editor;
    }

    std::unique_ptr<TamiroQMainWindow> window;
};

TEST_F(AnimationBarOnTheApp, TheTimelineSitsInTheBarOnTheApplicationsRoot) {
    TamiroAnimationEditor* editor = window->panels().animationBar->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->root(), &app->timelineController().timeline().tracks);
    auto* grid = qobject_cast<QGridLayout*>(window->panels().animationBar->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 5)->widget(), editor);
    EXPECT_EQ(grid->itemAtPosition(1, 5)->widget(), editor);
    QWidget* column = editor->trackButtonsWidget();
    EXPECT_EQ(grid->itemAtPosition(0, 4)->widget(), column);
    // The Play button heads the editor's button column.
    bool play = false;
    for (QToolButton* b : column->findChildren<QToolButton*>())
        play |= b->defaultAction() && b->defaultAction()->text() == "Play";
    EXPECT_TRUE(play);
}

TEST_F(AnimationBarOnTheApp, TheSettingsPanelDrivesTheEditor) {
    TamiroAnimationEditor* editor = window->panels().animationBar->editor();
    ASSERT_NE(editor, nullptr);
    EditorSettingsPanel* settings = window->panels().animationBar->editorSettings();
    EXPECT_EQ(editor->snapFrames(), settings->snapFrames()->value()) << "applied once at start";
    EXPECT_TRUE(editor->autoTransition());
    QMetaObject::invokeMethod(&*window, "onToggleAnimEditor", Q_ARG(bool, true));
    EXPECT_TRUE(editor->isExpanded());
    settings->shotMode()->setChecked(true);
    EXPECT_TRUE(editor->isShotMode());
    settings->timeMode()->setChecked(true);
    EXPECT_FALSE(editor->isShotMode());
    settings->timeDisplay()->setCurrentIndex(2);
    EXPECT_EQ(editor->timeDisplayMode(), 2);
    settings->snapFrames()->setValue(12);
    EXPECT_EQ(editor->snapFrames(), 12);
    settings->autoTransition()->setChecked(false);
    EXPECT_FALSE(editor->autoTransition());
    QMetaObject::invokeMethod(&*window, "onToggleAnimEditor", Q_ARG(bool, false));
    EXPECT_FALSE(editor->isExpanded());
}

// A drag in the timeline from one point to another.
void dragIn(QWidget* editor, QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &release);
}

TEST_F(AnimationBarOnTheApp, EditsAreForwardedAndNewItemsComeFromTheApplication) {
    TamiroAnimationEditor* editor = window->panels().animationBar->editor();
    ASSERT_NE(editor, nullptr);
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    nebx::CameraConfig* cam = app->editing().createCameraConfig("Porch", -1, false);
    ASSERT_NE(cam, nullptr);
    QMetaObject::invokeMethod(&*window, "onToggleAnimEditor", Q_ARG(bool, true));
    editor->resize(611, 196);
    // The add menu of the empty camera track inserts the saved camera.
    QMenu* menu = editor->buildAddMenu(TamiroAnimationEditor::AddButton{0, 0, nullptr, 3});
    QMenu* insert = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Insert Camera") insert = a->menu();
    ASSERT_NE(insert, nullptr);
    ASSERT_FALSE(insert->actions().isEmpty());
    QAction* porch = nullptr;
    for (QAction* a : insert->actions())
        if (a->text() == "Porch") porch = a;
    ASSERT_NE(porch, nullptr);
    porch->trigger();
    delete menu;
    ASSERT_EQ(timeline.cameraTrack.animationCount(), 1);
    auto* item = qobject_cast<nebx::CameraAnimation*>(timeline.cameraTrack.animations()[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->camera, cam);
    EXPECT_EQ(item->parent(), editor);
    // A drag of a trim marker is an edit, forwarded by the window; one of the time cursor is not.
    timeline.scene.setRange(0, 10);
    timeline.tracks.setTime(5);
    QSignalSpy edits(window.get(), &TamiroQMainWindow::animationEdited);
    dragIn(editor, QPointF(editor->cursorX(), 16), QPointF(editor->cursorX() + 100, 16));
    EXPECT_EQ(edits.count(), 0) << "the time cursor moved";
    dragIn(editor, QPointF(editor->trimStartX(), 16), QPointF(editor->trimStartX() + 60, 16));
    ASSERT_GE(edits.count(), 1) << "the trim start moved";
    EXPECT_FALSE(edits[0][0].toBool());
}

// The timeline is written to the scene-changes file but no undo entry holds its edits: each edit
// leaves the scene modified, so that closing it asks to save, while moving the time cursor does
// not. The saved cameras' edits (their keys) leave it modified too, as steps of the history.
TEST_F(AnimationBarOnTheApp, TimelineAndSavedCameraEditsLeaveTheSceneModified) {
    TamiroAnimationEditor* editor = openTimeline();
    ASSERT_NE(editor, nullptr);
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    AppWindowHost& host = app->windowHost();
    nebx::UndoStack& history = app->editing().sceneUndoStack();
    ASSERT_FALSE(host.sceneHasUnsavedChanges());

    dragIn(editor, QPoint(205, 16), QPoint(305, 16));
    EXPECT_GT(timeline.tracks.time(), 0.0) << "the cursor moved";
    EXPECT_FALSE(host.sceneHasUnsavedChanges());

    const QPoint trim = editor->row(TamiroAnimationEditor::kTrimStartRow).rect.center();
    dragIn(editor, trim, trim + QPoint(60, 0));
    EXPECT_GT(timeline.tracks.startOffset(), 0.0) << "the trim moved";
    EXPECT_TRUE(host.sceneHasUnsavedChanges());

    history.markSaved();
    const QPoint trimmed(editor->trimStartX(), 16);
    QMouseEvent reset(QEvent::MouseButtonPress, trimmed, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &reset);
    QMouseEvent resetUp(QEvent::MouseButtonRelease, trimmed, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &resetUp);
    EXPECT_EQ(timeline.tracks.startOffset(), 0.0) << "the trim was reset";
    EXPECT_TRUE(host.sceneHasUnsavedChanges()) << "a trim reset by a right click";

    // An item's menu that only moves the time cursor changes nothing the file keeps.
    history.markSaved();
    editor->grab();  // lays the items out where the mouse finds them
    // Away from the time cursor's line, which a press would take instead of the item.
    const QPoint scene(150, editor->row(TamiroAnimationEditor::kSceneRow).rect.center().y());
    ASSERT_GT(std::abs(editor->cursorX() - scene.x()), 10);
    const double before = timeline.tracks.time();
    editor->execMenu = choosing("Go To End");
    QMouseEvent menu(QEvent::MouseButtonPress, scene, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &menu);
    QMouseEvent menuUp(QEvent::MouseButtonRelease, scene, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &menuUp);
    EXPECT_NE(timeline.tracks.time(), before) << "the cursor went to the scene's end";
    EXPECT_FALSE(host.sceneHasUnsavedChanges()) << "Go To End";

    history.markSaved();
    nebx::CameraConfig* camera = host.createCameraConfig("Walk", -1, false);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(host.sceneHasUnsavedChanges()) << "a new saved camera";
    history.markSaved();
    host.onCamRename(camera, "Stroll");
    EXPECT_TRUE(host.sceneHasUnsavedChanges()) << "a renamed one";
    history.markSaved();
    host.onCamDelete(camera);
    EXPECT_TRUE(host.sceneHasUnsavedChanges()) << "a deleted one, with its keys";
}

// The duration dialog of a pause, opened from its menu on the timeline, with a value typed or
// stepped with the arrow key ('+'): the scene is modified once it closes with a new value, and
// neither Cancel nor the value it had changes it; the timeline's edits are no steps of the
// history.
TEST_F(AnimationBarOnTheApp, TheDurationDialogModifiesTheSceneOnlyWithANewValue) {
    TamiroAnimationEditor* editor = openTimeline();
    ASSERT_NE(editor, nullptr);
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    AppWindowHost& host = app->windowHost();
    nebx::UndoStack& history = app->editing().sceneUndoStack();
    nebx::NullAnimation* pause = host.createNullAnimation();
    pause->setRange(0, 10);
    timeline.cameraTrack.insertAnimation(pause);
    editor->execMenu = choosing("Set Duration");
    const struct {
        const char* what;
        const char* typed;
        bool ok;
        double duration;
        bool modified;
    } rows[] = {{"OK after 120 frames", "120", true, 5.0, true},
                {"Cancel after 120 frames", "120", false, 10.0, false},
                {"OK after the frames it had", "240", true, 10.0, false},
                {"Cancel after two frames up", "++", false, 10.0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pause->setRange(0, 10);
        history.clear();
        ASSERT_FALSE(host.sceneHasUnsavedChanges());
        editor->grab();  // lays the items out where the mouse finds them
        const QPoint at(300, editor->row(TamiroAnimationEditor::kCameraRow).rect.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &release);
        QPointer<TamiroToolDialog> dialog = editor->durationDialog();
        ASSERT_TRUE(dialog) << "the pause's Set Duration";
        auto* frames = dialog->findChild<QSpinBox*>();
        ASSERT_TRUE(frames);
        EXPECT_EQ(frames->value(), 240);
        frames->selectAll();
        for (const char* c = row.typed; *c; ++c)
            QTest::keyClick(frames, *c == '+' ? Qt::Key_Up : Qt::Key(*c));
        EXPECT_FALSE(host.sceneHasUnsavedChanges()) << "while typing";
        dialog->findChild<QPushButton*>(row.ok ? "primaryButton" : "secondaryButton")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
        EXPECT_NEAR(pause->duration(), row.duration, 1e-9);
        EXPECT_EQ(host.sceneHasUnsavedChanges(), row.modified);
        EXPECT_EQ(history.count(), 0);
    }
}

// The playback settings' FPS field is the timeline's frame rate: it starts at it, a change sets
// it (the items keep their times, their frame numbers follow, the snap step in seconds too) and
// is no undo step, and the window shows a rate the timeline got elsewhere without echoing it.
TEST_F(AnimationBarOnTheApp, ThePlaybackFpsFieldIsTheTimelinesFrameRate) {
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    QDoubleSpinBox* fps = window->panels().animationBar->playbackSettings()->framesPerSecond();
    TamiroAnimationEditor* editor = window->panels().animationBar->editor();
    ASSERT_TRUE(fps && editor);
    EXPECT_DOUBLE_EQ(fps->value(), timeline.tracks.fps());
    timeline.scene.setRange(0.0, 2.0);
    timeline.tracks.setTime(1.0, true);
    window->panels().animationBar->editorSettings()->snapFrames()->setValue(12);
    const int sceneSteps = app->editing().undoStack(false).count(),
              cameraSteps = app->editing().undoStack(true).count();

    struct Case {
        double rate;
        int frame, frameCount;
    } cases[] = {{30.0, 30, 60}, {12.5, 12, 25}, {24.0, 24, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        fps->setValue(c.rate);
        EXPECT_DOUBLE_EQ(timeline.tracks.fps(), c.rate);
        EXPECT_DOUBLE_EQ(timeline.scene.fps(), c.rate) << "the tracks' items follow";
        EXPECT_DOUBLE_EQ(timeline.tracks.time(), 1.0) << "times stay";
        EXPECT_EQ(timeline.tracks.frame(), c.frame);
        EXPECT_EQ(timeline.scene.frameCount(), c.frameCount);
        EXPECT_DOUBLE_EQ(editor->snapStep(), 12.0 / c.rate);
    }
    EXPECT_EQ(app->editing().undoStack(false).count(), sceneSteps);
    EXPECT_EQ(app->editing().undoStack(true).count(), cameraSteps);

    // A rate set elsewhere (a load) shows in the field and is not sent back.
    timeline.tracks.setFps(25.0, false);
    QSignalSpy changes(fps, qOverload<double>(&QDoubleSpinBox::valueChanged));
    window->panels().animationBar->showPlaybackState();
    EXPECT_DOUBLE_EQ(fps->value(), 25.0);
    EXPECT_EQ(changes.count(), 0);
    timeline.tracks.setSpeed(2.5);
    timeline.tracks.setLooping(true);
    window->panels().animationBar->showPlaybackState();
    EXPECT_DOUBLE_EQ(static_cast<QDoubleSpinBox*>(window->panels().animationBar->playbackSpeed())->value(),
                     2.5);
    EXPECT_TRUE(window->panels().animationBar->loopAction()->isChecked());
    timeline.tracks.setLooping(false);
    window->panels().animationBar->showPlaybackState();
    EXPECT_FALSE(window->panels().animationBar->loopAction()->isChecked());
}

// Under a user's locale with a decimal comma (Qt takes it for the default) the bar's number
// boxes show a decimal point as the window's others do, and read a point or a comma typed.
class AnimationBarUnderACommaLocale : public AnimationBarOnTheApp {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        AnimationBarOnTheApp::SetUp();
    }
    void TearDown() override {
        AnimationBarOnTheApp::TearDown();
        QLocale::setDefault(previous);
    }
    const QLocale previous;
};

TEST_F(AnimationBarUnderACommaLocale, TheNumberBoxesReadAPointOrACommaTyped) {
    PlaybackSettingsPanel* settings = window->panels().animationBar->playbackSettings();
    auto* speed = qobject_cast<QDoubleSpinBox*>(window->panels().animationBar->playbackSpeed());
    QDoubleSpinBox* fps = settings->framesPerSecond();
    QDoubleSpinBox* aspect = settings->aspectBox();
    ASSERT_TRUE(speed && fps && aspect);
    EXPECT_EQ(speed->text().toStdString(), "1.000 x");

    struct Case {
        QDoubleSpinBox* box;
        const char* typed;
        double value;
    } cases[] = {{speed, "0.5", 0.5}, {speed, "2,5", 2.5},  {fps, "29.97", 29.97},
                 {fps, "12,5", 12.5}, {aspect, "1.5", 1.5}, {aspect, "2,25", 2.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.box->setEnabled(true);
        auto* edit = c.box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_NEAR(c.box->value(), c.value, 1e-9);
    }
    EXPECT_NEAR(app->timelineController().timeline().tracks.fps(), 12.5, 1e-9);
}

// The boxes take a typed number on Enter or when the focus leaves them, not at each key: a click
// on Play, whose button takes no focus, moves it to the window, so what is typed plays. The arrow
// keys take effect at once.
TEST_F(AnimationBarOnTheApp, TypedSpeedAndFrameRatePlayOnAClickOnPlay) {
    openTimeline();
    window->show();
    nebx::AnimationGroupParallel& tracks = app->timelineController().timeline().tracks;
    auto* speed = qobject_cast<QDoubleSpinBox*>(window->panels().animationBar->playbackSpeed());
    QDoubleSpinBox* fps = window->panels().animationBar->playbackSettings()->framesPerSecond();
    ASSERT_TRUE(speed && fps);
    QToolButton* play = nullptr;
    for (QToolButton* b : window->panels().animationBar->findChildren<QToolButton*>())
        if (b->defaultAction() == window->panels().animationBar->playAction()) play = b;
    ASSERT_NE(play, nullptr);

    speed->setFocus();
    QTest::keyClick(speed, Qt::Key_Up);
    EXPECT_NEAR(tracks.speed(), 1.001, 1e-9);
    struct Case {
        QDoubleSpinBox* box;
        const char* typed;
    } cases[] = {{speed, "2.5"}, {fps, "12.5"}};
    for (const Case& c : cases) {
        c.box->setFocus();
        auto* edit = c.box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    }
    EXPECT_NEAR(tracks.fps(), 24.0, 1e-9) << "not at each key";
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(window->panels().animationBar->playAction()->isChecked());
    EXPECT_NEAR(tracks.speed(), 2.5, 1e-9);
    EXPECT_NEAR(tracks.fps(), 12.5, 1e-9);
}

// The editor settings go into the scene-changes file with the rest of the scene and come back
// onto the panel's controls, and through them onto the timeline editor, when the file is opened.
class AnimationBarSettingsInTheFile : public testing::WindowOnCore {};

TEST_F(AnimationBarSettingsInTheFile, TheEditorSettingsRoundTripThroughTheSceneChangesFile) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    const QString folder = QString::fromStdString(::testing::TempDir()) + "anim_ed_settings";
    QDir().mkpath(folder);
    // The scene stays in the samples; its scene-changes file goes to the test's folder.
    const QString scene = samplePath("cube_animated.tsscene");
    const QString changes = folder + "/x.kestrix";
    struct Case {
        bool shot;
        int display;
        int snap;
        bool autoTransition;
    } const cases[] = {{false, 1, 2, true}, {true, 2, 12, false}, {false, 0, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "display " << c.display << ", snap " << c.snap);
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
        AnimationBar* bar = window->panels().animationBar;
        EditorSettingsPanel* settings = bar->editorSettings();
        TamiroAnimationEditor* editor = bar->editor();
        ASSERT_TRUE(settings && editor);
        (c.shot ? settings->shotMode() : settings->timeMode())->setChecked(true);
        settings->timeDisplay()->setCurrentIndex(c.display);
        settings->snapFrames()->setValue(c.snap);
        settings->autoTransition()->setChecked(c.autoTransition);
        QFile::remove(changes);
        ASSERT_TRUE(app->onFileSaveConfigAs(changes));

        QFile file(changes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject more =
            QJsonDocument::fromJson(file.readAll()).object()["additional_options"].toObject();
        EXPECT_EQ(more["anim_ed_shot_mode"].toBool(!c.shot), c.shot);
        EXPECT_EQ(more["anim_ed_time_display"].toInt(-1), c.display);
        EXPECT_EQ(more["anim_ed_snap_frames"].toInt(-1), c.snap);
        EXPECT_EQ(more["anim_ed_auto_transition"].toBool(!c.autoTransition), c.autoTransition);

        // Other settings on the controls, then the file opened again.
        (c.shot ? settings->timeMode() : settings->shotMode())->setChecked(true);
        settings->timeDisplay()->setCurrentIndex((c.display + 1) % 3);
        settings->snapFrames()->setValue(c.snap + 5);
        settings->autoTransition()->setChecked(!c.autoTransition);
        ASSERT_TRUE(app->onFileOpenConfig(changes, true));
        app->onIdleTick();  // the frame loop's first pass after the load leaves them
        settings = window->panels().animationBar->editorSettings();
        editor = window->panels().animationBar->editor();
        EXPECT_EQ(settings->shotMode()->isChecked(), c.shot);
        EXPECT_EQ(settings->timeDisplay()->currentIndex(), c.display);
        EXPECT_EQ(settings->snapFrames()->value(), c.snap);
        EXPECT_EQ(settings->autoTransition()->isChecked(), c.autoTransition);
        EXPECT_EQ(editor->isShotMode(), c.shot);
        EXPECT_EQ(editor->timeDisplayMode(), c.display);
        EXPECT_EQ(editor->snapFrames(), c.snap);
        EXPECT_EQ(editor->autoTransition(), c.autoTransition);
    }
}

// A right click on the speed, frame-rate and aspect boxes restores the values the scene opened
// with: its own rate, then what its scene-changes file holds; not the bar's first values.
TEST_F(AnimationBarSettingsInTheFile, ARightClickRestoresWhatTheSceneOpenedWith) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    const QString folder = QString::fromStdString(::testing::TempDir()) + "anim_bar_reset";
    QDir().mkpath(folder);
    const QString changes = folder + "/alembic.kestrix";
    ASSERT_TRUE(app->sceneFiles().openSceneFile(samplePath("alembic_sample.tsscene")));
    QMetaObject::invokeMethod(&*window, "onToggleAnimEditor", Q_ARG(bool, true));
    AnimationBar* bar = window->panels().animationBar;
    PlaybackSettingsPanel* settings = bar->playbackSettings();
    auto* speed = qobject_cast<QDoubleSpinBox*>(bar->playbackSpeed());
    QDoubleSpinBox* fps = settings->framesPerSecond();
    QDoubleSpinBox* aspect = settings->aspectBox();
    ASSERT_TRUE(speed && fps && aspect);
    nebx::AnimationGroupParallel& tracks = app->timelineController().timeline().tracks;
    // On the step buttons and on the text field alike.
    const auto rightClick = [](QDoubleSpinBox* box, bool onText) {
        QWidget* target = onText ? static_cast<QWidget*>(box->findChild<QLineEdit*>()) : box;
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::RightButton);
    };
    const auto unlock = [settings] {
        if (settings->lockAction()->isChecked()) settings->lockAction()->trigger();
    };

    fps->setValue(12.0);
    speed->setValue(4.0);
    rightClick(fps, false);
    rightClick(speed, true);
    EXPECT_DOUBLE_EQ(fps->value(), 30.0) << "the scene's own rate";
    EXPECT_DOUBLE_EQ(tracks.fps(), 30.0);
    EXPECT_DOUBLE_EQ(speed->value(), 1.0);

    // A rate, speed and forced size of the scene-changes file.
    fps->setValue(25.0);
    speed->setValue(2.5);
    settings->forceResolution()->setChecked(true);
    unlock();
    settings->widthBox()->setValue(1000);
    settings->heightBox()->setValue(500);
    ASSERT_DOUBLE_EQ(aspect->value(), 2.0);
    QFile::remove(changes);
    ASSERT_TRUE(app->onFileSaveConfigAs(changes));
    fps->setValue(30.0);
    speed->setValue(1.0);
    settings->widthBox()->setValue(1280);
    settings->heightBox()->setValue(720);
    ASSERT_TRUE(app->onFileOpenConfig(changes, true));
    app->onIdleTick();
    ASSERT_DOUBLE_EQ(fps->value(), 25.0);
    ASSERT_DOUBLE_EQ(aspect->value(), 2.0);

    fps->setValue(12.0);
    speed->setValue(4.0);
    unlock();
    aspect->setValue(3.0);
    EXPECT_EQ(settings->widthBox()->value(), 1500);
    rightClick(fps, true);
    rightClick(speed, false);
    rightClick(aspect, true);
    EXPECT_DOUBLE_EQ(fps->value(), 25.0);
    EXPECT_DOUBLE_EQ(tracks.fps(), 25.0);
    EXPECT_DOUBLE_EQ(speed->value(), 2.5);
    EXPECT_DOUBLE_EQ(tracks.speed(), 2.5);
    EXPECT_DOUBLE_EQ(aspect->value(), 2.0);
    EXPECT_EQ(settings->widthBox()->value(), 1000) << "the width follows the aspect";
}

// A scene-changes file naming no scene, opened as a new scene: the empty scene loads first,
// then the file's rate and speed apply; a right click restores the file's values.
TEST_F(AnimationBarSettingsInTheFile, ARightClickRestoresWhatAFileWithoutASceneOpenedWith) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    const QString folder = QString::fromStdString(::testing::TempDir()) + "anim_bar_reset_bare";
    QDir().mkpath(folder);
    const QString saved = folder + "/saved.kestrix", bare = folder + "/bare.kestrix";
    ASSERT_TRUE(app->sceneFiles().openSceneFile(samplePath("alembic_sample.tsscene")));
    AnimationBar* bar = window->panels().animationBar;
    auto* speed = qobject_cast<QDoubleSpinBox*>(bar->playbackSpeed());
    QDoubleSpinBox* fps = bar->playbackSettings()->framesPerSecond();
    ASSERT_TRUE(speed && fps);
    fps->setValue(25.0);
    speed->setValue(2.5);
    QFile::remove(saved);
    ASSERT_TRUE(app->onFileSaveConfigAs(saved));
    QFile in(saved);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    ASSERT_TRUE(root.contains("root_filename"));
    root.remove("root_filename");
    QFile out(bare);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QJsonDocument(root).toJson());
    out.close();
    fps->setValue(30.0);
    speed->setValue(1.0);

    // "Load as new scene?" answered Yes.
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(
        [](QWidget*, const QString&, const QString&, int, AppMessageKind) { return int(kButtonYes); });
    const bool opened = app->onFileOpenConfig(bare, true);
    setAppMessageBoxHandler(previous);
    ASSERT_TRUE(opened);
    app->onIdleTick();
    ASSERT_EQ(app->sceneProps()->filenameScene(), bare) << "opened as a new scene";
    ASSERT_DOUBLE_EQ(fps->value(), 25.0);
    ASSERT_DOUBLE_EQ(speed->value(), 2.5);
    fps->setValue(12.0);
    speed->setValue(4.0);
    QTest::mouseClick(fps, Qt::RightButton);
    QTest::mouseClick(speed, Qt::RightButton);
    EXPECT_DOUBLE_EQ(fps->value(), 25.0);
    EXPECT_DOUBLE_EQ(speed->value(), 2.5);
}

}  // namespace
}  // namespace kestrix
