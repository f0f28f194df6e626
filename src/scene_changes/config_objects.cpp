// The object reference every object record carries: "scene_name", the object's full path,
// or "object", the saved id of an object made in the application.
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

Scene* ConfigSaveImpl::scene() const { return m_scene ? m_scene : m_core ? m_core->scene() : nullptr; }

Scene* ConfigLoadImpl::scene() const { return m_scene ? m_scene : m_core ? m_core->scene() : nullptr; }

void ConfigSaveImpl::writeObjectReference(JsonValue& record, int32_t index) {
    Scene* s = scene();
    if (!s || index < 0) return;
    JsonAllocator& a = m_doc->allocator();
    if (isNewObject(*s, index)) {
        addIntMember(record, "object", index, a);
        return;
    }
    addStringMember(record, "scene_name", s->objectTree().objectPath(index), a);
}

void ConfigSaveImpl::writeObjectIdMember(JsonValue& record, int32_t index) {
    JsonValue id(rapidjson::kObjectType);
    writeObjectReference(id, index);
    addValueMember(record, "object_id", id, m_doc->allocator());
}

void ConfigLoadImpl::mapSavedId(int32_t savedId, int32_t index) { m_doc->savedIdMap[uint32_t(savedId)] = index; }

int32_t ConfigLoadImpl::resolveObjectReference(const JsonValue& record) {
    Document& d = *m_doc;
    TsUtils::CharString name;
    if (getStringMember(record, "scene_name", name) && name.length() > 0) {
        Scene* s = scene();
        const int32_t index = s ? s->objectTree().findByPath(name.c_str()) : -1;
        if (index >= 0) return index;
        if (d.missingNames.find(name.c_str()) == d.missingNames.capacity()) {
            logWarning("File load: Could not find object with name '%s'. Some changes will not be applied !",
                       name.c_str());
            d.missingNames.insert(name.c_str(), true);
        }
        return -1;
    }
    int32_t id = 0;
    if (!getIntMember(record, "object", id)) return -1;
    const uint32_t slot = d.savedIdMap.find(uint32_t(id));
    if (slot != d.savedIdMap.capacity()) return d.savedIdMap.valueAt(slot);
    if (d.missingIds.find(uint32_t(id)) == d.missingIds.capacity()) {
        logWarning("File load: Could not find object with ID '%d'. Some changes will not be applied !", id);
        d.missingIds.insert(uint32_t(id));
    }
    return -1;
}

}  // namespace nebx
