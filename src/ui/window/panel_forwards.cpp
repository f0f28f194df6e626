// The window's slots and calls whose work lives in its outliner, tool and menu panels: the
// meta-object keeps them on the window, so each hands over to its panel. Also what the window
// itself does around them (the light panels' share of a selection, a scene's close).
#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QGroupBox>
#include <QItemSelection>
#include <QScrollArea>
#include <QToolButton>

#include "sdkutils/base/table.h"
#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/editors/light_editor.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/about_dialog.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/recording_actions.h"

namespace kestrix {

// ---- The top bar and the tool bars

namespace {
QIcon topBarIcon(const char* name) { return QIcon(QStringLiteral(":/res/icons/") + QLatin1String(name)); }
}  // namespace

void TamiroQMainWindow::buildTopBar() {
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("topBar"));
    auto* row = new QHBoxLayout(m_topBar);
    row->setContentsMargins(0, 0, 0, 0);

    m_homeButton = new QPushButton(m_topBar);
    m_homeButton->setIcon(topBarIcon("home_screen_icon.svg"));
    m_homeButton->setFixedWidth(m_homeButton->height());
    // A bar button: the viewport keeps the keyboard.
    m_homeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_homeButton, &QPushButton::clicked, this, [this] { homeLink().onHomeButton(); });
    row->addWidget(m_homeButton);
    row->addWidget(new TamiroVSeparator());
    row->addWidget(m_menu);
    row->addStretch(1);
    // The update notices find their row by name.
    auto* noticeRow = new QHBoxLayout();
    noticeRow->setObjectName(QStringLiteral("updateNoticeRow"));
    row->addLayout(noticeRow);
    row->addWidget(new TamiroVSeparator());
    buildPinButton(row);
}

void TamiroQMainWindow::buildPinButton(QHBoxLayout* row) {
    m_pinButton = new QPushButton(m_topBar);
    m_pinButton->setIcon(topBarIcon("pin_icon.svg"));
    m_pinButton->setCheckable(true);
    m_pinButton->setFixedWidth(m_pinButton->height());
    m_pinAction = new QAction(topBarIcon("pin_icon.svg"), trw("Always On Top"), this);
    m_pinAction->setCheckable(true);
    m_pinButton->setToolTip(m_pinAction->text());
    setCommandAction(37, m_pinAction);
    connect(m_pinButton, &QPushButton::clicked, m_pinAction, [this](bool on) {
        const bool blocked = m_pinAction->blockSignals(true);
        m_pinAction->setChecked(on);
        m_pinAction->blockSignals(blocked);
        Q_EMIT m_pinAction->triggered(on);
    });
    connect(m_pinAction, &QAction::triggered, this, [this](bool on) {
        if (m_appProps) m_appProps->setAlwaysOnTop(on);
    });
    if (m_appProps) {
        m_pinButton->setChecked(m_appProps->alwaysOnTop());
        m_pinAction->setChecked(m_appProps->alwaysOnTop());
        connect(m_appProps, &AppProps::alwaysOnTopChanged, this, [this](bool on) {
            const QSignalBlocker b1(m_pinButton), b2(m_pinAction);
            m_pinButton->setChecked(on);
            m_pinAction->setChecked(on);
        });
    }
    row->addWidget(m_pinButton);
}

void TamiroQMainWindow::showObjectsTab() {
    if (!m_sideTabs || !m_sideTabs->objectsTab()) return;
    const int index = m_sideTabs->rightStack()->indexOf(m_sideTabs->objectsTab());
    const int tab = m_sideTabs->rightSideBar()->indexOfKey(QStringLiteral("Objects"));
    if (tab >= 0) m_sideTabs->rightSideBar()->setCurrentIndex(tab);
    m_sideTabs->rightStack()->setCurrentIndex(index);
}

void TamiroQMainWindow::showAboutDialog() {
    if (!m_about) m_about = new AboutDialog(this);
    m_about->show();
}

