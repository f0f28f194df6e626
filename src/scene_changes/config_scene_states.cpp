// "scene_states": every sub-state kind by name, the states and the current names.
#include "src/scene_changes/config_sections.h"
// The scene's headers before Qt's, which define "slots" away.
#include "sdkutils/log/log.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_lights.h"
#include "src/scene/scene_object_tree.h"
//
#include <QString>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/scene_states/scene_state_manager.h"

namespace nebx {

namespace {

using Category = SubStateCategory;

LightEx* lightOfProperty(const Property& property) {
    PropertyOwner* owner = property.owner();
    const InternedString& group = lightPropertyGroup();
    if (!owner || group.isNull() || !(owner->group() == group)) return nullptr;
    return static_cast<LightEx*>(owner);
}

bool isSceneSun(const LightEx& light) {
    return light.skySun != 0 || (light.scene && light.scene->lights().envSun() == &light);
}

QString toQString(const TsUtils::CharString& s) { return QString::fromUtf8(s.c_str(), int(s.length())); }

void addNameMember(JsonValue& object, const char* key, const QString& name, JsonAllocator& a) {
    addQStringMember(object, key, name, a);
}

JsonValue commonMember(const QString& name, JsonAllocator& a) {
    JsonValue common(rapidjson::kObjectType);
    addNameMember(common, "name", name, a);
    return common;
}

// A record's sub-state name: an object "common" with a non-empty string "name".
bool recordName(const JsonValue& record, TsUtils::CharString& name) {
    const JsonValue* common = findMember(record, "common");
    return common && common->IsObject() && getStringMember(*common, "name", name) && name.length() > 0;
}

constexpr const char* kStateKeys[6] = {"scene_state_name",      "environment_sub_state_name",
                                       "lights_sub_state_name", "materials_sub_state_name",
                                       "obj_sub_state_name",    "post_sub_state_name"};

// "properties" of a property sub-state, and "sun" for the values of the scene's sun.
void writePropertyValues(ConfigSaveContext& doc, JsonValue& record, const PropertyValueMap& values) {
    JsonAllocator& a = doc.allocator();
    JsonValue properties(rapidjson::kObjectType);
    std::vector<std::pair<const Property*, const Variant*>> sun;
    const LightEx* sunLight = nullptr;
    for (const auto& [key, value] : values) {
        const LightEx* light = lightOfProperty(*key.property);
        if (light && isSceneSun(*light)) {
            if (!sunLight) sunLight = light;
            sun.emplace_back(key.property, &value);
            continue;
        }
        doc.writePropertyValue(properties, key.property->description(), value);
    }
    addValueMember(record, "properties", properties, a);
    if (sun.empty()) return;
    JsonValue sunRecord(rapidjson::kObjectType);
    doc.writeObjectIdMember(sunRecord, sunLight->objectIndex);
    JsonValue sunValues(rapidjson::kObjectType);
    for (const auto& [p, v] : sun) doc.writePropertyValue(sunValues, p->description(), *v);
    addValueMember(sunRecord, "properties", sunValues, a);
    addValueMember(record, "sun", sunRecord, a);
}

// A sub-state or state name as read, older files' "DEFAULT" and "ORIGINAL SCENE" swapped.
QString stateName(const ConfigLoadContext& doc, const TsUtils::CharString& name) {
    QString s = toQString(name);
    if (doc.version <= 8) {
        if (s == QLatin1String("DEFAULT")) return QString::fromLatin1(kOriginalSceneName);
        if (s == QLatin1String(kOriginalSceneName)) return QStringLiteral("DEFAULT");
    }
    return s;
}

void readPropertyValues(const ConfigLoadContext& doc, const JsonValue& record, PropertyList* list,
                        PropertyValueMap& out) {
    const JsonValue* properties = findMember(record, "properties");
    if (!properties || !properties->IsObject()) return;
    for (auto m = properties->MemberBegin(); m != properties->MemberEnd(); ++m) {
        if (m->value.IsNull()) continue;
        Property* p = list ? list->findProperty(m->name.GetString()) : nullptr;
        if (!p) {
            logWarning("Unrecognized settings property, when loading scene states: %s", m->name.GetString());
            continue;
        }
        // A value of the wrong kind or out of range would set the default when the state is
        // applied: the member is left out, as the lights' are.
        Variant v;
        if (p->description().readJson(v, m->value) != JsonReadResult::Read) {
            logWarning("Unreadable settings property value, when loading scene states: %s",
                       m->name.GetString());
            continue;
        }
        doc.resolvePathValue(p->description(), v);
        out[PropertyKey(p)] = std::move(v);
    }
}

// The light's values among the members of props (null members left out).
void readLightValues(ConfigLoadContext& doc, LightEx& light, const JsonValue& props, PropertyValueMap& out) {
    for (auto m = props.MemberBegin(); m != props.MemberEnd(); ++m) {
        Property* p = nullptr;
        Variant v;
        if (m->value.IsNull() || !doc.readLightValue(light, m->name.GetString(), m->value, p, v)) continue;
        // Latitude and longitude share one property, which the values read here do not set:
        // the second of them keeps the first, not the light's own.
        const auto read = out.find(PropertyKey(p));
        if (read != out.end() && v.type() == VariantType::GeoLocation &&
            read->second.type() == VariantType::GeoLocation) {
            const bool latitude = std::strcmp(m->name.GetString(), "latitude") == 0;
            const bool longitude = std::strcmp(m->name.GetString(), "longitude") == 0;
            const float* was = read->second.floats();
            const float* now = v.floats();
            if (latitude) v = Variant::geoLocation(now[0], was[1]);
            if (longitude) v = Variant::geoLocation(was[0], now[1]);
        }
        out[PropertyKey(p)] = std::move(v);
    }
}

// A sub-state holds every value that any sub-state of its category holds: one recorded in the
// application gets the value as it stood before into the others, so that each brings it back
// when applied. A file's sub-state that lacks one (written by hand, or before the others got
// it) takes the value now(key) the scene holds as it opens, for every key that counts(key);
// without it, the value of the state shown before stayed on the scene.
template <class SubStates, class Counts, class Now>
void fillGaps(SubStates& subStates, Counts counts, Now now) {
    typename SubStates::mapped_type present;
    for (const auto& [name, values] : subStates)
        for (const auto& [key, value] : values)
            if (counts(key)) present.emplace(key, now(key));
    for (auto& [name, values] : subStates)
        for (const auto& [key, value] : present) values.emplace(key, value);
}

void fillPropertyGaps(SubStateStore::Named<PropertyValueMap>& subStates) {
    fillGaps(
        subStates, [](const PropertyKey&) { return true; },
        [](const PropertyKey& key) { return key->value(); });
}

// Whether the scene shows the object now; an object without an instance (a group) counts as shown.
bool shownNow(const Scene& scene, int32_t index) { return !scene.isObjectHidden(index); }

// The same for the objects' visibility, transforms and pivots, as the tree's objects stand now.
void fillObjectGaps(SubStateStore& store) {
    Scene* scene = store.scene();
    if (!scene) return;
    const SceneObjectTree& tree = scene->objectTree();
    const auto inTree = [&tree](int32_t index) { return tree.inRange(index); };
    fillGaps(store.visibilitySubStates, inTree, [scene](int32_t index) { return shownNow(*scene, index); });
    fillGaps(store.transformSubStates, inTree, [&tree](int32_t index) { return tree.worldTransform(index); });
    fillGaps(store.pivotSubStates, inTree, [&store](int32_t index) { return store.worldPivot(index); });
}

}  // namespace

// ---- Writing

void SceneStatesSection::write(ConfigSaveContext& doc, const SceneStateManager& manager) {
    bool any = !manager.states.empty();
    for (const QStringList& names : manager.subStateNames) any = any || !names.isEmpty();
    if (!any) return;
    JsonAllocator& a = doc.allocator();
    const SubStateStore& store = manager.store;
    JsonValue section(rapidjson::kObjectType);

    // Calls fill(record, name) for every listed name that has an entry in table.
    auto kind = [&](const char* key, Category category, const auto& table, auto fill) {
        const QStringList& names = manager.names(category);
        JsonValue array(rapidjson::kArrayType);
        array.Reserve(rapidjson::SizeType(names.size()), a);
        for (const QString& name : names) {
            const auto it = table.find(name);
            if (it == table.end()) continue;
            JsonValue record(rapidjson::kObjectType);
            JsonValue common = commonMember(name, a);
            addValueMember(record, "common", common, a);
            fill(record, it->second);
            array.PushBack(record, a);
        }
        addValueMember(section, key, array, a);
    };
    auto properties = [&](JsonValue& record, const PropertyValueMap& values) {
        writePropertyValues(doc, record, values);
    };

    // The record filler of a map of objects: its "properties", one entry per object naming
    // it, the rest written by fill(entry, value).
    auto objectProperties = [&](auto fill) {
        return [&doc, &a, fill](JsonValue& record, const auto& map) {
            JsonValue array(rapidjson::kArrayType);
            array.Reserve(rapidjson::SizeType(map.size()), a);
            for (const auto& [index, value] : map) {
                JsonValue e(rapidjson::kObjectType);
                doc.writeObjectReference(e, index);
                fill(e, value);
                array.PushBack(e, a);
            }
            addValueMember(record, "properties", array, a);
        };
    };

    kind("post_sub_states", Category::Post, store.postSubStates, properties);
    kind("light_sub_states", Category::Lights, store.lightSubStates,
         [&](JsonValue& record, const PropertyValueMap& values) {
             std::map<int32_t, std::vector<std::pair<const Property*, const Variant*>>> byLight;
             for (const auto& [key, value] : values)
                 if (const LightEx* light = lightOfProperty(*key.property))
                     byLight[light->objectIndex].emplace_back(key.property, &value);
             JsonValue lights(rapidjson::kArrayType);
             lights.Reserve(rapidjson::SizeType(byLight.size()), a);
             for (const auto& [index, list] : byLight) {
                 JsonValue light(rapidjson::kObjectType);
                 doc.writeObjectIdMember(light, index);
                 JsonValue props(rapidjson::kObjectType);
                 for (const auto& [p, v] : list) doc.writePropertyValue(props, p->description(), *v);
                 addValueMember(light, "properties", props, a);
                 lights.PushBack(light, a);
             }
             addValueMember(record, "properties", lights, a);
         });
    kind("environment_sub_states", Category::Environment, store.environmentSubStates, properties);
    kind("material_sub_states", Category::Materials, store.materialAssignmentSubStates,
         [&](JsonValue& record, const SharedMaterialAssignments& table) {
             if (table) doc.writeMaterialAssignments(record, "material_assignments", *table);
         });
    kind("material_render_options_sub_states", Category::Materials, store.materialRenderOptionSubStates,
         properties);
    kind("obj_tm_sub_states", Category::Objects, store.transformSubStates,
         objectProperties([&](JsonValue& e, const auto& t) { addTransformMember(e, "transform", t, a); }));
    kind("obj_vis_sub_states", Category::Objects, store.visibilitySubStates,
         objectProperties([&](JsonValue& e, bool visible) { addBoolMember(e, "visible", visible, a); }));
    kind("obj_pivot_sub_states", Category::Objects, store.pivotSubStates,
         objectProperties([&](JsonValue& e, const auto& pivot) {
             JsonValue p(rapidjson::kArrayType);
             addVectorElements(p, TsUtils::Vector{pivot[0], pivot[1], pivot[2]}, a);
             addValueMember(e, "pivot", p, a);
         }));

    // The states, then the current names, each name only when not empty; but a state's own
    // name always: the panel lets one state go without a name, and left out it would be lost.
    auto names = [&](JsonValue& o, const QString& state, const FiveNames& five, bool ownName) {
        if (ownName && state.isEmpty()) {
            JsonValue empty("", a);
            addValueMember(o, kStateKeys[0], empty, a);
        }
        addNameMember(o, kStateKeys[0], state, a);
        addNameMember(o, kStateKeys[1], five[positionOfCategory(Category::Environment)], a);
        addNameMember(o, kStateKeys[2], five[positionOfCategory(Category::Lights)], a);
        addNameMember(o, kStateKeys[3], five[positionOfCategory(Category::Materials)], a);
        addNameMember(o, kStateKeys[4], five[positionOfCategory(Category::Objects)], a);
        addNameMember(o, kStateKeys[5], five[positionOfCategory(Category::Post)], a);
    };
    JsonValue states(rapidjson::kArrayType);
    states.Reserve(rapidjson::SizeType(manager.states.size()), a);
    for (const NameSceneStatePair& s : manager.states) {
        JsonValue o(rapidjson::kObjectType);
        names(o, s.name, s.subStates, true);
        states.PushBack(o, a);
    }
    addValueMember(section, "states", states, a);
    JsonValue common(rapidjson::kObjectType);
    FiveNames current;
    for (int32_t position = 0; position < kSubStateCategoryCount; ++position)
        current[position] = manager.currentName(categoryAtPosition(position));
    names(common, manager.currentStateName, current, false);
    addValueMember(section, "scene_states_common", common, a);
    addValueMember(doc.root, "scene_states", section, a);
}

void ConfigSaveContext::writeMaterialAssignments(JsonValue& object, const char* key,
                                                 const TableOfModifiedMaterialAssignment& table) {
    JsonAllocator& a = allocator();
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(table.count()), a);
    for (const MaterialAssignmentEntry& e : table.entries) {
        JsonValue record(rapidjson::kObjectType);
        writeObjectReference(record, e.objectIndex);
        // Every negative index is a BRDF material: only kNoMaterial is none.
        if (e.subtreeMaterial != kNoMaterial) addIntMember(record, "mtl_index", e.subtreeMaterial, a);
        if (e.directMaterial != kNoMaterial && e.directMaterial != e.subtreeMaterial)
            addIntMember(record, "mtl_index_direct", e.directMaterial, a);
        array.PushBack(record, a);
    }
    addValueMember(object, key, array, a);
}

