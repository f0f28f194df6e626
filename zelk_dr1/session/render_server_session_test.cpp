// Whole sessions of a real render server with a scripted client over loopback: the server's
// message loop runs, its renderer asks the client for data through the server, and the client
// answers from a script.
#include "zelk_dr1/session/render_server.h"
#include "zelk_dr1/session/session_doubles_test.h"

#include "zelk_dr1/transport/eventually_for_tests.h"

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/tick_count.h"
#include "platform/zelk/distributed_renderer.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/progress_callback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace session_tests {

// The server's log, kept whole; lines arrive from the loop and the network threads.
using Log = LockedLog;

// The SDK's server side: the scene arrives as bytes into a memory stream, change buffers are
// recorded with their flags, sequence and frame data are its own.
class Distributed : public TsUtils::ZelkDistributedRenderer,
                    public TsUtils::DistributedRendererSetActiveInterface {
public:
    TsUtils::PluginInterface* newInterface(uint64_t id) override {
        if (id == TsUtils::kDistributedRendererSetActiveInterfaceID) return this;
        return ZelkDistributedRenderer::newInterface(id);
    }
    TsUtils::PluginBase* getPlugin() override { return this; }
    TsUtils::PStream* newStream() override { return new TsUtils::PMemStream(1 << 20); }
    void deleteStream(TsUtils::PStream* stream) override {
        ++deletedStreams;
        delete stream;
    }
    int loadScene(TsUtils::PStream* stream) override {
        scene = streamText(stream);
        return 0;
    }
    TsUtils::ZelkSequenceData* sequenceData() override { return &sequence; }
    TsUtils::ZelkFrameData* frameData() override { return &frame; }
    void* frameRegion() override { return &frame.region; }
    void applyPreRenderSceneChanges(const void*, int64_t size, int flags) override {
        changes.push_back(std::to_string(size) + (flags ? " sequence" : " frame"));
    }
    int renderBegin() override { return ++threadStarts; }
    void abortRender() override { ++sessionsEnded; }
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }

    TsUtils::ZelkSequenceData sequence;
    TsUtils::ZelkFrameData frame;
    std::string scene;
    std::vector<std::string> changes;  // loop thread only
    std::atomic<int> deletedStreams{0}, threadStarts{0}, sessionsEnded{0}, activations{0}, deactivations{0};
};

// The server's renderer: data requests travel through the server as TM_DATA_REQUEST; the
// reply's code carries the status and its data is handed over from the C heap.
class Renderer : public TsUtils::ZelkRenderer {
public:
    explicit Renderer(RenderServer& server) : server(server) {}
    int32_t dataRequest(void*, const void* request, void** data, uint32_t* length, int) override {
        *data = nullptr;
        *length = 0;
        ThreadMessage reply;
        TsUtils::ErrorCode error;
        const uint32_t size = reinterpret_cast<const uint32_t*>(request)[0];
        server.sendMessageToClient(error, reply, TM_DATA_REQUEST, 0, 0, 0, request, size, 1);
        if (error.isError()) return -1;
        const int32_t status = statusForReplyCode(reply.code);
        if (status == kDataDone) {
            *data = reply.data;
            *length = reply.dataLength;
        } else {
            std::free(reply.data);
        }
        return status;
    }
    int beginSequence(TsUtils::ZelkSequenceData* data) override {
        record("beginSequence " + std::to_string(data->frameEnd));
        return 0;
    }
    int beginFrame(TsUtils::ZelkFrameData* data) override {
        record("beginFrame " + std::to_string(data->frame));
        return 0;
    }
    int renderImage(void*) override {
        record("renderImage");
        if (onRenderImage) onRenderImage();
        inRender = true;
        // Held, when a test asks for it, until the session is aborted or the sequence's state is set.
        while (holdRender && !server.isAborted() &&
               (sequence == nullptr || sequence->progress == nullptr || sequence->progress->getState() == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inRender = false;
        return 0;
    }
    void endFrame() override { record("endFrame"); }
    void endSequence() override { record("endSequence"); }
    void record(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
    }
    std::vector<std::string> recorded() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }

    RenderServer& server;
    std::atomic<bool> holdRender{false}, inRender{false};
    std::function<void()> onRenderImage;
    std::mutex lock;
    std::vector<std::string> calls;
};

template <class Data>
std::vector<uint8_t> blockOf(const Data& data) {
    std::vector<uint8_t> block(Data::kBlockSize);
    data.writeBlock(block.data());
    return block;
}

std::vector<uint8_t> sequenceBlock(int32_t frameEnd) {
    TsUtils::ZelkSequenceData data;
    data.frameEnd = frameEnd;
    return blockOf(data);
}

std::vector<uint8_t> frameBlock(int32_t frame) {
    TsUtils::ZelkFrameData data;
    data.frame = frame;
    return blockOf(data);
}

// The render client's end: it serves the scene stream and answers every data request with
// what the script says (a reply code and its data).
class Client : public NMCallback {
public:
    struct Answer {
        int32_t code;
        std::vector<uint8_t> data;
    };
    struct Message {
        int32_t code;
        int32_t param1;
        std::string text;
    };
    using Script = std::function<Answer(const DataRequest&, int asked)>;

