// The library's task scheduler against a plain pool of std::threads (one locked queue, one
// condition variable) on the same work. Prints each pair's ratio (scheduler / pool, time per
// iteration); for medians of several runs add --benchmark_repetitions=5.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set once in main before any benchmark runs; idle reads it to choose the shorter window.
bool g_quick = false;

// The fixed arithmetic of one small task.
void work() {
    // Each step needs the result of the one before, so the loop cannot be split up, and
    // DoNotOptimize keeps the result, and with it the loop, alive.
    float x = 1.0f;
    for (int i = 0; i < 200; ++i) x = x * 1.0001f + 0.5f;
    benchmark::DoNotOptimize(x);
}

class Pool {
public:
    // The threads start in the constructor's body, when the mutex, the signal and the queue
    // already exist, and the destructor joins them before those members go.
    explicit Pool(int threads) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                for (;;) {
                    std::function<void()> job;
                    {
                        std::unique_lock<std::mutex> lock(m_mutex);
                        m_signal.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                        // A worker leaves only when the queue is empty, so jobs posted before the
                        // stop are still run. If it tested m_stop instead, those jobs would be
                        // dropped.
                        if (m_jobs.empty()) return;
                        job = std::move(m_jobs.front());
                        m_jobs.pop_front();
                    }
                    // Runs after the lock's scope has closed, so other workers can fetch jobs
                    // meanwhile and a job can itself call post, as poolTreeNode does, without
                    // locking m_mutex twice.
                    job();
                }
            });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex, so it cannot slip in between a worker's test of the condition
            // and its going to sleep, where the notification would be lost.
            m_stop = true;
        }
        m_signal.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        // Sent after the lock is released, so the woken worker does not at once block on a mutex
        // still held here.
        m_signal.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Counts down to zero; the waiter blocks.
class Countdown {
public:
    // Must come before the first job of a round is posted; a job finishing earlier would be
    // counted against the old value.
    void reset(int64_t n) { m_left = n; }
    void done() {
        // fetch_sub returns the value before the subtraction, so just the call that takes the
        // count from 1 to 0 notifies; with 2000 jobs the other 1999 touch nothing but the atomic.
        // The mutex closes the gap between the waiter's test and its sleep.
        if (m_left.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signal.notify_all();
        }
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_signal.wait(lock, [&] { return m_left.load() == 0; });
    }

private:
    std::atomic<int64_t> m_left{0};
    std::mutex m_mutex;
    std::condition_variable m_signal;
};

// Wraps a std::function so that the scheduler runs the same kind of callable as Pool. Its side
// also pays for one shared task object per job, which is part of what is compared.
class FnTask : public Verrin::Task {
public:
    explicit FnTask(std::function<void()> f) : m_f(std::move(f)) {}

protected:
    Verrin::SharedPtr<Verrin::Task> execute() override {
        m_f();
        return {};
    }

private:
    std::function<void()> m_f;
};

Verrin::SharedPtr<Verrin::Task> makeTask(std::function<void()> f) {
    return Verrin::makeSharedPtr<FnTask>(std::move(f));
}

Verrin::Scheduler& scheduler() {
    static Verrin::Scheduler s(Verrin::String(u"Bench_Worker"));
    return s;
}
int workers() { return scheduler().maxParallelWorkerThreadsCount(); }
Pool& pool() {
    // Asking for workers() constructs the scheduler first, so both sides get the same number of
    // threads, and at exit the pool, as the later static, is destroyed first.
    static Pool p(workers());
    return p;
}

constexpr int kFlatTasks = 2000;

void schedulerFlat(benchmark::State& state) {
    // Lives outside the timed loop, so its storage is allocated once. From the second iteration
    // on, each assignment also lets go of the task left there by the previous one.
    std::vector<Verrin::SharedPtr<Verrin::Task>> tasks(kFlatTasks);
    for (auto _ : state) {
        for (auto& t : tasks) {
            t = makeTask(work);
            scheduler().submit(t);
        }
        // The order of waiting does not matter: the loop ends when the slowest task has finished.
        for (auto& t : tasks) t->wait();
    }
    state.SetItemsProcessed(state.iterations() * kFlatTasks);
}

void poolFlat(benchmark::State& state) {
    Countdown left;
    for (auto _ : state) {
        left.reset(kFlatTasks);
        for (int i = 0; i < kFlatTasks; ++i)
            pool().post([&] {
                work();
                left.done();
            });
        left.wait();
    }
    state.SetItemsProcessed(state.iterations() * kFlatTasks);
}

