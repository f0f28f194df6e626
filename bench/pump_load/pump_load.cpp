// pump_load: messages per second through in-process pump pairs. Each pair has a sending and a
// blocked receiving thread; messages carry a memory attachment of one of five sizes (0 bytes to
// 1 MiB, mixed) filled from the message's sequence number, at priorities 1 to 5. The receiver
// checks every message: each sequence number once, the attachment byte for byte, so a lost,
// doubled or damaged message fails the run.
// With --http the pairs are pump client sessions connected over 127.0.0.1 to a pump server whose
// small echo application sends every message back; the client checks what comes back.
// With --files two processes send each other files in pieces (see pump_files.cpp).
//   build/bin/pump_load [--pairs N] [--messages N] [--rounds N] [--http] [--quick]
//   build/bin/pump_load --files [--files-per-round N] [--rounds N] [--piece-bytes N] [--quick]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "bench/pump_load/pump_files.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"
#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

namespace {

using Morvek::Buffer;
using Morvek::Err;
using Morvek::Message;
using Morvek::PumpSession;
using Morvek::PumpSessionRef;
using Morvek::ReceiveMessageOptions;
using Morvek::SendMessageOptions;

// The 0 makes some messages travel with an empty attachment, which the receiving code must accept
// whether it comes as empty or as none.
constexpr uint32_t kAttachmentSizes[] = {0, 100, 4096, 65536, 1u << 20};
// Marks the last message of a sender; the others carry code 64. It is told apart by code, since
// its sequence number lies just past the valid range.
constexpr int kEndCode = 99;

// The payload is the sequence number alone, in the machine's own byte order, as both ends run in
// this process. Objects must come from new, because release deletes them.
class LoadMessage : public Message {
public:
    explicit LoadMessage(int32_t messageCode) { code = messageCode; }
    void release() override { delete this; }
    void serializePayload(Err&, Buffer& out) override { out.append(&sequence, sizeof sequence); }
    Err deserializePayload(DeserializeInfo&, Buffer& payload) override {
        // A payload of another length leaves sequence at 0. The message is then judged as number
        // 0, which should have no attachment bytes, so it counts as damaged or doubled unless it
        // passes for that one.
        if (payload.getLength() == sizeof sequence)
            std::memcpy(&sequence, payload.pullup(sizeof sequence), 8);
        return Err();
    }
    uint64_t sequence = 0;
};

// Sender and receiver both derive the size from the number, so it need not be sent. The product is
// 64 bits wide: 0 gives 0 bytes, 1 gives 20737779 % 5 = 4 and so 1 MiB, 2 gives 41475558 % 5 = 3
// and so 65536.
uint32_t sizeOf(uint64_t sequence) { return kAttachmentSizes[(sequence * 2654435761u >> 7) % 5]; }

// i * 7 alone would repeat every 256 bytes; i >> 9 alters the pattern every 512 bytes, so moved
// chunks are noticed. For sequence 1, byte 0 is 131 and byte 512 is 130. Neighbouring sequence
// numbers differ in each byte.
void fill(std::vector<uint8_t>& bytes, uint64_t sequence) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((sequence * 131 + i * 7) ^ (i >> 9));
}

// Each sending or receiving thread has a Tally to itself, so no locking is needed; runRound adds
// them up after the join. A message counts as received, doubled or damaged, never as two of these,
// while bytes includes all three.
struct Tally {
    int64_t received = 0;
    int64_t doubled = 0;
    int64_t damaged = 0;
    int64_t failedSends = 0;
    uint64_t bytes = 0;
};

void sendAll(PumpSession* s, int messages, Tally& tally) {
    std::vector<uint8_t> bytes;
    // Runs once more than messages: the extra turn sends the end, without an attachment.
    for (int i = 0; i <= messages; ++i) {
        auto* m = new LoadMessage(i == messages ? kEndCode : 64);
        m->sequence = uint64_t(i);
        // Priorities go 1, 2, 3, 4, 5 and start again, so messages can overtake each other and the
        // receiver must not rely on order.
        m->priority = 1 + i % 5;
        Err err;
        if (i < messages) {
            bytes.resize(sizeOf(m->sequence));
            fill(bytes, m->sequence);
            Buffer data;
            data.append(bytes.data(), bytes.size());
            // Attachment number 1 is the one receiveAll and echoAll ask for.
            m->addMemAttachment(err, 1, data);
        }
        SendMessageOptions o;
        o.convID = 0;
        o.message = m;
        if (!s->send(err, o)) {
            ++tally.failedSends;
            // After a failed send the message is still this thread's to release.
            m->release();
        }
    }
}

