// The scene-states panel on the offscreen platform over a real scene-state manager (no scene
// behind it) and a real undo stack: refresh, the icon strip and tooltip, applying, updating,
// deleting, the sub-state commands, the usage marks and the name rules.
#include "src/ui/scene_states/app_qtgui_scene_states.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/editing/action.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/undo_stack.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/dialogs/testdata/modal_answers.h"
#include "src/ui/widgets/tool_dialog.h"

static void registerSceneStateIcons() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {
namespace {

using C = nebx::SubStateCategory;
using Feature = SceneStatesPanelHost::Feature;

// The application as the panel and the manager see it: the manager refreshes the panel, the
// panel's actions go onto a real stack, and the usage marks are counted while statistics are on.
class PanelHost : public SceneStatesPanelHost, public nebx::QuietSceneStateHost {
public:
    nebx::SceneStateManager* sceneStates() override { return &manager; }
    nebx::SceneStateHost* sceneStateHost() override { return this; }
    void pushUndoAction(nebx::Action* action) override {
        pushed.push_back(action->name());
        if (suspended)
            delete action;
        else
            stack.push(action);
    }
    void createSceneState(const QString& name, int index) override {
        auto* action = new nebx::SceneStateCreateAction(this, &manager, index, name, nullptr);
        action->redo();
        pushUndoAction(action);
    }
    void noteFeatureUsed(Feature feature) override {
        if (statistics) ++features[int(feature)];
    }
    void refreshSceneStateViews() override {
        ++refreshes;
        if (panel) panel->refresh();
    }

    nebx::SceneStateManager manager{this};
    nebx::UndoStack stack{100};
    TamiroSceneStatesWidget* panel = nullptr;
    std::vector<std::string> pushed;
    bool suspended = false;
    bool statistics = true;
    int features[3] = {};
    int refreshes = 0;
};

class SceneStatesPanel : public ::testing::Test {
protected:
    void SetUp() override {
        registerSceneStateIcons();
        host.manager.captureOriginalScene();
        panel = std::make_unique<TamiroSceneStatesWidget>(&host, nullptr);
        host.panel = panel.get();
        panel->askUser = [this](QWidget*, const QString& title, const QString& text, int buttons, int type) {
            warnings.push_back(title.toStdString() + "|" + text.toStdString() + "|" +
                               std::to_string(buttons) + "|" + std::to_string(type));
            return 0x400;
        };
        panel->refresh();
    }
    void TearDown() override {
        host.panel = nullptr;
        panel.reset();
    }
    // States "Day" and "Night" after the original scene, with sub-states of their own.
    void addStates() {
        auto& m = host.manager;
        for (C c : {C::Lights, C::Environment, C::Objects, C::Materials, C::Post}) {
            m.createSubStateFromCurrent("Warm", c);
            m.createSubStateFromCurrent("Cold", c);
        }
        m.addState("Day", "Warm", "Warm", "Warm", "Warm", "Warm", false);
        m.addState("Night", "Cold", "NONE", "Cold", "NONE", "Cold", false);  // environment first
        m.selectState(0);
        m.refreshAfterChange();
    }
    QStringList comboTexts(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    QListWidget* list() { return panel->stateList(); }

    PanelHost host;
    std::unique_ptr<TamiroSceneStatesWidget> panel;
    std::vector<std::string> warnings;
};

TEST_F(SceneStatesPanel, TheCategoryOrdersAreTheFiveOfTheSystem) {
    EXPECT_EQ(int(C::Lights), 0);
    EXPECT_EQ(int(C::Objects), 1);
    EXPECT_EQ(int(C::Materials), 2);
    EXPECT_EQ(int(C::Post), 3);
    EXPECT_EQ(int(C::Environment), 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scene_state_order::kStored[i], nebx::kCategoryAtPosition[i]);
    const C shown[] = {C::Environment, C::Lights, C::Objects, C::Materials, C::Post};
    const C editors[] = {C::Post, C::Lights, C::Environment, C::Objects, C::Materials};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(scene_state_order::kShown[i], shown[i]);
        EXPECT_EQ(scene_state_order::kApplied[i], shown[i]);
        EXPECT_EQ(scene_state_order::kEditorsCreated[i], editors[i]);
    }
    EXPECT_EQ(panel->editor(C::Post)->categoryName(), QString("post"));
    EXPECT_EQ(panel->editor(C::Environment)->categoryName(), QString("environment"));
    EXPECT_FALSE(panel->editor(C::Lights)->parent()) << "the category panels take the editors over";
}

// The main window's tabs go in their own order: a category panel, and the editor it took over,
// can be destroyed before this panel, which then neither touches nor deletes that editor again.
TEST_F(SceneStatesPanel, AnEditorDestroyedWithItsCategoryPanelIsForgotten) {
    addStates();
    auto categoryPanel = std::make_unique<QWidget>();
    panel->editor(C::Lights)->setParent(categoryPanel.get());
    categoryPanel.reset();
    EXPECT_EQ(panel->editor(C::Lights), nullptr);
    panel->refresh();
    EXPECT_EQ(comboTexts(panel->editor(C::Environment)->chooser()),
              (QStringList{"ORIGINAL SCENE", "Warm", "Cold"}));
    host.panel = nullptr;
    panel.reset();  // deletes the four editors no panel took, and only those
}

TEST_F(SceneStatesPanel, RefreshOffersNoneInTheCombosButNotInTheEditors) {
    addStates();
    for (C c : scene_state_order::kShown) {
        EXPECT_EQ(comboTexts(panel->combo(c)), (QStringList{"NONE", "ORIGINAL SCENE", "Warm", "Cold"}));
        EXPECT_EQ(comboTexts(panel->editor(c)->chooser()), (QStringList{"ORIGINAL SCENE", "Warm", "Cold"}));
        EXPECT_EQ(panel->combo(c)->currentText(), QString("ORIGINAL SCENE"));
        // The built-in sub-state cannot be edited.
        EXPECT_FALSE(panel->editor(c)->updateButton()->isEnabled());
    }
    ASSERT_EQ(list()->count(), 3);
    EXPECT_TRUE(list()->item(0)->isSelected());
    EXPECT_EQ(panel->currentRow(), 0);
    EXPECT_TRUE(list()->item(1)->flags() & Qt::ItemIsEditable);
    // The tooltip lists environment first although the state stores lights first.
    EXPECT_EQ(
        list()->item(2)->toolTip(),
        QString("Environment:\tCold\nLights:\t\tNONE\nObjects:\t\tNONE\nMaterials:\tCold\nPost:\t\tCold"));
    const nebx::SceneState night = nebx::toSceneState(list()->item(2)->data(kSceneStateItemRole));
    EXPECT_EQ(night.names[0], QString("NONE"));  // lights, stored first
    // A user sub-state current: the editor edits it.
    host.manager.selectState(1);
    host.manager.refreshAfterChange();
    EXPECT_TRUE(panel->editor(C::Lights)->updateButton()->isEnabled());
    EXPECT_EQ(panel->editor(C::Lights)->chooser()->currentText(), QString("Warm"));
    // The none flag shows as "NONE" in the combo.
    host.manager.selectState(2);
    host.manager.refreshAfterChange();
    EXPECT_EQ(panel->combo(C::Lights)->currentText(), QString("NONE"));
    EXPECT_EQ(panel->combo(C::Environment)->currentText(), QString("Cold"));
}

TEST_F(SceneStatesPanel, WithoutStatesTheListIsEmptyAndEachComboStillOffersNone) {
    host.manager.clear();
    host.manager.currentStateName.clear();
    panel->refresh();
    EXPECT_EQ(list()->count(), 0);
    for (C c : scene_state_order::kShown) EXPECT_EQ(comboTexts(panel->combo(c)), QStringList{"NONE"});
    EXPECT_EQ(panel->currentRow(), -1);
}

TEST_F(SceneStatesPanel, TheStripHasFiveSlotsAndTheNoneIcon) {
    const QSize size(100, 20);
    nebx::SceneState state;
    state.names.fill("X");
    const QImage all = makeSceneStateIcon(size, state).toImage();
    state.names[size_t(nebx::positionOfCategory(C::Objects))] = "NONE";
    const QImage noObjects = makeSceneStateIcon(size, state).toImage();
    EXPECT_EQ(all.size(), size);
    const QRgb expected[] = {qRgb(0x3f, 0xa7, 0xd6), qRgb(0xf2, 0xc1, 0x4e), qRgb(0x5f, 0xbf, 0x6a),
                             qRgb(0xd6, 0x60, 0x9f), qRgb(0x9b, 0x6f, 0xe0)};
    for (int i = 0; i < 5; ++i) {
        // Slot i: 16 x 16 at (2 + 20 i, 2); its centre in the category's colour, the gap clear.
        const QPoint centre(2 + i * 20 + 8, 10);
        EXPECT_EQ(all.pixel(centre) & 0xffffff, expected[i] & 0xffffff) << i;
        EXPECT_EQ(qAlpha(all.pixel(2 + i * 20 + 18, 10)), 0) << i;
        EXPECT_EQ(qAlpha(all.pixel(centre.x(), 0)), 0) << i;
    }
    EXPECT_EQ(noObjects.pixel(2 + 2 * 20 + 8, 10) & 0xffffff, 0x5a5a5au);
    EXPECT_EQ(noObjects.pixel(2 + 3 * 20 + 8, 10), all.pixel(2 + 3 * 20 + 8, 10));
    EXPECT_EQ(makeSceneStateToolTip(state),
              QString("Environment:\tX\nLights:\t\tX\nObjects:\t\tNONE\nMaterials:\tX\nPost:\t\tX"));
}

TEST_F(SceneStatesPanel, SelectingAnotherRowRecordsOneChangeAndUndoGoesBack) {
    addStates();
    host.pushed.clear();
    list()->item(0)->setSelected(true);  // the current row again
    EXPECT_TRUE(host.pushed.empty());
    list()->item(2)->setSelected(true);
    EXPECT_EQ(host.pushed, std::vector<std::string>{"Change Scene State"});
    EXPECT_EQ(host.manager.currentStateName, QString("Night"));
    EXPECT_EQ(panel->currentRow(), 2);
    EXPECT_TRUE(list()->item(2)->isSelected()) << "the refresh selects the new current state";
    host.stack.undo();
    EXPECT_EQ(host.manager.currentStateName, QString("ORIGINAL SCENE"));
    EXPECT_TRUE(list()->item(0)->isSelected());
    host.stack.redo();
    EXPECT_EQ(host.manager.currentStateName, QString("Night"));
}

TEST_F(SceneStatesPanel, UpdatingStoresTheCombosAndNoneWhereTheyShowIt) {
    addStates();
    {
        // The combos' own change commands are not what this looks at.
        const QSignalBlocker post(panel->combo(C::Post)), environment(panel->combo(C::Environment));
        panel->combo(C::Post)->setCurrentText("NONE");
        panel->combo(C::Environment)->setCurrentText("Cold");
    }
    host.pushed.clear();
    QMetaObject::invokeMethod(panel.get(), "onUpdateSceneState", Q_ARG(QListWidgetItem*, list()->item(1)));
    ASSERT_EQ(host.pushed, std::vector<std::string>{"Update Scene State"});
    const nebx::NameSceneStatePair& day = host.manager.states[1];
    EXPECT_EQ(day.subState(C::Post), QString("NONE"));
    EXPECT_EQ(day.subState(C::Lights), QString("ORIGINAL SCENE"));
    host.stack.undo();
    EXPECT_EQ(host.manager.states[1].subState(C::Post), QString("Warm"));
    // No item, or one outside the list: nothing.
    QMetaObject::invokeMethod(panel.get(), "onUpdateSceneState", Q_ARG(QListWidgetItem*, nullptr));
    EXPECT_EQ(host.pushed.size(), 1u);
}

TEST_F(SceneStatesPanel, TheItemlessSlotsActOnTheCurrentItemOrTheCurrentState) {
    addStates();
    host.pushed.clear();
    list()->setCurrentItem(nullptr);
    host.manager.currentStateName = "Day";
    QMetaObject::invokeMethod(panel.get(), "onDeleteSceneState");
    EXPECT_EQ(host.pushed, std::vector<std::string>{"Delete Scene State"});
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Night"}));
    host.stack.undo();
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Day", "Night"}));
    // No current state in the list: a null item, nothing done.
    list()->setCurrentItem(nullptr);
    host.manager.currentStateName = "Gone";
    QMetaObject::invokeMethod(panel.get(), "onDeleteSceneState");
    QMetaObject::invokeMethod(panel.get(), "onUpdateSceneState");
    EXPECT_EQ(host.pushed.size(), 1u);
}

TEST_F(SceneStatesPanel, TheItemlessUpdateStoresIntoTheCurrentStatesEntry) {
    addStates();
    // Day holds "Warm" everywhere, Night "Cold" or "NONE": the combos show a mix of both.
    {
        const QSignalBlocker post(panel->combo(C::Post)), lights(panel->combo(C::Lights));
        panel->combo(C::Post)->setCurrentText("Warm");
        panel->combo(C::Lights)->setCurrentText("Cold");
    }
    const nebx::NameSceneStatePair dayBefore = host.manager.states[1];
    host.pushed.clear();
    list()->setCurrentItem(nullptr);
    host.manager.currentStateName = "Night";
    QMetaObject::invokeMethod(panel.get(), "onUpdateSceneState");
    ASSERT_EQ(host.pushed, std::vector<std::string>{"Update Scene State"});
    EXPECT_EQ(host.manager.states[2].subState(C::Post), QString("Warm")) << "the entry of the current state";
    EXPECT_EQ(host.manager.states[2].subState(C::Lights), QString("Cold"));
    EXPECT_EQ(host.manager.states[1].subState(C::Post), dayBefore.subState(C::Post));
    EXPECT_EQ(host.manager.states[1].subState(C::Lights), dayBefore.subState(C::Lights));
    // A current item wins over the current state (made current without selecting, which would
    // load it).
    host.stack.undo();
    list()->setCurrentItem(list()->item(1), QItemSelectionModel::NoUpdate);
    {
        const QSignalBlocker post(panel->combo(C::Post)), lights(panel->combo(C::Lights));
        panel->combo(C::Post)->setCurrentText("Warm");
        panel->combo(C::Lights)->setCurrentText("Cold");
    }
    host.pushed.clear();
    host.manager.currentStateName = "Night";
    QMetaObject::invokeMethod(panel.get(), "onUpdateSceneState");
    ASSERT_EQ(host.pushed, std::vector<std::string>{"Update Scene State"});
    EXPECT_EQ(host.manager.states[1].subState(C::Lights), QString("Cold"));
}

TEST_F(SceneStatesPanel, ThePopUpNeverShowsOnTheBuiltInStates) {
    addStates();
    panel->show();
    QMetaObject::invokeMethod(panel.get(), "onItemEntered", Q_ARG(QListWidgetItem*, list()->item(0)));
    EXPECT_FALSE(panel->popup()->isVisible());
    EXPECT_EQ(panel->hoveredItem(), list()->item(0));
    QMetaObject::invokeMethod(panel.get(), "onItemEntered", Q_ARG(QListWidgetItem*, list()->item(1)));
    EXPECT_TRUE(panel->popup()->isVisible());
    // The pop-up's delete acts on the hovered item and hides it.
    host.pushed.clear();
    Q_EMIT panel->deleteButton()->deleteTriggered();
    EXPECT_EQ(host.pushed, std::vector<std::string>{"Delete Scene State"});
    EXPECT_FALSE(panel->popup()->isVisible());
    // The rebuilt list forgot the hovered item: Update then does nothing.
    EXPECT_EQ(panel->hoveredItem(), nullptr);
    panel->updateAction()->trigger();
    EXPECT_EQ(host.pushed.size(), 1u);
}

// A scene opened, or the states rebuilt, while the cursor rests on a state's row forgets the
// row; its Update and Delete buttons go with it rather than float over the window doing nothing,
// and so they do when the panel is hidden.
TEST_F(SceneStatesPanel, TheRowButtonsGoWithTheRowTheyActOn) {
    const std::pair<const char*, std::function<void(TamiroSceneStatesWidget&)>> roads[] = {
        {"a scene closed", [](TamiroSceneStatesWidget& p) { p.clear(); }},
        {"the states rebuilt", [](TamiroSceneStatesWidget& p) { p.refresh(); }},
        {"the panel hidden", [](TamiroSceneStatesWidget& p) { p.hide(); }},
    };
    addStates();
    for (const auto& [road, act] : roads) {
        panel->refresh();
        panel->show();
        QMetaObject::invokeMethod(panel.get(), "onItemEntered", Q_ARG(QListWidgetItem*, list()->item(1)));
        ASSERT_TRUE(panel->popup()->isVisible()) << road;
        act(*panel);
        EXPECT_FALSE(panel->popup()->isVisible()) << road;
        EXPECT_EQ(panel->hoveredItem(), nullptr) << road;
    }
}

TEST_F(SceneStatesPanel, SubStateCommandsRecordTheirActions) {
    addStates();
    host.pushed.clear();
    // Two creates: "Sub State" and "Sub State 1".
    Q_EMIT panel->editor(C::Environment)->subStateCreated();
    Q_EMIT panel->editor(C::Environment)->subStateCreated();
    EXPECT_EQ(host.manager.names(C::Environment),
              (QStringList{"ORIGINAL SCENE", "Warm", "Cold", "Sub State", "Sub State 1"}));
    EXPECT_EQ(host.manager.currentName(C::Environment), QString("Sub State 1"));
    // The materials create goes through the application's assignments.
    Q_EMIT panel->editor(C::Materials)->subStateCreated();
    EXPECT_EQ(host.manager.currentName(C::Materials), QString("Sub State"));
    // Renaming to the same name records nothing; to another renames it everywhere.
    Q_EMIT panel->editor(C::Environment)->subStateRenamed("Sub State 1");
    Q_EMIT panel->editor(C::Environment)->subStateRenamed("Dusk");
    EXPECT_EQ(host.manager.currentName(C::Environment), QString("Dusk"));
    // Update and delete act on the current sub-state whatever name is sent.
    Q_EMIT panel->editor(C::Environment)->subStateUpdated("Warm");
    Q_EMIT panel->editor(C::Environment)->subStateDeleted("Warm");
    EXPECT_FALSE(host.manager.names(C::Environment).contains("Dusk"));
    EXPECT_TRUE(host.manager.names(C::Environment).contains("Warm"));
    // "NONE" in a Details combo: one change that only sets the none flag.
    panel->combo(C::Lights)->setCurrentText("NONE");
    EXPECT_TRUE(host.manager.store.flags(C::Lights) & nebx::kSubStateNone);
    // An editor's pick records the same change as the combo's.
    panel->editor(C::Post)->chooser()->setCurrentIndex(2);
    EXPECT_EQ(host.manager.currentName(C::Post), QString("Cold"));
    EXPECT_EQ(host.pushed,
              (std::vector<std::string>{"Create Environment Sub State", "Create Environment Sub State",
                                        "Create Material Sub State", "Rename Sub State",
                                        "Update Environment Sub State", "Delete Environment Sub State",
                                        "Change Sub State", "Change Sub State"}));
    EXPECT_EQ(host.features[int(Feature::SubStateCreated)], 3);
    EXPECT_EQ(host.features[int(Feature::SubStateChanged)], 2);
    // Undo of the none choice applies the previous sub-state again and clears the flag.
    host.stack.undo();
    host.stack.undo();
    EXPECT_FALSE(host.manager.store.flags(C::Lights) & nebx::kSubStateNone);
    // Undo all: the environment's list is what it was.
    while (host.stack.index() > 0) host.stack.undo();
    EXPECT_EQ(host.manager.names(C::Environment), (QStringList{"ORIGINAL SCENE", "Warm", "Cold"}));
    while (host.stack.index() < host.stack.count()) host.stack.redo();
    EXPECT_EQ(host.manager.currentName(C::Post), QString("Cold"));
}

// A sub-state's name is its key in the store and in the file: a name another sub-state of the
// category has, a built-in one or none at all is refused, and both sub-states keep their values.
TEST_F(SceneStatesPanel, RenamingASubStateRefusesTakenBuiltInAndEmptyNames) {
    addStates();
    auto& m = host.manager;
    m.selectSubState("Warm", C::Lights);
    m.refreshAfterChange();
    const size_t lights = m.store.lightSubStates.size();
    host.pushed.clear();
    const struct {
        const char* name;
        const char* warning;
    } refused[] = {
        {"Cold", "\"Cold\" already exists. Your sub-state must have a unique name."},
        {"ORIGINAL SCENE", "ORIGINAL SCENE is a built-in sub-state and can't be used for other sub-states."},
        {"SAVED SCENE", "SAVED SCENE is a built-in sub-state and can't be used for other sub-states."},
        {"NONE", "NONE is a built-in sub-state and can't be used for other sub-states."},
        {"", "A sub-state needs a name."},
    };
    for (const auto& row : refused) {
        warnings.clear();
        Q_EMIT panel->editor(C::Lights)->subStateRenamed(QString::fromUtf8(row.name));
        EXPECT_EQ(warnings,
                  std::vector<std::string>{std::string("Forbidden name|") + row.warning + "|1024|2"})
            << row.name;
        EXPECT_EQ(m.names(C::Lights), (QStringList{"ORIGINAL SCENE", "Warm", "Cold"})) << row.name;
        EXPECT_EQ(m.currentName(C::Lights), QString("Warm")) << row.name;
        EXPECT_EQ(panel->editor(C::Lights)->chooser()->currentText(), QString("Warm")) << row.name;
        EXPECT_EQ(m.store.lightSubStates.size(), lights) << row.name;
    }
    EXPECT_TRUE(host.pushed.empty());
    // Any other text is a name, as typed: letter case, spaces, scripts, marks and length.
    const QString taken[] = {QString("cold"), QString(" Warm "), QString::fromUtf8("Été 夕方 🌅 שקיעה"),
                             QString("a/b\\..:*?\"<>|%04d#&;\tx"), QString(1000, QChar('w'))};
    for (const QString& name : taken) {
        warnings.clear();
        Q_EMIT panel->editor(C::Lights)->subStateRenamed(name);
        EXPECT_TRUE(warnings.empty()) << name.toStdString();
        EXPECT_EQ(m.currentName(C::Lights), name);
        EXPECT_EQ(m.names(C::Lights), (QStringList{"ORIGINAL SCENE", name, "Cold"}));
        EXPECT_EQ(m.store.lightSubStates.size(), lights);
        EXPECT_EQ(m.states[1].subState(C::Lights), name) << "Day follows the rename";
    }
}

// Typed into the editor's field: a refused name gives way to the old one in the field itself, and
// a name of other letter case is another name, undone and redone as one step.
TEST_F(SceneStatesPanel, ATypedRefusedSubStateNameLeavesTheFieldWithTheOldName) {
    addStates();
    auto& m = host.manager;
    m.selectSubState("Warm", C::Lights);
    m.refreshAfterChange();
    QComboBox* chooser = panel->editor(C::Lights)->chooser();
    host.pushed.clear();
    // As typed, ended with Return.
    auto type = [&](const QString& text) {
        warnings.clear();
        QLineEdit* field = chooser->lineEdit();
        if (!field) return QString("(no field)");
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        return chooser->lineEdit() ? chooser->lineEdit()->text() : QString("(no field)");
    };
    for (const QString& name : {QString("Cold"), QString("NONE"), QString()}) {
        EXPECT_EQ(type(name), QString("Warm")) << name.toStdString();
        EXPECT_EQ(warnings.size(), 1u) << name.toStdString();
        EXPECT_EQ(m.currentName(C::Lights), QString("Warm")) << name.toStdString();
    }
    EXPECT_TRUE(host.pushed.empty());
    for (const QString& name : {QString("WARM"), QString("cold")}) {
        const QString old = m.currentName(C::Lights);
        EXPECT_EQ(type(name), name);
        EXPECT_TRUE(warnings.empty()) << name.toStdString();
        EXPECT_EQ(m.currentName(C::Lights), name);
        EXPECT_EQ(m.names(C::Lights), (QStringList{"ORIGINAL SCENE", name, "Cold"}));
        EXPECT_EQ(m.states[1].subState(C::Lights), name);
    }
    EXPECT_EQ(host.pushed, (std::vector<std::string>{"Rename Sub State", "Rename Sub State"}));
    host.stack.undo();
    host.stack.undo();
    EXPECT_EQ(m.names(C::Lights), (QStringList{"ORIGINAL SCENE", "Warm", "Cold"}));
    EXPECT_EQ(m.states[1].subState(C::Lights), QString("Warm"));
    ASSERT_TRUE(chooser->lineEdit());
    EXPECT_EQ(chooser->lineEdit()->text(), QString("Warm"));
}

TEST_F(SceneStatesPanel, WithStatisticsOffOrUndoSuspendedTheCommandsStillWork) {
    host.statistics = false;
    host.suspended = true;
    Q_EMIT panel->editor(C::Lights)->subStateCreated();
    panel->combo(C::Lights)->setCurrentText("NONE");
    EXPECT_EQ(host.manager.currentName(C::Lights), QString("Sub State"));
    EXPECT_EQ(host.stack.count(), 0);
    for (int f : host.features) EXPECT_EQ(f, 0);
}

TEST_F(SceneStatesPanel, TheCreateDialogProposesAFreeNameAndRefusesReservedAndTakenOnes) {
    panel->onCreateSceneStateButtonClicked();
    EXPECT_TRUE(panel->createDialog()->isVisible());
    EXPECT_EQ(panel->nameField()->text(), QString("Scene state"));
    QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->createDialog()->isVisible());
    panel->onCreateSceneStateButtonClicked();
    EXPECT_EQ(panel->nameField()->text(), QString("Scene state 1"));
    QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    panel->onCreateSceneStateButtonClicked();
    EXPECT_EQ(panel->nameField()->text(), QString("Scene state 2"));
    EXPECT_EQ(panel->nameField()->selectedText(), QString("Scene state 2"));
    // Enter and Escape neither create nor close.
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    QTest::keyClick(panel->nameField(), Qt::Key_Escape);
    EXPECT_TRUE(panel->createDialog()->isVisible());
    QTest::mouseClick(panel->createCancelButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->createDialog()->isVisible());
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Scene state", "Scene state 1"}));
    EXPECT_EQ(host.features[int(Feature::SceneStateCreated)], 2);

    const std::string reserved = " is an unique scene state and can't be used for new states.|1024|2";
    for (const char* name : {"CURRENT", "ORIGINAL SCENE", "SAVED SCENE", "NONE", "<camera scene state>",
                             "<group scene state>", "<current scene state>"}) {
        warnings.clear();
        panel->onCreateSceneStateButtonClicked();
        panel->nameField()->setText(name);
        QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
        EXPECT_EQ(warnings, std::vector<std::string>{std::string("Forbidden name|") + name + reserved});
    }
    warnings.clear();
    panel->onCreateSceneStateButtonClicked();
    panel->nameField()->setText("Scene state");
    QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    EXPECT_EQ(
        warnings,
        std::vector<std::string>{
            "Forbidden name|\"Scene state\" already exists. Your scene state must have a unique name.|1024|2"});
    // Another letter case, spaces and (once) the empty name are new names.
    for (const char* name : {"scene STATE", " Scene state ", ""}) {
        panel->onCreateSceneStateButtonClicked();
        panel->nameField()->setText(name);
        QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    }
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Scene state", "Scene state 1",
                                                      "scene STATE", " Scene state ", ""}));
    // The newest is added at the end; undo removes it.
    host.stack.undo();
    EXPECT_EQ(host.manager.stateNames().size(), 5);
}

