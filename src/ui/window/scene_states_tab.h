// The States tab: the scene-states panel over the application's scene states and scene
// history, with its five sub-state editors in the headers of their categories' tabs.
#pragma once

#include <QObject>
#include <memory>

namespace kestrix {

class SceneStatesPanelHost;
class AppWindowHost;
class TamiroSceneStatesWidget;
class SideTabs;

class SceneStatesTab : public QObject {
    Q_OBJECT

public:
    // Fills the States tab and the other tabs' headers of tabs.
    SceneStatesTab(AppWindowHost* app, const SideTabs& tabs, QObject* parent);
    ~SceneStatesTab() override;

    TamiroSceneStatesWidget* panel() const { return m_panel; }

private:
    std::unique_ptr<SceneStatesPanelHost> m_host;
    TamiroSceneStatesWidget* m_panel = nullptr;
};

}  // namespace kestrix
