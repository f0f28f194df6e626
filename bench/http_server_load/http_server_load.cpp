// http_server_load: requests and megabytes per second of the networking library's HTTP server
// under N concurrent keep-alive clients (libcurl's multi interface, one connection each) on
// 127.0.0.1, each sending M requests with bodies of its own to an echo endpoint, plain and over
// TLS (target: the plain run at least 10,000 requests a second with 32 clients and 2 workers).
// Every reply is checked against the body its client sent, so a lost, doubled or crossed reply
// fails the run; so does a run longer than --seconds.
//   build/bin/http_server_load [--clients N] [--requests M] [--bytes B] [--workers W]
//                              [--rounds R] [--seconds S] [--quick]
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/certificates.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"

namespace {

using Morvek::Err;
using Morvek::Networking::HttpServer;
using Morvek::Networking::SimpleHttpEndpoint;
using Morvek::Networking::SimpleHttpRequest;

// Returns the body it was given unchanged, which is what lets runRound tell a crossed reply from a
// right one by plain comparison.
int echo(SimpleHttpRequest* request, void*) {
    Morvek::Buffer body = request->getRequestBody();
    request->writeResponse(body);
    return 200;
}

// On the highest free port from 45000 down.
bool startServer(HttpServer& server, int workers, Morvek::ServerSSLConfiguration* tls, int& port) {
    HttpServer::ServerSettings settings;
    settings.workerThreads = static_cast<uint32_t>(workers);
    settings.tls = tls;
    HttpServer::ListeningAt& at = settings.listening.add();
    at.address.set("127.0.0.1");
    at.port = -1;
    Err err;
    if (!server.start(err, settings)) {
        std::fprintf(stderr, "http_server_load: the server did not start: %s\n", err.getErrMsg());
        return false;
    }
    // The listening settings name no fixed port, so the one the server really took is read back
    // here; main builds the URL and the resolve entry from it.
    const HttpServer::ListeningAt* table = nullptr;
    server.getListeningOn(table);
    port = table[0].port;
    return true;
}

// One simulated client with at most one request in flight. Its handle points back at this struct
// and into body, so the struct must stay at one address and body must stay unchanged while a
// transfer runs.
struct Client {
    CURL* handle = nullptr;
    int index = 0;
    // Goes up when a request finishes, however it ended, so during a transfer it is the number of
    // the current request, counted from 0.
    int sent = 0;
    int answered = 0;
    int wrong = 0;
    std::string body;
    std::string reply;
};

// libcurl may deliver a reply in several pieces, so each is appended. Returning any other count
// than the one received would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<Client*>(user)->reply.append(data, size * count);
    return size * count;
}

// A body that names its client and request, padded to the size asked for.
void makeBody(Client& c, int bytes) {
    char head[48];
    const int length = std::snprintf(head, sizeof head, "c%d-r%d-", c.index, c.sent);
    // The length is never below that of the head, so the name is not cut off. Client 27 on request
    // 3 with 16 bytes gets "c27-r3-" and then nine times 'b', since 27 % 26 is 1.
    c.body.assign(static_cast<size_t>(std::max(length, bytes)), static_cast<char>('a' + c.index % 26));
    std::copy(head, head + length, c.body.begin());
    c.reply.clear();
    // libcurl keeps this pointer and does not copy the bytes, so it must be set again whenever
    // body is refilled, and only between transfers.
    curl_easy_setopt(c.handle, CURLOPT_POSTFIELDS, c.body.data());
    curl_easy_setopt(c.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(c.body.size()));
}

// Result of one timed run. A finished request counts as answered, wrong or failed; lost holds
// those that never finished, so it is above zero only after a time-out.
struct Round {
    double requestsPerSecond = 0;
    double megabytesPerSecond = 0;
    long long lost = 0;
    long long wrong = 0;
    long long failed = 0;
    bool timedOut = false;
};

