/*
 * Runs loads as scheduler tasks and shares them by cache key. A request is first looked up among
 * the finished results; if that gives no answer, it joins a task of the same key that is still
 * alive or is moved into a new one, which runs the load and writes the result back. Two maps hold
 * this state, each behind its own lock, and both refer to resources and tasks weakly. Tasks reach
 * the manager through a weak pointer, so they may outlive it. The later parts build requests from
 * data sources and keep the global instance with its scheduler, which must be started before use.
 */
#include "sources/VerrinLib/io/resource_manager.h"

#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/utility/type_index.h"

namespace Verrin {

IResource::~IResource() = default;
IResourceRequest::~IResourceRequest() = default;
Optional<String> IResourceRequest::getName() const { return nullOptional; }
EntityHolder<const Entity> IResourceRequest::getRequester() const { return {}; }

namespace {

using LoadTask = SharedFutureTask<ResourceResult>;
using RequestState = ResourceManager::RequestState;

struct KeyHash {
    // Two keys with the same hash still stay apart, since the map also compares the keys
    // themselves.
    size_t operator()(const Io::FileId& key) const { return static_cast<size_t>(key.getHash()); }
};

// What is remembered of one finished load. The success flag decides which field counts: the weak
// resource after a success, the error text after a failure.
struct CachedResult {
    // Having no time stamp is a state of its own: it matches only a request that has none either.
    bool hasTimeStamp = false;
    Io::TimeStamp timeStamp;
    bool succeeded = false;
    WeakPtr<IResource> resource;  // never keeps a resource alive
    String error;
};

// A success holding a null pointer, sent to observers with the states that have no result yet
// (Queued, Started, Dropped). An observer must look at the state before it uses the resource.
ResourceResult emptyResult() { return ResourceResult(SharedPtr<IResource>()); }

// Every exception of a load becomes its error text: one that escaped would leave the future
// never ready and its waiters waiting for ever.
ResourceResult loadCatchingAll(IResourceRequest& request) {
    try {
        return request.loadResource();
    } catch (const std::exception& e) {
        // For example, a runtime_error with the text "disk gone" becomes "Uncaught exception: disk
        // gone".
        return makeUnexpected(String(u"Uncaught exception: ") + exceptionToString(e));
    } catch (...) {
        // Reached by thrown values that are not standard exceptions, such as an int, which carry
        // no text to pass on.
        return makeUnexpected(String(u"Uncaught exception: unknown error"));
    }
}

}  // namespace

struct ResourceManager::Impl {
    WeakPtr<Impl> self;  // handed to load tasks, so that one outliving the manager does nothing
    Mutex mutex;         // taken before pendingLock when both are needed
    std::unordered_map<Io::FileId, CachedResult, KeyHash> results;
    ReaderWriterLock pendingLock;
    // Entries are not removed when a load ends. A finished task can therefore still be joined
    // while a future holds it, and an entry whose task is gone stays until it is overwritten or
    // erased.
    std::unordered_map<Io::FileId, WeakPtr<LoadTask>, KeyHash> pendingLoads;
    TaskPriority priority = TaskPriority::Normal;
    Scheduler& scheduler;
    CallbackList<const IResourceRequest&, RequestState, const ResourceResult&> observers;

    explicit Impl(Scheduler& s) : scheduler(s) {}