    int onMessage(NMMessage& message) override {
        const auto* bytes = static_cast<const uint8_t*>(message.data);
        if (message.code == TM_DATA_REQUEST) {
            DataRequest request;
            EXPECT_TRUE(DataRequest::read(bytes, size_t(message.dataLength), request));
            int asked;
            {
                std::lock_guard<std::mutex> hold(lock);
                requests.push_back(std::to_string(request.kind) + ":" + std::to_string(request.frame) + ":" +
                                   std::to_string(request.value));
                asked = int(requests.size());
            }
            const Answer answer = script(request, asked);
            manager->sendAppMessageData(message.connectionId, uint32_t(message.sessionId),
                                        uint32_t(answer.code), TM_DATA_REQUEST, 0, 0, answer.data.data(),
                                        uint32_t(answer.data.size()));
            return 0;
        }
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(
            {message.code, message.param1, bytes ? boundedText(bytes, size_t(message.dataLength)) : ""});
        return 0;
    }
    TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) override {
        // A client that stays connected but never gets to its answer.
        while (holdScene.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(lock);
        sceneRequest.assign(request, request + length);
        if (kind != RenderServer::kSceneStreamKind || !serveScene) return nullptr;
        auto stream = std::make_unique<TsUtils::PBufStream>();
        stream->AllocBuffer(int64_t(scene.size()));
        std::memcpy(stream->GetBuffer(), scene.data(), scene.size());
        sources.push_back(std::move(stream));
        return sources.back().get();
    }
    void onStreamEnd(const StreamInfo&, TsUtils::PStream*, int) override {}
    bool saw(int32_t code, const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        return std::any_of(messages.begin(), messages.end(),
                           [&](const Message& m) { return m.code == code && m.text == text; });
    }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        for (const Message& m : messages)
            if (m.code == TM_STATUS_TEXT) out.push_back(m.text);
        return out;
    }
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> hold(lock);
        return requests;
    }

    TsNetMan* manager = nullptr;
    Script script;
    bool serveScene = true;
    std::atomic<bool> holdScene{false};
    std::string scene = "scene bytes of the client";
    std::mutex lock;
    std::vector<uint8_t> sceneRequest;
    std::vector<std::string> requests;
    std::vector<Message> messages;
    std::vector<std::unique_ptr<TsUtils::PBufStream>> sources;
};

