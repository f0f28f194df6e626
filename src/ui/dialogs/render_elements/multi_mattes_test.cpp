// MultiMatte configurations and the matte panel: naming, limits, deleting, renaming, restoring,
// fresh lists, the mode question, searching and scrolling, with the one-place invariant checked
// after every step.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include "src/ui/dialogs/render_elements/render_elements_test.h"
#include "src/ui/widgets/app_palette.h"

namespace kestrix {
namespace {

using testing::findItem;
using testing::materialId;
using testing::materialItem;
using testing::objectItem;

// The tests read the base fixture's records: `changes` holds pairs of element flags and matte
// count, `questions` holds title, text, buttons and icon joined by bars, `saved` holds the records
// handed out on accept, and `answer` is what a question box returns.
class MultiMattes : public testing::RenderElementsTest {};

// Covers the chain started by a single call with an empty name: a generated name, a new row and
// entry, the selection of that row, and through it the panel, its default mode and its first
// channel.
TEST_F(MultiMattes, TheFirstRowIsCheckedSelectedAndShown) {
    dialog->addMatte(QString());
    ASSERT_EQ(dialog->mattesList->count(), 1);
    QListWidgetItem* row = dialog->mattesList->item(0);
    EXPECT_EQ(row->text(), QString("MultiMatte 01"));
    EXPECT_EQ(row->checkState(), Qt::Checked);
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(dialog->currentMatte, 0);
    EXPECT_FALSE(dialog->mattePanel->isHidden());
    // The wide minimum that addMatteRow sets; the deletion test checks the way back to the narrow
    // one.
    EXPECT_EQ(dialog->minimumWidth(), 760);
    EXPECT_TRUE(dialog->deleteMatteButton->isEnabled());
    EXPECT_TRUE(dialog->objectMode->isChecked());
    EXPECT_TRUE(dialog->channelButtons[0]->isChecked());
    EXPECT_EQ(dialog->headerLabel->text(), QString("<b>MultiMatte 01</b>"));
    // No element is ticked and one matte exists.
    EXPECT_EQ(changes.back(), std::make_pair(0u, 1));
}

// Checks both ways past the limit as well: generated names stop at 32 rows, while restored records
// do not.
TEST_F(MultiMattes, GeneratedNamesSkipThoseInUseAndStopAtTheLimit) {
    dialog->addMatte("MultiMatte 01");
    dialog->addMatte("MultiMatte 03");
    dialog->addMatte(QString());
    // Two rows make the count start at 3, which is taken, so the name is 04; the free 02 is not
    // used.
    EXPECT_EQ(dialog->mattesList->item(2)->text(), QString("MultiMatte 04"));
    while (dialog->mattesList->count() < 32) dialog->addMatte(QString());
    // The names run one ahead of the rows here, so the 32nd row is "MultiMatte 33". The limit
    // counts rows, not the numbers in the names.
    EXPECT_TRUE(questions.empty());
    dialog->addMatte(QString());
    EXPECT_EQ(dialog->mattesList->count(), 32);
    // The buttons appear in decimal: 1024 is the 0x400 passed by addMatte.
    EXPECT_EQ(questions,
              std::vector<std::string>{"Limit reached|No more than 32 MultiMattes are supported.|1024|3"});
    // A restore adds as many as it is given.
    std::vector<MatteConfig> many(40);
    for (size_t i = 0; i < many.size(); ++i) many[i].name = QString("M%1").arg(i);
    // Forty records against 32 entries cannot be unchanged, so the rows are rebuilt through
    // addMatteRow, which has no limit.
    dialog->restoreState(0, many);
    EXPECT_EQ(dialog->mattesList->count(), 40);
}

// Uses real key events, because the rename listens to textEdited, which setText on the field would
// not emit.
TEST_F(MultiMattes, RenamingAppliesAsYouTypeEvenToAnEmptyName) {
    dialog->addMatte(QString());
    dialog->onMatteDoubleClicked(dialog->mattesList->item(0));
    QLineEdit* field = dialog->renameField();
    ASSERT_TRUE(field);
    // The pop-up opens with the whole name selected, so the first key typed would replace it.
    EXPECT_EQ(field->selectedText(), QString("MultiMatte 01"));
    field->selectAll();
    QTest::keyClicks(field, "Walls");
    EXPECT_EQ(dialog->mattesList->item(0)->text(), QString("Walls"));
    EXPECT_EQ(dialog->matteEntries[0]->config.name, QString("Walls"));
    EXPECT_EQ(dialog->headerLabel->text(), QString("<b>Walls</b>"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(dialog->headerLabel->text(), QString("<b></b>"));
    // An empty name is stored as typed and is not replaced by a generated one.
    EXPECT_EQ(dialog->matteEntries[0]->config.name, QString());
    QTest::keyClick(field, Qt::Key_Return);
    // The deletion of the pop-up is deferred, and no event loop runs here to carry it out, so it
    // is forced before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog->renameField()) << "Return closes the pop-up, which deletes itself";
}

// Deletes a displayed matte twice: once with another left, where the dialog stays wide, and once
// as the last, where the panel goes and the width shrinks.
TEST_F(MultiMattes, DeletingReturnsTheItemsAndTheLastRowNarrowsTheDialog) {
    fillLists();
    dialog->show();
    // Stored in its entry as soon as the second matte is added and selected, so its items are in
    // neither kind of list when the second is deleted.
    addObjectMatte({"Floor", "Chair"});
    addObjectMatte({"Trees"});
    EXPECT_TRUE(eachItemInOnePlace());
    // Deleting the second (displayed) matte gives its item back; the first keeps its own.
    dialog->onDeleteMatte();
    EXPECT_EQ(dialog->mattesList->count(), 1);
    EXPECT_EQ(dialog->matteEntries.size(), 1u);
    EXPECT_TRUE(findItem(dialog->availableObjects, "Trees"));
    EXPECT_EQ(dialog->matteEntries[0]->items[0].size(), 2u);
    EXPECT_TRUE(eachItemInOnePlace());
    // Nothing is selected after a deletion, so the remaining row has to be selected before it can
    // be deleted in turn.
    dialog->mattesList->item(0)->setSelected(true);
    EXPECT_EQ(dialog->currentMatte, 0);
    // The items come back from the entry in the order in which they were added.
    EXPECT_EQ(texts(dialog->selectedLists[0]), (QStringList{"Floor", "Chair"}));
    dialog->onDeleteMatte();
    EXPECT_EQ(dialog->mattesList->count(), 0);
    EXPECT_TRUE(dialog->mattePanel->isHidden());
    EXPECT_EQ(dialog->minimumWidth(), 280);
    // The width itself is checked beside the minimum, since lowering the minimum alone would leave
    // the window wide.
    EXPECT_EQ(dialog->width(), 280);
    // The five objects of fillLists are all back: Floor and Chair now, Trees from the deletion
    // before.
    EXPECT_EQ(dialog->availableObjects->count(), 5);
    EXPECT_TRUE(eachItemInOnePlace());
    EXPECT_EQ(changes.back(), std::make_pair(0u, 0));
}

// Fills the second channel before the first and leaves the matte, so that its return shows whether
// mode and channels were kept apart.
TEST_F(MultiMattes, SelectingAMaterialMatteShowsItsModeAndItsRedChannel) {
    fillLists();
    dialog->show();
    dialog->addMatte(QString());
    dialog->materialMode->click();
    EXPECT_EQ(dialog->availableStack->currentIndex(), 1);
    dialog->channelButtons[1]->click();
    addToSelection(dialog->availableMaterials, {"Glass"});
    dialog->channelButtons[0]->click();
    addToSelection(dialog->availableMaterials, {"Brick"});
    dialog->addMatte(QString());  // stores the first, shows the second in object mode
    // The new matte brings its own mode; the material mode of the one before does not carry over.
    EXPECT_TRUE(dialog->objectMode->isChecked());
    EXPECT_EQ(dialog->availableStack->currentIndex(), 0);
    const MatteConfig& first = dialog->matteEntries[0]->config;
    EXPECT_TRUE(first.isMaterialMode());
    ASSERT_EQ(first.materialIds[0].size(), 1);
    EXPECT_TRUE(first.materialIds[0][0] == materialId(1, "Brick"));
    // Glass was added while channel 1 was current, so it must not have moved when channel 0 was
    // filled later.
    EXPECT_TRUE(first.materialIds[1][0] == materialId(2, "Glass"));
    dialog->mattesList->item(0)->setSelected(true);
    EXPECT_TRUE(dialog->materialMode->isChecked());
    EXPECT_EQ(dialog->availableStack->currentIndex(), 1);
    EXPECT_EQ(dialog->selectedStack->currentIndex(), 0);
    EXPECT_EQ(texts(dialog->selectedLists[0]), QStringList{"Brick"});
    // Switching between mattes of different modes is not a mode change by the user, so the
    // question must not appear even though the first matte has a selection.
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(eachItemInOnePlace());
}

// Tries three answers in turn. Yes alone may empty the lists; the other two must leave mode and
// selection as they were.
TEST_F(MultiMattes, SwitchingTheModeWithASelectionAsksFirst) {
    fillLists();
    dialog->show();
    dialog->addMatte(QString());
    // The selection goes into the second channel, so the check for a non-empty selection has to
    // look beyond the first.
    dialog->channelButtons[1]->click();
    addToSelection(dialog->availableObjects, {"Wall 1", "Floor"});
    answer = 0x10000;  // No
    dialog->materialMode->click();
    ASSERT_EQ(questions.size(), 1u);
    // The 0x14000 is the Yes and No values used below added together: 0x4000 + 0x10000.
    EXPECT_EQ(questions[0],
              "Confirm choice|Switching the mode will erase the previous selection.\n\nConfirm?|" +
                  std::to_string(0x14000) + "|4");
    EXPECT_TRUE(dialog->objectMode->isChecked());
    EXPECT_EQ(dialog->selectedLists[1]->count(), 2);
    answer = 0x400000;  // the box closed without a click
    dialog->materialMode->click();
    EXPECT_TRUE(dialog->objectMode->isChecked());
    answer = 0x4000;  // Yes
    dialog->materialMode->click();
    EXPECT_TRUE(dialog->materialMode->isChecked());
    EXPECT_EQ(dialog->selectedLists[1]->count(), 0);
    // Wall 1 and Floor are back among the five objects, in the object list, although the material
    // list is now the one displayed.
    EXPECT_EQ(dialog->availableObjects->count(), 5);
    EXPECT_EQ(dialog->availableStack->currentIndex(), 1);
    EXPECT_TRUE(eachItemInOnePlace());
    // Empty lists switch without a question.
    dialog->objectMode->click();
    // Still the three from the attempts above; the last click added none.
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(dialog->availableStack->currentIndex(), 0);
}

// The filter hides rows and does not remove them, so it must be applied again to whatever enters a
// list or comes into view while a search is on.
TEST_F(MultiMattes, TheSearchHidesWhatDoesNotMatchInAnyCase) {
    fillLists();
    dialog->show();
    dialog->addMatte(QString());
    const QPalette& palette = appPalette();
    dialog->searchField->setText("wall");
    // The border changes colour while a search text is set; the end of the test expects the other
    // colour once it is cleared.
    EXPECT_EQ(dialog->searchField->styleSheet(),
              QString("border: 1px solid %1").arg(palette.color(QPalette::Highlight).name()));
    QStringList shown;
    for (int row = 0; row < dialog->availableObjects->count(); ++row)
        if (!dialog->availableObjects->item(row)->isHidden())
            shown << dialog->availableObjects->item(row)->text();
    EXPECT_EQ(shown, (QStringList{"Wall 1", "wallpaper"}));
    // An item put back while the filter is on stays hidden when it does not match.
    select(dialog->availableObjects, {});
    dialog->availableObjects->clearSelection();
    // Chair does not match "wall", and hidden rows are not taken over, so the filter has to be off
    // while Chair is added.
    dialog->searchField->clear();
    addToSelection(dialog->availableObjects, {"Chair"});
    dialog->searchField->setText("WALL");
    select(dialog->selectedLists[0], {"Chair"});
    dialog->onRemoveFromSelection();
    // Chair returns to the list after the filter was set, so this fails if filtering happens just
    // when the text changes.
    EXPECT_TRUE(findItem(dialog->availableObjects, "Chair")->isHidden());
    // Switching the mode filters the other list with the same text.
    dialog->materialMode->click();
    // Matches "WALL" within a longer word, in the list that was not displayed when the text was
    // set.
    EXPECT_FALSE(findItem(dialog->availableMaterials, "WALLnut")->isHidden());
    EXPECT_TRUE(findItem(dialog->availableMaterials, "Glass")->isHidden());
    dialog->clearSearchAction->trigger();
    EXPECT_EQ(dialog->searchField->text(), QString());
    EXPECT_EQ(dialog->searchField->styleSheet(),
              QString("border: 1px solid %1").arg(palette.color(QPalette::Light).name()));
    // Clearing the text through the action has to bring back the rows hidden a moment ago, Glass
    // among them.
    for (int row = 0; row < dialog->availableMaterials->count(); ++row)
        EXPECT_FALSE(dialog->availableMaterials->item(row)->isHidden());
    EXPECT_TRUE(eachItemInOnePlace());
}

// Hidden rows can still be selected in the list widget, so adding must skip them. Both cases end
// with the same two items moved.
TEST_F(MultiMattes, AddingWhileSearchingTakesOnlyTheRowsShown) {
    fillLists();
    dialog->show();
    dialog->addMatte(QString());
    QListWidget* list = dialog->availableObjects;
    // Ctrl+A over the filtered list, and a row chosen before the search hid it.
    struct Case {
        const char* name;
        QStringList chosenFirst;
    };
    for (const Case& c : {Case{"select all", {}}, Case{"chosen, then hidden", {"Chair"}}}) {
        SCOPED_TRACE(c.name);
        // The text of the previous case is still set; it is cleared so that Chair is visible when
        // it is chosen.
        dialog->searchField->clear();
        select(list, c.chosenFirst);
        dialog->searchField->setText("wall");
        list->setFocus();
        if (c.chosenFirst.isEmpty()) {
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        } else {
            // Clicks with Ctrl held extend the selection, so the hidden Chair stays selected
            // beside the two visible rows.
            for (const char* name : {"Wall 1", "wallpaper"}) {
                const QRect rect = list->visualItemRect(findItem(list, name));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
            }
        }
        dialog->onAddToSelection();
        // In the second case Chair was selected as well and must be missing here.
        EXPECT_EQ(texts(dialog->selectedLists[0]), (QStringList{"Wall 1", "wallpaper"}));
        QStringList hidden;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isHidden()) hidden << list->item(row)->text();
        // The rows left behind remain in the list and remain hidden, including the one that was
        // selected.
        EXPECT_EQ(hidden, (QStringList{"Chair", "Floor", "Trees"}));
        EXPECT_TRUE(eachItemInOnePlace());
        // Put back for the next case.
        dialog->selectedLists[0]->selectAll();
        dialog->onRemoveFromSelection();
        // The count includes hidden rows, so all five objects are back although the search is
        // still on.
        EXPECT_EQ(list->count(), 5);
    }
}

// Removing rows shortens the scroll range, so keeping the bar's absolute value would move the
// view. What has to stay is the share of the range.
TEST_F(MultiMattes, MovingKeepsTheScrollBarsRelativePosition) {
    std::vector<QListWidgetItem*> objects;
    // The names are padded to three digits, as in "Object 007", so that alphabetical and numerical
    // order agree. The ids start at 0, which counts as a valid one.
    for (int i = 0; i < 200; ++i)
        objects.push_back(objectItem(QString("Object %1").arg(i, 3, 10, QChar('0')), i));
    dialog->setMatteLists(objects, {});
    dialog->resize(800, 500);
    dialog->show();
    dialog->addMatte(QString());
    QListWidget* list = dialog->availableObjects;
    // Lays the rows out at once; the scroll range read below depends on it.
    list->doItemsLayout();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const float before = float(bar->value()) / float(bar->maximum());
    QStringList last;
    // The last fifty of the 200 rows, all below the middle position, so a quarter of the list goes
    // without touching the rows above.
    for (int i = 150; i < 200; ++i) last << QString("Object %1").arg(i, 3, 10, QChar('0'));
    select(list, last);
    dialog->onAddToSelection();
    ASSERT_GT(bar->maximum(), 0);
    // The tolerance allows for the bar's value being a whole number.
    EXPECT_NEAR(float(bar->value()) / float(bar->maximum()), before, 0.02f);
    EXPECT_EQ(dialog->selectedLists[0]->count(), 50);
    EXPECT_TRUE(eachItemInOnePlace());
}

// Uses an object matte, a material matte and an empty one, so that both kinds of items and the
// lack of them go through the comparison and the rebuild.
TEST_F(MultiMattes, AnUnchangedRestoreKeepsTheRowsAndAChangedOneRebuildsThem) {
    fillLists();
    dialog->show();
    addObjectMatte({"Floor", "Trees"});
    dialog->addMatte(QString());
    dialog->materialMode->click();
    addToSelection(dialog->availableMaterials, {"Glass"});
    dialog->addMatte(QString());
    dialog->accept();
    ASSERT_EQ(saved.size(), 3u);
    // The two items of one channel are stored apart: Floor (11) as an object, Trees (13) as an
    // instancer.
    EXPECT_EQ(saved[0].objectIds[0], QVector<int32_t>{11});
    EXPECT_EQ(saved[0].instancerIds[0], QVector<int32_t>{13});

    // The very copies handed out: nothing is rebuilt.
    const std::vector<MatteConfig> copies = saved;
    QListWidgetItem* firstRow = dialog->mattesList->item(0);
    dialog->restoreState(dialog->elementFlags(), copies);
    EXPECT_EQ(dialog->mattesList->item(0), firstRow);
    // Equal contents in new storage are not the same records: the rows are rebuilt, checked
    // and unselected.
    std::vector<MatteConfig> rebuilt;
    for (const MatteConfig& c : copies) {
        MatteConfig fresh;
        // Building from pointer and size copies the characters; a plain assignment would share the
        // storage, and the restore would then see no change.
        fresh.name = QString(c.name.constData(), c.name.size());
        for (int k = 0; k < kMatteChannels; ++k) {
            fresh.objectIds[k] = QVector<int32_t>(c.objectIds[k].begin(), c.objectIds[k].end());
            fresh.instancerIds[k] = QVector<int32_t>(c.instancerIds[k].begin(), c.instancerIds[k].end());
            fresh.materialIds[k] =
                QVector<nebx::PersistentID>(c.materialIds[k].begin(), c.materialIds[k].end());
        }
        rebuilt.push_back(fresh);
    }
    // The flags and the number of records match the dialog, so the difference in storage is all
    // that can trigger the rebuild.
    dialog->restoreState(dialog->elementFlags(), rebuilt);
    EXPECT_NE(dialog->mattesList->item(0), firstRow);
    ASSERT_EQ(dialog->mattesList->count(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog->mattesList->item(row)->checkState(), Qt::Checked);
        EXPECT_FALSE(dialog->mattesList->item(row)->isSelected());
    }
    // No row is selected after the rebuild, so the panel is hidden although three mattes exist.
    EXPECT_TRUE(dialog->mattePanel->isHidden());
    // Objects before instancers after a restore.
    const auto& kept = dialog->matteEntries[0]->items[0];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->text(), QString("Floor"));
    EXPECT_EQ(kept[1]->text(), QString("Trees"));
    // Glass was placed in the old entry; it can be placed again because the reset returned it to
    // the available list first.
    EXPECT_EQ(dialog->matteEntries[1]->items[0].size(), 1u);
    EXPECT_TRUE(eachItemInOnePlace());
}

// Ids that cannot be placed must go from the record as well as from the items, so that what is
// saved later names just what is there.
TEST_F(MultiMattes, SavedRecordsNamingVanishedOrRepeatedObjectsAreCutDown) {
    fillLists();
    MatteConfig a;
    a.name = "A";
    a.objectIds[0] = {10, 99, 10, 11};  // 99 vanished, 10 repeated
    a.instancerIds[1] = {13, 77};       // 77 vanished
    MatteConfig b;
    b.name = "B";
    b.objectIds[2] = {11, 12};  // 11 is already A's
    MatteConfig c;
    c.name = "";  // an empty name stays empty
    // One of the four survives: the first Glass is placed, Gone matches nothing, the second Glass
    // is taken by then, and the last differs from the listed one in its other name.
    c.materialIds[3] = {materialId(2, "Glass"), materialId(9, "Gone"), materialId(2, "Glass"),
                        materialId(2, "Glass", "other")};
    // Records are handled in the order given, so A claims object 11 before B asks for it.
    dialog->restoreState(0, {a, b, c});
    ASSERT_EQ(dialog->mattesList->count(), 3);
    EXPECT_EQ(dialog->mattesList->item(2)->text(), QString());
    const MatteConfig& ra = dialog->matteEntries[0]->config;
    // The first 10 is placed, 99 is not found, the second 10 has already been taken, and 11 is
    // placed.
    EXPECT_EQ(ra.objectIds[0], (QVector<int32_t>{10, 11}));
    EXPECT_EQ(ra.instancerIds[1], QVector<int32_t>{13});
    EXPECT_EQ(dialog->matteEntries[1]->config.objectIds[2], QVector<int32_t>{12});
    const MatteConfig& rc = dialog->matteEntries[2]->config;
    ASSERT_EQ(rc.materialIds[3].size(), 1);
    EXPECT_TRUE(rc.materialIds[3][0] == materialId(2, "Glass"));
    EXPECT_TRUE(eachItemInOnePlace());
    // Closing hands out what survived.
    dialog->show();
    dialog->accept();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].objectIds[0], (QVector<int32_t>{10, 11}));
}

