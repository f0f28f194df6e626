#include "zelk_dr1/transport/ipc_channel.h"

#include "zelk_dr1/transport/console.h"
#include "zelk_dr1/transport/frame.h"
#include "zelk_dr1/transport/net_basics.h"

#include <algorithm>

namespace zdr {

bool IpcChannel::open(uint32_t port, uint32_t channel) {
    const IpcNames names = ipcNames(port, channel);
    // The mapping's payload: the length word and the data, as the system sizes it.
    const bool ok = buffer.open(posixObjectName(names.buffer.c_str()), kIpcMappingSize) &&
                    dataReady.open(posixObjectName(names.dataReady.c_str()), false) &&
                    bufferFree.open(posixObjectName(names.bufferFree.c_str()), true);
    if (!ok) {
        error = !buffer.errorText().empty()      ? buffer.errorText()
                : !dataReady.errorText().empty() ? dataReady.errorText()
                                                 : bufferFree.errorText();
        close();
    }
    return ok;
}

void IpcChannel::close() {
    bufferFree.close();
    dataReady.close();
    buffer.close();
}

int32_t IpcChannel::send(const uint8_t* data, size_t length, uint32_t freeTimeoutMs, size_t* sent) {
    auto* view = static_cast<uint8_t*>(buffer.data());
    size_t done = 0;
    int32_t result = 0;
    while (done < length) {
        debugConsole().printLine("tsendBuffer - about to send");
        if (!bufferFree.wait(freeTimeoutMs)) {
            result = kNetTimedOut;
            break;
        }
        const uint32_t chunk = ipcChunkAt(length, done);
        writeU32(view, chunk);
        std::copy(data + done, data + done + chunk, view + 4);
        done += chunk;
        dataReady.set();
    }
    if (sent) *sent = done;
    return result;
}

bool IpcChannel::receive(uint32_t waitMs, const std::function<void(const uint8_t*, uint32_t)>& take) {
    if (!dataReady.wait(waitMs)) return false;
    const auto* view = static_cast<const uint8_t*>(buffer.data());
    const uint32_t stored = readU32(view);
    take(view + 4, stored < kIpcChunkCapacity ? stored : kIpcChunkCapacity);
    bufferFree.set();
    return true;
}

}  // namespace zdr
