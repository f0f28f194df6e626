// The scene-states panel of the real main window over the real application's scene states, with
// the sample scene loaded on the real renderer: states and sub-states made, applied, updated,
// renamed and deleted through the panel change the scene's environment intensity, and the
// application's undo and redo bring each previous value back.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "src/animation/camera_config.h"
#include "src/app/manipulator_values.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/cameras/camera_card.h"
#include "src/ui/cameras/camera_card_list.h"
#include "src/ui/cameras/camera_group.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/scene_states/scene_states_chooser.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using C = nebx::SubStateCategory;

class SceneStatesWindow : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        // The loads' frames only carry them through: small ones are quick.
        renderSmall();
        ASSERT_TRUE(window->panels().sceneStatesTab->panel());
        panel = window->panels().sceneStatesTab->panel();
        panel->askUser = [this](QWidget*, const QString& title, const QString&, int, int) {
            warnings << title;
            return 0x400;
        };
    }
    // The render sample open, and its environment intensity the option the tests edit.
    void openSampleForIntensity() {
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
        for (int i = 0; i < 4; ++i) app->onIdleTick();
        env = app->core()->rendererOptionList()->findProperty("env_intensity");
        ASSERT_TRUE(env);
    }
    float intensity() { return env->value().asFloat(); }
    // The user's edit of the option, recorded into the sub-states as the editors record it.
    void setIntensity(float value) {
        const nebx::Variant old = env->value();
        env->setValue(nebx::Variant(value));
        nebx::recordSubStateChange(&app->sceneStatesController().manager().store, *env, old);
    }
    QListWidget* list() { return panel->stateList(); }
    void selectRow(int row) { list()->item(row)->setSelected(true); }
    void create(const QString& name) {
        panel->onCreateSceneStateButtonClicked();
        panel->nameField()->setText(name);
        QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    }
    // A camera made with the cameras tab's button; null when none was made.
    nebx::CameraConfig* newCamera() {
        const size_t before = app->editing().cameraConfigs().size();
        window->panels().sideTabs->createCamera()->click();
        return app->editing().cameraConfigs().size() == before + 1 ? app->editing().cameraConfigs()[before]
                                                                   : nullptr;
    }
    // The chooser on a camera's card in the cameras panel; null when the card has none.
    TamiroSceneStatesChooserWidget* chooserOf(nebx::CameraConfig* camera) {
        TamiroCameraGroupsList* cameras = window->panels().cameraOptionsPanel->groupsList();
        TamiroCameraWidgetsList* list = cameras ? cameras->listHolding(camera) : nullptr;
        TamiroCameraWidget* card = list ? list->cardOf(camera) : nullptr;
        return card ? card->sceneStateChooser() : nullptr;
    }
    // The user clicks a chooser and picks the entry of that name from its menu (none of that
    // name: the menu closes without a pick).
    static void pick(TamiroSceneStatesChooserWidget* chooser, const QString& name) {
        const auto previous =
            TamiroSceneStatesChooserWidget::setMenuRunner([name](QMenu* menu, const QPoint&) {
                for (QAction* entry : menu->actions())
                    if (entry->text() == name) return entry;
                return static_cast<QAction*>(nullptr);
            });
        Q_EMIT chooser->label()->clicked();
        TamiroSceneStatesChooserWidget::setMenuRunner(previous);
    }

    TamiroSceneStatesWidget* panel = nullptr;
    nebx::Property* env = nullptr;
    QStringList warnings;
};

