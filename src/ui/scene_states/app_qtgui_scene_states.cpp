// The scene-states panel: structure, refresh, the list with its icon strips and tooltips,
// applying, updating and deleting states, the sub-state commands of the five categories, and
// creating and renaming states with the name rules.
#include "src/ui/scene_states/app_qtgui_scene_states.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "src/editing/scene_state_actions.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/sub_state_widget.h"
#include "src/ui/widgets/tool_dialog.h"

namespace kestrix {

namespace {

using nebx::SubStateCategory;
using Feature = SceneStatesPanelHost::Feature;

// Sizes the arrays that are indexed by category value. A new category also needs an entry in each
// table of icon files, labels and editor names below, and a case in each switch over the type.
constexpr int kCategories = nebx::kSubStateCategoryCount;

// The name that stands for "no sub-state" in the combo boxes and in stored states. It is converted
// once and returned by reference, so comparisons in loops make no new string.
const QString& noneName() {
    static const QString none = QString::fromLatin1(nebx::kNoneSubStateName);
    return none;
}

bool isBuiltIn(const QString& name) { return isBuiltInSceneStateName(name); }

// The strip's icons by category value, and the none icon; loaded once and kept.
struct StripIcons {
    QPixmap category[kCategories];
    QPixmap none;
};
// Built on the first call, which must come after the application object exists, since QPixmap
// needs it. The pictures are requested at 64 by 64 and scaled down when a strip is drawn, so one
// set serves every strip height.
const StripIcons& stripIcons() {
    static const StripIcons icons = [] {
        StripIcons i;
        // Filled by category value rather than as an ordered list, so the table stays right if the
        // enum is reordered.
        const char* files[kCategories] = {};
        files[int(SubStateCategory::Environment)] = ":/res/icons/scene_state_environment_default.svg";
        files[int(SubStateCategory::Lights)] = ":/res/icons/scene_state_lights_default.svg";
        files[int(SubStateCategory::Objects)] = ":/res/icons/scene_state_objects_default.svg";
        files[int(SubStateCategory::Materials)] = ":/res/icons/scene_state_materials_default.svg";
        files[int(SubStateCategory::Post)] = ":/res/icons/scene_state_post_default.svg";
        for (int c = 0; c < kCategories; ++c)
            i.category[c] = QIcon(QString::fromLatin1(files[c])).pixmap(64, 64);
        i.none = QIcon(QStringLiteral(":/res/icons/scene_state_none_default.svg")).pixmap(64, 64);
        return i;
    }();
    return icons;
}

// A state's names are stored by position, not by category value, so each access has to go through
// positionOfCategory. The widget's own arrays (labels, combo boxes, editors) are indexed by the
// category value itself; mixing the two would pair a name with the wrong category.
const QString& nameIn(const nebx::SceneState& state, SubStateCategory category) {
    return state.names[size_t(nebx::positionOfCategory(category))];
}

}  // namespace

// Draws one square per category, left to right in the kShown order, showing the none icon where
// the state has no sub-state and the category's icon otherwise. Each square takes a cell as wide
// as the strip is high, with a margin of 2. For the list's 100 by 20 icons the side is 16 and the
// squares start at x = 2, 22, 42, 62 and 82, so the last one ends at 98.
QPixmap makeSceneStateIcon(const QSize& size, const nebx::SceneState& state) {
    const int w = size.width(), h = size.height();
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    const int side = h - 4;
    // A height of 4 or less leaves no room inside the margins; the strip is returned transparent
    // before a painter is opened on it.
    if (side <= 0) return pixmap;
    const StripIcons& icons = stripIcons();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < kCategories; ++i) {
        const SubStateCategory category = scene_state_order::kShown[i];
        const QPixmap& source =
            nameIn(state, category) == noneName() ? icons.none : icons.category[int(category)];
        painter.drawPixmap(2 + i * h, 2,
                           source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return pixmap;
}

// One line per category. The shorter labels are followed by two tabs and the longer ones by one,
// so that the names line up in a column.
QString makeSceneStateToolTip(const nebx::SceneState& state) {
    using C = SubStateCategory;
    return QStringLiteral("Environment:\t") + nameIn(state, C::Environment) +
           QStringLiteral("\nLights:\t\t") + nameIn(state, C::Lights) + QStringLiteral("\nObjects:\t\t") +
           nameIn(state, C::Objects) + QStringLiteral("\nMaterials:\t") + nameIn(state, C::Materials) +
           QStringLiteral("\nPost:\t\t") + nameIn(state, C::Post);
}

// ---- Structure

void registerSceneStatePanelMetaTypes() {
    // The static makes the registration run once, however many panels are built.
    static const bool done = [] {
        nebx::registerSceneStateMetaType();
        // The editor argument of onSubStateChange: Qt registers the pointer by its class's full
        // name; the signature names it without the namespace.
        qRegisterMetaType<TamiroSubStateWidget*>("TamiroSubStateWidget*");
        return true;
    }();
    (void)done;
}

// Builds the hidden popup and dialog first, then the two groups and the editors, and connects
// signals only when all of them exist, because the lambdas capture the combo box and editor
// pointers. The closing clear() brings the finished panel to its empty state; the scene's names
// arrive with refresh().
TamiroSceneStatesWidget::TamiroSceneStatesWidget(SceneStatesPanelHost* host, QWidget* parent)
    : QWidget(parent), askUser(&TamiroMessageBox::showModal), m_host(host) {
    registerSceneStatePanelMetaTypes();
    buildPopup();
    buildCreateDialog();

    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);

    auto* details = new QGroupBox(tr("Details"), this);
    auto* detailsGrid = new TamiroGroupBoxLayout(details);
    detailsGrid->setContentsMargins(10, 35, 10, 10);
    int row = addSpacerRow(detailsGrid);
    // QT_TR_NOOP only marks the texts for translation; tr() looks them up when the labels are
    // made. The table is indexed by category value, while the loop below decides the order of the
    // rows.
    const char* labels[kCategories] = {};
    labels[int(SubStateCategory::Environment)] = QT_TR_NOOP("Environment state");
    labels[int(SubStateCategory::Lights)] = QT_TR_NOOP("Lights state");
    labels[int(SubStateCategory::Objects)] = QT_TR_NOOP("Objects state");
    labels[int(SubStateCategory::Materials)] = QT_TR_NOOP("Materials state");
    labels[int(SubStateCategory::Post)] = QT_TR_NOOP("Post state");
    for (SubStateCategory category : scene_state_order::kShown) {
        const int c = int(category);
        m_labels[size_t(c)] = new QLabel(tr(labels[c]), details);
        m_combos[size_t(c)] = new TamiroComboBox(details);
        nameByText(m_combos[size_t(c)], m_labels[size_t(c)]);
        detailsGrid->addWidget(m_labels[size_t(c)], row, 0);
        detailsGrid->addWidget(m_combos[size_t(c)], row, 1);
        ++row;
    }
    grid->addWidget(details, 1, 0, 1, 2);

    auto* lister = new QGroupBox(tr("Scene state lister"), this);
    auto* listerLayout = new QVBoxLayout(lister);
    listerLayout->setContentsMargins(10, 35, 10, 10);
    auto* buttonRow = new QWidget(lister);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_createButton = new QToolButton(buttonRow);
    m_createButton->setIcon(QIcon(QStringLiteral(":/res/icons/create_scene_state_icon.svg")));
    nameIconButton(m_createButton, tr("Create new scene state"));
    buttons->addWidget(m_createButton);
    buttons->addStretch();
    listerLayout->addWidget(buttonRow);
    m_list = new TamiroSceneStatesListWidget(lister);
    m_list->setMouseTracking(true);
    m_list->setAttribute(Qt::WA_Hover);
    // Double click is the only gesture by which the view itself opens a name for editing.
    // onSceneStateNameStartEdit listens to the same double click to remember the old name.
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_list->setIconSize(QSize(100, 20));
    listerLayout->addWidget(m_list);
    grid->addWidget(lister, 2, 0, 1, 2);

    // The editors, without a parent: the category panels that show them take them over.
    const char* editorNames[kCategories] = {};
    editorNames[int(SubStateCategory::Lights)] = QT_TR_NOOP("lights");
    editorNames[int(SubStateCategory::Objects)] = QT_TR_NOOP("objects");
    editorNames[int(SubStateCategory::Materials)] = QT_TR_NOOP("materials");
    editorNames[int(SubStateCategory::Post)] = QT_TR_NOOP("post");
    editorNames[int(SubStateCategory::Environment)] = QT_TR_NOOP("environment");
    for (SubStateCategory category : scene_state_order::kEditorsCreated)
        m_editors[size_t(category)] = new TamiroSubStateWidget(tr(editorNames[int(category)]));

    connect(m_createButton, &QToolButton::clicked, this,
            &TamiroSceneStatesWidget::onCreateSceneStateButtonClicked);
    // Each connection captures its category, so one set of handlers serves all the editors. A
    // choice in the details combo box and one in the category's editor both end in
    // onSubStateChange. Code that fills these widgets must block their signals, or filling them
    // would run as a user's choice.
    for (int c = 0; c < kCategories; ++c) {
        const SubStateType type = SubStateType(c);
        TamiroSubStateWidget* editor = m_editors[size_t(c)];
        TamiroComboBox* combo = m_combos[size_t(c)];
        connect(editor, &TamiroSubStateWidget::subStateCreated, this, [this, type] { onSubStateSave(type); });
        connect(editor, &TamiroSubStateWidget::subStateUpdated, this,
                [this, type](const QString& name) { onSubStateUpdate(name, type); });
        connect(editor, &TamiroSubStateWidget::subStateDeleted, this,
                [this, type](const QString& name) { onSubStateDelete(name, type); });
        connect(editor, &TamiroSubStateWidget::subStateRenamed, this,
                [this, type](const QString& text) { onSubStateRename(text, type); });
        connect(editor, &TamiroSubStateWidget::subStateChanged, this,
                [this, type, combo, editor](const QString& name) {
                    onSubStateChange(name, type, combo, editor);
                });
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, type, combo, editor](const QString& text) {
                    onSubStateChange(text, type, combo, editor);
                });
    }
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            &TamiroSceneStatesWidget::onSceneStateSelectionChanged);
    connect(m_list, &QListWidget::currentItemChanged, this, &TamiroSceneStatesWidget::onCurrentItemChanged);
    connect(m_list, &QListWidget::itemEntered, this, &TamiroSceneStatesWidget::onItemEntered);
    connect(m_list, &TamiroSceneStatesListWidget::leave, this, &TamiroSceneStatesWidget::onListLeave);
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            &TamiroSceneStatesWidget::onSceneStateNameStartEdit);
    // This is bound to the delegate the list has now; a delegate set later would not report
    // finished edits here.
    connect(m_list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &TamiroSceneStatesWidget::onSceneStateNameFinishEdit);
    clear();
}

