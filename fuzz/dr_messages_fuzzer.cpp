// Fuzzes what the session layer reads of an application message: the input's first 16 bytes
// are the code, param1, param2 and the session id, the rest the data. The data goes through
// every record reader, each of which must stay inside the bytes it is given, then the message
// through the render server's and the render client's dispatchers (the client's asset stream
// source reads the same data as its request), and through the message thread's session rule
// and queue, as a network thread hands it over.
#include "zelk_dr1/session/message_thread.h"
#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_client.h"
#include "zelk_dr1/session/render_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CountingThread : public zdr::MessageThread {
public:
    int handleMessage(zdr::ThreadMessage& message) override {
        handled += message.code;
        return 0;
    }
    void setSession(int32_t session) { sessionId_ = session; }
    int64_t handled = 0;
};

uint64_t touch(const std::string& text) {
    uint64_t sum = text.size();
    for (const char c : text) sum += uint8_t(c);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 16) return 0;
    int32_t words[4];
    std::memcpy(words, input, sizeof words);
    const uint8_t* data = input + 16;
    const size_t length = size - 16;

    // Every reader on a heap copy of exactly the data, so that a read past it is seen.
    auto* copy = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
    if (length > 0) std::memcpy(copy, data, length);
    uint64_t sum = 0;
    zdr::DataRequest request;
    if (zdr::DataRequest::read(copy, length, request)) sum += request.value + uint32_t(request.frame);
    int32_t frame = 0;
    if (zdr::readAnsweredFrame(copy, length, frame)) sum += uint32_t(frame);
    uint64_t index = 0;
    if (zdr::readChangesIndex(copy, length, index)) sum += index;
    zdr::ServerStatus status;
    if (zdr::ServerStatus::read(copy, length, status)) sum += touch(status.buildText);
    zdr::AssetRequest asset;
    if (zdr::AssetRequest::read(copy, length, asset)) sum += touch(asset.source) + touch(asset.destination);
    zdr::AssetHashRequest hashRequest;
    if (zdr::AssetHashRequest::read(copy, length, hashRequest)) sum += touch(hashRequest.name);
    zdr::AssetHashAnswer hashAnswer;
    if (zdr::AssetHashAnswer::read(copy, length, hashAnswer)) sum += hashAnswer.hash.size();
    sum += touch(zdr::boundedText(copy, length));
    const zdr::DRCapabilities capabilities =
        zdr::DRCapabilities::unpack(uint32_t(words[1]), uint32_t(words[2]));
    sum += capabilities.version;

    // The render server's dispatcher reads the data in place and keeps none of it.
    zdr::RenderServer server(0x050100);
    zdr::ThreadMessage dispatched;
    dispatched.code = words[0];
    dispatched.param1 = words[1];
    dispatched.param2 = words[2];
    dispatched.sessionId = words[3] >> 1;
    dispatched.data = length > 0 ? copy : nullptr;
    dispatched.dataLength = uint32_t(length);
    server.handleMessage(dispatched);
    sum += touch(server.assetsListReply()) + touch(server.fileListReply());

    // The client's dispatcher, in a session or not; its answers go to a connection that does
    // not exist, so nothing is queued here.
    zdr::RenderClient client(nullptr, nullptr);
    if (words[3] & 4) client.startDR({}, 0, nullptr);
    dispatched.connectionId = zdr::ConnectionId{5, 0};
    client.handleMessage(dispatched);
    if (TsUtils::PStream* stream =
            client.getStream(zdr::RenderClient::kAssetStreamKind, copy, uint32_t(length)))
        client.streamDone(nullptr, zdr::RenderClient::kAssetStreamKind, stream, 1);

    // The message as the network layer hands it over: the thread takes the data.
    CountingThread thread;
    thread.setSession(words[3] & 1 ? 0 : 7);
    zdr::NMMessage message;
    message.code = words[0];
    message.param1 = words[1];
    message.param2 = words[2];
    message.sessionId = words[3] >> 1;
    message.direct = words[3] & 2 ? 1 : 0;
    // As the network layer does: no data block for empty data.
    if (length == 0) {
        std::free(copy);
        copy = nullptr;
    }
    message.data = copy;
    message.dataLength = int32_t(length);
    thread.onMessage(message);
    std::free(message.data);
    zdr::ThreadMessage taken;
    TsUtils::ErrorCode error;
    while (thread.getMessage(taken, 1, error) == 1) {
        thread.handleMessage(taken);
        if (taken.data != nullptr && taken.dataLength != 0) std::free(taken.data);
    }
    return int(sum & 0);
}
