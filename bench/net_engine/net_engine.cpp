// net_engine: command records per second through one event-loop engine's socket pair, posted
// from one and from four threads to an engine on a long-lived thread of the library (target:
// at least 100,000 a second from one thread). The engine's thread checks every record: each
// poster's values must arrive once each and in order, so a lost, doubled or reordered record
// fails the run. Beside it, the plain equivalent: the same records through a bare socket pair to
// a thread that reads them with blocking receives, and the engine's share of that rate. Last, the
// round trip of a command posted to the library's HTTP client worker and waited on.
//   build/bin/net_engine [--records N] [--rounds N] [--quick]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "utils/morvek_networking/include/morvek_networking/activity.h"
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"

namespace {

using Morvek::Err;
using Morvek::mvbool;
using Morvek::Networking::EventLoopEngine;

constexpr uint32_t kRecordType = 5;
constexpr int kMaxPosters = 4;

// The receiving end: an engine looping on its own thread, counting what each poster sent.
class Sink : public Morvek::LongLivedThread, public Morvek::Networking::IEventLoopThread {
public:
    Sink() : LongLivedThread(nullptr) {}
    ~Sink() override { stop(true, nullptr); }

    EventLoopEngine* getEventLoopEngine() override { return &m_engine; }
    EventLoopEngine& engine() { return m_engine; }

    void expect(int64_t total) {
        for (auto& n : m_next) n = 0;
        m_received.store(0);
        m_outOfOrder.store(0);
        m_total = total;
    }
    int64_t received() const { return m_received.load(); }
    int64_t outOfOrder() const { return m_outOfOrder.load(); }
    std::chrono::steady_clock::time_point lastArrival() const { return m_last; }

    mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value) override {
        if (type == EventLoopEngine::kCmdThreadOwn) {
            m_engine.exitDoEventsLoop();
            return true;
        }
        if (type != kRecordType) return IEventLoopThread::notificationReceived(type, param, value);
        if (param >= kMaxPosters || value != m_next[param]) {
            m_outOfOrder.fetch_add(1, std::memory_order_relaxed);
        } else {
            ++m_next[param];
        }
        // Only this thread counts, so the time of the last record is written before the count
        // that lets the poster read it.
        if (m_received.load(std::memory_order_relaxed) + 1 == m_total)
            m_last = std::chrono::steady_clock::now();
        m_received.fetch_add(1, std::memory_order_release);
        return true;
    }

protected:
    mvbool initialize(Err&, void*) override { return m_engine.initializeOnWorker(nullptr, this); }
    void run() override {
        m_engine.doEvents(EventLoopEngine::kUntilExit);
        m_engine.shutdownOnWorker();
    }
    void onStopRequest(const StopRequest&) override {
        m_engine.sendNotify(EventLoopEngine::kCmdThreadOwn, 0, 0);
    }

private:
    EventLoopEngine m_engine;
    uint64_t m_next[kMaxPosters] = {};
    std::atomic<int64_t> m_received{0};
    std::atomic<int64_t> m_outOfOrder{0};
    int64_t m_total = 0;
    std::chrono::steady_clock::time_point m_last;
};

struct Round {
    double recordsPerSecond = 0;
    int64_t lost = 0;
    int64_t outOfOrder = 0;
    int64_t failedSends = 0;
};

