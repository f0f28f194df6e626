// The scene-states panel of the States tab: the scene states as a list with an icon strip per
// state, applied by selection, updated and deleted from a pop-up beside the hovered item,
// renamed in place and created through a small dialog; a "Details" box with the current
// sub-state of each category; and the five sub-state editors the category panels embed.
//
// The panel keeps no scene-state data: every edit is an undo action, executed at once and
// recorded; its execution ends in the manager's refresh, which rebuilds the panel.
#pragma once

#include <QAbstractItemDelegate>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "src/scene_states/scene_state.h"
#include "src/scene_states/sub_state_category.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/widgets/tool_dialog.h"

class QAction;
class QHideEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

namespace nebx {
class Action;
class SceneStateHost;
class SceneStateManager;
}  // namespace nebx

namespace kestrix {

class TamiroComboBox;
class TamiroDeleteToolButton;
class TamiroGroupBox;

// The sub-state category as the panels name it: 0 lights, 1 objects, 2 materials, 3 post,
// 4 environment.
using SubStateType = nebx::SubStateCategory;

// Five orders of the categories live side by side; each list says where it is used.
namespace scene_state_order {
using C = nebx::SubStateCategory;
// A stored SceneState (and NameSceneStatePair) names them lights, environment, materials,
// objects, post.
inline constexpr C kStored[nebx::kSubStateCategoryCount] = {C::Lights, C::Environment, C::Materials,
                                                            C::Objects, C::Post};
// The icon strip, the tooltip and the Details box: environment, lights, objects, materials, post.
inline constexpr C kShown[nebx::kSubStateCategoryCount] = {C::Environment, C::Lights, C::Objects,
                                                           C::Materials, C::Post};
// Applying a state: environment, lights, objects, materials, post (the manager's order).
inline constexpr C kApplied[nebx::kSubStateCategoryCount] = {C::Environment, C::Lights, C::Objects,
                                                             C::Materials, C::Post};
// The panel creates the editors as post, lights, environment, objects, materials.
inline constexpr C kEditorsCreated[nebx::kSubStateCategoryCount] = {C::Post, C::Lights, C::Environment,
                                                                    C::Objects, C::Materials};
}  // namespace scene_state_order

// Item data of the scene-state list: the state's SceneState.
inline constexpr int kSceneStateItemRole = 256;

// What the panel reaches of the application.
class SceneStatesPanelHost {
public:
    // Features whose use the usage statistics record.
    enum class Feature { SubStateCreated, SubStateChanged, SceneStateCreated };

    virtual ~SceneStatesPanelHost() = default;
    // Null: no scene states (the panel stays empty and edits nothing).
    virtual nebx::SceneStateManager* sceneStates() = 0;
    // The application behind the states, which the composite actions call back.
    virtual nebx::SceneStateHost* sceneStateHost() = 0;
    // Takes an executed action onto the scene history (destroyed while undo is suspended).
    virtual void pushUndoAction(nebx::Action* action) = 0;
    // A new state of that name at that index, from the current sub-states: executed, recorded.
    virtual void createSceneState(const QString& name, int index) = 0;
    // Noted only while usage statistics are on.
    virtual void noteFeatureUsed(Feature feature) = 0;
};

// The strip of a state's five category icons, each h - 4 square at (2 + i * h, 2) in the order
// environment, lights, objects, materials, post; the none icon where the state says "NONE".
QPixmap makeSceneStateIcon(const QSize& size, const nebx::SceneState& state);
// "Environment:\t…\nLights:\t\t…\nObjects:\t\t…\nMaterials:\t…\nPost:\t\t…".
QString makeSceneStateToolTip(const nebx::SceneState& state);

// Registers "SceneState", which the list items carry, and "TamiroSubStateWidget*", the editor
// argument of the panel's sub-state slot; the panel's constructor calls it.
void registerSceneStatePanelMetaTypes();

class TamiroSceneStatesWidget : public QWidget {
    Q_OBJECT

public:
    TamiroSceneStatesWidget(SceneStatesPanelHost* host, QWidget* parent);
    ~TamiroSceneStatesWidget() override;

