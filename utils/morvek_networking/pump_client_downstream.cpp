/*
 * Cuts the client's downstream bytes into chunks, checks each one and decodes the server's
 * acceptance. nextDownstreamChunk looks at the front of the received bytes and leaves the chunk
 * there, so the caller uses the payload in place and then calls dropChunk; without that the same
 * chunk would be found again. The caller copies what readConnectionAccepted decodes into the
 * reader, which switches on the secret and checksum checks for the chunks that follow.
 */
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek {

bool checkDownstreamChunk(Err& err, const ChunkHeader& header, const uint8_t* payload, bool secretsInUse,
                          uint64_t secretId, bool checksumsInUse) {
    const auto id = static_cast<unsigned long long>(header.chunkId);
    if (secretsInUse) {
        if (!(header.flags & kChunkHasSecret))
            return MV_SET_ERROR(err, ErrCode::kProtocolError,
                                "Incoming logical chunk %llu was missing secret ID", id);
        if (header.secretId != secretId)
            return MV_SET_ERROR(err, ErrCode::kProtocolError,
                                "Incoming logical chunk %llu has mismatching secret ID", id);
    }
    if (checksumsInUse) {
        // The flag is asked for first, because checksumMatches also holds for a header that
        // carries no checksum.
        if (!(header.flags & kChunkHasChecksum))
            return MV_SET_ERROR(err, ErrCode::kProtocolError,
                                "Incoming logical chunk %llu was missing required payload checksum", id);
        if (!header.checksumMatches(payload))
            return MV_SET_ERROR(err, ErrCode::kProtocolError,
                                "Incoming logical chunk %llu had error in checksum", id);
    }
    return true;
}

DownstreamStep nextDownstreamChunk(Err& err, DownstreamReader& reader, uint32_t maxChunkBytes,
                                   uint64_t secretId, ChunkHeader& header) {
    const std::string& received = reader.received;
    const auto* data = reinterpret_cast<const uint8_t*>(received.data());
    switch (parseChunkHeader(data, received.size(), header)) {
        case ChunkRead::Incomplete:
            // A chunk that cannot fit the bound is not waited for.
            if (received.size() <= uint64_t(maxChunkBytes) + kChunkHeaderMaxBytes)
                return DownstreamStep::NeedMore;
            // Leaves the switch for the size error below, which a complete but oversized chunk
            // reaches too. The limit above is added up in 64 bits, so a bound near the 32-bit
            // maximum cannot wrap.
            break;
        case ChunkRead::Malformed:
            MV_SET_ERROR(err, ErrCode::kProtocolError,
                         "Incoming logical chunk header at client was malformed");
            return DownstreamStep::Failed;
        case ChunkRead::Complete:
            if (header.payloadLength <= maxChunkBytes) {
                if (!checkDownstreamChunk(err, header, data + header.headerBytes(), reader.secretsInUse,
                                          secretId, reader.checksumsInUse))
                    return DownstreamStep::Failed;
                // Kept before the payload is processed: the acceptance inside it only says that a
                // secret is in use, and the value comes from this header.
                if (header.flags & kChunkHasSecret) reader.secretSeen = header.secretId;
                return DownstreamStep::Chunk;
            }
            break;
    }
    MV_SET_ERROR(err, ErrCode::kProtocolError, "Incoming logical chunk at client is larger than %u bytes",
                 unsigned(maxChunkBytes));
    return DownstreamStep::Failed;
}

// To be called once the payload has been used, since the payload pointer leads into the bytes
// erased here. A 14-byte header with 3 payload bytes takes 17 off the front.
void dropChunk(DownstreamReader& reader, const ChunkHeader& header) {
    reader.received.erase(0, header.headerBytes() + header.payloadLength);
}

bool readConnectionAccepted(Err& err, const uint8_t* payload, size_t length, bool awaitingAcceptance,
                            uint64_t secretSeen, ConnectionAccepted& out) {
    if (!awaitingAcceptance)
        return MV_SET_ERROR(err, ErrCode::kProtocolError,
                            "MNetMsg_ConnectionAccepted received in incorrect state");
    if (length != 12)
        return MV_SET_ERROR(err, ErrCode::kProtocolError,
                            "Incorrect payload length for MNetMsg_ConnectionAccepted");
    uint64_t session = 0;
    // The lowest byte comes first on the wire, so the loop runs from byte 7 down: 02 01 followed
    // by zeros gives 0x0102.
    for (int i = 7; i >= 0; --i) session = (session << 8) | payload[i];
    const uint32_t flags = uint32_t(payload[8]) | uint32_t(payload[9]) << 8 | uint32_t(payload[10]) << 16 |
                           uint32_t(payload[11]) << 24;
    if (!session)
        return MV_SET_ERROR(err, ErrCode::kProtocolError,
                            "MNetMsg_ConnectionAccepted: unexpected session id of zero");
    if ((flags & 1) && !secretSeen)
        return MV_SET_ERROR(
            err, ErrCode::kProtocolError,
            "MNetMsg_ConnectionAccepted: secret ID connection requested but its value was not "
            "supplied by server");
    // Written only after every check has passed, so a failure leaves out as it was.
    out.sessionId = session;
    out.secretsInUse = (flags & 1) != 0;
    out.checksumsInUse = (flags & 2) != 0;
    return true;
}

}  // namespace Morvek
