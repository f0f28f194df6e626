// Session behaviour that every kind of pump session shares, written once and run over the
// in-process pair and over a real HTTP session. Each case gets the sending end and the
// receiving end; receives wait (briefly) because a network delivers later than a pair does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/test_message.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking::SessionCases {

inline bool sendWith(PumpSession* s, int code, int priority, const std::string& text, SendMessageOptions& o,
                     Err& err) {
    auto* m = new TestMessage(code, priority);
    m->text = text;
    o.message = m;
    if (s->send(err, o)) return true;
    o.message = nullptr;
    m->release();
    return false;
}

inline bool sendPlain(PumpSession* s, int code, int priority, const std::string& text, Err& err) {
    SendMessageOptions o;
    o.convID = 0;
    return sendWith(s, code, priority, text, o, err);
}

// The next message of a conversation (0: a free one), or null when none came in time; the
// receive's output flags in flags.
inline Message* receiveOn(PumpSession* s, ConversationID conv, uint32_t* flags = nullptr) {
    Message* m = nullptr;
    waitUntil([&] {
        ReceiveMessageOptions o;
        o.convID = conv;
        Err err;
        if (!s->receive(err, o) || !o.message) return false;
        m = o.message;
        if (flags) *flags = o.outFlags;
        return true;
    });
    return m;
}

// The next free message's text, or "<none>" when none came in time; the output flags in flags.
inline std::string nextText(PumpSession* s, uint32_t* flags = nullptr) {
    std::string text = "<none>";
    waitUntil([&] {
        ReceiveMessageOptions o;
        Err err;
        if (!s->receive(err, o)) return false;
        if (flags) *flags = o.outFlags;
        if (!o.message) return o.outFlags != 0;
        text = static_cast<TestMessage*>(o.message)->text;
        o.message->release();
        return true;
    });
    return text;
}

// After an end-of-session message nothing more goes either way; the receiver first gets all
// that came before it, then an empty receive that says so.
inline void endOfSession(PumpSession* from, PumpSession* to) {
    const char* kEnded = "End of session state: no more messages can be sent or received";
    Err err;
    ASSERT_TRUE(sendPlain(from, 64, 3, "early", err)) << err.getErrMsg();
    SendMessageOptions eos;
    eos.convID = 0;
    ASSERT_TRUE(eos.becomeEndOfSessionMessage(err, 0));
    ASSERT_TRUE(sendWith(from, 65, 5, "the end", eos, err)) << err.getErrMsg();
    Err after;
    EXPECT_FALSE(sendPlain(from, 64, 3, "late", after));
    EXPECT_STREQ(after.getErrMsg(), kEnded);

    uint32_t flags = 0;
    EXPECT_EQ(nextText(to, &flags), "early");
    EXPECT_EQ(nextText(to, &flags), "the end");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(nextText(to, &flags), "<none>");
    EXPECT_EQ(flags, 1u) << "the receiver's end of session";
    Err back;
    EXPECT_FALSE(sendPlain(to, 64, 3, "back", back));
    EXPECT_STREQ(back.getErrMsg(), kEnded);
}

// A barrier reaches its receiver only after the free messages sent before it, whatever their
// priorities; a plain message sent after it needs no such wait.
inline void barrierAfterEarlierMessages(PumpSession* from, PumpSession* to) {
    Err err;
    ASSERT_TRUE(sendPlain(from, 64, 1, "early", err)) << err.getErrMsg();
    SendMessageOptions barrier;
    barrier.convID = 0;
    ASSERT_TRUE(barrier.becomeBarrierMessage(err));
    ASSERT_TRUE(sendWith(from, 65, 5, "barrier", barrier, err)) << err.getErrMsg();
    ASSERT_TRUE(sendPlain(from, 66, 5, "after", err)) << err.getErrMsg();
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) order.push_back(nextText(to));
    auto at = [&](const char* text) { return std::find(order.begin(), order.end(), text) - order.begin(); };
    ASSERT_LT(at("barrier"), 3) << "the barrier never came";
    ASSERT_LT(at("after"), 3);
    EXPECT_LT(at("early"), at("barrier")) << "the barrier overtook an earlier message";
}

// A cancel after receipt leaves the message with its receiver and the session running; bad
// cancels are refused with their reasons.
inline void cancelsAfterReceipt(PumpSession* from, PumpSession* to) {
    Err err;
    SendMessageOptions o;
    o.convID = 0;
    ASSERT_TRUE(sendWith(from, 64, 3, "kept", o, err)) << err.getErrMsg();
    const MessageFullID sent = o.assignedId;
    Message* got = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ReceiveMessageOptions r;
        Err e;
        if (!to->receive(e, r) || !r.message) return false;
        got = r.message;
        return true;
    }));
    EXPECT_TRUE(from->cancelFreestandingMessage(err, sent)) << err.getErrMsg();
    EXPECT_EQ(static_cast<TestMessage*>(got)->text, "kept") << "a received message stays with its receiver";
    got->release();
    ASSERT_TRUE(sendPlain(from, 64, 3, "next", err)) << err.getErrMsg();
    EXPECT_EQ(nextText(to), "next");

    struct Bad {
        MessageFullID id;
        const char* text;
    };
    for (const Bad& c : {Bad{0, "Message ID is null"},
                         Bad{0xE000000180000C00ull, "Only freestanding messages can be cancelled"}}) {
        Err e;
        EXPECT_FALSE(from->cancelFreestandingMessage(e, c.id));
        EXPECT_STREQ(e.getErrMsg(), c.text);
    }
    Err system;
    EXPECT_FALSE(from->cancelMessagesByType(system, 3));
    EXPECT_STREQ(system.getErrMsg(), "Could not cancel system messages");
}

