// How the scene-changes flows reach the animation editor's settings panel in the main window,
// which lives above the application: by the panel's object name and its properties.
#pragma once

namespace kestrix::animation_editor_settings {

// The object name of the panel, a child of the main window's widget.
inline constexpr const char* kObjectName = "animationEditorSettings";
// Its properties: the shot-mode switch (bool), the time-display choice's index (int), the snap
// step in frames (int) and the auto-transition check box (bool). Setting one sets its control,
// which drives the timeline editor as the user's change would.
inline constexpr const char* kShotMode = "shotModeOn";
inline constexpr const char* kTimeDisplay = "timeDisplayIndex";
inline constexpr const char* kSnapFrames = "snapFramesValue";
inline constexpr const char* kAutoTransition = "autoTransitionOn";

}  // namespace kestrix::animation_editor_settings
