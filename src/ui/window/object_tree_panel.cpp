// The outliner: building the tree's items, the selection and visibility both ways, the details
// editor, picking, the context menu, deletion and the reset when a scene closes.
#include "src/ui/window/object_tree_panel.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QMenu>
#include <QSet>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "src/app/app_message_box.h"
#include "src/app/app_window_host.h"
#include "src/properties/property.h"
#include "src/properties/property_owner.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/object_list_widget.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_util.h"

#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"

namespace kestrix {

namespace {

// The tree widget's item-to-index look-ups are protected; their member pointers, named through
// a class that makes them public, are not.
struct TreeIndexAccess : QTreeWidget {
    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;
};
// The using-declaration changes the access, not the type: the result is still a pointer to a
// member of QTreeWidget, so it works on any tree without casting the tree. The static_cast picks
// the overload by its signature. The index returned is for column 0, the tree's one column.
QModelIndex indexOf(const QTreeWidget* tree, QTreeWidgetItem* item) {
    static const auto f = static_cast<QModelIndex (QTreeWidget::*)(QTreeWidgetItem*, int) const>(
        &TreeIndexAccess::indexFromItem);
    return (tree->*f)(item, 0);
}
// An invalid index gives null, which onCurrentChanged relies on when the tree has no current row.
QTreeWidgetItem* itemOf(const QTreeWidget* tree, const QModelIndex& index) {
    static const auto f = &TreeIndexAccess::itemFromIndex;
    return (tree->*f)(index);
}

// buildObjectItems stores the object's id under Qt::UserRole, and this reads it back. A null item
// gives -1, the id this code uses for the root and not for an object.
int itemId(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : -1; }

// Whether an object shows: a light by its "enabled" property, geometry by its instance mask.
bool objectShown(nebx::TamiroCore* core, nebx::Scene& scene, int id, nebx::Property* enabled) {
    // A property, where there is one, decides alone; the instance mask is not looked at.
    if (enabled) return enabled->getBool();
    const nebx::SceneObjectTree& tree = scene.objectTree();
    // An id out of range, an object without an instance and a scene without a TLAS all count as
    // shown: there is no mask that could say otherwise.
    if (!tree.inRange(id) || tree.objects[id].instanceId < 0 || !scene.tlas()) return true;
    const nebx::TLASInstance* instance = scene.tlas()->findInstance(tree.objects[id].instanceId);
    (void)core;
    // Any of the low seven bits means shown; the eighth is ignored. A mask of 0x01 shows the
    // object, 0x80 alone does not.
    return !instance || (instance->instanceMask & 0x7F) != 0;
}

bool hasClones(nebx::Scene& scene, int id) {
    // One connection is enough for the answer, so the iterator is advanced once and not to its
    // end.
    nebx::Graph::ConnectionIterator it(scene.graph(), {{nebx::Graph::kMovable, id}, "clones"}, true, false);
    return it.next() != nullptr;
}

// The object's children in the tree's order; the root's from its parentless objects when the
// graph has no root slot.
void childrenOf(const nebx::SceneObjectTree& tree, int id, TsUtils::Table<int32_t>& out) {
    // The fallback below tests for an empty table, so `out` has to come in empty. buildObjectItems
    // clears its table before each call and fillFrom passes a new one.
    tree.childIndices(id, out);
    if (id == -1 && out.count() == 0)
        for (int32_t i = 0; i < tree.count(); ++i)
            if (tree.objects[i].parent == -1 && !tree.isDeleted(i)) out.add(i);
}

}  // namespace

// ---- Row ranges

void sortTreeRowKeys(std::vector<TreeRowKey>& keys) {
    // A path lists the rows from the root down, and comparing paths element by element gives the
    // order seen in the tree: {2} comes before its child {2,0}, and that before {3}.
    std::sort(keys.begin(), keys.end(),
              [](const TreeRowKey& a, const TreeRowKey& b) { return a.path < b.path; });
}

// Joins neighbouring keys into runs of consecutive rows under one parent. The keys must be sorted,
// free of duplicates and have non-empty paths. The pairs returned are positions in `keys`, both
// ends included, not rows: paths {0}, {1}, {1,0}, {1,1}, {2} give (0,1), (2,3), (4,4).
std::vector<std::pair<int, int>> treeRowRanges(const std::vector<TreeRowKey>& keys) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < int(keys.size()); ++i) {
        if (!ranges.empty()) {
            const TreeRowKey& previous = keys[size_t(i - 1)];
            const TreeRowKey& key = keys[size_t(i)];
            // Two rows share a parent when their paths are equally long and agree in everything
            // but the last step.
            const bool sameParent = previous.path.size() == key.path.size() &&
                                    std::equal(key.path.begin(), key.path.end() - 1, previous.path.begin());
            if (sameParent && key.path.back() == previous.path.back() + 1) {
                ranges.back().second = i;
                continue;
            }
        }
        ranges.push_back({i, i});
    }
    return ranges;
}

QString sceneCamerasGroupName(const QString& fileName) {
    // lastIndexOf gives -1 where a separator is missing, so a bare name starts at 0. Both kinds of
    // slash are looked for because a stored path may use either.
    const int start =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1;
    // A dot before the start belongs to a folder. In "/a.b/room" the name starts at 5 and the dot
    // is at 2, so the whole "room" is kept; "/a/room.v2.tsscene" loses its last extension and
    // becomes "room.v2 Cams".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString base;
    if (dot < start)
        base = fileName.mid(start);
    else
        base = fileName.mid(start, dot - start);
    return base + QStringLiteral(" Cams");
}

