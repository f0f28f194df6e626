/*
 * Drives the image texture cache with small in-memory pictures whose decoder counts its runs and
 * can be held shut, so a test can see who decoded what, on which thread and in which order. A
 * fixture makes sources by file number and stops the loader after each test, while a recorder
 * notes every callback and lets the test wait for it. Many tests queue requests before they start
 * the loader, or suspend it, to fix an order that would otherwise depend on timing. The remaining
 * cases check failures, stale time stamps, thread names and the library's own start and stop.
 */
#include "sources/Tintwork/TextureMap/image_texture_cache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/library.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

using namespace Verrin;
using kestrix::testing::CountingDecoder;
using kestrix::testing::TestImageSource;
namespace Cache = ImageTextureCache;

std::u16string cacheText(StringView v) { return std::u16string(v.begin(), v.end()); }

// The threads of this process that carry the loader's name as the system keeps it (15 bytes):
// the loader and its scheduler's workers.
int loaderThreadsOfTheProcess() {
    int count = 0;
    // The directory has one entry per live thread. A thread that ends between the listing and the
    // read leaves no name to read and is not counted.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // "Brevik." is 7 bytes and "ImageTex" 8, which fills the 15. The workers' longer name
        // begins the same way, so it is cut to the same text.
        if (std::getline(comm, name) && name == "Brevik.ImageTex") ++count;
    }
    return count;
}

// What the callbacks saw, in order, and a wait for them without sleeping.
class Calls {
public:
    // The callback keeps a pointer to this object, so a recorder is declared before the handles
    // that use it: they are destroyed first, which ends their registrations.
    Cache::LoadCallback note(std::string name) {
        return [this, name](const ImageTexture& texture) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // The three lists grow under one lock, so index i means the same call in each, and a
            // waiter that sees the name also finds the thread and the texture.
            m_names.push_back(name);
            m_threads.push_back(std::this_thread::get_id());
            m_textures.push_back(&texture);
            m_changed.notify_all();
        };
    }
    // Counts calls since the recorder was made, earlier ones included, and has no time limit: a
    // callback that never comes hangs the test.
    void waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_names.size() >= count; });
    }
    std::vector<std::string> names() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }
    // The index is not checked, so wait for at least i + 1 calls first.
    std::thread::id thread(size_t i) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads[i];
    }
    // Gives an address to compare; it does not keep the texture alive.
    const ImageTexture* texture(size_t i) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_textures[i];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_names;
    std::vector<std::thread::id> m_threads;
    std::vector<const ImageTexture*> m_textures;
};

// The decoder is one object for the process, so its count starts afresh before each test.
// Afterwards it is opened before the loader is stopped, because stopping joins a thread that may
// still be inside a held decode. Stopping also forgets the records but leaves the queue; entries
// whose holders are gone are skipped by the next loader.
class ImageTextureCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Lib::startup();
        kestrix::testing::registerTestImageDecoders();
    }
    void SetUp() override { CountingDecoder::instance().reset(); }
    void TearDown() override {
        CountingDecoder::instance().open();
        Cache::resume();
        Cache::stopLoader();
    }

    // A 2 x 1 picture behind the counting decoder under the file identity `id`.
    static EntityHolder<TestImageSource> source(uint64_t id,
                                                Optional<Io::TimeStamp> stamp = Io::TimeStamp{1}) {
        // Two pixels of three bytes each. Every call makes a new source object, but equal ids give
        // equal cache keys, so source(1) twice means the same file to the cache.
        const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60};
        return TestImageSource::create(kestrix::testing::rawTestImage(2, 1, Image::PixelFormat::Rgb8, pixels),
                                       kestrix::testing::countingTestImageType(),
                                       Io::FileId::createSystemId(7, id), stamp);
    }
    static int decodes() { return CountingDecoder::instance().decodes(); }
    // Waits until the loader has taken everything queued before: a request queued now is
    // taken after them.
    void drainLoader(uint64_t id) {
        // Needs a running loader and an id no live record has: a loaded record would call back at
        // once on this thread and prove nothing. It adds one decode to the count.
        Calls calls;
        const Cache::FutureTexture last = Cache::getOrCreate(source(id), calls.note("last"));
        calls.waitFor(1);
    }
};

