/*
 * Passes the animation timeline's requests on to the application, which finds and makes the
 * cameras and animations. The adapter keeps no copies, so each answer reflects the application's
 * state at the time of the call. Only the saved-camera check and the transition time add logic of
 * their own.
 */
#include "src/ui/window/timeline_host_adapter.h"

#include "src/app/app_window_host.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"

namespace kestrix {

nebx::CameraConfig* AppTimelineHost::createCameraConfig(const QString& name, int sceneCameraIndex) {
    // The last argument is fixed to false for every camera the timeline makes.
    return m_app->createCameraConfig(name, sceneCameraIndex, false);
}

nebx::CameraConfig* AppTimelineHost::findCameraConfig(const QString& name) {
    return m_app->findCameraConfig(name);
}

QStringList AppTimelineHost::cameraConfigNames() { return m_app->cameraConfigNames(); }

bool AppTimelineHost::isSavedCamera(const nebx::CameraConfig* camera) {
    // Compared by address only: a pointer that outlived its camera must not be followed.
    for (const nebx::CameraConfig* saved : m_app->savedCameraCommands().cameras)
        if (saved == camera) return true;
    return false;
}

nebx::CameraAnimation* AppTimelineHost::createCameraAnimation(nebx::CameraConfig* camera) {
    return m_app->createCameraAnimation(camera);
}

nebx::CameraTransitionAnimation* AppTimelineHost::createCameraTransition(nebx::CameraAnimation* before,
                                                                         nebx::CameraAnimation* after) {
    return m_app->createCameraTransition(before, after);
}

nebx::NullAnimation* AppTimelineHost::createPauseAnimation() { return m_app->createNullAnimation(); }

double AppTimelineHost::camTransitionTime() {
    // Without preferences a transition takes 1.0, so the timeline has a length to work with.
    return m_app->appProps() ? double(m_app->appProps()->camTransitionTime()) : 1.0;
}

}  // namespace kestrix
