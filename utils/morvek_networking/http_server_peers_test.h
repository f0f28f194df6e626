// What the HTTP server tests share: free loopback ports, curl runs and raw sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "utils/morvek_networking/http_client_peers_test.h"
#include "utils/morvek_networking/include/morvek_networking/certificates.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {

// A port that was free a moment ago on 127.0.0.1, and the standard output of a command.
using http_client_tests::probeFreePort;
using http_client_tests::run;

// A plain endpoint at prefix whose requests go to handler with data.
inline SimpleHttpEndpoint* handlerEndpoint(const char* prefix, SimpleHttpEndpoint::RequestHandler handler,
                                           void* data = nullptr) {
    auto* endpoint = new SimpleHttpEndpoint(prefix, data);
    endpoint->requestHandler = handler;
    return endpoint;
}

// An endpoint that answers every request with its body.
inline SimpleHttpEndpoint* echoEndpoint(const char* prefix) {
    return handlerEndpoint(prefix, [](SimpleHttpRequest* request, void*) {
        Buffer body = request->getRequestBody();
        request->writeResponse(body);
        return 200;
    });
}

// Makes a self-signed certificate for localhost valid for days, saves it and its key in dir and
// sets tls up to serve them: the certificate's path, or empty (and err) when a step fails.
inline std::string serveSelfSigned(Err& err, const std::string& dir, int days, ServerSSLConfiguration& tls) {
    const std::string keyPath = dir + "/key.pem", certificatePath = dir + "/cert.pem";
    OpenSSL::X509Certificate certificate;
    const bool ok =
        certificate.generateRSAPrivateKey(err, 2048) &&
        certificate.generateSelfSignedX509ServerCert(err, days, "DE", "Kestrix Test", "localhost") &&
        certificate.saveToPEMFiles(err, keyPath.c_str(), nullptr, certificatePath.c_str()) &&
        tls.setCertificate(err, ServerSSLConfiguration::kCertificateFile, certificatePath.c_str()) &&
        tls.setCertificate(err, ServerSSLConfiguration::kPrivateKeyFile, keyPath.c_str());
    return ok ? certificatePath : std::string();
}

// Starts on a free loopback port, retrying when another process took it meanwhile.
inline bool startOnLoopback(HttpServer& server, Err& err, int& port, ServerSSLConfiguration* tls = nullptr,
                            uint32_t workers = 2) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        HttpServer::ServerSettings settings;
        settings.workerThreads = workers;
        settings.tls = tls;
        HttpServer::ListeningAt& at = settings.listening.add();
        at.address.set("127.0.0.1");
        at.port = port = probeFreePort();
        err = Err();
        if (server.start(err, settings)) return true;
        if (err.getCode() != ErrCode::kListenFailed) return false;
    }
    return false;
}

// A TCP client socket to 127.0.0.1:port; -1 when it cannot connect.
inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// What arrives until the peer closes, until `until` appears, or until milliseconds of quiet;
// closed tells whether the peer closed.
inline std::string receive(int fd, int milliseconds, bool* closed = nullptr, const char* until = nullptr) {
    std::string in;
    if (closed) *closed = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        in.append(chunk, static_cast<size_t>(n));
        if (until && in.find(until) != std::string::npos) break;
    }
    return in;
}

// Waits until the server holds nothing open.
inline bool backAtBaseline(HttpServer& server) {
    return waitUntil([&] {
        const HttpServerCounts c = httpServerCountsForTesting(&server);
        return c.connections == 0 && c.plainRequests == 0 && c.pumpRequests == 0 && c.load == 0;
    });
}

}  // namespace Morvek::Networking
