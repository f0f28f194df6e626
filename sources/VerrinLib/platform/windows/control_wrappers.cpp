/*
 * Turns method calls on combo boxes, sliders, list boxes and list views into the window messages
 * those controls answer. The wrappers work through a window handle, and the items, selection and
 * check marks live in the control, so a getter asks it anew. Indices, texts and struct pointers
 * pass through small helpers that fit them into the two message parameters, and list views pair
 * their rows with images in a small image list. The end of the code adds popup menus, coloured
 * icons, helpers for tests, and a guard that disables windows and enables them again.
 */
#include "sources/VerrinLib/platform/windows/control_wrappers.h"

#include <algorithm>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/platform/linux/detail/common_controls.h"
#include "sources/VerrinLib/platform/linux/detail/message_queues.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/platform/windows/window_model_for_tests.h"

namespace Verrin::WinApi {

namespace {

using namespace Linux::Msg;
using Linux::sendMessage;

constexpr uint32_t kFirstMenuCommand = 100;
// Buffer sizes in UTF-16 units with the terminator counted, so at most 2047 units of text come
// back.
constexpr int32_t kColumnFieldsMax = 2048, kLabelEditMax = 2048;
constexpr int32_t kLeftAligned = 0;
constexpr uint32_t kColumnFormatWidthText = 0x1 | 0x2 | 0x4;  // LVCF_FMT | LVCF_WIDTH | LVCF_TEXT
constexpr uint32_t kColumnSubItem = 0x8;                      // LVCF_SUBITEM
// The state image number sits from bit 12 up: 0x1000 is image 1, an empty box, and 0x2000 is image
// 2, a ticked one. 0x3000 covers both bits.
constexpr uint32_t kUncheckedImage = 0x1000, kCheckedImage = 0x2000, kCheckBits = 0x3000;

// Passes the text's own pointer, so the string must live until the message has been handled.
intptr_t textParam(const String& text) { return reinterpret_cast<intptr_t>(text.text()); }
// A negative index keeps its meaning at full width: -1 becomes a word with every bit set, which
// several messages read as "all" or "from the start".
uintptr_t indexParam(int32_t index) { return static_cast<uintptr_t>(static_cast<intptr_t>(index)); }
int32_t result32(intptr_t value) { return static_cast<int32_t>(value); }

// A list text of a length the control reports first, or empty when it reports an error.
String listText(WindowHandle window, uint32_t lengthMessage, uint32_t textMessage, int32_t index) {
    const intptr_t length = sendMessage(window, lengthMessage, indexParam(index), 0);
    if (length <= 0) return String();
    // One unit more than the reported length, all zero: a text of 3 units gets a buffer of 4, with
    // room for the terminator.
    Stack<char16_t> buffer;
    buffer.reserve(static_cast<int32_t>(length) + 1);
    for (intptr_t i = 0; i <= length; ++i) buffer.add(0);
    const intptr_t copied =
        sendMessage(window, textMessage, indexParam(index), reinterpret_cast<intptr_t>(buffer.data()));
    // Bounded by the first answer, so a larger count from the second message cannot read past the
    // buffer.
    return copied > 0 ? String(buffer.data(), static_cast<int>(std::min(copied, length))) : String();
}

// Answers empty when the dialog has no child with this id. The child's class is not looked at, so
// the caller must name the right wrapper; IListWrapper::fromChild is the one that checks.
template <class Wrapper>
Optional<Wrapper> childWrapper(WindowHandle dialog, int32_t id) {
    void* child = Linux::getDlgItem(dialog, static_cast<uintptr_t>(id));
    if (!child) return {};
    return Wrapper(child);
}

String getWindowClassName(WindowHandle window) {
    String name;
    if (!Linux::getClassName(window, name)) return String();
    // The system's call writes at most 4095 units.
    return name.length() > 4095 ? String(name.text(), 4095) : name;
}

// The state-image index of a state word.
uint32_t stateImage(uint32_t state) { return (state & Linux::kStateImageMask) >> 12; }

// Filters a notification down to an item change of this very window, or null. The number is the
// address of the sender's struct, and the common header is read first because it tells which
// struct follows. The result points into that struct and is good only while the notification is
// being handled.
const Linux::ListViewNotification* itemChange(WindowHandle window, int64_t notification) {
    if (!window || !notification) return nullptr;
    const auto* n = reinterpret_cast<const Linux::ListViewNotification*>(notification);
    if (n->header.from != window || n->header.code != Linux::kItemChanged) return nullptr;
    return n;
}

}  // namespace

// ---- ComboBoxWrapper

Optional<ComboBoxWrapper> ComboBoxWrapper::fromChild(WindowHandle dialog, int32_t id) {
    return childWrapper<ComboBoxWrapper>(dialog, id);
}

int32_t ComboBoxWrapper::addItem(const String& text) {
    return result32(sendMessage(m_window, kCbAddString, 0, textParam(text)));
}

// The data goes to the index the control returned, not to the last one, because a sorting box may
// insert the text anywhere.
void ComboBoxWrapper::addItem(const String& text, intptr_t data) {
    const int32_t index = addItem(text);
    sendMessage(m_window, kCbSetItemData, indexParam(index), data);
}

void ComboBoxWrapper::addItems(ArrayView<const String> texts) {
    for (const String& text : texts) addItem(text);
}

// Clears first, so the old items go together with their data and the selection.
void ComboBoxWrapper::setItems(ArrayView<const String> texts) {
    clearItems();
    addItems(texts);
}

void ComboBoxWrapper::clearItems() { sendMessage(m_window, kCbResetContent, 0, 0); }
void ComboBoxWrapper::enable(bool enabled) { Linux::enableWindow(m_window, enabled); }
int32_t ComboBoxWrapper::getItemCount() const { return result32(sendMessage(m_window, kCbGetCount, 0, 0)); }

// The answer keeps its full pointer width; narrowing it as the counts are would cut off stored
// pointers.
intptr_t ComboBoxWrapper::getItemData(int32_t index) const {
    return sendMessage(m_window, kCbGetItemData, indexParam(index), 0);
}

void ComboBoxWrapper::setItemData(int32_t index, intptr_t data) {
    sendMessage(m_window, kCbSetItemData, indexParam(index), data);
}

String ComboBoxWrapper::getItemString(int32_t index) {
    return listText(m_window, kCbGetLbTextLen, kCbGetLbText, index);
}
int32_t ComboBoxWrapper::getSelectedIndex() const {
    return result32(sendMessage(m_window, kCbGetCurSel, 0, 0));
}
// With no selection the control reports -1, and the answer is then whatever it gives for that
// index.
intptr_t ComboBoxWrapper::getSelectedData() const { return getItemData(getSelectedIndex()); }
String ComboBoxWrapper::getSelectedString() { return getItemString(getSelectedIndex()); }
void ComboBoxWrapper::setSelectedIndex(int32_t index) {
    sendMessage(m_window, kCbSetCurSel, indexParam(index), 0);
}

// Starting at -1 searches the whole list from its first item. As in Win32, an item that begins
// with the text is enough for a match.
void ComboBoxWrapper::setSelectedString(const String& text) {
    sendMessage(m_window, kCbSelectString, indexParam(-1), textParam(text));
}

// ---- SliderWrapper

Optional<SliderWrapper> SliderWrapper::fromChild(WindowHandle dialog, int32_t id) {
    return childWrapper<SliderWrapper>(dialog, id);
}

int32_t SliderWrapper::getPosition() const { return result32(sendMessage(m_window, kTbmGetPos, 0, 0)); }
// The 1 asks the slider to redraw at the new position.
void SliderWrapper::setPosition(int32_t position) { sendMessage(m_window, kTbmSetPos, 1, position); }

// Both bounds share one parameter, the minimum in the low 16 bits and the maximum above it: -10 to
// 10 becomes 0xFFF6 | 0xA0000 = 0xAFFF6. Each bound must therefore fit in 16 bits.
void SliderWrapper::setRange(int32_t minimum, int32_t maximum) {
    sendMessage(m_window, kTbmSetRange, 1, (minimum & 0xFFFF) | ((maximum & 0xFFFF) << 16));
}

// One step serves as the page size and as the distance between marks; the first message takes it
// as its second parameter, the other as its first.
void SliderWrapper::setTics(int32_t step) {
    sendMessage(m_window, kTbmSetPageSize, 0, step);
    sendMessage(m_window, kTbmSetTicFreq, indexParam(step), 0);
}

// ---- IListWrapper

AutoPtr<IListWrapper> IListWrapper::fromChild(WindowHandle dialog, int32_t id) {
    void* child = Linux::getDlgItem(dialog, static_cast<uintptr_t>(id));
    if (!child) return {};
    const String name = getWindowClassName(child);
    if (name.view() == String(u"ListBox").view())
        return AutoPtr<IListWrapper>(makeAutoPtr<ListBoxWrapper>(child).release());
    if (name.view() == String(u"SysListView32").view())
        return AutoPtr<IListWrapper>(makeAutoPtr<ListViewWrapper>(child).release());
    Verrin::Detail::throwStopException("sources/VerrinLib/platform/windows/Windows", 835);
}

// ---- ListBoxWrapper

Optional<ListBoxWrapper> ListBoxWrapper::fromChild(WindowHandle dialog, int32_t id) {
    return childWrapper<ListBoxWrapper>(dialog, id);
}

// Either style makes a box of many selections. The methods below depend on this answer, since the
// two kinds of box answer different messages.
bool ListBoxWrapper::isMultipleSelection() const {
    return Linux::getWindowStyle(m_window) & (Linux::kMultipleSelStyle | Linux::kExtendedSelStyle);
}

// The returned index is where the text went, which in a sorted box need not be the end; the data
// must follow it there.
int32_t ListBoxWrapper::addItem(const String& text, intptr_t data) {
    const int32_t index = result32(sendMessage(m_window, kLbAddString, 0, textParam(text)));
    sendMessage(m_window, kLbSetItemData, indexParam(index), data);
    return index;
}

void ListBoxWrapper::removeItem(int32_t index) {
    sendMessage(m_window, kLbDeleteString, indexParam(index), 0);
}
void ListBoxWrapper::clearItems() { sendMessage(m_window, kLbResetContent, 0, 0); }
int32_t ListBoxWrapper::getItemCount() const { return result32(sendMessage(m_window, kLbGetCount, 0, 0)); }

intptr_t ListBoxWrapper::getItemData(int32_t index) const {
    return sendMessage(m_window, kLbGetItemData, indexParam(index), 0);
}

void ListBoxWrapper::setItemData(int32_t index, intptr_t data) {
    sendMessage(m_window, kLbSetItemData, indexParam(index), data);
}

// A single-selection box does not answer the count message, so its current row is turned into 1 or
// 0.
int32_t ListBoxWrapper::getSelectedCount() const {
    if (isMultipleSelection()) return result32(sendMessage(m_window, kLbGetSelCount, 0, 0));
    return sendMessage(m_window, kLbGetCurSel, 0, 0) != Linux::kListError ? 1 : 0;
}

// Gives the selected rows in ascending order for both kinds of box; a single-selection box yields
// one row or none.
Array<int32_t> ListBoxWrapper::getSelectedRowIndices() const {
    if (!isMultipleSelection()) {
        const intptr_t current = sendMessage(m_window, kLbGetCurSel, 0, 0);
        Array<int32_t> one;
        if (current != Linux::kListError) one.add(result32(current));
        return one;
    }
    // An error comes back negative and is treated as no selection, so the array never gets a
    // negative size.
    const int32_t count = std::max(result32(sendMessage(m_window, kLbGetSelCount, 0, 0)), 0);
    Array<int32_t> rows(count);
    // The control fills the array directly and says how many entries it wrote. If 3 were announced
    // and 2 written, the third is removed below and not taken for row 0.
    const int32_t got = result32(
        sendMessage(m_window, kLbGetSelItems, indexParam(count), reinterpret_cast<intptr_t>(rows.data())));
    while (rows.size() > std::max(got, 0)) rows.removeAt(rows.size() - 1);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// One entry per selected row, in the same order as getSelectedRowIndices.
Array<intptr_t> ListBoxWrapper::getSelectedData() {
    Array<intptr_t> data;
    for (const int32_t row : getSelectedRowIndices()) data.add(getItemData(row));
    return data;
}

void ListBoxWrapper::unselectAll() {
    // Each message works on its own kind of box and answers LB_ERR on the other.
    sendMessage(m_window, kLbSetCurSel, indexParam(-1), 0);
    // As the second parameter -1 stands for all rows, and the 0 before it means deselect.
    sendMessage(m_window, kLbSetSel, 0, -1);
}

// ---- ListViewWrapper

Optional<ListViewWrapper> ListViewWrapper::fromChild(WindowHandle dialog, int32_t id) {
    return childWrapper<ListViewWrapper>(dialog, id);
}

void ListViewWrapper::enable(bool enabled) { Linux::enableWindow(m_window, enabled); }

// Adds the column after the existing ones. Its sub-item number equals its position, which is the
// number setField and getFieldsByColumn use to reach its texts.
void ListViewWrapper::addColumn(const String& text, int32_t width) {
    const int32_t index = getColumnCount();
    Linux::ListViewColumn column;
    column.mask = kColumnFormatWidthText | kColumnSubItem;
    column.format = kLeftAligned;
    column.width = width;
    column.text = const_cast<char16_t*>(text.text());
    column.subItem = index;
    sendMessage(m_window, kLvmInsertColumn, indexParam(index), reinterpret_cast<intptr_t>(&column));
}

// The list view has no count message of its own, so its header control is asked.
int32_t ListViewWrapper::getColumnCount() const {
    void* header = reinterpret_cast<void*>(sendMessage(m_window, kLvmGetHeader, 0, 0));
    return result32(sendMessage(header, kHdmGetItemCount, 0, 0));
}

// Only the low 16 bits of the width are sent.
void ListViewWrapper::setColumnWidth(int32_t column, int32_t width) {
    sendMessage(m_window, kLvmSetColumnWidth, indexParam(column), width & 0xFFFF);
}

int32_t ListViewWrapper::getAvailableWidth() const {
    Linux::Rect client;
    if (!Linux::getClientRect(m_window, client)) return 0;
    return client.right - client.left;
}

// The widest text plus the header's margin on both sides: texts up to 80 wide and a margin of 6
// give 92. Without texts only the margins remain.
int32_t ListViewWrapper::getRequiredColumnWidth(ArrayView<const String> texts) {
    intptr_t widest = 0;
    for (const String& text : texts)
        widest = std::max(widest, sendMessage(m_window, kLvmGetStringWidth, 0, textParam(text)));
    void* header = reinterpret_cast<void*>(sendMessage(m_window, kLvmGetHeader, 0, 0));
    return result32(widest + 2 * sendMessage(header, kHdmGetBitmapMargin, 0, 0));
}

// Gives the column what the others leave of the client width: 400 with others of 120 and 80 makes
// 200. With less than 1 left nothing is changed. A client area that cannot be read counts as 0
// wide.
bool ListViewWrapper::tryAdjustColumnWidth(int32_t column) {
    int32_t width = getAvailableWidth();
    const int32_t columns = getColumnCount();
    for (int32_t other = 0; other < columns; ++other)
        if (other != column)
            width -= result32(sendMessage(m_window, kLvmGetColumnWidth, indexParam(other), 0));
    if (width < 1) return false;
    setColumnWidth(column, width);
    return true;
}

void ListViewWrapper::setExtendedStyle(uint32_t style) {
    // A first parameter of 0 means no mask, so the whole extended style is replaced and bits not
    // passed are cleared.
    sendMessage(m_window, kLvmSetExtendedStyle, 0, style);
}
void ListViewWrapper::setBackgroundColor(ColorRef color) { sendMessage(m_window, kLvmSetBkColor, 0, color); }
void ListViewWrapper::setTextBackgroundColor(ColorRef color) {
    sendMessage(m_window, kLvmSetTextBkColor, 0, color);
}
void ListViewWrapper::setTextColor(ColorRef color) { sendMessage(m_window, kLvmSetTextColor, 0, color); }
int32_t ListViewWrapper::getRowCount() const {
    return result32(sendMessage(m_window, kLvmGetItemCount, 0, 0));
}

int32_t ListViewWrapper::getSelectedRowCount() const {
    return result32(sendMessage(m_window, kLvmGetSelectedCount, 0, 0));
}

// Null until an image list has been set, so callers use it to tell whether rows have icons.
void* ListViewWrapper::smallImageList() const {
    return reinterpret_cast<void*>(sendMessage(m_window, kLvmGetImageList, Linux::kSmallImageList, 0));
}

// Appends a row and names an image of the same number for it. With 3 rows and 3 images the new row
// is 3, and the icon added at -1, the end of the list, becomes image 3. The black icon holds that
// place until setIcon replaces it.
void ListViewWrapper::insertRow(const String& text, bool checked) {
    const int32_t row = getRowCount();
    Linux::ListViewItem item;
    item.mask = Linux::kItemText | Linux::kItemImage;
    item.item = row;
    item.text = const_cast<char16_t*>(text.text());
    item.image = row;
    sendMessage(m_window, kLvmInsertItem, 0, reinterpret_cast<intptr_t>(&item));
    // Done after the insertion because the state message needs an existing row.
    if (checked) setChecked(row, true);
    if (void* list = smallImageList()) {
        const SharedPtr<IconHandle> black = getSmallIconFromColor(0);
        Linux::replaceIcon(static_cast<Linux::ImageList*>(list), -1, static_cast<Linux::Icon*>(*black));
    }
}

void ListViewWrapper::setRowCount(int32_t count) {
    // Deletes from the end, so the numbers of the rows still to go do not shift: from 5 rows to 3,
    // row 4 goes and then row 3.
    for (int32_t row = getRowCount() - 1; row >= count; --row) deleteRow(row);
    while (getRowCount() < count) insertRow(String(), false);
}

void ListViewWrapper::deleteRow(int32_t row) {
    sendMessage(m_window, kLvmDeleteItem, indexParam(row), 0);
    if (void* list = smallImageList()) Linux::removeImage(static_cast<Linux::ImageList*>(list), row);
}

void ListViewWrapper::clearRows() {
    sendMessage(m_window, kLvmDeleteAllItems, 0, 0);
    // Index -1 removes all images, so that the next inserted row starts again with image 0.
    if (void* list = smallImageList()) Linux::removeImage(static_cast<Linux::ImageList*>(list), -1);
}

// The row travels as the message's parameter and the column inside the struct. Column 0 is the
// item's own text.
void ListViewWrapper::setField(int32_t column, int32_t row, const String& text) {
    Linux::ListViewItem item;
    item.subItem = column;
    item.text = const_cast<char16_t*>(text.text());
    sendMessage(m_window, kLvmSetItemText, indexParam(row), reinterpret_cast<intptr_t>(&item));
}

Stack<String> ListViewWrapper::getFieldsByColumn(int32_t column) const {
    Stack<String> fields;
    char16_t buffer[kColumnFieldsMax];
    const int32_t rows = getRowCount();
    for (int32_t row = 0; row < rows; ++row) {
        // The buffer serves all rows; ending it at 0 keeps one row's text from showing up in the
        // next.
        buffer[0] = 0;
        Linux::ListViewItem item;
        item.subItem = column;
        item.text = buffer;
        item.textMax = kColumnFieldsMax;
        const intptr_t n =
            sendMessage(m_window, kLvmGetItemText, indexParam(row), reinterpret_cast<intptr_t>(&item));
        // An error answer becomes an empty text and a long one is held to 2047 units, so the
        // result has one entry for each row, in row order.
        fields.add(String(buffer, static_cast<int>(std::clamp<intptr_t>(n, 0, kColumnFieldsMax - 1))));
    }
    return fields;
}

void ListViewWrapper::setChecked(int32_t row, bool checked) {
    Linux::ListViewItem item;
    item.state = checked ? kCheckedImage : kUncheckedImage;
    // The mask limits the change to the image bits; selection and focus stay as they are.
    item.stateMask = Linux::kStateImageMask;
    sendMessage(m_window, kLvmSetItemState, indexParam(row), reinterpret_cast<intptr_t>(&item));
}

bool ListViewWrapper::isChecked(int32_t row) {
    const auto state = static_cast<uint32_t>(
        sendMessage(m_window, kLvmGetItemState, indexParam(row), Linux::kStateImageMask));
    // Image 1 is the empty box: 0x1000 gives 1 and false, 0x2000 gives 2 and true.
    return stateImage(state) != 1;
}

// Belongs before the first row: insertRow adds an image only when the list exists, and rows
// inserted earlier would have none. The list starts empty and grows by 10.
void ListViewWrapper::initIcons() {
    const Pixel size = getSmallIconSize();
    constexpr uint32_t kColor32 = 0x20;  // ILC_COLOR32
    auto* list = Linux::createImageList(size.x, size.y, kColor32, 0, 10);
    sendMessage(m_window, kLvmSetImageList, Linux::kSmallImageList, reinterpret_cast<intptr_t>(list));
}

bool ListViewWrapper::hasIcons() const { return smallImageList() != nullptr; }

// Needs the list from initIcons and a row that already has its image, as the list is used without
// a check.
void ListViewWrapper::setIcon(int32_t row, IconHandle icon) {
    Linux::replaceIcon(static_cast<Linux::ImageList*>(smallImageList()), row,
                       static_cast<const Linux::Icon*>(icon));
}

Optional<int32_t> ListViewWrapper::getFocusedRowIndex() {
    const int32_t row = result32(sendMessage(m_window, kLvmGetNextItem, indexParam(-1), Linux::kNextFocused));
    if (row == -1) return {};
    return row;
}

// Walks the selection by feeding each answer into the next search. With rows 1 and 4 selected, the
// search after -1 finds 1 and the search after 1 finds 4.
Array<int32_t> ListViewWrapper::getSelectedRowIndices() const {
    const int32_t count = getSelectedRowCount();
    Array<int32_t> rows;
    int32_t after = -1;
    for (int32_t i = 0; i < count; ++i) {
        after = result32(sendMessage(m_window, kLvmGetNextItem, indexParam(after), Linux::kNextSelected));
        rows.add(after);
    }
    return rows;
}

void ListViewWrapper::unselectAll() {
    Linux::ListViewItem item;
    item.state = 0;
    item.stateMask = Linux::kSelected;
    // Row -1 addresses every row, and the mask names only the selected bit, so check marks are
    // untouched.
    sendMessage(m_window, kLvmSetItemState, indexParam(-1), reinterpret_cast<intptr_t>(&item));
}

void ListViewWrapper::makeRowEditableByUser(int32_t row) {
    sendMessage(m_window, kLvmEditLabel, indexParam(row), 0);
}

// Copies the edited label into column 0 of the focused row, which is taken to be the edited one.
// It has to run while the edit control still exists, that is, during the end-of-edit notification.
void ListViewWrapper::handleEndLabelEdit() {
    void* edit = reinterpret_cast<void*>(sendMessage(m_window, kLvmGetEditControl, 0, 0));
    char16_t buffer[kLabelEditMax] = {};
    constexpr uint32_t kGetText = 0x000D;
    const intptr_t n = sendMessage(edit, kGetText, kLabelEditMax, reinterpret_cast<intptr_t>(buffer));
    const int32_t row = result32(sendMessage(m_window, kLvmGetNextItem, indexParam(-1), Linux::kNextFocused));
    setField(0, row, String(buffer, static_cast<int>(std::clamp<intptr_t>(n, 0, kLabelEditMax - 1))));
}

bool ListViewWrapper::hasSelectionChanged(int64_t notification) const {
    const auto* n = itemChange(m_window, notification);
    // The exclusive or leaves the bits that differ, so a change of focus or check mark alone does
    // not count.
    return n && ((n->oldState ^ n->newState) & Linux::kSelected);
}

// Reports a tick set or removed, for example 0x1000 to 0x2000. The outputs have meaning only when
// the answer is true: row may be written before a last test fails.
bool ListViewWrapper::hasCheckboxChanged(int64_t notification, bool& checked, int32_t& row) {
    const auto* n = itemChange(m_window, notification);
    if (!n || !(n->changed & Linux::kItemState)) return false;
    const uint32_t before = n->oldState & kCheckBits, after = n->newState & kCheckBits;
    // No old image: the view giving a new row its first one, not the user.
    if (before == after || before == 0) return false;
    row = n->item;
    if (after != kUncheckedImage && after != kCheckedImage) return false;
    checked = after == kCheckedImage;
    return true;
}

// Images 0 and 1 both count as unticked and 2 as ticked, so a new row's empty box is no change.
// Unlike hasCheckboxChanged, it does report a row whose first image is the ticked one.
Optional<ListViewWrapper::CheckStateChange> ListViewWrapper::hasCheckStateChanged(int64_t notification) {
    const auto* n = itemChange(m_window, notification);
    if (!n || (n->oldState == 0 && n->newState == 0)) return {};
    const auto mapped = [](uint32_t state) { return stateImage(state) >= 1 ? stateImage(state) - 1 : 0; };
    const uint32_t before = mapped(n->oldState), after = mapped(n->newState);
    if (before == after) return {};
    return CheckStateChange{after > 0, n->item};
}

// ---- free functions

void enumChildWindows(WindowHandle parent, const Function<void(WindowHandle)>& function) {
    Linux::enumChildWindows(parent, [&](void* child) {
        function(child);
        // True keeps the enumeration going to the last child.
        return true;
    });
}

// Any answer but 0 counts as set, which includes the undetermined state of a three-state box.
bool getCheckBoxValue(WindowHandle window) { return sendMessage(window, kGetCheck, 0, 0) != 0; }

Pixel getSmallIconSize() {
    constexpr int32_t kSmallIconWidth = 49, kSmallIconHeight = 50;  // SM_CXSMICON, SM_CYSMICON
    return {Linux::getSystemMetrics(kSmallIconWidth), Linux::getSystemMetrics(kSmallIconHeight)};
}

SharedPtr<IconHandle> getSmallIconFromColor(ColorRef color) {
    // Destroys the icon when the last pointer goes. Copying is ruled out because two owners would
    // destroy the same handle twice.
    struct OwnedIcon {
        explicit OwnedIcon(IconHandle handle) : icon(handle) {}
        OwnedIcon(const OwnedIcon&) = delete;
        OwnedIcon& operator=(const OwnedIcon&) = delete;
        ~OwnedIcon() { Linux::destroyIcon(static_cast<Linux::Icon*>(icon)); }
        IconHandle icon;
    };
    const Pixel size = getSmallIconSize();
    const SharedPtr<OwnedIcon> owned = makeSharedPtr<OwnedIcon>(Linux::createIcon(size.x, size.y, color));
    // The handle lives inside the owner, which the returned pointer keeps.
    return SharedPtr<IconHandle>(owned, &owned->icon);
}

// Commands count up from 100, which leaves 0 to mean that nothing was chosen. Greyed options take
// a number too, so a command maps straight back to its place: the third option is 102 and gives 2.
Optional<int32_t> showPopupMenu(ArrayView<const MenuOption> options, WindowHandle owner) {
    Linux::Menu* menu = Linux::createPopupMenu();
    uint32_t command = kFirstMenuCommand;
    for (const MenuOption& option : options)
        Linux::appendMenu(menu, option.enabled ? 0 : Linux::kGrayed, command++, option.text);
    const uint32_t chosen = Linux::trackPopupMenu(menu, owner);
    // The menu is destroyed before the answer is looked at, so both ways out release it.
    Linux::destroyMenu(menu);
    if (chosen == 0) return {};
    return static_cast<int32_t>(chosen - kFirstMenuCommand);
}

// ---- for tests

namespace Detail {

void* createWindowForTests(const String& className, void* parent, uint32_t style, int32_t id, int32_t width,
                           int32_t height, const String& text) {
    Linux::WindowCreation creation;
    creation.className = className;
    creation.text = text;
    creation.style = style;
    creation.width = width;
    creation.height = height;
    creation.parent = parent;
    creation.id = static_cast<uintptr_t>(id);
    return Linux::createWindow(nullptr, creation);
}

void* createDialogForTests(WindowProcedureForTests procedure, int32_t width, int32_t height) {
    void* module = getMyModuleHandle();
    // A name of its own for each dialog class lets a test create several without registering one
    // name twice.
    const String name = makeUniqueWindowClassName(module, String(u"VerrinTestDialog"));
    Linux::registerWindowClass(module, name, procedure);
    Linux::WindowCreation creation;
    creation.className = name;
    creation.width = width;
    creation.height = height;
    return Linux::createWindow(module, creation);
}

bool destroyWindowForTests(void* window) { return Linux::destroyWindow(window); }
void* dlgItemForTests(void* dialog, int32_t id) {
    return Linux::getDlgItem(dialog, static_cast<uintptr_t>(id));
}

intptr_t sendMessageForTests(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return sendMessage(window, message, wParam, lParam);
}

bool isWindowEnabledForTests(void* window) { return Linux::isWindowEnabled(window); }
void enableWindowForTests(void* window, bool enable) { Linux::enableWindow(window, enable); }
String windowClassNameForTests(void* window) { return getWindowClassName(window); }
int32_t imageCountForTests(void* imageList) {
    return Linux::imageCount(static_cast<Linux::ImageList*>(imageList));
}

int64_t imageColorForTests(void* imageList, int32_t index) {
    uint32_t color = 0;
    return Linux::imageColor(static_cast<Linux::ImageList*>(imageList), index, color) ? color : -1;
}

int liveIconCountForTests() { return Linux::liveIconCount(); }

}  // namespace Detail

}  // namespace Verrin::WinApi

namespace Verrin {

// Disables the top-level windows that are the given window or belong to it through owners and
// parents. A null window disables nothing.
WindowDisabler::WindowDisabler(WindowHandle window) : m_window(window) {
    if (!window) return;
    Linux::enumWindows([&](void* topLevel) {
        // Selected when the given window is up its owner-or-parent chain.
        for (void* up = topLevel; up; up = Linux::getOwner(up) ? Linux::getOwner(up) : Linux::getParent(up)) {
            if (up != window.native()) continue;
            // The call answers whether the window was disabled before. Only those that were
            // enabled are remembered, so a window disabled by someone else is not enabled later.
            if (!Linux::enableWindow(topLevel, false)) m_disabled.add(WindowHandle(topLevel));
            break;
        }
        return true;
    });
}

WindowDisabler::~WindowDisabler() { reenableWindows(); }

// Empties the list afterwards, so the destructor has nothing left to do after an explicit call.
void WindowDisabler::reenableWindows() {
    for (const WindowHandle& window : m_disabled) Linux::enableWindow(window.native(), true);
    m_disabled = Stack<WindowHandle>();
}

}  // namespace Verrin
