// The render setup on the real application: the real renderer on the software GPU, the real
// main window, a sample scene. The dialog is opened through the window's command, two renders
// are queued and Start is pressed; the idle tick runs until the batch ends, and the images on
// disk are read back with OpenImageIO's tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

// The renderer's headers before Qt's, whose keyword macros they would meet.
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTimer>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/animation/sun_keys.h"
#include "src/renderer/tamiro_hub.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/dialogs/testdata/modal_answers.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

class RenderSetupRender : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
    }
    // Idle ticks until the task queue is empty and no job runs.
    bool runBatch(int seconds) {
        return tickUntil(seconds, [this] { return renderJobsDone(); });
    }
    // The video's frames as ffprobe counts them; none where ffprobe does not start.
    static std::optional<std::string> framesOfVideo(const QString& video) {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), video});
        if (!probe.waitForStarted()) return std::nullopt;
        EXPECT_TRUE(probe.waitForFinished(60000)) << "ffprobe of " << video.toStdString();
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toStdString();
    }
    // A quick sequence of the frames first to last: a small image, four samples, no denoiser.
    static void setQuickSequence(TamiroRenderStartDialog* dialog, int first, int last) {
        dialog->sequenceRadio->click();
        dialog->setRenderSize(160, 128);
        dialog->samples->setValue(4);
        dialog->denoiser->setChecked(false);
        dialog->firstFrame->setValue(first);
        dialog->lastFrame->setValue(last);
    }
};

// The dialog opened on a still first, then on the 24-frame sample: its frames are the
// scene's, and a render smaller than the viewport needs no memory rather than less than none.
TEST_F(RenderSetupRender, TheFramesAreTheScenesAndTheMemoryNeededIsNeverNegative) {
    QAction* command = window->commands().action(36);
    ASSERT_TRUE(command);
    struct Case {
        const char* sample;
        int last;
    } cases[] = {{"render_sample.tsscene", 0}, {"cube_animated.tsscene", 24}};
    for (const Case& c : cases) {
        ASSERT_TRUE(openSample(c.sample));
        for (int i = 0; i < 4; ++i) app->onIdleTick();
        command->trigger();
        TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
        ASSERT_TRUE(dialog && dialog->isVisible());
        if (c.last > 0) {
            EXPECT_EQ(dialog->firstFrame->value(), 0) << c.sample;
            EXPECT_EQ(dialog->lastFrame->value(), c.last) << c.sample;
        }
        dialog->denoiser->setChecked(false);
        dialog->lightCache->setChecked(false);
        dialog->setRenderSize(16, 16);
        dialog->requestMemory();
        for (QLabel* figure :
             {dialog->pixelMemory, dialog->denoiserMemory, dialog->lightCacheMemory, dialog->totalMemory})
            EXPECT_FALSE(figure->text().startsWith('-')) << c.sample << ": " << figure->text().toStdString();
        dialog->cancelButton->click();
    }
}

