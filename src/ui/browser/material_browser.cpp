// The material browser panel: its controls, its table of the scene's materials, the kind
// filter with its solo, the search, the two sort orders and the list rebuild.
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_kind.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/object_names.h"
// Qt's keyword macros after the renderer's containers.
#include "src/ui/browser/material_browser.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMenu>
#include <QMetaType>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"
#include "src/ui/browser/material_meta_types.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/resource_icon.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one.
static void initBrowserResources() { Q_INIT_RESOURCE(browser_resources); }

namespace kestrix {

namespace {

// Used both to register the descriptions and to set the widget's own property group, which have to
// agree.
constexpr const char* kOptionsGroup = "MaterialThumbnailOptions";

// The kind labels and the solo hint are translated in the application-wide context.
QString trApp(const char* text) { return QCoreApplication::translate("QObject", text); }

// Together with isWrapperKind() this leaves out kind 16, whose place in the filter menu holds the
// separator between the two ranges.
bool isBrdfKind(int kind) { return kind >= 0 && kind <= 15; }
bool isWrapperKind(int kind) { return kind >= 17 && kind <= 27; }

}  // namespace

// Uses the object's own name, or the plugin's name when it has none. A null material gives an
// empty string.
QString materialDisplayName(const nebx::MaterialEx* material) {
    if (!material) return QString();
    // A scene's raw Latin-1 name is shown by its reading, as the lists show other names.
    const TsUtils::CharString& name =
        material->identity.name.empty() ? material->identity.pluginName : material->identity.name;
    return QString::fromUtf8(nebx::utf8ObjectName(name.c_str()).c_str());
}

// Compares byte by byte, folding just A to Z, and returns the first difference. "Ab" against "aC"
// passes the first letter and yields 98 - 99 = -1. Both arguments must be terminated strings, not
// null.
int compareAsciiNoCase(const char* a, const char* b) {
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
    for (;; ++a, ++b) {
        // The unsigned cast puts bytes of 0x80 and above after ASCII instead of making them
        // negative. A shorter string meets its 0 first and so sorts before a longer one with the
        // same start.
        const int x = fold(static_cast<unsigned char>(*a)), y = fold(static_cast<unsigned char>(*b));
        if (x != y || x == 0) return x - y;
    }
}

// Reads back the pointer that createItem() stored. Null and items that carry no material give
// null, so callers can pass on a current item as it is.
nebx::MaterialEx* materialOfItem(const QListWidgetItem* item) {
    if (!item) return nullptr;
    const QVariant v = item->data(kMaterialRole);
    const int type = qMetaTypeId<nebx::MaterialEx*>();
    if (v.userType() == type || v.canConvert(type)) return v.value<nebx::MaterialEx*>();
    return nullptr;
}

void registerMaterialMetaTypes() {
    // The initialiser of a static local runs once, so the function can be called again at no cost,
    // as the constructor and collectMatteListItems() do.
    static const bool done = [] {
        qRegisterMetaType<nebx::Material*>("nebx::Material*");
        qRegisterMetaType<nebx::PersistentID>("nebx::PersistentID");
        return true;
    }();
    (void)done;
}

void registerMaterialThumbnailOptions(nebx::PropertyDescriptionsManager& descriptions) {
    using nebx::PropertyDescription;
    using nebx::Variant;
    nebx::PropertyDescriptionsManager::NewPropertyContext context;
    context.group = descriptions.getGroupHandle(kOptionsGroup);
    // The scene path is the first description added, so its presence tells that the group was
    // registered before, for example by an earlier panel.
    if (descriptions.findDescription(context.group, "tsscene_path")) return;
    // Applies to the path and the two counts; the flag is replaced further down, before the last
    // description is added.
    context.flags = PropertyDescription::FlagAlwaysSave;
    if (PropertyDescription* d =
            descriptions.addDescription(context, 0, "tsscene_path", Variant(""), "Preview scene")) {
        d->fileFilters.add(TsUtils::CharString("*.tsscene"));
        d->browseTooltip = TsUtils::CharString("Load tsscene");
        d->fileDialogCaption = TsUtils::CharString("Open tsscene file for material thumbnail");
        d->fileDialogFilter = TsUtils::CharString("Zelk Scenes (*.tsscene)");
        d->emptyText = TsUtils::CharString("<default scene>");
    }
    const struct {
        int64_t slot;
        const char *name, *label;
        int32_t def, low, high;
    } ints[] = {{8, "num_samples", "Samples", 30, 4, 128}, {16, "num_columns", "Columns", 2, 1, 4}};
    for (const auto& i : ints)
        if (PropertyDescription* d =
                descriptions.addDescription(context, i.slot, i.name, Variant(i.def), i.label)) {
            // The slider covers the same range as the value itself: 4 to 128 samples and 1 to 4
            // columns.
            d->minValue = d->sliderMin = Variant(i.low);
            d->maxValue = d->sliderMax = Variant(i.high);
        }
    context.flags = PropertyDescription::FlagTransient;
    descriptions.addDescription(context, 24, "denoise_only_last_frame", Variant(true), nullptr);
}

// These kinds lie in the wrapper range. They are unchecked at the start but can be switched on in
// the filter menu like the others.
bool TamiroMaterialBrowserWidget::hiddenByDefault(int kind) {
    return kind == 19 || kind == 21 || kind == 23 || kind == 26;
}

TamiroMaterialBrowserWidget::TamiroMaterialBrowserWidget(MaterialBrowserApp* app, QWidget* mainWindow,
                                                         RecentFileList* browseContextA,
                                                         RecentFileList* browseContextB,
                                                         nebx::PropertyDescriptionsManager& descriptions)
    : QWidget(nullptr),
      nebx::PropertyOwner(descriptions.getGroupHandle(kOptionsGroup), this),
      m_app(app),
      m_mainWindow(mainWindow),
      m_browseContextA(browseContextA),
      m_browseContextB(browseContextB) {
    // Resources and meta types are prepared before the first icon is loaded and before an item
    // stores a material pointer.
    initBrowserResources();
    registerMaterialMetaTypes();
    m_placeholder = QIcon(QString::fromLatin1(kMaterialPlaceholderIcon));
    m_nameOrder.setGrowthStep(-1);
    m_creationOrder.setGrowthStep(-1);
    for (int k = 0; k < kCategoryCount; ++k) {
        // Both values start equal, so restoring after a solo has a sensible state for kinds that
        // were not touched yet.
        m_categories[k].visible = m_categories[k].savedVisible = !hiddenByDefault(k);
    }
    registerMaterialThumbnailOptions(descriptions);
    // Needs the descriptions registered just above, and has to come before buildControls(), which
    // reads the column count.
    descriptions.createProperties(group(), properties(), &m_options);
    // The widget observes itself as the owner of its options, so their changes arrive in
    // onPropertyChanged() beside those of the main core.
    addObserver(this);
    buildControls();
    updateButtonStates();
    updateSortIcon();
    rebuildFilterMenu();
}

TamiroMaterialBrowserWidget::~TamiroMaterialBrowserWidget() {
    // Comes first, because emptying the list needs m_list and the items belong to the material
    // table, not to the list widget.
    clearMaterialList();
    delete m_filterButton;
    m_filterButton = nullptr;
    delete m_columnsButton;
    m_columnsButton = nullptr;
    // The column actions were created without a parent, so nothing else deletes them. The button
    // that shows them is gone by now.
    for (QAction*& a : m_columnActions) {
        delete a;
        a = nullptr;
    }
    if (m_hub) deleteThumbnailCore();
    if (m_mainCore && m_mainCore->rendererOptions())
        m_mainCore->rendererOptions()->ownerPart.removeObserver(this);
    // The keys are the owners this widget registered with. They can live longer than it does, so
    // each has to forget this observer.
    for (auto e : m_observed)
        static_cast<nebx::PropertyOwner*>(const_cast<void*>(e.key))->removeObserver(this);
    m_observed.clear();
    // The list goes before the QWidget part deletes it: its items are ours, already gone.
    delete m_popup;
    m_popup = nullptr;
    // Released in this body, while a notice can still reach this class's onPropertiesReleased().
    // In the base destructors the override is no longer in force.
    properties().release();
}

void TamiroMaterialBrowserWidget::buildControls() {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(5);
    column->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Their tool tips follow the selection.
    auto toolButton = [this](const char* iconName, const QString& name) {
        auto* b = new QToolButton(this);
        b->setIcon(resourceIcon(iconName));
        b->setAccessibleName(name);
        return b;
    };
    m_assignButton = toolButton("material_assign.svg", tr("Assign Material"));
    m_selectButton = toolButton("objects_select.svg", tr("Select Objects"));
    m_getButton = toolButton("material_select.svg", tr("Select Material of Object"));
    m_thumbnailButton = new TamiroAdvSettingButton(tr("Thumbnail"), this);
    buttons->addWidget(m_assignButton);
    buttons->addWidget(m_selectButton);
    buttons->addWidget(m_getButton);
    buttons->addStretch(1);
    buttons->addWidget(m_thumbnailButton);
    column->addLayout(buttons);
    // The tips are kept as base texts; updateButtonStates() appends the reason why a button is
    // disabled.
    m_assignTip = tr("Assign the selected material to the selected objects.");
    m_selectTip = tr("Select objects with the selected material.");
    m_getTip = tr("Select the material of the selected object.");

    auto* searchFilter = new QWidget(this);
    searchFilter->setObjectName(QStringLiteral("searchFilter"));
    auto* searchRow = new QHBoxLayout(searchFilter);
    searchRow->setSpacing(0);
    searchRow->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(searchFilter);
    m_search->setAccessibleName(tr("Search Materials"));
    m_search->addAction(resourceIcon("search.svg"), QLineEdit::LeadingPosition)->setText(tr("Search"));
    m_clearAction = m_search->addAction(resourceIcon("clear.svg"), QLineEdit::TrailingPosition);
    m_clearAction->setText(tr("Clear Search"));
    searchRow->addWidget(m_search, 1);
    m_filterButton = new QToolButton(searchFilter);
    m_filterButton->setIcon(resourceIcon("filter.svg"));
    nameIconButton(m_filterButton, tr("Filter"));
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    searchRow->addWidget(m_filterButton);
    m_columnsButton = new QToolButton(searchFilter);
    m_columnsButton->setPopupMode(QToolButton::InstantPopup);
    nameIconButton(m_columnsButton, tr("Columns"));
    const char* columnTexts[4] = {"1 column", "2 columns", "3 columns", "4 columns"};
    const char* columnIcons[4] = {"list_single_column.svg", "list_two_columns.svg", "list_three_columns.svg",
                                  "list_four_columns.svg"};
    for (int i = 0; i < 4; ++i) {
        m_columnActions[i] = new QAction(resourceIcon(columnIcons[i]), tr(columnTexts[i]), nullptr);
        m_columnsButton->addAction(m_columnActions[i]);
        // Sets the property instead of the list. onPropertyChanged() then updates the list and the
        // button, so a change from elsewhere takes the same path. Index 0 stands for 1 column,
        // hence i + 1.
        connect(m_columnActions[i], &QAction::triggered, this,
                [this, i] { m_options.numColumns->setValue(nebx::Variant(int32_t(i + 1))); });
    }
    // A stored count outside the range is brought into 1 to 4 before it becomes an index: 2 picks
    // action 1, and 7 would pick action 3.
    m_columnsButton->setDefaultAction(m_columnActions[std::clamp(m_options.numColumns->getInt(), 1, 4) - 1]);
    searchRow->addWidget(m_columnsButton);
    m_sortButton = new QToolButton(searchFilter);
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    nameIconButton(m_sortButton, tr("Sort"));
    // setMenu() does not take ownership, so the menu gets the button as its parent.
    auto* sortMenu = new QMenu(m_sortButton);
    m_sortByName = sortMenu->addAction(tr("Sort by name"));
    m_sortByCreation = sortMenu->addAction(tr("Sort by creation"));
    sortMenu->addSeparator();
    m_ascending = sortMenu->addAction(tr("Ascending"));
    m_descending = sortMenu->addAction(tr("Descending"));
    m_sortKeyGroup = new QActionGroup(this);
    m_sortOrderGroup = new QActionGroup(this);
    // An action group is exclusive by default. Two groups keep one sort key and one direction
    // checked independently of each other.
    for (QAction* a : {m_sortByName, m_sortByCreation}) m_sortKeyGroup->addAction(a);
    for (QAction* a : {m_ascending, m_descending}) m_sortOrderGroup->addAction(a);
    for (QAction* a : {m_sortByName, m_sortByCreation, m_ascending, m_descending}) a->setCheckable(true);
    m_sortByCreation->setChecked(true);
    m_ascending->setChecked(true);
    m_sortButton->setMenu(sortMenu);
    searchRow->addWidget(m_sortButton);
    column->addWidget(searchFilter);

    m_list = new TamiroMaterialListWidget(this, m_app, 2);
    column->addWidget(m_list);
    column->addStretch(0);

    buildSettingsPopup();

    connect(m_assignButton, &QToolButton::clicked, this, [this] {
        if (QListWidgetItem* item = m_list->currentItem())
            if (m_app) m_app->onMaterialAssignToSelection(materialOfItem(item), false);
    });
    connect(m_selectButton, &QToolButton::clicked, this, &TamiroMaterialBrowserWidget::onSelectByMtl);
    connect(m_getButton, &QToolButton::clicked, this, &TamiroMaterialBrowserWidget::onGetFromSelected);
    connect(m_thumbnailButton, &QPushButton::clicked, this, &TamiroMaterialBrowserWidget::onThumbnailButton);
    connect(m_clearAction, &QAction::triggered, m_search, &QLineEdit::clear);
    // Searching anew passes true, which also withdraws the exception that onGetFromSelected() may
    // have made for a hidden material.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(true); });
    for (QActionGroup* g : {m_sortKeyGroup, m_sortOrderGroup})
        connect(g, &QActionGroup::triggered, this, [this] {
            updateSortIcon();
            rebuildList(true);
        });
    // rebuildList() blocks the list's signals while it empties it, so it calls
    // updateButtonStates() itself.
    connect(m_list, &QListWidget::currentItemChanged, this, [this] { updateButtonStates(); });
}

void TamiroMaterialBrowserWidget::buildSettingsPopup() {
    m_popup = new TamiroToolDialog(true, true, m_mainWindow);
    m_popup->setMinimumWidth(270);
    auto* grid = new QGridLayout(m_popup);
    m_settingsBox = new QGroupBox(tr("Preview scene settings"));
    m_settingsBox->setObjectName(QStringLiteral("toolBox"));
    auto* boxGrid = new TamiroGroupBoxLayout(m_settingsBox);
    const int row = addSpacerRow(boxGrid);
    boxGrid->addWidget(new QLabel(tr("Not available until a thumbnail is requested.")), row, 0, 1, 2);
    grid->addWidget(m_settingsBox, 0, 0);
    auto* close = new TamiroCloseButton();
    // Put into the same cell as the settings box and aligned to its corner, so that the button
    // lies on top of the box.
    grid->addWidget(close, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // Closing clicks the thumbnail button, so opening and closing both pass through
    // onThumbnailButton().
    connect(close, &QPushButton::clicked, m_thumbnailButton, &QPushButton::click);
}

void TamiroMaterialBrowserWidget::onThumbnailButton() {
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    // Shown before it is placed, so that the position is worked out with the popup's laid-out
    // size.
    m_popup->show();
    m_popup->activateWindow();
    positionPopupBeside(m_popup, this);
}

// ---- Table and counts

void TamiroMaterialBrowserWidget::addMaterial(nebx::MaterialEx* material) {
    // Null and repeated materials are ignored; without that, a repeat would be counted twice in
    // its category.
    if (!material) return;
    // The lookup inserts an empty entry for a new material, so a null e.material below tells a new
    // entry from a known one.
    MaterialEntry& e = m_materials[material];
    if (e.material) return;
    e.material = material;
    // A kind beyond the categories stays in the table but is not counted, and rebuildList() leaves
    // it out.
    if (material->kind < nebx::MaterialKind(kCategoryCount)) ++m_categories[material->kind].count;
}

MaterialEntry* TamiroMaterialBrowserWidget::entryOf(const nebx::MaterialEx* material) {
    // The table reports a missing key by returning its capacity, which must not be used as a slot.
    const uint32_t slot = m_materials.find(material);
    return slot == m_materials.capacity() ? nullptr : &m_materials.valueAt(slot);
}

void TamiroMaterialBrowserWidget::clearMaterialList() {
    if (m_list) {
        // A drag that outlives the list's contents must not find its material.
        m_list->draggedMaterial = nullptr;
        while (m_list->count() > 0) m_list->takeItem(m_list->count() - 1);
    }
    // Deletes through the table, because items hidden by a filter are in no list widget. The list
    // was emptied before, so clear() below finds nothing to delete a second time.
    for (auto e : m_materials) delete e.value.item;
    m_materials.init(10, 0.8f, 0.25f);
    if (m_list) m_list->clear();
    m_pendingThumbnails.clear();
    // Just the counts are reset. Visibility stays, so the user's filter survives a refill of the
    // table.
    for (MaterialCategory& c : m_categories) c.count = 0;
    // Both orders hold plain material pointers and must not outlast the table. Being empty also
    // makes rebuildList() sort again.
    m_nameOrder.clear();
    m_creationOrder.clear();
}

// ---- Buttons, sort icon and filter menu

void TamiroMaterialBrowserWidget::updateButtonStates() {
    const bool hasItem = m_list && m_list->currentItem();
    const QString noObject = tr("\nNo object is selected.");
    const QString noMaterial = tr("\nNo material is selected.");
    m_assignButton->setEnabled(objectSelected && hasItem);
    // The reasons add up: with neither an object nor a material selected, both lines follow the
    // base text.
    m_assignButton->setToolTip(m_assignTip + (objectSelected ? QString() : noObject) +
                               (hasItem ? QString() : noMaterial));
    m_selectButton->setEnabled(hasItem);
    m_selectButton->setToolTip(m_selectTip + (hasItem ? QString() : noMaterial));
    m_getButton->setEnabled(objectSelected);
    m_getButton->setToolTip(m_getTip + (objectSelected ? QString() : noObject));
}

void TamiroMaterialBrowserWidget::updateSortIcon() {
    const bool ascending = m_ascending->isChecked();
    const char* name = m_sortByName->isChecked()
                           ? (ascending ? "sort_name_ascending.svg" : "sort_name_descending.svg")
                           : (ascending ? "sort_creation_ascending.svg" : "sort_creation_descending.svg");
    m_sortButton->setIcon(resourceIcon(name));
}

void TamiroMaterialBrowserWidget::rebuildFilterMenu() {
    // The actions are taken off the button but kept in their categories, so their check boxes are
    // used again.
    for (QAction* a : m_filterButton->actions()) m_filterButton->removeAction(a);
    // A pass of its own, because the separator comes before the wrapper kinds and depends on
    // whether any of those follow.
    bool hasBrdf = false, hasWrapper = false;
    for (int k = 0; k < kCategoryCount; ++k) {
        if (m_categories[k].count <= 0) continue;
        hasBrdf = hasBrdf || isBrdfKind(k);
        hasWrapper = hasWrapper || isWrapperKind(k);
    }
    for (int k = 0; k < kCategoryCount; ++k) {
        MaterialCategory& c = m_categories[k];
        // Materials of kinds 3 and 18 get a separator between them; with kind 3 alone it would be
        // the last line of the menu and is left out.
        if (k == 16) {
            if (hasBrdf && hasWrapper) {
                if (!c.action) {
                    c.action = new QWidgetAction(this);
                    c.action->setSeparator(true);
                }
                m_filterButton->addAction(c.action);
            }
            continue;
        }
        if (c.count <= 0) continue;
        if (!c.action) {
            c.action = new QWidgetAction(this);
            c.checkBox = new QCheckBox();
            // The action takes ownership of the check box.
            c.action->setDefaultWidget(c.checkBox);
            c.checkBox->setToolTip(trApp("Ctrl-click to solo."));
            connect(c.checkBox, &QCheckBox::toggled, this,
                    [this, k](bool checked) { onCategoryToggled(k, checked); });
        }
        c.checkBox->setText(trApp(nebx::materialKindLabel(nebx::MaterialKind(k))) +
                            QStringLiteral(" (%1)").arg(c.count));
        // setChecked() emits toggled(), which would come back through onCategoryToggled() and
        // rebuild the list for each kind.
        const bool blocked = c.checkBox->blockSignals(true);
        c.checkBox->setChecked(c.visible);
        c.checkBox->blockSignals(blocked);
        m_filterButton->addAction(c.action);
    }
}

void TamiroMaterialBrowserWidget::onCategoryToggled(int kind, bool checked) {
    // A function set in the member takes precedence over the real keyboard state.
    const Qt::KeyboardModifiers held =
        keyboardModifiers ? keyboardModifiers() : QApplication::keyboardModifiers();
    // With Ctrl held the new state of the clicked box is ignored, since the visibility of the
    // present kinds is worked out afresh.
    if (held & Qt::ControlModifier) {
        const bool wasSolo = m_soloCategory == kind;
        for (int i = 0; i < kCategoryCount; ++i) {
            MaterialCategory& c = m_categories[i];
            if (c.count <= 0) continue;
            // Example with kinds 2, 5 and 7 visible as 1, 1, 0. Ctrl-clicking 5 saves 1, 1, 0 and
            // shows 0, 1, 0. Ctrl-clicking 5 again finds it solo and restores 1, 1, 0. Saving
            // during the second click would overwrite what is to be restored.
            if (!wasSolo) c.savedVisible = c.visible;
            c.visible = wasSolo ? c.savedVisible : i == kind;
            // The clicked box has already flipped itself, so it too is set from c.visible, with
            // signals blocked to keep this slot from running again.
            if (c.checkBox) {
                const bool blocked = c.checkBox->blockSignals(true);
                c.checkBox->setChecked(c.visible);
                c.checkBox->blockSignals(blocked);
            }
        }
        m_soloCategory = wasSolo ? kNoSolo : kind;
    } else {
        m_categories[kind].visible = checked;
    }
    rebuildList(true);
}

// ---- The list

QListWidgetItem* TamiroMaterialBrowserWidget::createItem(nebx::MaterialEx* material) const {
    const QString name = materialDisplayName(material);
    // Made without a list as its parent: the item belongs to the material's entry and moves in and
    // out of the list as filters change.
    auto* item = new QListWidgetItem(m_placeholder, name);
    item->setToolTip(name);
    // The roles from kThumbnailStampRole + 1 to + 4 are taken by these stamps, so no other role
    // may fall into that range.
    for (int c = 1; c <= 4; ++c) item->setData(kThumbnailStampRole + c, qlonglong(-1));
    item->setData(kMaterialRole, QVariant::fromValue(material));
    return item;
}

void TamiroMaterialBrowserWidget::fillOrder(TsUtils::Table<nebx::MaterialEx*>& order, bool byName) {
    // Appends the whole table, so the order has to be empty on entry.
    for (auto e : m_materials) order.add(e.value.material);
    // Taken after the additions, as growing the table may move its storage.
    nebx::MaterialEx** first = order.begin();
    if (byName) {
        // Display names as bytes once, then the ASCII-only compare on them.
        std::vector<std::pair<QByteArray, nebx::MaterialEx*>> keyed;
        keyed.reserve(size_t(order.count()));
        // Converts each name once; doing it inside the comparison would repeat the work many times
        // per material.
        for (nebx::MaterialEx* m : order) keyed.emplace_back(materialDisplayName(m).toUtf8(), m);
        // The sort is not stable, so materials with equal names come in no particular order.
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return compareAsciiNoCase(a.first.constData(), b.first.constData()) < 0;
        });
        // Both containers have the same length, so the sorted pointers can be written back in
        // place.
        for (size_t i = 0; i < keyed.size(); ++i) first[i] = keyed[i].second;
    } else {
        std::sort(first, order.end(),
                  [](const nebx::MaterialEx* a, const nebx::MaterialEx* b) { return a->serial < b->serial; });
    }
}

