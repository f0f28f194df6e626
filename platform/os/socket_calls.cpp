#include "platform/os/socket_calls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

#include "platform/os/win_errors.h"

namespace kxos {

int32_t lastSocketError() { return winSocketErrorFromErrno(errno); }

std::string socketErrorText(int32_t code) {
    const int err = errnoFromWinSocketError(code);
    if (err == 0) return "Unknown error " + std::to_string(code) + ".";
    return std::strerror(err);
}

namespace {
timeval toTimeval(int32_t ms) {
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return tv;
}
}  // namespace

bool setSocketTimeouts(int socket, int32_t sendMs, int32_t receiveMs) {
    const timeval send = toTimeval(sendMs);
    const timeval receive = toTimeval(receiveMs);
    return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) == 0 &&
           setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) == 0;
}

int32_t sendAll(int socket, const void* data, size_t length, size_t chunk, size_t* sent) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    const bool nonBlocking = (fcntl(socket, F_GETFL) & O_NONBLOCK) != 0;
    int32_t result = kSendAllDone;
    while (done < length) {
        const size_t piece = length - done < chunk ? length - done : chunk;
        const ssize_t n = send(socket, bytes + done, piece, MSG_NOSIGNAL);
        if (n >= 0) {
            done += size_t(n);
            continue;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && nonBlocking) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        result =
            errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT ? kSendAllTimedOut : kSendAllFailed;
        break;
    }
    if (sent) *sent = done;
    return result;
}

void wakeSocket(int socket) { shutdown(socket, SHUT_RDWR); }

int64_t receiveDatagram(int socket, void* buffer, size_t capacity, sockaddr_in* from) {
    iovec part{buffer, capacity};
    msghdr message{};
    sockaddr_in sender{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // MSG_TRUNC makes the result the datagram's real length: Linux cuts a long one silently.
    ssize_t n;
    do {
        n = recvmsg(socket, &message, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && from) *from = sender;
    return n;
}

}  // namespace kxos
