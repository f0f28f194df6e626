#include "platform/os/peer_address.h"

#include <cstring>

namespace kxos {

int peerSocketAddress(int fd, sockaddr_storage& out) {
    if (fd < 0) return kPeerNoSocket;
    sockaddr_storage address;
    std::memset(&address, 0, sizeof address);
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return kPeerAddressUnavailable;
    out = address;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return kPeerUnknownFamily;
    return kPeerAddressOk;
}

}  // namespace kxos
