// What the sections of the scene-changes file share while ConfigSaveImpl writes it or
// ConfigLoadImpl reads it: the document, the scene whose objects the records name and the
// references between sections. Includes RapidJSON: only the scene-changes file's own sources
// include it.
#pragma once

#include <rapidjson/document.h>

#include <cmath>
#include <string>

#include "sdkutils/base/hash_containers.h"

#include "src/scene_changes/config_file.h"
#include "src/scene_changes/config_json.h"
#include "src/scene_types/transform.h"

namespace nebx {

class LightEx;
class Property;
class PropertyDescription;
class PropertyList;
class SceneObjectTree;
class Variant;

// The member of the root that says the file's object paths put a backslash before a "/" or a
// backslash inside a name. Files without it name objects by the plain joined names.
inline constexpr const char* kEscapedNamesMember = "escaped_scene_names";

// The object's full path as the file names it: the names from the root-level ancestor down,
// joined by "/", with a backslash before each "/" or backslash inside a name (escaped is set
// when there was one).
// Empty names are passed over, as in the tree's own paths.
TsUtils::CharString escapedObjectPath(const SceneObjectTree& tree, int32_t index, bool* escaped = nullptr);
// The tree's own (plain) form of an escaped path: the escapes taken out.
std::string unescapedObjectPath(const char* path);

// The document being written, its "changes", and the object and material references every
// section's records carry.
class ConfigSaveContext {
public:
    explicit ConfigSaveContext(TamiroCore* core);

    // The scene whose objects the records name: the core's, or the one given (tests and the
    // fuzzer hold a scene without a core).
    Scene* scene() const;
    JsonAllocator& allocator() { return root.GetAllocator(); }
    // Adds the members that name the object ("object" for a new object, else "scene_name").
    void writeObjectReference(JsonValue& record, int32_t index);
    // The path by which the file names a scene object; notes when it needed an escape.
    TsUtils::CharString objectReferencePath(int32_t index);
    // A file the document names: one in the folder of the file written, or below it, by its
    // name from there, so that the folder moved or copied elsewhere brings it along; any other
    // path as it is.
    TsUtils::CharString portablePath(const TsUtils::CharString& path) const;
    // The file-path members of a property list's JSON object made portable.
    void makePathsPortable(JsonValue& object, const PropertyList& list);
    // Adds the value's member as the description writes it, a file path made portable.
    void writePropertyValue(JsonValue& object, const PropertyDescription& description, const Variant& value);
    // Adds "object_id": an object holding the object reference.
    void writeObjectIdMember(JsonValue& record, int32_t index);
    // key: one record per entry, the object reference with "mtl_index" and "mtl_index_direct".
    void writeMaterialAssignments(JsonValue& object, const char* key,
                                  const TableOfModifiedMaterialAssignment& table);

    JsonDocument root;
    JsonValue changes{rapidjson::kObjectType};
    // Loaded-file id of an import to its position in "imports" (the first import keeps it):
    // "material_names" names the scene files by it.
    TsUtils::IntHashMap<int32_t> importIndexMap{10, 0.8f, 0.25f};
    TamiroCore* core = nullptr;
    Scene* givenScene = nullptr;
    // The material manager whose records "material_names" describes.
    MaterialManager* materials = nullptr;
    // A written path escaped a character of a name, or another name of the scene needs
    // escapes: save marks the file.
    bool escapedNames = false;
    // An object was named by its path.
    bool wrotePaths = false;
    // Whether a name of the scene holds a "/" or a backslash: the file's plain paths are then
    // to be read as escaped ones too, or "A/B" would find the object "A/B" for "B" under "A".
    bool sceneNeedsEscapes() const;
    // The folder of the file written, absolute; empty when not told (portablePath then keeps
    // every path).
    TsUtils::CharString fileFolder;
};

// The document being read, its version, and what resolves the object and material references
// of every section's records.
class ConfigLoadContext {
public:
    explicit ConfigLoadContext(TamiroCore* core);

