// The application's side of the timeline's items: their parent, the scene's animation range
// for cameras that stand for scene cameras, and the transition time preference.
#include <QtGlobal>

#include "src/animation/app_timeline.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

double transitionTime(const AppProps* props) { return props ? double(props->camTransitionTime()) : 1.0; }

}  // namespace

nebx::CameraAnimation* TamiroApp::createCameraAnimation(nebx::CameraConfig* camera) {
    const nebx::SceneAnimation& scene = m_timeline->scene;
    nebx::CameraAnimation* animation = nebx::createCameraAnimation(this, camera, scene.end() - scene.start());
    // Playing it moves the view.
    if (animation) connect(animation, &nebx::Animation::timeChanged, this, &TamiroApp::onCameraAnimationTime);
    return animation;
}

nebx::CameraTransitionAnimation* TamiroApp::createCameraTransition(nebx::CameraAnimation* from,
                                                                   nebx::CameraAnimation* to) {
    nebx::CameraTransitionAnimation* transition = nebx::createCameraTransition(this, from, to, transitionTime(m_appProps));
    connect(transition, &nebx::Animation::timeChanged, this, &TamiroApp::onCameraTransitionTime);
    return transition;
}

nebx::NullAnimation* TamiroApp::createNullAnimation() {
    return nebx::createNullAnimation(this, transitionTime(m_appProps));
}

}  // namespace kestrix
