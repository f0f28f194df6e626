// The animation bar under the viewport (animation_bar.cpp): the editor toggle, the playback
// speed, loop and play controls, the animation timeline on the application's root animation, the
// auto-update, camera-animation and snapshot buttons, and the two settings panels under them.
#pragma once

#include <QWidget>
#include <memory>

class QAction;
class QGridLayout;
class QToolButton;

namespace kestrix {

class AppTimelineHost;
class AppWindowHost;
class EditorSettingsPanel;
class PlaybackSettingsPanel;
class TamiroAnimationEditor;
class TamiroQMainWindow;

// Made with the window's menu bar, once the command actions it shows exist. Without an
// application the controls stay disabled and there is no timeline.
// No Q_OBJECT: its meta-object stays QWidget's, and the style sheet paints the dark background of
// "#bgDark" only on widgets of exactly that class.
class AnimationBar : public QWidget {
public:
    AnimationBar(TamiroQMainWindow& window, AppWindowHost* app);
    // The timeline goes before its host does.
    ~AnimationBar() override;

    // The animation timeline, on the application's root animation (null without an application).
    TamiroAnimationEditor* editor() const { return m_editor; }
    EditorSettingsPanel* editorSettings() const { return m_editorSettings; }
    PlaybackSettingsPanel* playbackSettings() const { return m_playbackSettings; }
    QWidget* playbackSpeed() const { return m_playbackSpeed; }
    QAction* loopAction() const { return m_loopAction; }
    // Command 12.
    QAction* playAction() const { return m_playAction; }

    void setPlayButtonState(bool playing);
    // The speed, loop and frame-rate fields brought in step with the timeline, without
    // announcing it (after a load, a scene-changes file, playback).
    void showPlaybackState();
    // What a right click on the speed, frame-rate and aspect boxes restores becomes what they
    // show now: the scene's own values, once it has opened.
    void takeResetValues();
    // Shows or hides the two settings panels, and expands the timeline with them.
    void toggleEditor(bool shown);
    // The play button: a playback started at the end of the play range without looping starts over.
    void toggleAnimation(bool checked);

private:
    // The timeline editor with its button column (which takes the Play button), and its
    // settings from the editor-settings panel.
    void buildEditor(QGridLayout* grid, QToolButton* playButton, QAction* editorToggle);
    void connectEditor();
    // The speed, loop and play controls on the application's timeline.
    void connectPlaybackControls();
    // The playback settings' frame rate is the timeline's.
    void connectPlaybackFps();

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    std::unique_ptr<AppTimelineHost> m_timelineHost;
    TamiroAnimationEditor* m_editor = nullptr;
    QAction* m_playAction = nullptr;
    QAction* m_loopAction = nullptr;
    QWidget* m_playbackSpeed = nullptr;
    EditorSettingsPanel* m_editorSettings = nullptr;
    PlaybackSettingsPanel* m_playbackSettings = nullptr;
};

}  // namespace kestrix
