/*
 * Takes a host's scene changes as binary buffers, applies them to a mirror scene and sorts what
 * changed into lists for a renderer to catch up with. applyPreRenderSceneChanges checks a whole
 * buffer, then applyRecord edits the mirror and notes plugin ids in the new, changed and deleted
 * sets. Records tie a plugin id to the kind and index it was converted to, which is how
 * collectChanges turns ids into work. The expected order is activate, buffers, batchReady,
 * collectChanges, then markChangesApplied, which empties the sets. A recursive lock guards
 * activation and the applying of a buffer.
 */
#include "src/live_link/live_link_receiver.h"

#include <cstring>

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

namespace {

// Records allocated per block. Blocks are never resized or moved, so the record pointers kept in
// the maps stay good until freeRecords.
constexpr int32_t kRecordBlock = 10000;
constexpr uint64_t kLightInterface = 2004353029;  // 0x77780005

// Copies instead of casting the pointer: payloads have any length, so the fields of a later record
// can start at an unaligned address.
template <class T>
T readLe(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The tables' find returns capacity() for a missing key; the comparisons with capacity()
// throughout the code rest on this.
bool inSet(const PluginIdSet& set, uint64_t id) { return set.find(id) != set.capacity(); }

// The zero-terminated text at the start of the payload, when its terminator lies within
// limit bytes of it; null otherwise.
const char* terminatedText(const uint8_t* payload, size_t size, size_t limit) {
    const size_t span = size < limit ? size : limit;
    // A span of 0 gives null before memchr runs. Callers can use strlen on a non-null result,
    // since its terminator is known to lie inside the payload.
    return span && std::memchr(payload, 0, span) ? reinterpret_cast<const char*>(payload) : nullptr;
}

// 0 stands for no plugin or no description, so it must not be compared with a type id that was
// never looked up.
uint64_t typeIdOf(const TsUtils::Plugin* plugin) {
    TsUtils::PluginDesc* desc = plugin ? const_cast<TsUtils::Plugin*>(plugin)->getPluginDesc() : nullptr;
    return desc ? desc->getTypeID() : 0;
}

const char* typeNameOf(const TsUtils::Plugin* plugin) {
    return plugin ? TsUtils::getPluginTypeName(const_cast<TsUtils::Plugin*>(plugin)) : nullptr;
}

bool isType(const TsUtils::Plugin* plugin, const char* name) {
    const char* type = typeNameOf(plugin);
    return type && std::strcmp(type, name) == 0;
}

// A light is recognised by the interface it answers, not by its type name, so one test covers
// every light type.
bool isLight(TsUtils::Plugin* plugin) { return plugin && plugin->newInterface(kLightInterface) != nullptr; }

// Replaces a member of the set, keeping the others.
void replaceMember(PluginIdSet& set, uint64_t from, uint64_t to) {
    // Inserts the new id only if the old one was a member, so a replaced plugin keeps its standing
    // in each set and gains none it lacked.
    if (set.erase(from)) set.insert(to);
}

template <class Table>
void recreate(Table& table) {
    table.clear();
}

}  // namespace

// The type ids are looked up by name once, so later checks compare numbers. A type the manager
// does not know is left out of its table. The two single types carry a flag as well, so that the 0
// of typeIdOf is never compared with an id that was not found.
TamiroZelkDistributedRenderer::TamiroZelkDistributedRenderer(TsUtils::ZelkScene& mirror) : m_mirror(mirror) {
    m_sequence.setDefaults();
    m_frame.setDefaults();
    if (TsUtils::PluginManager* pm = mirror.pluginManager()) {
        for (const char* name :
             {"CameraPhysical", "RenderView", "SettingsCameraDof", "SettingsCamera", "SettingsOutput"})
            if (TsUtils::PluginDesc* d = pm->findPluginDesc(name)) m_cameraTypes.add(d->getTypeID());
        for (const char* name : {"SettingsEnvironment", "LightDome", "EnvironmentFog"})
            if (TsUtils::PluginDesc* d = pm->findPluginDesc(name)) m_environmentTypes.add(d->getTypeID());
        if (TsUtils::PluginDesc* d = pm->findPluginDesc("SettingsCurrentFrame")) {
            m_currentFrameType = d->getTypeID();
            m_hasCurrentFrameType = true;
        }
        if (TsUtils::PluginDesc* d = pm->findPluginDesc("SettingsUnitsInfo")) {
            m_unitsType = d->getTypeID();
            m_hasUnitsType = true;
        }
    }
}

TamiroZelkDistributedRenderer::~TamiroZelkDistributedRenderer() { freeRecords(); }

// The cast to the named interface comes before the conversion to the return type: with several
// interface bases, each may sit at its own address within the object.
TsUtils::PluginInterface* TamiroZelkDistributedRenderer::newInterface(uint64_t id) {
    if (id == TsUtils::kDistributedRendererSetActiveInterfaceID)
        return static_cast<TsUtils::DistributedRendererSetActiveInterface*>(this);
    if (id == TsUtils::kDistributedRendererHeldInterfaceID)
        return static_cast<TsUtils::DistributedRendererHeldInterface*>(this);
    return ZelkDistributedRenderer::newInterface(id);
}

TsUtils::PStream* TamiroZelkDistributedRenderer::newStream() { return new TsUtils::PMemStream(1048576); }

// Counterpart of newStream: the stream was made with new, so it is released with delete.
void TamiroZelkDistributedRenderer::deleteStream(TsUtils::PStream* stream) { delete stream; }

int TamiroZelkDistributedRenderer::protocolVersion(int* version) {
    // Without a place to write to, the result is 4 and nothing is stored; otherwise 1 is both
    // stored and returned.
    if (!version) return 4;
    *version = 1;
    return 1;
}

// ---- Activation and reset

void TamiroZelkDistributedRenderer::activate() {
    // The lock is recursive because activateIfFree and activateUnlessHeld call this while already
    // holding it. Each activation starts from an empty mirror, and the counter lets
    // markChangesApplied note which activation has been caught up with.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_active = true;
    ++m_activations;
    reset();
}

// Succeeds only while nothing is active. The hold is set after activate and lasts until
// deactivate; during it activateUnlessHeld returns 0.
bool TamiroZelkDistributedRenderer::activateIfFree() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_active) return false;
    activate();
    m_heldBySecond = true;
    return true;
}

