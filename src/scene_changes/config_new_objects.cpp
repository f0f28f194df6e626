// What the user added to the loaded scene: "changes"."imports" (appended files, which the
// application appends again), "new_objects" (lights, scatter objects, groups and clones made
// in the application) and "scene_graph" (the saved links between objects: parents and clone
// sources). The graph comes from the file, so links that would make an object its own
// ancestor or its own source are dropped before the tree follows them.
#include "src/scene_changes/config_sections.h"
// The scene's headers before Qt's, which define "slots" away.
#include "sdkutils/log/log.h"
#include "src/properties/property_list.h"
#include "src/scene/light_object.h"
#include "src/scene/movable_object.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects.h"
#include "src/scene/scene_services.h"
//
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace nebx {

namespace {

Graph::SlotSpec objectSlot(int32_t index, const char* name) { return {{Graph::kMovable, index}, name}; }
const Graph::SlotSpec kNewObjectList{{Graph::kNewObjects, 0}, nullptr};

bool hasExtension(const QString& name, const char* extension) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.indexOf(QLatin1Char('/'), dot) >= 0 || name.indexOf(QLatin1Char('\\'), dot) >= 0)
        return false;
    return name.mid(dot + 1).compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

// The object at the far end of the slot's first outgoing link, -2 for none.
int32_t firstLinked(Graph& graph, int32_t index, const char* slot) {
    Graph::ConnectionIterator it(graph, objectSlot(index, slot), false, false);
    while (const Graph::ConnectionRecord* r = it.next())
        if (r->key.destination.node.type == Graph::kMovable) return r->key.destination.node.id;
    return -2;
}

bool isClone(Graph& graph, int32_t index) { return firstLinked(graph, index, "src") != -2; }

// The saved settings of a new object: a light's or a scatter object's properties.
PropertyList* propertiesOf(MovableObject* movable) {
    if (movable && movable->movableKind() == 1) return &static_cast<LightEx*>(movable)->properties();
    if (movable && movable->movableKind() == 2) return &static_cast<MorvekScatterEx*>(movable)->properties();
    return nullptr;
}

const char* typeName(const MovableObject& movable) {
    switch (movable.movableKind()) {
        case 1:
            return "Light";
        case 2:
            return "Scatter";
        default:
            return "Unknown";
    }
}

// Names scene objects by their full path and new objects by -1 (their saved id is the node's
// number); the lists are not written.
class SaveNodeCallbackImpl : public Graph::SaveNodeCallback {
public:
    SaveNodeCallbackImpl(Scene& scene, ConfigSaveContext& doc) : m_scene(scene), m_doc(doc) {}
    bool saveNode(JsonValue& out, JsonAllocator& allocator, int32_t type, int32_t id) override {
        if (type != Graph::kMovable) return false;
        if (id >= 0 && m_scene.graph().isConnected(objectSlot(id, nullptr), kNewObjectList)) {
            out.SetInt(-1);
            return true;
        }
        const TsUtils::CharString path = m_doc.objectReferencePath(id);
        out.SetString(path.c_str() ? path.c_str() : "", rapidjson::SizeType(path.length()), allocator);
        return true;
    }

private:
    Scene& m_scene;
    ConfigSaveContext& m_doc;
};

// A saved path finds the scene object (or the new object saved without an id by that name),
// "" the scene root, and -1 the new object made for the node's saved id.
class LoadNodeCallbackImpl : public Graph::LoadNodeCallback {
public:
    LoadNodeCallbackImpl(ConfigLoadContext& doc, const TsUtils::IntHashMap<int32_t>& savedIds,
                         const TsUtils::StringHashMap<int32_t>& names)
        : m_doc(doc), m_savedIds(savedIds), m_names(names) {}
    Graph::Node loadNode(const JsonValue& value, int32_t type, int32_t number) override {
        if (type != Graph::kMovable) return {};
        if (value.IsString()) {
            if (value.GetStringLength() == 0) return {Graph::kMovable, -1};
            const int32_t index = m_doc.findObjectByPath(value.GetString());
            if (index >= 0) return {Graph::kMovable, index};
            const uint32_t at = m_names.find(value.GetString());
            if (at != m_names.capacity()) return {Graph::kMovable, m_names.valueAt(at)};
            // The graph's own warning gives only the node's number.
            logWarning("File load: the scene holds no object '%s', so the links to it are left out.",
                       value.GetString());
            return {};
        }
        const uint32_t at = m_savedIds.find(uint32_t(number));
        if (at != m_savedIds.capacity()) return {Graph::kMovable, m_savedIds.valueAt(at)};
        return {};
    }

private:
    ConfigLoadContext& m_doc;
    const TsUtils::IntHashMap<int32_t>& m_savedIds;
    const TsUtils::StringHashMap<int32_t>& m_names;
};

// The outgoing links of an object's slot, in creation order.
std::vector<Graph::Connection> outgoing(Graph& graph, int32_t index, const char* slot) {
    std::vector<Graph::Connection> links;
    Graph::ConnectionIterator it(graph, objectSlot(index, slot), false, false);
    while (const Graph::ConnectionRecord* r = it.next()) links.push_back(r->key);
    return links;
}

// One link per slot ("parent" or "src") and none that closes a loop: the tree's walks follow
// these links up and would never end. The scene root has neither.
void dropLoopingLinks(Scene& scene, const char* slot, const char* what) {
    Graph& graph = scene.graph();
    SceneObjectTree& tree = scene.objectTree();
    const int32_t count = tree.count();
    auto name = [&](int32_t index) { return index < 0 ? "(scene root)" : tree.objectName(index).c_str(); };
    for (int32_t index = -1; index < count; ++index) {
        const std::vector<Graph::Connection> links = outgoing(graph, index, slot);
        for (size_t k = 0; k < links.size(); ++k) {
            const bool keep = index >= 0 && k == 0 && links[k].destination.node.type == Graph::kMovable;
            if (keep) continue;
            logWarning("File load: dropped the extra %s link of object '%s'.", what, name(index));
            graph.removeConnection(links[k]);
        }
    }
    // Follow each object upwards; reaching an object of the walk in progress closes a loop,
    // whose last link goes.
    std::vector<uint8_t> state(size_t(count), 0);  // 0 unseen, 1 on the walk, 2 done
    std::vector<int32_t> walk;
    for (int32_t start = 0; start < count; ++start) {
        walk.clear();
        int32_t at = start;
        while (at >= 0 && at < count && state[size_t(at)] == 0) {
            state[size_t(at)] = 1;
            walk.push_back(at);
            const int32_t next = firstLinked(graph, at, slot);
            if (next >= 0 && next < count && state[size_t(next)] == 1) {
                logWarning("File load: dropped the %s link of object '%s', which would make it its own %s.",
                           what, name(at), std::strcmp(slot, "src") == 0 ? "source" : "ancestor");
                for (const Graph::Connection& c : outgoing(graph, at, slot)) graph.removeConnection(c);
                break;
            }
            at = next;
        }
        for (int32_t i : walk) state[size_t(i)] = 2;
    }
}

}  // namespace

