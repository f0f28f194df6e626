// Small jobs for the desktop and reports on the running process: the call stack as text, and
// files, folders and addresses opened in the desktop's programs. Nothing throws.
#pragma once

#include <utility>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
namespace Io {
class Path;
}
class WindowHandle;

// A menu of the texts at the mouse cursor, on the owner's thread; the chosen text's index,
// empty when the menu was dismissed.
VERRIN_API Optional<int32_t> doPopupMenu(ArrayView<const String> texts, WindowHandle owner);
// A menu of actions: an item whose function is empty is greyed. The chosen item's function
// runs after the menu has closed (what it throws passes to the caller); false when dismissed.
using PopupAction = std::pair<String, Function<void()>>;
VERRIN_API bool doPopupMenu(ArrayView<const PopupAction> items, WindowHandle owner);

// At most 7 lines " N name  0x<start>", the caller's frame numbered highest and the outermost 0;
// "Unknown symbol" for a function without a dynamic symbol. One thread captures at a time: a
// call while another thread captures returns the empty text instead of waiting.
VERRIN_API String getStackTrace();
// The file's folder in the file manager with the file selected; false for a file that does
// not exist or when nothing could be started.
VERRIN_API bool openFileInFolder(const Io::Path& file);
// The path in the program the desktop associates with it; false for a path that does not exist.
VERRIN_API bool openFileUi(const Io::Path& path);
VERRIN_API bool openFolderUi(const Io::Path& path);
VERRIN_API bool openInBrowser(const String& address);

namespace Detail {

// Tests: what would be started (the program's name, then its arguments) goes to the hook
// instead, whose answer is the launch's; null starts programs again. Returns the previous one.
using ShellLaunchHook = bool (*)(ArrayView<const String> command);
VERRIN_API ShellLaunchHook setShellLaunchHookForTests(ShellLaunchHook hook);
// Tests: called while a stack capture holds the capture lock.
VERRIN_API void setStackCaptureHookForTests(void (*hook)());

}  // namespace Detail
}  // namespace Verrin
