// The live-link layout: what a connected host hides and what comes back when it goes.
#include "src/ui/window/live_link_layout.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "src/ui/browser/material_browser.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/transform_panel.h"

namespace kestrix {

namespace {

// Switches the window between its everyday layout and the one for a connected host, driven by a
// single state number. apply() treats 2 and 3 as connected and other values as disconnected,
// derives one flag from that and passes it to the tabs, rows, menus and bars. It keeps no memory
// of its earlier calls, so the state passed in decides the result alone. The tool panels go
// another way: hideToolPanels() records what it hid in m_hiddenPanels, and restoreToolPanels()
// shows what that list holds.
QString trs(const char* text) { return QCoreApplication::translate("TamiroSceneStatesWidget", text); }

// A scene-states row: its label and the selector beside it in the same grid row.
void setStateRowVisible(QWidget* panel, const char* labelText, bool visible) {
    if (!panel) return;
    // A row is found by its translated caption, so labelText must be the source text the label was
    // translated from, in the context trs() uses. With no matching label nothing changes.
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->text() != trs(labelText)) continue;
        label->setVisible(visible);
        auto* grid = label->parentWidget() ? qobject_cast<QGridLayout*>(label->parentWidget()->layout()) : nullptr;
        const int index = grid ? grid->indexOf(label) : -1;
        // A label outside a grid is still shown or hidden itself; there is just no neighbour to
        // look up.
        if (index < 0) continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        // A label at row 3, column 0 takes along the widget at row 3, column 1.
        if (QLayoutItem* item = grid->itemAtPosition(row, column + 1))
            if (QWidget* selector = item->widget()) selector->setVisible(visible);
    }
}

}  // namespace

LiveLinkLayout::LiveLinkLayout(TamiroQMainWindow& window) : QObject(&window), m_window(window) {}

void LiveLinkLayout::hideToolPanels() {
    m_hiddenPanels.clear();
    if (!m_window.panels().toolPanels) return;
    const ToolPanelWidgets& p = m_window.panels().toolPanels->widgets();
    TamiroToolDialog* const panels[] = {p.transform[0], p.transform[1], p.transform[2], p.snapPanel, p.placeLightsPanel};
    for (TamiroToolDialog* panel : panels) {
        // A panel that is already hidden stays out of the list, so restoring does not open one
        // that was closed before.
        if (!panel || panel->isHidden()) continue;
        panel->hide();
        m_hiddenPanels.append(panel);
    }
}

void LiveLinkLayout::restoreToolPanels() {
    // The QPointer turns null when its panel is destroyed, which makes a late restore harmless for
    // that entry.
    for (const QPointer<QWidget>& panel : m_hiddenPanels)
        if (panel) panel->show();
}

void LiveLinkLayout::apply(int state) {
    const bool connected = state == 2 || state == 3;
    // Pending events are handled before the layout changes, while mouse and key input stays
    // queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (TamiroSideBar* bar = m_window.panels().sideTabs ? m_window.panels().sideTabs->rightSideBar() : nullptr) {
        for (const char* key : {"Lights", "Objects"}) {
            if (connected) {
                // A key whose tab is already out gives a negative index and is skipped.
                const int index = bar->indexOfKey(QString::fromLatin1(key));
                if (index >= 0) bar->removeTab(index);
            } else {
                bar->restoreTab(QString::fromLatin1(key));
            }
        }
    }
    // This has no counterpart on disconnecting: the dock is closed here and not reopened by this
    // method.
    if (connected) m_window.assetBrowser()->show(false, Qt::RightDockWidgetArea);

    const bool visible = !connected;
    if (TamiroMaterialBrowserWidget* browser = m_window.panels().materialPanel->browser()) browser->setVisible(visible);
    setStateRowVisible(m_window.panels().sceneStatesTab->panel(), "Lights state", visible);
    setStateRowVisible(m_window.panels().sceneStatesTab->panel(), "Objects state", visible);
    if (QMenu* astrel = m_window.menuBar()->astrelMenu()) astrel->menuAction()->setVisible(visible);
    if (QAction* browser = m_window.menuBar()->astrelBrowserAction()) browser->setVisible(visible);
    for (QToolBar* bar : {m_window.panels().toolBars->toolToolBar(), m_window.panels().toolBars->creationToolBar()})
        if (bar) bar->setVisible(visible);
    // The buttons are matched by their default action and hidden themselves; the action is left as
    // it is.
    if (QAction* autoUpdate = m_window.commands().action(34))
        for (QToolButton* button : m_window.panels().animationBar->findChildren<QToolButton*>())
            if (button->defaultAction() == autoUpdate) button->setVisible(visible);
    // With the second protocol, moves made here are sent back to the host.
    if (QAction* move = m_window.panels().toolBars->toolActions().value(2, nullptr)) move->setEnabled(state != 2);
}

}  // namespace kestrix
