// The loading threads: take requests in queue order, decode level 0 (image files through the
// file loader, RawBitmapBuffer plugins here), have the mip chain built and install the result;
// and the wait for the outstanding loads with its statistics.
#include "src/textures/texture_load_threads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/wait_progress.h"
#include "src/textures/generate_mips_pass.h"
#include "src/textures/texture_file_loading.h"
#include "src/textures/texture_manager.h"
#include "src/textures/texture_tile_sets.h"

namespace nebx {

namespace {
constexpr int64_t kMaxTextureSide = 16384;

// The longest text, with two ten-digit sizes, has 89 characters and fits the buffer. Sizes below 1
// are turned away before this is called, so the casts to unsigned do not see negative numbers.
TsUtils::CharString sizeError(int64_t width, int64_t height) {
    char text[128];
    TsUtils::formatString(text, sizeof text,
                          "One or both image dimensions (%u x %u) exceed the maximum allowed (%d)",
                          unsigned(width), unsigned(height), int(kMaxTextureSide));
    return text;
}
}  // namespace

// ---- Control thread and load job

TextureManagerLoadThread::TextureManagerLoadThread(TextureManager* manager_) : manager(manager_) {
    // Without a mip pass the list stays empty, threadProc then finds no instance, and buildMipMaps
    // leaves each texture with level 0 alone.
    if (!manager->mipsPass) return;
    for (int32_t i = 0; i < manager->loadThreadCount; ++i) {
        GenerateMipsPassInstance* instance = nullptr;
        try {
            instance = new GenerateMipsPassInstance(manager->mipsPass);
        } catch (...) {
            instance = nullptr;
        }
        // A failed creation is added as null so that entry i still belongs to thread i; that
        // thread loads textures without mip chains.
        mipPasses.add(instance);
    }
}

// Frees the list only. The instances are deleted by the control thread's destructor, whose body
// runs before its loadJob member is destroyed.
TextureManagerLoadThread::~TextureManagerLoadThread() { mipPasses.freeMem(); }

// Serves the queue until told to stop and sleeps on loadEvent when there is nothing to take. The
// stop flags are read between requests, so a request once taken is carried through loadTaken,
// which does its accounting.
int TextureManagerLoadThread::threadProc(int* stop, int*, int threadIndex, int) {
    GenerateMipsPassInstance* mips = threadIndex < mipPasses.count() ? mipPasses[threadIndex] : nullptr;
    // There are two ways to stop: the job's own quit flag and the int shared with the thread pool.
    // The latter is a plain int written by another thread, so it is read through atomic_ref.
    auto stopped = [&] { return quit.load() || std::atomic_ref<int>(*stop).load() != 0; };
    while (!stopped()) {
        TextureManager::TakenRequest taken;
        if (manager->takeRequest(taken)) {
            manager->loadTaken(taken, threadIndex, mips);
            continue;
        }
        loadEvent.wait();
    }
    return 0;
}

TextureManagerControlThread::TextureManagerControlThread(TextureManager* manager_)
    : manager(manager_), loadJob(manager_) {}

TextureManagerControlThread::~TextureManagerControlThread() {
    for (GenerateMipsPassInstance*& instance : loadJob.mipPasses) {
        delete instance;
        instance = nullptr;
    }
}

void TextureManagerControlThread::run(uint64_t) {
    TsUtils::MultiThreaded::run(&loadJob, manager->threadManager, manager->loadThreadCount, nullptr, 0);
    // Set after the pool run has returned, so whoever sees it knows that the load job is over.
    finished.store(1);
}

// ---- Taking, installing and failing requests

bool TextureManager::takeRequest(TakenRequest& out) {
    std::lock_guard<Lock> guard(lock);
    // Also turns threads away after a stopped wait, which moves queueReadIndex to the end of the
    // queue.
    if (queueReadIndex >= queue.count()) return false;
    // The reference is good only under the lock, so the fields the loaders need are copied out.
    // The texture reference stays in the queue and is reached again through position.
    const TextureLoadRequest& r = queue[queueReadIndex];
    out.request.path = r.path;
    out.request.plugin = r.plugin;
    out.request.data = r.data;
    out.request.format = r.format;
    out.request.variant = r.variant;
    out.request.colorSettings = r.colorSettings;
    out.request.tiles = r.tiles;
    out.position = queueReadIndex++;
    // Position alone does not identify a request, because the queue is cleared and its positions
    // start at 0 again. Position 3 of generation 7 and position 3 of generation 8 are different
    // loads.
    out.generation = queueGeneration;
    return true;
}

// Decodes and builds mips into a local result without holding the lock, then installs it under the
// lock in one go. Other threads therefore see the slot's old data or the complete new texture.
void TextureManager::loadTaken(TakenRequest& taken, int32_t threadIndex, GenerateMipsPassInstance* mips) {
    TsUtils::HighResTimer timer;
    TextureData result(deviceCount());
    const TextureLoadRequest& request = taken.request;
    std::vector<TsUtils::CharString> missingTiles;
    TsUtils::CharString error = request.plugin
                                    ? TextureManagerLoadThread::loadRawBitmapBuffer(result, request)
                                    : TextureManagerLoadThread::loadTexture(result, request, &missingTiles);
    // Read before the mip build, so the statistics count decoding only. The unit is nanoseconds:
    // waitForTextures divides the sum by 1e9 for seconds.
    result.loadTime = timer.elapsed(3);
    // Runs after a failed decode too, where a result without pixels makes it return at once. Its
    // return value is not needed, as a failed build leaves a valid texture of one level.
    buildMipMaps(result, threadIndex, request.colorSettings, mips);
    // Has to come before the failure report and the install: both set the queued index to -1, and
    // noteMissingTiles would then find no slot to note the tiles under.
    if (!missingTiles.empty()) noteMissingTiles(taken, missingTiles);
    if (!error.empty()) {
        reportLoadFailure(taken, error);
        return;
    }
    std::lock_guard<Lock> guard(lock);
    // Counted down before the test for stale loads, because a taken plugin load is over whether or
    // not its result is used.
    if (request.plugin) pendingPluginLoads.fetch_sub(1);
    // A load of a cancelled or reset queue never installs: its position may name a newer
    // request by now.
    if (taken.generation != queueGeneration || taken.position < queueCancelled) return;
    TextureLoadRequest& queued = queue[taken.position];
    const int32_t index = queued.texture.index;
    if (index >= 0 && index < entryCount()) {
        // RawBitmapBuffer loads set no path, so the slot keeps the one it had.
        if (result.path.empty()) result.path = entry(index).data.path;
        entry(index).data = std::move(result);
        entry(index).loadError = TsUtils::CharString();
        changeCounter.fetch_add(1);
        residencyChanged.store(1);
        queued.releaseTexture();
        // Marks the slot reference as given back, so that later code does not use this request's
        // index again.
        queued.texture.index = -1;
    }
    // Counts even when the slot is gone, or waitForTextures would wait for ever. Stale loads
    // returned above and are not counted: with 10 requests of which 4 are cancelled, the wait
    // expects 6.
    ++queueDone;
}

// Gathers all it needs under the lock and logs after letting it go. For a load that is still
// current it also does the accounting, so loadTaken can simply return afterwards.
void TextureManager::reportLoadFailure(const TakenRequest& taken, const TsUtils::CharString& error) {
    TsUtils::CharString name, searched;
    // A file that was not there when it was asked for: a texture failure never stops the
    // render, so it is a warning, with where the scene's paths looked.
    bool missing = false;
    {
        std::lock_guard<Lock> guard(lock);
        if (taken.request.plugin) pendingPluginLoads.fetch_sub(1);
        // A load that went stale fails silently: nobody waits for it and its position may belong
        // to another request.
        if (taken.generation != queueGeneration || taken.position < queueCancelled) return;
        const char* pluginName = taken.request.plugin ? taken.request.plugin->getPluginName() : nullptr;
        name = taken.request.plugin ? TsUtils::CharString(pluginName ? pluginName : "") : taken.request.path;
        // Kept for a requester that names the reason: reading the file again to learn it
        // would decode it whole once more.
        const int32_t index = queue[taken.position].texture.index;
        if (index >= 0 && index < entryCount()) {
            TextureEntry& e = entry(index);
            e.loadError = error;
            // Only a single file counts as missing, and only if it had no file time when requested
            // and is still not there. A file that exists but cannot be decoded is logged as an
            // error.
            missing = !taken.request.plugin && taken.request.tiles.empty() && e.fileTime < 0 &&
                      !TsUtils::fileExists(name.c_str());
            searched = e.searchedFolders;
            if (missing) noteMissingTexture(name, index);
        }
        // Comes after the slot has been read, because it clears the index.
        finishFailedRequest(taken.position);
    }
    if (!missing)
        logError("Loading '%s' failed ! Error : %s !", name.c_str(), error.c_str());
    else if (searched.empty())
        logWarning("Warning: texture '%s' is not found: it renders black.", name.c_str());
    else
        logWarning("Warning: texture '%s' is not found (looked for in %s): it renders black.", name.c_str(),
                   searched.c_str());
}

// The caller holds the lock. Each path is listed once, with the slot that reported it first; a
// later slot with the same path adds nothing.
void TextureManager::noteMissingTexture(const TsUtils::CharString& path, int32_t slot) {
    if (std::none_of(missingTextures.begin(), missingTextures.end(),
                     [&](const MissingTexture& m) { return m.path == path; }))
        missingTextures.push_back(MissingTexture{path, slot});
}

void TextureManager::noteMissingTiles(const TakenRequest& taken,
                                      const std::vector<TsUtils::CharString>& tiles) {
    // The same stale test as in loadTaken, needed because the lock was free during decoding. All
    // tiles are noted under the slot of their set.
    std::lock_guard<Lock> guard(lock);
    if (taken.generation != queueGeneration || taken.position < queueCancelled) return;
    const int32_t index = queue[taken.position].texture.index;
    if (index < 0 || index >= entryCount()) return;
    for (const TsUtils::CharString& tile : tiles) noteMissingTexture(tile, index);
}

// Hands over the list and empties it, so each note is judged once: those whose slot is no longer
// held are dropped and not kept for a later call.
std::vector<TsUtils::CharString> TextureManager::takeMissingTextures() {
    std::lock_guard<Lock> guard(lock);
    std::vector<TsUtils::CharString> held;
    for (const MissingTexture& m : std::exchange(missingTextures, {})) {
        // A released slot is reset (or taken by another file): its holder has gone.
        if (m.slot < 0 || m.slot >= entryCount()) continue;
        const TextureEntry& e = entry(m.slot);
        if (!e.live || e.refCount.load() <= 0) continue;
        // A missing file's slot keeps its failure; a set's keeps the tiles it was found with.
        const bool file = e.data.path == m.path && !e.loadError.empty();
        if (file || std::find(e.tileFiles.begin(), e.tileFiles.end(), m.path) != e.tileFiles.end())
            held.push_back(m.path);
    }
    return held;
}

// The caller holds the lock. A failed request counts as done, just as an installed one does, so
// that the wait can end.
void TextureManager::finishFailedRequest(int32_t position) {
    TextureLoadRequest& queued = queue[position];
    queued.releaseTexture();
    queued.texture.index = -1;
    ++queueDone;
}

void TextureManager::runQueuedLoads(int32_t threadIndex) {
    GenerateMipsPassInstance* mips = nullptr;
    // Borrows the instance that belongs to the load thread of the same index. With no control
    // thread the loads still run, but without mip chains.
    if (controlThread && threadIndex < controlThread->loadJob.mipPasses.count())
        mips = controlThread->loadJob.mipPasses[threadIndex];
    TakenRequest taken;
    while (takeRequest(taken)) {
        loadTaken(taken, threadIndex, mips);
        // Lets go of the finished request's path, tiles and other fields now and not when the next
        // request overwrites them.
        taken = TakenRequest();
    }
}

// ---- Decoding

TsUtils::CharString TextureManagerLoadThread::loadTexture(TextureData& data,
                                                          const TextureLoadRequest& request,
                                                          std::vector<TsUtils::CharString>* missingTiles) {
    // Missing tiles are reported only by the tile-set loader, so for a single file the caller's
    // list stays empty.
    if (!request.tiles.empty()) return loadTextureTileSet(data, request, missingTiles);
    return loadTextureFile(data, request);
}

TsUtils::CharString TextureManagerLoadThread::loadRawBitmapBuffer(TextureData& data,
                                                                  const TextureLoadRequest& request) {
    TsUtils::ZelkPlugin* plugin = request.plugin;
    // An absent parameter reads as 0. A missing pixels_type therefore means type 0, while a
    // missing width or height is refused as an invalid size.
    auto intParam = [&](const char* name) -> int64_t {
        TsUtils::ZelkPluginParameter* p = plugin->getParameter(name);
        return p ? p->getInt(0, 0.0) : 0;
    };
    const int64_t type = intParam("pixels_type");
    // The pixel types the buffer takes: their bytes per channel, channels given and stored.
    struct PixelsType {
        int64_t type, bytesPerChannel, channelsIn, storedChannels;
        bool srgb;
    };
    // The row {4, 1, 3, 4, true} reads: type 4 gives three one-byte channels, is stored with four
    // and is sRGB. Types without a row, such as 2, 3 and 5, are refused.
    static constexpr PixelsType kPixelsTypes[] = {
        {0, 1, 4, 4, true}, {1, 4, 4, 4, false}, {4, 1, 3, 4, true}, {6, 4, 1, 1, false}, {7, 1, 1, 1, false},
    };
    const PixelsType* known = nullptr;
    for (const PixelsType& t : kPixelsTypes)
        if (t.type == type) known = &t;
    if (!known) return "Unsupported value for RawBitmapBuffer::pixels_type";
    const int64_t bytesPerChannel = known->bytesPerChannel, channelsIn = known->channelsIn,
                  storedChannels = known->storedChannels;
    const bool srgb = known->srgb;
    const int64_t width = intParam("width"), height = intParam("height");
    if (width < 1 || height < 1) return "Invalid bitmap size in RawBitmapBuffer";
    // The lower bound is tested first, so the message prints positive sizes. With both sides at
    // most 16384, the 64-bit products below cannot overflow.
    if (width > kMaxTextureSide || height > kMaxTextureSide) return sizeError(width, height);

    // The packed pixel bytes, as a shared list when the parameter holds one.
    TsUtils::SharedArray<int32_t> words;
    if (TsUtils::ZelkPluginParameter* p = plugin->getParameter("pixels")) {
        words = p->getIntList(0.0);
        // A parameter that offers no shared list is read value by value. A count of -1 is taken as
        // one value, and a failed allocation leaves words empty, which the size check below turns
        // into an error.
        if (!words.data() || words.count() == 0) {
            int count = p->getCount(0.0);
            if (count == -1) count = 1;
            if (count > 0 && words.allocate(count))
                for (int i = 0; i < count; ++i) words.data()[i] = p->getInt(i, 0.0);
        }
    }
    // All sizes in 64 bits: a 16384² float RGBA image is 2^32 bytes.
    const uint64_t needed =
        uint64_t(width) * uint64_t(height) * uint64_t(channelsIn) * uint64_t(bytesPerChannel);
    // The list holds four bytes per element. A 3 x 1 picture of type 4 needs 9 bytes: three words
    // are enough, two are refused. Extra words are ignored.
    if (!words.data() || words.count() <= 0 || uint64_t(words.count()) * 4 < needed)
        return "Invalid pixel data in RawBitmapBuffer";
    const uint8_t* source = reinterpret_cast<const uint8_t*>(words.data());

    bool floatToBytes = false;
    if (bytesPerChannel == 4) {
        float high;
        // These bits are the float eight steps above 1, about 1.000001, so tiny rounding errors
        // around 1 still count as within range.
        const uint32_t highBits = 0x3F800008u;
        std::memcpy(&high, &highBits, 4);
        floatToBytes = true;
        const uint64_t values = needed / 4;
        for (uint64_t i = 0; i < values && floatToBytes; ++i) {
            float v;
            std::memcpy(&v, source + i * 4, 4);
            // One value outside the range, such as 2.0, keeps the whole picture in floats. NaN
            // fails both comparisons and has the same effect.
            floatToBytes = v >= -1e-6f && v <= high;
        }
    }
    const int64_t storedBytes = floatToBytes ? 1 : bytesPerChannel;
    const uint64_t rowBytes = uint64_t(width) * uint64_t(storedChannels) * uint64_t(storedBytes);
    // Rounds up to the row alignment: with 256, a row of 100 four-byte pixels goes from 400 to 512
    // bytes.
    const uint64_t pitch =
        (rowBytes + kTextureRowAlignment - 1) / kTextureRowAlignment * kTextureRowAlignment;
    const uint64_t total = pitch * uint64_t(height);
    TsUtils::SharedArray<uint8_t> pixels;
    // The array count is a 32-bit int. A 16384 x 16384 picture of four byte channels needs 2^30
    // bytes and fits; with four floats it needs 2^32 and ends here.
    if (total > uint64_t(INT32_MAX) || !pixels.allocate(int32_t(total))) return "cannot allocate memory";

    const uint64_t sourceRow = uint64_t(width) * uint64_t(channelsIn) * uint64_t(bytesPerChannel);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = source + uint64_t(y) * sourceRow;
        // Turns the picture upside down, since textures are stored bottom row first: of three
        // rows, source row 0 goes to row 2. Only the output has padded rows.
        uint8_t* out = pixels.data() + uint64_t(height - 1 - y) * pitch;
        // Bytes 0 and 2 change places, as they do for type 0 below, and the missing alpha is
        // filled with 255.
        if (type == 4) {
            for (int64_t x = 0; x < width; ++x) {
                out[x * 4 + 0] = in[x * 3 + 2];
                out[x * 4 + 1] = in[x * 3 + 1];
                out[x * 4 + 2] = in[x * 3 + 0];
                out[x * 4 + 3] = 255;
            }
        } else if (floatToBytes) {
            // rowBytes is also the number of floats in a source row, because both float types
            // store as many channels as they are given, now one byte each.
            for (uint64_t i = 0; i < rowBytes; ++i) {
                float v;
                std::memcpy(&v, in + i * 4, 4);
                // 0.5 becomes 128. 1.0 gives 256 and is held at 255, and a value just below 0
                // floors to -1 and is held at 0.
                out[i] = uint8_t(std::clamp(std::floor(v * 256.0f), 0.0f, 255.0f));
            }
        } else {
            // The types that get here store the channels they are given at the same size, so
            // rowBytes equals the source row.
            std::memcpy(out, in, size_t(rowBytes));
            if (type == 0)
                for (int64_t x = 0; x < width; ++x) std::swap(out[x * 4 + 0], out[x * 4 + 2]);
        }
    }
    const uint32_t bits = uint32_t(storedBytes * 8);
    data.format = getTextureFormat(uint32_t(storedChannels), bits);
    data.width[0] = uint32_t(width);
    data.height[0] = uint32_t(height);
    // The low bits are the number of channels given less one, not of those stored: type 4 has
    // flags 2 although it is stored with four channels.
    data.flags = uint32_t(channelsIn - 1) | (srgb ? kTextureSrgb : 0);
    data.channels = uint32_t(storedChannels);
    data.bitsPerChannel = bits;
    data.rowPitch[0] = uint32_t(pitch);
    data.pixels8 = pixels;
    return TsUtils::CharString();
}

