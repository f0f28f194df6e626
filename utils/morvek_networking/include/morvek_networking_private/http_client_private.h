// The HTTP client's response parser, apart from any socket so that the fuzz target and the
// tests can feed it bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/headers.h"

struct evbuffer;

namespace Morvek {
class OneShotEvent;
}

namespace Morvek::Networking {

// What the parser hands on; false from a call stops the parser at once (the receiver may have
// released it).
class ResponseSink {
public:
    virtual bool onResponseHeaders(int status, Headers& headers) = 0;
    virtual bool onResponseBody(const uint8_t* data, size_t length) = 0;
    virtual bool onResponseComplete() = 0;

protected:
    ~ResponseSink() = default;
};

class ResponseParser {
public:
    static constexpr size_t kMaxLine = 16384;
    static constexpr int kMaxHeaders = 256;

    enum Outcome : int { kNeedMore = 0, kStopped = 1, kBroken = 2 };

    // Ready for the next response.
    void reset();
    // Consumes what it can of input; kBroken for a response no server should send.
    Outcome feed(evbuffer* input, ResponseSink& sink);
    // The peer closed: a body that runs to the close is complete; anything else begun is cut.
    Outcome finish(ResponseSink& sink);
    // Nothing of a response has arrived since the last reset.
    bool atResponseStart() const { return m_state == kStatusLine && !m_begun; }

private:
    enum State : int {
        kStatusLine,
        kHeaderLines,
        kBodyByLength,
        kChunkSize,
        kChunkData,
        kChunkDataEnd,
        kTrailers,
        kUntilClose,
        kDone,
    };
    bool startBody(ResponseSink& sink, Outcome& outcome);

    State m_state = kStatusLine;
    bool m_begun = false;
    int m_status = -1;
    int m_headerCount = 0;
    uint64_t m_remaining = 0;
    Headers m_headers;
};

// Splits a "Location" value as the client follows it: false when it cannot be followed.
struct RedirectTarget {
    bool absolute = false;
    bool tls = false;
    TsUtils::CharString host;
    int port = -1;
    TsUtils::CharString path;
};
bool parseRedirectLocation(const char* location, RedirectTarget& out);

class HttpClient;

// For the pools: whether a client can take a request now, and whether (if not) it may become
// able to, being busy on a running worker.
bool httpClientAvailable(HttpClient* client, bool* candidate);

// Those waiting for one of several clients to turn idle.
struct PoolWaiter {
    OneShotEvent* event;
    HttpClient** candidates;
    int count;
    PoolWaiter* next;
};
// The lock of the waiter list; a client that turns idle sets the event of each waiter that
// lists it.
void lockPoolWaiters();
void unlockPoolWaiters();
// With the lock held.
void addPoolWaiter(PoolWaiter* waiter);
void removePoolWaiter(PoolWaiter* waiter);

}  // namespace Morvek::Networking