// Chair sits in a selection list when the restore begins, in neither the available list nor its
// entry.
TEST_F(MultiMattes, ARestoreWhileAMatteIsShownStoresItFirst) {
    fillLists();
    dialog->show();
    addObjectMatte({"Chair"});
    MatteConfig other;
    other.name = "Other";
    // Object 14 is Chair itself, so the record keeps it just if the displayed matte was put away
    // before the ids were looked up.
    other.objectIds[0] = {14, 10};
    dialog->restoreState(dialog->elementFlags(), {other});
    ASSERT_EQ(dialog->matteEntries.size(), 1u);
    EXPECT_EQ(dialog->matteEntries[0]->config.objectIds[0], (QVector<int32_t>{14, 10}));
    // The restored matte is not selected, so its items wait in the entry and not in the selection
    // lists.
    for (QListWidget* list : dialog->selectedLists) EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(eachItemInOnePlace());
}

// Runs setMatteLists three ways: with equal lists, with shorter ones, and with empty ones through
// reset.
TEST_F(MultiMattes, FreshListsRebindTheKeptItemsAndDropVanishedOnes) {
    fillLists();
    dialog->show();
    // Mixes an instancer with two objects, so that dropping one of each shows whether the id
    // leaves the right list.
    addObjectMatte({"Trees", "Wall 1", "Floor"});
    dialog->addMatte(QString());
    dialog->materialMode->click();
    addToSelection(dialog->availableMaterials, {"Brick", "Glass"});
    // Accepting stores the displayed matte, so the items of both mattes can be read from their
    // entries below.
    dialog->accept();
    const MatteConfig before = dialog->matteEntries[0]->config;
    // Wall 1 and Floor; Trees is counted among the instancers.
    ASSERT_EQ(before.objectIds[0].size(), 2);

    // Identical lists: the new items are freed, nothing moves.
    QListWidgetItem* kept = dialog->matteEntries[0]->items[0][0];
    std::vector<QListWidgetItem*> objects, materials;
    // New items with the same ids in the same order. setMatteLists owns them from the call on and
    // deletes them when it finds no change, so the test does not.
    for (QListWidgetItem* item : dialog->objectItems)
        objects.push_back(objectItem(item->text(), item->data(kMatteObjectIdRole).toInt(),
                                     item->data(kMatteObjectInstancerRole).toBool()));
    for (QListWidgetItem* item : dialog->materialItems)
        materials.push_back(materialItem(item->text(), persistentIdOfItem(item)));
    dialog->setMatteLists(objects, materials);
    // The same pointer as before, so the entry still holds the old item and not its equal.
    EXPECT_EQ(dialog->matteEntries[0]->items[0][0], kept);
    EXPECT_TRUE(eachItemInOnePlace());

    // Wall 1 (an object) and Trees (an instancer) vanish, Glass too; the others are rebound.
    dialog->setMatteLists(
        {objectItem("Floor", 11), objectItem("wallpaper", 12), objectItem("Chair", 14)},
        {materialItem("Brick", materialId(1, "Brick")), materialItem("WALLnut", materialId(3, "WALLnut"))});
    const MatteConfig& objectsAfter = dialog->matteEntries[0]->config;
    // Wall 1 had no counterpart and took its id along; Floor's id stays because the new Floor
    // replaced the old one.
    EXPECT_EQ(objectsAfter.objectIds[0], QVector<int32_t>{11});
    EXPECT_TRUE(objectsAfter.instancerIds[0].isEmpty());
    ASSERT_EQ(dialog->matteEntries[0]->items[0].size(), 1u);
    EXPECT_EQ(dialog->matteEntries[0]->items[0][0], dialog->objectItems[0])
        << "the new item took the old one's place";
    const MatteConfig& materialsAfter = dialog->matteEntries[1]->config;
    // Brick is rebound and moves the position on to 1, so the removal for the missing Glass hits
    // the second id and not Brick's.
    ASSERT_EQ(materialsAfter.materialIds[0].size(), 1);
    EXPECT_TRUE(materialsAfter.materialIds[0][0] == materialId(1, "Brick"));
    EXPECT_EQ(dialog->matteEntries[1]->items[0].size(), 1u);
    // Three new objects less Floor, and two new materials less Brick: items bound to an entry must
    // not be listed as available too.
    EXPECT_EQ(dialog->availableObjects->count(), 2);
    EXPECT_EQ(dialog->availableMaterials->count(), 1);
    EXPECT_TRUE(eachItemInOnePlace());

    // The scene ends: the lists go and the elements stay.
    dialog->elementBoxes[0]->setChecked(true);
    // Lists cleared, elements left ticked, unlike the reset inside restoreState, which does the
    // reverse.
    dialog->reset(true, false);
    EXPECT_EQ(dialog->mattesList->count(), 0);
    EXPECT_TRUE(dialog->objectItems.empty());
    EXPECT_EQ(dialog->availableObjects->count(), 0);
    EXPECT_EQ(dialog->elementFlags(), 8u);
    // The notification still carries the flag of the ticked box, now with no mattes.
    EXPECT_EQ(changes.back(), std::make_pair(8u, 0));
}

