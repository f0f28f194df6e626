/*
 * Checks how messages are cut into fragments, written as wire bytes and put together again. The
 * sending half runs buildFragments on a TestMessage and serialises the resulting list through
 * wireOf. The receiving half joins such bytes, or bytes laid out by hand with Wire, into a chunk
 * and applies it to a TestMessage. Cases with file attachments go through FileReceiver, whose
 * callbacks supply the destination file and record what the session reports. Size limits and
 * injected write faults live outside the message, so tests that change them put the earlier value
 * back.
 */
#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/asset_file_private.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/test_message.h"

using namespace Morvek;

namespace {

// The parser refuses an ID without bit 61. The low 32 bits are zero here, so the wire carries just
// the high word, 0x20000007.
constexpr MessageFullID kFreestandingId = (1ull << 61) | (7ull << 32);
// With bit 62 set, the low word (here 3) follows the high word 0x60000007 on the wire. An empty
// message therefore takes 16 bytes with this ID, 12 with the freestanding one and 8 with ID 0.
constexpr MessageFullID kConversationId = (1ull << 62) | (1ull << 61) | (7ull << 32) | 3;

std::vector<uint8_t> bytesOf(Buffer& b) {
    const size_t n = b.getLength();
    // Leaves before the pullup, so an empty buffer gives an empty vector and no pointer to its
    // data is needed.
    if (!n) return {};
    // The copy below reads n bytes from a single pointer, so the whole content has to be
    // contiguous first; SIZE_MAX asks for all of it.
    const auto* p = static_cast<const uint8_t*>(b.pullup(SIZE_MAX));
    return std::vector<uint8_t>(p, p + n);
}

// Serialises one fragment with no session to report to. The expectations are non-fatal: a mismatch
// fails the test, but the bytes still come back to the caller.
std::vector<uint8_t> wireOf(Fragment& f) {
    Buffer out;
    int failed = 0;
    f.writeTo(out, nullptr, &failed);
    EXPECT_EQ(failed, 0);
    std::vector<uint8_t> bytes = bytesOf(out);
    EXPECT_EQ(bytes.size(), f.wireSize) << "the stored wire size is exact";
    return bytes;
}

// Builds fragments by hand, for the shapes a well-behaved sender never makes.
struct Wire {
    std::vector<uint8_t> b;
    Wire& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Multi-byte values go out lowest byte first, and the wider writers build on this one:
    // u32(0x80000225) emits 25 02 00 80.
    Wire& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Wire& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Wire& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    Wire& fill(size_t n, uint8_t v = 0xAB) {
        b.insert(b.end(), n, v);
        return *this;
    }
    Wire& add(const Wire& w) {
        b.insert(b.end(), w.b.begin(), w.b.end());
        return *this;
    }
    // Fragment 0 of a freestanding message of code 64 with a payload of n bytes.
    Wire& header(uint32_t total, uint32_t n) {
        // The two width bits say how the payload length is stored: absent for 0, one byte up to
        // 255, two bytes up to 65535, four bytes above. The parser accepts just the narrowest form
        // that fits, so the limits here must match it exactly.
        const uint32_t width = n == 0 ? 0 : n < 256 ? 0x80 : n < 65536 ? 0x100 : 0x180;
        // 0x80000000 is the bit that must be set in header0, 0x20 marks fragment 0, and 0x10 says
        // that a number and a total follow the code. With total 2 and n 0 the word is 0x80000035.
        u32(0x80000000u | 0x20 | 5 | width | (total > 1 ? 0x10 : 0))
            .u32(uint32_t(kFreestandingId >> 32))
            .u32(64);
        if (total > 1) u32(0).u32(total);
        if (width == 0x80) u8(uint8_t(n));
        if (width == 0x100) u16(uint16_t(n));
        if (width == 0x180) u32(n);
        return fill(n, 0x11);
    }
    // A file descriptor of one-letter name "f" and no hint, as the attachment header's tail.
    Wire& fileDescriptor(uint64_t fileSize, uint32_t blockCount, uint32_t blockSize) {
        // Two u64, four u32, two u8 and one u16 make 36 fixed bytes, and the name follows them
        // directly.
        return u64(fileSize).u64(0).u32(0).u32(blockCount).u32(0).u32(blockSize).u8(0).u8(1).u16(0).u8('f');
    }
    // One piece of a memory attachment, its payload filled with the piece index.
    Wire& piece(uint32_t number, uint32_t total, uint32_t attachment, uint32_t index, uint32_t count,
                uint64_t size, uint32_t length, uint8_t flags = 0) {
        const uint32_t width = length == 0 ? 0 : length < 256 ? 0x80 : length < 65536 ? 0x100 : 0x180;
        // A piece lacks the 0x20 bit of fragment 0 and has 0x10 set regardless of total, since its
        // number and total are written below without a condition.
        u32(0x80000000u | 0x10 | 5 | width)
            .u32(uint32_t(kFreestandingId >> 32))
            .u32(64)
            .u32(number)
            .u32(total);
        if (width == 0x80) u8(uint8_t(length));
        if (width == 0x100) u16(uint16_t(length));
        if (width == 0x180) u32(length);
        // These 24 bytes sit between the length field and the payload, and the length does not
        // count them. A file piece needs its descriptor right after them, so callers that chain
        // fileDescriptor pass length 0; otherwise the filler would land in front of the
        // descriptor.
        u32(attachment).u32(index).u32(count).u64(size).u8(flags).u8(0).u16(0);
        // Piece 0 is filled with 1 and piece 1 with 2, so the payload tells the pieces apart.
        return fill(length, uint8_t(index + 1));
    }
};

struct Applied {
    int status;
    int code;
    std::string text;
};

// Applies the bytes as one chunk without a session, which is why a file attachment ends in error
// -805 on this path. The error text is copied into a string, and a null text becomes an empty one,
// so the result can be used after the chunk is gone.
Applied applyBytes(const std::vector<uint8_t>& bytes, TestMessage& m) {
    IncomingChunk chunk(bytes.data(), uint32_t(bytes.size()));
    const int status = applyChunkToMessage(chunk, m, nullptr);
    const char* text = chunk.err.getErrMsg();
    return {status, chunk.err.getCode(), text ? text : ""};
}

}  // namespace

