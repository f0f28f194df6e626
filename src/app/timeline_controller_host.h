// What the timeline controller needs of the application: the object its camera, transition and
// pause items are children of, the transition time preference, the handlers that put a camera
// item's time on the view, the scene whose sun lights the sun keys animate, and the status line.
// The application implements it; the controller reaches nothing else of it.
#pragma once

class AppProps;
class QObject;
class QString;

namespace nebx {
class CameraAnimation;
class CameraTransitionAnimation;
class Scene;
}  // namespace nebx

namespace kestrix {

class TimelineControllerHost {
public:
    virtual ~TimelineControllerHost() = default;

    // The parent of the items the controller makes; they live as long as it.
    virtual QObject& itemParent() = 0;
    // Null before the property objects exist (the transition time is then one second).
    virtual AppProps* appProps() const = 0;
    // Playing the item moves the view: its time reaches the camera controller.
    virtual void followCameraAnimation(nebx::CameraAnimation& animation) = 0;
    virtual void followCameraTransition(nebx::CameraTransitionAnimation& transition) = 0;
    // The open scene; null without a core or a scene.
    virtual nebx::Scene* scene() const = 0;
    // A message on the main window's status line; nothing without a window.
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
};

}  // namespace kestrix
