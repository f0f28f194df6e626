/*
 * Shows one scene state's name as a clickable label and lets the user link the widget to another
 * state through a popup menu. A click first applies the linked state if it isn't current, then
 * opens the menu; a picked state is applied, shown and announced by signal, in that order.
 * stateIndex holds the link, and an index outside the manager's list is displayed as NONE.
 */
#include "src/ui/scene_states/scene_states_chooser.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>

#include "src/scene_states/scene_state_manager.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// One runner shared by all instances; while it is empty, menus open through QMenu::exec.
TamiroSceneStatesChooserWidget::MenuRunner& menuRunner() {
    static TamiroSceneStatesChooserWidget::MenuRunner runner;
    return runner;
}

}  // namespace

// Returns the replaced runner so that a caller can put it back afterwards.
TamiroSceneStatesChooserWidget::MenuRunner TamiroSceneStatesChooserWidget::setMenuRunner(MenuRunner runner) {
    MenuRunner previous = std::move(menuRunner());
    menuRunner() = std::move(runner);
    return previous;
}

TamiroSceneStatesChooserWidget::TamiroSceneStatesChooserWidget(int ssIdx, nebx::SceneStateManager* states,
                                                               QWidget* parent)
    : QWidget(parent), stateIndex(ssIdx), m_states(states) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addStretch();
    m_label = new TamiroClickableLabel(this);
    m_label->setContentsMargins(0, 4, 0, 4);
    m_label->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 192)"));
    m_label->setText(isState(ssIdx) ? stateName(ssIdx) : tr("NONE"));
    layout->addWidget(m_label);
    connect(m_label, &TamiroClickableLabel::clicked, this, &TamiroSceneStatesChooserWidget::onLabelClicked);
}

// A null manager makes every index invalid; with three states, 0 to 2 pass and -1 or 3 fail.
bool TamiroSceneStatesChooserWidget::isState(int index) const {
    return m_states && index >= 0 && index < int(m_states->states.size());
}

QString TamiroSceneStatesChooserWidget::stateName(int index) const {
    return isState(index) ? m_states->states[size_t(index)].name : QString();
}

// Changes only the link and its text: nothing is applied and no signal is emitted.
void TamiroSceneStatesChooserWidget::showState(int ssIdx) {
    stateIndex = ssIdx;
    m_label->setText(isState(ssIdx) ? stateName(ssIdx) : tr("NONE"));
}

// A set applyState replaces the manager calls entirely. Otherwise m_states must be non-null, which
// callers ensure by checking isState first.
void TamiroSceneStatesChooserWidget::apply(int index) {
    if (applyState) {
        applyState(index);
        return;
    }
    m_states->selectState(index);
    m_states->refreshAfterChange();
}

void TamiroSceneStatesChooserWidget::onLabelClicked() {
    if (m_states) {
        const int current = m_states->indexOfState(m_states->currentStateName);
        if (stateIndex != current && isState(stateIndex)) apply(stateIndex);
    }
    auto* menu = new QMenu(m_label);
    QAction* none = menu->addAction(tr("NONE"));
    QList<QAction*> entries;
    const int count = m_states ? int(m_states->states.size()) : 0;
    for (int i = 0; i < count; ++i) entries << menu->addAction(m_states->states[size_t(i)].name);
    const QPoint at = QCursor::pos();
    QAction* picked = menuRunner() ? menuRunner()(menu, at) : menu->exec(at);
    // The picked entry's text is read before the menu goes.
    const int pickedIndex = picked ? entries.indexOf(picked) : -2;
    const QString pickedText = picked ? picked->text() : QString();
    menu->deleteLater();
    // A dismissed menu gives null, which is not the NONE action, so it falls through with index -2
    // and returns, keeping the link. NONE drops the link without applying anything.
    if (picked == none) {
        m_label->setText(tr("NONE"));
        stateIndex = -1;
        Q_EMIT sceneStateChanged(-1);
        return;
    }
    // The manager's list may have changed while the menu was open.
    if (pickedIndex < 0 || !isState(pickedIndex)) return;
    apply(pickedIndex);
    // Applying refreshed the views, which showed the owner's link as it stood before the pick
    // (the owner learns of it below): the pick is shown, and clicked again, after that.
    m_label->setText(m_label->fontMetrics().elidedText(pickedText, Qt::ElideMiddle, 50));
    stateIndex = pickedIndex;
    Q_EMIT sceneStateChanged(pickedIndex);
}

}  // namespace kestrix
