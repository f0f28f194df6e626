// A named, collapsible camera group of the camera panel: a header row (arrow, folder, name,
// scene-state chooser, delete button) above an indented column of camera cards. A click on the
// header collapses or expands the group, a double click on the name edits it, and a camera
// dropped on the group's own area goes to its end.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace nebx {
class CameraConfig;
}

namespace kestrix {

class CameraPanelHost;
class ClickAndDoubleClickFilter;
class TamiroCameraGroup;
class TamiroCameraGroupsList;
class TamiroCameraWidgetsList;
class TamiroClickableLabel;
class TamiroDeleteToolButton;
class TamiroSceneStatesChooserWidget;

class TamiroCameraGroupControl : public QFrame {
    Q_OBJECT

public:
    // groups: the panel's groups, shared by every header to keep names unique; index: this
    // group's position among them.
    TamiroCameraGroupControl(const QString& name, const QVector<TamiroCameraGroup*>* groups, int groupIndex,
                             int sceneStateIdx, CameraPanelHost* host, QWidget* parent);

    const QString& name() const { return m_name; }
    bool isExpanded() const { return m_expanded; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    // The scene state chosen in the header.
    int sceneStateIndex() const;
    // Stores the name; the label shows it elided to 85 px, the tooltip in full with the hint.
    void setGroupName(const QString& name);
    // While another group's header carries it: name followed by " #2", " #3" and so on.
    void makeNameUnique(QString& name) const;

    TamiroClickableLabel* nameLabel() const { return m_nameLabel; }
    QLineEdit* nameEditor() const { return m_nameEditor; }
    QStackedWidget* nameStack() const { return m_nameStack; }
    QLabel* arrowLabel() const { return m_arrowLabel; }
    TamiroDeleteToolButton* deleteButton() const { return m_deleteButton; }
    TamiroSceneStatesChooserWidget* sceneStateChooser() const { return m_chooser; }
    ClickAndDoubleClickFilter* clickFilter() const { return m_filter; }
    const QPixmap& collapsedArrow() const { return m_collapsedArrow; }
    const QPixmap& expandedArrow() const { return m_expandedArrow; }

Q_SIGNALS:
    void toggleGroupVisibility();
    void deleteGroup();

public Q_SLOTS:
    void onToggleGroupVisibility();

private Q_SLOTS:
    void onGroupNameStartEdit();
    void onGroupNameEditingFinished();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_collapsedArrow;
    QPixmap m_expandedArrow;
    const QVector<TamiroCameraGroup*>* m_groups;
    QLabel* m_arrowLabel = nullptr;
    QStackedWidget* m_nameStack = nullptr;
    QString m_name;
    QString m_renameHint;
    TamiroClickableLabel* m_nameLabel = nullptr;
    QLineEdit* m_nameEditor = nullptr;
    TamiroDeleteToolButton* m_deleteButton = nullptr;
    TamiroSceneStatesChooserWidget* m_chooser = nullptr;
    ClickAndDoubleClickFilter* m_filter = nullptr;
    CameraPanelHost* m_host;
    bool m_expanded = true;
    int m_index;
};

class TamiroCameraGroup : public QWidget {
    Q_OBJECT

public:
    TamiroCameraGroup(const QString& name, const QVector<TamiroCameraGroup*>* groups, int groupIndex,
                      int sceneStateIdx, TamiroCameraGroupsList* panel, CameraPanelHost* host, QWidget* parent);

    TamiroCameraWidgetsList* cameras() const { return m_cameras; }
    TamiroCameraGroupControl* header() const { return m_header; }
    int index() const { return m_index; }
    // The group's, its header's and its list's index.
    void setIndex(int index);
    void relayout();

Q_SIGNALS:
    void cameraDropped(nebx::CameraConfig* cam, int srcGroupIdx, int destGroupIdx);
    void deleteGroup(kestrix::TamiroCameraGroup* group);
    void requestScroll();

public Q_SLOTS:
    void onToggleCameraWidgetsVisibility();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A camera the application still lists and that is not the panel's first.
    bool isMovable(const nebx::CameraConfig* camera) const;

    TamiroCameraWidgetsList* m_cameras = nullptr;
    int m_index;
    TamiroCameraGroupControl* m_header = nullptr;
    TamiroCameraGroupsList* m_panel;
    CameraPanelHost* m_host;
};

}  // namespace kestrix