// A server whose loop runs, with its renderers and log, and a client connected to it.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZELK_DR_CONTROLPORT", "0", 1);
        server.setRenderers(&renderer, &distributed);
        server.setProgress(&log);
        server.setDelays(startupDelayMs, 2, 1);
        ASSERT_EQ(server.InitNM(&server, 0, 0, 0, 0), 0);
        int32_t error = -1;
        const ConnectionId listener = server.AcceptHosts(0, false, error);
        ASSERT_EQ(error, 0);
        server.runThread();
        client.manager = &manager;
        ASSERT_EQ(manager.InitNM(&client, 0, 0, 0, 0), 0);
        port = server.listenerTable().find(listener).localPort;
        toServer = manager.connectHost(HostAddress::fromPacked(0x7F000001u), port, false, error);
        ASSERT_EQ(error, 0);
    }
    void TearDown() override {
        client.holdScene = false;
        manager.cleanupNM();
        server.stopThread();
        server.cleanupNM();
        // The server outlives the fixture's log and renderers.
        server.setProgress(nullptr);
        server.setRenderers(nullptr, nullptr);
        unsetenv("ZELK_DR_CONTROLPORT");
    }
    void start() {
        const uint64_t capabilities = DRCapabilities{true, false, 0x050100}.pack();
        manager.sendAppMessage(toServer, 7, TM_START_RENDER, uint32_t(capabilities),
                               uint32_t(capabilities >> 32));
    }
    bool closed() {
        return eventually([&] { return log.count("Broadcasting TM_SERVER_STARTED after render") >= 1; }) &&
               eventually([&] { return distributed.deactivations.load() == 1; });
    }

    uint32_t startupDelayMs = 0;
    // When the server was made: its start-up delay counts from then.
    const std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
    RenderServer server{0x050100};
    Log log;
    Distributed distributed;
    Renderer renderer{server};
    TsNetMan manager;
    Client client;
    ConnectionId toServer;
    int32_t port = 0;
};

// The script of a whole session: the sequence once not yet there, changes up to index 2, three
// frames with one poll for a new frame, then no more frames.
Client::Script wholeSession() {
    auto sequenceAsks = std::make_shared<std::atomic<int>>(0);
    auto sameFrame = std::make_shared<std::atomic<int>>(0);
    return [=](const DataRequest& request, int) -> Client::Answer {
        switch (request.kind) {
            case DataRequest::kSequence:
                if ((*sequenceAsks)++ == 0) return {TM_REPLY_STATUS2, {}};
                return {TM_REPLY_OK, sequenceBlock(12)};
            case DataRequest::kSequenceChanges:
                return {TM_REPLY_OK, buildChangesAnswer(2, reinterpret_cast<const uint8_t*>("abcd"), 4)};
            case DataRequest::kFrame:
                if (request.frame == DataRequest::kNoFrameYet) return {TM_REPLY_OK, frameBlock(10)};
                if (request.frame == 10 && (*sameFrame)++ == 0) return {TM_REPLY_OK, frameBlock(10)};
                if (request.frame < 12) return {TM_REPLY_OK, frameBlock(request.frame + 1)};
                return {TM_REPLY_STATUS1, {}};
            default:
                return {TM_REPLY_STATUS2, {}};
        }
    };
}

TEST_F(Session, AClientIsServedFromTheSceneToTheLastFrame) {
    client.script = wholeSession();
    // A restarted pass asked for during the first frame marks the frame that follows.
    renderer.onRenderImage = [&] {
        if (distributed.sequence.passRestarted == 0) log.setState(TsUtils::kProgressRestartPass);
    };
    start();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(eventually([&] { return client.saw(TM_STATUS_TEXT, "Render completed"); }));

    EXPECT_EQ(client.sceneRequest, buildSceneRequest(0x050100));
    EXPECT_EQ(distributed.scene, client.scene);
    const std::string first = std::to_string(DataRequest::kNoFrameYet);
    const std::string version = std::to_string(0x050100);
    EXPECT_EQ(client.asked(), (std::vector<std::string>{"3:" + first + ":" + version,  // not yet: asked again
                                                        "3:" + first + ":" + version, "4:" + first + ":0",
                                                        "4:" + first + ":2",  // index 2, then final
                                                        "2:" + first + ":0", "5:10:2",
                                                        "2:10:0",  // the same frame again: polled
                                                        "2:10:0", "5:11:2", "2:11:0", "5:12:2", "2:12:0"}));
    EXPECT_EQ(distributed.changes, (std::vector<std::string>{"20 sequence", "20 sequence"}));
    EXPECT_EQ(renderer.recorded(),
              (std::vector<std::string>{"beginSequence 12", "beginFrame 10", "renderImage", "endFrame",
                                        "beginFrame 11", "renderImage", "endFrame", "beginFrame 12",
                                        "renderImage", "endFrame", "endSequence"}));
    EXPECT_EQ(client.texts(),
              (std::vector<std::string>{"Scene loaded; starting render", "Starting frame 10",
                                        "Starting frame 11", "Starting frame 12", "Render completed"}));
    EXPECT_TRUE(client.saw(TM_SERVER_BUSY, ""));
    EXPECT_EQ(log.count("[DR] final data index 2"), 1);
    EXPECT_EQ(log.count("[DR] frame data is NULL, aborting"), 1);
    EXPECT_EQ(log.count("Closing DR session from 127.0.0.1"), 1);
    EXPECT_EQ(distributed.sequence.sequenceBegun, 1);
    EXPECT_EQ(distributed.sequence.passRestarted, 1);
    EXPECT_EQ(log.getState(), TsUtils::kProgressRun);
    EXPECT_EQ(distributed.activations.load(), 1);
    EXPECT_EQ(distributed.sessionsEnded.load(), 1);
    EXPECT_EQ(distributed.threadStarts.load(), 1);
    EXPECT_FALSE(server.session.active());
    EXPECT_FALSE(server.transferEnabled());
    EXPECT_EQ(server.session.aborted.load(), 0);
}

