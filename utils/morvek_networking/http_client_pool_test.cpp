// Client pools, synchronous requests and cached HTTP files against the misbehaving server.
#include "utils/morvek_networking/include/morvek_networking/http_client_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <utime.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/http_client_peers_test.h"
#include "sdkutils/base/files.h"
#include "utils/morvek_networking/include/morvek_networking/http_caching.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace http_client_tests {

// Runs client pools, synchronous requests and cached files against a misbehaving server in a child
// process. Each test gets a library with one client worker, a server on its own port and an empty
// scratch folder, and TearDown gives them back. Tests build addresses with url() and judge the
// cache by the file's content, since the server answers different paths with different texts. An
// Err stays set once a call has failed, so the tests clear it before they go on.
class PoolsAndFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Err err;
        NetworkingContext& library = *getMorvekNetworkingContext();
        ASSERT_TRUE(library.initializeProcess(err) && library.establishClientRequestPool(err, 1))
            << (err.getErrMsg() ? err.getErrMsg() : "");
        ASSERT_TRUE(startMisbehavingServer(server, port));
        scratch = kxos::uniqueScratchFolder("kx-http-cache-");
        ASSERT_FALSE(scratch.empty());
    }
    void TearDown() override {
        server.stop();
        std::error_code ignored;
        // The error_code form does not throw, so the library is shut down even if the folder
        // cannot be removed.
        std::filesystem::remove_all(scratch, ignored);
        getMorvekNetworkingContext()->deinitializeProcess();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    Peer server;
    int port = 0;
    std::string scratch;
};

// Stands in where the client insists on a completion callback and the test has no use for the
// answer.
void noResponse(const RequestInfo&, ReqTokenGeneralType*, Response&) {}

TEST_F(PoolsAndFiles, APoolHandsOutItsClientsInTurnAndResolvesOnce) {
    HttpClientPool pool;
    Err err;
    // Before initialize there are no clients, so a setter reports kNotReady instead of succeeding
    // on nothing.
    EXPECT_FALSE(pool.setMode(err, 2));
    EXPECT_EQ(err.getCode(), ErrCode::kNotReady);
    err = Err();
    EXPECT_EQ(pool.findAvailable(nullptr), nullptr);
    EXPECT_FALSE(pool.initialize(0));
    ASSERT_TRUE(pool.initialize(3));
    EXPECT_FALSE(pool.initialize(3));
    // Neither an index nor the -1 for "none", so a call that failed to write it would show.
    int index = -2;
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(pool.findAvailable(&index), nullptr);
        order.push_back(index);
    }
    // No request runs, so all clients stay free and only the turn decides: after client 2 the
    // index wraps, (2 + 1) % 3 = 0.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
    const int64_t before = httpClientCountsForTesting().lookups;
    ASSERT_TRUE(pool.setServer(err, "localhost", port, nullptr)) << err.getErrMsg();
    // Three clients and one lookup: the first fills the shared address and the others use it. The
    // counter is compared as a difference because earlier work may have raised it.
    EXPECT_EQ(httpClientCountsForTesting().lookups - before, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.client(i)->serverPort(), port);
    EXPECT_TRUE(pool.client(2)->serverAddress() == pool.client(0)->serverAddress());
    Headers headers;
    headers.set("X-Pool", "1");
    ASSERT_TRUE(pool.setHeaders(err, headers, false));
    EXPECT_EQ(pool.client(0)->getHeaders().count(), 1);
    EXPECT_EQ(pool.client(2)->getHeaders().count(), 1);
    // Clients 0 and 1 got copies and client 2 took the original, which leaves the caller's object
    // empty.
    EXPECT_EQ(headers.count(), 0);
    // The pool's clients do real work.
    HttpClient* client = pool.waitAvailable(&index);
    ASSERT_NE(client, nullptr);
    HttpSyncResult* result = client->requestSync(err, "/ok", HttpClient::kGet, nullptr);
    ASSERT_NE(result, nullptr) << err.getErrMsg();
    EXPECT_EQ(result->httpStatus, 200);
    EXPECT_STREQ(result->data, "ok");
    HttpSyncResult::Delete(result);
    // Delete also clears the caller's pointer.
    EXPECT_EQ(result, nullptr);
    pool.destroy();
    EXPECT_EQ(pool.count(), 0);
}

