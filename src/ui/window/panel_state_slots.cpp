// The render settings panel's colour-corrections master switch and colour-balance range.
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include "src/app/app_window_host.h"
#include "src/app/app_services.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Dynamic property names. The first sits on a group box and tells that the master switch, not the
// user, turned it off; the second sits on the panel while the switch is working through the
// groups.
const char* const kGlobalOff = "globalOff";
const char* const kSwitching = "switchingColorCorrections";

}  // namespace

// A range of -1 means the last one given, and a range is remembered even while hidden: after
// (false, 2), a call with (true, -1) shows range 2.
void RenderSettingsPanel::showColorBalanceRange(bool show, int range) {
    if (range == -1)
        range = m_colorBalanceRange;
    else
        m_colorBalanceRange = range;
    if (m_widgets->colorBalanceSwitch) m_widgets->colorBalanceSwitch->setVisible(show);
    const std::vector<int> shown = show ? colorBalanceRowsOfRange(range) : std::vector<int>();
    // With show false the list is empty, so all twelve rows are hidden.
    for (int row = 0; row < 12; ++row) {
        const bool visible = std::find(shown.begin(), shown.end(), row) != shown.end();
        if (QWidget* label = m_widgets->colorBalanceLabels[row]) label->setVisible(visible);
        if (QWidget* editor = m_widgets->colorBalanceEditors[row]) editor->setVisible(visible);
    }
}

// Runs for the master switch and also when a group is checked by hand, which turns the master back
// on. Without the pop-ups nothing happens, not even the signal at the end.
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
        // Only the call that found the flag unset clears it again.
        setProperty(kSwitching, true);
        for (QObject* child : page->children()) {
            auto* box = qobject_cast<QGroupBox*>(child);
            if (!box) continue;
            // A missing property marks a box not met before, so its handler is connected only
            // once.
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
                // Only groups the switch turned off come back. With A on and B off by hand,
                // switching off and on restores A and leaves B off.
                if (!box->isChecked() && box->property(kGlobalOff).toBool()) {
                    box->setChecked(true);
                    box->setProperty(kGlobalOff, false);
                }
            } else if (box->isChecked()) {
                // The mark must be set after unchecking, because the toggled handler above clears
                // it.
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
    // A missing core, list or property counts as exposure off, which disables the slider.
    if (QWidget* bias = popups->exposureBias) {
        const bool on = checked && exposure && exposure->getBool();
        bias->setEnabled(on);
        bias->setToolTip(on ? QString() : trw("Enable color corrections to turn this slider on."));
    }
    Q_EMIT m_window.colorCorrectionsToggled(checked);
}

}  // namespace kestrix