// How a session ends early: its scene is refused, the changes answer carries no index, the
// client ends the session, sets the render's state or is lost in the middle of a frame.
enum class Ending { kNoScene, kShortChanges, kEndRequest, kRenderState, kLost };

class EarlyEnd : public Session, public ::testing::WithParamInterface<Ending> {};

TEST_P(EarlyEnd, TheSessionIsWoundUp) {
    const Ending ending = GetParam();
    client.serveScene = ending != Ending::kNoScene;
    const bool midFrame =
        ending == Ending::kEndRequest || ending == Ending::kRenderState || ending == Ending::kLost;
    Log sequenceLog;
    distributed.sequence.progress = &sequenceLog;
    renderer.holdRender = midFrame;
    client.script = [&](const DataRequest& request, int) -> Client::Answer {
        if (request.kind == DataRequest::kSequence) return {TM_REPLY_OK, sequenceBlock(3)};
        // "ZELK" and 11 bytes: too short to carry an index.
        if (request.kind == DataRequest::kSequenceChanges)
            return {TM_REPLY_OK, std::vector<uint8_t>{'Z', 'E', 'L', 'K', 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}};
        if (request.kind == DataRequest::kFrame && midFrame) return {TM_REPLY_OK, frameBlock(1)};
        return {midFrame ? TM_REPLY_STATUS2 : TM_REPLY_STATUS1, {}};
    };
    const std::string asset = ::testing::TempDir() + "/kx_session_asset_" + std::to_string(getpid());
    std::fclose(std::fopen(asset.c_str(), "wb"));
    server.addReceivedAsset(asset);
    start();
    if (midFrame) {
        ASSERT_TRUE(eventually([&] { return renderer.inRender.load(); }));
        if (ending == Ending::kLost)
            manager.closeConnection(toServer);
        else if (ending == Ending::kRenderState)
            manager.sendAppMessage(toServer, 7, TM_SET_RENDER_STATE_4, 0, 0);
        else
            manager.sendAppMessage(toServer, 7, TM_END_RENDER, 0, 0);
    }
    ASSERT_TRUE(closed());
    EXPECT_FALSE(server.session.active());
    EXPECT_EQ(server.session.aborted.load(), 0);
    EXPECT_FALSE(server.transferEnabled());
    // A session without its scene has received nothing to remove.
    EXPECT_EQ(access(asset.c_str(), F_OK) == 0, ending == Ending::kNoScene);
    EXPECT_EQ(server.receivedAssets().empty(), ending != Ending::kNoScene);
    std::remove(asset.c_str());
    const std::vector<std::string> calls = renderer.recorded();
    switch (ending) {
        case Ending::kNoScene:
            EXPECT_EQ(log.count("Error receiving DR scene (1), closing DR session"), 1);
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(eventually([&] { return server.hostNames().count() == 0; }));
            EXPECT_TRUE(client.texts().empty());
            break;
        case Ending::kShortChanges:
            EXPECT_EQ(log.count("[DR] final data index 0"), 1);
            EXPECT_EQ(calls, (std::vector<std::string>{"beginSequence 3", "endSequence"}));
            EXPECT_TRUE(eventually([&] { return client.saw(TM_STATUS_TEXT, "Render completed"); }));
            break;
        case Ending::kRenderState:
            EXPECT_EQ(sequenceLog.getState(), TsUtils::kProgressState4);
            EXPECT_EQ(calls, (std::vector<std::string>{"beginSequence 3", "beginFrame 1", "renderImage",
                                                       "endFrame", "endSequence"}));
            EXPECT_TRUE(eventually([&] { return client.saw(TM_STATUS_TEXT, "Render completed"); }));
            break;
        case Ending::kEndRequest:
        case Ending::kLost:
            EXPECT_EQ(calls, (std::vector<std::string>{"beginSequence 3", "beginFrame 1", "renderImage",
                                                       "endFrame", "endSequence"}));
            EXPECT_EQ(log.getState(), TsUtils::kProgressStop);
            EXPECT_EQ(log.count("Closing DR session from 127.0.0.1"), 1);
            if (ending == Ending::kEndRequest) {
                EXPECT_TRUE(eventually([&] { return client.saw(TM_STATUS_TEXT, "Render completed"); }));
            }
            break;
    }
}

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    const char* names[] = {"NoScene", "ShortChanges", "EndRequest", "RenderState", "Lost"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, EarlyEnd,
                         ::testing::Values(Ending::kNoScene, Ending::kShortChanges, Ending::kEndRequest,
                                           Ending::kRenderState, Ending::kLost),
                         endingName);

