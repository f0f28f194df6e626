/*
 * Runs the pump's client sessions over loopback HTTP against one server that a fixture starts for
 * the whole suite, and against a separate python3 process that speaks the wire format. Sessions
 * report through callbacks into a PumpSideLog, which tests poll with waitUntil because callbacks
 * can come from library threads. The usual path is openPair, which connects a client and takes the
 * matching server session from the shared log with a use held, then the exchange under test, then
 * closePair, which ends both sides and checks that the client logged no error. The server's log
 * outlives single tests, so its counts are compared with earlier values.
 */
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/pump_wire_test.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/pump_session_cases_test.h"
#include "utils/morvek_networking/test_message.h"
#include "utils/morvek_networking/test_waits.h"

using namespace Morvek;
using namespace Morvek::Networking;

namespace {

// Gives each incoming message an object of the received code. receiveText and the tests cast what
// they receive to TestMessage without a check, so a session whose messages they read needs this
// factory.
Message* textMessages(PumpSession*, void*, const MessageCode* code) { return new TestMessage(code->code); }

// What one side's callbacks saw.
struct PumpSideLog {
    // The counters are atomic because callbacks raise them on library threads while the test
    // thread polls them.
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> connectFinished{0};
    // A single slot filled by connectedCb together with a use of the session. A test takes it with
    // exchange(nullptr) and must do so before the next session connects, or the earlier pointer is
    // overwritten and its use is never dropped.
    std::atomic<PumpSession*> session{nullptr};
    // Guards the two vectors below. errorCb appends to both under one lock, so the entries at one
    // index belong to the same error.
    std::mutex lock;
    std::vector<std::string> errors;
    std::vector<int> reasons;
};

// A timed callback's ID is its plan: how often it asks to be called again, and how often it was.
struct TimerPlan {
    // Counts the calls after the first: with 2 the timer fires three times in all.
    int repeats = 0;
    std::atomic<int> calls{0};
};

// Installs callbacks that cast the session's user pointer to PumpSideLog without a null check, so
// a session using them needs a live log until it is destroyed. The timed callback is the
// exception: it works on the timer's ID alone.
void logCallbacks(PumpCallbacks& cb) {
    cb.userTimedCb = [](PumpSession*, void*, timeval* again, void* id) {
        auto* plan = static_cast<TimerPlan*>(id);
        // Read before the count the test waits on: once it moves, the plan may be gone.
        const int repeats = plan->repeats;
        // With repeats at 2, calls one and two ask for another run in 1 ms; the third finds 3 <= 2
        // false, leaves again untouched, and the timer is over.
        if (++plan->calls <= repeats) *again = timeval{0, 1000};
    };
    cb.messageFactory = textMessages;
    cb.connectedCb = [](PumpSession* session, void* user) {
        auto* log = static_cast<PumpSideLog*>(user);
        // The use is taken before the pointer is published, because a polling test may pick it up
        // at once. Whoever empties the slot owns that use and drops it with decrementUseCount().
        session->incrementUseCount();
        log->session.store(session);
        log->connected++;
    };
    cb.disconnectedCb = [](PumpSession*, int, void* user) {
        static_cast<PumpSideLog*>(user)->disconnected++;
    };
    cb.sessionDestroyedCb = [](PumpSession*, void* user) { static_cast<PumpSideLog*>(user)->destroyed++; };
    cb.eventCb = [](PumpSession*, const PumpEventInfo& info, void* user) {
        if (info.kind == 3) static_cast<PumpSideLog*>(user)->connectFinished++;
    };
    cb.errorCb = [](PumpSession*, const PumpErrorInfo& info, void* user) {
        auto* log = static_cast<PumpSideLog*>(user);
        std::lock_guard<std::mutex> guard(log->lock);
        log->reasons.push_back(int(info.reason));
        // Prefers the message of the Err and falls back to the plain text, so tests compare one
        // string whichever of the two the session filled in.
        log->errors.push_back(info.error.isError() ? info.error.getErrMsg() : info.text);
    };
}

// Makes the endpoint's user pointer the session's own, so an endpoint using this must be
// registered with a PumpSideLog. Returning 0 accepts the connection; the refusing endpoints return
// an HTTP status instead.
int acceptAll(IncomingPumpConnectionRequest*, void* endpointUser, PumpCallbacks* callbacks,
              void** sessionUser) {
    *sessionUser = endpointUser;
    logCallbacks(*callbacks);
    return 0;
}

// Where the sessions of the files endpoint receive their file attachments.
std::string& receivedFilesFolder() {
    // Set during suite setup before the server starts, so no incoming attachment is placed while
    // the path is still empty.
    static std::string folder;
    return folder;
}

// A received file attachment is written under its name in receivedFilesFolder().
void receiveIntoFolder(PumpSession*, IncomingFileAttachmentInfo& info, void*) {
    AssetFile::Ref file = AssetFile::New();
    FileStatInfo stat;
    stat.size = info.fileSize;
    stat.modTime = info.modTime;
    uint32_t blockSize = info.blockSize;
    Err err;
    // info.file is filled in only when the path was set and the file could be created; on failure
    // it stays as it came. The truncating option matters because the wire peer's two sessions both
    // deliver peer_asset.bin into this folder.
    if (file->setPath(receivedFilesFolder().c_str(), info.name) &&
        file->writeNew(err, blockSize, stat, AssetFile::Option_OpenOrTruncate))
        info.file = file;
}

// As acceptAll, and file attachments are received into receivedFilesFolder().
int acceptWithFiles(IncomingPumpConnectionRequest* request, void* endpointUser, PumpCallbacks* callbacks,
                    void** sessionUser) {
    acceptAll(request, endpointUser, callbacks, sessionUser);
    callbacks->incomingFileAttachmentCb = receiveIntoFolder;
    return 0;
}

// Sends a free message, one with conversation ID 0. After a successful send the message belongs to
// the session; after a failed one it is still the caller's and is released here, so callers have
// nothing to clean up either way.
bool sendText(PumpSession* s, const std::string& text, Err& err) {
    auto* m = new TestMessage(64, 3);
    m->text = text;
    SendMessageOptions o;
    o.message = m;
    o.convID = 0;
    if (s->send(err, o)) return true;
    m->release();
    return false;
}

// The text of the next free message, or "" when none came in time.
std::string receiveText(PumpSession* s) {
    std::string text;
    waitUntil([&] {
        ReceiveMessageOptions o;
        Err err;
        // A failed receive and an empty queue are both polled again, so an ended session shows up
        // as an empty string after the wait and not as an error.
        if (!s->receive(err, o) || !o.message) return false;
        text = static_cast<TestMessage*>(o.message)->text;
        o.message->release();
        return true;
    });
    return text;
}

// Valid settings for the suite's /pump/ endpoint. Tests change single fields of the copy they get,
// such as the endpoint or the number of upstream connections.
PumpConnectInfo localInfo(int port) {
    PumpConnectInfo info;
    info.serverHost = "127.0.0.1";
    info.serverPort = port;
    info.endpoint = "/pump/";
    return info;
}

// The library's client workers and one pump server for the whole suite.
class PumpClientAgainstOurServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Err err;
        NetworkingContext& library = *getMorvekNetworkingContext();
        // The process state comes first and the client request pool second; && keeps the pool from
        // being set up if the first step failed.
        ASSERT_TRUE(library.initializeProcess(err) && library.establishClientRequestPool(err, 2));
        server = new HttpServer;
        auto* endpoint = new ServerPumpEndpoint("/pump/", &serverLog());
        endpoint->callbacks.connect = acceptAll;
        ASSERT_TRUE(server->addEndpoint(err, endpoint));
        receivedFilesFolder() = kxos::freshScratchFolder("pump_client_received_files");
        auto* files = new ServerPumpEndpoint("/files/", &serverLog());
        files->callbacks.connect = acceptWithFiles;
        ASSERT_TRUE(server->addEndpoint(err, files));
        // As /files/, and every chunk's payload carries its MD5 both ways.
        auto* checked = new ServerPumpEndpoint("/checked/", &serverLog());
        checked->callbacks.connect = [](IncomingPumpConnectionRequest* request, void* endpointUser,
                                        PumpCallbacks* cb, void** sessionUser) {
            // Set on the request before the session is accepted. The full-session test checks the
            // result through chunkSettings.checksums.
            request->flags |= IncomingPumpConnectionRequest::kRequireChecksums;
            return acceptWithFiles(request, endpointUser, cb, sessionUser);
        };
        ASSERT_TRUE(server->addEndpoint(err, checked));
        auto* refusing = new ServerPumpEndpoint("/refuse/", nullptr);
        refusing->callbacks.connect = [](IncomingPumpConnectionRequest* request, void*, PumpCallbacks*,
                                         void**) {
            // A refusal by a pump endpoint reaches the client as reason 4 with this text, whereas
            // the plain handler's 403 further down is reported as reason 3.
            request->setRefuseMessage("busy");
            return 403;
        };
        ASSERT_TRUE(server->addEndpoint(err, refusing));
        // A busy server's refusal, which comes with a 200.
        auto* busy = new ServerPumpEndpoint("/busy/", nullptr);
        busy->callbacks.connect = [](IncomingPumpConnectionRequest* request, void*, PumpCallbacks*, void**) {
            request->setRefuseMessage("busy, another client is served");
            return 200;
        };
        ASSERT_TRUE(server->addEndpoint(err, busy));
        // A plain server's 403: "big" asks for a body too long to be a refusal's text.
        auto* plain = handlerEndpoint("/plain/", [](SimpleHttpRequest* request, void*) {
            // With big in the query the body is 16384 bytes and the client reports an empty text;
            // without it the client reports "busy". The status is 403 in both cases.
            const std::string body = request->getQueryParam("big") ? std::string(16384, 'b') : "busy";
            request->writeTextResponse(body.c_str());
            return 403;
        });
        ASSERT_TRUE(server->addEndpoint(err, plain));
        // Sessions that answer every message from the receive callback, pinging every millisecond,
        // and hold no use: they end with their connections.
        auto* echo = new ServerPumpEndpoint("/echo/", nullptr);
        // Does not use logCallbacks: this endpoint has no user pointer for those callbacks to
        // write to, and their connectedCb would hold a use that no test drops.
        echo->callbacks.connect = [](IncomingPumpConnectionRequest*, void*, PumpCallbacks* cb, void**) {
            echoSessions().accepted++;
            cb->messageFactory = textMessages;
            cb->pingIntervalMs = 1;
            // The message is still whole on the wire here: the answer is a text of its own.
            cb->msgReceivedCb = [](PumpSession* session, PumpCallbacks::MsgReceivedInfo*, void*) {
                Err err;
                // The result is ignored on purpose of the test's shape: clients leave at any
                // moment, so a failed answer is expected, and sendText has already released the
                // message by then.
                sendText(session, "echo", err);
            };
            cb->sessionDestroyedCb = [](PumpSession*, void*) { echoSessions().ended++; };
            return 0;
        };
        ASSERT_TRUE(server->addEndpoint(err, echo));
        // Fills in port, which the tests connect to. The endpoints are all added by now, so no
        // request can arrive before its handler is there.
        ASSERT_TRUE(startOnLoopback(*server, err, port)) << err.getErrMsg();
    }
    static void TearDownTestSuite() {
        // Undoes the setup in reverse: the server stops, then it is deleted, and the library's
        // process state goes last.
        server->stop(0);
        delete server;
        server = nullptr;
        getMorvekNetworkingContext()->deinitializeProcess();
    }
    static PumpSideLog& serverLog() {
        // One log for all server sessions of the suite that use it. Its counts and errors pile up
        // from test to test, so a test compares them with values it read before.
        static PumpSideLog log;
        return log;
    }
    // The sessions of the echo endpoint.
    struct EchoCounts {
        // Raised by the accept callback, while ended follows when a session is destroyed. The two
        // are equal once no echo session is left.
        std::atomic<int> accepted{0};
        std::atomic<int> ended{0};
    };
    static EchoCounts& echoSessions() {
        static EchoCounts counts;
        return counts;
    }
    void SetUp() override {
        PumpCallbacks::MsgReceivedInfo* none = nullptr;
        (void)none;
        logCallbacks(callbacks);
        // A client must not take the extra use that connectedCb takes: nothing would drop it, and
        // client.reset() would then no longer lead to the session's destruction.
        callbacks.connectedCb = nullptr;
        // The base value for tests that expect one more destroyed server session, since the shared
        // log keeps counting across tests.
        serverDestroyedBefore = serverLog().destroyed.load();
    }
    // A client session accepted by the suite's server, and that server's session (a use held).
    void openPair(const PumpConnectInfo& info, PumpSessionRef& client, PumpSession*& serverSide) {
        Err err;
        // A failed assertion leaves only this helper, not the test. Callers therefore wrap the
        // call in ASSERT_NO_FATAL_FAILURE, or check serverSide for null themselves.
        ASSERT_TRUE(PumpSession::NewClientSide(err, info, &callbacks, &log, client, nullptr));
        ASSERT_TRUE(client->connectToServer(err, nullptr, nullptr)) << err.getErrMsg();
        // Returns true once the attempt is over, even when the server refused it. That the server
        // accepted is shown by the next wait, when its session appears in the log.
        ASSERT_TRUE(client->waitConnectDone());
        ASSERT_TRUE(waitUntil([&] { return serverLog().session.load() != nullptr; }));
        // Empties the slot so that the next pair cannot mistake this session for its own. The use
        // taken in connectedCb passes to the caller, and closePair drops it.
        serverSide = serverLog().session.exchange(nullptr);
    }
    // Ends both; the server holds nothing after it and the client heard of no failure.
    void closePair(PumpSessionRef& client, PumpSession* serverSide, PumpSideLog* clientLog = nullptr) {
        PumpSideLog& heard = clientLog ? *clientLog : log;
        // One log may serve several pairs in a row, so the wait below is for one more destruction
        // and not for a count of 1.
        const int destroyedBefore = heard.destroyed.load();
        // The abort ends the session and dropping the reference lets it be destroyed. Both are
        // needed before the wait for sessionDestroyedCb can succeed.
        client->abort();
        client.reset();
        // The client's last callbacks come from its sender thread and write to its log.
        EXPECT_TRUE(waitUntil([&] { return heard.destroyed.load() == destroyedBefore + 1; }));
        EXPECT_TRUE(waitUntil([&] { return serverSide->isInAbortState(); }));
        // The held use keeps the pointer valid while the abort state is polled above, so it is
        // dropped only after that. From here serverSide must not be touched.
        serverSide->decrementUseCount();
        EXPECT_TRUE(backAtBaseline(*server));
        // The front() calls are evaluated only when the expectation fails, which means the vectors
        // are not empty. A test that provokes client errors has to clear both vectors before it
        // calls closePair.
        std::lock_guard<std::mutex> hold(heard.lock);
        EXPECT_TRUE(heard.errors.empty()) << heard.reasons.front() << " " << heard.errors.front();
    }
    TestWatchdog watchdog{60, "pump client against our server"};
    PumpCallbacks callbacks;
    // Client sessions write here until they are destroyed, which is why closePair waits for the
    // destroyed count before a test may return and take the log with it.
    PumpSideLog log;
    int serverDestroyedBefore = 0;
    static HttpServer* server;
    static int port;
};
HttpServer* PumpClientAgainstOurServer::server = nullptr;
int PumpClientAgainstOurServer::port = 0;

}  // namespace