TEST_F(RenderSetupRender, AStillAndASequenceQueuedInTheDialogEndAsImagesOnDisk) {
    if (oiiotoolMissing()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;

    // The user's command: the scene's frames 0 to 24 at its 24 fps, as the loaded file gives them.
    QAction* command = window->commands().action(36);
    ASSERT_TRUE(command && command->isEnabled());
    command->trigger();
    TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(dialog->firstFrame->minimum(), 0);
    EXPECT_EQ(dialog->lastFrame->maximum(), 24);
    EXPECT_DOUBLE_EQ(dialog->fps->value(), 24.0);
    EXPECT_TRUE(dialog->sequenceRadio->isEnabled());
    EXPECT_TRUE(dialog->sequenceRadio->isChecked());
    EXPECT_TRUE(app->pauseFlags() & 8) << "the viewport waits while the dialog is open";

    // The memory labels show what the running core estimates, against its budget.
    dialog->setRenderSize(320, 256);
    dialog->requestMemory();
    const std::array<int64_t, 3> need = window->panels().renderSetup->renderSetupMemory(
        320, 256, dialog->denoiser->isChecked(), dialog->lightCache->isChecked(), 0, 0);
    EXPECT_GT(need[0], 0);
    EXPECT_GT(dialog->vramBudget, 0) << "the software adapter's budget";
    EXPECT_EQ(dialog->pixelMemory->text(),
              memoryFigureText(std::max<int64_t>(need[0] - dialog->basePixelBuffers, 0)));
    EXPECT_TRUE(dialog->totalMemory->text().endsWith(
        QStringLiteral(" / %1 MB").arg((dialog->vramBudget - dialog->vramUsage) / 1000000)));

    // A PNG still of the current view.
    dialog->stillRadio->click();
    dialog->setRenderSize(160, 128);
    dialog->samples->setValue(4);
    dialog->denoiser->setChecked(false);
    dialog->fileName->setText(out + "/still.png");
    ASSERT_TRUE(dialog->addToQueue(true));
    // A PNG sequence of frames 0 to 2, added with the queue's add button.
    dialog->sequenceRadio->click();
    dialog->setRenderSize(160, 128);
    dialog->firstFrame->setValue(0);
    dialog->lastFrame->setValue(2);
    dialog->fileName->setText(out + "/seq.png");
    dialog->outputAccepted = false;
    dialog->addButton->click();
    ASSERT_EQ(dialog->queue.size(), 2);

    dialog->startButton->click();
    EXPECT_FALSE(dialog->isVisible());
    std::vector<int> types;
    std::vector<int32_t> ids;
    for (const TaskPointer& t : app->tasks().records()) {
        types.push_back(t->type);
        ids.push_back(t->taskId);
    }
    std::vector<int> expected = {12, 8, 9};
    expected.insert(expected.end(), 8, 10);
    expected.insert(expected.end(), {1, 4, 9});
    expected.insert(expected.end(), 8, 10);
    expected.insert(expected.end(), {1, 4, 13});
    EXPECT_EQ(types, expected);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) && ids.front() >= 0) << "ids in batch order";
    ASSERT_TRUE(runBatch(240)) << "the batch did not end";
    EXPECT_EQ(app->tasks().lastProcessedId(), ids.back());
    EXPECT_EQ(answers.unexpected(), 0);

    for (const QString& file : {QString("still.png"), QString("seq.00000.png"), QString("seq.00001.png"),
                                QString("seq.00002.png")}) {
        // "oiiotool --info": its first line names the size as "W x H".
        const QString info = oiiotoolOutput({QStringLiteral("--info"), out + "/" + file});
        EXPECT_TRUE(info.contains(QRegularExpression("160 x +128")))
            << file.toStdString() << ": " << info.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(out + "/seq.00003.png"));
    // The red cube before the pale sky, and the cube turned by frame 2.
    const QImage still(out + "/still.png"), frame0(out + "/seq.00000.png"), frame2(out + "/seq.00002.png");
    ASSERT_FALSE(still.isNull() || frame0.isNull() || frame2.isNull());
    const QColor centre = still.pixelColor(80, 90), sky = still.pixelColor(5, 5);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 140);
    EXPECT_GT(sky.blue(), 200);
    EXPECT_GT(sky.green(), 200);
    int differing = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 160; ++x) differing += frame0.pixel(x, y) != frame2.pixel(x, y);
    EXPECT_GT(differing, 200) << "the animation moved between the frames";
    // KESTRIX_KEEP_RENDERS names a folder that keeps the images for a look.
    const QString keep = qEnvironmentVariable("KESTRIX_KEEP_RENDERS");
    if (!keep.isEmpty())
        for (const QString& file : QDir(out).entryList(QDir::Files))
            QFile::copy(out + "/" + file, keep + "/" + file);
    EXPECT_EQ(app->appProps()->snapshotSamplesDefault(), 4);
    EXPECT_EQ(app->appProps()->snapshotResDefault(), QSize(160, 128));
    EXPECT_FALSE(app->sceneStatesController().batchActive());
    EXPECT_EQ(app->pauseFlags(), 0u) << "the viewport runs again";

    // Closing the scene empties the queue, disabled entries too.
    dialog->fileName->setText(out + "/later.png");
    dialog->outputAccepted = false;
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->queue[0]->enabled = false;
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene"));
    EXPECT_TRUE(dialog->queue.isEmpty());
    EXPECT_EQ(dialog->queueItemCount, 0u);
}

