// The system's control classes of the window model ("STATIC", "EDIT", "BUTTON", "ListBox",
// "ComboBox", "SysListView32" with its "SysHeader32", "msctls_trackbar32"), their messages and
// records, image lists and icons, popup menus, system metrics and the cursor. Messages keep the
// system's numbers and answers (LB_ERR, CB_ERR, -1 for a list-view index out of range), so the
// wrappers send exactly what they would send to the real controls. Popup menus, the folder
// picker and the key state go through hooks; headless, a menu is dismissed, the picker is
// cancelled and every key is up.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/VerrinLib/platform/linux/detail/window_classes.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

struct SystemClass {
    const char16_t* name;
    WindowProcedure procedure;
    // The control's state, made once the window exists (it may make child windows).
    std::shared_ptr<void> (*create)(void* window);
};
// The class of that name in any case; null when the system has none.
const SystemClass* findSystemClass(const String& name);

namespace Msg {
constexpr uint32_t kNotify = 0x004E, kCommand = 0x0111, kCtlColorStatic = 0x0138;
constexpr uint32_t kGetLineCount = 0x00BA;                  // EM_GETLINECOUNT
constexpr uint32_t kGetCheck = 0x00F0, kSetCheck = 0x00F1;  // BM_
constexpr uint32_t kClick = 0x00F5;                         // BM_CLICK
// Combo box.
constexpr uint32_t kCbAddString = 0x0143, kCbDeleteString = 0x0144, kCbGetCount = 0x0146,
                   kCbGetCurSel = 0x0147, kCbGetLbText = 0x0148, kCbGetLbTextLen = 0x0149,
                   kCbResetContent = 0x014B, kCbSelectString = 0x014D, kCbSetCurSel = 0x014E,
                   kCbGetItemData = 0x0150, kCbSetItemData = 0x0151;
// List box.
constexpr uint32_t kLbAddString = 0x0180, kLbDeleteString = 0x0182, kLbResetContent = 0x0184,
                   kLbSetSel = 0x0185, kLbSetCurSel = 0x0186, kLbGetSel = 0x0187, kLbGetCurSel = 0x0188,
                   kLbGetText = 0x0189, kLbGetTextLen = 0x018A, kLbGetCount = 0x018B, kLbGetSelCount = 0x0190,
                   kLbGetSelItems = 0x0191, kLbGetItemData = 0x0199, kLbSetItemData = 0x019A;
// Track bar.
constexpr uint32_t kTbmGetPos = 0x0400, kTbmGetRangeMin = 0x0401, kTbmGetRangeMax = 0x0402,
                   kTbmSetPos = 0x0405, kTbmSetRange = 0x0406, kTbmGetNumTics = 0x0410,
                   kTbmSetTicFreq = 0x0414, kTbmSetPageSize = 0x0415, kTbmGetPageSize = 0x0416;
// List view.
constexpr uint32_t kLvmGetBkColor = 0x1000, kLvmSetBkColor = 0x1001, kLvmGetImageList = 0x1002,
                   kLvmSetImageList = 0x1003, kLvmGetItemCount = 0x1004, kLvmDeleteItem = 0x1008,
                   kLvmDeleteAllItems = 0x1009, kLvmGetNextItem = 0x100C, kLvmGetEditControl = 0x1018,
                   kLvmGetColumnWidth = 0x101D, kLvmSetColumnWidth = 0x101E, kLvmGetHeader = 0x101F,
                   kLvmGetTextColor = 0x1023, kLvmSetTextColor = 0x1024, kLvmGetTextBkColor = 0x1025,
                   kLvmSetTextBkColor = 0x1026, kLvmSetItemState = 0x102B, kLvmGetItemState = 0x102C,
                   kLvmGetSelectedCount = 0x1032, kLvmSetExtendedStyle = 0x1036,
                   kLvmGetExtendedStyle = 0x1037, kLvmInsertItem = 0x104D, kLvmGetStringWidth = 0x1057,
                   kLvmInsertColumn = 0x1061, kLvmGetItemText = 0x1073, kLvmSetItemText = 0x1074,
                   kLvmEditLabel = 0x1076;
// Header.
constexpr uint32_t kHdmGetItemCount = 0x1200, kHdmGetBitmapMargin = 0x1215;
}  // namespace Msg