// ---- Building

ObjectTreePanel::ObjectTreePanel(ObjectTreeHost& host, AppWindowHost* app, QWidget* parent)
    : QGroupBox(trw("Scene outliner"), parent), m_host(host), m_app(app) {
    auto* outliner = new TamiroGroupBoxLayout(this);
    outliner->setContentsMargins(10, 35, 10, 10);
    auto* createRow = new QHBoxLayout();
    m_createScatter = new QToolButton();
    m_createScatter->setToolTip(trw("Create new Morvek Scatter object."));
    m_createScatter->setIcon(QIcon(QStringLiteral(":/res/icons/create_scatter_icon.svg")));
    m_createLight = new QToolButton();
    m_createLight->setToolTip(trw("Create new Light object."));
    m_createLight->setIcon(QIcon(QStringLiteral(":/res/icons/create_light_icon.svg")));
    for (QToolButton* b : {m_createScatter, m_createLight}) {
        b->setEnabled(false);
        createRow->addWidget(b);
    }
    createRow->addStretch(1);
    outliner->addLayout(createRow, 2, 0, 1, 2);

    auto* tree = new TamiroQTreeWidget();
    // The mode of normal use; setPickTarget switches it off while picking and comes back to this
    // one.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Every row is an eye box and a name. Rows of one height spare each changed row a walk
    // over the rows above it: the eye box of 20,000 selected objects took a second.
    tree->setUniformRowHeights(true);
    tree->setProperty("eyeIcon", true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setVerticalStretch(1);
    tree->setSizePolicy(policy);
    tree->mainWindow = &m_host.frame();
    // The tree calls this for its own delete command; deleteSelected then asks the user before
    // anything goes.
    tree->deleteSelectedObjects = [this](bool withChildren) { deleteSelected(withChildren); };
    connect(tree, &QTreeWidget::itemExpanded, tree, &TamiroQTreeWidget::onItemExpanded);
    connect(tree, &QTreeWidget::itemCollapsed, tree, &TamiroQTreeWidget::onItemCollapsed);
    outliner->addWidget(tree, 3, 0, 1, 2);
    m_tree = tree;

    connect(tree, &QTreeView::expanded, this, &ObjectTreePanel::onExpanded);
    connect(tree, &QTreeView::collapsed, this, &ObjectTreePanel::onExpanded);
    // The selection model is an object of its own, so a QSignalBlocker on the tree does not
    // silence these two connections. The panel's own selection changes are therefore marked with
    // m_syncingSelection.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ObjectTreePanel::onSelectionChanged);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ObjectTreePanel::onCurrentChanged);
    // This one is the tree's signal and a blocker on the tree does hold it back, which is how
    // showVisibility sets a check box without reporting it as a click.
    connect(tree, &QTreeWidget::itemChanged, this, &ObjectTreePanel::onItemChanged);
    connect(tree, &QTreeWidget::itemClicked, this, &ObjectTreePanel::onItemClicked);
    connect(tree, &QTreeWidget::itemEntered, this, &ObjectTreePanel::onItemEntered);
    connect(tree, &QWidget::customContextMenuRequested, this, &ObjectTreePanel::onCustomMenu);
    // A function that can be replaced. By default exec blocks until the menu closes, so the chosen
    // entry has run before onCustomMenu returns and its menu is destroyed.
    execObjectMenu = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
    outliner->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);

    m_details = new QGroupBox(trw("Details"));
    m_details->setStyleSheet(QStringLiteral(
        "QTabWidget::pane, QTabBar::tab, QScrollArea { background-color: transparent; } QTabBar::tab { max-width: "
        "16px; padding: 5px;} QScrollArea#scrollAreaForBasicDetailsTab { padding-left: 0px; } "));
    m_detailsLayout = new QVBoxLayout(m_details);
    m_detailsLayout->setSpacing(5);
    m_detailsLayout->setContentsMargins(10, 35, 10, 10);
    // Hidden until onCurrentChanged finds an object that has an editor.
    m_details->hide();
}

ObjectTreePanel::~ObjectTreePanel() {
    // The tree goes after this part of the panel: nothing it says on the way may reach here.
    m_tree->selectionModel()->disconnect(this);
    // The tree and its selection model are separate senders, so each needs its own disconnect.
    m_tree->disconnect(this);
}

// Null when there is no core or the core has no scene; callers check before they use it.
nebx::Scene* ObjectTreePanel::scene() const {
    nebx::TamiroCore* core = m_host.tamiroCore();
    return core ? core->scene() : nullptr;
}