// ---- Imports

void NewObjectsSection::writeImports(ConfigSaveContext& doc, const std::vector<AppendedFileRecord>& imports) {
    if (imports.empty()) return;
    Scene* s = doc.scene();
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(imports.size()), a);
    for (size_t i = 0; i < imports.size(); ++i) {
        const AppendedFileRecord& r = imports[i];
        JsonValue o(rapidjson::kObjectType);
        addIntMember(o, "scene_idx", int32_t(i), a);
        addQStringMember(o, "filename", r.fileName, a);
        // A file that could not be appended again (missing when the scene opened) keeps the
        // root's name it was read with: it names the objects below the root when it is back.
        if (s && r.rootObject >= 0)
            addStringMember(o, "root", s->objectTree().objectName(r.rootObject), a);
        else
            addQStringMember(o, "root", r.rootName, a);
        addTransformMember(o, "transform", fromWorld(r.transform), a);
        addBoolMember(o, "astrel", r.astrel, a);
        if (r.astrel) addBoolMember(o, "astrel_triplanar", r.triplanar, a);
        addBoolMember(o, "loop_animation", r.loopAnimation, a);
        array.PushBack(o, a);
        doc.importIndexMap.insert(uint32_t(r.sceneIndex), int32_t(i));
    }
    addValueMember(doc.changes, "imports", array, a);
}