// overHttp: the end may overtake messages of other priorities, so every message is waited for;
// an abort of the session ends the wait.
void receiveAll(PumpSession* s, int messages, Tally& tally, bool overHttp) {
    // One mark for each sequence number, which is how a second arrival is told from a first.
    std::vector<char> seen(size_t(messages), 0);
    std::vector<uint8_t> expected;
    // A pair hands a message over within send, so once the last one is here every earlier one
    // is queued: what is left is taken without waiting.
    bool ending = false;
    for (;;) {
        // Damaged and doubled messages count towards the total as well, so a bad message does not
        // leave this waiting for one that will not come.
        if (overHttp && ending && tally.received + tally.damaged + tally.doubled >= messages) break;
        ReceiveMessageOptions o;
        o.inFlags = ending && !overHttp ? 0 : ReceiveMessageOptions::Block;
        Err err;
        // Also the normal way out for an in-process pair: after the end, a receive without Block
        // finds the queue empty. Whatever did not arrive by then shows up as lost in main.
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
        // The order of the tests matters: the range check protects the index into seen, and the
        // size check keeps memcmp inside both buffers. A size of 0 skips memcmp, as data may be
        // null then.
        if (m->sequence >= uint64_t(messages) || size != expected.size() ||
            (size && std::memcmp(data, expected.data(), size) != 0))
            ++tally.damaged;
        else if (seen[m->sequence]++)
            ++tally.doubled;
        else
            ++tally.received;
        tally.bytes += size;
        // Released after the comparison, because data points into the message's attachment.
        m->release();
    }
}

// The server's application: every message goes back as it came. The end can come before
// messages whose attachments are still arriving, so all messages + 1 are waited for.
void echoAll(PumpSession* s, int messages) {
    // For 40 messages this takes 41 turns, the end included.
    for (int echoed = 0; echoed <= messages; ++echoed) {
        ReceiveMessageOptions o;
        o.inFlags = ReceiveMessageOptions::Block;
        Err err;
        if (!s->receive(err, o) || !o.message) {
            if (err.isError()) std::fprintf(stderr, "pump_load: the echo stopped: %s\n", err.getErrMsg());
            return;
        }
        auto* in = static_cast<LoadMessage*>(o.message);
        auto* out = new LoadMessage(in->code);
        out->sequence = in->sequence;
        // The priority is kept, so the way back has the same mix as the way there.
        out->priority = in->priority;
        if (in->code != kEndCode) {
            // An empty attachment may arrive as none.
            void* data = nullptr;
            uint64_t size = 0;
            // A separate Err keeps a missing attachment from leaving its error in err, which the
            // attach and send calls below use.
            Err missing;
            in->getMemAttachment(missing, 1, &data, &size);
            Buffer copy;
            if (size) copy.append(data, size);
            out->addMemAttachment(err, 1, copy);
        }
        // The incoming message is kept until its attachment bytes have been put into the reply.
        in->release();
        SendMessageOptions so;
        so.convID = 0;
        so.message = out;
        if (!s->send(err, so)) out->release();
    }
}

// The pump server of --http, with the server sessions its endpoint accepted.
struct HttpSide {
    Morvek::Networking::HttpServer server;
    int port = 0;
    // Guards accepted, which the connected callback fills while connectHttpPairs takes from it.
    std::mutex lock;
    std::vector<PumpSession*> accepted;
};

// Used on both sides of a connection; the casts to LoadMessage in receiveAll and echoAll depend on
// it.
Morvek::Message* loadMessages(PumpSession*, void*, const Morvek::MessageCode* code) {
    return new LoadMessage(code->code);
}

void reportError(PumpSession*, const Morvek::PumpErrorInfo& info, void*) {
    std::fprintf(stderr, "pump_load: session error (reason %u): %s\n", info.reason,
                 info.error.isError() ? info.error.getErrMsg() : info.text);
}

// The HttpSide given to the endpoint becomes the session's user pointer, which is how the
// connected callback finds the list.
int acceptLoad(Morvek::Networking::IncomingPumpConnectionRequest*, void* user,
               Morvek::PumpCallbacks* callbacks, void** sessionUser) {
    *sessionUser = user;
    callbacks->messageFactory = loadMessages;
    callbacks->errorCb = reportError;
    callbacks->connectedCb = [](PumpSession* session, void* side) {
        auto* http = static_cast<HttpSide*>(side);
        // Keeps the session alive while it is only a raw pointer in accepted; connectHttpPairs
        // then hands it to a PumpSessionRef.
        session->incrementUseCount();
        std::lock_guard<std::mutex> guard(http->lock);
        http->accepted.push_back(session);
    };
    return 0;
}

