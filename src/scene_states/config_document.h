// The documents behind ConfigSaveImpl and ConfigLoadImpl, for the files that write and read
// the sections. Includes RapidJSON: only the scene-changes file's own sources include it.
#pragma once

#include <rapidjson/document.h>

#include "src/scene_states/config_file.h"
#include "src/scene_states/config_json.h"

namespace nebx {

struct ConfigSaveImpl::Document {
    JsonDocument root;
    JsonValue changes{rapidjson::kObjectType};
    JsonAllocator& allocator() { return root.GetAllocator(); }
};

struct ConfigLoadImpl::Document {
    JsonDocument root;
    JsonAllocator& allocator() { return root.GetAllocator(); }
};

}  // namespace nebx
