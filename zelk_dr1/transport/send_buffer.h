#pragma once
// Sending one whole frame on a registered connection.
#include <cstddef>
#include <cstdint>

namespace zdr {

class HostTable;
struct ConnectionRecord;

// Sends the buffer through the record's send channel when it has one, else on its socket in
// pieces of 64,000 bytes. 0 when all went out, -3 on a time-out, -1 on any other failure.
// When a failure comes after part of the buffer went out, the connection is shut down: the
// peer's chopper would drop every frame behind the cut one, so the link cannot recover.
int32_t tsendBuffer(HostTable& table, const ConnectionRecord& record, const uint8_t* data, size_t length);

// The piece size of a socket send.
constexpr size_t kTcpSendChunk = 64000;

}  // namespace zdr
