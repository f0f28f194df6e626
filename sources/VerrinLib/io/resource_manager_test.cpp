#include "sources/VerrinLib/io/resource_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/platform/poll_until_test.h"
#include "sources/VerrinLib/thread/scheduler.h"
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
    return AutoPtr<IResourceRequest>(
        Verrin::makeAutoPtr<TestRequest>(std::move(name), key, timeStamp, std::move(load)).release());
}

// "name state" per observer call, in order.
class Events {
public:
    ResourceManager::Observer observer() {
        return [this](const IResourceRequest& r, State state, const ResourceResult&) {
            static const char* const names[] = {"Queued", "Started", "Finished", "Cached", "Dropped"};
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(utf8(*r.getName()) + " " + names[static_cast<int>(state)]);
        };
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_events, {});
    }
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

class ResourceManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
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
    void TearDown() override { resume(); }

    static void pause() { s_scheduler->suspend(); }
    static void resume() { s_scheduler->setParallelWorkerThreadsCount(2); }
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
    ResourceManager m_manager{*s_scheduler};
    Events m_events;
    Verrin::CallbackLifetime m_observer;
};

TEST_F(ResourceManagerTest, TwoRequestsForOneKeyShareOneLoad) {
    pause();
    const SharedFuture<ResourceResult> first = m_manager.getResource(request("first", 1));
    const SharedFuture<ResourceResult> second = m_manager.getResource(request("second", 1));
    EXPECT_EQ(first.task().get(), second.task().get());
    EXPECT_EQ(g_requestsDestroyed, 1);
    EXPECT_EQ(m_events.take(), Strings{"first Queued"});
    resume();
    EXPECT_EQ(ready(first).value().get(), ready(second).value().get());
    EXPECT_EQ(m_events.take(), (Strings{"first Started", "first Finished"}));
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(g_requestsDestroyed, 2);
}

TEST_F(ResourceManagerTest, AHeldResourceIsServedFromMemoryAndAReleasedOneLoadsAgain) {
    {
        SharedFuture<ResourceResult> loaded = m_manager.getResource(request("a", 2));
        const SharedPtr<IResource> held = ready(loaded).value();
        loaded = SharedFuture<ResourceResult>();
        m_events.take();
        const SharedFuture<ResourceResult> again = m_manager.getResource(request("b", 2));
        EXPECT_EQ(m_events.take(), Strings{"b Cached"});
        EXPECT_EQ(ready(again).value().get(), held.get());
        EXPECT_EQ(g_loads, 1);
    }
    ASSERT_TRUE(released());
    const SharedFuture<ResourceResult> reloaded = m_manager.getResource(request("c", 2));
    ready(reloaded);
    EXPECT_EQ(m_events.take(), (Strings{"c Queued", "c Started", "c Finished"}));
    EXPECT_EQ(g_loads, 2);

    // Forgetting everything loads again too, also while the resource is held.
    m_manager.clearAllResources();
    ready(m_manager.getResource(request("d", 2)));
    EXPECT_EQ(m_events.take(), (Strings{"d Queued", "d Started", "d Finished"}));
}

TEST_F(ResourceManagerTest, AnotherTimeStampLoadsAgain) {
    const Optional<TimeStamp> none, one(TimeStamp{1}), two(TimeStamp{2});
    const struct {
        Optional<TimeStamp> stored, next;
        bool loadsAgain;
    } rows[] = {
        {one, one, false}, {one, two, true}, {one, none, true}, {none, none, false}, {none, one, true}};
    uint64_t key = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(key);
        ++key;
        const SharedFuture<ResourceResult> first =
            m_manager.getResource(request("first", key, sized(1), row.stored));
        const SharedPtr<IResource> held = ready(first).value();
        m_events.take();
        const SharedFuture<ResourceResult> next =
            m_manager.getResource(request("next", key, sized(1), row.next));
        ready(next);
        EXPECT_EQ(m_events.has("next Queued"), row.loadsAgain);
        EXPECT_EQ(ready(next).value().get() == held.get(), !row.loadsAgain);
        m_events.take();
    }
}