// The QPointers turn null when a panel has already destroyed an editor it took over, and an editor
// with a parent is left to that parent. Only the remaining ones are deleted here, so none is
// deleted twice.
TamiroSceneStatesWidget::~TamiroSceneStatesWidget() {
    // Editors that no panel took over are still ours.
    for (const QPointer<TamiroSubStateWidget>& editor : m_editors)
        if (editor && !editor->parent()) delete editor.data();
}

// The popup holds the Update and Delete buttons that onItemEntered places beside the hovered row.
// It is a child of the panel and is destroyed with it.
void TamiroSceneStatesWidget::buildPopup() {
    m_popup = new TamiroToolDialog(false, true, this);
    m_popup->setMouseTracking(true);
    m_popup->setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(m_popup);
    row->setSpacing(0);
    row->setContentsMargins(1, 1, 1, 1);
    m_updateAction = new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), tr("Update"), m_popup);
    auto* update = new QToolButton(m_popup);
    update->setDefaultAction(m_updateAction);
    update->setIconSize(QSize(14, 14));
    row->addWidget(update);
    m_deleteButton = new TamiroDeleteToolButton(m_popup);
    m_deleteButton->setStyleSheet(QStringLiteral("padding: 3"));
    m_deleteButton->setIconSize(QSize(14, 14));
    row->addWidget(m_deleteButton);
    m_popup->hide();
    // m_hoveredItem is read when the button is used, not when the connection is made, so the one
    // popup serves every row. After forgetHoveredItem it is null, which both handlers accept.
    connect(m_updateAction, &QAction::triggered, this, [this] { onUpdateSceneState(m_hoveredItem); });
    connect(m_deleteButton, &TamiroDeleteToolButton::deleteTriggered, this,
            [this] { onDeleteSceneState(m_hoveredItem); });
    connect(m_popup, &TamiroToolDialog::tamiroToolDialogLeave, this,
            &TamiroSceneStatesWidget::onTamiroToolDialogLeave);
}