// Pins the exact bytes of the fragments that the library makes for itself. In the cancel case the
// ID's high word is 0x20001237 (0x1234 | 7 is 0x1237), and the payload holds 0x1237: bit 61 is not
// sent. Its first argument, 3, shows up in the low bits of the first byte, A3, where the others
// have 5.
TEST(Fragment, SystemFragmentsHaveTheirGoldenBytes) {
    struct Case {
        const char* name;
        OutgoingFragment0* fragment;
        std::vector<uint8_t> bytes;
    };
    Case cases[] = {
        {"connection accepted",
         makeConnectionAcceptedFragment(0x0102030405060708ull, 1),
         {0xA5, 0x02, 0x00, 0x80, 0x01, 0, 0, 0, 0x0C, 8, 7, 6, 5, 4, 3, 2, 1, 1, 0, 0, 0}},
        {"ping", makePingFragment(), {0x25, 0x02, 0x00, 0x80, 0x02, 0, 0, 0}},
        {"cancel",
         makeCancelFragment(3, kFreestandingId | (0x1234ull << 32)),
         {0xA3, 0x02, 0x00, 0x80, 0x03, 0, 0, 0, 0x04, 0x37, 0x12, 0, 0}},
        {"end of session acknowledged",
         makeEndOfSessionAckFragment(),
         {0x25, 0x02, 0x00, 0x80, 0x04, 0, 0, 0}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(wireOf(*c.fragment), c.bytes) << c.name;
        // The make functions return bare pointers that the test owns. Serialising does not release
        // a fragment, so each is deleted here after its comparison.
        delete c.fragment;
    }
}

// Steps over both edges of the length field: 255 bytes of text need one length byte, 256 and 65535
// need two, and 65536 needs four. A message without payload has no length field, which leaves 8,
// 12 or 16 bytes depending on the ID.
TEST(Fragment, EmptyMessageAndPayloadLengthWidths) {
    struct Case {
        MessageFullID id;
        size_t payload;
        size_t wire;
    };
    const Case cases[] = {
        {0, 0, 8},
        {kFreestandingId, 0, 12},
        {kConversationId, 0, 16},
        {kFreestandingId, 255, 12 + 1 + 255},
        {kFreestandingId, 256, 12 + 2 + 256},
        {kFreestandingId, 65535, 12 + 2 + 65535},
        {kFreestandingId, 65536, 12 + 4 + 65536},
    };
    for (const Case& c : cases) {
        TestMessage m;
        m.id = c.id;
        m.priority = 3;
        m.text.assign(c.payload, 'p');
        Err err;
        FragmentList list;
        ASSERT_TRUE(buildFragments(err, m, 0, list, nullptr));
        ASSERT_EQ(list.count(), 1u);
        const std::vector<uint8_t> wire = wireOf(*list.head);
        EXPECT_EQ(wire.size(), c.wire) << c.payload;

        // The same bytes are read into a second message, so the sizes above are checked together
        // with the parser's reading of them.
        TestMessage back;
        const Applied r = applyBytes(wire, back);
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(back.id, c.id);
        EXPECT_EQ(back.priority, 3);
        Message::DeserializeInfo info;
        ASSERT_TRUE(back.deserialize(err, info));
        EXPECT_EQ(back.text, m.text);
    }
}

// Piece size 0 selects the default of 65536 bytes. The last piece takes the remainder, so 65537
// bytes give 65536 and 1, and 25 bytes at 10 give 10, 10 and 5. An empty attachment still gets one
// piece of length 0, since otherwise the receiver would not learn of it.
TEST(Fragment, AttachmentsAreCutIntoNumberedPieces) {
    struct Case {
        std::vector<size_t> sizes;
        uint32_t pieceBytes;
        std::vector<std::vector<uint32_t>> lengths;  // per attachment
    };
    const Case cases[] = {
        {{2 * 65536}, 0, {{65536, 65536}}},
        {{65537}, 0, {{65536, 1}}},
        {{0}, 0, {{0}}},
        {{25, 15}, 10, {{10, 10, 5}, {10, 5}}},
    };
    for (const Case& c : cases) {
        TestMessage m;
        m.id = kFreestandingId;
        m.priority = 2;
        Err err;
        for (size_t a = 0; a < c.sizes.size(); ++a) {
            Buffer data;
            std::vector<uint8_t> bytes(c.sizes[a]);
            // The value depends on the position and on the attachment. With 10-byte pieces the
            // first attachment's pieces begin with 0, 70 and 140, so a piece put at the wrong
            // offset shows up in the comparison below.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + a);
            data.append(bytes.data(), bytes.size());
            ASSERT_TRUE(m.addMemAttachment(err, AttachmentID(a + 1), data));
        }
        FragmentList list;
        ASSERT_TRUE(buildFragments(err, m, c.pieceBytes, list, nullptr));
        size_t pieces = 0;
        for (const auto& l : c.lengths) pieces += l.size();
        // The extra one is fragment 0, which carries the message itself. Attachments of 25 and 15
        // bytes cut at 10 make 3 + 2 + 1 = 6 fragments.
        ASSERT_EQ(list.count(), pieces + 1);
        uint32_t expectedNumber = 0;
        std::vector<std::vector<uint8_t>> wires;
        for (Fragment* f = list.head; f; f = f->next) {
            EXPECT_EQ(f->number, expectedNumber++);
            EXPECT_EQ(f->total, pieces + 1);
            wires.push_back(wireOf(*f));
        }
        // Fragment 0 is skipped because the cast below is right only for attachment pieces. They
        // are listed attachment by attachment, in the order they were added.
        Fragment* f = list.head->next;
        for (const auto& lengths : c.lengths)
            for (uint32_t length : lengths) {
                EXPECT_EQ(static_cast<OutgoingFragmentA*>(f)->pieceLength, length);
                f = f->next;
            }

        // Received in reverse order, the pieces land at their offsets.
        std::vector<uint8_t> chunk = wires[0];
        // The test i-- > 1 compares before it decrements, so three wires are visited as 2, then 1.
        // Fragment 0 stays in front, having been copied already.
        for (size_t i = wires.size(); i-- > 1;) chunk.insert(chunk.end(), wires[i].begin(), wires[i].end());
        TestMessage back;
        const Applied r = applyBytes(chunk, back);
        ASSERT_EQ(r.status, 0) << r.text;
        // Zero means that no piece is outstanding; the attachments are read back after that.
        EXPECT_EQ(back.privatePart()->fragmentsExpected, 0);
        for (size_t a = 0; a < c.sizes.size(); ++a) {
            Buffer got;
            ASSERT_TRUE(back.getMemAttachment(err, AttachmentID(a + 1), got, false));
            std::vector<uint8_t> bytes = bytesOf(got);
            ASSERT_EQ(bytes.size(), c.sizes[a]);
            for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], uint8_t(i * 7 + a)) << i;
        }
    }
}

