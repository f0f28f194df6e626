// The loading threads: take requests in queue order, decode level 0 (image files through the
// file loader, RawBitmapBuffer plugins here), have the mip chain built and install the result.
#include "src/lights/texture_load_threads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/lights/texture_file_loading.h"
#include "src/lights/texture_manager.h"
#include "src/passes/generate_mips_pass.h"

namespace nebx {

namespace {
constexpr int64_t kMaxTextureSide = 16384;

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
    // Without the pass the list stays empty, threadProc hands on null, and buildMipMaps leaves
    // textures at level 0.
    if (!manager->mipsPass) return;
    for (int32_t i = 0; i < manager->loadThreadCount; ++i) {
        GenerateMipsPassInstance* instance = nullptr;
        try {
            instance = new GenerateMipsPassInstance(manager->mipsPass);
        } catch (...) {
            // A failed creation still adds a null entry, so that an instance's place in the list
            // stays equal to its thread's index.
            instance = nullptr;
        }
        mipPasses.add(instance);
    }
}

// Frees the list only; the instances it points to are deleted by the control thread's destructor.
TextureManagerLoadThread::~TextureManagerLoadThread() { mipPasses.freeMem(); }

// Each thread takes requests until none is left, then sleeps on loadEvent. Stopping is checked
// between requests, so a load that has begun is finished first.
int TextureManagerLoadThread::threadProc(int* stop, int*, int threadIndex, int) {
    GenerateMipsPassInstance* mips = threadIndex < mipPasses.count() ? mipPasses[threadIndex] : nullptr;
    // The stop flag is a plain int shared between threads, hence the atomic reference for reading
    // it.
    auto stopped = [&] { return quit.load() || std::atomic_ref<int>(*stop).load() != 0; };
    while (!stopped()) {
        TextureManager::TakenRequest taken;
        if (manager->takeRequest(taken)) {
            manager->loadTaken(taken, threadIndex, mips);
            continue;
        }
        // A sleeping thread notices quit or stop only after this event wakes it.
        loadEvent.wait();
    }
    return 0;
}

TextureManagerControlThread::TextureManagerControlThread(TextureManager* manager_)
    : manager(manager_), loadJob(manager_) {}

TextureManagerControlThread::~TextureManagerControlThread() {
    // This body runs before loadJob is destroyed, while the list of instances still exists.
    for (GenerateMipsPassInstance*& instance : loadJob.mipPasses) {
        delete instance;
        instance = nullptr;
    }
}

void TextureManagerControlThread::run(uint64_t) {
    TsUtils::MultiThreaded::run(&loadJob, manager->threadManager, manager->loadThreadCount, nullptr, 0);
    // Stored last, after the load job has returned.
    finished.store(1);
}

// ---- Taking, installing and failing requests

bool TextureManager::takeRequest(TakenRequest& out) {
    std::lock_guard<Lock> guard(lock);
    if (queueReadIndex >= queue.count()) return false;
    // Copies what decoding needs, so that it can go on without the lock. The texture reference
    // stays in the queue entry, which loadTaken finds again by position.
    const TextureLoadRequest& r = queue[queueReadIndex];
    out.request.path = r.path;
    out.request.plugin = r.plugin;
    out.request.data = r.data;
    out.request.format = r.format;
    out.request.variant = r.variant;
    out.request.colorSettings = r.colorSettings;
    out.position = queueReadIndex++;
    // Position and generation together name the request: after waitForTextures resets the queue,
    // the same position may belong to another one.
    out.generation = queueGeneration;
    return true;
}

// Decodes and builds the mip chain into a local result without the lock, and takes it only to
// install that result. Other threads can load meanwhile.
void TextureManager::loadTaken(TakenRequest& taken, int32_t threadIndex, GenerateMipsPassInstance* mips) {
    TsUtils::HighResTimer timer;
    TextureData result(deviceCount());
    const TextureLoadRequest& request = taken.request;
    TsUtils::CharString error = request.plugin
                                    ? TextureManagerLoadThread::loadRawBitmapBuffer(result, request)
                                    : TextureManagerLoadThread::loadTexture(result, request);
    // Read before the mip chain is built, so loadTime covers decoding alone.
    result.loadTime = timer.elapsed(3);
    // After a failed decode the result has no pixels and this returns at once.
    buildMipMaps(result, threadIndex, request.colorSettings, mips);
    if (!error.empty()) {
        reportLoadFailure(taken, error);
        return;
    }
    std::lock_guard<Lock> guard(lock);
    // Counted down before the check for dropped loads, because a cancelled plugin load has ended
    // as well.
    if (request.plugin) pendingPluginLoads.fetch_sub(1);
    // A load of a cancelled or reset queue never installs: its position may name a newer
    // request by now.
    if (taken.generation != queueGeneration || taken.position < queueCancelled) return;
    TextureLoadRequest& queued = queue[taken.position];
    const int32_t index = queued.texture.index;
    // With an index outside the table nothing is installed, but the request still counts as done
    // below; otherwise waitForTextures would go on waiting for it.
    if (index >= 0 && index < entryCount()) {
        // loadRawBitmapBuffer sets no path, so the slot's own is carried over before the move
        // replaces the entry's data.
        if (result.path.empty()) result.path = entry(index).data.path;
        entry(index).data = std::move(result);
        // Makes the next updateTextureInfoBuffer rebuild its table with the new size and flags.
        changeCounter.fetch_add(1);
        residencyChanged.store(1);
        queued.releaseTexture();
        queued.texture.index = -1;
    }
    ++queueDone;
}

// The failure of a dropped request is not logged. The name is gathered under the lock, and the
// message is written after the lock is released.
void TextureManager::reportLoadFailure(const TakenRequest& taken, const TsUtils::CharString& error) {
    TsUtils::CharString name;
    {
        std::lock_guard<Lock> guard(lock);
        if (taken.request.plugin) pendingPluginLoads.fetch_sub(1);
        if (taken.generation != queueGeneration || taken.position < queueCancelled) return;
        const char* pluginName = taken.request.plugin ? taken.request.plugin->getPluginName() : nullptr;
        name = taken.request.plugin ? TsUtils::CharString(pluginName ? pluginName : "") : taken.request.path;
        finishFailedRequest(taken.position);
    }
    logError("Loading '%s' failed ! Error : %s !", name.c_str(), error.c_str());
}

// The caller holds the lock. The slot's data stays as it was, and the request counts as done so
// that waiting can end.
void TextureManager::finishFailedRequest(int32_t position) {
    TextureLoadRequest& queued = queue[position];
    queued.releaseTexture();
    queued.texture.index = -1;
    ++queueDone;
}

// Works through the queue on the calling thread. The mip instance is the one the control thread
// made for this index; without it, textures keep level 0.
void TextureManager::runQueuedLoads(int32_t threadIndex) {
    GenerateMipsPassInstance* mips = nullptr;
    if (controlThread && threadIndex < controlThread->loadJob.mipPasses.count())
        mips = controlThread->loadJob.mipPasses[threadIndex];
    TakenRequest taken;
    while (takeRequest(taken)) {
        loadTaken(taken, threadIndex, mips);
        taken = TakenRequest();
    }
}

// ---- Decoding

TsUtils::CharString TextureManagerLoadThread::loadTexture(TextureData& data,
                                                          const TextureLoadRequest& request) {
    return loadTextureFile(data, request);
}

// Returns an empty string on success. The result is written only at the end, so every error return
// leaves it untouched.
TsUtils::CharString TextureManagerLoadThread::loadRawBitmapBuffer(TextureData& data,
                                                                  const TextureLoadRequest& request) {
    TsUtils::ZelkPlugin* plugin = request.plugin;
    // A missing parameter reads as 0: no pixels_type means type 0, while a missing width or height
    // is refused below.
    auto intParam = [&](const char* name) -> int64_t {
        TsUtils::ZelkPluginParameter* p = plugin->getParameter(name);
        return p ? p->getInt(0, 0.0) : 0;
    };
    const int64_t type = intParam("pixels_type");
    int64_t bytesPerChannel, channelsIn, storedChannels;
    bool srgb;
    // The byte colour types 0 and 4 are marked sRGB, the float and one-channel types are not. Type
    // 4 has three bytes per pixel in the source and is stored with four.
    switch (type) {
        case 0:
            bytesPerChannel = 1, channelsIn = 4, storedChannels = 4, srgb = true;
            break;
        case 1:
            bytesPerChannel = 4, channelsIn = 4, storedChannels = 4, srgb = false;
            break;
        case 4:
            bytesPerChannel = 1, channelsIn = 3, storedChannels = 4, srgb = true;
            break;
        case 6:
            bytesPerChannel = 4, channelsIn = 1, storedChannels = 1, srgb = false;
            break;
        case 7:
            bytesPerChannel = 1, channelsIn = 1, storedChannels = 1, srgb = false;
            break;
        default:
            return "Unsupported value for RawBitmapBuffer::pixels_type";
    }
    const int64_t width = intParam("width"), height = intParam("height");
    if (width < 1 || height < 1) return "Invalid bitmap size in RawBitmapBuffer";
    if (width > kMaxTextureSide || height > kMaxTextureSide) return sizeError(width, height);

    // The packed pixel bytes, as a shared list when the parameter holds one.
    TsUtils::SharedArray<int32_t> words;
    if (TsUtils::ZelkPluginParameter* p = plugin->getParameter("pixels")) {
        words = p->getIntList(0.0);
        // Without a usable list the values are read one by one; a count of -1 is taken as a single
        // value.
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
    // Each word carries four pixel bytes. A 3 x 3 image of type 4 needs 27 bytes, so 7 words are
    // enough and 6 are refused; surplus words are ignored.
    if (!words.data() || words.count() <= 0 || uint64_t(words.count()) * 4 < needed)
        return "Invalid pixel data in RawBitmapBuffer";
    const uint8_t* source = reinterpret_cast<const uint8_t*>(words.data());

    // A float image whose values all lie between 0 and 1, within a small tolerance, is stored as
    // bytes at a quarter of the size. One value outside, or a NaN, which fails both comparisons,
    // keeps the whole image in floats.
    bool floatToBytes = false;
    if (bytesPerChannel == 4) {
        float high;
        // The bit pattern of the float eight steps above 1.0, about 1.00000095.
        const uint32_t highBits = 0x3F800008u;
        std::memcpy(&high, &highBits, 4);
        floatToBytes = true;
        const uint64_t values = needed / 4;
        for (uint64_t i = 0; i < values && floatToBytes; ++i) {
            float v;
            std::memcpy(&v, source + i * 4, 4);
            floatToBytes = v >= -1e-6f && v <= high;
        }
    }
    const int64_t storedBytes = floatToBytes ? 1 : bytesPerChannel;
    const uint64_t rowBytes = uint64_t(width) * uint64_t(storedChannels) * uint64_t(storedBytes);
    const uint64_t pitch =
        (rowBytes + kTextureRowAlignment - 1) / kTextureRowAlignment * kTextureRowAlignment;
    const uint64_t total = pitch * uint64_t(height);
    TsUtils::SharedArray<uint8_t> pixels;
    // The allocation takes a 32-bit count. A 16384 x 16384 RGBA image kept in floats needs 2^32
    // bytes and ends here; as bytes it needs 2^30 before row padding, which is below the limit.
    if (total > uint64_t(INT32_MAX) || !pixels.allocate(int32_t(total))) return "cannot allocate memory";

    const uint64_t sourceRow = uint64_t(width) * uint64_t(channelsIn) * uint64_t(bytesPerChannel);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = source + uint64_t(y) * sourceRow;
        // Rows are stored in reverse order: with a height of 4, source row 0 becomes stored row 3.
        uint8_t* out = pixels.data() + uint64_t(height - 1 - y) * pitch;
        if (type == 4) {
            for (int64_t x = 0; x < width; ++x) {
                // The first and third channels change places, and the added alpha is opaque.
                out[x * 4 + 0] = in[x * 3 + 2];
                out[x * 4 + 1] = in[x * 3 + 1];
                out[x * 4 + 2] = in[x * 3 + 0];
                out[x * 4 + 3] = 255;
            }
        } else if (floatToBytes) {
            // Stored values take one byte each here, so rowBytes is also the number of floats in
            // the row.
            for (uint64_t i = 0; i < rowBytes; ++i) {
                float v;
                std::memcpy(&v, in + i * 4, 4);
                // 0.5 becomes 128; 1.0 gives 256 and is clamped to 255; a value just below 0 gives
                // -1 and is clamped to 0.
                out[i] = uint8_t(std::clamp(std::floor(v * 256.0f), 0.0f, 255.0f));
            }
        } else {
            // Source and stored rows have equal length in this branch, as neither channels nor
            // value size change.
            std::memcpy(out, in, size_t(rowBytes));
            if (type == 0)
                for (int64_t x = 0; x < width; ++x) std::swap(out[x * 4 + 0], out[x * 4 + 2]);
        }
    }
    const uint32_t bits = uint32_t(storedBytes * 8);
    data.format = getTextureFormat(uint32_t(storedChannels), bits);
    data.width[0] = uint32_t(width);
    data.height[0] = uint32_t(height);
    // The low bits hold the source's channel count less one, so type 4 gives 2 although four
    // channels are stored.
    data.flags = uint32_t(channelsIn - 1) | (srgb ? kTextureSrgb : 0);
    data.channels = uint32_t(storedChannels);
    data.bitsPerChannel = bits;
    data.rowPitch[0] = uint32_t(pitch);
    // Bytes and floats alike are kept in pixels8; bitsPerChannel tells them apart.
    data.pixels8 = pixels;
    return TsUtils::CharString();
}

}  // namespace nebx
