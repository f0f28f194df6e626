/*
 * Drives the manager through requests whose loads are plain functions and through requests over
 * data sources. Observer calls are recorded as text, and global counters follow loads, destroyed
 * requests and living resources, so a test can tell a real load from a joined or remembered one.
 * One scheduler serves a whole suite, while each test gets its own manager, so stored results do
 * not pass between tests. Tests that depend on timing suspend the scheduler, make their requests
 * and then resume it.
 */
#include "sources/VerrinLib/io/resource_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/data_source_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/file_data_source.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "sources/VerrinLib/platform/poll_until_test.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::pollUntil;
using kestrix::testing::utf8;
using Verrin::AutoPtr;
using Verrin::IResource;
using Verrin::IResourceRequest;
using Verrin::Optional;
using Verrin::ResourceManager;
using Verrin::ResourceResult;
using Verrin::SharedFuture;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::Io::TimeStamp;
using State = ResourceManager::RequestState;

// Atomic because workers change the counters while the test thread reads them. This one is a
// running balance and is not reset between tests; the other two start at zero in SetUp.
std::atomic<int> g_resourcesAlive{0};
std::atomic<int> g_requestsDestroyed{0};
std::atomic<int> g_loads{0};

class TestResource : public IResource {
public:
    explicit TestResource(int64_t bytes) : m_bytes(bytes) { ++g_resourcesAlive; }
    ~TestResource() override { --g_resourcesAlive; }
    int64_t memoryUsage() const override { return m_bytes; }

private:
    int64_t m_bytes;
};

// A request whose key, time stamp and load are chosen by the test. Its destructor counts, which
// shows when the manager lets go of it.
class TestRequest : public IResourceRequest {
public:
    TestRequest(std::string name, uint64_t key, Optional<TimeStamp> timeStamp,
                std::function<ResourceResult()> load)
        : m_name(std::move(name)), m_key(key), m_timeStamp(timeStamp), m_load(std::move(load)) {}
    ~TestRequest() override { ++g_requestsDestroyed; }
    Verrin::Io::FileId getCacheKey() const override { return Verrin::Io::FileId::createSystemId(1, m_key); }
    Optional<TimeStamp> getTimeStamp() const override { return m_timeStamp; }
    Optional<String> getName() const override { return String::fromAscii(m_name.c_str()); }
    ResourceResult loadResource() override {
        // Counted before the load runs, so loads that throw count too.
        ++g_loads;
        return m_load();
    }

private:
    std::string m_name;
    uint64_t m_key;
    Optional<TimeStamp> m_timeStamp;
    std::function<ResourceResult()> m_load;
};

std::function<ResourceResult()> sized(int64_t bytes) {
    return [bytes] { return ResourceResult(Verrin::makeSharedPtr<TestResource>(bytes)); };
}

AutoPtr<IResourceRequest> request(std::string name, uint64_t key,
                                  std::function<ResourceResult()> load = sized(10),
                                  Optional<TimeStamp> timeStamp = Verrin::nullOptional) {
    // Ownership passes through the raw pointer from the concrete type to the interface type.
    return AutoPtr<IResourceRequest>(
        Verrin::makeAutoPtr<TestRequest>(std::move(name), key, timeStamp, std::move(load)).release());
}

// "name state" per observer call, in order.
class Events {
public:
    ResourceManager::Observer observer() {
        // Captures this object, so it must outlive the registration. Calls come from the test
        // thread for Queued and Cached and from workers for the other states, hence the lock.
        return [this](const IResourceRequest& r, State state, const ResourceResult&) {
            // Indexed by the state's number, so the order must match the enum's values 0 to 4.
            static const char* const names[] = {"Queued", "Started", "Finished", "Cached", "Dropped"};
            std::lock_guard<std::mutex> lock(m_mutex);
            const Optional<String> name = r.getName();
            m_events.push_back((name ? utf8(*name) : "(unnamed)") + " " + names[static_cast<int>(state)]);
        };
    }
    // Returns the events so far and empties the list, so the next check sees only what came after.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_events, {});
    }
    // Looks without emptying, for polling until an event arrives.
    bool has(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& e : m_events)
            if (e == event) return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

