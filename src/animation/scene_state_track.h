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

}  // namespace nebx