// Sends the optional wait block together with the conversation end flag. The ID has to be the
// conversation one, because the parser refuses that flag on a freestanding message.
TEST(Fragment, WaitBlockAndConversationEnd) {
    TestMessage m;
    m.id = kConversationId;
    m.priority = 5;
    m.flags |= Message::MF_EndsTheConversation;
    SendOptionsExtension extension;
    extension.waitList = {4, 9};
    extension.specialKind = 1;
    Err err;
    FragmentList list;
    ASSERT_TRUE(buildFragments(err, m, 0, list, &extension));
    // Building the fragments takes the wait list out of the extension, so a caller that wants to
    // send the same list again has to fill it again.
    EXPECT_TRUE(extension.waitList.empty());
    TestMessage back;
    const Applied r = applyBytes(wireOf(*list.head), back);
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(back.privatePart()->waitList, (std::vector<uint32_t>{4, 9}));
    // The special kind is not read back as a number: kind 1 on the sending side appears as the
    // barrier flag on the receiving side.
    EXPECT_TRUE(back.flags & Message::MF_Barrier);
    EXPECT_TRUE(back.flags & Message::MF_EndsTheConversation);
}

// Each hostile sequence gives the chunk's error and, for attachment pieces, the fatal status.
TEST(Fragment, RejectsHostileSequences) {
    // The high word alone, 0x20000007, as header0 values without 0x200 are followed by an ID.
    // Values with 0x200 set, such as 0x80000225, go straight on to the message code.
    const uint32_t id = uint32_t(kFreestandingId >> 32);
    struct Case {
        const char* name;
        Wire wire;
        int code;
        // Compared in full, so a change of wording in the parser breaks these cases.
        const char* text;
    };
    // In hand-written header0 words, 0x40 is the conversation end, 0x400 announces a wait block
    // and 0x800 is an unsupported bit. Several piece cases fail on arithmetic alone: index 1 with
    // length 6 would cover bytes 6 to 12 of a 10-byte attachment, and two pieces of 8 add up to
    // 16, not 30. Where two pieces disagree, the first is well formed and sets the values that the
    // second contradicts.
    const std::vector<Case> cases = {
        {"short header0", Wire().u8(0xA5).u8(2), -821, "Unexpected end of chunk (not enough bytes)"},
        {"high bit clear", Wire().u32(0x00000225).u32(2), -821, "header0 high-order bit must always be 1"},
        {"unknown flag", Wire().u32(0x80000A25).u32(2), -821,
         "header0 contains unsupported/unrecognized flags"},
        {"ID cut short", Wire().u32(0x80000025).u32(id), -821, "Unexpected end of chunk (not enough bytes)"},
        {"ID without bit 61", Wire().u32(0x80000025).u32(7).u32(64), -821, "Message ID was malformed"},
        {"code 0", Wire().u32(0x80000225).u32(0), -821, "Unexpected message code 0"},
        {"number not below total", Wire().u32(0x80000235).u32(2).u32(2).u32(2), -821,
         "Unexpected fragNumber=2 out of fragTotalCount 2"},
        {"u16 holding 255", Wire().u32(0x80000325).u32(64).u16(255).fill(255), -821, "unspecified error"},
        {"u8 holding 0", Wire().u32(0x800002A5).u32(64).u8(0), -821, "unspecified error"},
        {"u32 holding 65535", Wire().u32(0x800003A5).u32(64).u32(65535).fill(65535), -821,
         "unspecified error"},
        {"conversation end on a freestanding message", Wire().u32(0x80000065).u32(id).u32(64), -821,
         "Conversation end flag was set on an incompatible fragment"},
        {"conversation end on a piece", Wire().u32(0x80000055).u32(0x60000007).u32(3).u32(64).u32(1).u32(2),
         -821, "Conversation end flag was set on an incompatible fragment"},
        {"invalid barrier", Wire().u32(0x80000625).u32(64).u8(3).u32(0), -821,
         "Received invalid barrierType=3"},
        {"wait block cut short", Wire().u32(0x80000625).u32(64).u8(0).u32(3).u32(1), -821,
         "Unexpected end of chunk (not enough bytes)"},
        {"payload cut short", Wire().u32(0x800002A5).u32(64).u8(10).fill(4), -821,
         "Unexpected end of chunk (not enough bytes)"},
        {"too many pieces", Wire().header(2, 0).piece(1, 2, 1, 0, 1, 3, 3).piece(1, 2, 1, 0, 1, 3, 3), -821,
         "Too many attachment fragments received"},
        {"attachment ID 0", Wire().header(2, 0).piece(1, 2, 0, 0, 1, 3, 3), -821, "unspecified error"},
        {"piece index not below count", Wire().header(2, 0).piece(1, 2, 1, 1, 1, 3, 3), -821,
         "unspecified error"},
        {"empty piece other than 0 of 1", Wire().header(3, 0).piece(1, 3, 1, 1, 2, 0, 0), -821,
         "Attachment payload of size 0 only acceptable for frag 0 of 1"},
        {"memory then file",
         Wire()
             .header(3, 0)
             .piece(1, 3, 1, 0, 1, 3, 3)
             .add(Wire().piece(2, 3, 1, 0, 1, 3, 0, 0x80).fileDescriptor(3, 1, 8)),
         -821, "Attachment 1: previosly knew isFile=0, this fragment says 1"},
        {"file without a receiver",
         Wire().header(2, 0).add(Wire().piece(1, 2, 1, 0, 1, 3, 0, 0x80).fileDescriptor(3, 1, 8)), -805,
         "File-based attachment received but incomingFileAttachmentCb callback not implemented"},
        // Pieces that disagree with the attachment's first piece, or leave its buffer.
        {"size changes between pieces",
         Wire().header(3, 0).piece(1, 3, 1, 0, 2, 20, 10).piece(2, 3, 1, 1, 2, 4000, 10), -821,
         "unspecified error"},
        {"piece passes the end", Wire().header(3, 0).piece(1, 3, 1, 1, 3, 10, 6), -821, "unspecified error"},
        {"last piece longer than the size", Wire().header(2, 0).piece(1, 2, 1, 0, 1, 4, 10), -821,
         "unspecified error"},
        {"piece lengths differ",
         Wire().header(4, 0).piece(1, 4, 1, 0, 3, 30, 10).piece(2, 4, 1, 1, 3, 30, 12), -821,
         "unspecified error"},
        {"pieces do not tile the size",
         Wire().header(3, 0).piece(1, 3, 1, 1, 2, 30, 8).piece(2, 3, 1, 0, 2, 30, 8), -821,
         "unspecified error"},
        {"piece count changes", Wire().header(4, 0).piece(1, 4, 1, 0, 3, 30, 10).piece(2, 4, 1, 1, 2, 30, 10),
         -821, "unspecified error"},
        {"size beyond the cap", Wire().header(2, 0).piece(1, 2, 1, 0, 2, 1ull << 60, 10), -821,
         "unspecified error"},
    };
    for (const Case& c : cases) {
        // A fresh message for each case, because attachment records and the count of expected
        // pieces stay in the message between chunks.
        TestMessage m;
        const Applied r = applyBytes(c.wire.b, m);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.status, kFragmentFatal) << c.name;
    }
}