TEST_F(PoolsAndFiles, AWaitForAPoolWhoseWorkersStoppedEndsAtOnce) {
    // A wait that never ended would otherwise hang the whole run.
    TestWatchdog watchdog(60, "pool with stopped workers");
    HttpClientPool pool;
    ASSERT_TRUE(pool.initialize(2));
    Err err;
    ASSERT_TRUE(pool.setServer(err, "127.0.0.1", port, nullptr));
    HttpClient::Callbacks callbacks;
    callbacks.responseCompletedCb = noResponse;
    ASSERT_TRUE(pool.setCallbacks(err, callbacks, nullptr));
    ASSERT_TRUE(pool.setMode(err, HttpClient::kClassic));
    int token = 0;
    // The slow "/trickle" keeps both clients busy, so neither is free when the workers stop.
    for (int i = 0; i < 2; ++i) {
        ReqIDGeneralType id = 0;
        ASSERT_TRUE(pool.client(i)->request(err, "/trickle", HttpClient::kGet, &token, nullptr, &id));
    }
    getMorvekNetworkingContext()->shutdownHttpClientThreadPool();
    // No worker is left to finish the requests, so a wait for a free client must give up instead
    // of blocking.
    EXPECT_EQ(pool.waitAvailable(nullptr), nullptr);
    EXPECT_EQ(pool.findAvailable(nullptr), nullptr);
    ReqIDGeneralType id = 0;
    EXPECT_FALSE(pool.client(0)->request(err, "/ok", HttpClient::kGet, &token, nullptr, &id));
    EXPECT_EQ(err.getCode(), ErrCode::kShuttingDown);
}

// A null result means that the request was refused before it started, with the reason in err. A
// result with httpStatus -1 means that it ran and failed, with the reason in the result.
TEST_F(PoolsAndFiles, SynchronousRequestsGiveStatusBodyAndErrors) {
    HttpClient client;
    Err err;
    ASSERT_TRUE(client.setServer(err, "127.0.0.1", port, nullptr));
    HttpSyncResult* result = client.requestSync(err, "/empty204", HttpClient::kGet, nullptr);
    ASSERT_NE(result, nullptr) << err.getErrMsg();
    EXPECT_EQ(result->httpStatus, 204);
    // A 204 has no body, so data stays null instead of pointing at an empty text.
    EXPECT_EQ(result->data, nullptr);
    EXPECT_EQ(result->dataLength, 0);
    HttpSyncResult::Delete(result);
    // The keep-alive connection is still open: the client refuses another synchronous request.
    EXPECT_EQ(client.requestSync(err, "/ok", HttpClient::kGet, nullptr), nullptr);
    EXPECT_EQ(err.getCode(), ErrCode::kWrongState);
    EXPECT_STREQ(err.getErrMsg(), "callbacks can only be set on an idle, unconnected client object");
    err = Err();
    // Closing the connection brings the client back to the idle, unconnected state that a
    // synchronous request needs.
    client.disconnect();
    result = client.requestSync(err, "/truncated", HttpClient::kGet, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->httpStatus, -1);
    // The same code 6 and text that the asynchronous client reports when a server closes too
    // early.
    EXPECT_EQ(result->errorCode, 6u);
    EXPECT_STREQ(result->getUserErrorMsg().c_str(), "server disconnected unexpectedly");
    HttpSyncResult::Delete(result);
}

void setModified(const std::string& path, time_t when) {
    // Sets access and modification time alike, in whole seconds.
    utimbuf times{when, when};
    ::utime(path.c_str(), &times);
}

