// The window classes registered in the process, per module (a module's load base). Names
// compare without regard to case, as window-class names do.
#pragma once

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

// False (last error 1410, class already exists) when the module has the name already.
bool registerWindowClass(const void* module, const String& name);
// False (last error 1411, class does not exist) when the module has no such class.
bool findWindowClass(const void* module, const String& name);
bool unregisterWindowClass(const void* module, const String& name);

}  // namespace Verrin::Linux