// Builds the items for rootId and everything below it, enters each in `items` under its object id,
// and returns the top one. It belongs to no tree yet: the caller has to add it. For -1 nothing is
// built and null comes back.
QTreeWidgetItem* buildObjectItems(const nebx::SceneObjectTree& tree, int rootId,
                                  QMap<int, QTreeWidgetItem*>& items, const ObjectItemTraits& traits) {
    if (rootId == -1) return nullptr;
    // Depth first with an explicit stack: a deep hierarchy must not exhaust the call stack, and
    // a looping graph ends.
    struct Pending {
        int id;
        QTreeWidgetItem* parent;
    };
    std::vector<Pending> stack{{rootId, nullptr}};
    std::unordered_set<int> seen;
    QTreeWidgetItem* root = nullptr;
    TsUtils::Table<int32_t> children{100};
    const QBrush lightBrush(QColor(230, 200, 0, 255));
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        // An object that is reached twice, through a loop or a second parent, gets one item, under
        // the parent whose entry is popped first.
        if (!seen.insert(at.id).second) continue;
        auto* item = new QTreeWidgetItem(0);
        // With auto tristate a parent's box is worked out from its children: mixed children make
        // it partially checked. Setting a parent's box also sets the boxes of its children.
        item->setFlags(item->flags() | Qt::ItemIsAutoTristate | Qt::ItemIsUserCheckable);
        // Without a `shown` function every object counts as shown. sceneTraits supplies one that
        // also registers an observer, so it is called once for an item.
        item->setCheckState(0, !traits.shown || traits.shown(at.id) ? Qt::Checked : Qt::Unchecked);
        const QString name = QString::fromUtf8(tree.objectName(at.id).c_str());
        item->setText(0, name);
        item->setToolTip(0, name);
        item->setData(0, Qt::UserRole, at.id);
        if (traits.isLight && traits.isLight(at.id)) item->setForeground(0, lightBrush);
        items.insert(at.id, item);
        // The items are joined while they are outside any tree widget, so no view or model is told
        // about each one; that happens once, when the caller adds the root.
        if (at.parent)
            at.parent->addChild(item);
        else
            root = item;
        children.clear();
        childrenOf(tree, at.id, children);
        // Pushed from last to first because the stack hands out the latest entry first. Children
        // 4, 7, 9 go on as 9, 7, 4, so 4 is built and added first and the order is kept.
        for (int32_t i = children.count() - 1; i >= 0; --i) stack.push_back({children[i], item});
    }
    return root;
}

// The functions keep references to the scene and to this panel, so they are meant for the fill at
// hand and must not outlive either.
ObjectItemTraits ObjectTreePanel::sceneTraits(nebx::Scene& scene) {
    nebx::TamiroCore* core = m_host.tamiroCore();
    ObjectItemTraits traits;
    traits.isLight = [&scene](int id) { return scene.getLight(id) != nullptr; };
    traits.shown = [this, core, &scene](int id) {
        // Null for an object without such a property; objectShown then goes by the instance mask.
        nebx::Property* enabled = core ? core->findObjectEnabledProperty(id) : nullptr;
        // The window follows the light's "enabled" from now on.
        if (enabled && enabled->owner()) enabled->owner()->addObserver(&m_host.visibilityObserver());
        return objectShown(core, scene, id, enabled);
    };
    return traits;
}

// Builds the items and enters them in m_items, but leaves it to the caller to put the returned
// item into the tree.
QTreeWidgetItem* ObjectTreePanel::createObjectItem(nebx::Scene& scene, int rootId) {
    return buildObjectItems(scene.objectTree(), rootId, m_items, sceneTraits(scene));
}

// Fills the tree with the whole scene for index -1, or adds the one object `index` with all below
// it. `count` has no part in what is built; it decides whether the status line reports the work.
void ObjectTreePanel::fillFrom(const nebx::SceneObjectTree& objects, int index, int count,
                               const ObjectItemTraits& traits) {
    TamiroQTreeWidget* tree = m_tree;
    const bool large = count > 100000;
    if (large) {
        m_host.showStatusMessage(trw("Processing object list..."), 10000);
        // The fill keeps the event loop from running, so the message is painted by handling events
        // here. User input is left out, so that no click reaches a tree that is half filled.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (index == -1) {
        TsUtils::Table<int32_t> roots{100};
        childrenOf(objects, -1, roots);
        QList<QTreeWidgetItem*> items;
        items.reserve(roots.count());
        // A long fill shows that the window is busy.
        QElapsedTimer timer;
        timer.start();
        // Lives until the end of this branch, so the popup, once made, also stays up while the
        // items are put into the tree.
        std::unique_ptr<WorkInProgressPopup> busy;
        for (int32_t id : roots) {
            if (QTreeWidgetItem* item = buildObjectItems(objects, id, m_items, traits)) items.append(item);
            // The time is looked at after each root and its whole subtree, so the popup appears at
            // the first such point past 100 ms, and once at most.
            if (!busy && timer.elapsed() > 100) {
                busy = std::make_unique<WorkInProgressPopup>(trw("Updating UI..."), &m_host.frame());
                busy->showCentered();
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (busyShown) busyShown();
            }
        }
        // One insertion for all roots, so the view handles a single change and not one for each
        // object.
        tree->addTopLevelItems(items);
    } else {
        // An index out of range leaves the parent at -1. No item is entered under -1, so the
        // object would go to the top level.
        const int parent = objects.inRange(index) ? objects.objects[index].parent : -1;
        if (QTreeWidgetItem* item = buildObjectItems(objects, index, m_items, traits)) {
            // The new item is already in m_items by now, so an object named as its own parent
            // would find itself here; the comparison sends it to the top level instead. The same
            // happens when the parent has no item.
            if (QTreeWidgetItem* above = m_items.value(parent, nullptr); above && parent != index)
                above->addChild(item);
            else
                tree->addTopLevelItem(item);
        }
    }
    if (large) m_host.showStatusMessage(QString(), 10000);
}

void ObjectTreePanel::fill(int index, int count) {
    nebx::Scene* s = scene();
    if (!s) return;
    fillFrom(s->objectTree(), index, count, sceneTraits(*s));
}

// ---- Selection

