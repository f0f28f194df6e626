// The sub-state chooser's two modes and the requests it reports, and the scene-state list's double
// click on built-in and user states.
#include "src/ui/widgets/sub_state_widget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

class SubStateWidgetTest : public ::testing::Test {
protected:
    SubStateWidgetTest()
        : created(&widget, &TamiroSubStateWidget::subStateCreated),
          updated(&widget, &TamiroSubStateWidget::subStateUpdated),
          deleted(&widget, &TamiroSubStateWidget::subStateDeleted),
          renamed(&widget, &TamiroSubStateWidget::subStateRenamed),
          changed(&widget, &TamiroSubStateWidget::subStateChanged) {}
    // Adding to an empty chooser makes entry 0 current, so the widget reports a change and takes
    // the mode of the first name. That report is dropped here, and a test starts with index 0
    // current and no changes counted.
    void fill(const QStringList& names) {
        widget.clearSubStates();
        widget.chooser()->addItems(names);
        changed.clear();
    }
    void pressDelete() {
        // The delete button asks for a second click to confirm.
        widget.deleteButton()->deleteAction()->trigger();
        widget.deleteButton()->deleteAction()->trigger();
    }
    // The tool tips are checked too because the buttons alone do not tell the locked mode: just
    // after construction both are off, but setSubStateEditable(false) has not run.
    bool locked() const {
        return !widget.updateButton()->isEnabled() && !widget.deleteButton()->isEnabled() &&
               widget.updateButton()->toolTip() == "ORIGINAL SCENE sub state can't be Updated" &&
               widget.deleteButton()->toolTip() == "ORIGINAL SCENE sub state can't be Deleted";
    }

    // Declared before the spies: they connect to it as they are built, and it outlives them.
    TamiroSubStateWidget widget{QStringLiteral("lights")};
    QSignalSpy created, updated, deleted, renamed, changed;
};

// The constructor switches the two buttons off itself instead of calling
// setSubStateEditable(false), which would also make the chooser read-only.
TEST_F(SubStateWidgetTest, AfterConstructionTheChooserIsEditableWithUpdateAndDeleteOff) {
    EXPECT_EQ(widget.categoryName(), QString("lights"));
    EXPECT_EQ(widget.rolloutButton()->text(), QString("Scene sub-state"));
    EXPECT_TRUE(widget.rolloutButton()->isChecked());
    // isHidden rather than isVisible, which stays false for a child of a window that was never
    // shown.
    EXPECT_FALSE(widget.rolloutGroup()->isHidden());
    EXPECT_TRUE(widget.chooser()->isEditable());
    EXPECT_EQ(widget.chooser()->insertPolicy(), QComboBox::NoInsert);
    EXPECT_FALSE(widget.updateButton()->isEnabled());
    EXPECT_FALSE(widget.deleteButton()->isEnabled());
    EXPECT_EQ(widget.createButton()->defaultAction()->text(), QString("Create"));
    // The rollout folds the group away.
    widget.rolloutButton()->click();
    EXPECT_TRUE(widget.rolloutGroup()->isHidden());
}

TEST_F(SubStateWidgetTest, ChoosingAnEntrySwitchesTheModeByItsName) {
    fill({"ORIGINAL SCENE", "SAVED SCENE", "Evening"});
    struct Case {
        int index;
        bool editable;
    };
    // Each index differs from the one before, counting the 0 left by fill; setting the current
    // index again would report nothing. Both built-in names are reached from the editable mode, so
    // the lock has to come from the switch.
    for (const Case& c : {Case{2, true}, Case{1, false}, Case{2, true}, Case{0, false}}) {
        widget.chooser()->setCurrentIndex(c.index);
        EXPECT_EQ(widget.chooser()->isEditable(), c.editable) << c.index;
        EXPECT_EQ(locked(), !c.editable) << c.index;
        if (c.editable) {
            EXPECT_EQ(widget.updateButton()->toolTip(), QString("Update"));
            EXPECT_EQ(widget.deleteButton()->toolTip(), QString("Delete"));
        }
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.takeLast().at(0).toString(), widget.chooser()->itemText(c.index));
    }
}

TEST_F(SubStateWidgetTest, UpdateAndDeleteOnABuiltInNameEmitNothing) {
    fill({"ORIGINAL SCENE", "SAVED SCENE"});
    // fill leaves 0 current, so 1 comes first to make both steps real changes.
    for (int index : {1, 0}) {
        widget.chooser()->setCurrentIndex(index);
        // Even when reached past the disabled buttons.
        QMetaObject::invokeMethod(&widget, "onUpdateSubState");
        QMetaObject::invokeMethod(&widget, "onDeleteSubState");
    }
    EXPECT_TRUE(updated.isEmpty());
    EXPECT_TRUE(deleted.isEmpty());
}

