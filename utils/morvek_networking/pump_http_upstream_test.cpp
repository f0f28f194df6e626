// The upstream POST's one-line exchange: the server's checks of a body and the client's
// reading of the answer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek {
namespace {

// The payload goes in first and writeChunkHeader puts the header in front of it, so the last bytes
// of the result are the payload's. A secretId of 0 gives a header without a secret, and a chunkId
// of 0 gives one that the server treats as having no chunk ID.
std::vector<uint8_t> chunkBytes(const std::string& payload, uint64_t chunkId, uint64_t secretId,
                                bool checksums) {
    Buffer b;
    b.append(payload.data(), payload.size());
    writeChunkHeader(b, chunkId, secretId, checksums);
    const size_t n = b.getLength();
    // pullup makes the bytes contiguous inside b; they are copied out because b goes away on
    // return.
    const auto* p = static_cast<const uint8_t*>(b.pullup(n));
    return std::vector<uint8_t>(p, p + n);
}

TEST(PumpHttpUpstream, TheQueryNeedsANonZeroDecimalSessionAndChunk) {
    struct Case {
        const char* s;
        const char* cid;
        bool ok;
    };
    // The long numbers sit on either side of the uint64_t limit: 18446744073709551615 is the
    // largest value that fits, and one more is rejected. A sign, a trailing letter and an empty
    // string are rejected as well.
    const Case cases[] = {{"12", "3", true},
                          {nullptr, "3", false},
                          {"12", nullptr, false},
                          {"0", "3", false},
                          {"12", "0", false},
                          {"1x", "3", false},
                          {"-1", "3", false},
                          {"12", "", false},
                          {"18446744073709551615", "1", true},
                          {"18446744073709551616", "1", false}};
    for (const Case& c : cases) {
        uint64_t s = 0, cid = 0;
        EXPECT_EQ(parseUpstreamIds(c.s, c.cid, s, cid), c.ok)
            << (c.s ? c.s : "-") << " " << (c.cid ? c.cid : "-");
    }
    // The exact texts matter because the client's reader picks the chunk ID out from between the
    // first three letters and the colon.
    EXPECT_EQ(upstreamMissingIdsLine(), "ERR:Missing or malformed s or cid");
    EXPECT_EQ(upstreamBadSessionLine(4, 9), "ERR4:Bad s=9");
    EXPECT_EQ(upstreamTooManyLine(4, 9), "ERR4:Too many upstreams for s=9");
    EXPECT_EQ(upstreamOnlyPostLine(4), "ERR4:Only POST allowed on upstreams");
    EXPECT_EQ(upstreamAckLine(4), "ACK4");
}

// Each refused case spoils one thing in an otherwise valid chunk, so the expected line shows which
// check caught it.
TEST(PumpHttpUpstream, AnUpstreamBodyIsCheckedInOrderAndATruncatedChunkIsRefused) {
    UpstreamExpectations e;
    e.sessionId = 9;
    // In decimal this is 6210279, which cannot turn up by accident in answers whose only numbers
    // are 4 and 9.
    e.secretId = 0x5EC2E7;
    e.secretsInUse = true;
    e.checksumsInUse = true;
    e.maxChunkBytes = 64;
    const std::vector<uint8_t> good = chunkBytes("payload", 4, e.secretId, true);
    std::vector<uint8_t> truncated = good;
    // The header still promises 7 payload bytes but only 6 are left, so the chunk reads as
    // incomplete, not malformed.
    truncated.pop_back();
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 0xB5;
    std::vector<uint8_t> badSum = good;
    // One flipped bit in the last payload byte leaves the header and the length intact, so only
    // the checksum can tell.
    badSum.back() ^= 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        UpstreamBody expected;
        const char* answer;
    };
    const Case cases[] = {
        {"good", good, UpstreamBody::Process, ""},
        {"empty", {}, UpstreamBody::AcknowledgeOnly, ""},
        {"five bytes", {0xB4, 0, 0, 0, 0}, UpstreamBody::AcknowledgeOnly, ""},
        {"truncated", truncated, UpstreamBody::Refuse, "ERR4:Incomplete chunk for s=9"},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10), UpstreamBody::Refuse,
         "ERR4:Incomplete chunk for s=9"},
        {"bad magic", badMagic, UpstreamBody::Refuse,
         "ERR4:Malformed chunk header received at server for s=9"},
        {"past the bound", chunkBytes(std::string(65, 'x'), 4, e.secretId, true), UpstreamBody::Refuse,
         "ERR4:Chunk larger than the session's bound for s=9"},
        {"no chunk ID", chunkBytes("payload", 0, e.secretId, true), UpstreamBody::Refuse,
         "ERR4:Chunk header missing chunk ID for s=9"},
        {"other chunk ID", chunkBytes("payload", 5, e.secretId, true), UpstreamBody::Refuse,
         "ERR4:Chunk header chunk ID is mismatched for s=9"},
        {"no secret", chunkBytes("payload", 4, 0, true), UpstreamBody::Refuse,
         "ERR4:Chunk header for s=9 is missing the secret ID"},
        {"wrong secret", chunkBytes("payload", 4, 77, true), UpstreamBody::Refuse,
         "ERR4:Chunk header for s=9 secret ID mismatch"},
        {"no checksum", chunkBytes("payload", 4, e.secretId, false), UpstreamBody::Refuse,
         "ERR4:Chunk header for s=9 is missing checksum"},
        {"wrong checksum", badSum, UpstreamBody::Refuse, "ERR4:Chunk payload checksum mismatch for s=9"},
    };
    for (const Case& c : cases) {
        // Header and answer are new for each case, so an expected empty answer really means that
        // none was written.
        ChunkHeader header;
        std::string answer;
        EXPECT_EQ(checkUpstreamBody(c.body.data(), c.body.size(), 4, e, header, answer), c.expected)
            << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
        // The secret is a credential: no answer names it.
        EXPECT_EQ(answer.find(std::to_string(e.secretId)), std::string::npos) << c.name;
    }
    // Without secrets and checksums in use a bare chunk with its ID passes.
    const UpstreamExpectations plain{9};
    const std::vector<uint8_t> bare = chunkBytes("x", 4, 0, false);
    ChunkHeader header;
    std::string answer;
    // Only the session ID is set in plain, so this also relies on the defaults: no secrets, no
    // checksums, and a chunk bound that admits one byte.
    EXPECT_EQ(checkUpstreamBody(bare.data(), bare.size(), 4, plain, header, answer), UpstreamBody::Process);
}