// The dialog is built once and reused. onCreateSceneStateButtonClicked fills and shows it without
// waiting; the state is created later, from the accepted signal, with the text the field holds at
// that moment. Cancel only closes it.
void TamiroSceneStatesWidget::buildCreateDialog() {
    m_createDialog = new TamiroToolDialog(true, true, this);
    m_createDialog->setMouseTracking(true);
    auto* layout = new QVBoxLayout(m_createDialog);
    m_createGroup = new TamiroGroupBox(tr("Create scene state"), m_createDialog);
    m_createGroup->setObjectName(QStringLiteral("toolBox"));
    auto* grid = new TamiroGroupBoxLayout(m_createGroup);
    grid->setContentsMargins(10, 35, 10, 10);
    m_nameField = new QLineEdit(m_createGroup);
    m_createCancel = new QPushButton(tr("Cancel"), m_createGroup);
    m_createCancel->setObjectName(QStringLiteral("secondaryButton"));
    m_createConfirm = new QPushButton(tr("Create"), m_createGroup);
    m_createConfirm->setObjectName(QStringLiteral("primaryButton"));
    // Enter in the name field is not a click on either button.
    for (QPushButton* button : {m_createCancel, m_createConfirm}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    grid->addWidget(m_nameField, 1, 0, 1, 2);
    grid->addWidget(m_createCancel, 2, 0);
    grid->addWidget(m_createConfirm, 2, 1);
    layout->addWidget(m_createGroup);
    m_createDialog->hide();
    connect(m_createConfirm, &QPushButton::clicked, m_createDialog, &QDialog::accept);
    connect(m_createCancel, &QPushButton::clicked, m_createDialog, &QDialog::reject);
    connect(m_createDialog, &QDialog::accepted, this, [this] { onCreateSceneState(m_nameField->text()); });
}

// Null without a host or when the host has no manager. A non-null result therefore proves that
// m_host is set, which is why methods that return early on a null manager use m_host afterwards
// without testing it again.
nebx::SceneStateManager* TamiroSceneStatesWidget::manager() const {
    return m_host ? m_host->sceneStates() : nullptr;
}

// Carries out a change and records it for undo. The action is done here first, so the host
// receives one that has already taken effect. With a host the pointer is handed on and must not be
// used again by the caller; without one the action is deleted and the change can't be undone.
void TamiroSceneStatesWidget::run(nebx::Action* action) {
    action->redo();
    if (m_host)
        m_host->pushUndoAction(action);
    else
        delete action;
}

// ---- Refresh

void TamiroSceneStatesWidget::clear() {
    {
        // Emptying a combo box changes its current text, which would reach onSubStateChange and
        // put a change on the undo stack that nobody asked for. The list is blocked for the same
        // reason: losing its selection is not the user choosing a state.
        const QSignalBlocker blockList(m_list);
        for (TamiroComboBox* combo : m_combos) {
            const QSignalBlocker block(combo);
            combo->clear();
        }
        m_list->clear();
    }
    for (SubStateCategory category :
         {SubStateCategory::Lights, SubStateCategory::Environment, SubStateCategory::Objects,
          SubStateCategory::Materials, SubStateCategory::Post})
        if (TamiroSubStateWidget* editor = m_editors[size_t(category)]) editor->clearSubStates();
    forgetHoveredItem();
}

// The row buttons act on the hovered item: once it is forgotten they would float over the
// window (a scene opened while the cursor rests on the list) and do nothing when clicked.
void TamiroSceneStatesWidget::forgetHoveredItem() {
    m_hoveredItem = nullptr;
    if (m_popup) m_popup->hide();
}

// The popup is a window of its own, so hiding the panel would not take it along.
void TamiroSceneStatesWidget::hideEvent(QHideEvent* event) {
    forgetHoveredItem();
    QWidget::hideEvent(event);
}

// Brings all parts of the panel in line with the manager. It runs with the widgets' signals
// blocked, as it shows changes already made and must not cause new ones. Without a manager the
// combo boxes offer just the none entry, the list is emptied and the current row becomes -1.
void TamiroSceneStatesWidget::refresh() {
    nebx::SceneStateManager* states = manager();
    // The list keeps its items (fillSceneStateList refills them): the rest starts afresh.
    for (TamiroComboBox* combo : m_combos) {
        const QSignalBlocker block(combo);
        combo->clear();
    }
    for (TamiroSubStateWidget* editor : m_editors)
        if (editor) editor->clearSubStates();
    // This has to come before fillSceneStateList, which may delete the hovered item when there are
    // fewer states than rows.
    forgetHoveredItem();
    for (SubStateCategory category : scene_state_order::kShown) {
        const size_t c = size_t(category);
        const QStringList names = states ? states->names(category) : QStringList();
        const QString current = states ? states->currentName(category) : QString();
        {
            TamiroComboBox* combo = m_combos[c];
            const QSignalBlocker block(combo);
            combo->addItem(noneName());
            combo->addItems(names);
            // The none flag wins over the current name: a category switched off shows the none
            // entry even if the manager still names a sub-state for it.
            const bool none = states && (states->store.flags(category) & nebx::kSubStateNone);
            combo->setCurrentText(none ? noneName() : current);
        }
        TamiroSubStateWidget* editor = m_editors[c];
        if (!editor) continue;
        // Blocks subStateChanged and the editor's other signals for the rest of this pass, so that
        // choosing an entry below does not come back as a command.
        const QSignalBlocker block(editor);
        // The controls become editable only if there is at least one name; with an empty list the
        // loop never runs and they stay as clearSubStates left them.
        for (const QString& name : names) {
            editor->chooser()->addItem(name);
            editor->setSubStateEditable(true);
        }
        if (states && current != noneName()) {
            {
                const QSignalBlocker blockChooser(editor->chooser());
                // The match is exact and case-sensitive, so "Night" does not select "night". A
                // name that is not in the chooser gives -1, which leaves nothing chosen.
                editor->chooser()->setCurrentIndex(
                    editor->chooser()->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
            }
            // Built-in sub-states can be chosen but not edited, so this overrides what the loop
            // allowed.
            editor->setSubStateEditable(!isBuiltIn(current));
        }
    }
    fillSceneStateList(m_list);
    // Taken from the manager and not from the list's selection. onLoadSceneState compares against
    // this row, so a stale value would make it ignore a real choice or apply the current state
    // again.
    m_currentRow = states ? states->indexOfState(states->currentStateName) : -1;
}

// Fills the given list with one item per state, where the row equals the state's index in the
// manager. Loading, updating and deleting all rely on that equality. Signals are blocked
// throughout, so selecting the state in force here does not apply it again.
void TamiroSceneStatesWidget::fillSceneStateList(QListWidget* list) {
    nebx::SceneStateManager* states = manager();
    const QSignalBlocker block(list);
    if (!states) {
        list->clear();
        return;
    }
    // The items are refilled where they stand, not made anew: the first click of a double click
    // selects a state, which refreshes the panel, and the second must meet the item the first
    // pressed for its name to open for editing.
    const int count = int(states->states.size());
    while (list->count() > count) delete list->takeItem(list->count() - 1);
    // As a list made anew: nothing current, only the state in force selected (below).
    list->setCurrentItem(nullptr);
    list->clearSelection();
    for (int i = 0; i < count; ++i) {
        const nebx::NameSceneStatePair& pair = states->states[size_t(i)];
        nebx::SceneState state;
        state.names = pair.subStates;
        QListWidgetItem* item = list->item(i);
        // Past the last existing row item() returns null; a new item is inserted and from then on
        // belongs to the list.
        if (!item) {
            item = new QListWidgetItem;
            list->insertItem(i, item);
        }
        item->setText(pair.name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setIcon(QIcon(makeSceneStateIcon(list->iconSize(), state)));
        item->setToolTip(makeSceneStateToolTip(state));
        // The item carries the whole state, not just its name. refreshIcon draws from it, and the
        // update and delete commands take the old sub-state names from it.
        item->setData(kSceneStateItemRole, QVariant::fromValue(state));
    }
    const QList<QListWidgetItem*> current =
        list->findItems(states->currentStateName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Selects only on a unique match; if no item or more than one has the name, nothing is
    // selected. The item is selected without being made current, so the commands without an item
    // still fall back to itemOfCurrentState until the user picks a row.
    if (current.size() == 1) {
        current.first()->setSelected(true);
        refreshIcon(current.first());
    }
}

// Redraws the strip from the state stored in the item. A null item is allowed, which lets callers
// pass on the null current or previous item that Qt may report.
void TamiroSceneStatesWidget::refreshIcon(QListWidgetItem* item) const {
    if (item)
        item->setIcon(QIcon(
            makeSceneStateIcon(m_list->iconSize(), nebx::toSceneState(item->data(kSceneStateItemRole)))));
}

// ---- Applying, hovering, updating and deleting states

void TamiroSceneStatesWidget::onSceneStateSelectionChanged() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.size() == 1) onLoadSceneState(selected.first());
}

// Applies the state of the selected row as an undoable change from m_currentRow to that row.
// Selecting the row already in force does nothing, which keeps empty steps off the undo stack.
void TamiroSceneStatesWidget::onLoadSceneState(QListWidgetItem* selectedItem) {
    nebx::SceneStateManager* states = manager();
    if (!states || !selectedItem || !selectedItem->isSelected()) return;
    // Read before the action runs, since the item may not be used after it.
    const int row = m_list->row(selectedItem);
    if (row == m_currentRow) return;
    // Running the change rebuilds the list: the item is not touched afterwards.
    run(new nebx::SceneStateChangeAction(states, m_currentRow, row));
    m_currentRow = row;
}

bool TamiroSceneStatesWidget::isTheSelectedItem(const QListWidgetItem* item) const {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.size() == 1 && selected.first() == item;
}

// Tests the position only, not which window is on top: a cursor on the popup still counts as over
// the list where the popup covers it.
bool TamiroSceneStatesWidget::cursorOverList() const {
    return m_list->rect().contains(m_list->mapFromGlobal(QCursor::pos()));
}

// Moves the row buttons to the row under the cursor and makes that row the target of their
// commands. Over a built-in state the popup stays hidden, so these buttons offer no update or
// delete for it.
void TamiroSceneStatesWidget::onItemEntered(QListWidgetItem* item) {
    if (!item) return;
    if (m_popup) {
        m_popup->hide();
        if (!isBuiltIn(item->text())) {
            // Shown before it is moved, because the popup's width is only settled by its layout
            // when it is shown. It is aligned to the list's right edge: a row starting at x = 300
            // in a list 240 wide, with a popup 50 wide, puts it at 490.
            m_popup->show();
            const QRect r = m_list->visualItemRect(item);
            const QPoint topLeft = m_list->viewport()->mapToGlobal(r.topLeft());
            m_popup->move(topLeft.x() + m_list->width() - m_popup->width(),
                          topLeft.y() + m_list->contentsMargins().top());
        }
    }
    // Setting an icon changes the item's data, which the list would otherwise report as an item
    // change.
    const QSignalBlocker block(m_list);
    if (m_hoveredItem && !isTheSelectedItem(m_hoveredItem)) refreshIcon(m_hoveredItem);
    refreshIcon(item);
    m_hoveredItem = item;
}

// Moving onto the popup also makes the cursor leave the list, since the popup is another window.
// The popup is therefore hidden only when the cursor is outside the list's rectangle as well.
// m_hoveredItem is kept, because the buttons still need their target.
void TamiroSceneStatesWidget::onListLeave() {
    // While the focus is in the popup, it is given back to the list and the popup stays up for
    // now.
    if (m_popup && (m_popup->hasFocus() || m_popup->isAncestorOf(QApplication::focusWidget()))) {
        m_list->setFocus();
        return;
    }
    const QSignalBlocker block(m_list);
    if (m_hoveredItem && !isTheSelectedItem(m_hoveredItem)) refreshIcon(m_hoveredItem);
    if (m_popup && !cursorOverList()) m_popup->hide();
}

// The counterpart of onListLeave: going from the buttons back to the rows keeps the popup, going
// anywhere else hides it.
void TamiroSceneStatesWidget::onTamiroToolDialogLeave() {
    if (m_popup && !cursorOverList()) m_popup->hide();
}

void TamiroSceneStatesWidget::onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous) {
    const QSignalBlocker block(m_list);
    refreshIcon(current);
    refreshIcon(previous);
}

// Finds the row by the manager's current state name, whatever is selected in the list. An index
// outside the list yields null, which the update and delete commands treat as nothing to do.
QListWidgetItem* TamiroSceneStatesWidget::itemOfCurrentState() const {
    nebx::SceneStateManager* states = manager();
    return states ? m_list->item(states->indexOfState(states->currentStateName)) : nullptr;
}

void TamiroSceneStatesWidget::onUpdateSceneState() {
    onUpdateSceneState(m_list->currentItem() ? m_list->currentItem() : itemOfCurrentState());
}

// Overwrites the row's state with the sub-states now shown in the details combo boxes, so the
// panel must be up to date when this runs. A none entry is stored by its name like any other.
void TamiroSceneStatesWidget::onUpdateSceneState(QListWidgetItem* item) {
    nebx::SceneStateManager* states = manager();
    if (!states || !item) return;
    const int row = m_list->row(item);
    // The row is used as an index into the manager's states, so a row without a state behind it is
    // dropped.
    if (row < 0 || row >= int(states->states.size())) return;
    nebx::SceneState updated;
    // Combo boxes are indexed by category value, the names by position; this loop translates
    // between the two.
    for (SubStateCategory category : scene_state_order::kStored)
        updated.names[size_t(nebx::positionOfCategory(category))] = m_combos[size_t(category)]->currentText();
    const nebx::SceneState old = nebx::toSceneState(item->data(kSceneStateItemRole));
    nebx::SceneStateHost* application = m_host->sceneStateHost();
    // The table stays empty without a scene-state host. It is owned here and lives until run() has
    // returned; the action is given only a plain pointer to it.
    auto assignments = std::make_unique<nebx::TableOfModifiedMaterialAssignment>();
    if (application) application->collectModifiedMaterialAssignments(*assignments);
    run(new nebx::SceneStateUpdateAction(application, states, row, old.names, updated.names,
                                         assignments.get()));
}

void TamiroSceneStatesWidget::onDeleteSceneState() {
    onDeleteSceneState(m_list->currentItem() ? m_list->currentItem() : itemOfCurrentState());
}

// The item's names and text are read while the action is being built, before run() can remove the
// row. Afterwards only the popup is touched, and it is hidden even when nothing was deleted,
// because the row it stood beside may be gone.
void TamiroSceneStatesWidget::onDeleteSceneState(QListWidgetItem* item) {
    nebx::SceneStateManager* states = manager();
    const int row = item ? m_list->row(item) : -1;
    if (states && row >= 0 && row < int(states->states.size()))
        run(new nebx::SceneStateDeleteAction(
            states, row, nebx::toSceneState(item->data(kSceneStateItemRole)).names, item->text()));
    if (m_popup) m_popup->hide();
}

// ---- Sub-state commands

void TamiroSceneStatesWidget::onSubStateChange(QString subStateName, SubStateType type, TamiroComboBox*,
                                               TamiroSubStateWidget*) {
    nebx::SceneStateManager* states = manager();
    if (!states) return;
    // The name being left must be read before the action runs, since running it changes the
    // current one. The combo box and editor arguments are not used: both widgets are brought up to
    // date by refresh().
    const QString old = states->currentName(type);
    run(new nebx::SubStateChangeAction(states, type, old, subStateName));
    if (m_host) m_host->noteFeatureUsed(Feature::SubStateChanged);
}

// Creates a sub-state of the given category, with a separate action class for each. Only materials
// need the host's table of modified assignments. A value outside the five categories leaves the
// action null, and then nothing is run or noted as used.
void TamiroSceneStatesWidget::onSubStateSave(SubStateType type) {
    nebx::SceneStateManager* states = manager();
    if (!states) return;
    nebx::Action* action = nullptr;
    switch (type) {
        case SubStateCategory::Lights:
            action = new nebx::LigthSubStateCreateAction(states, QString());
            break;
        case SubStateCategory::Objects:
            action = new nebx::ObjSubStateCreateAction(states, QString());
            break;
        case SubStateCategory::Post:
            action = new nebx::PostSubStateCreateAction(states, QString());
            break;
        case SubStateCategory::Environment:
            action = new nebx::EnvSubStateCreateAction(states, QString());
            break;
        case SubStateCategory::Materials: {
            nebx::SceneStateHost* application = m_host->sceneStateHost();
            auto assignments = std::make_unique<nebx::TableOfModifiedMaterialAssignment>();
            if (application) application->collectModifiedMaterialAssignments(*assignments);
            action = new nebx::MtlSubStateCreateAction(application, states, assignments.get(), QString());
            break;
        }
    }
    if (!action) return;
    run(action);
    if (m_host) m_host->noteFeatureUsed(Feature::SubStateCreated);
}

// The name sent by the editor is not used, and none of the actions is given one; they get the
// manager and, for materials, the table of modified assignments.
void TamiroSceneStatesWidget::onSubStateUpdate(QString, SubStateType type) {
    nebx::SceneStateManager* states = manager();
    if (!states) return;
    nebx::Action* action = nullptr;
    switch (type) {
        case SubStateCategory::Lights:
            action = new nebx::LigthSubStateUpdateAction(states);
            break;
        case SubStateCategory::Objects:
            action = new nebx::ObjSubStateUpdateAction(states);
            break;
        case SubStateCategory::Post:
            action = new nebx::PostSubStateUpdateAction(states);
            break;
        case SubStateCategory::Environment:
            action = new nebx::EnvSubStateUpdateAction(states);
            break;
        case SubStateCategory::Materials: {
            nebx::SceneStateHost* application = m_host->sceneStateHost();
            auto assignments = std::make_unique<nebx::TableOfModifiedMaterialAssignment>();
            if (application) application->collectModifiedMaterialAssignments(*assignments);
            action = new nebx::MtlSubStateUpdateAction(states, assignments.get());
            break;
        }
    }
    if (action) run(action);
}

void TamiroSceneStatesWidget::onSubStateDelete(QString, SubStateType type) {
    nebx::SceneStateManager* states = manager();
    if (!states) return;
    // The current sub-state, whatever name the editor sent.
    const QString current = states->currentName(type);
    nebx::Action* action = nullptr;
    switch (type) {
        case SubStateCategory::Lights:
            action = new nebx::LigthSubStateDeleteAction(states, current);
            break;
        case SubStateCategory::Objects:
            action = new nebx::ObjSubStateDeleteAction(states);
            break;
        case SubStateCategory::Post:
            action = new nebx::PostSubStateDeleteAction(states, current);
            break;
        case SubStateCategory::Environment:
            action = new nebx::EnvSubStateDeleteAction(states, current);
            break;
        case SubStateCategory::Materials:
            action = new nebx::MtlSubStateDeleteAction(states);
            break;
    }
    if (action) run(action);
}

// Returns true after telling the user why the name is refused, so callers only have to stop. The
// first reason that fits is the one shown. Names are compared case-sensitively within the one
// category: with "Day" among the lights, another "Day" there is refused, while "day" or a "Day"
// among the objects passes.
bool TamiroSceneStatesWidget::isForbiddenSubStateName(const QString& name, SubStateType type) {
    // The store keeps one sub-state per name: a taken name would drop the other one's values,
    // a built-in one the scene's own, and an empty name is not written to the scene-changes file.
    QString reason;
    if (name.isEmpty())
        reason = tr("A sub-state needs a name.");
    else if (name == QLatin1String(nebx::kOriginalSceneName) ||
             name == QLatin1String(nebx::kSavedSceneName) || name == QLatin1String(nebx::kNoneSubStateName))
        reason = name + tr(" is a built-in sub-state and can't be used for other sub-states.");
    else if (manager() && manager()->names(type).contains(name))
        reason = tr("\"") + name + tr("\"") + tr(" already exists. Your sub-state must have a unique name.");
    if (reason.isEmpty()) return false;
    askUser(this, tr("Forbidden name"), reason, 0x400, 2);
    return true;
}

void TamiroSceneStatesWidget::onSubStateRename(QString text, SubStateType type) {
    nebx::SceneStateManager* states = manager();
    if (!states) return;
    const QString old = states->currentName(type);
    // This must precede the name check: the sub-state's own name is among the taken ones, so
    // confirming it unchanged would be refused as a duplicate.
    if (text == old) return;
    if (isForbiddenSubStateName(text, type)) {
        // The editor shows the name it still has.
        states->refreshAfterChange();
        return;
    }
    run(new nebx::SubStateRenameAction(states, type, old, text));
}

// ---- Creating and renaming states

void TamiroSceneStatesWidget::onCreateSceneStateButtonClicked() {
    nebx::SceneStateManager* states = manager();
    // The suggestion is already unique, so accepting it as it stands does not run into the
    // duplicate check of isForbiddenStateName.
    m_nameField->setText(states ? states->makeUniqueStateName(tr("Scene state")) : tr("Scene state"));
    m_createGroup->setTitle(tr("Create scene state"));
    m_createGroup->layout()->setContentsMargins(10, 35, 10, 10);
    m_createDialog->move(QCursor::pos());
    m_createDialog->show();
    // The window is activated before the field takes the focus, so typing goes to the field at
    // once and replaces the selected suggestion.
    m_createDialog->activateWindow();
    m_nameField->setFocus();
    m_nameField->selectAll();
}

bool TamiroSceneStatesWidget::isForbiddenStateName(const QString& name) {
    // "NONE" too: the render queue names it for "no choice", so a state of that name would be
    // applied by every such entry.
    // Nor the render setup's own choices: picked by their text, a state of such a name would
    // render the camera's or the current state instead.
    for (const char* reserved :
         {nebx::kOriginalSceneName, nebx::kSavedSceneName, nebx::kCurrentStateName, nebx::kNoneSubStateName,
          "<camera scene state>", "<group scene state>", "<current scene state>"})
        if (name == QLatin1String(reserved)) {
            askUser(this, tr("Forbidden name"),
                    name + tr(" is an unique scene state and can't be used for new states."), 0x400, 2);
            return true;
        }
    nebx::SceneStateManager* states = manager();
    // makeUniqueStateName doubles as the test for a taken name: a free name comes back unchanged,
    // so any difference means that a state already has it. The reserved names above are refused
    // even without a manager.
    if (states && states->makeUniqueStateName(name) != name) {
        askUser(this, tr("Forbidden name"),
                tr("\"") + name + tr("\"") + tr(" already exists. Your scene state must have a unique name."),
                0x400, 2);
        return true;
    }
    return false;
}

// The host creates the state, so this does not go through run(). The row count is passed along as
// the place one past the last row: with four states in rows 0 to 3 it is 4.
void TamiroSceneStatesWidget::onCreateSceneState(QString newStateName) {
    if (!manager() || isForbiddenStateName(newStateName)) return;
    m_host->createSceneState(newStateName, m_list->count());
    m_host->noteFeatureUsed(Feature::SceneStateCreated);
}

void TamiroSceneStatesWidget::onSceneStateNameStartEdit(QListWidgetItem* item) {
    if (m_popup) m_popup->hide();
    // The built-in states keep their names: the scene-changes file and the queue know them by it.
    if (!item || isBuiltIn(item->text())) return;
    // Kept for onSceneStateNameFinishEdit, which needs the old name to detect an unchanged text,
    // to restore the field and to tell the rename action which state is meant.
    m_nameBeforeEditing = item->text();
    m_list->editItem(item);
}

void TamiroSceneStatesWidget::onSceneStateNameFinishEdit(QWidget* editor,
                                                         QAbstractItemDelegate::EndEditHint) {
    // An editor that is not a line edit gives null here and is ignored, as there is no text to
    // read from it.
    auto* field = qobject_cast<QLineEdit*>(editor);
    nebx::SceneStateManager* states = manager();
    if (!field || !states) return;
    const QString text = field->text();
    // An unchanged name must leave before the checks below, because the state's own name would
    // count as taken.
    if (text == m_nameBeforeEditing) return;
    // A built-in state's name is refused as the reserved name it is.
    const bool refused = isBuiltIn(m_nameBeforeEditing) ? isForbiddenStateName(m_nameBeforeEditing)
                                                        : isForbiddenStateName(text);
    if (refused) {
        field->setText(m_nameBeforeEditing);
        states->refreshAfterChange();
        return;
    }
    run(new nebx::SceneStateRenameAction(states, m_nameBeforeEditing, text));
}

}  // namespace kestrix