using Strings = std::vector<std::string>;

// The common ground of the suites below: a shared scheduler with two workers, and for each test a
// fresh manager with an observer attached.
class ResourceManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static and shared: made before the first test of a suite and deleted after its last. A
        // derived suite uses the same pointer and fills it again for itself.
        s_scheduler = new Verrin::Scheduler(String(u"RmTest"));
        s_scheduler->setParallelWorkerThreadsCount(2);
    }
    static void TearDownTestSuite() {
        delete s_scheduler;
        s_scheduler = nullptr;
    }
    void SetUp() override {
        g_requestsDestroyed = 0;
        g_loads = 0;
        m_observer = m_manager.addRequestObserver(m_events.observer());
    }
    // A test that ends early while the scheduler is paused would otherwise leave it suspended for
    // the tests that follow.
    void TearDown() override { resume(); }

    // While suspended, submitted tasks stay queued, so a test can line up several requests before
    // a load starts.
    static void pause() { s_scheduler->suspend(); }
    static void resume() { s_scheduler->setParallelWorkerThreadsCount(2); }
    // Waits for a limited time, so a future that never completes fails the test instead of hanging
    // it. The reference returned is valid only while the future's state lives; callers passing a
    // temporary copy the value within the same statement.
    static const ResourceResult& ready(const SharedFuture<ResourceResult>& future) {
        EXPECT_TRUE(future.task()->waitFor(5000));
        EXPECT_TRUE(future.isReady());
        return future.get();
    }
    // Until the worker that ran the last task has let go of it and its resource.
    static bool released() {
        return pollUntil([] { return g_resourcesAlive == 0; });
    }

    static inline Verrin::Scheduler* s_scheduler = nullptr;
    // Members are destroyed in reverse order: the observer's handle first, then the events its
    // callback writes to, and the manager last.
    ResourceManager m_manager{*s_scheduler};
    Events m_events;
    Verrin::CallbackLifetime m_observer;
};

TEST_F(ResourceManagerTest, TwoRequestsForOneKeyShareOneLoad) {
    // Paused, so that the first load is certainly still pending when the second request arrives.
    pause();
    const SharedFuture<ResourceResult> first = m_manager.getResource(request("first", 1));
    const SharedFuture<ResourceResult> second = m_manager.getResource(request("second", 1));
    // Comparing the tasks, not just the results, shows that the second request joined the first.
    EXPECT_EQ(first.task().get(), second.task().get());
    // The joining request is not needed and is destroyed at once, without an event of its own.
    EXPECT_EQ(g_requestsDestroyed, 1);
    EXPECT_EQ(m_events.take(), Strings{"first Queued"});
    resume();
    EXPECT_EQ(ready(first).value().get(), ready(second).value().get());
    EXPECT_EQ(m_events.take(), (Strings{"first Started", "first Finished"}));
    EXPECT_EQ(g_loads, 1);
    // The request that did load is destroyed before its future becomes ready, so no polling is
    // needed here.
    EXPECT_EQ(g_requestsDestroyed, 2);
}

TEST_F(ResourceManagerTest, AHeldResourceIsServedFromMemoryAndAReleasedOneLoadsAgain) {
    {
        SharedFuture<ResourceResult> loaded = m_manager.getResource(request("a", 2));
        const SharedPtr<IResource> held = ready(loaded).value();
        // Lets go of the first future, so that the next answer does not depend on the test still
        // holding the original task.
        loaded = SharedFuture<ResourceResult>();
        m_events.take();
        const SharedFuture<ResourceResult> again = m_manager.getResource(request("b", 2));
        EXPECT_EQ(m_events.take(), Strings{"b Cached"});
        EXPECT_EQ(ready(again).value().get(), held.get());
        EXPECT_EQ(g_loads, 1);
    }
    // A future is ready slightly before its worker has dropped the task and the resource. Without
    // this wait, the next request could still be answered from memory.
    ASSERT_TRUE(released());
    const SharedFuture<ResourceResult> reloaded = m_manager.getResource(request("c", 2));
    ready(reloaded);
    EXPECT_EQ(m_events.take(), (Strings{"c Queued", "c Started", "c Finished"}));
    EXPECT_EQ(g_loads, 2);

    // Forgetting everything loads again too, also while the resource is held.
    m_manager.clearAllResources();
    // The previous future is still held and keeps its finished task alive, yet the request loads
    // anew because clearing forgets the pending loads as well.
    ready(m_manager.getResource(request("d", 2)));
    EXPECT_EQ(m_events.take(), (Strings{"d Queued", "d Started", "d Finished"}));
}

