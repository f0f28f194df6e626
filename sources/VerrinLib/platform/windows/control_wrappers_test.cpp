/*
 * Exercises the control wrappers against a window model that runs without a real desktop. A
 * fixture builds a dialog with its controls, a test changes a control through its wrapper or by a
 * raw message, and then reads the result back by either road. What the controls tell their parent
 * lands in one file-wide record, replaced before each fixture test and cleared midway where a test
 * counts notes from a given point. The tests outside the fixture cover menus, hooks, icons and
 * window disabling; hooks are process-wide, so a test that installs one puts the former one back.
 */
#include "sources/VerrinLib/platform/windows/control_wrappers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/platform/linux/detail/common_controls.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/platform/windows/window_model_for_tests.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

namespace Win = Verrin::WinApi;
namespace Msg = Verrin::Linux::Msg;
using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::String;

// WS_CHILD. The fixture adds it to each control's style; the window disabler test passes a style
// without it, so that its windows are owned by their parent argument instead of being children.
constexpr uint32_t kChild = 0x40000000;
constexpr uint32_t kMultipleSelection = 0x0008, kExtendedSelection = 0x0800;
// LVS_EX_CHECKBOXES. Rows inserted while it is set get a state image, which is where the check
// state is kept.
constexpr uint32_t kCheckBoxesExStyle = 0x4;
// Identifiers run from 10 (kCombo) to 17 (kStatic), so the 999 used in the lookup test belongs to
// no control.
enum : int32_t { kCombo = 10, kSlider, kSingleList, kMultiList, kListView, kEdit, kButton, kStatic };

// What the dialog's procedure heard: list-view notifications (copied) and commands.
struct Heard {
    // The sender's record need not outlive the message, and the tests read these after the call
    // has returned.
    std::vector<Verrin::Linux::ListViewNotification> notes;
    std::vector<uintptr_t> commands;  // WM_COMMAND's wParam
    // Runs parallel to commands: entry i of both comes from the same message, here the lParam with
    // the sending control's handle.
    std::vector<void*> commandSources;
};
// Global because the dialog procedure is a plain function and has no way to reach the fixture
// object.
Heard g_heard;

// Runs inside the send that caused the message, so a test can look at the record as soon as the
// wrapper call returns.
intptr_t dialogProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == Msg::kNotify)
        g_heard.notes.push_back(*reinterpret_cast<Verrin::Linux::ListViewNotification*>(lParam));
    if (message == Msg::kCommand) {
        g_heard.commands.push_back(wParam);
        g_heard.commandSources.push_back(reinterpret_cast<void*>(lParam));
    }
    // A static control asks its parent for colours before it paints. In this model wParam points
    // to the colour record to fill in, and the returned brush comes back as the answer to the
    // paint message, which the statics test checks.
    if (message == Msg::kCtlColorStatic) {
        auto* colors = reinterpret_cast<Verrin::Linux::DeviceColors*>(wParam);
        colors->textColor = 0;
        colors->transparent = true;
        return 0x5;  // a stock brush's number
    }
    (void)window;
    return 0;
}

// A dialog with one control of each kind, gone with the fixture.
class ControlWrappers : public ::testing::Test {
protected:
    // The order of creation matters: the enumeration test expects the children in just this order.
    // A failed assertion here makes gtest skip the test body.
    void SetUp() override {
        g_heard = Heard();
        dialog = Win::Detail::createDialogForTests(dialogProcedure);
        ASSERT_TRUE(dialog);
        // The list view's 300 pixels of width are what the column test later divides among its
        // columns, so a change of size here changes the numbers there.
        const auto child = [&](const char16_t* cls, int32_t id, uint32_t style, const char16_t* text = u"") {
            void* made = Win::Detail::createWindowForTests(String(cls), dialog, kChild | style, id, 300, 200,
                                                           String(text));
            // EXPECT and not ASSERT: the lambda returns a value, and a fatal assertion can only
            // stand in a function returning void.
            EXPECT_TRUE(made) << id;
            return made;
        };
        child(u"ComboBox", kCombo, 0);
        child(u"msctls_trackbar32", kSlider, 0x1);  // TBS_AUTOTICKS
        child(u"listbox", kSingleList, 0);          // class names in any case
        child(u"ListBox", kMultiList, kExtendedSelection);
        // The one handle kept in a member; the other controls are looked up by identifier when
        // needed.
        listView = child(u"SysListView32", kListView, 0);
        child(u"EDIT", kEdit, 0x4, u"one\r\ntwo\r\nthree");  // ES_MULTILINE
        child(u"BUTTON", kButton, 0x3);                      // BS_AUTOCHECKBOX
        child(u"STATIC", kStatic, 0x100);                    // SS_NOTIFY
    }
    void TearDown() override { Win::Detail::destroyWindowForTests(dialog); }