// Empties the list and fills it again from a cached order, keeping the items themselves alive.
// With `reset`, materials that were forced into view fall under the filters again.
void TamiroMaterialBrowserWidget::rebuildList(bool reset) {
    TsUtils::HighResTimer timer;
    // Taking items out of the list does not delete them, so this pointer is still valid after the
    // refill.
    QListWidgetItem* current = m_list->currentItem();
    // Otherwise removing the items one by one would report a new current item again and again.
    const bool blocked = m_list->blockSignals(true);
    while (m_list->count() > 0) m_list->takeItem(m_list->count() - 1);
    m_list->blockSignals(blocked);
    const QString filter = m_search->text();
    const bool byName = m_sortByName->isChecked();
    TsUtils::Table<nebx::MaterialEx*>& order = byName ? m_nameOrder : m_creationOrder;
    // An order is sorted when it is first needed and then reused by later searches and filter
    // changes.
    if (order.count() == 0) fillOrder(order, byName);
    const bool descending = m_descending->isChecked();
    const int32_t n = order.count();
    for (int32_t i = 0; i < n; ++i) {
        // Descending reads the same order from its end: with n = 5, i = 0 takes index 4. Reversing
        // needs no second sort.
        nebx::MaterialEx* material = order[descending ? n - 1 - i : i];
        MaterialEntry* e = entryOf(material);
        // The cached order can name a material that the table no longer has, and the kind must be
        // checked before it is used as an index below.
        if (!e || material->kind >= nebx::MaterialKind(kCategoryCount)) continue;
        // Has to happen before the two filters, both of which a forced entry passes.
        if (reset) e->forced = false;
        if (!m_categories[material->kind].visible && !e->forced) continue;
        if (!filter.isEmpty() && !e->forced) {
            // The item's text is the display name already, so the conversion is needed just for
            // materials that were not listed yet.
            const QString text = e->item ? e->item->text() : materialDisplayName(material);
            if (!text.contains(filter, Qt::CaseInsensitive)) continue;
        }
        // Items are created when a material is first listed and stay with the entry afterwards.
        if (!e->item) e->item = createItem(material);
        m_list->addItem(e->item);
    }
    // The remembered item, when it is still listed (else none is current).
    m_list->setCurrentItem(current && current->listWidget() == m_list ? current : nullptr);
    // Called directly, since a current item that dropped out while signals were blocked was not
    // reported.
    updateButtonStates();
    m_list->updateIconLayout();
    const int64_t ms = timer.elapsed(1);
    if (ms > 10) logDev("Recreating material list UI took %d ms.", int(ms));
}