void ObjectTreePanel::showSelection(const QList<int>& removed, const QList<int>& added) {
    // The flag is up while the panel itself tells the application of a change. An answer that
    // arrives here in that time describes what the tree already shows, so it is dropped.
    if (m_syncingSelection) return;
    TamiroQTreeWidget* tree = m_tree;
    // Holds back the tree's own signals, such as those for the branches opened below. The
    // selection model still sends its signals.
    const QSignalBlocker block(tree);
    QItemSelectionModel* model = tree->selectionModel();
    // Climbs from the item to the top and then turns the rows round: the row 3 child of row 1 is
    // collected as {3,1} and becomes {1,3}, the form the sorting needs.
    auto keyOf = [tree](QTreeWidgetItem* item) {
        TreeRowKey key;
        key.item = item;
        for (QModelIndex at = indexOf(tree, item); at.isValid(); at = at.parent())
            key.path.push_back(at.row());
        std::reverse(key.path.begin(), key.path.end());
        return key;
    };
    // The whole new selection at once, as ranges: deselecting many scattered rows one by one
    // leaves the selection model with fragments that every later change merges against.
    const QSet<int> removedIds(removed.begin(), removed.end());
    std::vector<TreeRowKey> keys, addedKeys;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (it.value()->isSelected() && !removedIds.contains(it.key())) keys.push_back(keyOf(it.value()));
    for (int id : added) {
        QTreeWidgetItem* item = m_items.value(id, nullptr);
        // Ids without an item are skipped, and an id in both lists counts as removed.
        if (!item || removedIds.contains(id)) continue;
        addedKeys.push_back(keyOf(item));
        // An added item that was selected before is already in `keys` from the loop above. It
        // stays in addedKeys, so its parents are still opened and it can still be scrolled to.
        if (!item->isSelected()) keys.push_back(addedKeys.back());
    }
    // Nothing to take out and nothing known to add: the selection stays as it is, but the host
    // still hears whether there is one.
    if (removed.isEmpty() && addedKeys.empty()) {
        m_host.selectionAvailable(model->hasSelection());
        return;
    }
    sortTreeRowKeys(keys);
    // The same id twice in `added` gives two equal keys, which lie side by side after sorting.
    // Left in, the second would not be the row after the first and would split a run in
    // treeRowRanges.
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const TreeRowKey& a, const TreeRowKey& b) { return a.item == b.item; }),
               keys.end());
    // A range is given by its first and last index, which must have the same parent; treeRowRanges
    // joins rows under that condition alone.
    QItemSelection selection;
    for (const auto& [from, to] : treeRowRanges(keys))
        selection.select(indexOf(tree, keys[size_t(from)].item), indexOf(tree, keys[size_t(to)].item));
    // The parents of the added items open (the items themselves stay as they are).
    QSet<QTreeWidgetItem*> opened;
    // The climb stops at the first parent already seen, because everything above it was handled
    // then. A thousand added children of one item cost one full climb and not a thousand.
    for (const TreeRowKey& key : addedKeys)
        for (QTreeWidgetItem* above = key.item->parent(); above && !opened.contains(above);
             above = above->parent()) {
            opened.insert(above);
            if (!above->isExpanded()) above->setExpanded(true);
        }
    // The model sends selectionChanged during this call. With the flag up, onSelectionChanged does
    // not hand the change back to the application it came from.
    m_syncingSelection = true;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
    if (!addedKeys.empty()) {
        // Sorted so that the topmost added row is scrolled to, whatever order the ids came in.
        sortTreeRowKeys(addedKeys);
        tree->scrollToItem(addedKeys.front().item);
        // NoUpdate moves the current row without touching the selection just made. The change of
        // the current row reaches onCurrentChanged, which opens the details of that object.
        model->setCurrentIndex(indexOf(tree, addedKeys.front().item), QItemSelectionModel::NoUpdate);
    }
    m_host.selectionAvailable(model->hasSelection());
}

// Passes the user's selection on to the application as two lists of ids. For changes made by the
// panel itself it just reports whether anything is selected.
void ObjectTreePanel::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (!m_syncingSelection) {
        TsUtils::Table<int32_t> on{100}, off{100};
        // The tree has one column, so each selected row yields one index and its id appears once.
        for (const QModelIndex& index : selected.indexes()) on.add(index.data(Qt::UserRole).toInt());
        for (const QModelIndex& index : deselected.indexes()) off.add(index.data(Qt::UserRole).toInt());
        // Raised before the call, because the application may answer by calling showSelection or
        // showVisibility while it is still handling this change.
        m_syncingSelection = true;
        if (m_app) m_app->onObjectsSelectionChanged(on, off);
        if (selectionHandedOver) selectionHandedOver(on.count(), off.count());
        m_syncingSelection = false;
    }
    // Outside the condition on purpose: the host needs the current answer after the panel's own
    // changes too.
    m_host.selectionAvailable(m_tree->selectionModel()->hasSelection());
}

namespace {
// A details editor's page: its title, or its tool tip where the tab shows only an icon.
QString tabKey(QTabWidget* tabs, int index) {
    // The tip serves as the key when a tab has no text, so pages that show an icon alone can still
    // be told apart.
    const QString text = tabs->tabText(index);
    return text.isEmpty() ? tabs->tabToolTip(index) : text;
}
}  // namespace

// The scatter editor's way to the application: its links, the scene history and the picking
// of its object lists.
class WindowScatterEditorHost : public ScatterEditorHost {
public:
    explicit WindowScatterEditorHost(AppWindowHost& app) : m_app(app) {}
    PropertyUILinksManager& linksManager() override { return m_app.propertyLinks(); }
    void pushUndoAction(nebx::Action* action) override { m_app.pushUndoAction(action); }
    void setPickTarget(TamiroObjectListWidget* target) override { m_app.setPickTarget(target); }

private:
    AppWindowHost& m_app;
};

