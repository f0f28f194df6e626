// The object tree of the Objects tab: one item per scene object with its eye box, kept in step
// with the application's selection and the objects' visibility both ways (without echo), the
// "Details" editor of the current object, picking for object lists, the context menu, deletion
// and the reset of the scene panels when a scene closes.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelection>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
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
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/object_list_widget.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_panel_widgets.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"

// The renderer's headers name members "slots", which Qt's keyword macro would replace.
#pragma push_macro("slots")
#undef slots
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"
#pragma pop_macro("slots")

namespace kestrix {

namespace {

// The tree widget's item-to-index look-ups are protected; their member pointers, named through
// a class that makes them public, are not.
struct TreeIndexAccess : QTreeWidget {
    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;
};
QModelIndex indexOf(const QTreeWidget* tree, QTreeWidgetItem* item) {
    static const auto f = static_cast<QModelIndex (QTreeWidget::*)(QTreeWidgetItem*, int) const>(
        &TreeIndexAccess::indexFromItem);
    return (tree->*f)(item, 0);
}
QTreeWidgetItem* itemOf(const QTreeWidget* tree, const QModelIndex& index) {
    static const auto f = &TreeIndexAccess::itemFromIndex;
    return (tree->*f)(index);
}

int itemId(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : -1; }

// Whether an object shows: a light by its "enabled" property, geometry by its instance mask.
bool objectShown(nebx::TamiroCore* core, nebx::Scene& scene, int id, nebx::Property* enabled) {
    if (enabled) return enabled->getBool();
    const nebx::SceneObjectTree& tree = scene.objectTree();
    if (!tree.inRange(id) || tree.objects[id].instanceId < 0 || !scene.tlas()) return true;
    const nebx::TLASInstance* instance = scene.tlas()->findInstance(tree.objects[id].instanceId);
    (void)core;
    return !instance || (instance->instanceMask & 0x7F) != 0;
}

bool hasClones(nebx::Scene& scene, int id) {
    nebx::Graph::ConnectionIterator it(scene.graph(), {{nebx::Graph::kMovable, id}, "clones"}, true, false);
    return it.next() != nullptr;
}

// The object's children in the tree's order; the root's from its parentless objects when the
// graph has no root slot.
void childrenOf(const nebx::SceneObjectTree& tree, int id, TsUtils::Table<int32_t>& out) {
    tree.childIndices(id, out);
    if (id == -1 && out.count() == 0)
        for (int32_t i = 0; i < tree.count(); ++i)
            if (tree.objects[i].parent == -1 && !tree.isDeleted(i)) out.add(i);
}

}  // namespace

// ---- Row ranges

void sortTreeRowKeys(std::vector<TreeRowKey>& keys) {
    std::sort(keys.begin(), keys.end(),
              [](const TreeRowKey& a, const TreeRowKey& b) { return a.path < b.path; });
}

std::vector<std::pair<int, int>> treeRowRanges(const std::vector<TreeRowKey>& keys) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < int(keys.size()); ++i) {
        if (!ranges.empty()) {
            const TreeRowKey& previous = keys[size_t(i - 1)];
            const TreeRowKey& key = keys[size_t(i)];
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
    const int start = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString base;
    if (dot < start)
        base = fileName.mid(start);
    else
        base = fileName.mid(start, dot - start);
    return base + QStringLiteral(" Cams");
}

// ---- Building

TamiroQTreeWidget* TamiroQMainWindow::objectTree() const { return m_sidePanels ? m_sidePanels->objectTree : nullptr; }

void TamiroQMainWindow::buildObjectTree(QGridLayout* outliner) {
    auto* tree = new TamiroQTreeWidget();
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setProperty("eyeIcon", true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setVerticalStretch(1);
    tree->setSizePolicy(policy);
    tree->mainWindow = this;
    tree->deleteSelectedObjects = [this](bool withChildren) { deleteSelectedObjects(withChildren); };
    connect(tree, &QTreeWidget::itemExpanded, tree, &TamiroQTreeWidget::onItemExpanded);
    connect(tree, &QTreeWidget::itemCollapsed, tree, &TamiroQTreeWidget::onItemCollapsed);
    outliner->addWidget(tree, 3, 0, 1, 2);
    m_sidePanels->objectTree = tree;

    connect(tree, &QTreeView::expanded, this, &TamiroQMainWindow::onObjectExpanded_internal);
    connect(tree, &QTreeView::collapsed, this, &TamiroQMainWindow::onObjectExpanded_internal);
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TamiroQMainWindow::onObjectSelectionChanged_internal);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TamiroQMainWindow::onObjectCurrentChanged_internal);
    connect(tree, &QTreeWidget::itemChanged, this, &TamiroQMainWindow::onObjectItemChange_internal);
    connect(tree, &QTreeWidget::itemClicked, this, &TamiroQMainWindow::onObjectTreeItemClicked);
    connect(tree, &QTreeWidget::itemEntered, this, &TamiroQMainWindow::onObjectTreeItemEntered);
    connect(tree, &QWidget::customContextMenuRequested, this, &TamiroQMainWindow::onObjectTreeCustomMenu);
    execObjectMenu = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
}