// A sequence moves the timeline frame by frame; a still queued after it in the same batch renders
// at the time the timeline stood at when the batch was queued, not at the sequence's last frame.
TEST_F(RenderSetupRender, AStillQueuedAfterASequenceRendersAtTheTimelinesTimeNotTheSequencesLastFrame) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/cube_animated.tsscene"));
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    timeline.tracks.setFrame(1, true);
    for (int i = 0; i < 8; ++i) app->onIdleTick();
    const double queuedAt = timeline.tracks.time();
    ASSERT_GT(queuedAt, 0.0);
    const QString out = rendersFolder();
    testing::ModalAnswers answers;

    TamiroRenderStartDialog* dialog = openRenderSetup();
    ASSERT_TRUE(dialog);
    setQuickSequence(dialog, 0, 3);
    dialog->fileName->setText(out + "/seq.png");
    dialog->outputAccepted = false;
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->stillRadio->click();
    dialog->setRenderSize(160, 128);
    dialog->fileName->setText(out + "/still.png");
    dialog->outputAccepted = false;
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 2);
    dialog->startButton->click();
    ASSERT_TRUE(runBatch(240)) << "the batch did not end";
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), queuedAt) << "the timeline is back where the user left it";

    const QImage still(out + "/still.png"), frame1(out + "/seq.00001.png"), frame3(out + "/seq.00003.png");
    ASSERT_FALSE(still.isNull() || frame1.isNull() || frame3.isNull());
    ASSERT_EQ(still.size(), frame3.size());
    // Pixels that differ clearly (beyond the noise of four samples) from each frame.
    auto differing = [&still](const QImage& frame) {
        int n = 0;
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x) {
                const QColor a = still.pixelColor(x, y), b = frame.pixelColor(x, y);
                const int d = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue());
                n += d > 90;
            }
        return n;
    };
    const int fromFrame1 = differing(frame1), fromFrame3 = differing(frame3);
    EXPECT_GT(fromFrame3, 200) << "the still is not the sequence's last frame";
    EXPECT_LT(fromFrame1 * 4, fromFrame3) << "the still shows the frame the timeline stood at";
    const QString keep = qEnvironmentVariable("KESTRIX_KEEP_RENDERS");
    if (!keep.isEmpty())
        for (const QString& file : QDir(out).entryList(QDir::Files))
            QFile::copy(out + "/" + file, keep + "/" + file);
}

// The menu's render setup offers the timeline's play range: the scene's own frames, the sun's
// animation and a camera sequence on the timeline each make a sequence possible, trims cut the
// range, and a timeline with nothing on it gives a still with "Sequence" disabled.
TEST_F(RenderSetupRender, TheRenderSetupOffersTheTimelinesPlayRange) {
    struct Case {
        const char* scene;
        const char* extra;  // what the user adds to the timeline
        int first, last;    // -1: computed from the timeline's rate below
        double fps;         // 0: the timeline's rate
    };
    const Case cases[] = {
        {"cube.tsscene", "", 0, 0, 0.0},
        {"cube_animated.tsscene", "", 0, 24, 24.0},
        {"alembic_sample.tsscene", "", 0, 9, 30.0},
        {"cube_animated.tsscene", "trims", 12, 18, 24.0},
        {"lights_sample.tsscene", "sun", 0, -1, 0.0},
        {"cube.tsscene", "camera", 0, -1, 0.0},
        {"cube.tsscene", "", 0, 0, 0.0},
    };
    testing::ModalAnswers answers;
    TamiroRenderStartDialog* dialog = nullptr;
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.extra);
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/" + c.scene));
        nebx::AppTimeline& timeline = app->timelineController().timeline();
        const std::string extra = c.extra;
        double seconds = 0.0;  // the length the addition gives the timeline
        if (extra == "trims") {
            timeline.tracks.setStartOffset(0.5);
            timeline.tracks.setEndOffset(0.25);
        } else if (extra == "sun") {
            nebx::Scene* scene = app->core()->tamiroCore()->scene();
            ASSERT_TRUE(scene);
            int32_t sun = -1;
            for (int32_t i = 0; i < scene->objectTree().count() && sun < 0; ++i)
                if (nebx::sceneSunLight(scene, i, nullptr, nullptr)) sun = i;
            ASSERT_GE(sun, 0);
            app->onSunGeoAnimationToggled(sun, true);
            seconds = timeline.sun.duration();
            EXPECT_GT(seconds, 0.0) << "a scene without animation gives the sun its default length";
        } else if (extra == "camera") {
            nebx::CameraConfig* walk = app->editing().createCameraConfig(QStringLiteral("Walk"), -1, false);
            ASSERT_TRUE(walk);
            walk->keyframes.resize(1);
            walk->keyframes.push_back(walk->keyframes.front());
            walk->keyframes.back().time = 2500.0f;
            nebx::CameraAnimation* animation = app->timelineController().createCameraAnimation(walk);
            ASSERT_TRUE(animation);
            timeline.cameraTrack.insertAnimation(animation);
            seconds = 2.5;
        }
        const double fps = c.fps > 0.0 ? c.fps : timeline.tracks.fps();
        const int last = c.last >= 0 ? c.last : int(seconds * fps + 0.001);

        dialog = openRenderSetup();
        ASSERT_TRUE(dialog);
        EXPECT_DOUBLE_EQ(dialog->fps->value(), fps);
        EXPECT_EQ(dialog->sequenceRadio->isEnabled(), c.first < last);
        if (c.first < last) {
            EXPECT_EQ(dialog->firstFrame->minimum(), c.first);
            EXPECT_EQ(dialog->lastFrame->maximum(), last);
        } else {
            EXPECT_TRUE(dialog->stillRadio->isChecked()) << "no range: a still";
        }
        if (first) {
            EXPECT_FALSE(dialog->sequenceRadio->isChecked()) << "the first opening follows the range";
        }
        first = false;
        dialog->cancelButton->click();
        EXPECT_FALSE(dialog->isVisible());
        if (extra == "trims") {
            timeline.tracks.setStartOffset(0.0);
            timeline.tracks.setEndOffset(0.0);
        }
    }
    EXPECT_EQ(answers.unexpected(), 0);
}