void ObjectTreePanel::onCurrentChanged(const QModelIndex& current, const QModelIndex&) {
    // A click while picking also moves the current row. The editor below must stay then, since it
    // may hold the very list that is being filled.
    if (m_pickTarget) return;
    // Going from one light (or scatter object) to another keeps the page the user was on.
    QString tabText;
    if (m_detailsEditor) {
        // The page is noted before closeDetailsEditor, which clears the pointer this reads from.
        if (auto* tabbed = qobject_cast<TamiroTabbedInterface*>(m_detailsEditor.data());
            tabbed && tabbed->tabWidget()) {
            QTabWidget* tabs = tabbed->tabWidget();
            if (tabs->currentIndex() >= 0) tabText = tabKey(tabs, tabs->currentIndex());
        }
        closeDetailsEditor();
    }
    QTreeWidgetItem* item = itemOf(m_tree, current);
    nebx::Scene* s = scene();
    if (!item || !s || !m_app) {
        m_details->hide();
        return;
    }
    const int id = itemId(item);
    QWidget* editor = nullptr;
    QTabWidget* tabs = nullptr;
    // A light is looked for first and a scatter object after that; an object that is neither
    // leaves `editor` null and the details box hidden.
    if (nebx::LightEx* light = s->getLight(id)) {
        // Made when the first light is shown and kept for later ones. The editor is given it by
        // reference, so it belongs to the panel and not to this call.
        if (!m_lightHost) m_lightHost = std::make_unique<WindowLightEditorHost>(*m_app);
        const QByteArray name(s->objectTree().objectName(id).c_str());
        auto* lightEditor = new TamiroLightWidget(m_details, *m_lightHost, light, name, kLightUITabbed,
                                                  m_host.recentList(kRecentPhotometricFiles),
                                                  m_host.recentList(kRecentLightTexture), false, true);
        editor = lightEditor;
        tabs = lightEditor->tabWidget();
    } else if (nebx::MorvekScatterEx* scatter = s->edits().getScatter(id)) {
        if (!m_scatterHost) m_scatterHost = std::make_unique<WindowScatterEditorHost>(*m_app);
        auto* scatterEditor = new TamiroMorvekScatterWidget(m_details, *m_scatterHost, scatter, id, *s);
        editor = scatterEditor;
        tabs = scatterEditor->tabWidget();
    }
    if (!editor) {
        // Other objects have no editor of their own.
        m_details->hide();
        return;
    }
    m_detailsEditor = editor;
    // Always at the top of the details box; the editor it replaces may still be in the layout,
    // hidden, until the event loop deletes it.
    m_detailsLayout->insertWidget(0, editor);
    // The page is found again by its key, not by its number, as a scatter editor's tabs need not
    // match a light's. If no visible tab has that key, the editor stays on the page it opened
    // with.
    if (!tabText.isEmpty() && tabs)
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i) && tabKey(tabs, i) == tabText) {
                tabs->setCurrentIndex(i);
                break;
            }
    m_details->show();
}

// ---- Visibility

void ObjectTreePanel::onItemChanged(QTreeWidgetItem* item, int column) {
    // Runs for clicks on an eye box, but also for any other change to an item that the tree
    // reports, unless the tree's signals are blocked.
    if (!item) return;
    const Qt::CheckState state = item->checkState(column);
    // A parent's mixed state only reflects its children.
    if (state == Qt::PartiallyChecked) return;
    const bool visible = state != Qt::Unchecked;
    TsUtils::Table<int32_t> ids{100};
    // A click on one selected row counts for the whole selection. The tree is blocked meanwhile,
    // or each box set here would bring another call of this method. With three rows selected and
    // one clicked, the application gets one call with three ids.
    if (item->isSelected()) {
        const QSignalBlocker block(m_tree);
        for (QTreeWidgetItem* selected : m_tree->selectedItems()) {
            if (selected->checkState(column) != state) selected->setCheckState(column, state);
            ids.add(itemId(selected));
        }
    } else {
        // An unselected parent passes its new state down to its children's boxes, and each child
        // that changes arrives here with a signal of its own.
        ids.add(itemId(item));
    }
    if (!m_app) return;
    // Raised so that showVisibility ignores what the application reports back during the call; the
    // boxes have been set already.
    m_syncingSelection = true;
    m_app->onObjectsToggleVisibility(&ids, visible);
    m_syncingSelection = false;
}

void ObjectTreePanel::showVisibility(int id, bool visible) {
    if (m_syncingSelection) return;
    QTreeWidgetItem* item = m_items.value(id, nullptr);
    if (!item) return;
    const Qt::CheckState state = visible ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) == state) return;
    // Without the block, itemChanged would return this state to the application as if the user had
    // clicked the box.
    const QSignalBlocker block(m_tree);
    item->setCheckState(0, state);
}

// Rows further down are indented more, so the width that fits changes as branches open and close.
void ObjectTreePanel::onExpanded(const QModelIndex&) { m_tree->resizeColumnToContents(0); }

// ---- Picking