// Where a client that stays connected falls silent: before its scene is sent, or at a question
// of the server's in the middle of a frame (the hash of an asset, never answered).
enum class Silence { kScene, kAssetHash };

class SilentClient : public Session, public ::testing::WithParamInterface<Silence> {};

// While the server waits for its answer, a client that has sent nothing for the silence limit
// loses its session: the log says why, and the server takes the next client and serves it whole.
// Without the limit the server stayed the silent client's until the client was killed.
TEST_P(SilentClient, LosesItsSessionAndTheServerTakesTheNextClient) {
    server.setClientSilenceMs(300);
    std::atomic<int> hashAnswer{-1};
    if (GetParam() == Silence::kScene) {
        client.holdScene = true;
    } else {
        client.script = [](const DataRequest& request, int) -> Client::Answer {
            if (request.kind == DataRequest::kSequence) return {TM_REPLY_OK, sequenceBlock(1)};
            if (request.kind == DataRequest::kSequenceChanges)
                return {TM_REPLY_OK, buildChangesAnswer(1, nullptr, 0)};
            if (request.kind == DataRequest::kFrame && request.frame == DataRequest::kNoFrameYet)
                return {TM_REPLY_OK, frameBlock(1)};
            return {TM_REPLY_STATUS2, {}};
        };
        renderer.onRenderImage = [&] {
            uint32_t length = 0;
            const uint8_t* bytes = nullptr;
            hashAnswer = server.getClientAssetHash("/client/wood.png", 1, length, bytes);
        };
    }
    start();
    ASSERT_TRUE(eventually([&] { return log.anyStartsWith("The client 127.0.0.1 has sent nothing for "); }))
        << testing::PrintToString(log.lines);
    EXPECT_TRUE(
        log.anyEndsWith(" ms (the limit is 300 ms) while the server waited for its answer: its session "
                        "ends"));
    ASSERT_TRUE(closed());
    EXPECT_FALSE(server.session.active());
    if (GetParam() == Silence::kAssetHash) {
        EXPECT_EQ(hashAnswer.load(), RenderServer::kNoReply);
        EXPECT_TRUE(eventually([&] { return client.saw(TM_STATUS_TEXT, "Render completed"); }));
    }
    renderer.onRenderImage = nullptr;
    client.holdScene = false;

    Client next;
    TsNetMan nextManager;
    next.manager = &nextManager;
    next.script = wholeSession();
    next.scene = "the next client's scene";
    ASSERT_EQ(nextManager.InitNM(&next, 0, 0, 0, 0), 0);
    int32_t error = -1;
    const ConnectionId toNext =
        nextManager.connectHost(HostAddress::fromPacked(0x7F000001u), port, false, error);
    ASSERT_EQ(error, 0);
    const uint64_t capabilities = DRCapabilities{true, false, 0x050100}.pack();
    nextManager.sendAppMessage(toNext, 8, TM_START_RENDER, uint32_t(capabilities),
                               uint32_t(capabilities >> 32));
    EXPECT_TRUE(eventually([&] { return next.saw(TM_STATUS_TEXT, "Render completed"); }));
    EXPECT_TRUE(eventually([&] { return distributed.deactivations.load() == 2; }));
    EXPECT_EQ(distributed.scene, next.scene);
    EXPECT_EQ(log.count("Starting DR session from 127.0.0.1"), 2);
    nextManager.cleanupNM();
}

