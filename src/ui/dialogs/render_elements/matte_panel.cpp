// The matte panel of the render elements dialog: the mode and channel buttons, one Selected list
// per channel, the searchable Available lists, and the moves of items between them and the
// matte entries as the displayed MultiMatte changes.
#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <vector>

#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/separators.h"

namespace kestrix {

// Moves the selected, visible rows from one list to the other and keeps the source's scroll
// position in proportion. With the bar at 30 of 120 the share is 0.25, so if the range shrinks to
// 80 it is set to 20. A list too short to scroll has a maximum of 0, and the share is then 0 to
// avoid the division.
void moveSelectedItems(QListWidget* source, QListWidget* target) {
    QScrollBar* bar = source->verticalScrollBar();
    const float relative = bar->maximum() > 0 ? float(bar->value()) / float(bar->maximum()) : 0.0f;
    // Only the rows shown move: a row the search hides may still be selected from before.
    std::vector<QListWidgetItem*> moved;
    for (QListWidgetItem* item : source->selectedItems())
        if (!item->isHidden()) moved.push_back(item);
    // These items never overlap with the moved ones, so all of them are still in the source when
    // they are hidden again below.
    std::vector<QListWidgetItem*> hidden;
    for (int row = 0; row < source->count(); ++row)
        if (source->item(row)->isHidden()) hidden.push_back(source->item(row));
    // Every take renumbers the selection's ranges and the hidden rows, each a persistent index:
    // with thousands of them a move of thousands of rows took seconds. Both go first, and the
    // rows are taken from the end; the target gets them in the order they were selected.
    std::vector<int> rows;
    rows.reserve(moved.size());
    for (QListWidgetItem* item : moved) rows.push_back(source->row(item));
    // For rows 2, 5 and 7 the takes run 7, 5, 2, and no take shifts a row still to come. In rising
    // order, taking 2 would turn the old 5 into 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    source->clearSelection();
    for (QListWidgetItem* item : hidden) item->setHidden(false);
    for (int row : rows) source->takeItem(row);
    for (QListWidgetItem* item : hidden) item->setHidden(true);
    // takeItem gave up the source's ownership, and the target takes it here; in between only the
    // moved vector holds these items, so no early return may come between.
    for (QListWidgetItem* item : moved) target->addItem(item);
    // The range follows the shorter list at once, not at the next layout.
    source->doItemsLayout();
    bar->setValue(int(float(bar->maximum()) * relative));
}

// Creates the panel hidden and wires it; onMatteSelectionChanged shows it. The order of the pages
// matters: page k of the selected stack is channel k, and page 0 of the available stack is
// objects, page 1 materials. currentSelectedList, currentAvailableList and onModeClicked count on
// this.
void TamiroRenderElementsDialog::buildMattePanel() {
    mattePanel = new QWidget(this);
    mattePanel->hide();
    headerLabel = new QLabel(mattePanel);
    objectMode = new QRadioButton(tr("Object mode"), mattePanel);
    materialMode = new QRadioButton(tr("Material mode"), mattePanel);
    // All six radio buttons share one parent, which would make them exclude one another. The two
    // groups keep the choice of mode and the choice of channel independent.
    modeGroup = new QButtonGroup(mattePanel);
    modeGroup->addButton(objectMode);
    modeGroup->addButton(materialMode);
    channelGroup = new QButtonGroup(mattePanel);
    const char* channelNames[kMatteChannels] = {"R", "G", "B", "A"};
    selectedStack = new QStackedWidget(mattePanel);
    for (int k = 0; k < kMatteChannels; ++k) {
        channelButtons[k] = new QRadioButton(QString::fromLatin1(channelNames[k]), mattePanel);
        channelButtons[k]->setProperty("index", k);
        channelGroup->addButton(channelButtons[k]);
        selectedLists[k] = new QListWidget(selectedStack);
        selectedLists[k]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        selectedStack->addWidget(selectedLists[k]);
    }
    searchField = new QLineEdit(mattePanel);
    searchField->setPlaceholderText(tr("Search..."));
    clearSearchAction =
        searchField->addAction(QIcon(QStringLiteral(":/res/icons/clear.svg")), QLineEdit::TrailingPosition);
    clearSearchAction->setText(tr("Clear search filter"));
    availableStack = new QStackedWidget(mattePanel);
    availableObjects = new QListWidget(availableStack);
    availableMaterials = new QListWidget(availableStack);
    for (QListWidget* list : {availableObjects, availableMaterials}) {
        // Sorting puts items that come back from a channel in their place by text, whatever order
        // they are added in.
        list->setSortingEnabled(true);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        availableStack->addWidget(list);
    }
    availableMaterials->setIconSize(QSize(32, 32));
    addButton = new QToolButton(mattePanel);
    addButton->setDefaultAction(
        new QAction(QIcon(QStringLiteral(":/res/icons/left_arrow_blue.svg")), tr("Add"), addButton));
    removeButton = new QToolButton(mattePanel);
    removeButton->setDefaultAction(
        new QAction(QIcon(QStringLiteral(":/res/icons/right_arrow_blue.svg")), tr("Remove"), removeButton));

    auto* grid = new QGridLayout(mattePanel);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int column = 1; column <= 4; ++column) grid->setColumnMinimumWidth(column, 50);
    grid->setColumnMinimumWidth(6, 200);
    grid->addWidget(new TamiroVSeparator, 0, 0, 9, 1);
    grid->addWidget(headerLabel, 0, 1, 1, 4, Qt::AlignHCenter);
    grid->addWidget(objectMode, 1, 1, 1, 2);
    grid->addWidget(materialMode, 1, 3, 1, 2);
    grid->addWidget(new TamiroHSeparator, 2, 1, 1, 4);
    auto* channels = new QHBoxLayout;
    for (QRadioButton* button : channelButtons) channels->addWidget(button);
    grid->addLayout(channels, 3, 1, 1, 4);
    grid->addWidget(new QLabel(tr("Selected:"), mattePanel), 4, 1);
    grid->addWidget(selectedStack, 5, 1, 4, 4);
    grid->addWidget(addButton, 5, 5);
    grid->addWidget(removeButton, 6, 5);
    grid->addWidget(new QLabel(tr("Available:"), mattePanel), 0, 6);
    grid->addWidget(searchField, 1, 6);
    grid->addWidget(availableStack, 2, 6, 7, 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 10, 9);
    grid->setRowStretch(8, 1);

