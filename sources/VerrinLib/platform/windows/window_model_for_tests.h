// Tests: the window model's windows, messages, image lists and cursor, which the library's
// own code reaches directly.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi::Detail {

// A child (WS_CHILD in the style) of the parent with that identifier, else a top-level window
// owned by it; null for an unknown class or parent.
VERRIN_API void* createWindowForTests(const String& className, void* parent, uint32_t style, int32_t id,
                                      int32_t width, int32_t height, const String& text = String());
// A top-level window of a class of its own whose procedure is the given one (null: only the
// default procedure).
using WindowProcedureForTests = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam);
VERRIN_API void* createDialogForTests(WindowProcedureForTests procedure, int32_t width = 400,
                                      int32_t height = 300);
VERRIN_API bool destroyWindowForTests(void* window);
VERRIN_API void* dlgItemForTests(void* dialog, int32_t id);
VERRIN_API intptr_t sendMessageForTests(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
VERRIN_API bool isWindowEnabledForTests(void* window);
VERRIN_API void enableWindowForTests(void* window, bool enable);
VERRIN_API String windowClassNameForTests(void* window);
VERRIN_API int32_t imageCountForTests(void* imageList);
// The colour of image i, or -1 when there is none.
VERRIN_API int64_t imageColorForTests(void* imageList, int32_t index);
VERRIN_API int liveIconCountForTests();

}  // namespace Verrin::WinApi::Detail
