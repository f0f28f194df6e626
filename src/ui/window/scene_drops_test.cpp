// Files and the material browser's materials dragged onto the viewport of the real main window
// over the real core: where the drop places them and what the hover leaves of the scene and its
// history.
#include "src/editing/scene_panels.h"
#include "src/materials/material_ex.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/app/task_info.h"
#include "src/app/testdata/app_test_support.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/app/app_services.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_list_widget.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/window_panels.h"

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

// The environment the user chose, an image dropped on the viewport or the sky chosen in the
// environment panel, stays when a model is merged; opening a scene gives that scene's own.
TEST_F(SceneDrops, AMergeKeepsTheChosenEnvironmentAndAnOpenTakesTheScenes) {
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const auto drop = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted()) << path.toStdString();
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
    };
    const auto tick = [&] {
        for (int i = 0; i < 4; ++i) app->onIdleTick();
    };
    const auto mode = [&] { return app->core()->rendererOption("env_use_texture").toInt(); };
    const auto image = [&] { return app->core()->rendererOption("env_image_path").toString(); };
    const QString sky = samplePath("textures/half_bright_sky.hdr");
    app->appProps()->setDropBehavior(2);   // merge, no question asked
    testing::answerBoxesWith(kButtonYes);  // the open after a merge drops its changes
    const struct {
        const char* road;
        std::function<void()> choose;
        int mode;
        QString image;
    } cases[] = {
        {"an image dropped on the viewport", [&] { drop(sky); }, 1, sky},
        {"the sky chosen in the panel", [&] { app->core()->setRendererOption("env_use_texture", 2); }, 2,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        tick();
        const int sceneMode = mode();
        const QString sceneImage = image();
        ASSERT_TRUE(sceneMode != c.mode || sceneImage != c.image) << "the choice differs from the scene's";
        c.choose();
        tick();
        ASSERT_EQ(mode(), c.mode);
        if (c.mode == 1) ASSERT_EQ(image(), c.image);

        const size_t merged = app->sceneFiles().importList.size();
        drop(samplePath("proxy_sample.tsmesh"));
        tick();
        ASSERT_EQ(app->sceneFiles().importList.size(), merged + 1) << "the model was merged";
        EXPECT_EQ(mode(), c.mode);
        if (c.mode == 1) EXPECT_EQ(image(), c.image);

        // An open starts anew, with the environment of the scene opened.
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        tick();
        EXPECT_EQ(mode(), sceneMode);
        EXPECT_EQ(image(), sceneImage);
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

// A file gone between the drag's entry and its drop (moved or deleted by the drag's source) is
// not imported, and the status bar says so: a scene asked to discard the open one and then
// loaded nothing into an empty scene.
TEST_F(SceneDrops, AFileGoneBeforeItsDropImportsNothingWithAWord) {
    app->appProps()->setDropBehavior(1);  // open, after the question about unsaved changes
    const QString scratch = QString::fromStdString(::testing::TempDir()) + "gone_drops";
    QDir(scratch).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(scratch));
    const std::string environment = app->core()->rendererOption("env_image_path").toString().toStdString();
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    // A name whose bytes are not UTF-8 is named by their Latin-1 reading, as the window names it.
    const struct {
        const char* name;  // the file name's bytes
        const char* shown;
    } cases[] = {{"hall.tsscene", "hall.tsscene"},
                 {"hall.kestrix", "hall.kestrix"},
                 {"crate.tsmesh", "crate.tsmesh"},
                 {"sky.hdr", "sky.hdr"},
                 {"caf\xE9.kestrix", "caf\xC3\xA9.kestrix"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QFile::encodeName(scratch) + "/" + c.name;
        std::FILE* file = std::fopen(path.constData(), "wb");
        ASSERT_TRUE(file);
        std::fclose(file);
        window->statusArea()->showStatusMessage(QString(), 0);
        QMimeData data;
        // A file manager's URL: the name's bytes, percent-encoded.
        data.setData("text/uri-list", "file://" + path.toPercentEncoding("/") + "\r\n");
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        ASSERT_EQ(std::remove(path.constData()), 0);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        EXPECT_TRUE(app->tasks().records().empty()) << "nothing queued to open or append";
        EXPECT_EQ(app->core()->rendererOption("env_image_path").toString().toStdString(), environment);
        EXPECT_EQ(window->statusArea()->statusMessage(),
                  QString::fromUtf8(c.shown) + " is not there any more: nothing is imported.");
    }
    EXPECT_TRUE(app->sceneProps()->filenameScene().endsWith("render_sample.tsscene"));
}

// A model dragged over the viewport during a final render is refused from its entry and shows no
// drop preview: during a job the cursor reaches no surface, so the marker stood at the origin.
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
        window->statusArea()->showStatusMessage(QString(), 0);
        EXPECT_FALSE(hover()) << "refused at the entry: the cursor shows no drop";
        EXPECT_EQ(window->statusArea()->statusMessage(), "Nothing is imported while a final render runs.");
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

// A material dragged from the material browser over the viewport: the hover shows it on the
// object under the cursor, leaving gives it back, the drop keeps it as one step. A final render
// holds the scene, between a queue's jobs too, so there the drag is refused from its entry.
class BrowserMaterialDrops : public SceneDrops {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        ASSERT_TRUE(app->sceneFiles().openSceneFile(
            QStringLiteral(KESTRIX_SOURCE_DIR "/src/ui/browser/testdata/browser_materials.tsscene")));
        window->resize(1200, 800);
        window->show();
        QCoreApplication::processEvents();
        frames(2);
        viewport = window->viewport().viewportWidget();
        list = window->panels().materialPanel->browser()->listWidget();
        core = app->core()->tamiroCore();
        const nebx::SceneObjectTree& tree = core->scene()->objectTree();
        for (int i = 0; i < tree.count(); ++i)
            if (std::strcmp(tree.objectName(i).c_str(), "yellow_3@node") == 0) yellow = i;
        ASSERT_GE(yellow, 0);
        yellowMaterial = nebx::objectMaterial(core, yellow);
        // The yellow cube's pixel on the viewport's middle row, as the viewport's input maps it.
        const QSize render = app->windowHost().renderResolution();
        const int y = viewport->height() / 2;
        for (int x = 0; x < viewport->width() && at.x() < 0; x += 4) {
            nebx::PickResult hit{};
            core->pick(int(double(x) * render.width() / viewport->width()),
                       int(double(y) * render.height() / viewport->height()), hit, false);
            if (!hit.nothingHit && hit.objectIndex == yellow) at = QPoint(x + 8, y);
        }
        ASSERT_GE(at.x(), 0) << "the yellow cube is in view";
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == QLatin1String("Red")) red = materialOfItem(list->item(i));
        ASSERT_NE(red, nullptr);
        ASSERT_NE(int32_t(red->index), yellowMaterial);
    }

    // The list's own drag, the toolkit's events reaching the viewport while it runs.
    void dragRed(const std::function<void(QMimeData* data)>& during) { drag(red, during); }
    void drag(const nebx::MaterialEx* material, const std::function<void(QMimeData* data)>& during) {
        for (int i = 0; i < list->count(); ++i)
            if (materialOfItem(list->item(i)) == material) list->setCurrentRow(i);
        list->execDrag = [&](QDrag* drag, Qt::DropActions, Qt::DropAction) {
            during(drag->mimeData());
            return Qt::IgnoreAction;
        };
        list->startDrag(Qt::LinkAction);
        list->execDrag = nullptr;
    }
    bool enter(QMimeData* data) { return enter(data, at); }
    bool enter(QMimeData* data, QPoint at) {
        QDragEnterEvent e(at, Qt::LinkAction, data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
        return e.isAccepted();
    }
    bool move(QMimeData* data, QPoint p) {
        QDragMoveEvent e(p, Qt::LinkAction, data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
        return e.isAccepted();
    }
    void leave() {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(viewport, &e);
    }
    void drop(QMimeData* data) { drop(data, at); }
    void drop(QMimeData* data, QPoint at) {
        QDropEvent e(at, Qt::LinkAction, data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    }
    int32_t yellowNow() { return nebx::objectMaterial(core, yellow); }
    int steps() { return app->editing().undoStack(false).count(); }
    std::string status() { return window->statusArea()->statusMessage().toStdString(); }
    // The window as shown, kept in the folder that KESTRIX_DROP_SHOTS names (none: nothing).
    void keep(const char* name) {
        if (qEnvironmentVariableIsEmpty("KESTRIX_DROP_SHOTS")) return;
        frames(2);
        keepShot(grabOnScreen(window), "KESTRIX_DROP_SHOTS", name);
    }

    TamiroViewportWidget* viewport = nullptr;
    TamiroMaterialListWidget* list = nullptr;
    nebx::TamiroCore* core = nullptr;
    int32_t yellow = -1, yellowMaterial = -1;
    QPoint at{-1, -1};
    nebx::MaterialEx* red = nullptr;
};

TEST_F(BrowserMaterialDrops, TheHoverAssignsLeavingGivesItBackAndTheDropIsOneStep) {
    const int before = steps();
    dragRed([&](QMimeData* data) {
        ASSERT_TRUE(enter(data));
        EXPECT_TRUE(move(data, at));
        EXPECT_EQ(yellowNow(), int32_t(red->index)) << "the hover shows it";
        EXPECT_EQ(status(),
                  "Hold Ctrl to assign to children or Alt to assign to all objects with the same material.");
        leave();
        EXPECT_EQ(yellowNow(), yellowMaterial) << "leaving gave it back";
        ASSERT_TRUE(enter(data));
        EXPECT_TRUE(move(data, at));
        drop(data);
    });
    EXPECT_EQ(yellowNow(), int32_t(red->index));
    keep("material-dropped");
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Apply Material");
    app->onEditUndo();
    EXPECT_EQ(yellowNow(), yellowMaterial);
}

// Out of the window into another program's and back, and let go there: the viewport heard a
// leave each time, and nothing stays assigned or in the history.
TEST_F(BrowserMaterialDrops, ADragOutToAnotherWindowAndBackLeavesNothing) {
    const int before = steps();
    dragRed([&](QMimeData* data) {
        ASSERT_TRUE(enter(data));
        move(data, at);
        ASSERT_EQ(yellowNow(), int32_t(red->index));
        leave();
        ASSERT_TRUE(enter(data));
        move(data, at);
        EXPECT_EQ(yellowNow(), int32_t(red->index));
        leave();
    });
    EXPECT_EQ(yellowNow(), yellowMaterial);
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(app->sceneFiles().imports().materialDrag.active);
    EXPECT_EQ(list->draggedMaterial, nullptr);
}

// A hover taken back changed no assignment: the scene states count the materials unchanged,
// so a state made afterwards shares the materials it shared before instead of a copy of its
// own. Taken back by leaving, by moving off to empty space, and by a render begun mid-drag.
// The drop is an edit of them.
TEST_F(BrowserMaterialDrops, AHoverTakenBackLeavesTheSceneStatesMaterialsUnchanged) {
    using nebx::SubStateCategory;
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    ASSERT_FALSE(states.store.isModified(SubStateCategory::Materials)) << "the scene as loaded";
    QPoint empty{-1, -1};
    const QSize render = app->windowHost().renderResolution();
    for (int x = 0; x < viewport->width() && empty.x() < 0; x += 8) {
        nebx::PickResult hit{};
        core->pick(int(double(x) * render.width() / viewport->width()),
                   2 * render.height() / viewport->height(), hit, false);
        if (hit.nothingHit) empty = QPoint(x, 2);
    }
    ASSERT_GE(empty.x(), 0) << "empty space on the top row";
    const std::vector<FinalRender> renders = finalRenders();
    const struct {
        const char* name;
        std::function<void(QMimeData* data)> takeBack;
        std::function<void(bool)> render;
    } cases[] = {
        {"left", [&](QMimeData*) { leave(); }, nullptr},
        {"moved off", [&](QMimeData* data) { move(data, empty), leave(); }, nullptr},
        {"a render begun", [&](QMimeData* data) { move(data, at + QPoint(2, 0)), drop(data); },
         renders.front().render},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dragRed([&](QMimeData* data) {
            ASSERT_TRUE(enter(data));
            move(data, at);
            ASSERT_EQ(yellowNow(), int32_t(red->index));
            if (c.render) c.render(true);
            c.takeBack(data);
        });
        if (c.render) c.render(false);
        EXPECT_EQ(yellowNow(), yellowMaterial);
        EXPECT_FALSE(states.store.isModified(SubStateCategory::Materials));
    }
    const QString shared = states.currentName(SubStateCategory::Materials);
    app->editing().createSceneStateWithUndo(QStringLiteral("Later"), int(states.states.size()), true);
    const int32_t later = states.indexOfState(QStringLiteral("Later"));
    ASSERT_GE(later, 0);
    EXPECT_EQ(states.states[size_t(later)].subState(SubStateCategory::Materials).toStdString(),
              shared.toStdString())
        << "no materials of its own";

    dragRed([&](QMimeData* data) {
        ASSERT_TRUE(enter(data));
        move(data, at);
        drop(data);
    });
    EXPECT_EQ(yellowNow(), int32_t(red->index));
    EXPECT_TRUE(states.store.isModified(SubStateCategory::Materials)) << "the drop assigned";
}

TEST_F(BrowserMaterialDrops, AFinalRenderRefusesTheDragAtItsEntryWithAWord) {
    const int before = steps();
    for (const FinalRender& row : finalRenders()) {
        SCOPED_TRACE(row.name);
        window->statusArea()->showStatusMessage(QString(), 0);
        row.render(true);
        ASSERT_TRUE(app->finalRenderRuns());
        bool entered = true, moved = true;
        int32_t hovered = -1;
        std::string said;
        dragRed([&](QMimeData* data) {
            entered = enter(data);
            said = status();
            keep(row.name);
            moved = move(data, at);
            move(data, at + QPoint(2, 0));
            hovered = yellowNow();
            drop(data);
        });
        const int32_t after = yellowNow();
        row.render(false);
        EXPECT_FALSE(entered) << "the cursor shows no drop";
        EXPECT_FALSE(moved);
        EXPECT_EQ(said, "No material is assigned while a final render runs.");
        EXPECT_EQ(hovered, yellowMaterial) << "the hover assigned nothing";
        EXPECT_EQ(after, yellowMaterial);
        EXPECT_EQ(steps(), before);
    }
}

// A render that begins while the hover shows the material (the queue's next job): the hover
// gives it back and the drag is refused from then on.
TEST_F(BrowserMaterialDrops, ARenderBegunMidDragTakesTheHoverBack) {
    const int before = steps();
    for (const FinalRender& row : finalRenders()) {
        SCOPED_TRACE(row.name);
        bool moved = true;
        int32_t during = -1;
        std::string said;
        dragRed([&](QMimeData* data) {
            ASSERT_TRUE(enter(data));
            move(data, at);
            ASSERT_EQ(yellowNow(), int32_t(red->index));
            row.render(true);
            moved = move(data, at + QPoint(2, 0));
            during = yellowNow();
            said = status();
            drop(data);
        });
        const int32_t after = yellowNow();
        row.render(false);
        EXPECT_FALSE(moved);
        EXPECT_EQ(during, yellowMaterial);
        EXPECT_EQ(said, "No material is assigned while a final render runs.");
        EXPECT_EQ(after, yellowMaterial);
        EXPECT_EQ(steps(), before);
    }
}

// A light's own geometry keeps its material: a hover over it assigns nothing, and its drop
// leaves no step.
TEST_F(BrowserMaterialDrops, ALightsGeometryTakesNoMaterial) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(samplePath("lights_sample.tsscene")));
    frames(2);
    core = app->core()->tamiroCore();
    ASSERT_GT(list->count(), 0);
    const nebx::MaterialEx* material = materialOfItem(list->item(0));
    const nebx::SceneObjectTree& tree = core->scene()->objectTree();
    const QSize render = app->windowHost().renderResolution();
    int32_t light = -1;
    QPoint over;
    for (int y = 0; y < viewport->height() && light < 0; y += 6)
        for (int x = 0; x < viewport->width() && light < 0; x += 6) {
            nebx::PickResult hit{};
            core->pick(int(double(x) * render.width() / viewport->width()),
                       int(double(y) * render.height() / viewport->height()), hit, false);
            if (hit.nothingHit || !tree.inRange(hit.objectIndex)) continue;
            const int32_t instance = tree.objects[hit.objectIndex].instanceId;
            const nebx::TLASInstance* record =
                instance >= 0 ? core->scene()->tlas()->findInstance(instance) : nullptr;
            if (record && (record->materialWord & nebx::kMaterialLocked))
                light = hit.objectIndex, over = QPoint(x, y);
        }
    ASSERT_GE(light, 0) << "the mesh light is in view";
    const int before = steps();
    const nebx::ObjectRecord* record = app->editing().objectRecords().find(light);
    const int32_t direct = record ? record->directMaterial : -2;
    bool previewed = true;
    drag(material, [&](QMimeData* data) {
        ASSERT_TRUE(enter(data, over));
        move(data, over);
        previewed = app->sceneFiles().imports().materialDrag.preview != nullptr;
        drop(data, over);
    });
    EXPECT_FALSE(previewed);
    EXPECT_EQ(steps(), before);
    record = app->editing().objectRecords().find(light);
    EXPECT_EQ(record ? record->directMaterial : -2, direct);
}

}  // namespace
}  // namespace kestrix