QTreeWidgetItem* buildObjectItems(const nebx::SceneObjectTree& tree, int rootId, QMap<int, QTreeWidgetItem*>& items,
                                  const ObjectItemTraits& traits) {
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
        if (!seen.insert(at.id).second) continue;
        auto* item = new QTreeWidgetItem(0);
        item->setFlags(item->flags() | Qt::ItemIsAutoTristate | Qt::ItemIsUserCheckable);
        item->setCheckState(0, !traits.shown || traits.shown(at.id) ? Qt::Checked : Qt::Unchecked);
        const QString name = QString::fromUtf8(tree.objectName(at.id).c_str());
        item->setText(0, name);
        item->setToolTip(0, name);
        item->setData(0, Qt::UserRole, at.id);
        if (traits.isLight && traits.isLight(at.id)) item->setForeground(0, lightBrush);
        items.insert(at.id, item);
        if (at.parent)
            at.parent->addChild(item);
        else
            root = item;
        children.clear();
        childrenOf(tree, at.id, children);
        for (int32_t i = children.count() - 1; i >= 0; --i) stack.push_back({children[i], item});
    }
    return root;
}

QTreeWidgetItem* TamiroQMainWindow::createObjectItem(nebx::Scene& scene, int rootId) {
    nebx::TamiroCore* core = tamiroCore();
    ObjectItemTraits traits;
    traits.isLight = [&scene](int id) { return scene.getLight(id) != nullptr; };
    traits.shown = [this, core, &scene](int id) {
        nebx::Property* enabled = core ? core->findObjectEnabledProperty(id) : nullptr;
        // The window follows the light's "enabled" from now on.
        if (enabled && enabled->owner()) enabled->owner()->addObserver(this);
        return objectShown(core, scene, id, enabled);
    };
    return buildObjectItems(scene.objectTree(), rootId, m_objectItems, traits);
}

void TamiroQMainWindow::fillObjectTreeFrom(const nebx::SceneObjectTree& objects, int index, int count,
                                           const ObjectItemTraits& traits) {
    TamiroQTreeWidget* tree = objectTree();
    if (!tree) return;
    const bool large = count > 100000;
    if (large) {
        showStatusMessage(trw("Processing object list..."), 10000);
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
        std::unique_ptr<WorkInProgressPopup> busy;
        for (int32_t id : roots) {
            if (QTreeWidgetItem* item = buildObjectItems(objects, id, m_objectItems, traits)) items.append(item);
            if (!busy && timer.elapsed() > 100) {
                busy = std::make_unique<WorkInProgressPopup>(trw("Updating UI..."), this);
                busy->showCentered();
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (busyShown) busyShown();
            }
        }
        tree->addTopLevelItems(items);
    } else {
        const int parent = objects.inRange(index) ? objects.objects[index].parent : -1;
        if (QTreeWidgetItem* item = buildObjectItems(objects, index, m_objectItems, traits)) {
            if (QTreeWidgetItem* above = m_objectItems.value(parent, nullptr); above && parent != index)
                above->addChild(item);
            else
                tree->addTopLevelItem(item);
        }
    }
    if (large) showStatusMessage(QString(), 10000);
}

void TamiroQMainWindow::fillObjectTree(int index, int count) {
    nebx::Scene* s = scene();
    if (!s) return;
    nebx::TamiroCore* core = tamiroCore();
    ObjectItemTraits traits;
    traits.isLight = [s](int id) { return s->getLight(id) != nullptr; };
    traits.shown = [this, core, s](int id) {
        nebx::Property* enabled = core ? core->findObjectEnabledProperty(id) : nullptr;
        if (enabled && enabled->owner()) enabled->owner()->addObserver(this);
        return objectShown(core, *s, id, enabled);
    };
    fillObjectTreeFrom(s->objectTree(), index, count, traits);
}