// Every answer is read as the reply to chunk 7, so a well-formed "ACK8" must fail just as an error
// line does.
TEST(PumpHttpUpstream, TheClientAcceptsOnlyItsOwnAcknowledgement) {
    struct Case {
        int status;
        const char* body;
        bool acknowledged;
        const char* error;
    };
    // The order of the checks shows in the errors: a 500 fails although its body is a perfect
    // "ACK7", "AC" fails on its length before its prefix is looked at, and "HELLO" is long enough
    // but has neither prefix.
    const Case cases[] = {
        {200, "ACK7", true, ""},
        {200, "ACK8", false, "Upstream POST response for chunk id 7 was mismatched (8)"},
        {200, "ERR7:r", false, "Upstream POST response for chunk 7 indicated error: \"r\""},
        {200, "ERR7", false, "Upstream POST response for chunk 7 indicated error: \"<N/A>\""},
        {200, "AC", false, "Upstream POST response had invalid length 2"},
        {200, "HELLO", false, "Upstream POST response [\"HELLO\"] malformed"},
        {200, "ACKx", false, "Upstream POST response [\"ACKx\"] was unparseable"},
        {500, "ACK7", false, "Upstream POST response failed with status code 500"},
    };
    for (const Case& c : cases) {
        Err err;
        EXPECT_EQ(readUpstreamAnswer(err, c.status, c.body, std::strlen(c.body), 7), c.acknowledged)
            << c.body;
        // An accepted answer sets no error, so there is no code or text to compare.
        if (c.acknowledged) continue;
        EXPECT_EQ(err.getCode(), ErrCode::kProtocolError) << c.body;
        EXPECT_STREQ(err.getErrMsg(), c.error) << c.body;
    }
    // 125 is one past the longest accepted answer. The length error shows that the size is judged
    // before the prefix, which is wrong here too.
    const std::string long125(125, 'A');
    Err err;
    EXPECT_FALSE(readUpstreamAnswer(err, 200, long125.data(), long125.size(), 7));
    EXPECT_STREQ(err.getErrMsg(), "Upstream POST response had invalid length 125");
}

}  // namespace
}  // namespace Morvek

namespace Morvek {
namespace {

TEST(PumpServerIds, SessionIdsAreNonZeroAndDistinctAndSecretsDifferFromThem) {
    // Two fixed seeds and one generator without a given seed, so that repeats are looked for
    // across streams as well as within one.
    PumpSessionIdGenerator first(1), second(2), drawn;
    std::set<uint64_t> ids;
    for (int i = 0; i < 20000; ++i) {
        for (PumpSessionIdGenerator* g : {&first, &second, &drawn}) {
            const uint64_t id = g->next();
            EXPECT_NE(id, 0u);
            ids.insert(id);
        }
    }
    // Three generators times 20000 rounds make 60000 draws. The set drops duplicates, so a single
    // repeat would leave it smaller.
    EXPECT_EQ(ids.size(), 60000u);
    PumpSessionIdGenerator again(1);
    PumpSessionIdGenerator reference(1);
    EXPECT_EQ(again.next(), reference.next()) << "a seed gives one stream";
    for (int i = 0; i < 1000; ++i) {
        const uint64_t session = first.next();
        const uint64_t secret = newPumpSecretId(session);
        // Zero must not occur because the header writer takes a secret of 0 to mean that there is
        // none.
        EXPECT_NE(secret, 0u);
        EXPECT_NE(secret, session);
    }
}

}  // namespace
}  // namespace Morvek

