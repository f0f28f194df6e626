// Test hooks of the HTTP server.
#pragma once

#include <cstdint>

struct evhtp;

namespace Morvek::Networking {

// evhtp_bind_socket, replaceable so that tests can play taken ports and missing IPv6.
using HttpServerBindFn = int (*)(evhtp* instance, const char* address, uint16_t port, int backlog);
void setHttpServerBindForTesting(HttpServerBindFn bind);
// When set, binding the listening thread's engine fails.
void setHttpServerEngineBindFailsForTesting(bool fails);

}  // namespace Morvek::Networking
