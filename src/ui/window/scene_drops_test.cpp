// Files dragged onto the viewport of the real main window over the real core: where the drop
// places them and what the hover leaves of the scene and its history.
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/app/task_info.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

// A model dragged over the real scene: the hover follows the surface under the cursor and the
// drop appends the model there; the hover itself moves nothing and leaves no step.
class SceneDrops : public testing::WindowOnCore {
protected:
    // The main window shown over the render sample.
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        window->resize(1200, 800);
        window->show();
        QCoreApplication::processEvents();
    }

    // The two ways a final render holds the scene, each begun (true) and ended (false).
    struct FinalRender {
        const char* name;
        std::function<void(bool)> render;
    };
    std::vector<FinalRender> finalRenders() {
        const int32_t idle = app->offlineJobs().currentOfflineJob().state;
        return {
            {"a still renders",
             [this, idle](bool begin) {
                 app->offlineJobs().currentOfflineJob().state = begin ? kOfflineRendering : idle;
             }},
            {"the render queue is between its jobs",
             [this](bool begin) {
                 begin ? app->onStartBatchOfflineRendering() : app->onEndBatchOfflineRendering();
             }},
        };
    }
};

TEST_F(SceneDrops, AModelDroppedOnASurfaceIsPlacedWhereTheCursorWasAndTheHoverMovesNothing) {
    frames(2);
    nebx::Scene* scene = app->core()->scene();
    ASSERT_NE(scene, nullptr);
    nebx::SceneObjectTree& tree = scene->objectTree();
    int selected = -1;
    for (int i = 0; i < int(tree.objects.count()) && selected < 0; ++i)
        if (tree.objects[i].instanceId >= 0) selected = i;
    ASSERT_GE(selected, 0);
    app->editing().selectObjectWithoutUndo(selected);
    const nebx::Transform before = tree.worldTransform(selected);
    const int steps = app->editing().undoStack(false).count();
    app->appProps()->setDropBehavior(3);  // append, at the drop's placement

    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(samplePath("proxy_sample.tsmesh"))});
    const QPoint at(viewport->width() / 2, viewport->height() * 3 / 4);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    for (const QPoint& p : {at - QPoint(30, 10), at}) {
        QDragMoveEvent move(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        EXPECT_TRUE(move.isAccepted());
    }
    const nebx::GizmoTransform surface = scene->gizmos()->surfaceFrame;
    ASSERT_GT(std::fabs(surface.offset[0]) + std::fabs(surface.offset[1]) + std::fabs(surface.offset[2]),
              1e-3)
        << "the cursor is over the sample's geometry";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);

    EXPECT_EQ(app->editing().undoStack(false).count(), steps) << "the hover is no move of the selection";
    const nebx::Transform after = tree.worldTransform(selected);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the selected object stayed where it was";
    ASSERT_EQ(app->tasks().records().size(), 1u);
    ASSERT_EQ(app->tasks().records().front()->type, kTaskAppendScene);
    const auto* append = static_cast<const AppendSceneTaskInfo*>(app->tasks().records().front().get());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(append->transform[9 + k], surface.offset[k], 1e-3) << k;
}

// The drag's source holds the focus, and the lost focus paused the viewport: a dropped
// environment or look-up table, which starts no hover, shows once it is dropped.
TEST_F(SceneDrops, AnEnvironmentOrLookUpTableDroppedFromAnotherProgramEndsTheFocusPause) {
    app->appProps()->setPauseOnLostFocus(true);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const struct {
        const char* file;
        const char* option;
        bool post;
    } rows[] = {{"textures/spot_sky.hdr", "env_image_path", false}, {"LUT/warm_film.cube", "lut_path", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        app->onFocusOut();
        ASSERT_EQ(app->pauseFlags(), uint32_t(TamiroApp::kIdlePause));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(samplePath(row.file))});
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        const QVariant value =
            row.post ? app->core()->postOption(row.option) : app->core()->rendererOption(row.option);
        EXPECT_EQ(value.toString(), samplePath(row.file));
        EXPECT_EQ(app->pauseFlags(), 0u) << "the viewport renders what was dropped";
    }
}

// A final render holds the scene: a file dropped meanwhile is refused, and the status bar says
// so. A render queue holds it between its jobs too: the next job would render what was dropped.
TEST_F(SceneDrops, AFileDroppedDuringAFinalRenderIsRefusedWithAWord) {
    const std::string before = app->core()->rendererOption("env_image_path").toString().toStdString();
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    for (const FinalRender& row : finalRenders()) {
        SCOPED_TRACE(row.name);
        window->statusArea()->showStatusMessage(QString(), 0);
        row.render(true);
        ASSERT_TRUE(app->finalRenderRuns());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(samplePath("textures/spot_sky.hdr"))});
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        const std::string message = window->statusArea()->statusMessage().toStdString();
        const std::string environment =
            app->core()->rendererOption("env_image_path").toString().toStdString();
        row.render(false);
        EXPECT_EQ(environment, before) << "nothing was imported";
        EXPECT_EQ(message, "Nothing is imported while a final render runs.");
    }
}

// A model dragged over the viewport during a final render shows no drop preview: the drop is
// refused, and during a job the cursor reaches no surface, so the marker stood at the origin.
TEST_F(SceneDrops, AModelDraggedDuringAFinalRenderShowsNoPreview) {
    nebx::GizmoManager* gizmos = app->core()->scene()->gizmos();
    ASSERT_NE(gizmos, nullptr);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(samplePath("proxy_sample.tsmesh"))});
    const QPoint at(viewport->width() / 2, viewport->height() * 3 / 4);
    auto hover = [&] {
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        return enter.isAccepted();
    };
    for (const FinalRender& row : finalRenders()) {
        SCOPED_TRACE(row.name);
        row.render(true);
        ASSERT_TRUE(app->finalRenderRuns());
        EXPECT_TRUE(hover()) << "taken, so that the drop says why it is refused";
        EXPECT_EQ(gizmos->surfacePicking, 0) << "no preview";
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        row.render(false);
    }
    // Once the render is over the same drag shows it again.
    EXPECT_TRUE(hover());
    EXPECT_EQ(gizmos->surfacePicking, 1);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(gizmos->surfacePicking, 0);
}

}  // namespace
}  // namespace kestrix
