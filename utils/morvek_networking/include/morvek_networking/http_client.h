// The asynchronous HTTP/1.1 client: one server (optionally through a proxy), one connection at
// a time, in classic, keep-alive or pipelined mode. The caller configures it while it is idle
// and queues requests; the network work and every callback run on an HTTP client worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/headers.h"

namespace Morvek {

class ClientSSLConfiguration;
class OneShotEvent;

using ReqTokenGeneralType = void;
using ReqIDGeneralType = uint64_t;

// A time-out as the library's records keep it: 32-bit seconds and microseconds.
struct MvTimeval {
    int32_t tv_sec;
    int32_t tv_usec;
};

namespace Networking {

class HttpClient;
class HttpSyncResult;
struct HttpClientState;
struct HttpClientRequest;

struct MORVEK_API RequestInfo {
    uint32_t structSize = 32;
    HttpClient* client = nullptr;
    ReqIDGeneralType id = 0;
    void* userData = nullptr;
};
static_assert(sizeof(RequestInfo) == 32, "RequestInfo keeps its size");

struct MORVEK_API ResponseProgress {
    uint32_t structSize = 24;
    uint32_t abort = 0;
    int32_t percent = -1;
    uint64_t bytesReceived = 0;
};
static_assert(sizeof(ResponseProgress) == 24, "ResponseProgress keeps its size");

struct MORVEK_API ConnectionInfo {
    uint32_t encrypted = 0;
    uint32_t viaProxy = 0;
};

struct MORVEK_API ResponseErrorInfo {
    uint32_t code = 0;
    int32_t osError = 0;
    uint8_t retry = 0;
};

// Error codes of ResponseErrorInfo: a reason in the low 12 bits and four marks.
namespace ResponseError {
constexpr uint32_t kTcp = 1;
constexpr uint32_t kTimeout = 2;
constexpr uint32_t kNoRequestObject = 3;
constexpr uint32_t kClientClosed = 4;
constexpr uint32_t kProtocol = 5;
constexpr uint32_t kServerDisconnected = 6;
constexpr uint32_t kRefused = 8;
constexpr uint32_t kAborted = 9;
constexpr uint32_t kSocketError = 0x1000;
constexpr uint32_t kWhileConnecting = 0x2000;
constexpr uint32_t kNotSent = 0x4000;
constexpr uint32_t kDuringExchange = 0x8000;
}  // namespace ResponseError

// The response being received; valid only during the callback that is given it.
class MORVEK_API Response {
public:
    static constexpr uint32_t kContentLengthKnown = 0x1;

    // Moves the body into the caller's buffer.
    void getResponseData(Buffer& out);

    int32_t status = -1;
    uint32_t flags = 0;
    int64_t contentLength = -1;
    Headers headers;
    uint64_t bytesReceived = 0;
    HttpClientRequest* request = nullptr;
    Buffer body;
};

class MORVEK_API HttpClient {
public:
    static constexpr uint32_t kKeepAlive = 0x1;
    static constexpr uint32_t kPipelined = 0x2;
    static constexpr uint32_t kIdle = 0x4;
    static constexpr uint32_t kConnected = 0x8;
    static constexpr uint32_t kNoRedirects = 0x10;
    static constexpr uint32_t kPumpMode = 0x100;

    enum Mode : int { kClassic = 1, kKeepAliveMode = 2, kPipelinedMode = 3 };
    enum Method : uint32_t { kGet = 1, kPost = 2, kReservedMethodBit = 0x40 };
    // Redirects followed for one request before it fails with the protocol error.
    static constexpr int kMaxRedirects = 10;

