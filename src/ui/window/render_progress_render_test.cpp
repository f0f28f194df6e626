// High-quality renders on the real application: the real renderer on the software GPU, the
// real main window, a sample scene. The progress dialog follows each job from the
// application's own reports, its Abort and Stop and save end the job through the application,
// the statistics dialog shows the load, the scene's geometry and the render, and render
// elements chosen in the real dialog reach the written files.
// The scene's containers before Qt's keyword macros.
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include "src/renderer/tamiro_hub.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/scene_statistics.h"

namespace kestrix {
namespace {

// The render elements dialog with its MultiMattes, given the window's objects and materials
// and shown, as the user opens it; saved holds the configs it saves.
struct MatteDialog {
    explicit MatteDialog(TamiroQMainWindow* window) {
        qputenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
        elements = std::make_unique<TamiroRenderElementsDialog>(window);
        qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
        QObject::connect(elements.get(), &TamiroRenderElementsDialog::saveMatteConfigs,
                         [this](const QVector<MatteConfig*>& c) {
                             saved.clear();
                             for (const MatteConfig* m : c) saved.push_back(*m);
                         });
        window->panels().renderSetup->collectMatteObjectItems(objects);
        window->panels().renderSetup->collectMatteMaterialItems(materials);
        elements->setMatteLists(objects, materials);
        elements->show();
    }

    std::vector<MatteConfig> saved;
    std::vector<QListWidgetItem*> objects, materials;
    // Last, so that it goes first.
    std::unique_ptr<TamiroRenderElementsDialog> elements;
};

class ProgressRender : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        window->show();
        out = rendersFolder();
    }
    bool load(const char* sample = "render_sample.tsscene") { return openForRenderJobs(sample); }
    // Two MultiMattes picked in the render elements dialog as a user picks them: the object in
    // the first's red channel, the material in the second's channel of that number; the configs
    // the dialog saves.
    void pickMattes(const char* object, const char* material, int materialChannel,
                    std::vector<MatteConfig>& saved) {
        MatteDialog dialog(window);
        TamiroRenderElementsDialog& elements = *dialog.elements;
        // Selects the one item of the list named so; else lists the names there are.
        auto pick = [](QListWidget* list, const QString& name) {
            QStringList found;
            for (int i = 0; i < list->count(); ++i) {
                found << list->item(i)->text();
                if (list->item(i)->text() == name) list->item(i)->setSelected(true);
            }
            return found.count(name) == 1 ? std::string() : found.join(", ").toStdString();
        };
        elements.addMatte(QString());
        ASSERT_EQ(pick(elements.availableObjects, object), "");
        elements.onAddToSelection();
        elements.addMatte(QString());
        elements.materialMode->click();
        if (materialChannel > 0) elements.channelButtons[materialChannel]->click();
        ASSERT_EQ(pick(elements.availableMaterials, material), "");
        elements.onAddToSelection();
        elements.accept();
        ASSERT_EQ(dialog.saved.size(), 2u);
        saved = dialog.saved;
    }
    std::shared_ptr<OfflineRenderTaskInfo> still(const QString& file, int samples) {
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        job->outputFile = TsUtils::CharString(file.toUtf8().constData());
        job->samples = samples;
        job->width = 128;
        job->height = 128;
        job->denoise = false;
        return job;
    }
    // Idle ticks until until() holds or no job is left; false on the time limit.
    bool tick(int seconds, const std::function<bool()>& until = nullptr) {
        return tickUntil(seconds, [&] { return until ? until() : renderJobsDone(); });
    }
    // The two mattes pickMattes() picks, rendered into a 128 x 128 still at file; the image tool's
    // dump of it with its values, and its channels' names.
    void renderMattes(const char* object, const char* material, int materialChannel, const QString& file,
                      int samples, QString& dump, QStringList& channels) {
        std::vector<MatteConfig> saved;
        ASSERT_NO_FATAL_FAILURE(pickMattes(object, material, materialChannel, saved));
        auto job = still(file, samples);
        job->multiMattes = saved;
        app->enqueueTask(job);
        ASSERT_TRUE(tick(300));
        dump = oiiotoolOutput({"--info", "-v", "--dumpdata", file});
        channels = QRegularExpression("channel list: ([^\n]*)").match(dump).captured(1).split(", ");
    }
    // The values of each pixel of a dump, by its x and y; each pixel has one per channel.
    static void dumpedPixels(const QString& dump, int channelCount,
                             std::map<std::pair<int, int>, std::vector<double>>& pixels) {
        const QRegularExpression line("Pixel \\((\\d+), (\\d+)\\): ([^\n]*)");
        for (auto it = line.globalMatch(dump); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            std::vector<double> values;
            for (const QString& v : m.captured(3).split(' ', Qt::SkipEmptyParts))
                values.push_back(v.toDouble());
            ASSERT_EQ(values.size(), size_t(channelCount)) << m.captured(0).toStdString();
            pixels[{m.captured(1).toInt(), m.captured(2).toInt()}] = values;
        }
    }

