/*
 * Reduces the camera group's animations to plain items from which a scene-state transition finds
 * its neighbours.
 */
#include "src/animation/scene_state_track.h"

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"

namespace nebx {

std::vector<TransitionTrackItem> transitionTrackItems(const QList<Animation*>& animations) {
    std::vector<TransitionTrackItem> items;
    items.reserve(size_t(animations.size()));
    for (Animation* animation : animations) {
        TransitionTrackItem item;
        item.animation = animation;
        if (auto* camera = qobject_cast<CameraAnimation*>(animation)) {
            item.camera = true;
            // A camera animation whose saved camera has gone still counts as a camera, but keeps
            // the item's default state.
            if (camera->camera) item.linkedState = camera->camera->linkedSceneState;
        }
        // Nothing is skipped, so an item's index is its animation's place in the list.
        items.push_back(item);
    }
    return items;
}

SceneStateTransition sceneStateTransitionFor(Animation* transition, const QList<Animation*>& animations,
                                             const SceneStateManager& manager) {
    return SceneStateTransition(static_cast<const void*>(transition), transitionTrackItems(animations), manager);
}

}  // namespace nebx
