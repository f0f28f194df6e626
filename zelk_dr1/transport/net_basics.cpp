#include "zelk_dr1/transport/net_basics.h"

#include "platform/os/socket_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zdr {

int errorText(int32_t code, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const char* fixed = nullptr;
    switch (code) {
        case 0:
            fixed = "No error";
            break;
        case kNetCouldNotCreateThread:
            fixed = "Could not create thread";
            break;
        case kNetInvalidSocket:
            fixed = "Invalid socket";
            break;
        case kNetConnectionPending:
            fixed = "Another connection on the way";
            break;
        case kNetConnectionTimeout:
            fixed = "Connection timeout";
            break;
        default:
            break;
    }
    const std::string system = fixed ? std::string() : kxos::socketErrorText(code);
    const char* text = fixed ? fixed : system.c_str();
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return fixed ? 1 : int(n);
}

HostAddress listenAddress(bool allInterfaces) {
    return HostAddress::fromPacked(allInterfaces ? 0u : 0x7F000001u);
}

const char* listeningNote(bool allInterfaces) {
    return allInterfaces ? "[TsNetMan] InitNM: listening on all interfaces\n"
                         : "[TsNetMan] InitNM: listening on 127.0.0.1 only\n";
}

bool isIpcPort(int32_t port) { return port == 20206 || port == 20207 || port == 20214; }

bool isLocalIpcPeer(const HostAddress& address, int32_t port, int useIpc) {
    const uint32_t packed = address.packed();
    return useIpc != 0 && isIpcPort(port) && (packed == 0x7F000001u || packed == 0);
}

IpcNames ipcNames(uint32_t port, uint32_t channel) {
    char text[64];
    IpcNames names;
    std::snprintf(text, sizeof text, "TNetIPCBuffer%u_%u", channel, port);
    names.buffer = text;
    std::snprintf(text, sizeof text, "TNetDataReadyEvent%u_%u", channel, port);
    names.dataReady = text;
    std::snprintf(text, sizeof text, "TNetBufferBusyEvent%u_%u", channel, port);
    names.bufferFree = text;
    return names;
}

}  // namespace zdr