TEST_F(SubStateWidgetTest, UpdateAndDeleteReportTheUserSubState) {
    fill({"ORIGINAL SCENE", "Evening", "Night"});
    widget.chooser()->setCurrentIndex(2);
    widget.updateButton()->click();
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).toString(), QString("Night"));
    pressDelete();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), QString("Night"));
    // The widget only reports the deletion: all three entries are still in the chooser, so the
    // count is not 1 and the mode stays.
    EXPECT_FALSE(locked());  // more entries are left
}

TEST_F(SubStateWidgetTest, DeletingTheLastEntryLocksTheChooserAndStillEmits) {
    fill({"Evening"});
    widget.chooser()->setCurrentIndex(0);
    widget.setSubStateEditable(true);
    pressDelete();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), QString("Evening"));
    // Evening is still listed: the lock follows from a count of 1 before the signal goes out, not
    // from an empty chooser.
    EXPECT_TRUE(locked());
}

TEST_F(SubStateWidgetTest, ARenameEmitsTheTypedTextOnceAndInsertsNothing) {
    fill({"ORIGINAL SCENE", "Evening"});
    widget.chooser()->setCurrentIndex(1);
    // Locked and editable again: a new line edit, connected once.
    widget.setSubStateEditable(false);
    widget.setSubStateEditable(true);
    // The line edit stays the same this time, and connectLineEdit returns early because
    // m_connectedEdit already points to it.
    widget.setSubStateEditable(true);
    QLineEdit* edit = widget.chooser()->lineEdit();
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->styleSheet().contains("stop : 0 transparent,\tstop : 1 #505050); border: none;"));
    // Typing replaces the selected Evening and marks the edit as modified, which onEditingFinished
    // requires before it reports.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Dusk"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Return reaches the line edit twice (the chooser passes the key on to it): one report.
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.at(0).at(0).toString(), QString("Dusk"));
    // Leaving the field without typing again reports nothing more.
    QMetaObject::invokeMethod(edit, "editingFinished");
    // The first report cleared the modified flag, so this end of editing is ignored.
    EXPECT_EQ(renamed.count(), 1);
    // NoInsert keeps Return from adding Dusk as a third entry; the rename itself is left to the
    // receiver of the signal.
    EXPECT_EQ(widget.chooser()->count(), 2);
    EXPECT_EQ(widget.chooser()->findText("Dusk"), -1);
}

TEST_F(SubStateWidgetTest, ClearingEmitsNoChangeAndCreatingUnlocks) {
    fill({"ORIGINAL SCENE", "Evening"});
    widget.chooser()->setCurrentIndex(1);
    changed.clear();
    widget.clearSubStates();
    // Clearing moves the current index from 1 to -1, which would report an empty name if
    // clearSubStates did not block the chooser's signals.
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(widget.chooser()->count(), 0);
    EXPECT_TRUE(locked());
    widget.createButton()->click();
    EXPECT_EQ(created.count(), 1);
    EXPECT_TRUE(widget.chooser()->isEditable());
    EXPECT_TRUE(widget.updateButton()->isEnabled());
    widget.onCreateSubState();
    EXPECT_EQ(created.count(), 2);
}

TEST(SceneStatesList, ADoubleClickReportsUserStatesOnlyAndLeavingIsReported) {
    TamiroSceneStatesListWidget list;
    list.addItems({"ORIGINAL SCENE", "SAVED SCENE", "Evening"});
    // Items made from strings are not editable by default; without the flag no editor could open
    // for any of them, and the checks on the built-in names would prove nothing.
    for (int i = 0; i < list.count(); ++i) list.item(i)->setFlags(list.item(i)->flags() | Qt::ItemIsEditable);
    list.setEditTriggers(QAbstractItemView::DoubleClicked);
    list.resize(200, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    std::vector<QListWidgetItem*> doubleClicked;
    QObject::connect(&list, &QListWidget::itemDoubleClicked,
                     [&doubleClicked](QListWidgetItem* item) { doubleClicked.push_back(item); });
    auto editorOpen = [&list] { return list.viewport()->findChild<QLineEdit*>() != nullptr; };
    QSignalSpy left(&list, &TamiroSceneStatesListWidget::leave);
    // A real double click: a click, then the second press that the system reports as a double click.
    auto doubleClick = [&list](int i) {
        const QPoint at = list.visualItemRect(list.item(i)).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    };
    for (int i : {0, 1}) {
        doubleClick(i);
        EXPECT_FALSE(editorOpen()) << i;
    }
    EXPECT_TRUE(doubleClicked.empty());
    doubleClick(2);
    ASSERT_EQ(doubleClicked.size(), 1u);
    EXPECT_EQ(doubleClicked[0], list.item(2));
    EXPECT_TRUE(editorOpen());

    // The event is sent straight to the list, so the result does not depend on where the pointer
    // is.
    QEvent leaving(QEvent::Leave);
    QCoreApplication::sendEvent(&list, &leaving);
    EXPECT_EQ(left.count(), 1);
}

}  // namespace
}  // namespace kestrix
