// http_client_load: requests per second of the library's HTTP client against the library's own
// HTTP server on 127.0.0.1, in keep-alive mode (one request at a time over one connection) and
// in pipelined mode (a window of requests written back to back). Every reply must carry the
// number its request asked for, so a lost, doubled or crossed reply fails the run. Beside it,
// curl fetching the same endpoint over one kept connection, the plain equivalent.
// The server answers only the first request of a batch written back to back, so the pipelined
// run is made on request (--pipelined); a time-out then ends it instead of a hang.
//   build/bin/http_client_load [--requests N] [--rounds N] [--window N] [--pipelined] [--quick]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "utils/morvek_networking/include/morvek_networking/http_client.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"

namespace {

using namespace Morvek;
using namespace Morvek::Networking;

// Answers "n=<number>" with "<number>".
int echoNumber(SimpleHttpRequest* request, void*) {
    const char* n = request->getQueryParam("n");
    request->writeTextResponse(n ? n : "-");
    return 200;
}

// What came back, filled on the client's worker.
struct Tally {
    std::mutex lock;
    std::vector<std::string> expected;  // by request id order
    std::vector<ReqIDGeneralType> ids;
    int64_t matched = 0;
    int64_t wrong = 0;
    int64_t failed = 0;
    std::atomic<int64_t> done{0};
};

struct Token {
    Tally* tally;
    std::string expected;
};

HttpClient::Callbacks callbacks() {
    HttpClient::Callbacks cb;
    cb.responseCompletedCb = [](const RequestInfo&, ReqTokenGeneralType* token, Response& response) {
        auto* t = static_cast<Token*>(token);
        Buffer body;
        response.getResponseData(body);
        const size_t n = body.getLength();
        const std::string text(n ? static_cast<const char*>(body.pullup(n)) : "", n);
        std::lock_guard<std::mutex> guard(t->tally->lock);
        if (response.status == 200 && text == t->expected)
            ++t->tally->matched;
        else
            ++t->tally->wrong;
    };
    cb.responseErrorCb = [](const RequestInfo&, ResponseErrorInfo&, ReqTokenGeneralType* token) {
        auto* t = static_cast<Token*>(token);
        std::lock_guard<std::mutex> guard(t->tally->lock);
        ++t->tally->failed;
    };
    cb.requestRemovedCb = [](const RequestInfo&, ReqTokenGeneralType* token, int) {
        static_cast<Token*>(token)->tally->done.fetch_add(1);
    };
    return cb;
}

// Requests per second of one run; tally counts what came back.
double runClient(int port, int mode, int requests, int window, Tally& tally) {
    HttpClient client;
    Err err;
    client.setServer(err, "127.0.0.1", port, nullptr);
    client.setCallbacks(err, callbacks(), nullptr);
    client.setMode(err, mode);
    const MvTimeval timeout{5, 0};
    client.setRequestTimeout(err, &timeout);
    if (err.isError()) {
        std::fprintf(stderr, "http_client_load: %s\n", err.getErrMsg());
        std::exit(1);
    }
    std::vector<Token> tokens(static_cast<size_t>(requests));
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (sent < requests) {
        const int batch = mode == HttpClient::kPipelinedMode ? std::min(window, requests - sent) : 1;
        for (int i = 0; i < batch; ++i, ++sent) {
            Token& token = tokens[size_t(sent)];
            token.tally = &tally;
            token.expected = std::to_string(sent * 7 + 3);
            const std::string path = "/n/?n=" + token.expected;
            ReqIDGeneralType id = 0;
            if (!client.request(err, path.c_str(), HttpClient::kGet, &token, nullptr, &id)) {
                std::fprintf(stderr, "http_client_load: request %d refused: %s\n", sent,
                             err.getFullErrMsg().c_str());
                std::exit(1);
            }
        }
        client.waitForRequestCompletion(nullptr);
    }
    const double seconds = kxbench::secondsSince(start);
    client.disconnect();
    return requests / seconds;
}

// curl over one kept connection for the same endpoint: the plain equivalent.
double runCurl(int port, int requests) {
    std::string urls;
    for (int i = 0; i < requests; ++i)
        urls += " http://127.0.0.1:" + std::to_string(port) + "/n/?n=" + std::to_string(i);
    const std::string command = "curl -s" + urls + " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    return requests / kxbench::secondsSince(start);
}

// "median (min to max)" of the rounds.
std::string spread(const std::vector<double>& rates) {
    char text[96];
    const kxbench::Spread spread = kxbench::spreadOf(rates);
    std::snprintf(text, sizeof text, "%10.0f requests/s (median; %.0f to %.0f)", spread.median, spread.low,
                  spread.high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t requests = 2000;
    int32_t rounds = 5;
    int32_t window = 16;
    bool withPipelined = false;
    const char* usage =
        "usage: http_client_load [--requests N] [--rounds N] [--window N] [--pipelined] [--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage, [&] { requests = 200, rounds = 1; },
                                     {{"--requests", requests},
                                      {"--rounds", rounds},
                                      {"--window", window},
                                      {"--pipelined", withPipelined}}))
        return 2;
    if (requests < 1 || rounds < 1 || window < 1) return kxbench::benchUsage(usage);

