#include "zelk_dr1/session/render_server.h"

#include "zelk_dr1/transport/eventually_for_tests.h"

#include "platform/os/loopback_pair_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_host_services.h"
#include "sdkutils/base/message_log_test.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace server_tests {

// The client's end: keeps the messages the server sends it.
class ScriptedClient : public NMCallback {
public:
    struct Message {
        int32_t code;
        int32_t param1;
        std::vector<uint8_t> data;
        int32_t sessionId;
    };
    int onMessage(NMMessage& message) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto* bytes = static_cast<const uint8_t*>(message.data);
        messages.push_back(
            {message.code, message.param1,
             bytes ? std::vector<uint8_t>(bytes, bytes + message.dataLength) : std::vector<uint8_t>{},
             message.sessionId});
        return 0;
    }
    TsUtils::PStream* getStream(int32_t, const uint8_t*, uint32_t) override {
        ++streamRequests;
        return nullptr;
    }
    void onStreamEnd(const StreamInfo&, TsUtils::PStream*, int) override {}
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
    Message at(size_t i) {
        std::lock_guard<std::mutex> guard(lock);
        return messages.at(i);
    }

    std::mutex lock;
    std::vector<Message> messages;
    std::atomic<int> streamRequests{0};
};

std::vector<uint8_t> hashAnswer(int32_t status, const std::vector<uint8_t>& hash) {
    AssetHashAnswer answer;
    answer.status = status;
    answer.hash = hash;
    return answer.build();
}

// A render server with a session held by a client connected over loopback TCP. Its message
// loop does not run: the requester's own wait takes the replies off the queue.
class ServerAndClient : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZELK_DR_CONTROLPORT", "0", 1);
        ASSERT_EQ(server.InitNM(&server, 0, 0, 0, 0), 0);
        ASSERT_EQ(client.InitNM(&calls, 0, 0, 0, 0), 0);
        int32_t error = -1;
        const ConnectionId listener = server.AcceptHosts(0, false, error);
        ASSERT_EQ(error, 0);
        port = server.listenerTable().find(listener).localPort;
        toServer = client.connectHost(HostAddress::fromPacked(0x7F000001u), port, false, error);
        ASSERT_EQ(error, 0);
        ASSERT_TRUE(eventually([&] { return server.hostNames().count() == 1; }));
        ASSERT_TRUE(server.session.claim(7, server.hostNames().entryAt(0).id,
                                         DRCapabilities{true, true, 0x050100}.pack()));
    }
    void TearDown() override {
        if (otherStarted) other.cleanupNM();
        client.cleanupNM();
        server.cleanupNM();
        unsetenv("ZELK_DR_CONTROLPORT");
    }

    // Waits for the server's next request at the client and answers it with its own code.
    void answer(int32_t code, const std::vector<uint8_t>& data) {
        const size_t seen = answered++;
        ASSERT_TRUE(eventually([&] { return calls.count() > seen; }));
        ASSERT_EQ(calls.at(seen).code, code);
        client.sendAppMessageData(toServer, 7, uint32_t(code), 0, 0, 0, data.data(), uint32_t(data.size()));
    }

    // A second peer on the server's port beside the session's client, its calls recorded.
    void connectOther(ConnectionId& id) {
        ASSERT_EQ(other.InitNM(&otherCalls, 0, 0, 0, 0), 0);
        otherStarted = true;
        int32_t error = -1;
        id = other.connectHost(HostAddress::fromPacked(0x7F000001u), port, false, error);
        ASSERT_EQ(error, 0);
    }

    RenderServer server{0x050100};
    TsNetMan client;
    ScriptedClient calls;
    ConnectionId toServer;
    TsNetMan other;
    ScriptedClient otherCalls;
    bool otherStarted = false;
    int32_t port = 0;
    size_t answered = 0;
};

// Ends the server's waits however a test leaves, so that a request still waiting in a future
// (a failed assertion before its answer) does not block the test's end.
struct AbortWaitsOnExit {
    RenderServer& server;
    ~AbortWaitsOnExit() { server.session.aborted.store(1); }
};

struct HashOutcome {
    int32_t result;
    std::vector<uint8_t> bytes;
};

HashOutcome askHash(RenderServer& server, const char* path, uint32_t method) {
    uint32_t length = 99;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(path);
    const int32_t result = server.getClientAssetHash(path, method, length, bytes);
    return {result, bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{}};
}