// Appends new items for the caller, leaving the panel's own in place. It covers the whole table,
// whatever the filters and the search hide.
void TamiroMaterialBrowserWidget::collectMatteListItems(std::vector<QListWidgetItem*>& items) const {
    registerMaterialMetaTypes();
    for (auto e : m_materials) {
        const MaterialEntry& entry = e.value;
        auto* item = entry.item ? new QListWidgetItem(entry.item->icon(), entry.item->text())
                                : new QListWidgetItem(m_placeholder, materialDisplayName(entry.material));
        // Stores the identity by value instead of the pointer, so the item does not depend on the
        // material staying alive.
        item->setData(kPersistentIdRole, QVariant::fromValue(entry.material->identity));
        item->setData(kMaterialKindRole, int(entry.material->kind));
        item->setToolTip(QString::fromUtf8(nebx::materialKindLabel(entry.material->kind)));
        items.push_back(item);
    }
}

// ---- Slots

void TamiroMaterialBrowserWidget::onSelectByMtl() {
    // Without a current item or an application the request is dropped.
    if (QListWidgetItem* item = m_list->currentItem())
        if (m_app) m_app->onMaterialSelectBy(materialOfItem(item));
}

void TamiroMaterialBrowserWidget::onAssignMtlToSel(bool withChildren) {
    if (QListWidgetItem* item = m_list->currentItem())
        if (m_app) m_app->onMaterialAssignToSelection(materialOfItem(item), withChildren);
}

