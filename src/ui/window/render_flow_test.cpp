// What a new user does, on the real application and main window with the sample scene: a
// brighter environment kept as a scene state in the States panel, then in the render setup a
// Z-Depth element from "Setup", an EXR still rendered in that state and a short PNG sequence.
// The progress dialog follows the batch, the still is rendered in the picked state, the EXR
// holds the element, and the scene is back in its own state afterwards.
#include <gtest/gtest.h>

// The renderer's headers before Qt's, whose keyword macros they would meet.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/editing/core_props_change_action.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/dialogs/testdata/modal_answers.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

class RenderFlow : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        window->show();
    }
    // The States tab: a brighter environment (by 2) kept as "Bright", then the scene's own
    // state again; env and original are the intensity's option and its own value.
    void makeBrightState() {
        env = app->core()->rendererOptionList()->findProperty("env_intensity");
        ASSERT_TRUE(env);
        original = env->value().asFloat();
        TamiroSceneStatesWidget* panel = window->panels().sceneStatesTab->panel();
        const nebx::Variant old = env->value();
        env->setValue(nebx::Variant(original + 2.0f));
        nebx::recordSubStateChange(&app->sceneStatesController().manager().store, *env, old);
        panel->onCreateSceneStateButtonClicked();
        panel->nameField()->setText("Bright");
        QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
        panel->stateList()->item(0)->setSelected(true);
        ASSERT_FLOAT_EQ(env->value().asFloat(), original);
    }

    // The render setup on a quick still (four samples, no denoiser, 160 x 128) from the camera so
    // named, or from the current view without a name; null unless it shows.
    TamiroRenderStartDialog* openQuickStill(const char* camera = nullptr) {
        TamiroRenderStartDialog* setup = openRenderSetup();
        if (!setup) return nullptr;
        setup->stillRadio->click();
        setup->samples->setValue(4);
        setup->denoiser->setChecked(false);
        setup->cameraChoice->setCurrentIndex(camera ? setup->cameraChoice->findText(camera) : 0);
        setup->setRenderSize(160, 128);
        return setup;
    }

    nebx::Property* env = nullptr;
    float original = 0.0f;
};