bool startHttpSide(HttpSide& http) {
    Err err;
    if (!getMorvekNetworkingContext()->initializeProcess(err) ||
        !getMorvekNetworkingContext()->establishClientRequestPool(err, 2))
        return false;
    auto* endpoint = new Morvek::Networking::ServerPumpEndpoint("/load/", &http);
    endpoint->callbacks.connect = acceptLoad;
    Morvek::Networking::HttpServer::ServerSettings settings;
    settings.workerThreads = 2;
    Morvek::Networking::HttpServer::ListeningAt& at = settings.listening.add();
    at.address.set("127.0.0.1");
    at.port = -1;
    if (!http.server.addEndpoint(err, endpoint) || !http.server.start(err, settings)) {
        std::fprintf(stderr, "pump_load: no server: %s\n", err.getErrMsg());
        return false;
    }
    const Morvek::Networking::HttpServer::ListeningAt* bound = nullptr;
    if (http.server.getListeningOn(bound) < 1) return false;
    // The port is known only after the start, so the clients take it from here and not from the
    // settings.
    http.port = bound[0].port;
    return true;
}

// Client sessions to the server, paired in ends with their server sessions; false on failure.
bool connectHttpPairs(HttpSide& http, int pairs, std::vector<PumpSessionRef>& ends,
                      const Morvek::PumpCallbacks& callbacks) {
    // Pairs are connected one after another, so the session found in accepted belongs to the
    // client just connected. Clients go to even places in ends and their server sessions to the
    // odd place after them.
    for (int p = 0; p < pairs; ++p) {
        Morvek::PumpConnectInfo info;
        info.serverHost = "127.0.0.1";
        info.serverPort = http.port;
        info.endpoint = "/load/";
        Err err;
        PumpSessionRef& client = ends[2 * p];
        if (!PumpSession::NewClientSide(err, info, &callbacks, nullptr, client, nullptr) ||
            !client->connectToServer(err, nullptr, nullptr)) {
            std::fprintf(stderr, "pump_load: no client session: %s\n", err.getErrMsg());
            return false;
        }
        // The result is not looked at: a connection that failed brings no server session, and the
        // check after the loop catches that.
        client->waitConnectDone();
        // The server's callback may run a little after the client is connected, so this tries up
        // to 2000 times, 1 ms apart. The inner block frees the lock before the sleep, or the
        // callback could not add its session.
        for (int wait = 0; wait < 2000; ++wait) {
            {
                std::lock_guard<std::mutex> guard(http.lock);
                if (!http.accepted.empty()) {
                    ends[2 * p + 1].adopt(http.accepted.back());
                    http.accepted.pop_back();
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ends[2 * p + 1]) return false;
    }
    return true;
}

struct Round {
    double messagesPerSecond = 0;
    double megabytesPerSecond = 0;
    Tally total;
};

// Sets up fresh sessions, runs the threads on them and sums their tallies. A setup failure ends
// the whole program, as a round with fewer pairs could not be compared with the others.
Round runRound(int pairs, int messages, HttpSide* http) {
    // Declared before ends, so the callbacks outlive the sessions that were given their address.
    Morvek::PumpCallbacks callbacks;
    callbacks.messageFactory = loadMessages;
    callbacks.errorCb = reportError;
    std::vector<PumpSessionRef> ends(size_t(pairs) * 2);
    if (http && !connectHttpPairs(*http, pairs, ends, callbacks)) std::exit(1);
    for (int p = 0; p < pairs && !http; ++p) {
        Morvek::NewLocalPumpInfo info;
        info.cliToServerCallbacks = &callbacks;
        info.srvToClientCallbacks = &callbacks;
        Err err;
        if (!PumpSession::NewInProcessLocal(err, info, ends[2 * p], ends[2 * p + 1], nullptr)) {
            std::fprintf(stderr, "pump_load: no pair: %s\n", err.getErrMsg());
            std::exit(1);
        }
    }
    // Sized before the threads start, because they hold references to the elements and the vectors
    // must not move them.
    std::vector<Tally> sent(static_cast<size_t>(pairs)), got(static_cast<size_t>(pairs));
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < pairs; ++p) {
        // Over HTTP a pair takes three threads: the server end echoes, while the client end both
        // sends and receives. In process it takes two, with the odd end receiving.
        if (http) {
            threads.emplace_back(echoAll, ends[2 * p + 1].get(), messages);
            threads.emplace_back(receiveAll, ends[2 * p].get(), messages, std::ref(got[p]), true);
        } else {
            threads.emplace_back(receiveAll, ends[2 * p + 1].get(), messages, std::ref(got[p]), false);
        }
        threads.emplace_back(sendAll, ends[2 * p].get(), messages, std::ref(sent[p]));
    }
    for (std::thread& t : threads) t.join();
    const double seconds = kxbench::secondsSince(start);
    // The sessions are aborted after the join, so no thread is cut off while messages are still on
    // their way.
    for (PumpSessionRef& end : ends) end->abort();
    Round r;
    for (int p = 0; p < pairs; ++p) {
        r.total.received += got[p].received;
        r.total.doubled += got[p].doubled;
        r.total.damaged += got[p].damaged;
        r.total.bytes += got[p].bytes;
        r.total.failedSends += sent[p].failedSends;
    }
    // Undamaged first arrivals alone count here. An echoed message counts once, although it
    // crossed the connection twice.
    r.messagesPerSecond = double(r.total.received) / seconds;
    r.megabytesPerSecond = double(r.total.bytes) / seconds / 1e6;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the options are read, as a file run has options of its own and its peer process
    // also enters here.
    if (pumpload::wantsFiles(argc, argv)) return pumpload::runFiles(argc, argv);
    int32_t pairs = 4;
    int32_t messages = 200000;
    int32_t rounds = 5;
    bool overHttp = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--http") == 0) {
            overHttp = true;
            // Moves the later arguments one place left, since the option table below does not list
            // --http: "pump_load --http --pairs 2" becomes "pump_load --pairs 2" with argc 3.
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    // Set before the options are read, so that --messages can still replace it.
    if (overHttp) messages = 2000;
    const char* usage = "pump_load [--pairs N] [--messages N] [--rounds N] [--http] [--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         pairs = 2;
                                         messages = overHttp ? 40 : 5000;
                                         rounds = 1;
                                     },
                                     {{"--pairs", pairs}, {"--messages", messages}, {"--rounds", rounds}}))
        return 2;
    if (pairs < 1 || messages < 1 || rounds < 1) return kxbench::benchUsage(usage);

    std::unique_ptr<HttpSide> http;
    if (overHttp) {
        http.reset(new HttpSide);
        if (!startHttpSide(*http)) return 1;
    }
    bool sound = true;
    std::vector<double> rates, bandwidths;
    for (int r = 0; r < rounds; ++r) {
        const Round round = runRound(pairs, messages, http.get());
        // With 2 pairs of 5000 messages, 9998 received and 1 damaged leave 1 lost. Doubled ones
        // are not subtracted, as their first arrival is already counted. The cast makes the
        // product 64 bits wide.
        const int64_t lost = int64_t(pairs) * messages - round.total.received - round.total.damaged;
        // One bad round fails the run, but the remaining rounds still run and are printed.
        if (lost || round.total.doubled || round.total.damaged || round.total.failedSends) sound = false;
        rates.push_back(round.messagesPerSecond);
        bandwidths.push_back(round.megabytesPerSecond);
        std::printf(
            "pump_load: %d %s, round %d: %.0f messages/s, %.0f MB/s of attachments, %lld lost, "
            "%lld doubled, %lld damaged, %lld sends failed\n",
            pairs, overHttp ? "sessions over HTTP (echoed)" : "pairs", r, round.messagesPerSecond,
            round.megabytesPerSecond, static_cast<long long>(lost),
            static_cast<long long>(round.total.doubled), static_cast<long long>(round.total.damaged),
            static_cast<long long>(round.total.failedSends));
    }
    std::printf("pump_load: median %.0f messages/s, %.0f MB/s over %d round%s of %d messages a pair\n",
                kxbench::median(rates), kxbench::median(bandwidths), rounds, rounds == 1 ? "" : "s",
                messages);
    if (http) {
        // The server is stopped and destroyed before networking is shut down; the sessions went
        // earlier, when each runRound returned.
        http->server.stop(0);
        http.reset();
        getMorvekNetworkingContext()->deinitializeProcess();
    }
    if (!sound) {
        std::printf("pump_load: messages were lost, doubled or damaged\n");
        return 1;
    }
    std::printf("pump_load: every message arrived once and byte-identical\n");
    return 0;
}