constexpr int kTreeDepth = 11;  // 2^12 - 1 tasks

// A node returns only after both of its subtrees have finished, so waiting for the root covers the
// whole tree and no counter is needed. The depth is captured by value because each child runs with
// its own.
void schedulerTreeNode(int depth) {
    work();
    if (depth == 0) return;
    auto left = makeTask([depth] { schedulerTreeNode(depth - 1); });
    auto right = makeTask([depth] { schedulerTreeNode(depth - 1); });
    scheduler().submit(left, Verrin::TaskPriority::Normal, Verrin::SchedulerNestingMode::Nested);
    scheduler().submit(right, Verrin::TaskPriority::Normal, Verrin::SchedulerNestingMode::Nested);
    left->wait();
    right->wait();
}

void schedulerTree(benchmark::State& state) {
    for (auto _ : state) {
        auto root = makeTask([] { schedulerTreeNode(kTreeDepth); });
        scheduler().submit(root);
        root->wait();
    }
    // A full binary tree of depth d has 2^(d+1) - 1 nodes: depth 1 gives 4 - 1 = 3, and depth 11
    // gives 4096 - 1 = 4095.
    state.SetItemsProcessed(state.iterations() * ((int64_t(2) << kTreeDepth) - 1));
}

// A pool job cannot wait for its children without tying up its thread: it posts them and the
// whole tree is counted instead.
void poolTreeNode(int depth, Countdown& left) {
    work();
    if (depth > 0)
        for (int c = 0; c < 2; ++c) pool().post([depth, &left] { poolTreeNode(depth - 1, left); });
    // The count was set to the whole tree before the root was posted, so it cannot reach zero
    // while a node has yet to run, whichever order the workers take them in.
    left.done();
}

void poolTree(benchmark::State& state) {
    Countdown left;
    for (auto _ : state) {
        left.reset((int64_t(2) << kTreeDepth) - 1);
        pool().post([&] { poolTreeNode(kTreeDepth, left); });
        left.wait();
    }
    state.SetItemsProcessed(state.iterations() * ((int64_t(2) << kTreeDepth) - 1));
}

// The range must be a multiple of kGrain: the pool version counts kRange / kGrain = 65536 / 16 =
// 4096 jobs and runs a full 16 calls in each one.
constexpr int32_t kRange = 1 << 16;
constexpr int64_t kGrain = 16;

void schedulerParallelFor(benchmark::State& state) {
    // Built once outside the timed loop, so wrapping the lambda is not measured.
    const Verrin::Function<void(int32_t)> body = [](int32_t) { work(); };
    for (auto _ : state)
        Verrin::Detail::parallelFor(0, kRange, kGrain, Verrin::TaskPriority::Normal, scheduler(), {}, body);
    state.SetItemsProcessed(state.iterations() * kRange);
}

void poolParallelFor(benchmark::State& state) {
    Countdown left;
    for (auto _ : state) {
        left.reset(kRange / kGrain);
        for (int32_t begin = 0; begin < kRange; begin += int32_t(kGrain))
            pool().post([&] {
                for (int64_t i = 0; i < kGrain; ++i) work();
                left.done();
            });
        left.wait();
    }
    state.SetItemsProcessed(state.iterations() * kRange);
}

