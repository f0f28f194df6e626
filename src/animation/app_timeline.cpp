/*
 * Wires the scene, camera and sun tracks into one parallel group and empties the latter two when a
 * scene closes.
 */
#include "src/animation/app_timeline.h"

namespace nebx {

AppTimeline::AppTimeline() {
    scene.setNotifying(true);
    scene.setUnbounded(true);
    sceneTrack.insertAnimation(&scene);
    sunTrack.insertAnimation(&sun);
    tracks.insertAnimation(&sceneTrack);
    tracks.insertAnimation(&cameraTrack);
    tracks.insertAnimation(&sunTrack);
}

// The scene track and its animation are left as they are.
void AppTimeline::closeScene() {
    cameraTrack.clear();
    sunTrack.clear();
    sun.clear();
    sunTrack.insertAnimation(&sun);
}

}  // namespace nebx