    // Goes past the wrappers to the control itself. Tests use it to do what the wrappers don't
    // offer, such as selecting a list box row, and to check a wrapper's effect independently.
    intptr_t send(int32_t id, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        return Win::Detail::sendMessageForTests(childWindow(id), message, wParam, lParam);
    }
    void* childWindow(int32_t id) { return Win::Detail::dlgItemForTests(dialog, id); }
    // A wrapper holds just the handle, so a new one for each test sees the same rows and state.
    Win::ListViewWrapper view() { return Win::ListViewWrapper(listView); }
    // The 1 is LVSIL_SMALL, the image list whose icons go with the rows.
    void* smallImages() {
        return reinterpret_cast<void*>(
            Win::Detail::sendMessageForTests(listView, Msg::kLvmGetImageList, 1, 0));
    }

    void* dialog = nullptr;
    void* listView = nullptr;
};

TEST_F(ControlWrappers, ChildLookupsPickTheWrapperByClass) {
    EXPECT_TRUE(Win::ComboBoxWrapper::fromChild(dialog, kCombo).hasValue());
    EXPECT_FALSE(Win::SliderWrapper::fromChild(dialog, 999).hasValue());
    // Created as "listbox", yet the class name comes back in its registered spelling. Code that
    // compares class names can therefore meet another case than the one it was created with.
    EXPECT_EQ(utf8(Win::Detail::windowClassNameForTests(childWindow(kSingleList))), "ListBox");
    EXPECT_EQ(utf8(Win::Detail::windowClassNameForTests(childWindow(kSlider))), "msctls_trackbar32");

    const auto list = Win::IListWrapper::fromChild(dialog, kSingleList);
    ASSERT_TRUE(list);
    EXPECT_NE(dynamic_cast<Win::ListBoxWrapper*>(list.get()), nullptr);
    const auto lv = Win::IListWrapper::fromChild(dialog, kListView);
    ASSERT_TRUE(lv);
    EXPECT_NE(dynamic_cast<Win::ListViewWrapper*>(lv.get()), nullptr);
    EXPECT_FALSE(Win::IListWrapper::fromChild(dialog, 999));
    // A child that exists but has the wrong class stops the program, while the missing identifier
    // just above gives an empty pointer.
    EXPECT_EQ(messageOf([&] { Win::IListWrapper::fromChild(dialog, kEdit); }),
              u"VERRIN_STOP @ sources/VerrinLib/platform/windows/Windows(835)");
}

TEST_F(ControlWrappers, ComboBoxKeepsItemsDataAndSelection) {
    auto combo = *Win::ComboBoxWrapper::fromChild(dialog, kCombo);
    const String texts[] = {String(u"Alpha"), String(u"beta"), String(u"Gamma")};
    combo.setItems(Verrin::ArrayView<const String>(texts));
    // The three texts take indices 0 to 2, so this item lands at index 3.
    combo.addItem(String(u"Delta"), 44);
    EXPECT_EQ(combo.getItemCount(), 4);
    EXPECT_EQ(combo.getItemData(3), 44);
    EXPECT_EQ(combo.getSelectedIndex(), -1);
    EXPECT_EQ(utf8(combo.getSelectedString()), "");

    combo.setSelectedString(String(u"BE"));  // the first item beginning so, any case
    EXPECT_EQ(combo.getSelectedIndex(), 1);
    EXPECT_EQ(utf8(combo.getSelectedString()), "beta");
    combo.setSelectedString(String(u"zeta"));  // no match: the selection stays
    EXPECT_EQ(combo.getSelectedIndex(), 1);
    combo.setItemData(1, 7);
    EXPECT_EQ(combo.getSelectedData(), 7);

    // Indices out of range: the control's error answers, an empty text, no selection.
    EXPECT_EQ(utf8(combo.getItemString(4)), "");
    EXPECT_EQ(utf8(combo.getItemString(-1)), "");
    // The control's error value is -1, so an item whose stored data is -1 would read just the
    // same.
    EXPECT_EQ(combo.getItemData(9), -1);
    // Unlike a text without a match, which leaves the selection alone, an index out of range
    // clears it: it goes from 1 to -1.
    combo.setSelectedIndex(9);
    EXPECT_EQ(combo.getSelectedIndex(), -1);
    combo.clearItems();
    EXPECT_EQ(combo.getItemCount(), 0);
}

