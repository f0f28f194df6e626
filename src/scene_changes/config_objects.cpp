// The save and load contexts, and the object reference every object record carries:
// "scene_name", the object's full path, or "object", the saved id of an object made in the
// application.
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
    addStringMember(record, "scene_name", s->objectTree().objectPath(index), a);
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
        Scene* s = scene();
        const int32_t index = s ? s->objectTree().findByPath(name.c_str()) : -1;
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

}  // namespace nebx
