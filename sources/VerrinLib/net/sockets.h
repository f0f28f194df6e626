// TCP and UDP sockets over the system's sockets. Every operation that can fail answers an
// Expected with the error text; only TcpSocket's stream overrides throw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/net/socket_address.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Net {

enum class SocketType : int32_t { Stream = 0, Datagram = 1 };

class VERRIN_API Socket : public NoncopyableMovable, public Object {
public:
    struct Impl;

    explicit Socket(SocketType type);
    Socket(Socket&& o) noexcept;
    Socket& operator=(Socket&& o) noexcept;
    ~Socket();

    // Shuts the sending side, drains what the peer still sends (100 ms waits), closes once.
    Expected<bool, String> close();
    Expected<bool, String> connect(const SocketAddress& address);
    // True switches the open socket to non-blocking mode.
    Expected<bool, String> setBlocking(bool nonBlocking);
    Expected<bool, String> setReadTimeout(int64_t ms);
    Expected<bool, String> setWriteTimeout(int64_t ms);
    // The linger time is the time-out in whole seconds.
    Expected<bool, String> setCloseTimeout(int64_t ms);
    int64_t getReadTimeout() const;
    int64_t getWriteTimeout() const;
    Expected<int64_t, String> availableBytes() const;
    // An empty limit means the stored read (write) time-out.
    Expected<bool, String> waitForRead(Optional<int64_t> limitMs = nullOptional) const;
    Expected<bool, String> waitForWrite(Optional<int64_t> limitMs = nullOptional) const;
    // Connected, no pending socket error, and the peer has not closed.
    bool isOpen() const;

    // The linger time the system holds for the open socket, in seconds; -1 when off or closed.
    int32_t lingerSeconds() const;

protected:
    Impl* impl() const { return m_impl; }

private:
    Impl* m_impl;
};

class VERRIN_API TcpSocket : public Socket, public Io::BinaryInputStream, public Io::BinaryOutputStream {
public:
    // The heap operators come from three bases; any one serves.
    using Socket::operator new;
    using Socket::operator delete;

    TcpSocket();
    TcpSocket(TcpSocket&& o) noexcept;
    TcpSocket& operator=(TcpSocket&& o) noexcept;
    ~TcpSocket() override;

    Expected<bool, String> listen(const SocketAddress& address);
    Expected<TcpSocket, String> accept() const;
    Expected<SocketAddress, String> getPeerAddress() const;
    // The local address of the open socket (a listener bound to port 0 tells its port).
    Expected<SocketAddress, String> getLocalAddress() const;

    Expected<int64_t, String> readRaw(void* buffer, int64_t size);
    Expected<Stack<std::byte>, String> readBytes(Optional<int64_t> maxBytes = nullOptional);
    // One string up to its zero byte; bytes after it stay for the next read.
    Expected<String, String> readString(Optional<int64_t> maxBytes = nullOptional);
    Expected<int64_t, String> writeRaw(const void* data, int64_t size);
    Expected<int64_t, String> writeBytes(ArrayView<const std::byte> bytes);
    Expected<int64_t, String> writeString(const String& text);

    void flush() override;
    int64_t readImpl(void* destination, int64_t size) override;
    // The peer has closed and no bytes are pending.
    bool eofImpl() override;
    void writeImpl(const void* source, int64_t size) override;

private:
    VERRIN_PRIVATE void takePutBackFrom(TcpSocket& o);
};

enum class UdpSocketFlags : uint32_t { Broadcast = 1 };

class VERRIN_API UdpSocket : public Socket {
public:
    static constexpr int64_t kMaxPacketBytes = 512;

    explicit UdpSocket(Flags<UdpSocketFlags> flags = {});
    UdpSocket(UdpSocket&& o) noexcept = default;
    UdpSocket& operator=(UdpSocket&& o) noexcept = default;

    Expected<bool, String> bind(const SocketAddress& address);
    // Sends and receives only through the network device of that name (the open socket).
    Expected<bool, String> bindToDevice(const String& device);
    Expected<SocketAddress, String> getLocalAddress() const;
    Expected<int64_t, String> readRaw(void* buffer, uint64_t size, SocketAddress& sender);
    Expected<Stack<std::byte>, String> readBytes(SocketAddress& sender, uint64_t maxBytes);
    Expected<String, String> readString(SocketAddress& sender, uint64_t maxBytes);
    Expected<int64_t, String> writeRaw(const void* data, uint64_t size, const SocketAddress& to);
    Expected<int64_t, String> writeBytes(ArrayView<const std::byte> bytes, const SocketAddress& to);
    Expected<int64_t, String> writeString(const String& text, const SocketAddress& to);

private:
    VERRIN_PRIVATE Expected<bool, String> createAndInitialize(IpVersion version);
    bool m_broadcastEnabled;
};

}  // namespace Verrin::Net