TEST_F(ControlWrappers, SliderRangePositionAndTics) {
    auto slider = *Win::SliderWrapper::fromChild(dialog, kSlider);
    // The range comes first because a position is clamped to the range in force when it is set.
    slider.setRange(10, 50);
    slider.setPosition(70);  // held inside the range
    EXPECT_EQ(slider.getPosition(), 50);
    slider.setPosition(12);
    EXPECT_EQ(slider.getPosition(), 12);
    slider.setTics(10);
    EXPECT_EQ(send(kSlider, Msg::kTbmGetPageSize), 10);
    // Marks at 10, 20, 30, 40 and 50: both ends count. The same step of 10 also became the page
    // size.
    EXPECT_EQ(send(kSlider, Msg::kTbmGetNumTics), 5);
    EXPECT_EQ(send(kSlider, Msg::kTbmGetRangeMin), 10);
    EXPECT_EQ(send(kSlider, Msg::kTbmGetRangeMax), 50);
}

TEST_F(ControlWrappers, SingleSelectionListBox) {
    auto list = *Win::ListBoxWrapper::fromChild(dialog, kSingleList);
    EXPECT_TRUE(list.isInitialized());
    EXPECT_FALSE(Win::ListBoxWrapper(nullptr).isInitialized());
    // Data 100 to 102 tells the rows apart, since they all have the same text.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.addItem(String(u"row"), 100 + i), i);
    EXPECT_EQ(list.getSelectedCount(), 0);
    EXPECT_TRUE(list.getSelectedRowIndices().empty());
    EXPECT_TRUE(list.getSelectedData().empty());

    send(kSingleList, Msg::kLbSetCurSel, 2);
    EXPECT_EQ(list.getSelectedCount(), 1);
    ASSERT_EQ(list.getSelectedData().size(), 1);
    EXPECT_EQ(list.getSelectedData()[0], 102);
    list.unselectAll();
    EXPECT_EQ(send(kSingleList, Msg::kLbGetCurSel), -1);
    EXPECT_EQ(list.getSelectedCount(), 0);

    // Out of range: LB_ERR, nothing removed.
    EXPECT_EQ(list.getItemData(3), -1);
    list.removeItem(7);
    EXPECT_EQ(list.getItemCount(), 3);
    list.removeItem(0);
    // The rows behind a removed one move up: 101 belonged to row 1 and is now at index 0.
    EXPECT_EQ(list.getItemData(0), 101);
    list.clearItems();
    EXPECT_EQ(list.getItemCount(), 0);
}

TEST_F(ControlWrappers, MultipleSelectionListBox) {
    auto list = *Win::ListBoxWrapper::fromChild(dialog, kMultiList);
    for (int i = 0; i < 5; ++i) list.addItem(String(u"row"), 10 * i);
    // Selected out of order on purpose, so that the result 0, 3, 4 shows the rows are given by
    // position and not by time of selection.
    for (const int row : {3, 0, 4}) send(kMultiList, Msg::kLbSetSel, 1, row);
    EXPECT_EQ(list.getSelectedCount(), 3);
    const auto rows = list.getSelectedRowIndices();
    EXPECT_EQ(std::vector<int32_t>(rows.begin(), rows.end()), (std::vector<int32_t>{0, 3, 4}));
    const auto data = list.getSelectedData();
    EXPECT_EQ(std::vector<intptr_t>(data.begin(), data.end()), (std::vector<intptr_t>{0, 30, 40}));
    // The single-selection message is refused by this kind of box.
    EXPECT_EQ(send(kMultiList, Msg::kLbSetCurSel, 1), -1);
    list.unselectAll();
    EXPECT_EQ(list.getSelectedCount(), 0);
}

