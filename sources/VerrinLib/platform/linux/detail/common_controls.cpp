/*
 * Models the standard Windows controls in memory, along with icons, image lists and popup menus.
 * findSystemClass looks a class name up in kSystemClasses, which pairs a message procedure with
 * the maker of its state. A procedure fetches that state with stateOf, changes or reads it, tells
 * the parent through sendMessage and leaves other messages to defWindowProc. Icons, image lists
 * and menus are plain pointers recorded in a set of live objects under g_objectsMutex, so a
 * destroyed or unknown one is refused. Menu choices, picked folders and key states come from
 * replaceable hooks.
 */
#include "sources/VerrinLib/platform/linux/detail/common_controls.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <mutex>
#include <set>
#include <vector>

#include "sources/VerrinLib/platform/linux/detail/message_queues.h"

namespace Verrin::Linux {

namespace {

constexpr uint32_t kPaintMessage = 0x000F, kLeftButtonUp = 0x0202;
constexpr uint16_t kClicked = 0;  // BN_CLICKED, STN_CLICKED
constexpr uint32_t kMultiLineStyle = 0x0004;
constexpr uint32_t kColumnFormat = 0x1, kColumnWidth = 0x2, kColumnText = 0x4;  // LVCF_

// The cast is unchecked: T must be the very type that the class's entry in kSystemClasses creates.
template <class T>
T* stateOf(void* window) {
    return static_cast<T*>(controlState(window));
}

// A list index from a message argument, which the system reads as a signed int.
int32_t indexArg(uintptr_t value) { return static_cast<int32_t>(static_cast<intptr_t>(value)); }
// Both overloads keep the low 32 bits, so 0xFFFFFFFF and a full 64-bit -1 both come out as -1.
int32_t indexArg(intptr_t value) { return static_cast<int32_t>(value); }

// A null pointer reads as empty text.
const char16_t* textArg(intptr_t value) { return value ? reinterpret_cast<const char16_t*>(value) : u""; }

// Copies the text with its terminator into room of `room` units (terminator included); the
// length copied.
int32_t copyOut(const String& text, char16_t* buffer, int32_t room) {
    // Without room for even the terminator nothing is written.
    if (!buffer || room <= 0) return 0;
    // One unit is kept for the terminator: "abcdef" into room for 4 gives "abc", a zero, and the
    // answer 3.
    const int32_t n = std::min(text.length(), room - 1);
    std::copy(text.text(), text.text() + n, buffer);
    buffer[n] = 0;
    return n;
}

// The whole text, the caller having asked its length first (LB_GETTEXT, CB_GETLBTEXT).
int32_t copyAll(const String& text, intptr_t buffer) {
    return copyOut(text, reinterpret_cast<char16_t*>(buffer), text.length() + 1);
}

// Compares unit by unit in upper case; when one text is the start of the other, the shorter goes
// first. Texts that differ in case alone are equal, which gives std::upper_bound the consistent
// order it needs.
bool lessIgnoringCase(const String& a, const String& b) {
    const int32_t n = std::min(a.length(), b.length());
    for (int32_t i = 0; i < n; ++i) {
        const auto x = std::towupper(static_cast<wint_t>(a[i])), y = std::towupper(static_cast<wint_t>(b[i]));
        if (x != y) return x < y;
    }
    return a.length() < b.length();
}

// An empty prefix matches every text.
bool startsIgnoringCase(const String& text, const String& prefix) {
    if (prefix.length() > text.length()) return false;
    for (int32_t i = 0; i < prefix.length(); ++i)
        if (std::towupper(static_cast<wint_t>(text[i])) != std::towupper(static_cast<wint_t>(prefix[i])))
            return false;
    return true;
}

void notifyParent(void* control, uint16_t code) {
    void* parent = getParent(control);
    if (!parent) return;
    // The low word holds the control's id and the high word the code: id 5 with code 1 would give
    // 0x10005. As kClicked is 0, a click sends the bare id.
    const uintptr_t wParam = (getControlId(control) & 0xFFFF) | (static_cast<uintptr_t>(code) << 16);
    sendMessage(parent, Msg::kCommand, wParam, reinterpret_cast<intptr_t>(control));
}

// ---- STATIC, EDIT, BUTTON

intptr_t staticProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kLeftButtonUp:
            // A label reports clicks only if its style asks for them and it is enabled.
            if ((getWindowStyle(window) & kNotifyStyle) && isWindowEnabled(window))
                notifyParent(window, kClicked);
            return 0;
        case kPaintMessage: {
            // The model's drawing: the parent chooses the colours (into lParam's record) and
            // answers the brush.
            DeviceColors scratch;
            // The parent writes its colours through this pointer, so a paint message without a
            // record still needs somewhere to put them.
            auto* colors = lParam ? reinterpret_cast<DeviceColors*>(lParam) : &scratch;
            void* parent = getParent(window);
            return parent ? sendMessage(parent, Msg::kCtlColorStatic, reinterpret_cast<uintptr_t>(colors),
                                        reinterpret_cast<intptr_t>(window))
                          : 0;
        }
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

intptr_t editProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != Msg::kGetLineCount) return defWindowProc(window, message, wParam, lParam);
    if (!(getWindowStyle(window) & kMultiLineStyle)) return 1;
    String text;
    getWindowText(window, text);
    // Counts line breaks, so "a\nb" has 2 lines, "a\n" also has 2 and empty text has 1.
    return 1 + std::count(text.text(), text.text() + text.length(), u'\n');
}

