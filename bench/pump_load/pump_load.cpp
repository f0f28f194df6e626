// pump_load: messages per second through in-process pump pairs. Each pair has a sending and a
// blocked receiving thread; messages carry a memory attachment of one of five sizes (0 bytes to
// 1 MiB, mixed) filled from the message's sequence number, at priorities 1 to 5. The receiver
// checks every message: each sequence number once, the attachment byte for byte, so a lost,
// doubled or damaged message fails the run.
//   build/bin/pump_load [--pairs N] [--messages N] [--rounds N] [--quick]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"

namespace {

using Morvek::Buffer;
using Morvek::Err;
using Morvek::Message;
using Morvek::PumpSession;
using Morvek::PumpSessionRef;
using Morvek::ReceiveMessageOptions;
using Morvek::SendMessageOptions;

constexpr uint32_t kAttachmentSizes[] = {0, 100, 4096, 65536, 1u << 20};
constexpr int kEndCode = 99;

class LoadMessage : public Message {
public:
    explicit LoadMessage(int32_t messageCode) { code = messageCode; }
    void release() override { delete this; }
    void serializePayload(Err&, Buffer& out) override { out.append(&sequence, sizeof sequence); }
    Err deserializePayload(DeserializeInfo&, Buffer& payload) override {
        if (payload.getLength() == sizeof sequence)
            std::memcpy(&sequence, payload.pullup(sizeof sequence), 8);
        return Err();
    }
    uint64_t sequence = 0;
};

uint32_t sizeOf(uint64_t sequence) { return kAttachmentSizes[(sequence * 2654435761u >> 7) % 5]; }

void fill(std::vector<uint8_t>& bytes, uint64_t sequence) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((sequence * 131 + i * 7) ^ (i >> 9));
}

struct Tally {
    int64_t received = 0;
    int64_t doubled = 0;
    int64_t damaged = 0;
    int64_t failedSends = 0;
    uint64_t bytes = 0;
};

void sendAll(PumpSession* s, int messages, Tally& tally) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i <= messages; ++i) {
        auto* m = new LoadMessage(i == messages ? kEndCode : 64);
        m->sequence = uint64_t(i);
        m->priority = 1 + i % 5;
        Err err;
        if (i < messages) {
            bytes.resize(sizeOf(m->sequence));
            fill(bytes, m->sequence);
            Buffer data;
            data.append(bytes.data(), bytes.size());
            m->addMemAttachment(err, 1, data);
        }
        SendMessageOptions o;
        o.convID = 0;
        o.message = m;
        if (!s->send(err, o)) {
            ++tally.failedSends;
            m->release();
        }
    }
}

void receiveAll(PumpSession* s, int messages, Tally& tally) {
    std::vector<char> seen(size_t(messages), 0);
    std::vector<uint8_t> expected;
    // A pair hands a message over within send, so once the last one is here every earlier one
    // is queued: what is left is taken without waiting.
    bool ending = false;
    for (;;) {
        ReceiveMessageOptions o;
        o.inFlags = ending ? 0 : ReceiveMessageOptions::Block;
        Err err;
        if (!s->receive(err, o) || !o.message) break;
        auto* m = static_cast<LoadMessage*>(o.message);
        if (m->code == kEndCode) {
            ending = true;
            m->release();
            continue;
        }
        void* data = nullptr;
        uint64_t size = 0;
        m->getMemAttachment(err, 1, &data, &size);
        expected.resize(sizeOf(m->sequence));
        fill(expected, m->sequence);
        if (m->sequence >= uint64_t(messages) || size != expected.size() ||
            (size && std::memcmp(data, expected.data(), size) != 0))
            ++tally.damaged;
        else if (seen[m->sequence]++)
            ++tally.doubled;
        else
            ++tally.received;
        tally.bytes += size;
        m->release();
    }
}

struct Round {
    double messagesPerSecond = 0;
    double megabytesPerSecond = 0;
    Tally total;
};

Round runRound(int pairs, int messages) {
    Morvek::PumpCallbacks callbacks;
    std::vector<PumpSessionRef> ends(size_t(pairs) * 2);
    for (int p = 0; p < pairs; ++p) {
        Morvek::NewLocalPumpInfo info;
        info.cliToServerCallbacks = &callbacks;
        info.srvToClientCallbacks = &callbacks;
        Err err;
        if (!PumpSession::NewInProcessLocal(err, info, ends[2 * p], ends[2 * p + 1], nullptr)) {
            std::fprintf(stderr, "pump_load: no pair: %s\n", err.getErrMsg());
            std::exit(1);
        }
    }
    std::vector<Tally> sent(static_cast<size_t>(pairs)), got(static_cast<size_t>(pairs));
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < pairs; ++p) {
        threads.emplace_back(receiveAll, ends[2 * p + 1].get(), messages, std::ref(got[p]));
        threads.emplace_back(sendAll, ends[2 * p].get(), messages, std::ref(sent[p]));
    }
    for (std::thread& t : threads) t.join();
    const double seconds = kxbench::secondsSince(start);
    Round r;
    for (int p = 0; p < pairs; ++p) {
        r.total.received += got[p].received;
        r.total.doubled += got[p].doubled;
        r.total.damaged += got[p].damaged;
        r.total.bytes += got[p].bytes;
        r.total.failedSends += sent[p].failedSends;
    }
    r.messagesPerSecond = double(r.total.received) / seconds;
    r.megabytesPerSecond = double(r.total.bytes) / seconds / 1e6;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t pairs = 4;
    int32_t messages = 200000;
    int32_t rounds = 5;
    const char* usage = "pump_load [--pairs N] [--messages N] [--rounds N] [--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         pairs = 2;
                                         messages = 5000;
                                         rounds = 1;
                                     },
                                     {{"--pairs", pairs}, {"--messages", messages}, {"--rounds", rounds}}))
        return 2;
    if (pairs < 1 || messages < 1 || rounds < 1) return kxbench::benchUsage(usage);

    bool sound = true;
    std::vector<double> rates, bandwidths;
    for (int r = 0; r < rounds; ++r) {
        const Round round = runRound(pairs, messages);
        const int64_t lost = int64_t(pairs) * messages - round.total.received - round.total.damaged;
        if (lost || round.total.doubled || round.total.damaged || round.total.failedSends) sound = false;
        rates.push_back(round.messagesPerSecond);
        bandwidths.push_back(round.megabytesPerSecond);
        std::printf(
            "pump_load: %d pairs, round %d: %.0f messages/s, %.0f MB/s of attachments, %lld lost, "
            "%lld doubled, %lld damaged, %lld sends failed\n",
            pairs, r, round.messagesPerSecond, round.megabytesPerSecond, static_cast<long long>(lost),
            static_cast<long long>(round.total.doubled), static_cast<long long>(round.total.damaged),
            static_cast<long long>(round.total.failedSends));
    }
    std::printf("pump_load: median %.0f messages/s, %.0f MB/s over %d round%s of %d messages a pair\n",
                kxbench::median(rates), kxbench::median(bandwidths), rounds, rounds == 1 ? "" : "s",
                messages);
    if (!sound) {
        std::printf("pump_load: messages were lost, doubled or damaged\n");
        return 1;
    }
    std::printf("pump_load: every message arrived once and byte-identical\n");
    return 0;
}
