// Small window operations that keep panels in step with state held elsewhere: the window's
// property observer (object check boxes, the sun's panel, the denoiser button, the colour
// balance rows), and the render settings panel's colour-corrections master switch and
// colour-balance range.
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidgetItem>
#include <cstring>

#include "src/app/tamiro_app.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"

// The renderer's headers name members "slots", which Qt's keyword macro would replace.
#pragma push_macro("slots")
#undef slots
#include "src/scene/light_object.h"
#pragma pop_macro("slots")

namespace kestrix {

namespace {

bool named(const nebx::Property& property, const char* name) {
    return std::strcmp(property.description().name.c_str(), name) == 0;
}

const char* const kGlobalOff = "globalOff";
const char* const kSwitching = "switchingColorCorrections";

}  // namespace

void TamiroQMainWindow::onPropertiesReleased(nebx::PropertyList& list) {
    // The owner goes: it must not call this window again.
    if (nebx::PropertyOwner* owner = list.owner()) owner->removeObserver(this);
}

void TamiroQMainWindow::onPropertyChanged(nebx::Property& property) {
    nebx::PropertyOwner* owner = property.owner();
    if (!owner) return;
    const bool light = owner->group() == nebx::lightPropertyGroup() && !nebx::lightPropertyGroup().isNull();
    // 1. A light's "enabled" is its object's check box in the tree.
    if (light && named(property, "enabled")) {
        const auto* lightObject = static_cast<nebx::LightEx*>(owner);
        updateObjectVisibility(lightObject->objectIndex, property.getBool());
    }
    // 2. The sun's positioning mode shows or hides its position controls.
    if (light && named(property, "sun_position_mode")) {
        const auto* lightObject = static_cast<nebx::LightEx*>(owner);
        const nebx::Property* type = lightObject->prop(nebx::kLightType);
        if (type && type->getInt() == 10)
            if (TamiroLightWidget* panel = lightPanelForObject(lightObject->objectIndex))
                panel->updateSunAnimationControls();
    }
    // The reservoir notes show while reservoir sampling is on.
    if (m_core && m_core->rendererOptionList() && owner == m_core->rendererOptionList()->owner() &&
        named(property, "use_rtxdi"))
        for (QWidget* note : m_renderSettings->widgets().reservoirNotes)
            if (note) note->setVisible(property.getBool());
        // 3. Post-processing: the denoiser button and the colour-balance rows.
    if (m_core && m_core->postOptionList() && owner == m_core->postOptionList()->owner()) {
        if (named(property, "denoiser_duration")) {
            if (SettingsPopups* popups = settingsPopups(); popups && popups->denoiser)
                popups->denoiser->setChecked(property.getFloat() > 0.0f);
        } else if (named(property, "color_balance_on")) {
            m_renderSettings->showColorBalanceRange(property.getBool(), -1);
        }
    }
}

void RenderSettingsPanel::showColorBalanceRange(bool show, int range) {
    if (range == -1)
        range = m_colorBalanceRange;
    else
        m_colorBalanceRange = range;
    if (m_widgets->colorBalanceSwitch) m_widgets->colorBalanceSwitch->setVisible(show);
    const std::vector<int> shown = show ? colorBalanceRowsOfRange(range) : std::vector<int>();
    for (int row = 0; row < 12; ++row) {
        const bool visible = std::find(shown.begin(), shown.end(), row) != shown.end();
        if (QWidget* label = m_widgets->colorBalanceLabels[row]) label->setVisible(visible);
        if (QWidget* editor = m_widgets->colorBalanceEditors[row]) editor->setVisible(visible);
    }
}

void RenderSettingsPanel::onToggleColorCorrections(bool checked) {
    SettingsPopups* popups = m_window.settingsPopups();
    if (!popups) return;
    if (QAction* action = popups->colorCorrections; action && action->isChecked() != checked) {
        const QSignalBlocker block(action);
        action->setChecked(checked);
    }
    QWidget* page = m_widgets->colorPage;
    if (page) {
        // The switch's own checks of the groups do not call it again.
        const bool outer = !property(kSwitching).toBool();
        setProperty(kSwitching, true);
        for (QObject* child : page->children()) {
            auto* box = qobject_cast<QGroupBox*>(child);
            if (!box) continue;
            if (!box->property(kGlobalOff).isValid()) {
                box->setProperty(kGlobalOff, false);
                connect(box, &QGroupBox::toggled, box, [this, box](bool on) {
                    if (!on)
                        box->setProperty(kGlobalOff, false);
                    else if (!property(kSwitching).toBool())
                        onToggleColorCorrections(true);
                });
            }
            if (checked) {
                if (!box->isChecked() && box->property(kGlobalOff).toBool()) {
                    box->setChecked(true);
                    box->setProperty(kGlobalOff, false);
                }
            } else if (box->isChecked()) {
                box->setChecked(false);
                box->setProperty(kGlobalOff, true);
            }
        }
        if (outer) setProperty(kSwitching, false);
    }
    // After the groups: switching on re-checks the exposure group the switch had turned off, and
    // the slider then follows it.
    nebx::Property* exposure =
        m_core && m_core->postOptionList() ? m_core->postOptionList()->findProperty("apply_exposure") : nullptr;
    if (QWidget* bias = popups->exposureBias) {
        const bool on = checked && exposure && exposure->getBool();
        bias->setEnabled(on);
        bias->setToolTip(on ? QString() : trw("Enable color corrections to turn this slider on."));
    }
    Q_EMIT m_window.colorCorrectionsToggled(checked);
}

void TamiroQMainWindow::onAutoUpdateAnimChange(bool enabled) {
    QAction* action = commandAction(34);
    if (!action || action->isChecked() == enabled) return;
    const QSignalBlocker block(action);
    action->setChecked(enabled);
}

}  // namespace kestrix