// Unlike activateIfFree, this restarts an activation that is already running, losing its mirror
// and pending changes, unless the hold is set.
int TamiroZelkDistributedRenderer::activateUnlessHeld() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_heldBySecond) return 0;
    activate();
    return 1;
}

void TamiroZelkDistributedRenderer::deactivate() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_active = false;
    m_heldBySecond = false;
    reset();
}

// Puts both end indexes back to 0 together, so batchReady stays false until a buffer with a
// positive end index arrives.
void TamiroZelkDistributedRenderer::reset() {
    m_sceneSent = m_changeComplete = m_timeChanged = m_camerasChanged = m_environmentChanged = false;
    m_endIndex = m_appliedEndIndex = 0;
    clearSceneState();
    // A value no ordinary frame has: the first frame read, even frame 0, then differs from it and
    // counts as a change of time. The -1 below means that no plugin holding the frame is known.
    m_currentFrame = INT32_MIN;
    m_currentFramePlugin = -1;
    m_unitsKnown = m_unitsTouched = m_unitsChanged = m_clearedAfterLoad = false;
    clearChangeSets();
}

// Shared by reset and the clear-scene record. The address tables and m_madeInBuffer refer to
// plugins of the mirror, so they are emptied with it; otherwise the end of the buffer would work
// with pointers from before the clear.
void TamiroZelkDistributedRenderer::clearSceneState() {
    m_mirror.clear();
    m_goneAddresses.clear();
    m_cutReferences.clear();
    m_madeInBuffer.clear();
    m_madeAddresses.clear();
    forgetRecords();
    recreate(m_selectedPlugins);
    m_hoveredPlugin = -1;
}

// The maps hold pointers into the record blocks, so blocks and maps have to go together.
// freeRecords alone leaves every map entry dangling.
void TamiroZelkDistributedRenderer::forgetRecords() {
    freeRecords();
    recreate(m_records);
    recreate(m_kind6);
    recreate(m_kind8);
    recreate(m_kind9);
    recreate(m_instances);
}

void TamiroZelkDistributedRenderer::clearChangeSets() {
    m_newPlugins.clear();
    m_deletedPlugins.clear();
    m_changedPlugins.clear();
    m_deletedByName.clear();
}

// ---- The record pool

LiveLinkRecord* TamiroZelkDistributedRenderer::newRecord() {
    // Freed records are reused first, then the next slot of the last block. With 10000 handed out
    // and none freed, m_blockUsed is 10000, so the next call opens a second block, takes slot 0
    // and leaves m_blockUsed at 1.
    LiveLinkRecord* r = m_freeRecords;
    if (r) {
        // The link is read before the record is reset to its defaults further down, which would
        // overwrite it.
        m_freeRecords = r->nextFree;
    } else {
        if (m_recordBlocks.empty() || m_blockUsed == kRecordBlock) {
            m_recordBlocks.push_back(new LiveLinkRecord[kRecordBlock]);
            m_blockUsed = 0;
        }
        r = &m_recordBlocks.back()[m_blockUsed++];
    }
    *r = LiveLinkRecord{};
    ++m_liveRecords;
    return r;
}

// Ends the life of every record handed out, in use or on the free list. The caller must drop the
// maps too, as forgetRecords does, or be the destructor.
void TamiroZelkDistributedRenderer::freeRecords() {
    for (LiveLinkRecord* block : m_recordBlocks) delete[] block;
    m_recordBlocks.clear();
    m_freeRecords = nullptr;
    m_blockUsed = 0;
    m_liveRecords = 0;
}

LiveLinkRecord* TamiroZelkDistributedRenderer::findRecord(uint64_t pluginId) const {
    const uint32_t at = m_records.find(pluginId);
    return at == m_records.capacity() ? nullptr : m_records.valueAt(at);
}

// Finds or makes the record of a plugin. A fresh one carries only the plugin id; kind and index
// come from setRecord. Null in gives null out, which setRecord accepts.
LiveLinkRecord* TamiroZelkDistributedRenderer::pluginEntry(const TsUtils::Plugin* plugin) {
    if (!plugin) return nullptr;
    const uint64_t id = plugin->getPluginID();
    if (LiveLinkRecord* r = findRecord(id)) return r;
    LiveLinkRecord* r = newRecord();
    r->pluginId = id;
    m_records.insert(id, r);
    return r;
}

// Files the record under its index in the map of its kind, replacing whatever stood there. Static
// meshes, material objects and textures have a map each, and nodes and light meshes share
// m_instances. Other kinds, such as lights and groups, are reached by plugin id only.
void TamiroZelkDistributedRenderer::setRecord(LiveLinkRecord* record, int32_t kind, int32_t index,
                                              int32_t secondIndex) {
    if (!record) return;
    record->kind = kind;
    record->index = index;
    record->secondIndex = secondIndex;
    switch (kind) {
        case LiveLinkRecord::kStaticMesh:
            m_kind6[uint32_t(index)] = record;
            break;
        case LiveLinkRecord::kMaterialObject:
            m_kind8[uint32_t(index)] = record;
            break;
        case LiveLinkRecord::kTexture:
            m_kind9[uint32_t(index)] = record;
            break;
        case LiveLinkRecord::kNodeInstance:
        case LiveLinkRecord::kLightMesh:
            // Stored even when it is -1, which marks a record without an entry in m_instances;
            // removeRecord relies on that.
            record->instance = index;
            if (index != -1) m_instances[uint32_t(index)] = record;
            break;
        default:
            break;
    }
}