// ---- Selection

namespace {
QList<int> idList(const TsUtils::Table<nebx::MovableUID>* ids) {
    QList<int> list;
    if (ids)
        for (nebx::MovableUID id : *ids) list.append(id);
    return list;
}
}  // namespace

void TamiroQMainWindow::updateSelectedObjects(const TsUtils::Table<nebx::MovableUID>* removedSelection,
                                              const TsUtils::Table<nebx::MovableUID>* addedSelection,
                                              const TsUtils::Table<nebx::MovableUID>* removedLights,
                                              const TsUtils::Table<nebx::MovableUID>* addedLights) {
    updateSelectedObjects(idList(removedSelection), idList(addedSelection), idList(removedLights),
                          idList(addedLights));
}

void TamiroQMainWindow::updateSelectedObjects(const QList<int>& removed, const QList<int>& added,
                                              const QList<int>& removedLights, const QList<int>& addedLights) {
    for (int id : removedLights)
        if (TamiroLightWidget* panel = lightPanelForObject(id)) {
            panel->setSelected(false);
            if (panel->leader) panel->leader->updateGroupHighlight();
        }
    bool first = true;
    for (int id : addedLights)
        if (TamiroLightWidget* panel = lightPanelForObject(id)) {
            panel->setSelected(true);
            if (panel->leader) panel->leader->updateGroupHighlight();
            if (first && m_lightLister) {
                m_lightLister->widgets().scrollArea->ensureWidgetVisible(panel->leader ? panel->leader : panel, 50, 200);
                first = false;
            }
        }
    if (m_syncingSelection) return;
    TamiroQTreeWidget* tree = objectTree();
    if (!tree) return;
    const QSignalBlocker block(tree);
    QItemSelectionModel* model = tree->selectionModel();
    auto keyOf = [tree](QTreeWidgetItem* item) {
        TreeRowKey key;
        key.item = item;
        for (QModelIndex at = indexOf(tree, item); at.isValid(); at = at.parent()) key.path.push_back(at.row());
        std::reverse(key.path.begin(), key.path.end());
        return key;
    };
    // The whole new selection at once, as ranges: deselecting many scattered rows one by one
    // leaves the selection model with fragments that every later change merges against.
    const QSet<int> removedIds(removed.begin(), removed.end());
    std::vector<TreeRowKey> keys, addedKeys;
    for (auto it = m_objectItems.cbegin(); it != m_objectItems.cend(); ++it)
        if (it.value()->isSelected() && !removedIds.contains(it.key())) keys.push_back(keyOf(it.value()));
    for (int id : added) {
        QTreeWidgetItem* item = m_objectItems.value(id, nullptr);
        if (!item || removedIds.contains(id)) continue;
        addedKeys.push_back(keyOf(item));
        if (!item->isSelected()) keys.push_back(addedKeys.back());
    }
    if (removed.isEmpty() && addedKeys.empty()) {
        onSelectionAvailable(model->hasSelection());
        return;
    }
    sortTreeRowKeys(keys);
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const TreeRowKey& a, const TreeRowKey& b) { return a.item == b.item; }),
               keys.end());
    QItemSelection selection;
    for (const auto& [from, to] : treeRowRanges(keys))
        selection.select(indexOf(tree, keys[size_t(from)].item), indexOf(tree, keys[size_t(to)].item));
    // The parents of the added items open (the items themselves stay as they are).
    QSet<QTreeWidgetItem*> opened;
    for (const TreeRowKey& key : addedKeys)
        for (QTreeWidgetItem* above = key.item->parent(); above && !opened.contains(above); above = above->parent()) {
            opened.insert(above);
            if (!above->isExpanded()) above->setExpanded(true);
        }
    m_syncingSelection = true;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
    if (!addedKeys.empty()) {
        sortTreeRowKeys(addedKeys);
        tree->scrollToItem(addedKeys.front().item);
        model->setCurrentIndex(indexOf(tree, addedKeys.front().item), QItemSelectionModel::NoUpdate);
    }
    onSelectionAvailable(model->hasSelection());
}

