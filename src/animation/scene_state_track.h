// The camera track as a scene-state transition reads it.
#pragma once

#include <QList>

#include <vector>

#include "src/scene_states/scene_state_transition.h"

namespace nebx {

class Animation;

// One item per animation: camera animations with their saved camera's linked scene state (-1
// once the camera has gone), every other animation as a non-camera item.
std::vector<TransitionTrackItem> transitionTrackItems(const QList<Animation*>& animations);
// The names one step of the transition blends between; animations are the camera group's
// children in order. Identities are compared as Animation pointers on both sides.
SceneStateTransition sceneStateTransitionFor(Animation* transition, const QList<Animation*>& animations,
                                             const SceneStateManager& manager);

}  // namespace nebx