TEST_F(RenderFlow, AStateAndAnElementChosenInTheDialogsReachTheRenders) {
    if (oiiotoolMissing()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    ASSERT_NO_FATAL_FAILURE(makeBrightState());

    // The render setup with a Z-Depth element from "Setup".
    app->timelineController().timeline().scene.setRange(0.0, 1.0);
    TamiroRenderStartDialog* setup = openRenderSetup();
    ASSERT_TRUE(setup);
    setup->renderElements->setChecked(true);
    setup->setupElements->click();
    TamiroRenderElementsDialog* elements = setup->renderElementsDialog;
    ASSERT_TRUE(elements && elements->isVisible());
    for (QCheckBox* box : elements->elementBoxes)
        if (box->text() == "Z-Depth") box->click();
    elements->closeButton->click();
    EXPECT_EQ(setup->elementFlags, 2u);

    // An EXR still in "Bright", then a PNG sequence of frames 0 to 2 in the scene's own state.
    setup->stillRadio->click();
    setup->setRenderSize(160, 128);
    setup->samples->setValue(4);
    setup->denoiser->setChecked(false);
    setup->stillStateChoice->setCurrentText("Bright");
    setup->fileName->setText(out + "/bright.exr");
    setup->outputAccepted = false;
    ASSERT_TRUE(setup->addToQueue(true));
    setup->renderElements->setChecked(false);
    setup->sequenceRadio->click();
    setup->setRenderSize(160, 128);
    setup->firstFrame->setValue(0);
    setup->lastFrame->setValue(2);
    setup->sequenceStateChoice->setCurrentText("ORIGINAL SCENE");
    setup->fileName->setText(out + "/walk.png");
    setup->outputAccepted = false;
    ASSERT_TRUE(setup->addToQueue(true));
    setup->startButton->click();

    // The batch: what the viewport renders while each job runs, and what the progress shows.
    float stillIntensity = -1.0f;
    bool sequenceShown = false;
    int totalAtEnd = -1;
    tickUntil(240, [&] {
        const OfflineRenderTaskInfo& job = app->offlineJobs().currentOfflineJob();
        TamiroRenderProgressDialog* progress = window->panels().renderSetup->progressDialog();
        if (job.state == kOfflineRendering && !job.isSequence()) stillIntensity = env->value().asFloat();
        if (job.state == kOfflineRendering && job.isSequence() && progress && progress->isVisible()) {
            sequenceShown = sequenceShown || !progress->totalBar->isHidden();
            totalAtEnd = progress->totalBar->value();
        }
        return renderJobsDone();
    });
    ASSERT_TRUE(app->tasks().records().empty()) << "the batch did not end";
    EXPECT_FLOAT_EQ(stillIntensity, original + 2.0f) << "the still renders in the state picked for it";
    EXPECT_TRUE(sequenceShown) << "the sequence's progress has its Total bar";
    EXPECT_GT(totalAtEnd, 6000);
    EXPECT_FALSE(window->panels().renderSetup->progressDialog()->isVisible());
    EXPECT_FLOAT_EQ(env->value().asFloat(), original) << "the batch ends in the state it began in";
    EXPECT_EQ(answers.unexpected(), 0);

    const QString info =
        oiiotoolOutput({QStringLiteral("--info"), QStringLiteral("-v"), out + "/bright.exr"});
    ASSERT_FALSE(info.isEmpty());
    EXPECT_TRUE(info.contains(QRegularExpression("channel list: R[^\\n]*, Z"))) << info.toStdString();
    for (const char* frame : {"walk.00000.png", "walk.00001.png", "walk.00002.png"})
        EXPECT_TRUE(QFileInfo::exists(out + "/" + frame)) << frame;
}

// Three stills of the render queue: the progress window says which job of the three runs; a
// job started alone says nothing more.
TEST_F(RenderFlow, TheProgressWindowSaysWhichJobOfTheQueueRuns) {
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    const auto titlesOfTheRun = [this] {
        QStringList titles;
        tickUntil(240, [&] {
            const OfflineRenderTaskInfo& job = app->offlineJobs().currentOfflineJob();
            TamiroRenderProgressDialog* progress = window->panels().renderSetup->progressDialog();
            if (job.state == kOfflineRendering && progress && progress->isVisible() &&
                (titles.isEmpty() || titles.last() != progress->windowTitle()))
                titles.append(progress->windowTitle());
            return renderJobsDone();
        });
        return titles.join(" | ").toStdString();
    };

    TamiroRenderStartDialog* setup = openQuickStill();
    ASSERT_TRUE(setup);
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        setup->fileName->setText(out + "/" + name);
        setup->outputAccepted = false;
        ASSERT_TRUE(setup->addToQueue(true)) << name;
    }
    setup->startButton->click();
    EXPECT_EQ(titlesOfTheRun(),
              "Rendering HQ snapshot, job 1 of 3 | Rendering HQ snapshot, job 2 of 3 | "
              "Rendering HQ snapshot, job 3 of 3");
    ASSERT_TRUE(app->tasks().records().empty()) << "the batch did not end";
    for (const char* name : {"a.png", "b.png", "c.png"})
        EXPECT_TRUE(QFileInfo::exists(out + "/" + name)) << name;

    setup = openQuickStill();
    ASSERT_TRUE(setup);
    setup->fileName->setText(out + "/alone.png");
    setup->outputAccepted = false;
    ASSERT_TRUE(setup->addToQueue(true));
    setup->startButton->click();
    EXPECT_EQ(titlesOfTheRun(), "Rendering HQ snapshot");
    EXPECT_TRUE(QFileInfo::exists(out + "/alone.png"));
    EXPECT_EQ(answers.unexpected(), 0);
}

// A still in "Bright" stopped with Stop and save: the file holds the state's image, saved
// before the batch puts the user's scene back (which would restart the samples).
TEST_F(RenderFlow, StopAndSaveOfAStillInAStateSavesThatStatesImage) {
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    ASSERT_NO_FATAL_FAILURE(makeBrightState());
    auto brightness = [](const QString& file) {
        const QImage image(file);
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
        return image.isNull() ? -1.0 : sum / (image.width() * image.height());
    };
    for (const bool denoise : {false, true}) {
        SCOPED_TRACE(denoise ? "denoised" : "as rendered");
        TamiroRenderStartDialog* setup = openQuickStill();
        ASSERT_TRUE(setup);
        setup->samples->setValue(100000);
        setup->denoiser->setChecked(denoise);
        setup->onlyFinalPass->setChecked(true);
        setup->stillStateChoice->setCurrentText("Bright");
        setup->fileName->setText(out + "/stopped.png");
        setup->outputAccepted = false;
        ASSERT_TRUE(setup->addToQueue(true));
        setup->startButton->click();
        TamiroRenderProgressDialog* progress = nullptr;
        ASSERT_TRUE(tickUntil(120, [&] {
            progress = window->panels().renderSetup->progressDialog();
            return progress && progress->isVisible() && progress->frameBar->value() >= 2;
        }));
        progress->stopAndSaveButton->click();
        ASSERT_TRUE(tickUntil(120, [&] { return renderJobsDone(); }));
        EXPECT_FLOAT_EQ(env->value().asFloat(), original);

        // The same still in the user's own state.
        setup = openQuickStill();
        ASSERT_TRUE(setup);
        setup->fileName->setText(out + "/plain.png");
        setup->outputAccepted = false;
        ASSERT_TRUE(setup->addToQueue(true));
        setup->startButton->click();
        ASSERT_TRUE(tickUntil(120, [&] { return renderJobsDone(); }));
        EXPECT_GT(brightness(out + "/stopped.png"), brightness(out + "/plain.png") + 10.0);
        QFile::remove(out + "/stopped.png");
        QFile::remove(out + "/plain.png");
    }
    EXPECT_EQ(answers.unexpected(), 0);
}

