// The window's side of its camera, render and settings panels: it makes them, and its slots and
// accessors of theirs (kept on the window for the application and the dialogs, which reach them
// by name) forward to them.
#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <cstring>

#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/properties/renderer_options.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/tab_pages.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/settings_popups_companion.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_settings.h"
#include "src/ui/window/window_util.h"

#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scatter_property_descriptions.h"

namespace kestrix {

namespace {

// Compares the text and not the pointers, since the name in the description and the literal passed
// in are separate strings. The match is exact and case-sensitive: "enabled" does not match
// "Enabled".
bool named(const nebx::Property& property, const char* name) {
    return std::strcmp(property.description().name.c_str(), name) == 0;
}

}  // namespace

// ---- The animation bar (animation_bar.h)
void TamiroQMainWindow::onToggleAnimation_internal(bool checked) {
    // There is no null test here or in onToggleAnimEditor, so the animation bar must be made
    // before a signal or a caller reaches either of them.
    m_panels->animationBar->toggleAnimation(checked);
}
void TamiroQMainWindow::onToggleAnimEditor(bool checked) { m_panels->animationBar->toggleEditor(checked); }

// ---- The window settings (window_settings.h)

// ---- The window's property observer: object check boxes, the sun's panel, the reservoir
// notes, the denoiser button and the colour-balance rows follow the properties they show.

void TamiroQMainWindow::onPropertiesReleased(nebx::PropertyList& list) {
    // The owner goes: it must not call this window again.
    if (nebx::PropertyOwner* owner = list.owner()) owner->removeObserver(this);
}

// One handler serves the lights, the scatter objects and the owners of the two option lists, so a
// change is sorted by its owner as well as by its name: "enabled" alone does not tell a light from
// a scatter object. The blocks are independent tests and not one else chain, so a new case can be
// added without regard to the ones before it.
void TamiroQMainWindow::onPropertyChanged(nebx::Property& property) {
    nebx::PropertyOwner* owner = property.owner();
    if (!owner) return;
    // The null test keeps an owner without a group from counting as a light when the light group
    // itself is null. The casts to LightEx below rest on this flag alone.
    const bool light = owner->group() == nebx::lightPropertyGroup() && !nebx::lightPropertyGroup().isNull();
    // 1. A light's "enabled" is its object's check box in the tree.
    if (light && named(property, "enabled")) {
        // A static_cast checks nothing at run time; it holds because the flag has already tied the
        // owner to the light group.
        const auto* lightObject = static_cast<nebx::LightEx*>(owner);
        updateObjectVisibility(lightObject->objectIndex, property.getBool());
    }
    // ... and so is a scatter object's.
    if (!light && named(property, "enabled"))
        if (nebx::PropertyOwner* scatter = nebx::scatterObjectOfProperty(property))
            updateObjectVisibility(static_cast<nebx::MorvekScatterEx*>(scatter)->id(), property.getBool());
    // 2. The sun's positioning mode shows or hides its position controls.
    if (light && named(property, "sun_position_mode")) {
        // The lister is read through its pointer and not through lightLister(), so that a property
        // change does not build the panel as a side effect. A lister not made yet, or a light
        // without a panel in it, leaves nothing to update: a panel made later has to read the mode
        // itself.
        const auto* lightObject = static_cast<nebx::LightEx*>(owner);
        const nebx::Property* type = lightObject->prop(nebx::kLightType);
        if (type && type->getInt() == 10 && m_panels->lightListerPanel)
            if (TamiroLightWidget* panel =
                    m_panels->lightListerPanel->lightPanelForObject(lightObject->objectIndex))
                panel->updateSunAnimationControls();
    }
    // The reservoir notes show while reservoir sampling is on.
    if (m_core && m_core->rendererOptionList() && owner == m_core->rendererOptionList()->owner() &&
        named(property, "use_rtxdi"))
        for (QWidget* note : m_panels->renderSettingsPanel->widgets().reservoirNotes)
            if (note) note->setVisible(property.getBool());
    // So do the notes of the options this build has no pass for while they are on.
    if (m_core && m_core->rendererOptionList() && owner == m_core->rendererOptionList()->owner() &&
        nebx::rendererOptionWithoutPass(property.description().name.c_str()))
        for (QLabel* note : findChildren<QLabel*>(
                 RenderSettingsPanel::withoutPassNoteName(property.description().name.c_str())))
            note->setVisible(property.getBool());
    // 3. Post-processing: the denoiser button and the colour-balance rows.
    if (m_core && m_core->postOptionList() && owner == m_core->postOptionList()->owner()) {
        // A threshold and not a copy of the value: a duration of 0.5 checks the button, 0 unchecks
        // it. buildOptionPanels applies the same test for the starting state, so the two must
        // change together.
        if (named(property, "denoiser_duration")) {
            if (SettingsPopups* popups = settingsPopups(); popups && popups->denoiser)
                popups->denoiser->setChecked(property.getFloat() > 0.0f);
        } else if (named(property, "color_balance_on")) {
            m_panels->renderSettingsPanel->showColorBalanceRange(property.getBool(), -1);
        }
    }
}

// Brings the check mark of command 34 in line with a setting changed elsewhere. A command not
// registered, or a mark that is right already, ends it at once.
void TamiroQMainWindow::onAutoUpdateAnimChange(bool enabled) {
    QAction* action = m_commands->action(34);
    if (!action || action->isChecked() == enabled) return;
    // setChecked() would emit toggled() and run whatever is connected to the command, as if the
    // user had clicked it. The signals stay blocked until the function returns.
    const QSignalBlocker block(action);
    action->setChecked(enabled);
}

// ---- The settings pop-ups

void TamiroQMainWindow::buildSettingsPopups() {
    // The pointer is set before build() runs, so settingsPopups() already answers while the
    // pop-ups are being made. Meant for one call per window: a second would put a new companion in
    // place of the first.
    m_panels->settingsPopupsCompanion = new SettingsPopupsCompanion(*this, m_app, m_appProps, m_sceneProps);
    m_panels->settingsPopupsCompanion->build();
    // These entries are registered after build(), which makes them. The number is the command's
    // id, the same kind that onAutoUpdateAnimChange passes to action().
    const SettingsPopups& p = m_panels->settingsPopupsCompanion->widgets();
    m_commands->add(29, p.pickFocus);
    m_commands->add(7, p.freeLook);
    m_commands->add(17, p.collision);
}

// Null until buildSettingsPopups() has run, so callers test the result, as onPropertyChanged does.
// The widgets stay the companion's: the pointer is for use and not for deleting.
SettingsPopups* TamiroQMainWindow::settingsPopups() const {
    return m_panels->settingsPopupsCompanion ? &m_panels->settingsPopupsCompanion->widgets() : nullptr;
}

// Before the pop-ups are made this does nothing, and neither do the two forwarders below it; a
// call that comes too early is dropped and not kept for later.
void TamiroQMainWindow::closeSettingsPopups() {
    if (m_panels->settingsPopupsCompanion) m_panels->settingsPopupsCompanion->closeSettingsPopups();
}

void TamiroQMainWindow::onNavigationPivotTypeChanged(int navPivotType) {
    if (m_panels->settingsPopupsCompanion)
        m_panels->settingsPopupsCompanion->onNavigationPivotTypeChanged(navPivotType);
}

void TamiroQMainWindow::updateResolutionFilterButton() {
    if (m_panels->settingsPopupsCompanion) m_panels->settingsPopupsCompanion->updateResolutionFilterButton();
}

// ---- The camera options

void TamiroQMainWindow::onAdvCamParamsDialogs() { m_panels->cameraOptionsPanel->onAdvCamParamsDialogs(); }
void TamiroQMainWindow::onUseFoV(bool use) { m_panels->cameraOptionsPanel->onUseFoV(use); }
void TamiroQMainWindow::onExposureModeUpdate(int value) {
    m_panels->cameraOptionsPanel->onExposureModeUpdate(value);
}

// Leaving the camera tab closes the pop-ups of its groups, which would otherwise stay open over
// another tab's page. This applies while advCamParamsDialogs() is on.
void TamiroQMainWindow::onOptionTabChanged(int tabIdx) {
    const SideTabs* w = m_panels->sideTabs.get();
    if (!m_appProps || !m_appProps->advCamParamsDialogs() || !w || !w->leftStack()) return;
    // The camera tab's index is looked up at each change, so reordering the tabs does not break
    // the test. With the camera page at index 0, a change to 0 leaves the pop-ups open and a
    // change to 2 closes them.
    if (tabIdx != w->leftStack()->indexOf(w->cameraTab())) m_panels->cameraOptionsPanel->closeGroupPopups();
}

// ---- The light lister

LightListerPanel& TamiroQMainWindow::lightLister() {
    // Makes the panel on the first call and returns that same panel from then on, so its place on
    // the Lights page is settled once. The side tabs must exist by the first call.
    if (m_panels->lightListerPanel) return *m_panels->lightListerPanel;
    m_panels->lightListerPanel = new LightListerPanel(*this, m_app, m_appProps, this);
    // The core is handed over as it stands at this moment; later calls return above and do not
    // pass it again.
    m_panels->lightListerPanel->setCore(m_core);
    SideTabs& w = *m_panels->sideTabs;
    QGridLayout* page = w.lightsTab()->firstPageLayout();
    // buildOptionPanels reserves the rows already on the page before it calls here, which is what
    // keeps the lister from landing on top of them.
    const int row = w.takeLightsRow();
    page->addWidget(m_panels->lightListerPanel, row, 0, 1, 2);
    // The lister spans columns 0 and 1. This empty item in column 2 expands sideways and takes up
    // spare width, and with a height of 0 it adds nothing to the row. The layout owns it.
    page->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), row, 2);
    return *m_panels->lightListerPanel;
}

