// The scene-state panels' editors: TamiroSubStateWidget, the chooser of one category's sub-states
// with create, update and delete buttons (it edits names and reports requests; the panel carries
// them out), and TamiroSceneStatesListWidget, the list of scene states. The built-in names
// "ORIGINAL SCENE" and "SAVED SCENE" are never offered for update, delete or rename.
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace kestrix {

class TamiroDeleteToolButton;
class TamiroRolloutButton;

// Either built-in scene-state name.
bool isBuiltInSceneStateName(const QString& name);

class TamiroSubStateWidget : public QWidget {
    Q_OBJECT

public:
    explicit TamiroSubStateWidget(const QString& categoryName);

    // Editable: a user sub-state is current (its name can be typed over, update and delete are
    // offered). Locked: a built-in one, or none.
    void setSubStateEditable(bool editable);
    // Empties the chooser without reporting a change, and locks it.
    void clearSubStates();

    const QString& categoryName() const { return m_categoryName; }
    QComboBox* chooser() const { return m_chooser; }
    QToolButton* createButton() const { return m_createButton; }
    QToolButton* updateButton() const { return m_updateButton; }
    TamiroDeleteToolButton* deleteButton() const { return m_deleteButton; }
    TamiroRolloutButton* rolloutButton() const { return m_rolloutButton; }
    QWidget* rolloutGroup() const { return m_rolloutGroup; }

Q_SIGNALS:
    void subStateCreated();
    void subStateUpdated(QString subStateName);
    void subStateDeleted(QString subStateName);
    void subStateRenamed(QString text);
    void subStateChanged(QString subStateName);

public Q_SLOTS:
    void onCreateSubState();

private Q_SLOTS:
    void onUpdateSubState();
    void onDeleteSubState();
    void onEditingFinished();
    void onChangeSubstate(int subStateIdx);

private:
    // Connects the chooser's line edit once: making the chooser editable again makes a new one.
    void connectLineEdit();

    QString m_categoryName;
    TamiroRolloutButton* m_rolloutButton = nullptr;
    QWidget* m_rolloutGroup = nullptr;
    QComboBox* m_chooser = nullptr;
    QToolButton* m_createButton = nullptr;
    QToolButton* m_updateButton = nullptr;
    TamiroDeleteToolButton* m_deleteButton = nullptr;
    QAction* m_createAction = nullptr;
    QAction* m_updateAction = nullptr;
    QPointer<QLineEdit> m_connectedEdit;
};

class TamiroSceneStatesListWidget : public QListWidget {
    Q_OBJECT

public:
    using QListWidget::QListWidget;

Q_SIGNALS:
    void leave();

protected:
    // A double click on a built-in state's name is not passed on, so it neither reports the item
    // (which starts renaming) nor opens its editor.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace kestrix
