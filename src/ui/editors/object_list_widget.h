// TamiroObjectListWidget: the scene objects connected to one input slot of a scene object in the
// scene graph (a scatter object's targets, models and include and exclude areas). Objects are added
// by picking them in the viewport or the object tree (Ctrl removes) and removed with the delete
// button; every change is one undoable "Modify object list" step. The list observes its slot, so
// changes made elsewhere (undo, loading, another list) show at once.
#pragma once

#include "src/scene/scene_graph.h"

#include <QByteArray>
#include <QListWidget>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;

namespace nebx {
class Action;
class GraphAddRemoveConnAction;
class Scene;
}  // namespace nebx

namespace kestrix {

class TamiroObjectListWidget;

// What an object list needs of the application. The application sits above this folder and
// implements it (TamiroApp::pushUndoAction and TamiroApp::setPickTarget).
class ObjectListHost {
public:
    virtual ~ObjectListHost() = default;
    // Takes ownership of an action already carried out and records it on the scene history (or
    // deletes it while undo recording is suspended).
    virtual void pushUndoAction(nebx::Action* action) = 0;
    // Makes the list the target of viewport and object-tree picks; null ends picking. The old
    // target gets setPicking(false) and the new one setPicking(true) (exchangePickTarget does
    // both), or the same through the list's dynamic property "pickCurrent".
    virtual void setPickTarget(TamiroObjectListWidget* target) = 0;
};

// The list part of a pick-target change: tells the old and the new target and stores the new one.
void exchangePickTarget(TamiroObjectListWidget*& current, TamiroObjectListWidget* target);

// The cursor over the viewport or the object tree while picking: whether a click would add the
// object under it (selectObject's answer).
inline Qt::CursorShape pickCursor(bool addable) { return addable ? Qt::CrossCursor : Qt::ForbiddenCursor; }

// A widget whose size hint is a stored size.
template <class W>
class TamiroSizeHint : public W {
public:
    explicit TamiroSizeHint(const QSize& size, QWidget* parent = nullptr) : W(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

class TamiroObjectListWidget : public QWidget, public nebx::GraphObserver {
    Q_OBJECT

public:
    // The deferred refresh: QEvent::User + 1, posted to the widget at the lowest priority.
    static constexpr int kRefreshEvent = 1001;
    // A dynamic property that, set by the application on its pick target, turns picking on and off.
    static constexpr char kPickCurrentProperty[] = "pickCurrent";

    // slotOwner: the object whose input slot slotName the list shows (a scatter object).
    TamiroObjectListWidget(const QString& title, ObjectListHost& application, nebx::Scene& scene,
                           int32_t slotOwner, const QByteArray& slotName, QWidget* parent = nullptr);
    ~TamiroObjectListWidget() override;

    // While this list is the pick target: a click on an object adds it (remove: Ctrl held,
    // removes it). Picks of the owner itself, negative ids and picks while not picking are ignored.
    void addObject(int32_t objectId, bool remove);
    // The mouse is over the object: it becomes the list's current item when listed. True when a
    // click would add it (pickCursor gives the cursor).
    bool selectObject(int32_t objectId);
    void setPicking(bool on);
    bool isPicking() const { return m_picking; }

    void refresh();
    void scheduleRefresh();
    void commitPendingAction();
    bool event(QEvent* event) override;

    void onConnectionChanged(const nebx::Graph::Connection& connection, int64_t order, bool removed) override;
    void onGraphCleared() override;

    // What the window and the tests read.
    QLabel* titleLabel() const { return m_titleLabel; }
    QListWidget* list() const { return m_list; }
    QPushButton* pickButton() const { return m_pickButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QWidget* buttonRow() const { return m_buttonRow; }
    int32_t slotOwner() const { return m_slot.node.id; }
    const QByteArray& slotName() const { return m_slotName; }
    int32_t currentObjectId() const { return m_currentObjectId; }
    bool isObserving() const { return m_observing; }
    // The object of a list item, -1 for none.
    int32_t objectOf(const QListWidgetItem* item) const;
    // Rebuilds of the list so far.
    int refreshCount() const { return m_refreshCount; }

public Q_SLOTS:
    void onPickClicked();
    void onRemoveClicked();

private:
    struct Maps;
    nebx::Graph::SlotSpec slotSpec() const;
    void resetMaps();

    ObjectListHost& m_application;
    nebx::Scene& m_scene;
    nebx::Graph::SlotRef m_slot;
    QByteArray m_slotName;
    std::unique_ptr<Maps> m_maps;
    QLabel* m_titleLabel = nullptr;
    TamiroSizeHint<QListWidget>* m_list = nullptr;
    QWidget* m_buttonRow = nullptr;
    QPushButton* m_pickButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    nebx::GraphAddRemoveConnAction* m_pendingAction = nullptr;
    int32_t m_currentObjectId = -1;
    bool m_picking = false;
    int m_busy = 0;
    bool m_refreshPosted = false;
    bool m_observing = false;
    int m_refreshCount = 0;
};

}  // namespace kestrix