// Takes the record out of every map before putting it on the free list, since newRecord may hand
// it out again at once. The caller must not use the pointer afterwards.
void TamiroZelkDistributedRenderer::removeRecord(LiveLinkRecord* record) {
    if (!record) return;
    TsUtils::IntHashMap<LiveLinkRecord*>* byKind = record->kind == LiveLinkRecord::kStaticMesh ? &m_kind6
                                                   : record->kind == LiveLinkRecord::kMaterialObject
                                                       ? &m_kind8
                                                   : record->kind == LiveLinkRecord::kTexture ? &m_kind9
                                                                                              : nullptr;
    if (byKind) {
        const uint32_t at = byKind->find(uint32_t(record->index));
        // An index may have been filed again for another record. If A and then B were recorded as
        // mesh 4, the map holds B, and removing A must leave that entry alone. The same check
        // guards the instance map and the id map below.
        if (at != byKind->capacity() && byKind->valueAt(at) == record) byKind->erase(uint32_t(record->index));
    }
    if (record->instance != -1) {
        const uint32_t at = m_instances.find(uint32_t(record->instance));
        if (at != m_instances.capacity() && m_instances.valueAt(at) == record)
            m_instances.erase(uint32_t(record->instance));
    }
    const uint32_t at = m_records.find(record->pluginId);
    if (at != m_records.capacity() && m_records.valueAt(at) == record) m_records.erase(record->pluginId);
    record->nextFree = m_freeRecords;
    m_freeRecords = record;
    --m_liveRecords;
}

// Removes by converted index instead of by plugin. A kind other than static mesh or material
// object is looked up among the textures, and an index that is not filed does nothing.
void TamiroZelkDistributedRenderer::removeKindRecord(int32_t kind, int32_t index) {
    TsUtils::IntHashMap<LiveLinkRecord*>& map = kind == LiveLinkRecord::kStaticMesh       ? m_kind6
                                                : kind == LiveLinkRecord::kMaterialObject ? m_kind8
                                                                                          : m_kind9;
    const uint32_t at = map.find(uint32_t(index));
    if (at != map.capacity()) removeRecord(map.valueAt(at));
}

void TamiroZelkDistributedRenderer::removePluginRecord(const TsUtils::Plugin* plugin) {
    if (plugin) removeRecord(findRecord(plugin->getPluginID()));
}

// The untyped pointer must have been made from a ZelkPlugin pointer: only the cast back to that
// same type is valid, and the step to the Plugin base is taken from there.
void TamiroZelkDistributedRenderer::forgetPlugin(void* plugin) {
    removePluginRecord(static_cast<TsUtils::Plugin*>(static_cast<TsUtils::ZelkPlugin*>(plugin)));
}

void TamiroZelkDistributedRenderer::recordPlugin(void* plugin, int32_t kind, int32_t id) {
    auto* p = static_cast<TsUtils::ZelkPlugin*>(plugin);
    setRecord(pluginEntry(p), kind, id);
}

void TamiroZelkDistributedRenderer::recordPlugin(TsUtils::ZelkPlugin* plugin, int32_t kind, int32_t number) {
    setRecord(pluginEntry(plugin), kind, number);
}

// A light mesh is both a node and a material, so its node index stays in index and the material
// goes to secondIndex. With node 12 recorded and material 3 given, the record ends as kind
// kLightMesh with 12 and 3. The node index has to be recorded first, because it is read back from
// the record here.
void TamiroZelkDistributedRenderer::recordMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex) {
    LiveLinkRecord* r = pluginEntry(plugin);
    if (!r) return;
    if (isType(plugin, "LightMesh"))
        setRecord(r, LiveLinkRecord::kLightMesh, r->index, materialIndex);
    else
        setRecord(r, LiveLinkRecord::kMaterial, materialIndex);
}

// Detaches the members' instance ids from their records while the records themselves stay. Members
// that are lights or have no instance id are passed over.
void TamiroZelkDistributedRenderer::releaseInstances(const std::vector<InstancerGroupMember>& members) {
    for (const InstancerGroupMember& m : members) {
        if (m.lightIndex >= 0 || m.instanceId == -1) continue;
        const uint32_t at = m_instances.find(uint32_t(m.instanceId));
        if (at == m_instances.capacity()) continue;
        // Cleared along with the map entry, so a later removeRecord does not look up an id the
        // record no longer owns.
        m_instances.valueAt(at)->instance = -1;
        m_instances.erase(uint32_t(m.instanceId));
    }
}

LiveLinkRecord* TamiroZelkDistributedRenderer::recordOfInstance(int32_t instanceId) const {
    const uint32_t at = m_instances.find(uint32_t(instanceId));
    return at == m_instances.capacity() ? nullptr : m_instances.valueAt(at);
}

// ---- Types

bool TamiroZelkDistributedRenderer::typeIn(const TsUtils::Table<uint64_t>& types,
                                           const TsUtils::Plugin* plugin) const {
    // A plugin without a description is turned away here, before its type id of 0 could be
    // compared with the table.
    if (!plugin || !const_cast<TsUtils::Plugin*>(plugin)->getPluginDesc()) return false;
    const uint64_t type = typeIdOf(plugin);
    for (uint64_t t : types)
        if (t == type) return true;
    return false;
}

bool TamiroZelkDistributedRenderer::isCameraType(const TsUtils::Plugin* plugin) const {
    return typeIn(m_cameraTypes, plugin);
}

bool TamiroZelkDistributedRenderer::isEnvironmentType(const TsUtils::Plugin* plugin) const {
    return typeIn(m_environmentTypes, plugin);
}

// Keeps at most one SettingsOutput among the cameras by dropping the earlier one. Call it before
// inserting the new plugin, which could otherwise be the one dropped.
void TamiroZelkDistributedRenderer::keepOneSettingsOutput(const TsUtils::Plugin* plugin) {
    if (!isType(plugin, "SettingsOutput")) return;
    for (auto e : m_cameraPlugins)
        if (isType(m_mirror.findPlugin(e.key), "SettingsOutput")) {
            // The loop ends right after the erase, so it never steps on through a table that has
            // just changed.
            m_cameraPlugins.erase(e.key);
            return;
        }
}

