// The Lights tab's light lister: one editor panel per light of the scene (the sun's in the
// Environment tab), the scene's light groups as grouped panels, the three light modes and the
// lister's bulk commands.
#include "src/ui/window/light_lister_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>

#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/preferences/app_props.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/tab_pages.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/status_area.h"

#include "sdkutils/base/hash_containers.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_gpu_lights.h"
#include "src/scene/scene_object_tree.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {

namespace {

// Keeps a map from a light's object index to its editor panel and drives the panels as a set. The
// first request for a light makes its panel and registers the observer; later requests return the
// same panel. Grouping then rearranges leader and follower links among existing panels, so it has
// to run after creation. The sun's panel shares the map but sits in another layout, which is why
// several loops test for it. Release undoes the observer and the links before the deferred
// deletion. The names below give the sun's sky rows their order.
const char* const kSkyProperties[7] = {"sky_model",      "ground_albedo", "horiz_illum", "blend_angle",
                                       "horizon_offset", "turbidity",     "ozone"};

}  // namespace

// Either the light's own flag or a type value of 10 makes it a sun. A null light is no sun, so a
// panel whose light was cleared on release can still be asked about.
bool isSunLight(const nebx::LightEx* light) {
    if (!light) return false;
    const nebx::Property* type = light->prop(nebx::kLightType);
    return light->skySun || (type && type->getInt() == 10);
}

// The host only forwards: light panels reach the application's property links and its sun
// animation handling through it, without knowing the window host themselves.
PropertyUILinksManager& WindowLightEditorHost::linksManager() { return m_app.propertyLinks(); }
void WindowLightEditorHost::onSunGeoAnimationToggled(int32_t sunUid, bool enabled) {
    m_app.onSunGeoAnimationToggled(sunUid, enabled);
}
void WindowLightEditorHost::onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
    m_app.onSunGeoAnimationUpdated(sunUid, startKeyframe);
}

// Lays out a grid of six columns: the mode switch in row 0, the tool buttons in row 1 and the
// scrolled panel list in row 2.
LightListerPanel::LightListerPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps,
                                   nebx::PropertyObserver* observer)
    : QGroupBox(trw("Light lister")),
      m_window(window),
      m_app(app),
      m_appProps(appProps),
      m_observer(observer) {
    LightListerWidgets& l = m_widgets;
    l.group = this;
    auto* layout = new TamiroGroupBoxLayout(this);
    layout->setContentsMargins(10, 35, 10, 10);
    layout->setHorizontalSpacing(0);

    auto* modeSwitch = new QWidget();
    QHBoxLayout* modeRow = radioSwitchRow(modeSwitch);
    const struct {
        const char *text, *iconName;
    } modes[3] = {{"Compact", "compact_settings_icon.svg"},
                  {"Basic", "basic_settings_icon.svg"},
                  {"Advanced", "post_processing_settings.svg"}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(trw(modes[i].text), modeSwitch);
        button->setIcon(resourceIcon(modes[i].iconName));
        button->setIconSize(QSize(16, 16));
        button->setStyleSheet(QStringLiteral("padding-left: 0"));
        modeRow->addWidget(button);
        l.modes[i] = button;
        // The modes count from 1, so Compact is 1, Basic 2 and Advanced 3. The lambda needs its
        // own copy, since i has moved on by the time a button is clicked.
        const int mode = i + 1;
        connect(button, &QRadioButton::clicked, this, [this, mode] { onLightsMode(LightUIMode(mode)); });
    }
    // Has to match the initial m_lightUIMode of 2. Checking a button from code emits no clicked
    // signal, so onLightsMode doesn't run here.
    l.modes[1]->setChecked(true);
    layout->addWidget(modeSwitch, 0, 0, 1, 6);

    auto tool = [&](const char* iconName, const char* tip, int column) {
        auto* b = new QToolButton();
        b->setIcon(resourceIcon(iconName));
        b->setToolTip(trw(tip));
        layout->addWidget(b, 1, column);
        return b;
    };
    l.enableAll = tool("check_all_icon.svg", "Enable all lights", 0);
    l.disableAll = tool("check_none_icon.svg", "Disable all lights", 1);
    l.ungroupSelected = tool("ungroup_icon.svg", "Ungroup selected lights", 2);
    // The empty column 3 takes the spare width and pushes the two fold buttons to the right edge.
    layout->setColumnStretch(3, 1);
    l.expandAll = tool("fold_none_icon.svg", "Expand all lights", 4);
    l.collapseAll = tool("fold_all_icon.svg", "Collapse all lights", 5);
    // Stays off until setSelectionAvailable reports a selection; clearing the panels turns it off
    // again.
    l.ungroupSelected->setEnabled(false);
    connect(l.enableAll, &QToolButton::clicked, this, [this] { onToggleAllLights(true); });
    connect(l.disableAll, &QToolButton::clicked, this, [this] { onToggleAllLights(false); });
    connect(l.expandAll, &QToolButton::clicked, this, [this] { onExpandAllLights(true); });
    connect(l.collapseAll, &QToolButton::clicked, this, [this] { onExpandAllLights(false); });
    connect(l.ungroupSelected, &QToolButton::clicked, this, &LightListerPanel::onUngroupSelectedLights);

    l.scrollArea = new QScrollArea();
    l.scrollArea->setFrameShape(QFrame::NoFrame);
    l.scrollArea->setWidgetResizable(true);
    l.scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l.container = new QWidget();
    l.grid = new QGridLayout(l.container);
    l.grid->setSpacing(4);
    l.grid->setContentsMargins(0, 0, 0, 0);
    // An expanding spacer in a row far below the panels, which count up from row 0, takes the
    // surplus height. Without it a few panels would be spread over the whole scroll area.
    l.grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 100000, 0);
    l.grid->setRowStretch(100000, 1);
    l.scrollArea->setWidget(l.container);
    layout->addWidget(l.scrollArea, 2, 0, 1, 6);
    // Shown again when the first panel other than the sun's arrives.
    hide();
}