TEST_F(SceneStatesWindow, StatesMadeInThePanelChangeTheSceneAndUndoBringsItBack) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    for (int i = 0; i < 4; ++i) app->onIdleTick();
    nebx::PropertyList* options = app->core()->rendererOptionList();
    ASSERT_TRUE(options);
    env = options->findProperty("env_intensity");
    ASSERT_TRUE(env);
    const float original = intensity();
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    ASSERT_EQ(states.stateNames(), QStringList{"ORIGINAL SCENE"});
    ASSERT_EQ(list()->count(), 1);
    EXPECT_TRUE(panel->editor(C::Environment)->parent()) << "the Environment tab holds its editor";

    // A brighter environment kept as a new state.
    setIntensity(2.5f);
    create("Bright");
    EXPECT_TRUE(warnings.isEmpty());
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright"}));
    EXPECT_EQ(list()->count(), 2);
    EXPECT_TRUE(list()->item(1)->isSelected());
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), QString("Create Scene State"));

    // Selecting the states applies them.
    selectRow(0);
    EXPECT_FLOAT_EQ(intensity(), original);
    selectRow(1);
    EXPECT_FLOAT_EQ(intensity(), 2.5f);
    app->onEditUndo();
    EXPECT_FLOAT_EQ(intensity(), original);
    EXPECT_TRUE(list()->item(0)->isSelected());
    app->onEditRedo();
    EXPECT_FLOAT_EQ(intensity(), 2.5f);

    // Updating "Bright" from its pop-up with a new value.
    setIntensity(4.0f);
    QMetaObject::invokeMethod(panel, "onItemEntered", Q_ARG(QListWidgetItem*, list()->item(1)));
    panel->updateAction()->trigger();
    selectRow(0);
    EXPECT_FLOAT_EQ(intensity(), original);
    selectRow(1);
    EXPECT_FLOAT_EQ(intensity(), 4.0f);
    app->onEditUndo();  // the selection
    app->onEditUndo();  // the selection of the original
    app->onEditUndo();  // the update
    selectRow(0);
    selectRow(1);
    EXPECT_FLOAT_EQ(intensity(), 2.5f) << "the update undone";

    // A sub-state of the environment from the category's editor, then back to the original's
    // through the Details combo.
    setIntensity(0.5f);
    Q_EMIT panel->editor(C::Environment)->subStateCreated();
    EXPECT_EQ(states.currentName(C::Environment), QString("Sub State"));
    panel->combo(C::Environment)->setCurrentText("ORIGINAL SCENE");
    EXPECT_FLOAT_EQ(intensity(), original);
    app->onEditUndo();
    EXPECT_FLOAT_EQ(intensity(), 0.5f);
    EXPECT_EQ(panel->combo(C::Environment)->currentText(), QString("Sub State"));

    // Renaming in place, refused for another state's name, then undone.
    QMetaObject::invokeMethod(panel, "onSceneStateNameStartEdit", Q_ARG(QListWidgetItem*, list()->item(1)));
    auto* field = list()->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setText("ORIGINAL SCENE");
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings, QStringList{"Forbidden name"});
    EXPECT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMetaObject::invokeMethod(panel, "onSceneStateNameStartEdit", Q_ARG(QListWidgetItem*, list()->item(1)));
    field = list()->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setText("Sunny");
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Sunny"}));
    app->onEditUndo();
    EXPECT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright"}));

    // Deleting from the pop-up (two clicks), and undoing it.
    QMetaObject::invokeMethod(panel, "onItemEntered", Q_ARG(QListWidgetItem*, list()->item(1)));
    Q_EMIT panel->deleteButton()->deleteTriggered();
    EXPECT_EQ(states.stateNames(), QStringList{"ORIGINAL SCENE"});
    EXPECT_EQ(list()->count(), 1);
    app->onEditUndo();
    EXPECT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright"}));
    selectRow(0);
    selectRow(1);
    EXPECT_FLOAT_EQ(intensity(), 2.5f);

    // The usage record notes the panel's features only while usage statistics are on.
    TamiroTelemetry& usage = app->telemetry();
    ASSERT_FALSE(usage.optIn);
    EXPECT_FALSE(usage.sessionEnd().features().sub_state_created() ||
                 usage.sessionEnd().features().sub_state_changed() ||
                 usage.sessionEnd().features().scene_state_created());
    usage.optIn = true;
    create("Later");
    Q_EMIT panel->editor(C::Lights)->subStateCreated();
    panel->combo(C::Lights)->setCurrentText("ORIGINAL SCENE");
    EXPECT_TRUE(usage.sessionEnd().features().scene_state_created());
    EXPECT_TRUE(usage.sessionEnd().features().sub_state_created());
    EXPECT_TRUE(usage.sessionEnd().features().sub_state_changed());
    usage.optIn = false;
}

