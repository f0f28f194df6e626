// The service's listening sockets on loopback. The first bytes of each connection decide: the
// HTTP/2 preface hands the connection to the gRPC server, anything else is read as HTTP/1.1.
// A second port, when a certificate and key are given, speaks HTTP/1.1 over TLS.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kxasset {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method, target, path, query, body, peer;
    Headers headers;  // names in lower case
    bool secure = false;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    Headers headers;
    bool noAnswer = false;  // keep the connection open without answering
    // Asked again while a request is held: its answer, once it has one, is sent then.
    std::function<HttpResponse()> askAgain;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
// Takes over a connected socket that opened with the HTTP/2 preface.
using Http2Handoff = std::function<void(int fd)>;

class Front {
public:
    Front(HttpHandler http, Http2Handoff grpc);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds the ports (0 takes an ephemeral one; httpsPort only with a certificate and key);
    // start() then accepts connections.
    bool open(uint16_t port, uint16_t httpsPort, const std::string& certificate, const std::string& key,
              std::string& error);
    void start();
    uint16_t port() const { return m_plain.port; }
    uint16_t httpsPort() const { return m_tls.port; }
    bool secure() const { return m_tlsContext != nullptr; }
    // Closes the listening sockets, or opens them again on the same ports; open connections stay.
    bool setListening(bool listening);
    void close();

private:
    struct Listener {
        std::mutex mutex;
        int fd = -1;
        uint16_t port = 0;
        std::thread thread;
    };
    bool listenOn(Listener& listener, uint16_t port, std::string& error);
    void acceptLoop(Listener& listener, bool tls);
    void serve(int fd, bool tls);

    const HttpHandler m_http;
    const Http2Handoff m_grpc;
    Listener m_plain, m_tls;
    void* m_tlsContext = nullptr;  // SSL_CTX
    std::atomic<bool> m_stop{false};
};

// Decodes %xx and '+' of a query or form text.
std::string urlDecode(const std::string& text);
// The value of name in a query or form text ("a=1&b=2"), empty when absent.
std::string formValue(const std::string& form, const std::string& name);

}  // namespace kxasset
