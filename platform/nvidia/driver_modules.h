// The NVIDIA driver libraries the renderer loads at run time by their Windows names
// ("nvcuda.dll", "nvoptix.dll"), as in-process modules: present or absent by the driver configuration,
// exporting their entry points by name.
#pragma once

#include <cstdint>

namespace kxnv {

using ModuleHandle = struct DriverModuleTag*;

// ERROR_MOD_NOT_FOUND, the Windows error of a missing library.
inline constexpr int32_t kErrorModNotFound = 126;

// A counted handle of the module, or null (and kErrorModNotFound) when it is absent.
// Names compare without regard to case.
ModuleHandle loadDriverModule(const char* name, int32_t* error = nullptr);
// The entry point, or null when the module does not export it (or the configuration
// lists it as missing).
void* getDriverProc(ModuleHandle module, const char* name);
// Releases one count; false for a handle that is not loaded.
bool freeDriverModule(ModuleHandle module);
// Counts of a module not yet freed (tests).
int32_t driverModuleLoadCount(const char* name);

}  // namespace kxnv
