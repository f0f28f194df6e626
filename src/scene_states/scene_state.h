// SceneState: the five sub-state names of a scene state (lights, environment, materials,
// objects, post) as a value a QVariant carries, registered with Qt as "SceneState".
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include "src/scene_states/scene_state_manager.h"

namespace nebx {

struct SceneState {
    FiveNames names;
    friend bool operator==(const SceneState&, const SceneState&) = default;
};

// Registers the type under "SceneState" once; returns its type id.
int registerSceneStateMetaType();

// A variant holding a SceneState gives a copy; any other is converted where Qt can, else
// five empty names.
SceneState toSceneState(const QVariant& value);

}  // namespace nebx

// Known to Qt by the name "SceneState" only (no alias with the namespace), registered on first use.
QT_BEGIN_NAMESPACE
template <>
struct QMetaTypeId<nebx::SceneState> {
    enum { Defined = 1 };
    static int qt_metatype_id() { return nebx::registerSceneStateMetaType(); }
};
QT_END_NAMESPACE
