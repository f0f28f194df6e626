// The object change sections of "changes": "transforms", "pivots", "visibility", "lights" and
// "deleted". Every record names its object by the object reference; a record whose object is
// not found is dropped (and reported once per name or id), the others still apply.
#include "src/scene_changes/config_sections.h"
// The scene's headers before Qt's, which define "slots" away.
#include "sdkutils/log/log.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
//
#include <cmath>

namespace nebx {

namespace {

// The array member of "changes", or null.
const JsonValue* changesArray(const JsonValue& root, const char* name) {
    const JsonValue* changes = findMember(root, "changes");
    const JsonValue* array = changes ? findMember(*changes, name) : nullptr;
    return array && array->IsArray() ? array : nullptr;
}

bool finite(const float* f, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

template <typename T>
void reserveMore(TsUtils::Table<T>& table, rapidjson::SizeType more) {
    // Room for every element at once: grown to the final size exactly, then back.
    const int32_t count = table.count();
    if (table.setCount(count + int32_t(more), true)) table.setCount(count);
}

// The records of the array member of "changes" that name an object of the scene, each given
// to read(record, objectIndex), with room made in the table for all of them first.
template <typename T, typename Read>
void readObjectRecords(ConfigLoadContext& doc, const char* name, TsUtils::Table<T>& table, Read read) {
    const JsonValue* array = changesArray(doc.root, name);
    if (!array) return;
    reserveMore(table, array->Size());
    for (const JsonValue& e : array->GetArray()) {
        if (!e.IsObject()) continue;
        const int32_t index = doc.resolveObjectReference(e);
        if (index >= 0) read(e, index);
    }
}

// The entries as the array member of "changes": one record per entry naming its object, the
// rest filled by fill(record, entry, allocator). Nothing without entries.
template <class Table, class Fill>
void writeObjectRecords(ConfigSaveContext& doc, const char* member, const Table& entries, Fill fill) {
    if (entries.count() == 0) return;
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(entries.count()), a);
    for (const auto& e : entries) {
        JsonValue record(rapidjson::kObjectType);
        doc.writeObjectReference(record, e.objectIndex);
        fill(record, e, a);
        array.PushBack(record, a);
    }
    addValueMember(doc.changes, member, array, a);
}

}  // namespace

void ObjectChangesSection::writeTransforms(ConfigSaveContext& doc, const ObjectTransformTable& transforms,
                                           const ObjectPivotTable& pivots) {
    writeObjectRecords(doc, "transforms", transforms,
                       [](JsonValue& record, const ObjectTransformEntry& e, JsonAllocator& a) {
                           addTransformMember(record, "transform", e.transform, a);
                       });
    writeObjectRecords(doc, "pivots", pivots,
                       [](JsonValue& record, const ObjectPivotEntry& e, JsonAllocator& a) {
                           JsonValue p(rapidjson::kArrayType);
                           addVectorElements(p, TsUtils::Vector{e.pivot[0], e.pivot[1], e.pivot[2]}, a);
                           addValueMember(record, "pivot", p, a);
                       });
}

void ObjectChangesSection::writeVisibility(ConfigSaveContext& doc, const ObjectVisibilityTable& visibility) {
    writeObjectRecords(doc, "visibility", visibility,
                       [](JsonValue& record, const ObjectVisibilityEntry& e, JsonAllocator& a) {
                           addBoolMember(record, "visible", e.visible, a);
                       });
}

int32_t ObjectChangesSection::writeLights(ConfigSaveContext& doc) {
    Scene* s = doc.scene();
    if (!s) return 0;
    TsUtils::Table<LightEx*> lights;
    s->collectLights(lights);
    if (lights.count() == 0) return 0;
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(lights.count()), a);
    for (LightEx* light : lights) {
        // A temporary light (an undone copy) is not saved.
        if (s->isObjectTemporary(light->objectIndex)) continue;
        // The modified and always-saved properties that are neither read-only nor transient.
        JsonValue properties;
        light->properties().saveToJson(properties, a);
        if (properties.ObjectEmpty()) continue;
        doc.makePathsPortable(properties, light->properties());
        JsonValue record(rapidjson::kObjectType);
        doc.writeObjectIdMember(record, light->objectIndex);
        addValueMember(record, "properties", properties, a);
        array.PushBack(record, a);
    }
    const int32_t written = int32_t(array.Size());
    // Written also when no light changed, so that the file says the lights are as loaded.
    addValueMember(doc.changes, "lights", array, a);
    return written;
}

