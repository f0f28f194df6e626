// What the program's user interface shows for the library: popup menus, the folder picker and
// the key state. The library never links a toolkit, so the program registers these at start-up;
// without them a menu is dismissed, the picker is cancelled and every key is up.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi {

struct PopupMenuItem {
    String text;
    uint32_t command = 0;
    bool enabled = true;
};

// Shows the items at the mouse cursor and waits; the chosen item's command, 0 when dismissed.
// The owner is the library's window, which no toolkit knows.
using PopupMenuHook = uint32_t (*)(ArrayView<const PopupMenuItem> items, void* owner);
// A folder that exists, chosen starting in startFolder; empty when cancelled.
using FolderPickerHook = Optional<String> (*)(const String& title, const String& startFolder, void* owner);
// Whether the key of that virtual-key code is down.
using KeyStateHook = bool (*)(int32_t virtualKey);

// Each returns the hook before; null restores the headless default.
VERRIN_API PopupMenuHook setPopupMenuHook(PopupMenuHook hook);
VERRIN_API FolderPickerHook setFolderPickerHook(FolderPickerHook hook);
VERRIN_API KeyStateHook setKeyStateHook(KeyStateHook hook);

VERRIN_API Optional<String> pickFolder(const String& title, const String& startFolder, void* owner);

}  // namespace Verrin::WinApi