// A still in "Bright" queued before the still of a saved camera that links no state: the second
// renders the scene as the user left it, not in the state the first entry put in force.
TEST_F(RenderFlow, AnEntryThatLeavesTheStateAloneRendersTheUsersSceneAfterAnotherState) {
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    ASSERT_NO_FATAL_FAILURE(makeBrightState());
    nebx::CameraConfig* plain = app->editing().createCameraConfig("Plain", -1, false);
    ASSERT_TRUE(plain);
    ASSERT_LT(plain->linkedSceneState, 0);

    TamiroRenderStartDialog* setup = openQuickStill();
    ASSERT_TRUE(setup);
    setup->stillStateChoice->setCurrentText("Bright");
    setup->fileName->setText(out + "/bright.png");
    setup->outputAccepted = false;
    ASSERT_TRUE(setup->addToQueue(true));
    setup->cameraChoice->setCurrentIndex(setup->cameraChoice->findText("Plain"));
    setup->setRenderSize(160, 128);
    setup->fileName->setText(out + "/plain.png");
    setup->outputAccepted = false;
    ASSERT_TRUE(setup->addToQueue(true));
    ASSERT_EQ(setup->queue.size(), 2);
    ASSERT_EQ(setup->queue[1]->sceneState, "NONE");
    setup->startButton->click();

    std::vector<float> rendered;  // the intensity while each still renders
    std::string running;
    tickUntil(240, [&] {
        const OfflineRenderTaskInfo& job = app->offlineJobs().currentOfflineJob();
        if (job.state == kOfflineRendering && job.outputFile.c_str() != running) {
            running = job.outputFile.c_str();
            rendered.push_back(env->value().asFloat());
        }
        return renderJobsDone();
    });
    ASSERT_TRUE(app->tasks().records().empty()) << "the batch did not end";
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_FLOAT_EQ(rendered[0], original + 2.0f);
    EXPECT_FLOAT_EQ(rendered[1], original) << "the camera's still renders the user's scene";
    EXPECT_FLOAT_EQ(env->value().asFloat(), original);
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_TRUE(QFileInfo::exists(out + "/plain.png"));
}

// A still of a saved camera that stands elsewhere and has a render size of its own: it renders
// from that camera, and afterwards the viewport shows the user's view at the user's size again.
TEST_F(RenderFlow, AfterAQueuedCamerasStillTheViewportHasTheUsersViewAndSizeAgain) {
    ASSERT_TRUE(openForRenderJobs("cube_animated.tsscene"));
    const QString out = rendersFolder();
    testing::ModalAnswers answers;
    auto eyeX = [this] { return app->core()->tamiroCore()->scene()->activeCameraState()->frame[3][0]; };
    nebx::CameraConfig* far = app->editing().createCameraConfig("Far", -1, false);
    ASSERT_TRUE(far && !far->keyframes.empty());
    far->keyframes.front().position.x += 3.0f;
    far->renderWidth = 400;
    far->renderHeight = 300;
    for (int i = 0; i < 3; ++i) app->onIdleTick();
    const float userX = eyeX();
    auto rendered = [this] {
        nebx::TamiroCore* core = app->core()->tamiroCore();
        return QSize(core->renderWidth(), core->renderHeight());
    };
    const QSize size = rendered();
    ASSERT_NE(size, QSize(400, 300));

    TamiroRenderStartDialog* setup = openQuickStill("Far");
    ASSERT_TRUE(setup);
    setup->fileName->setText(out + "/far.png");
    setup->outputAccepted = false;
    ASSERT_TRUE(setup->addToQueue(true));
    setup->startButton->click();
    float renderedX = -1000.0f;
    tickUntil(240, [&] {
        if (app->offlineJobs().currentOfflineJob().state == kOfflineRendering) renderedX = eyeX();
        return renderJobsDone();
    });
    ASSERT_TRUE(app->tasks().records().empty()) << "the batch did not end";
    for (int i = 0; i < 3; ++i) app->onIdleTick();
    EXPECT_NEAR(renderedX, userX + 3.0f, 1e-3f) << "the still renders from its camera";
    EXPECT_TRUE(QFileInfo::exists(out + "/far.png"));
    EXPECT_NEAR(eyeX(), userX, 1e-3f) << "the user's view is back";
    EXPECT_EQ(rendered(), size) << "the user's size is back";
    EXPECT_EQ(answers.unexpected(), 0);
}

}  // namespace
}  // namespace kestrix
