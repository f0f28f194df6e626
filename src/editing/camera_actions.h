// The undoable camera changes of the camera stack: a change of view that can be animated
// (switching, levelling, framing) and a finished viewport navigation move. Both merge with a
// newer change that continues the same edit.
#pragma once

#include <cstdint>

#include "sdkutils/base/timers_locks.h"
#include "src/editing/action.h"
#include "src/renderer/camera_parameters.h"

namespace nebx {

class TamiroCore;
struct CameraTransform;

// The view a camera change goes to or comes from.
struct CameraView {
    float transform[12];  // the camera's 3x4 transform, in the camera record's layout
    float blend[3];       // camera values a transition blends linearly
    float extra;
    int32_t renderWidth, renderHeight;  // 0: unchanged
    int32_t cameraType;                 // -1: unchanged
    int32_t savedCamera;                // -1: none
};

class SmoothChangeCameraAction;
// One frame of a camera transition: true when it has finished.
using CameraTransitionStep = bool (*)(SmoothChangeCameraAction& action);

// The application's camera transition, as the camera changes drive it.
class CameraTransitionHost {
public:
    virtual ~CameraTransitionHost() = default;
    // With a step: makes the action the current transition, stepped once per rendered frame
    // until the step reports it finished. Without one: clears the transition when the action is
    // the current one, else makes it current without stepping.
    virtual void setCameraTransition(SmoothChangeCameraAction* action, CameraTransitionStep step) = 0;
    // Puts the view and camera parameters blended from one end to the other at eased (0..1).
    virtual void applyCameraTransitionStep(const CameraView& from, const CameraParams& fromParams,
                                           const CameraView& to, const CameraParams& toParams,
                                           double eased) = 0;
    // Copies the active camera's parameters into the scene properties.
    virtual void syncCamProps(bool fromLiveLink) = 0;
    // The action is being destroyed: when it is the current transition it is dropped; a
    // transition of another action goes on.
    virtual void forgetCameraTransition(SmoothChangeCameraAction* action) = 0;
};

class SmoothChangeCameraAction final : public Action {
public:
    // duration in seconds; 0 or less: an instant change. kind: 0 "Move Camera", 1 "Switch Camera",
    // 2 "Level Camera", 3 "Frame Selection/Scene", any other the empty name.
    SmoothChangeCameraAction(const CameraView& fromView, const CameraParams& fromParams,
                             const CameraView& toView, const CameraParams& toParams, double duration,
                             CameraTransitionHost* host, int32_t kind);
    ~SmoothChangeCameraAction() override;

    int redo() override;
    int undo() override;
    // Absorbs an instant change to the same target while this one animates; it then ends on
    // the next frame.
    int merge(const Action* newer) override;
    const char* name() const override;

    // The frame steps towards the target and back.
    static bool forwardStep(SmoothChangeCameraAction& action);
    static bool backwardStep(SmoothChangeCameraAction& action);

    CameraView fromView, toView;
    CameraParams fromParams, toParams;
    double duration;
    CameraTransitionHost* host;
    int32_t kind;
    TsUtils::HighResTimer timer;
    bool animating = false;

private:
    bool step(const CameraView& a, const CameraParams& ap, const CameraView& b, const CameraParams& bp);
    void start(CameraTransitionStep step);
};

// The camera history's entry for a navigation move that has finished: an instant change of
// kind 0 from the saved frame and roll to the active camera as it is now, carrying the
// refreshed camera block at both ends. Not redone (the camera is already there). Null when the
// active camera's frame equals the saved one in all 12 floats, or without a scene.
SmoothChangeCameraAction* finishedCameraMoveAction(TamiroCore* core, const CameraTransform& savedCamera,
                                                   float savedRoll, float orthoWidth,
                                                   CameraTransitionHost* host);

// A finished navigation move of the viewport camera ("Camera Move"): moves within 1000 ms of
// each other become one entry.
class CameraMoveAction final : public Action {
public:
    explicit CameraMoveAction(TamiroCore* core);
    int redo() override;
    int undo() override;
    int merge(const Action* newer) override;
    const char* name() const override { return "Camera Move"; }

    TamiroCore* core;
    float before[12] = {};
    float after[12] = {};
    uint32_t tick;  // kxos::tickCountMs() at construction

private:
    void put(const float transform[12]);
};

}  // namespace nebx
