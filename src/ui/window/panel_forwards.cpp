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
#include "src/ui/widgets/styled_controls.h"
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
#include "src/ui/window/window_util.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/recording_actions.h"

namespace kestrix {

// ---- The top bar and the tool bars

namespace {}  // namespace

// Lays the bar out from left to right: home button, menu, a stretch, the notice row, then the pin
// button at the right edge. The menu and the command table have to exist before this runs, since
// m_panels->menu goes straight into the row and m_commands receives the pin command.
void TamiroQMainWindow::buildTopBar() {
    m_panels->topBar = new QWidget(this);
    m_panels->topBar->setObjectName(QStringLiteral("topBar"));
    auto* row = new QHBoxLayout(m_panels->topBar);
    row->setContentsMargins(0, 0, 0, 0);

    m_panels->homeButton = new QPushButton(m_panels->topBar);
    m_panels->homeButton->setIcon(resourceIcon("home_screen_icon.svg"));
    m_panels->homeButton->setFixedWidth(m_panels->homeButton->height());
    nameIconButton(m_panels->homeButton, trw("Home Screen"));
    // A bar button: the viewport keeps the keyboard.
    m_panels->homeButton->setFocusPolicy(Qt::NoFocus);
    // homeLink() is called on the click and not while the bar is built, so the link object isn't
    // created just for wiring the button.
    connect(m_panels->homeButton, &QPushButton::clicked, this, [this] { homeLink().onHomeButton(); });
    row->addWidget(m_panels->homeButton);
    row->addWidget(new TamiroVSeparator());
    row->addWidget(m_panels->menu);
    row->addStretch(1);
    // The update notices find their row by name.
    auto* noticeRow = new QHBoxLayout();
    noticeRow->setObjectName(QStringLiteral("updateNoticeRow"));
    row->addLayout(noticeRow);
    row->addWidget(new TamiroVSeparator());

    // The pin button and its command: both show the stays-on-top preference.
    m_panels->pinButton = new QPushButton(m_panels->topBar);
    m_panels->pinButton->setIcon(resourceIcon("pin_icon.svg"));
    m_panels->pinButton->setCheckable(true);
    m_panels->pinButton->setFixedWidth(m_panels->pinButton->height());
    auto* pinAction = new QAction(resourceIcon("pin_icon.svg"), trw("Always On Top"), this);
    pinAction->setCheckable(true);
    nameIconButton(m_panels->pinButton, pinAction->text());
    m_commands->add(37, pinAction);
    // The button has already flipped itself when clicked arrives, so its new state is copied to
    // the action with signals blocked. setChecked() would not emit triggered anyway, so it is
    // emitted by hand. From off, a click gives clicked(true), a checked action, triggered(true)
    // and then setAlwaysOnTop(true) below. Calling trigger() after the copy would flip the action
    // back.
    connect(m_panels->pinButton, &QPushButton::clicked, pinAction, [pinAction](bool on) {
        const bool blocked = pinAction->blockSignals(true);
        pinAction->setChecked(on);
        pinAction->blockSignals(blocked);
        Q_EMIT pinAction->triggered(on);
    });
    // The button and the command both end here, which makes this the one place in the bar that
    // writes the preference. It listens to triggered rather than toggled, so the setChecked()
    // calls that mirror the preference don't write it again.
    connect(pinAction, &QAction::triggered, this, [this](bool on) {
        if (m_appProps) m_appProps->setAlwaysOnTop(on);
    });
    // The starting state is read once, before later changes are followed. Without preferences both
    // start unchecked and a click stores nothing.
    if (m_appProps) {
        m_panels->pinButton->setChecked(m_appProps->alwaysOnTop());
        pinAction->setChecked(m_appProps->alwaysOnTop());
        connect(m_appProps, &AppProps::alwaysOnTopChanged, this, [this, pinAction](bool on) {
            // Both blockers last until the lambda returns, so showing a changed preference raises
            // no toggled signal from either control.
            const QSignalBlocker b1(m_panels->pinButton), b2(pinAction);
            m_panels->pinButton->setChecked(on);
            pinAction->setChecked(on);
        });
    }
    row->addWidget(m_panels->pinButton);
}

// Switches the side bar and the page stack separately: the bar's tab is found by its key, the page
// by its widget, so the two need not share an index. If the bar has no "Objects" key the lookup is
// negative and the bar stays as it is, but the page is still shown.
void TamiroQMainWindow::showObjectsTab() {
    if (!m_panels->sideTabs || !m_panels->sideTabs->objectsTab()) return;
    const int index = m_panels->sideTabs->rightStack()->indexOf(m_panels->sideTabs->objectsTab());
    const int tab = m_panels->sideTabs->rightSideBar()->indexOfKey(QStringLiteral("Objects"));
    if (tab >= 0) m_panels->sideTabs->rightSideBar()->setCurrentIndex(tab);
    m_panels->sideTabs->rightStack()->setCurrentIndex(index);
}

// The dialog is made on the first call and kept in m_panels, so later calls show the same one
// again.
void TamiroQMainWindow::showAboutDialog() {
    if (!m_panels->about) m_panels->about = new AboutDialog(this);
    m_panels->about->show();
}

// The order matters. The settings pop-ups are built between the tool bars' construction and their
// finish(), and settingsPopupsCompanion must be set by the time the entries are connected below.
// The tool option panels come last; until then the slots that forward to them do nothing.
void TamiroQMainWindow::buildToolBars() {
    m_panels->toolBars = new ToolBars(*this, m_app, m_appProps);
    buildSettingsPopups();
    m_panels->toolBars->finish();
    // The map's keys become the command numbers, in the same table where the pin command is
    // entered as 37, so a key must not collide with a number used elsewhere.
    for (auto it = m_panels->toolBars->commandActions().cbegin();
         it != m_panels->toolBars->commandActions().cend(); ++it)
        m_commands->add(it.key(), it.value());
    // Each settings entry opens its pop-up below the bar and closes the other two.
    const QList<QAction*>& settings = m_panels->toolBars->settingsActions();
    // Entries and pop-ups are paired by position, so settingsActions() must hold at least three
    // actions in the order camera, navigation, render.
    const SettingsPopups& p = m_panels->settingsPopupsCompanion->widgets();
    TamiroToolDialog* popups[3] = {p.camera, p.navigation, p.render};
    // The modulo picks the two other entries. For i = 1, settings[1] goes with the navigation
    // pop-up and the others are settings[2] and settings[0]; for i = 2 they are settings[0] and
    // settings[1].
    for (int i = 0; i < 3; ++i)
        m_panels->settingsPopupsCompanion->connectSettingsPopup(settings[i], popups[i], settings[(i + 1) % 3],
                                                                settings[(i + 2) % 3]);
    m_panels->toolPanels = new ToolOptionPanels(*this, m_app, m_appProps);
    m_panels->toolPanels->build();
}

// Returns null until buildToolBars() has run, so callers have to check the result.
QAction* TamiroQMainWindow::toolAction(int tool) const {
    return m_panels->toolBars ? m_panels->toolBars->toolAction(tool) : nullptr;
}

// ---- ToolOptionPanels

void TamiroQMainWindow::setSnapEnabled(bool on) {
    // A call that comes before the panels exist is dropped, not remembered for later.
    if (m_panels->toolPanels) m_panels->toolPanels->setSnapEnabled(on);
}

void TamiroQMainWindow::onGridOverlayToggled(bool on) {
    if (m_panels->toolPanels) m_panels->toolPanels->onGridOverlayToggled(on);
}

// Events can reach the window before the tool panels exist, and the base class answers those.
// Afterwards the panels' result alone decides: true stops the event, false lets it go on to the
// watched object.
bool TamiroQMainWindow::eventFilter(QObject* watched, QEvent* event) {
    return m_panels->toolPanels ? m_panels->toolPanels->eventFilter(watched, event)
                                : QMainWindow::eventFilter(watched, event);
}

// The tool panels' length fields and the camera options' take the unit.
void TamiroQMainWindow::onRenderMetersScaleChanged(double value) {
    if (m_panels->toolPanels) m_panels->toolPanels->setMetersScale(value);
    if (m_panels->cameraOptionsPanel) {
        // The suffix is worked out once from the scale and given to the four length fields. This
        // loop converts no values, and a field that is null is skipped.
        const QString suffix = unitSuffixForScale(value);
        CameraOptionWidgets& s = m_panels->cameraOptionsPanel->widgets();
        for (TamiroDoubleSpinBox* field : {s.orthWidth, s.focusDistance, s.clipNear, s.clipFar})
            if (field) field->setSuffix(suffix);
    }
}

// ---- ShortcutsDialog

void TamiroQMainWindow::modifyCommandShortcut(QTableWidgetItem* shortcut) {
    // There is no null check here or in the preset slot below, so m_panels->shortcuts must be set
    // before either can be called.
    m_panels->shortcuts->modifyCommandShortcut(shortcut);
}

// The application applies the preset's keys (and gives command 16 its key); the tables show them.
void TamiroQMainWindow::onNavigationPresetChanged() { m_panels->shortcuts->refreshTables(true); }

// ---- The home screen and the update notices

HomeScreenLink& TamiroQMainWindow::homeLink() const {
    // Creates the link on first use, whether that comes from the home button or from an update
    // notice, so callers always get a valid reference. The const_cast is needed because this
    // accessor is const while HomeScreenLink takes a window it may change.
    auto* self = const_cast<TamiroQMainWindow*>(this);
    if (!m_panels->homeLink) self->m_panels->homeLink = new HomeScreenLink(*self, m_app, m_appProps);
    return *m_panels->homeLink;
}

// The version number is ignored; the notice is made from the name and the address alone.
void TamiroQMainWindow::onUpdateAvailable(const QVersionNumber&, const QString& name, const QString& url) {
    homeLink().showUpdateAvailable(name, url);
}

void TamiroQMainWindow::onUpdateNotAvailable() { homeLink().showUpdateNotAvailable(); }

// ---- The States tab

void TamiroQMainWindow::refreshSceneStateViews() {
    // State labels also appear in the camera groups list, so it is refreshed along with the tab.
    // Either view may be absent without holding up the other.
    if (m_panels->sceneStatesTab) m_panels->sceneStatesTab->panel()->refresh();
    if (m_panels->cameraOptionsPanel)
        if (TamiroCameraGroupsList* groups = m_panels->cameraOptionsPanel->groupsList())
            groups->refreshSceneStateLabels();
}

// ---- The material lister

void TamiroQMainWindow::fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) {
    // What fill() returns says whether a selection is available, and it is passed on so the light
    // lister and the browser's buttons agree with the new contents. Without a core, fill() is
    // given a null pointer; without a browser, the selection state is left untouched too.
    if (!m_panels->materialPanel || !m_panels->materialPanel->browser()) return;
    onSelectionAvailable(m_panels->materialPanel->fill(contents, m_core ? m_core->tamiroCore() : nullptr));
}

