/*
 * Checks the live link messages against their wire form: which codes the factory knows, the exact
 * bytes of a move, what parses, what is refused, and which conversations a message may be sent on.
 * The helpers run a message through a Buffer in either direction, so the tests can compare plain
 * strings. The tests share no state and can run in any order.
 */
#include "utils/live_link_utils/livelink_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "protobuf_messages/livelink.pb.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"

using namespace Morvek;
using namespace Morvek::LiveLink;

namespace {

std::string serialized(Message& message) {
    Buffer out;
    out.append("stale", 5);  // serializing replaces what the buffer held
    Err err;
    message.serializePayload(err, out);
    EXPECT_TRUE(err.isOk()) << err.getErrMsg();
    const size_t n = out.getLength();
    // A payload of no bytes skips pullup and comes back as the empty string, which the factory
    // test expects of a new message.
    return n ? std::string(static_cast<const char*>(out.pullup(n)), n) : std::string();
}

std::string hex(const std::string& bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        // Each byte becomes two digits and a space, so b needs four chars with the terminator; the
        // last space is dropped afterwards to match the golden strings.
        std::snprintf(b, sizeof b, "%02x ", c);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

Err deserialize(Message& message, const std::string& bytes, uint32_t* fatal = nullptr) {
    Buffer in;
    in.append(bytes.data(), bytes.size());
    Message::DeserializeInfo info;
    // Cleared first, so a 1 read back below was set by deserializePayload itself.
    info.failureIsFatal = 0;
    Err err = message.deserializePayload(info, in);
    if (fatal) *fatal = info.failureIsFatal;
    return err;
}

}  // namespace

TEST(LiveLinkMessages, FactoryMakesEachCodeAndNothingElse) {
    for (int32_t code = 10000; code <= 10006; ++code) {
        MessagePtr m(createLiveLinkMessage(code));
        ASSERT_TRUE(m) << code;
        EXPECT_EQ(m->code, code);
        EXPECT_EQ(serialized(*m), "") << code;  // a new payload is empty
    }
    // The neighbours 9999 and 10007 pin both ends of the range, and -10000 shows that the sign
    // counts.
    for (int32_t code : {0, 64, 9999, 10007, -10000}) EXPECT_EQ(createLiveLinkMessage(code), nullptr) << code;
    // The temporary owner deletes the message at the end of the statement, so the pointer is
    // compared with null and not kept.
    EXPECT_NE(dynamic_cast<ClientBeginFrame*>(MessagePtr(createLiveLinkMessage(10002)).get()), nullptr);
    EXPECT_NE(dynamic_cast<ObjectManipulation*>(MessagePtr(createLiveLinkMessage(10006)).get()), nullptr);
}

// Compares exact bytes rather than a round trip: a changed field number would still survive a
// round trip, but it fails here.
TEST(LiveLinkMessages, ObjectManipulationGoldenBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each component written adds five bytes, a tag and a four-byte float, so one gives the
    // position a length of 05 and two give 0a.
    struct Case {
        float x, y, z;
        const char* bytes;
    } cases[] = {
        // Zero components are not written: the position is an empty sub-message.
        {0.f, 0.f, 0.f, "12 04 63 75 62 65 1a 00"},
        {1.f, 0.f, 0.f, "12 04 63 75 62 65 1a 05 1d 00 00 80 3f"},
        {0.f, -2.5f, 4.f, "12 04 63 75 62 65 1a 0a 25 00 00 20 c0 2d 00 00 80 40"},
        // Negative zero and NaN differ from +0 in their bits, so they are written.
        {-0.f, 0.f, 0.f, "12 04 63 75 62 65 1a 05 1d 00 00 00 80"},
        {0.f, 0.f, nan, "12 04 63 75 62 65 1a 05 2d 00 00 c0 7f"},
    };
    for (const Case& c : cases) {
        MessagePtr m(newObjectManipulation("cube", c.x, c.y, c.z));
        EXPECT_EQ(m->code, 10006);
        EXPECT_EQ(m->priority, 4);
        EXPECT_EQ(hex(serialized(*m)), c.bytes) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(LiveLinkMessages, PayloadsParseFromTheWire) {
    ClientBeginFrame frame;
    EXPECT_TRUE(deserialize(frame, std::string("\x20\x01", 2)).isOk());
    EXPECT_TRUE(frame.hasSceneChanges());
    // int_value 7, long_value 300 (field 3, plain varint), no scene changes.
    ClientBeginFrame quiet;
    EXPECT_TRUE(deserialize(quiet, std::string("\x08\x07\x18\xac\x02", 5)).isOk());
    EXPECT_FALSE(quiet.hasSceneChanges());
    EXPECT_EQ(quiet.payload().int_value(), 7);
    EXPECT_EQ(quiet.payload().long_value(), 300);

    ReceiveSceneUpdateFromClient update;
    EXPECT_TRUE(deserialize(update, std::string("\x08\x05", 2)).isOk());
    EXPECT_EQ(update.payload().long_value(), 5);

    ReceiveMainSceneStreamFromClient stream;
    // The literal is split because a hex escape takes in all the hex digits that follow it: \x03
    // joined to a.b would be read as \x03a.
    EXPECT_TRUE(deserialize(stream, std::string("\x0a\x03"
                                                "a.b"
                                                "\x10\x02",
                                                7))
                    .isOk());
    EXPECT_EQ(stream.payload().file_name(), "a.b");
    EXPECT_EQ(stream.payload().long_value(), 2);

    // The round trip of a move, and an unknown field kept aside without harm.
    MessagePtr sent(newObjectManipulation("lamp", 1.f, 2.f, -3.f));
    ObjectManipulation received;
    EXPECT_TRUE(deserialize(received, serialized(*sent) + std::string("\x78\x01", 2)).isOk());
    EXPECT_EQ(received.payload().name(), "lamp");
    EXPECT_FLOAT_EQ(received.payload().position().z(), -3.f);
}

// Each kind of malformed payload must give the same error and raise the fatal flag, whichever
// field it breaks.
TEST(LiveLinkMessages, PayloadsThatDoNotParseAreFatal) {
    const std::string bad[] = {
        std::string("\x0a\x05"
                    "ab",
                    4),                      // a string longer than the payload
        std::string("\x0a\x02\xff\xfe", 4),  // a string that is not UTF-8
        std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12),  // an over-long varint
        std::string("\x07", 1),                                               // wire type 7
    };
    for (const std::string& bytes : bad) {
        // A new message for each payload, so nothing left by one failure reaches the next.
        ReceiveMainSceneStreamFromClient m;
        uint32_t fatal = 0;
        const Err err = deserialize(m, bytes, &fatal);
        EXPECT_EQ(err.getCode(), ErrCode::kProtocolError) << hex(bytes);
        EXPECT_STREQ(err.getErrMsg(), "protobuf failed to deserialize");
        EXPECT_EQ(fatal, 1u);
    }
}

// The conversation id has to fit the message. Of the ids tried, 10000 accepts ConvID_Start as well
// as a running conversation's id, 10001 refuses ConvID_Start and 0, and 10006 takes 0 alone. The
// bound between 3071 and 3072 concerns 10000; 10002 passes with 70000.
TEST(LiveLinkMessages, SendTypeFollowsTheConversation) {
    struct Case {
        int32_t code;
        ConversationID convID;
        bool valid;
    } cases[] = {
        {10000, ConvID_Start, true},
        {10000, 1, true},
        {10000, 3071, true},
        {10000, 0x80000000u | 7, true},
        {10000, 3072, false},
        {10000, 0, false},
        {10001, 5, true},
        {10001, 0, false},
        {10001, ConvID_Start, false},
        {10002, 70000, true},
        {10005, 0, false},
        {10004, 9, true},
        {10003, 9, true},
        {10006, 0, true},
        {10006, 5, false},
        {10006, ConvID_Start, false},
    };
    for (const Case& c : cases) {
        MessagePtr m(createLiveLinkMessage(c.code));
        SendMessageOptions options;
        options.convID = c.convID;
        Err err;
        EXPECT_EQ(bool(m->validateBeforeSend(err, nullptr, options)), c.valid) << c.code << " " << c.convID;
        if (!c.valid) {
            EXPECT_EQ(err.getCode(), ErrCode::kRejected);
            EXPECT_STREQ(err.getErrMsg(), "Incorrect send type");
        }
    }
}