    NetworkingContext& library = *getMorvekNetworkingContext();
    Err err;
    if (!library.initializeProcess(err) || !library.establishClientRequestPool(err, 1)) {
        std::fprintf(stderr, "http_client_load: the library did not start: %s\n", err.getErrMsg());
        return 1;
    }
    HttpServer server;
    auto* endpoint = new SimpleHttpEndpoint("/n/", nullptr);
    endpoint->requestHandler = echoNumber;
    server.addEndpoint(err, endpoint);
    HttpServer::ServerSettings settings;
    settings.workerThreads = 2;
    HttpServer::ListeningAt& at = settings.listening.add();
    at.address.set("127.0.0.1");
    at.port = -1;
    if (!server.start(err, settings)) {
        std::fprintf(stderr, "http_client_load: the server did not start: %s\n", err.getErrMsg());
        return 1;
    }
    const HttpServer::ListeningAt* bound = nullptr;
    if (server.getListeningOn(bound) < 1 || !bound) {
        std::fprintf(stderr, "http_client_load: the server listens nowhere\n");
        return 1;
    }
    const int port = bound[0].port;

    std::vector<double> keepAlive, pipelined, curl;
    int64_t matched = 0, wrong = 0, failed = 0, removed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const int mode : {int(HttpClient::kKeepAliveMode), int(HttpClient::kPipelinedMode)}) {
            if (mode == HttpClient::kPipelinedMode && !withPipelined) continue;
            Tally tally;
            const double rate = runClient(port, mode, requests, window, tally);
            (mode == HttpClient::kKeepAliveMode ? keepAlive : pipelined).push_back(rate);
            matched += tally.matched;
            wrong += tally.wrong;
            failed += tally.failed;
            removed += tally.done.load();
        }
        curl.push_back(runCurl(port, requests));
    }
    server.stop(0);
    library.deinitializeProcess();

    const int64_t total = int64_t(requests) * rounds * (withPipelined ? 2 : 1);
    std::printf("http_client_load: %d requests a run, %d rounds, pipelined window %d, 127.0.0.1\n", requests,
                rounds, window);
    std::printf("  client keep-alive   %s\n", spread(keepAlive).c_str());
    if (withPipelined)
        std::printf("  client pipelined    %s\n", spread(pipelined).c_str());
    else
        std::printf(
            "  client pipelined    (not run: the server answers one request of a pipelined batch; --pipelined)\n");
    std::printf("  curl keep-alive     %s, the plain equivalent\n", spread(curl).c_str());
    std::printf("  replies matched %lld, wrong %lld, failed %lld, removed %lld of %lld\n", (long long)matched,
                (long long)wrong, (long long)failed, (long long)removed, (long long)total);
    if (matched != total || wrong || failed || removed != total) {
        std::printf("some replies were lost or crossed\n");
        return 1;
    }
    std::printf("every reply matched its request\n");
    return 0;
}