TEST_F(SceneStatesWindow, UndoingADeletedStateLinksItsCamerasAndGroupsAgain) {
    ASSERT_NO_FATAL_FAILURE(openSampleForIntensity());
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    setIntensity(2.5f);
    create("Bright");
    setIntensity(0.5f);
    create("Dim");
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright", "Dim"}));

    SideTabs& tabs = *window->panels().sideTabs;
    const int before = int(app->editing().cameraConfigs().size());  // the sample's own
    tabs.createCamera()->click();
    tabs.createCamera()->click();
    tabs.createCameraGroup()->click();
    TamiroCameraGroupsList* cameras = window->panels().cameraOptionsPanel->groupsList();
    ASSERT_TRUE(cameras);
    ASSERT_EQ(app->editing().cameraConfigs().size(), before + 2);
    ASSERT_EQ(cameras->groups().size(), 1);
    nebx::CameraConfig* door = app->editing().cameraConfigs()[before];
    nebx::CameraConfig* hall = app->editing().cameraConfigs()[before + 1];
    TamiroSceneStatesChooserWidget* groupChooser = cameras->groups()[0]->header()->sceneStateChooser();
    ASSERT_TRUE(chooserOf(door) && chooserOf(hall) && groupChooser);
    // The user picks each one's state from its chooser's menu.
    pick(chooserOf(door), "Dim");
    pick(chooserOf(hall), "Bright");
    pick(groupChooser, "Bright");
    ASSERT_EQ(door->linkedSceneState, 2);
    ASSERT_EQ(hall->linkedSceneState, 1);
    ASSERT_EQ(cameras->groupSceneState(0), 1);

    auto expectLinked = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright", "Dim"}));
        EXPECT_EQ(door->linkedSceneState, 2);
        EXPECT_EQ(hall->linkedSceneState, 1) << "the camera of the deleted state links it again";
        EXPECT_EQ(cameras->groupSceneState(0), 1) << "so does the group";
        EXPECT_EQ(chooserOf(door)->label()->text(), QString("Dim"));
        EXPECT_EQ(chooserOf(hall)->label()->text(), QString("Bright"));
        EXPECT_EQ(groupChooser->label()->text(), QString("Bright"));
    };
    auto expectDeleted = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Dim"}));
        EXPECT_EQ(door->linkedSceneState, 1) << "it follows its state";
        EXPECT_EQ(hall->linkedSceneState, -1);
        EXPECT_EQ(cameras->groupSceneState(0), -1);
        EXPECT_EQ(chooserOf(hall)->label()->text(), QString("NONE"));
    };
    QMetaObject::invokeMethod(panel, "onItemEntered", Q_ARG(QListWidgetItem*, list()->item(1)));
    Q_EMIT panel->deleteButton()->deleteTriggered();
    expectDeleted("deleted");
    app->onEditUndo();
    expectLinked("undone");
    app->onEditRedo();
    expectDeleted("redone");
    app->onEditUndo();
    expectLinked("undone again");
    // The group's link applies the state given back (its menu then left without a pick).
    selectRow(0);
    pick(groupChooser, "no such entry");
    EXPECT_EQ(states.currentStateName, QString("Bright"));
    EXPECT_FLOAT_EQ(intensity(), 2.5f);

    // A state linked after it was made: undoing the making and redoing it links it again.
    create("Late");
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright", "Dim", "Late"}));
    nebx::UndoStack& history = app->editing().sceneUndoStack();
    const int32_t made = history.index();
    pick(chooserOf(hall), "Late");
    ASSERT_EQ(hall->linkedSceneState, 3);
    // The states the click and the pick applied are steps of their own, undone first.
    EXPECT_GT(history.index(), made);
    while (history.index() > made) app->onEditUndo();
    EXPECT_EQ(hall->linkedSceneState, 3) << "undoing a state applied keeps the camera's link";
    app->onEditUndo();
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright", "Dim"}));
    EXPECT_EQ(hall->linkedSceneState, -1);
    app->onEditRedo();
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright", "Dim", "Late"}));
    EXPECT_EQ(hall->linkedSceneState, 3);
    EXPECT_EQ(chooserOf(hall)->label()->text(), QString("Late"));
    EXPECT_EQ(door->linkedSceneState, 2);
}