void ObjectTreePanel::setPickTarget(ObjectPickTarget* target) {
    if (m_pickTarget == target) return;
    ObjectPickTarget* previous = m_pickTarget;
    // The new target is stored before the old one is told. If pickingEnded leads back here with
    // the same target, the comparison at the top ends the call at once.
    m_pickTarget = target;
    if (previous) previous->pickingEnded();
    if (target) {
        // Clicks now pick objects, so they must not change the selection as well.
        m_tree->setSelectionMode(QAbstractItemView::NoSelection);
        // itemEntered is sent for mouse moves without a pressed button just while tracking is on,
        // and the cursor change in onItemEntered depends on it.
        m_tree->setMouseTracking(true);
        m_tree->setCursor(Qt::CrossCursor);
    } else {
        m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_tree->setMouseTracking(false);
        m_tree->setCursor(Qt::ArrowCursor);
    }
}

namespace {
// A scene object list as the tree's pick target.
class ObjectListPickTarget : public ObjectPickTarget {
public:
    explicit ObjectListPickTarget(TamiroObjectListWidget* list) : m_list(list) {}
    void addObject(int id, bool remove) override {
        if (m_list) m_list->addObject(id, remove);
    }
    bool selectObject(int id) override { return m_list && m_list->selectObject(id); }
    void pickingEnded() override {
        if (m_list) m_list->setPicking(false);
    }
    TamiroObjectListWidget* list() const { return m_list; }

private:
    // A QPointer, because the list can be destroyed with its editor while it is still the target.
    // Picks then go nowhere and selectObject answers false.
    QPointer<TamiroObjectListWidget> m_list;
};
}  // namespace

void ObjectTreePanel::setListPickTarget(TamiroObjectListWidget* list) {
    // Null both when nothing is being picked for and when the target is of another kind.
    auto* current = dynamic_cast<ObjectListPickTarget*>(m_pickTarget);
    if (current && current->list() == list) return;
    // Picking of another kind is not a list's to end.
    if (!list && !current) return;
    std::unique_ptr<ObjectPickTarget> made = list ? std::make_unique<ObjectListPickTarget>(list) : nullptr;
    // The switch comes before the old target is replaced: setPickTarget still calls pickingEnded
    // on the old object, which m_listPickTarget has to keep alive until then.
    setPickTarget(made.get());
    m_listPickTarget = std::move(made);
}

void ObjectTreePanel::endPicking() {
    // Worked out first, because setPickTarget clears m_pickTarget. The application is told when
    // the pick was for a list, since list targets are set through it.
    const bool forList = m_pickTarget && m_pickTarget == m_listPickTarget.get();
    setPickTarget(nullptr);
    if (forList && m_app) m_app->setPickTarget(nullptr);
}

void ObjectTreePanel::onItemClicked(QTreeWidgetItem* item, int) {
    if (!m_pickTarget || !item) return;
    // Holding Ctrl turns the pick into a removal.
    m_pickTarget->addObject(itemId(item), QApplication::keyboardModifiers() & Qt::ControlModifier);
}

void ObjectTreePanel::onItemEntered(QTreeWidgetItem* item, int) {
    if (!m_pickTarget || !item) return;
    // The cursor says beforehand whether the target would take the object beneath it: a cross for
    // yes, the forbidden sign for no.
    m_tree->setCursor(m_pickTarget->selectObject(itemId(item)) ? Qt::CrossCursor : Qt::ForbiddenCursor);
}

// ---- Context menu and deletion

