// A saved camera as a card of the camera panel: its thumbnail, its name with its keyboard
// shortcut, the update and delete buttons and the chooser of its linked scene state. A click on
// the thumbnail flies to the camera, a double click jumps there, a double click on the name
// renames it, and dragging the thumbnail moves the card (or drops the camera on the timeline).
// The card moves and deletes nothing itself: it reports drops and deletions to the panel.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include "src/ui/widgets/styled_controls.h"

class QAction;
class QLineEdit;
class QToolButton;

namespace nebx {
class CameraConfig;
}

namespace kestrix {

class CameraPanelHost;
class TamiroCameraGroupsList;
class TamiroSceneStatesChooserWidget;

// The thumbnail label: a left-button press and a move beyond the drag distance ask for a drag.
class TamiroCameraThumbnail : public TamiroClickableLabel {
    Q_OBJECT

public:
    using TamiroClickableLabel::TamiroClickableLabel;
    QPoint pressPosition;

Q_SIGNALS:
    void dragStarted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

class TamiroCameraWidget : public QFrame {
    Q_OBJECT

public:
    // index: the card's global index in the panel (0 the panel's first card). panel: the panel
    // whose global indices the drops compare (null: none).
    TamiroCameraWidget(nebx::CameraConfig* camera, int index, TamiroCameraGroupsList* panel, CameraPanelHost* host,
                       QWidget* parent);

    // Null once the camera is gone.
    nebx::CameraConfig* camera() const;
    int cameraIndex() const { return m_index; }
    int dropMarker() const { return m_dropMarker; }

    // Stores the index and refreshes the shortcut prefix, name, tooltips and buttons.
    void setCameraIndex(int index);
    void setCurrent(bool current);
    // 0 none, 1 a line above the card, 2 a line below.
    void setDropMarker(int marker);
    void setThumbnail(const QPixmap& pixmap);
    void rebuildSceneStateChooser();
    void onSceneStateUpdated(int& stateIdx);
    void startRename();
    void finishRename();
    void startDrag();

    // The parts, for the panel and for tests.
    TamiroCameraThumbnail* thumbnail() const { return m_thumbnail; }
    TamiroClickableLabel* nameLabel() const { return m_nameLabel; }
    QLineEdit* nameEditor() const { return m_nameEditor; }
    QToolButton* updateButton() const { return m_updateButton; }
    TamiroDeleteToolButton* deleteButton() const { return m_deleteButton; }
    TamiroSceneStatesChooserWidget* sceneStateChooser() const { return m_chooser; }
    QAction* updateAction() const { return m_updateAction; }

Q_SIGNALS:
    void cameraDeleted(nebx::CameraConfig* cam, int camGroupIdx);
    void cameraGroupChanged(int sourceGroupIdx, nebx::CameraConfig* sourceCam, int destGroupIdx,
                            nebx::CameraConfig* destCam, bool aboveDestCam);
    void requestScroll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The global index of a dragged camera, -1 without a panel.
    int draggedIndex(const nebx::CameraConfig* dragged) const;
    // A dragged camera counts only while the application still lists it: a drag's nested loop
    // may have deleted it.
    bool isListed(const nebx::CameraConfig* camera) const;
    void refreshDeleteButton();
    // The name label shows the full name elided to its width (once the card has laid it out,
    // and again whenever its width or font changes: the current card's name is bold); the
    // tooltip then carries the full name above the rename hint.
    void showName();

    TamiroSceneStatesChooserWidget* m_chooser = nullptr;
    TamiroClickableLabel* m_nameLabel = nullptr;
    QLineEdit* m_nameEditor = nullptr;
    TamiroCameraThumbnail* m_thumbnail = nullptr;
    QToolButton* m_updateButton = nullptr;
    TamiroDeleteToolButton* m_deleteButton = nullptr;
    QAction* m_updateAction = nullptr;
    QString m_fullName;
    QString m_nameHint;
    int m_dropMarker = 0;
    TamiroCameraGroupsList* m_panel;
    CameraPanelHost* m_host;
    QPointer<nebx::CameraConfig> m_camera;
    int m_index;
};

}  // namespace kestrix
