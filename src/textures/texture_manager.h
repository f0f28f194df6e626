// The renderer's one registry of textures. Every image a material, a light, the sky or the
// clouds put on the GPU lives in one counted slot, reached through a TextureRef. Loads run on
// the manager's own threads, mip chains are built on the first GPU, and a per-frame residency
// pass keeps the pinned textures on every device. Consumers follow the change counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Data/records/query_results.h"  // HLSLTextureInfo, the record shaders read
#include "platform/os/critical_section.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/table.h"
#include "src/gpu/memory_report.h"
#include "src/gpu/resource_ref.h"
#include "src/materials/material_seams.h"
#include "src/properties/string_table.h"
#include "src/scene/scene.h"
#include "src/textures/texture_data.h"

namespace TsUtils {
class ThreadManager;
class ZelkPlugin;
}  // namespace TsUtils

namespace nebx {

class CommandWrapperList;
class Device;
class GenerateMipsPass;
class TextureManagerControlThread;

// The key of a texture made from a RawBitmapBuffer plugin.
struct TexturePluginKey {
    InternedString name;
    uint32_t carriedValue = 0xFFFFFFFFu;
    uint32_t comparedValue = 0xFFFFFFFFu;
};

// What equality of plugin keys looks at, and therefore all the key index hashes: two keys
// with the same name and compared value but different carried values are one texture.
struct TexturePluginKeyIdentity {
    const StringTable* table = nullptr;
    int32_t nameIndex = -1;
    uint32_t comparedValue = 0;
};

struct TextureEntry {
    TextureEntry() = default;
    explicit TextureEntry(int32_t deviceCount) : data(deviceCount) {}

    TextureData data;
    TsUtils::CharString name;                    // empty for in-memory and plugin textures
    std::vector<TsUtils::CharString> tileFiles;  // the files of a set of UV tiles
    // The file's modification time and size when it was requested (-1 for a file that was not
    // there); a request that finds the file changed since reads it again into a slot of its own.
    int64_t fileTime = -1, fileSize = -1;
    std::atomic<int32_t> refCount{0};
    std::atomic<int32_t> pinCount{0};
    TexturePluginKey pluginKey;
    void* liveLinkOwner = nullptr;
    TextureColorSettings colorSettings;
    // Why the slot's last load failed, in the loader's words; empty once one succeeded.
    TsUtils::CharString loadError;
    // Where the scene's paths looked for a file that was not there, for the warning that names it.
    TsUtils::CharString searchedFolders;
    uint8_t published = 0;
    // 1 once the devices could not hold the texture's pixels, 2 once they held only its
    // streamed levels: each is logged once.
    uint8_t refused = 0;
    // Set while the slot is allocated: of two releases that both saw the count reach 0 (a
    // find by name revived the slot in between), only the first frees it.
    uint8_t live = 0;

    // Back to a fresh empty entry (live stays); releases name, key, pixels and GPU textures.
    void reset(int32_t deviceCount);
};

// Per consumer: the finest level wanted of each slot; 256 means not needed.
struct MinMipTable : TsUtils::Table<int32_t> {
    using TsUtils::Table<int32_t>::Table;
    uint64_t view = 0;  // the view of the feedback it holds
};
inline constexpr int32_t kMipNotNeeded = kTextureMipNotNeeded;

// A counted handle of a committed GPU texture. Each handle has a holder of its own: holder
// counts are not atomic, and texture handles are dropped on any thread.
inline ResourceRef gpuTextureHandle(const softgpu::Ref<softgpu::Resource>& texture) {
    return texture ? ResourceRef(new ResourceHolder{texture, 1, nullptr, nullptr, {}, 0}) : ResourceRef();
}

// Formats of textures by channel count and bits per channel; 0 for any other pair.
uint32_t getTextureFormat(uint32_t channels, uint32_t bitsPerChannel);
// "%.2lf%s" of a byte count with its unit (" G", " M", " K" or none).
TsUtils::CharString formatByteSize(uint64_t bytes);

class TextureManager final : public TextureRequests, public SceneTextureService {
public:
    // Builds the manager for the hub's devices and starts its load threads on threadManager
    // (without a thread manager loads are only taken by runQueuedLoads).
    TextureManager(const TsUtils::Table<Device*>& devices, TsUtils::ThreadManager* threadManager);
    ~TextureManager() override;
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // ---- Registry
    TextureRef requestTexture(const char* path, const PathResolver* resolver,
                              const TextureColorSettings& settings,
                              const TextureVariant* variant = nullptr) override;
    TextureRef requestTextureFromMemory(const uint8_t* bytes, int64_t length, const char* format,
                                        const TextureColorSettings& settings,
                                        const TextureVariant* variant = nullptr);
    TextureRef requestTextureFromPlugin(TsUtils::ZelkPlugin* plugin, const TextureConversionContext& context,
                                        const TextureColorSettings& settings) override;
    bool resolveSequenceFrame(const PathResolver* resolver, TsUtils::CharString& fileName,
                              const ImageSequenceParams& params) const override;
    void reloadTextureFromPlugin(int32_t index, TsUtils::ZelkPlugin* plugin,
                                 const TextureConversionContext& context);
    // Drops one reference (and a pin with unpin); the last reference frees the slot.
    void releaseTexture(int32_t index, bool unpin) override;
    void addReference(int32_t index, bool pinned) override {
        addRef(TextureRef{this, index, uint8_t(pinned)});
    }
    // One more reference (and pin, for a pinned reference) of the slot ref names.
    void addRef(const TextureRef& ref);
    // The device's GPU texture of the slot (one more reference), null when none.
    ResourceRef getGpuTexture(int32_t index, int32_t device);
    void waitForPluginTextures();
    // Cancels the queued loads and empties the registry.
    void clear();
    // The files the registry's held textures are read from (resolved as requested, the tiles
    // of a tile set among them; none for in-memory and plugin textures): what a render reads,
    // which its output must not replace.
    std::vector<TsUtils::CharString> textureFiles() const;
    // The files found missing since the last call, each once, in the order met: the log says
    // where they were looked for, the window only that they were not found. Only those a holder
    // still asks for: a scene closed before the call (a stopped load) has nothing left to tell.
    std::vector<TsUtils::CharString> takeMissingTextures();

