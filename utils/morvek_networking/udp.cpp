// The UDP listener: IPv4 datagram sockets watched by an event loop on a long-lived thread, and
// the one-datagram send.
#include "utils/morvek_networking/include/morvek_networking/udp.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"

namespace Morvek::Networking {

namespace {

struct UdpSocket {
    int port;
    int socket;
    event* readEvent;
};

}  // namespace

class UdpListenerImpl : public LongLivedThread, public IEventLoopThread {
public:
    UdpListenerImpl(LongLivedThreadCache* cache, const int* ports, int count, UdpListener::Callback callback,
                    void* userData)
        : LongLivedThread(cache), m_callback(callback), m_userData(userData) {
        m_sockets.reserve(size_t(count));
        for (int i = 0; i < count; ++i) m_sockets.push_back({ports[i], -1, nullptr});
    }

    ~UdpListenerImpl() override {
        stop(true, nullptr);
        for (UdpSocket& s : m_sockets) {
            if (s.socket >= 0) ::close(s.socket);
        }
    }

    EventLoopEngine* getEventLoopEngine() override { return &m_engine; }

    mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value) override {
        if (type != EventLoopEngine::kCmdThreadOwn)
            return IEventLoopThread::notificationReceived(type, param, value);
        m_engine.exitDoEventsLoop();
        return true;
    }

protected:
    void run() override {
        m_engine.doEvents(EventLoopEngine::kUntilExit);
        unbind();
    }

    mvbool initialize(Err& err, void*) override {
        char name[64];
        std::snprintf(name, sizeof(name), "MNUdpListener %llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
        setThreadName(name);
        if (!m_engine.initializeOnWorker(nullptr, this))
            return err.setError(ErrCode::kSystemCallFailed, __FILE__, __LINE__, "%s", "");
        for (UdpSocket& s : m_sockets) {
            s.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(uint16_t(s.port));
            if (s.socket < 0 ||
                ::bind(s.socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                const int error = errno;
                unbind();
                return MV_SET_ERROR(err, ErrCode::kUdpOrAssetSendFailed,
                                    "Failed to bind() to udp socket %d: errno=%d", s.port, error);
            }
            s.readEvent =
                event_new(m_engine.getEventBase(), s.socket, EV_READ | EV_PERSIST, readDatagram, this);
            if (s.readEvent) event_add(s.readEvent, nullptr);
        }
        return true;
    }

    // The loop runs until the command record arrives, whether or not it had begun by then.
    void onStopRequest(const StopRequest&) override {
        m_engine.sendNotify(EventLoopEngine::kCmdThreadOwn, 0, 0);
    }

private:
    // The read events go before the base they belong to; the sockets stay until deletion.
    void unbind() {
        for (UdpSocket& s : m_sockets) {
            if (s.readEvent) event_free(s.readEvent);
            s.readEvent = nullptr;
        }
        m_engine.shutdownOnWorker();
    }

    static void readDatagram(evutil_socket_t socket, short, void* argument) {
        auto* self = static_cast<UdpListenerImpl*>(argument);
        char data[UdpListener::kMaxDatagram + 1];
        sockaddr_storage from{};
        iovec part{data, UdpListener::kMaxDatagram};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // MSG_TRUNC gives the datagram's whole length, so a longer one is seen and dropped
        // instead of delivered cut.
        const ssize_t length = ::recvmsg(socket, &message, MSG_TRUNC);
        if (length < 0 || length > UdpListener::kMaxDatagram || (message.msg_flags & MSG_TRUNC)) return;
        IPPort sender;
        if (from.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from);
            char text[INET_ADDRSTRLEN];
            if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text))) return;
            sender.ip.setV4(text);
            sender.port = ntohs(v4->sin_port);
        } else if (from.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from);
            sender.ip.setFromSA(reinterpret_cast<const sockaddr*>(v6));
            sender.port = ntohs(v6->sin6_port);
        } else {
            return;
        }
        int localPort = 0;
        for (const UdpSocket& s : self->m_sockets) {
            if (s.socket == socket) localPort = s.port;
        }
        data[length] = '\0';
        self->m_callback(data, int(length), localPort, sender, self->m_userData);
    }

    EventLoopEngine m_engine;
    std::vector<UdpSocket> m_sockets;
    UdpListener::Callback m_callback;
    void* m_userData;
};

UdpListener::UdpListener(LongLivedThreadCache* cache) : m_cache(cache) {}

UdpListener::~UdpListener() { stopAndDelete(); }

void UdpListener::stopAndDelete() {
    if (!m_impl) return;
    m_impl->stop(true, nullptr);
    delete m_impl;
    m_impl = nullptr;
}

mvbool UdpListener::startListening(Err& err, const int* ports, int count, Callback callback, void* userData) {
    if (err.isError()) return false;
    if (!ports || count <= 0)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "at least one port must be provided");
    stopAndDelete();
    m_impl = new UdpListenerImpl(m_cache, ports, count, callback, userData);
    if (!m_impl->start(err, nullptr)) {
        stopAndDelete();
        return false;
    }
    return true;
}

mvbool UdpListener::sendUdpPacket(Err& err, const IPPort& to, char* data, int length) {
    if (err.isError()) return false;
    if (!to.ip.isV4())
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "ipv6 not supported in this context");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(to.port));
    const uint8_t* octets = to.ip.v4Octets();
    const bool broadcast = octets[0] == 0 && octets[1] == 0 && octets[2] == 0 && octets[3] == 0;
    if (broadcast) {
        address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else {
        char text[IP::kTextSize];
        errno = 0;
        if (::inet_pton(AF_INET, to.ip.toString(text), &address.sin_addr) != 1)
            return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "inet_pton failed, errno=%d", errno);
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return MV_SET_ERROR(err, ErrCode::kUdpOrAssetSendFailed, "socket() failed, errno=%d", errno);
    if (broadcast) {
        const int on = 1;
        if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            const int error = errno;
            ::close(s);
            return MV_SET_ERROR(err, ErrCode::kUdpOrAssetSendFailed, "setsockopt() failed, errno=%d", error);
        }
    }
    const ssize_t sent = ::sendto(s, data, size_t(length > 0 ? length : 0), MSG_NOSIGNAL,
                                  reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int error = errno;
    ::close(s);
    if (sent < 0)
        return MV_SET_ERROR(err, ErrCode::kUdpOrAssetSendFailed, "sendto() failed, errno=%d", error);
    return true;
}

}  // namespace Morvek::Networking
