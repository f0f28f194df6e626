// A pump session that connects to a server's pump endpoint: one long GET brings the server's
// chunks, each chunk of ours goes up as one POST.
#pragma once
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/http_client.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"

namespace Morvek {

class ClientSSLConfiguration;

// Copied by NewClientSide; the TLS settings must outlive the session.
struct MORVEK_API PumpConnectInfo {
    uint32_t structSize = 80;
    TsUtils::CharString serverHost;
    int32_t serverPort = -1;
    // The server endpoint's path prefix, for example "/dr2/livelink/".
    TsUtils::CharString endpoint;
    MvTimeval connectionTimeout{0, 0};
    // Of the downstream request, and both time-outs of every upstream client.
    MvTimeval requestTimeout{0, 0};
    // Used when POSTs are not pipelined; 1 to 6.
    int32_t upstreamConnections = 3;
    // Non-zero: every POST goes over one pipelined connection, unless a proxy was seen.
    uint32_t allowPipelining = 1;
    ClientSSLConfiguration* sslConfig = nullptr;
    TsUtils::CharString proxyHost;
    int32_t proxyPort = -1;
};
static_assert(sizeof(PumpConnectInfo) == 80, "PumpConnectInfo keeps its size");

}  // namespace Morvek
