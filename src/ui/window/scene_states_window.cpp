// The States tab: the scene-states panel over the application's scene states and scene
// history, its five sub-state editors in the headers of their categories' tabs, and the
// refresh of the panel and the cameras' scene-state labels after every scene-state change.
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include "src/app/app_window_host.h"
#include "src/app/usage_statistics.h"
#include "src/editing/action.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/window/side_panel_widgets.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix {

namespace {

// Gives the scene-states panel its access to the application, tolerating a null AppWindowHost. The
// main window owns one, builds the panel on it and places the panel's editors in the category
// tabs; a separate refresh brings the panel and the camera labels up to date.
class WindowSceneStatesHost final : public SceneStatesPanelHost {
public:
    explicit WindowSceneStatesHost(AppWindowHost* app) : m_app(app) {}

    nebx::SceneStateManager* sceneStates() override { return m_app ? &m_app->sceneStates() : nullptr; }
    nebx::SceneStateHost* sceneStateHost() override { return m_app ? &m_app->sceneStateHost() : nullptr; }
    // Takes the action over in both branches; without an application no history would hold it, so
    // it is deleted.
    void pushUndoAction(nebx::Action* action) override {
        if (m_app)
            m_app->pushUndoAction(action);
        else
            delete action;
    }
    void createSceneState(const QString& name, int index) override {
        // Without an application the request is dropped silently, and the panel gets no result
        // either way.
        if (m_app) m_app->createSceneStateWithUndo(name, index, true);
    }
    void noteFeatureUsed(Feature feature) override {
        if (!m_app || !m_app->usageStatisticsEnabled()) return;
        // A reference, so the flags land in the application's own record; a copy would lose them.
        TamiroTelemetry& usage = m_app->telemetry();
        // Flags are only ever set here, so repeated use changes nothing. There is no default: a
        // new Feature needs its own case to be recorded.
        switch (feature) {
            case Feature::SubStateCreated: usage.subStateCreated = true; break;
            case Feature::SubStateChanged: usage.subStateChanged = true; break;
            case Feature::SceneStateCreated: usage.sceneStateCreated = true; break;
        }
    }

private:
    AppWindowHost* m_app;
};

}  // namespace

// Needs m_sidePanels and its tabs to exist already. A second call would replace the host,
// destroying the one the first panel was given.
void TamiroQMainWindow::buildSceneStatesTab() {
    SidePanelWidgets& w = *m_sidePanels;
    m_sceneStatesHost = std::make_unique<WindowSceneStatesHost>(m_app);
    auto* title = new QLabel(QCoreApplication::translate("TamiroQMainWindow", "Scene states"));
    title->setObjectName(QStringLiteral("tabLabel"));
    w.statesTab->headerLayout()->addWidget(title, 0, 0);
    // Created without a parent; adding it to the page's layout below gives it one.
    m_sceneStatesPanel = new TamiroSceneStatesWidget(m_sceneStatesHost.get(), nullptr);
    w.statesTab->firstPageLayout()->addWidget(m_sceneStatesPanel, 0, 0, 1, 2);
    // Each editor below its category tab's title; the tab's layout takes it over.
    const struct {
        TamiroTab* tab;
        SubStateType type;
    } places[] = {{w.colorTab, SubStateType::Post},
                  {w.environmentTab, SubStateType::Environment},
                  {w.lightsTab, SubStateType::Lights},
                  {w.materialsTab, SubStateType::Materials},
                  {w.objectsTab, SubStateType::Objects}};
    // Runs after the panel is made, since the editors come from it. Lights, for example, goes to
    // row 1 of the lightsTab header.
    for (const auto& p : places) p.tab->headerLayout()->addWidget(m_sceneStatesPanel->editor(p.type), 1, 0);
}

// Either view may be absent, and one missing does not stop the other from being refreshed.
void TamiroQMainWindow::refreshSceneStateViews() {
    if (m_sceneStatesPanel) m_sceneStatesPanel->refresh();
    if (TamiroCameraGroupsList* groups = cameraGroupsList()) groups->refreshSceneStateLabels();
}

}  // namespace kestrix