// Whoever a callback tells of the texture finds its handle ready, on the loader's thread as on
// any thread the callback wakes.
TEST_F(ImageTextureCacheTest, ACallbacksTextureIsReadyWhenItIsCalled) {
    std::mutex mutex;
    std::condition_variable called;
    const Cache::FutureTexture* handle = nullptr;
    Optional<bool> readyInCallback;
    const Cache::FutureTexture first = Cache::getOrCreate(source(30), [&](const ImageTexture&) {
        const std::lock_guard<std::mutex> lock(mutex);
        readyInCallback = handle->isReady();
        called.notify_all();
    });
    // Set before the loader starts, since nothing else loads this record: with a loader already
    // running, the callback could find the pointer still null.
    handle = &first;
    Cache::startLoader();
    std::unique_lock<std::mutex> lock(mutex);
    called.wait(lock, [&] { return readyInCallback.hasValue(); });
    EXPECT_TRUE(*readyInCallback);
}

// However soon the loader has built a new request's texture, the callback runs on the loader.
TEST_F(ImageTextureCacheTest, ANewRequestsCallbackRunsOnTheLoaderHoweverFastItLoads) {
    Cache::startLoader();
    Calls calls;
    // The handles must be kept: the queue holds records weakly, so a dropped one would never be
    // loaded and the wait below would not end.
    std::vector<Cache::FutureTexture> handles;
    // One at a time, so that each request finds the loader idle and quick to take it.
    size_t onThisThread = 0;
    // 200 different ids, so every request makes a new record. A repeated id would find its texture
    // loaded and rightly call back on this thread.
    for (uint64_t id = 100; id < 300; ++id) {
        handles.push_back(Cache::getOrCreate(source(id), calls.note("new")));
        calls.waitFor(handles.size());
        onThisThread += calls.thread(handles.size() - 1) == std::this_thread::get_id() ? 1 : 0;
    }
    EXPECT_EQ(onThisThread, 0u);
}

// A load whose callback threw is not loaded: a request meanwhile is called back by the next
// load, once, not at once on its own thread.
TEST_F(ImageTextureCacheTest, ARequestAfterAFailedLoadIsCalledBackByTheNextLoad) {
    bool fail = true;
    const Cache::FutureTexture failing = Cache::getOrCreate(source(31), [&](const ImageTexture&) {
        if (fail) throw std::runtime_error("callback failed");
    });
    // No loader runs in this test, so the load and the callback's exception both happen here.
    EXPECT_THROW(failing.getImageTexture(), std::runtime_error);
    Calls calls;
    // The first handle keeps the record alive, so this joins it. The failed load cleared the
    // loaded flag, and the callback is registered instead of being run.
    const Cache::FutureTexture later = Cache::getOrCreate(source(31), calls.note("later"));
    EXPECT_TRUE(calls.names().empty());
    EXPECT_FALSE(later.isReady());
    // The first callback is still registered and runs again in the next load, so it must stop
    // throwing.
    fail = false;
    // Loading on another thread tells a callback run by the load from one run by the request.
    std::thread([&] { EXPECT_TRUE(later.getImageTexture()->isLoaded()); }).join();
    EXPECT_EQ(calls.names(), std::vector<std::string>{"later"});
    EXPECT_NE(calls.thread(0), std::this_thread::get_id());
    // The retry builds the texture anew, although the first decode itself had succeeded.
    EXPECT_EQ(decodes(), 2);
}

TEST_F(ImageTextureCacheTest, TwoRequestsBeforeTheLoaderRunsShareOneDecode) {
    Calls calls;
    const auto a = source(1);
    const Cache::FutureTexture first = Cache::getOrCreate(a, calls.note("first"));
    // A second source object with the same id and time stamp, to show that the file identity
    // decides and not the object.
    const Cache::FutureTexture second = Cache::getOrCreate(source(1), calls.note("second"));
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(decodes(), 0);  // nothing loads without the loader
    Cache::startLoader();
    calls.waitFor(2);
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(decodes(), 1);
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(first.getImageTexture().get(), second.getImageTexture().get());
    EXPECT_EQ(calls.texture(0), first.getImageTexture().get());
    EXPECT_NE(calls.thread(0), std::this_thread::get_id());
    EXPECT_TRUE(first.getImageTexture()->isLoaded());

    // Loaded, time stamp unchanged: the same texture, the callback at once on this thread.
    Calls later;
    const Cache::FutureTexture third = Cache::getOrCreate(source(1), later.note("third"));
    // No wait is needed: the callback ran inside the request.
    EXPECT_EQ(later.names(), std::vector<std::string>{"third"});
    EXPECT_EQ(later.thread(0), std::this_thread::get_id());
    EXPECT_TRUE(third.isReady());
    EXPECT_EQ(third.getImageTexture().get(), first.getImageTexture().get());
    EXPECT_EQ(decodes(), 1);
}