namespace Morvek {
namespace {

// The error text doubles as the expected result: an empty one means that the call must return
// true. The case with awaiting set to false stands for an acceptance that arrives when none is
// due, such as a second one.
TEST(PumpClientDownstream, TheAcceptanceMustComeOnceWithTwelveBytesAndItsSecret) {
    // Eight bytes of session ID, lowest byte first, give 5. The four bytes of flags after them
    // give 3, which is bit 1 for secrets plus bit 2 for checksums.
    const uint8_t good[12] = {5, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    // The length is right, so this gets past the size check and fails on its session ID of zero.
    const uint8_t zero[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const uint8_t* payload;
        size_t length;
        bool awaiting;
        uint64_t secretSeen;
        const char* error;  // empty when accepted
    };
    const Case cases[] = {
        {good, 12, true, 77, ""},
        {good, 11, true, 77, "Incorrect payload length for MNetMsg_ConnectionAccepted"},
        {good, 12, false, 77, "MNetMsg_ConnectionAccepted received in incorrect state"},
        {zero, 12, true, 77, "MNetMsg_ConnectionAccepted: unexpected session id of zero"},
        {good, 12, true, 0,
         "MNetMsg_ConnectionAccepted: secret ID connection requested but its value was not supplied by server"},
    };
    for (const Case& c : cases) {
        Err err;
        ConnectionAccepted accepted;
        EXPECT_EQ(readConnectionAccepted(err, c.payload, c.length, c.awaiting, c.secretSeen, accepted),
                  !*c.error)
            << c.error;
        if (*c.error) {
            EXPECT_EQ(err.getCode(), ErrCode::kProtocolError);
            EXPECT_STREQ(err.getErrMsg(), c.error);
        } else {
            EXPECT_EQ(accepted.sessionId, 5u);
            // Both follow from the flags value of 3. The secret bit is also why the case with
            // secretSeen of 0 is refused: the server asked for secrets but the chunk carried none.
            EXPECT_TRUE(accepted.secretsInUse);
            EXPECT_TRUE(accepted.checksumsInUse);
        }
    }
}

TEST(PumpClientDownstream, DownstreamChunksMustCarryTheSecretAndAMatchingChecksum) {
    // Sends a chunk through the real writer and reader. Reading takes the header off the front of
    // the buffer, so the next four bytes are the payload, copied out so that a case can damage it
    // without touching the header.
    auto headerOf = [](uint64_t secret, bool checksums, std::vector<uint8_t>& payload) {
        Buffer b;
        b.append("data", 4);
        writeChunkHeader(b, 3, secret, checksums);
        ChunkHeader h;
        EXPECT_EQ(readChunkHeader(b, h), ChunkRead::Complete);
        const auto* p = static_cast<const uint8_t*>(b.pullup(4));
        payload.assign(p, p + 4);
        return h;
    };
    struct Case {
        uint64_t secret;
        bool checksums;
        bool corrupt;
        const char* error;
    };
    // The session expects secret 99. The wrong secret is 98 and the chunk ID is 3, so a "99" in an
    // error text could only be the expected secret leaking into it.
    const Case cases[] = {
        {99, true, false, ""},
        {0, true, false, "Incoming logical chunk 3 was missing secret ID"},
        {98, true, false, "Incoming logical chunk 3 has mismatching secret ID"},
        {99, false, false, "Incoming logical chunk 3 was missing required payload checksum"},
        {99, true, true, "Incoming logical chunk 3 had error in checksum"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> payload;
        const ChunkHeader h = headerOf(c.secret, c.checksums, payload);
        // The checksum in h was computed over the undamaged bytes, so the flipped bit has to show
        // up as a mismatch.
        if (c.corrupt) payload[0] ^= 1;
        Err err;
        EXPECT_EQ(checkDownstreamChunk(err, h, payload.data(), true, 99, true), !*c.error) << c.error;
        if (*c.error) {
            EXPECT_STREQ(err.getErrMsg(), c.error);
        }
        // The secret never shows in the text.
        EXPECT_EQ(std::string(err.getErrMsg() ? err.getErrMsg() : "").find("99"), std::string::npos);
    }
}

}  // namespace
}  // namespace Morvek
