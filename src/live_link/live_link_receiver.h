// The live link's receiver: it applies each change buffer at once to its mirror of the host's
// scene and records, per plugin, what became new, deleted or changed since the renderer's
// scene last caught up, and which renderer objects each plugin made (its change record). The
// scene's per-frame sync (src/scene/live_sync.h) reads it through LiveLinkReceiver, under
// the live-link lock, and its conversion operations turn the mirror's plugins into scene
// objects with the import's converters.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/zelk/distributed_renderer.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/materials/material_seams.h"
#include "src/scene/live_sync.h"

namespace TsUtils {
class Plugin;
class ZelkPlugin;
class ZelkScene;
}  // namespace TsUtils

namespace nebx {

using PluginIdSet = TsUtils::HashSet<TsUtils::FixedKey<uint64_t>>;

// What one plugin made in the renderer's scene.
struct LiveLinkRecord {
    enum Kind : int32_t {
        kNone = 0,
        kLight = 1,           // index: light index
        kNodeInstance = 2,    // index: instance id
        kLightMesh = 3,       // index: instance id, second: material index
        kGroup = 4,           // index: group slot
        kMaterial = 5,        // index: material index
        kStaticMesh = 6,      // index: mesh (BLAS) id
        kMaterialObject = 8,  // index: the material code's own number
        kTexture = 9,         // index: texture index
    };
    uint64_t pluginId = 0;
    int32_t kind = kNone;
    int32_t index = -1;
    int32_t secondIndex = -1;
    int32_t instance = -1;  // the first instance entry, set and cleared by the scene
    LiveLinkRecord* nextFree = nullptr;
};

class LiveLinkConversions;

class TamiroZelkDistributedRenderer : public TsUtils::ZelkDistributedRenderer,
                                      public TsUtils::DistributedRendererSetActiveInterface,
                                      public TsUtils::DistributedRendererHeldInterface,
                                      public LiveLinkReceiver,
                                      public LiveLinkSession {
public:
    // The mirror stays its owner's (LiveLinkZelkScene).
    explicit TamiroZelkDistributedRenderer(TsUtils::ZelkScene& mirror);
    ~TamiroZelkDistributedRenderer() override;

    // ---- The SDK's operations
    TsUtils::PluginInterface* newInterface(uint64_t id) override;
    TsUtils::PStream* newStream() override;
    void deleteStream(TsUtils::PStream* stream) override;
    TsUtils::ZelkSequenceData* sequenceData() override { return &m_sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &m_frame; }
    void* frameRegion() override { return &m_frame.region; }
    int protocolVersion(int* version) override;
    int supportsFeature(int feature) override { return feature ? 1 : 8; }
    // One buffer, applied whole under the lock; a malformed buffer changes nothing.
    void applyPreRenderSceneChanges(const void* data, int64_t size, int flags) override;
    // The set-active interface: a client session started or ended.
    TsUtils::PluginBase* getPlugin() override { return this; }
    void activate() override;
    void deactivate() override;
    // Activates a receiver no session holds, for the second protocol's session; false, with
    // nothing changed, while one does: the two protocols' servers share it, and one host at a
    // time is served.
    bool activateIfFree();
    // The held interface: whether a second-protocol session holds it, so that the first
    // protocol's server refuses its clients meanwhile.
    int held() override { return m_heldBySecond.load() ? 1 : 0; }
    int activateUnlessHeld() override;

    // ---- The live-link lock and the catch-up state
    void lock() { m_lock.lock(); }
    bool tryLock() override { return m_lock.try_lock(); }
    void unlock() override { m_lock.unlock(); }
    // Read without the lock by a server deciding whether to take a host.
    bool active() const { return m_active.load(); }
    bool sceneSent() const { return m_sceneSent; }
    bool changeComplete() const { return m_changeComplete; }
    int32_t activations() const { return m_activations; }
    int32_t appliedActivations() const { return m_appliedActivations; }
    int64_t endIndex() const { return m_endIndex; }
    int64_t appliedEndIndex() const { return m_appliedEndIndex; }
    // An activation the scene has not reloaded for yet, or units the host changed since the
    // scene was loaded: lengths in metres, photometric strengths and the camera's millimetres
    // all follow them, so the mirror is loaded again whole, as a file in those units would be.
    // So does a host that clears its scene after it was loaded (to send it again whole): the
    // records of what the scene holds went with the mirror.
    bool activationPending() const {
        return m_appliedActivations < m_activations || m_unitsChanged || m_clearedAfterLoad;
    }
    bool unitsChanged() const { return m_unitsChanged; }
    // The mirror's units as the load took them; later changes are measured against these.
    void noteUnitsLoaded();
    // Forgets every change record, keeping the mirror: the scene is about to be loaded whole.
    void forgetRecords();
    // The catch-up condition.
    bool batchReady() override;
    void markChangesApplied() override;
    int32_t hostFrame() override { return m_currentFrame; }

    // ---- The change records
    TsUtils::ZelkScene& mirror() { return m_mirror; }
    LiveLinkRecord* pluginEntry(const TsUtils::Plugin* plugin);
    LiveLinkRecord* findRecord(uint64_t pluginId) const;
    void removeRecord(LiveLinkRecord* record);
    void removeKindRecord(int32_t kind, int32_t index);
    void removeKind6Record(int32_t index) { removeKindRecord(LiveLinkRecord::kStaticMesh, index); }
    void removeKind8Record(int32_t index) { removeKindRecord(LiveLinkRecord::kMaterialObject, index); }
    void removeKind9Record(int32_t index) { removeKindRecord(LiveLinkRecord::kTexture, index); }
    void removePluginRecord(const TsUtils::Plugin* plugin);
    void releaseInstances(const std::vector<InstancerGroupMember>& members);
    // Files the record under its kind's map (kinds 6, 8, 9) and the instance map (kinds 2, 3).
    void setRecord(LiveLinkRecord* record, int32_t kind, int32_t index, int32_t secondIndex = -1);
    LiveLinkRecord* recordOfInstance(int32_t instanceId) const;
    int32_t liveRecordCount() const { return m_liveRecords; }

    // ---- LiveLinkReceiver: what the scene's sync calls
    void collectChanges(LiveLinkChangeSet& changes) override;
    void forgetGeometry(int32_t blasId) override { removeKind6Record(blasId); }
    void forgetPlugin(void* plugin) override;
    void recordPlugin(void* plugin, int32_t kind, int32_t id) override;
    // A second-protocol host places its objects itself: the object tree follows its moves, so
    // that the user's next edit and its undo start from where the host put them.
    bool secondClientConnected() override { return m_heldBySecond.load(); }

    // ---- LiveLinkSession: what the material code records as it converts
    // The material index: the second index (kind 3) of a "LightMesh", else the index (kind 5).
    void recordMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex) override;
    void recordPlugin(TsUtils::ZelkPlugin* plugin, int32_t kind, int32_t number) override;
    void forgetRecord(int32_t kind, int32_t number) override { removeKindRecord(kind, number); }
    void forgetGroupMembers(const std::vector<InstancerGroupMember>& members) override {
        releaseInstances(members);
    }
    bool convertLight(Scene& scene, LoadContext& ctx, int32_t index, void* plugin) override;
    void convertNewNode(Scene& scene, LoadContext& ctx, void* plugin) override;
    void readChangedNode(Scene& scene, LoadContext& ctx, void* plugin, LiveLinkNodeState& out,
                         TsUtils::Table<BLASWrapper*>& blases) override;
    void reloadGeometry(Scene& scene, LoadContext& ctx, BLASWrapper* blas, void* plugin) override;
    LiveLinkInstancerKind instancerKind(void* plugin) override;
    void convertInstancer(Scene& scene, LoadContext& ctx, void* plugin, LiveLinkInstancerKind kind) override;
    void updateMaterial(Scene& scene, LoadContext& ctx, int32_t material, void* plugin) override;
    void convertCamera(Scene& scene, LoadContext& ctx) override;
    void convertEnvironment(Scene& scene, LoadContext& ctx, const float up[3]) override;

