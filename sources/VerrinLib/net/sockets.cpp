/*
 * Runs TCP and UDP sockets on POSIX calls and hands system errors back as the texts of Windows
 * socket error numbers. One Impl per Socket owns the descriptor and its settings; connect, listen
 * and the UDP bind go through Impl::open, which closes an earlier descriptor and applies the
 * stored time-outs. TCP reads take put-back bytes first, otherwise they wait, count what has
 * arrived and receive no more than that. TCP writes loop over send under one time limit. UDP moves
 * one datagram per call and creates its socket at bind or at the first send.
 */
#include "sources/VerrinLib/net/sockets.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/os/socket_calls.h"
#include "platform/os/sockets.h"
#include "platform/os/win_errors.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/net/detail/net_texts.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/utility/timer.h"

namespace Verrin::Net {

namespace {

constexpr int kInvalid = -1;
// A one-shot switch for tests: failNextListenerModeForTests sets it, and the next accept that gets
// a connection reads and clears it.
std::atomic<bool> g_failNextListenerMode{false};

// The system message of a Windows socket error number, with its line end as the system gives it.
String messageOf(int32_t code) { return String::fromUtf8((kxos::socketErrorText(code) + "\r\n").c_str(), 0); }
String lastMessage() { return messageOf(kxos::lastSocketError()); }
Unexpected<String> lastFailure() { return makeUnexpected(lastMessage()); }
Unexpected<String> failure(const String& text) { return makeUnexpected(text); }

// Negative limits count as 0, and 1500 becomes 1 second and 500000 microseconds. For SO_RCVTIMEO
// and SO_SNDTIMEO a zero value means no limit, whereas a limit of 0 in waitFor means not to wait
// at all.
timeval toTimeval(int64_t ms) {
    if (ms < 0) ms = 0;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// Waits for the socket alone through poll (no descriptor limit). An interrupted wait goes on
// with what is left of the limit.
Expected<bool, String> waitFor(int fd, bool forWrite, int64_t limitMs) {
    if (limitMs < 0) limitMs = 0;
    const int64_t deadline = monotonicNanoseconds() + limitMs * 1000000;
    for (;;) {
        // Rounded up to whole milliseconds: with 0.4 ms left poll gets 1 and not 0, so the last
        // fraction is not cut off. Computed anew in each pass, since an interrupted wait has used
        // part of the limit.
        const int64_t leftMs = std::max<int64_t>(0, (deadline - monotonicNanoseconds() + 999999) / 1000000);
        pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(leftMs, INT_MAX)));
        // Errors and hang-ups count as ready, so the caller goes on to the real call and learns
        // the cause there. poll skips a negative descriptor, so waiting on a socket that is not
        // open uses up the limit and answers false.
        if (rc > 0) return (p.revents & (p.events | POLLERR | POLLHUP | POLLNVAL)) != 0;
        if (rc == 0) return false;
        if (errno != EINTR) return lastFailure();
    }
}

}  // namespace

// The descriptor and settings behind one Socket. handle is either kInvalid or a descriptor this
// object has to close. The time-outs outlive the descriptor: values set before open, or during an
// earlier connection, are applied to the next one.
struct Socket::Impl : Object {
    int handle = kInvalid;
    SocketType type;
    // Set by connect, listen and accept; a UDP bind leaves it false. isOpen and eofImpl look here
    // before they ask the system.
    bool connected = false;
    // In milliseconds. It limits a blocking receive through SO_RCVTIMEO and is also the default
    // limit of waitForRead; writeTimeout does the same for sending.
    int64_t readTimeout = 1000;
    int64_t writeTimeout = 1000;
    int64_t closeTimeout = 0;
    // Tells a close time-out set to 0 from one never set: open leaves the system's linger setting
    // alone until this is true.
    bool closeTimeoutSet = false;
    bool nonBlocking = false;

    explicit Impl(SocketType t) : type(t) {}

    // Linger counts whole seconds, so 2500 ms becomes 2 and anything from 0 to 999 ms becomes 0.
    // With linger on, 0 seconds makes a TCP close discard unsent data and reset the connection.
    bool applyLinger() const {
        linger l{};
        l.l_onoff = 1;
        l.l_linger = static_cast<int>(static_cast<uint16_t>(closeTimeout / 1000));
        return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
    }
    bool applyTimeout(int option, int64_t ms) const {
        const timeval tv = toTimeval(ms);
        return ::setsockopt(handle, SOL_SOCKET, option, &tv, sizeof tv) == 0;
    }
    bool setNonBlocking(bool on) {
        int value = on ? 1 : 0;
        if (::ioctl(handle, FIONBIO, &value) != 0) return false;
        nonBlocking = on;
        return true;
    }

