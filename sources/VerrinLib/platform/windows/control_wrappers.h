// Typed wrappers over dialog controls (combo box, track bar, list box, list view), popup menus
// at the cursor, child-window enumeration, one-colour small icons and a scope that disables a
// window with the top-level windows it owns. The wrappers hold only the control's handle: the
// controls keep items, selection, check state and icons. Use them on the controls' thread.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
struct Pixel;
}

namespace Verrin::WinApi {

using WindowHandle = void*;
using IconHandle = void*;
// A colour as the system writes it: 0x00BBGGRR.
using ColorRef = uint32_t;

class VERRIN_API ComboBoxWrapper {
public:
    explicit ComboBoxWrapper(WindowHandle window) : m_window(window) {}
    static Optional<ComboBoxWrapper> fromChild(WindowHandle dialog, int32_t id);

    int32_t addItem(const String& text);
    void addItem(const String& text, intptr_t data);
    void addItems(ArrayView<const String> texts);
    void setItems(ArrayView<const String> texts);
    void clearItems();
    void enable(bool enabled);
    int32_t getItemCount() const;
    intptr_t getItemData(int32_t index) const;
    void setItemData(int32_t index, intptr_t data);
    // Empty for an index out of range.
    String getItemString(int32_t index);
    // -1 when none.
    int32_t getSelectedIndex() const;
    intptr_t getSelectedData() const;
    String getSelectedString();
    void setSelectedIndex(int32_t index);
    // The first item beginning with the text (any case).
    void setSelectedString(const String& text);

private:
    WindowHandle m_window;
};

class VERRIN_API SliderWrapper {
public:
    explicit SliderWrapper(WindowHandle window) : m_window(window) {}
    static Optional<SliderWrapper> fromChild(WindowHandle dialog, int32_t id);

    int32_t getPosition() const;
    void setPosition(int32_t position);
    // Each within 16 bits.
    void setRange(int32_t minimum, int32_t maximum);
    void setTics(int32_t step);

private:
    WindowHandle m_window;
};

class VERRIN_API IListWrapper : public Polymorphic {
public:
    virtual Array<int32_t> getSelectedRowIndices() const = 0;
    virtual void unselectAll() = 0;
    // A list box or list view child; empty when the dialog has none of that identifier. A
    // child of another class is a programming error and stops.
    static AutoPtr<IListWrapper> fromChild(WindowHandle dialog, int32_t id);
};

class VERRIN_API ListBoxWrapper : public IListWrapper {
public:
    explicit ListBoxWrapper(WindowHandle window) : m_window(window) {}
    static Optional<ListBoxWrapper> fromChild(WindowHandle dialog, int32_t id);

    bool isInitialized() const { return m_window != nullptr; }
    int32_t addItem(const String& text, intptr_t data);
    void removeItem(int32_t index);
    void clearItems();
    int32_t getItemCount() const;
    intptr_t getItemData(int32_t index) const;
    void setItemData(int32_t index, intptr_t data);
    int32_t getSelectedCount() const;
    // Ascending; a single-selection box gives its one selected row or none.
    Array<int32_t> getSelectedRowIndices() const override;
    Array<intptr_t> getSelectedData();
    void unselectAll() override;

private:
    bool isMultipleSelection() const;
    WindowHandle m_window;
};

class VERRIN_API ListViewWrapper : public IListWrapper {
public:
    struct CheckStateChange {
        bool checked = false;
        int32_t row = 0;
    };

    explicit ListViewWrapper(WindowHandle window) : m_window(window) {}
    static Optional<ListViewWrapper> fromChild(WindowHandle dialog, int32_t id);

    bool isInitialized() const { return m_window != nullptr; }
    void enable(bool enabled);
    void addColumn(const String& text, int32_t width);
    int32_t getColumnCount() const;
    void setColumnWidth(int32_t column, int32_t width);
    int32_t getAvailableWidth() const;
    int32_t getRequiredColumnWidth(ArrayView<const String> texts);
    // Gives the column what the others leave of the client width; false, nothing changed,
    // when they leave less than a pixel.
    bool tryAdjustColumnWidth(int32_t column);
    // Replaces every extended style bit.
    void setExtendedStyle(uint32_t style);
    void setBackgroundColor(ColorRef color);
    void setTextBackgroundColor(ColorRef color);
    void setTextColor(ColorRef color);
    int32_t getRowCount() const;
    int32_t getSelectedRowCount() const;
    // Rows and the small image list's icons are added and removed together.
    void insertRow(const String& text, bool checked);
    void setRowCount(int32_t count);
    void deleteRow(int32_t row);
    void clearRows();
    void setField(int32_t column, int32_t row, const String& text);
    Stack<String> getFieldsByColumn(int32_t column) const;
    void setChecked(int32_t row, bool checked);
    // A row without a check-box image counts as checked.
    bool isChecked(int32_t row);
    void initIcons();
    bool hasIcons() const;
    void setIcon(int32_t row, IconHandle icon);
    Optional<int32_t> getFocusedRowIndex();
    Array<int32_t> getSelectedRowIndices() const override;
    void unselectAll() override;
    void makeRowEditableByUser(int32_t row);
    // Copies the label editor's text into the focused row's label.
    void handleEndLabelEdit();
    // The notification is the lParam of a WM_NOTIFY the view sent.
    bool hasSelectionChanged(int64_t notification) const;
    // False for the first check-box image of a new row.
    bool hasCheckboxChanged(int64_t notification, bool& checked, int32_t& row);
    Optional<CheckStateChange> hasCheckStateChanged(int64_t notification);

private:
    void* smallImageList() const;
    WindowHandle m_window;
};

struct VERRIN_API MenuOption {
    explicit MenuOption(String text) : text(static_cast<String&&>(text)) {}
    String text;
    bool enabled = true;
};

// Every child window, descendants included, in the system's order.
VERRIN_API void enumChildWindows(WindowHandle parent, const Function<void(WindowHandle)>& function);
// An indeterminate box counts as checked.
VERRIN_API bool getCheckBoxValue(WindowHandle window);
VERRIN_API Pixel getSmallIconSize();
// The icon is destroyed with the last reference.
VERRIN_API SharedPtr<IconHandle> getSmallIconFromColor(ColorRef color);
// The chosen option's index; empty when the menu was dismissed.
VERRIN_API Optional<int32_t> showPopupMenu(ArrayView<const MenuOption> options, WindowHandle owner);

}  // namespace Verrin::WinApi

namespace Verrin {

// Disables the window and every top-level window it owns (directly or through owners and
// parents) for its lifetime; windows that were disabled already stay so.
class VERRIN_API WindowDisabler {
public:
    explicit WindowDisabler(WindowHandle window);
    ~WindowDisabler();
    WindowDisabler(const WindowDisabler&) = delete;
    WindowDisabler& operator=(const WindowDisabler&) = delete;
    void reenableWindows();

private:
    WindowHandle m_window;
    Stack<WindowHandle> m_disabled;
};

}  // namespace Verrin
