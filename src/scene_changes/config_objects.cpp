// The save and load contexts, and the object reference every object record carries:
// "scene_name", the object's full path, or "object", the saved id of an object made in the
// application.
//
// Names from content-creation hosts often hold a "/" ("Body/Left"): joined plainly, the root
// object "A/B" and the object "B" under "A" have one path. Paths in the file therefore put a
// backslash before a "/" or a backslash of a name, and the file says so (kEscapedNamesMember);
// a path without either character is written as before, and a file without the member is read
// as before.
#include <string>
#include <string_view>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene_changes/config_document.h"

namespace nebx {

namespace {

bool isNewObject(Scene& scene, int32_t index) {
    const Graph::SlotSpec object{{Graph::kMovable, index}, nullptr};
    const Graph::SlotSpec newObjects{{Graph::kNewObjects, 0}, nullptr};
    return scene.graph().isConnected(object, newObjects);
}

}  // namespace

TsUtils::CharString escapedObjectPath(const SceneObjectTree& tree, int32_t index, bool* escaped) {
    if (index < 0) return TsUtils::CharString();
    if (!tree.inRange(index)) return TsUtils::CharString("");
    // Up to the root, as the tree's own path; a parent chain that loops ends after every
    // object was seen once.
    std::vector<int32_t> chain;
    for (int32_t i = index; int32_t(chain.size()) <= tree.count();) {
        chain.push_back(i);
        const int32_t p = tree.objects[i].parent;
        if (p < 0 || !tree.inRange(p)) break;
        i = p;
    }
    std::string path;
    for (size_t k = chain.size(); k-- > 0;) {
        const TsUtils::CharString& name = tree.objectName(chain[k]);
        if (name.empty() && k + 1 < chain.size()) continue;
        if (k + 1 < chain.size()) path += '/';
        for (const char* c = name.c_str(); c && *c; ++c) {
            if (*c == '/' || *c == '\\') {
                path += '\\';
                if (escaped) *escaped = true;
            }
            path += *c;
        }
    }
    return TsUtils::CharString(std::string_view(path));
}

std::string unescapedObjectPath(const char* path) {
    std::string plain;
    for (const char* c = path ? path : ""; *c; ++c) {
        if (*c == '\\' && c[1]) ++c;
        plain += *c;
    }
    return plain;
}

ConfigSaveContext::ConfigSaveContext(TamiroCore* hub) : core(hub) {
    root.SetObject();
    // Material names are looked up in the hub's manager, which the file's scene uses.
    materials = hub ? hub->materialManager() : nullptr;
}

ConfigLoadContext::ConfigLoadContext(TamiroCore* hub) : core(hub) {
    root.SetObject();
    materials = hub ? hub->materialManager() : nullptr;
}

Scene* ConfigSaveContext::scene() const { return givenScene ? givenScene : core ? core->scene() : nullptr; }

Scene* ConfigLoadContext::scene() const { return givenScene ? givenScene : core ? core->scene() : nullptr; }

void ConfigSaveContext::writeObjectReference(JsonValue& record, int32_t index) {
    Scene* s = scene();
    if (!s || index < 0) return;
    JsonAllocator& a = allocator();
    if (isNewObject(*s, index)) {
        addIntMember(record, "object", index, a);
        return;
    }
    addStringMember(record, "scene_name", objectReferencePath(index), a);
}

TsUtils::CharString ConfigSaveContext::objectReferencePath(int32_t index) {
    Scene* s = scene();
    wrotePaths = true;
    return s ? escapedObjectPath(s->objectTree(), index, &escapedNames) : TsUtils::CharString();
}

bool ConfigSaveContext::sceneNeedsEscapes() const {
    const Scene* s = scene();
    if (!s) return false;
    for (const TsUtils::CharString& name : s->objectTree().names)
        if (name.view().find_first_of("/\\") != std::string_view::npos) return true;
    return false;
}

void ConfigSaveContext::writeObjectIdMember(JsonValue& record, int32_t index) {
    JsonValue id(rapidjson::kObjectType);
    writeObjectReference(id, index);
    addValueMember(record, "object_id", id, allocator());
}

void ConfigLoadContext::mapSavedId(int32_t savedId, int32_t index) { savedIdMap[uint32_t(savedId)] = index; }

int32_t ConfigLoadContext::resolveObjectReference(const JsonValue& record) {
    TsUtils::CharString name;
    if (getStringMember(record, "scene_name", name) && name.length() > 0) {
        const int32_t index = findObjectByPath(name.c_str());
        if (index >= 0) return index;
        if (missingNames.find(name.c_str()) == missingNames.capacity()) {
            logWarning("File load: Could not find object with name '%s'. Some changes will not be applied !",
                       name.c_str());
            missingNames.insert(name.c_str(), true);
        }
        return -1;
    }
    int32_t id = 0;
    if (!getIntMember(record, "object", id)) return -1;
    const uint32_t slot = savedIdMap.find(uint32_t(id));
    if (slot != savedIdMap.capacity()) return savedIdMap.valueAt(slot);
    if (missingIds.find(uint32_t(id)) == missingIds.capacity()) {
        logWarning("File load: Could not find object with ID '%d'. Some changes will not be applied !", id);
        missingIds.insert(uint32_t(id));
    }
    return -1;
}

int32_t ConfigLoadContext::findObjectByPath(const char* path) {
    Scene* s = scene();
    if (!s || !path) return -1;
    const int32_t found = findStoredPath(s->objectTree(), path);
    return found >= 0 ? found : findRereadPath(s->objectTree(), path);
}

int32_t ConfigLoadContext::findRereadPath(const SceneObjectTree& tree, const char* path) {
    if (m_rereadPathsCount != tree.count()) {
        m_rereadPaths.clear();
        m_rereadPathsCount = tree.count();
        for (int32_t i = 0; i < tree.count(); ++i) {
            if (tree.isDeleted(i) || tree.objects[i].parent == kNotInHierarchy) continue;
            const TsUtils::CharString p = escapedObjectPath(tree, i);
            if (isReadableJsonText(p.c_str(), p.length())) continue;
            const TsUtils::CharString written = writtenJsonText(p.c_str(), p.length());
            if (m_rereadPaths.find(written.c_str()) == m_rereadPaths.capacity())
                m_rereadPaths.insert(written.c_str(), i);
        }
    }
    const uint32_t at = m_rereadPaths.find(path);
    if (at == m_rereadPaths.capacity()) return -1;
    const int32_t found = m_rereadPaths.valueAt(at);
    // Deleted or renamed since the index was made.
    const TsUtils::CharString now = escapedObjectPath(tree, found);
    if (!tree.isDeleted(found) && writtenJsonText(now.c_str(), now.length()) == path) return found;
    m_rereadPathsCount = -1;
    return -1;
}

int32_t ConfigLoadContext::findStoredPath(const SceneObjectTree& tree, const char* path) {
    if (!escapedNames) return tree.findByPath(path);
    // The tree's path map holds the plain form: the object it gives is the one meant unless
    // another object's names join to the same text.
    const int32_t plain = tree.findByPath(unescapedObjectPath(path).c_str());
    if (plain >= 0 && escapedObjectPath(tree, plain) == path) return plain;
    auto lookUp = [&]() {
        const uint32_t at = m_escapedPaths.find(path);
        return at == m_escapedPaths.capacity() ? -1 : m_escapedPaths.valueAt(at);
    };
    if (m_escapedPathsCount != tree.count()) indexEscapedPaths(tree);
    int32_t found = lookUp();
    // Deleted or renamed since the index was made: made again.
    if (found >= 0 && (tree.isDeleted(found) || !(escapedObjectPath(tree, found) == path))) {
        indexEscapedPaths(tree);
        found = lookUp();
    }
    return found;
}

void ConfigLoadContext::indexEscapedPaths(const SceneObjectTree& tree) {
    m_escapedPaths.clear();
    m_escapedPathsCount = tree.count();
    // The first object of a path wins, as in the tree's path map.
    for (int32_t i = 0; i < tree.count(); ++i)
        if (!tree.isDeleted(i) && tree.objects[i].parent != kNotInHierarchy)
            m_escapedPaths.insert(escapedObjectPath(tree, i).c_str(), i);
}

}  // namespace nebx
