#include "src/preferences/scene_props.h"

SceneProps::SceneProps(QObject* parent) : TamiroPropsBase(parent) { readAllProperties(); }

// Labels name the property in undo captions; they are translated in the context "SceneProps".
#define TAMIRO_SCENE_PROPS_DEFINE(T, n, N, def, label) TAMIRO_PROPS_DEFINE(SceneProps, T, n, N, label)
TAMIRO_SCENE_PROPS(TAMIRO_SCENE_PROPS_DEFINE)
#undef TAMIRO_SCENE_PROPS_DEFINE