TEST_F(ControlWrappers, ListViewColumnsRowsAndFields) {
    auto lv = view();
    lv.addColumn(String(u"Name"), 100);
    lv.addColumn(String(u"Size"), 80);
    EXPECT_EQ(lv.getColumnCount(), 2);
    lv.insertRow(String(u"first"), false);
    lv.insertRow(String(u"second"), false);
    lv.setField(1, 1, String(u"2 kB"));
    lv.setField(1, 5, String(u"none"));  // no such row: nothing happens
    const auto names = lv.getFieldsByColumn(0);
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(utf8(names[0]), "first");
    const auto sizes = lv.getFieldsByColumn(1);
    // The first row never got a size. It still has its place in the result, as an empty text, so
    // the position in the stack equals the row number.
    EXPECT_EQ(utf8(sizes[0]), "");
    EXPECT_EQ(utf8(sizes[1]), "2 kB");

    // Widest text at seven pixels a unit plus the header's margin on both sides.
    const String texts[] = {String(u"ab"), String(u"abcd")};
    EXPECT_EQ(lv.getRequiredColumnWidth(Verrin::ArrayView<const String>(texts)), 4 * 7 + 2 * 6);
    // Without texts only the two margins of 6 remain.
    EXPECT_EQ(lv.getRequiredColumnWidth({}), 12);
    EXPECT_EQ(lv.getAvailableWidth(), 300);
    // 300 of client width less 100 for column 0 leaves 200; the column's own former width of 80
    // does not count.
    EXPECT_TRUE(lv.tryAdjustColumnWidth(1));
    EXPECT_EQ(send(kListView, Msg::kLvmGetColumnWidth, 1), 200);
    lv.setColumnWidth(0, 300);  // the others fill the area: nothing changes
    EXPECT_FALSE(lv.tryAdjustColumnWidth(1));
    EXPECT_EQ(send(kListView, Msg::kLvmGetColumnWidth, 1), 200);

    // The style and the three colours all differ, so a setter that sent the message of another
    // would show up below.
    lv.setExtendedStyle(0x20);
    lv.setBackgroundColor(0x112233);
    lv.setTextColor(0x445566);
    lv.setTextBackgroundColor(0x778899);
    EXPECT_EQ(send(kListView, Msg::kLvmGetExtendedStyle), 0x20);
    EXPECT_EQ(send(kListView, Msg::kLvmGetBkColor), 0x112233);
    EXPECT_EQ(send(kListView, Msg::kLvmGetTextColor), 0x445566);
    EXPECT_EQ(send(kListView, Msg::kLvmGetTextBkColor), 0x778899);
}

TEST_F(ControlWrappers, ListViewCheckBoxesAndTheirNotifications) {
    auto lv = view();
    lv.insertRow(String(u"plain"), false);
    EXPECT_TRUE(lv.isChecked(0));  // no state image counts as checked

    // Set before the next insert, because the view gives a new row its first state image only
    // while this style is on.
    lv.setExtendedStyle(kCheckBoxesExStyle);
    g_heard.notes.clear();
    lv.insertRow(String(u"boxed"), false);
    EXPECT_FALSE(lv.isChecked(1));
    // The view's own first image for the new row reaches the parent, but is no user change.
    ASSERT_EQ(g_heard.notes.size(), 1u);
    // A copy, so the address passed below does not depend on the vector, whose elements move when
    // later notes make it grow.
    const auto first = g_heard.notes[0];
    EXPECT_EQ(first.oldState, 0u);
    // Bits 12 to 15 of the state hold the number of the state image: 0x1000 is image 1, the empty
    // box, and 0x2000 is image 2, the ticked one.
    EXPECT_EQ(first.newState, 0x1000u);
    bool checked = true;
    int32_t row = -1;
    EXPECT_FALSE(lv.hasCheckboxChanged(reinterpret_cast<int64_t>(&first), checked, row));
    EXPECT_FALSE(lv.hasCheckStateChanged(reinterpret_cast<int64_t>(&first)).hasValue());

    // A change made by code sends the same notification as a click, so a handler that calls
    // setChecked will hear of its own change.
    lv.setChecked(1, true);
    ASSERT_EQ(g_heard.notes.size(), 2u);
    const auto click = g_heard.notes[1];
    EXPECT_TRUE(lv.hasCheckboxChanged(reinterpret_cast<int64_t>(&click), checked, row));
    EXPECT_TRUE(checked);
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(lv.isChecked(1));
    const auto change = lv.hasCheckStateChanged(reinterpret_cast<int64_t>(&click));
    ASSERT_TRUE(change.hasValue());
    EXPECT_TRUE(change->checked);

    // A checked row inserted: unchecked image first, then checked.
    g_heard.notes.clear();
    lv.insertRow(String(u"ticked"), true);
    EXPECT_TRUE(lv.isChecked(2));
    ASSERT_EQ(g_heard.notes.size(), 2u);
    // The mask keeps the state image bits and drops selection and focus.
    EXPECT_EQ(g_heard.notes[1].newState & 0xF000u, 0x2000u);
}