TamiroDarkDialog* TamiroQMainWindow::aboutDialog() const { return m_about ? m_about->dialog() : nullptr; }


void TamiroQMainWindow::buildToolBars() {
    m_toolBars = new ToolBars(*this, m_app, m_appProps);
    buildSettingsPopups();
    m_toolBars->finish();
    for (auto it = m_toolBars->commandActions().cbegin(); it != m_toolBars->commandActions().cend(); ++it)
        setCommandAction(it.key(), it.value());
    // Each settings entry opens its pop-up below the bar and closes the other two.
    const QList<QAction*>& settings = m_toolBars->settingsActions();
    const SettingsPopups& p = m_settingsPopups->widgets();
    TamiroToolDialog* popups[3] = {p.camera, p.navigation, p.render};
    for (int i = 0; i < 3; ++i)
        m_settingsPopups->connectSettingsPopup(settings[i], popups[i], settings[(i + 1) % 3], settings[(i + 2) % 3]);
    m_toolPanels = new ToolOptionPanels(*this, m_app, m_appProps);
    m_toolPanels->build();
}

QAction* TamiroQMainWindow::toolAction(int tool) const { return m_toolBars ? m_toolBars->toolAction(tool) : nullptr; }

// ---- ToolOptionPanels

void TamiroQMainWindow::setSnapEnabled(bool on) {
    if (m_toolPanels) m_toolPanels->setSnapEnabled(on);
}

void TamiroQMainWindow::onGridOverlayToggled(bool on) {
    if (m_toolPanels) m_toolPanels->onGridOverlayToggled(on);
}

bool TamiroQMainWindow::eventFilter(QObject* watched, QEvent* event) {
    return m_toolPanels ? m_toolPanels->eventFilter(watched, event) : QMainWindow::eventFilter(watched, event);
}

// The tool panels' length fields and the camera options' take the unit.
void TamiroQMainWindow::onRenderMetersScaleChanged(double value) {
    if (m_toolPanels) m_toolPanels->setMetersScale(value);
    if (m_cameraOptions) {
        const QString suffix = unitSuffixForScale(value);
        CameraOptionWidgets& s = m_cameraOptions->widgets();
        for (TamiroDoubleSpinBox* field : {s.orthWidth, s.focusDistance, s.clipNear, s.clipFar})
            if (field) field->setSuffix(suffix);
    }
}

// ---- ShortcutsDialog

void TamiroQMainWindow::modifyCommandShortcut(QTableWidgetItem* shortcut) { m_shortcuts->modifyCommandShortcut(shortcut); }

// The application applies the preset's keys (and gives command 16 its key); the tables show them.
void TamiroQMainWindow::onNavigationPresetChanged() { m_shortcuts->refreshTables(true); }

// ---- The home screen and the update notices

HomeScreenLink& TamiroQMainWindow::homeLink() const {
    auto* self = const_cast<TamiroQMainWindow*>(this);
    if (!m_homeLink) self->m_homeLink = new HomeScreenLink(*self, m_app, m_appProps);
    return *m_homeLink;
}

void TamiroQMainWindow::onUpdateAvailable(const QVersionNumber&, const QString& name, const QString& url) {
    homeLink().showUpdateAvailable(name, url);
}

void TamiroQMainWindow::onUpdateNotAvailable() { homeLink().showUpdateNotAvailable(); }

// ---- The States tab

void TamiroQMainWindow::refreshSceneStateViews() {
    if (m_sceneStates) m_sceneStates->panel()->refresh();
    if (TamiroCameraGroupsList* groups = cameraGroupsList()) groups->refreshSceneStateLabels();
}

// ---- The material lister

void TamiroQMainWindow::fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) {
    if (!m_materials || !m_materials->browser()) return;
    onSelectionAvailable(m_materials->fill(contents, m_core ? m_core->tamiroCore() : nullptr));
}

// ---- The dialogs

void TamiroQMainWindow::finishDialogs(const std::vector<DeviceInfo>& devices) {
    if (m_dialogs) m_dialogs->finish(devices, m_core);
}

