// Reads of the process environment (names and values are UTF-8 on this platform).
#pragma once

#include <string>

namespace kxos {

// True when the variable is set (its value may be empty); value is left alone otherwise.
bool getEnvironmentVariable(const char* name, std::string& value);
// True when the variable is set to anything but "" or "0": how the switches of the
// diagnostic modes are read.
bool environmentSwitchOn(const char* name);

}  // namespace kxos