void NewObjectsSection::readImports(ConfigLoadContext& doc, std::vector<AppendedFileRecord>& imports) {
    const JsonValue* changes = findMember(doc.root, "changes");
    const JsonValue* array = changes ? findMember(*changes, "imports") : nullptr;
    if (!array || !array->IsArray()) return;
    for (const JsonValue& e : array->GetArray()) {
        TsUtils::CharString text;
        if (!getStringMember(e, "filename", text) || text.length() == 0) continue;
        AppendedFileRecord r;
        r.fileName = QString::fromUtf8(text.c_str(), int(text.length()));
        getIntMember(e, "scene_idx", r.savedIndex);
        if (getStringMember(e, "root", text))
            r.rootName = QString::fromUtf8(text.c_str(), int(text.length()));
        Transform t;
        // An import placed at infinity is still appended, where it was made.
        if (getTransformMember(e, "transform", t) && finiteTransform(t)) toWorld(t, r.transform);
        getBoolMember(e, "astrel", r.astrel);
        getBoolMember(e, "astrel_triplanar", r.triplanar);
        r.loopAnimation = hasExtension(r.fileName, "tsmesh") || hasExtension(r.fileName, "abc");
        getBoolMember(e, "loop_animation", r.loopAnimation);
        imports.push_back(std::move(r));
    }
}

// ---- New objects

void NewObjectsSection::writeNewObjects(ConfigSaveContext& doc) {
    JsonAllocator& a = doc.allocator();
    JsonValue array(rapidjson::kArrayType);
    if (Scene* s = doc.scene()) {
        Graph& graph = s->graph();
        SceneObjectTree& tree = s->objectTree();
        std::vector<int32_t> listed;
        Graph::ConnectionIterator it(graph, kNewObjectList, true, false);
        while (const Graph::ConnectionRecord* r = it.next())
            if (r->key.source.node.type == Graph::kMovable) listed.push_back(r->key.source.node.id);
        array.Reserve(rapidjson::SizeType(listed.size()), a);
        for (int32_t index : listed) {
            if (index < 0 || !tree.inRange(index) || s->isObjectTemporary(index)) continue;
            MovableObject* movable = tree.objects[index].movable;
            const bool clone = isClone(graph, index);
            JsonValue o(rapidjson::kObjectType);
            if (movable && !clone) addTypeMember(o, typeName(*movable), a);
            addStringMember(o, "name", tree.objectName(index), a);
            addIntMember(o, "id", index, a);
            if (PropertyList* list = clone ? nullptr : propertiesOf(movable)) {
                JsonValue properties;
                list->saveToJson(properties, a);
                doc.makePathsPortable(properties, *list);
                addValueMember(o, "properties", properties, a);
            }
            array.PushBack(o, a);
        }
    }
    addValueMember(doc.root, "new_objects", array, a);
}

void NewObjectsSection::readNewObjects(ConfigLoadContext& doc, TsUtils::Table<int32_t>& out) {
    const JsonValue* array = findMember(doc.root, "new_objects");
    Scene* s = doc.scene();
    if (!array || !array->IsArray() || !s) return;
    doc.savedIdMap.clear();
    m_newObjectNameMap.clear();
    const ObjectCreationParams params;  // top level, not placing, not temporary
    for (const JsonValue& e : array->GetArray()) {
        TsUtils::CharString type, name;
        const bool typed = getStringMember(e, "type", type) && type.length() > 0;
        if (!getStringMember(e, "name", name) || name.length() == 0) {
            logError("File load: Missing name for new object !");
            // A job's summary counts a record of an object among those dropped.
            if (e.IsObject()) s->stats().countDropped();
            continue;
        }
        int32_t index = -1;
        MovableObject* made = nullptr;
        if (typed) {
            const int32_t kind = type == "Light" ? 1 : type == "Scatter" ? 2 : 0;
            made = kind ? s->createObject(kind, name.c_str(), params) : nullptr;
            SceneObjectTree& tree = s->objectTree();
            for (int32_t i = tree.count() - 1; made && i >= 0 && index < 0; --i)
                if (tree.objects[i].movable == made) index = i;
        } else {
            s->addObjectNode(index, name.c_str(), params);
        }
        if (index < 0) {
            logError("File load: Failed to create object '%s' with type '%s' !", name.c_str(), type.c_str());
            s->stats().countDropped();
            continue;
        }
        out.add(index);
        m_createdObjects.add(index);
        m_createdNames.add(name);
        int32_t id = -1;
        if (getIntMember(e, "id", id) && id >= 0)
            doc.savedIdMap.insert(uint32_t(id), index);
        else
            m_newObjectNameMap.insert(name.c_str(), index);
        const JsonValue* properties = findMember(e, "properties");
        PropertyList* list = propertiesOf(made);
        if (list && properties && !properties->IsObject()) {
            // Read as nothing, they would leave the object at its defaults without a word.
            logWarning(
                "File load: the properties of object '%s' are not a JSON object: it keeps its defaults.",
                name.c_str());
            s->stats().countChanged();
        } else if (list && properties) {
            JsonValue values(*properties, doc.allocator());
            doc.resolvePathMembers(values, list);
            list->loadFromJson(values);
        }
    }
}

