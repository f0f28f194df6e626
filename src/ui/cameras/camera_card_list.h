// Two building blocks of the camera panel: the ordered column of camera cards that the panel
// keeps for its ungrouped cameras and every group for its own, and the event filter that tells
// a single click from a double click on a widget that does different things on each.
#pragma once

#include <QObject>
#include <QVector>
#include <QWidget>

class QTimer;

namespace nebx {
class CameraConfig;
}

namespace kestrix {

class CameraPanelHost;
class TamiroCameraGroupsList;
class TamiroCameraWidget;

class TamiroCameraWidgetsList : public QWidget {
    Q_OBJECT

public:
    // groupIndex: the position of the group the list belongs to, -1 for the ungrouped cameras.
    TamiroCameraWidgetsList(int groupIndex, TamiroCameraGroupsList* panel, CameraPanelHost* host, QWidget* parent);

    int groupIndex() const { return m_groupIndex; }
    void setGroupIndex(int index) { m_groupIndex = index; }
    const QVector<TamiroCameraWidget*>& cards() const { return m_cards; }
    int count() const { return m_cards.size(); }

    // The position of the camera's card, -1 when it has none here.
    int indexOf(const nebx::CameraConfig* camera) const;
    TamiroCameraWidget* cardOf(const nebx::CameraConfig* camera) const;
    // Adopts card (which keeps its connections) or makes one for the camera with that global
    // index; places it before (above) or after the reference camera's card, and at the end
    // without a reference or when the reference has no card here.
    TamiroCameraWidget* insertCard(TamiroCameraWidget* card, nebx::CameraConfig* camera, int index,
                                   const nebx::CameraConfig* reference, bool above);
    // Out of the list, not deleted (it stays a child until another list adopts it); null and no
    // change when the camera has no card here.
    TamiroCameraWidget* takeCard(const nebx::CameraConfig* camera);
    // The card goes (deferred) and the application deletes the camera; nothing without a card.
    void deleteCamera(nebx::CameraConfig* camera);
    void deleteAllCameras();
    // Appends the cameras in card order; a card whose number changes is renumbered from first.
    void appendCameras(QVector<nebx::CameraConfig*>& cameras, int firstIndex);
    // Moves the source camera's card before (above) or after the destination camera's card.
    // Nothing when either has no card here; in the ungrouped list the first card never moves
    // and nothing is placed before it.
    void moveCard(const nebx::CameraConfig* source, const nebx::CameraConfig* destination, bool above,
                  int sourceGroupIndex);
    // Null for an empty list.
    TamiroCameraWidget* lastCard() const;
    // Drops the card from the list without deleting it or its camera (the camera is gone).
    bool forgetCard(TamiroCameraWidget* card);
    void relayout();

private:
    QVector<TamiroCameraWidget*> m_cards;
    int m_groupIndex;
    TamiroCameraGroupsList* m_panel;
    CameraPanelHost* m_host;
};

// Reports a click on the watched object only once the double-click interval has passed without
// a second click: a double click gives doubleClicked alone. The watched object still gets every
// event.
class ClickAndDoubleClickFilter : public QObject {
    Q_OBJECT

public:
    // The filter becomes a child of the watched object.
    explicit ClickAndDoubleClickFilter(QObject* watched);
    // The filter that is a direct child of watched, made when there is none.
    static ClickAndDoubleClickFilter* attach(QObject* watched);

    // 1.1 times the application's double-click interval, in whole milliseconds.
    int interval() const;
    QTimer* timer() const { return m_timer; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void clickTrigger();

private:
    QTimer* m_timer;
    QObject* m_watched;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
};

}  // namespace kestrix