// ---- Reading

LightEx* ConfigLoadContext::lightOfObject(int32_t index) const {
    Scene* s = scene();
    if (!s || index < 0 || index >= s->objectTree().objects.count()) return nullptr;
    MovableObject* movable = s->objectTree().objects[index].movable;
    return movable && movable->movableKind() == 1 ? static_cast<LightEx*>(movable) : nullptr;
}

bool ConfigLoadContext::readLightValue(LightEx& light, const char* name, const JsonValue& json,
                                       Property*& property, Variant& value) {
    const bool latitude = std::strcmp(name, "latitude") == 0;
    if (latitude || std::strcmp(name, "longitude") == 0) {
        property = light.prop(kLightGeoCoordinates);
        if (!property) return false;
        const float* now = property->value().floats();
        const float v = json.IsNumber() ? float(json.GetDouble()) : 0.0f;
        value = Variant::geoLocation(latitude ? v : now[0], latitude ? now[1] : v);
        // A latitude past a pole or a longitude past the date line is no place on Earth.
        if (!json.IsNumber() || !property->description().accepts(value)) {
            logWarning("Unreadable lights property value, when loading scene: %s", name);
            return false;
        }
        return true;
    }
    property = light.properties().findProperty(name);
    if (!property) {
        logWarning("Unrecognized lights property, when loading scene: %s", name);
        return false;
    }
    // A value of the wrong kind or out of range would set the default: the member is left out.
    if (property->description().readJson(value, json) != JsonReadResult::Read) {
        logWarning("Unreadable lights property value, when loading scene: %s", name);
        return false;
    }
    resolvePathValue(property->description(), value);
    return true;
}