// ---- The dialogs

void TamiroQMainWindow::finishDialogs(const std::vector<DeviceInfo>& devices) {
    if (m_panels->dialogs) m_panels->dialogs->finish(devices, m_core);
}

// ---- The outliner

namespace {
// A null table gives an empty list, so a caller may pass null for any part of the change that is
// empty. Order and duplicates are kept.
QList<int> idList(const TsUtils::Table<nebx::MovableUID>* ids) {
    QList<int> list;
    if (ids)
        for (nebx::MovableUID id : *ids) list.append(id);
    return list;
}
}  // namespace

// Converts the tables and calls the overload below. The QList arguments select that overload, so
// this doesn't call itself.
void TamiroQMainWindow::updateSelectedObjects(const TsUtils::Table<nebx::MovableUID>* removedSelection,
                                              const TsUtils::Table<nebx::MovableUID>* addedSelection,
                                              const TsUtils::Table<nebx::MovableUID>* removedLights,
                                              const TsUtils::Table<nebx::MovableUID>* addedLights) {
    updateSelectedObjects(idList(removedSelection), idList(addedSelection), idList(removedLights),
                          idList(addedLights));
}

// Applies a selection change to the light panels and then to the outliner. Removals come before
// additions, so a light named in both lists ends up selected.
void TamiroQMainWindow::updateSelectedObjects(const QList<int>& removed, const QList<int>& added,
                                              const QList<int>& removedLights,
                                              const QList<int>& addedLights) {
    // Gives null when there is no lister or the lister has no panel for the id; both loops skip
    // such ids.
    const auto lightPanelForObject = [this](int id) -> TamiroLightWidget* {
        return m_panels->lightListerPanel ? m_panels->lightListerPanel->lightPanelForObject(id) : nullptr;
    };
    for (int id : removedLights)
        if (TamiroLightWidget* panel = lightPanelForObject(id)) {
            panel->setSelected(false);
            // The leader's highlight is updated after the panel's own flag has changed, so that it
            // can take the new state into account.
            if (panel->leader) panel->leader->updateGroupHighlight();
        }
    bool first = true;
    for (int id : addedLights)
        if (TamiroLightWidget* panel = lightPanelForObject(id)) {
            panel->setSelected(true);
            if (panel->leader) panel->leader->updateGroupHighlight();
            // Only the first added light that has a panel is scrolled to, so a large selection
            // doesn't make the list jump about. With ids 7 and 9 where 7 has no panel, 9 is
            // brought into view. The leader is shown in place of its member, with margins of 50
            // pixels across and 200 down.
            if (first && m_panels->lightListerPanel) {
                m_panels->lightListerPanel->widgets().scrollArea->ensureWidgetVisible(
                    panel->leader ? panel->leader : panel, 50, 200);
                first = false;
            }
        }
    // The outliner gets the object lists only; the light lists serve the panels above.
    if (m_panels->objectTreePanel) m_panels->objectTreePanel->showSelection(removed, added);
}

