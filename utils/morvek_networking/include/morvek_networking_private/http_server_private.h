// Test hooks of the HTTP server.
#pragma once

#include <cstdint>

struct evhtp;

namespace Morvek::Networking {

class HttpServer;
class HttpServerWorkerThread;

// On the worker's thread: closes each of its connections that carries the pump session; their
// closing reaches the endpoint as usual.
void closePumpSessionConnections(HttpServerWorkerThread* worker, const void* session);

// What a server holds open; all zero again once its clients are gone.
struct HttpServerCounts {
    int connections = 0;
    int plainRequests = 0;
    int pumpRequests = 0;
    int load = 0;
};
HttpServerCounts httpServerCountsForTesting(HttpServer* server);
// The servers started and not yet stopped.
int runningHttpServersForTesting();
// The context's shutdown: stops every running server.
void stopAllRunningHttpServers();

// evhtp_bind_socket, replaceable so that tests can play taken ports and missing IPv6.
using HttpServerBindFn = int (*)(evhtp* instance, const char* address, uint16_t port, int backlog);
void setHttpServerBindForTesting(HttpServerBindFn bind);
// When set, binding the listening thread's engine fails.
void setHttpServerEngineBindFailsForTesting(bool fails);

}  // namespace Morvek::Networking