// Each row starts from valid settings and changes one thing, then states the expected error code,
// with 0 for success. The rows bracket the limits: 0 and 7 upstream connections fail and 6 passes;
// the endpoints "/abc" and "" fail and "/a/" passes.
TEST(PumpClientSide, NewClientSideChecksItsSettingsInOrder) {
    PumpCallbacks cb;
    cb.messageFactory = textMessages;
    PumpCallbacks noFactory;
    struct Case {
        std::function<void(PumpConnectInfo&)> change;
        // Null in the first row tests the missing pointer itself; noFactory tests a callbacks
        // struct that is present but has no messageFactory.
        const PumpCallbacks* callbacks;
        int code;
        // When empty the error's text is not compared, only its code.
        std::string text;
    };
    const Case cases[] = {
        {[](PumpConnectInfo&) {}, nullptr, -815, "callbacks cannot be null"},
        {[](PumpConnectInfo& i) { i.structSize = 72; }, &cb, -819, "sizeof(info) passed 72, expected 80"},
        {[](PumpConnectInfo&) {}, &noFactory, -815,
         "messageFactory callback cannot be null for non-local pumps"},
        {[](PumpConnectInfo& i) { i.serverHost = ""; }, &cb, -815,
         "serverHost and serverPort must be filled in"},
        {[](PumpConnectInfo& i) { i.serverPort = -1; }, &cb, -815,
         "serverHost and serverPort must be filled in"},
        {[](PumpConnectInfo& i) { i.upstreamConnections = 0; }, &cb, -815,
         "incorrect upstream connections count: must be between 1 and 6"},
        {[](PumpConnectInfo& i) { i.upstreamConnections = 7; }, &cb, -815,
         "incorrect upstream connections count: must be between 1 and 6"},
        {[](PumpConnectInfo& i) { i.endpoint = "/abc"; }, &cb, -815, ""},
        {[](PumpConnectInfo& i) { i.endpoint = ""; }, &cb, -815, ""},
        {[](PumpConnectInfo& i) { i.upstreamConnections = 6; }, &cb, 0, ""},
        {[](PumpConnectInfo& i) { i.endpoint = "/a/"; }, &cb, 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for every row, so that one row's change cannot leak into the next.
        PumpConnectInfo info = localInfo(1234);
        c.change(info);
        PumpSessionRef ref;
        Err err;
        // The user pointer may be null here because cb sets nothing but messageFactory, and
        // textMessages ignores its user argument.
        const bool made = PumpSession::NewClientSide(err, info, c.callbacks, nullptr, ref, nullptr);
        EXPECT_EQ(made, c.code == 0) << c.text;
        EXPECT_EQ(err.getCode(), c.code) << c.text;
        if (!c.text.empty()) {
            EXPECT_STREQ(err.getErrMsg(), c.text.c_str());
        }
        if (c.code == 0) {
            // Never connected: the abort ends it at once, with one disconnection.
            ref->abort();
        }
    }
    PumpSessionRef used;
    Err err;
    ASSERT_TRUE(PumpSession::NewClientSide(err, localInfo(1234), &cb, nullptr, used, nullptr));
    // The reference already holds a session, so the call must fail instead of replacing it.
    EXPECT_FALSE(PumpSession::NewClientSide(err, localInfo(1234), &cb, nullptr, used, nullptr));
    EXPECT_STREQ(err.getErrMsg(), "cliToServer is already in use");
    Err extErr;
    PumpSessionRef other;
    // The last argument is null in the other calls here. Passing something unrelated must be
    // turned down with the code that a wrong structSize gets, -819.
    EXPECT_FALSE(PumpSession::NewClientSide(extErr, localInfo(1234), &cb, nullptr, other, &cb));
    EXPECT_EQ(extErr.getCode(), -819);
}

// The counts are read directly after abort(), without waiting: for a session that never connected,
// both callbacks must have run by the time abort() returns.
TEST(PumpClientSide, AnAbortBeforeAnyConnectionEndsTheSessionAtOnce) {
    PumpSideLog log;
    PumpCallbacks cb;
    logCallbacks(cb);
    PumpSessionRef ref;
    Err err;
    ASSERT_TRUE(PumpSession::NewClientSide(err, localInfo(1234), &cb, &log, ref, nullptr));
    SendMessageOptions o;
    auto* m = new TestMessage(64, 3);
    o.message = m;
    o.convID = 0;
    // The send is refused, so the message still belongs to the test and is released by hand below.
    EXPECT_FALSE(ref->send(err, o));
    EXPECT_EQ(err.getCode(), -805) << "nothing is sent before the server accepted";
    m->release();
    ref->abort();
    EXPECT_EQ(log.disconnected.load(), 1);
    EXPECT_EQ(log.connectFinished.load(), 1);
    // Must return at once after the abort, because the abort counts as the end of a connection
    // attempt that never began.
    EXPECT_TRUE(ref->waitConnectDone());
    ref.reset();
    // No wait here either: connectedCb never ran, so ref held the last use and dropping it
    // destroys the session.
    EXPECT_EQ(log.destroyed.load(), 1);
}

// Walks through a whole session step by step instead of using openPair and closePair, so that each
// callback count can be checked at the point where it changes.
TEST_F(PumpClientAgainstOurServer, ASessionExchangesMessagesBothWaysAndEndsOnBothSides) {
    PumpSessionRef client;
    Err err;
    ASSERT_TRUE(PumpSession::NewClientSide(err, localInfo(port), &callbacks, &log, client, nullptr));
    ASSERT_TRUE(client->connectToServer(err, nullptr, "?a=1")) << err.getErrMsg();
    // A second attempt fails with -802 whether or not the first is still running. Only the code is
    // checked here; the text is compared after waitConnectDone(), when the state is certain.
    EXPECT_FALSE(client->connectToServer(err, nullptr, nullptr));
    EXPECT_EQ(err.getCode(), -802);
    ASSERT_TRUE(client->waitConnectDone());
    EXPECT_EQ(log.connectFinished.load(), 1);
    EXPECT_TRUE(log.errors.empty()) << log.reasons.front() << " " << log.errors.front();
    Err again;
    EXPECT_FALSE(client->connectToServer(again, nullptr, nullptr));
    EXPECT_EQ(again.getCode(), -802);
    EXPECT_STREQ(again.getErrMsg(), "The connection attempt already finished");

    ASSERT_TRUE(waitUntil([&] { return serverLog().session.load() != nullptr; }));
    // Hides the fixture's static server, which is why that one is written with its class name
    // further down.
    PumpSession* server = serverLog().session.exchange(nullptr);
    for (int i = 0; i < 5; ++i) {
        Err sendErr;
        ASSERT_TRUE(sendText(client.get(), "up" + std::to_string(i), sendErr)) << sendErr.getErrMsg();
    }
    // The texts must arrive in sending order, up0 to up4. Later tests that spread chunks over
    // several connections compare sets instead.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(receiveText(server), "up" + std::to_string(i));
    Err sendErr;
    ASSERT_TRUE(sendText(server, "down", sendErr)) << sendErr.getErrMsg();
    EXPECT_EQ(receiveText(client.get()), "down");

    client->abort();
    EXPECT_TRUE(waitUntil([&] { return log.disconnected.load() == 1; }));
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
    // The server's session loses its connections and ends too.
    EXPECT_TRUE(waitUntil([&] { return server->isInAbortState(); }));
    // The destruction awaited next cannot happen while this use is held.
    server->decrementUseCount();
    EXPECT_TRUE(waitUntil([&] { return serverLog().destroyed.load() == serverDestroyedBefore + 1; }));
    EXPECT_TRUE(backAtBaseline(*PumpClientAgainstOurServer::server));
    EXPECT_TRUE(log.errors.empty()) << log.reasons.front() << " " << log.errors.front();
}

using SessionCases::receiveOn;

// Memory attachments big enough to need many chunks, each byte telling its place.
std::string attachmentBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The factor 131 alone would repeat every 256 bytes, so adding i >> 9 shifts the pattern after
    // each 512 bytes and a misplaced block shows. With seed 0, bytes 0, 1 and 2 are 0, 131 and 6
    // (262 & 0xFF), and byte 512 is 1 where byte 0 is 0. The wire peer's attachments are compared
    // with this formula too, so it cannot be changed on this side alone.
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

TEST_F(PumpClientAgainstOurServer, ConversationsAndMemoryAttachmentsCrossARealSessionBothWays) {
    PumpSessionRef client;
    PumpSession* server = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPair(localInfo(port), client, server));
    // A message with attachments of several chunks each way, back byte for byte.
    for (PumpSession* from : {client.get(), server}) {
        PumpSession* to = from == server ? client.get() : server;
        auto* m = new TestMessage(64, 3);
        m->text = "with attachments";
        // The comparison yields seed 0 or 1, so the two directions carry different bytes. The
        // 716800 bytes of the large one cannot fit fewer than three chunks of 262144 bytes, the
        // limit the client names in its errors.
        const std::string big = attachmentBytes(700 * 1024, from == server), small = attachmentBytes(3, 9);
        Err err;
        for (const auto& [id, bytes] : {std::pair<int, const std::string*>{1, &big}, {2, &small}}) {
            Buffer data;
            data.append(bytes->data(), bytes->size());
            ASSERT_TRUE(m->addMemAttachment(err, id, data)) << err.getErrMsg();
        }
        SendMessageOptions o;
        o.message = m;
        o.convID = 0;
        ASSERT_TRUE(from->send(err, o)) << err.getErrMsg();
        // The caller owns the received message. The attachment pointers are read before
        // got->release() at the end of the loop.
        Message* got = receiveOn(to, 0);
        ASSERT_NE(got, nullptr) << (log.errors.empty() ? "" : log.errors.front());
        EXPECT_EQ(static_cast<TestMessage*>(got)->text, "with attachments");
        for (const auto& [id, bytes] : {std::pair<int, const std::string*>{1, &big}, {2, &small}}) {
            void* at = nullptr;
            uint64_t size = 0;
            ASSERT_TRUE(got->getMemAttachment(err, id, &at, &size)) << err.getErrMsg();
            ASSERT_EQ(size, bytes->size()) << id;
            EXPECT_EQ(std::memcmp(at, bytes->data(), size), 0) << id;
        }
        got->release();
    }
    // A conversation the client starts: the server answers on it, and its last message ends it.
    Err err;
    auto* starter = new TestMessage(64, 3);
    starter->text = "question";
    SendMessageOptions start;
    start.message = starter;
    // Asks send() to open a new conversation. The ID it assigns is written back into the same
    // options and can be read only after the call.
    start.convID = ConvID_Start;
    ASSERT_TRUE(client->send(err, start)) << err.getErrMsg();
    const ConversationID conv = start.convID;
    // The opening message arrives among the free messages, so it is received with 0. The replies
    // then go out under the conversation's own ID.
    Message* asked = receiveOn(server, 0);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(asked)->text, "question");
    asked->release();
    for (const char* text : {"answer one", "answer two"}) {
        auto* reply = new TestMessage(64, 3);
        reply->text = text;
        // The flag goes on the second reply only, so the client must still get both texts, with
        // the end reported along with the last one.
        if (std::strcmp(text, "answer two") == 0) reply->flags |= Message::MF_EndsTheConversation;
        SendMessageOptions o;
        o.message = reply;
        o.convID = conv;
        ASSERT_TRUE(server->send(err, o)) << err.getErrMsg();
    }
    uint32_t flags = 0;
    Message* first = receiveOn(client.get(), conv, &flags);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(first)->text, "answer one");
    first->release();
    Message* last = receiveOn(client.get(), conv, &flags);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(last)->text, "answer two");
    EXPECT_EQ(flags, 2u) << "the conversation's end";
    last->release();
    // Once its last message is taken, the conversation is closed: receiving on it must fail, not
    // merely report that nothing is there.
    ReceiveMessageOptions closed;
    closed.convID = conv;
    Err closedErr;
    EXPECT_FALSE(client->receive(closedErr, closed));
    // The session carries on with free messages after it.
    ASSERT_TRUE(sendText(client.get(), "after", err)) << err.getErrMsg();
    EXPECT_EQ(receiveText(server), "after");
    closePair(client, server);
}

