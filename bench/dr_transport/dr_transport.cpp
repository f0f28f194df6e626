// dr_transport: the transport's throughput between two processes on this machine, over
// loopback TCP and over the shared-memory channel: small application messages per second
// (sent back to back, the last one answered), and MB/s of one stream in pieces of 1,000,000
// bytes, with the peak memory of both ends. The receiving end runs in a child process; the
// stream's bytes are made and checked on the fly, so the peaks show what the transport holds.
//   build/bin/dr_transport [--messages N] [--stream-mib N] [--rounds N] [--quick]
#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "sdkutils/base/pstream.h"
#include "zelk_dr1/transport/net_manager.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both ends switch on these codes. Small messages are only counted; a ping brings back a pong
// whose first parameter is the count; quit ends the child's wait.
constexpr int32_t kSmallMessage = 9001;
constexpr int32_t kPing = 9002;
constexpr int32_t kPong = 9003;
constexpr int32_t kQuit = 9004;
// Not the tests' shared-memory port (20207), so that both can run at once.
constexpr int32_t kIpcPort = 20214;

// The value depends on the position alone, so each process can make or check any byte without
// sharing data. The second term breaks the 256-byte repeat of i * 7: byte 0 is 0 but byte 256 is
// 1792 + 1, which is 1, so data shifted by 256 bytes shows up.
uint8_t byteAt(int64_t i) { return uint8_t(i * 7 + i / 251); }

// A stream of made bytes (source) or of checked ones (sink), holding none of them.
class PatternStream : public TsUtils::PStream {
public:
    explicit PatternStream(int64_t size) : size_(size) {}
    TsUtils::ErrorCode Open() override { return {}; }
    TsUtils::ErrorCode Close() override { return {}; }
    TsUtils::ErrorCode Flush() override { return {}; }
    // Compares each byte with the one due at this position and keeps none. A mismatch still
    // returns success, so whoever owns the sink must look at wrong afterwards.
    TsUtils::ErrorCode Write(const void* source, int32_t count, int32_t& written) override {
        const auto* bytes = static_cast<const uint8_t*>(source);
        for (int32_t i = 0; i < count; ++i) wrong += bytes[i] != byteAt(position_ + i);
        position_ += count;
        written = count;
        return {};
    }
    TsUtils::ErrorCode Read(void* destination, int32_t count, int32_t& read) override {
        auto* bytes = static_cast<uint8_t*>(destination);
        // The last piece is cut to what is left, and at the end the read gives 0 bytes without an
        // error. With 2,500,000 bytes read in pieces of 1,000,000, the third read gives 500,000.
        // The minimum is taken in 64 bits because the rest can exceed an int32_t.
        const int32_t n = int32_t(std::min<int64_t>(count, size_ - position_));
        for (int32_t i = 0; i < n; ++i) bytes[i] = byteAt(position_ + i);
        position_ += n;
        read = n;
        return {};
    }
    TsUtils::ErrorCode Seek(int64_t position) override {
        position_ = position;
        return {};
    }
    TsUtils::ErrorCode SeekOff(int64_t offset) override { return Seek(position_ + offset); }
    TsUtils::ErrorCode SeekEnd(int64_t offset) override { return Seek(size_ + offset); }
    // A sink is built with size 0 and grows as it is written, so its size is the position reached;
    // a source within its range reports the size it was given.
    int64_t GetSize() override { return size_ > position_ ? size_ : position_; }
    int64_t Tell() override { return position_; }
    int IsEOF() override { return position_ >= size_; }
    int IsOpen() override { return 1; }

    // Counts differing bytes only. A stream cut short leaves this at 0, so the length has to be
    // checked as well.
    int64_t wrong = 0;

private:
    int64_t size_;
    int64_t position_ = 0;
};

// The receiving end: counts messages, answers a ping with the count, serves streams.
class Receiver : public zdr::NMCallback {
public:
    explicit Receiver(zdr::TsNetMan& manager) : manager_(manager) {}
    int onMessage(zdr::NMMessage& message) override {
        if (message.code == kSmallMessage) ++count_;
        if (message.code == kPing) {
            // The count goes out before it is cleared, so each ping reports just the messages
            // since the one before and every round can compare with its own number.
            manager_.sendAppMessage(message.connectionId, 0, kPong, uint32_t(count_), 0);
            count_ = 0;
        }
        if (message.code == kQuit) quit = true;
        return 0;
    }
    // The request is the stream's size as eight raw bytes, in native order since both ends run on
    // one machine. A request of another length gives an empty stream.
    TsUtils::PStream* getStream(int32_t, const uint8_t* request, uint32_t length) override {
        int64_t size = 0;
        if (length == sizeof size) std::memcpy(&size, request, sizeof size);
        // The receiver keeps ownership, and the next request frees this stream. That fits one
        // stream at a time, which is how runMode asks for them.
        source_ = std::make_unique<PatternStream>(size);
        return source_.get();
    }
    void onStreamEnd(const zdr::StreamInfo&, TsUtils::PStream*, int) override {}