constexpr intptr_t kListError = -1;        // LB_ERR, CB_ERR
constexpr uint32_t kNotifyStyle = 0x0100;  // SS_NOTIFY
constexpr uint32_t kAutoCheckBoxStyle = 0x0003, kButtonTypeMask = 0x000F;
constexpr uint32_t kSortStyle = 0x0002, kMultipleSelStyle = 0x0008, kExtendedSelStyle = 0x0800;  // LBS_
constexpr uint32_t kComboSortStyle = 0x0100;                                                     // CBS_SORT
constexpr uint32_t kListViewSingleSelStyle = 0x0004;  // LVS_SINGLESEL
constexpr uint32_t kAutoTicksStyle = 0x0001;          // TBS_AUTOTICKS
constexpr uint32_t kCheckBoxesExStyle = 0x0004;       // LVS_EX_CHECKBOXES
constexpr int32_t kItemChanged = -101;                // LVN_ITEMCHANGED
constexpr uint32_t kItemText = 0x1, kItemImage = 0x2, kItemParam = 0x4, kItemState = 0x8;  // LVIF_
constexpr uint32_t kFocused = 0x1, kSelected = 0x2, kStateImageMask = 0xF000;              // LVIS_
constexpr uint32_t kNextFocused = 0x1, kNextSelected = 0x2;                                // LVNI_
constexpr int32_t kSmallImageList = 1;                                                     // LVSIL_SMALL
// The header's default bitmap margin: three edges of two pixels.
constexpr int32_t kHeaderBitmapMargin = 6;
// The model's text measure: every unit of the default font is this wide.
constexpr int32_t kCharacterWidth = 7;

struct NotifyHeader {
    void* from = nullptr;
    uintptr_t id = 0;
    int32_t code = 0;
};
struct ListViewNotification {
    NotifyHeader header;
    int32_t item = -1;
    int32_t subItem = 0;
    uint32_t newState = 0;
    uint32_t oldState = 0;
    uint32_t changed = 0;
    int32_t actionX = 0, actionY = 0;
    intptr_t param = 0;
};
struct ListViewItem {
    uint32_t mask = 0;
    int32_t item = 0;
    int32_t subItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char16_t* text = nullptr;
    int32_t textMax = 0;
    int32_t image = 0;
    intptr_t param = 0;
};
struct ListViewColumn {
    uint32_t mask = 0;
    int32_t format = 0;
    int32_t width = 0;
    char16_t* text = nullptr;
    int32_t textMax = 0;
    int32_t subItem = 0;
};
// What a static control asks its parent for before it draws (WM_CTLCOLORSTATIC's wParam).
struct DeviceColors {
    uint32_t textColor = 0;
    bool transparent = false;
};

// Icons: one colour over the whole square.
struct Icon {
    int32_t width = 0, height = 0;
    uint32_t color = 0;
};
Icon* createIcon(int32_t width, int32_t height, uint32_t color);
bool destroyIcon(Icon* icon);
// The number of icons alive, for tests that check none leaks.
int liveIconCount();

// Image lists hold copies of icons.
struct ImageList;
ImageList* createImageList(int32_t width, int32_t height, uint32_t flags, int32_t initial, int32_t grow);
bool destroyImageList(ImageList* list);
// Index -1 appends; the index of the image, or -1.
int32_t replaceIcon(ImageList* list, int32_t index, const Icon* icon);
// Index -1 removes all.
bool removeImage(ImageList* list, int32_t index);
int32_t imageCount(const ImageList* list);
bool imageSize(const ImageList* list, int32_t& width, int32_t& height);
// The colour of image i; false out of range.
bool imageColor(const ImageList* list, int32_t index, uint32_t& color);

// System metrics: 1920 x 1080 screen, 32- and 16-pixel icons, two-pixel edges; 0 for others.
int32_t getSystemMetrics(int32_t index);
void getCursorPos(int32_t& x, int32_t& y);
void setCursorPos(int32_t x, int32_t y);

// Popup menus: items appended in order, shown through the popup-menu hook; greyed items carry
// kGrayed.
constexpr uint32_t kGrayed = 0x0001;
struct Menu;
Menu* createPopupMenu();
bool appendMenu(Menu* menu, uint32_t flags, uint32_t command, const String& text);
// The chosen command, 0 when the menu was dismissed.
uint32_t trackPopupMenu(Menu* menu, void* owner);
bool destroyMenu(Menu* menu);

// The folder picker's choice; empty when cancelled.
Optional<String> pickFolder(const String& title, const String& startFolder, void* owner);
bool isKeyDown(int32_t virtualKey);

}  // namespace Verrin::Linux
