/*
 * Decides and words both ends of one upstream POST. On the server, the query's two IDs are parsed
 * first, then the body is judged against what the session expects, which gives either a parsed
 * header ready for processing or a refusal line. On the client, the status and body are turned
 * back into success or an error. The lines are the contract between the two: "ACK" or "ERR", the
 * chunk ID, and for errors a colon and a reason. Nothing here keeps state between calls.
 */
#include <cstdio>
#include <cstring>

#include "utils/morvek_networking/include/morvek_networking/utils.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek {

namespace {

// "ERR<cid>:" and the text, with the session ID between its two parts.
std::string errLine(uint64_t cid, const char* before, uint64_t s, const char* after = "") {
    return "ERR" + std::to_string(cid) + ":" + before + std::to_string(s) + after;
}

using ull = unsigned long long;

}  // namespace

// Both outputs are written only after both numbers pass, so a false return leaves the caller's
// variables as they were.
bool parseUpstreamIds(const char* s, const char* cid, uint64_t& sessionId, uint64_t& chunkId) {
    uint64_t a = 0, b = 0;
    if (!s || !cid || !Networking::MiscUtils::uint64FromString(a, s) ||
        !Networking::MiscUtils::uint64FromString(b, cid))
        return false;
    // Zero is never a valid ID: session IDs are generated non-zero, and a zero chunk ID in a
    // header counts as missing.
    if (!a || !b) return false;
    sessionId = a;
    chunkId = b;
    return true;
}

std::string upstreamAckLine(uint64_t cid) { return "ACK" + std::to_string(cid); }
std::string upstreamMissingIdsLine() { return "ERR:Missing or malformed s or cid"; }
std::string upstreamBadSessionLine(uint64_t cid, uint64_t s) { return errLine(cid, "Bad s=", s); }
std::string upstreamTooManyLine(uint64_t cid, uint64_t s) {
    return errLine(cid, "Too many upstreams for s=", s);
}
std::string upstreamOnlyPostLine(uint64_t cid) {
    return "ERR" + std::to_string(cid) + ":Only POST allowed on upstreams";
}

// The answer is written only with Refuse; the other two results leave it untouched, and the caller
// words the ACK itself. With Process, the header is filled and the whole payload lies in the body,
// starting at headerBytes().
UpstreamBody checkUpstreamBody(const uint8_t* body, size_t length, uint64_t cid,
                               const UpstreamExpectations& e, ChunkHeader& header, std::string& answer) {
    const uint64_t c = cid, s = e.sessionId;
    // A body this short cannot hold a chunk: it is acknowledged as nothing.
    if (length < kChunkHeaderMinBytes) return UpstreamBody::AcknowledgeOnly;
    switch (parseChunkHeader(body, length, header)) {
        case ChunkRead::Malformed:
            answer = errLine(c, "Malformed chunk header received at server for s=", s);
            return UpstreamBody::Refuse;
        case ChunkRead::Incomplete:
            // A header that promises more than the body holds: acknowledging it would tell
            // the client a chunk arrived that was never processed.
            answer = errLine(c, "Incomplete chunk for s=", s);
            return UpstreamBody::Refuse;
        case ChunkRead::Complete:
            break;
    }
    // The bound is inclusive: with maxChunkBytes of 64, a payload of 64 bytes passes and one of 65
    // is refused.
    if (header.payloadLength > e.maxChunkBytes) {
        answer = errLine(c, "Chunk larger than the session's bound for s=", s);
        return UpstreamBody::Refuse;
    }
    if (!(header.flags & kChunkHasId) || !header.chunkId) {
        answer = errLine(c, "Chunk header missing chunk ID for s=", s);
        return UpstreamBody::Refuse;
    }
    // The query's cid is the one acknowledged, so it must name the chunk that the body really
    // carries.
    if (header.chunkId != cid) {
        answer = errLine(c, "Chunk header chunk ID is mismatched for s=", s);
        return UpstreamBody::Refuse;
    }
    if (e.secretsInUse) {
        if (!(header.flags & kChunkHasSecret)) {
            answer = errLine(c, "Chunk header for s=", s, " is missing the secret ID");
            return UpstreamBody::Refuse;
        }
        if (header.secretId != e.secretId) {
            answer = errLine(c, "Chunk header for s=", s, " secret ID mismatch");
            return UpstreamBody::Refuse;
        }
    }
    if (e.checksumsInUse) {
        if (!(header.flags & kChunkHasChecksum)) {
            answer = errLine(c, "Chunk header for s=", s, " is missing checksum");
            return UpstreamBody::Refuse;
        }
        // This comes last because it reads the whole payload, while the checks above look only at
        // header fields.
        if (!header.checksumMatches(body + header.headerBytes())) {
            answer = errLine(c, "Chunk payload checksum mismatch for s=", s);
            return UpstreamBody::Refuse;
        }
    }
    return UpstreamBody::Process;
}

// The server sends its refusals with status 200 too, so a good status alone proves nothing and the
// text decides.
bool readUpstreamAnswer(Err& err, int status, const char* body, size_t length, uint64_t chunkId) {
    if (status < 200 || status > 299)
        return MV_SET_ERROR(err, ErrCode::kProtocolError, "Upstream POST response failed with status code %d",
                            status);
    // The shortest valid answer is "ACK" and one digit. The longest errLine text built above, with
    // two 20-digit numbers, takes 92 characters.
    if (length < 4 || length > 124)
        return MV_SET_ERROR(err, ErrCode::kProtocolError, "Upstream POST response had invalid length %u",
                            unsigned(length));
    const std::string text(body, length);
    const bool acknowledged = text.compare(0, 3, "ACK") == 0;
    if (!acknowledged && text.compare(0, 3, "ERR") != 0)
        return MV_SET_ERROR(err, ErrCode::kProtocolError, "Upstream POST response [\"%s\"] malformed",
                            text.c_str());
    // For "ERR7:r" the colon is at 4, so the number is the one character "7" and the reason is
    // "r". For "ERR:Missing or malformed s or cid" the number is empty, which ends as unparseable.
    const size_t colon = text.find(':');
    const std::string number = text.substr(3, colon == std::string::npos ? std::string::npos : colon - 3);
    uint64_t answered = 0;
    if (!Networking::MiscUtils::uint64FromString(answered, number.c_str()))
        return MV_SET_ERROR(err, ErrCode::kProtocolError, "Upstream POST response [\"%s\"] was unparseable",
                            text.c_str());
    if (answered != chunkId)
        return MV_SET_ERROR(err, ErrCode::kProtocolError,
                            "Upstream POST response for chunk id %llu was mismatched (%llu)", ull(chunkId),
                            ull(answered));
    if (!acknowledged) {
        const std::string reason = colon == std::string::npos ? "<N/A>" : text.substr(colon + 1);
        return MV_SET_ERROR(err, ErrCode::kProtocolError,
                            "Upstream POST response for chunk %llu indicated error: \"%s\"", ull(chunkId),
                            reason.c_str());
    }
    return true;
}

}  // namespace Morvek