    Scene* scene() const;
    JsonAllocator& allocator() { return root.GetAllocator(); }
    // The object index a record's "scene_name" or (new objects) "object" names, or -1; a
    // name or id not found is reported once per reader.
    int32_t resolveObjectReference(const JsonValue& record);
    // The scene object a saved path names, or -1; unreported.
    int32_t findObjectByPath(const char* path);
    // A file path as the file names it, for this session: a relative name that names a file
    // in the folder of the file read, or below it, is that file (kept as written when the
    // scene's own resolution finds the same file); any other path as it is.
    TsUtils::CharString resolvedPath(const TsUtils::CharString& path) const;
    // The file-path members of a JSON object a property list reads, resolved in place.
    void resolvePathMembers(JsonValue& object, const PropertyList* list);
    // A value read for the description: a file path resolved.
    void resolvePathValue(const PropertyDescription& description, Variant& value) const;
    // Ties a saved id of "new_objects" to the object made for it.
    void mapSavedId(int32_t savedId, int32_t index);
    // Ties a saved "mtl_index" to the material it stands for in this session.
    void mapMaterial(int32_t savedIndex, int32_t material);
    // Empties the table and fills it with the records that name an object and a material.
    void readMaterialAssignments(TableOfModifiedMaterialAssignment& table, const JsonValue& array);
    // The material a saved "mtl_index" stands for, or -1.
    int32_t resolveMaterialReference(const JsonValue& record, const char* name) const;
    // The light of the object, or null when the object is none.
    LightEx* lightOfObject(int32_t index) const;
    // The (property, value) a light member stands for; "latitude" and "longitude" are the
    // halves of "geo_coordinates".
    bool readLightValue(LightEx& light, const char* name, const JsonValue& json, Property*& property,
                        Variant& value);

    JsonDocument root;
    // The file's version; 0 for a file without one.
    int32_t version = 0;
    // Saved id of a new object to the index of the object made for it.
    TsUtils::IntHashMap<int32_t> savedIdMap{10, 0.8f, 0.25f};
    // Names and ids already reported as not found.
    TsUtils::StringHashMap<bool> missingNames{10, 0.8f, 0.25f};
    TsUtils::IntHashSet missingIds{10, 0.8f, 0.25f};
    // Saved "mtl_index" to the material's index in this session, filled from "material_names".
    TsUtils::IntHashMap<int32_t> materialMap{10, 0.8f, 0.25f};
    bool materialMapFilled = false;
    TamiroCore* core = nullptr;
    Scene* givenScene = nullptr;
    // The material manager in which "material_names" are found again.
    MaterialManager* materials = nullptr;
    // The file escapes the "/" and backslashes inside names (kEscapedNamesMember).
    bool escapedNames = false;
    // The canonical folder of the file read; empty for a document from memory.
    TsUtils::CharString fileFolder;

private:
    // Escaped path to the first live object of it, for paths whose plain form another object
    // holds; made when first needed and again when the tree has changed.
    TsUtils::StringHashMap<int32_t> m_escapedPaths{10, 0.8f, 0.25f};
    int32_t m_escapedPathsCount = -1;
    void indexEscapedPaths(const SceneObjectTree& tree);
    // The path as the scene holds it (plain or escaped, as the file says).
    int32_t findStoredPath(const SceneObjectTree& tree, const char* path);
    // A path that is not UTF-8 in the scene (a name a host or a scene file gave in Latin-1) is
    // in the file read as Latin-1: found by that reading, from an index of such paths made when
    // first needed and again when the tree has changed.
    int32_t findRereadPath(const SceneObjectTree& tree, const char* path);
    TsUtils::StringHashMap<int32_t> m_rereadPaths{10, 0.8f, 0.25f};
    int32_t m_rereadPathsCount = -1;
};

// Whether all twelve floats of a transform read from the file are finite.
inline bool finiteTransform(const Transform& t) {
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(t.m.col[c].x) || !std::isfinite(t.m.col[c].y) || !std::isfinite(t.m.col[c].z))
            return false;
    return std::isfinite(t.offs.x) && std::isfinite(t.offs.y) && std::isfinite(t.offs.z);
}

}  // namespace nebx