void SceneStatesSection::read(ConfigLoadContext& doc, PostProcessOptions& post, RendererOptions& renderer,
                              SceneStateManager& manager) {
    manager.clear();
    JsonValue section;
    getMemberValue(section, doc.root, "scene_states");
    if (!section.IsObject()) {
        manager.captureOriginalScene();
        return;
    }
    SubStateStore& store = manager.store;
    // Calls read(record, name) for each record with a name.
    auto records = [&](const char* key, auto read) {
        const JsonValue* array = findMember(section, key);
        if (!array || !array->IsArray()) return;
        for (const JsonValue& record : array->GetArray()) {
            TsUtils::CharString name;
            if (record.IsObject() && recordName(record, name)) read(record, stateName(doc, name));
        }
    };

    records("post_sub_states", [&](const JsonValue& record, const QString& name) {
        manager.addSubStateName(name, Category::Post);
        readPropertyValues(doc, record, post.list, store.postSubStates[name]);
    });
    records("light_sub_states", [&](const JsonValue& record, const QString& name) {
        manager.addSubStateName(name, Category::Lights);
        const JsonValue* lights = findMember(record, "properties");
        if (!lights || !lights->IsArray()) return;
        PropertyValueMap& values = store.lightSubStates[name];
        for (const JsonValue& e : lights->GetArray()) {
            const JsonValue* id = findMember(e, "object_id");
            LightEx* light = id ? doc.lightOfObject(doc.resolveObjectReference(*id)) : nullptr;
            const JsonValue* props = findMember(e, "properties");
            if (light && props && props->IsObject()) readLightValues(doc, *light, *props, values);
        }
    });
    const JsonValue* environment = findMember(section, "environment_sub_states");
    if (!environment || !environment->IsArray()) {
        // Files from before environment sub-states: the current environment is the original.
        manager.createSubStateFromCurrent(QString::fromLatin1(kOriginalSceneName), Category::Environment);
    } else {
        records("environment_sub_states", [&](const JsonValue& record, const QString& name) {
            manager.addSubStateName(name, Category::Environment);
            PropertyValueMap& values = store.environmentSubStates[name];
            readPropertyValues(doc, record, renderer.list, values);
            const JsonValue* sun = findMember(record, "sun");
            const JsonValue* id = sun ? findMember(*sun, "object_id") : nullptr;
            if (!id || doc.resolveObjectReference(*id) < 0) return;
            // The values go to the scene's sun as it is now, whichever light the file names.
            Scene* s = doc.scene();
            LightEx* sunLight = s ? s->lights().envSun() : nullptr;
            const JsonValue* props = findMember(*sun, "properties");
            if (sunLight && props && props->IsObject()) readLightValues(doc, *sunLight, *props, values);
        });
    }
    records("material_sub_states", [&](const JsonValue& record, const QString& name) {
        manager.addSubStateName(name, Category::Materials);
        const auto it = store.materialAssignmentSubStates.find(name);
        const JsonValue* assignments = findMember(record, "material_assignments");
        if (it == store.materialAssignmentSubStates.end() || !it->second || !assignments ||
            !assignments->IsArray() || assignments->Empty())
            return;
        doc.readMaterialAssignments(*it->second, *assignments);
    });
    records("material_render_options_sub_states", [&](const JsonValue& record, const QString& name) {
        manager.addSubStateName(name, Category::Materials);
        readPropertyValues(doc, record, renderer.list, store.materialRenderOptionSubStates[name]);
    });
    // Each element of "properties" that names an object found.
    auto objectValues = [&](const JsonValue& record, auto read) {
        const JsonValue* array = findMember(record, "properties");
        if (!array || !array->IsArray()) return;
        for (const JsonValue& e : array->GetArray()) {
            if (!e.IsObject()) continue;
            const int32_t index = doc.resolveObjectReference(e);
            if (index >= 0) read(e, index);
        }
    };
    records("obj_tm_sub_states", [&](const JsonValue& record, const QString& name) {
        manager.addSubStateName(name, Category::Objects);
        ObjectTransformMap& map = store.transformSubStates[name];
        objectValues(record, [&](const JsonValue& e, int32_t index) {
            Transform t;
            if (getTransformMember(e, "transform", t)) map[index] = t;
        });
    });
    records("obj_vis_sub_states", [&](const JsonValue& record, const QString& name) {
        objectValues(record, [&](const JsonValue& e, int32_t index) {
            bool visible = true;
            if (getBoolMember(e, "visible", visible)) store.visibilitySubStates[name][index] = visible;
        });
    });
    records("obj_pivot_sub_states", [&](const JsonValue& record, const QString& name) {
        objectValues(record, [&](const JsonValue& e, int32_t index) {
            TsUtils::Vector p;
            if (getVectorMember(e, "pivot", p)) store.pivotSubStates[name][index] = PivotValue{p.x, p.y, p.z};
        });
    });

    fillPropertyGaps(store.postSubStates);
    fillPropertyGaps(store.lightSubStates);
    fillPropertyGaps(store.environmentSubStates);
    fillPropertyGaps(store.materialRenderOptionSubStates);
    fillObjectGaps(store);

    if (const JsonValue* states = findMember(section, "states"); states && states->IsArray()) {
        for (const JsonValue& s : states->GetArray()) {
            if (!s.IsObject()) continue;
            TsUtils::CharString n[6];
            QString q[6];
            // The names the state lacks (or has empty, where a sub-state's must not be).
            std::string lacking;
            bool named = false;
            for (int i = 0; i < 6; ++i) {
                bool ok = true;
                if (getStringMember(s, kStateKeys[i], n[i])) {
                    // The state's own name may be empty (see write), its sub-states' not.
                    ok = i == 0 || n[i].length() > 0;
                    named = named || (i == 0 && n[i].length() > 0);
                    q[i] = stateName(doc, n[i]);
                } else if (i == 1) {
                    // Files from before environment sub-states: the one made from the current
                    // environment, under its own name (not swapped as an older name would be).
                    q[i] = QString::fromLatin1(kOriginalSceneName);
                } else {
                    ok = false;
                }
                if (!ok) lacking += (lacking.empty() ? "" : ", ") + std::string(kStateKeys[i]);
            }
            if (!lacking.empty()) {
                // Without all of its sub-states the state cannot be applied: it is left out.
                const std::string state =
                    named ? "'" + std::string(n[0].c_str()) + "'" : "a state without a name";
                logWarning("Incomplete scene state, when loading scene states: %s has no %s; it is left out.",
                           state.c_str(), lacking.c_str());
                continue;
            }
            manager.addState(q[0], q[1], q[2], q[3], q[4], q[5], false);
        }
    }

    if (const JsonValue* common = findMember(section, "scene_states_common"); common && common->IsObject()) {
        TsUtils::CharString n[6];
        bool present[6];
        for (int i = 0; i < 6; ++i)
            present[i] = getStringMember(*common, kStateKeys[i], n[i]) && n[i].length() > 0;
        if (present[0]) manager.selectState(manager.indexOfState(stateName(doc, n[0])));
        if (present[1]) manager.selectSubState(stateName(doc, n[1]), Category::Environment);
        if (present[2] && present[3] && present[4] && present[5]) {
            manager.selectSubState(stateName(doc, n[2]), Category::Lights);
            manager.selectSubState(stateName(doc, n[3]), Category::Materials);
            manager.selectSubState(stateName(doc, n[4]), Category::Objects);
            manager.selectSubState(stateName(doc, n[5]), Category::Post);
        }
    }
    manager.refreshAfterChange();
}