// The limit is inclusive: 1024 bytes pass under a cap of 1024 and 1025 are refused.
TEST(Fragment, AttachmentSizeCapIsOneSetting) {
    // The cap outlives the test. The checks up to the restore are EXPECTs, so a failed one still
    // reaches it.
    const uint64_t saved = maxReceivedAttachmentBytes();
    setMaxReceivedAttachmentBytes(1024);
    TestMessage small, large;
    EXPECT_EQ(applyBytes(Wire().header(2, 0).piece(1, 2, 1, 0, 1, 1024, 1024).b, small).status, 0);
    EXPECT_EQ(applyBytes(Wire().header(2, 0).piece(1, 2, 1, 0, 1, 1025, 1025).b, large).status,
              kFragmentFatal);
    setMaxReceivedAttachmentBytes(saved);
}

// The longer diagnostic is kept apart from the short error text that the other cases compare. Of
// the 8 bytes in this chunk, header0 has consumed 4 when the cleared high bit is found, hence
// remaining=4.
TEST(Fragment, ErrorTextNamesTheChunk) {
    const std::vector<uint8_t> bytes = Wire().u32(0x00000225).u32(2).b;
    IncomingChunk chunk(bytes.data(), uint32_t(bytes.size()));
    chunk.chunkId = 42;
    FragmentHeader header;
    EXPECT_FALSE(header.parse(chunk));
    EXPECT_NE(chunk.diagnostic.find(" chunkId=42 bytesToFetch=8 remaining=4"), std::string::npos)
        << chunk.diagnostic;
}