    // ---- The sets (under the lock)
    PluginIdSet& newPlugins() { return m_newPlugins; }
    PluginIdSet& deletedPlugins() { return m_deletedPlugins; }
    PluginIdSet& changedPlugins() { return m_changedPlugins; }
    PluginIdSet& cameraPlugins() { return m_cameraPlugins; }
    PluginIdSet& environmentPlugins() { return m_environmentPlugins; }
    PluginIdSet& selectedPlugins() { return m_selectedPlugins; }
    int64_t& hoveredPlugin() { return m_hoveredPlugin; }
    bool camerasChanged() const { return m_camerasChanged; }
    bool environmentChanged() const { return m_environmentChanged; }
    bool timeChanged() const { return m_timeChanged; }
    int64_t currentFramePlugin() const { return m_currentFramePlugin; }
    int32_t currentFrame() const { return m_currentFrame; }

    bool isCameraType(const TsUtils::Plugin* plugin) const;
    bool isEnvironmentType(const TsUtils::Plugin* plugin) const;
    void keepOneSettingsOutput(const TsUtils::Plugin* plugin);
    void setCamerasChanged() { m_camerasChanged = true; }
    // A change made through the mirror's own editing API: the scene catches up at its next frame.
    void noteDirectEdit() {
        ++m_endIndex;
        m_changeComplete = true;
    }
    void clearSceneState();
    void updateCurrentFrame();
    // The files the host appended that could not be read: how many, and the last one with why
    // (under the lock), so that the window can say so.
    int32_t appendFailures() const { return m_appendFailures; }
    const std::string& lastAppendFailure() const { return m_lastAppendFailure; }

private:
    friend class LiveLinkConversions;
    void reset();
    void clearChangeSets();
    void replacePluginId(uint64_t oldId, uint64_t newId);
    void applyRecord(uint8_t code, uint64_t typeId, uint64_t id, const uint8_t* payload, size_t size);
    void enumerateCamerasAndEnvironments();
    LiveLinkRecord* newRecord();
    void freeRecords();
    bool typeIn(const TsUtils::Table<uint64_t>& types, const TsUtils::Plugin* plugin) const;
    // What the loader takes of the scene's first SettingsUnitsInfo; all zero without one.
    struct Units {
        bool present = false;
        float meters = 0, photometric = 0, seconds = 0, frames = 0, up[3] = {0, 0, 0};
        int32_t colourSpace = 0;
        bool operator==(const Units& o) const;
    };
    Units mirrorUnits();
    void noteUnitsTouched(const TsUtils::Plugin* plugin);
    void noteSunTouched(const TsUtils::Plugin* plugin);
    // Parameters of other plugins that name a deleted plugin would point at freed memory: once
    // per run of deletions they are cut, and a plugin made again under the deleted one's name
    // takes them back; the plugins holding them count as changed either way.
    void cutReferencesToDeleted();
    void forgetMade(TsUtils::ZelkPlugin* plugin);
    void rebindReferences(TsUtils::ZelkPlugin* made);
    void checkUnits();
    // A changed part of the materials nodes name converts each of them again whole; false when
    // no node names a material made of it.
    bool updateNamedMaterials(Scene& scene, LoadContext& ctx, TsUtils::ZelkPlugin* changed);
    void retargetInstances(Scene& scene, TsUtils::ZelkPlugin* top, int32_t old, int32_t index);

