#include "platform/os/environment.h"

#include <cstdlib>
#include <cstring>

namespace kxos {

bool getEnvironmentVariable(const char* name, std::string& value) {
    if (!name || !*name) return false;
    const char* v = std::getenv(name);
    if (!v) return false;
    value.assign(v);
    return true;
}

bool environmentSwitchOn(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace kxos