    // A second call finds kInvalid and succeeds at once. The sending side is shut first, then
    // incoming bytes are read and dropped until the peer closes, an error comes or 100 ms pass in
    // silence. Closing a TCP socket with unread data makes Linux send a reset, which can cost the
    // peer data it has not read yet. ENOTCONN is normal for a socket that never connected and
    // skips the draining.
    Expected<bool, String> close() {
        if (handle == kInvalid) return true;
        Optional<String> shutdownFailure;
        if (::shutdown(handle, SHUT_WR) == 0) {
            char scratch[128];
            for (;;) {
                Expected<bool, String> ready = waitFor(handle, false, 100);
                if (!ready || !ready.value()) break;
                if (::recv(handle, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) break;
            }
        } else if (errno != ENOTCONN) {
            shutdownFailure = lastMessage();
        }
        // Closed once: after EINTR the descriptor is gone already and may belong to another
        // thread's new socket.
        const int rc = ::close(handle);
        // Taken right after the call, before anything else can change errno.
        const int32_t closeError = rc != 0 ? kxos::lastSocketError() : 0;
        // Reset whatever ::close returned, so the object can be opened again even after a reported
        // failure.
        connected = false;
        handle = kInvalid;
        nonBlocking = false;
        // An interrupted close counts as done, and any other close error takes precedence over the
        // shutdown error kept from above.
        if (rc != 0 && closeError != kxos::kWsaEintr) return failure(messageOf(closeError));
        if (shutdownFailure.hasValue()) return failure(*shutdownFailure);
        return true;
    }

    // Replaces a descriptor already held. If closing the old one fails, that error is returned and
    // no new socket is made, but handle is kInvalid by then, so another call can go ahead.
    Expected<bool, String> open(IpVersion version, bool nonBlockingRequest) {
        if (handle != kInvalid) {
            Expected<bool, String> closed = close();
            if (!closed) return closed;
        }
        int kind = 0;
        switch (type) {
            case SocketType::Stream:
                kind = SOCK_STREAM;
                break;
            case SocketType::Datagram:
                kind = SOCK_DGRAM;
                break;
            default:
                Verrin::Detail::throwStopException(Detail::kSocketsFile, 107);
        }
        const int family = Detail::nativeFamily(version);
        // SOCK_CLOEXEC keeps the descriptor out of programs started with exec. Setting it in this
        // call leaves no gap in which another thread could fork.
        handle = ::socket(family, kind | SOCK_CLOEXEC, 0);
        if (handle < 0) {
            handle = kInvalid;
            return lastFailure();
        }
        // From here on a failure leaves the new descriptor in handle; the next open, close or the
        // destructor releases it.
        if (!applyTimeout(SO_RCVTIMEO, readTimeout) || !applyTimeout(SO_SNDTIMEO, writeTimeout))
            return lastFailure();
        if (closeTimeoutSet && !applyLinger()) return lastFailure();
        if (nonBlockingRequest && !setNonBlocking(true)) return lastFailure();
        return true;
    }

    // The bind step of listen and UDP bind. Linux refuses a second bind of a busy port by
    // default, which is what the exclusive-use option asks for elsewhere.
    Expected<bool, String> bindTo(const SocketAddress& address) const {
        if (::bind(handle, static_cast<const sockaddr*>(address.storage()), address.systemLength()) != 0)
            return lastFailure();
        return true;
    }

    // kind is 0 for read, 1 for write and 2 for close. The value is stored before it is applied,
    // so it holds for later descriptors even when none is open now or the current one refuses it.
    Expected<bool, String> setTimeout(int kind, int64_t ms) {
        switch (kind) {
            case 0:
                readTimeout = ms;
                if (handle != kInvalid && !applyTimeout(SO_RCVTIMEO, ms)) return lastFailure();
                return true;
            case 1:
                writeTimeout = ms;
                if (handle != kInvalid && !applyTimeout(SO_SNDTIMEO, ms)) return lastFailure();
                return true;
            case 2:
                closeTimeout = ms;
                closeTimeoutSet = true;
                if (handle != kInvalid && !applyLinger()) return lastFailure();
                return true;
            default:
                return failure(String(u"Wrong timeout type"));
        }
    }

    Expected<SocketAddress, String> localAddress() const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (::getsockname(handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return lastFailure();
        return SocketAddress::fromStorage(&storage, sizeof storage);
    }
};

// Socket

Socket::Socket(SocketType type) : m_impl(new Impl(type)) {}

Socket::Socket(Socket&& o) noexcept : m_impl(o.m_impl) { o.m_impl = nullptr; }

Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        this->~Socket();
        m_impl = o.m_impl;
        o.m_impl = nullptr;
    }
    return *this;
}

