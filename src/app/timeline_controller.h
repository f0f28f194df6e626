// TimelineController: the application's timeline. It owns the scene and sun animations and the
// tracks, makes the camera, transition and pause items (children of the application, lasting as
// the scene animation and the transition preference say) and keeps the sun keys of the sun
// lights; the scene's, the sun's and the tracks' time move the core, the suns and playback. It
// reaches the application only through its host.
#pragma once

#include <cstdint>
#include <memory>

#include "src/app/host_part.h"

namespace nebx {
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;
struct AppTimeline;
}  // namespace nebx

namespace kestrix {

class TimelineControllerHost;

class TimelineController : private HostPart<TimelineControllerHost> {
public:
    explicit TimelineController(TimelineControllerHost& host);
    ~TimelineController();

    // Made with the controller, gone with it.
    nebx::AppTimeline& timeline() const { return *m_timeline; }

    // ---- The camera, transition and pause items. Null without a camera.
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera);
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from,
                                                            nebx::CameraAnimation* to);
    nebx::NullAnimation* createNullAnimation();

    // ---- Sun keys
    // A sun light's date-and-time animation switched on or off: its key added or removed.
    void toggleSunKey(int32_t sunUid, bool enabled);
    // The light's present date and time become its key's start or end (the status line says so).
    void updateSunKey(int32_t sunUid, bool startKeyframe);

    // ---- The timeline's time
    // Connects the scene, sun and tracks animations to the handlers below (start-up, once).
    void followTimeline();
    // The scene animation's camera and time on the core, and the dynamic objects where they follow.
    void onSceneAnimationTime(double timeSec);
    // The keyed suns' dates and times at that time of the sun animation.
    void onSunAnimationTime(double timeSec);
    // The pending resolution applied, playback stopped at the end of a track that does not loop.
    void onMasterAnimationTime();

private:
    std::unique_ptr<nebx::AppTimeline> m_timeline;
};

}  // namespace kestrix
