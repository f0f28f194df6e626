// MultiMatte configurations of the render elements dialog: adding, renaming and deleting rows,
// releasing entries, restoring saved records and binding fresh item lists.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/widgets/tool_dialog.h"

namespace kestrix {

namespace {

// Checked in addMatte alone, and just for generated names; the message there spells the number out
// as well, so the two have to change together.
constexpr int kMatteLimit = 32;

// Takes the item off the list without deleting it: takeItem hands ownership to the caller, who has
// to put the item into an entry or another list.
void takeOut(QListWidget* list, QListWidgetItem* item) { list->takeItem(list->row(item)); }

// An item counts as an object when its id role converts to an integer, so an id of 0 is valid. On
// failure `id` is left as it was.
bool isObjectItem(const QListWidgetItem* item, int32_t* id) {
    bool ok = false;
    const int value = item->data(kMatteObjectIdRole).toInt(&ok);
    if (ok && id) *id = value;
    return ok;
}

}  // namespace

// A null item, or one without a stored id, gives a source id of -1, so callers can compare results
// without checking first.
nebx::PersistentID persistentIdOfItem(const QListWidgetItem* item) {
    const QVariant v = item ? item->data(kMatteMaterialIdRole) : QVariant();
    const int type = qMetaTypeId<nebx::PersistentID>();
    if (v.userType() == type || v.canConvert(type)) return v.value<nebx::PersistentID>();
    nebx::PersistentID none;
    none.sourceId = -1;
    return none;
}

// The entry's deleter hands its items back to the available lists, so erasing an entry from
// matteEntries is enough to release them. releaseMatteEntry clears `owner`, and an entry released
// earlier is then just deleted.
MatteEntryPtr TamiroRenderElementsDialog::makeEntry(const QString& name) {
    MatteEntryPtr entry(new MatteEntry, [](MatteEntry* e) {
        if (e->owner) e->owner->releaseMatteEntry(e);
        delete e;
    });
    entry->owner = this;
    entry->config.name = name;
    return entry;
}

// A given name is taken as it is, without the limit or a check for duplicates. An empty one asks
// for a generated name.
void TamiroRenderElementsDialog::addMatte(const QString& name) {
    if (!name.isEmpty()) {
        addMatteRow(name, false);
        return;
    }
    if (mattesList->count() >= kMatteLimit) {
        askUser(this, tr("Limit reached"), tr("No more than 32 MultiMattes are supported."), 0x400, 3);
        return;
    }
    // Counting starts one past the number of rows, so gaps lower down are not filled: with
    // "MultiMatte 01" and "MultiMatte 03" present, n starts at 3, finds it taken and settles on 4,
    // padded to "04".
    int n = mattesList->count() + 1;
    auto generated = [&n] { return QStringLiteral("MultiMatte %1").arg(n, 2, 10, QLatin1Char('0')); };
    auto taken = [this](const QString& text) {
        for (int row = 0; row < mattesList->count(); ++row)
            if (mattesList->item(row)->text() == text) return true;
        return false;
    };
    while (taken(generated())) ++n;
    addMatteRow(generated(), true);
}

// Appends one entry and one row, which keeps matteEntries[i] matched to row i; the rest of the
// class relies on that. It applies no limit, so a restore may go past it.
void TamiroRenderElementsDialog::addMatteRow(const QString& name, bool generated) {
    // The entry comes before the row, because selecting the row below can run the selection
    // handler, which needs the entry to be there.
    matteEntries.push_back(makeEntry(name));
    auto* row = new QListWidgetItem(name);
    mattesList->addItem(row);
    row->setCheckState(Qt::Checked);
    if (generated) row->setSelected(true);
    if (experimental) mattePanel->show();
    setMinimumSize(wideWidth, minimumHeight());
    growToLayout();
}

// Opens a pop-up that writes each keystroke straight to the row, the header and the entry, so
// there is nothing to confirm or roll back on closing.
void TamiroRenderElementsDialog::onMatteDoubleClicked(QListWidgetItem* item) {
    const int row = mattesList->row(item);
    if (row < 0 || row >= int(matteEntries.size())) return;
    auto* popup = new TamiroToolDialog(false, false, this);
    auto* layout = new QVBoxLayout(popup);
    auto* field = new QLineEdit(item->text(), popup);
    // The length just has to exceed that of a usual name; the selection stops at the end of the
    // text, so typing replaces the old name.
    field->setSelection(0, 1000);
    layout->addWidget(field);
    m_renameField = field;
    // The entry, not the row: a deleted matte takes its rename with it.
    const std::weak_ptr<MatteEntry> weak = matteEntries[size_t(row)];
    connect(field, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
        const MatteEntryPtr entry = weak.lock();
        // The position is looked up at each edit, since deleting an earlier row shifts the later
        // ones: a rename opened on row 1 writes to row 0 once the old row 0 is gone.
        const auto at = std::find(matteEntries.begin(), matteEntries.end(), entry);
        if (!entry || at == matteEntries.end()) return;
        QListWidgetItem* shown = mattesList->item(int(at - matteEntries.begin()));
        if (shown) shown->setText(text);
        headerLabel->setText(QStringLiteral("<b>") + text + QStringLiteral("</b>"));
        entry->config.name = text;
    });
    connect(field, &QLineEdit::returnPressed, popup, &QDialog::accept);
    popup->show();
    popup->activateWindow();
}

