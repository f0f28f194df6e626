// Fuzzes the transport's receive path: arbitrary bytes cut into arbitrary pieces go through a
// connection's chopper, the manager's parser and its frame dispatcher into a recording owner,
// as they would arrive on a socket. Input: one option byte (bit 0: the bytes come as
// datagrams of the broadcast pseudo-connection), four bytes seeding the piece sizes, then the
// stream. The manager has no network side, so its answers fail at once.
#include "zelk_dr1/transport/chop.h"
#include "zelk_dr1/transport/net_manager.h"

#include "sdkutils/base/mem_streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class RecordingOwner : public zdr::NMCallback {
public:
    int onMessage(zdr::NMMessage& message) override {
        // Touch every byte handed over: a copy shorter than its length shows up here.
        const auto* bytes = static_cast<const uint8_t*>(message.data);
        for (int32_t i = 0; bytes != nullptr && i < message.dataLength; ++i) checksum += bytes[i];
        ++messages;
        return message.code & 1;
    }
    TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) override {
        for (uint32_t i = 0; i < length; ++i) checksum += request[i];
        if (kind == 0) return nullptr;
        auto stream = std::make_unique<TsUtils::PBufStream>();
        stream->AllocBuffer(int64_t(length % 3000));
        sources.push_back(std::move(stream));
        return sources.back().get();
    }
    void onStreamEnd(const zdr::StreamInfo&, TsUtils::PStream*, int failed) override { ends += failed + 1; }

    uint64_t checksum = 0;
    int messages = 0;
    int ends = 0;
    std::vector<std::unique_ptr<TsUtils::PStream>> sources;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool datagrams = (data[0] & 1) != 0;
    uint32_t seed;
    std::memcpy(&seed, data + 1, 4);
    data += 5;
    size -= 5;

    RecordingOwner owner;
    zdr::TsNetMan manager;
    manager.attachCallback(&owner);
    const zdr::ConnectionId id = datagrams ? zdr::kUdpConnectionId : zdr::ConnectionId{5, 6};
    zdr::ConnectionRecord record;
    // No descriptor: every answer the dispatcher sends fails before a byte goes out.
    record.socket = uint64_t(int64_t(-1));
    record.socketType = zdr::kTcpSocket;
    manager.connectionTable().put(id, record);
    zdr::PParser* parser = manager.createParser();
    zdr::PChop* chop = parser->createChop();
    parser->onConnect(id, 0, chop);
    // A requested stream in sink slot 0, so that stream pieces have somewhere to go.
    TsUtils::PVariableBufStream sink(64, 2.0f);
    manager.openStream(id, 1, zdr::StreamHeader::kSceneStream, nullptr, 0, &sink);

    const zdr::HostAddress peer = zdr::HostAddress::fromPacked(datagrams ? 0x7F000001u : 0);
    size_t offset = 0;
    while (offset < size) {
        seed = seed * 1664525u + 1013904223u;
        size_t piece = datagrams ? 1 + (seed >> 16) % 512 : 1 + (seed >> 12) % 70000;
        if (piece > size - offset) piece = size - offset;
        if (chop->feed(data + offset, uint32_t(piece), id, peer) == zdr::PChop::kCloseConnection) break;
        offset += piece;
    }
    if (!datagrams) chop->feed(nullptr, 0, id, peer);
    parser->onDisconnect(id, 0, chop);
    parser->deleteChop(chop);
    manager.releaseParser(parser);
    manager.closeAllStreams();
    return 0;
}
