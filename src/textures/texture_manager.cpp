// The texture registry: slots, the name and plugin-key indexes, reference and pin counts,
// the request queue and the manager's life.
#include "src/textures/texture_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/generate_mips_pass.h"
#include "src/textures/image_sequence.h"
#include "src/textures/texture_load_threads.h"
#include "src/textures/texture_tile_sets.h"

namespace nebx {

namespace {

// Hands out counted references to texture slots and turns requests for files, memory images and
// plugin bitmaps into queue entries for the loading threads. A file or plugin request looks for a
// known slot under the lock, else allocates one, pins it for the caller and queues a load that
// holds its own unpinned reference. Counts are atomic and change without the lock; the release
// that brings a slot to zero takes the lock and frees it. Entries sit in blocks that stay in place
// while the table grows. Clearing empties the slots and indexes but keeps the blocks, which go
// with the manager.
void sleep20ms() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The variant is part of the name because it changes the pixels read, so one file can fill several
// slots. For "a.png" with the tangent space flag and blue2Z 2 the name is
// "a.png:forLinearNormalMapInTangentSpace:blue2Z_2"; without the flag blue2Z does not enter the
// name.
TsUtils::CharString makeTextureName(const TsUtils::CharString& path, const TextureVariant* variant) {
    std::string name(path.view());
    if (variant && variant->forLinearNormalMapInTangentSpace) {
        name += ":forLinearNormalMapInTangentSpace";
        if (variant->blue2Z != 0) name += ":blue2Z_" + std::to_string(variant->blue2Z);
    }
    return TsUtils::CharString(name.c_str(), name.size());
}

// carriedValue is left out on purpose of lookup: two contexts that differ in it alone lead to the
// same slot.
TexturePluginKeyIdentity identityOf(const TexturePluginKey& key) {
    TexturePluginKeyIdentity id;
    id.table = key.name.table();
    id.nameIndex = key.name.index();
    id.comparedValue = key.comparedValue;
    return id;
}

}  // namespace

// The depth picks the row and the channel count the column: 4 channels of 16 bits read row 1,
// column 3, giving 10. 0 means no format, which is also the answer for 3 channels of 8 or 16 bits.
// A negative count cast by a caller becomes a large unsigned value and gives 0 too.
uint32_t getTextureFormat(uint32_t channels, uint32_t bitsPerChannel) {
    static const uint32_t formats[3][4] = {{61, 49, 0, 28}, {54, 34, 0, 10}, {41, 16, 6, 2}};
    if (channels < 1 || channels > 4) return 0;
    const int row = bitsPerChannel == 8 ? 0 : bitsPerChannel == 16 ? 1 : bitsPerChannel == 32 ? 2 : -1;
    return row < 0 ? 0 : formats[row][channels - 1];
}

// Leaves live alone, since allocateSlot sets it before the callers reset the entry. Both counts go
// to zero, so a reset has to come before the first reference to the slot is made.
void TextureEntry::reset(int32_t deviceCount) {
    data = TextureData(deviceCount);
    name = TsUtils::CharString();
    tileFiles.clear();
    // -1 stands for a file that could not be read for its status, and for slots that have no file.
    fileTime = fileSize = -1;
    refCount.store(0);
    pinCount.store(0);
    pluginKey = TexturePluginKey();
    liveLinkOwner = nullptr;
    colorSettings = TextureColorSettings();
    loadError = TsUtils::CharString();
    searchedFolders = TsUtils::CharString();
    published = 0;
    refused = 0;
}

TextureManager::TextureManager(const TsUtils::Table<Device*>& devices_,
                               TsUtils::ThreadManager* threadManager_)
    : threadManager(threadManager_) {
    lock.section.initialize(2000);
    // The block pointers start as null and the array has its full size from the beginning, so
    // growing never moves it.
    m_blocks = new TextureEntry*[kMaxBlocks]();
    for (Device* d : devices_) {
        DeviceRecord r;
        r.device = d;
        devices.add(std::move(r));
    }
    // Two threads are left for other work, but at least one loads: 16 gives 14, while 2 gives 0
    // and is raised to 1.
    loadThreadCount = std::max(1, TsUtils::getNumThreads() - 2);
    uploadThreadCount = loadThreadCount;
    if (devices.count() > 0) {
        commandContexts = new CommandWrapperList(devices_, uint32_t(uploadThreadCount), threadManager);
        TsUtils::Table<Device*> first{-1};
        first.add(devices_[0]);
        // Loading gets contexts on the first device alone, while commandContexts covers every
        // device.
        loadContexts = new CommandWrapperList(first, uint32_t(loadThreadCount), threadManager);
        if (devices_[0]->directWrapper) {
            mipsPass = new GenerateMipsPass();
            mipsPass->init(devices_[0]);
        }
    }
    // Comes last, so the procedure starts on a manager whose contexts and mips pass already exist.
    controlThread = new TextureManagerControlThread(this);
    if (threadManager && threadManager->runProcedure(controlThread, 0) != 0) {
        logError("ERROR: The texture loading threads could not be started !");
        // No procedure will run to set this flag, and the destructor would otherwise wait for it
        // without end.
        controlThread->finished = 1;
    }
}

TextureManager::~TextureManager() {
    if (controlThread) {
        controlThread->loadJob.quit.store(1);
        // stopCode is a plain integer that other threads may read at this moment, hence the atomic
        // access.
        std::atomic_ref<int32_t>(controlThread->loadJob.stopCode).store(1);
        if (threadManager)
            while (!controlThread->finished.load()) {
                // The event is auto-reset, so one set wakes at most one thread, and a set on an
                // event still signalled adds nothing. Repeating it until the procedure has
                // finished lets every sleeping load thread wake and see quit.
                signalLoad();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        delete controlThread;
        // From here signalLoad does nothing, so the cleanup below cannot touch the deleted job.
        controlThread = nullptr;
    }
    // Needs the blocks, the queue and the lock, which is why those are taken down after it.
    clear();
    delete commandContexts;
    delete loadContexts;
    delete mipsPass;
    queue.freeMem();
    for (auto e : minMipTables) delete e.value;
    minMipTables.clear();
    for (int32_t b = 0; b < m_blocksMade; ++b) delete[] m_blocks[b];
    delete[] m_blocks;
    devices.freeMem();
    lock.section.destroy();
}

// ---- Slots

int32_t TextureManager::allocateSlot() {
    int32_t slot;
    if (freeSlots.count() == 0) {
        if (nextSlot >= kMaxBlocks << kBlockShift) return -1;
        slot = nextSlot++;
        highestSlot = slot;
    } else {
        // The slot freed last is used again first. highestSlot can only rise here, as a reused
        // slot may lie below it.
        slot = freeSlots[freeSlots.count() - 1];
        freeSlots.remove(freeSlots.count() - 1);
        highestSlot = std::max(highestSlot, slot);
    }
    ++liveCount;
    // The entry's block has to exist before the next line writes to it.
    ensureEntries(slot + 1);
    entry(slot).live = 1;
    changeCounter.fetch_add(1);
    return slot;
}

// Adds whole blocks until count entries fit, then resets the entries that come into use. Existing
// blocks are not moved, so a TextureEntry reference held by a caller stays valid.
void TextureManager::ensureEntries(int32_t count) {
    const int32_t have = m_entryCount.load();
    if (count <= have) return;
    while ((m_blocksMade << kBlockShift) < count) {
        auto* block = new TextureEntry[size_t(1) << kBlockShift];
        for (int32_t i = 0; i <= kBlockMask; ++i) block[i].reset(deviceCount());
        m_blocks[m_blocksMade++] = block;
    }
    // Entries left from before a clear start again empty.
    for (int32_t i = have; i < count; ++i) entry(i).reset(deviceCount());
    // Stored after the entries are ready: addRef and hasTexture check this count without the lock,
    // and must not reach an entry still being set up.
    m_entryCount.store(count, std::memory_order_release);
}

// Makes the reference a requester receives. It adds one to both the reference count and the pin
// count, and the holder has to give back both.
TextureRef TextureManager::pinnedRef(int32_t index) {
    TextureRef ref;
    ref.manager = this;
    ref.index = index;
    ref.pinned = 1;
    addRef(ref);
    return ref;
}

// Ignores references of another manager and indexes out of range, such as the empty reference a
// failed request returns.
void TextureManager::addRef(const TextureRef& ref) {
    if (ref.manager != this || ref.index < 0 || ref.index >= entryCount()) return;
    TextureEntry& e = entry(ref.index);
    e.refCount.fetch_add(1);
    if (ref.pinned) {
        const int32_t pins = e.pinCount.fetch_add(1) + 1;
        if (pins == 0 || pins == 1) residencyChanged.store(1);
    }
}

bool TextureManager::hasTexture(int32_t index) const {
    return index >= 0 && index < entryCount() && entry(index).refCount.load() > 0;
}

// Returns the new pin count, or 0 for an index out of range. The residency flag is raised when the
// count crosses between unpinned and pinned: 1 with delta -1 gives 0 and raises it, 1 with delta 1
// gives 2 and does not.
int32_t TextureManager::addPins(int32_t index, int32_t delta) {
    if (index < 0 || index >= entryCount()) return 0;
    const int32_t before = entry(index).pinCount.fetch_add(delta);
    const int32_t after = before + delta;
    if ((before <= 0) != (after <= 0)) residencyChanged.store(1);
    return after;
}

void TextureManager::signalLoad() {
    if (controlThread) controlThread->loadJob.loadEvent.set();
}

// The request's own reference keeps the slot from being freed and reused while the load waits,
// even if the requester lets go at once. It is unpinned, so a waiting load does not count as use
// by the scene.
void TextureManager::targetSlot(TextureLoadRequest& request, int32_t index) {
    request.texture.manager = this;
    request.texture.index = index;
    request.texture.pinned = 0;
    addRef(request.texture);
}

// Callers hold the lock. The request is added before the signal, so a woken thread has something
// to find.
void TextureManager::appendRequest(TextureLoadRequest& request) {
    loadsQueued.store(1);
    queue.add(request);
    signalLoad();
}

// Puts a request in front of those waiting at position. With queue a, b, c and position 1, c is
// added again to give a, b, c, c; the loop moves b up to give a, b, b, c; then the request r
// replaces the first b, giving a, r, b, c.
void TextureManager::insertRequestAt(int32_t position, const TextureLoadRequest& request) {
    if (position >= queue.count()) {
        queue.add(request);
        return;
    }
    const TextureLoadRequest last = queue[queue.count() - 1];  // add may move the table
    queue.add(last);
    // Runs from the end downwards, so each entry is copied before it is overwritten.
    for (int32_t i = queue.count() - 2; i > position; --i) queue[i] = queue[i - 1];
    queue[position] = request;
}

// ---- Requests

std::vector<TsUtils::CharString> TextureManager::textureFiles() const {
    std::lock_guard<Lock> guard(lock);
    std::vector<TsUtils::CharString> files;
    for (int32_t i = 0; i < entryCount(); ++i) {
        const TextureEntry& e = entry(i);
        // The reference count can reach zero shortly before the releasing thread gets the lock to
        // clear live, so both are checked.
        if (!e.live || e.refCount.load() <= 0) continue;
        if (!e.data.path.empty()) files.push_back(e.data.path);
        files.insert(files.end(), e.tileFiles.begin(), e.tileFiles.end());
    }
    return files;
}

// Returns a pinned reference at once, while the pixels arrive later from the load threads. An
// empty path or a full slot table gives an empty reference. Path search and file status are done
// before the lock is taken, so slow disks do not hold up other callers.
TextureRef TextureManager::requestTexture(const char* path, const PathResolver* resolver,
                                          const TextureColorSettings& settings,
                                          const TextureVariant* variant) {
    if (!path || !*path) return TextureRef();
    // A set of UV tiles is named by its tagged name and the folder its tiles were found in.
    std::vector<TextureTileFile> tiles;
    TsUtils::CharString resolved;
    if (isTileSetName(path)) {
        tiles = findTextureTiles(path, resolver);
        resolved = TsUtils::CharString(path);
    } else {
        resolved = resolver ? resolver->resolvePath(path) : TsUtils::CharString(path);
    }
    TsUtils::CharString name = makeTextureName(resolved, variant);
    if (!tiles.empty()) {
        // The first tile's path tells apart sets with the same tagged name found in different
        // folders.
        const std::string key = std::string(name.view()) + ":tilesOf:" + tiles[0].path.c_str();
        name = TsUtils::CharString(key.c_str(), key.size());
    }
    // A file written again since it was read (a host that sends its texture again under the
    // same name, an image edited beside the scene) is read again: its holders keep the old
    // pixels until they let go, the requester gets the new ones.
    int64_t fileTime = -1, fileSize = -1;
    TsUtils::FileStatInfo status;
    // A file that is missing keeps -1 for both values. Asking for it again finds the same slot,
    // and once the file appears the values differ and a new slot is read.
    if (tiles.empty() && TsUtils::fileStat(&status, resolved.c_str()) == 0) {
        fileTime = status.modificationNanoseconds;
        fileSize = status.size;
    }
    std::lock_guard<Lock> guard(lock);
    const uint32_t found = nameIndex.find(name.c_str());
    if (found != nameIndex.capacity()) {
        const int32_t index = nameIndex.valueAt(found);
        TextureEntry& known = entry(index);
        // Tile sets are shared by name alone, without comparing file times.
        if (!tiles.empty() || (known.fileTime == fileTime && known.fileSize == fileSize)) {
            // A later request can turn this setting on but not off; the slot's other color
            // settings stay those of the first request.
            if (settings.fullResolutionOnly) known.colorSettings.fullResolutionOnly = 1;
            return pinnedRef(index);
        }
        // Only the index forgets the old slot. Its entry keeps the name, which is why
        // releaseTexture compares the index before erasing.
        nameIndex.erase(name.c_str());
    }
    const int32_t index = allocateSlot();
    if (index < 0) return TextureRef();
    nameIndex.insert(name.c_str(), index);
    TextureEntry& e = entry(index);
    // Clears whatever the slot held before; it must precede pinnedRef, which would otherwise lose
    // its counts.
    e.reset(deviceCount());
    e.data.path = resolved;
    e.name = name;
    e.fileTime = fileTime;
    e.fileSize = fileSize;
    if (fileTime < 0 && tiles.empty() && resolver) e.searchedFolders = resolver->searchedFolders();
    for (const TextureTileFile& tile : tiles) e.tileFiles.push_back(tile.path);
    e.colorSettings = settings;
    TextureRef result = pinnedRef(index);
    TextureLoadRequest request;
    request.path = resolved;
    request.tiles = std::move(tiles);
    if (variant) request.variant = *variant;
    request.colorSettings = settings;
    targetSlot(request, index);
    appendRequest(request);
    return result;
}

// The bytes are copied into the request, so the caller may free them on return. Such a slot has no
// name and no plugin key: the same image sent twice takes two slots. The length is limited to what
// the int32_t allocation can take.
TextureRef TextureManager::requestTextureFromMemory(const uint8_t* bytes, int64_t length, const char* format,
                                                    const TextureColorSettings& settings,
                                                    const TextureVariant* variant) {
    if (!bytes || length <= 0 || length > INT32_MAX) return TextureRef();
    TextureLoadRequest request;
    if (!request.data.allocateUninitialized(int32_t(length))) return TextureRef();
    std::memcpy(request.data.data(), bytes, size_t(length));
    request.format = format ? format : "";
    if (variant) request.variant = *variant;
    request.colorSettings = settings;
    std::lock_guard<Lock> guard(lock);
    const int32_t index = allocateSlot();
    if (index < 0) return TextureRef();
    TextureEntry& e = entry(index);
    e.reset(deviceCount());
    e.colorSettings = settings;
    TextureRef result = pinnedRef(index);
    targetSlot(request, index);
    appendRequest(request);
    return result;
}

bool TextureManager::resolveSequenceFrame(const PathResolver* resolver, TsUtils::CharString& fileName,
                                          const ImageSequenceParams& params) const {
    return resolveImageSequenceFrame(resolver, fileName, params);
}

// A known key returns the existing slot without reading the plugin again or applying the new
// settings; changed pixels go through reloadTextureFromPlugin.
TextureRef TextureManager::requestTextureFromPlugin(TsUtils::ZelkPlugin* plugin,
                                                    const TextureConversionContext& context,
                                                    const TextureColorSettings& settings) {
    if (!plugin) return TextureRef();
    std::lock_guard<Lock> guard(lock);
    TexturePluginKey key;
    key.name = names.acquire(plugin->getPluginName());
    key.carriedValue = context.carriedValue;
    key.comparedValue = context.comparedValue;
    const TexturePluginKeyIdentity id = identityOf(key);
    const uint32_t found = keyIndex.find(id);
    if (found != keyIndex.capacity()) return pinnedRef(keyIndex.valueAt(found));
    const int32_t index = allocateSlot();
    if (index < 0) return TextureRef();
    keyIndex.insert(id, index);
    TextureEntry& e = entry(index);
    e.reset(deviceCount());
    e.pluginKey = key;
    e.colorSettings = settings;
    // The live-link renderer is not part of this program yet: the owner is only kept.
    e.liveLinkOwner = context.liveLinkOwner;
    TextureRef result = pinnedRef(index);
    loadsQueued.store(1);
    // Counted before the request is queued, so waitForPluginTextures cannot see zero while this
    // load is waiting.
    pendingPluginLoads.fetch_add(1);
    TextureLoadRequest request;
    request.plugin = plugin;
    request.colorSettings = settings;
    targetSlot(request, index);
    // Goes to the read position, ahead of all files still waiting. Of two plugin requests waiting
    // together, the later one is therefore taken first.
    insertRequestAt(queueReadIndex, request);
    signalLoad();
    return result;
}

// Queues another read into the same slot, so existing references stay valid and no new one is
// returned.
void TextureManager::reloadTextureFromPlugin(int32_t index, TsUtils::ZelkPlugin* plugin,
                                             const TextureConversionContext& context) {
    if (!plugin) return;
    std::lock_guard<Lock> guard(lock);
    if (index < 0 || index >= entryCount()) return;
    InternedString name = names.acquire(plugin->getPluginName());
    TextureEntry& e = entry(index);
    // The slot may have been freed and given to another texture since the caller noted its index;
    // a different name or comparedValue leaves it untouched.
    if (e.pluginKey.comparedValue != context.comparedValue || !(e.pluginKey.name == name)) return;
    loadsQueued.store(1);
    pendingPluginLoads.fetch_add(1);
    TextureLoadRequest request;
    request.plugin = plugin;
    request.colorSettings = e.colorSettings;
    targetSlot(request, index);
    insertRequestAt(queueReadIndex, request);
    signalLoad();
}

// ---- Release

void TextureManager::releaseTexture(int32_t index, bool unpin) {
    if (index < 0 || index >= entryCount()) return;
    TextureEntry& e = entry(index);
    if (unpin) {
        const int32_t before = e.pinCount.fetch_sub(1);
        if (before == 1 || before == 0) residencyChanged.store(1);
    }
    if (e.refCount.fetch_sub(1) != 1) return;
    std::lock_guard<Lock> guard(lock);
    // A request that found the slot by name meanwhile keeps it.
    if (e.refCount.load() != 0 || !e.live) return;
    e.live = 0;
    freeSlots.add(index);
    --liveCount;
    if (e.published) changeCounter.fetch_add(1);
    if (!e.name.empty()) {
        // The name may lead to a newer read of its file by now.
        const uint32_t named = nameIndex.find(e.name.c_str());
        if (named != nameIndex.capacity() && nameIndex.valueAt(named) == index)
            nameIndex.erase(e.name.c_str());
    } else if (!e.pluginKey.name.isNull()) {
        keyIndex.erase(identityOf(e.pluginKey));
    }
    // Follows the index removal above, which still needs the entry's name and key.
    e.reset(deviceCount());
    for (auto t : minMipTables) {
        MinMipTable* table = t.value;
        // The next texture in this slot must not inherit the mip request of the old one.
        if (table && table->count() > index) (*table)[index] = kMipNotNeeded;
    }
}

// An index or device out of range gives an empty handle.
ResourceRef TextureManager::getGpuTexture(int32_t index, int32_t device) {
    std::lock_guard<Lock> guard(lock);
    if (index < 0 || index >= entryCount()) return ResourceRef();
    TextureData& d = entry(index).data;
    if (device < 0 || device >= d.gpuTextures.count()) return ResourceRef();
    return gpuTextureHandle(d.gpuTextures[device].getD3D12Resource());
}

void TextureManager::waitForPluginTextures() {
    while (pendingPluginLoads.load() != 0) sleep20ms();
}

void TextureManager::clear() {
    // Waits before taking the lock, so other threads can still take it in the meantime.
    waitForPluginTextures();
    std::lock_guard<Lock> guard(lock);
    queueCancelled = queue.count();
    // With the read position at the end, no old request is left to be taken.
    queueReadIndex = queue.count();
    queueDone = 0;
    ++queueGeneration;
    // Must run while the entry count still stands: releaseTexture ignores indexes beyond it. Slots
    // this puts on the free list are dropped with that list below.
    for (TextureLoadRequest& r : queue) r.releaseTexture();
    changeCounter.fetch_add(1);
    liveCount = 0;
    nextSlot = 0;
    highestSlot = -1;
    freeSlots.clear();
    const int32_t n = entryCount();
    m_entryCount.store(0, std::memory_order_release);
    for (int32_t i = 0; i < n; ++i) {
        entry(i).reset(deviceCount());
        entry(i).live = 0;
    }
    nameIndex.clear();
    keyIndex.clear();
    for (DeviceRecord& d : devices) {
        d.infoUpload.reset();
        d.infoGpu.reset();
    }
    for (auto t : minMipTables) delete t.value;
    minMipTables.clear();
}

// ---- Program-filled textures

TextureRef TextureManager::createTexture(int32_t width, int32_t height, int32_t channels,
                                         int32_t bitsPerChannel, bool uav,
                                         TsUtils::Table<ResourceRef>* gpuTexturesOut, bool crossNode,
                                         bool change, uint32_t depth) {
    if (width <= 0 || height <= 0 || (bitsPerChannel != 8 && bitsPerChannel != 32)) return TextureRef();
    std::lock_guard<Lock> guard(lock);
    const int32_t index = allocateSlot();
    if (index < 0) return TextureRef();
    TextureEntry& e = entry(index);
    e.reset(deviceCount());
    TextureData& d = e.data;
    d.format = getTextureFormat(uint32_t(channels), uint32_t(bitsPerChannel));
    d.width[0] = uint32_t(width);
    d.height[0] = uint32_t(height);
    d.depth = depth;
    d.loadTime = 0;
    d.flags = channels >= 1 && channels <= 4 ? uint32_t(channels - 1) : 0;
    d.channels = uint32_t(channels);
    d.bitsPerChannel = uint32_t(bitsPerChannel);
    if (change) changeCounter.fetch_add(1);
    if (gpuTexturesOut) {
        gpuTexturesOut->clear();
        for (int32_t i = 0; i < devices.count(); ++i) {
            Device& device = *devices[i].device;
            softgpu::HeapProperties heap = heapOf(device, softgpu::HeapType::Default);
            heap.creationNodeMask = device.nodeMask;
            // crossNode makes the texture visible to all nodes, though its memory stays on the
            // device's own node.
            heap.visibleNodeMask = crossNode ? device.allNodesMask : device.nodeMask;
            softgpu::Ref<softgpu::Resource> texture = createTexture2D(
                device, d.width[0], d.height[0], d.format,
                uav ? softgpu::ResourceFlags::AllowUnorderedAccess : softgpu::ResourceFlags::None,
                uav ? softgpu::ResourceStates::UnorderedAccess : softgpu::ResourceStates::CopyDest, heap, 1);
            if (!texture) {
                logError("ERROR: Failed to allocate memory for texture #%d on device #%d", int(index),
                         int(i));
                // Copies already made on earlier devices are dropped too, so the caller gets
                // either a full set or none. The slot is given back by hand because it has no
                // reference whose release could free it.
                d.releaseGpuTextures();
                gpuTexturesOut->freeMem();
                freeSlots.add(index);
                --liveCount;
                e.reset(deviceCount());
                e.live = 0;
                return TextureRef();
            }
            d.gpuTextures[i] = gpuTextureHandle(texture);
            gpuTexturesOut->add(gpuTextureHandle(texture));
        }
        d.flags |= kTextureResident;
    }
    return pinnedRef(index);
}

// Takes over the caller's reference, even when the pixels are refused. They are accepted if the
// array is not empty and rowPitch is a nonzero multiple of kTextureRowAlignment.
void TextureManager::setTexturePixels(TextureRef ref, const TsUtils::SharedArray<float>& texels,
                                      uint32_t rowPitch) {
    // The caller's reference is given to this call and released at its end.
    TextureRef own = ref;
    // The extra reference is unpinned, so it keeps the slot alive during the call without changing
    // its pin count.
    own.pinned = 0;
    addRef(own);
    if (ref.manager == this && texels.data() && texels.count() > 0 && rowPitch != 0 && ref.index >= 0 &&
        ref.index < entryCount() && rowPitch % kTextureRowAlignment == 0) {
        changeCounter.fetch_add(1);
        TextureData& d = entry(ref.index).data;
        // Drops the old pixels before the new row pitch and texels go in.
        d.clearPixels();
        d.rowPitch[0] = rowPitch;
        d.pixels32 = texels;
        // The slot lost its GPU copies: the next residency pass has work.
        residencyChanged.store(1);
    }
    releaseTextureRef(own);
    releaseTextureRef(ref);
}

MemoryUsage TextureManager::getMemoryUsage() {
    MemoryUsage usage;
    getGpuMemoryUsage(usage);
    return usage;
}

}  // namespace nebx