    QString out;
};

TEST_F(ProgressRender, AStillFillsTheFrameBarAndTheStatistics) {
    ASSERT_TRUE(load());
    TamiroSceneStatsDialog* stats = window->sceneStatistics()->dialog();
    EXPECT_TRUE(stats->loadStatsLabel->text().startsWith("Total load time : "))
        << stats->loadStatsLabel->text().toStdString();
    EXPECT_TRUE(stats->loadStatsLabel->text().endsWith(" s. - sum of the above"));
    // The figures are the scene's own, as its acceleration structure counts them.
    const nebx::Scene* scene = app->core()->scene();
    ASSERT_TRUE(scene && scene->tlas());
    const nebx::TLASStatistics& own = scene->tlas()->statistics;
    EXPECT_GT(own.uniqueTriangles, 0u);
    EXPECT_EQ(stats->lastGeometryStats.uniqueTriangles, int64_t(own.uniqueTriangles));
    EXPECT_EQ(stats->lastGeometryStats.instancedTriangles, int64_t(own.instancedTriangles));
    EXPECT_EQ(stats->geometryStatsLabel->text(),
              QString("Uniq. meshes : %1\nInst. meshes : %2\nUniq. triangles : %3\n"
                      "Inst. triangles : %4")
                  .arg(own.placedBlasCount)
                  .arg(own.descCount)
                  .arg(own.uniqueTriangles)
                  .arg(own.instancedTriangles));
    // The sample's cube and ground, each placed once: the light shapes the renderer keeps ready
    // are no meshes of the scene.
    EXPECT_EQ(stats->geometryStatsLabel->text(),
              QString("Uniq. meshes : 2\nInst. meshes : 2\nUniq. triangles : 14\nInst. triangles : 14"));

    const QString file = out + "/still.png";
    app->enqueueTask(still(file, 6));
    ASSERT_TRUE(tick(120, [&] { return window->panels().renderSetup->progressDialog() != nullptr; }));
    TamiroRenderProgressDialog* dialog = window->panels().renderSetup->progressDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->totalBar->isHidden()) << "a still has no Total bar";
    EXPECT_FALSE(dialog->stopAndSaveButton->isHidden());
    ASSERT_TRUE(tick(300));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->frameBar->value(), 10000);
    EXPECT_TRUE(QFileInfo::exists(file));
    const QString line = stats->renderStatsLabel->text();
    double seconds = 0;
    ASSERT_EQ(
        std::sscanf(line.toUtf8().constData(), "Last snapshot rendered and saved in %lf seconds", &seconds),
        1)
        << line.toStdString();
    EXPECT_GT(seconds, 0.0);
}

