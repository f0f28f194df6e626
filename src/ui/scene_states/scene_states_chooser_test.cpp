// The scene-state chooser on the offscreen platform over a real scene-state manager: what it
// shows, what a click applies before its menu, and what a pick applies and announces. The
// menu is answered through the chooser's menu seam.
#include "src/ui/scene_states/scene_states_chooser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

class SceneStatesChooser : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"ORIGINAL SCENE", "SAVED SCENE", "Day", "Night",
                                 "A scene state with a name far too long for the label"})
            states.addState(name, "NONE", "NONE", "NONE", "NONE", "NONE", false);
        states.currentStateName = "ORIGINAL SCENE";
        previous = TamiroSceneStatesChooserWidget::setMenuRunner([this](QMenu* menu, const QPoint&) -> QAction* {
            QStringList texts;
            for (QAction* a : menu->actions()) texts << a->text();
            menus.push_back(texts);
            stateWhenShown.push_back(states.currentStateName);
            return pick < 0 ? nullptr : menu->actions().value(pick);
        });
    }
    void TearDown() override { TamiroSceneStatesChooserWidget::setMenuRunner(previous); }
    void click(TamiroSceneStatesChooserWidget& chooser) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(chooser.label(), &press);
    }

    nebx::QuietSceneStateHost host;
    nebx::SceneStateManager states{&host};
    TamiroSceneStatesChooserWidget::MenuRunner previous;
    std::vector<QStringList> menus;
    std::vector<QString> stateWhenShown;
    int pick = -1;  // the menu entry chosen, -1 none
};

TEST_F(SceneStatesChooser, NoneOrAnIndexOutsideTheListShowsNoneAndAppliesNothing) {
    for (int index : {-1, 5, 99}) {
        TamiroSceneStatesChooserWidget chooser(index, &states, nullptr);
        EXPECT_EQ(chooser.label()->text(), "NONE");
        states.currentStateName = "Day";
        click(chooser);
        EXPECT_EQ(states.currentStateName, "Day");
    }
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0], (QStringList{"NONE", "ORIGINAL SCENE", "SAVED SCENE", "Day", "Night",
                                     "A scene state with a name far too long for the label"}));
    TamiroSceneStatesChooserWidget without(2, nullptr, nullptr);
    EXPECT_EQ(without.label()->text(), "NONE");
    click(without);
    EXPECT_EQ(menus.back(), QStringList{"NONE"});
}

TEST_F(SceneStatesChooser, AClickAppliesTheLinkedStateBeforeTheMenuUnlessItIsCurrent) {
    TamiroSceneStatesChooserWidget chooser(3, &states, nullptr);
    EXPECT_EQ(chooser.label()->text(), "Night");
    EXPECT_EQ(chooser.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(chooser.label()->styleSheet(), "background-color: rgba(0, 0, 0, 192)");
    QSignalSpy changed(&chooser, &TamiroSceneStatesChooserWidget::sceneStateChanged);
    click(chooser);  // closed without a pick: Night stays applied
    EXPECT_EQ(stateWhenShown.back(), "Night");
    EXPECT_EQ(states.currentStateName, "Night");
    states.currentStateName = "Night";
    click(chooser);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SceneStatesChooser, APickAppliesTheStateShowsItElidedAndIsAnnounced) {
    TamiroSceneStatesChooserWidget chooser(2, &states, nullptr);
    QSignalSpy changed(&chooser, &TamiroSceneStatesChooserWidget::sceneStateChanged);
    pick = 5;  // the long name, state 4
    click(chooser);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 4);
    EXPECT_EQ(chooser.stateIndex, 4);
    EXPECT_EQ(states.currentStateName, "A scene state with a name far too long for the label");
    EXPECT_TRUE(chooser.label()->text().contains(QChar(0x2026)));
    EXPECT_LE(chooser.label()->fontMetrics().horizontalAdvance(chooser.label()->text()), 50);
    // Later, with another state current, a click applies the picked one again.
    states.currentStateName = "Day";
    pick = -1;
    click(chooser);
    EXPECT_EQ(stateWhenShown.back(), "A scene state with a name far too long for the label");
    // "NONE" unlinks and applies nothing.
    states.currentStateName = "Day";
    states.currentStateName = "Day";
    pick = 0;
    chooser.stateIndex = -1;
    click(chooser);
    EXPECT_EQ(chooser.label()->text(), "NONE");
    EXPECT_EQ(chooser.stateIndex, -1);
    EXPECT_EQ(changed.back()[0].toInt(), -1);
    EXPECT_EQ(states.currentStateName, "Day");
    chooser.showState(3);
    EXPECT_EQ(chooser.label()->text(), "Night");
    EXPECT_EQ(changed.count(), 2) << "showing a state announces nothing";
}

TEST(ClickableLabel, PressOrReleaseReportsTheClick) {
    TamiroClickableLabel label;
    QSignalSpy clicked(&label, &TamiroClickableLabel::clicked);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&label, &press);
    QCoreApplication::sendEvent(&label, &release);
    EXPECT_EQ(clicked.count(), 1);
    label.clickOnRelease = true;
    QCoreApplication::sendEvent(&label, &release);
    EXPECT_EQ(clicked.count(), 1) << "no press seen";
    QCoreApplication::sendEvent(&label, &press);
    EXPECT_EQ(clicked.count(), 1);
    QCoreApplication::sendEvent(&label, &release);
    EXPECT_EQ(clicked.count(), 2);
}

}  // namespace
}  // namespace kestrix