void TamiroMaterialBrowserWidget::onGetFromSelected() {
    nebx::MaterialEx* picked = m_app ? m_app->selectedObjectMaterial() : nullptr;
    bool changed = false;
    // Withdraws earlier exceptions first, so that at most the picked material is shown against the
    // filters.
    for (auto e : m_materials)
        if (e.value.material != picked && e.value.forced) {
            e.value.forced = false;
            changed = true;
        }
    MaterialEntry* entry = picked ? entryOf(picked) : nullptr;
    // Nothing picked, or a material that is not in the table: the list is rebuilt just when an
    // exception was withdrawn, and no item stays current.
    if (!entry) {
        if (changed) rebuildList(false);
        m_list->setCurrentItem(nullptr);
        return;
    }
    // Either no item was created yet or the filters keep it out of the list.
    if (!entry->item || entry->item->listWidget() != m_list) {
        entry->forced = true;
        // Passes false, because a reset would clear the mark set on the line above.
        rebuildList(false);
    } else if (changed) {
        rebuildList(false);
    }
    // Comes after the rebuild, which may have created the item. The entry pointer is still good,
    // since a rebuild adds nothing to the table.
    m_list->setCurrentItem(entry->item);
}

// ---- Observing

void TamiroMaterialBrowserWidget::onPropertiesReleased(nebx::PropertyList& list) {
    if (nebx::PropertyOwner* owner = list.owner()) {
        // An owner whose list goes is no longer observed and also leaves m_observed, so the
        // destructor does not touch it later.
        owner->removeObserver(this);
        m_observed.erase(owner);
        // A main core that goes without handing over first is forgotten with its options.
        if (m_mainCore && m_mainCore->rendererOptions() && owner == &m_mainCore->rendererOptions()->ownerPart)
            m_mainCore = nullptr;
    }
}

