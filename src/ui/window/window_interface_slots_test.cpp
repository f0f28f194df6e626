// The main window's small interface slots, reached through the meta-object as the application
// and the panels reach them: the selection flag, the options pages and the object tree's column.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QModelIndex>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <memory>

#include "src/preferences/app_props.h"
#include "src/ui/browser/material_browser.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_companions.h"

namespace kestrix {
namespace {

// Calls the main window's slots by name and checks the panel widgets they act on. The fixture
// below builds the window alone on its own property objects, with a null first argument; the
// selection test runs on WindowOnCore instead, as it needs a loaded scene. The widgets are reached
// through the window's panels(), so a test sees what the slot changed and not a copy.
class InterfaceSlots : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TamiroQMainWindow>(nullptr, &appProps, &sceneProps);
        window->show();
    }
    // The lookup fails when no slot has this name and argument type, so a renamed slot shows up
    // here at run time, not in the build. The assertion leaves this helper alone: the calling test
    // goes on.
    void call(const char* slot, QGenericArgument argument) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot, argument)) << slot;
    }
    // Declared before the window, which holds pointers to both: members are destroyed in reverse
    // order, so the window goes first.
    AppProps appProps;
    SceneProps sceneProps;
    std::unique_ptr<TamiroQMainWindow> window;
};

// The light lister and the material browser come with the application's scene.
using InterfaceSlotsOnTheApp = testing::WindowOnCore;

TEST_F(InterfaceSlotsOnTheApp, ASelectionTellsTheMaterialBrowserOnceAndEnablesUngroupingEveryTime) {
    startWindow();
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    ASSERT_TRUE(window->panels().lightListerPanel && window->panels().lightListerPanel->widgets().ungroupSelected);
    ASSERT_TRUE(window->panels().materialPanel->browser());
    QToolButton* ungroup = window->panels().lightListerPanel->widgets().ungroupSelected;
    auto call = [this](bool value) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "onSelectionAvailable", Q_ARG(bool, value)));
    };
    call(true);
    EXPECT_TRUE(window->panels().materialPanel->browser()->objectSelected);
    EXPECT_TRUE(ungroup->isEnabled());
    // The browser's flag is already set: only the button follows.
    ungroup->setEnabled(false);
    // The button was disabled by hand above, so it can be enabled here only if the slot sets it
    // again for an unchanged selection.
    call(true);
    EXPECT_TRUE(ungroup->isEnabled());
    call(false);
    EXPECT_FALSE(window->panels().materialPanel->browser()->objectSelected);
    EXPECT_FALSE(ungroup->isEnabled());
}

TEST_F(InterfaceSlots, LeavingTheCameraPageClosesTheCameraPopupsOnlyWithTheirPreference) {
    SideTabs& w = *window->panels().sideTabs;
    const int cameraPage = w.leftStack()->indexOf(w.cameraTab());
    // Some page other than the camera's: 1 when the camera page is 0, otherwise 0.
    const int otherPage = cameraPage == 0 ? 1 : 0;
    const struct {
        bool preference;
        int page;
        bool staysOpen;
    } cases[] = {
        {true, cameraPage, true},
        {false, otherPage, true},
        {true, otherPage, false},
    };
    for (const auto& c : cases) {
        // Every round starts from the preference on and the camera page in front, whatever the
        // round before left. The second case leaves the preference off, so the third switches it
        // on with signals running; the lens group is therefore looked up anew in each round.
        appProps.setAdvCamParamsDialogs(true);
        w.leftStack()->setCurrentIndex(cameraPage);
        CameraGroup& lens = window->panels().cameraOptionsPanel->widgets().groups[kLensGroup];
        if (!lens.popup || !lens.popup->isVisible()) lens.button->click();
        ASSERT_TRUE(lens.popup && lens.popup->isVisible());
        {
            // Only the slot's reading of the preference: its change signal would rebuild the options.
            QSignalBlocker quiet(&appProps);
            appProps.setAdvCamParamsDialogs(c.preference);
        }
        // The page goes in as the argument; the test leaves the stack itself on the camera page.
        call("onOptionTabChanged", Q_ARG(int, c.page));
        EXPECT_EQ(lens.popup->isVisible(), c.staysOpen) << c.preference << " " << c.page;
    }
}

TEST_F(InterfaceSlots, AnExpandedItemResizesTheFirstColumnWhateverItem) {
    QTreeWidget* tree = window->panels().objectTreePanel->tree();
    ASSERT_TRUE(tree);
    tree->setColumnWidth(0, 3);
    // An invalid index names no item, so the slot has to resize the column without relying on the
    // item.
    call("onObjectExpanded_internal", Q_ARG(QModelIndex, QModelIndex()));
    EXPECT_NE(tree->columnWidth(0), 3);
}

}  // namespace
}  // namespace kestrix