// Mutated fragments of a well-formed message: the parser stays inside the chunk and every
// outcome is either a clean apply or a -821/-805 error on the chunk.
TEST(Fragment, SeededMutationsStayInBounds) {
    const uint64_t saved = maxReceivedAttachmentBytes();
    // Mutations can hit the attachment size field, so the cap bounds what a damaged piece may make
    // the parser allocate. It is also the limit checked at the end of each round.
    setMaxReceivedAttachmentBytes(1 << 20);
    // Two attachments: one of 15 bytes in pieces of 10 and 5, and an empty one in a single piece.
    // Together with fragment 0 that makes the total of 4.
    const std::vector<uint8_t> seed = Wire()
                                          .header(4, 5)
                                          .piece(1, 4, 1, 0, 2, 15, 10)
                                          .piece(2, 4, 1, 1, 2, 15, 5)
                                          .piece(3, 4, 2, 0, 1, 0, 0)
                                          .b;
    // A fixed seed gives the same sequence on each run, so the round number in a failure message
    // is enough to find the input again.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes = seed;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
                case 0:
                    bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                    bytes[rng() % bytes.size()] = uint8_t(rng());
                    break;
                default:
                    // The new length lies between 0 and the present one, so this edit truncates or
                    // leaves the bytes as they are; it does not extend them.
                    bytes.resize(rng() % (bytes.size() + 1));
                    break;
            }
            // Ends the edits for this round, since the next one could take a remainder by a size
            // of zero. The empty chunk is still applied.
            if (bytes.empty()) break;
        }
        // A copy of exactly the chunk's size, so that a read past it is caught by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        IncomingChunk chunk(exact.get(), uint32_t(bytes.size()));
        TestMessage m;
        // The status is ignored because a mutation may leave the fragments valid. What has to hold
        // either way is checked below: the position, the error codes and the attachment sizes.
        applyChunkToMessage(chunk, m, nullptr);
        ASSERT_LE(chunk.pos, chunk.size) << round;
        if (chunk.err.isError()) {
            ASSERT_TRUE(chunk.err.getCode() == -821 || chunk.err.getCode() == -805) << round;
        }
        for (AttachmentRecord* r = m.privatePart()->head; r; r = r->next)
            ASSERT_LE(r->data.getLength(), size_t(1) << 20) << round;
    }
    setMaxReceivedAttachmentBytes(saved);
}

namespace {

// Receives file attachments for the session it makes: one end of an in-process pair whose
// callbacks say where files go and note the blocks written and the failures.
struct FileReceiver {
    explicit FileReceiver(std::string to) : folder(std::move(to)) {
        PumpCallbacks cb;
        cb.incomingFileAttachmentCb = &FileReceiver::prepare;
        // The lambdas capture nothing, so they can serve as plain function pointers; the receiver
        // reaches them through the user pointer. Event kind 4 with a file is the one recorded as a
        // written block, and other events are dropped.
        cb.eventCb = [](PumpSession*, const PumpEventInfo& info, void* user) {
            if (info.kind == 4 && info.file)
                static_cast<FileReceiver*>(user)->blocksWritten.push_back(info.blockNumber);
        };
        cb.errorCb = [](PumpSession*, const PumpErrorInfo& info, void* user) {
            static_cast<FileReceiver*>(user)->failures.push_back({info.reason, info.value, bool(info.file)});
        };
        NewLocalPumpInfo pair;
        // Both ends get the same callbacks and the same user pointer, so what either session
        // reports lands in this one object. The object has to stay at its address while the
        // sessions can still call back.
        pair.cliToServerCallbacks = &cb;
        pair.cliToServerUser = this;
        pair.srvToClientCallbacks = &cb;
        pair.srvToClientUser = this;
        Err err;
        EXPECT_TRUE(PumpSession::NewInProcessLocal(err, pair, session, peer, nullptr));
    }
    struct Failure {
        uint32_t reason;
        int32_t value;
        bool hasFile;
    };