// The animation bar's FPS field shows each loaded scene's rate, and a rate typed there is the
// one the render setup then offers.
TEST_F(RenderSetupRender, ThePlaybackFpsFieldShowsTheLoadedScenesRateAndDrivesTheRenderSetup) {
    QDoubleSpinBox* field = window->panels().animationBar->playbackSettings()->framesPerSecond();
    ASSERT_TRUE(field);
    testing::ModalAnswers answers;
    struct Case {
        const char* scene;
        double fps;
    } cases[] = {{"cube_animated.tsscene", 24.0},
                 {"alembic_sample.tsscene", 30.0},
                 // No output settings: the scene's own rate, not the one the scene before left.
                 {"cube.tsscene", 24.0},
                 {"cube_animated.tsscene", 24.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/" + c.scene));
        EXPECT_DOUBLE_EQ(field->value(), c.fps);
        EXPECT_DOUBLE_EQ(app->timelineController().timeline().tracks.fps(), c.fps);
    }
    // The animated cube runs one second: at 48 fps the render setup offers frames 0 to 48.
    field->setValue(48.0);
    EXPECT_DOUBLE_EQ(app->timelineController().timeline().tracks.fps(), 48.0);
    TamiroRenderStartDialog* dialog = openRenderSetup();
    ASSERT_TRUE(dialog);
    EXPECT_DOUBLE_EQ(dialog->fps->value(), 48.0);
    EXPECT_EQ(dialog->lastFrame->maximum(), 48);
    dialog->cancelButton->click();
    EXPECT_EQ(answers.unexpected(), 0);
}

// A sequence from frame 3 to 8 at the dialog's interval of 2: frames 3, 5 and 7, and a video of
// those three; the step past the range's end (frame 9) is never rendered.
TEST_F(RenderSetupRender, AnIntervalThatDoesNotLandOnTheLastFrameRendersNoFrameAfterIt) {
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    TamiroRenderStartDialog* dialog = openRenderSetup();
    ASSERT_TRUE(dialog);
    setQuickSequence(dialog, 3, 8);
    dialog->interval->setValue(2);
    dialog->outputType->setCurrentIndex(dialog->outputType->findData(kOutputImage | kOutputMp4));
    dialog->fileName->setText(out + "/step.png");
    dialog->outputAccepted = false;
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue[0]->task->frameCount, 3);
    dialog->startButton->click();
    ASSERT_TRUE(runBatch(240)) << "the batch did not end";
    EXPECT_EQ(answers.unexpected(), 0);
    const QStringList frames = QDir(out).entryList({QStringLiteral("step.*.png")}, QDir::Files, QDir::Name);
    EXPECT_EQ(frames.join(' ').toStdString(), "step.00003.png step.00005.png step.00007.png");
    const std::optional<std::string> videoFrames = framesOfVideo(out + "/step.mp4");
    if (!videoFrames) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(*videoFrames, "3") << "video frames";
}