// This and the four slots after it go through lightLister(), so the first of them to run may build
// the panel.
void TamiroQMainWindow::onShowAllLightsChanged(bool showAll) {
    lightLister().onShowAllLightsChanged(showAll);
}
void TamiroQMainWindow::onLightsMode_internal(LightUIMode mode) { lightLister().onLightsMode(mode); }
void TamiroQMainWindow::onToggleAllLights_internal(bool lightsOn) {
    lightLister().onToggleAllLights(lightsOn);
}
void TamiroQMainWindow::onExpandAllLights_internal(bool expand) { lightLister().onExpandAllLights(expand); }
void TamiroQMainWindow::onUngroupSelectedLights_internal() { lightLister().onUngroupSelectedLights(); }

// ---- The render setup and progress dialogs, and the scene statistics

void TamiroQMainWindow::onRenderSetup() { m_panels->renderSetup->openFromMenu(); }
void TamiroQMainWindow::onDialogStartOffline(int firstFrame, int lastFrame, double fps,
                                             bool fromExternalAppRequest) {
    m_panels->renderSetup->onDialogStartOffline(firstFrame, lastFrame, fps, fromExternalAppRequest);
}
void TamiroQMainWindow::onFetchMatteLists() { m_panels->renderSetup->onFetchMatteLists(); }
void TamiroQMainWindow::beginSnapshotSequence(int numFrames) {
    m_panels->renderSetup->beginSnapshotSequence(numFrames);
}
void TamiroQMainWindow::updateSnapshotProgress(int frame, int samples, int maxSamples) {
    m_panels->renderSetup->updateSnapshotProgress(frame, samples, maxSamples);
}
void TamiroQMainWindow::endSnapshot(const QString& fileName, float secondsElapsedRender,
                                    float secondsElapsedWrite, int frameNumber, int totalFrames,
                                    bool aborted) {
    m_panels->renderSetup->endSnapshot(fileName, secondsElapsedRender, secondsElapsedWrite, frameNumber,
                                       totalFrames, aborted);
}
// Goes through the same companion call as endSnapshot, with fixed values where nothing was
// written: a write time of 0, frame 1 of 1, not aborted. Two further arguments, the last being the
// failure text, set it apart from an ordinary end.
void TamiroQMainWindow::endUnsavedSnapshot(const QString& fileName, float secondsElapsedRender,
                                           const QString& failure) {
    m_panels->renderSetup->endSnapshot(fileName, secondsElapsedRender, 0.0f, 1, 1, false, false, failure);
}
void TamiroQMainWindow::endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
    m_panels->renderSetup->endSequence(secondsElapsed, frameNumber, totalFrames, aborted);
}

