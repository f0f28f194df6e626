// The Objects tab's scene outliner: the creation buttons and the object tree, one item per
// scene object with its eye box, kept in step with the application's selection and the
// objects' visibility both ways (without echo), and the "Details" box with the current
// object's editor. It picks objects for object lists, runs the context menu and deletes.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QMap>
#include <QPointer>
#include <functional>
#include <memory>

class QGridLayout;
class QItemSelection;
class QMenu;
class QModelIndex;
class QPoint;
class QToolButton;
class QTreeWidgetItem;
class QVBoxLayout;

namespace nebx {
class PropertyObserver;
class Scene;
class SceneObjectTree;
class TamiroCore;
}  // namespace nebx

namespace kestrix {

class ObjectPickTarget;
class RecentFileList;
class AppWindowHost;
class TamiroObjectListWidget;
class TamiroQTreeWidget;
class WindowLightEditorHost;
class WindowScatterEditorHost;
struct ObjectItemTraits;

// What the outliner needs of the window around it.
class ObjectTreeHost {
public:
    virtual ~ObjectTreeHost() = default;
    virtual nebx::TamiroCore* tamiroCore() const = 0;
    // The window: the parent of the outliner's questions and of its busy pop-up; it also
    // follows the lights' "enabled" (their eye boxes).
    virtual QWidget& frame() = 0;
    virtual nebx::PropertyObserver& visibilityObserver() = 0;
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    // Whether any object is selected, after each change of the tree's selection.
    virtual void selectionAvailable(bool any) = 0;
    // An object leaves the tree: its light panel goes with it.
    virtual void objectRemoved(int id) = 0;
    virtual RecentFileList* recentList(int index) const = 0;
};

class ObjectTreePanel : public QGroupBox {
    Q_OBJECT

public:
    ObjectTreePanel(ObjectTreeHost& host, AppWindowHost* app, QWidget* parent = nullptr);
    ~ObjectTreePanel() override;

    TamiroQTreeWidget* tree() const { return m_tree; }
    QToolButton* createScatterButton() const { return m_createScatter; }
    QToolButton* createLightButton() const { return m_createLight; }
    // The "Details" box, made with the panel; the window places it below the outliner.
    QGroupBox* details() const { return m_details; }
    const QMap<int, QTreeWidgetItem*>& items() const { return m_items; }
    QWidget* detailsEditor() const { return m_detailsEditor; }
    bool syncingSelection() const { return m_syncingSelection; }

    QTreeWidgetItem* createObjectItem(nebx::Scene& scene, int id);
    // index -1: the whole scene.
    void fill(int index, int count);
    // The same from an object tree, the objects shown as traits says.
    void fillFrom(const nebx::SceneObjectTree& objects, int index, int count, const ObjectItemTraits& traits);
    // Told how many ids each selection change of the tree handed over (the benchmark counts).
    std::function<void(int selected, int deselected)> selectionHandedOver;
    // Told when a long fill showed the busy pop-up.
    std::function<void()> busyShown;
    // The tree's menu before it is shown (tests answer it instead).
    std::function<void(QMenu& menu, const QPoint& globalPos)> execObjectMenu;

    // The application's selection change into the tree (ignored while the tree hands its own over).
    void showSelection(const QList<int>& removed, const QList<int>& added);
    void showVisibility(int id, bool visible);
    void deleteSelected(bool withChildren);
    void deleteObjects(const QList<int>& ids);
    void deleteItems(const QList<QTreeWidgetItem*>& items, bool withChildren, bool ask);
    // A scene closes: the items, the details editor and the picking go.
    void clear();

    // The object list that picks objects from the tree (null: none). While one is set the tree
    // hands clicks and hovers to it instead of selecting; a deletion ends the picking.
    void setPickTarget(ObjectPickTarget* target);
    ObjectPickTarget* pickTarget() const { return m_pickTarget; }
    // A scene object list as the pick target (null ends picking): its addObject and selectObject
    // answer the tree's clicks and hovers, and it is told when picking ends.
    void setListPickTarget(TamiroObjectListWidget* list);

    // The tree's own signals reach these; the window's slots of the same work forward here.
    void onExpanded(const QModelIndex& index);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onItemEntered(QTreeWidgetItem* item, int column);
    void onCustomMenu(const QPoint& pos);

private:
    nebx::Scene* scene() const;
    // Ends the tree's picking; picking for a scene object list ends in the application too.
    void endPicking();
    ObjectItemTraits sceneTraits(nebx::Scene& scene);
    // The shown light or scatter editor goes, deleted once the event loop runs again.
    void closeDetailsEditor();
    // Takes many of one parent's items out of the tree at once, keeping the rest as they were.
    void takeItems(QTreeWidgetItem* parent, const QList<QTreeWidgetItem*>& gone);

    ObjectTreeHost& m_host;
    AppWindowHost* m_app;
    QToolButton* m_createScatter = nullptr;
    QToolButton* m_createLight = nullptr;
    TamiroQTreeWidget* m_tree = nullptr;
    QGroupBox* m_details = nullptr;
    QVBoxLayout* m_detailsLayout = nullptr;
    QMap<int, QTreeWidgetItem*> m_items;
    ObjectPickTarget* m_pickTarget = nullptr;
    std::unique_ptr<ObjectPickTarget> m_listPickTarget;
    // Set while the tree hands a change to the application, so that its echo is not shown.
    bool m_syncingSelection = false;
    QPointer<QWidget> m_detailsEditor;
    // The details editors' way to the application, made with the first one.
    std::unique_ptr<WindowLightEditorHost> m_lightHost;
    std::unique_ptr<WindowScatterEditorHost> m_scatterHost;
};

}  // namespace kestrix