TEST_F(ImageTextureCacheTest, AChangedTimeStampLoadsAgainAndHoldersKeepTheOldTexture) {
    Cache::startLoader();
    const auto file = source(2, Io::TimeStamp{100});
    const SharedPtr<ImageTexture> old = Cache::getOrCreate(file);
    // 100 against 200 makes the record stale, so the next request puts a new one under the same
    // key.
    file->setTimeStamp(Io::TimeStamp{200});
    Calls calls;
    const Cache::FutureTexture changed = Cache::getOrCreate(file, calls.note("changed"));
    calls.waitFor(1);
    EXPECT_EQ(decodes(), 2);
    // The old texture is still held, so its address cannot have been reused and differing pointers
    // prove two textures.
    EXPECT_NE(changed.getImageTexture().get(), old.get());
    EXPECT_TRUE(old->isLoaded());
    // A stamp that comes or goes is a change too.
    file->setTimeStamp({});
    EXPECT_NE(Cache::getOrCreate(file).get(), changed.getImageTexture().get());
    EXPECT_EQ(decodes(), 3);
}

TEST_F(ImageTextureCacheTest, SourcesWithoutTimeStampAreReusedWhileTheirTextureLives) {
    const auto file = source(3, {});
    // Without a loader this pointer is the record's only owner. A running loader could hold the
    // record for a moment, and the request after the reset might then still find it.
    SharedPtr<ImageTexture> held = Cache::getOrCreate(file);
    EXPECT_EQ(Cache::getOrCreate(source(3, {})).get(), held.get());
    EXPECT_EQ(decodes(), 1);
    held.reset();  // the record goes with its last holder
    held = Cache::getOrCreate(file);
    EXPECT_EQ(decodes(), 2);
}

TEST_F(ImageTextureCacheTest, AHandleDroppedBeforeTheLoaderReachesItIsNeverDecoded) {
    Calls calls;
    { const Cache::FutureTexture dropped = Cache::getOrCreate(source(4), calls.note("dropped")); }
    // The queue still has the dropped request's entry; the loader finds no record behind it and
    // goes on.
    Cache::startLoader();
    drainLoader(5);
    EXPECT_EQ(decodes(), 1);  // the draining request alone
    EXPECT_TRUE(calls.names().empty());
}

TEST_F(ImageTextureCacheTest, AskingForTheTextureEarlyLoadsItOnTheCallersThread) {
    Calls calls;
    const Cache::FutureTexture handle = Cache::getOrCreate(source(6), calls.note("early"));
    const SharedPtr<ImageTexture> texture = handle.getImageTexture();
    ASSERT_TRUE(texture);
    EXPECT_TRUE(handle.isReady());
    EXPECT_EQ(calls.thread(0), std::this_thread::get_id());
    Cache::startLoader();
    drainLoader(7);
    // One decode on this thread and one for the draining request.
    EXPECT_EQ(decodes(), 2);  // the loader skipped the loaded record
    EXPECT_EQ(calls.names().size(), 1u);
}

TEST_F(ImageTextureCacheTest, SuspendedRequestsQueueAndResumeLoadsThemInOrder) {
    Cache::startLoader();
    // Must follow the start, which sets the loader running and would undo an earlier suspend.
    Cache::suspend();
    Calls calls;
    const Cache::FutureTexture a = Cache::getOrCreate(source(8), calls.note("a"));
    const Cache::FutureTexture b = Cache::getOrCreate(source(9), calls.note("b"));
    const Cache::FutureTexture c = Cache::getOrCreate(source(10), calls.note("c"));
    ASSERT_TRUE(c.getImageTexture());  // still works on this thread
    EXPECT_FALSE(a.isReady());
    EXPECT_FALSE(b.isReady());
    Cache::resume();
    calls.waitFor(3);
    // c was loaded here while the loader was suspended, so its callback came first; a and b then
    // follow in request order.
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(decodes(), 3);
}

TEST_F(ImageTextureCacheTest, EmptySourcesAreNeverCachedNorCalledBack) {
    Cache::startLoader();
    Calls calls;
    const Cache::FutureTexture handle =
        Cache::getOrCreate(EntityHolder<const IDataSource>(), calls.note("empty"));
    // The record of an empty source is not queued, so it stays unloaded until its texture is asked
    // for, even with the loader running.
    EXPECT_FALSE(handle.isReady());
    const SharedPtr<ImageTexture> texture = handle.getImageTexture();
    EXPECT_EQ(cacheText(texture->getLoadError()), u"No texture source specified");
    EXPECT_EQ(cacheText(Cache::getOrCreate(EntityHolder<const IDataSource>())->getLoadError()),
              u"No texture source specified");
    EXPECT_TRUE(calls.names().empty());
    EXPECT_EQ(Cache::getMemoryUsage(), 0);
}

