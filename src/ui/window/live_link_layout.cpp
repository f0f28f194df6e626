// The window's layout while a live-link host owns the scene: the tool panels set aside, the
// Lights and Objects tabs taken out, and everything that would edit or replace what the host
// sends hidden; all of it comes back when the host goes.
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
#include "src/ui/window/side_panel_widgets.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_panels.h"

namespace kestrix {

namespace {

QString trs(const char* text) { return QCoreApplication::translate("TamiroSceneStatesWidget", text); }

// A scene-states row: its label and the selector beside it in the same grid row.
void setStateRowVisible(QWidget* panel, const char* labelText, bool visible) {
    if (!panel) return;
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->text() != trs(labelText)) continue;
        label->setVisible(visible);
        auto* grid = label->parentWidget() ? qobject_cast<QGridLayout*>(label->parentWidget()->layout()) : nullptr;
        const int index = grid ? grid->indexOf(label) : -1;
        if (index < 0) continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        if (QLayoutItem* item = grid->itemAtPosition(row, column + 1))
            if (QWidget* selector = item->widget()) selector->setVisible(visible);
    }
}

}  // namespace

void TamiroQMainWindow::hideToolPanelsForLiveLink() {
    m_liveLinkHiddenPanels.clear();
    if (!m_toolPanels) return;
    const ToolPanelWidgets& p = *m_toolPanels;
    for (TamiroToolDialog* panel : {p.movePanel, p.rotatePanel, p.scalePanel, p.snapPanel, p.placeLightsPanel}) {
        if (!panel || panel->isHidden()) continue;
        panel->hide();
        m_liveLinkHiddenPanels.append(panel);
    }
}

void TamiroQMainWindow::restoreToolPanelsAfterLiveLink() {
    for (const QPointer<QWidget>& panel : m_liveLinkHiddenPanels)
        if (panel) panel->show();
}

void TamiroQMainWindow::applyLiveLinkState(int state) {
    const bool connected = state == 2 || state == 3;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (TamiroSideBar* bar = m_sidePanels ? m_sidePanels->rightSideBar : nullptr) {
        for (const char* key : {"Lights", "Objects"}) {
            if (connected) {
                const int index = bar->indexOfKey(QString::fromLatin1(key));
                if (index >= 0) bar->removeTab(index);
            } else {
                bar->restoreTab(QString::fromLatin1(key));
            }
        }
    }
    if (connected) showAstrelBrowser(false, Qt::RightDockWidgetArea);

    const bool visible = !connected;
    if (m_materialBrowser) m_materialBrowser->setVisible(visible);
    setStateRowVisible(m_sceneStatesPanel, "Lights state", visible);
    setStateRowVisible(m_sceneStatesPanel, "Objects state", visible);
    if (m_astrelMenu) m_astrelMenu->menuAction()->setVisible(visible);
    if (m_browserAction) m_browserAction->setVisible(visible);
    for (QToolBar* bar : {m_toolToolBar, m_creationToolBar})
        if (bar) bar->setVisible(visible);
    if (QAction* autoUpdate = m_commandActions.value(34, nullptr))
        for (QToolButton* button : m_animationBar->findChildren<QToolButton*>())
            if (button->defaultAction() == autoUpdate) button->setVisible(visible);
    // With the second protocol, moves made here are sent back to the host.
    if (QAction* move = m_toolActions.value(2, nullptr)) move->setEnabled(state != 2);
}

}  // namespace kestrix