TEST_F(ResourceManagerTest, AnotherTimeStampLoadsAgain) {
    // The default-constructed optional stands for a source without a version.
    const Optional<TimeStamp> none, one(TimeStamp{1}), two(TimeStamp{2});
    const struct {
        Optional<TimeStamp> stored, next;
        bool loadsAgain;
    } rows[] = {
        {one, one, false}, {one, two, true}, {one, none, true}, {none, none, false}, {none, one, true}};
    uint64_t key = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(key);
        // Each row gets its own key, so a result stored by one row cannot answer the next.
        ++key;
        const SharedFuture<ResourceResult> first =
            m_manager.getResource(request("first", key, sized(1), row.stored));
        // With the resource held, a new load can only be due to the time stamp. The first future
        // is also still alive, so an outdated task left among the pending loads would show up
        // here.
        const SharedPtr<IResource> held = ready(first).value();
        m_events.take();
        const SharedFuture<ResourceResult> next =
            m_manager.getResource(request("next", key, sized(1), row.next));
        ready(next);
        EXPECT_EQ(m_events.has("next Queued"), row.loadsAgain);
        // The same object must come back exactly when nothing was loaded again.
        EXPECT_EQ(ready(next).value().get() == held.get(), !row.loadsAgain);
        m_events.take();
    }
}

TEST_F(ResourceManagerTest, AFailureIsServedFromMemoryUntilFailuresAreCleared) {
    const auto failing = [] { return ResourceResult(Verrin::makeUnexpected(String(u"broken"))); };
    EXPECT_EQ(utf8(ready(m_manager.getResource(request("a", 3, failing))).error()), "broken");
    m_events.take();
    // The second request would fail in the same way, so the text alone proves little; the Cached
    // event and the load count show that its load did not run.
    EXPECT_EQ(utf8(ready(m_manager.getResource(request("b", 3, failing))).error()), "broken");
    EXPECT_EQ(m_events.take(), Strings{"b Cached"});
    EXPECT_EQ(g_loads, 1);
    // Without this call the stored error would answer the third request too.
    m_manager.clearFailedResources();
    EXPECT_EQ(utf8(ready(m_manager.getResource(request("c", 3, failing))).error()), "broken");
    EXPECT_EQ(m_events.take(), (Strings{"c Queued", "c Started", "c Finished"}));
    EXPECT_EQ(g_loads, 2);
}

TEST_F(ResourceManagerTest, EveryExceptionOfALoadBecomesItsError) {
    // Three kinds of throw: a standard exception, the library's own, and a value that is no
    // exception object and so yields the generic text.
    const struct {
        std::function<ResourceResult()> load;
        const char* error;
    } rows[] = {
        {[]() -> ResourceResult { throw std::runtime_error("disk gone"); }, "Uncaught exception: disk gone"},
        {[]() -> ResourceResult { throw Verrin::Exception(u"Bad table."); },
         "Uncaught exception: Bad table."},
        {[]() -> ResourceResult { throw 7; }, "Uncaught exception: unknown error"},
    };
    uint64_t key = 200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        // A new key for each row; otherwise the stored failure of the previous row would be
        // returned.
        const SharedFuture<ResourceResult> future = m_manager.getResource(request("a", ++key, row.load));
        // Fatal checks, because the result may only be read once the future is ready.
        ASSERT_TRUE(future.task()->waitFor(5000));
        ASSERT_TRUE(future.isReady());  // an escaping exception would leave it never ready
        ASSERT_FALSE(future.get().hasValue());
        EXPECT_EQ(utf8(future.get().error()), row.error);
    }
}