    // ---- Program-filled textures
    TextureRef createTexture(int32_t width, int32_t height, int32_t channels, int32_t bitsPerChannel,
                             bool uav, TsUtils::Table<ResourceRef>* gpuTexturesOut, bool crossNode,
                             bool change, uint32_t depth = 1);
    void setTexturePixels(TextureRef ref, const TsUtils::SharedArray<float>& texels, uint32_t rowPitch);

    // ---- Residency
    // False when it failed; deviceRefused (when given) tells whether the device refused the memory
    // rather than the data being unusable.
    bool uploadTexture(int32_t threadIndex, TextureData& data, int32_t firstLevel, bool firstDeviceOnly,
                       bool singleLevel, bool* deviceRefused = nullptr);
    // The frame's residency pass. changed is set when the streaming mode changed, or when a
    // pass not forced moved the levels the look-ups read of a texture in use: the image then
    // mixes two resolutions unless it starts again (a forced pass's caller restarts after any
    // upload). A texture refused whole keeps its streamed levels without being asked for again
    // until the devices' free memory grows or its pixels change.
    bool uploadTexturesToGPU(bool streaming, bool force, bool& changed);
    // The consumer's table from its devices' read-backs (see SceneTextureService); a table
    // that changes makes the next residency pass run.
    void setMinMipFeedback(uint32_t consumerId, uint64_t view, const ResourceRef* readbacks,
                           int32_t readbackCount, int32_t count) override;
    void removeMinMipFeedback(uint32_t consumerId);

    // ---- Texture information buffer, load wait and statistics
    bool updateTextureInfoBuffer();
    // Waits for the queued loads; with stop, ends early once stop(stopUser) is true (false then).
    bool waitForTextures(bool print, int (*progress)(void*, const char*, int, int), void* userData,
                         bool (*stop)(void*) = nullptr, void* stopUser = nullptr);
    // Waits for the loads queued so far and tells whether the slot has pixels: false for an
    // index without a texture and for a file that could not be loaded, whose loader's reason
    // failure then takes (when given; empty when the load gave none). For a requester that
    // reports a failed load at once (the background and environment images).
    bool waitForPixels(int32_t index, TsUtils::CharString* failure = nullptr);
    void getGpuMemoryUsage(MemoryUsage& out);
    // The textures in use whose pixels the devices could not hold at their last upload: the
    // render goes on without them, so a job that met one did not get the image it asked for.
    int64_t refusedTextureCount() const;

    // ---- TexturePins
    bool hasTexture(int32_t index) const override;
    int32_t addPins(int32_t index, int32_t delta) override;
    void markPinsChanged() override { residencyChanged.store(1); }

    // ---- SceneTextureService
    void releaseScene(int32_t sceneId) override { removeMinMipFeedback(uint32_t(sceneId)); }
    void waitForLoads() override { waitForTextures(false, nullptr, nullptr); }
    bool waitForLoadsUnless(bool (*stop)(void*), void* user) override {
        return waitForTextures(false, nullptr, nullptr, stop, user);
    }
    MemoryUsage getMemoryUsage() override;

    // Takes and loads queued requests on the calling thread until none is left (the load
    // threads' body without waiting); for a manager without a thread manager.
    void runQueuedLoads(int32_t threadIndex = 0);

    int32_t entryCount() const { return m_entryCount.load(std::memory_order_acquire); }
    // The slot's entry; valid for 0 <= index < entryCount().
    TextureEntry& entry(int32_t index) const { return m_blocks[index >> kBlockShift][index & kBlockMask]; }

    // Recursive lock guarding everything that is not atomic; lock()/unlock() for lock guards.
    struct Lock {
        kxos::CriticalSection section;
        void lock() { section.enter(); }
        void unlock() { section.leave(); }
    };

