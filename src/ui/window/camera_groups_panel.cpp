// The camera panel in the Camera tab: it reaches the application's saved cameras and camera
// commands, the status bar and the scene states through the window, and asks the delete-group
// question in the application's styled message box.
#include "src/ui/window/camera_groups_panel.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTimer>

#include "src/app/app_message_box.h"
#include "src/app/app_window_host.h"
#include "src/editing/scene_state_actions.h"
#include "src/scene_changes/config_file.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/status_area.h"

namespace kestrix {

namespace {

class WindowCameraPanelHost final : public CameraPanelHost {
public:
    WindowCameraPanelHost(AppWindowHost* app, TamiroQMainWindow& window) : m_app(app), m_window(window) {}

    QVector<nebx::CameraConfig*>& cameraConfigs() override { return m_app ? m_app->cameraConfigs() : m_none; }
    void onCamLoad(nebx::CameraConfig* cam, bool instantly) override {
        if (m_app) m_app->onCamLoad(cam, instantly);
    }
    void onCamOverwrite(nebx::CameraConfig* cam) override {
        if (m_app) m_app->onCamOverwrite(cam);
    }
    void onCamRename(nebx::CameraConfig* cam, const QString& newName) override {
        if (m_app) m_app->onCamRename(cam, newName);
    }
    void onCamDelete(nebx::CameraConfig* cam, bool undoable) override {
        if (!m_app) return;
        if (undoable)
            m_app->onCamDelete(cam);
        else
            m_app->deleteCameraWithGroup(cam);
    }
    void onCamMoved(nebx::CameraConfig* cam, int group, const nebx::CameraConfig* reference,
                    bool above) override {
        if (m_app) m_app->cameraCardMoved(cam, group, reference, above);
    }
    void onGroupCreated(int group) override {
        if (m_app) m_app->cameraGroupMade(group);
    }
    void onGroupRenamed(int group, const QString& before) override {
        if (m_app) m_app->cameraGroupRenamed(group, before);
    }
    bool onDeleteGroup(int group, bool keepCameras) override {
        return m_app && m_app->deleteCameraGroup(group, keepCameras);
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        m_window.statusArea()->showStatusMessage(text, timeoutMs);
    }
    nebx::SceneStateManager* sceneStates() override { return m_app ? &m_app->sceneStates() : nullptr; }
    // One step of the history, as a state chosen in the states panel: its undo gives back the
    // edits made under the state it replaced.
    void chooseSceneState(int index) override {
        if (!m_app) return;
        if (auto* change = nebx::changeToSceneState(m_app->sceneStates(), index))
            m_app->pushUndoAction(change);
    }

private:
    AppWindowHost* m_app;
    TamiroQMainWindow& m_window;
    QVector<nebx::CameraConfig*> m_none;  // a window without the application keeps no cameras
};

}  // namespace

void CameraOptionsPanel::buildGroupsList(QGridLayout* layout, QPushButton* createGroup) {
    m_cameraPanelHost = std::make_unique<WindowCameraPanelHost>(m_app, m_window);
    m_groupsList = new TamiroCameraGroupsList(m_cameraPanelHost.get(), &m_window);
    // Buttons named for what they do ("Keep cameras", "Delete cameras") rather than Yes and No,
    // which read as an answer to "delete?"; Cancel, Escape and closing the box keep all. Where
    // nobody can answer (a headless job) the group stays, as a box closed without a click.
    m_groupsList->deleteGroupQuestion = [](QWidget* parent, const QString& title, const QString& text,
                                           const QString& keepText, const QString& deleteText) {
        if (nobodyAnswersBoxes()) {
            // Told in the log as every box nobody can answer; closed without a click.
            showAppMessageBox(parent, title, text, kButtonYes | kButtonNo | kButtonCancel,
                              AppMessageKind::Warning);
            return int(TamiroCameraGroupsList::kCancel);
        }
        TamiroMessageBox box(kMessageWarning, title, text, 0, parent);
        auto* keep = new QPushButton(keepText);
        keep->setObjectName(QStringLiteral("primaryButton"));
        auto* remove = new QPushButton(deleteText);
        remove->setObjectName(QStringLiteral("primaryRedButton"));
        TamiroMessageBox::addResultButton(&box, keep, kButtonYes, QMessageBox::YesRole);
        TamiroMessageBox::addResultButton(&box, remove, kButtonNo, QMessageBox::NoRole);
        TamiroMessageBox::addStandardButtons(&box, kButtonCancel);
        box.setEscapeButton(box.buttonsInCreationOrder().last());
        box.setDefaultButton(static_cast<QPushButton*>(nullptr));
        box.result = TamiroMessageBox::kCancelAnswer;
        box.exec();
        if (box.result == kButtonYes) return int(TamiroCameraGroupsList::kKeepCameras);
        if (box.result == kButtonNo) return int(TamiroCameraGroupsList::kDeleteCameras);
        return int(TamiroCameraGroupsList::kCancel);
    };
    layout->addWidget(m_groupsList, 2, 0, 1, 2);
    if (createGroup)
        connect(createGroup, &QPushButton::clicked, m_groupsList,
                [panel = m_groupsList] { panel->onCreateGroup(); });
}

void fillCameraGroupRecords(const TamiroCameraGroupsList& panel,
                            std::vector<nebx::CameraGroupRecord>& records) {
    records.clear();
    for (const CameraGroupInfo& info : panel.groupInfos()) {
        nebx::CameraGroupRecord r;
        r.name = info.name;
        r.visible = info.visible;
        r.sceneStateIndex = info.ssIdx;
        r.firstCameraIndex = info.firstIdx;
        r.groupIndex = info.index;
        r.cameraCount = info.count;
        records.push_back(r);
    }
}

void restoreCameraGroupRecords(TamiroCameraGroupsList& panel,
                               const std::vector<nebx::CameraGroupRecord>& records) {
    QVector<CameraGroupInfo> infos;
    for (const nebx::CameraGroupRecord& r : records) {
        CameraGroupInfo info;
        info.name = r.name;
        info.visible = r.visible;
        info.ssIdx = r.sceneStateIndex;
        info.firstIdx = r.firstCameraIndex;
        info.index = r.groupIndex;
        info.count = r.cameraCount;
        infos.append(info);
    }
    panel.restoreGroups(infos);
    QTimer::singleShot(0, &panel, [p = &panel] { p->refreshSceneStateLabels(); });
}

int CameraOptionsPanel::cameraIndexForGroup(int group) const {
    return m_groupsList ? m_groupsList->groupSceneState(group) : -1;
}

}  // namespace kestrix
