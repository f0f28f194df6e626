// A fixed set of HTTP clients configured together and handed out one free client at a time.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/http_client.h"

namespace Morvek::Networking {

class MORVEK_API HttpClientPool {
public:
    HttpClientPool() = default;
    ~HttpClientPool() { destroy(); }
    HttpClientPool(const HttpClientPool&) = delete;
    HttpClientPool& operator=(const HttpClientPool&) = delete;

    // False without an error for a count below 1 or a pool that has clients.
    mvbool initialize(int count);
    void destroy();
    // A client not attached or on a running worker, and idle or pipelined; null when none.
    HttpClient* findAvailable(int* index);
    // As findAvailable, waiting while some candidate is busy; null when none can become free.
    HttpClient* waitAvailable(int* index);

    // As the client operations of these names, applied in array order up to the first failure.
    mvbool setCallbacks(Err& err, const HttpClient::Callbacks& callbacks, void* userData);
    mvbool setExtraFlags(Err& err, uint32_t extrasMask, uint32_t extrasValue);
    mvbool setHeaders(Err& err, Headers& headers, mvbool copy);
    mvbool setMode(Err& err, int mode);
    mvbool setProxyServer(Err& err, const char* host, int port);
    mvbool setRequestTimeout(Err& err, const MvTimeval* timeout);
    mvbool setSSLContext(Err& err, ClientSSLConfiguration* tls);
    // Looks the host up once for all clients.
    mvbool setServer(Err& err, const char* host, int port, IP* address);

    int count() const { return m_count; }
    HttpClient* client(int index) const {
        return index >= 0 && index < m_count ? &m_clients[index] : nullptr;
    }

private:
    HttpClient* m_clients = nullptr;
    int32_t m_count = 0;
    int32_t m_nextIndex = 0;
};

}  // namespace Morvek::Networking
