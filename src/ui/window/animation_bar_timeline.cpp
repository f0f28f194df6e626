// The animation timeline in the animation bar: its button column (holding the Play button) and
// the editor itself side by side over both rows, on the application's root animation, with the
// editor-settings panel driving its mode, time display, snap step and auto transition.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QRadioButton>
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

}  // namespace kestrix