// Reads the host's frame from the mirror; a known id whose plugin is gone counts as frame 0. The
// time flag is only raised here, never lowered, so going from 10 to 11 and reading 11 again still
// reports the change until markChangesApplied or reset clears it.
void TamiroZelkDistributedRenderer::updateCurrentFrame() {
    if (m_currentFramePlugin == -1) return;
    TsUtils::ZelkPlugin* p = m_mirror.findPlugin(uint64_t(m_currentFramePlugin));
    int32_t frame = 0;
    if (p) {
        auto* desc = dynamic_cast<TsUtils::ZelkPluginDesc*>(p->getPluginDesc());
        TsUtils::ZelkParameterListDesc* params = desc ? desc->parameterListDesc() : nullptr;
        frame = getPluginParamInt(p, params ? params->findParamDefIndex("current_frame") : -1, 0.0);
    }
    if (frame != m_currentFrame) m_timeChanged = true;
    m_currentFrame = frame;
}

// Moves everything known about a plugin to a new id. If id 5 has a light record with index 2 and
// becomes 9, the record is found under 9 with index 2 still on it, so the light can be updated in
// place. The old id also stops counting as a deletion.
void TamiroZelkDistributedRenderer::replacePluginId(uint64_t oldId, uint64_t newId) {
    if (LiveLinkRecord* r = findRecord(oldId)) {
        m_records.erase(oldId);
        r->pluginId = newId;
        m_records.insert(newId, r);
    }
    replaceMember(m_newPlugins, oldId, newId);
    replaceMember(m_changedPlugins, oldId, newId);
    m_deletedPlugins.erase(oldId);
}

// ---- The buffer

void TamiroZelkDistributedRenderer::applyPreRenderSceneChanges(const void* data, int64_t size, int) {
    // A buffer starts with the four letters, a 32-bit record count and a 64-bit end index.
    // Anything too short, wrongly marked or without records is ignored before any state changes.
    if (!data || size < int64_t(TsUtils::kChangeBufferHeaderSize)) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "ZELK", 4) != 0) return;
    const uint32_t count = readLe<uint32_t>(bytes + 4);
    if (count == 0) return;
    // Every record must fit before anything changes; the total is summed in 64 bits.
    int64_t total = int64_t(TsUtils::kChangeBufferHeaderSize);
    for (uint32_t i = 0; i < count; ++i) {
        // The head has to fit before its size field can be read. The sum cannot overflow, because
        // the loop returns as soon as it passes size.
        if (total + int64_t(TsUtils::kChangeRecordHeadSize) > size) return;
        const int32_t n = readLe<int32_t>(bytes + total + 4);
        if (n < 0) return;
        total += int64_t(TsUtils::kChangeRecordHeadSize) + n;
        if (total > size) return;
    }
    // Taken only now because the check above reads nothing but the caller's buffer. From here on
    // the whole buffer is applied under one hold of the lock.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_endIndex = readLe<int64_t>(bytes + 8);
    // A new buffer reopens the batch: batchReady stays false until a change-complete record
    // arrives, in this buffer or a later one.
    m_changeComplete = false;
    const uint8_t* record = bytes + TsUtils::kChangeBufferHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t n = readLe<int32_t>(record + 4);
        // In a record head the payload size is at byte 4, the type id at 8, the plugin id at 16
        // and the code in the low six bits of byte 24; the two high bits are masked off.
        applyRecord(record[24] & 0x3F, readLe<uint64_t>(record + 8), readLe<uint64_t>(record + 16),
                    record + TsUtils::kChangeRecordHeadSize, size_t(n));
        record += TsUtils::kChangeRecordHeadSize + size_t(n);
    }
    // Once per buffer: a host that sends a whole scene again by name walks the mirror once.
    cutReferencesToDeleted();
    // Runs after the cut, which files the names that rebindReferences looks up. A plugin made and
    // deleted again within the buffer is no longer in m_madeAddresses, so its pointer is passed
    // over and not followed.
    for (TsUtils::ZelkPlugin* made : m_madeInBuffer)
        if (m_madeAddresses.count(static_cast<TsUtils::PluginBase*>(made))) rebindReferences(made);
    m_madeInBuffer.clear();
    m_madeAddresses.clear();
}

namespace {

// Every value a parameter holds: its keys, or its one value.
template <class F>
void forEachValue(TsUtils::ZelkValueParam& param, F&& f) {
    if (param.isAnimated()) {
        for (int32_t j = 0; j < param.keyCount(); ++j)
            if (TsUtils::ZelkValue* v = param.mutableKeyValue(j)) f(*v);
    } else if (TsUtils::ZelkValue* v = param.mutableValue()) {
        f(*v);
    }
}

// The plugin references in a value, lists walked.
template <class F>
void forEachReference(TsUtils::ZelkValue& v, F&& f) {
    if (v.kind() == TsUtils::ZelkValue::Kind::Plugin) {
        f(v);
    } else if (v.kind() == TsUtils::ZelkValue::Kind::List) {
        for (int32_t i = 0; i < v.size(); ++i)
            if (TsUtils::ZelkValue* item = v.mutableAt(i)) forEachReference(*item, f);
    }
}

// Calls f(plugin, parameter, value) on every plugin reference held by the mirror's plugins.
template <class F>
void forEachMirrorReference(TsUtils::ZelkScene& mirror, F f) {
    // Two nested walks: the plugin visitor sets the owner, then runs the parameter visitor, which
    // hands owner, parameter and reference to f together. References are passed as they sit in the
    // parameter, so f can change them in place.
    struct Params : TsUtils::EnumParamsCallback {
        F* f;
        TsUtils::ZelkPlugin* owner = nullptr;
        int process(TsUtils::ZelkPluginParameter* param) override {
            if (auto* p = dynamic_cast<TsUtils::ZelkValueParam*>(param))
                forEachValue(*p, [&](TsUtils::ZelkValue& v) {
                    forEachReference(v, [&](TsUtils::ZelkValue& r) { (*f)(*owner, *p, r); });
                });
            return 1;
        }
    };
    struct Plugins : TsUtils::EnumPluginCallback {
        Params params;
        int visit(TsUtils::Plugin* p) override {
            TsUtils::ZelkPlugin* plugin = TsUtils::pluginOfObject(p);
            params.owner = plugin;
            if (plugin && plugin->parameterList()) plugin->parameterList()->enumParams(params);
            return 1;
        }
    } plugins;
    plugins.params.f = &f;
    mirror.enumPlugins(plugins);
}

}  // namespace