// Feeds hand-made records to both check tests, since the two differ. The first needs an earlier
// image and the state flag 0x8 among the changed fields. The second ignores that flag and compares
// ticked before with ticked after, taking a missing image as not ticked: 0 to 0x2000 is reported,
// 0 to 0x1000 is not.
TEST_F(ControlWrappers, CheckChangeTestsReadTheNotificationRecord) {
    auto lv = view();
    struct Case {
        uint32_t oldState, newState, changed;
        bool boxChanged, boxChecked;
        int checkState;  // -1 empty, else the checked answer
    };
    const Case cases[] = {
        {0, 0x1000, 0x8, false, false, -1},      // first image, unchecked
        {0, 0x2000, 0x8, false, false, 1},       // first image, checked: only the second test reports it
        {0x1000, 0x2000, 0x8, true, true, 1},    // ticked
        {0x2000, 0x1000, 0x8, true, false, 0},   // cleared
        {0x2000, 0x1000, 0x1, false, false, 0},  // the state was not among the changed fields
        {0x1000, 0x1000 | 0x2, 0x8, false, false, -1},  // selection only
        {0, 0, 0x8, false, false, -1},
    };
    for (const Case& c : cases) {
        Verrin::Linux::ListViewNotification n;
        // The code -101 is LVN_ITEMCHANGED.
        n.header = {listView, kListView, -101};
        n.item = 4;
        n.oldState = c.oldState;
        n.newState = c.newState;
        n.changed = c.changed;
        // Starts as the opposite of the expected answer, so a call that returned true without
        // writing it would fail.
        bool checked = !c.boxChecked;
        int32_t row = -1;
        const auto address = reinterpret_cast<int64_t>(&n);
        EXPECT_EQ(lv.hasCheckboxChanged(address, checked, row), c.boxChanged)
            << c.oldState << ">" << c.newState;
        if (c.boxChanged) {
            EXPECT_EQ(checked, c.boxChecked);
            EXPECT_EQ(row, 4);
        }
        const auto change = lv.hasCheckStateChanged(address);
        // Folds the optional into one number: -1 for empty, else 0 or 1.
        EXPECT_EQ(change.hasValue() ? int(change->checked) : -1, c.checkState)
            << c.oldState << ">" << c.newState;
        // Another control's record or another code is never this view's change.
        n.header.from = dialog;
        EXPECT_FALSE(lv.hasCheckboxChanged(address, checked, row));
        EXPECT_FALSE(lv.hasCheckStateChanged(address).hasValue());
        EXPECT_FALSE(lv.hasSelectionChanged(address));
    }
    // A notification of 0 answers false instead of being read as a record.
    EXPECT_FALSE(lv.hasSelectionChanged(0));
}

