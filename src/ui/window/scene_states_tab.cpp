// The States tab and the scene-states panel's way to the application.
#include "src/ui/window/scene_states_tab.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include "src/app/app_window_host.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/action.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/window/side_tabs.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// Stands between the scene-states panel and the application: the panel's calls are forwarded to
// the AppWindowHost, which may be null. The tab below creates this host first, hands it to the
// panel, then spreads the panel's sub-state editors over the other tabs.
class WindowSceneStatesHost final : public SceneStatesPanelHost {
public:
    explicit WindowSceneStatesHost(AppWindowHost* app) : m_app(app) {}

    // Null without an application, so callers have to check the result.
    nebx::SceneStateManager* sceneStates() override { return m_app ? &m_app->sceneStates() : nullptr; }
    nebx::SceneStateHost* sceneStateHost() override { return m_app ? &m_app->sceneStateHost() : nullptr; }
    // The caller gives the action up: with no application to pass it to, it is deleted here rather
    // than leaked.
    void pushUndoAction(nebx::Action* action) override {
        if (m_app)
            m_app->pushUndoAction(action);
        else
            delete action;
    }
    void createSceneState(const QString& name, int index) override {
        if (m_app) m_app->createSceneStateWithUndo(name, index, true);
    }
    void noteFeatureUsed(Feature feature) override {
        // Asked on every call, so switching the statistics on or off takes effect at the next
        // feature used.
        if (!m_app || !m_app->usageStatisticsEnabled()) return;
        FeaturesUsed* usage = m_app->telemetry().markFeatures();
        // markFeatures() may give no record; the use then goes unnoted.
        if (!usage) return;
        switch (feature) {
            case Feature::SubStateCreated:
                usage->set_sub_state_created(true);
                break;
            case Feature::SubStateChanged:
                usage->set_sub_state_changed(true);
                break;
            case Feature::SceneStateCreated:
                usage->set_scene_state_created(true);
                break;
        }
    }

private:
    AppWindowHost* m_app;
};

}  // namespace

SceneStatesTab::SceneStatesTab(AppWindowHost* app, const SideTabs& w, QObject* parent)
    : QObject(parent), m_host(std::make_unique<WindowSceneStatesHost>(app)) {
    auto* title = new QLabel(QCoreApplication::translate("TamiroQMainWindow", "Scene states"));
    title->setObjectName(QStringLiteral("tabLabel"));
    w.statesTab()->headerLayout()->addWidget(title, 0, 0);
    // Takes a bare pointer to the host, which m_host still owns.
    m_panel = new TamiroSceneStatesWidget(m_host.get(), nullptr);
    w.statesTab()->firstPageLayout()->addWidget(m_panel, 0, 0, 1, 2);
    // Each editor below its category tab's title; the tab's layout takes it over.
    const struct {
        TamiroTab* tab;
        SubStateType type;
    } places[] = {{w.colorTab(), SubStateType::Post},
                  {w.environmentTab(), SubStateType::Environment},
                  {w.lightsTab(), SubStateType::Lights},
                  {w.materialsTab(), SubStateType::Materials},
                  {w.objectsTab(), SubStateType::Objects}};
    // Row 1 keeps the title in row 0 visible; the Post editor, for example, lands under the title
    // of colorTab().
    for (const auto& p : places) p.tab->headerLayout()->addWidget(m_panel->editor(p.type), 1, 0);
}

// Defined here because the header only forward-declares SceneStatesPanelHost, and unique_ptr needs
// the complete type to delete it.
SceneStatesTab::~SceneStatesTab() = default;

}  // namespace kestrix