TEST_F(PoolsAndFiles, ACachedFileIsDownloadedWhenMissingOrStaleAndKeptOtherwise) {
    TestWatchdog watchdog(60, "cached files");
    // The folder "sub" does not exist yet, so the download has to make it.
    const std::string cache = scratch + "/sub/cached.txt";
    {
        CachedHttpFile file(url("/ok").c_str(), cache.c_str(), 1);
        EXPECT_STREQ(file.cachePath().c_str(), cache.c_str());
        Err err = file.init();
        ASSERT_TRUE(err.isOk()) << err.getErrMsg();
        EXPECT_EQ(kxos::fileContent(cache), "ok");
    }
    // Fresh enough: used without asking the server (which serves something else there).
    std::ofstream(cache) << "kept";
    // 1800 seconds is half of the one hour allowed below.
    setModified(cache, std::time(nullptr) - 1800);
    EXPECT_TRUE(CachedHttpFile(url("/other").c_str(), cache.c_str(), 1).init().isOk());
    // The server would have sent "other" for this path, so "kept" proves that nothing was
    // downloaded.
    EXPECT_EQ(kxos::fileContent(cache), "kept");
    // Age 0 takes only a copy from this second or the future.
    setModified(cache, std::time(nullptr) + 3600);
    EXPECT_TRUE(CachedHttpFile(url("/other").c_str(), cache.c_str(), 0).init().isOk());
    EXPECT_EQ(kxos::fileContent(cache), "kept");
    // Ten seconds old with an allowed age of 0 is stale, so this time the file is replaced.
    setModified(cache, std::time(nullptr) - 10);
    EXPECT_TRUE(CachedHttpFile(url("/other").c_str(), cache.c_str(), 0).init().isOk());
    EXPECT_EQ(kxos::fileContent(cache), "other");
    // A very large age in hours still means "fresh" (its seconds do not fit 32 bits).
    std::ofstream(cache) << "old";
    // 1193047 hours are 4294969200 seconds, 1904 more than 2^32. Cut to 32 bits the limit would be
    // about half an hour, and this copy of two days would be fetched again.
    setModified(cache, std::time(nullptr) - 2 * 86400);
    EXPECT_TRUE(CachedHttpFile(url("/other").c_str(), cache.c_str(), 1193047).init().isOk());
    EXPECT_EQ(kxos::fileContent(cache), "old");
    // An empty 200 is an empty file.
    setModified(cache, std::time(nullptr) - 7200);
    EXPECT_TRUE(CachedHttpFile(url("/empty200").c_str(), cache.c_str(), 1).init().isOk());
    // The two-hour-old "old" was over the limit of one hour, and an empty answer counts as a
    // successful download that replaces it.
    EXPECT_EQ(kxos::fileContent(cache), "");
}

TEST_F(PoolsAndFiles, AFailedDownloadLeavesTheOldCopy) {
    TestWatchdog watchdog(60, "cached file failures");
    const std::string cache = scratch + "/cached.txt";
    // Two hours old against an allowed age of one hour, so each init below has to try the
    // download. A failure leaves the file as it was, so it is still stale for the next one.
    const auto stale = [&] {
        std::ofstream(cache) << "old";
        setModified(cache, std::time(nullptr) - 7200);
    };
    stale();
    Err err = CachedHttpFile(url("/missing").c_str(), cache.c_str(), 1).init();
    EXPECT_EQ(err.getCode(), ErrCode::kRemoteFailed);
    EXPECT_STREQ(err.getErrMsg(), "Bad http server response code(404) - .");
    err = CachedHttpFile(url("/redirect-without-location").c_str(), cache.c_str(), 1).init();
    EXPECT_EQ(err.getCode(), ErrCode::kRemoteFailed);
    EXPECT_STREQ(err.getErrMsg(), "error in http protocol");
    // An empty URL, and below one without a path, are bad arguments, told apart from a server that
    // failed.
    err = CachedHttpFile("", cache.c_str(), 1).init();
    EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument);
    err = CachedHttpFile(("http://127.0.0.1:" + std::to_string(port)).c_str(), cache.c_str(), 1).init();
    EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument);
    EXPECT_EQ(kxos::fileContent(cache), "old");
    // The write itself fails (the file size limit stops it after 4 bytes of the 20).
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process; ignored, it lets the write fail with an error that
    // the code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down, because an unprivileged process could not raise a lowered
    // hard limit again.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    err = CachedHttpFile(url("/trickle").c_str(), cache.c_str(), 1).init();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal are put back before the first check, so that a failing check can still
    // write its report.
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(err.getCode(), ErrCode::kRemoteFailed);
    // Neither half of the new text nor the temporary file beside the target may stay behind.
    EXPECT_EQ(kxos::fileContent(cache), "old");
    EXPECT_FALSE(TsUtils::fileExists((cache + ".tmp").c_str()));
}

}  // namespace http_client_tests
}  // namespace Morvek::Networking