// Whether a thread waits in the session's receive.
inline bool hasBlockedReceiver(PumpSession* s) {
    SessionLockGuard guard(impl(s)->lock());
    return impl(s)->blockedReceivers().head != nullptr;
}

// The text of what a receive that blocks gets on conv, run on a thread of its own once the
// session has it waiting; "<none>" when it woke with nothing.
template <class Send>
std::string blockedReceive(PumpSession* s, ConversationID conv, Send sendWhenBlocked,
                           uint32_t* flags = nullptr) {
    std::string text = "<none>";
    std::thread receiver([&] {
        ReceiveMessageOptions o;
        o.convID = conv;
        o.inFlags = ReceiveMessageOptions::Block;
        Err err;
        if (!s->receive(err, o)) return;
        if (flags) *flags = o.outFlags;
        if (!o.message) return;
        text = static_cast<TestMessage*>(o.message)->text;
        o.message->release();
    });
    if (waitUntil([&] { return hasBlockedReceiver(s); })) sendWhenBlocked();
    receiver.join();
    return text;
}

// A receiver blocked for a free message, and one blocked on a conversation, each get the
// message sent while they wait.
inline void blockedReceivers(PumpSession* from, PumpSession* to) {
    Err err;
    EXPECT_EQ(
        blockedReceive(to, 0, [&] { EXPECT_TRUE(sendPlain(from, 64, 3, "late", err)) << err.getErrMsg(); }),
        "late");
    SendMessageOptions start;
    start.convID = ConvID_Start;
    ASSERT_TRUE(sendWith(from, 64, 3, "question", start, err)) << err.getErrMsg();
    EXPECT_EQ(nextText(to), "question");
    uint32_t flags = 0;
    EXPECT_EQ(blockedReceive(
                  to, start.convID,
                  [&] {
                      auto* m = new TestMessage(64, 3);
                      m->text = "more";
                      m->flags |= Message::MF_EndsTheConversation;
                      SendMessageOptions o;
                      o.convID = start.convID;
                      o.message = m;
                      EXPECT_TRUE(from->send(err, o)) << err.getErrMsg();
                  },
                  &flags),
              "more");
    EXPECT_EQ(flags, uint32_t(ReceiveMessageOptions::EndsConversation));
}

// The sender's conversation: its starter's ID says who started it, the receiver answers in it,
// and the answer that ends it closes it at both ends.
inline void conversations(PumpSession* from, PumpSession* to) {
    Err err;
    SendMessageOptions start;
    start.convID = ConvID_Start;
    ASSERT_TRUE(sendWith(from, 64, 3, "question", start, err)) << err.getErrMsg();
    const ConversationID conv = start.convID;
    const MessageFullID id = start.assignedId;
    EXPECT_EQ(conv & 0x7FFFFFFF, 3072u) << "the first conversation";
    EXPECT_EQ(uint64_t(conv >> 31), id >> 63) << "started by the sender's side";
    EXPECT_EQ(id & 0x7FFFFFFFFFFFFFFFull, 0x6000000100000000ull | conv) << "a starter: number 1";
    SendMessageOptions follow;
    follow.convID = conv;
    ASSERT_TRUE(sendWith(from, 64, 3, "and more", follow, err)) << err.getErrMsg();
    EXPECT_EQ(follow.assignedId, id + (1ull << 32));

    EXPECT_EQ(nextText(to), "question");
    auto nextOn = [](PumpSession* s, ConversationID c, uint32_t& flags) {
        Message* m = receiveOn(s, c, &flags);
        const std::string text = m ? static_cast<TestMessage*>(m)->text : "<none>";
        if (m) m->release();
        return text;
    };
    uint32_t flags = 0;
    EXPECT_EQ(nextOn(to, conv, flags), "and more");
    for (const char* text : {"answer", "last answer"}) {
        auto* m = new TestMessage(64, 3);
        m->text = text;
        if (std::string(text) == "last answer") m->flags |= Message::MF_EndsTheConversation;
        SendMessageOptions o;
        o.convID = conv;
        o.message = m;
        ASSERT_TRUE(to->send(err, o)) << err.getErrMsg();
    }
    EXPECT_EQ(nextOn(from, conv, flags), "answer");
    EXPECT_EQ(nextOn(from, conv, flags), "last answer");
    EXPECT_EQ(flags, uint32_t(ReceiveMessageOptions::EndsConversation));
    for (PumpSession* s : {from, to}) {
        ReceiveMessageOptions closed;
        closed.convID = conv;
        Err e;
        EXPECT_FALSE(s->receive(e, closed));
        EXPECT_EQ(e.getCode(), -817);
    }
    // Free messages go on after it.
    ASSERT_TRUE(sendPlain(from, 64, 3, "after", err)) << err.getErrMsg();
    EXPECT_EQ(nextText(to), "after");
}

struct Case {
    const char* name;
    void (*run)(PumpSession* from, PumpSession* to);
    // The receiver's replies would end both sessions before the case has looked at the
    // receiver: a network holds them back for the case's time.
    bool holdReceiversReplies = false;
};

inline const std::vector<Case>& all() {
    static const std::vector<Case> cases{
        {"barrier after earlier messages", barrierAfterEarlierMessages},
        {"cancels after receipt", cancelsAfterReceipt},
        {"blocked receivers", blockedReceivers},
        {"conversations", conversations},
        // Last: it ends the session.
        {"end of session", endOfSession, true},
    };
    return cases;
}

}  // namespace Morvek::Networking::SessionCases
