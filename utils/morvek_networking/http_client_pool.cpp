// The client pool: setters applied to every client, and the search for a free one.
#include "utils/morvek_networking/include/morvek_networking/http_client_pool.h"

#include <memory>

#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_client_private.h"

namespace Morvek::Networking {

// Owns an array of clients, hands out free ones in turn and applies settings to them all. Both
// searches start at m_nextIndex and move it past the client they looked at, so work spreads over
// the array. waitAvailable also registers a waiter under the pool waiters' lock when all are busy.
// initialize refuses a second call until destroy has emptied the pool.
mvbool HttpClientPool::initialize(int count) {
    if (count < 1 || m_count > 0) return false;
    m_clients = new HttpClient[size_t(count)];
    m_count = count;
    m_nextIndex = 0;
    return true;
}

void HttpClientPool::destroy() {
    if (m_count == 0) return;
    for (int i = 0; i < m_count; ++i) m_clients[i].disconnect();
    delete[] m_clients;
    m_clients = nullptr;
    m_count = 0;
    // The searches read a negative index as 0, and with m_count at 0 initialize works again.
    m_nextIndex = -1;
}

HttpClient* HttpClientPool::findAvailable(int* index) {
    if (index) *index = -1;
    if (m_count == 0) return nullptr;
    for (int tried = 0; tried < m_count; ++tried) {
        // With three clients and m_nextIndex 2, client 2 is tried and the next search starts at 0.
        const int a = m_nextIndex < 0 ? 0 : m_nextIndex % m_count;
        m_nextIndex = (a + 1) % m_count;
        if (httpClientAvailable(&m_clients[a], nullptr)) {
            if (index) *index = a;
            return &m_clients[a];
        }
    }
    return nullptr;
}

// May return null even after a wait, since another caller can take the freed client first.
HttpClient* HttpClientPool::waitAvailable(int* index) {
    if (index) *index = -1;
    if (m_count == 0) return nullptr;
    std::unique_ptr<HttpClient*[]> candidates(new HttpClient*[size_t(m_count)]);
    OneShotEvent event;
    PoolWaiter waiter{&event, candidates.get(), 0, nullptr};
    // The lock is held from the search until the waiter is added. Between the two, a client could
    // otherwise become free with nobody registered to be woken.
    lockPoolWaiters();
    for (int tried = 0; tried < m_count; ++tried) {
        const int a = m_nextIndex < 0 ? 0 : m_nextIndex % m_count;
        m_nextIndex = (a + 1) % m_count;
        bool candidate = false;
        if (httpClientAvailable(&m_clients[a], &candidate)) {
            unlockPoolWaiters();
            if (index) *index = a;
            return &m_clients[a];
        }
        if (candidate) candidates[size_t(waiter.count++)] = &m_clients[a];
    }
    // With no candidate nothing would ever signal the event, so waiting would never end.
    if (waiter.count == 0) {
        unlockPoolWaiters();
        return nullptr;
    }
    addPoolWaiter(&waiter);
    unlockPoolWaiters();
    event.wait();
    // The waiter, its event and the candidates live in this call, so the waiter must leave the
    // list before the return.
    lockPoolWaiters();
    removePoolWaiter(&waiter);
    unlockPoolWaiters();
    return findAvailable(index);
}

namespace {

// An err that is already set stops the call before any client is touched. The first client that
// refuses ends the loop, and those before it keep the new setting.
template <class Call>
mvbool forEach(Err& err, HttpClient* clients, int count, Call&& call) {
    if (err.isError()) return false;
    if (count == 0) return MV_SET_ERROR(err, ErrCode::kNotReady, "%s", "");
    for (int i = 0; i < count; ++i)
        if (!call(clients[i], i)) return false;
    return true;
}

}  // namespace

mvbool HttpClientPool::setCallbacks(Err& err, const HttpClient::Callbacks& callbacks, void* userData) {
    return forEach(err, m_clients, m_count,
                   [&](HttpClient& c, int) { return c.setCallbacks(err, callbacks, userData); });
}

mvbool HttpClientPool::setExtraFlags(Err& err, uint32_t extrasMask, uint32_t extrasValue) {
    return forEach(err, m_clients, m_count,
                   [&](HttpClient& c, int) { return c.setExtraFlags(err, extrasMask, extrasValue); });
}

// Every client but the last gets a copy, because a call without copy empties the caller's headers.
// With three clients and copy false, 0 and 1 copy and 2 takes the original.
mvbool HttpClientPool::setHeaders(Err& err, Headers& headers, mvbool copy) {
    return forEach(err, m_clients, m_count,
                   [&](HttpClient& c, int i) { return c.setHeaders(err, headers, copy || i + 1 < m_count); });
}

mvbool HttpClientPool::setMode(Err& err, int mode) {
    return forEach(err, m_clients, m_count, [&](HttpClient& c, int) { return c.setMode(err, mode); });
}

mvbool HttpClientPool::setProxyServer(Err& err, const char* host, int port) {
    return forEach(err, m_clients, m_count,
                   [&](HttpClient& c, int) { return c.setProxyServer(err, host, port); });
}

mvbool HttpClientPool::setRequestTimeout(Err& err, const MvTimeval* timeout) {
    // An empty pool goes on to forEach, so that it still reports kNotReady.
    if (!err.isError() && m_count > 0 && !timeout) return false;
    return forEach(err, m_clients, m_count,
                   [&](HttpClient& c, int) { return c.setRequestTimeout(err, timeout); });
}

mvbool HttpClientPool::setSSLContext(Err& err, ClientSSLConfiguration* tls) {
    return forEach(err, m_clients, m_count, [&](HttpClient& c, int) { return c.setSSLContext(err, tls); });
}

mvbool HttpClientPool::setServer(Err& err, const char* host, int port, IP* address) {
    // The first client looks the host up; the others take its address.
    IP shared;
    // The same object goes to each call, so the address found for client 0 is there for client 1.
    IP* use = address ? address : &shared;
    return forEach(err, m_clients, m_count,
                   [&](HttpClient& c, int) { return c.setServer(err, host, port, use); });
}

}  // namespace Morvek::Networking