void TamiroQMainWindow::onObjectSelectionChanged_internal(const QItemSelection& selected,
                                                          const QItemSelection& deselected) {
    TamiroQTreeWidget* tree = objectTree();
    if (!m_syncingSelection) {
        TsUtils::Table<int32_t> on{100}, off{100};
        for (const QModelIndex& index : selected.indexes()) on.add(index.data(Qt::UserRole).toInt());
        for (const QModelIndex& index : deselected.indexes()) off.add(index.data(Qt::UserRole).toInt());
        m_syncingSelection = true;
        if (m_app) m_app->onObjectsSelectionChanged(on, off);
        if (selectionHandedOver) selectionHandedOver(on.count(), off.count());
        m_syncingSelection = false;
    }
    if (tree) onSelectionAvailable(tree->selectionModel()->hasSelection());
}

void TamiroQMainWindow::onSelectionAvailable(bool selectionAvailable) {
    if (m_lightLister) m_lightLister->setSelectionAvailable(selectionAvailable);
    // The material browser's buttons follow whether an object is selected.
    if (m_materialBrowser && m_materialBrowser->objectSelected != selectionAvailable) {
        m_materialBrowser->objectSelected = selectionAvailable;
        m_materialBrowser->updateButtonStates();
    }
}

void TamiroQMainWindow::onObjectCurrentChanged_internal(const QModelIndex& current, const QModelIndex&) {
    SidePanelWidgets* w = m_sidePanels.get();
    if (!w || !w->details || m_pickTarget) return;
    QString tabText;
    if (m_detailsEditor) {
        if (auto* tabbed = qobject_cast<TamiroLightWidget*>(m_detailsEditor.data()); tabbed && tabbed->tabWidget()) {
            QTabWidget* tabs = tabbed->tabWidget();
            if (tabs->currentIndex() >= 0) tabText = tabs->tabText(tabs->currentIndex());
        }
        m_detailsEditor->hide();
        m_detailsEditor->deleteLater();
        m_detailsEditor = nullptr;
    }
    TamiroQTreeWidget* tree = objectTree();
    QTreeWidgetItem* item = tree ? itemOf(tree, current) : nullptr;
    nebx::Scene* s = scene();
    if (!item || !s || !m_app) {
        w->details->hide();
        return;
    }
    const int id = itemId(item);
    nebx::LightEx* light = s->getLight(id);
    if (light) {
        if (!m_lightHost) m_lightHost = std::make_unique<WindowLightEditorHost>(*m_app);
        const QByteArray name(s->objectTree().objectName(id).c_str());
        auto* editor =
            new TamiroLightWidget(w->details, *m_lightHost, light, name, kLightUITabbed, recentList(kRecentPhotometricFiles),
                                  recentList(kRecentLightTexture), false, true);
        m_detailsEditor = editor;
        w->detailsLayout->insertWidget(0, editor);
        if (!tabText.isEmpty() && editor->tabWidget())
            for (int i = 0; i < editor->tabWidget()->count(); ++i)
                if (editor->tabWidget()->tabText(i) == tabText) {
                    editor->tabWidget()->setCurrentIndex(i);
                    break;
                }
        w->details->show();
    } else {
        // The scatter objects' editor arrives with its own widget; other objects have none.
        w->details->hide();
    }
}

// ---- Visibility

void TamiroQMainWindow::onObjectItemChange_internal(QTreeWidgetItem* item, int column) {
    if (!item) return;
    const Qt::CheckState state = item->checkState(column);
    // A parent's mixed state only reflects its children.
    if (state == Qt::PartiallyChecked) return;
    const bool visible = state != Qt::Unchecked;
    TsUtils::Table<int32_t> ids{100};
    TamiroQTreeWidget* tree = objectTree();
    if (item->isSelected() && tree) {
        const QSignalBlocker block(tree);
        for (QTreeWidgetItem* selected : tree->selectedItems()) {
            if (selected->checkState(column) != state) selected->setCheckState(column, state);
            ids.add(itemId(selected));
        }
    } else {
        ids.add(itemId(item));
    }
    if (!m_app) return;
    m_syncingSelection = true;
    m_app->onObjectsToggleVisibility(&ids, visible);
    m_syncingSelection = false;
}

void TamiroQMainWindow::updateObjectVisibility(int id, bool visible) {
    if (m_syncingSelection) return;
    QTreeWidgetItem* item = m_objectItems.value(id, nullptr);
    TamiroQTreeWidget* tree = objectTree();
    if (!item || !tree) return;
    const Qt::CheckState state = visible ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) == state) return;
    const QSignalBlocker block(tree);
    item->setCheckState(0, state);
}

