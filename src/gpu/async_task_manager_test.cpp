#include "src/gpu/async_task_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/threads.h"

using namespace nebx;

namespace {
// A one-shot latch; waiting gives up after a long time so that a broken manager fails
// the test instead of hanging it.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_open; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// What the tasks did, in order, and how many ran at once per key.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> finished{0};
    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

class Task : public AsyncTask {
public:
    Task(Journal& journal, std::string name, Latch* started = nullptr, Latch* release = nullptr,
         std::atomic<int>* active = nullptr)
        : m_journal(journal),
          m_name(std::move(name)),
          m_started(started),
          m_release(release),
          m_active(active) {}
    void run() override {
        if (m_active && m_active->fetch_add(1) != 0) m_journal.add("overlap " + m_name);
        m_journal.add("start " + m_name);
        if (m_started) m_started->open();
        if (m_release && !m_release->wait()) m_journal.add("timeout " + m_name);
        m_journal.add("end " + m_name);
        if (m_active) m_active->fetch_sub(1);
    }
    void finish() override {
        m_journal.finished.fetch_add(1);
        delete this;
    }

private:
    Journal& m_journal;
    std::string m_name;
    Latch* m_started;
    Latch* m_release;
    std::atomic<int>* m_active;
};

size_t indexOf(const std::vector<std::string>& v, const std::string& e) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == e) return i;
    return v.size();
}
}  // namespace

class AsyncTasks : public ::testing::Test {
protected:
    void SetUp() override { threads.reset(TsUtils::newThreadManager()); }
    void TearDown() override {
        manager.reset();
        threads->terminate(0);
        threads.reset();
    }
    struct ThreadsDeleter {
        void operator()(TsUtils::WinThreadManager* t) const { delete t; }
    };
    std::unique_ptr<TsUtils::WinThreadManager, ThreadsDeleter> threads;
    std::unique_ptr<AsyncTaskManager> manager;
    Journal journal;

    // On two executors, a first task under firstKey holds its executor until a second, under
    // secondKey, has started: the second must not wait for it (the first never times out).
    void expectBothRunAtOnce(const std::string& first, const char* firstKey, const std::string& second,
                             const char* secondKey) {
        manager = std::make_unique<AsyncTaskManager>(threads.get(), 2);
        Latch firstStarted, secondStarted;
        manager->addTask(new Task(journal, first, &firstStarted, &secondStarted), firstKey);
        ASSERT_TRUE(firstStarted.wait());
        manager->addTask(new Task(journal, second, &secondStarted), secondKey);
        manager.reset();
        std::vector<std::string> events = journal.take();
        EXPECT_EQ(indexOf(events, "timeout " + first), events.size());
        EXPECT_LT(indexOf(events, "start " + second), indexOf(events, "end " + first));
    }
};

TEST_F(AsyncTasks, ATaskWaitsForItsKeyWhileOthersOvertakeIt) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 2);
    Latch aStarted, releaseA, cDone;
    manager->addTask(new Task(journal, "A", &aStarted, &releaseA), "k");
    ASSERT_TRUE(aStarted.wait());
    manager->addTask(new Task(journal, "B"), "k");
    // C runs to its end while A still holds the key: it is not held back by B.
    manager->addTask(new Task(journal, "C", nullptr, nullptr), nullptr);
    manager->addTask(new Task(journal, "C done", &cDone), nullptr);
    ASSERT_TRUE(cDone.wait());
    std::vector<std::string> before = journal.take();
    EXPECT_EQ(indexOf(before, "start B"), before.size()) << "B started while A ran";
    EXPECT_LT(indexOf(before, "end C"), before.size());
    EXPECT_TRUE(manager->isBusy());
    releaseA.open();
    manager.reset();
    std::vector<std::string> all = journal.take();
    EXPECT_LT(indexOf(all, "end A"), indexOf(all, "start B"));
    EXPECT_EQ(journal.finished.load(), 4);
}

TEST_F(AsyncTasks, TasksOfOneKeyNeverOverlapAndRunInQueueOrder) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 4);
    std::atomic<int> active{0};
    for (int i = 0; i < 40; ++i)
        manager->addTask(new Task(journal, std::to_string(i), nullptr, nullptr, &active), "mesh");
    manager.reset();
    std::vector<std::string> events = journal.take();
    ASSERT_EQ(events.size(), 80u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(events[2 * i], "start " + std::to_string(i));
        EXPECT_EQ(events[2 * i + 1], "end " + std::to_string(i));
    }
}

