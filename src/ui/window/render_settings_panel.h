// The option tabs over the core's renderer and post-processing options (render_settings_panels.cpp),
// the colour corrections' switch and colour-balance range (panel_state_slots.cpp) and the
// render-quality presets (quality_preset_slots.cpp).
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class AppProps;

namespace nebx {
class Scene;
}

namespace kestrix {

struct CameraOptionWidgets;
struct OptionPanelWidgets;
class RendererCore;
class RenderQualityPresets;
struct SettingsPopups;
class AppWindowHost;
class TamiroQMainWindow;

// The rows of the "Render settings", "Color corrections" and "Environment" tabs and the
// Materials tab's clay group, each a two-way link to one option of the core (nothing here keeps
// an option's value), and the quality preset the options were last switched to. The window makes
// it with itself (the quality slider asks for presets before any core exists) and fills the tabs
// once the first core is there. Not a widget: its rows live in four of the window's tabs.
class RenderSettingsPanel : public QObject {
    Q_OBJECT

public:
    RenderSettingsPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);
    ~RenderSettingsPanel() override;

    void setCore(RendererCore* core) { m_core = core; }
    OptionPanelWidgets& widgets() { return *m_widgets; }
    // Option names the panels asked for that the renderer does not register (empty when all are).
    static QStringList& missingOptions();
    // The object name of the note under the row of an option this build has no pass for.
    static QString withoutPassNoteName(const char* option);

    // ---- The tabs (render_settings_panels.cpp); each needs the core.
    // The settings pop-ups' option widgets: opacity, auto exposure and the three sliders.
    void bindPopupOptions(const SettingsPopups& popups);
    // The camera options' motion blur follows its post-processing options.
    void bindCameraMotionBlur(const CameraOptionWidgets& camera);
    // The two pages for a reservoir support level (2, 1 or 0).
    void buildRenderSettingsTab(int reservoirLevel);
    void buildColorCorrectionsTab();
    void buildEnvironmentTab();
    void buildMaterialOptions();
    // The environment mode's "Physical sky" entry exactly while the scene has a sun.
    void updateEnvironmentChoices();
    // The sun's sky rows let go of the sun's properties (scene end).
    void detachSkyRows();

    // ---- Colour corrections (panel_state_slots.cpp)
    // show false hides the switch and all twelve rows; range -1: the range chosen last.
    void showColorBalanceRange(bool show, int range);
    int colorBalanceRange() const { return m_colorBalanceRange; }
    // The master switch: the groups of the page off (remembering which were on) or back on,
    // with the pop-up's button and the exposure slider.
    void onToggleColorCorrections(bool checked);

    // ---- Render quality presets (quality_preset_slots.cpp)
    int currentQualityPreset() const { return m_qualityPreset; }
    RenderQualityPresets& qualityPresets();
    QString renderQualityPresetsPath();
    QString customQualityPresetPath();
    void downloadRenderQualityPresets();
    void saveCustomRenderQualityPreset();
    // Makes the preset current on the slider without applying anything (an edit of a quality
    // option while a preset is current makes Custom current).
    void showRenderQualityPreset(int preset);
    void onRenderQualityPresetChange(int index);

private:
    nebx::Scene* scene() const;

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    RendererCore* m_core = nullptr;
    std::unique_ptr<OptionPanelWidgets> m_widgets;
    std::unique_ptr<RenderQualityPresets> m_presets;
    int m_colorBalanceRange = 0;
    int m_qualityPreset = 4;
    bool m_switchingPreset = false;
};

}  // namespace kestrix
