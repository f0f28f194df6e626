#include "sources/Tintwork/TextureMap/image_texture_cache.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin::ImageTextureCache {

namespace {

constexpr const char16_t kLoaderName[] = u"Brevik.ImageTextureCache.Loader";
constexpr const char kCacheSourceFile[] = "Tintwork/TextureMap/ImageTextureCache";

}  // namespace

// One per cached file. Loading and callback registration are serialised by the recursive
// mutex; loadedFlag is set last, so whoever sees it set sees the texture and time stamp.
class CacheRecord : public EnableSharedFromThis<CacheRecord> {
public:
    explicit CacheRecord(EntityHolder<const IDataSource> source) : dataSource(std::move(source)) {}

    bool isLoaded() const { return loadedFlag.load(); }
    // Only once loaded.
    const Optional<Io::TimeStamp>& loadedTimeStamp() const { return timeStamp; }
    const SharedPtr<ImageTexture>& loadedTexture() const { return sharedTexture; }

    void load() const;
    FutureTexture subscribe(const LoadCallback& callback);
    // The texture through a pointer that keeps this whole record alive.
    SharedPtr<ImageTexture> getImageTexture() const;

private:
    EntityHolder<const IDataSource> dataSource;
    mutable std::atomic<bool> loadedFlag{false};
    mutable RecursiveMutex mutex;
    CallbackList<const ImageTexture&> loadCallbacks;
    mutable SharedPtr<ImageTexture> sharedTexture;
    mutable Optional<Io::TimeStamp> timeStamp;
    // While this record's own callbacks run: a callback asking for the texture again gets it
    // instead of building it once more (and notifying the list it is called from).
    mutable bool building = false;
};

namespace {

enum class LoaderState : int32_t { Running = 0, Suspended = 1, Stopping = 2 };

struct FileIdHash {
    size_t operator()(const Io::FileId& id) const { return size_t(id.getHash()); }
};

struct CacheState {
    std::mutex mutex;
    std::condition_variable wake;
    LoaderState state = LoaderState::Running;
    Thread loader;
    std::unordered_map<Io::FileId, WeakPtr<CacheRecord>, FileIdHash> records;
    std::deque<WeakPtr<CacheRecord>> queue;  // oldest request first
    int32_t loaderStarts = 0;
    int32_t loaderStops = 0;
};

// Made when the library loads and never destroyed: a process may end with the loader running.
CacheState* const g_cache = new CacheState;

void logLoaderFailure(const char* what) noexcept {
    try {
        DebugLogger(String::fromAscii(kCacheSourceFile), __LINE__,
                    String(u"Verrin::ImageTextureCache::loaderMain"), String(u"error"))
            << u"Loading a texture failed:" << String::fromUtf8(what, '?');
    } catch (...) {
    }
}

void loaderMain() {
    setThreadName(String(kLoaderName));
    Scheduler scheduler(String(kLoaderName) + StringView(u".WorkerThread"),
                        SchedulerWorkerThreadPriority::Normal, {});
    Scheduler::setDefaultScheduler(scheduler);
    CacheState& c = *g_cache;
    std::unique_lock<std::mutex> lock(c.mutex);
    for (;;) {
        if (c.state == LoaderState::Stopping) return;
        if (c.state == LoaderState::Suspended || c.queue.empty()) c.wake.wait(lock);
        if (c.state != LoaderState::Running || c.queue.empty()) continue;
        SharedPtr<CacheRecord> record = c.queue.front().lock();
        c.queue.pop_front();
        lock.unlock();
        // A failure here is the record's: it stays unloaded, and whoever asks for its texture
        // builds it on their own thread and gets the exception there. The loader goes on.
        try {
            if (record) record->load();
        } catch (const std::exception& e) {
            logLoaderFailure(e.what());
        } catch (...) {
            logLoaderFailure("an exception of unknown type");
        }
        record.reset();
        lock.lock();
    }
}

bool sameTimeStamp(const Optional<Io::TimeStamp>& a, const Optional<Io::TimeStamp>& b) {
    if (a.hasValue() != b.hasValue()) return false;
    return !a.hasValue() || *a == *b;
}

}  // namespace

// ---- Record

void CacheRecord::load() const {
    if (loadedFlag.load()) return;
    const std::lock_guard<RecursiveMutex> lock(mutex);
    if (loadedFlag.load() || building) return;
    building = true;
    struct Done {
        bool& building;
        ~Done() { building = false; }
    } done{building};
    timeStamp = dataSource ? dataSource->getTimeStamp() : Optional<Io::TimeStamp>();
    sharedTexture = makeSharedPtr<ImageTexture>(dataSource);
    // Loaded before anyone is told: a callback, or a thread it wakes, finds the texture ready.
    // A callback that throws leaves the record unloaded, for the next request to load again.
    loadedFlag.store(true);
    try {
        loadCallbacks.notify(*sharedTexture);
    } catch (...) {
        loadedFlag.store(false);
        throw;
    }
}