// A moved-from socket has no Impl and nothing to close. A failure cannot be returned from here, so
// it is logged, and only where isDevelopmentEnviro answers true.
Socket::~Socket() {
    if (!m_impl) return;
    Expected<bool, String> closed = m_impl->close();
    if (!closed && isDevelopmentEnviro())
        DebugLogger(String::fromAscii(Detail::kSocketsFile), 540, String(u"Verrin::Net::Socket::Impl::~Impl"),
                    String(u"socket"))
            << u"Close socket failed in destructor:" << closed.error();
    delete m_impl;
    m_impl = nullptr;
}

Expected<bool, String> Socket::close() { return m_impl->close(); }

// Works on a fresh blocking descriptor, so a second connect drops the first connection. On Linux
// the send time-out applied in open also limits the wait in ::connect. After a failed ::connect
// the descriptor remains, but connected is false and isOpen says so.
Expected<bool, String> Socket::connect(const SocketAddress& address) {
    if (!address.isValid()) return failure(Detail::g_invalidAddressText);
    Expected<bool, String> opened = m_impl->open(address.ipVersion(), false);
    if (!opened) return opened;
    if (::connect(m_impl->handle, static_cast<const sockaddr*>(address.storage()), address.systemLength()) !=
        0)
        return lastFailure();
    m_impl->connected = true;
    return true;
}

// true switches non-blocking mode on, false switches it off. The choice lasts for the current
// descriptor only: close resets it and connect opens a blocking one.
Expected<bool, String> Socket::setBlocking(bool nonBlocking) {
    if (!m_impl->setNonBlocking(nonBlocking)) return lastFailure();
    return true;
}

Expected<bool, String> Socket::setReadTimeout(int64_t ms) { return m_impl->setTimeout(0, ms); }
Expected<bool, String> Socket::setWriteTimeout(int64_t ms) { return m_impl->setTimeout(1, ms); }
Expected<bool, String> Socket::setCloseTimeout(int64_t ms) { return m_impl->setTimeout(2, ms); }
int64_t Socket::getReadTimeout() const { return m_impl->readTimeout; }
int64_t Socket::getWriteTimeout() const { return m_impl->writeTimeout; }

Expected<int64_t, String> Socket::availableBytes() const {
    int count = 0;
    if (::ioctl(m_impl->handle, FIONREAD, &count) != 0) return lastFailure();
    return static_cast<int64_t>(count);
}

// Without a limit of its own the call uses the read time-out. false means that the time ran out;
// an error means that poll itself failed.
Expected<bool, String> Socket::waitForRead(Optional<int64_t> limitMs) const {
    return waitFor(m_impl->handle, false, limitMs.hasValue() ? *limitMs : m_impl->readTimeout);
}

Expected<bool, String> Socket::waitForWrite(Optional<int64_t> limitMs) const {
    return waitFor(m_impl->handle, true, limitMs.hasValue() ? *limitMs : m_impl->writeTimeout);
}

