// What the pump's wire tests share: a downstream read over a raw socket, its HTTP chunking
// undone, and upstream POSTs of hand-made chunks.
#pragma once

#include <cstdint>
#include <string>

#include "utils/morvek_networking/http_server_peers_test.h"

namespace Morvek::Networking::pump_wire_tests {

// The body of a chunked response so far, its HTTP chunking undone; the pump's chunks need not
// line up with the HTTP ones.
inline std::string dechunked(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    if (at == std::string::npos) return "";
    at += 4;
    std::string body;
    for (;;) {
        const size_t lineEnd = response.find("\r\n", at);
        if (lineEnd == std::string::npos) break;
        const size_t size = std::stoul(response.substr(at, lineEnd - at), nullptr, 16);
        if (!size || lineEnd + 2 + size > response.size()) {
            body += response.substr(lineEnd + 2, size);
            break;
        }
        body += response.substr(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return body;
}

inline uint64_t le64(const std::string& bytes, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

// Header: magic, flags (chunk ID and secret ID), payload length, chunk ID, secret ID.
constexpr size_t kHeaderBytes = 6 + 8 + 8, kAcceptedBytes = 21;

// Opens a downstream on fd; its response and its body so far, once the acceptance is in.
inline std::string openDownstream(int port, int& fd, std::string& response) {
    fd = connectLoopback(port);
    if (!sendAll(fd, "GET /pump/downstream HTTP/1.1\r\nHost: t\r\n\r\n")) return "";
    std::string body;
    // Each read returns once it holds chunk framing: no waiting for the line to fall quiet.
    for (int i = 0; i < 40 && body.size() < kHeaderBytes + kAcceptedBytes; ++i) {
        response += receive(fd, 250, nullptr, "\r\n");
        body = dechunked(response);
    }
    return body;
}

inline std::string le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
}

// An upstream POST of one chunk (header with chunk ID and secret ID) on a kept-alive socket.
// An upstream request on /pump/ with any body.
inline std::string upstreamRequest(uint64_t sessionId, uint64_t cid, const std::string& body,
                                   const char* method = "POST") {
    return std::string(method) + " /pump/upstream?s=" + std::to_string(sessionId) +
           "&cid=" + std::to_string(cid) +
           " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A chunk with its chunk ID and secret ID.
inline std::string chunkBytes(uint64_t chunkId, uint64_t secret, const std::string& payload) {
    return std::string({char(0xB4), 0x06}) + le(payload.size(), 4) + le(chunkId, 8) + le(secret, 8) + payload;
}

inline std::string upstreamPost(uint64_t sessionId, uint64_t cid, uint64_t headerCid, uint64_t secret,
                                const std::string& payload, const char* method = "POST") {
    return upstreamRequest(sessionId, cid, chunkBytes(headerCid, secret, payload), method);
}

// Opens a downstream and reads its acceptance: the session and secret IDs; the socket in fd.
inline bool openSession(int port, int& fd, uint64_t& sessionId, uint64_t& secret) {
    std::string response;
    const std::string body = openDownstream(port, fd, response);
    if (body.size() < kHeaderBytes + kAcceptedBytes) return false;
    secret = le64(body, 14);
    sessionId = le64(body, kHeaderBytes + 9);
    return true;
}

}  // namespace Morvek::Networking::pump_wire_tests