TEST_F(SceneStatesWindow, UndoingTheDeletionOfAnEditedSubStateGivesBackTheEdits) {
    ASSERT_NO_FATAL_FAILURE(openSampleForIntensity());
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    const float original = intensity();
    setIntensity(2.5f);
    Q_EMIT panel->editor(C::Environment)->subStateCreated();
    ASSERT_EQ(states.currentName(C::Environment), QString("Sub State"));
    // Edited since it was stored, then deleted: the previous sub-state is applied.
    setIntensity(4.0f);
    ASSERT_TRUE(states.store.isModified(C::Environment));
    for (const char* step : {"deleted", "redone"}) {
        SCOPED_TRACE(step);
        if (step == std::string("deleted"))
            Q_EMIT panel->editor(C::Environment)->subStateDeleted("Sub State");
        else
            app->onEditRedo();
        EXPECT_EQ(states.names(C::Environment), QStringList{"ORIGINAL SCENE"});
        EXPECT_FLOAT_EQ(intensity(), original);
        app->onEditUndo();
        EXPECT_EQ(states.names(C::Environment), (QStringList{"ORIGINAL SCENE", "Sub State"}));
        EXPECT_EQ(panel->combo(C::Environment)->currentText(), QString("Sub State"));
        EXPECT_FLOAT_EQ(intensity(), 4.0f) << "the edit is back on the scene";
        EXPECT_TRUE(states.store.isModified(C::Environment)) << "and still to be stored";
    }
    // The stored values are the sub-state's own still.
    panel->combo(C::Environment)->setCurrentText("ORIGINAL SCENE");
    EXPECT_FLOAT_EQ(intensity(), original);
    panel->combo(C::Environment)->setCurrentText("Sub State");
    EXPECT_FLOAT_EQ(intensity(), 2.5f);
}

TEST_F(SceneStatesWindow, UndoingAChangeOfAnEditedSubStateGivesBackTheEdits) {
    ASSERT_NO_FATAL_FAILURE(openSampleForIntensity());
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    QComboBox* combo = panel->combo(C::Environment);
    const float original = intensity();
    setIntensity(2.5f);
    Q_EMIT panel->editor(C::Environment)->subStateCreated();
    ASSERT_EQ(states.currentName(C::Environment), QString("Sub State"));
    // Edited since it was stored, the user's own sub-state, then the built-in one.
    const struct {
        const char* edited;
        const char* other;
        float stored, edit, otherValue;
    } rows[] = {
        {"Sub State", "ORIGINAL SCENE", 2.5f, 4.0f, original},
        {"ORIGINAL SCENE", "Sub State", original, 3.0f, 2.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.edited);
        combo->setCurrentText(row.edited);
        ASSERT_EQ(states.currentName(C::Environment), QString(row.edited));
        setIntensity(row.edit);
        ASSERT_TRUE(states.store.isModified(C::Environment));
        combo->setCurrentText(row.other);
        EXPECT_FLOAT_EQ(intensity(), row.otherValue);
        for (const char* step : {"changed", "redone"}) {
            SCOPED_TRACE(step);
            if (step == std::string("redone")) {
                app->onEditRedo();
                EXPECT_FLOAT_EQ(intensity(), row.otherValue);
                EXPECT_EQ(combo->currentText(), QString(row.other));
            }
            app->onEditUndo();
            EXPECT_EQ(combo->currentText(), QString(row.edited));
            EXPECT_FLOAT_EQ(intensity(), row.edit) << "the edit is back on the scene";
            EXPECT_TRUE(states.store.isModified(C::Environment)) << "and still to be stored";
        }
        // The stored values are the sub-states' own still.
        combo->setCurrentText(row.other);
        EXPECT_FLOAT_EQ(intensity(), row.otherValue);
        combo->setCurrentText(row.edited);
        EXPECT_FLOAT_EQ(intensity(), row.stored);
        EXPECT_FALSE(states.store.isModified(C::Environment));
    }
}

TEST_F(SceneStatesWindow, UndoingAChangeOfStateFromUnstoredEditsGivesThemBack) {
    ASSERT_NO_FATAL_FAILURE(openSampleForIntensity());
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    const float original = intensity();
    setIntensity(2.5f);
    create("Bright");
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Bright"}));
    setIntensity(4.0f);
    selectRow(0);
    EXPECT_FLOAT_EQ(intensity(), original);
    for (const char* step : {"changed", "redone"}) {
        SCOPED_TRACE(step);
        if (step == std::string("redone")) {
            app->onEditRedo();
            EXPECT_FLOAT_EQ(intensity(), original);
        }
        app->onEditUndo();
        EXPECT_TRUE(list()->item(1)->isSelected());
        EXPECT_FLOAT_EQ(intensity(), 4.0f) << "the edit is back on the scene";
        EXPECT_TRUE(states.store.isModified(C::Environment)) << "and still to be stored";
    }
    selectRow(0);
    selectRow(1);
    EXPECT_FLOAT_EQ(intensity(), 2.5f) << "the state's stored values are its own still";
}

