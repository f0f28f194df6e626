// The address of a connected socket's peer.
#pragma once

#include <sys/socket.h>

namespace kxos {

// Results of peerSocketAddress; kPeerNoConnection is for callers that had no connection to ask.
enum PeerAddressResult : int {
    kPeerAddressOk = 0,
    kPeerNoConnection = -1,
    kPeerNoSocket = -2,
    kPeerAddressUnavailable = -3,
    kPeerUnknownFamily = -4,
};

// Fills out with the peer of the socket fd (room for an IPv6 address). kPeerNoSocket for a
// negative fd, kPeerAddressUnavailable when the system cannot tell (not connected, not a
// socket), kPeerUnknownFamily for a peer that is neither IPv4 nor IPv6 (out then holds it).
int peerSocketAddress(int fd, sockaddr_storage& out);

}  // namespace kxos
