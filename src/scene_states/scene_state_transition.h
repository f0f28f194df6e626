// Scene states along a camera transition: which sub-states of the five categories the step
// blends between, and the blends of property and object sub-states. Built for one step of a
// transition and thrown away after it.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_category.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx {

// One item of the camera track as a transition sees it. The track's animations live above
// this folder, so the caller describes them: the animation's identity, whether it plays a
// saved camera, and that camera's linked scene-state index (-1 for none, for a camera that has
// gone and for items that are not camera animations).
struct TransitionTrackItem {
    const void* animation = nullptr;
    bool camera = false;
    int32_t linkedState = -1;
};

class SceneStateTransition {
public:
    // Fills the names for the transition `animation` among `animations`.
    SceneStateTransition(const void* animation, std::vector<TransitionTrackItem> animations,
                         const SceneStateManager& manager);

    // The category's sub-state name of the camera animation at position; "NONE" when it has no
    // linked state inside the list of states.
    QString linkedSubStateName(SubStateCategory category, int position, const SceneStateManager& manager) const;
    // The name of the first camera animation after the transition, "NONE" included as it is;
    // "NONE" when there is none.
    QString nextCameraSubStateName(SubStateCategory category, const SceneStateManager& manager) const;

    const void* animation;
    std::vector<TransitionTrackItem> animations;
    FiveNames fromNames;  // position order: lights, environment, materials, objects, post
    FiveNames toNames;
    int32_t index = -1;  // the transition's position in animations, -1 when it is not there
};

// Blends from one sub-state of a property category towards another; see applyTransition.
void interpolatePropertySubStates(const QString& fromName, const QString& toName, double progress,
                                  const SubStateStore::Named<PropertyValueMap>& subStates,
                                  PropertyValueMap& current);
// Glides objects and pivots from one object sub-state towards another; visibility keeps the
// from sub-state's.
void interpolateObjectSubStates(SubStateStore& store, const QString& fromName, const QString& toName,
                                double progress);
// One step of a transition over every category, 0 to 4, the names in position order.
void interpolateSceneStates(SubStateStore& store, const FiveNames& fromNames, const FiveNames& toNames,
                            float progress);

}  // namespace nebx