TEST_F(ImageTextureCacheTest, MemoryUsageCountsTheLoadedCachedTextures) {
    EXPECT_EQ(Cache::getMemoryUsage(), 0);
    const auto file = source(11);
    const Cache::FutureTexture pending = Cache::getOrCreate(file, {});
    EXPECT_EQ(Cache::getMemoryUsage(), 0);
    const SharedPtr<ImageTexture> texture = pending.getImageTexture();
    EXPECT_EQ(Cache::getMemoryUsage(), texture->getMemoryUsage());
    // A stale record no longer counts, though its texture is still held.
    file->setTimeStamp(Io::TimeStamp{5});
    const Cache::FutureTexture fresh = Cache::getOrCreate(file, {});
    // The new record has taken the old one's place under the key and is not loaded yet, so it adds
    // nothing.
    EXPECT_EQ(Cache::getMemoryUsage(), 0);
}

TEST_F(ImageTextureCacheTest, StopAndStartMakeNewRecordsEvenForHeldTextures) {
    Cache::startLoader();
    const SharedPtr<ImageTexture> before = Cache::getOrCreate(source(12));
    // Stopping clears the records, so the held texture can no longer be found by its key.
    Cache::stopLoader();
    Cache::startLoader();
    EXPECT_NE(Cache::getOrCreate(source(12)).get(), before.get());
    EXPECT_EQ(decodes(), 2);
}

TEST_F(ImageTextureCacheTest, AFileIsDecodedOnceWhenTheLoaderAndCallersAskAtOnce) {
    CountingDecoder::instance().close();
    Cache::startLoader();
    const Cache::FutureTexture handle = Cache::getOrCreate(source(13), {});
    CountingDecoder::instance().waitUntilWaiting(1);  // the loader is inside the decode
    std::vector<const ImageTexture*> seen(3);
    std::vector<std::thread> callers;
    // A caller may arrive during the decode and wait on the record's mutex, or come later and find
    // the texture loaded. Both must give the one texture.
    for (size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&, i] { seen[i] = handle.getImageTexture().get(); });
    CountingDecoder::instance().open();
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(decodes(), 1);
    for (const ImageTexture* t : seen) EXPECT_EQ(t, seen[0]);
}

TEST_F(ImageTextureCacheTest, ARequestWithoutCallbackDoesNotWaitForTheDecodeUnderWay) {
    CountingDecoder::instance().close();
    Cache::startLoader();
    const Cache::FutureTexture first = Cache::getOrCreate(source(21), {});
    CountingDecoder::instance().waitUntilWaiting(1);  // the loader is inside the decode
    const Cache::FutureTexture second = Cache::getOrCreate(source(21), {});
    // If the second request waited for the decode, the test would hang before this line, because
    // only this thread opens the decoder, just below.
    EXPECT_FALSE(second.isReady());
    CountingDecoder::instance().open();
    EXPECT_EQ(second.getImageTexture().get(), first.getImageTexture().get());
    EXPECT_EQ(decodes(), 1);
}

TEST_F(ImageTextureCacheTest, ACallbackMayAskTheCacheForTexturesItsOwnIncluded) {
    Cache::startLoader();
    Calls inner;
    std::vector<Cache::FutureTexture> kept;
    SharedPtr<ImageTexture> ownAgain, other;
    Calls outer;
    const auto file = source(14);
    const Cache::FutureTexture handle = Cache::getOrCreate(file, [&](const ImageTexture& texture) {
        // The record counts as loaded before its callbacks run, so this request calls back at
        // once; its mutex is recursive, so the same thread may take it again.
        kept.push_back(Cache::getOrCreate(file, inner.note("own, with a callback")));
        ownAgain = Cache::getOrCreate(file);
        other = Cache::getOrCreate(source(15));
        // Noted last, so once the wait below returns, the variables filled above are complete and
        // visible to the test.
        outer.note("outer")(texture);
    });
    outer.waitFor(1);
    EXPECT_EQ(inner.names().size(), 1u);
    EXPECT_EQ(ownAgain.get(), handle.getImageTexture().get());
    EXPECT_TRUE(other && other->isLoaded());
    EXPECT_EQ(decodes(), 2);
}

