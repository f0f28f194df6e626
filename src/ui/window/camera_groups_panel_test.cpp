// The camera panel in the real main window on the real application (fake machine services,
// offscreen): cameras made through the Camera tab and the application reach the panel, the
// panel's order is the application's, the application's own renames, deletions and updates
// show on the cards, and the groups go through a real scene-changes file and come back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "src/animation/camera_config.h"
#include "src/app/app_message_box.h"
#include "src/scene_changes/config_file.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/cameras/camera_card.h"
#include "src/ui/cameras/camera_card_list.h"
#include "src/ui/cameras/camera_group.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/scene_states/scene_states_chooser.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/status_area.h"

namespace kestrix {
namespace {

// As the application's camera slots spell it.
using CameraConfig = nebx::CameraConfig;

int g_groupAnswer = kButtonCancel;
std::vector<std::string> g_groupBoxes;
int answerGroupBox(QWidget*, const QString& title, const QString& text, int buttons, AppMessageKind kind) {
    g_groupBoxes.push_back(title.toStdString() + "|" + text.toStdString() + "|" + std::to_string(buttons) +
                           "|" + std::to_string(int(kind)));
    return g_groupAnswer;
}

class CameraPanelOnTheApp : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
        panel = window->panels().cameraOptionsPanel->groupsList();
        ASSERT_TRUE(panel);
        previousBox = setAppMessageBoxHandler(answerGroupBox);
        g_groupBoxes.clear();
    }
    void TearDown() override {
        setAppMessageBoxHandler(previousBox);
        WindowOnCore::TearDown();
    }
    std::string order() const {
        std::string s;
        for (nebx::CameraConfig* c : app->editing().cameraConfigs())
            s += (s.empty() ? "" : ",") + c->objectName().toStdString();
        return s;
    }
    void expectPanelOrder() const {
        const QVector<nebx::CameraConfig*>& cams = app->editing().cameraConfigs();
        ASSERT_EQ(cams.size(), panel->cameraCount());
        for (int i = 0; i < cams.size(); ++i) {
            EXPECT_EQ(panel->cameraAt(i), cams[i]) << i;
            TamiroCameraWidgetsList* list = panel->listHolding(cams[i]);
            ASSERT_TRUE(list);
            EXPECT_EQ(list->cardOf(cams[i])->cameraIndex(), i);
        }
    }
    // Writes the saved cameras and the panel's groups to a scene-changes file, closes the scene
    // (cards, groups and cameras go) and reads them back as the program does; the records written.
    void saveGroupsCloseAndReopen(const char* fileName, std::vector<nebx::CameraGroupRecord>& records) {
        ASSERT_TRUE(app->mainWindow()->cameraGroupRecords(records));
        nebx::ConfigSaveImpl writer(nullptr);
        writer.addCameras(app->editing().savedCameras());
        writer.addCameraGroups(records);
        const QString path = QDir(QString::fromLocal8Bit(qgetenv("TMPDIR"))).filePath(fileName);
        ASSERT_TRUE(writer.save(path.toUtf8().constData()).isOk());
        app->sceneFiles().endScene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(panel->cameraCount(), 0);
        ASSERT_TRUE(panel->groups().isEmpty());

        nebx::ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(reader.load(path.toUtf8().constData()).isOk());
        std::vector<nebx::CameraConfig*> cameras;
        reader.loadCameras(cameras, nebx::CameraSettings{}, app.get());
        for (nebx::CameraConfig* c : cameras)
            QMetaObject::invokeMethod(app.get(), "onCamNew", Q_ARG(CameraConfig*, c));
        reader.loadCameraGroups(app->sceneFiles().sceneChangesApp());
    }
    TamiroCameraWidget* card(const nebx::CameraConfig* c) const {
        TamiroCameraWidgetsList* list = panel->listHolding(c);
        return list ? list->cardOf(c) : nullptr;
    }

    TamiroCameraGroupsList* panel = nullptr;
    AppMessageBoxHandler previousBox = nullptr;
};

TEST_F(CameraPanelOnTheApp, TheCameraTabsButtonsMakeCamerasAndGroups) {
    SideTabs& w = *window->panels().sideTabs;
    EXPECT_TRUE(w.createCameraGroup()->isEnabled());
    for (int i = 0; i < 3; ++i) w.createCamera()->click();
    EXPECT_EQ(order(), "Camera 0,Camera 1,Camera 2");
    EXPECT_EQ(panel->currentCard(), card(app->editing().cameraConfigs()[2]))
        << "a new camera is the current one";
    expectPanelOrder();
    w.createCameraGroup()->click();
    ASSERT_EQ(panel->groups().size(), 1);
    EXPECT_EQ(panel->groups()[0]->header()->name(), "Group 0");
    panel->onCameraDroppedInGroup(app->editing().cameraConfigs()[1], -1, 0);
    EXPECT_EQ(order(), "Camera 0,Camera 2,Camera 1");
    expectPanelOrder();
    EXPECT_EQ(app->mainWindow()->currentCameraCardIndex(), 1) << "Camera 2, now second";
}

