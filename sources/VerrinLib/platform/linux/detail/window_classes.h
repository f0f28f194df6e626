// The window classes registered in the process, per module (a module's load base). Names
// compare without regard to case, as window-class names do.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

using WindowProcedure = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// False (last error 1410, class already exists) when the module has the name already.
bool registerWindowClass(const void* module, const String& name, WindowProcedure procedure = nullptr);
// False (last error 1411, class does not exist) when the module has no such class.
bool findWindowClass(const void* module, const String& name, WindowProcedure* procedure = nullptr);
bool unregisterWindowClass(const void* module, const String& name);

}  // namespace Verrin::Linux