// Defined here and not in the header, because the unique_ptr to WindowLightEditorHost needs the
// complete type to delete it and the header only declares it forward.
LightListerPanel::~LightListerPanel() = default;

// Null while there is no core or the core has no scene; callers treat that as nothing to do.
nebx::Scene* LightListerPanel::scene() const {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    return core ? core->scene() : nullptr;
}

// Only adds: a light that already has a panel keeps it, so calling this again for the same scene
// makes no duplicates. Panels of lights that are gone have to be released separately.
void LightListerPanel::createLightPanels() {
    nebx::Scene* s = scene();
    if (!s || !m_app) return;
    TsUtils::Table<nebx::LightEx*> lights{100};
    s->collectLights(lights);
    // The limit is exclusive: 100 lights are built silently, 101 bring up the status message.
    const bool many = lights.count() > 100;
    if (many) {
        m_window.statusArea()->showStatusMessage(trw("Initializing UI for lights..."), 10000);
        // Lets the message paint before the loop below blocks the event loop. User input is held
        // back, so no click can act on a half-built list.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const nebx::SceneObjectTree& tree = s->objectTree();
    for (nebx::LightEx* light : lights) {
        const TsUtils::CharString& name = tree.objectName(light->objectIndex);
        createLightPanel(light, QByteArray(name.c_str()), many);
    }
    if (many) m_window.statusArea()->showStatusMessage(QString(), 10000);
    m_window.panels().renderSettingsPanel->updateEnvironmentChoices();
}

// Returns the light's existing panel or makes one; null for a null or removed light, or without an
// application host.
TamiroLightWidget* LightListerPanel::createLightPanel(nebx::LightEx* light, const QByteArray& name,
                                                      bool many) {
    if (!light || light->removed || !m_app) return nullptr;
    if (TamiroLightWidget* existing = m_lightPanels.value(light->objectIndex, nullptr)) return existing;
    if (!m_lightHost) m_lightHost = std::make_unique<WindowLightEditorHost>(*m_app);
    // Comes after the check for an existing panel, so each panel stands for one registration,
    // which releasePanel takes back once.
    light->addObserver(m_observer);
    TamiroLightWidget* panel = nullptr;
    OptionPanelWidgets* options = &m_window.panels().renderSettingsPanel->widgets();
    if (isSunLight(light)) {
        QGridLayout* sun = options ? options->sunLayout : nullptr;
        panel = new TamiroLightWidget(
            nullptr, *m_lightHost, light, QByteArray("Sun light").left(9), kLightUITabbed,
            m_window.windowSettings().recentList(kRecentPhotometricFiles),
            m_window.windowSettings().recentList(kRecentLightTexture), false, !many);
        if (QTabWidget* tabs = panel->tabWidget())
            for (int i = 0; i < tabs->count(); ++i)
                if (auto* area = qobject_cast<QScrollArea*>(tabs->widget(i))) {
                    // The tab pages shall not scroll by themselves. As the Ignored policy
                    // disregards the height hint, the minimum height set below is what keeps a
                    // page from shrinking.
                    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    area->setWidgetResizable(true);
                    area->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
                    area->setMinimumHeight(area->height());
                }
        panel->setStyleSheet(QStringLiteral(
            "QTabWidget::pane, QTabBar::tab, QScrollArea { background-color: transparent; } QTabBar::tab { "
            "max-width: 16px; padding: 5px;} QScrollArea#scrollAreaForBasicDetailsTab { padding-left: 0px; } "));
        if (sun) sun->addWidget(panel, 1, 0, 1, 2, Qt::AlignTop);
        // The sun's sky parameters in the Sky section: one set of rows, pointed at each new sun.
        if (options && options->skyLayout) {
            PropertyUILinksManager& links = m_app->propertyLinks();
            nebx::PropertyList* list = &light->properties();
            // The first sun creates the link group and appends a row for each listed property it
            // has, below the rows already in the layout. For a later sun the rows stay and only
            // their property list is exchanged; the same list again changes nothing.
            if (!options->skyGroup) {
                options->skyGroup = links.createLinkGroup();
                PropertyLayoutContext c(options->skyLayout);
                c.row = options->skyLayout->rowCount();
                c.group = options->skyGroup;
                for (const char* property : kSkyProperties)
                    if (nebx::Property* p = list->findProperty(property))
                        options->links.append(links.addLink(c, p));
            } else if (options->skyGroupList != list) {
                if (options->skyGroupList) links.detachList(options->skyGroupList, options->skyGroup);
                links.attachList(list, options->skyGroup);
            }
            options->skyGroupList = list;
        }
    } else {
        LightListerWidgets& l = m_widgets;
        panel =
            new TamiroLightWidget(l.container, *m_lightHost, light, name, LightUIMode(m_lightUIMode),
                                  m_window.windowSettings().recentList(kRecentPhotometricFiles),
                                  m_window.windowSettings().recentList(kRecentLightTexture), false, !many);
        // Rows are handed out in order of creation and not reused when a single panel is released;
        // counting restarts in clearLightPanels.
        l.grid->addWidget(panel, int(l.nextRow++), 0, 1, 2);
        show();
    }
    // The sun's panel is registered too, so commands meant for the lister alone must skip it.
    m_lightPanels.insert(light->objectIndex, panel);
    return panel;
}

// Brings the panels' leader and follower links in line with the scene's groups, starting from
// whatever links exist. Does nothing while all lights are to be shown.
void LightListerPanel::groupLightPanels() {
    if (m_lightPanels.isEmpty() || (m_appProps && m_appProps->showAllLights())) return;
    nebx::Scene* s = scene();
    if (!s) return;
    const HiddenWhileRebuilt hidden(m_widgets.container);
    TsUtils::IntHashSet grouped{10, 0.8f, 0.25f};
    const nebx::SceneLightGroups& groups = s->gpuLights().groups;
    for (const TsUtils::Table<int32_t>& group : groups.groups) {
        if (group.count() < 2) continue;
        TamiroLightWidget* leader = lightPanelForObject(group[0]);
        if (!leader) continue;
        // A panel that leads a group can't remain a follower of another one.
        if (leader->leader) leader->leader->removeFromGroup(leader);
        grouped.insert(uint32_t(group[0]));
        // Read once before the loop, so every member added in this pass gets the same flag. For a
        // group of 4, 7 and 9 whose leader 4 had no followers, both 7 and 9 are added with true.
        const bool hadMembers = !leader->followers.isEmpty();
        for (int32_t i = 1; i < group.count(); ++i) {
            TamiroLightWidget* member = lightPanelForObject(group[i]);
            if (!member) continue;
            if (member->leader && member->leader != leader) member->leader->removeFromGroup(member);
            leader->addToGroup(member, !hadMembers);
            grouped.insert(uint32_t(group[i]));
        }
    }
    TsUtils::Table<nebx::LightEx*> lights{100};
    s->collectLights(lights);
    for (nebx::LightEx* light : lights) {
        // A find result equal to the capacity means the index is absent. Lights reaching the next
        // lines are in no group handled above, so a leader left from an earlier grouping has to
        // let them go.
        if (grouped.find(uint32_t(light->objectIndex)) != grouped.capacity()) continue;
        TamiroLightWidget* panel = lightPanelForObject(light->objectIndex);
        if (panel && panel->leader) panel->leader->removeFromGroup(panel);
    }
}

// Switching off relies on the preference being changed already, since groupLightPanels reads it
// again and returns early while it is still on.
void LightListerPanel::onShowAllLightsChanged(bool showAll) {
    if (!showAll) {
        groupLightPanels();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    WorkInProgressPopup popup(trw("Updating UI..."), &m_window);
    const HiddenWhileRebuilt hidden(m_widgets.container);
    for (TamiroLightWidget* panel : m_lightPanels) {
        if (panel->followers.size() > 100 || timer.elapsed() > 100) popup.showCentered();
        panel->onUngroup(false);
    }
}

// Choosing the current mode again does nothing and sends no signal. Compact also disables the two
// fold buttons.
void LightListerPanel::onLightsMode(LightUIMode mode) {
    if (mode == m_lightUIMode) return;
    m_lightUIMode = mode;
    m_widgets.expandAll->setEnabled(mode != kLightUICompact);
    m_widgets.collapseAll->setEnabled(mode != kLightUICompact);
    QElapsedTimer timer;
    timer.start();
    WorkInProgressPopup popup(trw("Updating UI..."), &m_window);
    // Each panel's new rows would lay out every panel of the lister again.
    const HiddenWhileRebuilt hidden(m_widgets.container);
    bool shown = false;
    for (TamiroLightWidget* panel : m_lightPanels) {
        if (!shown && timer.elapsed() > 100) {
            popup.showCentered();
            shown = true;
            // Gives the popup a chance to paint, once and only after 100 ms of work; input waits,
            // so another mode can't be clicked midway.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (!isSunLight(panel->light)) panel->onMode(LightUIMode(mode));
    }
    // Sent after the loop, so receivers find the panels already switched.
    Q_EMIT m_window.lightModeUsed(mode);
}

// Works in two passes: the controls are built first with the container hidden, then the check
// boxes are set. Setting the check box sends the change down the same road as a user's click on
// it.
void LightListerPanel::onToggleAllLights(bool lightsOn) {
    {
        const HiddenWhileRebuilt hidden(m_widgets.container);
        for (TamiroLightWidget* panel : m_lightPanels)
            if (!panel->leader) panel->ensureBasicControls();
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (TamiroLightWidget* panel : m_lightPanels) {
        // Followers are left out, so a group is switched through its leader's check box; the sun
        // keeps its state.
        if (panel->leader || isSunLight(panel->light)) continue;
        panel->ensureBasicControls();
        if (panel->enabledCheckBox) panel->enabledCheckBox->setChecked(lightsOn);
    }
}

void LightListerPanel::onExpandAllLights(bool expand) {
    const HiddenWhileRebuilt hidden(m_widgets.container);
    for (TamiroLightWidget* panel : m_lightPanels) {
        if (isSunLight(panel->light) || panel->leader || !panel->rolloutButton) continue;
        if (panel->rolloutButton->isChecked() != expand) panel->rolloutButton->setChecked(expand);
    }
}

// Takes selected followers out of their groups; selected objects without a panel are passed over.
// If 4 leads 7 and 9 and both 4 and 7 are selected, 7 leaves while 4 goes on leading 9.
void LightListerPanel::onUngroupSelectedLights() {
    nebx::Scene* s = scene();
    if (!s) return;
    TsUtils::Table<int32_t> ids{100};
    s->selection().getIds(ids);
    const HiddenWhileRebuilt hidden(m_widgets.container);
    for (int32_t id : ids) {
        TamiroLightWidget* panel = lightPanelForObject(id);
        if (panel && panel->leader) panel->leader->removeFromGroup(panel);
    }
}

void LightListerPanel::setSelectionAvailable(bool available) {
    m_widgets.ungroupSelected->setEnabled(available);
}

void LightListerPanel::releaseLightPanel(int32_t id) {
    // The entry leaves the map before the panel is taken down, so lookups during the release no
    // longer find it.
    if (TamiroLightWidget* panel = m_lightPanels.take(id)) releasePanel(panel);
}

void LightListerPanel::clearLightPanels() {
    for (TamiroLightWidget* panel : m_lightPanels) releasePanel(panel);
    m_lightPanels.clear();
    // The next scene's panels start at the top row again.
    m_widgets.nextRow = 0;
    hide();
    m_widgets.ungroupSelected->setEnabled(false);
}

// Expects the caller to drop the map entry. The observer goes first, while the light pointer is
// still set; then the panel leaves its leader and lets go of its own followers, so no other panel
// keeps a link to it.
void LightListerPanel::releasePanel(TamiroLightWidget* panel) {
    if (!panel) return;
    if (panel->light) panel->light->removeObserver(m_observer);
    if (panel->leader) panel->leader->removeFromGroup(panel);
    panel->onUngroup(true);
    // The light may go before the panel's deferred deletion runs.
    panel->light = nullptr;
    // Deletion waits for the event loop, so the panel is hidden now to vanish from the layout at
    // once.
    panel->hide();
    panel->deleteLater();
}

}  // namespace kestrix