TEST_F(CameraPanelOnTheApp, TheApplicationsChangesShowOnTheCards) {
    for (const char* name : {"Hall", "Roof", "Yard"}) app->editing().createCameraConfig(name, -1, false);
    nebx::CameraConfig* roof = app->editing().findCameraConfig("Roof");
    app->onCamRename(roof, "Attic");
    EXPECT_EQ(card(roof)->nameLabel()->text(), "[F1] Attic");
    EXPECT_EQ(card(roof)->thumbnail()->toolTip(), "Attic");
    // An update of an existing camera by name: its thumbnail reaches the card.
    auto* update = new nebx::CameraConfig(nullptr);
    update->setObjectName("Yard");
    update->keyframes.resize(1);
    QImage red(144, 81, QImage::Format_RGB32);
    red.fill(Qt::red);
    update->setThumbnail(QPixmap::fromImage(red));
    nebx::CameraConfig* yard = app->editing().findCameraConfig("Yard");
    // The camera slot is private: the interface reaches it through the meta-object.
    QMetaObject::invokeMethod(app.get(), "onCamNew", Q_ARG(CameraConfig*, update), Q_ARG(bool, true));
    EXPECT_EQ(card(yard)->thumbnail()->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(Qt::red));
    app->onCamDelete(roof);
    EXPECT_EQ(order(), "Hall,Yard");
    EXPECT_EQ(card(roof), nullptr);
    EXPECT_EQ(card(yard)->nameLabel()->text(), "[F1] Yard");
    expectPanelOrder();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The panel's own deletion goes through the application too.
    nebx::CameraConfig* hall = app->editing().findCameraConfig("Hall");
    panel->onDeleteCamera(yard, -1);
    EXPECT_EQ(order(), "Hall");
    EXPECT_EQ(app->editing().findCameraConfig("Yard"), nullptr);
    EXPECT_EQ(panel->globalIndexOf(hall), 0);
}