TEST_F(ControlWrappers, ListViewSelectionFocusAndLabelEditing) {
    auto lv = view();
    for (const char16_t* text : {u"a", u"b", u"c", u"d"}) lv.insertRow(String(text), false);
    EXPECT_FALSE(lv.getFocusedRowIndex().hasValue());
    Verrin::Linux::ListViewItem state;
    // Only bits in the mask are changed, so setting both fields to one bit turns that bit on and
    // leaves the others as they were.
    state.state = state.stateMask = 0x2;  // selected
    // The counts below are of selection changes alone, one note for each row selected.
    g_heard.notes.clear();
    for (const uintptr_t row : {3u, 1u})
        send(kListView, Msg::kLvmSetItemState, row, reinterpret_cast<intptr_t>(&state));
    ASSERT_EQ(g_heard.notes.size(), 2u);
    EXPECT_TRUE(lv.hasSelectionChanged(reinterpret_cast<int64_t>(&g_heard.notes[0])));
    EXPECT_EQ(lv.getSelectedRowCount(), 2);
    const auto rows = lv.getSelectedRowIndices();
    EXPECT_EQ(std::vector<int32_t>(rows.begin(), rows.end()), (std::vector<int32_t>{1, 3}));
    lv.unselectAll();
    EXPECT_EQ(lv.getSelectedRowCount(), 0);

    state.state = state.stateMask = 0x1;  // focused
    send(kListView, Msg::kLvmSetItemState, 2, reinterpret_cast<intptr_t>(&state));
    ASSERT_TRUE(lv.getFocusedRowIndex().hasValue());
    EXPECT_EQ(*lv.getFocusedRowIndex(), 2);

    // The edited row has to be the focused one as well, row 2 here, because handleEndLabelEdit
    // writes to the row with the focus and is not told which one was edited.
    lv.makeRowEditableByUser(2);
    void* edit = reinterpret_cast<void*>(send(kListView, Msg::kLvmGetEditControl));
    ASSERT_TRUE(edit);
    EXPECT_EQ(utf8(*Win::Detail::windowTitle(edit)), "c");
    // Changes only the text of the editor; the row keeps "c" until handleEndLabelEdit copies it
    // over.
    Win::setWindowTitle(edit, String(u"renamed"));
    lv.handleEndLabelEdit();
    EXPECT_EQ(utf8(lv.getFieldsByColumn(0)[2]), "renamed");
}

TEST_F(ControlWrappers, RowsAndIconsGoTogether) {
    auto lv = view();
    lv.setRowCount(0);  // nothing on an empty view
    EXPECT_EQ(lv.getRowCount(), 0);
    EXPECT_FALSE(lv.hasIcons());
    lv.initIcons();
    ASSERT_TRUE(lv.hasIcons());
    // With the image list in place each added row brings an image, black until setIcon replaces
    // it.
    lv.setRowCount(4);
    EXPECT_EQ(lv.getRowCount(), 4);
    EXPECT_EQ(Win::Detail::imageCountForTests(smallImages()), 4);
    const auto red = Win::getSmallIconFromColor(0x0000FF);
    lv.setIcon(3, *red);
    EXPECT_EQ(Win::Detail::imageColorForTests(smallImages(), 3), 0x0000FF);
    EXPECT_EQ(Win::Detail::imageColorForTests(smallImages(), 0), 0);  // black
    lv.setRowCount(2);
    EXPECT_EQ(lv.getRowCount(), 2);
    EXPECT_EQ(Win::Detail::imageCountForTests(smallImages()), 2);
    // Row and image share an index, so an image left behind would shift the icons of the rows
    // after it.
    lv.deleteRow(0);
    EXPECT_EQ(Win::Detail::imageCountForTests(smallImages()), 1);
    lv.clearRows();
    EXPECT_EQ(lv.getRowCount(), 0);
    EXPECT_EQ(Win::Detail::imageCountForTests(smallImages()), 0);
}