// A custom list of one frame renders that frame as a sequence of one: its numbered image, and
// a video of that one frame, not a still of the frame the timeline stands at.
TEST_F(RenderSetupRender, AFrameListOfOneFrameRendersThatFrame) {
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    TamiroRenderStartDialog* dialog = openRenderSetup();
    ASSERT_TRUE(dialog);
    setQuickSequence(dialog, 0, 24);
    dialog->customFrames->setChecked(true);
    dialog->customList->setText("20");
    dialog->outputType->setCurrentIndex(dialog->outputType->findData(kOutputImage | kOutputMp4));
    dialog->fileName->setText(out + "/one.png");
    dialog->outputAccepted = false;
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->customList->setText("0-20");
    dialog->outputType->setCurrentIndex(dialog->outputType->findData(kOutputImage));
    dialog->fileName->setText(out + "/all.png");
    dialog->outputAccepted = false;
    ASSERT_TRUE(dialog->addToQueue(true));
    dialog->startButton->click();
    ASSERT_TRUE(runBatch(240)) << "the batch did not end";
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("one*")}, QDir::Files, QDir::Name).join(' ').toStdString(),
              "one.00020.png one.mp4");
    const QImage frame(out + "/one.00020.png"), same(out + "/all.00020.png"), first(out + "/all.00000.png");
    ASSERT_FALSE(frame.isNull() || same.isNull() || first.isNull());
    int fromSame = 0, fromFirst = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            fromSame += frame.pixel(x, y) != same.pixel(x, y);
            fromFirst += frame.pixel(x, y) != first.pixel(x, y);
        }
    EXPECT_GT(fromFirst, 200) << "the animation moved by frame 20";
    EXPECT_LT(fromSame * 10, fromFirst) << "the image is frame 20";
    const std::optional<std::string> videoFrames = framesOfVideo(out + "/one.mp4");
    if (!videoFrames) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(*videoFrames, "1") << "video frames";
}

// The dialog's groups are the camera panel's: "Group" queues the cameras the panel put in it.
class RenderSetupOnTheWindow : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
        ASSERT_TRUE(window->panels().cameraOptionsPanel->groupsList());
    }
};

TEST_F(RenderSetupOnTheWindow, GroupModeQueuesTheCamerasOfTheCameraPanelsGroup) {
    for (const char* name : {"Hall", "Roof", "Yard"})
        ASSERT_TRUE(app->editing().createCameraConfig(name, -1, false));
    TamiroCameraGroupsList* panel = window->panels().cameraOptionsPanel->groupsList();
    const int g = panel->onCreateGroup("Upstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, g);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, g);
    testing::ModalAnswers answers;
    window->onDialogStartOffline(0, 0, 24.0, false);
    TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
    ASSERT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->groupChoice->count(), 1);
    EXPECT_EQ(dialog->groupChoice->itemText(0), "Upstairs");
    EXPECT_EQ(dialog->enqueueAll->text(), "All (3)");
    dialog->enqueueGroup->setChecked(true);
    const QString out = rendersFolder();
    dialog->fileName->setText(out + "/g.png");
    ASSERT_TRUE(dialog->addToQueue(true));
    ASSERT_EQ(dialog->queue.size(), 2);
    QStringList names;
    for (const RenderTaskPointer& e : dialog->queue) names << e->name;
    names.sort();
    EXPECT_EQ(names, (QStringList{"Roof", "Yard"}));
    EXPECT_EQ(answers.unexpected(), 0);
    dialog->cancelButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->queue.size(), 2) << "Cancel keeps the queue";
    EXPECT_FALSE(app->pauseFlags() & 8);
}

}  // namespace
}  // namespace kestrix
