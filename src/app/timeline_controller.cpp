// The timeline's items: their parent, the scene's animation range for cameras that stand for
// scene cameras, and the transition time preference; the sun keys of the sun lights; and what
// the timeline's time moves.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
// clang-format on
#include "src/app/timeline_controller.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "src/animation/app_timeline.h"
#include "src/animation/sun_keys.h"
#include "src/app/app_services.h"
#include "src/app/timeline_controller_host.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

constexpr int kSunKeyMessageMs = 10000;
// The light kind of the "SunLight" type: only suns follow the sun animation.
constexpr int32_t kSunLightKind = 10;

// The preference is read when an item is made, and its value is passed on as a plain number.
double transitionTime(const AppProps* props) { return props ? double(props->camTransitionTime()) : 1.0; }

}  // namespace

// The timeline exists from construction on, so timeline() can be used at once, but its signals
// reach no handler until followTimeline() has run.
TimelineController::TimelineController(TimelineControllerHost& host)
    : HostPart(host), m_timeline(std::make_unique<nebx::AppTimeline>()) {}

// Defined here because the header only forward-declares AppTimeline, and unique_ptr needs the
// complete type to delete it.
TimelineController::~TimelineController() = default;

nebx::CameraAnimation* TimelineController::createCameraAnimation(nebx::CameraConfig* camera) {
    const nebx::SceneAnimation& scene = m_timeline->scene;
    // The item gets the length of the scene's range, not its end: a range from 2 to 10 gives 8.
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
    // Unlike the camera and transition items, a pause is not handed to a follow handler of the
    // host.
    return nebx::createNullAnimation(&m_host.itemParent(), transitionTime(m_host.appProps()));
}

void TimelineController::toggleSunKey(int32_t sunUid, bool enabled) {
    nebx::Scene* scene = m_host.scene();
    // The lambda turns a light's uid into its date and time properties, looked up in the scene
    // that is open at this call.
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

// Each connection ends with its sender, which is part of m_timeline, or with the context object,
// whichever goes first, so the captured this is not called after the controller is gone. A second
// call would connect the lambdas again and run every handler twice per change.
void TimelineController::followTimeline() {
    QObject* context = &m_host.itemParent();
    nebx::AppTimeline& t = *m_timeline;
    QObject::connect(&t.scene, &nebx::Animation::timeChanged, context,
                     [this](double timeSec) { onSceneAnimationTime(timeSec); });
    QObject::connect(&t.sun, &nebx::Animation::timeChanged, context,
                     [this](double timeSec) { onSunAnimationTime(timeSec); });
    // The time itself is dropped: the handler asks the tracks for their state instead.
    QObject::connect(&t.tracks, &nebx::Animation::timeChanged, context,
                     [this](double) { onMasterAnimationTime(); });
    QObject::connect(&t.tracks, &nebx::Animation::spanChanged, context,
                     [this](double, double) { m_host.updateAnimationControls(); });
}

void TimelineController::onSceneAnimationTime(double timeSec) {
    RendererCore* renderer = m_host.core();
    nebx::TamiroCore* core = renderer ? renderer->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    const nebx::SceneAnimation& animation = m_timeline->scene;
    // With three cameras, indices 0 to 2 can switch; -1 or 3 leaves the active camera as it is.
    // The camera already active is not set again, which would restart the accumulation at every
    // tick.
    const int32_t camera = animation.camIndex();
    if (camera != scene->activeCamera() && camera >= 0 && camera < scene->cameras().count()) {
        core->setActiveCamera(camera);  // which restarts the accumulation
    }
    // Only the time is withheld under a live link; the camera switch above and the dynamic objects
    // below still follow the animation.
    if (!m_host.liveLinkConnected()) core->setAnimationTime(timeSec, animation.sequenceMask());
    SceneProps* props = m_host.sceneProps();
    // A waiting offline job gets its update whatever the preference or playback says. Otherwise
    // the objects follow only while playback is stopped and the preference is on, so scrubbing
    // moves them and playing does not. The renderer is not null here, since a scene was found
    // through it.
    if (m_host.offlineJobWaits() || (!m_host.playing() && props && props->autoUpdateDynamicObjects()))
        renderer->updateDynamicObjects(timeSec);
}

void TimelineController::onSunAnimationTime(double timeSec) {
    nebx::Scene* scene = m_host.scene();
    // The first lookup, with null outputs, only checks that uid names a sun light in this scene;
    // it has to come before uid indexes the object table and the entry is cast to a light.
    m_timeline->sun.applyTime(timeSec, [scene](int32_t uid, nebx::Property** date, nebx::Property** time) {
        if (!nebx::sceneSunLight(scene, uid, nullptr, nullptr)) return false;
        // Only suns move with the date and time.
        const auto* light = static_cast<const nebx::LightEx*>(scene->objectTree().objects[uid].movable);
        if (light->kind() != kSunLightKind) return false;
        return nebx::sceneSunLight(scene, uid, date, time);
    });
}

void TimelineController::onMasterAnimationTime() {
    // Runs at every tick of the tracks, playing or not, and before playback may be stopped.
    m_host.applyPendingResolution();
    const nebx::AnimationGroupParallel& tracks = m_timeline->tracks;
    // Reaching the end while not playing, as by scrubbing, stops nothing, and neither does a
    // looping track. The controls are updated afterwards so that they show the stopped state.
    if (m_host.playing() && !tracks.isLooping() && tracks.isFinished()) m_host.stopPlaying();
    m_host.updateAnimationControls();
}

}  // namespace kestrix