void TamiroQMainWindow::updateLoadInfo(const char* loadInfo) { m_sceneStats->showLoadInfo(loadInfo); }
void TamiroQMainWindow::updateGeomInfo(const GeometryStats& stats) { m_sceneStats->showGeometry(stats); }

// ---- The option tabs and the render-quality presets

int TamiroQMainWindow::reservoirLevelOverride = -1;
// Static like the level above, so one value holds for all windows of the process.
bool TamiroQMainWindow::downloadPresetsAtStart = true;

// Null when the window has no core or its core gives none; scene() and buildOptionPanels both
// allow for that.
nebx::TamiroCore* TamiroQMainWindow::tamiroCore() const { return m_core ? m_core->tamiroCore() : nullptr; }

nebx::Scene* TamiroQMainWindow::scene() const {
    nebx::TamiroCore* core = tamiroCore();
    return core ? core->scene() : nullptr;
}

// Fills the option tabs once the core, the application and both option lists are there. A call
// before that returns without setting the built flag, so it can be repeated until it succeeds;
// after that it does nothing. The side tabs, the settings pop-ups, and the render settings, camera
// and object tree panels must already be made, since they are used without a test.
void TamiroQMainWindow::buildOptionPanels() {
    OptionPanelWidgets& options = m_panels->renderSettingsPanel->widgets();
    if (options.built || !m_core || !m_app || !m_core->rendererOptionList() || !m_core->postOptionList())
        return;
    // Set before the work starts, so a call that comes in while the tabs are being built returns
    // at once and does not build them twice.
    options.built = true;
    SideTabs& w = *m_panels->sideTabs;

    // 2. The post-processing options are watched for the denoiser button and colour balance.
    if (nebx::PropertyOwner* owner = m_core->postOptionList()->owner()) owner->addObserver(this);
    // From here on onPropertyChanged hears of the renderer options too, for the reservoir notes
    // and the notes of options without a pass. onPropertiesReleased undoes the registration.
    if (nebx::PropertyOwner* owner = m_core->rendererOptionList()->owner()) owner->addObserver(this);
    // 3. The denoiser button shows whether the denoiser blends in at all.
    SettingsPopups& popups = m_panels->settingsPopupsCompanion->widgets();
    // An observer hears of changes and not of the value already there, so the starting state is
    // read here. Without the property the button stays as it was made.
    if (nebx::Property* duration = m_core->postOptionList()->findProperty("denoiser_duration"))
        popups.denoiser->setChecked(duration->getFloat() > 0.0f);
    m_panels->renderSettingsPanel->bindPopupOptions(popups);

    nebx::TamiroCore* core = tamiroCore();
    // An override of 0 or more wins over the core. With the override at 0 and a core reporting 2,
    // the tab is built for 0; with -1 and a core reporting 1, for 1; with -1 and no core, for 2.
    m_panels->renderSettingsPanel->buildRenderSettingsTab(reservoirLevelOverride >= 0 ? reservoirLevelOverride
                                                          : core ? core->reservoirSupportLevel()
                                                                 : 2);
    m_panels->renderSettingsPanel->buildColorCorrectionsTab();
    m_panels->renderSettingsPanel->buildEnvironmentTab();
    // 12. The light lister continues from the Lights page's next free row.
    QGridLayout* lights = w.lightsTab()->firstPageLayout();
    // Must come before lightLister(), which takes its row from what is reserved here.
    w.reserveLightsRows(lights->rowCount());
    // Called for its effect of making the panel; the returned reference is not needed.
    lightLister();
    connectObjectPanels();
    m_panels->renderSettingsPanel->buildMaterialOptions();

    // 15. The camera panel's motion blur follows its post-processing options.
    m_panels->renderSettingsPanel->bindCameraMotionBlur(m_panels->cameraOptionsPanel->widgets());
    m_panels->renderSettingsPanel->updateEnvironmentChoices();
    // No toggle has been signalled yet, so the button's present state is applied by hand to make
    // the tab agree with it.
    onToggleColorCorrections(popups.colorCorrections->isChecked());
    // The HDR display toggle only where the display can show HDR.
    if (nebx::Property* hdr = m_core->postOptionList()->findProperty("hdr_on"))
        if (popups.hdrEntry) popups.hdrEntry->setVisible(hdr->getBool());
}