// The dialog's bar counts the samples the devices have traced, never the one just handed to
// them: at a size whose samples take a while, one is in flight after most ticks. The last
// sample fills the bar once it has run.
TEST_F(ProgressRender, TheFrameBarCountsOnlyTheSamplesTraced) {
    ASSERT_TRUE(load());
    auto job = still(out + "/traced.png", 4);
    job->width = 768;
    job->height = 768;
    app->enqueueTask(job);
    int inFlight = 0, checked = 0;
    TamiroRenderProgressDialog* dialog = nullptr;
    ASSERT_TRUE(tick(300, [&] {
        const OfflineRenderTaskInfo& running = app->offlineJobs().currentOfflineJob();
        dialog = window->panels().renderSetup->progressDialog();
        if (dialog && dialog->isVisible() && running.state == kOfflineRendering) {
            const bool traced = app->core()->waitForPreviousFrame(0);
            inFlight += traced ? 0 : 1;
            const int done = running.samples - running.samplesLeft - (traced ? 0 : 1);
            EXPECT_LE(dialog->frameBar->value(), done * 10000 / running.samples)
                << done << " of " << running.samples << " samples traced";
            ++checked;
        }
        return renderJobsDone();
    }));
    EXPECT_GT(inFlight, 0) << "no sample was in flight over " << checked << " ticks";
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->frameBar->value(), 10000);
}

TEST_F(ProgressRender, TheInstancedSamplesTriangleCountsAreWrittenWithCommas) {
    ASSERT_TRUE(load("instancer_sample.tsscene"));
    const nebx::TLASStatistics& own = app->core()->scene()->tlas()->statistics;
    ASSERT_GE(own.instancedTriangles, 1000u);
    QString grouped = QString::number(own.instancedTriangles);
    for (int at = grouped.size() - 3; at > 0; at -= 3) grouped.insert(at, ',');
    EXPECT_TRUE(window->sceneStatistics()->dialog()->geometryStatsLabel->text().endsWith(
        "Inst. triangles : " + grouped))
        << window->sceneStatistics()->dialog()->geometryStatsLabel->text().toStdString();
}

TEST_F(ProgressRender, AbortWritesNothingAndStopAndSaveWritesTheImage) {
    ASSERT_TRUE(load());
    for (const bool save : {false, true}) {
        const QString file = out + (save ? "/saved.png" : "/aborted.png");
        app->enqueueTask(still(file, 100000));
        // Some samples in, the user ends the job from the dialog.
        ASSERT_TRUE(tick(120, [&] {
            TamiroRenderProgressDialog* d = window->panels().renderSetup->progressDialog();
            return d && d->isVisible() && d->frameBar->value() > 0;
        }));
        TamiroRenderProgressDialog* dialog = window->panels().renderSetup->progressDialog();
        (save ? dialog->stopAndSaveButton : dialog->abortButton)->click();
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_TRUE(tick(120));
        EXPECT_EQ(QFileInfo::exists(file), save) << file.toStdString();
        if (save) {
            const QString info = oiiotoolOutput({"--info", file});
            EXPECT_TRUE(info.contains(QRegularExpression("128 x +128"))) << info.toStdString();
        } else {
            EXPECT_EQ(window->sceneStatistics()->dialog()->renderStatsLabel->text(), QString());
        }
    }
}