// A double click on a state that is not in force applies it with its first click and opens its
// name for editing with its second, as on the state in force. The editor is looked for at once:
// on the offscreen platform the hover pop-up that the clicks show takes the focus afterwards.
TEST_F(SceneStatesPanel, ADoubleClickOnAnotherStateAppliesItAndOpensItsName) {
    addStates();
    panel->resize(340, 560);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    for (int row : {2, 1, 2}) {
        ASSERT_NE(host.manager.currentStateName, list()->item(row)->text());
        const QPoint at =
            list()->viewport()->mapTo(panel.get(), list()->visualItemRect(list()->item(row)).center());
        QTest::mouseDClick(panel->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(host.manager.currentStateName, list()->item(row)->text()) << row;
        auto* editor = list()->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor) << row;
        EXPECT_EQ(editor->text(), list()->item(row)->text()) << row;
        QTest::keyClick(editor, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(list()->viewport()->findChild<QLineEdit*>()) << row;
    }
}

TEST_F(SceneStatesPanel, RenamingInPlaceKeepsTheRulesAndEscapeCommits) {
    addStates();
    panel->show();
    host.pushed.clear();
    auto renameTo = [this](int row, const QString& text, int key) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QListWidgetItem* item = list()->item(row);
        QMetaObject::invokeMethod(panel.get(), "onSceneStateNameStartEdit", Q_ARG(QListWidgetItem*, item));
        auto* editor = list()->viewport()->findChild<QLineEdit*>();
        if (!editor) return false;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key(key));
        QCoreApplication::processEvents();  // Return commits through a queued call
        return true;
    };
    ASSERT_TRUE(renameTo(1, "Day", Qt::Key_Return));  // unchanged: nothing
    EXPECT_TRUE(host.pushed.empty());
    EXPECT_TRUE(warnings.empty());
    ASSERT_TRUE(renameTo(1, "Morning", Qt::Key_Escape));
    EXPECT_EQ(host.pushed, std::vector<std::string>{"Rename Scene State"});
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Morning", "Night"}));
    ASSERT_TRUE(renameTo(1, "Night", Qt::Key_Return));
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(list()->item(1)->text(), QString("Morning")) << "the old name comes back";
    ASSERT_TRUE(renameTo(1, "NONE", Qt::Key_Return));
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Morning", "Night"}));
    // The built-in states open no editor.
    EXPECT_FALSE(renameTo(0, "Mine", Qt::Key_Return));
    host.stack.undo();
    EXPECT_EQ(host.manager.stateNames(), (QStringList{"ORIGINAL SCENE", "Day", "Night"}));
}