// Goes from the stored state to the system: a pending SO_ERROR means not open, listening and
// datagram sockets are accepted without a peek, and only a connected stream is probed. Reading
// SO_ERROR also clears it in the kernel.
bool Socket::isOpen() const {
    if (!m_impl->connected || m_impl->handle == kInvalid) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_impl->handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    // A listening socket has no peer to peek at.
    int listening = 0;
    length = sizeof listening;
    if (::getsockopt(m_impl->handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
        return true;
    if (m_impl->type == SocketType::Datagram) return true;
    // Never waits: data waiting or nothing yet means open, an orderly close by the peer not.
    char byte = 0;
    // MSG_PEEK leaves the byte in the queue for the next read. A result of 0 is the peer's orderly
    // close and ends as false below, because n is not negative.
    const ssize_t n = ::recv(m_impl->handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return true;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Asks the system and not the stored closeTimeout. -1 stands for no descriptor, a failed query or
// linger switched off.
int32_t Socket::lingerSeconds() const {
    if (m_impl->handle == kInvalid) return -1;
    linger l{};
    socklen_t length = sizeof l;
    if (::getsockopt(m_impl->handle, SOL_SOCKET, SO_LINGER, &l, &length) != 0 || !l.l_onoff) return -1;
    return l.l_linger;
}

// TcpSocket

TcpSocket::TcpSocket() : Socket(SocketType::Stream) {}

// The base class takes over only the Impl pointer, so the put-back bytes are still in o and have
// to be fetched separately.
TcpSocket::TcpSocket(TcpSocket&& o) noexcept : Socket(std::move(o)) { takePutBackFrom(o); }

TcpSocket& TcpSocket::operator=(TcpSocket&& o) noexcept {
    if (this != &o) {
        Socket::operator=(std::move(o));
        // Put-back bytes of the old connection are read away first, so that they cannot mix with
        // those of the new one.
        char scratch[256];
        while (holdsPutBack()) readPutBack(scratch, sizeof scratch);
        takePutBackFrom(o);
    }
    return *this;
}

TcpSocket::~TcpSocket() = default;

// Empties o in chunks of up to 256 bytes and puts everything back here as one block. The last read
// count is set to the block's size before putBack, the same order as in readString.
void TcpSocket::takePutBackFrom(TcpSocket& o) {
    if (!o.holdsPutBack()) return;
    Stack<std::byte> bytes;
    std::byte chunk[256];
    while (o.holdsPutBack()) {
        const int64_t n = o.readPutBack(chunk, sizeof chunk);
        for (int64_t i = 0; i < n; ++i) bytes.add(chunk[i]);
    }
    setLastReadCount(bytes.size());
    putBack(bytes.data(), bytes.size());
}

// The listener is opened non-blocking, so accept returns at once with an error when no connection
// is waiting; waitForRead on the listener tells when to call it. Setting connected lets isOpen get
// as far as its test for a listening socket.
Expected<bool, String> TcpSocket::listen(const SocketAddress& address) {
    if (!address.isValid()) return failure(Detail::g_invalidAddressText);
    Expected<bool, String> opened = impl()->open(address.ipVersion(), true);
    if (!opened) return opened;
    Expected<bool, String> bound = impl()->bindTo(address);
    if (!bound) return bound;
    if (::listen(impl()->handle, 50) != 0) return lastFailure();
    impl()->connected = true;
    return true;
}

Expected<TcpSocket, String> TcpSocket::accept() const {
    // The accepted socket keeps the listening socket's non-blocking mode, as Windows gives it.
    const int accepted =
        ::accept4(impl()->handle, nullptr, nullptr, SOCK_CLOEXEC | (impl()->nonBlocking ? SOCK_NONBLOCK : 0));
    if (accepted < 0) return lastFailure();
    bool modeSet = false;
    // exchange clears the switch while reading it, so only one accept is affected. errno is set by
    // hand because no system call has failed, and the message below needs an error to describe.
    if (g_failNextListenerMode.exchange(false))
        errno = EBADF;
    else
        modeSet = impl()->setNonBlocking(true);
    if (!modeSet) {
        // The accepted socket is nobody's yet: closed here, not left open.
        const String message = lastMessage();
        ::close(accepted);
        // Returns the text taken before ::close, which may itself change errno.
        return failure(message);
    }
    // The new Impl starts with its own default time-outs of 1000 ms, not with those of the
    // listener.
    TcpSocket connection;
    connection.impl()->handle = accepted;
    connection.impl()->nonBlocking = impl()->nonBlocking;
    connection.impl()->connected = true;
    return connection;
}

Expected<SocketAddress, String> TcpSocket::getPeerAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(impl()->handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return lastFailure();
    return SocketAddress::fromStorage(&storage, sizeof storage);
}

Expected<SocketAddress, String> TcpSocket::getLocalAddress() const { return impl()->localAddress(); }

namespace {
// The first step of every TCP read: readable within the read time-out, then the count.
Expected<int64_t, String> waitThenCount(const Socket& socket) {
    // Readable with a count of 0 normally means that the peer has closed; the readers pass this on
    // as an empty result, not as an error.
    Expected<bool, String> ready = socket.waitForRead();
    if (!ready) return makeUnexpected(ready.error());
    if (!ready.value()) return makeUnexpected(Detail::g_readTimeoutText);
    return socket.availableBytes();
}
}  // namespace

// Put-back bytes are handed out alone, without touching the socket, so a call may return fewer
// than size although more has arrived. Otherwise at most the counted bytes are received: with 10
// waiting, size 4 gives 4 and size 100 gives 10. This keeps a blocking socket from waiting for a
// full buffer.
Expected<int64_t, String> TcpSocket::readRaw(void* buffer, int64_t size) {
    if (holdsPutBack() && size > 0) return readPutBack(buffer, size);
    Expected<int64_t, String> available = waitThenCount(*this);
    if (!available) return available;
    const int64_t n = std::min(available.value(), std::max<int64_t>(size, 0));
    const ssize_t got = ::recv(impl()->handle, buffer, static_cast<size_t>(n), 0);
    if (got < 0) return lastFailure();
    return static_cast<int64_t>(got);
}

Expected<Stack<std::byte>, String> TcpSocket::readBytes(Optional<int64_t> maxBytes) {
    Stack<std::byte> bytes;
    if (holdsPutBack()) {
        std::byte chunk[256];
        // With 300 bytes put back and a limit of 260, the passes ask for 256 and then 4, and the
        // other 40 stay for the next read. A limit of 0 gives an empty result.
        while (holdsPutBack() && (!maxBytes.hasValue() || bytes.size() < *maxBytes)) {
            const int64_t want =
                std::min<int64_t>(sizeof chunk, maxBytes.hasValue() ? *maxBytes - bytes.size() : 256);
            const int64_t n = readPutBack(chunk, want);
            for (int64_t i = 0; i < n; ++i) bytes.add(chunk[i]);
        }
        return bytes;
    }
    Expected<int64_t, String> available = waitThenCount(*this);
    if (!available) return makeUnexpected(available.error());
    int64_t n = available.value();
    if (maxBytes.hasValue()) n = std::min(n, std::max<int64_t>(*maxBytes, 0));
    bytes.reserve(static_cast<int32_t>(n));
    // Gives the stack n elements for recv to write into through data(). recv may deliver fewer, so
    // the received bytes are copied into a second stack that holds just those.
    for (int64_t i = 0; i < n; ++i) bytes.add(std::byte{0});
    const ssize_t got = n > 0 ? ::recv(impl()->handle, bytes.data(), static_cast<size_t>(n), 0) : 0;
    if (got < 0) return lastFailure();
    Stack<std::byte> result;
    result.reserve(static_cast<int32_t>(got));
    for (ssize_t i = 0; i < got; ++i) result.add(bytes[static_cast<int32_t>(i)]);
    return result;
}

namespace {
// Decodes up to the first zero byte; answers where the bytes after it start (-1 for none).
String decodeString(const Stack<std::byte>& bytes, int32_t& rest) {
    const char* text = reinterpret_cast<const char*>(bytes.data());
    // An empty receive has no buffer at all, and memchr may not be given a null one.
    const auto* end = bytes.size() > 0
                          ? static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(bytes.size())))
                          : nullptr;
    // For the five bytes a, b, 0, c, d the length is 2 and rest is 3. For a, b, 0 the test is 3 <
    // 3, so rest is -1 and no empty remainder is reported.
    const int32_t length = end ? static_cast<int32_t>(end - text) : bytes.size();
    rest = end && length + 1 < bytes.size() ? length + 1 : -1;
    return String::fromUtf8(text, length, 0);
}
}  // namespace

// Decodes the result of one readBytes: a text that arrives in two parts comes back as two results.
// When several strings arrive together, the first is returned and the others are put back, so the
// next call gets them without waiting.
Expected<String, String> TcpSocket::readString(Optional<int64_t> maxBytes) {
    Expected<Stack<std::byte>, String> bytes = readBytes(maxBytes);
    if (!bytes) return makeUnexpected(bytes.error());
    int32_t rest = -1;
    String text = decodeString(bytes.value(), rest);
    if (rest >= 0) {
        // The next string of the same receive stays for the next read.
        const int64_t left = bytes.value().size() - rest;
        setLastReadCount(left);
        putBack(bytes.value().data() + rest, left);
    }
    return text;
}

// One timer, started before the first send, covers all the pieces. A failure carries no count, so
// the caller cannot tell from it how many bytes went out. A size of 0 or less returns 0 without
// touching the socket.
Expected<int64_t, String> TcpSocket::writeRaw(const void* data, int64_t size) {
    const Timer timer(impl()->writeTimeout);
    int64_t total = 0;
    if (size <= 0) return int64_t{0};
    while (total < size) {
        // send may take only part of the data, so the next pass starts at total. MSG_NOSIGNAL
        // turns a closed connection into an error return; otherwise SIGPIPE would end the process
        // by default.
        const ssize_t sent = ::send(impl()->handle, static_cast<const char*>(data) + total,
                                    static_cast<size_t>(size - total), MSG_NOSIGNAL);
        if (sent < 0) {
            // An expired send time-out of a blocking socket is a time-out; a non-blocking
            // socket that would block fails at once with the system's message.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !impl()->nonBlocking)
                return failure(Detail::g_writeTimeoutText);
            return lastFailure();
        }
        Expected<bool, String> ready = waitForWrite();
        if (!ready) return makeUnexpected(ready.error());
        if (timer.getElapsed() > impl()->writeTimeout) return failure(Detail::g_writeTimeoutText);
        total += sent;
    }
    return total;
}

Expected<int64_t, String> TcpSocket::writeBytes(ArrayView<const std::byte> bytes) {
    return writeRaw(bytes.data(), bytes.size());
}

// The extra byte is the closing zero that readString looks for: abc goes out as 4 bytes.
Expected<int64_t, String> TcpSocket::writeString(const String& text) {
    const auto utf8 = text.toUtf8();
    return writeRaw(utf8.text(), utf8.length() + 1);
}

// Sends nothing itself: it waits until the system can take more data, and throws if the wait fails
// or the write time-out runs out.
void TcpSocket::flush() {
    Expected<bool, String> ready = waitForWrite();
    if (!ready) throw Exception(ready.error());
    if (!ready.value()) throw Exception(Detail::g_writeTimeoutText);
}

// The same read as readRaw, with the error turned into an exception; writeImpl does this for
// writeRaw.
int64_t TcpSocket::readImpl(void* destination, int64_t size) {
    Expected<int64_t, String> n = readRaw(destination, size);
    if (!n) throw Exception(n.error());
    return n.value();
}

// Peeks without waiting, so an open but idle connection is not at its end. An orderly close by the
// peer and a receive error both count as the end.
bool TcpSocket::eofImpl() {
    if (!impl()->connected || impl()->handle == kInvalid) return true;
    char byte = 0;
    const ssize_t n = ::recv(impl()->handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    return true;
}

void TcpSocket::writeImpl(const void* source, int64_t size) {
    Expected<int64_t, String> n = writeRaw(source, size);
    if (!n) throw Exception(n.error());
}

// UdpSocket

UdpSocket::UdpSocket(Flags<UdpSocketFlags> flags)
    : Socket(SocketType::Datagram), m_broadcastEnabled(flags.has(UdpSocketFlags::Broadcast)) {}

Expected<bool, String> UdpSocket::createAndInitialize(IpVersion version) {
    Expected<bool, String> opened = impl()->open(version, false);
    if (!opened) return opened;
    // The system refuses sends to the broadcast address without SO_BROADCAST. The option belongs
    // to the descriptor, so it is set again whenever open has made a new one.
    if (m_broadcastEnabled) {
        const int on = 1;
        if (::setsockopt(impl()->handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return lastFailure();
    }
    return true;
}

// Makes a new descriptor even if one is open, because the socket's family has to match the
// address.
Expected<bool, String> UdpSocket::bind(const SocketAddress& address) {
    if (!address.isValid()) return failure(Detail::g_invalidAddressText);
    Expected<bool, String> created = createAndInitialize(address.ipVersion());
    if (!created) return created;
    return impl()->bindTo(address);
}

// Acts on the current descriptor, so it has to follow a bind or a first send, which create one. A
// later bind opens a new descriptor without the device setting.
Expected<bool, String> UdpSocket::bindToDevice(const String& device) {
    const auto name = device.toUtf8();
    if (::setsockopt(impl()->handle, SOL_SOCKET, SO_BINDTODEVICE, name.text(),
                     static_cast<socklen_t>(name.length())) != 0)
        return lastFailure();
    return true;
}

Expected<SocketAddress, String> UdpSocket::getLocalAddress() const { return impl()->localAddress(); }

namespace {
bool packetSizeOk(uint64_t size) {
    return size >= 1 && size <= static_cast<uint64_t>(UdpSocket::kMaxPacketBytes);
}
const String& packetSizeText() {
    static const String text(u"Packet size is wrong");
    return text;
}
}  // namespace

// Receives one datagram; the system drops whatever exceeds size and does not keep it for the next
// call. sender is written only on success.
Expected<int64_t, String> UdpSocket::readRaw(void* buffer, uint64_t size, SocketAddress& sender) {
    if (!packetSizeOk(size)) return failure(packetSizeText());
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(impl()->handle, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
        // An expired receive time-out is reported as the system's time-out.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !impl()->nonBlocking)
            return failure(messageOf(kxos::kWsaEtimedout));
        return lastFailure();
    }
    sender = SocketAddress::fromStorage(&from, sizeof from);
    return static_cast<int64_t>(got);
}

Expected<Stack<std::byte>, String> UdpSocket::readBytes(SocketAddress& sender, uint64_t maxBytes) {
    // The upper limit is also the size of block below, so a receive of maxBytes always fits.
    if (!packetSizeOk(maxBytes)) return failure(packetSizeText());
    std::byte block[kMaxPacketBytes] = {};
    Expected<int64_t, String> got = readRaw(block, maxBytes, sender);
    if (!got) return makeUnexpected(got.error());
    Stack<std::byte> bytes;
    bytes.reserve(static_cast<int32_t>(got.value()));
    for (int64_t i = 0; i < got.value(); ++i) bytes.add(block[i]);
    return bytes;
}

// Bytes after the first zero are dropped here, whereas TcpSocket::readString puts them back for
// the next call.
Expected<String, String> UdpSocket::readString(SocketAddress& sender, uint64_t maxBytes) {
    Expected<Stack<std::byte>, String> bytes = readBytes(sender, maxBytes);
    if (!bytes) return makeUnexpected(bytes.error());
    int32_t rest = -1;
    return decodeString(bytes.value(), rest);
}

Expected<int64_t, String> UdpSocket::writeRaw(const void* data, uint64_t size, const SocketAddress& to) {
    if (!packetSizeOk(size)) return failure(packetSizeText());
    if (!to.isValid()) return failure(Detail::g_invalidAddressText);
    // A socket that was never bound is created with the family of its first destination and keeps
    // it for later sends. The system then picks the local port.
    if (impl()->handle == kInvalid) {
        Expected<bool, String> created = createAndInitialize(to.ipVersion());
        if (!created) return makeUnexpected(created.error());
    }
    const ssize_t sent = ::sendto(impl()->handle, data, size, MSG_NOSIGNAL,
                                  static_cast<const sockaddr*>(to.storage()), to.systemLength());
    if (sent < 0) return lastFailure();
    // Only a failed wait is an error. One that runs out is ignored, as the system has already
    // accepted the datagram.
    Expected<bool, String> ready = waitForWrite();
    if (!ready) return makeUnexpected(ready.error());
    return static_cast<int64_t>(sent);
}

Expected<int64_t, String> UdpSocket::writeBytes(ArrayView<const std::byte> bytes, const SocketAddress& to) {
    return writeRaw(bytes.data(), static_cast<uint64_t>(bytes.size()), to);
}

Expected<int64_t, String> UdpSocket::writeString(const String& text, const SocketAddress& to) {
    const auto utf8 = text.toUtf8();
    // The closing zero counts toward the packet limit; it also makes an empty text a valid packet
    // of 1 byte.
    return writeRaw(utf8.text(), static_cast<uint64_t>(utf8.length()) + 1, to);
}

// POSIX sockets need no set-up; the counted start and clean-up keep the layer's bookkeeping.
void Detail::failNextListenerModeForTests() { g_failNextListenerMode = true; }

void Detail::startSockets() { kxos::startSockets(0x0202); }
void Detail::stopSockets() { kxos::cleanupSockets(); }

}  // namespace Verrin::Net