// A still stopped early is saved with the samples it had rendered, as the summary counts them
// (the frame loop makes a job's image only when it shows one, five times a second), and with
// the denoiser on for the final pass only, denoised.
TEST_F(ProgressRender, StopAndSaveWritesTheSamplesRenderedSoFarDenoisedWhenAsked) {
    ASSERT_TRUE(load());
    // The mean difference of two images' channels, and of each channel to its right neighbour's
    // (what noise raises), in 8-bit levels.
    auto difference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q));
            }
        return sum / (3.0 * a.width() * a.height());
    };
    auto roughness = [&](const QImage& a) {
        return difference(a.copy(1, 0, a.width() - 1, a.height()), a.copy(0, 0, a.width() - 1, a.height()));
    };
    for (const bool denoise : {false, true}) {
        SCOPED_TRACE(denoise ? "denoised" : "as rendered");
        const QString file = out + (denoise ? "/stopped_denoised.png" : "/stopped.png");
        auto job = still(file, 100000);
        job->denoise = denoise;
        job->denoiseIntermediate = false;
        app->enqueueTask(job);
        ASSERT_TRUE(tick(120, [&] {
            TamiroRenderProgressDialog* d = window->panels().renderSetup->progressDialog();
            return d && d->isVisible() && d->frameBar->value() >= 3;
        }));
        const OfflineRenderTaskInfo& running = app->offlineJobs().currentOfflineJob();
        const int done = running.samples - running.samplesLeft;
        window->panels().renderSetup->progressDialog()->stopAndSaveButton->click();
        ASSERT_TRUE(tick(120));
        // The same samples, rendered by a job that ends at them.
        const QString whole = out + "/whole.png";
        app->enqueueTask(still(whole, done));
        ASSERT_TRUE(tick(120));
        const QImage saved(file), reference(whole);
        ASSERT_EQ(saved.size(), QSize(128, 128));
        ASSERT_EQ(reference.size(), saved.size());
        if (denoise)
            EXPECT_LT(roughness(saved), 0.6 * roughness(reference)) << done << " samples";
        else
            EXPECT_LT(difference(saved, reference), 0.3) << done << " samples";
    }
}

// A still paused from its dialog takes no samples while paused, and its render time (the
// statistics' line, the summary) leaves the pause out, as the dialog's Elapsed does.
TEST_F(ProgressRender, APausedStillsRenderTimeLeavesThePauseOut) {
    ASSERT_TRUE(load());
    const QString file = out + "/paused.png";
    QElapsedTimer wall;
    wall.start();
    app->enqueueTask(still(file, 100000));
    TamiroRenderProgressDialog* dialog = nullptr;
    ASSERT_TRUE(tick(120, [&] {
        dialog = window->panels().renderSetup->progressDialog();
        return dialog && dialog->isVisible() && dialog->frameBar->value() > 0;
    }));
    dialog->pauseButton->click();
    QElapsedTimer paused;
    paused.start();
    // A frame already under way when the pause came may still land: count from half a second in.
    EXPECT_TRUE(tick(30, [&] { return paused.elapsed() >= 500; }));
    const int before = app->offlineJobs().currentOfflineJob().samplesLeft;
    EXPECT_TRUE(tick(30, [&] { return paused.elapsed() >= 2500; }));
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().samplesLeft, before) << "no samples while paused";
    dialog->pauseButton->click();
    ASSERT_TRUE(tick(120, [&] { return app->offlineJobs().currentOfflineJob().samplesLeft < before - 2; }));
    dialog->stopAndSaveButton->click();
    ASSERT_TRUE(tick(120));
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    ASSERT_TRUE(QFileInfo::exists(file));
    const QString line = window->sceneStatistics()->dialog()->renderStatsLabel->text();
    double seconds = 0;
    ASSERT_EQ(
        std::sscanf(line.toUtf8().constData(), "Last snapshot rendered and saved in %lf seconds", &seconds),
        1)
        << line.toStdString();
    EXPECT_LT(seconds, wallSeconds - 2.0) << "of " << wallSeconds << " s, 2.5 s paused";
}

