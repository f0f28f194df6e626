// The scene-states panel with three states as a real window on an X server, with the
// application's look, grabbed from the screen: each list item's strip shows its five category
// icons at (2 + i * h, 2) with side h - 4, in the order environment, lights, objects, materials,
// post, and the none icon where the state's category is "NONE".
#include <QImage>
#include <QListWidget>
#include <QRect>

#include "src/editing/action.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

using C = nebx::SubStateCategory;

class Host : public SceneStatesPanelHost, public nebx::QuietSceneStateHost {
public:
    nebx::SceneStateManager* sceneStates() override { return &manager; }
    nebx::SceneStateHost* sceneStateHost() override { return this; }
    void pushUndoAction(nebx::Action* action) override { delete action; }
    void createSceneState(const QString&, int) override {}
    void noteFeatureUsed(Feature) override {}
    void refreshSceneStateViews() override {
        if (panel) panel->refresh();
    }
    nebx::SceneStateManager manager{this};
    TamiroSceneStatesWidget* panel = nullptr;
};

// The strip colours by category, as the icons paint them.
QColor colourOf(C c) {
    switch (c) {
        case C::Environment: return QColor(0x3f, 0xa7, 0xd6);
        case C::Lights: return QColor(0xf2, 0xc1, 0x4e);
        case C::Objects: return QColor(0x5f, 0xbf, 0x6a);
        case C::Materials: return QColor(0xd6, 0x60, 0x9f);
        case C::Post: return QColor(0x9b, 0x6f, 0xe0);
    }
    return QColor();
}
const QColor kNoneColour(0x5a, 0x5a, 0x5a);

TEST(SceneStatesPanelOnX, EachStripShowsItsFiveIconsInOrderAndTheNoneIcon) {
    Host host;
    for (C c : {C::Lights, C::Environment, C::Objects, C::Materials, C::Post}) {
        host.manager.createSubStateFromCurrent("ORIGINAL SCENE", c);
        host.manager.createSubStateFromCurrent("Day", c);
    }
    // Environment first in addState's arguments, then lights, materials, objects, post.
    host.manager.addState("ORIGINAL SCENE", "ORIGINAL SCENE", "ORIGINAL SCENE", "ORIGINAL SCENE", "ORIGINAL SCENE",
                          "ORIGINAL SCENE", false);
    host.manager.addState("No sky", "NONE", "Day", "Day", "Day", "Day", false);
    host.manager.addState("Bare", "Day", "Day", "NONE", "NONE", "Day", false);
    host.manager.currentStateName = "ORIGINAL SCENE";
    TamiroSceneStatesWidget panel(&host, nullptr);
    host.panel = &panel;
    panel.refresh();
    ASSERT_TRUE(uitest::showInWindow(&panel, QSize(340, 560)));
    QListWidget* list = panel.stateList();
    ASSERT_EQ(list->count(), 3);
    // No item selected or hovered, so each strip is drawn as it is.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(&panel);
    if (qEnvironmentVariableIsSet("KESTRIX_SCENE_STATES_GRAB"))
        shot.save(qEnvironmentVariable("KESTRIX_SCENE_STATES_GRAB"));

    const QSize icon = list->iconSize();
    ASSERT_EQ(icon, QSize(100, 20));
    const int h = icon.height(), side = h - 4;
    const C order[] = {C::Environment, C::Lights, C::Objects, C::Materials, C::Post};
    // Which categories each row's state leaves out.
    const std::vector<std::vector<C>> none = {{}, {C::Environment}, {C::Objects, C::Materials}};
    for (int row = 0; row < 3; ++row) {
        // Where the item's icon lies: found from the first slot's colour on the item's row.
        const QRect item = list->visualItemRect(list->item(row));
        const QPoint rowTopLeft = list->viewport()->mapTo(&panel, item.topLeft());
        QPoint origin(-1, -1);
        const QColor first = none[size_t(row)].empty() ? colourOf(C::Environment)
                             : none[size_t(row)][0] == C::Environment ? kNoneColour
                                                                       : colourOf(C::Environment);
        for (int y = rowTopLeft.y(); y < rowTopLeft.y() + item.height() && origin.x() < 0; ++y)
            for (int x = rowTopLeft.x(); x < rowTopLeft.x() + 40 && origin.x() < 0; ++x)
                if (uitest::pixelNear(shot, QPoint(x, y), first, 10)) origin = QPoint(x - 2, y - 2);
        ASSERT_GE(origin.x(), 0) << "row " << row;
        for (int i = 0; i < 5; ++i) {
            const bool isNone =
                std::find(none[size_t(row)].begin(), none[size_t(row)].end(), order[i]) != none[size_t(row)].end();
            const QColor expected = isNone ? kNoneColour : colourOf(order[i]);
            const QPoint slot = origin + QPoint(2 + i * h, 2);
            // The slot's inside, its centre, and the gap after it, which shows the list.
            EXPECT_TRUE(uitest::pixelNear(shot, slot + QPoint(side / 2, side / 2), expected, 10)) << row << " " << i;
            EXPECT_TRUE(uitest::pixelNear(shot, slot + QPoint(3, side - 4), expected, 10)) << row << " " << i;
            EXPECT_FALSE(uitest::pixelNear(shot, slot + QPoint(side + 1, side / 2), expected, 10)) << row << " " << i;
        }
    }
    EXPECT_EQ(list->item(1)->toolTip(),
              QString("Environment:\tNONE\nLights:\t\tDay\nObjects:\t\tDay\nMaterials:\tDay\nPost:\t\tDay"));
}

}  // namespace
}  // namespace kestrix
