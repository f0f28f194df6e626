// Socket calls as the networking code needs them on POSIX sockets: Windows socket error
// numbers, time-outs that are time-outs, sends that never raise SIGPIPE, a shutdown that wakes
// a blocked thread, and datagrams whose real length is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr_in;

namespace kxos {

// The Windows socket error number of the calling thread's last socket call.
int32_t lastSocketError();

// The system's text for a Windows socket error number: strerror of the errno it stands for
// ("Unknown error N." for a number without one).
std::string socketErrorText(int32_t code);

// SO_SNDTIMEO and SO_RCVTIMEO from milliseconds (0 = none). False when either cannot be set.
bool setSocketTimeouts(int socket, int32_t sendMs, int32_t receiveMs);

enum SendAllResult : int32_t { kSendAllDone = 0, kSendAllFailed = -1, kSendAllTimedOut = -3 };
// Sends the whole buffer in pieces of at most chunk bytes, with MSG_NOSIGNAL. On a blocking
// socket an expired send time-out fails with EAGAIN: that is a time-out, never a retry. A
// non-blocking socket that would block waits 100 ms and tries again. sent tells how much went
// out, so that a caller can tell a partial frame.
int32_t sendAll(int socket, const void* data, size_t length, size_t chunk, size_t* sent);

// Wakes any thread blocked in accept, recv or select on the socket (close alone does not).
void wakeSocket(int socket);

// Reads one datagram into buffer. Returns its real length (above capacity when it was cut),
// or -1 with lastSocketError() on failure.
int64_t receiveDatagram(int socket, void* buffer, size_t capacity, sockaddr_in* from);

}  // namespace kxos