// A client has nothing to say while the server renders: a frame longer than the silence limit
// leaves the session to its end, as the limit counts from the server's next question.
TEST_F(Session, AClientQuietWhileTheServerRendersALongFrameKeepsItsSession) {
    server.setClientSilenceMs(200);
    client.script = wholeSession();
    renderer.onRenderImage = [&] {
        if (renderer.recorded().size() == 3) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    };
    start();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(eventually([&] { return client.saw(TM_STATUS_TEXT, "Render completed"); }));
    EXPECT_EQ(client.texts().size(), 5u);
    EXPECT_FALSE(log.anyStartsWith("The client 127.0.0.1 has sent nothing for "));
}

INSTANTIATE_TEST_SUITE_P(Waits, SilentClient, ::testing::Values(Silence::kScene, Silence::kAssetHash),
                         [](const ::testing::TestParamInfo<Silence>& info) {
                             return std::string(info.param == Silence::kScene ? "BeforeItsScene"
                                                                              : "AtAnAssetHash");
                         });

// A scene stream that ended in another session reaches no handler; it is given back all the same.
// A server whose start-up broadcast is still to come.
class SessionBeforeTheStartUpBroadcast : public Session {
protected:
    // Long enough for the session to begin before it on a loaded machine.
    SessionBeforeTheStartUpBroadcast() { startupDelayMs = 1000; }
};

// A server taken by a client before its start-up broadcast sends none afterwards: the end of
// the session announced it free, and a second announcement with another stamp reads to a client
// as a restart of the server, which drops the host.
TEST_F(SessionBeforeTheStartUpBroadcast, TheSessionsEndIsTheOnlyAnnouncement) {
    client.script = wholeSession();
    start();
    ASSERT_TRUE(closed());
    std::this_thread::sleep_until(made + std::chrono::milliseconds(startupDelayMs + 300));
    EXPECT_EQ(log.count("Broadcasting TM_SERVER_STARTED after render"), 1);
    EXPECT_TRUE(server.startupBroadcastSent());
}

TEST(RenderServerStreams, ASceneStreamOfAnotherSessionIsReleased) {
    RenderServer server(0x050100);
    Distributed distributed;
    server.setRenderers(nullptr, &distributed);
    TsUtils::PStream* stream = server.getStream(RenderServer::kSceneStreamKind, nullptr, 0);
    ASSERT_NE(stream, nullptr);
    server.streamDone(nullptr, RenderServer::kSceneStreamKind, stream, 1);
    EXPECT_EQ(distributed.deletedStreams.load(), 1);
    server.setRenderers(nullptr, nullptr);
}

// The transport's record of a stream's end is handled whoever the session's client is now: a
// scene stream whose client has gone, its session ended, is given back.
TEST(RenderServerStreams, AStreamsEndFromAClientNoLongerTheSessionsIsHandled) {
    RenderServer server(0x050100);
    Distributed distributed;
    server.setRenderers(nullptr, &distributed);
    for (const int32_t code : {int32_t(TM_STREAM_ERROR), int32_t(TM_PROCESS_STREAM)}) {
        const int released = distributed.deletedStreams.load();
        ThreadMessage end;
        end.connectionId = ConnectionId{5, 9};
        end.code = code;
        end.param1 = RenderServer::kSceneStreamKind;
        end.data = server.getStream(RenderServer::kSceneStreamKind, nullptr, 0);
        ASSERT_NE(end.data, nullptr);
        EXPECT_EQ(server.handleMessage(end), 0);
        EXPECT_EQ(distributed.deletedStreams.load(), released + 1) << code;
    }
    server.setRenderers(nullptr, nullptr);
}

