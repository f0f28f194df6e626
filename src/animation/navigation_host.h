// What the viewport navigation needs of the application: recording a finished camera move on
// the camera history and the undoable field-of-view change. The application implements it.
#pragma once

#include "src/scene/camera_state.h"

namespace nebx {

class NavigationHost {
public:
    virtual ~NavigationHost() = default;
    // A navigation ended: the camera as it was when it began (its frame and roll in degrees).
    // One camera history entry, none when the camera is back where it started.
    virtual void recordMouseCameraMove(const CameraTransform& savedCamera, float savedRoll) = 0;
    // A scene property changed as one undoable step that merges with its continuation; the
    // navigation sets "camFov" (degrees).
    virtual void setPropertyWithUndo(const char* name, double value) = 0;
};

}  // namespace nebx
