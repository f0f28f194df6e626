// The animation timeline in the animation bar: its button column (holding the Play button) and
// the editor itself side by side over both rows, on the application's root animation, with the
// editor-settings panel driving its mode, time display, snap step and auto transition.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "src/animation/app_timeline.h"
#include "src/app/app_window_host.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/timeline_host_adapter.h"

namespace kestrix {

void TamiroQMainWindow::buildAnimationEditor(QGridLayout* grid, QToolButton* playButton,
                                             QAction* editorToggle) {
    if (!m_app) {
        grid->addWidget(playButton, 0, 4, 2, 1, Qt::AlignTop);
        return;
    }
    m_timelineHost = std::make_unique<AppTimelineHost>(m_app);
    m_animationEditor =
        new TamiroAnimationEditor(&m_app->timeline().tracks, playButton, m_timelineHost.get());
    m_animationEditor->setParent(m_animationBar);
    grid->addWidget(m_animationEditor->trackButtonsWidget(), 0, 4, 2, 1, Qt::AlignTop);
    grid->addWidget(m_animationEditor, 0, 5, 2, 1, Qt::AlignTop);
    connect(m_animationEditor, &TamiroAnimationEditor::animationEdited, this,
            &TamiroQMainWindow::animationEdited);
    // With an editor to show, the bar's toggle works.
    editorToggle->setEnabled(true);
}

void TamiroQMainWindow::connectAnimationEditor() {
    TamiroAnimationEditor* editor = m_animationEditor;
    EditorSettingsPanel* settings = m_editorSettings;
    if (!editor || !settings) return;
    connect(settings->shotMode(), &QRadioButton::toggled, editor, &TamiroAnimationEditor::setShotMode);
    connect(settings->timeDisplay(), QOverload<int>::of(&QComboBox::currentIndexChanged), editor,
            [editor, settings](int index) {
                editor->setTimeDisplayMode(settings->timeDisplay()->itemData(index).toInt());
            });
    connect(settings->snapFrames(), QOverload<int>::of(&QSpinBox::valueChanged), editor,
            &TamiroAnimationEditor::setSnapFrames);
    editor->setSnapFrames(settings->snapFrames()->value());
    connect(settings->autoTransition(), &QCheckBox::toggled, editor,
            &TamiroAnimationEditor::setAutoTransition);
    editor->setAutoTransition(settings->autoTransition()->isChecked());
}

// ---- Playback: the speed, loop and play controls and the frame rate on the application's timeline

void TamiroQMainWindow::connectPlaybackControls() {
    // Playback runs on the application, which shows its state back (updateAnimationControls).
    if (!m_app) return;
    m_playAction->setEnabled(true);
    connect(m_playAction, &QAction::triggered, this, &TamiroQMainWindow::onToggleAnimation_internal);
    // The root of the timeline is what playback advances.
    nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    if (auto* speed = qobject_cast<QDoubleSpinBox*>(m_playbackSpeed)) {
        speed->setEnabled(true);
        speed->setValue(tracks.speed());
        connect(speed, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this](double value) { m_app->timeline().tracks.setSpeed(value); });
    }
    m_loopAction->setEnabled(true);
    m_loopAction->setChecked(tracks.isLooping());
    connect(m_loopAction, &QAction::triggered, this, [this](bool on) { m_app->timeline().tracks.setLooping(on); });
}

void TamiroQMainWindow::connectPlaybackFps() {
    if (!m_app || !m_playbackSettings) return;
    m_playbackSettings->framesPerSecondChanged = [this](double fps) {
        nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
        if (fps == tracks.fps()) return;
        // The items keep their times; their frame numbers follow the new rate.
        tracks.setFps(fps, false);
        if (m_animationEditor) {
            if (m_editorSettings) m_animationEditor->setSnapFrames(m_editorSettings->snapFrames()->value());
            // The ruler in frames is laid out again (a private slot of the editor).
            QMetaObject::invokeMethod(m_animationEditor, "onTimelineChange");
        }
    };
    showPlaybackState();
}

void TamiroQMainWindow::showPlaybackState() {
    if (!m_app) return;
    const nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    if (auto* speed = qobject_cast<QDoubleSpinBox*>(m_playbackSpeed);
        speed && !(speed->value() == tracks.speed())) {
        const QSignalBlocker block(speed);
        speed->setValue(tracks.speed());
    }
    if (m_loopAction && m_loopAction->isChecked() != tracks.isLooping())
        m_loopAction->setChecked(tracks.isLooping());
    if (QDoubleSpinBox* fps = m_playbackSettings ? m_playbackSettings->framesPerSecond() : nullptr;
        fps && !(fps->value() == tracks.fps())) {
        const QSignalBlocker block(fps);
        fps->setValue(tracks.fps());
    }
}

void TamiroQMainWindow::onToggleAnimation_internal(bool checked) {
    if (!m_app) return;
    nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    if (checked && !m_loopAction->isChecked() && tracks.time() >= tracks.end() - tracks.endOffset()) {
        // Back to the start of the play range without telling the tracks; the next frame's
        // advance moves them.
        const bool notifying = tracks.isNotifying();
        tracks.setNotifying(false);
        tracks.setTime(tracks.start() + tracks.startOffset());
        tracks.setNotifying(notifying);
        if (m_animationEditor) m_animationEditor->update();
    }
    m_app->onToggleAnimation(checked);
}

}  // namespace kestrix