// A file of the test pattern, open for reading in blocks of 4096.
AssetFile::Ref patternFile(const std::string& folder, const std::string& name, size_t size, uint32_t seed) {
    // The stream is a temporary that is destroyed at the end of this statement, so the data is
    // flushed and the file closed before it is opened again for reading.
    std::ofstream(folder + "/" + name, std::ios::binary) << attachmentBytes(size, seed);
    AssetFile::Ref file = AssetFile::New();
    uint32_t blockSize = 4096;
    Err err;
    EXPECT_TRUE(file->setPath(folder.c_str(), name.c_str()));
    EXPECT_TRUE(file->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly)) << err.getErrMsg();
    return file;
}

TEST_F(PumpClientAgainstOurServer, FileAttachmentsCrossARealSessionBothWays) {
    PumpConnectInfo info = localInfo(port);
    info.endpoint = "/files/";
    // The endpoint installs this callback for the server's sessions and the client needs its own.
    // Both write into the same folder, so the names in the table have to differ.
    callbacks.incomingFileAttachmentCb = receiveIntoFolder;
    PumpSessionRef client;
    PumpSession* server = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPair(info, client, server));
    const std::string sent = kxos::freshScratchFolder("pump_client_sent_files");
    struct Way {
        PumpSession* from;
        PumpSession* to;
        const char* name;
        size_t size;
        int startBlock;
        // 0 means the whole file; otherwise it is the number of blocks sent, counted from
        // startBlock.
        unsigned blockCount;
    };
    // Whole files of many chunks each way; then blocks 2 to 4 of a file, which land at their place.
    const Way ways[] = {{client.get(), server, "up.bin", 600000, 0, 0},
                        {server, client.get(), "down.bin", 500000, 0, 0},
                        {client.get(), server, "part.bin", 30000, 2, 3}};
    // Raised before use, so the three files get seeds 21, 22 and 23, and the expected bytes below
    // are built with the value just used.
    uint32_t seed = 20;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        AssetFile::Ref file = patternFile(sent, w.name, w.size, ++seed);
        auto* m = new TestMessage(64, 3);
        m->text = w.name;
        Err err;
        ASSERT_TRUE(m->addFileAttachment(err, 7, file, 11, nullptr, w.startBlock, w.blockCount))
            << err.getErrMsg();
        SendMessageOptions o;
        o.message = m;
        o.convID = 0;
        ASSERT_TRUE(w.from->send(err, o)) << err.getErrMsg();
        Message* got = receiveOn(w.to, 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(static_cast<TestMessage*>(got)->text, w.name);
        Message::TransmittedFileAttachmentInfo received;
        // The reference keeps the file usable after the message is released on the next line.
        AssetFile::Ref arrived = got->getFileAttachment(err, 7, &received);
        got->release();
        ASSERT_TRUE(arrived) << err.getErrMsg();
        EXPECT_EQ(received.hint1, 11u);
        EXPECT_EQ(received.startBlock, uint32_t(w.startBlock));
        const std::string expected = attachmentBytes(w.size, seed);
        if (w.blockCount == 0) {
            // Rounds up to whole blocks: 600000 bytes give 604095 / 4096 = 147 and 500000 bytes
            // give 123.
            EXPECT_EQ(received.blockCount, (w.size + 4095) / 4096);
            EXPECT_TRUE(kxos::fileContent(receivedFilesFolder() + "/" + w.name) == expected);
        } else {
            // A file of which only some blocks came stays unfinished: its blocks are read from it.
            EXPECT_EQ(received.blockCount, w.blockCount);
            // Blocks 2 to 4 cover bytes 8192 to 20479 of the 30000, so each one is a full block
            // and every read must return 4096.
            std::string block(4096, '\0');
            for (uint32_t b = uint32_t(w.startBlock); b < w.startBlock + w.blockCount; ++b) {
                EXPECT_EQ(arrived->readBlock(b, block.data()), 4096) << b;
                EXPECT_TRUE(block == expected.substr(b * 4096, 4096)) << b;
            }
        }
    }
    closePair(client, server);
}