// After a good answer for one asset, answers that do not hold a whole hash must read as no
// hash for the next one: never as the previous asset's hash.
TEST_F(ServerAndClient, AnAnswerWithoutAWholeHashIsNoHashNotThePreviousOne) {
    const std::vector<uint8_t> md5(16, 0x5A);
    std::vector<uint8_t> cut = hashAnswer(0, md5);
    cut.resize(20);  // n says 16, 8 arrived
    const struct {
        const char* name;
        std::vector<uint8_t> answer;
    } cases[] = {
        {"shorter than its header", std::vector<uint8_t>(8, 0)}, {"hash cut off", cut}, {"empty", {}}};
    for (const auto& c : cases) {
        auto good = std::async(std::launch::async, [&] { return askHash(server, "/scene/wood.png", 1); });
        answer(TM_GET_ASSET_HASH, hashAnswer(0, md5));
        const HashOutcome first = good.get();
        ASSERT_EQ(first.result, RenderServer::kHashReceived) << c.name;
        EXPECT_EQ(first.bytes, md5);

        auto bad = std::async(std::launch::async, [&] { return askHash(server, "/scene/stone.png", 1); });
        answer(TM_GET_ASSET_HASH, c.answer);
        const HashOutcome second = bad.get();
        EXPECT_EQ(second.result, RenderServer::kNoHash) << c.name;
        EXPECT_TRUE(second.bytes.empty()) << c.name;
    }
    AssetHashRequest request;
    ASSERT_TRUE(AssetHashRequest::read(calls.at(1).data.data(), calls.at(1).data.size(), request));
    EXPECT_EQ(request.name, "/scene/stone.png");
    EXPECT_EQ(request.method, 1u);
}