// The plugin is about to be deleted: what names it is cut at the buffer's end.
void TamiroZelkDistributedRenderer::forgetMade(TsUtils::ZelkPlugin* plugin) {
    // Has to run before the plugin is deleted, because its name is copied here. Afterwards the
    // address serves only as a key to compare references with and is never followed.
    m_goneAddresses[static_cast<TsUtils::PluginBase*>(plugin)] =
        plugin->getPluginName() ? plugin->getPluginName() : "";
    m_madeAddresses.erase(static_cast<TsUtils::PluginBase*>(plugin));
}

void TamiroZelkDistributedRenderer::cutReferencesToDeleted() {
    // The walk below visits every value in the mirror, so it is skipped when nothing was deleted.
    if (m_goneAddresses.empty()) return;
    forEachMirrorReference(
        m_mirror, [&](TsUtils::ZelkPlugin& owner, TsUtils::ZelkValueParam& param, TsUtils::ZelkValue& v) {
            const auto gone = m_goneAddresses.find(v.plugin());
            if (gone == m_goneAddresses.end()) return;
            // The owner counts as changed even if its reference is kept, because what it points to
            // is no longer the same plugin. New owners are converted in full anyway, and deleted
            // ones need no update.
            const uint64_t id = owner.getPluginID();
            if (!inSet(m_newPlugins, id) && !inSet(m_deletedPlugins, id)) m_changedPlugins.insert(id);
            // A plugin made since may have taken the address: the reference is then its own.
            if (m_madeAddresses.count(v.plugin())) return;
            // The reference is emptied, and its owner and parameter are remembered under the
            // deleted plugin's name, so a plugin made later with that name can take its place.
            v.resolvePlugin(nullptr);
            // Comparing with the last entry is enough, as the references of one parameter are
            // visited in a row. A list of owner 7 that holds the deleted plugin twice leaves a
            // single entry.
            std::vector<std::pair<uint64_t, std::string>>& cut = m_cutReferences[gone->second];
            if (cut.empty() || cut.back() != std::make_pair(id, std::string(param.name())))
                cut.emplace_back(id, param.name());
        });
    // Addresses can be reused, so they are good for one walk only; kept longer, they would cut
    // references to plugins made later.
    m_goneAddresses.clear();
}

// Gives a newly made plugin the references cut under its name. The cut list outlives the buffer,
// so a plugin deleted in one buffer and made again in a later one still gets them back. Owners are
// looked up by id, and those gone by now are skipped.
void TamiroZelkDistributedRenderer::rebindReferences(TsUtils::ZelkPlugin* made) {
    const char* name = made ? made->getPluginName() : nullptr;
    const auto at = name ? m_cutReferences.find(name) : m_cutReferences.end();
    if (at == m_cutReferences.end()) return;
    for (const auto& [id, paramName] : at->second) {
        TsUtils::ZelkPlugin* owner = m_mirror.findPlugin(id);
        auto* param =
            owner ? dynamic_cast<TsUtils::ZelkValueParam*>(owner->getParameter(paramName.c_str())) : nullptr;
        if (!param) continue;
        forEachValue(*param, [&](TsUtils::ZelkValue& v) {
            forEachReference(v, [&](TsUtils::ZelkValue& r) {
                if (!r.plugin()) r.resolvePlugin(made);
            });
        });
        if (!inSet(m_newPlugins, id) && !inSet(m_deletedPlugins, id)) m_changedPlugins.insert(id);
    }
    // The entry has served its purpose: a second call for the same name finds nothing and returns
    // early.
    m_cutReferences.erase(at);
}