    std::atomic<bool> quit{false};

private:
    zdr::TsNetMan& manager_;
    int64_t count_ = 0;
    std::unique_ptr<PatternStream> source_;
};

// The parent's end. Its callbacks only store results in atomics, which runMode polls.
class Sender : public zdr::NMCallback {
public:
    int onMessage(zdr::NMMessage& message) override {
        if (message.code == kPong) {
            // The value is stored before the flag: runMode waits for answered and then reads
            // counted, so the other order could hand it an old count. onStreamEnd keeps the same
            // order.
            counted = message.param1;
            answered = true;
        }
        return 0;
    }
    TsUtils::PStream* getStream(int32_t, const uint8_t*, uint32_t) override { return nullptr; }
    void onStreamEnd(const zdr::StreamInfo&, TsUtils::PStream*, int failed) override {
        streamFailed = failed;
        streamEnded = true;
    }
    std::atomic<bool> answered{false};
    std::atomic<int32_t> counted{0};
    std::atomic<bool> streamEnded{false};
    std::atomic<int> streamFailed{0};
};

// The child's life: listen, tell the port, serve until told to quit, tell the peak.
[[noreturn]] void runReceiver(int32_t port, int toParent) {
    zdr::TsNetMan manager;
    Receiver calls(manager);
    int32_t error = manager.InitNM(&calls, 0, 0, 0, 0);
    zdr::ConnectionId listener;
    if (error == 0) listener = manager.AcceptHosts(port, false, error);
    // One number tells the parent both outcomes: a positive port, or the error negated. The port
    // is looked up in the listener table because a requested port of 0 does not say which one was
    // bound.
    const int32_t bound = error == 0 ? manager.listenerTable().find(listener).localPort : -error;
    (void)!write(toParent, &bound, sizeof bound);
    if (error == 0) kxbench::waitUntil([&] { return calls.quit.load(); }, 3600);
    manager.cleanupNM();
    // Read after the cleanup, so that the figure covers the whole run including the shutdown.
    const long peak = kxbench::peakResidentKiB();
    (void)!write(toParent, &peak, sizeof peak);
    // Ends without flushing stdio. The fork copied the parent's buffered output, and a normal exit
    // could print the first mode's line a second time.
    _exit(0);
}

// Each round adds one entry to both vectors; intact stays false once a check has failed.
struct Figures {
    std::vector<double> messagesPerSecond, megabytesPerSecond;
    long senderPeakKiB = 0, receiverPeakKiB = 0;
    bool intact = true;
};