// ---- Mip chains: level 0 goes to the first GPU, the compute pass writes levels 1 and up
// into a texture of their own, and those are read back into mipData. The GPU copies are
// temporary; the residency pass uploads whichever levels are needed.

namespace {

constexpr uint32_t kRgb32Float = 6;
constexpr uint32_t kRgba32Float = 2;
constexpr uint32_t kStreamWidthLimit = 64;

// A texture with mipCount 1 is valid everywhere: any failure leaves exactly that.
bool keepLevelZeroOnly(TextureData& data) {
    // Level 0 in memory is left alone; everything that describes or holds higher levels is
    // cleared. The result is false in every case, so that a failing step of buildMipMaps can
    // return this call directly.
    data.releaseGpuTextures();
    data.mipData.reset();
    data.mipCount = 1;
    data.streamLastMip = 0;
    for (int level = 1; level < kMaxTextureLevels; ++level) {
        data.width[level] = 0;
        data.height[level] = 0;
        data.rowPitch[level] = 0;
        data.mipOffset[level] = 0;
    }
    return false;
}

// Three-channel float levels come back with four floats per texel; they are kept with three.
bool repackRgbLevels(TextureData& data) {
    uint64_t total = 0;
    uint32_t pitch[kMaxTextureLevels] = {};
    for (int32_t i = 1; i < data.mipCount; ++i) {
        // Three floats take 12 bytes: a level 50 wide needs 600 bytes, padded to 768, where four
        // floats needed 800, padded to 1024.
        pitch[i] = uint32_t((uint64_t(data.width[i]) * 12 + 255) / 256 * 256);
        total += uint64_t(pitch[i]) * data.height[i];
    }
    TsUtils::SharedArray<uint8_t> packed;
    // Nothing in data has been changed up to this point, so the caller can still fall back to
    // level 0.
    if (total > uint64_t(INT32_MAX) || !packed.allocate(int32_t(total))) return false;
    uint64_t offset = 0;
    for (int32_t i = 1; i < data.mipCount; ++i) {
        const uint8_t* in = data.mipData.data() + data.mipOffset[i];
        uint8_t* out = packed.data() + offset;
        for (uint32_t y = 0; y < data.height[i]; ++y)
            for (uint32_t x = 0; x < data.width[i]; ++x)
                std::memcpy(out + uint64_t(y) * pitch[i] + x * 12,
                            in + uint64_t(y) * data.rowPitch[i] + x * 16, 12);
        // Pitch and offset are replaced only after the level has been copied, because the copy
        // reads through the old ones.
        data.rowPitch[i] = pitch[i];
        data.mipOffset[i] = offset;
        offset += uint64_t(pitch[i]) * data.height[i];
    }
    data.mipData = packed;
    return true;
}

}  // namespace

