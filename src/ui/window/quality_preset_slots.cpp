// The render settings panel's quality preset: switching presets from the quality slider, the
// render set-up dialog or an offline job, and saving the user's Custom preset when leaving it.
#include <QSignalBlocker>

#include "sdkutils/log/log.h"
#include "src/app/app_window_host.h"
#include "src/app/app_services.h"
#include "src/preferences/app_props.h"
#include "src/properties/property_list.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/quality_preset_names.h"
#include "src/ui/window/render_quality_presets.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix {

// The object is made on the first call, whichever method makes it. The preferences' server address
// is read at that moment only; a later change of it takes effect through
// downloadRenderQualityPresets(), which sets it again.
RenderQualityPresets& RenderSettingsPanel::qualityPresets() {
    if (!m_presets) {
        m_presets = std::make_unique<RenderQualityPresets>();
        if (m_appProps) m_presets->setServer(m_appProps->qualityPresetsServer());
    }
    return *m_presets;
}

QString RenderSettingsPanel::renderQualityPresetsPath() { return qualityPresets().presetsPath(); }

QString RenderSettingsPanel::customQualityPresetPath() { return qualityPresets().customPath(); }

void RenderSettingsPanel::downloadRenderQualityPresets() {
    RenderQualityPresets& presets = qualityPresets();
    if (m_appProps) presets.setServer(m_appProps->qualityPresetsServer());
    presets.download();
}

// The flag says whether Custom is the current preset. Under another preset the options hold that
// preset's values, which must not be stored as the user's own.
void RenderSettingsPanel::saveCustomRenderQualityPreset() {
    nebx::PropertyList* options = m_core ? m_core->rendererOptionList() : nullptr;
    qualityPresets().saveCustom(options, m_qualityPreset == kCustomQualityPreset);
}

// Moves the panel to a preset without applying its options or emitting qualityPresetChanged. The
// number is remembered even while there is no slider to show it; one out of range is ignored.
void RenderSettingsPanel::showRenderQualityPreset(int preset) {
    if (preset < 0 || preset >= kQualityPresetCount) return;
    m_qualityPreset = preset;
    SettingsPopups* popups = m_window.settingsPopups();
    if (!popups || !popups->qualitySlider) return;
    TamiroRenderQualitySlider* slider = popups->qualitySlider;
    // With its signals blocked the slider does not start another preset change, so showPreset()
    // has to be called by hand.
    const QSignalBlocker block(slider->slider());
    slider->slider()->setValue(preset);
    slider->showPreset(preset);
}

void RenderSettingsPanel::onRenderQualityPresetChange(int index) {
    if (index == m_qualityPreset) return;
    if (index < 0 || index >= kQualityPresetCount) {
        logWarning("There is no render quality preset %d.", index);
        return;
    }
    // A download's wait runs events; a change asked for meanwhile would interleave with this one.
    if (m_switchingPreset) {
        logWarning("The render quality preset %d was asked for while another was being applied; ignored.", index);
        return;
    }
    m_switchingPreset = true;
    // Must come before apply() overwrites the options and while m_qualityPreset still says Custom,
    // since the saving reads both.
    if (m_qualityPreset == kCustomQualityPreset) saveCustomRenderQualityPreset();
    const bool custom = index == kCustomQualityPreset;
    RenderQualityPresets& presets = qualityPresets();
    nebx::PropertyList* options = m_core ? m_core->rendererOptionList() : nullptr;
    if (options) {
        QString error;
        if (!presets.apply(qualityPresetName(index), custom, *options, error)) {
            // One try to obtain the document, then once more.
            if (custom)
                presets.saveCustom(options, false);
            else
                downloadRenderQualityPresets();
            // A second failure is logged and the switch still goes through: the number, the slider
            // and the signal move on.
            if (!presets.apply(qualityPresetName(index), custom, *options, error))
                logError("%s", error.toUtf8().constData());
        }
    }
    m_qualityPreset = index;
    showRenderQualityPreset(index);
    // Cleared before the signal, so that a slot asking for a further preset is not turned away as
    // a nested change.
    m_switchingPreset = false;
    Q_EMIT m_window.qualityPresetChanged(index);
}

}  // namespace kestrix