TEST_F(ImageTextureCacheTest, TheLoaderAndItsWorkersCarryTheirNames) {
    Cache::startLoader();
    std::mutex mutex;
    std::condition_variable done;
    Optional<String> loaderName, workerName;
    const Cache::FutureTexture handle = Cache::getOrCreate(source(16), [&](const ImageTexture&) {
        Optional<String> worker;
        // The loader makes its own scheduler the default on its thread, so the task reports the
        // name of one of that scheduler's workers. Waiting for it keeps the captured local alive.
        asyncEval(TaskPriority::Normal, Scheduler::getDefaultScheduler(), [&] {
            worker = getThreadName();
        })->wait();
        // Both names are set under one lock, so waiting for the first is enough for both.
        const std::lock_guard<std::mutex> lock(mutex);
        loaderName = getThreadName();
        workerName = worker;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return loaderName.hasValue(); });
    EXPECT_EQ(cacheText(*loaderName), u"Brevik.ImageTextureCache.Loader");
    ASSERT_TRUE(workerName.hasValue());
    // Searching backwards from position 0 is a prefix test, so the worker's name may go on after
    // it.
    EXPECT_EQ(cacheText(*workerName).rfind(u"Brevik.ImageTextureCache.Loader.WorkerThread", 0), 0u)
        << *workerName;
}

TEST_F(ImageTextureCacheTest, AnExceptionOnTheLoaderIsLoggedAndTheCallerSeesItOnRetry) {
    std::mutex mutex;
    std::vector<String> errors;
    // The handler runs on the loader's thread, hence the mutex. It refers to locals of this test,
    // so the previous handler is put back at the end.
    DebugLogger::Handler previous = DebugLogger::setHandler([&](const DebugLogger::Message& m) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (m.channel == u"error") errors.push_back(m.text);
    });
    Cache::startLoader();
    bool fail = true;
    const Cache::FutureTexture failing = Cache::getOrCreate(source(17), [&](const ImageTexture&) {
        if (fail) throw std::runtime_error("callback failed");
    });
    drainLoader(18);  // the loader lives on after the failure
    EXPECT_FALSE(failing.isReady());
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(cacheText(errors[0]).find(u"callback failed"), std::u16string::npos) << errors[0];
    }
    EXPECT_THROW(failing.getImageTexture(), std::runtime_error);
    // The loader took this record off its queue before the failure and nothing queues it again, so
    // only this thread still reads the flag.
    fail = false;
    EXPECT_TRUE(failing.getImageTexture()->isLoaded());
    EXPECT_TRUE(failing.isReady());
    DebugLogger::setHandler(std::move(previous));
}

TEST_F(ImageTextureCacheTest, TheLibrarysStartupRunsTheLoaderAndItsLastShutdownJoinsIt) {
    // Starts are counted, so one left over would keep the loader running after both shutdowns
    // below.
    if (Tintwork::isStarted()) GTEST_SKIP() << "an earlier test of this process left the library started";
    Tintwork::startup();
    Tintwork::startup();
    EXPECT_TRUE(Cache::Detail::loaderActivity().running);
    Calls calls;
    const Cache::FutureTexture background = Cache::getOrCreate(source(19), calls.note("background"));
    calls.waitFor(1);
    EXPECT_NE(calls.thread(0), std::this_thread::get_id());
    EXPECT_EQ(background.getImageTexture().get(), calls.texture(0));
    EXPECT_EQ(decodes(), 1);  // the loader's, not this thread's
    // At least one, not exactly one, because the scheduler's workers match the name too.
    EXPECT_GE(loaderThreadsOfTheProcess(), 1);
    Tintwork::shutdown();  // only counts
    EXPECT_TRUE(Cache::Detail::loaderActivity().running);
    Tintwork::shutdown();
    EXPECT_FALSE(Cache::Detail::loaderActivity().running);
    // The workers must be gone as well: their scheduler is a local of the loader's main function
    // and ends with it.
    EXPECT_EQ(loaderThreadsOfTheProcess(), 0);
    // Nobody takes a request now: it waits for the next loader.
    Calls later;
    const Cache::FutureTexture waiting = Cache::getOrCreate(source(20), later.note("waiting"));
    EXPECT_FALSE(waiting.isReady());
    EXPECT_EQ(decodes(), 1);
    EXPECT_TRUE(later.names().empty());
}

}  // namespace
