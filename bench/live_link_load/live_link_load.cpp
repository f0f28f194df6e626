// The live link under load, over the wire into the program's own servers: N hosts connect to the
// second server at once (exactly one is served, every other gets the busy refusal); the served
// one streams the render sample and then edits the cube's transform, each edit timed from its
// send to the first frame of the renderer that holds it; then a burst of buffers, every one of
// which must be applied (its last end index reached), nothing lost.
//   build/bin/live_link_load [--hosts N] [--edits N] [--burst N] [--quick]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/renderer_session.h"
#include "platform/zelk/change_buffer.h"
#include "platform/zelk/value.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "protobuf_messages/livelink.pb.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log.h"
#include "src/live_link/live_link2_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_live_sync.h"
#include "utils/live_link_utils/livelink_messages.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

namespace {

using namespace Morvek;
using TsUtils::ChangeBufferWriter;
using TsUtils::ZelkValue;

// The defaults of a full run. The order of the fields matters: --quick replaces all three by
// position, so {4, 5, 50} means 4 hosts, 5 edits and a burst of 50.
struct Options {
    int32_t hosts = 16;
    int32_t edits = 20;
    int32_t burst = 500;
};

// Every busy refusal the server logs.
std::mutex g_logLock;
// Guarded by g_logLock, since the refusals may be logged on other threads than the one that reads
// the count.
int g_busy = 0;

// The refusals are recognised by their wording alone, so a change of the server's log text must be
// made here too, or the count stays 0 and a run with several hosts fails. Other log lines are
// dropped.
void countBusy(int, const char* text, void*) {
    if (std::strstr(text, "denied service because we were busy")) {
        std::lock_guard<std::mutex> hold(g_logLock);
        ++g_busy;
    }
}

// Sends the message with the buffer as its attachment; the conversation it went in.
ConversationID send(PumpSession& session, Message* message, ConversationID conv, AttachmentID id,
                    const std::string& bytes) {
    // Returns 0 on failure, which the callers test for.
    Err err;
    message->priority = 3;
    Buffer data;
    data.append(bytes.data(), bytes.size());
    // Until the send below, the message still belongs to this function, so a failed attachment has
    // to release it.
    if (!message->addMemAttachment(err, id, data)) {
        message->release();
        return 0;
    }
    // OwnsMessage hands the message over with the send, which is why the failure path after it
    // releases nothing.
    SendMessageOptions options;
    options.flags = SendMessageOptions::OwnsMessage;
    options.convID = conv;
    options.message = message;
    if (!session.send(err, options)) return 0;
    // The conversation is the low half of the assigned id: 0x0000000500000007 gives 7.
    return ConversationID(options.assignedId & 0xFFFFFFFFu);
}

// Sends the bytes as a frame inside the conversation that the job message opened, flagged as
// carrying scene changes.
ConversationID sendFrame(PumpSession& session, ConversationID job, const std::string& bytes) {
    auto* frame = new LiveLink::ClientBeginFrame;
    frame->payload().set_has_scene_changes(true);
    return send(session, frame, job, LiveLink::kFrameChangesAttachment, bytes);
}

// Reads the end index under the receiver's own lock, as buffers arrive on other threads meanwhile.
// In main it is called only outside the stretches that hold that lock.
int64_t appliedEnd(nebx::TamiroZelkDistributedRenderer& receiver) {
    std::lock_guard<nebx::TamiroZelkDistributedRenderer> hold(receiver);
    return receiver.endIndex();
}

// The condition is tested before the deadline, so one that already holds succeeds at once. It
// yields instead of sleeping, because a sleep's length would be added to the latencies timed
// around it; the price is a busy core while it waits.
template <class F>
bool waitFor(F done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A port P with P + 1 free now on the loopback address; 0 when none was found.
int freePair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The first bind asks for port 0, so the system picks one, say 40000; the second tries
        // 40001. If that is taken, ports[1] stays 0 and a new attempt starts. Both sockets are
        // closed again, so the pair is known to be free only at that moment.
        int ports[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(k ? ports[0] + 1 : 0));
            socklen_t n = sizeof a;
            if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n) == 0)
                ports[k] = ntohs(a.sin_port);
            ::close(sock);
            // Stops when the first bind gave no port, or gave 65535, which has no port after it.
            if (!ports[0] || ports[0] >= 65535) break;
        }
        if (ports[0] && ports[1]) return ports[0];
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const char* usage = "usage: live_link_load [--hosts N] [--edits N] [--burst N] [--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         o = Options{4, 5, 50};
                                     },
                                     {{"--hosts", o.hosts}, {"--edits", o.edits}, {"--burst", o.burst}}))
        return 2;
    if (o.hosts < 1 || o.hosts > 64 || o.edits < 1 || o.burst < 1) {
        std::fprintf(stderr, "%s (1 to 64 hosts)\n", usage);
        return 2;
    }
    kxbench::quietLog();
    // Installed before the servers start and the hosts connect, so that no refusal goes uncounted.
    const kestrix::LogHandler previous = kestrix::setLogHandler(kestrix::LogHandler{countBusy, nullptr});
    kxbench::RendererSession session;
    if (!session.open(64, 48, false)) {
        std::fprintf(stderr, "live_link_load: %s\n", session.error().c_str());
        return 1;
    }
    Err netErr;
    Networking::NetworkingContext& net = *getMorvekNetworkingContext();
    if (!net.initializeProcess(netErr) || !net.establishClientRequestPool(netErr, 2)) {
        std::fprintf(stderr, "live_link_load: %s\n", netErr.getErrMsg());
        return 1;
    }
    nebx::LiveLinkServers& live = *session.core->liveLink();
    nebx::TamiroZelkDistributedRenderer& receiver = live.receiver();
    int port = 0;
    // Another process can take a port between the check and the start, so the pair counts only
    // once the second server reports p + 1; otherwise a new pair is tried, up to 20 times.
    for (int attempt = 0; attempt < 20 && !port; ++attempt) {
        const int p = freePair();
        live.startLiveLinkServers(p);
        if (live.secondServer().secondPort() == p + 1) port = p + 1;
    }
    if (!port) {
        std::fprintf(stderr, "live_link_load: the second server did not start\n");
        return 1;
    }

    int result = 0;
    TsUtils::PluginManager& types = *live.mirror().getZelkScene()->pluginManager();
    // The host's plugins live in a manager of their own, built on the renderer's plugin types. The
    // block below ends before that manager is deleted, so the sample scene that refers to it goes
    // first.
    TsUtils::LocalPluginManager* hostPlugins = TsUtils::newLocalPluginManager(&types);
    {
        TsUtils::ZelkScene sample(*hostPlugins);
        TsUtils::ErrorCode err;
        if (sample.parse(err, KESTRIX_SAMPLES_DIR "/render_sample.tsscene", nullptr)) {
            std::fprintf(stderr, "live_link_load: %s\n", err.toString().c_str());
            return 1;
        }

        // N hosts at once.
        std::vector<PumpSessionRef> hosts(size_t(o.hosts));
        // Chars and not bools: vector<bool> packs its elements into shared words, and the threads
        // below write neighbouring elements at the same time.
        std::vector<char> served(size_t(o.hosts), 0);
        {
            std::vector<std::thread> threads;
            // Both vectors already have their full size, so no thread moves another's element;
            // each writes only at its own index.
            for (int32_t i = 0; i < o.hosts; ++i)
                threads.emplace_back([&, i] {
                    Err err;
                    served[size_t(i)] =
                        LiveLink::connectHostSession(err, "127.0.0.1", port, hosts[size_t(i)]);
                });
            for (std::thread& t : threads) t.join();
        }
        int servedCount = 0, host = -1;
        for (int32_t i = 0; i < o.hosts; ++i)
            if (served[size_t(i)]) ++servedCount, host = i;
        for (int32_t i = 0; i < o.hosts; ++i)
            if (i != host && hosts[size_t(i)]) hosts[size_t(i)]->abort();
        int busy = 0;
        {
            std::lock_guard<std::mutex> hold(g_logLock);
            busy = g_busy;
        }
        std::printf("%d hosts at once: %d served, %d refused as busy\n", o.hosts, servedCount, busy);
        // With 16 hosts this asks for 1 served and 15 refused. A miss marks the run as failed, but
        // the edits are still measured if a host was served.
        if (servedCount != 1 || busy != o.hosts - 1) result = 1;

        if (host >= 0) {
            PumpSession& s = *hosts[size_t(host)].get();
            int64_t endIndex = 0;
            ChangeBufferWriter w;
            w.writeScene(sample);
            // The whole sample goes out as buffer 1 and opens the conversation that the later
            // frames are sent in.
            const ConversationID job = send(s, new LiveLink::BeginLiveLinkJob, ConvID_Start,
                                            LiveLink::kMainSceneAttachment, w.take(++endIndex));
            if (!job || !waitFor([&] { return appliedEnd(receiver) == endIndex; }, 30)) {
                std::fprintf(stderr, "live_link_load: the job was not applied\n");
                result = 1;
            } else {
                nebx::SceneLoadOptions load;
                // The same value that live_link_apply names kMirrorLoad: the scene is read from
                // the mirror, with the receiver locked so that the mirror holds still.
                load.liveLinkMode = 2;
                receiver.lock();
                const bool loaded = session.core->loadScene(nullptr, -1, load, nullptr);
                receiver.unlock();
                const uint64_t cube = sample.findPlugin("cube@node")->getPluginID();
                std::vector<double> times;
                for (int32_t e = 0; loaded && e < o.edits; ++e) {
                    // The offset grows with each edit (0.01, 0.02 and so on), so no edit repeats
                    // the transform before it.
                    const double offset[3] = {0.01 * (e + 1), 0, 1};
                    w.setParameter(cube, "transform",
                                   ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
                    w.changeComplete();
                    // Taken before the clock starts, so building the buffer is not part of the
                    // latency.
                    const std::string b = w.take(++endIndex);
                    const auto start = std::chrono::steady_clock::now();
                    // Without this wait the sync below could run before the edit has arrived, and
                    // the timed frame would not hold it.
                    if (!sendFrame(s, job, b) ||
                        !waitFor([&] { return appliedEnd(receiver) == endIndex; }, 30)) {
                        result = 1;
                        break;
                    }
                    int32_t hostFrame = 0;
                    bool cameraChanged = false;
                    receiver.lock();
                    session.core->scene()->liveSync().syncChanges(hostFrame, cameraChanged);
                    receiver.unlock();
                    session.core->renderFrame(0, nullptr, nullptr);
                    // The clock is read only once the devices are done, so the figure includes the
                    // rendering.
                    session.core->waitForDevices();
                    times.push_back(kxbench::millisecondsSince(start));
                }
                const kxbench::Spread edit = kxbench::spreadOf(times);
                std::printf("edit to the first frame that holds it: %.2f ms median (%.2f-%.2f), %zu edits\n",
                            edit.median, edit.low, edit.high, times.size());
                // A failed load or an edit that broke off the loop leaves fewer times than edits.
                if (!loaded || int32_t(times.size()) != o.edits) result = 1;

                // A burst: every buffer applied, the last end index reached.
                const int64_t first = endIndex + 1;
                const auto start = std::chrono::steady_clock::now();
                // Sent without waiting in between. By default the job and 20 edits used end
                // indices 1 to 21, so the burst runs from 22 to 521. Here the clock also covers
                // building the buffers.
                for (int32_t b = 0; b < o.burst; ++b) {
                    const double offset[3] = {0, 0.001 * b, 1};
                    w.setParameter(cube, "transform",
                                   ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
                    w.changeComplete();
                    if (!sendFrame(s, job, w.take(++endIndex))) result = 1;
                }
                const bool all = waitFor([&] { return appliedEnd(receiver) == endIndex; }, 60);
                const double ms = kxbench::millisecondsSince(start);
                std::printf("burst of %d buffers (end index %lld to %lld): %s in %.1f ms, %.0f buffers/s\n",
                            o.burst, static_cast<long long>(first), static_cast<long long>(endIndex),
                            all ? "all applied, nothing lost" : "NOT all applied", ms,
                            double(o.burst) * 1000.0 / ms);
                if (!all) result = 1;
            }
            s.abort();
        }
        // Gives the server time to notice the abort before the sessions are dropped; after 30
        // seconds the shutdown goes on regardless.
        waitFor([&] { return !live.secondServer().isSessionActive(); }, 30);
        hosts.clear();
    }
    // The servers stop before the plugins go, and the session is released last because live and
    // receiver refer into its core.
    live.stopLiveLinkServers();
    hostPlugins->deleteAllPlugins();
    TsUtils::deletePluginManager(hostPlugins);
    session.release();
    kestrix::setLogHandler(previous);
    return result;
}
