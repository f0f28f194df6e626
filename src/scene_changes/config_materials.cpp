// "material_names" and "materials": the materials the user assigned, named by their manager
// index at save time together with the file they came from and their names, so that the
// reader can find the same materials again in this session's material manager.
#include "src/scene_changes/config_sections.h"
// The scene's headers before Qt's, which define "slots" away.
#include "sdkutils/log/log.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_assets.h"
#include "src/scene_states/sub_state_store.h"
#include "src/scene_types/path_resolver.h"
//
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>

namespace nebx {

namespace {

LoadedAssetRef assetById(const Scene& scene, int32_t id) {
    const auto& byId = scene.assets().assetsById();
    const uint32_t at = byId.find(uint32_t(id));
    return at == byId.capacity() ? LoadedAssetRef() : byId.valueAt(at);
}

// The loaded file of that path, or of another spelling of it (through a link, with "..").
LoadedAssetRef loadedFile(const Scene& scene, const TsUtils::CharString& path) {
    if (const LoadedAssetRef asset = scene.assets().find(path.c_str())) return asset;
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path.c_str(), error)) return LoadedAssetRef();
    for (const auto& e : scene.assets().assetsById())
        if (e.value && e.value->path.length() > 0 &&
            std::filesystem::equivalent(path.c_str(), e.value->path.c_str(), error))
            return e.value;
    return LoadedAssetRef();
}

// A name that is not UTF-8 (a scene file's or a host's Latin-1) is in the file read as Latin-1,
// while the material keeps its raw name, which its plugin and the host go by: the scene's named
// materials whose name or plugin name is not UTF-8, by that reading.
class RereadMaterialNames {
public:
    const MaterialEx* find(const MaterialManager& materials, int32_t sceneId,
                           const MaterialIdentity& identity) {
        if (!m_made) make(materials, sceneId);
        if (const MaterialEx* m = lookUp(m_names, identity.sourceId, identity.name)) return m;
        return lookUp(m_pluginNames, identity.sourceId, identity.pluginName);
    }

private:
    using Index = std::map<std::pair<int32_t, std::string>, const MaterialEx*>;
    static const MaterialEx* lookUp(const Index& index, int32_t source, const TsUtils::CharString& text) {
        if (text.empty()) return nullptr;
        const auto at = index.find({source, text.c_str()});
        return at == index.end() ? nullptr : at->second;
    }
    // The first entered keeps the reading.
    static void enter(Index& index, const MaterialEx* m, const TsUtils::CharString& raw) {
        if (raw.empty() || isReadableJsonText(raw.c_str(), raw.length())) return;
        index.emplace(
            Index::key_type{m->identity.sourceId, writtenJsonText(raw.c_str(), raw.length()).c_str()}, m);
    }
    void make(const MaterialManager& materials, int32_t sceneId) {
        m_made = true;
        const uint32_t at = materials.sceneNames.find(uint32_t(sceneId));
        if (at == materials.sceneNames.capacity()) return;
        // In the order the materials were named, as the registry keeps the first of a name.
        std::map<int32_t, const MaterialEx*> bySerial;
        for (const auto& e : materials.sceneNames.valueAt(at)->serials)
            if (e.value) bySerial.emplace(e.value->serial, e.value);
        for (const auto& [serial, m] : bySerial) {
            enter(m_names, m, m->identity.name);
            enter(m_pluginNames, m, m->identity.pluginName);
        }
    }
    bool m_made = false;
    Index m_names, m_pluginNames;
};

}  // namespace

