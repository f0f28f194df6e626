// SceneProps: the open scene's unit scale, active-camera parameters, first-person navigation
// parameters and file facts. The application mirrors the camera values to and from the renderer.
#pragma once

#include <QColor>
#include <QString>

#include "src/preferences/scene_props_table.h"
#include "src/preferences/tamiro_props_base.h"

class SceneProps : public TamiroPropsBase {
    Q_OBJECT
    TAMIRO_SCENE_PROPS(TAMIRO_PROPS_Q_PROPERTY)

public:
    explicit SceneProps(QObject* parent = nullptr);

    TAMIRO_SCENE_PROPS(TAMIRO_PROPS_ACCESSORS)

Q_SIGNALS:
    TAMIRO_SCENE_PROPS(TAMIRO_PROPS_SIGNAL)

private:
    TAMIRO_SCENE_PROPS(TAMIRO_PROPS_MEMBERS)
};