// Server sessions of two clients in one group: the group takes both sessions' messages, a cancel
// that crosses the wire reaches a message waiting in the group, and a barrier waits there for
// the earlier messages of its own session.
TEST_F(PumpClientAgainstOurServer, AGroupOfServerSessionsTakesTheMessagesOfBoth) {
    // Both clients stay connected throughout, and serverA and serverB keep the uses taken from the
    // log until closePair at the end.
    PumpSessionRef clientA, clientB;
    PumpSession* serverA = nullptr;
    PumpSession* serverB = nullptr;
    PumpSideLog logB;
    // A's chunks go up one after another on one connection, so its cancel is in before what follows.
    PumpConnectInfo one = localInfo(port);
    one.upstreamConnections = 1;
    ASSERT_NO_FATAL_FAILURE(openPair(one, clientA, serverA));
    {
        Err err;
        // Connected by hand because openPair always uses the fixture's log, and the two clients
        // are to be checked separately.
        ASSERT_TRUE(PumpSession::NewClientSide(err, localInfo(port), &callbacks, &logB, clientB, nullptr));
        ASSERT_TRUE(clientB->connectToServer(err, nullptr, nullptr)) << err.getErrMsg();
        ASSERT_TRUE(clientB->waitConnectDone());
        ASSERT_TRUE(waitUntil([&] { return serverLog().session.load() != nullptr; }));
        serverB = serverLog().session.exchange(nullptr);
    }
    std::vector<std::string> announced;
    std::mutex announcedLock;
    struct Seen {
        std::vector<std::string>* texts;
        std::mutex* lock;
    } seen{&announced, &announcedLock};
    PumpGroupCallbacks groupCallbacks;
    // Only records that a free message arrived in the group; it takes nothing out. The counts of 3
    // and 4 below therefore include the message that is cancelled later.
    groupCallbacks.freeMessageCb = [](PumpSessionGroup*, Message* m, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> guard(*s->lock);
        s->texts->push_back(static_cast<TestMessage*>(m)->text);
    };
    // Held by pointer so that the test can end the group while the sessions and their clients are
    // still there.
    auto group = std::make_unique<PumpSessionGroup>();
    group->setCallbacks(&groupCallbacks, &seen);
    Err err;
    ASSERT_TRUE(group->addToGroup(err, PumpSessionRef(serverA))) << err.getErrMsg();
    ASSERT_TRUE(group->addToGroup(err, PumpSessionRef(serverB))) << err.getErrMsg();
    ReceiveMessageOptions own;
    // A grouped session must refuse to hand out free messages itself, or they could be taken past
    // the group.
    EXPECT_FALSE(serverA->receive(err, own));
    EXPECT_STREQ(err.getErrMsg(), "Can only receive free messages via owner PumpSessionGroup");
    err = Err();

    // A message from each; then, from A, one that is cancelled after it crossed the wire.
    ASSERT_TRUE(sendText(clientA.get(), "from A", err)) << err.getErrMsg();
    ASSERT_TRUE(sendText(clientB.get(), "from B", err)) << err.getErrMsg();
    // The send fills in assignedId, which the cancel needs afterwards, so these options have to
    // outlive the call.
    SendMessageOptions doomed;
    doomed.convID = 0;
    ASSERT_TRUE(SessionCases::sendWith(clientA.get(), 64, 3, "cancelled", doomed, err)) << err.getErrMsg();
    // The cancel may go out only after all three have arrived. Earlier it could catch the message
    // before it reached the group, which is a different case.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(announcedLock);
        return announced.size() == 3;
    }));
    ASSERT_TRUE(clientA->cancelFreestandingMessage(err, doomed.assignedId)) << err.getErrMsg();
    // The cancel travels behind a marker message of the same session; once that is in, the
    // cancel has been applied.
    ASSERT_TRUE(sendText(clientA.get(), "marker", err)) << err.getErrMsg();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(announcedLock);
        return announced.size() == 4;
    }));
    // The order between two sessions is not fixed, so only the set of texts is compared.
    std::multiset<std::string> taken;
    // Receiving until the group is empty is what proves the cancel: a message that survived it
    // would turn up as a fourth text.
    for (;;) {
        ReceiveMessageOptions o;
        ASSERT_TRUE(group->receive(err, o)) << err.getErrMsg();
        if (!o.message) break;
        taken.insert(static_cast<TestMessage*>(o.message)->text);
    }
    EXPECT_EQ(taken, (std::multiset<std::string>{"from A", "from B", "marker"}));

    // A barrier from B waits in the group until B's earlier message is there and taken.
    ASSERT_TRUE(sendText(clientB.get(), "early", err)) << err.getErrMsg();
    SendMessageOptions barrier;
    barrier.convID = 0;
    ASSERT_TRUE(barrier.becomeBarrierMessage(err));
    ASSERT_TRUE(SessionCases::sendWith(clientB.get(), 65, 5, "barrier", barrier, err)) << err.getErrMsg();
    std::vector<std::string> order;
    // Takes at most one message per poll and notes the order. A barrier that did not wait for the
    // earlier message of its session could come first and fail the comparison.
    ASSERT_TRUE(waitUntil([&] {
        ReceiveMessageOptions o;
        Err e;
        if (group->receive(e, o) && o.message) order.push_back(static_cast<TestMessage*>(o.message)->text);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"early", "barrier"}));

    // The group's end aborts its members, whose clients see their server go.
    group.reset();
    // The servers' sessions are checked without waiting because ending the group aborts them
    // directly; the clients learn of it over the network and need a wait.
    EXPECT_TRUE(serverA->isInAbortState() && serverB->isInAbortState());
    EXPECT_TRUE(waitUntil([&] { return clientA->isInAbortState() && clientB->isInAbortState(); }));
    // The clients have logged the loss of their server as errors. These are expected here, and
    // closePair would otherwise fail on them.
    for (PumpSideLog* l : {&log, &logB}) {
        std::lock_guard<std::mutex> guard(l->lock);
        l->reasons.clear();
        l->errors.clear();
    }
    closePair(clientB, serverB, &logB);
    closePair(clientA, serverA);
}