// ---- The scene graph

void NewObjectsSection::writeSceneGraph(ConfigSaveContext& doc) {
    Scene* s = doc.scene();
    if (!s) return;
    JsonAllocator& a = doc.allocator();
    bool leaveOut[Graph::kNodeTypeCount] = {};
    leaveOut[Graph::kNewObjects] = leaveOut[Graph::kTempObjects] = leaveOut[Graph::kLightList] = true;
    SaveNodeCallbackImpl callback(*s, doc);
    JsonValue graph;
    s->graph().saveToJSONValue(graph, a, callback, leaveOut);
    addValueMember(doc.root, "scene_graph", graph, a);
}

void NewObjectsSection::readSceneGraph(ConfigLoadContext& doc) {
    Scene* s = doc.scene();
    if (!s || !doc.root.IsObject()) return;
    auto member = doc.root.FindMember("scene_graph");
    if (member == doc.root.MemberEnd() || !member->value.IsObject()) return;
    Graph& graph = s->graph();
    SceneObjectTree& tree = s->objectTree();
    // The file gives the new objects their parents: the top-level place they were made in
    // goes, so that it is not taken for the first of two parents.
    for (int32_t index : m_createdObjects) {
        if (!tree.inRange(index)) continue;
        for (const Graph::Connection& c : outgoing(graph, index, "parent")) graph.removeConnection(c);
        const uint32_t at = tree.pathMap.find(tree.objectPath(index).c_str());
        if (at != tree.pathMap.capacity() && tree.pathMap.valueAt(at) == index)
            tree.pathMap.erase(tree.objectPath(index).c_str());
        tree.objects[index].parent = kNotInHierarchy;
    }
    JsonValue value;
    value = member->value;  // a move: the section is read once
    LoadNodeCallbackImpl callback(doc, doc.savedIdMap, m_newObjectNameMap);
    const TsUtils::ErrorCode error = graph.loadFromJSONValue(value, callback);
    dropLoopingLinks(*s, "parent", "parent");
    dropLoopingLinks(*s, "src", "source");
    // A clone is saved without a type; an object that was made with its own light or scatter
    // object is no clone, and restoring it as one would replace what it holds.
    for (int32_t index : m_createdObjects) {
        if (!tree.inRange(index) || !tree.objects[index].movable) continue;
        const std::vector<Graph::Connection> links = outgoing(graph, index, "src");
        if (links.empty()) continue;
        logWarning("File load: dropped the source link of object '%s', which is no clone.",
                   tree.objectName(index).c_str());
        for (const Graph::Connection& c : links) graph.removeConnection(c);
    }
    // Made at the top level, a new object took a name unique there ("Lamp (2)"); under its
    // own parent it gets back the name it was saved with, unless a sibling holds that one.
    for (int32_t k = 0; k < m_createdObjects.count(); ++k) {
        const int32_t index = m_createdObjects[k];
        const TsUtils::CharString& saved = m_createdNames[k];
        if (!tree.inRange(index) || tree.objectName(index) == saved) continue;
        const int32_t parent = std::max(firstLinked(graph, index, "parent"), -1);
        TsUtils::Table<int32_t> siblings;
        tree.childIndices(parent, siblings, index);
        bool taken = false;
        for (int32_t i : siblings) taken = taken || tree.objectName(i) == saved;
        const int32_t at = tree.objects[index].nameIndex;
        if (taken || at < 0 || at >= tree.names.count()) continue;
        tree.names[at] = saved;
        if (MovableObject* m = tree.objects[index].movable; m && m->movableKind() == 1)
            static_cast<LightEx*>(m)->name = saved;
    }
    // Every new object knows its parent before the tree registers their paths, so that one
    // placed under a new object made after it gets its full path.
    for (int32_t index : m_createdObjects) {
        const int32_t parent = firstLinked(graph, index, "parent");
        if (tree.inRange(index) && (parent == -1 || tree.inRange(parent)))
            tree.objects[index].parent = parent;
    }
    tree.restoreNewObjectLinks(s->tlas());
    TsUtils::Table<LightEx*> lights;
    s->collectLights(lights);
    if (lights.count() > 0) s->services().gatherLightGroupData(*s);
    if (error.isError()) logError("%s", error.toString().c_str());
}

}  // namespace nebx