    void notify(const IResourceRequest& request, RequestState state, const ResourceResult& result) const {
        observers.notify(request, state, result);
    }
    // Under a lock of pendingLoads: a task of the key that may still be joined.
    SharedPtr<LoadTask> livePendingLoad(const Io::FileId& key) const {
        const auto it = pendingLoads.find(key);
        if (it == pendingLoads.end()) return {};
        SharedPtr<LoadTask> task = it->second.lock();
        // A cancelled task counts as absent, so the caller makes a new one instead of waiting on a
        // load that was given up.
        if (task && task->getState() == TaskState::Cancelled) return {};
        return task;
    }
    // A live pending load of the key, else a new task made by makeTask (called under the
    // write lock), submitted and entered.
    template <class MakeTask>
    SharedFuture<ResourceResult> joinOrSubmit(const Io::FileId& key, MakeTask&& makeTask) {
        // The common case of joining needs only the read lock, so several threads can look at
        // once.
        pendingLock.lockRead();
        SharedPtr<LoadTask> task = livePendingLoad(key);
        pendingLock.unlockRead();
        if (task) return SharedFuture<ResourceResult>(task);
        pendingLock.lockWrite();
        try {
            // Looked up again because another thread may have entered a task for the key between
            // the two locks. Without this, both threads would load.
            task = livePendingLoad(key);
            if (task) {
                pendingLock.unlockWrite();
                return SharedFuture<ResourceResult>(task);
            }
            task = makeTask();
            // The future first: a worker runs a task only while a future refers to it.
            SharedFuture<ResourceResult> future(task);
            // Submitted before it is entered: if submitting throws, the map holds no entry for a
            // task that was not accepted.
            scheduler.submit(task, priority, SchedulerNestingMode::Nested);
            // Replaces an entry whose task has expired or was cancelled.
            pendingLoads[key] = WeakPtr<LoadTask>(task);
            pendingLock.unlockWrite();
            return future;
        } catch (...) {
            // The lock is taken by hand, so a throw from making or submitting the task has to
            // release it here, or later calls would block.
            pendingLock.unlockWrite();
            throw;
        }
    }
};

namespace {

// The body of a load task: owns the request until the load is done.
class RequestHandler {
public:
    RequestHandler(AutoPtr<IResourceRequest> request, WeakPtr<ResourceManager::Impl> manager)
        : m_request(std::move(request)), m_manager(std::move(manager)) {}
    // Moving takes the request along, and the destructor does nothing without a request. Of all
    // the handlers one request passes through, only the last can report it as dropped.
    RequestHandler(RequestHandler&& o) noexcept
        : m_request(std::move(o.m_request)), m_manager(std::move(o.m_manager)), m_announced(o.m_announced) {}
    RequestHandler& operator=(RequestHandler&&) = delete;
    // A task dropped without having run still tells its request's observers.
    ~RequestHandler() {
        // Silent in three cases: the handler was moved from, its load has run and released the
        // request, or the request joined another task and was never announced.
        if (!m_request || !m_announced) return;
        if (SharedPtr<ResourceManager::Impl> manager = m_manager.lock())
            manager->notify(*m_request, RequestState::Dropped, emptyResult());
    }

    const IResourceRequest& request() const { return *m_request; }
    // Called just before Queued is sent, so Dropped can only follow a request that observers have
    // already heard of.
    void announce() { m_announced = true; }