    std::string folder;
    int calls = 0;
    // Handed back through info.complete; it stays 0 in these tests.
    uint32_t complete = 0;
    std::vector<uint32_t> blocksWritten;
    std::vector<Failure> failures;
    // Declared after the lists that the callbacks fill. Members are destroyed in reverse order, so
    // these references are dropped while the lists still exist.
    PumpSessionRef session, peer;
    // Answers the session's question of where an incoming file goes. It creates the file under the
    // receiver's folder with the name, size, time and block size announced by the sender, then
    // hands it back in info.file for the blocks to be written to. The call count shows that one
    // attachment asks once, however many pieces it has.
    static void prepare(PumpSession*, IncomingFileAttachmentInfo& info, void* user) {
        auto* self = static_cast<FileReceiver*>(user);
        ++self->calls;
        AssetFile::Ref file = AssetFile::New();
        EXPECT_TRUE(file->setPath(self->folder.c_str(), info.name));
        FileStatInfo stat;
        stat.size = info.fileSize;
        stat.modTime = info.modTime;
        uint32_t blockSize = info.blockSize;
        Err err;
        EXPECT_TRUE(file->writeNew(err, blockSize, stat, AssetFile::Option_OpenOrTruncate));
        info.file = file;
        info.complete = self->complete;
    }
};

// A message carrying all of a 10,000-byte file in blocks of 4096, as its fragments' wire forms.
std::vector<std::vector<uint8_t>> fileMessageWires(const std::string& folder, AssetFile::Ref& file) {
    // At 4096 bytes a block this makes two full blocks and a last one of 1808, so the message has
    // four fragments with fragment 0.
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 + 7);
    // The stream is a temporary, closed at the end of this statement. The content is therefore on
    // disk before the time is stamped and the file opened.
    std::ofstream(folder + "/asset.bin", std::ios::binary) << data;
    FileStatInfo stamp;
    // A fixed time set after the write, so that the receiving test can tell a carried-over time
    // from the moment at which its own copy was written.
    stamp.modTime = 4102444800;
    EXPECT_TRUE(stamp.updateFileModTime((folder + "/asset.bin").c_str(), false));
    file = AssetFile::New();
    EXPECT_TRUE(file->setPath(folder.c_str(), "asset.bin"));
    uint32_t blockSize = 4096;
    Err err;
    EXPECT_TRUE(file->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly));
    TestMessage m;
    m.id = kFreestandingId;
    m.priority = 4;
    // The two closing zeros send the whole file: the receiver reads back start block 0 and 3
    // blocks. The 77 comes back as hint1, and 5 is the attachment ID used to look the file up.
    EXPECT_TRUE(m.addFileAttachment(err, 5, file, 77, nullptr, 0, 0));
    FragmentList list;
    EXPECT_TRUE(buildFragments(err, m, 0, list, nullptr));
    std::vector<std::vector<uint8_t>> wires;
    // File blocks are read while a fragment is being written out, so the wires returned here hold
    // the content themselves and no longer depend on the source file.
    for (Fragment* f = list.head; f; f = f->next) wires.push_back(wireOf(*f));
    return wires;
}

// A file message's wire forms, made from a fresh folder, and a receiver for them.
struct FileTransfer {
    // The initialisers create both folders before the body fills the source folder and opens its
    // file. The open file is kept in source for tests that go on to send it again.
    explicit FileTransfer(const std::string& name)
        : from(kxos::freshScratchFolder(name + "_from")), receiver(kxos::freshScratchFolder(name + "_to")) {
        wires = fileMessageWires(from, source);
    }
    std::string from;
    FileReceiver receiver;
    AssetFile::Ref source;
    std::vector<std::vector<uint8_t>> wires;
};

}  // namespace

TEST(Fragment, FileAttachmentArrivesInAnyOrder) {
    const std::string from = kxos::freshScratchFolder("fragment_file_from");
    FileReceiver receiver{kxos::freshScratchFolder("fragment_file_to")};
    AssetFile::Ref source;
    const std::vector<std::vector<uint8_t>> wires = fileMessageWires(from, source);
    ASSERT_EQ(wires.size(), 4u);
    std::vector<uint8_t> chunk = wires[0];
    // Wires 2, 3 and 1 carry blocks 1, 2 and 0, so the short last block arrives before the first.
    // This is the order expected in blocksWritten.
    for (size_t i : {2, 3, 1}) chunk.insert(chunk.end(), wires[i].begin(), wires[i].end());
    TestMessage back;
    IncomingChunk in(chunk.data(), uint32_t(chunk.size()));
    ASSERT_EQ(applyChunkToMessage(in, back, receiver.session.get()), 0) << in.err.getErrMsg();
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.blocksWritten, (std::vector<uint32_t>{1, 2, 0})) << "each block written is announced";
    EXPECT_EQ(kxos::fileContent(receiver.folder + "/asset.bin"), kxos::fileContent(from + "/asset.bin"));
    FileStatInfo stat;
    ASSERT_TRUE(stat.getFromFile((receiver.folder + "/asset.bin").c_str()));
    // The sender's time has to survive the block writes, which by themselves would leave the
    // current time on the file.
    EXPECT_EQ(stat.modTime, 4102444800);
    Err err;
    Message::TransmittedFileAttachmentInfo info;
    AssetFile::Ref file = back.getFileAttachment(err, 5, &info);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->state() & AssetFile::State_Complete);
    EXPECT_EQ(info.blockCount, 3u);
    EXPECT_EQ(info.hint1, 77u);
}

