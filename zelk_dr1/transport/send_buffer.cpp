#include "zelk_dr1/transport/send_buffer.h"

#include "zelk_dr1/transport/console.h"
#include "zelk_dr1/transport/host_table.h"
#include "zelk_dr1/transport/ipc_channel.h"
#include "zelk_dr1/transport/net_basics.h"

#include "platform/os/socket_calls.h"

namespace zdr {

int32_t tsendBuffer(HostTable& table, const ConnectionRecord& record, const uint8_t* data, size_t length) {
    debugConsole().printLine("tsendBuffer - about to send");
    size_t sent = 0;
    int32_t result;
    if (record.sendChannel) {
        result = record.sendChannel->send(data, length, 500, &sent);
        if (result != 0 && sent > 0 && sent < length) table.shutdownSocket(record.id);
        return result;
    }
    // The table's socket, not the copy's: the copy's number may be another connection's by now.
    const SocketLease lease(table, record.id);
    if (!lease.held()) return kNetFailed;
    result = kxos::sendAll(lease.socket(), data, length, kTcpSendChunk, &sent);
    if (result != kxos::kSendAllDone && result != kxos::kSendAllTimedOut) result = kNetFailed;
    // Still under the lease, so the shutdown meets this connection's number.
    if (result != 0 && sent > 0 && sent < length) table.shutdownSocket(record.id);
    return result;
}

}  // namespace zdr
