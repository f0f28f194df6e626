#include "src/ui/widgets/sub_state_widget.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include "src/scene_states/sub_state_category.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

bool isBuiltInSceneStateName(const QString& name) {
    return name == QLatin1String(nebx::kOriginalSceneName) || name == QLatin1String(nebx::kSavedSceneName);
}

TamiroSubStateWidget::TamiroSubStateWidget(const QString& categoryName) : m_categoryName(categoryName) {
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    m_rolloutButton = createRollout(m_rolloutGroup, tr("Scene sub-state"), true, QIcon());
    grid->addWidget(m_rolloutButton, grid->rowCount(), 0);

    auto* groupGrid = qobject_cast<QGridLayout*>(m_rolloutGroup->layout());
    m_chooser = new QComboBox;
    m_chooser->setEditable(true);
    m_chooser->setInsertPolicy(QComboBox::NoInsert);
    m_chooser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    groupGrid->addWidget(m_chooser, 0, 0);
    // The section's heading above the chooser is its rollout button, which cannot name it; and on
    // X11 a combo box is named by a label alone: an unshown one names it with its category.
    auto* name = new QLabel(tr("Scene sub-state of %1").arg(categoryName), m_rolloutGroup);
    name->hide();
    nameByText(m_chooser, name);

    m_createAction = new QAction(QIcon(QStringLiteral(":/res/icons/create_icon.svg")), tr("Create"), this);
    m_updateAction = new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), tr("Update"), this);
    m_createButton = new QToolButton;
    m_updateButton = new QToolButton;
    m_deleteButton = new TamiroDeleteToolButton(nullptr);
    for (QToolButton* button : {m_createButton, m_updateButton, static_cast<QToolButton*>(m_deleteButton)})
        button->setStyleSheet(QStringLiteral("padding: 0"));
    m_createButton->setDefaultAction(m_createAction);
    m_updateButton->setDefaultAction(m_updateAction);
    m_updateButton->setEnabled(false);
    m_deleteButton->setEnabled(false);

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_createButton);
    row->addWidget(m_updateButton);
    row->addWidget(m_deleteButton);
    groupGrid->addWidget(buttons, 0, 1);

    grid->addWidget(m_rolloutGroup, grid->rowCount(), 0);
    m_rolloutButton->setChecked(true);

    connect(m_rolloutButton, &QToolButton::clicked, m_rolloutGroup, &QWidget::setVisible);
    connectLineEdit();
    connect(m_chooser, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroSubStateWidget::onChangeSubstate);
    connect(m_createAction, &QAction::triggered, this, &TamiroSubStateWidget::onCreateSubState);
    connect(m_updateAction, &QAction::triggered, this, &TamiroSubStateWidget::onUpdateSubState);
    connect(m_deleteButton, &TamiroDeleteToolButton::deleteTriggered, this,
            &TamiroSubStateWidget::onDeleteSubState);
}

void TamiroSubStateWidget::connectLineEdit() {
    QLineEdit* edit = m_chooser->lineEdit();
    if (!edit || edit == m_connectedEdit) return;
    // The combo box's own end of editing selects an entry that matches the typed text, letter
    // case aside: a rename to another sub-state's name, or to other letter case, picked that
    // entry instead, and the panel never saw the name it refuses or takes.
    disconnect(edit, &QLineEdit::returnPressed, m_chooser, nullptr);
    disconnect(edit, &QLineEdit::editingFinished, m_chooser, nullptr);
    connect(edit, &QLineEdit::editingFinished, this, &TamiroSubStateWidget::onEditingFinished);
    m_connectedEdit = edit;
}

void TamiroSubStateWidget::setSubStateEditable(bool editable) {
    m_chooser->setEditable(editable);
    if (editable) {
        m_chooser->lineEdit()->setStyleSheet(
            QStringLiteral("background: qlineargradient(x1:0, y1 : 0, x2 : 1, y2 : 0, stop : 0 transparent,\t"
                           "stop : 1 #505050); border: none;"));
        connectLineEdit();
    }
    m_updateButton->setEnabled(editable);
    m_updateButton->setToolTip(editable ? tr("Update") : tr("ORIGINAL SCENE sub state can't be Updated"));
    m_deleteButton->setEnabled(editable);
    m_deleteButton->setToolTip(editable ? tr("Delete") : tr("ORIGINAL SCENE sub state can't be Deleted"));
}

void TamiroSubStateWidget::clearSubStates() {
    {
        const QSignalBlocker block(m_chooser);
        m_chooser->clear();
    }
    setSubStateEditable(false);
}

void TamiroSubStateWidget::onCreateSubState() {
    setSubStateEditable(true);
    Q_EMIT subStateCreated();
}

void TamiroSubStateWidget::onUpdateSubState() {
    const QString name = m_chooser->currentText();
    if (!isBuiltInSceneStateName(name)) Q_EMIT subStateUpdated(name);
}

void TamiroSubStateWidget::onDeleteSubState() {
    const QString name = m_chooser->currentText();
    if (isBuiltInSceneStateName(name)) return;
    if (m_chooser->count() == 1) setSubStateEditable(false);
    Q_EMIT subStateDeleted(name);
}

void TamiroSubStateWidget::onEditingFinished() {
    // Return reaches the line edit twice (the combo box passes the key on to it), and leaving the
    // field finishes again: only a typed change is reported, once.
    QLineEdit* edit = m_chooser->lineEdit();
    if (!edit || !edit->isModified()) return;
    edit->setModified(false);
    Q_EMIT subStateRenamed(edit->text());
}

void TamiroSubStateWidget::onChangeSubstate(int) {
    const QString name = m_chooser->currentText();
    setSubStateEditable(!isBuiltInSceneStateName(name));
    Q_EMIT subStateChanged(name);
}

void TamiroSceneStatesListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QListWidgetItem* item = itemAt(event->pos());
    if (item && isBuiltInSceneStateName(item->text())) {
        event->accept();
        return;
    }
    // The list's own handling reports the item (itemDoubleClicked) and opens its editor.
    QListWidget::mouseDoubleClickEvent(event);
}

void TamiroSceneStatesListWidget::leaveEvent(QEvent* event) {
    Q_EMIT leave();
    QListWidget::leaveEvent(event);
}

}  // namespace kestrix