// A peer that sends the codes of a stream's end brings bytes, not a stream: nothing is loaded
// from them and no asset result is set.
TEST(RenderServerStreams, StreamEndCodesFromAPeerCarryNoStream) {
    RenderServer server(0x050100);
    Distributed distributed;
    server.setRenderers(nullptr, &distributed);
    std::vector<uint8_t> bytes(64, 0xEE);
    for (const int32_t code : {int32_t(TM_PROCESS_STREAM), int32_t(TM_STREAM_ERROR)}) {
        for (const int32_t kind : {RenderServer::kSceneStreamKind, RenderServer::kAssetStreamKind}) {
            ThreadMessage message;
            message.connectionId = ConnectionId{5, 9};
            message.code = code;
            message.param1 = kind;
            message.data = bytes.data();
            message.dataLength = uint32_t(bytes.size());
            server.setTransferEnabled(true);
            EXPECT_EQ(server.handleMessage(message), 0);
        }
    }
    EXPECT_EQ(distributed.deletedStreams.load(), 0);
    EXPECT_TRUE(distributed.scene.empty());
    EXPECT_EQ(server.assetResult(), 0);
    server.setRenderers(nullptr, nullptr);
}

std::atomic<uint32_t> gTick{1000};
uint32_t testTick() { return gTick.load(); }

// The start-up broadcast is sent once, at the first idle call strictly after its delay.
TEST(RenderServerStartup, TheStartUpBroadcastIsSentOnceAfterItsDelay) {
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    kxos::setTickSource(testTick);
    {
        RenderServer server(0x050100);
        Log log;
        server.setProgress(&log);
        ASSERT_EQ(server.InitNM(&server, 0, 0, 0, 0), 0);
        gTick = 1000 + 5000;
        server.onIdle();
        EXPECT_FALSE(server.startupBroadcastSent());
        gTick = 1000 + 5001;
        server.onIdle();
        gTick = 1000 + 30000;
        server.onIdle();
        EXPECT_TRUE(server.startupBroadcastSent());
        EXPECT_EQ(log.count("Broadcasting TM_SERVER_STARTED after render"), 1);
        server.cleanupNM();
        server.setProgress(nullptr);
    }
    kxos::setTickSource(nullptr);
    unsetenv("ZELK_DR_CONTROLPORT");
}

// A server started after its client says so once its start-up delay has passed, not at the end
// of the loop's first idle period: the datagram reaches a listener on the UDP port long before
// that period is over.
TEST(RenderServerStartup, TheRunningLoopSendsTheStartUpBroadcastOnceItsDelayHasPassed) {
    setenv("ZELK_DR_CONTROLPORT", "0", 1);
    setenv("ZELK_DR_SUBNET", "127.0.0.1", 1);
    uint16_t port = 0;
    const int listener = kxos::boundLoopbackSocketForTests(SOCK_DGRAM, port);
    ASSERT_GE(listener, 0);
    const timeval patience{10, 0};
    ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    {
        RenderServer server(0x050100);
        Log log;
        server.setProgress(&log);
        server.setDelays(200, 2, 1);
        ASSERT_EQ(server.InitNM(&server, 0, 0, 0, port), 0);
        server.runThread();
        uint8_t datagram[512];
        const ssize_t got = ::recv(listener, datagram, sizeof datagram, 0);
        EXPECT_GT(got, 0);
        EXPECT_TRUE(server.startupBroadcastSent());
        EXPECT_EQ(log.count("Broadcasting TM_SERVER_STARTED after render"), 1);
        server.stopThread();
        server.cleanupNM();
        server.setProgress(nullptr);
    }
    ::close(listener);
    unsetenv("ZELK_DR_SUBNET");
    unsetenv("ZELK_DR_CONTROLPORT");
}

}  // namespace session_tests
}  // namespace zdr
