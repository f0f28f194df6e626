// What the render setup dialog reaches of the application and of the main window: two small
// ports, so that the dialog runs with the real application or in a test with its own answers.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include "src/app/task_info.h"

namespace nebx {
class CameraConfig;
}

namespace kestrix {

class RenderSetupApp {
public:
    virtual ~RenderSetupApp() = default;
    // Appends a record to the application's task queue.
    virtual void enqueueTask(const TaskPointer& task) = 0;
    // The saved cameras' object names in the application's order, and the camera of a name
    // (null when none has it).
    virtual QStringList cameraConfigNames() = 0;
    virtual nebx::CameraConfig* findCameraConfig(const QString& name) = 0;
    // A new saved camera from the current view under the application's default name; null
    // when the application refuses one (it says why itself).
    virtual nebx::CameraConfig* createCameraConfig() = 0;
    // The scene states' names in list order.
    virtual QStringList sceneStateNames() = 0;
    // The render size the user asked for, the one rendered now, and the animation timeline's
    // (0 x 0 when it sets none).
    virtual QSize requestedResolution() = 0;
    virtual QSize renderResolution() = 0;
    virtual QSize timelineResolution() = 0;
};

class RenderSetupWindow {
public:
    virtual ~RenderSetupWindow() = default;
    // The save questions ("Save Image", "Save Video" for output types t): the chosen path,
    // empty when cancelled.
    virtual QString chooseImageSavePath() = 0;
    virtual QString chooseVideoSavePath(int outputTypes) = 0;
    // Applies render-quality preset 0 to 4 at once.
    virtual void applyQualityPreset(int index) = 0;
    // The five preset names and the preset in force.
    virtual QStringList qualityPresetNames() = 0;
    virtual int qualityPreset() = 0;
    // The camera panel's groups in panel order, and the scene-state index a group holds
    // (negative when none).
    virtual QStringList cameraGroupNames() = 0;
    virtual int cameraGroupSceneState(int group) = 0;
};

}  // namespace kestrix