    // buttonClicked answers the user's clicks and click(), but not setChecked().
    // onMatteSelectionChanged uses the first to run these handlers, and onModeClicked uses the
    // second to put a button back without running itself again.
    connect(modeGroup, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), this,
            &TamiroRenderElementsDialog::onModeClicked);
    connect(channelGroup, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), this,
            &TamiroRenderElementsDialog::onChannelClicked);
    connect(addButton->defaultAction(), &QAction::triggered, this,
            &TamiroRenderElementsDialog::onAddToSelection);
    connect(removeButton->defaultAction(), &QAction::triggered, this,
            &TamiroRenderElementsDialog::onRemoveFromSelection);
    // The double-clicked item is not passed on: the handler moves the whole visible selection.
    for (QListWidget* list : {availableObjects, availableMaterials})
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { onAddToSelection(); });
    for (QListWidget* list : selectedLists)
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { onRemoveFromSelection(); });
    connect(searchField, &QLineEdit::textChanged, this, &TamiroRenderElementsDialog::applySearchFilter);
    connect(clearSearchAction, &QAction::triggered, searchField, &QLineEdit::clear);
    connect(this, &QDialog::finished, this, &TamiroRenderElementsDialog::onFinished);
}

QListWidget* TamiroRenderElementsDialog::currentSelectedList() const {
    return selectedLists[selectedStack->currentIndex()];
}

QListWidget* TamiroRenderElementsDialog::currentAvailableList() const {
    return availableStack->currentIndex() == 0 ? availableObjects : availableMaterials;
}

void TamiroRenderElementsDialog::onMatteSelectionChanged() {
    // Must come first: it still needs the old currentMatte and the old mode, and it empties the
    // channel lists for the next matte.
    storeCurrentMatte();
    currentMatte = -1;
    const QList<QListWidgetItem*> selected = mattesList->selectedItems();
    if (!selected.isEmpty()) currentMatte = mattesList->row(selected.first());
    if (currentMatte < 0) {
        deleteMatteButton->setEnabled(false);
        mattePanel->hide();
        return;
    }
    deleteMatteButton->setEnabled(true);
    if (experimental) mattePanel->show();
    if (currentMatte < int(matteEntries.size())) {
        // A matte without materials in any channel opens in object mode, also an empty one that
        // was left in material mode.
        const bool materials = matteEntries[size_t(currentMatte)]->config.isMaterialMode();
        // click() runs the handler even if the button is already checked. The mode click must come
        // before showMatte: with the lists emptied by the store it finds nothing to erase and asks
        // nothing, while filled lists could bring up the question.
        channelButtons[0]->click();
        (materials ? materialMode : objectMode)->click();
        showMatte(currentMatte);
    }
}