// Called from buildOptionPanels, whose built flag keeps it to one run: a second would connect the
// buttons again, and one click would then create two objects. That caller has also checked m_app,
// which the lambdas below use without a test.
void TamiroQMainWindow::connectObjectPanels() {
    // The scatter and light creation buttons of the Objects tab.
    QToolButton* createScatter = m_panels->objectTreePanel->createScatterButton();
    QToolButton* createLight = m_panels->objectTreePanel->createLightButton();
    if (createScatter) {
        createScatter->setEnabled(true);
        // The first argument tells the kinds apart: 2 here for a scatter object, 1 in the menu
        // below for a light.
        connect(createScatter, &QToolButton::clicked, this, [this] { m_app->onObjectsNew(2, 0, false); });
    }
    if (createLight) {
        // setMenu() does not take ownership, so the button is made the menu's parent and deletes
        // it with itself.
        auto* menu = new QMenu(createLight);
        // Rectangle and Disc share type 7 and differ in the flag alone: "Disc" ends in
        // onObjectsNew(1, 7, true), "Rectangle" in onObjectsNew(1, 7, false). The rows stand in
        // menu order, not in the order of their types.
        const struct {
            const char *text, *iconName;
            int type;
            bool disc;
        } entries[7] = {{"Point", "light_point_icon.svg", 3, false},
                        {"Spot", "light_spot_icon.svg", 4, false},
                        {"Directional", "light_directional_icon.svg", 5, false},
                        {"Rectangle", "light_rectangle_icon.svg", 7, false},
                        {"Disc", "light_disc_icon.svg", 7, true},
                        {"Sphere", "light_sphere_icon.svg", 8, false},
                        {"IES", "light_IES_icon.svg", 6, false}};
        for (const auto& e : entries) {
            QAction* entry = menu->addAction(resourceIcon(e.iconName), trw(e.text));
            entry->setToolTip(QString());
            // Copied out for the lambda to capture by value: the table is local and gone by the
            // time an entry is clicked, so a captured reference would dangle.
            const int type = e.type;
            const bool disc = e.disc;
            connect(entry, &QAction::triggered, this,
                    [this, type, disc] { m_app->onObjectsNew(1, type, disc); });
        }
        createLight->setMenu(menu);
        // A press opens the menu at once; the button has no action of its own to run.
        createLight->setPopupMode(QToolButton::InstantPopup);
        createLight->setEnabled(true);
        // A borrowed pointer: the menu still belongs to the button and goes with it.
        m_panels->renderSettingsPanel->widgets().lightCreationMenu = menu;
    }
    // buildOptionPanels has called lightLister() by now, so the slot connected here finds the
    // panel made and on its page.
    if (m_appProps)
        connect(m_appProps, &AppProps::showAllLightsChanged, this,
                &TamiroQMainWindow::onShowAllLightsChanged);
}

// Serves both a change of the toggle and the starting state that buildOptionPanels applies, so it
// has to work with a value that is no change.
void TamiroQMainWindow::onToggleColorCorrections(bool checked) {
    m_panels->renderSettingsPanel->onToggleColorCorrections(checked);
}
void TamiroQMainWindow::onRenderQualityPresetChange(int index) {
    m_panels->renderSettingsPanel->onRenderQualityPresetChange(index);
}

}  // namespace kestrix
