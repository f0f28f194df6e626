// The Lights tab's light lister: one editor panel per light of the scene (the sun's in the
// Environment tab), the scene's light groups as grouped panels, the three light modes and the
// lister's bulk commands.
#pragma once

#include <QGroupBox>
#include <QMap>
#include <cstdint>
#include <memory>

class AppProps;
class QGridLayout;
class QRadioButton;
class QScrollArea;
class QToolButton;

namespace nebx {
class LightEx;
class PropertyObserver;
class Scene;
}  // namespace nebx

namespace kestrix {

class RendererCore;
class AppWindowHost;
class TamiroLightWidget;
class TamiroQMainWindow;
class WindowLightEditorHost;
enum LightUIMode : int;

struct LightListerWidgets {
    QGroupBox* group = nullptr;  // the panel itself
    QRadioButton* modes[3] = {};  // Compact, Basic, Advanced
    QToolButton* enableAll = nullptr;
    QToolButton* disableAll = nullptr;
    QToolButton* ungroupSelected = nullptr;
    QToolButton* expandAll = nullptr;
    QToolButton* collapseAll = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* container = nullptr;
    QGridLayout* grid = nullptr;
    unsigned nextRow = 0;
};

// The "Light lister" group of the Lights tab with the light panels it keeps, keyed by object.
// The window makes it with the option panels (or with the first light) and tells it the core;
// the lights' property changes go to the window, which observes them.
class LightListerPanel : public QGroupBox {
    Q_OBJECT

public:
    // observer: told of the lights' property changes (the window's check boxes follow them).
    LightListerPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps, nebx::PropertyObserver* observer);
    ~LightListerPanel() override;

    void setCore(RendererCore* core) { m_core = core; }
    LightListerWidgets& widgets() { return m_widgets; }
    const QMap<int32_t, TamiroLightWidget*>& lightPanels() const { return m_lightPanels; }
    TamiroLightWidget* lightPanelForObject(int32_t id) const { return m_lightPanels.value(id, nullptr); }

    void createLightPanels();
    TamiroLightWidget* createLightPanel(nebx::LightEx* light, const QByteArray& name, bool many);
    void groupLightPanels();
    // The scene's light panels anew, grouped as the scene's light groups are.
    void rebuildLightPanels() {
        createLightPanels();
        groupLightPanels();
    }
    // The panel of a deleted object goes (nothing when it had none).
    void releaseLightPanel(int32_t id);
    // Scene end: every panel goes and the lister hides, empty.
    void clearLightPanels();
    void onShowAllLightsChanged(bool showAll);
    void onLightsMode(LightUIMode mode);
    void onToggleAllLights(bool lightsOn);
    void onExpandAllLights(bool expand);
    void onUngroupSelectedLights();
    void setSelectionAvailable(bool available);

private:
    nebx::Scene* scene() const;
    void releasePanel(TamiroLightWidget* panel);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    nebx::PropertyObserver* m_observer;
    RendererCore* m_core = nullptr;
    std::unique_ptr<WindowLightEditorHost> m_lightHost;
    LightListerWidgets m_widgets;
    QMap<int32_t, TamiroLightWidget*> m_lightPanels;
    int m_lightUIMode = 2;
};

}  // namespace kestrix