TEST_F(ResourceManagerTest, MemoryUsageCountsLiveResourcesOfAPositiveSize) {
    EXPECT_EQ(m_manager.getMemoryUsage(), 0);
    // An optional, so that the resource can be released in the middle of the test.
    Optional<SharedPtr<IResource>> big = ready(m_manager.getResource(request("a", 11, sized(100)))).value();
    const SharedPtr<IResource> empty = ready(m_manager.getResource(request("b", 12, sized(0)))).value();
    const SharedPtr<IResource> negative = ready(m_manager.getResource(request("c", 13, sized(-5)))).value();
    // The zero and the negative size add nothing: 100 + 0 - 5 would give 95 if they were simply
    // summed.
    EXPECT_EQ(m_manager.getMemoryUsage(), 100);
    big = Verrin::nullOptional;
    // The two other resources stay alive, so the count to wait for is 2, not 0.
    ASSERT_TRUE(pollUntil([] { return g_resourcesAlive == 2; }));
    EXPECT_EQ(m_manager.getMemoryUsage(), 0);
}

TEST_F(ResourceManagerTest, ALoadWhoseFuturesAllWentBeforeItRanIsDropped) {
    pause();
    // Discarding the future leaves the queued task without anyone waiting for it.
    m_manager.getResource(request("a", 20));  // the future goes at once
    resume();
    // The drop is reported by the handler's destructor once the scheduler lets go of the task, at
    // a time the test cannot know, so it polls.
    ASSERT_TRUE(pollUntil([&] { return m_events.has("a Dropped"); }));
    EXPECT_EQ(m_events.take(), (Strings{"a Queued", "a Dropped"}));
    EXPECT_EQ(g_loads, 0);
    EXPECT_EQ(g_requestsDestroyed, 1);
}

TEST_F(ResourceManagerTest, LoadsOutlivingTheirManagerStillCompleteTheirFutures) {
    pause();
    SharedFuture<ResourceResult> future;
    {
        // A second manager on the suite's scheduler. It is destroyed at the end of this block
        // while its task is still queued.
        ResourceManager manager(*s_scheduler);
        const Verrin::CallbackLifetime observer = manager.addRequestObserver(m_events.observer());
        future = manager.getResource(request("a", 30));
    }
    resume();
    EXPECT_TRUE(ready(future).hasValue());
    // The load ran, as the ready value shows, but Started and Finished are missing because the
    // task could no longer reach its manager.
    EXPECT_EQ(m_events.take(), Strings{"a Queued"});
}