// Cancels of messages the server's application has not taken: one still queued at the client
// goes nowhere; one half sent is dropped by the server with what it held of it; one the server
// holds whole is dropped there. The client's upstream is held back so that each stays where it is.
TEST_F(PumpClientAgainstOurServer, CancelsBeforeReceiptLeaveNothingOfTheMessageAtTheServer) {
    // One connection: the chunks are taken in the order they go up.
    PumpConnectInfo one = localInfo(port);
    one.upstreamConnections = 1;
    PumpSessionRef client;
    PumpSession* server = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPair(one, client, server));
    // The concrete types give access to the counters of held bytes and unacknowledged chunks,
    // which the public session does not show in these tests.
    auto* serverSide = static_cast<PumpSessionImpl*>(server);
    auto* clientSide = static_cast<PumpRegularCommon*>(client.get());
    struct Case {
        const char* name;
        int chunksLetGo;  // before the cancel
        // Size in bytes of a memory attachment, or 0 for none. It makes the message too long for
        // one chunk.
        size_t attachment;
    };
    // With no chunk let go, the message stays in the client's queue. With one chunk, the 716800
    // bytes of the second case arrive in part and the rest stays queued, while the short third
    // message arrives whole.
    const Case cases[] = {{"still queued", 0, 0}, {"half sent", 1, 700 * 1024}, {"held whole", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hold has to be in place before the send, or the message could leave at once. The
        // number is how many chunks may still go: 0 stops them all, and -1 lifts the hold later.
        holdClientUpstreamForTesting(client.get(), c.chunksLetGo);
        auto* m = new TestMessage(64, 3);
        m->text = c.name;
        Err err;
        if (c.attachment) {
            Buffer data;
            const std::string bytes = attachmentBytes(c.attachment, 4);
            data.append(bytes.data(), bytes.size());
            ASSERT_TRUE(m->addMemAttachment(err, 1, data));
        }
        SendMessageOptions o;
        o.message = m;
        o.convID = 0;
        ASSERT_TRUE(client->send(err, o)) << err.getErrMsg();
        // The chunks let go are in and acknowledged.
        const auto chunksLetGoAreIn = [&] {
            // True once the allowance is used up and no sent chunk still waits for its
            // acknowledgement. With an allowance of 0 and nothing sent it is true at once.
            return clientUpstreamChunksLeftForTesting(client.get()) == 0 &&
                   clientSide->sentChunks().count() == 0;
        };
        ASSERT_TRUE(waitUntil(chunksLetGoAreIn));
        if (c.attachment) {
            EXPECT_GT(serverSide->incompleteBytes(), 0u) << "the first chunk is held";
        }
        // Depending on the row this removes the message from the client's queue or has to tell the
        // server about it; the checks after it are the same for all three.
        ASSERT_TRUE(client->cancelFreestandingMessage(err, o.assignedId)) << err.getErrMsg();
        // Queued while the allowance is 0, so it cannot overtake the cancel or leave in a chunk of
        // its own before the hold is loosened.
        ASSERT_TRUE(sendText(client.get(), "next", err)) << err.getErrMsg();
        // The cancel, if one goes, and "next" share one chunk; once it is in, the server applied both.
        holdClientUpstreamForTesting(client.get(), 1);
        ASSERT_TRUE(waitUntil(chunksLetGoAreIn));
        holdClientUpstreamForTesting(client.get(), -1);
        // The cancelled message would come first: it was sent earlier at the same priority.
        EXPECT_EQ(receiveText(server), "next");
        // The part of the half-sent message that the server had kept must be freed by the cancel;
        // nothing else would ever complete it.
        EXPECT_EQ(serverSide->incompleteBytes(), 0u);
    }
    closePair(client, server);
}

TEST_F(PumpClientAgainstOurServer, TimedCallbacksFireRepeatAsAskedAndGoWithTheSessionOnBothSides) {
    PumpSessionRef client;
    PumpSession* server = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPair(localInfo(port), client, server));
    // Deadlines of 2, 20 and 40 ms. The removed timer uses the middle one, so it would have fired
    // before the sentinel if the removal had failed.
    const timeval soon{0, 2000}, later{0, 20000}, last{0, 40000};
    for (PumpSession* s : {server, client.get()}) {
        SCOPED_TRACE(s == server ? "server side" : "client side");
        // The plans live on this stack frame while the session holds only their addresses. The
        // sentinel waits below make sure no timer can still refer to them when the loop goes
        // round.
        TimerPlan once, thrice, removed, sentinel;
        thrice.repeats = 2;
        Err err;
        ASSERT_TRUE(s->installTimedCallback(err, &once, &soon)) << err.getErrMsg();
        ASSERT_TRUE(s->installTimedCallback(err, &thrice, &soon)) << err.getErrMsg();
        ASSERT_TRUE(s->installTimedCallback(err, &removed, &later)) << err.getErrMsg();
        // The same ID with no time removes the timer installed one line earlier.
        ASSERT_TRUE(s->installTimedCallback(err, &removed, nullptr)) << err.getErrMsg();
        // Timers fire in the order of their deadlines: a removal that failed fires first.
        ASSERT_TRUE(s->installTimedCallback(err, &sentinel, &last)) << err.getErrMsg();
        // The repeating timer is done early, after about 2 + 1 + 1 ms; the sentinel at 40 ms is
        // what shows that the removed one had its chance.
        EXPECT_TRUE(waitUntil([&] { return thrice.calls.load() == 3 && sentinel.calls.load() == 1; }));
        // Whatever would still come of the others comes before a new sentinel.
        sentinel.calls = 0;
        ASSERT_TRUE(s->installTimedCallback(err, &sentinel, &soon)) << err.getErrMsg();
        EXPECT_TRUE(waitUntil([&] { return sentinel.calls.load() == 1; }));
        EXPECT_EQ(once.calls.load(), 1);
        EXPECT_EQ(thrice.calls.load(), 3);
        EXPECT_EQ(removed.calls.load(), 0);
        Err none;
        EXPECT_FALSE(s->installTimedCallback(none, nullptr, &soon));
        EXPECT_STREQ(none.getErrMsg(), "userEventId cannot be null");
    }
    // A timer armed when its session ends goes with it, never firing.
    TimerPlan pending, clientPending;
    Err err;
    ASSERT_TRUE(server->installTimedCallback(err, &pending, &later)) << err.getErrMsg();
    ASSERT_TRUE(client->installTimedCallback(err, &clientPending, &later)) << err.getErrMsg();
    // The timers were armed for 20 ms just before, and both sessions end ahead of that.
    server->abort();
    client->abort();
    for (PumpSession* s : {server, client.get()}) {
        Err ended;
        EXPECT_FALSE(s->installTimedCallback(ended, &pending, &soon));
        // An ended session answers with -804, while sending on one that has not connected gives
        // -805.
        EXPECT_EQ(ended.getCode(), -804);
    }
    {
        // The server's abort may reach the client as an error before the client's own abort does.
        // Either outcome is fine here, so the log is cleared for closePair.
        std::lock_guard<std::mutex> guard(log.lock);
        log.reasons.clear();
        log.errors.clear();
    }
    closePair(client, server);
    // Read after closePair because the sessions are gone by then and the counts can no longer
    // change.
    EXPECT_EQ(pending.calls.load(), 0);
    EXPECT_EQ(clientPending.calls.load(), 0);
}

// The in-process pair's shared cases, over a real session each, both ways.
TEST_F(PumpClientAgainstOurServer, SharedSessionCasesHoldOverHttpBothWays) {
    // Each case gets a new pair for each direction, so a case may leave its session in whatever
    // state it likes, short of errors in the client's log.
    for (const SessionCases::Case& c : SessionCases::all()) {
        for (bool fromClient : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromClient ? ", client to server" : ", server to client"));
            PumpSessionRef client;
            PumpSession* server = nullptr;
            ASSERT_NO_FATAL_FAILURE(openPair(localInfo(port), client, server));
            // The hold goes on what the receiving side sends, so that the sender gets no replies:
            // the server's downstream when the client sends, the client's upstream when the server
            // does.
            if (c.holdReceiversReplies && fromClient) holdServerDownstreamForTesting(server, true);
            if (c.holdReceiversReplies && !fromClient) holdClientUpstreamForTesting(client.get(), 0);
            if (fromClient)
                c.run(client.get(), server);
            else
                c.run(server, client.get());
            closePair(client, server);
        }
    }
}

// An end-of-session message whose receiver never takes it gets no acknowledgement: the delay
// alone ends the sender's session, on either side.
TEST_F(PumpClientAgainstOurServer, TheEndOfSessionDelayEndsTheSenderWhenNoAcknowledgementComes) {
    // Makes a second of this delay last 20 ms, so the delay of 2 asked for below is over after 40
    // ms. The restoring is tied to a shared_ptr because, unlike a unique_ptr, it runs its deleter
    // even for a null pointer.
    setEndOfSessionSecondMsForTesting(20);
    // Restored also when an assertion ends the test early: later tests keep whole seconds.
    const std::shared_ptr<void> restore(nullptr, [](void*) { setEndOfSessionSecondMsForTesting(1000); });
    for (bool fromClient : {true, false}) {
        SCOPED_TRACE(fromClient ? "client to server" : "server to client");
        PumpSessionRef client;
        PumpSession* server = nullptr;
        ASSERT_NO_FATAL_FAILURE(openPair(localInfo(port), client, server));
        PumpSession* from = fromClient ? client.get() : server;
        Err err;
        SendMessageOptions end;
        end.convID = 0;
        ASSERT_TRUE(end.becomeEndOfSessionMessage(err, 2));
        ASSERT_TRUE(SessionCases::sendWith(from, 65, 5, "the end", end, err)) << err.getErrMsg();
        EXPECT_TRUE(waitUntil([&] { return from->isInAbortState(); }, 2000));
        // When the client is the sender it ends by its own delay and its log must stay empty,
        // which closePair checks. In this direction the client is the side that loses its peer.
        if (!fromClient) {
            // The client, never told of the end, sees its server go.
            EXPECT_TRUE(waitUntil([&] { return client->isInAbortState(); }));
            std::lock_guard<std::mutex> guard(log.lock);
            // Exactly one error is allowed, with the reason a client also reports when the wire
            // peer's "stops" case breaks off.
            EXPECT_EQ(log.reasons, std::vector<int>{1});
            log.reasons.clear();
            log.errors.clear();
        }
        closePair(client, server);
    }
}