// Picking a state on a camera card refreshes the camera list while the card's camera still
// holds its old link: the card must show the pick afterwards, and a click on it apply that state.
TEST_F(SceneStatesWindow, AStatePickedOnACameraCardIsTheOneItShowsAndAppliesAgain) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene"));
    for (int i = 0; i < 4; ++i) app->onIdleTick();
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    create("Day");
    create("Night");
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Day", "Night"}));
    nebx::CameraConfig* door = newCamera();
    TamiroSceneStatesChooserWidget* chooser = door ? chooserOf(door) : nullptr;
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->label()->text().toStdString(), "NONE");

    pick(chooser, "Day");
    EXPECT_EQ(states.currentStateName, QString("Day"));
    EXPECT_EQ(door->linkedSceneState, 1);
    EXPECT_EQ(chooser->label()->text().toStdString(), "Day");
    EXPECT_EQ(chooser->stateIndex, 1);

    // With another state in force, a click on the card (its menu closed) brings its own back.
    states.selectStateByName("Night");
    states.refreshAfterChange();
    EXPECT_EQ(chooser->label()->text().toStdString(), "Day");
    pick(chooser, QString());
    EXPECT_EQ(states.currentStateName, QString("Day"));
    EXPECT_EQ(door->linkedSceneState, 1);
}

// A state chosen in a camera card's chooser is one step of the history, as one chosen in the
// panel: its undo brings back the state it left with the move made there, and the move's own
// undo then puts the cube back where it stood under that state.
TEST_F(SceneStatesWindow, AStateChosenOnACameraCardIsUndoneBeforeTheEditsMadeUnderTheStateItLeft) {
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene"));
    for (int i = 0; i < 4; ++i) app->onIdleTick();
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    create("Moved");
    ASSERT_EQ(states.stateNames(), (QStringList{"ORIGINAL SCENE", "Moved"}));
    ASSERT_EQ(states.currentStateName, QString("Moved"));
    nebx::CameraConfig* door = newCamera();
    TamiroSceneStatesChooserWidget* chooser = door ? chooserOf(door) : nullptr;
    ASSERT_TRUE(chooser);

    // The cube moved under "Moved", an edit not yet stored in it.
    ASSERT_TRUE(app->core()->selectObjectsNamed("cube@node"));
    app->editing().refreshTransformPanel(0);
    const ManipulatorValues start = app->editing().manipulator();
    const float original = start.position.v[0];
    app->editing().beginManipulatorEdit();
    const float to[3] = {original + 1.5f, start.position.v[1], start.position.v[2]}, rotation[3] = {0, 0, 0};
    app->editing().applyPanelTransform(to, rotation, start.scale.v, start.pivot.v);
    app->editing().commitManipulatorEdit(false);
    auto look = [&](const char* what, const char* state, float x) {
        SCOPED_TRACE(what);
        EXPECT_EQ(states.currentStateName, QString(state));
        app->editing().refreshTransformPanel(0);
        EXPECT_NEAR(app->editing().manipulator().position.v[0], x, 1e-4);
    };
    look("moved", "Moved", original + 1.5f);
    nebx::UndoStack& history = app->editing().sceneUndoStack();
    const int32_t steps = history.index();

    pick(chooser, "ORIGINAL SCENE");
    look("the chosen state", "ORIGINAL SCENE", original);
    EXPECT_EQ(door->linkedSceneState, 0);
    EXPECT_EQ(history.index(), steps + 1) << "one step";
    app->onEditUndo();
    look("its undo", "Moved", original + 1.5f);
    app->onEditUndo();
    look("the move's undo", "Moved", original);
    app->onEditRedo();
    app->onEditRedo();
    look("both redone", "ORIGINAL SCENE", original);
}

}  // namespace
}  // namespace kestrix