// One record; a payload that does not hold the fields of its code is skipped.
void TamiroZelkDistributedRenderer::applyRecord(uint8_t code, uint64_t typeId, uint64_t id,
                                                const uint8_t* payload, size_t size) {
    switch (code) {
        case TsUtils::ChangeCode::kDeleted: {
            TsUtils::ZelkPlugin* p = m_mirror.findPlugin(id);
            if (p && p->getPluginName()) {
                const char* name = p->getPluginName();
                TsUtils::ZelkPlugin* named = m_mirror.findPlugin(name);
                // Remembers the id under the name, so a plugin made again under it can be treated
                // as a change. That applies only if the plugin was not new in this batch, the name
                // leads back to this very plugin and no earlier deletion holds the name.
                if (!inSet(m_newPlugins, id) && named && named->getPluginID() == id &&
                    m_deletedByName.find(name) == m_deletedByName.capacity())
                    m_deletedByName.insert(name, id);
            }
            // The type is read from the plugin itself, so these notes and the camera and
            // environment checks must come before the mirror deletes it.
            noteUnitsTouched(p);
            noteSunTouched(p);
            if (p && isCameraType(p)) {
                m_cameraPlugins.erase(id);
                m_camerasChanged = true;
            } else if (p && isEnvironmentType(p)) {
                m_environmentPlugins.erase(id);
                m_environmentChanged = true;
            }
            m_newPlugins.erase(id);
            m_changedPlugins.erase(id);
            // Noted even for a plugin that was never converted; collectChanges passes over deleted
            // ids without a record.
            m_deletedPlugins.insert(id);
            if (p) forgetMade(p);
            m_mirror.deletePlugin(id, true);
            break;
        }
        case TsUtils::ChangeCode::kNewPlugin: {
            const char* name = terminatedText(payload, size, size);
            if (!name) break;
            bool again = false;
            // A known name means the plugin is being sent again, whether it is still in the mirror
            // or was deleted earlier in the batch. If "lamp" was deleted as 5 and comes back as 9,
            // the record moves from 5 to 9 and 9 ends up in the changed set, so it is updated
            // instead of removed and added.
            if (TsUtils::ZelkPlugin* existing = m_mirror.findPlugin(name)) {
                replacePluginId(existing->getPluginID(), id);
                again = true;
            } else {
                const uint32_t at = m_deletedByName.find(name);
                if (at != m_deletedByName.capacity()) {
                    const uint64_t stored = m_deletedByName.valueAt(at);
                    m_deletedByName.erase(name);
                    replacePluginId(stored, id);
                    again = true;
                }
            }
            if (again) {
                // A plugin sent twice before the first catch-up is still new: replacePluginId
                // carried its membership over to the new id.
                if (!inSet(m_newPlugins, id)) m_changedPlugins.insert(id);
            } else {
                m_newPlugins.insert(id);
            }
            // A plugin still under the name is replaced by the new one, which takes what named it
            // at the buffer's end.
            if (TsUtils::ZelkPlugin* existing = m_mirror.findPlugin(name)) {
                // Noted before the deletion so that references to the old object are cut and
                // handed to its successor, which has the same name.
                forgetMade(existing);
                m_mirror.deletePlugin(existing->getPluginID(), true);
            }
            TsUtils::ZelkPlugin* made = m_mirror.createPlugin(typeId, name, id);
            // The id may already be in a change set at this point; collectChanges skips ids the
            // mirror has no plugin for.
            if (!made) break;
            m_madeInBuffer.push_back(made);
            m_madeAddresses.insert(static_cast<TsUtils::PluginBase*>(made));
            noteUnitsTouched(made);
            noteSunTouched(made);
            if (isCameraType(made)) {
                keepOneSettingsOutput(made);
                m_cameraPlugins.insert(id);
                m_camerasChanged = true;
            } else if (isEnvironmentType(made)) {
                m_environmentPlugins.insert(id);
                m_environmentChanged = true;
            } else if (m_hasCurrentFrameType && typeId == m_currentFrameType) {
                m_currentFramePlugin = int64_t(id);
            }
            break;
        }
        case TsUtils::ChangeCode::kParamValueChanged: {
            // The limit includes the terminator, so a name longer than kMaxChangeParamName makes
            // the record be skipped.
            const char* name = terminatedText(payload, size, TsUtils::kMaxChangeParamName + 1);
            if (!name) break;
            if (!inSet(m_newPlugins, id) && !inSet(m_deletedPlugins, id)) m_changedPlugins.insert(id);
            // After the name and its zero come a 4-byte type and then the value. For "size" with a
            // 4-byte value the payload has 13 bytes: at is 5, the type takes bytes 5 to 8 and the
            // value starts at 9. The subtraction below cannot wrap, since the terminator lies
            // within size.
            const size_t at = std::strlen(name) + 1;
            if (size - at < 4) break;
            const int32_t type = readLe<int32_t>(payload + at);
            m_mirror.indirectParamValueChange(id, name, payload + at + 4, size - at - 4,
                                              TsUtils::ZelkParameterType(type));
            noteUnitsTouched(m_mirror.findPlugin(id));
            noteSunTouched(m_mirror.findPlugin(id));
            break;
        }
        case TsUtils::ChangeCode::kClearScene:
            clearSceneState();
            // The scene loaded from the mirror (units taken means a load) is loaded again.
            if (m_unitsKnown) m_clearedAfterLoad = true;
            break;
        case TsUtils::ChangeCode::kSceneSent:
            m_sceneSent = true;
            updateCurrentFrame();
            break;
        case TsUtils::ChangeCode::kReplaced: {
            // The payload holds the old id and the head the new one. The camera and environment
            // sets are renamed here because replacePluginId does not touch them.
            if (size < 8) break;
            const uint64_t old = readLe<uint64_t>(payload);
            replacePluginId(old, id);
            replaceMember(m_cameraPlugins, old, id);
            replaceMember(m_environmentPlugins, old, id);
            m_mirror.setPluginId(old, id);
            break;
        }
        case TsUtils::ChangeCode::kChangeComplete:
            // Completes the batch and also counts as the scene having been sent. Frame and units
            // are examined now, when the parameter records that came before are already in the
            // mirror.
            m_changeComplete = m_sceneSent = true;
            updateCurrentFrame();
            checkUnits();
            break;
        case TsUtils::ChangeCode::kAppendFile: {
            const char* path = terminatedText(payload, size, size);
            if (!path) break;
            // Must come before the file is read: its plugins may land on addresses just freed, and
            // as they are not in m_madeAddresses, references to them would be taken for references
            // to the deleted ones.
            cutReferencesToDeleted();
            // What the file adds is new to the scene, as plugins the host makes one by one are:
            // known only to the mirror, it was never converted.
            std::set<uint64_t> before;
            struct Ids : TsUtils::EnumPluginCallback {
                std::set<uint64_t>* ids;
                int visit(TsUtils::Plugin* p) override {
                    ids->insert(p->getPluginID());
                    return 1;
                }
            } ids;
            ids.ids = &before;
            // The ids are gathered before and after the append, and the difference is what the
            // file added: with 1 and 2 before and 1, 2 and 8 after, only 8 becomes new.
            m_mirror.enumPlugins(ids);
            TsUtils::ErrorCode error;
            m_mirror.appendSceneFile(error, path, m_sequence.sceneValue, 1, 0);
            // A failure is logged and counted but does not end the case, so plugins added before
            // the error are still taken up as new.
            if (error) {
                const TsUtils::CharString why = error.toString();
                logError("Live link: the scene file '%s' the host appended was not read: %s", path,
                         why.c_str());
                ++m_appendFailures;
                m_lastAppendFailure = std::string(path) + ": " + why.c_str();
            }
            std::set<uint64_t> after;
            ids.ids = &after;
            m_mirror.enumPlugins(ids);
            // The mirror has no scene folder: the files the appended scene names beside itself
            // (its meshes, textures) are found from its own folder, as when it is opened.
            const TsUtils::CharString folder = TsUtils::getFileDirectory(path);
            for (uint64_t made : after)
                if (!before.count(made)) {
                    m_newPlugins.insert(made);
                    TsUtils::ZelkPlugin* p = m_mirror.findPlugin(made);
                    if (p) TsUtils::anchorRelativeFiles(*p, folder.c_str());
                    noteUnitsTouched(p);
                    noteSunTouched(p);
                }
            // The file's plugins did not pass through the new-plugin case, which is where these
            // sets are otherwise filled.
            enumerateCamerasAndEnvironments();
            break;
        }
        default:
            break;
    }
}

