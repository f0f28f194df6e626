// The interface's shared texts, defined once: the built-in scene-state names, the render set-up
// choices, the mixed-value text and the degree suffix of angle fields.
#pragma once

#include <QString>

namespace kestrix {

inline const QString kOriginalSceneState = QStringLiteral("ORIGINAL SCENE");
inline const QString kSavedSceneState = QStringLiteral("SAVED SCENE");
inline const QString kCurrentSceneState = QStringLiteral("CURRENT");
inline const QString kNoSceneState = QStringLiteral("NONE");
inline const QString kDefaultSubStateName = QStringLiteral("Sub State");
inline const QString kCameraSceneStateChoice = QStringLiteral("<camera scene state>");
inline const QString kCurrentSceneStateChoice = QStringLiteral("<current scene state>");
inline const QString kGroupSceneStateChoice = QStringLiteral("<group scene state>");
inline const QString kMixedValues = QStringLiteral("<mixed>");
inline const QString kDegreeSuffix = QStringLiteral(" \u00b0");

}  // namespace kestrix