TEST_F(ControlWrappers, ButtonsStaticsAndEdits) {
    void* button = childWindow(kButton);
    EXPECT_FALSE(Win::getCheckBoxValue(button));
    send(kButton, Msg::kClick);  // an automatic check box ticks itself and tells the dialog
    EXPECT_TRUE(Win::getCheckBoxValue(button));
    // Setting the state by message sends no command: the count of two below is made up of the
    // click and the static control alone.
    send(kButton, Msg::kSetCheck, 2);  // indeterminate counts as checked
    EXPECT_TRUE(Win::getCheckBoxValue(button));
    constexpr uint32_t kLeftButtonUp = 0x0202;
    send(kStatic, kLeftButtonUp);
    ASSERT_EQ(g_heard.commands.size(), 2u);
    // The low word of wParam is the control's identifier and the high word the notification code,
    // so with code 0 the whole value equals the identifier.
    EXPECT_EQ(g_heard.commands[0], uintptr_t(kButton));  // BN_CLICKED is 0 in the high word
    EXPECT_EQ(g_heard.commands[1], uintptr_t(kStatic));  // STN_CLICKED
    EXPECT_EQ(g_heard.commandSources[1], childWindow(kStatic));
    // A disabled control clicks no more.
    Win::Detail::enableWindowForTests(button, false);
    send(kButton, Msg::kClick);
    EXPECT_EQ(g_heard.commands.size(), 2u);

    Verrin::Linux::DeviceColors colors;
    constexpr uint32_t kPaint = 0x000F;
    // The colour record travels through the paint message to dialogProcedure, and the brush it
    // returned comes back as the answer.
    EXPECT_EQ(send(kStatic, kPaint, 0, reinterpret_cast<intptr_t>(&colors)), 0x5);
    EXPECT_TRUE(colors.transparent);

    EXPECT_EQ(send(kEdit, Msg::kGetLineCount), 3);
    constexpr uint32_t kSetFont = 0x0030, kGetFont = 0x0031;
    send(kEdit, kSetFont, 0x1234, 1);
    EXPECT_EQ(send(kEdit, kGetFont), 0x1234);

    // The room of a text read is a full-width count: 2^32 is plenty, not "none left".
    constexpr uint32_t kGetText = 0x000D;
    char16_t text[32] = {u'x'};
    for (const uintptr_t room : {uintptr_t(1) << 32, uintptr_t(0xFFFFFFFF), uintptr_t(32)}) {
        // 3 + 2 + 3 + 2 + 5 characters, the line breaks being two each and the terminator not
        // counted. The buffer of 32 holds this even where the stated room is far larger.
        EXPECT_EQ(send(kEdit, kGetText, room, reinterpret_cast<intptr_t>(text)), 15) << room;
        EXPECT_EQ(std::u16string(text), u"one\r\ntwo\r\nthree") << room;
    }
    // The room includes the terminator, so 4 leaves space for three characters.
    EXPECT_EQ(send(kEdit, kGetText, 4, reinterpret_cast<intptr_t>(text)), 3);
    EXPECT_EQ(std::u16string(text), u"one");
}

TEST_F(ControlWrappers, ChildWindowsAreEnumeratedDescendantsIncluded) {
    std::vector<std::string> classes;
    Win::enumChildWindows(dialog, [&](Win::WindowHandle w) {
        classes.push_back(utf8(Win::Detail::windowClassNameForTests(w)));
    });
    // The list view's header is its child.
    EXPECT_EQ(classes,
              (std::vector<std::string>{"ComboBox", "msctls_trackbar32", "ListBox", "ListBox",
                                        "SysListView32", "SysHeader32", "EDIT", "BUTTON", "STATIC"}));
}

// The popup-menu hook chooses the command of the item named "pick", if any and enabled.
uint32_t g_menuItems = 0;
// Returning 0 means that nothing was chosen. The hook matches on the text alone; refusing a greyed
// item is left to showPopupMenu.
uint32_t choosePick(Verrin::ArrayView<const Win::PopupMenuItem> items, void*) {
    g_menuItems = static_cast<uint32_t>(items.size());
    for (const Win::PopupMenuItem& item : items)
        if (item.text.view() == String(u"pick").view()) return item.command;
    return 0;
}

TEST(PopupMenu, ReturnsTheChosenIndexOrNothingWhenDismissed) {
    const Win::MenuOption three[] = {Win::MenuOption(String(u"a")), Win::MenuOption(String(u"b")),
                                     Win::MenuOption(String(u"pick"))};
    // Headless: dismissed.
    EXPECT_FALSE(Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(three), nullptr).hasValue());
    const auto before = Win::setPopupMenuHook(choosePick);
    const auto chosen = Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(three), nullptr);
    ASSERT_TRUE(chosen.hasValue());
    // The result is the index in the options array, not the command number the hook returned.
    EXPECT_EQ(*chosen, 2);
    EXPECT_EQ(g_menuItems, 3u);
    // A greyed item cannot be chosen.
    Win::MenuOption greyed[] = {Win::MenuOption(String(u"pick"))};
    greyed[0].enabled = false;
    EXPECT_FALSE(Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(greyed), nullptr).hasValue());
    Win::setPopupMenuHook(before);
}