    void refresh();
    void clear();
    // The list from the manager's states, the current one selected.
    void fillSceneStateList(QListWidget* list);
    // A reserved or taken name: the warning is shown and the name refused.
    bool isForbiddenStateName(const QString& name);
    // The same for renaming a sub-state of the category: false when the name may be used.
    bool isForbiddenSubStateName(const QString& name, SubStateType type);

    // Warnings and questions; tests replace it.
    std::function<int(QWidget* parent, const QString& title, const QString& text, int buttons, int type)>
        askUser;

    TamiroComboBox* combo(SubStateType type) const { return m_combos[size_t(type)]; }
    TamiroSubStateWidget* editor(SubStateType type) const { return m_editors[size_t(type)]; }
    TamiroSceneStatesListWidget* stateList() const { return m_list; }
    QToolButton* createButton() const { return m_createButton; }
    TamiroToolDialog* popup() const { return m_popup; }
    QAction* updateAction() const { return m_updateAction; }
    TamiroDeleteToolButton* deleteButton() const { return m_deleteButton; }
    TamiroToolDialog* createDialog() const { return m_createDialog; }
    TamiroGroupBox* createGroupBox() const { return m_createGroup; }
    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* createConfirmButton() const { return m_createConfirm; }
    QPushButton* createCancelButton() const { return m_createCancel; }
    int currentRow() const { return m_currentRow; }
    QListWidgetItem* hoveredItem() const { return m_hoveredItem; }

public Q_SLOTS:
    void onCreateSceneStateButtonClicked();

private Q_SLOTS:
    void onSubStateChange(QString subStateName, SubStateType type, TamiroComboBox* stateComboBox,
                          TamiroSubStateWidget* subStateWidget);
    void onSubStateSave(SubStateType type);
    void onSubStateUpdate(QString subStateName, SubStateType type);
    void onSubStateDelete(QString subStateName, SubStateType type);
    void onSubStateRename(QString text, SubStateType type);
    void onCreateSceneState(QString newStateName);
    void onUpdateSceneState();
    void onUpdateSceneState(QListWidgetItem* item);
    void onDeleteSceneState();
    void onDeleteSceneState(QListWidgetItem* item);
    void onSceneStateNameStartEdit(QListWidgetItem* item);
    void onSceneStateNameFinishEdit(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    void onLoadSceneState(QListWidgetItem* selectedItem);
    void onSceneStateSelectionChanged();
    void onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onItemEntered(QListWidgetItem* item);
    void onListLeave();
    void onTamiroToolDialogLeave();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    nebx::SceneStateManager* manager() const;
    // Forgets the hovered item and hides its row buttons.
    void forgetHoveredItem();
    // Executes the action, hands it to the host's history and, when given, notes the feature.
    void run(nebx::Action* action);
    void buildPopup();
    void buildCreateDialog();
    // The item's icon again from its data, its signals blocked by the caller.
    void refreshIcon(QListWidgetItem* item) const;
    // The item at the row of the manager's current state, null when none.
    QListWidgetItem* itemOfCurrentState() const;
    bool isTheSelectedItem(const QListWidgetItem* item) const;
    bool cursorOverList() const;

    SceneStatesPanelHost* m_host;
    TamiroSceneStatesListWidget* m_list = nullptr;
    QToolButton* m_createButton = nullptr;
    std::array<TamiroComboBox*, nebx::kSubStateCategoryCount> m_combos{};  // by category value
    std::array<QLabel*, nebx::kSubStateCategoryCount> m_labels{};
    // Guarded: the panel that took an editor over may be destroyed before this widget.
    std::array<QPointer<TamiroSubStateWidget>, nebx::kSubStateCategoryCount> m_editors{};
    QPointer<TamiroToolDialog> m_popup;
    TamiroToolDialog* m_createDialog = nullptr;
    TamiroGroupBox* m_createGroup = nullptr;
    QLineEdit* m_nameField = nullptr;
    QPushButton* m_createConfirm = nullptr;
    QPushButton* m_createCancel = nullptr;
    QAction* m_updateAction = nullptr;
    TamiroDeleteToolButton* m_deleteButton = nullptr;
    QString m_nameBeforeEditing;
    int m_currentRow = -1;
    QListWidgetItem* m_hoveredItem = nullptr;
};

}  // namespace kestrix
