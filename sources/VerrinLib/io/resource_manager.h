// Shared resources loaded once in the background. A request names a cache key and a time stamp
// and performs its own load on the manager's scheduler; requests for a key whose load is still
// pending share that load. A finished result is remembered per key with its time stamp: the
// same key and time stamp is served from memory while some user still holds the resource (the
// manager keeps none alive), and a failure until it is cleared. Observers see every request's
// progress.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/thread/shared_future.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class IDataSource;
class Scheduler;

class VERRIN_API IResource : public Polymorphic {
public:
    ~IResource() override;
    // Bytes held; values below 1 are not counted.
    virtual int64_t memoryUsage() const = 0;
};

using ResourceResult = Expected<SharedPtr<IResource>, String>;

class VERRIN_API IResourceRequest : public Polymorphic {
public:
    ~IResourceRequest() override;
    // The identity under which results are shared.
    virtual Io::FileId getCacheKey() const = 0;
    // The version of the source, if it has one.
    virtual Optional<Io::TimeStamp> getTimeStamp() const = 0;
    // For observers.
    virtual Optional<String> getName() const;
    virtual EntityHolder<const Entity> getRequester() const;
    // Runs on a worker of the manager's scheduler; failure is an error text.
    virtual ResourceResult loadResource() = 0;
};

class VERRIN_API ResourceManager {
public:
    enum class RequestState : int32_t {
        Queued = 0,    // a load task was made for the request
        Started = 1,   // its load begins
        Finished = 2,  // the load is done and its result stored
        Cached = 3,    // answered from the stored results
        Dropped = 4,   // its task went without having run (every future was released)
    };
    // Called under the observer list's lock, Queued also under the pending loads' lock: an
    // observer must not call back into the manager.
    using Observer = Function<void(const IResourceRequest&, RequestState, const ResourceResult&)>;

    // Loads run on the scheduler, as tasks of priority 2.
    explicit ResourceManager(Scheduler& scheduler);
    // Tasks still queued or running then complete their futures and report nothing.
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The instance of the "Resource Manager" module: valid between the library's start-up and
    // its shutdown.
    static ResourceManager& getInstance();

    // The request is always destroyed by the manager.
    SharedFuture<ResourceResult> getResource(AutoPtr<IResourceRequest> request);
    CallbackLifetime addRequestObserver(const Observer& observer);
    // Forgets every stored result and pending load; loads running store theirs when they end.
    void clearAllResources();
    // Forgets the stored failures, so that their keys load again.
    void clearFailedResources();
    // Of the stored successes still held by someone.
    int64_t getMemoryUsage() const;

    struct Impl;

private:
    SharedPtr<Impl> m_impl;
};

// The base of requests that load from a data source. The request works on a copy of the source
// made at construction, so later edits of the given source change neither its key nor its load.
class VERRIN_API DataSourceResourceRequest : public IResourceRequest {
public:
    // Throws without a data source. Without a requester the given source is the requester; either
    // is held weakly.
    explicit DataSourceResourceRequest(EntityHolder<const IDataSource> dataSource,
                                       EntityHolder<const Entity> requester = {});
    ~DataSourceResourceRequest() override;

    // The copy's key, based on a hash of the request's own class: two request classes over one
    // source decode different resources.
    Io::FileId getCacheKey() const override;
    Optional<Io::TimeStamp> getTimeStamp() const override;
    Optional<String> getName() const override;
    // Empty once the requester is gone.
    EntityHolder<const Entity> getRequester() const override;

protected:
    // The copy, for the load.
    const IDataSource& getDataSource() const { return *m_dataSource; }

private:
    EntityHolder<const IDataSource> m_dataSource;
    WeakEntityHolder<const Entity> m_requester;
};

namespace Detail {

// The "Resource Manager" module: its own scheduler of 2 workers "ResourceManager_NN" at idle
// priority, and the instance on it. Starting again replaces both.
VERRIN_API void startResourceManager();
VERRIN_API void stopResourceManager();

}  // namespace Detail

}  // namespace Verrin