// Moves the items of all four channels out of the lists into the matte's entry and rebuilds its
// ids from them. It does nothing without a valid current matte, or when the dialog is visible with
// the panel hidden.
void TamiroRenderElementsDialog::storeCurrentMatte() {
    if ((isVisible() && mattePanel->isHidden()) || matteEntries.empty() || currentMatte < 0 ||
        currentMatte >= int(matteEntries.size()))
        return;
    MatteEntry& entry = *matteEntries[size_t(currentMatte)];
    const bool objects = objectMode->isChecked();
    const QString name = entry.config.name;
    // Starting from an empty configuration drops the ids of the mode used before, so a matte never
    // names both materials and objects; only the name is carried over.
    entry.config = MatteConfig();
    entry.config.name = name;
    for (int k = 0; k < kMatteChannels; ++k) {
        QListWidget* list = selectedLists[k];
        while (list->count() > 0) {
            // The list gives up the item and the entry keeps the pointer until showMatte hands it
            // back. Taking row 0 each time keeps the list's order.
            QListWidgetItem* item = list->takeItem(0);
            entry.items[k].push_back(item);
            if (objects) {
                // Objects 3 and 7 and an instancer 12 in one channel give objectIds {3, 7} and
                // instancerIds {12}.
                const int32_t id = item->data(kMatteObjectIdRole).toInt();
                (item->data(kMatteObjectInstancerRole).toBool() ? entry.config.instancerIds[k]
                                                                : entry.config.objectIds[k])
                    .append(id);
            } else {
                entry.config.materialIds[k].append(persistentIdOfItem(item));
            }
        }
    }
}

void TamiroRenderElementsDialog::showMatte(int row) {
    if (row < 0 || row >= int(matteEntries.size()) || !mattesList->item(row)) return;
    headerLabel->setText(QStringLiteral("<b>") + mattesList->item(row)->text() + QStringLiteral("</b>"));
    MatteEntry& entry = *matteEntries[size_t(row)];
    for (int k = 0; k < kMatteChannels; ++k) {
        for (QListWidgetItem* item : entry.items[k]) selectedLists[k]->addItem(item);
        // The lists own the items again. Pointers left here would be joined by the same ones at
        // the next store, and each item would then be listed twice.
        entry.items[k].clear();
    }
}

// Empties all four channels into the available list on show, so it must run before the stack
// changes page; otherwise objects would land among the materials.
void TamiroRenderElementsDialog::returnSelectionToAvailable() {
    QListWidget* target = currentAvailableList();
    for (QListWidget* list : selectedLists)
        while (list->count() > 0) target->addItem(list->takeItem(0));
}

void TamiroRenderElementsDialog::onModeClicked(QAbstractButton* button) {
    const int page = button == objectMode ? 0 : 1;
    // The mode in force clicked again switches nothing, so it erases nothing either.
    const bool switching = page != availableStack->currentIndex();
    bool selection = false;
    // All four channels count, not just the one on show, since a switch empties them all.
    for (QListWidget* list : selectedLists) selection = selection || list->count() > 0;
    if (switching && selection) {
        const int answer =
            askUser(this, tr("Confirm choice"),
                    tr("Switching the mode will erase the previous selection.\n\nConfirm?"), 0x14000, 4);
        // The clicked button is already checked at this point, so any other answer checks its
        // counterpart again; page and lists are still untouched.
        if (answer != 0x4000) {
            (button == objectMode ? materialMode : objectMode)->setChecked(true);
            return;
        }
        returnSelectionToAvailable();
    }
    availableStack->setCurrentIndex(page);
    // The filter handles only the list on show, so the one just brought up may still have rows
    // hidden for an older search text.
    applySearchFilter(searchField->text());
}

void TamiroRenderElementsDialog::onChannelClicked(QAbstractButton* button) {
    selectedStack->setCurrentIndex(button->property("index").toInt());
}

void TamiroRenderElementsDialog::onAddToSelection() {
    moveSelectedItems(currentAvailableList(), currentSelectedList());
}

void TamiroRenderElementsDialog::onRemoveFromSelection() {
    moveSelectedItems(currentSelectedList(), currentAvailableList());
    // Items that come back arrive visible, whatever the search says. With "wall" in the field, a
    // returned "Floor" is hidden here. Adding needs no such step, as the selected lists are not
    // filtered.
    applySearchFilter(searchField->text());
}

// Marks the field's border while a filter is in force and hides the rows of the list on show whose
// text lacks the search text. The match is a substring in either case: "cha" keeps "Chair" and
// "Mechanism". An empty text shows every row again.
void TamiroRenderElementsDialog::applySearchFilter(const QString& text) {
    const QPalette& palette = appPalette();
    const QColor border = palette.color(text.isEmpty() ? QPalette::Light : QPalette::Highlight);
    searchField->setStyleSheet(QStringLiteral("border: 1px solid %1").arg(border.name()));
    QListWidget* list = currentAvailableList();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

}  // namespace kestrix