bool TextureManager::buildMipMaps(TextureData& data, int32_t threadIndex,
                                  const TextureColorSettings& settings, GenerateMipsPassInstance* mips) {
    // True means that the texture is usable as it stands, not that it has a chain.
    if (settings.fullResolutionOnly) return true;
    const uint32_t w = data.width[0], h = data.height[0];
    if (!data.hasPixels() || w == 0 || h == 0) return true;
    // The number of levels below level 0, from the longer side: 1024 x 256 gives 10, 1000 gives 9
    // and 1 x 1 gives 0, which needs no build.
    const int32_t levels =
        int32_t(std::min(std::floor(std::log2(float(std::max(w, h)))), float(kMaxGeneratedLevels)));
    if (levels <= 0) return true;
    // Without a GPU, or a pass to build with, the texture keeps level 0.
    if (!mips || !loadContexts || deviceCount() == 0 || data.depth > 1) return true;
    CommandWrapper* context = loadContexts->get(0, uint32_t(threadIndex));
    // However the build ends, its lists give up the textures they name: a load context never
    // moves on to its next allocator, whose reset would otherwise be the only one, and every
    // level 0 and output texture ever built would stay on the device.
    struct Recycle {
        CommandWrapper* context;
        ~Recycle() { context->resetAllocator(); }
    } recycle{context};
    if (!uploadWith(loadContexts, threadIndex, data, 0, true, true)) return keepLevelZeroOnly(data);

    Device& device = *devices[0].device;
    softgpu::HeapProperties heap = heapOf(device, softgpu::HeapType::Default);
    heap.creationNodeMask = heap.visibleNodeMask = device.nodeMask;
    // The pass writes three-channel floats as four; repackRgbLevels removes the fourth after the
    // read back.
    const uint32_t outFormat = data.format == kRgb32Float ? kRgba32Float : data.format;
    softgpu::Ref<softgpu::Resource> output =
        createTexture2D(device, std::max(w / 2, 1u), std::max(h / 2, 1u), outFormat,
                        softgpu::ResourceFlags::AllowUnorderedAccess,
                        softgpu::ResourceStates::UnorderedAccess, heap, uint32_t(levels));
    if (!output) return keepLevelZeroOnly(data);
    setResourceName(output, "Mip map generator - output texture");
    softgpu::Ref<softgpu::Resource> source = data.gpuTextures[0].getD3D12Resource();
    if (!source) return keepLevelZeroOnly(data);

    int32_t mode = settings.colorSpace;
    // Mode 3 leaves the choice to the picture: 2 when it carries the sRGB flag, otherwise 0.
    if (mode == 3) mode = (data.flags & kTextureSrgb) ? 2 : 0;
    TextureRecord record;
    record.resource = source;
    record.format = data.format;
    record.state = softgpu::ResourceStates::GenericRead;
    record.width = w;
    record.height = h;
    record.bytesPerPixel = getFormatSize(data.format);
    mips->generate(context, record, output, mode, settings.gamma);
    // The copies recorded below read from the output, which the pass has left in the state for
    // writing.
    context->transition(output, softgpu::ResourceStates::UnorderedAccess,
                        softgpu::ResourceStates::CopySource);
    data.mipCount = std::min(levels + 1, kMaxTextureLevels);

    softgpu::PlacedSubresourceFootprint footprints[kMaxTextureLevels];
    uint32_t rows[kMaxTextureLevels];
    uint64_t rowSizes[kMaxTextureLevels];
    uint64_t total = 0;
    const uint32_t subresources = std::min<uint32_t>(output->getDesc().mipLevels, kMaxTextureLevels);
    device.device->getCopyableFootprints(output->getDesc(), 0, subresources, 0, footprints, rows, rowSizes,
                                         &total);
    // The total is all ones when the footprints could not be computed. Anything over INT32_MAX is
    // refused too, as it would not fit the array the levels are copied into.
    softgpu::Ref<softgpu::Resource> readback =
        total == UINT64_MAX || total > uint64_t(INT32_MAX)
            ? nullptr
            : createBuffer(device, total, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                           heapOf(device, softgpu::HeapType::Readback));
    if (!readback) {
        // The mip pass is already recorded, so it is run and waited for before the textures are
        // released and the allocator is reset.
        context->execute();
        context->waitIdle();
        return keepLevelZeroOnly(data);
    }
    setResourceName(readback, "Mip map generator - read back buffer");
    for (int32_t i = 1; i < data.mipCount; ++i) {
        const softgpu::PlacedSubresourceFootprint& f = footprints[i - 1];
        data.width[i] = f.footprint.width;
        data.height[i] = f.footprint.height;
        data.rowPitch[i] = f.footprint.rowPitch;
        data.mipOffset[i] = f.offset;
        // Ends at the first level that is no wider than 64. For a width of 1024, levels 1 to 4
        // follow a wider one and level 4 is 64 wide, so the value is 4.
        if (data.width[i - 1] > kStreamWidthLimit) data.streamLastMip = i;
        softgpu::TextureCopyLocation dst = softgpu::TextureCopyLocation::footprint(readback.get(), f);
        softgpu::TextureCopyLocation src =
            softgpu::TextureCopyLocation::subresource(output.get(), uint32_t(i - 1));
        context->list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    // The recorded commands use both resources, so the context holds them until it has finished.
    context->keepAliveObject(output, 0);
    context->keepAliveObject(readback, 0);
    context->execute();
    // The instance's heap is free again once the context is idle.
    mips->batchesRecorded = 0;
    mips->firstFreeSlot = 0;
    // The buffer may be read only once the GPU has finished the copies.
    context->waitIdle();

    void* mapped = nullptr;
    softgpu::Result hr = readback->map(0, nullptr, &mapped);
    if (softgpu::failed(hr) || !mapped) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer,
                       "nebx::TextureManagerLoadThread::buildMipMaps", 699);
        return keepLevelZeroOnly(data);
    }
    TsUtils::SharedArray<uint8_t> levelsData;
    const bool allocated = levelsData.allocate(int32_t(total));
    if (allocated) std::memcpy(levelsData.data(), mapped, size_t(total));
    // The empty range says that the CPU wrote nothing. Unmapping comes before the test of the
    // allocation, so both outcomes leave the buffer unmapped.
    softgpu::Range nothingWritten{0, 0};
    readback->unmap(0, &nothingWritten);
    if (!allocated) return keepLevelZeroOnly(data);
    data.mipData = levelsData;
    if (data.format == kRgb32Float && !repackRgbLevels(data)) return keepLevelZeroOnly(data);
    data.releaseGpuTextures();
    return true;
}