void TamiroMaterialBrowserWidget::invalidateThumbnails() {
    // Raises the generation and asks for a repaint; no thumbnail is rendered or dropped here.
    ++m_thumbnailGeneration;
    update();
    // The items are painted on the viewport, so updating the widget alone would not redraw them.
    if (m_list) m_list->viewport()->update();
}

void TamiroMaterialBrowserWidget::onPropertyChanged(nebx::Property& property) {
    nebx::RendererOptions* mainOptions = m_mainCore ? m_mainCore->rendererOptions() : nullptr;
    if (mainOptions && property.owner() == &mainOptions->ownerPart) {
        // Of the main core's options just those that concern materials matter here; the others end
        // at the return below.
        if (nebx::TamiroCore::isMaterialOption(property)) invalidateThumbnails();
        return;
    }
    // Another column count is a matter of layout and repaint, so this branch leaves the thumbnail
    // generation as it is.
    if (&property == m_options.numColumns) {
        const int columns = property.getInt();
        m_list->setColumns(columns);
        m_list->updateIconLayout();
        m_columnsButton->setDefaultAction(m_columnActions[std::clamp(columns, 1, 4) - 1]);
        update();
        m_list->viewport()->update();
        return;
    }
    // Without a thumbnail core there is nothing to load the scene into. A changed path goes on to
    // the invalidation below, as the panel's remaining options do.
    if (&property == m_options.tsscenePath && m_thumbnailCore) loadPreviewScene();
    invalidateThumbnails();
}

}  // namespace kestrix
