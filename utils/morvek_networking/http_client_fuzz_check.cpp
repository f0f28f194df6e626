// The HTTP client response fuzz target's check, kept beside the parser so that it reaches the
// library's own headers. Not part of the library; the fuzz builds compile it.
// Fuzzes the HTTP client's reading of a server's answer without sockets: the first byte picks
// how the bytes arrive (in one piece or in pieces of 1 to 15 bytes) and whether the peer closes
// after them; the rest is what a server sends. Every status handed on is 100 to 999, the body
// bytes never exceed the input, a Content-Length that was announced is what arrived, and every
// "Location" goes through the redirect reading, which gives a path that starts with '/' for an
// absolute target and a port of 1 to 65535.
#include <event2/buffer.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/morvek_networking/include/morvek_networking/headers.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_client_private.h"

namespace Morvek::Networking {

void fuzzHttpClientResponse(const uint8_t* data, size_t size);

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Checker final : ResponseSink {
    size_t inputSize = 0;
    size_t bodyBytes = 0;
    size_t responseBytes = 0;
    long long announced = -1;
    int responses = 0;

    bool onResponseHeaders(int status, Headers& headers) override {
        check(status >= 100 && status <= 999);
        responseBytes = 0;
        announced = -1;
        const Headers::const_iterator length = headers.find(Atom(Atom::kContentLength).asName(), 0);
        const Headers::const_iterator chunked = headers.find("transfer-encoding", -1);
        if (!length.atEnd() && chunked.atEnd() && status != 204 && status != 304)
            announced = std::strtoll(length.value(), nullptr, 10);
        const Headers::const_iterator location = headers.find(Atom(Atom::kLocation).asName(), 0);
        if (!location.atEnd()) {
            RedirectTarget target;
            if (parseRedirectLocation(location.value(), target) && target.absolute) {
                check(target.path.c_str()[0] == '/');
                check(target.port >= 1 && target.port <= 65535);
                check(!target.host.empty());
            }
        }
        return true;
    }
    bool onResponseBody(const uint8_t* data, size_t length) override {
        check(data != nullptr && length > 0);
        bodyBytes += length;
        responseBytes += length;
        check(bodyBytes <= inputSize);
        return true;
    }
    bool onResponseComplete() override {
        if (announced >= 0) check(responseBytes == size_t(announced));
        ++responses;
        return true;
    }
};

}  // namespace

void fuzzHttpClientResponse(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint8_t mode = data[0];
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    const size_t piece = (mode & 0x0f) == 0 ? (length ? length : 1) : size_t(mode & 0x0f);
    Checker checker;
    checker.inputSize = length;
    ResponseParser parser;
    parser.reset();
    evbuffer* input = evbuffer_new();
    ResponseParser::Outcome outcome = ResponseParser::kNeedMore;
    for (size_t at = 0; at < length && outcome == ResponseParser::kNeedMore; at += piece) {
        evbuffer_add(input, bytes + at, std::min(piece, length - at));
        outcome = parser.feed(input, checker);
        check(evbuffer_get_length(input) <= length);
    }
    if (outcome == ResponseParser::kNeedMore && (mode & 0x10)) parser.finish(checker);
    evbuffer_free(input);
    // And every line of the input as a Location value by itself.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    RedirectTarget target;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (parseRedirectLocation(text.substr(start, end - start).c_str(), target) && target.absolute)
            check(target.path.c_str()[0] == '/' && target.port >= 1 && target.port <= 65535);
        start = end + 1;
    }
}

}  // namespace Morvek::Networking