TEST_F(PumpClientAgainstOurServer, EveryTraceOfASessionLeavesOutItsSecret) {
    const unsigned saved = Debug::getFlags();
    Debug::changeFlags(Debug::kClientPrints | Debug::kServerPrints | Debug::kLibeventDebug,
                       Debug::kMainThreadOnly | Debug::kOtherThreadsOnly);
    // Capturing begins before the session opens, because the secret is first exchanged while
    // connecting and traces of that step have to be searched too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PumpSessionRef client;
    PumpSession* server = nullptr;
    // Not wrapped in a fatal check: leaving the test here would skip the end of the capture and
    // the restoring of the flags. A failure is noticed below through the null server.
    openPair(localInfo(port), client, server);
    Err err;
    const bool sent = server && sendText(client.get(), "up", err) && receiveText(server) == "up" &&
                      sendText(server, "down", err) && receiveText(client.get()) == "down";
    std::string traced = testing::internal::GetCapturedStdout();
    traced += testing::internal::GetCapturedStderr();
    // Sets the saved bits and clears all the others, which gives back exactly the earlier flags.
    // It comes before the first fatal assertion so that later tests are not affected.
    Debug::changeFlags(saved, ~saved);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(sent) << err.getErrMsg();
    const uint64_t secret = static_cast<PumpSessionImpl*>(server)->secretId;
    // A secret of 0 would make the search pointless, since its text "0" occurs in almost any
    // trace.
    ASSERT_NE(secret, 0u);
    // The traces tell of the session's requests and chunks.
    EXPECT_NE(traced.find("downstream"), std::string::npos) << traced.substr(0, 2000);
    EXPECT_NE(traced.find("upstream"), std::string::npos) << traced.substr(0, 2000);
    EXPECT_NE(traced.find("upstream chunk flags=0x06"), std::string::npos) << traced.substr(0, 2000);
    EXPECT_NE(traced.find("downstream chunk flags=0x06"), std::string::npos) << traced.substr(0, 2000);
    // The secret in every form a trace could print it: decimal, hexadecimal and its wire bytes.
    std::vector<std::string> forms = {std::to_string(secret), std::to_string(int64_t(secret))};
    for (const char* format : {"%llx", "%llX", "%016llx", "%016llX"}) {
        char text[32];
        std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(secret));
        forms.push_back(text);
    }
    for (const char* format : {"%02x", "%02X", "%02x ", "%02X "}) {
        std::string bytes;
        // Starts at the lowest byte, the order on the wire. The value 0x0102030405060708 becomes
        // 0807060504030201, or the same bytes separated by spaces.
        for (int i = 0; i < 8; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, format, unsigned((secret >> (8 * i)) & 0xFF));
            bytes += text;
        }
        forms.push_back(bytes);
    }
    for (const std::string& form : forms) EXPECT_EQ(traced.find(form), std::string::npos) << form;
    closePair(client, server);
}

TEST_F(PumpClientAgainstOurServer, ARefusalEndsTheAttemptWithItsReasonAndTextAndNoSecondAttemptIsTaken) {
    struct Case {
        const char* endpoint;
        const char* query;
        int reason;
        std::string text;
    };
    // Reason 4 goes with a pump endpoint's refusal, be its status 403 or 200. Reason 3 goes with a
    // 403 from a plain handler, whose body becomes the text only if it is short enough.
    const Case cases[] = {
        {"/refuse/", nullptr, 4, "busy"},
        {"/busy/", nullptr, 4, "busy, another client is served"},
        {"/plain/", nullptr, 3, "busy"},
        {"/plain/", "big=1", 3, ""},
    };
    for (const Case& c : cases) {
        // A new log for each row, so the counts start at 0 and exactly one error can be demanded.
        PumpSideLog clientLog;
        PumpConnectInfo info = localInfo(port);
        info.endpoint = c.endpoint;
        PumpSessionRef client;
        Err err;
        ASSERT_TRUE(PumpSession::NewClientSide(err, info, &callbacks, &clientLog, client, nullptr));
        ASSERT_TRUE(client->connectToServer(err, nullptr, c.query)) << err.getErrMsg();
        // True for a refused attempt too: it says that the attempt is over, not that it succeeded.
        ASSERT_TRUE(client->waitConnectDone());
        EXPECT_EQ(clientLog.connectFinished.load(), 1);
        {
            std::lock_guard<std::mutex> guard(clientLog.lock);
            // Fatal because the lines below index the vectors.
            ASSERT_EQ(clientLog.reasons.size(), 1u) << c.endpoint;
            EXPECT_EQ(clientLog.reasons[0], c.reason) << c.endpoint;
            EXPECT_EQ(clientLog.errors[0], c.text) << c.endpoint;
        }
        Err sendErr;
        EXPECT_FALSE(sendText(client.get(), "x", sendErr));
        EXPECT_EQ(sendErr.getCode(), -805);
        // The failed attempt is the session's only one: its connection use is dropped by the abort.
        Err again;
        EXPECT_FALSE(client->connectToServer(again, nullptr, nullptr));
        EXPECT_EQ(again.getCode(), -802);
        client->abort();
        // The disconnection is waited for here, unlike after the abort of a session that never
        // tried to connect.
        EXPECT_TRUE(waitUntil([&] { return clientLog.disconnected.load() == 1; }));
        client.reset();
        EXPECT_TRUE(waitUntil([&] { return clientLog.destroyed.load() == 1; })) << c.endpoint;
    }
    EXPECT_TRUE(backAtBaseline(*PumpClientAgainstOurServer::server));
}

TEST_F(PumpClientAgainstOurServer, WithoutPipeliningChunksGoUpOverSeveralConnections) {
    PumpConnectInfo info = localInfo(port);
    info.allowPipelining = 0;
    info.upstreamConnections = 3;
    PumpSessionRef client;
    PumpSession* server = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPair(info, client, server));
    Err err;
    // Chunks travel over three connections side by side, so the texts are compared as sets and not
    // by order.
    std::multiset<std::string> sent, received;
    for (int i = 0; i < 30; ++i) {
        const std::string text = "m" + std::to_string(i);
        ASSERT_TRUE(sendText(client.get(), text, err)) << err.getErrMsg();
        sent.insert(text);
    }
    for (int i = 0; i < 30; ++i) received.insert(receiveText(server));
    EXPECT_EQ(received, sent);
    // Messages of a chunk each, queued at once: a connection takes the next as soon as it is free.
    sent.clear();
    received.clear();
    for (int i = 0; i < 12; ++i) {
        const std::string text = std::to_string(i) + std::string(200000, 'c');
        ASSERT_TRUE(sendText(client.get(), text, err)) << err.getErrMsg();
        sent.insert(text);
    }
    for (int i = 0; i < 12; ++i) received.insert(receiveText(server));
    // A plain comparison inside EXPECT_TRUE, so that a failure does not print texts of 200000
    // characters.
    EXPECT_TRUE(received == sent);
    closePair(client, server);
    EXPECT_TRUE(waitUntil([&] { return log.destroyed.load() == 1; }));
}

TEST_F(PumpClientAgainstOurServer, AnIndependentPeerOfTheWireFormatCompletesASession) {
    std::string peerOutput;
    // The peer runs in its own process and run() blocks until it exits, so it needs a thread while
    // the server's side is played here. The 2>&1 puts its error output into the failure message.
    std::thread peer([&] {
        peerOutput =
            run(std::string("python3 ") + KESTRIX_PUMP_WIRE_PEER + " --port " + std::to_string(port) +
                " --send 'hello from the peer' --expect 'echo:hello from the peer' 2>&1");
    });
    // A longer wait than usual, because the python3 process has to start before it can connect.
    ASSERT_TRUE(waitUntil([&] { return serverLog().session.load() != nullptr; }, 20000));
    PumpSession* server = serverLog().session.exchange(nullptr);
    const std::string text = receiveText(server);
    EXPECT_EQ(text, "hello from the peer");
    Err err;
    EXPECT_TRUE(sendText(server, "echo:" + text, err)) << err.getErrMsg();
    // peerOutput is written by that thread and may be read only after the join.
    peer.join();
    EXPECT_EQ(peerOutput.compare(0, 11, "OK session="), 0) << peerOutput;
    EXPECT_TRUE(waitUntil([&] { return server->isInAbortState(); }));
    server->decrementUseCount();
    EXPECT_TRUE(backAtBaseline(*PumpClientAgainstOurServer::server));
}

namespace {

// The application side of the peer's full session: it echoes the peer's message with its
// attachments, answers the peer's conversation twice, and ends the session or lets the peer end it.
void serveThePeersFullSession(PumpSession* server, bool peerEnds) {
    // Runs on the test's thread with the use from the log still held by the caller. A fatal
    // assertion returns to the caller, which goes on to wait for the session's end and to drop the
    // use.
    Err err;
    Message* got = receiveOn(server, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(got)->text, "hello from the peer");
    void* at = nullptr;
    uint64_t size = 0;
    ASSERT_TRUE(got->getMemAttachment(err, 1, &at, &size)) << err.getErrMsg();
    const std::string memory = attachmentBytes(150000, 1);
    ASSERT_EQ(size, memory.size());
    EXPECT_EQ(std::memcmp(at, memory.data(), size), 0);
    void* empty = nullptr;
    // Starts at 1 so that the check for 0 proves the call stored the size.
    uint64_t emptySize = 1;
    ASSERT_TRUE(got->getMemAttachment(err, 2, &empty, &emptySize)) << err.getErrMsg();
    EXPECT_EQ(emptySize, 0u);
    Message::TransmittedFileAttachmentInfo info;
    AssetFile::Ref received = got->getFileAttachment(err, 3, &info);
    ASSERT_TRUE(received) << err.getErrMsg();
    // The peer's file has 10000 bytes, which take two full blocks of 4096 and a third that is
    // partly filled.
    EXPECT_EQ(info.blockCount, 3u);
    EXPECT_EQ(info.hint1, 5u);
    const std::string path = receivedFilesFolder() + "/peer_asset.bin";
    EXPECT_TRUE(kxos::fileContent(path) == attachmentBytes(10000, 3));

    auto* echo = new TestMessage(64, 3);
    echo->text = "echo:" + static_cast<TestMessage*>(got)->text;
    Buffer same, none;
    same.append(at, size);
    // Comes after the text and the attachment bytes were taken from the message for the echo;
    // neither may be read from it after this.
    got->release();
    AssetFile::Ref back = AssetFile::New();
    uint32_t blockSize = 4096;
    ASSERT_TRUE(back->setPath(receivedFilesFolder().c_str(), "peer_asset.bin"));
    ASSERT_TRUE(back->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly)) << err.getErrMsg();
    ASSERT_TRUE(echo->addMemAttachment(err, 1, same) && echo->addMemAttachment(err, 2, none) &&
                echo->addFileAttachment(err, 3, back, 5, nullptr, 0, 0))
        << err.getErrMsg();
    SendMessageOptions o;
    o.message = echo;
    o.convID = 0;
    ASSERT_TRUE(server->send(err, o)) << err.getErrMsg();