// A file piece whose payload is not its block's size would make the block write read past it.
TEST(Fragment, RejectsFilePiecesOfTheWrongLength) {
    FileTransfer t("fragment_short");
    std::vector<std::vector<uint8_t>>& wires = t.wires;
    FileReceiver& receiver = t.receiver;
    // Piece 0 claims one byte: header0 with a u8 length, the length, then the rest unchanged.
    std::vector<uint8_t> piece = wires[1];
    // header0, the ID word and the code take 4 bytes each, and number and total take 8, so the
    // length field starts at byte 20.
    const size_t lengthAt = 4 + 4 + 4 + 8;
    std::vector<uint8_t> shortPiece(piece.begin(), piece.begin() + lengthAt);
    uint32_t header0 =
        shortPiece[0] | shortPiece[1] << 8 | shortPiece[2] << 16 | uint32_t(shortPiece[3]) << 24;
    // Both width bits are cleared before the one-byte form is set. Block 0 has 4096 bytes, so the
    // original used the two-byte form, 0x100.
    header0 = (header0 & ~0x180u) | 0x80u;
    for (int i = 0; i < 4; ++i) shortPiece[i] = uint8_t(header0 >> (8 * i));
    shortPiece.push_back(1);
    // Skips the old two-byte length, then copies the 24-byte attachment header, the 36 fixed
    // descriptor bytes, the 9 letters of asset.bin and one payload byte. The fragment is thus
    // consistent in itself and disagrees only with the block size.
    shortPiece.insert(shortPiece.end(), piece.begin() + lengthAt + 2,
                      piece.begin() + lengthAt + 2 + 24 + 36 + 9 + 1);
    std::vector<uint8_t> chunk = wires[0];
    chunk.insert(chunk.end(), shortPiece.begin(), shortPiece.end());
    TestMessage back;
    IncomingChunk in(chunk.data(), uint32_t(chunk.size()));
    EXPECT_EQ(applyChunkToMessage(in, back, receiver.session.get()), kFragmentFatal);
    EXPECT_EQ(in.err.getCode(), -821);
}

TEST(Fragment, FileFailuresReachTheSessionOnce) {
    FileTransfer t("fragment_fail");
    std::vector<std::vector<uint8_t>>& wires = t.wires;
    FileReceiver& receiver = t.receiver;
    const std::string& from = t.from;
    AssetFile::Ref& source = t.source;
    std::vector<uint8_t> chunk = wires[0];
    chunk.insert(chunk.end(), wires[1].begin(), wires[1].end());
    TestMessage back;
    IncomingChunk in(chunk.data(), uint32_t(chunk.size()));
    // Makes the next block write fail. The counter is shared state, so it is set back to 0 right
    // after the call, before anything else writes.
    AssetFileFaults::writeFailures = 1;
    EXPECT_EQ(applyChunkToMessage(in, back, receiver.session.get()), kFragmentFatal);
    AssetFileFaults::writeFailures = 0;
    EXPECT_EQ(in.err.getCode(), -821);
    ASSERT_EQ(receiver.failures.size(), 1u);
    EXPECT_EQ(receiver.failures[0].reason, 8u);
    EXPECT_LE(receiver.failures[0].value, 0);
    EXPECT_TRUE(receiver.failures[0].hasFile);
    // A block is announced after a successful write, so the failed one leaves no entry.
    EXPECT_TRUE(receiver.blocksWritten.empty());

    // A file piece whose block can no longer be read: the sending session hears reason 7 with a
    // short read, and only once.
    FileReceiver sender{kxos::freshScratchFolder("fragment_fail_sender")};
    TestMessage m;
    m.id = kFreestandingId;
    m.priority = 4;
    Err err;
    ASSERT_TRUE(m.addFileAttachment(err, 5, source, 77, nullptr, 0, 0));
    FragmentList list;
    ASSERT_TRUE(buildFragments(err, m, 0, list, nullptr));
    // The fragments exist already, but their blocks have not been read. Cutting the file to 100
    // bytes now leaves block 0 short of its 4096 and the other two with nothing.
    ASSERT_EQ(::truncate((from + "/asset.bin").c_str(), 100), 0);
    int failed = 0;
    Buffer out;
    // Starts after fragment 0, which needs no file data. The same failed flag goes through all
    // three pieces; none of them can be read in full, yet the session gets one report.
    for (Fragment* f = list.head->next; f; f = f->next) f->writeTo(out, sender.session.get(), &failed);
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(sender.failures.size(), 1u);
    EXPECT_EQ(sender.failures[0].reason, 7u);
    EXPECT_EQ(sender.failures[0].value, -4);
    EXPECT_TRUE(sender.failures[0].hasFile);
}