TEST(PersistentId, EqualWhenNumbersMatchAndEachNameIsTheSameOrBothAbsent) {
    // Just its construction matters; nothing below calls it.
    TamiroRenderElementsDialog registers(nullptr);
    const nebx::PersistentID a = materialId(3, "Brick", "mtl");
    nebx::PersistentID b = a;  // shares the stored names
    EXPECT_TRUE(a == b);
    b = materialId(3, "Brick", "mtl");  // equal text in other storage
    EXPECT_TRUE(a == b);
    b.sourceId = 4;
    EXPECT_FALSE(a == b);
    // Default values have no names at all, and two absent names count as equal.
    nebx::PersistentID none1, none2;
    EXPECT_TRUE(none1 == none2);
    nebx::PersistentID named = none1;
    named.name = "x";
    // The numbers agree, but one has a name where the other has none, which must not pass for a
    // match.
    EXPECT_FALSE(none1 == named);
    EXPECT_FALSE(materialId(3, "Brick", "mtl") == materialId(3, "Brick", "other"));
    // An item without an id reads as -1 without names.
    QListWidgetItem plain("plain");
    const nebx::PersistentID read = persistentIdOfItem(&plain);
    EXPECT_EQ(read.sourceId, -1);
    // The fallback equals a default value, so a default id has the source id -1 too.
    EXPECT_TRUE(read == nebx::PersistentID());
    EXPECT_EQ(QMetaType::type("nebx::PersistentID"), qMetaTypeId<nebx::PersistentID>());
}

}  // namespace
}  // namespace kestrix