// The window's Pause Rendering action pauses a final render as the dialog's own button does,
// and either resumes what the other paused: the dialog's button says which it would do, and
// its Elapsed and Remaining stand still exactly while nothing traces.
TEST_F(ProgressRender, EveryRoadToThePauseStopsAndRestartsTheDialogsClock) {
    ASSERT_TRUE(load());
    app->enqueueTask(still(out + "/roads.png", 100000));
    TamiroRenderProgressDialog* dialog = nullptr;
    ASSERT_TRUE(tick(120, [&] {
        dialog = window->panels().renderSetup->progressDialog();
        return dialog && dialog->isVisible() && dialog->frameBar->value() > 0;
    }));
    QAction* action = window->recordingActions()->pauseAction();
    const std::function<void()> byAction = [&] { action->trigger(); };
    const std::function<void()> byButton = [&] { dialog->pauseButton->click(); };
    const struct {
        const char* road;
        const std::function<void()>& pause;
        const std::function<void()>& resume;
    } roads[] = {
        {"the action, resumed by the action", byAction, byAction},
        {"the action, resumed by the dialog", byAction, byButton},
        {"the dialog, resumed by the action", byButton, byAction},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        r.pause();
        EXPECT_EQ(dialog->pauseButton->text().toStdString(), "Resume");
        EXPECT_FALSE(action->isChecked()) << "the action shows rendering paused";
        QElapsedTimer paused;
        paused.start();
        // The dialog's clock refreshes four times a second: half a second in, it has shown the pause.
        EXPECT_TRUE(tick(30, [&] { return paused.elapsed() >= 500; }));
        const int64_t elapsed = dialog->elapsedMs();
        const std::string elapsedShown = dialog->elapsedLabel->text().toStdString(),
                          remainingShown = dialog->remainingLabel->text().toStdString();
        EXPECT_TRUE(tick(30, [&] { return paused.elapsed() >= 2500; }));
        EXPECT_EQ(dialog->elapsedMs(), elapsed) << "two seconds paused counted as rendering time";
        EXPECT_EQ(dialog->elapsedLabel->text().toStdString(), elapsedShown);
        EXPECT_EQ(dialog->remainingLabel->text().toStdString(), remainingShown);
        r.resume();
        EXPECT_EQ(dialog->pauseButton->text().toStdString(), "Pause");
        EXPECT_TRUE(action->isChecked());
        EXPECT_TRUE(tick(30, [&] { return dialog->elapsedMs() >= elapsed + 100; }))
            << "the clock runs again: " << dialog->elapsedMs() << " ms after " << elapsed;
    }
    dialog->abortButton->click();
    ASSERT_TRUE(tick(120));
}

TEST_F(ProgressRender, ASequenceEndsItsTotalBarAtTheEnd) {
    ASSERT_TRUE(load());
    auto job = still(out + "/seq.png", 2);
    job->startFrame = 0;
    job->endFrame = 2;
    app->enqueueTask(job);
    ASSERT_TRUE(tick(120, [&] { return window->panels().renderSetup->progressDialog() != nullptr; }));
    TamiroRenderProgressDialog* dialog = window->panels().renderSetup->progressDialog();
    EXPECT_EQ(dialog->frameCount, 3);
    EXPECT_FALSE(dialog->totalBar->isHidden());
    EXPECT_TRUE(dialog->stopAndSaveButton->isHidden());
    ASSERT_TRUE(tick(300));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->totalBar->value(), 10000);
    EXPECT_EQ(dialog->frameBar->value(), 10000);
    EXPECT_EQ(dialog->frameLabel->text(), QString("HQ sequence frame 3 of 3"));
    EXPECT_TRUE(window->sceneStatistics()->dialog()->renderStatsLabel->text().startsWith(
        "Last sequence rendered in "));
}

