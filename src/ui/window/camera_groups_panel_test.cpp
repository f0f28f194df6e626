// The camera panel in the real main window on the real application (fake machine services,
// offscreen): cameras made through the Camera tab and the application reach the panel, the
// panel's order is the application's, the application's own renames, deletions and updates
// show on the cards, and the groups go through a real scene-changes file and come back.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/app/app_message_box.h"
#include "src/app/camera_controller.h"
#include "src/app/shortcut_table.h"
#include "src/editing/undo_stack.h"
#include "src/ui/dialogs/render_setup/render_setup_app.h"
#include "src/ui/dialogs/testdata/modal_answers.h"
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
#include "src/ui/window/timeline_host_adapter.h"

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
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = realCore}));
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
        const std::string path = kxos::scratchPath(fileName);
        ASSERT_TRUE(writer.save(path.c_str()).isOk());
        app->sceneFiles().endScene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(panel->cameraCount(), 0);
        ASSERT_TRUE(panel->groups().isEmpty());

        nebx::ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(reader.load(path.c_str()).isOk());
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
    nebx::AnimationGroup& cameraTrack() const { return app->timelineController().timeline().cameraTrack; }
    nebx::UndoStack& history() const { return app->editing().sceneUndoStack(); }
    // The list as the window shows it: each camera with its group, linked state, view and
    // render width, the current card, and the camera track's items by their names.
    std::string listShown(bool withCurrentCard = true) const {
        std::string s;
        for (nebx::CameraConfig* c : app->editing().cameraConfigs())
            s += c->objectName().toStdString() + " g" + std::to_string(c->groupIndex) + " s" +
                 std::to_string(c->linkedSceneState) + " x" +
                 std::to_string(std::lround(c->keyframes.front().position.x)) + " w" +
                 std::to_string(c->renderWidth) + "; ";
        const TamiroCameraWidget* current = panel->currentCard();
        if (withCurrentCard)
            s += "current " +
                 (current && current->camera() ? current->camera()->objectName().toStdString() : "none");
        s += "; timeline";
        for (nebx::Animation* item : cameraTrack().animations())
            s += qobject_cast<nebx::CameraTransitionAnimation*>(item)
                     ? " >"
                     : " " + item->objectName().toStdString();
        return s;
    }
    // Hall and Roof ungrouped, Yard and Gate in "Upstairs"; Roof linked to the state with a view
    // and size of its own and the current card; the timeline cuts Hall, Roof, Yard for two
    // seconds each with transitions between them. The history starts after it (the drops into
    // the group are steps of their own).
    void makeList(int roofState = 1) {
        for (const char* name : {"Hall", "Roof", "Yard", "Gate"})
            app->editing().createCameraConfig(name, -1, false);
        const int g = panel->onCreateGroup("Upstairs", -1);
        for (const char* name : {"Yard", "Gate"})
            panel->onCameraDroppedInGroup(app->editing().findCameraConfig(name), -1, g);
        nebx::CameraConfig* roof = app->editing().findCameraConfig("Roof");
        roof->linkedSceneState = roofState;
        roof->keyframes.front().position.x = 5.0f;
        roof->renderWidth = 640;
        TimelineController& timeline = app->timelineController();
        nebx::CameraAnimation* previous = nullptr;
        for (const char* name : {"Hall", "Roof", "Yard"}) {
            nebx::CameraAnimation* cut =
                timeline.createCameraAnimation(app->editing().findCameraConfig(name));
            cut->setRange(0, 2.0);
            if (previous) cameraTrack().insertAnimation(timeline.createCameraTransition(previous, cut));
            cameraTrack().insertAnimation(cut);
            previous = cut;
        }
        panel->setCurrentCamera(roof);
        history().clear();
    }

    // The panel's groups in order: each with its linked state, expanded or not, and cameras.
    std::string groupsShown() const {
        std::string s = "groups";
        for (const TamiroCameraGroup* group : panel->groups()) {
            const TamiroCameraGroupControl* header = group->header();
            s += " " + header->name().toStdString() + " s" + std::to_string(header->sceneStateIndex()) +
                 (header->isExpanded() ? " open" : " shut") + " [";
            for (const TamiroCameraWidget* c : group->cameras()->cards())
                s += (s.back() == '[' ? "" : ",") + c->camera()->objectName().toStdString();
            s += "];";
        }
        return s;
    }
    // makeList's list and a second group, "Garden", collapsed, holding Pond; "Upstairs" links
    // the first state. The history starts after it.
    void makeGroupedList(int roofState = 1) {
        ASSERT_NO_FATAL_FAILURE(makeList(roofState));
        app->editing().createCameraConfig("Pond", -1, false);
        const int g = panel->onCreateGroup("Garden", -1);
        panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Pond"), -1, g);
        panel->groups()[g]->header()->onToggleGroupVisibility();
        panel->groups()[0]->header()->sceneStateChooser()->stateIndex = 0;
        panel->setCurrentCamera(app->editing().findCameraConfig("Roof"));
        history().clear();
    }
    // The edit, made on the list as shown() reads it (before), is one step named caption that
    // leaves the scene modified and the list as after; its undo gives the list back with the
    // same cameras, twice over with its redo between. The scene ends after it.
    void expectOneStep(const std::function<std::string()>& shown, const std::string& before,
                       const char* caption, const std::function<void()>& edit, const std::string& after) {
        ASSERT_EQ(shown(), before);
        ASSERT_FALSE(history().isModified());
        const QVector<nebx::CameraConfig*> cameras = app->editing().cameraConfigs();
        edit();
        EXPECT_EQ(shown(), after);
        EXPECT_EQ(history().count(), 1) << "one step";
        EXPECT_EQ(history().undoName(), caption);
        EXPECT_TRUE(history().isModified());
        for (int pass = 0; pass < 2; ++pass) {
            app->onEditUndo(false);
            EXPECT_EQ(shown(), before) << pass;
            EXPECT_EQ(app->editing().cameraConfigs(), cameras) << "the same cameras";
            EXPECT_EQ(history().redoName(), caption);
            EXPECT_FALSE(history().isModified());
            expectPanelOrder();
            app->onEditRedo(false);
            EXPECT_EQ(shown(), after) << pass;
            expectPanelOrder();
        }
        app->sceneFiles().endScene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The header's name edited to name, as a double click on it and a press of Enter do.
    void renameGroup(int g, const char* name) {
        TamiroCameraGroupControl* header = panel->groups()[g]->header();
        Q_EMIT header->clickFilter()->doubleClicked();
        ASSERT_TRUE(header->nameStack()->currentWidget() == header->nameEditor());
        header->nameEditor()->setText(name);
        Q_EMIT header->nameEditor()->editingFinished();
    }
    // The group's delete button clicked and the question's button pressed by its text: "Keep"
    // or "Delete" with the noun of the group's number of cameras, or "Cancel".
    void deleteGroup(int g, const QString& verb) {
        const QString noun = panel->groups()[g]->cameras()->count() == 1 ? "camera" : "cameras";
        testing::ModalAnswers answers({verb == "Cancel" ? verb : verb + " " + noun});
        Q_EMIT panel->groups()[g]->header()->deleteButton()->deleteTriggered();
        EXPECT_TRUE(answers.allUsed()) << "the question was asked";
        EXPECT_EQ(answers.unexpected(), 0);
    }

    TamiroCameraGroupsList* panel = nullptr;
    AppMessageBoxHandler previousBox = nullptr;
    bool realCore = false;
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

// The buttons say what they do; Cancel, Escape and closing the box delete nothing.
TEST_F(CameraPanelOnTheApp, TheDeleteGroupQuestionsButtonsSayWhatTheyDo) {
    for (const char* name : {"Hall", "Roof", "Yard"}) app->editing().createCameraConfig(name, -1, false);
    const int g = panel->onCreateGroup("Upstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, g);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, g);
    {
        testing::ModalAnswers answers({"Cancel", ""});
        panel->onDeleteGroup(panel->groups()[0]);
        panel->onDeleteGroup(panel->groups()[0]);
        ASSERT_EQ(answers.seen().size(), 2u);
        const testing::SeenModal& box = answers.seen()[0];
        EXPECT_EQ(box.title, "Morvek Kestrix");
        EXPECT_EQ(box.text,
                  "You're about to delete a camera group.\nDo you want to keep the cameras out of the groups "
                  "or delete them?");
        EXPECT_EQ(box.buttons, QStringList({"Keep cameras", "Delete cameras", "Cancel"}));
        EXPECT_EQ(box.objectNames, QStringList({"primaryButton", "primaryRedButton", "secondaryButton"}));
        EXPECT_EQ(box.type, 2);
        EXPECT_EQ(answers.unexpected(), 0);
    }
    EXPECT_EQ(panel->groups().size(), 1) << "cancelled and closed";
    // Escape, as the keyboard's user leaves the box.
    QString escaped;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box && box->isVisible()) {
            escaped = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    escape.start(5);
    panel->onDeleteGroup(panel->groups()[0]);
    escape.stop();
    EXPECT_EQ(escaped, "Morvek Kestrix");
    EXPECT_EQ(panel->groups().size(), 1) << "escaped";
    EXPECT_EQ(order(), "Hall,Roof,Yard");
    EXPECT_TRUE(g_groupBoxes.empty()) << "no Yes/No box of the application's";

    deleteGroup(0, "Keep");
    EXPECT_EQ(order(), "Hall,Roof,Yard");
    EXPECT_TRUE(panel->groups().isEmpty());
    const int again = panel->onCreateGroup("Downstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Yard"), -1, again);
    {
        testing::ModalAnswers answers({"Delete camera"});
        panel->onDeleteGroup(panel->groups()[0]);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].buttons, QStringList({"Keep camera", "Delete camera", "Cancel"}));
        EXPECT_EQ(answers.seen()[0].text,
                  "You're about to delete a camera group.\nDo you want to keep the camera out of the groups "
                  "or delete it?");
    }
    EXPECT_EQ(order(), "Hall,Roof");
    expectPanelOrder();
}