// An asset file that cannot be made is reported to the client in a text whose paths end
// inside the request, whatever lengths it gives them.
TEST_F(ServerAndClient, AnAssetFileThatCannotBeMadeIsReportedWithBoundedPaths) {
    const std::string blocker = ::testing::TempDir() + "/asset_blocker_" + std::to_string(::getpid());
    FILE* file = std::fopen(blocker.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    AssetRequest wellFormed;
    wellFormed.source = "/scene/wood.png";
    wellFormed.destination = blocker + "/wood.png";
    const std::vector<uint8_t> good = wellFormed.build();
    // The source claims 100 bytes and has no NUL; what follows the request is not its data.
    std::vector<uint8_t> cut = {1, 0, 0, 0, 100, 0, 0, 0, 50, 0, 0, 0};
    const std::string tail = "srcpath";
    cut.insert(cut.end(), tail.begin(), tail.end());
    const uint32_t cutLength = uint32_t(cut.size());
    const std::string trailing = "TRAILING/never/sent";
    cut.insert(cut.end(), trailing.begin(), trailing.end());
    cut.push_back(0);
    const struct {
        const uint8_t* request;
        uint32_t length;
        std::string start;
    } cases[] = {
        {good.data(), uint32_t(good.size()),
         "Cannot receive asset /scene/wood.png Error creating file " + wellFormed.destination + " : "},
        {cut.data(), cutLength, "Cannot receive asset srcpath Error creating file  : "}};
    for (const auto& c : cases) {
        const size_t seen = calls.count();
        EXPECT_EQ(server.getStream(RenderServer::kAssetStreamKind, c.request, c.length), nullptr);
        EXPECT_EQ(server.assetResult(), 0);
        ASSERT_TRUE(eventually([&] { return calls.count() > seen; }));
        const ScriptedClient::Message told = calls.at(seen);
        EXPECT_EQ(told.code, TM_STATUS_TEXT);
        const std::string text = boundedText(told.data.data(), told.data.size());
        EXPECT_EQ(text.substr(0, c.start.size()), c.start);
        EXPECT_NE(text.find(" [RenderServer::getStream]"), std::string::npos) << text;
        EXPECT_EQ(text.find("TRAILING"), std::string::npos) << text;
    }
    EXPECT_EQ(server.getStream(RenderServer::kAssetStreamKind, good.data(), 11), nullptr);
    EXPECT_EQ(server.getStream(4096, good.data(), uint32_t(good.size())), nullptr);
    std::remove(blocker.c_str());
}

// A raw TCP peer of the server's port, with a receive time-out so that no read hangs; -1
// when it cannot connect.
int rawPeer(int32_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    const timeval wait{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const sockaddr_in to = kxos::loopbackAddressForTests(uint16_t(port));
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return s;
    ::close(s);
    return -1;
}

// A stream frame: the stream's header, then the bytes.
bool sendStreamFrame(int s, uint32_t type, uint32_t flag, const StreamHeader& stream,
                     const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> payload(StreamHeader::kSize);
    stream.write(payload.data());
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    FrameHeader header;
    header.type = type;
    header.flag = flag;
    header.length = uint32_t(payload.size());
    const std::vector<uint8_t> frame = buildFrame(header, payload.data());
    return ::send(s, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

// The next whole frame whose type is one of types, its payload in payload; 0 when none came.
uint32_t readFrameOf(int s, std::initializer_list<uint32_t> types, std::vector<uint8_t>* payload = nullptr) {
    std::vector<uint8_t> in;
    uint8_t chunk[4096];
    for (;;) {
        while (in.size() >= kFrameHeaderSize && in.size() >= frameSize(readU32(in.data() + 24))) {
            const FrameHeader got = readFrameHeader(in.data());
            if (std::find(types.begin(), types.end(), got.type) != types.end()) {
                if (payload != nullptr)
                    payload->assign(in.begin() + kFrameHeaderSize,
                                    in.begin() + kFrameHeaderSize + got.length);
                return got.type;
            }
            in.erase(in.begin(), in.begin() + std::ptrdiff_t(frameSize(got.length)));
        }
        const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        in.insert(in.end(), chunk, chunk + n);
    }
}

// The type of the first stream frame a peer is answered with after it asks the server on a
// connection of its own for a stream; 0 when none comes.
uint32_t streamAnswerToAPeer(int32_t port, uint32_t kind, const std::vector<uint8_t>& request) {
    const int s = rawPeer(port);
    if (s < 0) return 0;
    StreamHeader stream;
    stream.kind = kind;
    stream.sourceSlot = -1;
    std::vector<uint8_t> withLength(4);
    writeU32(withLength.data(), uint32_t(request.size()));
    withLength.insert(withLength.end(), request.begin(), request.end());
    uint32_t answer = 0;
    if (sendStreamFrame(s, NT_OPEN_STREAM, kOpenStreamWithRequest, stream, withLength))
        answer = readFrameOf(s, {NT_STREAM_DONE, NT_STREAM_NEXT, NT_STREAM_DATA, NT_STREAM_ABORT});
    ::close(s);
    return answer;
}

// A render server sends no stream. A peer that asks it for one, an asset's above all, whose
// request names a local path, is refused: no file is made or emptied and no folder made, and
// the session's client is served as before.
TEST_F(ServerAndClient, AStreamAPeerAsksForIsRefusedAndMakesNoFile) {
    const std::string folder = kxos::uniqueScratchFolder("kx_peer_stream_");
    ASSERT_FALSE(folder.empty());
    const std::string kept = std::string(folder) + "/kept.txt";
    FILE* file = std::fopen(kept.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("the user's own", file);
    std::fclose(file);
    struct stat before {};
    ASSERT_EQ(stat(kept.c_str(), &before), 0);
    const std::string made = std::string(folder) + "/made/wood.png";
    const auto asset = [](const std::string& destination) {
        AssetRequest request;
        request.source = "/scene/wood.png";
        request.destination = destination;
        return request.build();
    };
    const struct {
        const char* what;
        uint32_t kind;
        std::vector<uint8_t> request;
    } cases[] = {{"an asset into a file that is there", RenderServer::kAssetStreamKind, asset(kept)},
                 {"an asset into a folder that is not", RenderServer::kAssetStreamKind, asset(made)},
                 {"the scene", RenderServer::kSceneStreamKind, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(streamAnswerToAPeer(port, c.kind, c.request), uint32_t(NT_STREAM_ABORT));
    }
    struct stat info {};
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, before.st_size);
    EXPECT_EQ(info.st_mode, before.st_mode);
    EXPECT_NE(stat((std::string(folder) + "/made").c_str(), &info), 0);
    server.sendAppMessage(server.session.client(), 0, TM_SERVER_BUSY, 1, 0);
    ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
    EXPECT_EQ(calls.at(0).code, TM_SERVER_BUSY);
    std::remove(kept.c_str());
    rmdir((std::string(folder) + "/made").c_str());
    rmdir(folder.c_str());
}

// Capabilities and cache limits as the client sends them, and the answer to a capabilities
// question, which kestrix's version rule leaves unanswered.
TEST_F(ServerAndClient, CapabilitiesAndCacheLimitsAreTakenAndAskedCapabilitiesAnswered) {
    ThreadMessage message;
    message.connectionId = server.session.client();
    message.code = TM_CAPABILITIES;
    const uint64_t told = DRCapabilities{true, false, 0x050000}.pack();
    message.param1 = int32_t(told);
    server.handleMessage(message);
    EXPECT_EQ(server.session.capabilities(), told);
    message.code = TM_CACHE_LIMITS;
    message.param1 = 0x102;
    message.param2 = 0x40A00000;  // 5.0f
    server.handleMessage(message);
    EXPECT_EQ(server.session.requestedLimits().limitType, 2u);
    EXPECT_EQ(server.session.requestedLimits().precedence, 1u);
    EXPECT_FLOAT_EQ(server.session.requestedLimits().limitValue, 5.0f);

    for (const int rule : {1, 0}) {
        setKestrixVersionRuleForTesting(rule);
        message.code = TM_GET_CAPABILITIES;
        server.handleMessage(message);
        setKestrixVersionRuleForTesting(-1);
    }
    // Only the second question was answered; a message behind it shows the first sent nothing.
    server.sendAppMessage(server.session.client(), 0, TM_SERVER_BUSY, 1, 0);
    ASSERT_TRUE(eventually([&] { return calls.count() == 2; }));
    EXPECT_EQ(calls.at(0).code, TM_CAPABILITIES);
    EXPECT_EQ(uint32_t(calls.at(0).param1), 0x050100u << 2);
    EXPECT_EQ(calls.at(1).code, TM_SERVER_BUSY);
}

// The status record names the client of the active session, else none.
TEST_F(ServerAndClient, TheStatusRecordNamesTheSessionsClient) {
    for (const bool active : {true, false}) {
        if (!active) server.session.release();
        const size_t seen = calls.count();
        ThreadMessage question;
        question.connectionId = server.hostNames().entryAt(0).id;
        question.code = TM_SERVER_STATUS;
        question.sessionId = 9;
        server.handleMessage(question);
        ASSERT_TRUE(eventually([&] { return calls.count() > seen; }));
        const ScriptedClient::Message told = calls.at(seen);
        ASSERT_EQ(told.code, TM_SERVER_STATUS);
        ServerStatus status;
        ASSERT_TRUE(ServerStatus::read(told.data.data(), told.data.size(), status));
        EXPECT_EQ(status.state, active ? ServerStatus::kInSession : ServerStatus::kIdle);
        const int32_t octets[4] = {active ? 127 : 0, 0, 0, active ? 1 : 0};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(status.clientOctets[i], octets[i]) << active << i;
        EXPECT_GE(status.threads, 1u);
        EXPECT_EQ(status.version, TsUtils::kZelkSdkVersion);
        EXPECT_EQ(status.buildText, buildText());
    }
}

// Texts from the wire end where their data ends, whether or not a NUL came with them.
TEST(RenderServerTest, ListRepliesEndWithTheirData) {
    const struct {
        const char* block;
        uint32_t length;
        const char* stored;
    } cases[] = {{"a.png;b.pngTRAILING", 11, "a.png;b.png"}, {"a.png\0b.png", 11, "a.png"}, {"", 0, ""}};
    for (const int32_t code : {int32_t(TM_GET_ASSETS_LIST), int32_t(TM_GET_FILE_LIST_IN_DIR_WILDCARD)}) {
        for (const auto& c : cases) {
            RenderServer server(0x050100);
            std::vector<char> block(c.block, c.block + std::strlen(c.block) + 1);
            ThreadMessage reply;
            reply.code = code;
            reply.data = block.data();
            reply.dataLength = c.length;
            server.handleMessage(reply);
            const std::string stored =
                code == TM_GET_ASSETS_LIST ? server.assetsListReply() : server.fileListReply();
            EXPECT_EQ(stored, c.stored) << code << " " << c.block;
        }
    }
}

void sendStart(TsNetMan& from, ConnectionId to, int32_t session, uint32_t version) {
    const uint64_t capabilities = DRCapabilities{true, false, version}.pack();
    from.sendAppMessage(to, uint32_t(session), TM_START_RENDER, uint32_t(capabilities),
                        uint32_t(capabilities >> 32));
}

std::string textOf(const ScriptedClient::Message& message) {
    return std::string(message.data.begin(), std::find(message.data.begin(), message.data.end(), uint8_t(0)));
}

// While a session runs, a second requester is refused with its own session id and the first
// session stays as it was.
TEST_F(ServerAndClient, ASecondRequesterIsToldBusyWithItsOwnSessionId) {
    const ConnectionId first = server.session.client();
    ConnectionId toServer2;
    ASSERT_NO_FATAL_FAILURE(connectOther(toServer2));
    sendStart(other, toServer2, 9, 0x050100);
    ASSERT_TRUE(eventually([&] { return otherCalls.count() == 1; }));
    EXPECT_EQ(otherCalls.at(0).code, TM_SERVER_BUSY);
    EXPECT_EQ(otherCalls.at(0).param1, 0);
    EXPECT_EQ(otherCalls.at(0).sessionId, 9);
    EXPECT_EQ(server.session.id(), 7);
    EXPECT_EQ(server.session.client(), first);
    EXPECT_EQ(server.session.aborted.load(), 0);
}

// Only the session's client speaks for the session. Another peer, sending as clients do, neither
// changes the session's capabilities, cache limits or render state, nor ends it, nor answers a
// question the server asked its client; the client's own answer is the one taken.
TEST_F(ServerAndClient, AnotherPeerNeitherChangesTheSessionNorAnswersForItsClient) {
    ConnectionId fromOther;
    ASSERT_NO_FATAL_FAILURE(connectOther(fromOther));
    TsUtils::ZelkRenderer renderer;
    TsUtils::ZelkSequenceData sequence;
    kxtest::MessageLog callback;
    sequence.progress = &callback;
    renderer.sequence = &sequence;
    server.setRenderers(&renderer, nullptr);
    const uint64_t capabilities = server.session.capabilities();
    const uint32_t limitType = server.session.requestedLimits().limitType;
    const int32_t state = callback.getState();
    // The server answers a status question after it has handled what came before it.
    const auto handled = [&] {
        const size_t seen = otherCalls.count();
        other.sendAppMessage(fromOther, 7, TM_SERVER_STATUS, 0, 0);
        return eventually([&] { return otherCalls.count() > seen; });
    };
    const uint64_t forgedCapabilities = DRCapabilities{false, true, 0x040000}.pack();
    other.sendAppMessage(fromOther, 7, TM_CAPABILITIES, uint32_t(forgedCapabilities),
                         uint32_t(forgedCapabilities >> 32));
    other.sendAppMessage(fromOther, 7, TM_CACHE_LIMITS, 0x102, 0x40A00000);
    other.sendAppMessage(fromOther, 7, TM_SET_RENDER_STATE, 5, 0);
    // In the session's name.
    server.setTransferEnabled(true);
    other.sendAppMessage(fromOther, 7, TM_END_RENDER, 0, 0);
    ASSERT_TRUE(handled());
    EXPECT_EQ(server.session.capabilities(), capabilities);
    EXPECT_EQ(server.session.requestedLimits().limitType, limitType);
    EXPECT_EQ(callback.getState(), state);
    EXPECT_EQ(server.session.aborted.load(), 0);
    EXPECT_TRUE(server.transferEnabled());

    const std::vector<uint8_t> md5(16, 0x5A), forged(16, 0x66);
    auto asked = std::async(std::launch::async, [&] { return askHash(server, "/scene/wood.png", 1); });
    const AbortWaitsOnExit unblock{server};
    ASSERT_TRUE(eventually([&] { return calls.count() > 0; }));
    ASSERT_EQ(calls.at(0).code, TM_GET_ASSET_HASH);
    const std::vector<uint8_t> forgedAnswer = hashAnswer(0, forged);
    other.sendAppMessageData(fromOther, 7, TM_GET_ASSET_HASH, 0, 0, 0, forgedAnswer.data(),
                             uint32_t(forgedAnswer.size()));
    ASSERT_TRUE(handled());
    answer(TM_GET_ASSET_HASH, hashAnswer(0, md5));
    const HashOutcome outcome = asked.get();
    EXPECT_EQ(outcome.result, RenderServer::kHashReceived);
    EXPECT_EQ(outcome.bytes, md5);
    server.setRenderers(nullptr, nullptr);
}

// The scene is fetched once, by the server itself after it took the session: a peer's fetch,
// the client's or another's, neither fetches it again nor ends the session.
TEST_F(ServerAndClient, APeersSceneFetchIsNotActedOn) {
    ConnectionId fromOther;
    ASSERT_NO_FATAL_FAILURE(connectOther(fromOther));
    const ConnectionId first = server.session.client();
    for (TsNetMan* peer : {&other, &client}) {
        const ConnectionId to = peer == &other ? fromOther : toServer;
        ScriptedClient& told = peer == &other ? otherCalls : calls;
        const size_t seen = told.count();
        peer->sendAppMessage(to, 7, TM_FETCH_SCENE, 0, 0);
        // The status question is answered once what came before it has been handled.
        peer->sendAppMessage(to, 7, TM_SERVER_STATUS, 0, 0);
        ASSERT_TRUE(eventually([&] { return told.count() > seen; }));
        EXPECT_EQ(told.at(seen).code, TM_SERVER_STATUS);
        EXPECT_TRUE(server.session.active());
        EXPECT_EQ(server.session.client(), first);
    }
    EXPECT_EQ(calls.streamRequests.load(), 0);
}

// While an asset streams in from the session's client, another peer's stream-end codes in the
// session's name do not end the server's wait for it: the asset arrives whole and is kept.
TEST_F(ServerAndClient, AnotherPeersStreamEndDoesNotEndTheWaitForAnAsset) {
    const std::string folder = kxos::uniqueScratchFolder("kx_asset_wait_");
    ASSERT_FALSE(folder.empty());
    // The session's client is a raw peer, which answers the asset's stream when told.
    server.session.release();
    const int peer = rawPeer(port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(eventually([&] { return server.hostNames().count() == 2; }));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&local), &length), 0);
    ConnectionId peerId;
    server.connectionTable().forEach([&](const ConnectionRecord& record) {
        if (record.peerPort == ntohs(local.sin_port)) peerId = record.id;
    });
    ASSERT_FALSE(peerId.isNull());
    ASSERT_TRUE(server.session.claim(8, peerId, DRCapabilities{true, true, 0x050100}.pack()));
    server.setTransferEnabled(true);
    AssetRequest request;
    request.source = "/scene/wood.png";
    request.destination = std::string(folder) + "/wood.png";
    const std::vector<uint8_t> record = request.build();
    auto transfer = std::async(std::launch::async, [&] { return server.transferAsset(record); });
    const AbortWaitsOnExit unblock{server};
    std::vector<uint8_t> open;
    ASSERT_EQ(readFrameOf(peer, {NT_OPEN_STREAM}, &open), uint32_t(NT_OPEN_STREAM));
    StreamHeader stream = StreamHeader::read(open.data());
    stream.sourceSlot = 0;
    // The fixture's client is another peer now; the status question is answered once what
    // came before it has been taken in.
    client.sendAppMessageData(toServer, 8, TM_STREAM_ERROR, RenderServer::kAssetStreamKind, 0, 0, nullptr, 0);
    client.sendAppMessage(toServer, 8, TM_SERVER_STATUS, 0, 0);
    ASSERT_TRUE(eventually([&] { return calls.count() > 0; }));
    const std::vector<uint8_t> bytes = {'w', 'o', 'o', 'd'};
    ASSERT_TRUE(sendStreamFrame(peer, NT_STREAM_DATA, 0, stream, bytes));
    ASSERT_EQ(readFrameOf(peer, {NT_STREAM_NEXT}), uint32_t(NT_STREAM_NEXT));
    ASSERT_TRUE(sendStreamFrame(peer, NT_STREAM_DONE, 0, stream, {}));
    EXPECT_EQ(transfer.get(), RenderServer::kAssetReceived);
    struct stat info {};
    EXPECT_EQ(stat(request.destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, off_t(bytes.size()));
    ::close(peer);
    std::remove(request.destination.c_str());
    rmdir(folder.c_str());
}

// The answer to a data request the server sends its client is the client's: another peer's
// message with the answer's code, in the session's name, is not taken for it.
TEST_F(ServerAndClient, ADataRequestsAnswerIsTakenFromTheClientAlone) {
    ConnectionId fromOther;
    ASSERT_NO_FATAL_FAILURE(connectOther(fromOther));
    const std::vector<uint8_t> request(24, 0);
    auto asked = std::async(std::launch::async, [&] {
        TsUtils::ErrorCode failed;
        ThreadMessage reply;
        server.sendMessageToClient(failed, reply, TM_DATA_REQUEST, 0, 0, 0, request.data(),
                                   uint32_t(request.size()), 1);
        const auto* bytes = static_cast<const uint8_t*>(reply.data);
        return bytes != nullptr ? std::string(bytes, bytes + reply.dataLength) : std::string();
    });
    const AbortWaitsOnExit unblock{server};
    ASSERT_TRUE(eventually([&] { return calls.count() > 0; }));
    ASSERT_EQ(calls.at(0).code, TM_DATA_REQUEST);
    const std::string forged = "forged frame", genuine = "genuine frame";
    other.sendAppMessageData(fromOther, 7, TM_REPLY_OK, TM_DATA_REQUEST, 0, 0, forged.data(),
                             uint32_t(forged.size()));
    // The status question is answered once what came before it has been taken in.
    other.sendAppMessage(fromOther, 7, TM_SERVER_STATUS, 0, 0);
    ASSERT_TRUE(eventually([&] { return otherCalls.count() > 0; }));
    client.sendAppMessageData(toServer, 7, TM_REPLY_OK, TM_DATA_REQUEST, 0, 0, genuine.data(),
                              uint32_t(genuine.size()));
    EXPECT_EQ(asked.get(), genuine);
}

// A free server takes a requester of its own major version and queues the scene fetch; one of
// another version is told why, its connection is shut down and the server stays free.
TEST_F(ServerAndClient, AStartIsTakenOrRefusedByTheClientsVersion) {
    server.session.release();
    sendStart(client, toServer, 11, 0x050200);
    ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
    EXPECT_EQ(calls.at(0).code, TM_GET_CAPABILITIES);
    EXPECT_EQ(calls.at(0).sessionId, 11);
    EXPECT_EQ(server.session.id(), 11);
    EXPECT_EQ(server.sessionId(), 11);
    EXPECT_EQ(DRCapabilities::unpack(server.session.capabilities()).version, 0x050200u);
    EXPECT_EQ(server.queuedCount(), 1);

    server.session.release();
    sendStart(client, toServer, 12, 0x060000);
    ASSERT_TRUE(eventually([&] { return calls.count() == 3; }));
    EXPECT_EQ(calls.at(1).code, TM_GET_CAPABILITIES);
    EXPECT_EQ(calls.at(2).code, TM_STATUS_TEXT);
    EXPECT_EQ(
        textOf(calls.at(2)),
        "The render server is using a different Zelk version (50100). Client version (60000). Ignoring DR "
        "request.");
    EXPECT_FALSE(server.session.active());
    EXPECT_EQ(server.sessionId(), 0);
    EXPECT_EQ(server.session.aborted.load(), 0);
    EXPECT_EQ(server.queuedCount(), 1);
    EXPECT_TRUE(eventually([&] { return server.hostNames().count() == 0; }));
}

// An end request of another session changes nothing; the session's own aborts it.
TEST_F(ServerAndClient, AnEndRequestAbortsOnlyItsOwnSession) {
    server.setTransferEnabled(true);
    client.sendAppMessage(toServer, 8, TM_END_RENDER, 0, 0);
    // Handled in order on the connection: the status answer shows the end request was seen.
    client.sendAppMessage(toServer, 7, TM_SERVER_STATUS, 0, 0);
    ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
    EXPECT_EQ(server.session.aborted.load(), 0);
    EXPECT_TRUE(server.transferEnabled());

    client.sendAppMessage(toServer, 7, TM_END_RENDER, 0, 0);
    ASSERT_TRUE(eventually([&] { return server.session.aborted.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return !server.transferEnabled(); }));
    EXPECT_EQ(server.session.id(), 7);
}

// Losing the client in the middle of a session aborts it and removes the assets it sent.
TEST_F(ServerAndClient, LosingTheClientAbortsTheSession) {
    server.setTransferEnabled(true);
    server.session.setCapabilities(DRCapabilities{true, false, 0x050100}.pack());
    const std::string asset = kxos::scratchPath("kx_lost_client_asset_" + std::to_string(getpid()));
    std::fclose(std::fopen(asset.c_str(), "wb"));
    server.addReceivedAsset(asset);
    client.closeConnection(toServer);
    ASSERT_TRUE(eventually([&] { return server.session.aborted.load() == 1; }));
    // The abort is told before the wind-up has switched transfers off.
    EXPECT_TRUE(eventually([&] { return !server.transferEnabled(); }));
    EXPECT_TRUE(eventually([&] { return access(asset.c_str(), F_OK) != 0; }));
    EXPECT_TRUE(server.receivedAssets().empty());
    EXPECT_EQ(server.isAborted(), 1);
}

// The end of a session removes the assets it received, keeping a path that could not be removed
// for a later attempt; a client that caches its assets keeps them all.
TEST_F(ServerAndClient, TheSessionsEndRemovesItsAssetsUnlessTheClientCachesThem) {
    const std::string folder = kxos::uniqueScratchFolder("kx_assets_");
    ASSERT_FALSE(folder.empty());
    const std::string a = std::string(folder) + "/a.png", b = std::string(folder) + "/b.exr";
    const std::string missing = std::string(folder) + "/never/arrived.png";
    for (const bool caches : {true, false}) {
        for (const std::string& path : {a, b}) std::fclose(std::fopen(path.c_str(), "wb"));
        server.session.setCapabilities(DRCapabilities{true, caches, 0x050100}.pack());
        for (const std::string& path : {a, missing, b}) server.addReceivedAsset(path);
        const size_t seen = calls.count();
        client.sendAppMessage(toServer, 7, TM_END_RENDER, 0, 0);
        client.sendAppMessage(toServer, 7, TM_SERVER_STATUS, 0, 0);
        ASSERT_TRUE(eventually([&] { return calls.count() > seen; }));
        EXPECT_EQ(access(a.c_str(), F_OK) == 0, caches);
        EXPECT_EQ(access(b.c_str(), F_OK) == 0, caches);
        EXPECT_EQ(server.receivedAssets(),
                  caches ? std::vector<std::string>{} : std::vector<std::string>{missing});
    }
    server.cleanupReceivedAssets(true);
    EXPECT_TRUE(server.receivedAssets().empty());
    rmdir(folder.c_str());
}

// An asset file holds a client's scene data: only this user may read it.
TEST_F(ServerAndClient, AnAssetFileIsMadeForThisUserOnly) {
    const std::string folder = kxos::uniqueScratchFolder("kx_asset_mode_");
    ASSERT_FALSE(folder.empty());
    AssetRequest request;
    request.source = "/scene/wood.png";
    request.destination = std::string(folder) + "/textures/wood.png";
    const std::vector<uint8_t> data = request.build();
    TsUtils::PStream* stream =
        server.getStream(RenderServer::kAssetStreamKind, data.data(), uint32_t(data.size()));
    ASSERT_NE(stream, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(request.destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    server.streamDone(nullptr, RenderServer::kAssetStreamKind, stream, 0);
    std::remove(request.destination.c_str());
    rmdir((std::string(folder) + "/textures").c_str());
    rmdir(folder.c_str());
}

// TM_START_ASSET is acted on only by its poster's thread, while assets may arrive; otherwise
// its data stays with the poster and nothing is asked of the client.
TEST_F(ServerAndClient, AStartAssetIsLeftToItsPosterUnlessItsThreadTakesIt) {
    AssetRequest request;
    request.source = "/scene/wood.png";
    request.destination = "/tmp/never/wood.png";
    std::vector<uint8_t> data = request.build();
    const struct {
        const char* name;
        bool transfer;
        int32_t thread;
        int32_t param2;
    } cases[] = {{"another thread", true, RenderServer::currentThreadId() + 1, 0},
                 {"no transfer", false, RenderServer::currentThreadId(), 0},
                 {"param2 set", true, RenderServer::currentThreadId(), 1},
                 {"from a peer", true, RenderServer::currentThreadId(), 0}};
    for (const auto& c : cases) {
        server.setTransferEnabled(c.transfer);
        ThreadMessage message;
        message.code = TM_START_ASSET;
        if (std::string(c.name) == "from a peer") message.connectionId = server.session.client();
        message.param1 = c.thread;
        message.param2 = c.param2;
        message.data = data.data();
        message.dataLength = uint32_t(data.size());
        EXPECT_EQ(server.handleMessage(message), 0) << c.name;
        EXPECT_EQ(message.data, nullptr) << c.name;
        EXPECT_EQ(message.dataLength, 0u) << c.name;
    }
    // The client saw nothing before this.
    server.sendAppMessage(server.session.client(), 0, TM_SERVER_BUSY, 1, 0);
    ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
    EXPECT_EQ(calls.at(0).code, TM_SERVER_BUSY);
    EXPECT_EQ(calls.streamRequests.load(), 0);
}

// The effective cache limit: the server's own sequence setting, unless the client asks for
// precedence or the server sets none; then the client's.
TEST(RenderServerTest, TheCacheLimitIsTheServersOwnUnlessTheClientTakesPrecedence) {
    TsUtils::ZelkSequenceData own;
    own.cacheLimits = {2, 0, 30.0f};
    TsUtils::ZelkRenderer renderer;
    const uint32_t clientValue = 0x40A00000;  // 5.0f
    const struct {
        const char* name;
        bool ownLimit;
        uint32_t clientWord;
        uint32_t type;
        float value;
    } cases[] = {{"own limit", true, 1, 2, 30.0f},
                 {"client's precedence", true, 1 << 8 | 1, 1, 5.0f},
                 {"no own limit", false, 1, 1, 5.0f}};
    for (const auto& c : cases) {
        RenderServer server(0x050100);
        server.setRenderers(&renderer, nullptr);
        own.hasCacheLimits = c.ownLimit;
        renderer.sequence = &own;
        server.session.setRequestedLimits(c.clientWord, clientValue);
        server.setupCacheLimits();
        EXPECT_EQ(server.effectiveLimitType(), c.type) << c.name;
        EXPECT_FLOAT_EQ(server.effectiveLimitValue(), c.value) << c.name;
    }
}

// A client that caches its assets leaves them in this server's cache, which the session's end
// holds to the limit: only this server's entries, by their control port.
TEST(RenderServerTest, TheSessionsEndHoldsTheCacheToItsLimit) {
    const std::string home = kxos::uniqueScratchFolder("kx_cache_home_");
    ASSERT_FALSE(home.empty());
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = saved != nullptr ? saved : "";
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    char folder[1024];
    TsUtils::getAssetsCacheFolder(folder, sizeof folder, true);
    const std::string mine = std::string(folder) + "/20204_wood.png",
                      other = std::string(folder) + "/20205_wood.png";
    for (const std::string& path : {mine, other}) std::fclose(std::fopen(path.c_str(), "wb"));
    {
        RenderServer server(0x050100);
        server.session.setCapabilities(DRCapabilities{true, true, 0x050100}.pack());
        server.session.setRequestedLimits(TsUtils::CachedAssetsInfo::kAgeDays, 0);  // older than 0 days
        server.setupCacheLimits();
        server.cachedAssets.setAccessTime(mine.c_str(), 1000);
        server.cachedAssets.setAccessTime(other.c_str(), 1000);
        server.cleanupReceivedAssets(false);
    }
    EXPECT_NE(access(mine.c_str(), F_OK), 0);
    EXPECT_EQ(access(other.c_str(), F_OK), 0);
    std::remove(other.c_str());
    rmdir(folder);
    rmdir((std::string(home) + "/zelk").c_str());
    rmdir(home.c_str());
    if (saved != nullptr)
        setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

// Outside a frame's render only TM_SET_RENDER_STATE reaches the sequence's callback; without a
// sequence or a callback neither does anything.
TEST(RenderServerTest, RenderStatesReachTheSequencesCallback) {
    RenderServer server(0x050100);
    TsUtils::ZelkRenderer renderer;
    TsUtils::ZelkSequenceData sequence;
    kxtest::MessageLog callback;
    sequence.progress = &callback;
    server.setRenderers(&renderer, nullptr);
    const struct {
        int32_t code;
        int32_t param1;
        bool withSequence;
        int32_t state;
    } cases[] = {{TM_SET_RENDER_STATE_4, 0, true, 0},
                 {TM_SET_RENDER_STATE, 5, true, 5},
                 {TM_SET_RENDER_STATE, 1, false, 5}};
    for (const auto& c : cases) {
        renderer.sequence = c.withSequence ? &sequence : nullptr;
        ThreadMessage message;
        message.code = c.code;
        message.param1 = c.param1;
        EXPECT_EQ(server.handleMessage(message), 0);
        EXPECT_EQ(callback.getState(), c.state) << c.code << " " << c.param1;
    }
}

}  // namespace server_tests
}  // namespace zdr