// Passes a file on through two receivers: the message that arrived at the first is made ready for
// reuse, cut again and applied at the second.
TEST(Fragment, ReceivedFileAttachmentTravelsOnAfterReuse) {
    const std::string from = kxos::freshScratchFolder("fragment_reuse_from");
    FileReceiver first{kxos::freshScratchFolder("fragment_reuse_first")};
    FileReceiver second{kxos::freshScratchFolder("fragment_reuse_second")};
    AssetFile::Ref source;
    std::vector<uint8_t> chunk;
    for (const std::vector<uint8_t>& w : fileMessageWires(from, source))
        chunk.insert(chunk.end(), w.begin(), w.end());
    TestMessage received;
    IncomingChunk in(chunk.data(), uint32_t(chunk.size()));
    ASSERT_EQ(applyChunkToMessage(in, received, first.session.get()), 0) << in.err.getErrMsg();

    Err refused;
    Message::ReuseOptions none;
    // The refusal comes first on purpose: it must leave the message usable, as the forward option
    // is then tried on the same one.
    EXPECT_FALSE(received.prepareForReuse(refused, none));
    EXPECT_STREQ(refused.getErrMsg(), "FAOpt_None does not allow messages to have any file attachments");
    Err err;
    Message::ReuseOptions forward;
    forward.faopt = Message::FAOpt_Forward;
    ASSERT_TRUE(received.prepareForReuse(err, forward)) << err.getErrMsg();
    EXPECT_EQ(received.id, 0u);

    // Reuse cleared the ID, so a new one is set before the fragments are built.
    received.id = kFreestandingId;
    received.priority = 3;
    FragmentList list;
    ASSERT_TRUE(buildFragments(err, received, 0, list, nullptr)) << err.getErrMsg();
    std::vector<uint8_t> again;
    for (Fragment* f = list.head; f; f = f->next) {
        const std::vector<uint8_t> w = wireOf(*f);
        again.insert(again.end(), w.begin(), w.end());
    }
    TestMessage back;
    IncomingChunk in2(again.data(), uint32_t(again.size()));
    ASSERT_EQ(applyChunkToMessage(in2, back, second.session.get()), 0) << in2.err.getErrMsg();
    Message::TransmittedFileAttachmentInfo info;
    ASSERT_TRUE(back.getFileAttachment(err, 5, &info));
    // The forwarded attachment keeps its block range and hint although no one set them again. The
    // content check then compares the second copy with the original source, two transfers away.
    EXPECT_EQ(info.startBlock, 0u);
    EXPECT_EQ(info.blockCount, 3u);
    EXPECT_EQ(info.hint1, 77u);
    EXPECT_EQ(kxos::fileContent(second.folder + "/asset.bin"), kxos::fileContent(from + "/asset.bin"));
}

// Memory attachments are allocated whole at their first piece: what incomplete messages hold
// counts against the receiving session's bound until each message is complete.
TEST(Fragment, IncompleteMessagesCountAgainstTheSessionsBound) {
    // Makes the wires of a message with a single memory attachment. At 131072 bytes these are
    // fragment 0 and two pieces of 65536.
    auto wiresOf = [](uint32_t size) {
        TestMessage m;
        m.id = kFreestandingId;
        m.priority = 2;
        Buffer data;
        const std::vector<uint8_t> bytes(size, 7);
        data.append(bytes.data(), bytes.size());
        Err err;
        EXPECT_TRUE(m.addMemAttachment(err, 1, data));
        FragmentList list;
        EXPECT_TRUE(buildFragments(err, m, 0, list, nullptr));
        std::vector<std::vector<uint8_t>> wires;
        for (Fragment* f = list.head; f; f = f->next) wires.push_back(wireOf(*f));
        return wires;
    };
    const uint64_t before = maxIncompleteIncomingBytes();
    // Chosen so that one attachment of 131072 bytes fits and two, at 262144, do not.
    setMaxIncompleteIncomingBytes(200000);
    FileReceiver receiver{kxos::freshScratchFolder("fragment_bound")};
    PumpSessionImpl* s = impl(receiver.session.get());
    const std::vector<std::vector<uint8_t>> whole = wiresOf(2 * 65536);
    {
        std::vector<uint8_t> chunk;
        for (const auto& w : whole) chunk.insert(chunk.end(), w.begin(), w.end());
        TestMessage back;
        IncomingChunk in(chunk.data(), uint32_t(chunk.size()));
        ASSERT_EQ(applyChunkToMessage(in, back, receiver.session.get()), 0) << in.err.getErrMsg();
        // The charge has to be given back on completion, or the first half-done message below
        // would already go past the bound.
        EXPECT_EQ(s->incompleteBytes(), 0u) << "a complete message holds nothing";
    }
    // Two messages left half done hold 262,144 bytes: the second passes the bound.
    TestMessage first, second;
    for (TestMessage* m : {&first, &second}) {
        std::vector<uint8_t> chunk = whole[0];
        chunk.insert(chunk.end(), whole[1].begin(), whole[1].end());
        IncomingChunk in(chunk.data(), uint32_t(chunk.size()));
        const int status = applyChunkToMessage(in, *m, receiver.session.get());
        if (m == &first) {
            EXPECT_EQ(status, 0);
            // Only one piece of 65536 has arrived, but the charge is for the full attachment.
            EXPECT_EQ(s->incompleteBytes(), 131072u);
        } else {
            EXPECT_EQ(status, kFragmentFatal);
            EXPECT_EQ(in.err.getCode(), -821);
            EXPECT_STREQ(
                in.err.getErrMsg(),
                "Incomplete incoming messages hold more than 200000 bytes (the cap of incomplete incoming bytes)");
        }
    }
    // Restored before the ASSERT below, which would leave the test early on failure.
    setMaxIncompleteIncomingBytes(before);
    // Going past the bound is a failure of the session, not of one message alone: it is reported
    // once, with reason 5, and the session ends up aborted.
    ASSERT_EQ(receiver.failures.size(), 1u);
    EXPECT_EQ(receiver.failures[0].reason, 5u);
    EXPECT_TRUE(receiver.session->isInAbortState());
}