FutureTexture CacheRecord::subscribe(const LoadCallback& callback) {
    // Without a callback there is nothing to serialise with a load: taking the mutex would wait
    // out a decode the loader is running.
    if (!callback) return FutureTexture(sharedFromThis(), CallbackLifetime());
    const std::lock_guard<RecursiveMutex> lock(mutex);
    CallbackLifetime lifetime;
    // Loaded, not merely built: a load whose callback threw keeps its texture but is built
    // again, and this callback runs then, on the thread that builds it.
    if (loadedFlag.load())
        callback(*sharedTexture);
    else
        lifetime = loadCallbacks.add(callback);
    return FutureTexture(sharedFromThis(), std::move(lifetime));
}

SharedPtr<ImageTexture> CacheRecord::getImageTexture() const {
    load();
    return SharedPtr<ImageTexture>(sharedFromThis(), sharedTexture.get());
}

// ---- Handle

FutureTexture::FutureTexture(SharedPtr<CacheRecord> record, CallbackLifetime lifetime)
    : cacheRecord(std::move(record)), callbackLifetime(std::move(lifetime)) {}

FutureTexture::FutureTexture(FutureTexture&& o) noexcept
    : cacheRecord(std::move(o.cacheRecord)), callbackLifetime(std::move(o.callbackLifetime)) {}

FutureTexture& FutureTexture::operator=(FutureTexture&& o) noexcept {
    if (this != &o) {
        callbackLifetime = std::move(o.callbackLifetime);
        cacheRecord = std::move(o.cacheRecord);
    }
    return *this;
}

FutureTexture::~FutureTexture() {
    callbackLifetime.reset();
    cacheRecord.reset();
}

bool FutureTexture::isReady() const { return cacheRecord->isLoaded(); }

SharedPtr<ImageTexture> FutureTexture::getImageTexture() const { return cacheRecord->getImageTexture(); }

// ---- Requests

FutureTexture getOrCreate(const EntityHolder<const IDataSource>& source, const LoadCallback& onLoaded) {
    if (!source) return FutureTexture(makeSharedPtr<CacheRecord>(source), CallbackLifetime());
    const Io::FileId key = source->getCacheKey();
    CacheState& c = *g_cache;
    SharedPtr<CacheRecord> record, letGo;  // released outside the cache's mutex
    {
        const std::lock_guard<std::mutex> lock(c.mutex);
        const auto found = c.records.find(key);
        if (found != c.records.end()) record = found->second.lock();
        if (record && record->isLoaded() && !sameTimeStamp(source->getTimeStamp(), record->loadedTimeStamp()))
            letGo = std::move(record);
        if (!record) {
            record = makeSharedPtr<CacheRecord>(source);
            // Subscribed before the loader can see the record, so the callback runs on the
            // loader: subscribed after, a loader that had finished would run it here. Nobody
            // else can hold the new record's mutex, so taking it under the cache's is safe.
            FutureTexture handle = record->subscribe(onLoaded);
            c.records.insert_or_assign(key, WeakPtr<CacheRecord>(record));
            c.queue.push_back(WeakPtr<CacheRecord>(record));
            c.wake.notify_all();
            return handle;
        }
    }
    return record->subscribe(onLoaded);
}

SharedPtr<ImageTexture> getOrCreate(const EntityHolder<const IDataSource>& source) {
    if (!source) return makeSharedPtr<ImageTexture>(source);
    const FutureTexture handle = getOrCreate(source, LoadCallback());
    return handle.getImageTexture();
}

void suspend() {
    const std::lock_guard<std::mutex> lock(g_cache->mutex);
    g_cache->state = LoaderState::Suspended;
}

void resume() {
    const std::lock_guard<std::mutex> lock(g_cache->mutex);
    if (g_cache->state != LoaderState::Suspended) return;
    g_cache->state = LoaderState::Running;
    g_cache->wake.notify_all();
}

int64_t getMemoryUsage() {
    std::vector<SharedPtr<CacheRecord>> loaded;  // released outside the cache's mutex
    int64_t total = 0;
    {
        const std::lock_guard<std::mutex> lock(g_cache->mutex);
        for (const auto& [key, weak] : g_cache->records)
            if (SharedPtr<CacheRecord> record = weak.lock()) {
                if (record->isLoaded()) total += record->loadedTexture()->getMemoryUsage();
                loaded.push_back(std::move(record));
            }
    }
    return total;
}

// ---- Loader

void startLoader() {
    CacheState& c = *g_cache;
    if (c.loader.isJoinable()) return;
    {
        const std::lock_guard<std::mutex> lock(c.mutex);
        c.state = LoaderState::Running;
        ++c.loaderStarts;
    }
    c.loader = Thread(Function<void()>(&loaderMain));
}

void stopLoader() {
    CacheState& c = *g_cache;
    {
        const std::lock_guard<std::mutex> lock(c.mutex);
        c.state = LoaderState::Stopping;
        c.wake.notify_all();
        c.records.clear();
    }
    if (!c.loader.isJoinable()) return;
    c.loader.join();
    const std::lock_guard<std::mutex> lock(c.mutex);
    ++c.loaderStops;
}

Detail::LoaderActivity Detail::loaderActivity() {
    CacheState& c = *g_cache;
    const std::lock_guard<std::mutex> lock(c.mutex);
    return LoaderActivity{c.loader.isJoinable(), c.loaderStarts, c.loaderStops};
}

}  // namespace Verrin::ImageTextureCache