TEST(ResourceManagerModule, TheLibraryStartUpMakesTheInstanceAndShutdownEndsIt) {
    // Start-up can only be tested in a process where the library is not running yet.
    if (Verrin::Lib::isStarted()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    Verrin::Lib::startup();
    {
        // The inner block releases the future and its resource before the library shuts down.
        const SharedFuture<ResourceResult> future =
            ResourceManager::getInstance().getResource(request("a", 1));
        ASSERT_TRUE(future.task()->waitFor(5000));
        EXPECT_TRUE(future.get().hasValue());
    }
    Verrin::Lib::shutdown();
    EXPECT_FALSE(Verrin::Lib::isStarted());
    // Only the first 13 characters are compared, the length of the expected beginning; what
    // follows is left open.
    EXPECT_EQ(kestrix::testing::messageOf([] { ResourceManager::getInstance(); }).substr(0, 13),
              u"VERRIN_STOP @");
}

// ---- Requests over a data source.

using Verrin::DataSourceResourceRequest;
using Verrin::EntityHolder;
using Verrin::IDataSource;
using Verrin::MemoryDataSource;

class BytesResource : public IResource {
public:
    // The initializer's argument is the parameter, not the member of the same name, so the passed
    // string is moved in.
    explicit BytesResource(std::string bytes) : bytes(std::move(bytes)) {}
    int64_t memoryUsage() const override { return static_cast<int64_t>(bytes.size()); }
    const std::string bytes;
};

// Its resource is the source's bytes.
class BytesRequest : public DataSourceResourceRequest {
public:
    using DataSourceResourceRequest::DataSourceResourceRequest;
    ResourceResult loadResource() override {
        ++g_loads;
        return ResourceResult(
            Verrin::makeSharedPtr<BytesResource>(kestrix::testing::bytesReadFrom(source())));
    }
    // Makes the protected copy visible to the tests.
    const IDataSource& source() const { return getDataSource(); }
};

// Another decoding of the same source.
class OtherBytesRequest : public BytesRequest {
public:
    using BytesRequest::BytesRequest;
};

// The request class can be chosen, since it is part of the cache key; with no choice the plain one
// is used.
template <class Request = BytesRequest>
AutoPtr<IResourceRequest> sourceRequest(const EntityHolder<const IDataSource>& source) {
    return AutoPtr<IResourceRequest>(Verrin::makeAutoPtr<Request>(source).release());
}

EntityHolder<MemoryDataSource> memorySource(const std::string& bytes) {
    Verrin::Array<uint8_t> array(static_cast<int32_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) array[static_cast<int32_t>(i)] = uint8_t(bytes[i]);
    return MemoryDataSource::create(std::move(array));
}

std::string bytesOf(const ResourceResult& result) {
    // Valid only for a success that came from one of the two request classes above: the cast is
    // unchecked and the value is dereferenced.
    return static_cast<const BytesResource&>(*result.value()).bytes;
}

class DataSourceRequestTest : public ResourceManagerTest {
protected:
    // Hides the base suite's static function of the same name, so that one has to be called
    // explicitly or there would be no scheduler.
    static void SetUpTestSuite() {
        ResourceManagerTest::SetUpTestSuite();
        kestrix::testing::testTypes();  // the source classes
    }
};

TEST_F(DataSourceRequestTest, TheKeyIsTheSourcesBasedOnTheRequestsClass) {
    const auto source = memorySource("abc");
    // A request can be asked for its key without a manager, so these first checks run no load.
    const BytesRequest bytes(source);
    const OtherBytesRequest other(source);
    using Verrin::Io::FileId;
    EXPECT_EQ(bytes.getCacheKey(),
              FileId::createPseudoId(Verrin::TypeIndex::of<BytesRequest>().getHash(), source->getCacheKey()));
    EXPECT_EQ(
        other.getCacheKey(),
        FileId::createPseudoId(Verrin::TypeIndex::of<OtherBytesRequest>().getHash(), source->getCacheKey()));
    // Same source, different request class: the keys must differ, or one class would be handed the
    // other's decoded resource.
    EXPECT_NE(bytes.getCacheKey(), other.getCacheKey());
    EXPECT_EQ(bytes.getTimeStamp(), source->getTimeStamp());
    EXPECT_FALSE(bytes.getName());
    const BytesRequest file(Verrin::FileDataSource::create(Verrin::Io::Path(String(u"maps/wood.png"))));
    EXPECT_EQ(utf8(*file.getName()), "wood.png");

    // A memory source's key is its content: equal bytes share one load, another class loads apart.
    pause();
    const SharedFuture<ResourceResult> first = m_manager.getResource(sourceRequest(source));
    // A separate source object with equal content, which still joins the first load.
    const SharedFuture<ResourceResult> same = m_manager.getResource(sourceRequest(memorySource("abc")));
    const SharedFuture<ResourceResult> apart =
        m_manager.getResource(sourceRequest<OtherBytesRequest>(source));
    EXPECT_EQ(first.task().get(), same.task().get());
    EXPECT_NE(first.task().get(), apart.task().get());
    resume();
    EXPECT_EQ(bytesOf(ready(first)), "abc");
    EXPECT_EQ(bytesOf(ready(apart)), "abc");
    // Three requests but two loads, one for each request class.
    EXPECT_EQ(g_loads, 2);
}

TEST_F(DataSourceRequestTest, TheRequestKeepsTheSourceAsItWasWhenMade) {
    const auto source = memorySource("abc");
    const BytesRequest request(source);
    const Verrin::Io::FileId key = request.getCacheKey();
    // The request works on an object of its own, which has the same class as the original.
    EXPECT_NE(&request.source(), source.get());
    EXPECT_EQ(request.source().getClassName(), source->getClassName());

    // Paused so that the load surely runs after the source has been edited.
    pause();
    const SharedFuture<ResourceResult> future = m_manager.getResource(sourceRequest(source));
    {
        // The block ends the stream's life before the source is read back.
        auto stream = source->openForWriting({});
        stream->write("wxyz", 4);
    }
    ASSERT_EQ(kestrix::testing::bytesReadFrom(*source), "wxyz");
    EXPECT_EQ(request.getCacheKey(), key);
    // The copy stays at stamp 1, while the write has moved the original on to 2.
    EXPECT_EQ(request.getTimeStamp()->fileTime, 1u);
    EXPECT_EQ(source->getTimeStamp()->fileTime, 2u);
    resume();
    EXPECT_EQ(bytesOf(ready(future)), "abc");
}

TEST_F(DataSourceRequestTest, AFileWithAnotherTimeStampLoadsAgainAndAnUnreadableSourceFails) {
    // The process id keeps test processes that run at the same time from using the same file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("rm_source_" + std::to_string(::getpid()) + ".txt");
    const auto put = [&](const char* bytes, std::filesystem::file_time_type time) {
        std::ofstream(file, std::ios::binary) << bytes;
        // The time is set explicitly, because two quick writes could otherwise carry the same time
        // stamp and the change would go unnoticed.
        std::filesystem::last_write_time(file, time);
    };
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    put("old", then);
    const auto source = Verrin::FileDataSource::create(Verrin::Io::Path(String::fromUtf8(file.c_str(), '_')));
    const SharedFuture<ResourceResult> first = m_manager.getResource(sourceRequest(source));
    // Held on purpose: the old resource is still available, so the second load happens only
    // because of the new time stamp.
    const SharedPtr<IResource> held = ready(first).value();
    EXPECT_EQ(bytesOf(ready(first)), "old");
    put("new", then + std::chrono::minutes(1));
    // The source object is unchanged; just the file behind it has another time, which the new
    // request reads for itself.
    EXPECT_EQ(bytesOf(ready(m_manager.getResource(sourceRequest(source)))), "new");
    EXPECT_EQ(g_loads, 2);
    std::filesystem::remove(file);

    // The source's own failure becomes the load's error.
    const SharedFuture<ResourceResult> unreadable =
        m_manager.getResource(sourceRequest(MemoryDataSource::create()));
    // Refers into the future's state, so the future above must stay alive while this is used.
    const ResourceResult& failed = ready(unreadable);
    ASSERT_FALSE(failed.hasValue());
    // The first part is added where the load's exception is caught, the rest is the text thrown on
    // reading.
    EXPECT_EQ(utf8(failed.error()), "Uncaught exception: Unable to read from undefined memory source.");
}

TEST_F(DataSourceRequestTest, TheRequesterIsHeldWeaklyAndDefaultsToTheGivenSource) {
    for (const bool givenRequester : {true, false}) {
        SCOPED_TRACE(givenRequester);
        EntityHolder<MemoryDataSource> source = memorySource("abc");
        EntityHolder<MemoryDataSource> requester = memorySource("requester");
        const BytesRequest request(source, givenRequester ? EntityHolder<const Verrin::Entity>(requester)
                                                          : EntityHolder<const Verrin::Entity>());
        // Refers to the holder whose entity is expected, so that clearing it below releases that
        // very entity.
        EntityHolder<MemoryDataSource>& expected = givenRequester ? requester : source;
        EXPECT_EQ(request.getRequester().get(), expected.get());
        expected = nullptr;
        // The request holds no strong reference to the requester, so releasing the test's holder
        // is enough to end it.
        EXPECT_FALSE(request.getRequester());
        EXPECT_EQ(kestrix::testing::bytesReadFrom(request.source()), "abc");  // the copy stays
    }
}

TEST_F(DataSourceRequestTest, ARequestWithoutADataSourceIsRefusedAtConstruction) {
    const auto requester = memorySource("requester");
    // Once without a requester and once with one: a requester does not stand in for a missing
    // source.
    for (const EntityHolder<const Verrin::Entity>& given :
         {EntityHolder<const Verrin::Entity>(), EntityHolder<const Verrin::Entity>(requester)}) {
        EXPECT_EQ(kestrix::testing::messageOf([&] { BytesRequest request(nullptr, given); }),
                  u"A data source resource request needs a data source.");
    }
}

}  // namespace