void TamiroQMainWindow::onObjectSelectionChanged_internal(const QItemSelection& selected,
                                                          const QItemSelection& deselected) {
    // The outliner's own slots use objectTreePanel unchecked and so may only be connected while it
    // exists. Calls such as updateObjectVisibility() and clearScenePanels() check it first.
    m_panels->objectTreePanel->onSelectionChanged(selected, deselected);
}

void TamiroQMainWindow::onSelectionAvailable(bool selectionAvailable) {
    if (m_panels->lightListerPanel) m_panels->lightListerPanel->setSelectionAvailable(selectionAvailable);
    // The material browser's buttons follow whether an object is selected.
    TamiroMaterialBrowserWidget* browser =
        m_panels->materialPanel ? m_panels->materialPanel->browser() : nullptr;
    // The buttons are recomputed only when the flag really changes. The flag is stored first
    // because updateButtonStates() takes no argument.
    if (browser && browser->objectSelected != selectionAvailable) {
        browser->objectSelected = selectionAvailable;
        browser->updateButtonStates();
    }
}

void TamiroQMainWindow::onObjectCurrentChanged_internal(const QModelIndex& current,
                                                        const QModelIndex& previous) {
    m_panels->objectTreePanel->onCurrentChanged(current, previous);
}

void TamiroQMainWindow::onObjectItemChange_internal(QTreeWidgetItem* item, int column) {
    m_panels->objectTreePanel->onItemChanged(item, column);
}