TEST_F(AsyncTasks, TasksWithDifferentKeysRunAtTheSameTime) {
    expectBothRunAtOnce("1", "key one", "2", "key two");
}

TEST_F(AsyncTasks, TasksAddedInABurstSpreadOverTheExecutors) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 2);
    // Both tasks of a round are queued at once, mostly while both executors wait: the second
    // must not wait for the first. Later rounds find the executors idle.
    for (int round = 1; round <= 4; ++round) {
        Latch firstStarted, secondStarted;
        const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
        manager->addTask(new Task(journal, a, &firstStarted, &secondStarted), "key one");
        manager->addTask(new Task(journal, b, &secondStarted), "key two");
        ASSERT_TRUE(firstStarted.wait());
        while (journal.finished.load() < 2 * round) std::this_thread::yield();
        std::vector<std::string> events = journal.take();
        EXPECT_EQ(indexOf(events, "timeout " + a), events.size()) << a;
        EXPECT_LT(indexOf(events, "start " + b), indexOf(events, "end " + a)) << a;
    }
}

TEST_F(AsyncTasks, NullAndEmptyKeysAreNoKeys) { expectBothRunAtOnce("null", nullptr, "empty", ""); }

TEST_F(AsyncTasks, SequenceNumbersCountAllAdds) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 1);
    EXPECT_EQ(manager->addTask(new Task(journal, "a"), "x"), 0u);
    EXPECT_EQ(manager->addTask(new Task(journal, "b"), nullptr), 1u);
    EXPECT_EQ(manager->addTask(new Task(journal, "c"), "y"), 2u);
}

TEST_F(AsyncTasks, DestructionWaitsForEveryQueuedTask) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 3);
    Latch gate;
    manager->addTask(new Task(journal, "gate", nullptr, &gate), "k");
    for (int i = 0; i < 9; ++i) manager->addTask(new Task(journal, std::to_string(i)), i % 2 ? "k" : nullptr);
    EXPECT_TRUE(manager->isBusy());
    gate.open();
    manager.reset();
    EXPECT_EQ(journal.finished.load(), 10);
}

TEST_F(AsyncTasks, AManagerDestroyedAtOnceStillRunsItsTasks) {
    for (int round = 0; round < 20; ++round) {
        auto m = std::make_unique<AsyncTaskManager>(threads.get(), 2);
        m->addTask(new Task(journal, "t"), nullptr);
        m.reset();
    }
    EXPECT_EQ(journal.finished.load(), 20);
}

TEST_F(AsyncTasks, AnIdleManagerIsNotBusy) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 0);
    EXPECT_EQ(manager->executorCount, 1);
    EXPECT_FALSE(manager->isBusy());
}

namespace {
class NothingJob : public TsUtils::MultiThreaded {
public:
    int threadProc(int*, int*, int, int) override { return 0; }
};

class ThrowingTask : public AsyncTask {
public:
    explicit ThrowingTask(Journal& journal) : m_journal(journal) {}
    void run() override { throw std::bad_alloc(); }
    void finish() override {
        m_journal.finished.fetch_add(1);
        delete this;
    }

private:
    Journal& m_journal;
};
}  // namespace

// Short of memory, an executor thread cannot be started and the thread manager runs the job on
// none of them: the queued tasks still run, and a wait for them ends.
TEST_F(AsyncTasks, TasksRunWhenTheExecutorThreadsCannotBeStarted) {
    NothingJob warm;
    threads->run(1, &warm, nullptr, 0);  // one idle thread: the control thread takes it
    kxos::failNextThreadStartsForTesting(1);
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 3);
    Latch done;
    manager->addTask(new Task(journal, "a"), "k");
    manager->addTask(new Task(journal, "b", &done), "k");
    const bool ran = done.wait();
    kxos::failNextThreadStartsForTesting(0);
    ASSERT_TRUE(ran) << "the queued tasks never ran";
    EXPECT_EQ(threads->threadCount(), 3);  // the control thread and the two executors started
    manager.reset();
    EXPECT_EQ(journal.finished.load(), 2);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"start a", "end a", "start b", "end b"}));
}

// A task whose run throws (std::bad_alloc of a device allocation) still ends: its key is free
// again and the manager is no longer busy.
TEST_F(AsyncTasks, ATaskThatThrowsStillEnds) {
    manager = std::make_unique<AsyncTaskManager>(threads.get(), 2);
    Latch done;
    manager->addTask(new ThrowingTask(journal), "k");
    manager->addTask(new Task(journal, "after", &done), "k");
    ASSERT_TRUE(done.wait());
    manager.reset();
    EXPECT_EQ(journal.finished.load(), 2);
}