// The value is kept just as kSetCheck gave it, so it may be other than 0 or 1.
struct ButtonState {
    uintptr_t check = 0;
};

intptr_t buttonProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ButtonState* state = stateOf<ButtonState>(window);
    switch (message) {
        case Msg::kGetCheck:
            return static_cast<intptr_t>(state->check);
        case Msg::kSetCheck:
            state->check = wParam;
            return 0;
        // A click sent as a message and a released mouse button take the same path, and a disabled
        // button ignores both.
        case Msg::kClick:
        case kLeftButtonUp:
            if (!isWindowEnabled(window)) return 0;
            // Only this button type toggles by itself; for the others the parent has to send
            // kSetCheck. Any non-zero state turns to 0.
            if ((getWindowStyle(window) & kButtonTypeMask) == kAutoCheckBoxStyle)
                state->check = state->check ? 0 : 1;
            // Sent after the toggle, so a parent that asks for kGetCheck in its handler gets the
            // new state.
            notifyParent(window, kClicked);
            return 0;
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

// ---- ListBox

// The items of a list box or a combo box's list.
struct ListItem {
    String text;
    intptr_t data = 0;
    // Used by list boxes with multiple selection; with single selection the item is marked by
    // ItemList::current instead.
    bool selected = false;
};
// The list that list boxes and combo boxes share. current is -1 when there is none, and add and
// remove shift it as items move. A sorted list stays in order because add is the one place that
// inserts.
struct ItemList {
    std::vector<ListItem> items;
    int32_t current = -1;
    bool sorted = false;
    bool has(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(items.size()); }
    // At the end, or in order of the text (any case) in a sorted list; the current item moves
    // along when one goes in before it.
    int32_t add(intptr_t text, bool followCurrent) {
        ListItem item{String(textArg(text))};
        // upper_bound puts an item behind those equal to it, so adding "b" to "A", "B", "C" gives
        // index 2. It relies on the items being in order already.
        auto at = sorted ? std::upper_bound(items.begin(), items.end(), item,
                                            [](const ListItem& a, const ListItem& b) {
                                                return lessIgnoringCase(a.text, b.text);
                                            })
                         : items.end();
        // Taken before the insert, which may move the storage and leave the iterator invalid.
        const auto added = static_cast<int32_t>(at - items.begin());
        items.insert(at, std::move(item));
        // With current at 2, an item that goes in at 1 moves it to 3. A current of -1 is below
        // every index and stays.
        if (followCurrent && current >= added) ++current;
        return added;
    }
    // The answers both controls give alike; kListError for an index out of range.
    intptr_t remove(int32_t i, int32_t currentIfRemoved) {
        // The caller says what current becomes if its own item goes, as the controls differ in
        // that. An item removed before it moves it down by one.
        if (!has(i)) return kListError;
        items.erase(items.begin() + i);
        if (current == i)
            current = currentIfRemoved;
        else if (current > i)
            --current;
        // The answer is the number of items left.
        return static_cast<int32_t>(items.size());
    }
    intptr_t copyText(int32_t i, intptr_t buffer) const {
        return has(i) ? copyAll(items[i].text, buffer) : kListError;
    }
    intptr_t textLength(int32_t i) const { return has(i) ? items[i].text.length() : kListError; }
    intptr_t dataOf(int32_t i) const { return has(i) ? items[i].data : kListError; }
    intptr_t setData(int32_t i, intptr_t data) {
        if (!has(i)) return kListError;
        items[i].data = data;
        return 0;
    }
};
// current: with single selection the selected item, with multiple the focused one.
struct ListBoxState : ItemList {
    bool multiple = false;
};

intptr_t listBoxProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A reference to the window's own state, so changes made here last beyond the message.
    ListBoxState& s = *stateOf<ListBoxState>(window);
    // Read from wParam for every message, though some use it otherwise: kLbSetSel takes its item
    // from lParam, and for kLbGetSelItems this is the room in the buffer.
    const int32_t index = indexArg(wParam);
    const int32_t count = static_cast<int32_t>(s.items.size());
    switch (message) {
        case Msg::kLbAddString:
            // With multiple selection current is the focus, which stays at its index when an item
            // goes in before it; a single selection follows its item.
            return s.add(lParam, !s.multiple);
        case Msg::kLbDeleteString:
            // count is from before the removal, so count - 2 is the last index afterwards. Of 3
            // items, removing the focused index 2 moves the focus to 1; removing the only item
            // gives -1.
            return s.remove(index, s.multiple ? std::min(index, count - 2) : -1);
        case Msg::kLbResetContent:
            s.items.clear();
            s.current = -1;
            return 0;
        case Msg::kLbSetSel: {
            if (!s.multiple) return kListError;
            const int32_t item = indexArg(lParam);
            // An item of -1 selects or clears all items and leaves the focus where it is.
            if (item == -1) {
                for (ListItem& each : s.items) each.selected = wParam != 0;
                return 0;
            }
            if (!s.has(item)) return kListError;
            s.items[item].selected = wParam != 0;
            s.current = item;
            return 0;
        }
        case Msg::kLbSetCurSel:
            if (s.multiple) return kListError;
            // -1 clears the selection and answers LB_ERR, as does an index out of range.
            s.current = s.has(index) ? index : -1;
            return s.has(index) ? index : kListError;
        case Msg::kLbGetSel:
            if (!s.has(index)) return kListError;
            return s.multiple ? s.items[index].selected : s.current == index;
        case Msg::kLbGetCurSel:
            // With multiple selection a focus that was never set is answered as 0, as long as
            // there are items.
            if (s.multiple) return count ? std::max(s.current, 0) : kListError;
            return s.current;
        case Msg::kLbGetText:
            return s.copyText(index, lParam);
        case Msg::kLbGetTextLen:
            return s.textLength(index);
        case Msg::kLbGetCount:
            return count;
        case Msg::kLbGetSelCount:
            if (!s.multiple) return kListError;
            return std::count_if(s.items.begin(), s.items.end(),
                                 [](const ListItem& i) { return i.selected; });
        case Msg::kLbGetSelItems: {
            if (!s.multiple) return kListError;
            auto* out = reinterpret_cast<int32_t*>(lParam);
            int32_t written = 0;
            // Stops at the buffer's room: with items 1, 3 and 4 selected and room for 2, it writes
            // 1 and 3 and answers 2. A null buffer gives 0.
            for (int32_t i = 0; i < count && written < index && out; ++i)
                if (s.items[i].selected) out[written++] = i;
            return written;
        }
        case Msg::kLbGetItemData:
            return s.dataOf(index);
        case Msg::kLbSetItemData:
            return s.setData(index, lParam);
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

// ---- ComboBox

struct ComboState : ItemList {};

// The window's text shows the chosen item, so messages that set or reset the selection set the
// text as well.
intptr_t comboProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ComboState& s = *stateOf<ComboState>(window);
    const int32_t index = indexArg(wParam);
    const int32_t count = static_cast<int32_t>(s.items.size());
    switch (message) {
        case Msg::kCbAddString:
            return s.add(lParam, true);
        case Msg::kCbDeleteString:
            return s.remove(index, -1);
        case Msg::kCbGetCount:
            return count;
        case Msg::kCbGetCurSel:
            return s.current;
        case Msg::kCbGetLbText:
            return s.copyText(index, lParam);
        case Msg::kCbGetLbTextLen:
            return s.textLength(index);
        case Msg::kCbResetContent:
            s.items.clear();
            s.current = -1;
            setWindowText(window, String());
            return 0;
        case Msg::kCbSelectString: {
            // The first item after the start (wrapping round) that begins with the text; no
            // match leaves the selection as it was.
            const String prefix(textArg(lParam));
            // With an empty list the loop does not run, so the modulo never sees a count of 0.
            for (int32_t step = 1; step <= count; ++step) {
                // The start item itself is tried last: with 4 items and index 2 the order is 3, 0,
                // 1, 2. Any negative index counts as -1, which starts at item 0.
                const int32_t i = ((index < 0 ? -1 : index) + step) % count;
                if (!startsIgnoringCase(s.items[i].text, prefix)) continue;
                s.current = i;
                setWindowText(window, s.items[i].text);
                return i;
            }
            return kListError;
        }
        case Msg::kCbSetCurSel:
            // -1 or an index out of range clears the selection and answers CB_ERR.
            s.current = s.has(index) ? index : -1;
            // The text follows the selection, and clearing the selection empties it.
            setWindowText(window, s.has(index) ? s.items[index].text : String());
            return s.has(index) ? index : kListError;
        case Msg::kCbGetItemData:
            return s.dataOf(index);
        case Msg::kCbSetItemData:
            return s.setData(index, lParam);
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

// ---- msctls_trackbar32

struct TrackBarState {
    // The values a track bar has until messages change them.
    int32_t minimum = 0, maximum = 100, position = 0, pageSize = 20, ticFrequency = 1;
};

intptr_t trackBarProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    TrackBarState& s = *stateOf<TrackBarState>(window);
    switch (message) {
        case Msg::kTbmGetPos:
            return s.position;
        case Msg::kTbmGetRangeMin:
            return s.minimum;
        case Msg::kTbmGetRangeMax:
            return s.maximum;
        case Msg::kTbmSetPos:
            // std::clamp needs its upper bound not below the lower one, so a range whose maximum
            // is smaller counts as the minimum alone.
            s.position = std::clamp(indexArg(lParam), s.minimum, std::max(s.minimum, s.maximum));
            return 0;
        case Msg::kTbmSetRange:
            // Both ends are signed 16-bit halves of lParam: 0x0064FFF6 gives a minimum of -10 and
            // a maximum of 100.
            s.minimum = static_cast<int16_t>(lParam & 0xFFFF);
            s.maximum = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
            // The new range may leave the old position outside, so it is pulled back in.
            s.position = std::clamp(s.position, s.minimum, std::max(s.minimum, s.maximum));
            return 0;
        case Msg::kTbmGetNumTics:
            // Without automatic ticks the answer is the two at the ends. The frequency test also
            // keeps a zero from the division below.
            if (!(getWindowStyle(window) & kAutoTicksStyle) || s.ticFrequency <= 0) return 2;
            // A range of 0 to 100 with a frequency of 20 gives 100 / 20 + 1 = 6 ticks.
            return (s.maximum - s.minimum) / s.ticFrequency + 1;
        case Msg::kTbmSetTicFreq:
            s.ticFrequency = indexArg(wParam);
            return 0;
        case Msg::kTbmSetPageSize: {
            const int32_t before = s.pageSize;
            s.pageSize = indexArg(lParam);
            return before;
        }
        case Msg::kTbmGetPageSize:
            return s.pageSize;
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

// ---- SysListView32 and its SysHeader32

struct ListViewRow {
    // Grows when a sub-item is first touched, so it may be shorter than the list of columns;
    // rowText does the growing.
    std::vector<String> texts;  // sub-item 0 is the label
    uint32_t state = 0;
    int32_t image = 0;
    intptr_t param = 0;
};
struct ListViewColumnState {
    String text;
    int32_t width = 0;
    int32_t format = 0;
};
// Shared by two window procedures: the list view's own, which changes it, and the header's, which
// reads the columns through its parent.
struct ListViewState {
    std::vector<ListViewColumnState> columns;
    std::vector<ListViewRow> rows;
    void* header = nullptr;
    // The label editor last opened. Its window can end without this being cleared, so
    // kLvmGetEditControl tests it with isWindow first.
    void* edit = nullptr;
    uint32_t extendedStyle = 0;
    uint32_t backgroundColor = 0xFFFFFF, textColor = 0, textBackgroundColor = 0xFFFFFF;
    // Indexed by the message's wParam, which must be 0 to 2.
    intptr_t imageLists[3] = {};
    bool has(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(rows.size()); }
};

intptr_t headerProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The header has no state of its own. Its parent has to be a list view, since the cast cannot
    // tell; with no state to read, it reports no columns.
    auto* listView = stateOf<ListViewState>(getParent(window));
    switch (message) {
        case Msg::kHdmGetItemCount:
            return listView ? static_cast<intptr_t>(listView->columns.size()) : 0;
        case Msg::kHdmGetBitmapMargin:
            return kHeaderBitmapMargin;
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

void notifyItemChanged(void* listView, int32_t item, uint32_t oldState, uint32_t newState) {
    void* parent = getParent(listView);
    if (!parent) return;
    // Lives on this stack frame, so a parent that wants the values after its handler returns has
    // to copy them.
    ListViewNotification n;
    n.header = {listView, getControlId(listView), kItemChanged};
    n.item = item;
    n.oldState = oldState;
    n.newState = newState;
    n.changed = kItemState;
    sendMessage(parent, Msg::kNotify, n.header.id, reinterpret_cast<intptr_t>(&n));
}

// Sets the masked state bits of one row, telling the parent when they changed. Selecting in a
// single-selection view and focusing move the bit from the other rows first.
void setRowState(void* window, ListViewState& s, int32_t row, uint32_t state, uint32_t mask) {
    // Only bits being switched on are exclusive. Clearing the focus or the selection of one row
    // therefore leaves the other rows alone.
    const uint32_t exclusive =
        (mask & state & kFocused) |
        ((getWindowStyle(window) & kListViewSingleSelStyle) ? mask & state & kSelected : 0);
    if (exclusive) {
        for (int32_t other = 0; other < static_cast<int32_t>(s.rows.size()); ++other) {
            if (other == row || !(s.rows[other].state & exclusive)) continue;
            // Kept so that the notice can carry both states; each row that loses a bit sends its
            // own notice before the target row changes.
            const uint32_t before = s.rows[other].state;
            s.rows[other].state &= ~exclusive;
            notifyItemChanged(window, other, before, s.rows[other].state);
        }
    }
    // Tested after the other rows' notices, during which the parent's handler runs and may have
    // removed rows.
    if (!s.has(row)) return;
    const uint32_t before = s.rows[row].state;
    // Bits outside the mask stay: 0b0011 with mask 0b0010 and state 0 becomes 0b0001. If nothing
    // changes, no notice is sent.
    s.rows[row].state = (before & ~mask) | (state & mask);
    if (s.rows[row].state != before) notifyItemChanged(window, row, before, s.rows[row].state);
}

// Makes the row long enough on demand, so sub-items never written read as empty. subItem must not
// be negative, and the reference is good only until the row's texts grow again.
String& rowText(ListViewRow& row, int32_t subItem) {
    if (static_cast<int32_t>(row.texts.size()) <= subItem) row.texts.resize(subItem + 1);
    return row.texts[subItem];
}

intptr_t listViewProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ListViewState& s = *stateOf<ListViewState>(window);
    const int32_t index = indexArg(wParam);
    // Valid only for messages that pass an item; others carry a number, a colour or a column in
    // lParam, so it must not be read before the case is known.
    auto* item = reinterpret_cast<ListViewItem*>(lParam);
    switch (message) {
        case Msg::kLvmGetItemCount:
            return static_cast<intptr_t>(s.rows.size());
        case Msg::kLvmInsertItem: {
            if (!item) return -1;
            // A position past the end appends and a negative one inserts at the front: 99 in a
            // view of 3 rows becomes 3.
            const int32_t at = std::clamp(item->item, 0, static_cast<int32_t>(s.rows.size()));
            ListViewRow row;
            // The mask says which fields the caller filled in; the others are not read and keep
            // the row's defaults.
            if (item->mask & kItemText) rowText(row, 0) = String(item->text ? item->text : u"");
            if (item->mask & kItemImage) row.image = item->image;
            if (item->mask & kItemParam) row.param = item->param;
            if (item->mask & kItemState) row.state = item->state & item->stateMask;
            s.rows.insert(s.rows.begin() + at, std::move(row));
            // With check boxes every new row gets the unchecked image, which the parent hears of.
            if ((s.extendedStyle & kCheckBoxesExStyle) && !(s.rows[at].state & kStateImageMask))
                setRowState(window, s, at, 0x1000, kStateImageMask);
            return at;
        }
        case Msg::kLvmDeleteItem:
            if (!s.has(index)) return 0;
            s.rows.erase(s.rows.begin() + index);
            return 1;
        case Msg::kLvmDeleteAllItems:
            s.rows.clear();
            return 1;
        case Msg::kLvmGetNextItem: {
            const auto flags = static_cast<uint32_t>(lParam);
            // The search starts behind the given row, so -1 begins at row 0. Passing each answer
            // back in walks through all matches until -1.
            for (int32_t i = std::max(index + 1, 0); i < static_cast<int32_t>(s.rows.size()); ++i) {
                const uint32_t st = s.rows[i].state;
                // Flags add up: with both set, a row must be focused and selected at once.
                if ((flags & kNextFocused) && !(st & kFocused)) continue;
                if ((flags & kNextSelected) && !(st & kSelected)) continue;
                return i;
            }
            return -1;
        }
        case Msg::kLvmSetItemState:
            if (!item) return 0;
            // Row -1 means all rows, in order. A bit that only one row may hold ends up on the
            // last: focusing all of 3 rows leaves the focus on row 2.
            if (index == -1) {
                for (int32_t row = 0; row < static_cast<int32_t>(s.rows.size()); ++row)
                    setRowState(window, s, row, item->state, item->stateMask);
                return 1;
            }
            if (!s.has(index)) return 0;
            setRowState(window, s, index, item->state, item->stateMask);
            return 1;
        case Msg::kLvmGetItemState:
            return s.has(index) ? s.rows[index].state & static_cast<uint32_t>(lParam) : 0;
        case Msg::kLvmGetSelectedCount:
            return std::count_if(s.rows.begin(), s.rows.end(),
                                 [](const ListViewRow& r) { return r.state & kSelected; });
        case Msg::kLvmSetItemText:
            // The label (sub-item 0) can be set even without columns, while further sub-items need
            // an existing column.
            if (!item || !s.has(index) || item->subItem < 0 ||
                (item->subItem > 0 && item->subItem >= static_cast<int32_t>(s.columns.size())))
                return 0;
            rowText(s.rows[index], item->subItem) = String(item->text ? item->text : u"");
            return 1;
        case Msg::kLvmGetItemText:
            // Room for 1 unit writes just the terminator, so a caller with a buffer gets empty
            // text for a missing row. A null item gives a null buffer, which copyOut leaves alone.
            if (!item || !s.has(index) || item->subItem < 0)
                return copyOut(String(), item ? item->text : nullptr, 1);
            // textMax counts the terminator, so longer text is cut to textMax - 1 units.
            return copyOut(rowText(s.rows[index], item->subItem), item->text, item->textMax);
        case Msg::kLvmInsertColumn: {
            const auto* column = reinterpret_cast<const ListViewColumn*>(lParam);
            if (!column) return -1;
            const int32_t at = std::clamp(index, 0, static_cast<int32_t>(s.columns.size()));
            ListViewColumnState added;
            if (column->mask & kColumnText) added.text = String(column->text ? column->text : u"");
            if (column->mask & kColumnWidth) added.width = column->width;
            if (column->mask & kColumnFormat) added.format = column->format;
            s.columns.insert(s.columns.begin() + at, std::move(added));
            return at;
        }
        case Msg::kLvmGetColumnWidth:
            return index >= 0 && index < static_cast<int32_t>(s.columns.size()) ? s.columns[index].width : 0;
        case Msg::kLvmSetColumnWidth:
            if (index < 0 || index >= static_cast<int32_t>(s.columns.size())) return 0;
            // The width is the signed low word of lParam; the high word is ignored.
            s.columns[index].width = static_cast<int16_t>(lParam & 0xFFFF);
            return 1;
        case Msg::kLvmGetHeader:
            return reinterpret_cast<intptr_t>(s.header);
        case Msg::kLvmGetStringWidth:
            // Every character unit has the same fixed width, so the result depends on the length
            // alone.
            return static_cast<intptr_t>(String(textArg(lParam)).length()) * kCharacterWidth;
        case Msg::kLvmSetExtendedStyle: {
            const uint32_t before = s.extendedStyle;
            const auto mask = static_cast<uint32_t>(wParam);
            // A mask of 0 replaces the whole style; otherwise only the masked bits change. The
            // answer is the style from before.
            s.extendedStyle = mask ? (before & ~mask) | (static_cast<uint32_t>(lParam) & mask)
                                   : static_cast<uint32_t>(lParam);
            return before;
        }
        case Msg::kLvmGetExtendedStyle:
            return s.extendedStyle;
        case Msg::kLvmSetBkColor:
            s.backgroundColor = static_cast<uint32_t>(lParam);
            return 1;
        case Msg::kLvmGetBkColor:
            return s.backgroundColor;
        case Msg::kLvmSetTextColor:
            s.textColor = static_cast<uint32_t>(lParam);
            return 1;
        case Msg::kLvmGetTextColor:
            return s.textColor;
        case Msg::kLvmSetTextBkColor:
            s.textBackgroundColor = static_cast<uint32_t>(lParam);
            return 1;
        case Msg::kLvmGetTextBkColor:
            return s.textBackgroundColor;
        case Msg::kLvmSetImageList:
        case Msg::kLvmGetImageList: {
            if (index < 0 || index > 2) return 0;
            // Setting and getting share this path: both answer the list held on entry, which for a
            // set is the one being replaced.
            const intptr_t before = s.imageLists[index];
            if (message == Msg::kLvmSetImageList) s.imageLists[index] = lParam;
            return before;
        }
        case Msg::kLvmEditLabel: {
            // At most one editor is open at a time. As this comes before the index test, an index
            // out of range, such as -1, just closes the current editor.
            if (s.edit) destroyWindow(s.edit);
            s.edit = nullptr;
            if (!s.has(index)) return 0;
            WindowCreation creation;
            creation.className = String(u"EDIT");
            creation.text = rowText(s.rows[index], 0);
            creation.style = kChildStyle;
            creation.parent = window;
            s.edit = createWindow(nullptr, creation);
            return reinterpret_cast<intptr_t>(s.edit);
        }
        case Msg::kLvmGetEditControl:
            return isWindow(s.edit) ? reinterpret_cast<intptr_t>(s.edit) : 0;
        default:
            return defWindowProc(window, message, wParam, lParam);
    }
}

// For classes whose first state does not depend on the window. The shared_ptr<void> still deletes
// the object as a T.
template <class T>
std::shared_ptr<void> plainState(void*) {
    return std::make_shared<T>();
}

std::shared_ptr<void> listBoxState(void* window) {
    auto state = std::make_shared<ListBoxState>();
    const uint32_t style = getWindowStyle(window);
    // Style bits are read once, when the state is made, so a later change of style does not alter
    // how the list selects or sorts.
    state->multiple = style & (kMultipleSelStyle | kExtendedSelStyle);
    state->sorted = style & kSortStyle;
    return state;
}

std::shared_ptr<void> comboState(void* window) {
    auto state = std::make_shared<ComboState>();
    state->sorted = getWindowStyle(window) & kComboSortStyle;
    return state;
}

std::shared_ptr<void> listViewState(void* window) {
    auto state = std::make_shared<ListViewState>();
    WindowCreation header;
    header.className = String(u"SysHeader32");
    header.style = kChildStyle;
    header.parent = window;
    // The header is a child window made along with the view's state, which keeps its handle for
    // kLvmGetHeader.
    state->header = createWindow(nullptr, header);
    return state;
}

// Name, message procedure and state maker. Classes without a maker must not use stateOf on their
// own window; the header reads its parent's state instead.
constexpr SystemClass kSystemClasses[] = {
    {u"STATIC", staticProcedure, nullptr},
    {u"EDIT", editProcedure, nullptr},
    {u"BUTTON", buttonProcedure, plainState<ButtonState>},
    {u"ListBox", listBoxProcedure, listBoxState},
    {u"ComboBox", comboProcedure, comboState},
    {u"SysListView32", listViewProcedure, listViewState},
    {u"SysHeader32", headerProcedure, nullptr},
    {u"msctls_trackbar32", trackBarProcedure, plainState<TrackBarState>},
};

// ---- icons, image lists, menus

std::mutex g_objectsMutex;
// Call with g_objectsMutex held. The set is allocated once and never freed, so it can still be
// used while static objects are being destroyed at exit.
std::set<const void*>& liveObjects() {
    static auto* set = new std::set<const void*>();
    return *set;
}
// Counted apart from the live set, which holds image lists and menus too. Guarded by
// g_objectsMutex.
int g_iconCount = 0;

// Looks the address up without reading through it, so a pointer to a deleted object can be asked
// about. The lock covers the lookup alone, not the caller's later use of the object.
template <class T>
bool isLive(const T* object) {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    return object && liveObjects().count(object);
}

template <class T>
T* track(T* object) {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    liveObjects().insert(object);
    return object;
}

// Erasing the entry decides who deletes: a second call for the same pointer finds nothing and
// answers false. The lock ends before the delete.
template <class T>
bool release(T* object) {
    {
        std::lock_guard<std::mutex> lock(g_objectsMutex);
        if (!object || !liveObjects().erase(object)) return false;
    }
    delete object;
    return true;
}

int32_t cursorX = 0, cursorY = 0;

// The hooks in place by default act like a user who dismisses the menu, cancels the picker and
// presses no key.
uint32_t dismissedMenu(ArrayView<const WinApi::PopupMenuItem>, void*) { return 0; }
Optional<String> cancelledPicker(const String&, const String&, void*) { return {}; }
bool keyUp(int32_t) { return false; }

// Never null, because the setters put the default in place of a null hook; callers can therefore
// call what they load.
std::atomic<WinApi::PopupMenuHook> g_popupMenu{dismissedMenu};
std::atomic<WinApi::FolderPickerHook> g_folderPicker{cancelledPicker};
std::atomic<WinApi::KeyStateHook> g_keyState{keyUp};

}  // namespace

// Holds copies of the icons, so an icon may be destroyed once it has been added.
struct ImageList {
    int32_t width = 0, height = 0;
    std::vector<Icon> images;
};

struct Menu {
    std::vector<WinApi::PopupMenuItem> items;
};

const SystemClass* findSystemClass(const String& name) {
    for (const SystemClass& each : kSystemClasses) {
        const String known(each.name);
        // Equal length and a matching start together mean the whole name is equal, whatever its
        // case.
        if (known.length() == name.length() && startsIgnoringCase(known, name)) return &each;
    }
    return nullptr;
}

// The count has a lock scope of its own because track takes the same mutex, which is not
// recursive.
Icon* createIcon(int32_t width, int32_t height, uint32_t color) {
    {
        std::lock_guard<std::mutex> lock(g_objectsMutex);
        ++g_iconCount;
    }
    return track(new Icon{width, height, color});
}

bool destroyIcon(Icon* icon) {
    // A null or already destroyed icon leaves here, so the count drops once per icon.
    if (!release(icon)) return false;
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    --g_iconCount;
    return true;
}

int liveIconCount() {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    return g_iconCount;
}

// The two unnamed arguments are ignored. initial only reserves storage, with negative values taken
// as 0; the new list has no images.
ImageList* createImageList(int32_t width, int32_t height, uint32_t, int32_t initial, int32_t) {
    auto* list = new ImageList{width, height, {}};
    list->images.reserve(static_cast<size_t>(std::max(initial, 0)));
    return track(list);
}

bool destroyImageList(ImageList* list) { return release(list); }

int32_t replaceIcon(ImageList* list, int32_t index, const Icon* icon) {
    if (!isLive(list) || !isLive(icon)) return -1;
    // Index -1 appends and answers the new index; any other index must name an existing image,
    // which is overwritten.
    if (index == -1) {
        list->images.push_back(*icon);
        return static_cast<int32_t>(list->images.size()) - 1;
    }
    if (index < 0 || index >= static_cast<int32_t>(list->images.size())) return -1;
    list->images[index] = *icon;
    return index;
}

bool removeImage(ImageList* list, int32_t index) {
    if (!isLive(list)) return false;
    // Index -1 removes all images. Removing a single one moves those behind it down by one index.
    if (index == -1) {
        list->images.clear();
        return true;
    }
    if (index < 0 || index >= static_cast<int32_t>(list->images.size())) return false;
    list->images.erase(list->images.begin() + index);
    return true;
}

int32_t imageCount(const ImageList* list) {
    return isLive(list) ? static_cast<int32_t>(list->images.size()) : 0;
}

bool imageSize(const ImageList* list, int32_t& width, int32_t& height) {
    if (!isLive(list)) return false;
    width = list->width;
    height = list->height;
    return true;
}

bool imageColor(const ImageList* list, int32_t index, uint32_t& color) {
    if (!isLive(list) || index < 0 || index >= static_cast<int32_t>(list->images.size())) return false;
    color = list->images[index].color;
    return true;
}

// Fixed values for a 1920 by 1080 screen; an index not listed here answers 0.
int32_t getSystemMetrics(int32_t index) {
    switch (index) {
        case 0:  // SM_CXSCREEN
            return 1920;
        case 1:  // SM_CYSCREEN
            return 1080;
        case 11:  // SM_CXICON
        case 12:  // SM_CYICON
            return 32;
        case 45:  // SM_CXEDGE
        case 46:  // SM_CYEDGE
            return 2;
        case 49:  // SM_CXSMICON
        case 50:  // SM_CYSMICON
            return 16;
        default:
            return 0;
    }
}

void getCursorPos(int32_t& x, int32_t& y) {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    x = cursorX;
    y = cursorY;
}

void setCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    cursorX = x;
    cursorY = y;
}

Menu* createPopupMenu() { return track(new Menu); }

bool appendMenu(Menu* menu, uint32_t flags, uint32_t command, const String& text) {
    if (!isLive(menu)) return false;
    // The flag is turned round: an item without kGrayed is enabled.
    menu->items.push_back({text, command, !(flags & kGrayed)});
    return true;
}

uint32_t trackPopupMenu(Menu* menu, void* owner) {
    if (!isLive(menu)) return 0;
    // The hook runs without g_objectsMutex held, so it may itself call functions that take that
    // lock.
    const uint32_t chosen = g_popupMenu.load()(
        ArrayView<const WinApi::PopupMenuItem>(menu->items.data(), menu->items.size()), owner);
    // Only an enabled item of this menu can be chosen.
    for (const WinApi::PopupMenuItem& item : menu->items)
        if (item.command == chosen && item.enabled) return chosen;
    // Reached when the hook answers a command that is not in the menu or is greyed out, and
    // normally when the menu is dismissed with 0.
    return 0;
}

bool destroyMenu(Menu* menu) { return release(menu); }

Optional<String> pickFolder(const String& title, const String& startFolder, void* owner) {
    return g_folderPicker.load()(title, startFolder, owner);
}

bool isKeyDown(int32_t virtualKey) { return g_keyState.load()(virtualKey); }

}  // namespace Verrin::Linux

namespace Verrin::WinApi {

// Answers the hook that was in place, so a caller can put it back later; null brings back the
// default. The exchange is atomic, so a menu opened meanwhile uses either the old or the new hook.
PopupMenuHook setPopupMenuHook(PopupMenuHook hook) {
    return Linux::g_popupMenu.exchange(hook ? hook : Linux::dismissedMenu);
}

FolderPickerHook setFolderPickerHook(FolderPickerHook hook) {
    return Linux::g_folderPicker.exchange(hook ? hook : Linux::cancelledPicker);
}

// Like the other two setters, with the default that reports every key as up.
KeyStateHook setKeyStateHook(KeyStateHook hook) {
    return Linux::g_keyState.exchange(hook ? hook : Linux::keyUp);
}

Optional<String> pickFolder(const String& title, const String& startFolder, void* owner) {
    return Linux::pickFolder(title, startFolder, owner);
}

}  // namespace Verrin::WinApi