// ---- The wait for outstanding loads

bool TextureManager::waitForPixels(int32_t index, TsUtils::CharString* failure) {
    if (failure) *failure = TsUtils::CharString();
    if (index < 0) return false;
    // Without a thread manager nobody else serves the queue, so the loads run here first; the wait
    // after it would otherwise not end. It waits for the whole queue, not just for this texture.
    if (!threadManager) runQueuedLoads();
    waitForTextures(false, nullptr, nullptr);
    std::lock_guard<Lock> guard(lock);
    if (index >= entryCount()) return false;
    if (entry(index).data.hasPixels()) return true;
    if (failure) *failure = entry(index).loadError;
    return false;
}

bool TextureManager::waitForTextures(bool print, int (*progress)(void*, const char*, int, int),
                                     void* userData, bool (*stop)(void*), void* stopUser) {
    if (loadsQueued.load() == 0) return true;
    TsUtils::HighResTimer timer;
    bool stopped = false;
    // Once stopped: the loads taken before the stop, which the wait still lets finish.
    int32_t takenTotal = -1;
    for (;;) {
        lock.lock();
        // Cancelled requests are not expected to finish. This is also the exit that leaves the
        // loop with the lock held, which the reset after the loop relies on.
        const int32_t done = queueDone, total = takenTotal >= 0 ? takenTotal : queue.count() - queueCancelled;
        if (done >= total) break;
        // Called with the lock held, so the callback delays loads that want to install and should
        // be short.
        if (progress) progress(userData, "Loading textures...", done, total);
        lock.unlock();
        WaitProgressScope::tell();
        if (!stopped && stop && stop(stopUser)) {
            // Between two textures: the requests not taken yet are dropped with their slot
            // references; a texture being read is whole before the wait ends, so nothing is left
            // half made under a slot.
            stopped = true;
            std::lock_guard<Lock> guard(lock);
            for (int32_t i = queueReadIndex; i < queue.count(); ++i) {
                if (queue[i].plugin) pendingPluginLoads.fetch_sub(1);
                queue[i].releaseTexture();
            }
            // With 10 requests, none cancelled and 4 taken, the wait now ends at 4 done. Moving
            // the read index to the end keeps the load threads from taking the other 6.
            takenTotal = queueReadIndex - queueCancelled;
            queueReadIndex = queue.count();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still locked. Loads of the old queue that are still running (only cancelled ones can
    // be) carry the old generation and are dropped when they finish.
    queue.clear();
    loadsQueued.exchange(0);
    queueDone = 0;
    queueCancelled = 0;
    queueReadIndex = 0;
    // From here on a load still running fails the generation test and cannot touch the queue that
    // starts anew at position 0.
    ++queueGeneration;
    lock.unlock();
    if (stopped) {
        logInfo("Textures load stopped on request after %.2f seconds.", double(timer.elapsed(1)) / 1e3);
        return false;
    }

    const int64_t ms = timer.elapsed(1);
    // A short wait is reported only when asked for, so calls that hardly wait do not fill the log.
    if (!print && ms <= 10) return true;
    std::lock_guard<Lock> guard(lock);
    int32_t counts[3] = {0, 0, 0};
    int64_t loadNs = 0;
    // Covers every slot, including textures loaded by earlier waits. Load times are summed over
    // all threads, so the load time printed can be longer than the wait.
    for (int32_t i = 0; i < entryCount(); ++i) {
        const TextureData& d = entry(i).data;
        if (d.bitsPerChannel == 8) ++counts[0];
        if (d.bitsPerChannel == 16) ++counts[1];
        if (d.bitsPerChannel == 32) ++counts[2];
        loadNs += d.loadTime;
    }
    logInfo(
        "Textures load time : %.2f seconds, wait time : %.2f seconds. Loaded %d 8-bit textures, %d 16-bit "
        "textures "
        "and %d 32-bit textures !",
        double(loadNs) / 1e9, double(ms) / 1e3, counts[0], counts[1], counts[2]);
    return true;
}

}  // namespace nebx