// Rebuilds both sets and the frame plugin from the whole mirror, sorting as the new-plugin case
// does. Of several SettingsOutput plugins the last one visited stays.
void TamiroZelkDistributedRenderer::enumerateCamerasAndEnvironments() {
    m_cameraPlugins.clear();
    m_environmentPlugins.clear();
    m_currentFramePlugin = -1;
    struct Visit : TsUtils::EnumPluginCallback {
        TamiroZelkDistributedRenderer* self;
        int visit(TsUtils::Plugin* p) override {
            if (self->isCameraType(p)) {
                self->keepOneSettingsOutput(p);
                self->m_cameraPlugins.insert(p->getPluginID());
            } else if (self->isEnvironmentType(p)) {
                self->m_environmentPlugins.insert(p->getPluginID());
            } else if (self->m_hasCurrentFrameType && typeIdOf(p) == self->m_currentFrameType) {
                self->m_currentFramePlugin = int64_t(p->getPluginID());
            }
            return 1;
        }
    } visit;
    visit.self = this;
    m_mirror.enumPlugins(visit);
}

// ---- The units

bool TamiroZelkDistributedRenderer::Units::operator==(const Units& o) const {
    // Values are compared exactly: settings sent again unchanged are read back through the same
    // calls and match.
    return present == o.present && meters == o.meters && photometric == o.photometric &&
           seconds == o.seconds && frames == o.frames && colourSpace == o.colourSpace && up[0] == o.up[0] &&
           up[1] == o.up[1] && up[2] == o.up[2];
}

// The plugin the loader reads, found as it finds it.
TamiroZelkDistributedRenderer::Units TamiroZelkDistributedRenderer::mirrorUnits() {
    // Without a manager or a units plugin, present is not set, so a units plugin that appears or
    // vanishes after the load also counts as a difference.
    Units u;
    TsUtils::PluginManager* pm = m_mirror.pluginManager();
    if (!pm) return u;
    ZelkPluginMap map;
    map.fillFromPlugman(*pm);
    TsUtils::ZelkPlugin* p = map.first("SettingsUnitsInfo");
    if (!p) return u;
    u.present = true;
    u.meters = getPluginParamFloat(p, findPluginParamIndex(p, "meters_scale"));
    u.photometric = getPluginParamFloat(p, findPluginParamIndex(p, "photometric_scale"));
    u.seconds = getPluginParamFloat(p, findPluginParamIndex(p, "seconds_scale"));
    u.frames = getPluginParamFloat(p, findPluginParamIndex(p, "frames_scale"));
    u.colourSpace = getPluginParamInt(p, findPluginParamIndex(p, "rgb_color_space"));
    const TsUtils::Vector up = getPluginParamVector(p, findPluginParamIndex(p, "scene_upDir"));
    u.up[0] = up.x;
    u.up[1] = up.y;
    u.up[2] = up.z;
    return u;
}

// Sets the baseline for checkUnits and drops earlier notes of change. Until it has been called,
// units arriving from the host cannot raise m_unitsChanged.
void TamiroZelkDistributedRenderer::noteUnitsLoaded() {
    m_loadedUnits = mirrorUnits();
    m_unitsKnown = true;
    m_unitsTouched = m_unitsChanged = false;
}

// A changed light is made again in a slot of its own, and the sky's sun is the light the
// environment picks: a sun made, changed or deleted has the environment picked again.
void TamiroZelkDistributedRenderer::noteSunTouched(const TsUtils::Plugin* plugin) {
    if (isType(plugin, "SunLight")) m_environmentChanged = true;
}

// Only marks that the units need a look. The comparison waits for the change-complete record,
// because the parameters arrive one at a time and a half-sent set could look different.
void TamiroZelkDistributedRenderer::noteUnitsTouched(const TsUtils::Plugin* plugin) {
    if (m_hasUnitsType && plugin && typeIdOf(plugin) == m_unitsType) m_unitsTouched = true;
}

// Hosts send their settings again unchanged: only units that differ reload the scene.
void TamiroZelkDistributedRenderer::checkUnits() {
    // With units loaded at a meters scale of 1, a resend of 1 leaves m_unitsChanged alone, while
    // 0.01 raises it.
    if (!m_unitsTouched || !m_unitsKnown) return;
    m_unitsTouched = false;
    if (!(mirrorUnits() == m_loadedUnits)) m_unitsChanged = true;
}

// ---- Catching up

bool TamiroZelkDistributedRenderer::batchReady() {
    // All five conditions must hold. After a batch ending at 40 has been applied, one that ends at
    // 40 again is not taken, while one ending at 41 is.
    return m_active && !activationPending() && m_sceneSent && m_appliedEndIndex < m_endIndex &&
           m_changeComplete;
}

