// Whether the process is ending, for a module's last destructor: it runs both when the process
// exits and when the module is unloaded, and only in the first case may it leave threads be.
#pragma once

namespace kxos {

// Once per module copy, early (from a constructor): registers the exit handler. At exit the
// handlers run before the modules' destructors; at unload the module's destructors run first.
void watchProcessExit();
// True once exit handlers have started.
bool processExitStarted();

}  // namespace kxos
