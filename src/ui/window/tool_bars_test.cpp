// The top bar, the three tool bars and the side tabs of the window on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_without_app.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"

namespace kestrix {
namespace {

// Drives the window's actions and buttons and compares them with the application's preferences, in
// both directions. A test triggers an action and reads appProps, or sets appProps and reads the
// action or button that should have followed. The window and the preferences come from the base
// fixture, and the order of steps inside a test matters, because later checks build on the tool
// left by earlier ones. The two helpers reduce the tool and snap actions to values that one
// comparison can check.
class ToolBars : public testing::WindowWithoutApp {
protected:
    // The actions sit in a map keyed by tool id, so the names come out in ascending id order,
    // whatever order the tools were triggered in. An empty list means that no tool is checked.
    QStringList checkedTools() const {
        QStringList out;
        for (QAction* a : window.panels().toolBars->toolActions())
            if (a->isChecked()) out << a->text();
        return out;
    }
    // Visible and enabled of Snap, the space toggle and the snap separator.
    std::vector<bool> snapState() const {
        // Positions carry the meaning: snap, space and separator visible, then snap and space
        // enabled. These are the actions' own flags, so they don't depend on the window being on
        // screen.
        return {window.panels().toolBars->snapAction()->isVisible(),
                window.panels().toolBars->spaceToggle()->isVisible(),
                window.panels().toolBars->snapSeparator()->isVisible(),
                window.panels().toolBars->snapAction()->isEnabled(),
                window.panels().toolBars->spaceToggle()->isEnabled()};
    }
};

TEST_F(ToolBars, TopBarHoldsTheMenuBarBetweenHomeAndPin) {
    ASSERT_TRUE(window.panels().topBar);
    EXPECT_EQ(window.menuBar()->parentWidget(), window.panels().topBar);
    EXPECT_EQ(window.panels().homeButton->parentWidget(), window.panels().topBar);
    EXPECT_TRUE(window.panels().homeButton->isEnabled());
    // Counts the menu bar's top-level entries, so adding or removing a menu changes this number.
    EXPECT_EQ(window.menuBar()->actions().size(), 8);
    // The pin follows the preference both ways.
    window.panels().pinButton->click();
    EXPECT_TRUE(appProps.alwaysOnTop());
    appProps.setAlwaysOnTop(false);
    EXPECT_FALSE(window.panels().pinButton->isChecked());
    // Command 37 is Always On Top in the menu. It must uncheck along with the pin, since both show
    // the same preference.
    EXPECT_EQ(window.commands().action(37)->isChecked(), false);
}

TEST_F(ToolBars, ThreeBarsWithTheirItems) {
    for (QToolBar* bar :
         {window.panels().toolBars->toolToolBar(), window.panels().toolBars->creationToolBar(),
          window.panels().toolBars->settingsToolBar()})
        EXPECT_EQ(bar->objectName(), QString("bgDark"));
    QStringList tools;
    // A tool bar keeps hidden actions in its list, so Snap and World space are named here although
    // the last check of this test finds them invisible.
    for (QAction* a : window.panels().toolBars->toolToolBar()->actions())
        if (!a->isSeparator()) tools << a->text();
    EXPECT_EQ(tools, QStringList({"Select", "Move", "Rotate", "Scale", "Move Pivot", "Snap", "World space"}));
    const struct {
        int command;
        const char* text;
    } commands[] = {{23, "Select"}, {24, "Select Group"}, {25, "Move"},         {26, "Rotate"},
                    {27, "Scale"},  {28, "Snap"},         {37, "Always On Top"}};
    for (const auto& c : commands) {
        // An assertion rather than an expectation, because the next line dereferences the action;
        // the command id is printed on failure.
        ASSERT_TRUE(window.commands().action(c.command)) << c.command;
        EXPECT_EQ(window.commands().action(c.command)->text(), QString(c.text));
    }
    QStringList settings;
    for (QAction* a : window.panels().toolBars->settingsActions()) {
        settings << a->toolTip();
        EXPECT_TRUE(a->isCheckable());
        EXPECT_TRUE(a->isEnabled());  // each opens its pop-up
    }
    EXPECT_EQ(settings,
              QStringList({"Open Camera settings", "Open Navigation settings", "Open Render settings"}));
    // No transformation tool has been triggered yet, so all five flags are off.
    EXPECT_EQ(snapState(), std::vector<bool>({false, false, false, false, false}));
}

TEST_F(ToolBars, ToolGroupKeepsOneToolAndShowsSnapForTransforms) {
    window.toolAction(3)->trigger();
    EXPECT_EQ(appProps.currentTool(), 3);
    window.toolAction(2)->trigger();
    // Rotate was triggered just before, so a list holding Move alone shows that the group dropped
    // the earlier tool.
    EXPECT_EQ(checkedTools(), QStringList({"Move"}));
    EXPECT_EQ(appProps.currentTool(), 2);
    EXPECT_EQ(snapState(), std::vector<bool>({true, true, true, true, true}));
    // Snap is not exclusive: it leaves the tool checked.
    window.panels().toolBars->snapAction()->trigger();
    EXPECT_TRUE(window.panels().toolPanels->snapEnabled());
    EXPECT_EQ(checkedTools(), QStringList({"Move"}));
    // Unchecking the tool: no tool, and with walk navigation off the snap items go.
    window.toolAction(2)->trigger();
    // Triggering the checked tool again unchecks it, so the group has to allow having no tool at
    // all; the preference then holds 0.
    EXPECT_EQ(appProps.currentTool(), 0);
    EXPECT_EQ(checkedTools(), QStringList());
    EXPECT_EQ(snapState(), std::vector<bool>({false, false, false, false, false}));
    // Select hides them too; Move Pivot shows them.
    window.toolAction(5)->trigger();
    EXPECT_EQ(appProps.currentTool(), 5);
    EXPECT_TRUE(window.panels().toolBars->snapAction()->isVisible());
    window.toolAction(1)->trigger();
    EXPECT_EQ(appProps.currentTool(), 1);
    EXPECT_EQ(checkedTools(), QStringList({"Select"}));
    EXPECT_FALSE(window.panels().toolBars->snapAction()->isVisible());
}

TEST_F(ToolBars, SelectGroupFromTheSelectButtonsMenu) {
    ASSERT_TRUE(window.panels().toolBars->selectButton());
    EXPECT_EQ(window.panels().toolBars->selectButton()->actions().size(), 2);
    window.commands().action(24)->trigger();
    EXPECT_EQ(appProps.currentTool(), 1);
    // Group and single selection share tool id 1. This flag is what tells them apart, so both
    // preferences are checked.
    EXPECT_TRUE(appProps.toolGroupSelect());
    EXPECT_EQ(window.panels().toolBars->selectButton()->defaultAction(), window.commands().action(24));
    // Back to single selection from elsewhere while the select tool is current.
    appProps.setToolGroupSelect(false);
    EXPECT_EQ(window.panels().toolBars->selectButton()->defaultAction(), window.commands().action(23));
    EXPECT_TRUE(window.commands().action(23)->isChecked());
    // Not current: the bar stays as it is.
    appProps.setCurrentTool(2);
    // The current tool became 2 first, so this change arrives while Select isn't current, and the
    // button must keep command 23 as its default.
    appProps.setToolGroupSelect(true);
    EXPECT_EQ(window.panels().toolBars->selectButton()->defaultAction(), window.commands().action(23));
}

TEST_F(ToolBars, SpaceToggleFollowsThePreferenceAndFlipsFromIt) {
    QAction* toggle = window.panels().toolBars->spaceToggle();
    EXPECT_EQ(toggle->toolTip(), QString("World space"));
    appProps.setUseLocalSpace(true);
    EXPECT_EQ(toggle->toolTip(), QString("Local space"));
    EXPECT_TRUE(toggle->property("local").toBool());
    // The toggle had not been triggered before, yet this must give world space: the flip starts
    // from the preference set above, not from a state of the action's own.
    toggle->trigger();
    EXPECT_FALSE(appProps.useLocalSpace());
    EXPECT_EQ(toggle->toolTip(), QString("World space"));
    EXPECT_EQ(toggle->text(), QString("World space"));
    toggle->trigger();
    EXPECT_TRUE(appProps.useLocalSpace());
}

TEST_F(ToolBars, LightMenuEntries) {
    QStringList names;
    QList<int> types;
    for (QAction* a : window.panels().toolBars->lightMenu()->actions()) {
        names << a->text();
        types << a->data().toInt();
    }
    EXPECT_EQ(names, QStringList({"Point", "Spot", "Directional", "Rectangle", "Disc", "Sphere", "IES"}));
    // Rectangle and Disc both carry type 7, so the data alone can't tell these two entries apart.
    EXPECT_EQ(types, QList<int>({3, 4, 5, 7, 7, 8, 6}));
}

TEST_F(ToolBars, SideTabsInOrderWithNamesAndTooltips) {
    SideTabs* w = window.panels().sideTabs.get();
    ASSERT_TRUE(w);
    const struct {
        TamiroSideBar* bar;
        QStringList keys, tips;
    } bars[] = {
        {w->leftSideBar(),
         {"Camera", "Color", "Render"},
         {"Camera tab", "Color correction tab", "Render settings tab"}},
        {w->rightSideBar(),
         {"Environment", "Lights", "Objects", "Materials", "States"},
         {"Environment tab", "Lights tab", "Objects tab", "Materials tab", "Scene states tab"}},
    };
    for (const auto& b : bars) {
        // A count mismatch ends the test before the loop indexes the expected names and tips.
        ASSERT_EQ(b.bar->count(), b.keys.size());
        for (int i = 0; i < b.bar->count(); ++i) {
            EXPECT_EQ(b.bar->tabData(i).toString(), b.keys[i]);
            EXPECT_EQ(b.bar->tabToolTip(i), b.tips[i] + " / Double click to pin/unpin");
            // Looking a key up must give back the position it was read from, so the keys have to
            // be unique within a bar.
            EXPECT_EQ(b.bar->indexOfKey(b.keys[i]), i);
        }
    }
    EXPECT_EQ(w->leftStack()->indexOf(w->cameraTab()), 0);
    // States is also the fifth key of the right bar: the stack's pages follow the order of the
    // tabs.
    EXPECT_EQ(w->rightStack()->indexOf(w->statesTab()), 4);
    // The creation bar's scatter and lights open the Objects tab first.
    w->rightStack()->setCurrentIndex(0);
    // The stack was put on page 0 first, so finding Objects afterwards shows that this call
    // switched the page. The bar's index is checked too, since bar and stack must move together.
    window.showObjectsTab();
    EXPECT_EQ(w->rightStack()->currentWidget(), static_cast<QWidget*>(w->objectsTab()));
    EXPECT_EQ(w->rightSideBar()->currentIndex(), 2);
}

}  // namespace
}  // namespace kestrix
