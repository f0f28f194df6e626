// What the animation timeline asks of the application: the saved cameras and new timeline items.
// The timeline sits below the application object, so it reaches it only through this interface.
#pragma once

#include <QString>
#include <QStringList>

namespace nebx {
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;
}  // namespace nebx

namespace kestrix {

class TimelineHost {
public:
    virtual ~TimelineHost() = default;

    // A new saved camera of the current view, named name (empty: the default name); null when
    // the application keeps no more (it has told the user).
    virtual nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex) = 0;
    // The saved camera of that name, or null.
    virtual nebx::CameraConfig* findCameraConfig(const QString& name) = 0;
    // The saved cameras' names in the application's order.
    virtual QStringList cameraConfigNames() = 0;
    // Whether the camera is (still) one of the saved cameras: a pointer carried by a drag may
    // have outlived its camera.
    virtual bool isSavedCamera(const nebx::CameraConfig* camera) = 0;

    // New items; the timeline makes itself their parent. Null when they cannot be made.
    virtual nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) = 0;
    virtual nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* before,
                                                                    nebx::CameraAnimation* after) = 0;
    virtual nebx::NullAnimation* createPauseAnimation() = 0;
    // The preference camTransitionTime in seconds.
    virtual double camTransitionTime() = 0;
};

}  // namespace kestrix