void TamiroQMainWindow::onObjectExpanded_internal(const QModelIndex&) {
    if (TamiroQTreeWidget* tree = objectTree()) tree->resizeColumnToContents(0);
}

// ---- Picking

void TamiroQMainWindow::setObjectPickTarget(ObjectPickTarget* target) {
    if (m_pickTarget == target) return;
    ObjectPickTarget* previous = m_pickTarget;
    m_pickTarget = target;
    if (previous) previous->pickingEnded();
    TamiroQTreeWidget* tree = objectTree();
    if (!tree) return;
    if (target) {
        tree->setSelectionMode(QAbstractItemView::NoSelection);
        tree->setMouseTracking(true);
        tree->setCursor(Qt::CrossCursor);
    } else {
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setMouseTracking(false);
        tree->setCursor(Qt::ArrowCursor);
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
    QPointer<TamiroObjectListWidget> m_list;
};
}  // namespace

void TamiroQMainWindow::setObjectListPickTarget(TamiroObjectListWidget* list) {
    auto* current = dynamic_cast<ObjectListPickTarget*>(m_pickTarget);
    if (current && current->list() == list) return;
    std::unique_ptr<ObjectPickTarget> made = list ? std::make_unique<ObjectListPickTarget>(list) : nullptr;
    setObjectPickTarget(made.get());
    m_listPickTarget = std::move(made);
}

void TamiroQMainWindow::onObjectTreeItemClicked(QTreeWidgetItem* item, int) {
    if (!m_pickTarget || !item) return;
    m_pickTarget->addObject(itemId(item), QApplication::keyboardModifiers() & Qt::ControlModifier);
}

void TamiroQMainWindow::onObjectTreeItemEntered(QTreeWidgetItem* item, int) {
    TamiroQTreeWidget* tree = objectTree();
    if (!m_pickTarget || !item || !tree) return;
    tree->setCursor(m_pickTarget->selectObject(itemId(item)) ? Qt::CrossCursor : Qt::ForbiddenCursor);
}

// ---- Context menu and deletion