void TamiroQMainWindow::updateObjectVisibility(int id, bool visible) {
    if (m_panels->objectTreePanel) m_panels->objectTreePanel->showVisibility(id, visible);
}

void TamiroQMainWindow::onObjectExpanded_internal(const QModelIndex& index) {
    m_panels->objectTreePanel->onExpanded(index);
}

void TamiroQMainWindow::onObjectTreeItemClicked(QTreeWidgetItem* item, int column) {
    m_panels->objectTreePanel->onItemClicked(item, column);
}

void TamiroQMainWindow::onObjectTreeItemEntered(QTreeWidgetItem* item, int column) {
    m_panels->objectTreePanel->onItemEntered(item, column);
}

void TamiroQMainWindow::onObjectTreeCustomMenu(const QPoint& pos) {
    m_panels->objectTreePanel->onCustomMenu(pos);
}

void TamiroQMainWindow::onObjectDelete_internal(const QList<QTreeWidgetItem*>& items, bool withChildren,
                                                bool ask) {
    // The window neither asks nor deletes anything itself; both flags go to the panel unchanged.
    m_panels->objectTreePanel->deleteItems(items, withChildren, ask);
}

// Empties what the panels show of a scene and ends a running camera recording last. The outliner,
// the light lister and the recording may be missing, but the render settings panel must exist.
void TamiroQMainWindow::clearScenePanels() {
    if (m_panels->objectTreePanel) m_panels->objectTreePanel->clear();
    if (m_panels->lightListerPanel) m_panels->lightListerPanel->clearLightPanels();
    m_panels->renderSettingsPanel->detachSkyRows();
    if (m_recording) m_recording->endCameraRecording();
}

}  // namespace kestrix
