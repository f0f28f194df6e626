// The one-line exchange of an upstream POST, without sockets: the server's checks of a body
// before its chunk is processed, and the client's reading of the answer line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_private.h"

namespace Morvek {

constexpr uint32_t kMaxUpstreamConnections = 6;

// What the server's session expects of an upstream chunk.
struct UpstreamExpectations {
    uint64_t sessionId = 0;
    uint64_t secretId = 0;
    bool secretsInUse = false;
    bool checksumsInUse = false;
    uint32_t maxChunkBytes = kDefaultMaxChunkBytes;
};

enum class UpstreamBody {
    AcknowledgeOnly,  // too short to hold a chunk header: acknowledged, not processed
    Process,          // header read and checked: the payload follows it in the body
    Refuse,           // answered with the error line
};

// The "s" and "cid" query values: unsigned decimal, non-zero; false when either is not so.
bool parseUpstreamIds(const char* s, const char* cid, uint64_t& sessionId, uint64_t& chunkId);

// Checks an upstream body in the order the answer lines are given; a Refuse fills answer.
UpstreamBody checkUpstreamBody(const uint8_t* body, size_t length, uint64_t cid,
                               const UpstreamExpectations& e, ChunkHeader& header, std::string& answer);

std::string upstreamAckLine(uint64_t cid);
std::string upstreamMissingIdsLine();
std::string upstreamBadSessionLine(uint64_t cid, uint64_t s);
std::string upstreamTooManyLine(uint64_t cid, uint64_t s);
std::string upstreamOnlyPostLine(uint64_t cid);

// The client's reading of the answer to the POST of chunkId: true when it acknowledged the
// chunk; otherwise err holds the -821 that fails the session.
bool readUpstreamAnswer(Err& err, int status, const char* body, size_t length, uint64_t chunkId);

}  // namespace Morvek

namespace Morvek {

// Session IDs of one HTTP server: a xorshift stream scrambled by an odd multiplier, never zero.
// Not secret; the secret IDs are what authenticate an upstream.
class PumpSessionIdGenerator {
public:
    // A zero seed takes one from the cryptographic source.
    explicit PumpSessionIdGenerator(uint64_t seed = 0);
    uint64_t next();

private:
    std::mutex m_lock;
    uint64_t m_state;
};

// A session's secret ID: cryptographically random, non-zero and not its session ID; zero when
// the source failed (the session is then refused).
uint64_t newPumpSecretId(uint64_t sessionId);

// A client session posts at most chunks more upstream chunks (-1: no limit, and what was held
// back goes), so a test can keep a message queued or half sent for as long as it likes.
void holdClientUpstreamForTesting(PumpSession* client, int chunks);
// How many more chunks the hold lets go (-1: no hold).
int clientUpstreamChunksLeftForTesting(PumpSession* client);
// A server session sends no downstream chunk while held; released, it sends what waited.
void holdServerDownstreamForTesting(PumpSession* server, bool held);

}  // namespace Morvek

namespace Morvek {

// The client's checks of a downstream chunk's header and payload before processing; false
// with err's -821 when the chunk fails the session.
bool checkDownstreamChunk(Err& err, const ChunkHeader& header, const uint8_t* payload, bool secretsInUse,
                          uint64_t secretId, bool checksumsInUse);

// A client's downstream as it arrives: the bytes not yet taken as chunks, the secret ID its
// chunk headers carried, and the checks the acceptance switched on.
struct DownstreamReader {
    std::string received;
    uint64_t secretSeen = 0;
    bool secretsInUse = false;
    bool checksumsInUse = false;
};

enum class DownstreamStep { NeedMore, Chunk, Failed };

// The next chunk at the front of reader.received: Chunk once it is whole and passed its checks
// (its payload follows its header there; dropChunk takes it off), NeedMore while what is there
// may still become a chunk within maxChunkBytes, Failed with err's -821 otherwise.
DownstreamStep nextDownstreamChunk(Err& err, DownstreamReader& reader, uint32_t maxChunkBytes,
                                   uint64_t secretId, ChunkHeader& header);
void dropChunk(DownstreamReader& reader, const ChunkHeader& header);

// What the server's acceptance tells the client.
struct ConnectionAccepted {
    uint64_t sessionId = 0;
    bool secretsInUse = false;
    bool checksumsInUse = false;
};

// Reads the acceptance's payload (u64 session ID, u32 flags); secretSeen is the secret ID the
// downstream's chunk headers carried. False with err's -821 when it fails the session.
bool readConnectionAccepted(Err& err, const uint8_t* payload, size_t length, bool awaitingAcceptance,
                            uint64_t secretSeen, ConnectionAccepted& out);

}  // namespace Morvek