void ObjectTreePanel::onCustomMenu(const QPoint& pos) {
    TamiroQTreeWidget* tree = m_tree;
    QMenu menu(tree);
    // Null over empty space. The two entries for THIS object are then left out, while those for
    // the selection stay in the menu and are greyed when nothing is selected.
    QTreeWidgetItem* under = tree->itemAt(pos);
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    auto entry = [&](const char* text, std::function<void()> run, bool enabled) {
        QAction* action = menu.addAction(trw(text));
        action->setToolTip(trw("This action cannot be undone!"));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    // A QMenu does not show its actions' tool tips unless told to, and the warning about undo is
    // one.
    menu.setToolTipsVisible(true);
    if (under) {
        entry(
            "Delete THIS object only", [this, under] { deleteItems({under}, false, true); }, true);
        entry(
            "Delete THIS object and its CHILDREN", [this, under] { deleteItems({under}, true, true); }, true);
    }
    entry(
        "Delete SELECTED objects", [this, selected] { deleteItems(selected, false, true); },
        !selected.isEmpty());
    entry(
        "Delete SELECTED objects and their CHILDREN", [this, selected] { deleteItems(selected, true, true); },
        !selected.isEmpty());
    if (execObjectMenu) execObjectMenu(menu, tree->viewport()->mapToGlobal(pos));
}

void ObjectTreePanel::deleteSelected(bool withChildren) {
    deleteItems(m_tree->selectedItems(), withChildren, true);
}

// Deletes by id without a question and without the children, which move up to the parent. Ids that
// have no item are skipped.
void ObjectTreePanel::deleteObjects(const QList<int>& ids) {
    QList<QTreeWidgetItem*> items;
    for (int id : ids)
        if (QTreeWidgetItem* item = m_items.value(id, nullptr)) items.append(item);
    deleteItems(items, false, false);
}

// Works in stages: the question, the list of ids, the check for clones, then one object after
// another, and the tree items last. Nothing is changed before the checks are through. With `ask`
// false, the question, the clone check and the sparing of temporary objects are all left out.
void ObjectTreePanel::deleteItems(const QList<QTreeWidgetItem*>& items, bool withChildren, bool ask) {
    nebx::Scene* s = scene();
    if (items.isEmpty()) return;
    if (ask) {
        const int answer = showAppMessageBox(&m_host.frame(), trw("Confirm delete"),
                                             trw("This action is irreversible (no undo). Continue?"),
                                             kButtonYes | kButtonNo, AppMessageKind::Question);
        // Closing the box in any way other than Yes leaves everything as it is.
        if (answer != kButtonYes) return;
    }
    // The items become ids first: deleting one item deletes its child items, which a later
    // entry of the list may still name.
    QList<int> ids;
    for (QTreeWidgetItem* item : items) ids.append(itemId(item));
    if (withChildren) {
        // An entry below another listed one goes with that one.
        const QSet<int> listed(ids.begin(), ids.end());
        QList<int> tops;
        for (int id : ids) {
            bool covered = false;
            // Starts at the item's parent, so an item does not cover itself. With A, its child B
            // and an unrelated C listed, B is dropped and A and C remain.
            for (QTreeWidgetItem* up = m_items.value(id, nullptr); up && (up = up->parent());)
                if (listed.contains(itemId(up))) {
                    covered = true;
                    break;
                }
            if (!covered) tops.append(id);
        }
        ids = tops;
    }
    // All ids are checked before the first deletion, so one object with clones refuses the whole
    // request and the scene is not left half changed.
    if (ask && s) {
        const nebx::SceneObjectTree& tree = s->objectTree();
        for (int id : ids) {
            bool clones = false;
            std::vector<int> pending{id};
            std::unordered_set<int> seen;
            while (!pending.empty() && !clones) {
                const int at = pending.back();
                pending.pop_back();
                // Ids already seen are skipped, so the walk ends even in a graph that loops.
                if (!tree.inRange(at) || !seen.insert(at).second) continue;
                clones = hasClones(*s, at);
                // When the children stay, the object itself is the only one that matters.
                if (!withChildren) break;
                TsUtils::Table<int32_t> children{100};
                tree.childIndices(at, children);
                for (int32_t c : children) pending.push_back(c);
            }
            if (clones) {
                showAppMessageBox(
                    &m_host.frame(), trw("Cannot complete delete operation"),
                    trw("Some of the selected objects have clones and cannot be deleted !\nPlease, "
                        "delete their clones first !"),
                    kButtonOk, AppMessageKind::Information);
                return;
            }
        }
    }
    // Picking stops before the first object goes, as the target may be a list in the details
    // editor that `forget` closes.
    endPicking();
    TamiroQTreeWidget* tree = m_tree;
    // The items go at the end, when their parents are settled.
    QList<QTreeWidgetItem*> gone;
    // Cuts the window's ties to one object. It has to run while the object still exists, because
    // it looks up the property of the object to stop observing it.
    auto forget = [this](int id) {
        m_host.objectRemoved(id);
        // The details editor of a deleted light or scatter object goes with it.
        auto* light = qobject_cast<TamiroLightWidget*>(m_detailsEditor.data());
        auto* scatter = qobject_cast<TamiroMorvekScatterWidget*>(m_detailsEditor.data());
        if ((light && light->lightUid() == id) || (scatter && scatter->scatterUid() == id)) {
            // The editor lives on until the event loop deletes it, by which time the light is
            // gone, so its pointer is cleared now.
            if (light) light->light = nullptr;
            closeDetailsEditor();
            m_details->hide();
        }
        nebx::TamiroCore* core = m_host.tamiroCore();
        // The counterpart of the addObserver in sceneTraits.
        if (nebx::Property* enabled = core ? core->findObjectEnabledProperty(id) : nullptr)
            if (enabled->owner()) enabled->owner()->removeObserver(&m_host.visibilityObserver());
    };
    for (int id : ids) {
        QTreeWidgetItem* item = m_items.value(id, nullptr);
        if (!item) continue;  // gone with an item deleted before
        // Temporary objects are passed over when the user asks for the deletion; both the object
        // and its item stay.
        if (ask && s && s->isObjectTemporary(id)) continue;
        forget(id);
        if (m_app) m_app->onObjectsDelete(id, withChildren, ask);
        // The children take their parent's place in the list. If the item is at row 2 and has two
        // children, they go in at rows 2 and 3 and the item moves to 4, where it waits to be
        // removed.
        if (!withChildren && item->childCount() > 0) {
            const QList<QTreeWidgetItem*> children = item->takeChildren();
            if (QTreeWidgetItem* parent = item->parent())
                parent->insertChildren(parent->indexOfChild(item), children);
            else
                tree->insertTopLevelItems(tree->indexOfTopLevelItem(item), children);
        }
        if (withChildren) {
            // The call above covers the whole subtree, so for the items below just the ties and
            // the map entries are removed here. The items themselves are deleted with the top one.
            std::vector<QTreeWidgetItem*> stack;
            for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
            while (!stack.empty()) {
                QTreeWidgetItem* below = stack.back();
                stack.pop_back();
                for (int i = 0; i < below->childCount(); ++i) stack.push_back(below->child(i));
                const int belowId = itemId(below);
                forget(belowId);
                m_items.remove(belowId);
            }
        }
        // Removed at once, so the same id later in the list finds no item and is skipped.
        m_items.remove(id);
        gone.append(item);
    }
    // Grouped by parent, with null for the top level. No item in `gone` lies below another: if
    // child B is handled before its parent A, A then hands B up to its own parent. So qDeleteAll
    // does not delete an item twice.
    QHash<QTreeWidgetItem*, QList<QTreeWidgetItem*>> byParent;
    for (QTreeWidgetItem* item : gone) byParent[item->parent()].append(item);
    for (auto it = byParent.cbegin(); it != byParent.cend(); ++it) takeItems(it.key(), it.value());
    // An item's destructor takes it out of its parent if it is still there, so this works for the
    // groups takeItems left in place as well as for those it took out.
    qDeleteAll(gone);
    m_host.selectionAvailable(tree->selectionModel()->hasSelection());
}

// Takes the items out of the tree but does not delete them; they stay valid until deleteItems
// does. `parent` is null for the top level.
void ObjectTreePanel::takeItems(QTreeWidgetItem* parent, const QList<QTreeWidgetItem*>& gone) {
    // Each item deleted alone is a search of its parent's children and a row removal that the
    // view and the selection model each go through: thousands of a long list take seconds.
    // Above a few, the parent's children go at once and the rest come back in one insertion;
    // fewer are deleted where they are.
    if (gone.size() < 64) return;
    TamiroQTreeWidget* tree = m_tree;
    QItemSelectionModel* model = tree->selectionModel();
    // The invisible root holds the top-level items, so both cases can be handled through one
    // QTreeWidgetItem.
    QTreeWidgetItem* holder = parent ? parent : tree->invisibleRootItem();
    const QSet<QTreeWidgetItem*> goneSet(gone.begin(), gone.end());
    // The deleted items leave the selection as they did one by one; the kept ones keep their
    // selection, their open branches and the current row, which the removal would lose.
    QItemSelection deselected;
    for (QTreeWidgetItem* item : gone)
        if (item->isSelected()) deselected.select(indexOf(tree, item), indexOf(tree, item));
    // Done before this method raises m_syncingSelection, so the application can hear through
    // onSelectionChanged that these objects are no longer selected.
    if (!deselected.isEmpty()) model->select(deselected, QItemSelectionModel::Deselect);
    // Kept as item pointers, because model indexes do not survive the removal and the kept items
    // do.
    QTreeWidgetItem* current = tree->currentItem();
    QList<QTreeWidgetItem*> expanded, selected;
    std::vector<QTreeWidgetItem*> stack;
    // The walk starts from the kept children alone; the state of branches about to go is not
    // needed.
    for (int i = 0; i < holder->childCount(); ++i)
        if (!goneSet.contains(holder->child(i))) stack.push_back(holder->child(i));
    while (!stack.empty()) {
        QTreeWidgetItem* at = stack.back();
        stack.pop_back();
        if (at->isSelected()) selected.append(at);
        if (at->isExpanded()) expanded.append(at);
        for (int i = 0; i < at->childCount(); ++i) stack.push_back(at->child(i));
    }
    bool currentKept = false;
    // Climbs from the current row to the child of `parent` it lies under, and asks whether that
    // one stays. A current row elsewhere in the tree reaches no such child, so it is not set again
    // below.
    for (QTreeWidgetItem* up = current; up && !currentKept; up = up->parent())
        currentKept = up->parent() == parent && !goneSet.contains(up);
    {
        const QSignalBlocker block(tree);
        // The removal and the restoring would look like a deselection and a new selection by the
        // user; the flag keeps them from the application.
        m_syncingSelection = true;
        // One removal of all rows, then one insertion. remove_if keeps the order of what remains,
        // so the kept rows stand as before without the gaps.
        QList<QTreeWidgetItem*> kept = holder->takeChildren();
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&goneSet](QTreeWidgetItem* item) { return goneSet.contains(item); }),
                   kept.end());
        holder->addChildren(kept);
        // Which branches are open is known to the view, not to the items, and is lost when their
        // rows go.
        for (QTreeWidgetItem* item : expanded) item->setExpanded(true);
        QItemSelection selection;
        for (QTreeWidgetItem* item : selected) selection.select(indexOf(tree, item), indexOf(tree, item));
        // Select adds to what is there. ClearAndSelect would drop rows selected in other parts of
        // the tree, which were not collected above.
        model->select(selection, QItemSelectionModel::Select);
        if (currentKept) model->setCurrentIndex(indexOf(tree, current), QItemSelectionModel::NoUpdate);
        m_syncingSelection = false;
    }
}

