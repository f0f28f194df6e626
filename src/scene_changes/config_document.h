// The documents behind ConfigSaveImpl and ConfigLoadImpl, for the files that write and read
// the sections. Includes RapidJSON: only the scene-changes file's own sources include it.
#pragma once

#include <rapidjson/document.h>

#include <cmath>

#include "sdkutils/base/hash_containers.h"

#include "src/scene_changes/config_file.h"
#include "src/scene_changes/config_json.h"
#include "src/scene_types/transform.h"

namespace nebx {

struct ConfigSaveImpl::Document {
    JsonDocument root;
    JsonValue changes{rapidjson::kObjectType};
    // Loaded-file id of an import to its position in "imports" (the first import keeps it).
    TsUtils::IntHashMap<int32_t> importIndexMap{10, 0.8f, 0.25f};
    JsonAllocator& allocator() { return root.GetAllocator(); }
};

struct ConfigLoadImpl::Document {
    JsonDocument root;
    // Saved id of a new object to the index of the object made for it, and the name of one
    // saved without an id to its index.
    TsUtils::IntHashMap<int32_t> savedIdMap{10, 0.8f, 0.25f};
    TsUtils::StringHashMap<int32_t> newObjectNameMap{10, 0.8f, 0.25f};
    // Names and ids already reported as not found.
    TsUtils::StringHashMap<bool> missingNames{10, 0.8f, 0.25f};
    TsUtils::IntHashSet missingIds{10, 0.8f, 0.25f};
    // Saved "mtl_index" to the material's index in this session, filled from "material_names".
    TsUtils::IntHashMap<int32_t> materialMap{10, 0.8f, 0.25f};
    bool materialMapFilled = false;
    // The objects "new_objects" made, in file order: the scene graph gives them their links.
    TsUtils::Table<int32_t> createdObjects{-1};
    TsUtils::Table<TsUtils::CharString> createdNames{-1};  // as the file names them
    JsonAllocator& allocator() { return root.GetAllocator(); }
};

// Whether all twelve floats of a transform read from the file are finite.
inline bool finiteTransform(const Transform& t) {
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(t.m.col[c].x) || !std::isfinite(t.m.col[c].y) || !std::isfinite(t.m.col[c].z)) return false;
    return std::isfinite(t.offs.x) && std::isfinite(t.offs.y) && std::isfinite(t.offs.z);
}

}  // namespace nebx