// Closes a batch once its collected changes have been used. Calling it earlier would lose them,
// since the flags and sets that collectChanges reads are emptied here.
void TamiroZelkDistributedRenderer::markChangesApplied() {
    m_appliedActivations = m_activations;
    m_unitsChanged = m_clearedAfterLoad = false;
    m_appliedEndIndex = m_endIndex;
    m_changeComplete = false;
    // Records of deleted plugins are kept until now because collectChanges needs their indexes.
    // This has to come before clearChangeSets, which empties the set being walked.
    for (auto e : m_deletedPlugins) removeRecord(findRecord(e.key));
    m_camerasChanged = m_environmentChanged = m_timeChanged = false;
    clearChangeSets();
}

// Turns the id sets into lists by kind. The sets are left in place for markChangesApplied.
void TamiroZelkDistributedRenderer::collectChanges(LiveLinkChangeSet& c) {
    // 1. New plugins by what they are.
    for (auto e : m_newPlugins) {
        TsUtils::ZelkPlugin* p = m_mirror.findPlugin(e.key);
        if (!p) continue;
        // The light test comes first, so a plugin that answers the light interface is listed as a
        // light whatever its type name is.
        if (isLight(p))
            c.newLights.add(p);
        else if (isType(p, "Node"))
            c.newNodes.add(p);
        else if (isType(p, "Instancer"))
            c.newInstancers.add(p);
        else if (isType(p, "ZelkScene"))
            c.newNestedScenes.add(p);
    }
    // 2. Changed plugins: through their records, else as new lights and nodes.
    for (auto e : m_changedPlugins) {
        TsUtils::ZelkPlugin* p = m_mirror.findPlugin(e.key);
        if (!p) continue;
        // The record's kind picks the list, and its index tells the receiver which converted
        // object to update.
        if (LiveLinkRecord* r = findRecord(e.key)) {
            switch (r->kind) {
                case LiveLinkRecord::kLight:
                    c.changedLights.add({r->index, p});
                    break;
                case LiveLinkRecord::kNodeInstance:
                    c.changedNodes.add({r->index, p});
                    break;
                case LiveLinkRecord::kLightMesh:
                    // A light mesh is listed twice, as the node in index and as the material in
                    // secondIndex, because a change to it can affect both.
                    c.changedNodes.add({r->index, p});
                    c.changedMaterials.add({r->secondIndex, p});
                    break;
                case LiveLinkRecord::kGroup:
                    c.changedInstancers.add({r->index, p});
                    break;
                case LiveLinkRecord::kMaterial:
                    c.changedMaterials.add({r->index, p});
                    break;
                case LiveLinkRecord::kStaticMesh:
                    c.changedGeometry.add({r->index, p});
                    break;
                case LiveLinkRecord::kMaterialObject:
                    c.changedShadingGraphs.add({r->index, p});
                    break;
                case LiveLinkRecord::kTexture:
                    c.changedBitmaps.add({r->index, p});
                    break;
                default:
                    break;
            }
        } else if (!inSet(m_newPlugins, e.key)) {
            // No record means the plugin was not recorded as converted, so it is offered as new.
            // Ids still in m_newPlugins are left out, as step 1 has already listed them.
            if (isLight(p))
                c.newLights.add(p);
            else if (isType(p, "Node"))
                c.newNodes.add(p);
        }
        // Independent of the record: a plugin can have one and also be a camera or environment
        // type, as a dome light may.
        if (isCameraType(p))
            m_camerasChanged = true;
        else if (isEnvironmentType(p))
            m_environmentChanged = true;
        else if (m_hasCurrentFrameType && typeIdOf(p) == m_currentFrameType)
            m_currentFramePlugin = int64_t(e.key);
    }
    // 3. Deleted plugins through their records.
    for (auto e : m_deletedPlugins) {
        LiveLinkRecord* r = findRecord(e.key);
        // Deleted plugins are gone from the mirror, so only the record can say what has to be
        // removed; the lists therefore carry indexes and no pointers.
        if (!r) continue;
        switch (r->kind) {
            case LiveLinkRecord::kLight:
                c.deletedLights.add(r->index);
                break;
            case LiveLinkRecord::kNodeInstance:
                c.deletedNodes.add(r->index);
                // The instance id is given up at once, and the record's copy cleared, so that
                // removeRecord later leaves alone an entry filed under the same id in the
                // meantime.
                m_instances.erase(uint32_t(r->index));
                r->instance = -1;
                break;
            case LiveLinkRecord::kLightMesh:
                c.deletedNodes.add(r->index);
                c.deletedMaterials.add(r->secondIndex);
                break;
            case LiveLinkRecord::kGroup:
                c.deletedInstancers.add(r->index);
                break;
            case LiveLinkRecord::kMaterial:
                c.deletedMaterials.add(r->index);
                break;
            case LiveLinkRecord::kStaticMesh:
                c.deletedGeometry.insert(uint32_t(r->index));
                break;
            default:
                break;
        }
    }
    // 4. Cameras and environment.
    c.cameraChanged = m_camerasChanged;
    // Emptied on every call and refilled only if the flag is set: an empty list with cameraChanged
    // false means unchanged, not that there are no cameras. The environment list below works the
    // same way.
    m_cameras.setCount(0);
    if (m_camerasChanged)
        for (auto e : m_cameraPlugins)
            if (TsUtils::ZelkPlugin* p = m_mirror.findPlugin(e.key)) {
                c.cameras.add(p);
                m_cameras.add(p);
            }
    c.environmentChanged = m_environmentChanged;
    m_environment.setCount(0);
    if (m_environmentChanged)
        for (auto e : m_environmentPlugins)
            if (TsUtils::ZelkPlugin* p = m_mirror.findPlugin(e.key)) {
                c.environment.add(p);
                m_environment.add(p);
            }
    // 5. The host's frame.
    updateCurrentFrame();
    // Read last because step 2 may only just have found the plugin that holds the frame. The flag
    // also covers changes noticed earlier, while the buffers were applied.
    c.frameChanged = m_timeChanged;
}

}  // namespace nebx