void ObjectChangesSection::writeDeleted(ConfigSaveContext& doc, const DeletedObjectTable& deleted) {
    if (deleted.count() == 0) return;
    Scene* s = doc.scene();
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(deleted.count()), a);
    for (const DeletedObjectEntry& e : deleted) {
        // A live object has taken the path since: replaying the deletion would remove it. One
        // whose names only join to the same text ("A/B" at the root, "B" under "A") has not.
        if (e.path.length() > 0 && s) {
            const SceneObjectTree& tree = s->objectTree();
            const int32_t live = tree.findByPath(e.path.c_str());
            if (live >= 0 && (live == e.objectIndex ||
                              escapedObjectPath(tree, live) == escapedObjectPath(tree, e.objectIndex)))
                continue;
        }
        JsonValue record(rapidjson::kObjectType);
        doc.writeObjectReference(record, e.objectIndex);
        array.PushBack(record, a);
    }
    addValueMember(doc.changes, "deleted", array, a);
}

void ObjectChangesSection::readTransforms(ConfigLoadContext& doc, ObjectTransformTable& transforms,
                                          ObjectPivotTable& pivots) {
    readObjectRecords(doc, "transforms", transforms, [&](const JsonValue& e, int32_t index) {
        Transform t;
        // Out-of-range numbers narrow to infinities: such a record moves nothing.
        if (getTransformMember(e, "transform", t) && finiteTransform(t))
            transforms.add(ObjectTransformEntry{{}, index, t});
    });
    readObjectRecords(doc, "pivots", pivots, [&](const JsonValue& e, int32_t index) {
        TsUtils::Vector p{};
        if (!getVectorMember(e, "pivot", p)) return;
        const PivotValue pivot{p.x, p.y, p.z};
        if (finite(pivot.data(), 3)) pivots.add(ObjectPivotEntry{{}, index, pivot});
    });
}

void ObjectChangesSection::readVisibility(ConfigLoadContext& doc, ObjectVisibilityTable& visibility) {
    readObjectRecords(doc, "visibility", visibility, [&](const JsonValue& e, int32_t index) {
        bool visible = true;
        if (getBoolMember(e, "visible", visible)) visibility.add(ObjectVisibilityEntry{{}, index, visible});
    });
}

int32_t ObjectChangesSection::readLights(ConfigLoadContext& doc) {
    const JsonValue* array = changesArray(doc.root, "lights");
    if (!array) return 0;
    int32_t changed = 0;
    for (const JsonValue& e : array->GetArray()) {
        if (!e.IsObject()) continue;
        // Older files put the reference and the values side by side in the element.
        const JsonValue* values = e.HasMember("properties") ? findMember(e, "properties") : &e;
        const JsonValue* reference = values == &e ? &e : findMember(e, "object_id");
        if (!reference || !reference->IsObject()) continue;
        LightEx* light = doc.lightOfObject(doc.resolveObjectReference(*reference));
        if (!light || !values->IsObject()) continue;
        bool any = false;
        for (auto m = values->MemberBegin(); m != values->MemberEnd(); ++m) {
            if (m->value.IsNull()) continue;
            Property* p = nullptr;
            Variant v;
            if (!doc.readLightValue(*light, m->name.GetString(), m->value, p, v)) continue;
            p->setValue(v);
            p->setFlags(p->flags() | Property::PropModified);
            any = true;
        }
        changed += any;
    }
    return changed;
}

void ObjectChangesSection::readDeleted(ConfigLoadContext& doc, DeletedObjectTable& deleted) {
    readObjectRecords(doc, "deleted", deleted, [&](const JsonValue&, int32_t index) {
        deleted.add(DeletedObjectEntry{{}, index});
    });
}

}  // namespace nebx
