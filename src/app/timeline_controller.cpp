// The timeline's items: their parent, the scene's animation range for cameras that stand for
// scene cameras, and the transition time preference; and the sun keys of the sun lights.
#include "src/app/timeline_controller.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "src/animation/app_timeline.h"
#include "src/animation/sun_keys.h"
#include "src/app/timeline_controller_host.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

constexpr int kSunKeyMessageMs = 10000;

double transitionTime(const AppProps* props) { return props ? double(props->camTransitionTime()) : 1.0; }

}  // namespace

TimelineController::TimelineController(TimelineControllerHost& host)
    : m_host(host), m_timeline(std::make_unique<nebx::AppTimeline>()) {}

TimelineController::~TimelineController() = default;

nebx::CameraAnimation* TimelineController::createCameraAnimation(nebx::CameraConfig* camera) {
    const nebx::SceneAnimation& scene = m_timeline->scene;
    nebx::CameraAnimation* animation =
        nebx::createCameraAnimation(&m_host.itemParent(), camera, scene.end() - scene.start());
    // Playing it moves the view.
    if (animation) m_host.followCameraAnimation(*animation);
    return animation;
}

nebx::CameraTransitionAnimation* TimelineController::createCameraTransition(nebx::CameraAnimation* from,
                                                                            nebx::CameraAnimation* to) {
    nebx::CameraTransitionAnimation* transition =
        nebx::createCameraTransition(&m_host.itemParent(), from, to, transitionTime(m_host.appProps()));
    m_host.followCameraTransition(*transition);
    return transition;
}

nebx::NullAnimation* TimelineController::createNullAnimation() {
    return nebx::createNullAnimation(&m_host.itemParent(), transitionTime(m_host.appProps()));
}

void TimelineController::toggleSunKey(int32_t sunUid, bool enabled) {
    nebx::Scene* scene = m_host.scene();
    nebx::toggleSunKey(*m_timeline, sunUid, enabled,
                       [scene](int32_t uid, nebx::Property** date, nebx::Property** time) {
                           return nebx::sceneSunLight(scene, uid, date, time);
                       });
}

void TimelineController::updateSunKey(int32_t sunUid, bool startKeyframe) {
    nebx::Scene* scene = m_host.scene();
    const bool set = nebx::updateSunKey(*m_timeline, sunUid, startKeyframe,
                                        [scene](int32_t uid, nebx::Property** date, nebx::Property** time) {
                                            return nebx::sceneSunLight(scene, uid, date, time);
                                        });
    // The application's translation context, where the message was first worded.
    if (set)
        m_host.showStatusMessage(QCoreApplication::translate("kestrix::TamiroApp", "Sun keyframe set"),
                                 kSunKeyMessageMs);
}

}  // namespace kestrix