// 0x10 is VK_SHIFT; the 0x41 asked for below is the A key.
bool shiftDown(int32_t key) { return key == 0x10; }
Verrin::Optional<String> pickTmp(const String&, const String&, void*) { return String(u"/tmp"); }

TEST(UiHooks, KeyStateAndFolderPickerDefaultToUpAndCancelled) {
    EXPECT_FALSE(Win::isKeyDown(0x10));
    EXPECT_FALSE(Win::pickFolder(String(u"Folder"), String(u"/"), nullptr).hasValue());
    const auto keys = Win::setKeyStateHook(shiftDown);
    const auto picker = Win::setFolderPickerHook(pickTmp);
    EXPECT_TRUE(Win::isKeyDown(0x10));
    EXPECT_FALSE(Win::isKeyDown(0x41));
    EXPECT_EQ(utf8(*Win::pickFolder(String(u"Folder"), String(u"/"), nullptr)), "/tmp");
    Win::setKeyStateHook(keys);
    Win::setFolderPickerHook(picker);
    Win::setKeyStateHook(nullptr);  // null restores the default
    EXPECT_FALSE(Win::isKeyDown(0x10));
}

TEST(SmallIcons, AreSixteenPixelsAndDestroyedWithTheLastReference) {
    const Verrin::Pixel size = Win::getSmallIconSize();
    EXPECT_EQ(size.x, 16);
    EXPECT_EQ(size.y, 16);
    // Counts are taken relative to this one, as other icons may be alive in the process.
    const int before = Win::Detail::liveIconCountForTests();
    {
        auto icon = Win::getSmallIconFromColor(0x00FF00);
        const auto copy = icon;
        EXPECT_TRUE(*icon);
        EXPECT_EQ(Win::Detail::liveIconCountForTests(), before + 1);
        // The copy still holds the icon, so the count stays; it falls when the copy goes out of
        // scope at the closing brace.
        icon = nullptr;
        EXPECT_EQ(Win::Detail::liveIconCountForTests(), before + 1);
    }
    EXPECT_EQ(Win::Detail::liveIconCountForTests(), before);
}

TEST(WindowDisabler, DisablesOwnedWindowsAndLeavesDisabledOnesDisabled) {
    void* main = Win::Detail::createDialogForTests(nullptr);
    void* owned = Win::Detail::createWindowForTests(String(u"STATIC"), main, 0, 0, 10, 10);
    void* ownedByOwned = Win::Detail::createWindowForTests(String(u"STATIC"), owned, 0, 0, 10, 10);
    void* alreadyOff = Win::Detail::createWindowForTests(String(u"STATIC"), main, 0, 0, 10, 10);
    void* stranger = Win::Detail::createDialogForTests(nullptr);
    // Must come before the disabler is made: only windows it disabled itself are enabled again at
    // the end.
    Win::Detail::enableWindowForTests(alreadyOff, false);
    {
        const Verrin::WindowDisabler disabler{Verrin::WindowHandle(main)};
        for (void* w : {main, owned, ownedByOwned, alreadyOff})
            EXPECT_FALSE(Win::Detail::isWindowEnabledForTests(w));
        EXPECT_TRUE(Win::Detail::isWindowEnabledForTests(stranger));
    }
    for (void* w : {main, owned, ownedByOwned}) EXPECT_TRUE(Win::Detail::isWindowEnabledForTests(w));
    EXPECT_FALSE(Win::Detail::isWindowEnabledForTests(alreadyOff));
    { const Verrin::WindowDisabler none{Verrin::WindowHandle()}; }
    Win::Detail::destroyWindowForTests(main);  // its owned windows go with it
    // This window was enabled a moment ago, so the false shows that it was destroyed along with
    // its owner.
    EXPECT_FALSE(Win::Detail::isWindowEnabledForTests(owned));
    Win::Detail::destroyWindowForTests(stranger);
}

}  // namespace