QLineEdit* TamiroRenderElementsDialog::renameField() const { return m_renameField; }

// Works on the displayed matte, not on the list's selection, and does nothing when none is
// displayed.
void TamiroRenderElementsDialog::onDeleteMatte() {
    const int row = currentMatte;
    if (row < 0 || row >= mattesList->count()) return;
    // Has to come before the entry is erased: the displayed items sit in the selection lists,
    // where the entry's deleter would not find them.
    returnSelectionToAvailable();
    deleteMatteButton->setEnabled(false);
    // The row and its entry go together, so that the selection handler below never sees rows
    // and entries out of step.
    QListWidgetItem* taken = nullptr;
    {
        const QSignalBlocker block(mattesList);
        taken = mattesList->takeItem(row);
    }
    // Cleared before the handler runs, so that it does not take the index of the deleted row for a
    // displayed matte.
    currentMatte = -1;
    if (taken) {
        delete taken;
        if (row < int(matteEntries.size())) matteEntries.erase(matteEntries.begin() + row);
        emitChanged();
    }
    // Called by hand because the removal above happened with the list's signals blocked.
    onMatteSelectionChanged();
    if (mattesList->count() == 0) {
        mattePanel->hide();
        setMinimumSize(narrowWidth, minimumHeight());
        // Lowering the minimum does not shrink a window by itself, so the width is set as well.
        resize(minimumWidth(), height());
    }
}

// Gives the stored items back to the list of their kind. The mode must be read before the config
// is reset, as it decides which list that is.
void TamiroRenderElementsDialog::releaseMatteEntry(MatteEntry* entry) {
    QListWidget* target = entry->config.isMaterialMode() ? availableMaterials : availableObjects;
    for (auto& items : entry->items) {
        for (QListWidgetItem* item : items) target->addItem(item);
        items.clear();
    }
    entry->config = MatteConfig();
    entry->owner = nullptr;
}

// Clearing the selection makes the selection handler store the displayed matte in its entry.
// Callers need this before they touch entries or available lists.
void TamiroRenderElementsDialog::storeDisplayedMatte() {
    if (currentMatte >= 0) mattesList->clearSelection();
    // A selection handler that did not run (signals blocked) leaves the lists to return.
    returnSelectionToAvailable();
}

// Ends with no mattes and, with clearLists, no items either. The order matters: the displayed
// matte is stored first, then dropping the entries sends their items back to the available lists,
// and those lists can then be emptied as a whole.
void TamiroRenderElementsDialog::reset(bool clearLists, bool uncheckElements) {
    if (uncheckElements)
        for (QCheckBox* box : elementBoxes) box->setChecked(false);
    storeDisplayedMatte();
    matteEntries.clear();
    currentMatte = -1;
    if (clearLists) setMatteLists({}, {});
    {
        // The entries are already gone while the rows are still there, so the handler must not run
        // until the rows are cleared too.
        const QSignalBlocker block(mattesList);
        mattesList->clear();
    }
    onMatteSelectionChanged();
    applySearchFilter(searchField->text());
    emitChanged();
}

// Rebuilds the mattes from saved records, unless they are the very records already held. The test
// is on shared storage, not on equal contents, so equal data held elsewhere still causes a
// rebuild.
void TamiroRenderElementsDialog::restoreState(uint32_t flags, const std::vector<MatteConfig>& saved) {
    bool unchanged = flags == elementFlags() && saved.size() == matteEntries.size();
    for (size_t i = 0; unchanged && i < saved.size(); ++i)
        unchanged = saved[i].sharesStorageWith(matteEntries[i]->config);
    if (unchanged) {
        if (currentMatte >= 0) showMatte(currentMatte);
        return;
    }

    // Keeps the item lists but returns the placed items to them, so the lookups below can find
    // each item in an available list.
    reset(false, true);
    for (QCheckBox* box : elementBoxes)
        if (box->property("RE_flag").toUInt() & flags) box->setChecked(true);

    // Each object can be placed once: a taken item leaves the map, so a second mention of it
    // (in the same record or a later one) is dropped like a vanished object.
    std::map<int32_t, QListWidgetItem*> objects;
    for (QListWidgetItem* item : objectItems) {
        int32_t id = 0;
        if (isObjectItem(item, &id)) objects.emplace(id, item);
    }
    for (const MatteConfig& record : saved) {
        addMatteRow(record.name, false);
        MatteEntry& entry = *matteEntries.back();
        entry.config = record;
        for (int k = 0; k < kMatteChannels; ++k) {
            std::vector<QListWidgetItem*>& items = entry.items[k];
            // Objects go before instancers, which sets the order of the items in the channel
            // whatever it was when the record was saved.
            for (QVector<int32_t>* ids : {&entry.config.objectIds[k], &entry.config.instancerIds[k]}) {
                for (int i = 0; i < ids->size();) {
                    const auto found = objects.find(ids->at(i));
                    if (found == objects.end()) {
                        // Without advancing i, as the next id moves into this place. With ids {10,
                        // 99, 10, 11} and no object 99, the result is {10, 11}: the second 10 has
                        // already left the map.
                        ids->remove(i);
                        continue;
                    }
                    takeOut(availableObjects, found->second);
                    items.push_back(found->second);
                    objects.erase(found);
                    ++i;
                }
            }
            QVector<nebx::PersistentID>& materials = entry.config.materialIds[k];
            for (int i = 0; i < materials.size();) {
                QListWidgetItem* match = nullptr;
                // Scanning the available list leaves out materials already taken, so a repeated id
                // finds no match and is dropped.
                for (int row = 0; row < availableMaterials->count() && !match; ++row)
                    if (persistentIdOfItem(availableMaterials->item(row)) == materials.at(i))
                        match = availableMaterials->item(row);
                if (!match) {
                    materials.remove(i);
                    continue;
                }
                takeOut(availableMaterials, match);
                items.push_back(match);
                ++i;
            }
        }
    }
    // The rows were added unselected, but adding them may have shown the panel; this brings it
    // back in line with the empty selection.
    onMatteSelectionChanged();
}

