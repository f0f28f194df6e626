// UDP datagrams of up to 509 bytes received on IPv4 ports, each handed to a callback on the
// listener's own thread; and sending one datagram, to an address or as a broadcast.
#pragma once

#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {
class LongLivedThreadCache;
}

namespace Morvek::Networking {

class UdpListenerImpl;

class MORVEK_API UdpListener {
public:
    // The longest datagram delivered.
    static constexpr int kMaxDatagram = 509;

    // data is the payload followed by a zero byte; localPort the receiving port (0 when
    // unknown); sender in host byte order.
    using Callback = void (*)(char* data, int length, int localPort, const IPPort& sender, void* userData);

    // Null: the stand-alone thread cache.
    explicit UdpListener(LongLivedThreadCache* cache = nullptr);
    virtual ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // Replaces a running listener. Not from inside the callback.
    mvbool startListening(Err& err, const int* ports, int count, Callback callback, void* userData);
    bool isListening() const { return m_impl != nullptr; }

    // One datagram to an IPv4 address; to 0.0.0.0 it is a broadcast to 255.255.255.255.
    static mvbool sendUdpPacket(Err& err, const IPPort& to, char* data, int length);

private:
    void stopAndDelete();

    UdpListenerImpl* m_impl = nullptr;
    LongLivedThreadCache* m_cache;
};

}  // namespace Morvek::Networking