    Message* question = receiveOn(server, 0);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(question)->text, "question");
    // The low 32 bits of the message's ID name its conversation, and the answers are sent under
    // that number.
    const ConversationID conv = ConversationID(question->id & 0xFFFFFFFF);
    EXPECT_EQ(conv, 0x80000C00u) << "the peer's own conversation";
    question->release();
    for (const char* text : {"answer one", "answer two"}) {
        SendMessageOptions answer;
        answer.convID = conv;
        auto* m = new TestMessage(64, 3);
        m->text = text;
        if (std::strcmp(text, "answer two") == 0) m->flags |= Message::MF_EndsTheConversation;
        answer.message = m;
        ASSERT_TRUE(server->send(err, answer)) << err.getErrMsg();
    }

    if (peerEnds) {
        Message* end = receiveOn(server, 0);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(static_cast<TestMessage*>(end)->text, "the end");
        EXPECT_NE(end->flags & Message::MF_EndOfSession, 0u);
        end->release();
    } else {
        SendMessageOptions end;
        end.convID = 0;
        // Unlike in the delay test, the delay is 0 here: this end relies on the peer's
        // acknowledgement.
        ASSERT_TRUE(end.becomeEndOfSessionMessage(err, 0));
        ASSERT_TRUE(SessionCases::sendWith(server, 65, 5, "the end", end, err)) << err.getErrMsg();
    }
}

}  // namespace

TEST_F(PumpClientAgainstOurServer,
       AnIndependentPeerCompletesSessionsWithAttachmentsAConversationAndTheirEnd) {
    const size_t errorsBefore = [] {
        // The lock covers just the read of the size. The log already holds whatever earlier tests
        // left in it, so only growth beyond this number counts as a failure.
        std::lock_guard<std::mutex> guard(serverLog().lock);
        return serverLog().errors.size();
    }();
    struct Run {
        const char* ending;
        const char* prefix;  // /checked/ asks for checksums
    };
    // The rows must stay in the order of the --ending list given to the peer below, because the
    // sessions arrive in that order.
    const Run runs[] = {{"peer", "/files/"}, {"server", "/checked/"}};
    // One peer process runs both sessions, one after the other.
    std::string peerOutput;
    std::thread peer([&] {
        peerOutput =
            run(std::string("python3 ") + KESTRIX_PUMP_WIRE_PEER + " --port " + std::to_string(port) +
                " --session full --timeout 10 --ending peer@/files/,server@/checked/ 2>&1");
    });
    for (const Run& r : runs) {
        SCOPED_TRACE(std::string("ended by the ") + r.ending + " on " + r.prefix);
        PumpSession* server = nullptr;
        // Leaves by break and not by a fatal assertion, so that peer.join() is still reached;
        // destroying a thread that was not joined terminates the process.
        if (!waitUntil([&] { return serverLog().session.load() != nullptr; }, 20000)) break;
        server = serverLog().session.exchange(nullptr);
        EXPECT_EQ(static_cast<PumpRegularCommon*>(server)->chunkSettings.checksums,
                  std::strcmp(r.prefix, "/checked/") == 0);
        // Failures inside are recorded without leaving this loop, so the wait and the drop of the
        // use below happen in any case.
        serveThePeersFullSession(server, std::strcmp(r.ending, "peer") == 0);
        // The acknowledgement ends it at the sender; at the receiver the peer's leaving does.
        EXPECT_TRUE(waitUntil([&] { return server->isInAbortState(); }));
        server->decrementUseCount();
    }
    peer.join();
    // One line a session; only the second asked for checksums.
    const size_t second = peerOutput.find("\nOK session=");
    EXPECT_EQ(peerOutput.compare(0, 11, "OK session="), 0) << peerOutput;
    ASSERT_NE(second, std::string::npos) << peerOutput;
    // Holds only if the first mention of checksums anywhere is the one after the second line
    // began; the + 1 skips the leading space of the longer pattern. A mention in the first line
    // makes the left side smaller. With no mention at all, npos on the left is compared with npos
    // + 1, which is 0, and the check fails as well.
    EXPECT_EQ(peerOutput.find("with checksums"), peerOutput.find(" with checksums\n", second) + 1)
        << peerOutput;
    EXPECT_TRUE(backAtBaseline(*PumpClientAgainstOurServer::server));
    std::lock_guard<std::mutex> guard(serverLog().lock);
    EXPECT_EQ(serverLog().errors.size(), errorsBefore) << serverLog().errors.back();
}

TEST_F(PumpClientAgainstOurServer, AHostileServerFailsOnlyItsOwnSessionWithTheReasonAndText) {
    http_client_tests::Peer hostile;
    const int hostilePort = probeFreePort();
    ASSERT_TRUE(hostile.start(
        {"/usr/bin/python3", KESTRIX_PUMP_WIRE_PEER, "--serve", "--port", std::to_string(hostilePort)},
        hostilePort));
    // A steady session beside the hostile ones.
    PumpSessionRef steady;
    PumpSession* server = nullptr;
    // Runs on the suite's own server, so that it shares the client's workers, but not the server,
    // with the sessions that fail.
    ASSERT_NO_FATAL_FAILURE(openPair(localInfo(port), steady, server));
    Err err;
    // Its upstream connection is made on first need: once made, it is part of the baseline.
    ASSERT_TRUE(sendText(steady.get(), "first", err)) << err.getErrMsg();
    EXPECT_EQ(receiveText(server), "first");
    // Taken after the first message went up, so that the steady session's connections are already
    // counted and the comparison at the end can be exact.
    const HttpClientCounts before = httpClientCountsForTesting();
    struct Case {
        const char* name;
        // Reason 5 marks input the client found malformed; the two rows with reason 1 and no text
        // are sessions whose server breaks off, and their text is not compared.
        int reason;
        const char* text;
    };
    const Case cases[] = {
        {"accept11", 5, "Incorrect payload length for MNetMsg_ConnectionAccepted"},
        {"nosecret", 5,
         "MNetMsg_ConnectionAccepted: secret ID connection requested but its value was not supplied by server"},
        {"sessionzero", 5, "MNetMsg_ConnectionAccepted: unexpected session id of zero"},
        {"badmagic", 5, "Incoming logical chunk header at client was malformed"},
        {"changingsecret", 5, "Incoming logical chunk 2 has mismatching secret ID"},
        {"pastthestream", 1, nullptr},
        {"overlong", 5, "Incoming logical chunk at client is larger than 262144 bytes"},
        {"pastthebound", 5, "Incoming logical chunk at client is larger than 262144 bytes"},
        {"stops", 1, nullptr},
    };
    int round = 0;
    for (const Case& c : cases) {
        PumpSideLog hostileLog;
        PumpConnectInfo info = localInfo(hostilePort);
        PumpSessionRef client;
        ASSERT_TRUE(PumpSession::NewClientSide(err, info, &callbacks, &hostileLog, client, nullptr));
        // The query tells the peer which misbehaviour to play for this session.
        ASSERT_TRUE(client->connectToServer(err, nullptr, (std::string("case=") + c.name).c_str()));
        EXPECT_TRUE(waitUntil([&] { return client->isInAbortState(); })) << c.name;
        EXPECT_TRUE(client->waitConnectDone());
        // The reason is logged on the session's thread, just after the abort state shows here.
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> guard(hostileLog.lock);
            return !hostileLog.reasons.empty();
        })) << c.name;
        {
            std::lock_guard<std::mutex> guard(hostileLog.lock);
            ASSERT_FALSE(hostileLog.reasons.empty()) << c.name;
            // Only the first error is compared, as it names the cause; more may follow while the
            // session ends.
            EXPECT_EQ(hostileLog.reasons[0], c.reason) << c.name;
            if (c.text) {
                EXPECT_EQ(hostileLog.errors[0], c.text) << c.name;
            }
        }
        // Nothing in this loop calls abort(): the failure alone must bring the disconnection,
        // after which dropping the reference destroys the session.
        EXPECT_TRUE(waitUntil([&] { return hostileLog.disconnected.load() == 1; })) << c.name;
        client.reset();
        EXPECT_TRUE(waitUntil([&] { return hostileLog.destroyed.load() == 1; })) << c.name;
        // The steady session loses nothing.
        const std::string text = "steady" + std::to_string(round++);
        ASSERT_TRUE(sendText(steady.get(), text, err)) << err.getErrMsg();
        EXPECT_EQ(receiveText(server), text) << c.name;
    }
    // Connections and buffers are given back a little after the sessions end, so the counts are
    // polled until they equal the earlier ones.
    EXPECT_TRUE(waitUntil([&] {
        const HttpClientCounts now = httpClientCountsForTesting();
        return now.connections == before.connections && now.requestRecords == before.requestRecords &&
               now.bufferedBytes == before.bufferedBytes;
    }));
    closePair(steady, server);
}

namespace {

// Fragment 0 of a freestanding message of the client's side, with its header0 and fields as
// given; code 64 and a five-byte payload unless told otherwise.
std::string clientFragment(uint32_t header0, const std::string& afterCode = std::string(1, 5),
                           uint32_t code = 64) {
    using pump_wire_tests::le;
    // Twelve bytes of fixed fields, then what the caller gives, then the payload. By default
    // afterCode is one byte holding 5, the length of "hello", which makes 18 bytes in all.
    return le(header0, 4) + le(0xA0000001u, 4) + le(code, 4) + afterCode + "hello";
}

}  // namespace