// ---- Closing a scene

void ObjectTreePanel::clear() {
    // The objects' owners forget the window before they go.
    if (nebx::TamiroCore* core = m_host.tamiroCore())
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
            if (nebx::Property* enabled = core->findObjectEnabledProperty(it.key());
                enabled && enabled->owner())
                enabled->owner()->removeObserver(&m_host.visibilityObserver());
    {
        // Both are blocked, since the model would otherwise report the vanished rows as deselected
        // by the user and move the current row while m_items still points at deleted items.
        const QSignalBlocker a(m_tree), b(m_tree->selectionModel());
        m_tree->clear();
    }
    // The tree has just deleted the items, so the pointers in the map must not be used again.
    m_items.clear();
    // closeDetailsEditor uses the pointer unchecked, so it is called with an editor in place.
    if (m_detailsEditor) closeDetailsEditor();
    m_details->hide();
    // Ends a pick still under way and gives the tree its normal selection mode and cursor back for
    // the next scene.
    setPickTarget(nullptr);
}

// Needs an editor to be there; the callers check for one first.
void ObjectTreePanel::closeDetailsEditor() {
    m_detailsEditor->hide();
    // Deleted from the event loop, so a call that began inside the editor can still return into
    // it. It is hidden at once because that may take a moment, and the pointer is cleared so that
    // nothing uses it meanwhile.
    m_detailsEditor->deleteLater();
    m_detailsEditor = nullptr;
}

}  // namespace kestrix
