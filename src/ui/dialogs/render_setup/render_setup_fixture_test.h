// The render setup dialog on the offscreen platform with its two ports answered by the test:
// saved cameras, scene states and the task queue of a test application, and a window whose save
// questions answer what the test says. Modal boxes are real and answered by ModalAnswers.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <vector>

#include "src/animation/camera_config.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/dialogs/testdata/modal_answers.h"
#include "src/ui/widgets/resolution_combo_box.h"
#include "src/ui/widgets/styled_controls.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kestrix::testing {

// Stands in for the application: tasks are recorded in order instead of being run, and the
// cameras, states and sizes are whatever the test has set.
class TestSetupApp : public RenderSetupApp {
public:
    // Owned through pointers, so a config returned by addCamera or findCameraConfig keeps its
    // address when the vector grows; removing the camera ends it.
    std::vector<std::unique_ptr<nebx::CameraConfig>> cameras;
    QStringList states;
    std::vector<TaskPointer> tasks;
    bool refuseCameras = false;
    QSize requested{1280, 720}, rendered{640, 360}, timeline{0, 0};

    // A group or linked state of -1 means none: onStart counts only values from 0 up as a state
    // the camera selects itself.
    nebx::CameraConfig* addCamera(const QString& name, QSize size = QSize(1280, 720), int group = -1,
                                  int linkedState = -1) {
        auto camera = std::make_unique<nebx::CameraConfig>(nullptr, -1, size);
        camera->setObjectName(name);
        camera->groupIndex = group;
        camera->linkedSceneState = linkedState;
        cameras.push_back(std::move(camera));
        return cameras.back().get();
    }
    void removeCamera(const QString& name) {
        for (auto it = cameras.begin(); it != cameras.end(); ++it)
            if ((*it)->objectName() == name) {
                // Erasing destroys the config and invalidates the iterator, so the loop must end
                // here. Of several cameras with this name only the first goes; an unknown name
                // changes nothing.
                cameras.erase(it);
                return;
            }
    }

    void enqueueTask(const TaskPointer& task) override { tasks.push_back(task); }
    QStringList cameraConfigNames() override {
        QStringList names;
        for (const auto& c : cameras) names << c->objectName();
        return names;
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        for (const auto& c : cameras)
            if (c->objectName() == name) return c.get();
        return nullptr;
    }
    nebx::CameraConfig* createCameraConfig() override {
        if (refuseCameras || cameras.size() >= 100) return nullptr;
        // The number is the count before the addition: the first camera in an empty application is
        // "Camera 0".
        return addCamera(QStringLiteral("Camera %1").arg(cameras.size()));
    }
    QStringList sceneStateNames() override { return states; }
    QSize requestedResolution() override { return requested; }
    // With the preset at index 1, prepare copies this size into the dialog, provided both sides
    // are above zero.
    QSize renderResolution() override { return rendered; }
    QSize timelineResolution() override { return timeline; }
};

class TestSetupWindow : public RenderSetupWindow {
public:
    QString imageAnswer, videoAnswer;
    int imageQuestions = 0, videoQuestions = 0, lastVideoTypes = 0;
    std::vector<int> appliedPresets;
    QStringList groups;
    std::map<int, int> groupStates;

    QString chooseImageSavePath() override {
        ++imageQuestions;
        return imageAnswer;
    }
    QString chooseVideoSavePath(int t) override {
        ++videoQuestions;
        lastVideoTypes = t;
        return videoAnswer;
    }
    void applyQualityPreset(int index) override { appliedPresets.push_back(index); }
    QStringList qualityPresetNames() override { return {"Low", "Medium", "High", "Ultra", "Custom"}; }
    // Counted from zero in the names above, so 2 is "High".
    int qualityPreset() override { return 2; }
    QStringList cameraGroupNames() override { return groups; }
    int cameraGroupSceneState(int group) override {
        // Looked up with find because operator[] would insert 0 for an unknown group, and 0 is a
        // valid state; -1 tells onStart that the group has none.
        auto it = groupStates.find(group);
        return it == groupStates.end() ? -1 : it->second;
    }
};

class RenderSetupTest : public ::testing::Test {
protected:
    // Derived fixtures call this first, since they connect to the dialog made here. A failed
    // assertion skips the test body.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        dialog = std::make_unique<TamiroRenderStartDialog>(&app, &window, &props, nullptr, nullptr);
        dialog->fillDenoiserChoices(true, true, false);
    }
    // The dialog holds plain pointers to app, window and props, so it goes while they still exist.
    void TearDown() override { dialog.reset(); }

    QString path(const QString& name) const { return folder.path() + '/' + name; }
    void touch(const QString& name) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The first opening over an animation of frames a to b.
    void open(int a = 0, int b = 0, double fps = 24.0, bool external = false) {
        // With the default range a equals b, so prepare disables the sequence choice and selects
        // still mode.
        dialog->prepare(folder.path(), a, b, fps, external);
    }
    // Frames 0 to 100 as a sequence, the denoiser on with the choice of data 0.
    void openDenoisedSequence() {
        // Has to come first: the first prepare loads the denoiser settings from props and would
        // overwrite the choices below.
        open(0, 100);
        dialog->setSequenceMode(true);
        dialog->denoiser->setChecked(true);
        dialog->denoiserChoice->setCurrentIndex(dialog->denoiserChoice->findData(0));
        // Called directly because setCurrentIndex emits nothing when the index is already the
        // current one.
        dialog->onDenoiserChanged();
    }
    // Two cameras of the application, each queued under the file name through "All".
    bool queueBothCameras(const char* first, const char* second, const char* file) {
        // The cameras must exist before open, because prepare disables "All" when the application
        // has none.
        app.addCamera(first);
        app.addCamera(second);
        open();
        dialog->enqueueAll->setChecked(true);
        typeName(path(file));
        return dialog->addToQueue(true);
    }
    void typeName(const QString& name) {
        dialog->fileName->setText(name);
        // An acceptance given for an earlier name must not carry over to this one.
        dialog->outputAccepted = false;
    }
    std::vector<int> taskTypes() const {
        std::vector<int> types;
        for (const TaskPointer& t : app.tasks) types.push_back(t->type);
        return types;
    }
    // Asks isHidden because isVisible is also false for a widget whose window has not been shown.
    static bool shown(const QWidget* w) { return !w->isHidden(); }

    QTemporaryDir folder;
    AppProps props;
    TestSetupApp app;
    TestSetupWindow window;
    ModalAnswers answers;
    std::unique_ptr<TamiroRenderStartDialog> dialog;
};

}  // namespace kestrix::testing