TEST_F(ResourceManagerTest, AFailureIsServedFromMemoryUntilFailuresAreCleared) {
    const auto failing = [] { return ResourceResult(Verrin::makeUnexpected(String(u"broken"))); };
    EXPECT_EQ(utf8(ready(m_manager.getResource(request("a", 3, failing))).error()), "broken");
    m_events.take();
    EXPECT_EQ(utf8(ready(m_manager.getResource(request("b", 3, failing))).error()), "broken");
    EXPECT_EQ(m_events.take(), Strings{"b Cached"});
    EXPECT_EQ(g_loads, 1);
    m_manager.clearFailedResources();
    EXPECT_EQ(utf8(ready(m_manager.getResource(request("c", 3, failing))).error()), "broken");
    EXPECT_EQ(m_events.take(), (Strings{"c Queued", "c Started", "c Finished"}));
    EXPECT_EQ(g_loads, 2);
}

TEST_F(ResourceManagerTest, EveryExceptionOfALoadBecomesItsError) {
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
        const SharedFuture<ResourceResult> future = m_manager.getResource(request("a", ++key, row.load));
        ASSERT_TRUE(future.task()->waitFor(5000));
        ASSERT_TRUE(future.isReady());  // an escaping exception would leave it never ready
        ASSERT_FALSE(future.get().hasValue());
        EXPECT_EQ(utf8(future.get().error()), row.error);
    }
}

TEST_F(ResourceManagerTest, MemoryUsageCountsLiveResourcesOfAPositiveSize) {
    EXPECT_EQ(m_manager.getMemoryUsage(), 0);
    Optional<SharedPtr<IResource>> big = ready(m_manager.getResource(request("a", 11, sized(100)))).value();
    const SharedPtr<IResource> empty = ready(m_manager.getResource(request("b", 12, sized(0)))).value();
    const SharedPtr<IResource> negative = ready(m_manager.getResource(request("c", 13, sized(-5)))).value();
    EXPECT_EQ(m_manager.getMemoryUsage(), 100);
    big = Verrin::nullOptional;
    ASSERT_TRUE(pollUntil([] { return g_resourcesAlive == 2; }));
    EXPECT_EQ(m_manager.getMemoryUsage(), 0);
}

TEST_F(ResourceManagerTest, ALoadWhoseFuturesAllWentBeforeItRanIsDropped) {
    pause();
    m_manager.getResource(request("a", 20));  // the future goes at once
    resume();
    ASSERT_TRUE(pollUntil([&] { return m_events.has("a Dropped"); }));
    EXPECT_EQ(m_events.take(), (Strings{"a Queued", "a Dropped"}));
    EXPECT_EQ(g_loads, 0);
    EXPECT_EQ(g_requestsDestroyed, 1);
}

TEST_F(ResourceManagerTest, LoadsOutlivingTheirManagerStillCompleteTheirFutures) {
    pause();
    SharedFuture<ResourceResult> future;
    {
        ResourceManager manager(*s_scheduler);
        const Verrin::CallbackLifetime observer = manager.addRequestObserver(m_events.observer());
        future = manager.getResource(request("a", 30));
    }
    resume();
    EXPECT_TRUE(ready(future).hasValue());
    EXPECT_EQ(m_events.take(), Strings{"a Queued"});
}

TEST(ResourceManagerModule, TheLibraryStartUpMakesTheInstanceAndShutdownEndsIt) {
    ASSERT_FALSE(Verrin::Lib::isStarted());
    Verrin::Lib::startup();
    {
        const SharedFuture<ResourceResult> future =
            ResourceManager::getInstance().getResource(request("a", 1));
        ASSERT_TRUE(future.task()->waitFor(5000));
        EXPECT_TRUE(future.get().hasValue());
    }
    Verrin::Lib::shutdown();
    EXPECT_FALSE(Verrin::Lib::isStarted());
    EXPECT_EQ(kestrix::testing::messageOf([] { ResourceManager::getInstance(); }).substr(0, 13),
              u"VERRIN_STOP @");
}

}  // namespace