TEST_F(PumpClientAgainstOurServer, BadUpstreamInputGetsItsAnswerOrFailsOnlyItsSessionWhileAnotherRuns) {
    using namespace pump_wire_tests;
    PumpSessionRef steady;
    PumpSession* steadyServer = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPair(localInfo(port), steady, steadyServer));
    Err err;
    struct Case {
        const char* name;
        // The body of POST cid=1 for session s with secret.
        std::function<std::string(uint64_t s, uint64_t secret)> request;
        // The answer line, or empty: the session fails and its connections close.
        std::string answer;
    };
    // A well-formed fragment. The rows that expect an answer line break the chunk or request
    // around it; the rows that fail the session alter the fragment itself.
    const std::string good = clientFragment(0x800000A3);
    const Case cases[] = {
        {"truncated chunk",
         [&](uint64_t s, uint64_t secret) {
             return upstreamRequest(s, 1, chunkBytes(1, secret, good).substr(0, 30));
         },
         "ERR1:Incomplete chunk for s="},
        {"bad magic",
         [&](uint64_t s, uint64_t secret) {
             std::string body = chunkBytes(1, secret, good);
             // Changes the first byte, which is 0xB4 in a valid header, as the next row's handmade
             // one shows.
             body[0] = char(0xB5);
             return upstreamRequest(s, 1, body);
         },
         "ERR1:Malformed chunk header received at server for s="},
        {"no secret ID",
         [&](uint64_t s, uint64_t) {
             // The header is put together by hand because chunkBytes is always given a secret.
             return upstreamRequest(s, 1,
                                    std::string({char(0xB4), 0x04}) + le(good.size(), 4) + le(1, 8) + good);
         },
         "ERR1:Chunk header for s=%s is missing the secret ID"},
        {"wrong secret ID",
         [&](uint64_t s, uint64_t secret) { return upstreamPost(s, 1, 1, secret + 1, good); },
         "ERR1:Chunk header for s=%s secret ID mismatch"},
        {"chunk ID not the query's",
         [&](uint64_t s, uint64_t secret) { return upstreamPost(s, 1, 2, secret, good); },
         "ERR1:Chunk header chunk ID is mismatched for s="},
        {"GET on the upstream path",
         [&](uint64_t s, uint64_t secret) { return upstreamPost(s, 1, 1, secret, good, "GET"); },
         "ERR1:Only POST allowed on upstreams"},
        {"header0 bit 31 clear",
         [&](uint64_t s, uint64_t secret) {
             // Differs from the good header only in bit 31.
             return upstreamPost(s, 1, 1, secret, clientFragment(0x000000A3));
         },
         ""},
        {"unknown header0 flags",
         [&](uint64_t s, uint64_t secret) {
             // The good header with bit 11 set as well.
             return upstreamPost(s, 1, 1, secret, clientFragment(0x800008A3));
         },
         ""},
        {"payload length wider than needed",
         [&](uint64_t s, uint64_t secret) {
             // Here the length 5 takes two bytes although one would hold it; the header's bits are
             // changed to match, so the needless width is the one thing wrong.
             return upstreamPost(s, 1, 1, secret, clientFragment(0x80000123, le(5, 2)));
         },
         ""},
        {"message code 0",
         [&](uint64_t s, uint64_t secret) {
             return upstreamPost(s, 1, 1, secret, clientFragment(0x800000A3, std::string(1, 5), 0));
         },
         ""},
        {"fragment number past its total",
         [&](uint64_t s, uint64_t secret) {
             // Bit 4 adds two four-byte fields in front of the length, here fragment 3 of a total
             // of 2.
             return upstreamPost(s, 1, 1, secret,
                                 clientFragment(0x800000B3, le(3, 4) + le(2, 4) + std::string(1, 5)));
         },
         ""},
        {"end of conversation on a freestanding message",
         [&](uint64_t s, uint64_t secret) {
             // The good header with bit 6 added, on a message that belongs to no conversation.
             return upstreamPost(s, 1, 1, secret, clientFragment(0x800000E3));
         },
         ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        int downstream = -1;
        uint64_t s = 0, secret = 0;
        // Connects by raw sockets and not through the client class, which would not send such
        // input. It yields the open downstream, the session ID and the secret that the requests
        // need.
        ASSERT_TRUE(openSession(port, downstream, s, secret)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return serverLog().session.load() != nullptr; }));
        // Its use is held so that the session's state can still be asked for after it has failed.
        PumpSession* hostile = serverLog().session.exchange(nullptr);
        const int upstream = connectLoopback(port);
        ASSERT_TRUE(sendAll(upstream, c.request(s, secret)));
        const std::string response = receive(upstream, 5000, nullptr, "\r\n\r\n");
        std::string body = response.substr(response.find("\r\n\r\n") + 4);
        // The first read stops at the end of the headers and may or may not have brought the body
        // with it. A second read is made only if a body is due, or it would wait for nothing.
        if (body.empty() && response.find("Content-Length: 0") == std::string::npos)
            body = receive(upstream, 5000);
        std::string expected = c.answer;
        // The session ID is known only now and is put in for %s, or added after a trailing "s=".
        // With ID 17, "for s=%s secret ID mismatch" becomes "for s=17 secret ID mismatch" and
        // "chunk for s=" becomes "chunk for s=17".
        const size_t mark = expected.find("%s");
        if (mark != std::string::npos)
            expected.replace(mark, 2, std::to_string(s));
        else if (!expected.empty() && expected.back() == '=')
            expected += std::to_string(s);
        EXPECT_EQ(body, expected) << c.name;
        if (expected.empty()) {
            // The failed session's connections close.
            bool closed = false;
            // Reads until the server closes the downstream. This comes before the check of the
            // abort state, which therefore needs no wait.
            receive(downstream, 5000, &closed);
            EXPECT_TRUE(closed) << c.name;
            EXPECT_TRUE(hostile->isInAbortState()) << c.name;
        } else {
            EXPECT_FALSE(hostile->isInAbortState()) << c.name;
        }
        ::close(upstream);
        ::close(downstream);
        // Sessions that were only answered with an error are still alive at this point; closing
        // both sockets above is what ends them.
        hostile->decrementUseCount();
        // The steady session loses nothing.
        const std::string text = "steady" + std::to_string(round++);
        ASSERT_TRUE(sendText(steady.get(), text, err)) << err.getErrMsg();
        EXPECT_EQ(receiveText(steadyServer), text) << c.name;
        ASSERT_TRUE(sendText(steadyServer, text, err)) << err.getErrMsg();
        EXPECT_EQ(receiveText(steady.get()), text) << c.name;
    }
    closePair(steady, steadyServer);
}

// Clients that connect, pump and go, from several threads at once and at every stage of a
// session, against sessions that echo and ping: every session ends on both sides and the server
// holds nothing after. (An upstream POST that arrived as its session's last connection closed
// once ended that session twice, freeing it under its own abort.)
TEST_F(PumpClientAgainstOurServer, ClientsThatConnectPumpAndGoAtEveryStageLeaveNothingBehind) {
    struct Side {
        std::atomic<int> destroyed{0};
    };
    // Has no connectedCb, so no client session gains an extra use and each is destroyed once its
    // reference is dropped.
    PumpCallbacks cb;
    cb.messageFactory = textMessages;
    cb.sessionDestroyedCb = [](PumpSession*, void* user) { static_cast<Side*>(user)->destroyed++; };
    PumpConnectInfo info = localInfo(port);
    info.endpoint = "/echo/";
    // Many POSTs on their own connections, on both of the server's workers, when the client goes.
    info.allowPipelining = 0;
    info.upstreamConnections = 6;
    const int acceptedBefore = echoSessions().accepted.load();
    constexpr int kThreads = 4, kRounds = 24;
    // One count per thread, so that each thread can wait for exactly its own sessions.
    Side sides[kThreads];
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                PumpSessionRef client;
                Err err;
                // Success means that the attempt has begun, not that the session stands, so in
                // stage 0 the abort below can strike in the middle of connecting.
                if (!PumpSession::NewClientSide(err, info, &cb, &sides[t], client, nullptr) ||
                    !client->connectToServer(err, nullptr, nullptr)) {
                    ADD_FAILURE() << err.getErrMsg();
                    return;
                }
                // 0: gone while connecting; 1, 2: gone while its messages go up; 3: once one came back.
                const int stage = (round + t) % 4;
                if (stage > 0) {
                    client->waitConnectDone();
                    // Stage 1 sends 3 messages of 40000 bytes, stage 2 sends 6 of 80000 and stage
                    // 3 sends 9 of 120000, so the later stages leave more under way when the
                    // client goes.
                    for (int i = 0; i < 3 * stage; ++i)
                        sendText(client.get(), std::string(stage * 40000, 'x'), err);
                    if (stage == 3) {
                        EXPECT_EQ(receiveText(client.get()), "echo");
                    }
                }
                client->abort();
                client.reset();
                // After round r the thread's count must be r + 1. Waiting here keeps a thread to
                // one session at a time and makes a missing destruction show in its own round.
                EXPECT_TRUE(waitUntil([&] { return sides[t].destroyed.load() == round + 1; }));
            }
        });
    }
    // The threads use sides, cb and info from this frame, so they must be finished before it is
    // left.
    for (std::thread& c : clients) c.join();
    EXPECT_TRUE(waitUntil([&] { return echoSessions().ended.load() == echoSessions().accepted.load(); }));
    // Of the 4 * 24 = 96 rounds a quarter are stage 0, whose clients may leave before the server
    // accepts them. The other 72 wait for the connection, so at least that many must have been
    // accepted.
    EXPECT_GE(echoSessions().accepted.load() - acceptedBefore, kThreads * kRounds * 3 / 4);
    EXPECT_TRUE(backAtBaseline(*PumpClientAgainstOurServer::server));
}