// Takes ownership of the new items. Ids are compared place by place, so a mere reordering counts
// as a change; if they agree, the new items are deleted and the present ones stay.
void TamiroRenderElementsDialog::setMatteLists(std::vector<QListWidgetItem*> objects,
                                               std::vector<QListWidgetItem*> materials) {
    bool unchanged = objects.size() == objectItems.size() && materials.size() == materialItems.size();
    for (size_t i = 0; unchanged && i < objects.size(); ++i)
        unchanged =
            objects[i]->data(kMatteObjectIdRole).toInt() == objectItems[i]->data(kMatteObjectIdRole).toInt();
    for (size_t i = 0; unchanged && i < materials.size(); ++i)
        unchanged = persistentIdOfItem(materials[i]) == persistentIdOfItem(materialItems[i]);
    if (unchanged) {
        for (QListWidgetItem* item : objects) delete item;
        for (QListWidgetItem* item : materials) delete item;
        return;
    }

    // Moves the displayed items into their entry first; otherwise they would stay in the selection
    // lists and miss the rebinding below.
    storeDisplayedMatte();
    // Deletes the unplaced old items. Those held by entries are in no list and live on until the
    // loop below replaces them.
    availableObjects->clear();
    availableMaterials->clear();
    objectItems = std::move(objects);
    materialItems = std::move(materials);
    for (QListWidgetItem* item : objectItems) availableObjects->addItem(item);
    for (QListWidgetItem* item : materialItems) availableMaterials->addItem(item);

    std::map<int32_t, QListWidgetItem*> byId;
    for (QListWidgetItem* item : objectItems) {
        int32_t id = 0;
        if (isObjectItem(item, &id)) byId.emplace(id, item);
    }
    for (const MatteEntryPtr& entry : matteEntries) {
        MatteConfig& config = entry->config;
        for (int k = 0; k < kMatteChannels; ++k) {
            std::vector<QListWidgetItem*>& items = entry->items[k];
            // Index into materialIds[k] for the item at hand. It moves on when a material is
            // rebound and stays when one is removed: for Brick, Glass with Glass gone, Brick takes
            // it to 1 and remove(1) leaves just Brick.
            int materialPosition = 0;
            for (size_t i = 0; i < items.size();) {
                QListWidgetItem* old = items[i];
                QListWidgetItem* fresh = nullptr;
                int32_t id = 0;
                if (isObjectItem(old, &id)) {
                    const auto found = byId.find(id);
                    if (found != byId.end()) {
                        fresh = found->second;
                        takeOut(availableObjects, fresh);
                        // A claimed item leaves the map, so no other entry can receive it.
                        byId.erase(found);
                    } else {
                        // The old item tells which of the two id lists holds its id, so it must
                        // not be deleted before this.
                        QVector<int32_t>& ids = old->data(kMatteObjectInstancerRole).toBool()
                                                    ? config.instancerIds[k]
                                                    : config.objectIds[k];
                        ids.removeOne(id);
                    }
                } else {
                    const nebx::PersistentID pid = persistentIdOfItem(old);
                    // A candidate that is no longer in the available list belongs to another entry
                    // or channel already and is passed over.
                    for (QListWidgetItem* candidate : materialItems)
                        if (availableMaterials->row(candidate) >= 0 && persistentIdOfItem(candidate) == pid) {
                            fresh = candidate;
                            break;
                        }
                    if (fresh)
                        takeOut(availableMaterials, fresh);
                    else if (materialPosition < config.materialIds[k].size())
                        config.materialIds[k].remove(materialPosition);
                    if (fresh) ++materialPosition;
                }
                // The entry was the old item's last holder; its id has been read by now.
                delete old;
                if (fresh) {
                    items[i] = fresh;
                    ++i;
                } else {
                    items.erase(items.begin() + long(i));
                }
            }
        }
    }
}

}  // namespace kestrix
