// The row of tool bars: the tool actions, the creation entries and the settings entries.
#include "src/ui/window/tool_bars.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include "src/app/app_window_host.h"
#include "src/app/camera_controller.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// One stands at each end of the row, and the two share the spare width equally, which keeps the
// bars centred. It is made without a parent; the row's layout gives it one.
QWidget* spacer() {
    auto* w = new QWidget();
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return w;
}

// Names the dynamic property on the space toggle that holds its state, true for local space. The
// action is not checkable, so it has no checked state to read instead.
const char* const kLocalProperty = "local";

}  // namespace

// Building happens in two steps: the tool and creation bars here, the settings bar and the tool
// group in finish. The window's menu bar must exist by now, because the creation bar takes the
// browser action from it.
ToolBars::ToolBars(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QWidget(&window), m_window(window), m_app(app), m_appProps(appProps) {
    setObjectName(QStringLiteral("toolBarRow"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    m_toolToolBar = new QToolBar();
    m_creationToolBar = new QToolBar();
    m_settingsToolBar = new QToolBar();
    for (QToolBar* bar : {m_toolToolBar, m_creationToolBar, m_settingsToolBar}) bar->setObjectName("bgDark");
    m_toolToolBar->setWindowTitle(trw("Tools"));
    m_creationToolBar->setWindowTitle(trw("Create"));
    m_settingsToolBar->setWindowTitle(trw("Settings"));
    row->addWidget(spacer());
    row->addWidget(m_toolToolBar);
    row->addWidget(m_creationToolBar);
    row->addWidget(m_settingsToolBar);
    row->addWidget(spacer());

    buildToolToolBar();
    buildCreationToolBar();
}

// Completes the row, and is to be called once: a second call would add the settings entries again
// and connect the slots twice. It relies on the constructor having filled m_toolActions, as a
// missing number would yield a null action.
void ToolBars::finish() {
    buildSettingsToolBar();
    ToolGroup* group = new ToolGroup(&m_window);
    for (int tool : {1, 0, 2, 3, 4}) group->addAction(m_toolActions.value(tool), true);
    // Snap is the one action added with false. It switches an aid on beside the current tool and
    // does not set a tool itself.
    group->addAction(m_snapAction, false);
    for (int tool : {5, 8}) group->addAction(m_toolActions.value(tool), true);
    if (m_appProps) {
        connect(m_appProps, &AppProps::currentToolChanged, this, &ToolBars::showToolOptions);
        connect(m_appProps, &AppProps::toolGroupSelectChanged, this, &ToolBars::onToolGroupSelectChanged);
    }
}

// Tool 1 has two actions, so toolGroupSelect decides: with it on, tool 1 gives the action stored
// under 0, otherwise the one under 1. Tool 0 means no tool and gives null, although the map's key
// 0 holds Select Group. Unknown numbers give null too.
QAction* ToolBars::toolAction(int tool) const {
    if (tool == 1 && m_appProps && m_appProps->toolGroupSelect()) return m_toolActions.value(0);
    return tool == 0 ? nullptr : m_toolActions.value(tool, nullptr);
}

void ToolBars::buildSelectActions() {
    auto* select = new QAction(resourceIcon("select.svg"), trw("Select", "tool"), m_toolToolBar);
    auto* group = new QAction(resourceIcon("select_group.svg"), trw("Select Group", "tool"), m_toolToolBar);
    for (QAction* a : {select, group}) {
        a->setCheckable(true);
        a->setToolTip(a->text());
    }
    const bool groupSelect = m_appProps && m_appProps->toolGroupSelect();
    // Both actions stand for tool 1. Select Group is stored under 0, a number that no tool action
    // uses, so looking the map up directly with tool 0 finds Select Group; toolAction guards
    // against that.
    m_toolActions.insert(1, select);
    m_toolActions.insert(0, group);
    m_commandActions.insert(23, select);
    m_commandActions.insert(24, group);
    m_toolToolBar->addAction(select);
    m_selectButton = qobject_cast<QToolButton*>(m_toolToolBar->widgetForAction(select));
    // Only Select is added to the bar. Select Group joins the same button's menu, and the button
    // shows whichever of the two is its default action.
    m_selectButton->addAction(group);
    if (groupSelect) m_selectButton->setDefaultAction(group);
    // toggled also fires when code changes the check state, so the button follows changes that did
    // not come from a click.
    connect(select, &QAction::toggled, this, [this, select] { m_selectButton->setDefaultAction(select); });
    connect(group, &QAction::toggled, this, [this, group] { m_selectButton->setDefaultAction(group); });
    // triggered fires for a user's click or trigger(), not for setChecked, so showing a state
    // never writes it back to the preferences.
    connect(select, &QAction::triggered, this, [this](bool on) {
        if (!m_appProps) return;
        // The tool is set before the group flag, because onToolGroupSelectChanged returns early
        // unless the current tool is already 1.
        m_appProps->setCurrentTool(on ? 1 : 0);
        if (on) m_appProps->setToolGroupSelect(false);
    });
    connect(group, &QAction::triggered, this, [this](bool on) {
        if (!m_appProps) return;
        m_appProps->setCurrentTool(on ? 1 : 0);
        if (on) m_appProps->setToolGroupSelect(true);
    });
}

// Brings the button in line when the group flag changes while a select tool is current. With
// another tool current it leaves the button alone, so that no select action gets checked beside
// that tool.
void ToolBars::onToolGroupSelectChanged(bool groupSelect) {
    if (!m_selectButton || !m_selectButton->isEnabled() || !m_appProps || m_appProps->currentTool() != 1)
        return;
    QAction* action = m_toolActions.value(groupSelect ? 0 : 1);
    m_selectButton->setDefaultAction(action);
    if (!action->isChecked()) {
        // Without the block, setChecked would emit toggled and run the slots that set the default
        // action, which is already done.
        const QSignalBlocker block(action);
        action->setChecked(true);
    }
}

void ToolBars::buildToolToolBar() {
    buildSelectActions();
    m_toolToolBar->addSeparator();
    // Pairs each tool number with its command number. Move Pivot has command 0, meaning none, so
    // it is reachable as tool 5 but is not entered in m_commandActions.
    const struct {
        int tool, command;
        const char *iconName, *text;
    } transforms[] = {{2, 25, "move.svg", "Move"},
                      {3, 26, "rotate.svg", "Rotate"},
                      {4, 27, "scale.svg", "Scale"},
                      {5, 0, "move_pivot.svg", "Move Pivot"}};
    for (const auto& t : transforms) {
        if (t.tool == 5) m_toolToolBar->addSeparator();
        auto* action = new QAction(resourceIcon(t.iconName), trw(t.text, "tool"), m_toolToolBar);
        action->setCheckable(true);
        action->setToolTip(action->text());
        m_toolActions.insert(t.tool, action);
        if (t.command) m_commandActions.insert(t.command, action);
        m_toolToolBar->addAction(action);
        // Copied into a local so that the lambda holds the number itself; the table is gone once
        // this function returns.
        const int tool = t.tool;
        connect(action, &QAction::triggered, this, [this, tool](bool on) {
            // An action left unchecked by the click sets tool 0: switching Rotate on sets 3,
            // switching it off sets 0.
            if (m_appProps) m_appProps->setCurrentTool(on ? tool : 0);
        });
    }
    m_snapSeparator = m_toolToolBar->addSeparator();
    m_snapAction = new QAction(resourceIcon("snap.svg"), trw("Snap", "tool"), m_toolToolBar);
    m_snapAction->setCheckable(true);
    m_snapAction->setToolTip(m_snapAction->text());
    m_commandActions.insert(28, m_snapAction);
    m_toolToolBar->addAction(m_snapAction);
    connect(m_snapAction, &QAction::triggered, &m_window, &TamiroQMainWindow::setSnapEnabled);
    buildSpaceToggle();
    // The focus-point pick sits in the camera pop-up; its action exists for the tool group.
    auto* pickFocus = new QAction(trw("Pick Focus Point", "tool"), &m_window);
    pickFocus->setCheckable(true);
    m_toolActions.insert(8, pickFocus);
    // Snap, the space toggle and their separator start hidden; showToolOptions shows them once a
    // tool from 2 to 5 becomes current.
    m_snapAction->setVisible(false);
    m_spaceToggle->setVisible(false);
    m_snapSeparator->setVisible(false);
}

void ToolBars::buildSpaceToggle() {
    m_spaceToggle =
        new QAction(resourceIcon("coordinates_world_icon.svg"), trw("World space"), m_toolToolBar);
    m_spaceToggle->setToolTip(m_spaceToggle->text());
    // Matches the world icon and text given above. showSpace compares against this value, so it
    // must be set before the call below, which then repaints only for local space.
    m_spaceToggle->setProperty(kLocalProperty, false);
    m_toolToolBar->addAction(m_spaceToggle);
    connect(m_spaceToggle, &QAction::triggered, this, &ToolBars::toggleSpace);
    if (m_appProps) {
        connect(m_appProps, &AppProps::useLocalSpaceChanged, this, &ToolBars::showSpace);
        showSpace(m_appProps->useLocalSpace());
    }
}

namespace {
void paintSpace(QAction* toggle, bool local) {
    toggle->setIcon(resourceIcon(local ? "coordinates_local_icon.svg" : "coordinates_world_icon.svg"));
    const QString text = local ? trw("Local space") : trw("World space");
    toggle->setToolTip(text);
    toggle->setText(text);
}
}  // namespace

// The property is set before the preference, because the preference's change signal comes back
// through showSpace, which then finds the state equal and returns. Without preferences the toggle
// still switches its own look.
void ToolBars::toggleSpace() {
    const bool local = !m_spaceToggle->property(kLocalProperty).toBool();
    m_spaceToggle->setProperty(kLocalProperty, local);
    if (m_appProps) m_appProps->setUseLocalSpace(local);
    paintSpace(m_spaceToggle, local);
}

void ToolBars::showSpace(bool local) {
    if (m_spaceToggle->property(kLocalProperty).toBool() == local) return;
    m_spaceToggle->setProperty(kLocalProperty, local);
    paintSpace(m_spaceToggle, local);
}

// Tools 2 to 5 show and enable the options. For other tools, walk navigation only disables them
// and leaves their visibility as it was; otherwise they are hidden. So going from 3 to 1 hides
// them, but under walk navigation greys them out. Only the first case enables them again.
void ToolBars::showToolOptions(int tool) {
    if (tool >= 2 && tool <= 5) {
        for (QAction* a : {m_snapAction, m_spaceToggle, m_snapSeparator}) a->setVisible(true);
        m_snapAction->setEnabled(true);
        m_spaceToggle->setEnabled(true);
        return;
    }
    if (m_app && m_app->cameraController().walkNavigation()) {
        m_snapAction->setEnabled(false);
        m_spaceToggle->setEnabled(false);
        return;
    }
    for (QAction* a : {m_snapAction, m_spaceToggle, m_snapSeparator}) a->setVisible(false);
}

void ToolBars::buildCreationToolBar() {
    if (QAction* browser = m_window.menuBar()->astrelBrowserAction()) m_creationToolBar->addAction(browser);
    QAction* scatter = m_creationToolBar->addAction(resourceIcon("create_scatter_icon.svg"),
                                                    trw("Create new Morvek Scatter object."));
    // A disabled action does not emit triggered, so the lambda can use m_app without a null check.
    // The camera entry relies on the same rule.
    scatter->setEnabled(m_app != nullptr);
    connect(scatter, &QAction::triggered, this, [this] {
        m_window.showObjectsTab();
        m_app->onObjectsNew(2, 0, false);
    });
    buildLightButton();
    QAction* camera =
        m_creationToolBar->addAction(resourceIcon("create_camera.svg"), trw("Create new Camera."));
    camera->setEnabled(m_app != nullptr);
    connect(camera, &QAction::triggered, this, [this] { m_app->newCameraFromView(); });
    // The scene-states tab that creates states arrives with its own panel.
    QAction* state = m_creationToolBar->addAction(resourceIcon("create_scene_state_icon.svg"),
                                                  trw("Create new scene state"));
    state->setEnabled(false);
}

// The button opens a menu of light types and has no creation of its own; each entry makes its
// light. m_lightMenu must be set before the entries are added to it.
void ToolBars::buildLightButton() {
    auto* light = new QAction(resourceIcon("create_light_icon.svg"), trw("Create new Light object."),
                              m_creationToolBar);
    light->setToolTip(light->text());
    m_lightMenu = new QMenu(m_creationToolBar);
    light->setMenu(m_lightMenu);
    light->setEnabled(m_app != nullptr);
    m_creationToolBar->addAction(light);
    if (auto* button = qobject_cast<QToolButton*>(m_creationToolBar->widgetForAction(light))) {
        button->setPopupMode(QToolButton::InstantPopup);
        connect(button, &QToolButton::clicked, this,
                [this] { m_lightMenu->setVisible(!m_lightMenu->isVisible()); });
    }
    addLightTypeEntry("light_point_icon.svg", "Point", 3, false);
    addLightTypeEntry("light_spot_icon.svg", "Spot", 4, false);
    addLightTypeEntry("light_directional_icon.svg", "Directional", 5, false);
    addLightTypeEntry("light_rectangle_icon.svg", "Rectangle", 7, false);
    // Disc shares type 7 with Rectangle and differs only in the flag.
    addLightTypeEntry("light_disc_icon.svg", "Disc", 7, true);
    addLightTypeEntry("light_sphere_icon.svg", "Sphere", 8, false);
    addLightTypeEntry("light_IES_icon.svg", "IES", 6, false);
}

void ToolBars::addLightTypeEntry(const char* iconName, const char* text, int lightType, bool disc) {
    QAction* entry = m_lightMenu->addAction(resourceIcon(iconName), trw(text));
    // The data holds the type alone, so it cannot tell Rectangle from Disc; the lambda therefore
    // captures the flag as well.
    entry->setData(lightType);
    connect(entry, &QAction::triggered, this, [this, lightType, disc] {
        m_window.showObjectsTab();
        if (m_app) m_app->onObjectsNew(1, lightType, disc);
    });
}

// The order of the table is the index into m_settingsActions: 0 camera, 1 navigation, 2 render.
// Callers pick entries by that index, so a new one belongs at the end.
void ToolBars::buildSettingsToolBar() {
    const struct {
        const char *iconName, *text;
    } settings[] = {{"renderRes_100.svg", "Open Camera settings"},
                    {"navigation_icon.svg", "Open Navigation settings"},
                    {"viewport_icon.svg", "Open Render settings"}};
    for (const auto& s : settings) {
        QAction* action = m_settingsToolBar->addAction(resourceIcon(s.iconName), trw(s.text));
        action->setCheckable(true);
        action->setToolTip(action->text());
        // MenuButtonPopup keeps the click on the button apart from its menu arrow, so a click
        // triggers the action.
        if (auto* button = qobject_cast<QToolButton*>(m_settingsToolBar->widgetForAction(action)))
            button->setPopupMode(QToolButton::MenuButtonPopup);
        m_settingsActions.append(action);
    }
}

}  // namespace kestrix
