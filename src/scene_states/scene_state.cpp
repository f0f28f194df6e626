#include "src/scene_states/scene_state.h"

namespace nebx {

int registerSceneStateMetaType() {
    // The dummy pointer makes this the type's own registration rather than an alias of it.
    static const int id = qRegisterMetaType<SceneState>("SceneState", reinterpret_cast<SceneState*>(quintptr(-1)));
    return id;
}

SceneState toSceneState(const QVariant& value) {
    const int id = registerSceneStateMetaType();
    if (value.userType() == id) return value.value<SceneState>();
    QVariant copy = value;
    if (copy.isValid() && copy.convert(id)) return copy.value<SceneState>();
    return SceneState();
}

}  // namespace nebx