    TsUtils::ZelkScene& m_mirror;
    TsUtils::ZelkSequenceData m_sequence;
    TsUtils::ZelkFrameData m_frame;
    std::recursive_mutex m_lock;
    std::atomic<bool> m_active{false}, m_heldBySecond{false};
    bool m_sceneSent = false, m_changeComplete = false;
    int32_t m_activations = 0, m_appliedActivations = 0;
    int64_t m_endIndex = 0, m_appliedEndIndex = 0;

    TsUtils::HashMap<TsUtils::FixedKey<uint64_t>, LiveLinkRecord*> m_records{10, 0.8f, 0.25f};
    std::vector<LiveLinkRecord*> m_recordBlocks;
    LiveLinkRecord* m_freeRecords = nullptr;
    int32_t m_blockUsed = 0;
    int32_t m_liveRecords = 0;
    TsUtils::IntHashMap<LiveLinkRecord*> m_kind6{10, 0.8f, 0.25f}, m_kind8{10, 0.8f, 0.25f},
        m_kind9{10, 0.8f, 0.25f}, m_instances{10, 0.8f, 0.25f};
    PluginIdSet m_newPlugins{10, 0.8f, 0.25f}, m_deletedPlugins{10, 0.8f, 0.25f},
        m_changedPlugins{10, 0.8f, 0.25f};
    TsUtils::StringHashMap<uint64_t> m_deletedByName{10, 0.8f, 0.25f};
    TsUtils::Table<uint64_t> m_cameraTypes{100}, m_environmentTypes{100};
    uint64_t m_currentFrameType = 0;
    bool m_hasCurrentFrameType = false;
    uint64_t m_unitsType = 0;
    bool m_hasUnitsType = false;
    // The units the last load took (known once a load took them), whether a buffer touched
    // a units plugin since, and whether they differ now.
    Units m_loadedUnits;
    bool m_unitsKnown = false, m_unitsTouched = false, m_unitsChanged = false;
    bool m_clearedAfterLoad = false;
    // Plugins deleted since the references were last cut (their addresses, never read, and
    // names), and by a deleted plugin's name the parameters (plugin id, name) cut from it.
    std::map<const void*, std::string> m_goneAddresses;
    std::map<std::string, std::vector<std::pair<uint64_t, std::string>>> m_cutReferences;
    // The plugins the buffer being applied made, bound by name at its end, and the addresses
    // of those still there.
    std::vector<TsUtils::ZelkPlugin*> m_madeInBuffer;
    std::set<const void*> m_madeAddresses;
    PluginIdSet m_cameraPlugins{10, 0.8f, 0.25f}, m_environmentPlugins{10, 0.8f, 0.25f};
    bool m_camerasChanged = false, m_environmentChanged = false;
    int64_t m_currentFramePlugin = -1;
    int32_t m_currentFrame = INT32_MIN;
    bool m_timeChanged = false;
    PluginIdSet m_selectedPlugins{10, 0.8f, 0.25f};
    int64_t m_hoveredPlugin = -1;
    int32_t m_appendFailures = 0;
    std::string m_lastAppendFailure;
    // The last collected cameras and environment, which convertCamera and convertEnvironment
    // convert.
    TsUtils::Table<void*> m_cameras{-1}, m_environment{-1};
};

}  // namespace nebx