void ConfigLoadContext::readMaterialAssignments(TableOfModifiedMaterialAssignment& table,
                                                const JsonValue& array) {
    table.entries.clear();
    if (!array.IsArray()) return;
    for (const JsonValue& e : array.GetArray()) {
        if (!e.IsObject()) continue;
        const int32_t index = resolveObjectReference(e);
        if (index < 0) continue;
        MaterialAssignmentEntry entry;
        entry.objectIndex = index;
        entry.subtreeMaterial = resolveMaterialReference(e, "mtl_index");
        entry.directMaterial = resolveMaterialReference(e, "mtl_index_direct");
        if (entry.subtreeMaterial != kNoMaterial || entry.directMaterial != kNoMaterial)
            table.entries.add(std::move(entry));
    }
}

void ConfigLoadContext::mapMaterial(int32_t savedIndex, int32_t material) {
    materialMap.insert(uint32_t(savedIndex), material);
}

int32_t ConfigLoadContext::resolveMaterialReference(const JsonValue& record, const char* name) const {
    // A saved index may be negative (a BRDF material); kNoMaterial is never a material.
    int32_t saved = kNoMaterial;
    if (!getIntMember(record, name, saved) || saved == kNoMaterial) return kNoMaterial;
    const uint32_t slot = materialMap.find(uint32_t(saved));
    if (slot != materialMap.capacity()) return materialMap.valueAt(slot);
    // Files of version 2 and older name materials by their manager index.
    return version <= 2 ? saved : kNoMaterial;
}

}  // namespace nebx