Round postRound(Sink& sink, int posters, int64_t records) {
    const int64_t each = records / posters;
    sink.expect(each * posters);
    std::atomic<bool> go{false};
    std::atomic<int64_t> failed{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            for (int64_t i = 0; i < each; ++i)
                if (!sink.engine().sendNotify(kRecordType, uint32_t(p), uint64_t(i))) failed.fetch_add(1);
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    // Everything sent is in the socket pair; give the engine a bounded while to drain it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink.received() + failed.load() < each * posters && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    Round round;
    round.failedSends = failed.load();
    round.outOfOrder = sink.outOfOrder();
    round.lost = each * posters - sink.received();
    if (round.lost == 0) {
        const double seconds = std::chrono::duration<double>(sink.lastArrival() - start).count();
        round.recordsPerSecond = seconds > 0 ? double(each * posters) / seconds : 0;
    }
    return round;
}

// The same records through a bare socket pair: one blocking send each, read by a thread with
// blocking receives. Records per second, 0 when any went missing.
double plainRound(int posters, int64_t records) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    const int64_t each = records / posters;
    const int64_t total = each * posters;
    std::mutex sendLock;
    std::atomic<bool> go{false};
    std::atomic<bool> sound{true};
    std::chrono::steady_clock::time_point last;
    std::thread reader([&] {
        uint64_t next[kMaxPosters] = {};
        uint8_t record[12];
        for (int64_t n = 0; n < total; ++n) {
            size_t got = 0;
            while (got < sizeof record) {
                const ssize_t r = ::recv(pair[0], record + got, sizeof record - got, 0);
                if (r <= 0) {
                    sound = false;
                    return;
                }
                got += size_t(r);
            }
            uint64_t value = 0;
            for (int i = 7; i >= 0; --i) value = (value << 8) | record[4 + i];
            const uint32_t poster = record[3];
            if (poster >= kMaxPosters || value != next[poster]++) sound = false;
        }
        last = std::chrono::steady_clock::now();
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            uint8_t record[12] = {uint8_t(kRecordType << 3), 0, 0, uint8_t(p)};
            for (int64_t i = 0; i < each; ++i) {
                for (int b = 0; b < 8; ++b) record[4 + b] = uint8_t(uint64_t(i) >> (8 * b));
                std::lock_guard<std::mutex> lock(sendLock);
                if (::send(pair[1], record, sizeof record, MSG_NOSIGNAL) != ssize_t(sizeof record))
                    sound = false;
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    if (!sound) ::shutdown(pair[1], SHUT_RDWR);
    reader.join();
    ::close(pair[0]);
    ::close(pair[1]);
    const double seconds = std::chrono::duration<double>(last - start).count();
    return sound && seconds > 0 ? double(total) / seconds : 0;
}

// Microseconds per command round trip to the library's HTTP client worker: each re-arm of a
// timeout event is a command the worker processes while the poster waits on its done event.
double workerRoundTripMicroseconds(int commands) {
    Morvek::TimeoutEvent timer;
    timer.setTimeout(0);  // placed on the worker: from here on every call is one round trip
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < commands; ++i) timer.setTimeout(0);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / commands;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t records = 1000000;
    int32_t rounds = 5;
    const char* usage = "net_engine [--records N] [--rounds N] [--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         records = 20000;
                                         rounds = 1;
                                     },
                                     {{"--records", records}, {"--rounds", rounds}}))
        return 2;
    if (records < kMaxPosters || rounds < 1) return kxbench::benchUsage(usage);

    Sink sink;
    Err err;
    if (!sink.start(err, nullptr)) {
        std::fprintf(stderr, "net_engine: the engine's thread did not start: %s\n", err.getErrMsg());
        return 1;
    }
    bool sound = true;
    for (int posters : {1, 4}) {
        std::vector<double> rates, plainRates;
        for (int r = 0; r < rounds; ++r) {
            // Engine and plain runs take turns, so that both see the machine alike.
            plainRates.push_back(plainRound(posters, records));
            const Round round = postRound(sink, posters, records);
            if (round.lost || round.outOfOrder || round.failedSends) sound = false;
            rates.push_back(round.recordsPerSecond);
            std::printf(
                "net_engine: %d posting thread%s, round %d: %.0f records/s, %lld lost, %lld out of order, "
                "%lld sends failed\n",
                posters, posters == 1 ? "" : "s", r + 1, round.recordsPerSecond,
                static_cast<long long>(round.lost), static_cast<long long>(round.outOfOrder),
                static_cast<long long>(round.failedSends));
        }
        const double rate = kxbench::median(rates), plain = kxbench::median(plainRates);
        std::printf(
            "net_engine: %d posting thread%s: median %.0f records/s over %d round%s of %d records%s; "
            "a bare socket pair %.0f records/s, the engine at %.2f of it\n",
            posters, posters == 1 ? "" : "s", rate, rounds, rounds == 1 ? "" : "s",
            records / posters * posters, posters == 1 ? " (target 100000)" : "", plain,
            plain > 0 ? rate / plain : 0.0);
    }
    sink.stop(true, nullptr);

    Morvek::Networking::NetworkingContextInitializerRAII library;
    TsUtils::CharString startError;
    if (!library.initializeDefault(nullptr, startError)) {
        std::fprintf(stderr, "net_engine: the networking library did not start: %s", startError.c_str());
        return 1;
    }
    const int commands = std::max(records / 20, 100);
    std::vector<double> trips;
    for (int r = 0; r < rounds; ++r) trips.push_back(workerRoundTripMicroseconds(commands));
    const kxbench::Spread trip = kxbench::spreadOf(trips);
    std::printf(
        "net_engine: client worker round trip: median %.2f us over %d round%s of %d commands (range %.2f to "
        "%.2f us)\n",
        trip.median, rounds, rounds == 1 ? "" : "s", commands, trip.low, trip.high);
    library.deinitialize(false);

    std::printf("net_engine: %s\n",
                sound ? "every record arrived once, in order" : "RECORDS LOST OR DISORDERED");
    return sound ? 0 : 1;
}