TEST_F(CameraPanelOnTheApp, LoadingAGroupedCameraAppliesItsGroupsSceneStateAndSaysSo) {
    for (const char* name : {"Hall", "Roof"}) app->editing().createCameraConfig(name, -1, false);
    const int g = panel->onCreateGroup("Upstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, g);
    EXPECT_EQ(window->panels().cameraOptionsPanel->cameraIndexForGroup(g), -1);
    panel->groups()[g]->header()->sceneStateChooser()->stateIndex = 0;
    EXPECT_EQ(window->panels().cameraOptionsPanel->cameraIndexForGroup(g), 0);
    EXPECT_EQ(window->panels().cameraOptionsPanel->cameraIndexForGroup(5), -1);
    app->onCamLoad(app->editing().findCameraConfig("Roof"), true);
    EXPECT_EQ(window->statusArea()->statusMessage(), "Switched to camera Roof");
    EXPECT_EQ(panel->currentCard(), card(app->editing().findCameraConfig("Roof")));
}

// A group links its scene state by its place in the list: it keeps that state when a state goes
// in or out before it, and links none when its own state is deleted.
TEST_F(CameraPanelOnTheApp, AGroupKeepsItsSceneStateWhenStatesBeforeItComeAndGo) {
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    for (const char* name : {"Day", "Night"})
        states.insertState(int32_t(states.states.size()), states.currentSubStateNames(), name);
    panel->onCreateGroup("Upstairs", -1);
    panel->onCreateGroup("Garden", -1);
    TamiroSceneStatesChooserWidget* upstairs = panel->groups()[0]->header()->sceneStateChooser();
    TamiroSceneStatesChooserWidget* garden = panel->groups()[1]->header()->sceneStateChooser();
    ASSERT_TRUE(upstairs && garden);
    upstairs->showState(states.indexOfState("Night"));
    garden->showState(states.indexOfState("Day"));
    // The saved scene goes in before them at the first save.
    states.insertState(states.indexOfState("Day"), states.currentSubStateNames(), "SAVED SCENE");
    EXPECT_EQ(upstairs->stateIndex, states.indexOfState("Night"));
    EXPECT_EQ(upstairs->label()->text(), "Night");
    EXPECT_EQ(garden->stateIndex, states.indexOfState("Day"));
    states.deleteState(states.indexOfState("Day"));
    EXPECT_EQ(garden->stateIndex, -1);
    EXPECT_EQ(garden->label()->text(), "NONE");
    EXPECT_EQ(upstairs->stateIndex, states.indexOfState("Night"));
    EXPECT_EQ(window->panels().cameraOptionsPanel->cameraIndexForGroup(0), states.indexOfState("Night"));
}

TEST_F(CameraPanelOnTheApp, TheDeleteGroupQuestionIsTheApplicationsMessageBox) {
    for (const char* name : {"Hall", "Roof", "Yard"}) app->editing().createCameraConfig(name, -1, false);
    const int g = panel->onCreateGroup("Upstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, g);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, g);
    g_groupAnswer = kButtonCancel;
    panel->onDeleteGroup(panel->groups()[0]);
    ASSERT_EQ(g_groupBoxes.size(), 1u);
    EXPECT_EQ(g_groupBoxes[0],
              "Morvek Kestrix|You're about to delete a camera group.\nDo you want to keep the cameras "
              "out of the groups or delete them?|" +
                  std::to_string(kButtonYes | kButtonNo | kButtonCancel) + "|2");
    EXPECT_EQ(panel->groups().size(), 1);
    g_groupAnswer = kButtonYes;
    panel->onDeleteGroup(panel->groups()[0]);
    EXPECT_EQ(order(), "Hall,Roof,Yard");
    EXPECT_TRUE(panel->groups().isEmpty());
    const int again = panel->onCreateGroup("Downstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, again);
    g_groupAnswer = kButtonNo;
    panel->onDeleteGroup(panel->groups()[0]);
    EXPECT_EQ(order(), "Hall,Roof");
    expectPanelOrder();
}

// The groups through a real scene-changes file: written from the panel, read into a panel
// whose cameras came from the same file.
TEST_F(CameraPanelOnTheApp, GroupsGoThroughTheSceneChangesFileAndComeBack) {
    for (const char* name : {"Hall", "Roof", "Yard", "Gate", "Pond"})
        app->editing().createCameraConfig(name, -1, false);
    panel->onCreateGroup("Upstairs", -1);
    panel->onCreateGroup("Garden", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, 1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, 0);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Pond"), -1, 1);
    panel->groups()[1]->header()->onToggleGroupVisibility();
    panel->groups()[0]->header()->sceneStateChooser()->stateIndex = 3;
    ASSERT_EQ(order(), "Hall,Gate,Roof,Yard,Pond");

    std::vector<nebx::CameraGroupRecord> records;
    ASSERT_NO_FATAL_FAILURE(saveGroupsCloseAndReopen("camera_groups.kestrix", records));
    EXPECT_EQ(order(), "Hall,Gate,Roof,Yard,Pond");
    ASSERT_EQ(panel->groups().size(), 2);
    EXPECT_EQ(panel->groups()[0]->header()->name(), "Upstairs");
    EXPECT_EQ(panel->groups()[1]->header()->name(), "Garden");
    EXPECT_TRUE(panel->groups()[0]->header()->isExpanded());
    EXPECT_FALSE(panel->groups()[1]->header()->isExpanded());
    EXPECT_EQ(panel->groups()[0]->header()->sceneStateIndex(), 3);
    EXPECT_EQ(panel->groups()[1]->cameras()->count(), 2);
    EXPECT_EQ(app->editing().findCameraConfig("Pond")->groupIndex, 1);
    EXPECT_EQ(app->editing().findCameraConfig("Gate")->groupIndex, -1);
    expectPanelOrder();
    std::vector<nebx::CameraGroupRecord> again;
    ASSERT_TRUE(app->mainWindow()->cameraGroupRecords(again));
    ASSERT_EQ(again.size(), records.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].name, records[i].name);
        EXPECT_EQ(again[i].visible, records[i].visible);
        EXPECT_EQ(again[i].sceneStateIndex, records[i].sceneStateIndex);
        EXPECT_EQ(again[i].groupIndex, records[i].groupIndex);
        EXPECT_EQ(again[i].cameraCount, records[i].cameraCount);
    }
}

// A group the user left without a name (its name edited away) comes back in its place, with
// its cameras.
TEST_F(CameraPanelOnTheApp, AGroupWithoutANameComesBackThroughTheSceneChangesFile) {
    for (const char* name : {"Hall", "Roof", "Yard"}) app->editing().createCameraConfig(name, -1, false);
    panel->onCreateGroup("Upstairs", -1);
    panel->onCreateGroup("Garden", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, 0);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, 1);
    TamiroCameraGroupControl* header = panel->groups()[0]->header();
    header->nameEditor()->setText(QString());
    Q_EMIT header->nameEditor()->editingFinished();
    ASSERT_EQ(header->name(), QString());

    std::vector<nebx::CameraGroupRecord> records;
    ASSERT_NO_FATAL_FAILURE(saveGroupsCloseAndReopen("unnamed_group.kestrix", records));
    ASSERT_EQ(panel->groups().size(), 2);
    EXPECT_EQ(panel->groups()[0]->header()->name(), QString());
    EXPECT_EQ(panel->groups()[1]->header()->name(), "Garden");
    EXPECT_EQ(panel->groups()[0]->cameras()->count(), 1);
    EXPECT_EQ(app->editing().findCameraConfig("Roof")->groupIndex, 0);
    EXPECT_EQ(app->editing().findCameraConfig("Yard")->groupIndex, 1);
    expectPanelOrder();
}

}  // namespace
}  // namespace kestrix
