// The pump chunk fuzz target's check, kept beside the chunk code so that it reaches the
// library's own headers. The first byte picks what the rest is: a downstream's de-chunked bytes
// read chunk by chunk into a session, an upstream POST body checked and processed as the server
// does, or the answer line and the acceptance a client reads. Not part of the library; the fuzz builds compile it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"
#include "utils/morvek_networking/test_message.h"

namespace Morvek {

void fuzzPumpChunks(const uint8_t* data, size_t size);

namespace {

class FuzzSide : public PumpRegularCommon {
public:
    using PumpRegularCommon::PumpRegularCommon;
    bool signalWork(uint32_t) override { return true; }
    const char* shutdownText() const override { return "Fuzz pump shutting down"; }
    void onLastUse() override { delete this; }
};

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

void fuzzPumpChunks(const uint8_t* data, size_t size) {
    constexpr uint64_t kCap = 1 << 20;
    if (size < 1 || size > kCap) return;
    setMaxReceivedAttachmentBytes(kCap);
    const uint8_t mode = data[0];
    ++data, --size;
    // Exactly the input's bytes, so that a read past them is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);

    if ((mode & 3) == 2) {
        Err err;
        if (!readUpstreamAnswer(err, 200, reinterpret_cast<const char*>(exact.get()), size, 7))
            check(err.getCode() == ErrCode::kProtocolError);
        // The same bytes as an upstream query's s and cid, split at the first '&': both must be
        // whole non-zero decimals to name a chunk.
        const std::string text(reinterpret_cast<const char*>(exact.get()), size);
        const size_t amp = text.find('&');
        const std::string s = text.substr(0, amp), cid = amp == std::string::npos ? "" : text.substr(amp + 1);
        uint64_t sessionId = 0, chunkId = 0;
        if (parseUpstreamIds(s.c_str(), cid.c_str(), sessionId, chunkId))
            check(sessionId && chunkId && std::strspn(s.c_str(), "0123456789") == std::strlen(s.c_str()) &&
                  std::strspn(cid.c_str(), "0123456789") == std::strlen(cid.c_str()));
        // The same bytes as an acceptance's payload, with and without a secret seen.
        ConnectionAccepted accepted;
        Err acceptErr;
        if (readConnectionAccepted(acceptErr, exact.get(), size, true, mode >> 7, accepted))
            check(accepted.sessionId != 0 && size == 12 && (!accepted.secretsInUse || (mode >> 7)));
        else
            check(acceptErr.getCode() == ErrCode::kProtocolError);
        return;
    }
    PumpCallbacks callbacks;
    callbacks.messageFactory = [](PumpSession*, void*, const MessageCode* code) -> Message* {
        return new TestMessage(code->code);
    };
    auto* session = new FuzzSide(mode & 1, &callbacks, nullptr);
    PumpSessionRef ref(session);
    bool stop = false;
    if (mode & 1) {
        // The client's direction: one byte stream, never assumed aligned with HTTP chunks, read
        // by the client's own reader in pieces of a few bytes as the downstream may bring them.
        DownstreamReader reader;
        reader.secretsInUse = (mode & 4) != 0;
        reader.checksumsInUse = (mode & 8) != 0;
        constexpr uint32_t kMaxChunk = 1 << 16;
        const size_t piece = 1 + (mode >> 4);
        bool failed = false;
        for (size_t at = 0; at < size && !failed && !stop;) {
            const size_t n = size - at < piece ? size - at : piece;
            reader.received.append(reinterpret_cast<const char*>(exact.get()) + at, n);
            at += n;
            for (;;) {
                ChunkHeader header;
                Err err;
                const DownstreamStep step = nextDownstreamChunk(err, reader, kMaxChunk, 0x5EC2E7, header);
                if (step == DownstreamStep::NeedMore) {
                    check(reader.received.size() <= kMaxChunk + kChunkHeaderMaxBytes);
                    break;
                }
                if (step == DownstreamStep::Failed) {
                    check(err.getCode() == ErrCode::kProtocolError);
                    failed = true;
                    break;
                }
                check(header.payloadLength <= kMaxChunk);
                check(header.headerBytes() + uint64_t(header.payloadLength) <= reader.received.size());
                check(!reader.secretsInUse || header.secretId == 0x5EC2E7);
                const bool ok = session->processChunk(
                    reinterpret_cast<const uint8_t*>(reader.received.data()) + header.headerBytes(),
                    header.payloadLength, stop);
                dropChunk(reader, header);
                if (!ok || stop) {
                    failed = true;
                    break;
                }
            }
        }
    } else {
        UpstreamExpectations e;
        e.sessionId = 9;
        e.secretId = 0x5EC2E7;
        e.secretsInUse = (mode & 4) != 0;
        e.checksumsInUse = (mode & 8) != 0;
        e.maxChunkBytes = 1 << 16;
        ChunkHeader header;
        std::string answer;
        const UpstreamBody verdict = checkUpstreamBody(exact.get(), size, 1, e, header, answer);
        check((verdict == UpstreamBody::Refuse) == !answer.empty());
        check(answer.size() < 124);
        if (verdict == UpstreamBody::Process) {
            check(header.headerBytes() + uint64_t(header.payloadLength) <= size);
            session->processChunk(exact.get() + header.headerBytes(), header.payloadLength, stop);
        }
    }
    // Whatever came, what the session holds stays within its bound.
    check(session->incompleteBytes() <= maxIncompleteIncomingBytes());
}

}  // namespace Morvek