TEST_F(ProgressRender, ElementsChosenInTheDialogAreTheChannelsOfTheWrittenExr) {
    if (oiiotoolMissing()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_TRUE(load());
    TamiroRenderElementsDialog elements(window);
    uint32_t flags = 0;
    QObject::connect(&elements, &TamiroRenderElementsDialog::changed, [&flags](uint f, int) { flags = f; });
    for (QCheckBox* box : elements.elementBoxes)
        if (box->text() == "Bumped Normals" || box->text() == "Z-Depth") box->click();
    ASSERT_EQ(flags, 3u);

    for (const bool separate : {false, true}) {
        const QString file = out + (separate ? "/separate.exr" : "/one.exr");
        auto job = still(file, 2);
        job->elementMask = flags;
        job->multiFile = separate;
        app->enqueueTask(job);
        ASSERT_TRUE(tick(300));
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        const QString info = oiiotoolOutput({"--info", "-v", file});
        if (!separate) {
            const int at = info.indexOf("channel list: ");
            ASSERT_GE(at, 0) << info.toStdString();
            QStringList channels;  // "Z (half)" when the types differ: the name only
            for (const QString& c : info.mid(at + 14, info.indexOf('\n', at) - at - 14).split(", "))
                channels << c.section(" (", 0, 0);
            EXPECT_EQ(channels, (QStringList{"R", "G", "B", "A", "Z", "Bumped Normals.X", "Bumped Normals.Y",
                                             "Bumped Normals.Z"}))
                << info.toStdString();
        } else {
            // Each element beside the image, in a file of its own that the tool reads.
            QStringList files = QDir(out).entryList({"separate*"}, QDir::Files);
            files.removeAll("separate.exr");
            EXPECT_TRUE(files.contains("separate.Z.exr") && files.contains("separate.Bumped_Normals.exr"))
                << files.join(", ").toStdString();
            // One run for them all: the tool fails (no output) when it cannot read one of them.
            QStringList arguments{"--info"};
            for (const QString& f : files) arguments << out + "/" + f;
            const QString read = oiiotoolOutput(arguments);
            for (const QString& f : files)
                EXPECT_TRUE(read.contains(QRegularExpression(
                    "(^|\n)" + QRegularExpression::escape(out + "/" + f) + " *: +\\d+ x +\\d+")))
                    << f.toStdString() << "\n"
                    << read.toStdString();
        }
    }
}

TEST_F(ProgressRender, AMultiMatteOfTheDialogMarksItsObjectsForTheJobAndIsAChannelOfTheExr) {
    if (oiiotoolMissing()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_TRUE(load());
    // The scene's objects as the main window lists them; every one of them into the red channel.
    MatteDialog dialog(window);
    TamiroRenderElementsDialog& elements = *dialog.elements;
    const std::vector<MatteConfig>& saved = dialog.saved;
    ASSERT_FALSE(dialog.objects.empty());
    const size_t objectCount = dialog.objects.size();
    elements.addMatte(QString());
    elements.availableObjects->selectAll();
    elements.onAddToSelection();
    elements.accept();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(size_t(saved[0].objectIds[0].size() + saved[0].instancerIds[0].size()), objectCount);

    // The matte slot of each object's instance: matte 0, channel R, while the job renders.
    const nebx::Scene* scene = app->core()->scene();
    auto matteSlots = [&] {
        std::vector<int32_t> found;
        for (int32_t id : saved[0].objectIds[0]) {
            const int32_t instance = scene->objectTree().objects[id].instanceId;
            const nebx::TLASInstance* record =
                instance >= 0 ? scene->tlas()->findInstance(instance) : nullptr;
            if (record) found.push_back(record->secondInstanceValue);
        }
        return found;
    };
    ASSERT_FALSE(matteSlots().empty());
    for (int32_t slot : matteSlots()) EXPECT_EQ(slot, -1);
    const QString file = out + "/matte.exr";
    auto job = still(file, 2);
    job->multiMattes = saved;
    app->enqueueTask(job);
    ASSERT_TRUE(tick(120, [&] { return app->offlineJobs().currentOfflineJob().state == kOfflineRendering; }));
    for (int32_t slot : matteSlots()) EXPECT_EQ(slot, 0);
    ASSERT_TRUE(tick(300));
    for (int32_t slot : matteSlots()) EXPECT_EQ(slot, -1) << "the interactive view has no mattes";
    const QString info = oiiotoolOutput({"--info", "-v", file});
    EXPECT_TRUE(info.contains("MultiMatte #1.R, MultiMatte #1.G, MultiMatte #1.B, MultiMatte #1.A"))
        << info.toStdString();
}

// The values of a MultiMatte job of the real program: the cube's object in the first matte's
// red channel and its material in the second's green, picked in the dialog. Each is the share
// of the pixel's samples that hit the cube, as the image tool reads the EXR: 1 on the cube, 0 on
// the sky and the ground and in the other channels, between at the cube's edges, the same in
// both mattes, never more than the alpha.
TEST_F(ProgressRender, AMultiMatteJobWritesTheShareOfSamplesThatHitItsObjectsAndMaterials) {
    if (oiiotoolMissing()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_TRUE(load());
    QString dump;
    QStringList channels;
    ASSERT_NO_FATAL_FAILURE(renderMattes("cube@node", "red_mtl", 1, out + "/mattes.exr", 16, dump, channels));
    ASSERT_FALSE(dump.isEmpty());
    const QString listing = channels.join(", ");
    const int alpha = int(channels.indexOf("A"));
    int first[4], second[4];
    for (int k = 0; k < 4; ++k) {
        first[k] = int(channels.indexOf(QString("MultiMatte #1.") + "RGBA"[k]));
        second[k] = int(channels.indexOf(QString("MultiMatte #2.") + "RGBA"[k]));
        ASSERT_GE(first[k], 0) << listing.toStdString();
        ASSERT_GE(second[k], 0) << listing.toStdString();
    }
    ASSERT_GE(alpha, 0) << listing.toStdString();
    std::map<std::pair<int, int>, std::vector<double>> pixels;
    ASSERT_NO_FATAL_FAILURE(dumpedPixels(dump, int(channels.size()), pixels));
    ASSERT_EQ(pixels.size(), size_t(128 * 128));
    int edges = 0;
    for (const auto& [xy, v] : pixels) {
        const std::string where = std::to_string(xy.first) + ", " + std::to_string(xy.second);
        const double cube = v[size_t(first[0])];
        EXPECT_EQ(v[size_t(second[1])], cube) << where;
        EXPECT_LE(cube, v[size_t(alpha)] + 1e-3) << where;
        for (int k : {1, 2, 3}) EXPECT_EQ(v[size_t(first[k])], 0.0) << where;
        for (int k : {0, 2, 3}) EXPECT_EQ(v[size_t(second[k])], 0.0) << where;
        if (cube > 0.05 && cube < 0.95) ++edges;
    }
    EXPECT_GT(edges, 20);
    // The middle of the image is the cube's front, its top rows the sky, its bottom the ground.
    const auto at = [&](int x, int y, int channel) { return pixels[std::make_pair(x, y)][size_t(channel)]; };
    EXPECT_EQ(at(64, 64, first[0]), 1.0);
    EXPECT_EQ(at(64, 2, first[0]), 0.0);
    EXPECT_EQ(at(64, 125, first[0]), 0.0);
    EXPECT_EQ(at(64, 125, alpha), 1.0);
}

// A scatter object picked for a MultiMatte: its copies render into the matte, wherever its
// model's material (the huts' own) does in the other.
TEST_F(ProgressRender, AScatterObjectsMultiMatteCoversItsCopies) {
    if (oiiotoolMissing()) GTEST_SKIP() << "oiiotool is not installed";
    ASSERT_TRUE(load("scatter_sample.tsscene"));
    QString dump;
    QStringList channels;
    ASSERT_NO_FATAL_FAILURE(renderMattes("Huts", "hut_mtl", 0, out + "/scatter.exr", 8, dump, channels));
    const int object = int(channels.indexOf("MultiMatte #1.R")),
              material = int(channels.indexOf("MultiMatte #2.R"));
    ASSERT_GE(object, 0) << dump.left(400).toStdString();
    ASSERT_GE(material, 0);
    std::map<std::pair<int, int>, std::vector<double>> pixels;
    ASSERT_NO_FATAL_FAILURE(dumpedPixels(dump, int(channels.size()), pixels));
    int huts = 0;
    for (const auto& [xy, v] : pixels) {
        EXPECT_EQ(v[size_t(object)], v[size_t(material)]) << xy.first << ", " << xy.second;
        huts += v[size_t(object)] == 1.0;
    }
    EXPECT_EQ(pixels.size(), size_t(128 * 128));
    EXPECT_GT(huts, 100);
}
}  // namespace
}  // namespace kestrix