void TamiroQMainWindow::onObjectTreeCustomMenu(const QPoint& pos) {
    TamiroQTreeWidget* tree = objectTree();
    if (!tree) return;
    QMenu menu(tree);
    QTreeWidgetItem* under = tree->itemAt(pos);
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    auto entry = [&](const char* text, std::function<void()> run, bool enabled) {
        QAction* action = menu.addAction(trw(text));
        action->setToolTip(trw("This action cannot be undone!"));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    menu.setToolTipsVisible(true);
    if (under) {
        entry("Delete THIS object only", [this, under] { onObjectDelete_internal({under}, false, true); }, true);
        entry("Delete THIS object and its CHILDREN", [this, under] { onObjectDelete_internal({under}, true, true); },
              true);
    }
    entry("Delete SELECTED objects", [this, selected] { onObjectDelete_internal(selected, false, true); },
          !selected.isEmpty());
    entry("Delete SELECTED objects and their CHILDREN", [this, selected] { onObjectDelete_internal(selected, true, true); },
          !selected.isEmpty());
    if (execObjectMenu) execObjectMenu(menu, tree->viewport()->mapToGlobal(pos));
}

void TamiroQMainWindow::deleteSelectedObjects(bool withChildren) {
    if (TamiroQTreeWidget* tree = objectTree()) onObjectDelete_internal(tree->selectedItems(), withChildren, true);
}

void TamiroQMainWindow::deleteObjects(const QList<int>& ids) {
    QList<QTreeWidgetItem*> items;
    for (int id : ids)
        if (QTreeWidgetItem* item = m_objectItems.value(id, nullptr)) items.append(item);
    onObjectDelete_internal(items, false, false);
}

void TamiroQMainWindow::onObjectDelete_internal(const QList<QTreeWidgetItem*>& items, bool withChildren, bool ask) {
    nebx::Scene* s = scene();
    if (items.isEmpty()) return;
    if (ask) {
        const int answer = showAppMessageBox(this, trw("Confirm delete"),
                                             trw("This action is irreversible (no undo). Continue?"),
                                             kButtonYes | kButtonNo, AppMessageKind::Question);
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
            for (QTreeWidgetItem* up = m_objectItems.value(id, nullptr); up && (up = up->parent());)
                if (listed.contains(itemId(up))) {
                    covered = true;
                    break;
                }
            if (!covered) tops.append(id);
        }
        ids = tops;
    }
    if (ask && s) {
        const nebx::SceneObjectTree& tree = s->objectTree();
        for (int id : ids) {
            bool clones = false;
            std::vector<int> pending{id};
            std::unordered_set<int> seen;
            while (!pending.empty() && !clones) {
                const int at = pending.back();
                pending.pop_back();
                if (!tree.inRange(at) || !seen.insert(at).second) continue;
                clones = hasClones(*s, at);
                if (!withChildren) break;
                TsUtils::Table<int32_t> children{100};
                tree.childIndices(at, children);
                for (int32_t c : children) pending.push_back(c);
            }
            if (clones) {
                showAppMessageBox(this, trw("Cannot complete delete operation"),
                                  trw("Some of the selected objects have clones and cannot be deleted !\nPlease, "
                                      "delete their clones first !"),
                                  kButtonOk, AppMessageKind::Information);
                return;
            }
        }
    }
    setObjectPickTarget(nullptr);
    TamiroQTreeWidget* tree = objectTree();
    auto forget = [this, s](int id) {
        if (m_lightLister) m_lightLister->releaseLightPanel(id);
        // The details editor of a deleted light goes with it.
        if (auto* details = qobject_cast<TamiroLightWidget*>(m_detailsEditor.data()); details && details->lightUid() == id) {
            details->light = nullptr;
            details->hide();
            details->deleteLater();
            m_detailsEditor = nullptr;
            if (m_sidePanels && m_sidePanels->details) m_sidePanels->details->hide();
        }
        if (nebx::Property* enabled = tamiroCore() ? tamiroCore()->findObjectEnabledProperty(id) : nullptr)
            if (enabled->owner()) enabled->owner()->removeObserver(this);
        (void)s;
    };
    for (int id : ids) {
        QTreeWidgetItem* item = m_objectItems.value(id, nullptr);
        if (!item) continue;  // gone with an item deleted before
        if (ask && s && s->graph().isTemporary({nebx::Graph::kMovable, id})) continue;
        forget(id);
        if (m_app) m_app->onObjectsDelete(id, withChildren, ask);
        if (!withChildren && item->childCount() > 0) {
            const QList<QTreeWidgetItem*> children = item->takeChildren();
            if (QTreeWidgetItem* parent = item->parent())
                parent->insertChildren(parent->indexOfChild(item), children);
            else if (tree)
                tree->insertTopLevelItems(tree->indexOfTopLevelItem(item), children);
        }
        if (withChildren) {
            std::vector<QTreeWidgetItem*> stack;
            for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
            while (!stack.empty()) {
                QTreeWidgetItem* below = stack.back();
                stack.pop_back();
                for (int i = 0; i < below->childCount(); ++i) stack.push_back(below->child(i));
                const int belowId = itemId(below);
                forget(belowId);
                m_objectItems.remove(belowId);
            }
        }
        m_objectItems.remove(id);
        delete item;
    }
    if (tree) onSelectionAvailable(tree->selectionModel()->hasSelection());
}

// ---- Closing a scene

void TamiroQMainWindow::clearScenePanels() {
    // The objects' owners forget this window before they go.
    if (nebx::TamiroCore* core = tamiroCore())
        for (auto it = m_objectItems.cbegin(); it != m_objectItems.cend(); ++it)
            if (nebx::Property* enabled = core->findObjectEnabledProperty(it.key()); enabled && enabled->owner())
                enabled->owner()->removeObserver(this);
    if (TamiroQTreeWidget* tree = objectTree()) {
        const QSignalBlocker a(tree), b(tree->selectionModel());
        tree->clear();
    }
    m_objectItems.clear();
    if (m_detailsEditor) {
        m_detailsEditor->hide();
        m_detailsEditor->deleteLater();
        m_detailsEditor = nullptr;
    }
    if (m_sidePanels && m_sidePanels->details) m_sidePanels->details->hide();
    setObjectPickTarget(nullptr);
    if (m_lightLister) m_lightLister->clearLightPanels();
    m_renderSettings->detachSkyRows();
    if (m_recordCamera && m_recordCamera->isChecked()) {
        m_recordCamera->setChecked(false);
        onRecord_internal(false);
    }
}

}  // namespace kestrix
