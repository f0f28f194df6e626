// The animation bar: its controls, and the animation timeline in it, its button column (holding
// the Play button) and the editor itself side by side over both rows, on the application's root
// animation, with the editor-settings panel driving its mode, time display, snap step and auto
// transition.
#include "src/ui/window/animation_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "src/animation/app_timeline.h"
#include "src/app/app_window_host.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/timeline_host_adapter.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/save_locations.h"

namespace kestrix {

namespace {

QToolButton* animationToolButton(QAction* action, QSize iconSize) {
    auto* button = new QToolButton();
    button->setDefaultAction(action);
    button->setIconSize(iconSize);
    return button;
}

}  // namespace

AnimationBar::AnimationBar(TamiroQMainWindow& window, AppWindowHost* app)
    : QWidget(&window), m_window(window), m_app(app) {
    setObjectName(QStringLiteral("bgDark"));
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(10);
    auto* editorToggle =
        new QAction(resourceIcon("animation_editor.svg"), trw("Toggle Animation Editor"), nullptr);
    editorToggle->setCheckable(true);
    editorToggle->setEnabled(false);
    QToolButton* toggleButton = animationToolButton(editorToggle, QSize(24, 24));
    editorToggle->setParent(toggleButton);
    grid->addWidget(toggleButton, 0, 0);
    connect(editorToggle, &QAction::triggered, this, &AnimationBar::toggleEditor);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    grid->addWidget(separator, 0, 1);
    // The speed belongs to the scene animation, which drives it once it exists.
    // The window's own number box, read the same whatever the user's locale.
    auto* speed = new TamiroDoubleSpinBox(this);
    speed->setToolTip(trw("Playback speed"));
    speed->setRange(0.01, 10);
    speed->setDecimals(3);
    speed->setValue(1);
    speed->resetValue = 1;
    speed->setSingleStep(0.001);
    speed->setSuffix(QStringLiteral(" x"));
    speed->setEnabled(false);
    m_playbackSpeed = speed;
    grid->addWidget(speed, 0, 2);
    // The actions are the window's children, as its other command actions are.
    auto* loop = new QAction(resourceIcon("loop.svg"), trw("Loop animation"), &window);
    loop->setCheckable(true);
    loop->setEnabled(false);
    m_loopAction = loop;
    grid->addWidget(animationToolButton(loop, QSize(24, 24)), 0, 3);
    // The scene animation drives "Play" once it exists.
    m_playAction = new QAction(resourceIcon("play.svg"), trw("Play"), &window);
    m_playAction->setCheckable(true);
    m_playAction->setEnabled(false);
    connect(m_playAction, &QAction::toggled, this, &AnimationBar::setPlayButtonState);
    // Playback runs on the application, which shows its state back (updateAnimationControls).
    connectPlaybackControls();
    buildEditor(grid, animationToolButton(m_playAction, QSize(24, 24)), editorToggle);
    grid->setColumnStretch(5, 1);
    grid->addWidget(animationToolButton(window.commands().action(34), window.iconSize()), 0, 6);
    grid->addWidget(animationToolButton(window.commands().action(36), window.iconSize()), 0, 7);
    auto* snapshot = new QAction(resourceIcon("save_snapshot.svg"), trw("Quick save snapshot"), nullptr);
    snapshot->setEnabled(m_app != nullptr);
    connect(snapshot, &QAction::triggered, this,
            [this] { m_window.saveLocations().saveImageInSceneFolder(); });
    QToolButton* snapshotButton = animationToolButton(snapshot, QSize(24, 24));
    snapshot->setParent(snapshotButton);
    grid->addWidget(snapshotButton, 0, 8);

    m_editorSettings = new EditorSettingsPanel(this);
    m_editorSettings->hide();
    grid->addWidget(m_editorSettings, 1, 0, 1, 4);
    connectEditor();
    m_playbackSettings = new PlaybackSettingsPanel(24.0, this);
    m_playbackSettings->hide();
    grid->addWidget(m_playbackSettings, 1, 6, 1, grid->columnCount() - 6);
    connectPlaybackFps();
}

AnimationBar::~AnimationBar() { delete m_editor; }

void AnimationBar::setPlayButtonState(bool playing) {
    m_playAction->setText(playing ? trw("Pause") : trw("Play"));
    m_playAction->setIcon(resourceIcon(playing ? "pause.svg" : "play.svg"));
}

void AnimationBar::toggleEditor(bool shown) {
    m_editorSettings->setVisible(shown);
    m_playbackSettings->setVisible(shown);
    if (m_editor) m_editor->setExpanded(shown);
}

void AnimationBar::buildEditor(QGridLayout* grid, QToolButton* playButton, QAction* editorToggle) {
    if (!m_app) {
        grid->addWidget(playButton, 0, 4, 2, 1, Qt::AlignTop);
        return;
    }
    m_timelineHost = std::make_unique<AppTimelineHost>(m_app);
    m_editor = new TamiroAnimationEditor(&m_app->timeline().tracks, playButton, m_timelineHost.get());
    m_editor->setParent(this);
    grid->addWidget(m_editor->trackButtonsWidget(), 0, 4, 2, 1, Qt::AlignTop);
    grid->addWidget(m_editor, 0, 5, 2, 1, Qt::AlignTop);
    connect(m_editor, &TamiroAnimationEditor::animationEdited, &m_window,
            &TamiroQMainWindow::animationEdited);
    // The editor announces only changes of the timeline, which the scene-changes file keeps.
    connect(m_editor, &TamiroAnimationEditor::animationEdited, this, [this] { m_app->noteTimelineEdited(); });
    // With an editor to show, the bar's toggle works.
    editorToggle->setEnabled(true);
}

void AnimationBar::connectEditor() {
    TamiroAnimationEditor* editor = m_editor;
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

void AnimationBar::connectPlaybackControls() {
    // Playback runs on the application, which shows its state back (updateAnimationControls).
    if (!m_app) return;
    m_playAction->setEnabled(true);
    connect(m_playAction, &QAction::triggered, this, &AnimationBar::toggleAnimation);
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
    connect(m_loopAction, &QAction::triggered, this,
            [this](bool on) { m_app->timeline().tracks.setLooping(on); });
}

void AnimationBar::connectPlaybackFps() {
    if (!m_app || !m_playbackSettings) return;
    m_playbackSettings->framesPerSecondChanged = [this](double fps) {
        nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
        if (fps == tracks.fps()) return;
        // The items keep their times; their frame numbers follow the new rate.
        tracks.setFps(fps, false);
        if (m_editor) {
            if (m_editorSettings) m_editor->setSnapFrames(m_editorSettings->snapFrames()->value());
            // The ruler in frames is laid out again (a private slot of the editor).
            QMetaObject::invokeMethod(m_editor, "onTimelineChange");
        }
    };
    showPlaybackState();
}

void AnimationBar::showPlaybackState() {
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

void AnimationBar::takeResetValues() {
    if (!m_app) return;
    showPlaybackState();
    if (auto* speed = dynamic_cast<TamiroDoubleSpinBox*>(m_playbackSpeed)) speed->resetValue = speed->value();
    if (m_playbackSettings) m_playbackSettings->takeResetValues();
}

void AnimationBar::toggleAnimation(bool checked) {
    if (!m_app) return;
    nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    if (checked && !m_loopAction->isChecked() && tracks.time() >= tracks.end() - tracks.endOffset()) {
        // Back to the start of the play range without telling the tracks; the next frame's
        // advance moves them.
        const bool notifying = tracks.isNotifying();
        tracks.setNotifying(false);
        tracks.setTime(tracks.start() + tracks.startOffset());
        tracks.setNotifying(notifying);
        if (m_editor) m_editor->update();
    }
    m_app->onToggleAnimation(checked);
}

}  // namespace kestrix
