// The application as the animation timeline's host: its saved cameras and the items it makes.
#pragma once

#include "src/ui/timeline/timeline_host.h"

namespace kestrix {

class AppWindowHost;

// Lets the timeline work against TimelineHost without knowing the application's window interface.
// Cameras and animations cross it as plain pointers, with no ownership expressed here.
class AppTimelineHost : public TimelineHost {
public:
    explicit AppTimelineHost(AppWindowHost* app) : m_app(app) {}

    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex) override;
    nebx::CameraConfig* findCameraConfig(const QString& name) override;
    QStringList cameraConfigNames() override;
    // Takes a pointer that may already be stale, since it is compared and never followed.
    bool isSavedCamera(const nebx::CameraConfig* camera) override;
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override;
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* before,
                                                            nebx::CameraAnimation* after) override;
    nebx::NullAnimation* createPauseAnimation() override;
    double camTransitionTime() override;

private:
    // Not owned and used without a null check, so it must be valid and outlive the adapter.
    AppWindowHost* m_app;
};

}  // namespace kestrix