void MaterialsSection::write(ConfigSaveContext& doc, const TableOfModifiedMaterialAssignment& assignments,
                             const std::set<int32_t>* namedMaterials) {
    JsonAllocator& a = doc.allocator();
    Scene* s = doc.scene();
    if (namedMaterials && !namedMaterials->empty()) {
        JsonValue array(rapidjson::kArrayType);
        array.Reserve(rapidjson::SizeType(namedMaterials->size()), a);
        // The set is in ascending index order already.
        for (int32_t index : *namedMaterials) {
            const MaterialEx* m = doc.materials && s ? doc.materials->getMaterial(index) : nullptr;
            if (!m) continue;
            const int32_t file = m->identity.sourceId;
            const LoadedAssetRef asset = assetById(*s, file);
            if (!asset) continue;
            // A scene file, loaded first or appended, is found again through its import; any
            // other file (a material file) by its path.
            const uint32_t imported = doc.importIndexMap.find(uint32_t(file));
            const bool sceneFile = asset == s->mainAsset() || imported != doc.importIndexMap.capacity();
            if (!sceneFile && asset->path.length() == 0) continue;
            JsonValue record(rapidjson::kObjectType);
            addIntMember(record, "mtl_index", index, a);
            if (sceneFile)
                addIntMember(
                    record, "scene_idx",
                    imported != doc.importIndexMap.capacity() ? doc.importIndexMap.valueAt(imported) : -1, a);
            else
                addStringMember(record, "scene_filepath", doc.portablePath(asset->path), a);
            addStringMember(record, "name", m->identity.name, a);
            addStringMember(record, "internal_name", m->identity.pluginName, a);
            array.PushBack(record, a);
        }
        addValueMember(doc.changes, "material_names", array, a);
    }
    if (assignments.count() > 0) doc.writeMaterialAssignments(doc.changes, "materials", assignments);
}

void MaterialsSection::read(ConfigLoadContext& doc, int32_t mainSceneFile,
                            const std::vector<AppendedFileRecord>& imports,
                            TableOfModifiedMaterialAssignment& assignments) {
    const JsonValue* changes = findMember(doc.root, "changes");
    if (!changes) return;
    doc.materialMap.clear();
    Scene* s = doc.scene();
    // Saved import position to the loaded file the application appended for it; -1 the main
    // scene.
    TsUtils::IntHashMap<int32_t> files{10, 0.8f, 0.25f};
    for (const AppendedFileRecord& r : imports)
        if (r.savedIndex >= 0 && r.sceneIndex != -1) files.insert(uint32_t(r.savedIndex), r.sceneIndex);
    if (mainSceneFile != -1) files.insert(uint32_t(-1), mainSceneFile);

    const JsonValue* names = findMember(*changes, "material_names");
    RereadMaterialNames reread;
    if (names && names->IsArray()) {
        for (const JsonValue& e : names->GetArray()) {
            int32_t saved = 0;
            if (!e.IsObject() || !getIntMember(e, "mtl_index", saved)) continue;
            int32_t file = -1, position = 0;
            TsUtils::CharString path;
            if (getIntMember(e, "scene_idx", position)) {
                const uint32_t at = files.find(uint32_t(position));
                if (at != files.capacity()) file = files.valueAt(at);
            } else if (s && getStringMember(e, "scene_filepath", path)) {
                const LoadedAssetRef main = assetById(*s, mainSceneFile);
                const std::shared_ptr<PathResolver>& resolver =
                    main && main->paths ? main->paths : s->assets().resolver();
                // A file named from the changes file's folder is the one there.
                path = doc.resolvedPath(path);
                const TsUtils::CharString resolved = resolver ? resolver->resolvePath(path.c_str()) : path;
                if (const LoadedAssetRef asset = loadedFile(*s, resolved)) file = asset->assetId;
            }
            MaterialIdentity identity;
            getStringMember(e, "name", identity.name);
            getStringMember(e, "internal_name", identity.pluginName);
            const char* shown =
                identity.name.length() > 0 ? identity.name.c_str() : identity.pluginName.c_str();
            if (file == -1) {
                logWarning("Could not find source scene for material '%s' !", shown);
                continue;
            }
            identity.sourceId = file;
            const MaterialEx* m =
                doc.materials && s ? doc.materials->findMaterialByName(s->sceneId(), identity) : nullptr;
            if (!m && doc.materials && s) m = reread.find(*doc.materials, s->sceneId(), identity);
            if (!m) {
                logWarning("Could not find material '%s' !", shown);
                continue;
            }
            doc.materialMap.insert(uint32_t(saved), m->index);
        }
    }
    doc.materialMapFilled = true;
    const JsonValue* table = findMember(*changes, "materials");
    const JsonValue none;
    doc.readMaterialAssignments(assignments, table ? *table : none);
}

}  // namespace nebx
