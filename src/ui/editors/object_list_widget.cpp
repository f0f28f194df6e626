/*
 * Keeps a list of rows in step with the objects connected to one graph slot, and turns picks and
 * deletions into graph edits that can be undone. An edit made here does not touch the rows: it
 * changes the graph, whose notice arrives in onConnectionChanged and posts a single low-priority
 * event, and handling that event rebuilds the rows from the graph. While such an edit runs,
 * m_pendingAction is set, so the same notices also fill the undo action that commitPendingAction
 * passes to the host. Picking is switched by the host through setPicking; the button only asks for
 * it.
 */
#include "src/ui/editors/object_list_widget.h"

#include "sdkutils/base/hash_containers.h"
#include "src/editing/graph_connection_action.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace kestrix {

namespace {

// The smallest int, written as a subtraction because 2147483648 does not fit an int before the
// minus sign applies. Qt delivers posted events by falling priority, so a rebuild comes after the
// other events waiting in the queue.
constexpr int kLowestPriority = -2147483647 - 1;
const char* const kActionName = "Modify object list";

}  // namespace

// Item to the connected object's slot reference, and object to item; both sized for 10 entries.
struct TamiroObjectListWidget::Maps {
    // The keys here and the values below are bare pointers to items the list widget owns, so both
    // maps must be emptied whenever the list is cleared.
    TsUtils::PtrHashMap<nebx::Graph::SlotRef> connectionsByItem{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<QListWidgetItem*> itemsByObject{10, 0.8f, 0.25f};
};

// Stores the new target before telling either list, and switches the old one off before the new
// one on. Passing the current target again only repeats setPicking(true); passing null just ends
// picking. The previous list must still be alive, which is why the destructor gives up the target.
void exchangePickTarget(TamiroObjectListWidget*& current, TamiroObjectListWidget* target) {
    TamiroObjectListWidget* previous = current;
    current = target;
    if (previous && previous != target) previous->setPicking(false);
    if (target) target->setPicking(true);
}

TamiroObjectListWidget::TamiroObjectListWidget(const QString& title, ObjectListHost& application,
                                               nebx::Scene& scene, int32_t slotOwner,
                                               const QByteArray& slotName, QWidget* parent)
    : QWidget(parent),
      m_application(application),
      m_scene(scene),
      m_slotName(slotName),
      m_maps(std::make_unique<Maps>()) {
    // slotSpec() takes its node from m_slot, so this must be set before the observer is registered
    // and before the first refresh().
    m_slot = scene.graph().makeSlotRef(
        nebx::Graph::SlotSpec{nebx::Graph::Node{nebx::Graph::kMovable, slotOwner}, m_slotName.constData()});

    auto* grid = new QGridLayout(this);
    m_buttonRow = new QWidget;
    auto* buttons = new QGridLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    m_pickButton = new QPushButton(QIcon(QStringLiteral(":/res/icons/pick_icon.svg")), tr(""));
    m_pickButton->setProperty("tighter", true);
    m_pickButton->setCheckable(true);
    // Picking must show: the checked look of the style's pressed and checked controls.
    m_pickButton->setStyleSheet(
        QStringLiteral("QPushButton:checked { background-color: #364951; border: 1px solid #7ab7d2; }"));
    m_pickButton->setToolTip(tr("Pick scene object(s)"));
    m_removeButton = new QPushButton(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")), tr(""));
    m_removeButton->setProperty("tighter", true);
    m_removeButton->setToolTip(tr("Delete selected object(s) from the list"));
    buttons->addWidget(m_pickButton, 0, 0);
    buttons->addWidget(m_removeButton, 0, 2);
    // The empty middle column takes the spare width, which keeps the pick button at the left edge
    // and the delete button at the right.
    buttons->setColumnStretch(1, 1);

    m_list = new TamiroSizeHint<QListWidget>(QSize(256, 100));
    int row = 0;
    if (!title.isEmpty()) {
        m_titleLabel = new QLabel(title);
        grid->addWidget(m_titleLabel, row++, 0, 1, 2);
    }
    grid->addWidget(m_buttonRow, row++, 0, 1, 2);
    grid->addWidget(m_list, row, 0, 1, 2);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_scene.graph().addObserver(slotSpec(), this);
    m_observing = true;

    connect(m_pickButton, &QPushButton::clicked, this, &TamiroObjectListWidget::onPickClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &TamiroObjectListWidget::onRemoveClicked);
    // Any change of the current row forgets the object id. Code that sets both must therefore
    // write m_currentObjectId after the row, as selectObject() does.
    connect(m_list, &QListWidget::currentItemChanged, this, [this] { m_currentObjectId = -1; });
    refresh();
}

TamiroObjectListWidget::~TamiroObjectListWidget() {
    if (m_observing) m_scene.graph().removeObserver(slotSpec(), this);
    m_observing = false;
    // The child widgets still exist while this body runs, so the host can still call
    // setPicking(false) on this list.
    if (m_picking) m_application.setPickTarget(nullptr);
    delete m_pendingAction;
}

nebx::Graph::SlotSpec TamiroObjectListWidget::slotSpec() const {
    return nebx::Graph::SlotSpec{m_slot.node, m_slotName.constData()};
}

void TamiroObjectListWidget::resetMaps() {
    m_maps->connectionsByItem.clear();
    m_maps->itemsByObject.clear();
}

int32_t TamiroObjectListWidget::objectOf(const QListWidgetItem* item) const {
    // find() answers capacity() for a key that is absent, so that value must be ruled out before
    // valueAt().
    const uint32_t at = m_maps->connectionsByItem.find(item);
    return at == m_maps->connectionsByItem.capacity() ? -1 : m_maps->connectionsByItem.valueAt(at).node.id;
}

void TamiroObjectListWidget::refresh() {
    ++m_refreshCount;
    // Clearing the list drops its current row, and the signal for that sets m_currentObjectId to
    // -1. The id is saved here and put back below so that the hovered or picked object can be
    // selected again.
    const int32_t current = m_currentObjectId;
    m_list->clear();
    resetMaps();
    m_currentObjectId = current;

    nebx::Graph& graph = m_scene.graph();
    const nebx::SceneObjectTree& tree = m_scene.objectTree();
    // The sources arriving at the slot, in the order they were connected.
    nebx::Graph::ConnectionIterator it(graph, slotSpec(), true, false);
    while (const nebx::Graph::ConnectionRecord* record = it.next()) {
        const nebx::Graph::SlotRef& other = record->key.source;
        if (other.node.type != nebx::Graph::kMovable) continue;
        const TsUtils::CharString& name = tree.objectName(other.node.id);
        // An object without a name gets no row but stays connected, so there can be fewer rows
        // than connections.
        if (name.empty()) continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(name.c_str()));
        // Keeps the whole slot reference and not just the id, because onRemoveClicked() needs it
        // as the source of the connection to remove.
        m_maps->connectionsByItem.insert(item, other);
        m_maps->itemsByObject.insert(uint32_t(other.node.id), item);
        m_list->addItem(item);
    }
    if (m_picking) selectObject(m_currentObjectId);
}

bool TamiroObjectListWidget::selectObject(int32_t objectId) {
    if (objectId < 0 || !m_picking) return false;
    const uint32_t at = m_maps->itemsByObject.find(uint32_t(objectId));
    if (at != m_maps->itemsByObject.capacity()) {
        m_list->setCurrentItem(m_maps->itemsByObject.valueAt(at));
        m_currentObjectId = objectId;
    } else if (m_currentObjectId >= 0) {
        // The signal from losing the current row also resets m_currentObjectId to -1.
        m_list->setCurrentItem(nullptr);
    }
    const nebx::Graph::SlotSpec picked{nebx::Graph::Node{nebx::Graph::kMovable, objectId}, nullptr};
    // Asks the graph and not the rows, since a connected object without a name has no row.
    return !m_scene.graph().isConnected(picked, slotSpec());
}

void TamiroObjectListWidget::addObject(int32_t objectId, bool remove) {
    if (objectId < 0 || !m_picking || objectId == m_slot.node.id) return;
    delete m_pendingAction;
    // Must be in place before the graph is changed: onConnectionChanged() records into it during
    // the call. If the graph reports no change, the action stays empty and is deleted instead of
    // pushed.
    m_pendingAction = new nebx::GraphAddRemoveConnAction(&m_scene.graph(), QByteArray(kActionName));
    const nebx::Graph::SlotSpec picked{nebx::Graph::Node{nebx::Graph::kMovable, objectId}, nullptr};
    if (remove)
        m_scene.graph().disconnect(picked, slotSpec(), 0);
    else
        m_scene.graph().connect(picked, slotSpec(), uint8_t(0));
    commitPendingAction();
    // The rebuild is only posted at this point, so a newly added object has no row yet. Keeping
    // its id lets refresh() make the new row current.
    m_currentObjectId = objectId;
}

void TamiroObjectListWidget::onRemoveClicked() {
    // While the count is above zero, event() posts the refresh again instead of rebuilding, which
    // would delete the items the loop below still holds. The destructor lowers the count on every
    // way out.
    struct Busy {
        int& count;
        explicit Busy(int& c) : count(c) { ++count; }
        ~Busy() { --count; }
    } busy(m_busy);
    delete m_pendingAction;
    m_pendingAction = new nebx::GraphAddRemoveConnAction(&m_scene.graph(), QByteArray(kActionName));
    // Copies first: each removal's notice only schedules, but the items must not go meanwhile.
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    for (QListWidgetItem* item : selected) {
        const uint32_t at = m_maps->connectionsByItem.find(item);
        if (at == m_maps->connectionsByItem.capacity()) continue;
        nebx::Graph::Connection connection;
        connection.source = m_maps->connectionsByItem.valueAt(at);
        connection.destination = m_slot;
        connection.type = 0;
        m_scene.graph().removeConnection(connection);
    }
    commitPendingAction();
}

void TamiroObjectListWidget::commitPendingAction() {
    nebx::GraphAddRemoveConnAction* action = m_pendingAction;
    // Cleared before the push, so that later notices, such as those from an undo, are not added to
    // an action that now belongs to the host.
    m_pendingAction = nullptr;
    if (!action) return;
    if (action->changes.empty())
        delete action;
    else
        m_application.pushUndoAction(action);
}

void TamiroObjectListWidget::onConnectionChanged(const nebx::Graph::Connection& connection, int64_t order,
                                                 bool removed) {
    scheduleRefresh();
    // Set only during an edit made by this list. Changes from undo or from another list just cause
    // a rebuild.
    if (m_pendingAction)
        m_pendingAction->addChange(connection.source, connection.destination, connection.type, order,
                                   removed);
}

void TamiroObjectListWidget::onGraphCleared() {
    // Keeps the destructor from removing an observer registration that ended with the clear.
    m_observing = false;
    // The objects went with the graph: show none rather than names of a scene that is gone.
    m_list->clear();
    resetMaps();
}

void TamiroObjectListWidget::scheduleRefresh() {
    // Gathers many notices into one rebuild: with three removals the first posts the event and the
    // other two return here.
    if (m_refreshPosted) return;
    m_refreshPosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kRefreshEvent)), kLowestPriority);
}

bool TamiroObjectListWidget::event(QEvent* e) {
    // Not a return: a property change still goes on to QWidget::event() below.
    if (e->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == kPickCurrentProperty)
        setPicking(property(kPickCurrentProperty).toBool());
    if (e->type() != QEvent::Type(kRefreshEvent)) return QWidget::event(e);
    // Lowered before refresh(), so that a change arriving from then on can post a new event.
    m_refreshPosted = false;
    if (m_busy) {
        m_refreshPosted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kRefreshEvent)), kLowestPriority);
    } else {
        refresh();
    }
    return true;
}

void TamiroObjectListWidget::onPickClicked() { m_application.setPickTarget(m_picking ? nullptr : this); }

void TamiroObjectListWidget::setPicking(bool on) {
    m_picking = on;
    // setChecked() does not emit clicked(), so this cannot lead back into onPickClicked().
    m_pickButton->setChecked(on);
    // An id of 0 or more means that hovering or picking made the row current. A row the user
    // clicked has left the id at -1 and stays current.
    if (!on && m_currentObjectId >= 0) m_list->setCurrentItem(nullptr);
}

}  // namespace kestrix
