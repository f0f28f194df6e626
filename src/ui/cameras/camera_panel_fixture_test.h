// The camera panel on the application's real saved-camera commands: the commands' card calls
// reach the panel as the window passes them on, and the panel's calls reach the commands, so
// that both directions run as in the application. The commands' host is the editing tests'
// host (no core: cameras are made from an empty view).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <memory>
#include <string>
#include <vector>

#include "src/animation/camera_config.h"
#include "src/editing/editing_host_test.h"
#include "src/editing/saved_camera_commands.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/cameras/camera_card.h"
#include "src/ui/cameras/camera_card_list.h"
#include "src/ui/cameras/camera_group.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/cameras/camera_mime_data.h"
#include "src/ui/cameras/camera_panel_host.h"

namespace kestrix::testing {

class PanelCameras : public nebx::testing::TestEditingHost, public CameraPanelHost {
public:
    PanelCameras() : commands(nullptr, *this, &owner) {}
    ~PanelCameras() override { commands.clear(); }

    // ---- The commands' card calls, passed on as the window passes them.
    void addCameraCard(nebx::CameraConfig* cam, int32_t group) override {
        if (panel) panel->addCamera(nullptr, cam, group, true, nullptr, false);
    }
    void orderCamerasAsPanel(QVector<nebx::CameraConfig*>& cameras) override {
        if (panel) panel->collectCameras(cameras);
    }
    void setCurrentCameraCard(nebx::CameraConfig* cam) override {
        if (panel) panel->setCurrentCamera(cam);
    }
    void removeCameraCard(nebx::CameraConfig* cam) override {
        if (panel) panel->removeCameraCard(cam);
    }
    int32_t cameraGroupSceneState(int32_t group) const override {
        return panel ? panel->groupSceneState(group) : -1;
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        status.push_back(text.toStdString() + " " + std::to_string(timeoutMs));
    }

    // ---- The panel's calls.
    QVector<nebx::CameraConfig*>& cameraConfigs() override { return commands.cameras; }
    void onCamLoad(nebx::CameraConfig* cam, bool instantly) override {
        loads.push_back(cam->objectName().toStdString() + (instantly ? " at once" : " smoothly"));
        commands.onCamLoad(cam, instantly);
    }
    void onCamOverwrite(nebx::CameraConfig* cam) override { commands.onCamOverwrite(cam); }
    void onCamRename(nebx::CameraConfig* cam, const QString& newName) override {
        renames.push_back(newName.toStdString());
        commands.onCamRename(cam, newName);
    }
    // The panel on its own has no history: a deletion is for good.
    void onCamDelete(nebx::CameraConfig* cam, bool undoable) override {
        (void)undoable;
        commands.onCamDelete(cam);
    }
    nebx::SceneStateManager* sceneStates() override { return &states; }
    // The panel on its own has no history: the state is applied directly.
    void chooseSceneState(int index) override {
        states.selectState(index);
        states.refreshAfterChange();
    }

    // A new saved camera of the (empty) view, as the "create camera" button makes one.
    nebx::CameraConfig* save(const QString& name) { return commands.createCameraConfig(name, -1, false); }

    QObject owner;
    nebx::SavedCameraCommands commands;
    TamiroCameraGroupsList* panel = nullptr;
    nebx::QuietSceneStateHost stateHost;
    nebx::SceneStateManager states{&stateHost};
    std::vector<std::string> status, loads, renames;
};

class CameraPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<TamiroCameraGroupsList>(&host, nullptr);
        host.panel = panel.get();
        panel->deleteGroupQuestion = [this](QWidget*, const QString& title, const QString& text,
                                            const QString& keep, const QString& remove) {
            questions.push_back((title + "|" + text + "|" + keep + "|" + remove).toStdString());
            return answer;
        };
    }
    void TearDown() override {
        // The cards go before the cameras they show.
        host.panel = nullptr;
        panel.reset();
        host.commands.clear();
    }

    // n saved cameras "C0" .. "C<n-1>", ungrouped.
    std::vector<nebx::CameraConfig*> saveCameras(int n, int first = 0) {
        std::vector<nebx::CameraConfig*> made;
        for (int i = first; i < first + n; ++i) made.push_back(host.save(QString("C%1").arg(i)));
        return made;
    }
    // The names in the application's order, "|" between the ungrouped cameras and each group.
    std::string order() const {
        std::string s;
        const auto& cams = host.commands.cameras;
        const int ungrouped = panel->ungroupedList()->count();
        int boundary = ungrouped;
        int group = 0;
        for (int i = 0; i < cams.size(); ++i) {
            while (i == boundary && group < panel->groups().size()) {
                s += "|";
                boundary += panel->groups()[group++]->cameras()->count();
            }
            if (!s.empty() && s.back() != '|') s += ",";
            s += cams[i]->objectName().toStdString();
        }
        while (group < panel->groups().size()) {
            s += "|";
            ++group;
        }
        return s;
    }
    // The panel's invariants: the application lists the cameras in panel order, each card's
    // index is its position, and every camera carries its group's position (-1 ungrouped).
    void expectConsistent() const {
        const auto& cams = host.commands.cameras;
        ASSERT_EQ(cams.size(), panel->cameraCount());
        for (int i = 0; i < cams.size(); ++i) {
            EXPECT_EQ(panel->cameraAt(i), cams[i]) << i;
            EXPECT_EQ(panel->globalIndexOf(cams[i]), i) << i;
        }
        int position = 0;
        for (TamiroCameraWidget* card : panel->ungroupedList()->cards()) {
            EXPECT_EQ(card->cameraIndex(), position++);
            EXPECT_EQ(card->camera()->groupIndex, -1) << card->camera()->objectName().toStdString();
        }
        for (int g = 0; g < panel->groups().size(); ++g) {
            TamiroCameraGroup* group = panel->groups()[g];
            EXPECT_EQ(group->index(), g);
            EXPECT_EQ(group->header()->index(), g);
            EXPECT_EQ(group->cameras()->groupIndex(), g);
            for (TamiroCameraWidget* card : group->cameras()->cards()) {
                EXPECT_EQ(card->cameraIndex(), position++);
                EXPECT_EQ(card->camera()->groupIndex, g) << card->camera()->objectName().toStdString();
            }
        }
    }
    TamiroCameraWidget* card(const nebx::CameraConfig* camera) const {
        TamiroCameraWidgetsList* list = panel->listHolding(camera);
        return list ? list->cardOf(camera) : nullptr;
    }

    PanelCameras host;
    std::unique_ptr<TamiroCameraGroupsList> panel;
    std::vector<std::string> questions;
    int answer = TamiroCameraGroupsList::kCancel;
};

// Hands a drag event to the widget's own handler. QApplication routes drag moves and drops to
// the target of the last accepted drag enter, which a test that skips the enter does not have.
inline bool deliver(QWidget* widget, QEvent* event) { return static_cast<QObject*>(widget)->event(event); }

// A payload as a dragged card carries it.
inline std::unique_ptr<TamiroMimeData> payloadOf(nebx::CameraConfig* camera, int group) {
    auto data = std::make_unique<TamiroMimeData>();
    data->setText(camera ? camera->objectName() : QString());
    data->payload = QVariant::fromValue(CameraConfigGroupIdxPair{camera, group});
    return data;
}

}  // namespace kestrix::testing