    TsUtils::ThreadManager* threadManager;
    mutable Lock lock;
    StringTable names;
    // Since the last takeMissingTextures: each file with the slot that asked for it.
    struct MissingTexture {
        TsUtils::CharString path;
        int32_t slot = -1;
    };
    std::vector<MissingTexture> missingTextures;
    bool minMipModeOn = true;
    int32_t loadThreadCount = 1;
    int32_t uploadThreadCount = 1;
    // Upload threads' contexts, device × uploadThreadCount + thread; the residency pass alone
    // records into them.
    CommandWrapperList* commandContexts = nullptr;
    // The load threads' own contexts on the first device, one per load thread, so that a mip
    // build never records into a list an upload thread is using.
    CommandWrapperList* loadContexts = nullptr;
    GenerateMipsPass* mipsPass = nullptr;
    TextureManagerControlThread* controlThread = nullptr;
    TsUtils::StringHashMap<int32_t> nameIndex{10, 0.8f, 0.25f};
    TsUtils::HashMap<TsUtils::FixedKey<TexturePluginKeyIdentity>, int32_t> keyIndex{10, 0.8f, 0.25f};
    TsUtils::Table<int32_t> freeSlots{-1};
    int32_t liveCount = 0;
    int32_t nextSlot = 0;
    int32_t highestSlot = -1;
    std::atomic<int32_t> residencyChanged{0};
    // The smallest budget headroom of the devices after the last pass that refused a texture:
    // a refusal is kept until the headroom grows past it.
    int64_t refusalHeadroom = INT64_MAX;
    std::atomic<int32_t> loadsQueued{0};
    std::atomic<int32_t> pendingPluginLoads{0};
    TsUtils::IntHashMap<MinMipTable*> minMipTables{10, 0.8f, 0.25f};
    struct DeviceRecord {
        Device* device = nullptr;
        ResourceRef infoUpload;  // "TextureManager::HLSLTextureInfo::CPU"
        ResourceRef infoGpu;     // "TextureManager::HLSLTextureInfo::GPU"
    };
    TsUtils::Table<DeviceRecord> devices{100};
    int32_t textureInfoCount = 0;
    int32_t queueReadIndex = 0;
    int32_t queueCancelled = 0;
    int32_t queueDone = 0;
    // Raised whenever the queue is cancelled or reset: a load taken in an older generation
    // never installs, whatever position it held.
    uint32_t queueGeneration = 0;
    TsUtils::Table<TextureLoadRequest> queue{-1};
    uint64_t publishedChangeCount = 0;
    std::atomic<uint64_t> changeCounter{0};

    // ---- Load thread side (texture_load_threads.cpp)
    struct TakenRequest {
        TextureLoadRequest request;  // without its texture reference
        int32_t position = -1;
        uint32_t generation = 0;
    };
    // The next request to load, false when none is waiting.
    bool takeRequest(TakenRequest& out);
    // Loads one taken request and installs or reports its result.
    void loadTaken(TakenRequest& taken, int32_t threadIndex, class GenerateMipsPassInstance* mips);
    void reportLoadFailure(const TakenRequest& taken, const TsUtils::CharString& error);
    // The tiles of a taken set found gone, kept for takeMissingTextures unless the queue moved on.
    void noteMissingTiles(const TakenRequest& taken, const std::vector<TsUtils::CharString>& tiles);
    // Under the lock: path found missing for the slot, once until taken.
    void noteMissingTexture(const TsUtils::CharString& path, int32_t slot);
    void finishFailedRequest(int32_t position);
    bool buildMipMaps(TextureData& data, int32_t threadIndex, const TextureColorSettings& settings,
                      GenerateMipsPassInstance* mips);
    // Signals the load event (one waiting load thread wakes).
    void signalLoad();
    int32_t deviceCount() const { return devices.count(); }

private:
    static constexpr int32_t kBlockShift = 10;
    static constexpr int32_t kBlockMask = (1 << kBlockShift) - 1;
    static constexpr int32_t kMaxBlocks = 4096;

    int32_t allocateSlot();
    void ensureEntries(int32_t count);
    TextureRef pinnedRef(int32_t index);
    void insertRequestAt(int32_t position, const TextureLoadRequest& request);
    void appendRequest(TextureLoadRequest& request);
    // Gives the request its own unpinned reference to the slot that receives the result.
    void targetSlot(TextureLoadRequest& request, int32_t index);
    // The least budget headroom of the devices' local memory (INT64_MAX without devices).
    int64_t budgetHeadroom() const;
    bool uploadWith(CommandWrapperList* pool, int32_t threadIndex, TextureData& data, int32_t firstLevel,
                    bool firstDeviceOnly, bool singleLevel, bool* deviceRefused = nullptr);
    friend class MultiThreadedForUpload;

    TextureEntry** m_blocks;
    std::atomic<int32_t> m_entryCount{0};
    int32_t m_blocksMade = 0;
};

}  // namespace nebx