// Submit to start and submit to finish of one task on an idle pool: median and 99th percentile
// in microseconds; the reported time is the finish latency.
void reportLatency(benchmark::State& state, std::vector<double>& start, std::vector<double>& finish) {
    // Sorts the caller's vector in place, so afterwards start and finish no longer match by index.
    // With 10 samples, 0.5 picks index 5 and 0.99 picks index 9; the min keeps the index inside
    // the vector, and no samples give 0.
    const auto percentile = [](std::vector<double>& v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    };
    state.counters["start_p50_us"] = percentile(start, 0.5);
    state.counters["start_p99_us"] = percentile(start, 0.99);
    state.counters["finish_p50_us"] = percentile(finish, 0.5);
    state.counters["finish_p99_us"] = percentile(finish, 0.99);
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void schedulerLatency(benchmark::State& state) {
    std::vector<double> start, finish;
    for (auto _ : state) {
        // The sleep does not enter the result, since the benchmark is registered with manual time
        // and reports what SetIterationTime is given.
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the workers fall asleep
        std::atomic<int64_t> started{0};
        const Clock::time_point submitted = Clock::now();
        // An atomic integer carries the tick count from the worker to this thread; below it is
        // turned back into a time_point of the same clock, so the subtraction is valid.
        auto t = makeTask([&] { started = Clock::now().time_since_epoch().count(); });
        scheduler().submit(t);
        t->wait();
        const Clock::time_point done = Clock::now();
        start.push_back(microseconds(Clock::time_point(Clock::duration(started.load())) - submitted));
        finish.push_back(microseconds(done - submitted));
        state.SetIterationTime(std::chrono::duration<double>(done - submitted).count());
    }
    reportLatency(state, start, finish);
}

void poolLatency(benchmark::State& state) {
    std::vector<double> start, finish;
    Countdown left;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::atomic<int64_t> started{0};
        // Re-armed before the clock is read, so the reset is not part of the latency.
        left.reset(1);
        const Clock::time_point submitted = Clock::now();
        pool().post([&] {
            // Stored before done(), so the start time is in place by the time wait() returns.
            started = Clock::now().time_since_epoch().count();
            left.done();
        });
        left.wait();
        const Clock::time_point done = Clock::now();
        start.push_back(microseconds(Clock::time_point(Clock::duration(started.load())) - submitted));
        finish.push_back(microseconds(done - submitted));
        state.SetIterationTime(std::chrono::duration<double>(done - submitted).count());
    }
    reportLatency(state, start, finish);
}

double processSeconds() {
    timespec t{};
    // This clock adds up the processor time of all threads in the process, so workers that spin
    // are seen although the measuring thread sleeps.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time the whole process burns while the pool idles, per second of idling; the
// reported time is that processor time.
template <class Warm>
void idle(benchmark::State& state, Warm warm) {
    // Brings the workers up and runs one job before the window opens, so starting the threads is
    // not charged to idling.
    warm();
    const auto window = std::chrono::milliseconds(g_quick ? 100 : 1000);
    double used = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        std::this_thread::sleep_for(window);
        used = processSeconds() - before;
        // The floor keeps the reported time above zero, so a ratio can still be formed when the
        // clock shows no use at all.
        state.SetIterationTime(used > 0 ? used : 1e-9);
    }
    // Scales to one second of idling: 5 ms used in a 100 ms window is 0.005 x 1000 / 0.1 = 50. The
    // value is that of the last iteration, and main registers a single one.
    state.counters["cpu_ms_per_s"] = used * 1000.0 / std::chrono::duration<double>(window).count();
}

void schedulerIdle(benchmark::State& state) {
    idle(state, [] {
        auto t = makeTask(work);
        scheduler().submit(t);
        t->wait();
    });
}

void poolIdle(benchmark::State& state) {
    idle(state, [] {
        Countdown left;
        left.reset(1);
        pool().post([&] { left.done(); });
        left.wait();
    });
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) g_quick = g_quick || std::string(argv[i]) == "--quick";
    kestrix::bench::initializeWithQuick(argc, argv);
    const std::pair<const char*, void (*)(benchmark::State&)> throughput[] = {
        {"schedulerFlat", schedulerFlat},
        {"poolFlat", poolFlat},
        {"schedulerTree", schedulerTree},
        {"poolTree", poolTree},
        {"schedulerParallelFor", schedulerParallelFor},
        {"poolParallelFor", poolParallelFor},
    };
    // The calling thread mostly sleeps while the workers compute, so its own processor time would
    // leave out the work; wall time includes it.
    for (const auto& [name, function] : throughput)
        benchmark::RegisterBenchmark(name, function)->UseRealTime();
    benchmark::RegisterBenchmark("schedulerLatency", schedulerLatency)->UseManualTime();
    benchmark::RegisterBenchmark("poolLatency", poolLatency)->UseManualTime();
    // One window is enough. Left to choose, the benchmark library would repeat until the reported
    // time added up to its minimum, which takes very many windows when that time is close to zero.
    benchmark::RegisterBenchmark("schedulerIdle", schedulerIdle)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("poolIdle", poolIdle)->UseManualTime()->Iterations(1);

    // The single pair holds the two name beginnings; every benchmark above is named with one of
    // them and an ending shared with its partner, such as Flat.
    kestrix::bench::RatioReporter reporter(
        "ratios (scheduler / pool, time per iteration; targets: Tree and ParallelFor 1.0 or less, Flat 1.5, "
        "Latency 2, Idle near zero processor time):",
        {{"scheduler", "pool"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