// Drives all clients from this one thread through a multi handle. Each client starts with one
// request in flight, and each completion is checked and at once replaced by that client's next
// request, until all have made theirs or the time is up.
Round runRound(const std::string& url, const std::string& resolve, const std::string& caFile, int clients,
               int requests, int bytes, int seconds) {
    CURLM* multi = curl_multi_init();
    // The connection cache belongs to the multi handle and has room for one connection per client,
    // so a finished transfer can leave its connection open for the next request.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(clients));
    curl_slist* resolveList = resolve.empty() ? nullptr : curl_slist_append(nullptr, resolve.c_str());
    // No "Expect: 100-continue" round trip for small bodies.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    // Sized once and never grown: the handles hold pointers to the elements, which a reallocation
    // would leave dangling.
    std::vector<Client> all(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        Client& c = all[static_cast<size_t>(i)];
        c.index = i;
        c.handle = curl_easy_init();
        curl_easy_setopt(c.handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c.handle, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c.handle, CURLOPT_WRITEDATA, &c);
        curl_easy_setopt(c.handle, CURLOPT_PRIVATE, &c);
        curl_easy_setopt(c.handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c.handle, CURLOPT_TCP_NODELAY, 1L);
        if (resolveList) curl_easy_setopt(c.handle, CURLOPT_RESOLVE, resolveList);
        if (!caFile.empty()) curl_easy_setopt(c.handle, CURLOPT_CAINFO, caFile.c_str());
        makeBody(c, bytes);
        curl_multi_add_handle(multi, c.handle);
    }
    Round round;
    long long bodyBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // Counts clients with requests still to finish, not running transfers; it drops only when a
    // client's last request is done.
    int active = clients;
    while (active > 0) {
        if (kxbench::secondsSince(start) > seconds) {
            round.timedOut = true;
            break;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // One perform call can finish several transfers, so the queue is drained before waiting
        // again.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Client* c = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&c));
            long status = 0;
            curl_easy_getinfo(c->handle, CURLINFO_RESPONSE_CODE, &status);
            curl_multi_remove_handle(multi, c->handle);
            if (message->data.result != CURLE_OK || status != 200) {
                ++round.failed;
            } else if (c->reply != c->body) {
                ++c->wrong;
            } else {
                ++c->answered;
                // The body counts twice, once sent and once received. 10,000 requests a second of
                // 256 bytes thus give 5.12 MB/s, headers left out.
                bodyBytes += static_cast<long long>(2 * c->body.size());
            }
            // A failed or wrong reply also uses up its request and is not repeated, so each client
            // makes exactly the asked number unless time runs out.
            if (++c->sent < requests) {
                makeBody(*c, bytes);
                curl_multi_add_handle(multi, c->handle);
            } else {
                --active;
            }
        }
        // Waits for socket activity, but 100 ms at most, so that the time limit at the top of the
        // loop is still looked at when the server falls silent.
        if (active > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // Taken before the clean-up so that closing the connections does not count.
    const double elapsed = kxbench::secondsSince(start);
    long long answered = 0;
    for (Client& c : all) {
        answered += c.answered;
        round.wrong += c.wrong;
        round.lost += requests - c.answered - c.wrong;
        // After a time-out some handles are still in the multi handle and have to leave it before
        // they are destroyed.
        curl_multi_remove_handle(multi, c.handle);
        curl_easy_cleanup(c.handle);
    }
    // Failures are counted for the round, not per client, so they come off after the sum. One
    // client with 50 requests, 45 answered, 1 wrong and 1 failed gives 50 - 45 - 1 = 4, less 1, so
    // 3 lost.
    round.lost -= round.failed;
    round.requestsPerSecond = static_cast<double>(answered) / elapsed;
    round.megabytesPerSecond = static_cast<double>(bodyBytes) / elapsed / 1e6;
    curl_slist_free_all(headers);
    curl_slist_free_all(resolveList);
    curl_multi_cleanup(multi);
    return round;
}

}  // namespace

// Runs all rounds in plain HTTP and then again over TLS, with a new server for each. Exits with 2
// on bad arguments, and with 1 when the set-up fails or any round had a bad reply or ran out of
// time.
int main(int argc, char** argv) {
    int32_t clients = 32, requests = 2000, bytes = 256, workers = 2, rounds = 3, seconds = 120;
    const char* usage =
        "http_server_load [--clients N] [--requests M] [--bytes B] [--workers W] [--rounds R] [--seconds S] "
        "[--quick]";
    if (!kxbench::readQuickBenchArgs(argc, argv, usage,
                                     [&] {
                                         clients = 8;
                                         requests = 50;
                                         rounds = 1;
                                         seconds = 60;
                                     },
                                     {{"--clients", clients},
                                      {"--requests", requests},
                                      {"--bytes", bytes},
                                      {"--workers", workers},
                                      {"--rounds", rounds},
                                      {"--seconds", seconds}}))
        return 2;
    // With at most 1000 clients, 16 bytes hold the whole head up to request 999999999
    // ("c999-r999999999-" is 16 characters); beyond that makeBody lengthens the body.
    if (clients < 1 || clients > 1000 || requests < 1 || bytes < 16 || workers < 1 || rounds < 1 ||
        seconds < 1)
        return kxbench::benchUsage(usage);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // A self-signed certificate for localhost, which the TLS clients trust alone.
    char folder[] = "/tmp/kx_http_load_XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string keyPath = std::string(folder) + "/key.pem",
                      certificatePath = std::string(folder) + "/cert.pem";
    Err err;
    Morvek::OpenSSL::X509Certificate certificate;
    Morvek::ServerSSLConfiguration tls;
    // The order matters: the certificate is signed with the key made first, and both must be on
    // disk before the server configuration loads them. The chain stops at the first failure, whose
    // message is printed.
    if (!certificate.generateRSAPrivateKey(err, 2048) ||
        !certificate.generateSelfSignedX509ServerCert(err, 2, "DE", "Kestrix Bench", "localhost") ||
        !certificate.saveToPEMFiles(err, keyPath.c_str(), nullptr, certificatePath.c_str()) ||
        !tls.setCertificate(err, Morvek::ServerSSLConfiguration::kCertificateFile, certificatePath.c_str()) ||
        !tls.setCertificate(err, Morvek::ServerSSLConfiguration::kPrivateKeyFile, keyPath.c_str())) {
        std::fprintf(stderr, "http_server_load: no TLS certificate: %s\n", err.getErrMsg());
        return 1;
    }

    bool sound = true;
    for (const bool secure : {false, true}) {
        HttpServer server;
        auto* endpoint = new SimpleHttpEndpoint("/echo/", nullptr);
        endpoint->requestHandler = echo;
        server.addEndpoint(err, endpoint);
        int port = 0;
        if (!startServer(server, workers, secure ? &tls : nullptr, port)) return 1;
        const std::string p = std::to_string(port);
        const std::string url =
            secure ? "https://localhost:" + p + "/echo/" : "http://127.0.0.1:" + p + "/echo/";
        const std::string resolve = secure ? "localhost:" + p + ":127.0.0.1" : "";
        std::vector<double> rates, megabytes;
        for (int r = 0; r < rounds; ++r) {
            const Round round =
                runRound(url, resolve, secure ? certificatePath : "", clients, requests, bytes, seconds);
            // One bad round settles the exit code, but the remaining rounds still run and its
            // rates still enter the medians.
            if (round.lost || round.wrong || round.failed || round.timedOut) sound = false;
            rates.push_back(round.requestsPerSecond);
            megabytes.push_back(round.megabytesPerSecond);
            std::printf(
                "http_server_load: %s, round %d: %.0f requests/s, %.1f MB/s, %lld lost, %lld with another body, "
                "%lld failed%s\n",
                secure ? "TLS" : "plain", r + 1, round.requestsPerSecond, round.megabytesPerSecond,
                round.lost, round.wrong, round.failed, round.timedOut ? ", out of time" : "");
        }
        const kxbench::Spread spread = kxbench::spreadOf(rates);
        std::printf(
            "http_server_load: %s: median %.0f requests/s (range %.0f to %.0f), %.1f MB/s, %d clients x %d requests "
            "of %d bytes, %d workers%s\n",
            secure ? "TLS" : "plain", spread.median, spread.low, spread.high, kxbench::median(megabytes),
            clients, requests, bytes, workers, secure ? "" : " (target 10000 with 32 clients on 2 cores)");
        server.stop(0);
    }
    // Only now, since the TLS clients of every round are given the certificate by its path; the
    // folder must also be empty before rmdir can remove it.
    std::remove(keyPath.c_str());
    std::remove(certificatePath.c_str());
    ::rmdir(folder);
    curl_global_cleanup();
    std::printf("http_server_load: %s\n",
                sound ? "every reply arrived once, with its own body" : "REPLIES LOST, CROSSED OR FAILED");
    return sound ? 0 : 1;
}
