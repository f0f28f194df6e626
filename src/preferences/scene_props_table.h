// The values of the open scene: unit scale, active camera, first-person navigation and file facts,
// in declaration order (that of the meta-object and of the change signals).
// Columns: type, name, name as it follows "set", default, display label (null: none).
// Lengths named ...MM are millimetres, angles degrees, other distances scene metres.
#pragma once

// Lists the scene values once and hands each row to the macro passed in, so the Q_PROPERTY lines,
// accessors, signals, members and definitions of SceneProps expand from the same rows and stay in
// step. Row order sets property and signal indices, which emitAllChanged follows. A default
// becomes a member initializer, and its commas must sit inside parentheses, as in QColor(255, 255,
// 255, 255), to remain one macro argument. A null label still registers the key, with empty text.
// Remarks between rows need the block form, because a line comment would swallow the continued
// rows. A changed row also needs its counterpart in kSceneValues.
#define TAMIRO_SCENE_PROPS(X)                                                                         \
    /* Scene unit scale and camera projection */                                                      \
    X(double, renderMetersScale, RenderMetersScale, 0.01, "Scene Meters Scale")                       \
    X(int, camType, CamType, 0, "Camera Type")                                                        \
    X(double, camOrthoWidth, CamOrthoWidth, 1000.0, "Camera Orthographic Width")                      \
    X(bool, camUseFov, CamUseFov, true, "Camera Use Field of View")                                   \
    X(double, camFov, CamFov, 75.0, "Camera Field of View")                                           \
    X(double, camFilmGateMM, CamFilmGateMM, 36.0, "Camera Film Gate")                                 \
    X(double, camFocalLengthMM, CamFocalLengthMM, 35.0, "Camera Focal Length")                        \
    X(double, camZoomFactor, CamZoomFactor, 1.0, "Camera Zoom Factor")                                \
    X(bool, camVertTiltCorrection, CamVertTiltCorrection, false, "Camera Vertical Tilt Correction")   \
    X(double, camVertTilt, CamVertTilt, 0.0, "Camera Vertical Tilt")                                  \
    X(double, camHorTilt, CamHorTilt, 0.0, "Camera Horizontal Tilt")                                  \
    X(double, camVertShift, CamVertShift, 0.0, "Camera Vertical Shift")                               \
    X(double, camHorShift, CamHorShift, 0.0, "Camera Horizontal Shift")                               \
    /* First-person navigation; camCollisionsCORE is whether collisions are in effect */              \
    X(double, camMoveSpeed, CamMoveSpeed, 1.4, "Camera Move Speed")                                   \
    X(bool, camCollisionsUI, CamCollisionsUI, false, "Camera Collisions")                             \
    X(bool, camCollisionsCORE, CamCollisionsCORE, false, nullptr)                                     \
    X(double, camAvatarHeight, CamAvatarHeight, 1.8, "Eye Height")                                    \
    X(double, camStepHeightRatio, CamStepHeightRatio, 0.16, "Collision Step Height Ratio")            \
    X(double, camHeightTolerance, CamHeightTolerance, 0.1, "Collision Height Tolerance")              \
    X(double, camGravity, CamGravity, 9.81, "Gravity")                                                \
    /* Depth of field, exposure and white balance */                                                  \
    X(bool, camDof, CamDof, false, "Camera Depth of Field")                                           \
    X(bool, camApertureSizeOverride, CamApertureSizeOverride, false, "Camera Aperture Size Override") \
    X(double, camApertureSizeMM, CamApertureSizeMM, 10.0, "Camera Aperture Size")                     \
    X(double, camFocusDistance, CamFocusDistance, 10.0, "Camera Focus Distance")                      \
    X(double, camFNumber, CamFNumber, 8.0, "F-Number")                                                \
    X(double, camISO, CamISO, 200.0, "ISO")                                                           \
    X(double, camShutterSpeed, CamShutterSpeed, 200.0, "Shutter Speed")                               \
    X(int, camExposureMode, CamExposureMode, 0, "Exposure Mode")                                      \
    X(double, camExposureValue, CamExposureValue, 8.0, "Exposure Value")                              \
    X(QColor, camWhiteBalance, CamWhiteBalance, QColor(255, 255, 255, 255), "Camera Balance")         \
    X(double, camDofCenterBias, CamDofCenterBias, 0.0, "Camera DoF Center Bias")                      \
    X(double, camDofAniso, CamDofAniso, 0.0, "Camera DoF Anisotropy")                                 \
    X(bool, camDofPolygonal, CamDofPolygonal, false, "Camera DoF Polygonal")                          \
    X(int, camDofNumSides, CamDofNumSides, 5, "Camera DoF Polygon Sides")                             \
    X(double, camDofRotation, CamDofRotation, 0.0, "Camera DoF Polygon Rotation")                     \
    /* Clipping: a far distance of 1e12 or more means no far limit */                                 \
    X(bool, camClipEnabled, CamClipEnabled, false, "Camera Clipping")                                 \
    X(double, camClipNear, CamClipNear, 0.0, "Camera Near Clipping Plane")                            \
    X(double, camClipFar, CamClipFar, 0.0, "Camera Far Clipping Plane")                               \
    /* Loaded scene */                                                                                \
    X(bool, isTestScene, IsTestScene, false, nullptr)                                                 \
    X(QString, filenameScene, FilenameScene, QString(), nullptr)                                      \
    X(QString, filenameMainTsScene, FilenameMainTsScene, QString(), nullptr)                          \
    X(bool, mainSceneLoopAnimation, MainSceneLoopAnimation, false, nullptr)                           \
    X(bool, autoUpdateDynamicObjects, AutoUpdateDynamicObjects, true, nullptr)
