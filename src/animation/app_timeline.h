// The application's timeline: the scene animation and the sun animation, the three tracks
// (scene, camera, sun) in the order the scene-changes file keeps them, and the parallel group
// that plays the tracks together.
#pragma once

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"

namespace nebx {

struct AppTimeline {
    AppTimeline();
    // The camera and sun tracks emptied, the sun animation cleared and back as the sun
    // track's only item.
    void closeScene();

    SceneAnimation scene;  // notifying and unbounded: its time is never clamped
    SunAnimation sun;
    AnimationGroupSequential sceneTrack;
    AnimationGroupSequential cameraTrack;
    AnimationGroupSequential sunTrack;
    AnimationGroupParallel tracks;
};

}  // namespace nebx