// One mode: 0 when run, 1 when the port was taken, 2 on a failure.
int runMode(const char* name, int32_t port, int messages, int64_t streamBytes, int rounds, Figures& figures) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 2;
    // Forked before this mode's manager exists, because a fork copies only the calling thread and
    // would leave the child with a manager it could not run.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        runReceiver(port, pipeEnds[1]);
    }
    // With the parent's write end closed, a child that dies makes the read below return 0 instead
    // of blocking forever.
    close(pipeEnds[1]);
    int32_t bound = 0;
    // This read also holds the parent back until the child listens, so the connection is not tried
    // too early.
    if (read(pipeEnds[0], &bound, sizeof bound) != sizeof bound || bound <= 0) {
        waitpid(child, nullptr, 0);
        close(pipeEnds[0]);
        if (bound == -10048) std::printf("dr_transport %s: port %d is taken, skipped\n", name, int(port));
        return bound == -10048 ? 1 : 2;
    }
    zdr::TsNetMan manager;
    Sender calls;
    int32_t error = manager.InitNM(&calls, 0, 0, 0, 0);
    const zdr::ConnectionId id =
        manager.connectHost(zdr::HostAddress::fromPacked(0x7F000001u), bound, false, error);
    if (error != 0) {
        std::fprintf(stderr, "dr_transport %s: no connection (%d)\n", name, int(error));
        figures.intact = false;
    }
    for (int round = 0; round < rounds && error == 0; ++round) {
        // Cleared before the sends; otherwise the wait would end at once on the previous round's
        // answer.
        calls.answered = false;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < messages; ++i) manager.sendAppMessage(id, 0, kSmallMessage, uint32_t(i), 0);
        // The ping follows the small messages on the same connection, so the time runs until the
        // receiver has counted them, not just until they were queued here.
        manager.sendAppMessage(id, 0, kPing, 0, 0);
        const bool answered = kxbench::waitUntil([&] { return calls.answered.load(); }, 120);
        figures.messagesPerSecond.push_back(messages / kxbench::secondsSince(start));
        // Equality catches a repeated message as well as a lost one.
        figures.intact = figures.intact && answered && calls.counted.load() == messages;

        PatternStream sink(0);
        calls.streamEnded = false;
        start = std::chrono::steady_clock::now();
        // The size travels as the request's payload, from which the child's getStream builds its
        // source; the bytes then arrive in sink.
        manager.openStream(id, 1, zdr::StreamHeader::kSceneStream, &streamBytes, sizeof streamBytes, &sink);
        const bool ended = kxbench::waitUntil([&] { return calls.streamEnded.load(); }, 600);
        // Megabytes here are 10^6 bytes while the option counts MiB: 256 MiB in one second prints
        // as 268.4 MB/s.
        figures.megabytesPerSecond.push_back(double(streamBytes) / 1e6 / kxbench::secondsSince(start));
        figures.intact = figures.intact && ended && calls.streamFailed.load() == 0 && sink.wrong == 0 &&
                         sink.Tell() == streamBytes;
    }
    manager.sendAppMessage(id, 0, kQuit, 0, 0);
    manager.cleanupNM();
    long peak = 0;
    // The child's second value on the pipe, after the port; it comes once the child has quit and
    // cleaned up.
    if (read(pipeEnds[0], &peak, sizeof peak) != sizeof peak) figures.intact = false;
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    figures.receiverPeakKiB = peak;
    figures.senderPeakKiB = kxbench::peakResidentKiB();
    return 0;
}

void print(const char* name, const Figures& f) {
    const kxbench::Spread m = kxbench::spreadOf(f.messagesPerSecond),
                          s = kxbench::spreadOf(f.megabytesPerSecond);
    std::printf(
        "dr_transport %-13s messages/s %9.0f [%.0f, %.0f]  stream MB/s %8.1f [%.1f, %.1f]  "
        "peak MiB sender %.1f receiver %.1f\n",
        name, m.median, m.low, m.high, s.median, s.low, s.high, f.senderPeakKiB / 1024.0,
        f.receiverPeakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t messages = 200000, streamMiB = 256, rounds = 5;
    const char* usage = "usage: dr_transport [--messages N] [--stream-mib N] [--rounds N] [--quick]";
    bool quick = false;
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         messages = 2000;
                                         streamMiB = 16;
                                         rounds = 1;
                                     },
                                     {{"--messages", messages},
                                      {"--stream-mib", streamMiB},
                                      {"--rounds", rounds},
                                      {"--quick", quick}}))
        return 2;
    // Before any manager reads it: the shared-memory channel is taken on its ports only.
    setenv("ZELK_RT_USE_IPC", "1", 1);
    // Widened before multiplying, since 2048 MiB is already 2,147,483,648 bytes, one more than an
    // int32_t holds.
    const int64_t streamBytes = int64_t(streamMiB) * 1024 * 1024;
    bool intact = true;
    // TCP passes port 0 to get a free one. The shared-memory mode needs its fixed port, so only
    // that one is expected to find it taken.
    for (const auto& [name, port] :
         {std::pair<const char*, int32_t>{"tcp", 0}, {"shared-memory", kIpcPort}}) {
        Figures figures;
        const int result = runMode(name, port, messages, streamBytes, rounds, figures);
        if (result == 1) continue;
        // A failed connection still returns 0 from runMode but leaves no rounds, so the empty
        // vector is what reveals it.
        if (result != 0 || figures.messagesPerSecond.empty()) {
            std::fprintf(stderr, "dr_transport %s: the run failed\n", name);
            return 1;
        }
        print(name, figures);
        // Lost data does not stop the loop: the figures are still printed and the other mode runs,
        // and the exit code tells at the end.
        intact = intact && figures.intact;
    }
    if (!intact) {
        std::printf("dr_transport: a message or a stream byte was lost\n");
        return 1;
    }
    std::printf("dr_transport: every message and stream byte arrived\n");
    return 0;
}