// ---- The outliner

namespace {
QList<int> idList(const TsUtils::Table<nebx::MovableUID>* ids) {
    QList<int> list;
    if (ids)
        for (nebx::MovableUID id : *ids) list.append(id);
    return list;
}
}  // namespace

void TamiroQMainWindow::updateSelectedObjects(const TsUtils::Table<nebx::MovableUID>* removedSelection,
                                              const TsUtils::Table<nebx::MovableUID>* addedSelection,
                                              const TsUtils::Table<nebx::MovableUID>* removedLights,
                                              const TsUtils::Table<nebx::MovableUID>* addedLights) {
    updateSelectedObjects(idList(removedSelection), idList(addedSelection), idList(removedLights),
                          idList(addedLights));
}

void TamiroQMainWindow::updateSelectedObjects(const QList<int>& removed, const QList<int>& added,
                                              const QList<int>& removedLights, const QList<int>& addedLights) {
    for (int id : removedLights)
        if (TamiroLightWidget* panel = lightPanelForObject(id)) {
            panel->setSelected(false);
            if (panel->leader) panel->leader->updateGroupHighlight();
        }
    bool first = true;
    for (int id : addedLights)
        if (TamiroLightWidget* panel = lightPanelForObject(id)) {
            panel->setSelected(true);
            if (panel->leader) panel->leader->updateGroupHighlight();
            if (first && m_lightLister) {
                m_lightLister->widgets().scrollArea->ensureWidgetVisible(panel->leader ? panel->leader : panel, 50, 200);
                first = false;
            }
        }
    if (m_objectTree) m_objectTree->showSelection(removed, added);
}

void TamiroQMainWindow::onObjectSelectionChanged_internal(const QItemSelection& selected,
                                                          const QItemSelection& deselected) {
    m_objectTree->onSelectionChanged(selected, deselected);
}

void TamiroQMainWindow::onSelectionAvailable(bool selectionAvailable) {
    if (m_lightLister) m_lightLister->setSelectionAvailable(selectionAvailable);
    // The material browser's buttons follow whether an object is selected.
    TamiroMaterialBrowserWidget* browser = m_materials ? m_materials->browser() : nullptr;
    if (browser && browser->objectSelected != selectionAvailable) {
        browser->objectSelected = selectionAvailable;
        browser->updateButtonStates();
    }
}

void TamiroQMainWindow::onObjectCurrentChanged_internal(const QModelIndex& current, const QModelIndex& previous) {
    m_objectTree->onCurrentChanged(current, previous);
}

void TamiroQMainWindow::onObjectItemChange_internal(QTreeWidgetItem* item, int column) {
    m_objectTree->onItemChanged(item, column);
}

void TamiroQMainWindow::updateObjectVisibility(int id, bool visible) {
    if (m_objectTree) m_objectTree->showVisibility(id, visible);
}

void TamiroQMainWindow::onObjectExpanded_internal(const QModelIndex& index) { m_objectTree->onExpanded(index); }

void TamiroQMainWindow::onObjectTreeItemClicked(QTreeWidgetItem* item, int column) {
    m_objectTree->onItemClicked(item, column);
}

void TamiroQMainWindow::onObjectTreeItemEntered(QTreeWidgetItem* item, int column) {
    m_objectTree->onItemEntered(item, column);
}

void TamiroQMainWindow::onObjectTreeCustomMenu(const QPoint& pos) { m_objectTree->onCustomMenu(pos); }

void TamiroQMainWindow::onObjectDelete_internal(const QList<QTreeWidgetItem*>& items, bool withChildren, bool ask) {
    m_objectTree->deleteItems(items, withChildren, ask);
}

void TamiroQMainWindow::clearScenePanels() {
    if (m_objectTree) m_objectTree->clear();
    if (m_lightLister) m_lightLister->clearLightPanels();
    m_renderSettings->detachSkyRows();
    if (m_recording) m_recording->endCameraRecording();
}

}  // namespace kestrix