    struct MORVEK_API Callbacks {
        uint32_t structSize = 64;
        void (*requestRemovedCb)(const RequestInfo& info, ReqTokenGeneralType* token,
                                 int connectionClosed) = nullptr;
        void (*responseCompletedCb)(const RequestInfo& info, ReqTokenGeneralType* token,
                                    Response& response) = nullptr;
        void (*responseProgressCb)(const RequestInfo& info, ReqTokenGeneralType* token,
                                   ResponseProgress& progress, Response* response) = nullptr;
        void (*responseErrorCb)(const RequestInfo& info, ResponseErrorInfo& error,
                                ReqTokenGeneralType* token) = nullptr;
        void (*connectionInfoCb)(HttpClient* client, void* userData, ReqTokenGeneralType* token,
                                 const ConnectionInfo& info) = nullptr;
        void (*idleStateCb)(void* userData, int idle) = nullptr;
        MvTimeval progressInterval{1, 0};
    };
    static_assert(sizeof(Callbacks) == 64, "Callbacks keeps its size");

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void disconnect();
    mvbool setMode(Err& err, int mode);
    mvbool setExtraFlags(Err& err, uint32_t extrasMask, uint32_t extrasValue);
    mvbool setCallbacks(Err& err, const Callbacks& callbacks, void* userData);
    void getCallbacks(Callbacks& callbacks, void*& userData) const;
    mvbool setConnectionTimeout(Err& err, const MvTimeval* timeout);
    mvbool getConnectionTimeout(MvTimeval& timeout) const;
    mvbool setRequestTimeout(Err& err, const MvTimeval* timeout);
    void getRequestTimeout(MvTimeval& timeout) const;
    mvbool setSSLContext(Err& err, ClientSSLConfiguration* tls);
    ClientSSLConfiguration* getSSLContext() const { return m_tls; }
    mvbool setServer(Err& err, const char* host, int port, IP* address);
    mvbool setServerFromUrl(Err& err, const char* url, TsUtils::CharString* path);
    mvbool setProxyServer(Err& err, const char* host, int port);
    mvbool setHeaders(Err& err, Headers& headers, mvbool copy);
    Headers& getHeaders();
    void* getPerf() const { return nullptr; }
    mvbool request(Err& err, const char* path, uint32_t method, ReqTokenGeneralType* token, Buffer* body,
                   ReqIDGeneralType* id);
    // Null id: every request.
    void waitForRequestCompletion(const ReqIDGeneralType* id, OneShotEvent* event = nullptr);
    // Runs one request and blocks until it is finished; the caller frees the result.
    HttpSyncResult* requestSync(Err& err, const char* path, uint32_t method, Buffer* body);

    static void getResponseErrorText(uint32_t code, int32_t osError, TsUtils::CharString& text);
    static void getResponseErrorText(const ResponseErrorInfo& info, TsUtils::CharString& text);

    // The worker thread changes the flags while the owner may read them.
    uint32_t flags() const { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_flags)).load(); }
    int32_t serverPort() const { return m_port; }
    const char* serverHost() const { return m_host; }
    const IP& serverAddress() const { return m_address; }

private:
    friend struct HttpClientAccess;
    friend struct HttpClientState;

    uint32_t m_flags = kKeepAlive | kIdle;
    HttpClient* m_next = nullptr;
    HttpClient* m_previous = nullptr;
    HttpClientState* m_state;
    Response* m_response = nullptr;
    int32_t m_port = 0;
    IP m_address;
    bool m_addressSet = false;
    char* m_host = nullptr;
    ClientSSLConfiguration* m_tls = nullptr;
    IP m_proxyAddress;
    int32_t m_proxyPort = -1;
};

// The outcome of HttpClient::requestSync.
class MORVEK_API HttpSyncResult {
public:
    TsUtils::CharString getUserErrorMsg() const;
    static void Delete(HttpSyncResult*& result);

    uint32_t errorCode = 0;
    int32_t osError = 0;
    Headers headers;
    // The body and a NUL byte after it; null for an empty body.
    char* data = nullptr;
    int64_t dataLength = -1;
    int32_t httpStatus = 0;
};

// Tests only: what every client of the process holds now (queued request records beyond the
// embedded ones, response bytes, connections), to check that failures leave nothing behind.
struct HttpClientCounts {
    int64_t requestRecords;
    int64_t bufferedBytes;
    int64_t connections;
    int64_t lookups;
};
MORVEK_API HttpClientCounts httpClientCountsForTesting();

}  // namespace Networking
}  // namespace Morvek
