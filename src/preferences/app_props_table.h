// The application preferences and application-wide working values, in declaration order (the
// order is that of the meta-object, of the change signals and of the settings file's walk).
// Columns: type, name, name as it follows "set", default, the type the settings file reads the
// stored value back as (No: the settings file does not keep it).
#pragma once

// Lists the preferences once and applies the macro passed as X to each row, so properties,
// accessors, signals, members, definitions and the saved list stay in step. X must take five
// arguments, and a changed column means changing the macros passed in. The name is also turned
// into text, which links a row to its range and to the settings file, so renaming it breaks those
// links. Commas inside QColor(0, 255, 0, 255) are protected by the parentheses. Notes between rows
// must be block comments, because the joined lines would let a // comment swallow the remaining
// rows.
#define TAMIRO_APP_PROPS(X)                                                                       \
    /* Tool state and start-up modes */                                                           \
    X(bool, headless, Headless, false, No)                                                        \
    X(bool, mainWndMaximized, MainWndMaximized, false, No)                                        \
    X(int, currentTool, CurrentTool, 0, No)                                                       \
    X(bool, toolGroupSelect, ToolGroupSelect, false, No)                                          \
    X(bool, useLocalSpace, UseLocalSpace, false, No)                                              \
    X(bool, saveCamInConfig, SaveCamInConfig, true, Bool)                                         \
    X(int, numTestAASamples, NumTestAASamples, 1, No)                                             \
    X(bool, featureTestMode, FeatureTestMode, false, No)                                          \
    X(bool, skipHomeScreen, SkipHomeScreen, false, No)                                            \
    /* Rendering pauses, memory and quick save */                                                 \
    X(bool, pauseOnLostFocus, PauseOnLostFocus, true, Bool)                                       \
    X(bool, pauseOnSamplesReached, PauseOnSamplesReached, true, Bool)                             \
    X(int, pauseSampleThreshold, PauseSampleThreshold, 4000, Int)                                 \
    X(bool, safeAllocations, SafeAllocations, true, Bool)                                         \
    X(bool, pngQuickSaveAlpha, PngQuickSaveAlpha, false, Bool)                                    \
    /* Import */                                                                                  \
    X(int, dropBehavior, DropBehavior, 0, Int)                                                    \
    X(bool, importGeometry, ImportGeometry, true, Bool)                                           \
    X(bool, importMaterials, ImportMaterials, true, Bool)                                         \
    X(bool, importLights, ImportLights, true, Bool)                                               \
    X(bool, importCameras, ImportCameras, true, Bool)                                             \
    X(bool, importWithLoopedAnimation, ImportWithLoopedAnimation, true, Bool)                     \
    /* Selection display in the viewport */                                                       \
    X(bool, selectionOutlining, SelectionOutlining, true, Bool)                                   \
    X(bool, selectionHighlighting, SelectionHighlighting, false, Bool)                            \
    X(bool, selectionShadowing, SelectionShadowing, true, Bool)                                   \
    X(bool, selectionInnerContours, SelectionInnerContours, true, Bool)                           \
    X(bool, selectionHighlightMoves, SelectionHighlightMoves, false, Bool)                        \
    X(QColor, selectionColor, SelectionColor, QColor(0, 255, 0, 255), QColor)                     \
    X(QColor, selectionHighlightColor, SelectionHighlightColor, QColor(0, 255, 255, 255), QColor) \
    X(int, selectionOpacity, SelectionOpacity, 25, Int)                                           \
    /* Navigation and camera; camTransitionTime in seconds */                                     \
    X(float, camTransitionTime, CamTransitionTime, 1.0f, Float)                                   \
    X(float, autoExposureTime, AutoExposureTime, 1.0f, Float)                                     \
    X(float, mouseSensitivity, MouseSensitivity, 1.0f, Float)                                     \
    X(int, navigationPreset, NavigationPreset, 0, Int)                                            \
    X(int, navigationPivotType, NavigationPivotType, 0, Int)                                      \
    X(int, resolutionFilter, ResolutionFilter, 5, Int)                                            \
    X(float, rollSnapAngleDeg, RollSnapAngleDeg, 1.0f, Float)                                     \
    X(bool, autoTrimCamera, AutoTrimCamera, true, Bool)                                           \
    /* Render set-up: ...Default is what the dialog opens with, the other the running job's */    \
    X(int, snapshotCameraTypeDefault, SnapshotCameraTypeDefault, 0, Int)                          \
    X(float, snapshotOrthoWidthDefault, SnapshotOrthoWidthDefault, 1000.0f, No)                   \
    X(float, snapshotOrthoWidth, SnapshotOrthoWidth, 1000.0f, No)                                 \
    X(QSize, snapshotResDefault, SnapshotResDefault, QSize(1920, 1080), QSize)                    \
    X(QSize, snapshotRes, SnapshotRes, QSize(1920, 1080), No)                                     \
    X(int, snapshotSamplesDefault, SnapshotSamplesDefault, 100, Int)                              \
    X(int, snapshotSamples, SnapshotSamples, 100, No)                                             \
    X(int, qualityPresetRenderDialogDefault, QualityPresetRenderDialogDefault, 4, No)             \
    X(int, qualityPresetRenderDialog, QualityPresetRenderDialog, 4, No)                           \
    X(float, sequenceFPS, SequenceFPS, 24.0f, No)                                                 \
    X(int, sequenceOutputTypesDefault, SequenceOutputTypesDefault, 0, Int)                        \
    X(int, sequenceVideoPreset, SequenceVideoPreset, 0, No)                                       \
    X(int, sequenceVideoPresetDefault, SequenceVideoPresetDefault, 0, Int)                        \
    X(float, snapshotFovXDefault, SnapshotFovXDefault, 360.0f, Float)                             \
    X(float, snapshotFovX, SnapshotFovX, 360.0f, No)                                              \
    X(float, snapshotFovYDefault, SnapshotFovYDefault, 180.0f, Float)                             \
    X(float, snapshotFovY, SnapshotFovY, 180.0f, No)                                              \
    X(int, snapshotEyeDistMMDefault, SnapshotEyeDistMMDefault, 65, Int)                           \
    X(int, snapshotEyeDistMM, SnapshotEyeDistMM, 65, No)                                          \
    X(bool, snapshotRotFocusDefault, SnapshotRotFocusDefault, false, Bool)                        \
    X(bool, snapshotRotFocus, SnapshotRotFocus, false, No)                                        \
    X(bool, snapshotTopBottomDefault, SnapshotTopBottomDefault, false, Bool)                      \
    X(bool, snapshotTopBottom, SnapshotTopBottom, false, No)                                      \
    X(bool, snapshotAutoExpDefault, SnapshotAutoExpDefault, false, Bool)                          \
    X(bool, snapshotAutoExp, SnapshotAutoExp, false, No)                                          \
    X(bool, snapshotDenoiseDefault, SnapshotDenoiseDefault, true, Bool)                           \
    X(bool, snapshotDenoise, SnapshotDenoise, true, No)                                           \
    X(int, snapshotDenoiserTypeDefault, SnapshotDenoiserTypeDefault, 0, Int)                      \
    X(int, snapshotDenoiserType, SnapshotDenoiserType, 0, No)                                     \
    X(bool, snapshotDenoiseIntermediateDefault, SnapshotDenoiseIntermediateDefault, true, No)     \
    X(bool, snapshotDenoiseIntermediate, SnapshotDenoiseIntermediate, true, No)                   \
    X(bool, snapshotTemporalDefault, SnapshotTemporalDefault, true, Bool)                         \
    X(bool, snapshotTemporal, SnapshotTemporal, true, No)                                         \
    X(bool, snapshotLightCacheDefault, SnapshotLightCacheDefault, true, Bool)                     \
    X(bool, snapshotLightCache, SnapshotLightCache, true, No)                                     \
    X(bool, snapshotMoblurDefault, SnapshotMoblurDefault, false, Bool)                            \
    X(bool, snapshotMoblur, SnapshotMoblur, false, No)                                            \
    X(bool, snapshotPngSaveAlpha, SnapshotPngSaveAlpha, false, No)                                \
    X(bool, snapshotPngSaveAlphaDefault, SnapshotPngSaveAlphaDefault, false, Bool)                \
    X(bool, snapshotMultiFileElementSave, SnapshotMultiFileElementSave, false, No)                \
    X(bool, snapshotMultiFileElementSaveDefault, SnapshotMultiFileElementSaveDefault, false, No)  \
    X(bool, snapshotAutoClose, SnapshotAutoClose, false, No)                                      \
    X(unsigned int, snapshotRenderElements, SnapshotRenderElements, 0u, No)                       \
    X(unsigned int, snapshotRenderElementsDefault, SnapshotRenderElementsDefault, 0u, Int)        \
    X(int, snapshotFirstFrame, SnapshotFirstFrame, 0, No)                                         \
    /* Viewport capture */                                                                        \
    X(int, captureVideoPreset, CaptureVideoPreset, 1, No)                                         \
    X(int, captureVideoFramerate, CaptureVideoFramerate, 30, No)                                  \
    X(bool, captureAudio, CaptureAudio, false, No)                                                \
    /* Viewport denoising, upscaling and HDR output */                                            \
    X(int, denoiserChoice, DenoiserChoice, 2, Int)                                                \
    X(int, denoiserSwitchSamples, DenoiserSwitchSamples, 10, Int)                                 \
    X(bool, upscaleInteractive, UpscaleInteractive, false, Bool)                                  \
    X(bool, hdrOn, HdrOn, false, Bool)                                                            \
    X(float, hdrWhiteLevel, HdrWhiteLevel, 120.0f, Float)                                         \
    X(float, hdrMaxLuminance, HdrMaxLuminance, 10000.0f, Float)                                   \
    X(float, viewportUpscaleSharpness, ViewportUpscaleSharpness, 0.25f, Float)                    \
    /* Interface */                                                                               \
    X(bool, showTabsOnHover, ShowTabsOnHover, false, Bool)                                        \
    X(int, iconSize, IconSize, 24, Int)                                                           \
    X(bool, showAllLights, ShowAllLights, false, Bool)                                            \
    X(bool, alwaysOnTop, AlwaysOnTop, false, Bool)                                                \
    X(bool, enlargeFont, EnlargeFont, false, Bool)                                                \
    X(bool, advCamParamsDialogs, AdvCamParamsDialogs, false, Bool)                                \
    /* Live link: the server listens on the override when it is 1 or more */                      \
    X(bool, startLiveLinkServerWithApp, StartLiveLinkServerWithApp, true, Bool)                   \
    X(int, liveLinkPort, LiveLinkPort, 20701, Int)                                                \
    X(int, liveLinkPortOverride, LiveLinkPortOverride, 0, No)                                     \
    /* Both live-link servers on every interface instead of the loopback address only */          \
    X(bool, liveLinkAllInterfaces, LiveLinkAllInterfaces, false, Bool)                            \
    /* Update check (seconds since the Unix epoch) and one-time warnings */                       \
    X(qint64, lastVersionCheckTime, LastVersionCheckTime, 0, LongLong)                            \
    X(qint64, lastVersionClickTime, LastVersionClickTime, 0, LongLong)                            \
    X(QString, untestedDriverWarned, UntestedDriverWarned, QString(), QString)                    \
    /* The server of the render-quality presets document; empty: the one beside the program */    \
    X(QString, qualityPresetsServer, QualityPresetsServer, QString(), QString)                    \
    X(bool, amdExperimentalWarned, AmdExperimentalWarned, false, Bool)                            \
    X(bool, assimpExperimentalWarned, AssimpExperimentalWarned, false, Bool)                      \
    /* Usage statistics, settings file and console */                                             \
    X(bool, telemetryEnabled, TelemetryEnabled, false, No)                                        \
    X(bool, autoSaveIniFile, AutoSaveIniFile, true, No)                                           \
    X(bool, consoleStatusEnabled, ConsoleStatusEnabled, false, No)                                \
    /* Transform snapping */                                                                      \
    X(bool, snapVertexEnabled, SnapVertexEnabled, false, No)                                      \
    X(bool, snapTranslationEnabled, SnapTranslationEnabled, false, No)                            \
    X(bool, snapRotationEnabled, SnapRotationEnabled, false, No)                                  \
    X(bool, snapScaleEnabled, SnapScaleEnabled, false, No)                                        \
    X(float, snapTranslationValue, SnapTranslationValue, 0.0f, No)                                \
    X(float, snapRotationValue, SnapRotationValue, 0.0f, No)                                      \
    X(float, snapScaleValue, SnapScaleValue, 0.0f, No)                                            \
    /* Light placement */                                                                         \
    X(int, placeLightsOrientMode, PlaceLightsOrientMode, 0, No)                                   \
    X(float, placeLightsDistance, PlaceLightsDistance, 1.0f, No)                                  \
    X(float, placeLightsRotation, PlaceLightsRotation, 0.0f, No)                                  \
    X(bool, placeLightsSnapOn, PlaceLightsSnapOn, false, No)                                      \
    X(float, placeLightsSnapDistance, PlaceLightsSnapDistance, 10.0f, No)