// Where nobody can answer (a headless job) the group stays, and the question goes to the log as
// every box nobody answers does.
TEST_F(CameraPanelOnTheApp, TheDeleteGroupQuestionNobodyCanAnswerKeepsTheGroupAndIsLogged) {
    for (const char* name : {"Hall", "Roof"}) app->editing().createCameraConfig(name, -1, false);
    const int g = panel->onCreateGroup("Upstairs", -1);
    panel->onCameraDroppedInGroup(app->editing().findCameraConfig("Roof"), -1, g);
    history().clear();
    setAppMessageBoxHandler(nullptr);  // the application's own box
    std::vector<std::string> warnings;
    {
        const UnattendedBoxes unattended;
        testing::ModalAnswers answers;  // a box shown is closed and counted
        warnings = testing::warningsOf([this] { panel->onDeleteGroup(panel->groups()[0]); });
        EXPECT_EQ(answers.unexpected(), 0) << "no box waited for an answer";
    }
    setAppMessageBoxHandler(answerGroupBox);
    EXPECT_EQ(panel->groups().size(), 1);
    EXPECT_EQ(order(), "Hall,Roof");
    EXPECT_EQ(history().count(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Morvek Kestrix: You're about to delete a camera group."), std::string::npos)
        << warnings[0];
}

// An undo or a redo of a group's or a camera's step leaves the list where the user scrolled it.
TEST_F(CameraPanelOnTheApp, UndoAndRedoKeepTheListsScrollPlace) {
    const auto cam = [this](int i) { return app->editing().findCameraConfig(QString("Cam %1").arg(i)); };
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    window->resize(1300, 760);
    window->show();
    SideTabs& tabs = *window->panels().sideTabs;
    ASSERT_NO_FATAL_FAILURE(openSideTab(tabs.leftSideBar(), tabs.leftStack(), tabs.cameraTab(), "Camera"));
    // Made on screen, as the user makes them: the scroll to each new one is done with.
    for (int i = 0; i < 24; ++i) app->editing().createCameraConfig(QString("Cam %1").arg(i), -1, false);
    settle();
    const int g = panel->onCreateGroup("Upstairs", -1);
    settle();
    for (int i = 16; i < 24; ++i) panel->onCameraDroppedInGroup(cam(i), -1, g);
    panel->setCurrentCamera(cam(10));
    settle();
    history().clear();
    const auto bar = [this] { return panel->scrollArea()->verticalScrollBar(); };
    ASSERT_GT(bar()->maximum(), 200) << "a list taller than the panel";
    const struct {
        const char* what;
        std::function<void()> edit;
    } rows[] = {
        {"a group deleted keeping its cameras", [this] { deleteGroup(0, "Keep"); }},
        {"a group deleted with its cameras", [this] { deleteGroup(0, "Delete"); }},
        {"a camera dropped into the group", [&] { panel->onCameraDroppedInGroup(cam(12), -1, 0); }},
        {"a group renamed", [this] { renameGroup(0, "Attic"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The current card near the top of the panel.
        bar()->setValue(card(cam(10))->mapTo(panel->scrollArea()->widget(), QPoint(0, 0)).y() - 40);
        const int place = bar()->value();
        ASSERT_GT(place, 0);
        row.edit();
        settle();
        ASSERT_EQ(history().count(), 1);
        bar()->setValue(place);
        for (const bool undo : {true, false}) {
            undo ? app->onEditUndo(false) : app->onEditRedo(false);
            settle();
            EXPECT_EQ(bar()->value(), place) << (undo ? "undone" : "redone");
            const int top = card(cam(10))->mapTo(panel->scrollArea()->viewport(), QPoint(0, 0)).y();
            EXPECT_GE(top, 0) << "the current card in view";
            EXPECT_LT(top, panel->scrollArea()->viewport()->height());
        }
        app->onEditUndo(false);
        settle();
        history().clear();
    }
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

// ---- The list's history

// Each edit the window makes to the list is one step of the scene history: its undo puts back
// the same cameras in their order and groups, with their names, values and links, the current
// card and the timeline's cuts; its redo does the edit again.
TEST_F(CameraPanelOnTheApp, EachEditOfTheListIsOneStepThatUndoesAndRedoes) {
    const std::string before =
        "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
        "current Roof; timeline Hall > Roof > Yard";
    auto roofCard = [this] { return card(app->editing().findCameraConfig("Roof")); };
    // A press of the command's key in the viewport.
    auto key = [this](int command) {
        const int32_t code = app->commandShortcuts().inForce[command];
        ASSERT_NE(code, 0);
        QKeyEvent press(QEvent::KeyPress, code & ~shortcuts::kModifierMask,
                        Qt::KeyboardModifiers(code & shortcuts::kModifierMask));
        app->cameraController().onViewportKeyEvent(&press);
    };
    const struct {
        const char* caption;
        std::function<void()> edit;
        const char* after;
    } rows[] = {
        {"New Camera", [this] { window->panels().sideTabs->createCamera()->click(); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Camera 4 g-1 s-1 x0 w1280; Yard g0 s-1 x0 w1280; "
         "Gate g0 s-1 x0 w1280; current Camera 4; timeline Hall > Roof > Yard"},
        {"New Camera", [&] { key(shortcuts::kSaveNewCamera); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Camera 4 g-1 s-1 x0 w1280; Yard g0 s-1 x0 w1280; "
         "Gate g0 s-1 x0 w1280; current Camera 4; timeline Hall > Roof > Yard"},
        {"Delete Camera", [&] { Q_EMIT roofCard()->deleteButton()->deleteTriggered(); },
         "Hall g-1 s-1 x0 w1280; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; current none; timeline Hall Yard"},
        {"Delete Camera",
         [this] { Q_EMIT card(app->editing().findCameraConfig("Yard"))->deleteButton()->deleteTriggered(); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Gate g0 s-1 x0 w1280; current Roof; timeline Hall > Roof"},
        {"Rename Camera",
         [&] {
             roofCard()->startRename();
             roofCard()->nameEditor()->setText("Attic");
             Q_EMIT roofCard()->nameEditor()->editingFinished();
         },
         "Hall g-1 s-1 x0 w1280; Attic g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "current Attic; timeline Hall > Attic > Yard"},
        {"Move Saved Camera",
         [&] {
             nebx::CameraConfig* gate = app->editing().findCameraConfig("Gate");
             Q_EMIT card(gate)->cameraGroupChanged(-1, app->editing().findCameraConfig("Roof"), 0, gate,
                                                   true);
         },
         "Hall g-1 s-1 x0 w1280; Yard g0 s-1 x0 w1280; Roof g0 s1 x5 w640; Gate g0 s-1 x0 w1280; "
         "current Roof; timeline Hall > Roof > Yard"},
        {"Move Saved Camera",
         [this] { Q_EMIT panel->groups()[0]->cameraDropped(app->editing().findCameraConfig("Roof"), -1, 0); },
         "Hall g-1 s-1 x0 w1280; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; Roof g0 s1 x5 w640; "
         "current Roof; timeline Hall > Roof > Yard"},
        {"Move Saved Camera",
         [this] {
             nebx::CameraConfig* yard = app->editing().findCameraConfig("Yard");
             Q_EMIT card(yard)->cameraGroupChanged(0, app->editing().findCameraConfig("Gate"), 0, yard, true);
         },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Gate g0 s-1 x0 w1280; Yard g0 s-1 x0 w1280; "
         "current Roof; timeline Hall > Roof > Yard"},
        {"Update Camera", [&] { roofCard()->updateAction()->trigger(); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x0 w1280; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "current Roof; timeline Hall > Roof > Yard"},
        {"Update Camera", [&] { key(shortcuts::kOverwriteCamera); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x0 w1280; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "current Roof; timeline Hall > Roof > Yard"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.after);
        ASSERT_NO_FATAL_FAILURE(makeList());
        expectOneStep([this] { return listShown(); }, before, row.caption, row.edit, row.after);
    }
}

// Each edit of the panel's groups is one step of the scene history: its undo puts back the
// groups in their places with their names, links and cameras, and the cameras of a deleted group
// with their cuts on the timeline and the current card; its redo does the edit again.
TEST_F(CameraPanelOnTheApp, EachEditOfTheGroupsIsOneStepThatUndoesAndRedoes) {
    const std::string before =
        "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
        "Pond g1 s-1 x0 w1280; current Roof; timeline Hall > Roof > Yard | groups Upstairs s0 open "
        "[Yard,Gate]; Garden s-1 shut [Pond];";
    const struct {
        const char* caption;
        std::function<void()> edit;
        const char* after;
    } rows[] = {
        {"New Camera Group", [this] { window->panels().sideTabs->createCameraGroup()->click(); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "Pond g1 s-1 x0 w1280; current Roof; timeline Hall > Roof > Yard | groups Upstairs s0 open "
         "[Yard,Gate]; Garden s-1 shut [Pond]; Group 2 s-1 open [];"},
        {"Rename Camera Group", [this] { renameGroup(0, "Attic"); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "Pond g1 s-1 x0 w1280; current Roof; timeline Hall > Roof > Yard | groups Attic s0 open "
         "[Yard,Gate]; Garden s-1 shut [Pond];"},
        {"Rename Camera Group", [this] { renameGroup(0, "Garden"); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "Pond g1 s-1 x0 w1280; current Roof; timeline Hall > Roof > Yard | groups Garden #2 s0 open "
         "[Yard,Gate]; Garden s-1 shut [Pond];"},
        {"Delete Camera Group", [this] { deleteGroup(0, "Keep"); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g-1 s-1 x0 w1280; Gate g-1 s-1 x0 w1280; "
         "Pond g0 s-1 x0 w1280; current Roof; timeline Hall > Roof > Yard | groups Garden s-1 shut [Pond];"},
        {"Delete Camera Group", [this] { deleteGroup(0, "Delete"); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Pond g0 s-1 x0 w1280; current Roof; "
         "timeline Hall > Roof | groups Garden s-1 shut [Pond];"},
        {"Delete Camera Group", [this] { deleteGroup(1, "Delete"); },
         "Hall g-1 s-1 x0 w1280; Roof g-1 s1 x5 w640; Yard g0 s-1 x0 w1280; Gate g0 s-1 x0 w1280; "
         "current Roof; timeline Hall > Roof > Yard | groups Upstairs s0 open [Yard,Gate];"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.after);
        ASSERT_NO_FATAL_FAILURE(makeGroupedList());
        expectOneStep([this] { return listShown() + " | " + groupsShown(); }, before, row.caption, row.edit,
                      row.after);
    }
}

// The current card, in a group the user deletes with its cameras, is current again after the
// undo; the cameras the deletion holds go when its entry leaves the history, and a deletion the
// user cancels is no step.
TEST_F(CameraPanelOnTheApp, ADeletedGroupsCamerasComeBackCurrentAndGoWithTheirEntry) {
    ASSERT_NO_FATAL_FAILURE(makeGroupedList());
    QPointer<nebx::CameraConfig> gate = app->editing().findCameraConfig("Gate");
    panel->setCurrentCamera(gate);
    deleteGroup(0, "Cancel");
    EXPECT_EQ(history().count(), 0);
    ASSERT_EQ(panel->groups().size(), 2);
    deleteGroup(0, "Delete");
    EXPECT_EQ(panel->currentCard(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gate) << "kept for the undo";
    app->onEditUndo(false);
    EXPECT_EQ(panel->currentCard(), card(gate));
    app->onEditRedo(false);
    history().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gate.isNull());
    EXPECT_EQ(order(), "Hall,Roof,Pond");
    expectPanelOrder();
}

// A camera the history holds out of the list goes when its entry goes: a deletion that left the
// history, and an undone new camera whose redo a later edit dropped.
TEST_F(CameraPanelOnTheApp, ACameraOutOfTheListGoesWithItsEntry) {
    ASSERT_NO_FATAL_FAILURE(makeList());
    QPointer<nebx::CameraConfig> roof = app->editing().findCameraConfig("Roof");
    Q_EMIT card(roof)->deleteButton()->deleteTriggered();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(roof) << "kept for the undo";
    history().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(roof.isNull());

    window->panels().sideTabs->createCamera()->click();
    QPointer<nebx::CameraConfig> made = panel->currentCard()->camera();
    ASSERT_EQ(made->objectName(), "Camera 3");
    app->onEditUndo(false);
    ASSERT_FALSE(app->editing().cameraConfigs().contains(made));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(made);
    card(app->editing().findCameraConfig("Hall"))->updateAction()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(history().count(), 1);
    EXPECT_EQ(history().undoName(), "Update Camera");
}

// An undone deletion after a camera the application made took the deleted one's name: the
// camera comes back with the next free name, and its card shows it.
TEST_F(CameraPanelOnTheApp, AnUndoneDeletionShowsTheNameMadeUniqueOnItsCard) {
    ASSERT_NO_FATAL_FAILURE(makeList());
    QPointer<nebx::CameraConfig> roof = app->editing().findCameraConfig("Roof");
    Q_EMIT card(roof)->deleteButton()->deleteTriggered();
    app->editing().createCameraConfig("Roof", -1, false);
    app->onEditUndo(false);
    ASSERT_TRUE(roof);
    ASSERT_TRUE(card(roof));
    EXPECT_EQ(roof->objectName(), "Roof #2");
    EXPECT_TRUE(card(roof)->nameLabel()->text().endsWith("] Roof #2"))
        << card(roof)->nameLabel()->text().toStdString();
    expectPanelOrder();
}

// The application's own callers make cameras without a step of the history.
TEST_F(CameraPanelOnTheApp, CamerasTheApplicationMakesAreNoStepOfTheHistory) {
    TamiroAppRenderSetup queue(*app);
    AppTimelineHost timeline(&app->windowHost());
    const struct {
        const char* caller;
        std::function<void()> make;
    } rows[] = {
        {"render queue", [&] { ASSERT_TRUE(queue.createCameraConfig()); }},
        {"timeline", [&] { ASSERT_TRUE(timeline.createCameraConfig(QString(), -1)); }},
        {"walkthrough recording", [this] { app->onRecordWalkthrough(true); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caller);
        const int made = app->editing().cameraConfigs().size();
        row.make();
        EXPECT_EQ(app->editing().cameraConfigs().size(), made + 1);
        EXPECT_EQ(history().count(), 0);
        EXPECT_EQ(history().undoName(), QString());
    }
    app->onRecordWalkthrough(false);
}

// The list on the real renderer with the render sample, in a folder of the test's own so that
// its scene-changes file is written there.
class CameraListThroughTheFile : public CameraPanelOnTheApp {
protected:
    CameraListThroughTheFile() { realCore = true; }
    void SetUp() override {
        CameraPanelOnTheApp::SetUp();
        ASSERT_NO_FATAL_FAILURE(copyRenderSample("camera_list", scene, changes));
    }
    // The sample without a changes file.
    void openAfresh() {
        app->sceneFiles().endScene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(changes);
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
        tickSmall();
    }
    // Saved with the File menu's Ctrl+S, the scene closed and its changes file opened again,
    // without a warning; the file's text.
    std::string saveAndReopen() {
        QAction* save = shortcutAction(QKeySequence::Save);
        EXPECT_TRUE(save);
        if (!save) return std::string();
        save->trigger();
        const std::string text = testing::readFile(changes.toStdString());
        app->sceneFiles().endScene();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const size_t logged = testing::readFile(logPath()).size();
        EXPECT_TRUE(app->sceneFiles().openSceneFile(changes));
        tickSmall();
        const std::string opened = testing::readFile(logPath()).substr(logged);
        EXPECT_EQ(opened.find("Could not find"), std::string::npos) << opened;
        return text;
    }

    QString scene, changes;
};

// Saved after an undo or a redo, the file holds the list the window shows: an undone new camera
// and a deleted one are left out, a camera whose deletion was undone comes back with its group,
// its linked state and its cuts on the timeline.
TEST_F(CameraListThroughTheFile, TheFileHoldsTheListAsTheWindowShowsItAfterUndoAndRedo) {
    const struct {
        const char* what;
        bool deletion;  // else a new camera
        bool redone;
    } rows[] = {{"a new camera undone", false, false},
                {"a new camera undone and redone", false, true},
                {"a deletion undone", true, false},
                {"a deletion undone and redone", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(openAfresh());
        // The state every scene has: the first save puts its saved state after it.
        ASSERT_NO_FATAL_FAILURE(makeList(0));
        const QVector<nebx::CameraConfig*> listed = app->editing().cameraConfigs();
        if (row.deletion) {
            Q_EMIT card(app->editing().findCameraConfig("Roof"))->deleteButton()->deleteTriggered();
        } else {
            window->panels().sideTabs->createCamera()->click();
        }
        QString made;
        for (nebx::CameraConfig* c : app->editing().cameraConfigs())
            if (!listed.contains(c)) made = c->objectName();
        ASSERT_EQ(made.isEmpty(), row.deletion);
        app->onEditUndo(false);
        if (row.redone) app->onEditRedo(false);
        const std::string shown = listShown(false);
        const bool roofListed = app->editing().findCameraConfig("Roof");
        const bool madeListed = row.deletion || app->editing().findCameraConfig(made);
        EXPECT_EQ(roofListed, !(row.deletion && row.redone));
        EXPECT_EQ(madeListed, row.deletion || row.redone);

        const std::string text = saveAndReopen();
        EXPECT_EQ(listShown(false), shown) << text;
        EXPECT_EQ(text.find("\"Roof\"") != std::string::npos, roofListed) << text;
        if (!row.deletion)
            EXPECT_EQ(text.find("\"" + made.toStdString() + "\"") != std::string::npos, row.redone);
        expectPanelOrder();
    }
}

// Saved after an undo or a redo of a group's edit, the file holds the groups the window shows:
// a deleted group put back comes back with its cameras, its link and its cuts on the timeline.
TEST_F(CameraListThroughTheFile, TheFileHoldsTheGroupsAsTheWindowShowsThemAfterUndoAndRedo) {
    const struct {
        const char* what;
        std::function<void()> edit;
        bool redone;
    } rows[] = {
        {"a deletion with the cameras undone", [this] { deleteGroup(0, "Delete"); }, false},
        {"a deletion with the cameras undone and redone", [this] { deleteGroup(0, "Delete"); }, true},
        {"a deletion keeping the cameras undone", [this] { deleteGroup(0, "Keep"); }, false},
        {"a new group undone and redone", [this] { window->panels().sideTabs->createCameraGroup()->click(); },
         true},
        {"a rename undone", [this] { renameGroup(1, "Orchard"); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(openAfresh());
        // The state every scene has, as above.
        ASSERT_NO_FATAL_FAILURE(makeGroupedList(0));
        row.edit();
        ASSERT_EQ(history().count(), 1);
        app->onEditUndo(false);
        if (row.redone) app->onEditRedo(false);
        const std::string shown = listShown(false) + " | " + groupsShown();
        const std::string text = saveAndReopen();
        EXPECT_EQ(listShown(false) + " | " + groupsShown(), shown) << text;
        expectPanelOrder();
    }
}

}  // namespace
}  // namespace kestrix