    ResourceResult operator()() {
        // The strong pointer lives only for this statement. The manager is not kept alive during
        // the load and may be destroyed meanwhile.
        if (SharedPtr<ResourceManager::Impl> manager = m_manager.lock())
            manager->notify(*m_request, RequestState::Started, emptyResult());
        Optional<Io::FileId> key;
        Optional<Io::TimeStamp> timeStamp;
        ResourceResult result = emptyResult();
        try {
            // Key and time stamp are read before the load. If the source changes while loading,
            // the result is stored under the older stamp and a request with the newer one loads
            // again.
            key = m_request->getCacheKey();
            timeStamp = m_request->getTimeStamp();
            result = loadCatchingAll(*m_request);
        } catch (...) {
            // Covers the key and the time stamp, as the load catches its own exceptions. If the
            // key fails, nothing is stored and only the future learns of the error.
            result = makeUnexpected(String(u"Uncaught exception: unknown error"));
        }
        if (SharedPtr<ResourceManager::Impl> manager = m_manager.lock()) {
            if (key) {
                // Held just for storing: the block ends before observers are told.
                std::lock_guard<Mutex> lock(manager->mutex);
                CachedResult& entry = manager->results[*key];
                // Clears what an earlier load left, so that an old resource or error cannot remain
                // beside the new state.
                entry = CachedResult{};
                entry.hasTimeStamp = bool(timeStamp);
                if (timeStamp) entry.timeStamp = *timeStamp;
                entry.succeeded = result.hasValue();
                if (result.hasValue())
                    entry.resource = WeakPtr<IResource>(result.value());
                else
                    entry.error = result.error();
            }
            manager->notify(*m_request, RequestState::Finished, result);
        }
        // Destroys the request before the result is returned, hence before the future becomes
        // ready, and keeps the destructor from reporting a drop.
        m_request.reset();
        return result;
    }

private:
    AutoPtr<IResourceRequest> m_request;
    WeakPtr<ResourceManager::Impl> m_manager;
    bool m_announced = false;
};

}  // namespace

ResourceManager::ResourceManager(Scheduler& scheduler) : m_impl(makeSharedPtr<Impl>(scheduler)) {
    // Can only be set once the shared pointer exists, so not in the constructor of Impl.
    m_impl->self = WeakPtr<Impl>(m_impl);
}

// Gives up the manager's strong reference to the state. Tasks that outlive it find their weak
// pointer empty, skip storing and notifying, and still return their result.
ResourceManager::~ResourceManager() = default;

SharedFuture<ResourceResult> ResourceManager::getResource(AutoPtr<IResourceRequest> request) {
    Impl& impl = *m_impl;
    const Io::FileId key = request->getCacheKey();
    const Optional<Io::TimeStamp> timeStamp = request->getTimeStamp();

    // A lock that can be released early, because observers and task submission below must run
    // without it.
    std::unique_lock<Mutex> lock(impl.mutex);
    const auto found = impl.results.find(key);
    if (found != impl.results.end()) {
        const CachedResult& entry = found->second;
        // Either both have no time stamp or both have equal ones. Stored 1 against a request with
        // 2, or with none, is a mismatch.
        const bool matches =
            entry.hasTimeStamp == bool(timeStamp) && (!timeStamp || entry.timeStamp == *timeStamp);
        if (!matches) {
            // The outdated task may still be alive through a future someone holds. Left in the
            // map, it would be joined below and hand out the old result.
            impl.pendingLock.lockWrite();
            impl.pendingLoads.erase(key);
            impl.pendingLock.unlockWrite();
            impl.results.erase(found);
        } else {
            // Stays empty when the load succeeded but its resource has since been released; the
            // request then loads as if nothing were stored.
            Optional<ResourceResult> stored;
            if (!entry.succeeded)
                stored = ResourceResult(makeUnexpected(entry.error));
            else if (SharedPtr<IResource> resource = entry.resource.lock())
                stored = ResourceResult(std::move(resource));
            if (stored) {
                // From here on the entry is not touched: the copy in stored holds the resource, so
                // other threads may change the map.
                lock.unlock();
                impl.notify(*request, RequestState::Cached, *stored);
                const ResourceResult result = *stored;
                // A stored answer also needs a task behind its future. The original one is joined
                // if it is still alive, else a small task returning the copied result is
                // submitted.
                SharedFuture<ResourceResult> future = impl.joinOrSubmit(key, [&] {
                    return makeSharedPtr<LoadTask>(Function<ResourceResult()>([result] { return result; }));
                });
                request.reset();
                return future;
            }
            impl.results.erase(found);  // released meanwhile
        }
    }
    lock.unlock();

    // Owns the request from here on. If a pending load is joined, the lambda below is not called
    // and the request is destroyed with this handler, without any event.
    RequestHandler handler(std::move(request), impl.self);
    return impl.joinOrSubmit(key, [&] {
        // Announcing and notifying come before the handler is moved into the task, since
        // afterwards it no longer has a request.
        handler.announce();
        impl.notify(handler.request(), RequestState::Queued, emptyResult());
        return makeSharedPtr<LoadTask>(
            Function<ResourceResult()>([body = std::move(handler)]() mutable { return body(); }));
    });
}

CallbackLifetime ResourceManager::addRequestObserver(const Observer& observer) {
    return m_impl->observers.add(observer);
}

void ResourceManager::clearAllResources() {
    Impl& impl = *m_impl;
    std::lock_guard<Mutex> lock(impl.mutex);
    // Both maps must go. A finished task still held by a future would otherwise be joined and
    // return the forgotten result.
    impl.results.clear();
    impl.pendingLock.lockWrite();
    impl.pendingLoads.clear();
    impl.pendingLock.unlockWrite();
}

void ResourceManager::clearFailedResources() {
    Impl& impl = *m_impl;
    std::lock_guard<Mutex> lock(impl.mutex);
    impl.pendingLock.lockWrite();
    // The pending entries go first, while the results still tell which keys failed. A failed task
    // kept alive by a future would otherwise be joined instead of loading again.
    for (const auto& [key, entry] : impl.results)
        if (!entry.succeeded) impl.pendingLoads.erase(key);
    impl.pendingLock.unlockWrite();
    for (auto it = impl.results.begin(); it != impl.results.end();)
        it = it->second.succeeded ? std::next(it) : impl.results.erase(it);
}

int64_t ResourceManager::getMemoryUsage() const {
    Impl& impl = *m_impl;
    std::lock_guard<Mutex> lock(impl.mutex);
    int64_t sum = 0;
    for (const auto& [key, entry] : impl.results) {
        if (!entry.succeeded) continue;
        if (SharedPtr<IResource> resource = entry.resource.lock()) {
            const int64_t bytes = resource->memoryUsage();
            // Sizes of 100, 0 and -5 add up to 100.
            if (bytes >= 1) sum += bytes;
        }
    }
    return sum;
}

// ---- Requests over a data source.

namespace {

constexpr const char* kManagerSource = "sources/VerrinLib/io/ResourceManager";

// The copy-state hook is protected: reached through a derived class's member pointer.
struct SourceStateCopy : IDataSource {
    // The access check applies to the class named in the expression, which is the derived one. The
    // member pointer it yields belongs to the base, so it can be applied to any entity.
    static void copy(Entity& to, const Entity& from) { (to.*(&SourceStateCopy::copyStateFrom))(from); }
};

// A source of the given one's class with its state, for the request alone.
EntityHolder<const IDataSource> privateCopyOf(const IDataSource& source) {
    const EntityHolder<Entity> made = source.createInstance();
    auto* copy = dynamic_cast<IDataSource*>(made.get());
    // The cast gives null if the class creates an instance that is not a data source.
    if (!copy) Detail::throwStopException(kManagerSource, __LINE__);
    SourceStateCopy::copy(*copy, source);
    // Points at the data source part while sharing ownership of the entity just made.
    return EntityHolder<const IDataSource>(SharedPtr<const IDataSource>(made, copy));
}

}  // namespace

DataSourceResourceRequest::DataSourceResourceRequest(EntityHolder<const IDataSource> dataSource,
                                                     EntityHolder<const Entity> requester) {
    // Its key, time stamp and name all come from the source: refused here rather than failing
    // on a null source later on a worker.
    if (!dataSource) throw Exception(u"A data source resource request needs a data source.");
    m_dataSource = privateCopyOf(*dataSource);
    // Falls back to the source that was given, not to the private copy: observers get the caller's
    // object, and the reference expires with it.
    m_requester =
        WeakEntityHolder<const Entity>(requester ? requester : EntityHolder<const Entity>(dataSource));
}

DataSourceResourceRequest::~DataSourceResourceRequest() = default;

Io::FileId DataSourceResourceRequest::getCacheKey() const {
    // typeid of *this gives the class of the actual object, so a derived request gets its own keys
    // without overriding this. It must not be called from a base constructor, where the derived
    // class is not yet visible.
    return Io::FileId::createPseudoId(TypeIndex(typeid(*this)).getHash(), m_dataSource->getCacheKey());
}

Optional<Io::TimeStamp> DataSourceResourceRequest::getTimeStamp() const {
    return m_dataSource->getTimeStamp();
}

Optional<String> DataSourceResourceRequest::getName() const { return m_dataSource->getName(); }

EntityHolder<const Entity> DataSourceResourceRequest::getRequester() const { return m_requester.lock(); }

// ---- The module.

namespace {

Scheduler* g_scheduler = nullptr;
ResourceManager* g_instance = nullptr;

}  // namespace

ResourceManager& ResourceManager::getInstance() {
    if (!g_instance) Detail::throwStopException(kManagerSource, __LINE__);
    return *g_instance;
}

namespace Detail {

void stopResourceManager() {
    // The manager goes first because it holds a reference to the scheduler. Resetting both
    // pointers makes a second stop do nothing.
    delete g_instance;
    g_instance = nullptr;
    delete g_scheduler;
    g_scheduler = nullptr;
}

void startResourceManager() {
    // Ends a running instance first, so that starting twice leaks nothing.
    stopResourceManager();
    g_scheduler = new Scheduler(String(u"ResourceManager"), SchedulerWorkerThreadPriority::Idle);
    g_scheduler->setParallelWorkerThreadsCount(2);
    g_instance = new ResourceManager(*g_scheduler);
}

}  // namespace Detail

}  // namespace Verrin