TEST_F(SceneStatesPanel, TheWarningsAreTheApplicationsMessageBox) {
    panel->askUser = &TamiroMessageBox::showModal;
    testing::ModalAnswers answers({"OK", "OK"});
    panel->onCreateSceneStateButtonClicked();
    panel->nameField()->setText("NONE");
    QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    panel->onCreateSceneStateButtonClicked();
    panel->nameField()->setText("ORIGINAL SCENE");
    QTest::mouseClick(panel->createConfirmButton(), Qt::LeftButton);
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].title, QString("Forbidden name"));
    EXPECT_EQ(answers.seen()[0].text,
              QString("NONE is an unique scene state and can't be used for new states."));
    EXPECT_EQ(answers.seen()[0].type, 2);
    EXPECT_EQ(answers.seen()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(host.manager.stateNames(), QStringList{"ORIGINAL SCENE"});
}

TEST_F(SceneStatesPanel, TheSlotTableAndTheRegisteredEditorArgument) {
    const QMetaObject* meta = panel->metaObject();
    QStringList names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        names << QString::fromLatin1(meta->method(i).methodSignature());
    EXPECT_EQ(names.size(), 19);
    EXPECT_EQ(names.first(), QString("onCreateSceneStateButtonClicked()"));
    EXPECT_EQ(names[1],
              QString("onSubStateChange(QString,SubStateType,TamiroComboBox*,TamiroSubStateWidget*)"));
    EXPECT_EQ(names[7], QString("onUpdateSceneState()"));
    EXPECT_EQ(names.last(), QString("onTamiroToolDialogLeave()"));
    EXPECT_EQ(meta->method(meta->methodOffset()).access(), QMetaMethod::Public);
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).access(), QMetaMethod::Private);
    const QMetaMethod change = meta->method(meta->methodOffset() + 1);
    EXPECT_EQ(change.parameterType(3), qMetaTypeId<TamiroSubStateWidget*>());
    EXPECT_EQ(QMetaType::type("TamiroSubStateWidget*"), qMetaTypeId<TamiroSubStateWidget*>());
}

}  // namespace
}  // namespace kestrix
