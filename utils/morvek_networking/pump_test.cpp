// Pump sessions through in-process pairs, written against the session interface so that the
// same behaviour can be checked over other kinds of session.
#include "utils/morvek_networking/include/morvek_networking/pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/pump_session_cases_test.h"
#include "utils/morvek_networking/test_message.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek {
namespace {

using Networking::TestWatchdog;
using Networking::waitUntil;

// What one end's callbacks saw, in order.
struct Recorder {
    // Guards events, errors and errorReasons, because callbacks of one session may come from the
    // thread that acts on its peer. Tests read errors and errorReasons without it, after the call
    // that caused them has returned.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> errors;
    // The reason of the latest errorCb as a number, not a count: a second error would overwrite
    // the first.
    int errorReasons = 0;
    // Called for every msgReceivedCb; claims when it returns true.
    bool (*onReceived)(Message*) = nullptr;
    // Zero-based index of the factory call that returns null. With -1 no call fails, since made
    // counts up from 0.
    int factoryFailsAt = -1;
    int made = 0;
    // Handed to the factory's messages as their released counter, so a test can tell how many of
    // them have been let go.
    int releasedMade = 0;
    // Dropped by the next disconnectedCb or errorCb, as an application that lets go there.
    PumpSessionRef* dropInCallback = nullptr;

    // Clears the pointer before the reset. The reset can give up the last use and bring on further
    // callbacks with this same recorder, and those must find nothing left to drop. Call it without
    // holding the mutex, since such callbacks end in note(), which locks it.
    void dropNow() {
        PumpSessionRef* ref = dropInCallback;
        dropInCallback = nullptr;
        if (ref) ref->reset();
    }

    void note(const std::string& e) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(e);
    }
    // Returns a copy made under the lock, so a comparison in a test does not read the vector while
    // a callback appends to it.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
};

// The cast is unchecked: whoever installs recordingCallbacks() must pass a Recorder* as the user
// pointer, and that recorder must outlive the session, whose last callback comes at its
// destruction.
Recorder& recorderOf(void* user) { return *static_cast<Recorder*>(user); }

// The lambdas capture nothing and find their state through the user pointer, so one set of
// callbacks can serve both ends of a pair with a recorder for each. msgReceivedCb is left alone
// here; tests that need it set it on the fixture's callbacks and then open another pair.
PumpCallbacks recordingCallbacks() {
    PumpCallbacks cb;
    cb.disconnectedCb = [](PumpSession*, int, void* u) {
        recorderOf(u).note("disconnected");
        recorderOf(u).dropNow();
    };
    cb.sessionDestroyedCb = [](PumpSession*, void* u) { recorderOf(u).note("destroyed"); };
    cb.errorCb = [](PumpSession*, const PumpErrorInfo& info, void* u) {
        Recorder& r = recorderOf(u);
        {
            std::lock_guard<std::mutex> guard(r.mutex);
            r.errors.push_back(std::to_string(info.error.getCode()) + " " + info.error.getErrMsg());
            r.errorReasons = int(info.reason);
        }
        // Comes after the guarded block has ended. Dropping the last use here leads to "destroyed"
        // being noted, and note() would deadlock on a mutex this thread still held.
        r.dropNow();
    };
    cb.messageFactory = [](PumpSession*, void* u, const MessageCode* code) -> Message* {
        Recorder& r = recorderOf(u);
        // The index is compared before the increment, and the failing call is counted too. With
        // factoryFailsAt at 2, calls 0 and 1 make messages, the third returns null and made ends
        // at 3.
        if (r.made++ == r.factoryFailsAt) return nullptr;
        auto* m = new TestMessage(code->code);
        m->released = &r.releasedMade;
        return m;
    };
    return cb;
}

// The caller owns the message returned and must either send it or release it; the fixture's send()
// covers both outcomes. A counter passed in released has to outlive the message.
Message* newMessage(int code, int priority, const std::string& text = std::string(),
                    int* released = nullptr) {
    auto* m = new TestMessage(code, priority);
    m->text = text;
    m->released = released;
    return m;
}

std::string textOf(const Message* m) { return m ? static_cast<const TestMessage*>(m)->text : "<none>"; }

using Networking::SessionCases::hasBlockedReceiver;

class PumpPair : public ::testing::Test {
protected:
    void SetUp() override {
        cliCallbacks = recordingCallbacks();
        srvCallbacks = recordingCallbacks();
        open(cli, srv);
    }
    // A pair on the fixture's callbacks; each side's events go to its recorder, by default the
    // fixture's own.
    void open(PumpSessionRef& a, PumpSessionRef& b, Recorder* aRec = nullptr, Recorder* bRec = nullptr) {
        // Both handles must be empty, as a handle already in use is refused. An ASSERT in here
        // ends this helper alone; a test that must stop as well wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        NewLocalPumpInfo info;
        info.cliToServerCallbacks = &cliCallbacks;
        info.cliToServerUser = aRec ? aRec : &cliRec;
        info.srvToClientCallbacks = &srvCallbacks;
        info.srvToClientUser = bRec ? bRec : &srvRec;
        Err err;
        ASSERT_TRUE(PumpSession::NewInProcessLocal(err, info, a, b, nullptr)) << err.getErrMsg();
    }
    // Sends a new message; the error of the send (empty on success).
    Err send(PumpSession* s, Message* m, ConversationID conv = 0, MessageFullID* id = nullptr,
             SendMessageOptions* given = nullptr) {
        // Passing options as given lets a test send special kinds and read back what the send
        // filled in, such as the ID of a conversation just started.
        SendMessageOptions local;
        SendMessageOptions& o = given ? *given : local;
        o.message = m;
        // Options that already name a conversation keep it and conv is ignored. conv counts when
        // no options were given or when theirs are still uninitialised.
        if (!given || o.convID == ConvID_NotInitialized) o.convID = conv;
        Err err;
        if (!s->send(err, o)) {
            // A refused message still belongs to the caller. It is taken out of the options and
            // released here, which is why tests can write send(..., newMessage(...)) inline
            // without keeping a pointer.
            o.message = nullptr;
            m->release();
        }
        if (id) *id = o.assignedId;
        return err;
    }
    // A non-blocking receive: the text of the message taken ("<none>") and the output flags.
    std::string take(PumpSession* s, ConversationID conv = 0, uint32_t* outFlags = nullptr,
                     uint32_t inFlags = 0, MessageFullID* id = nullptr) {
        ReceiveMessageOptions o;
        o.convID = conv;
        o.inFlags = inFlags;
        Err err;
        EXPECT_TRUE(s->receive(err, o)) << err.getErrMsg();
        if (outFlags) *outFlags = o.outFlags;
        const std::string text = textOf(o.message);
        // The ID has to be read before the release below, after which the message may be gone.
        if (id && o.message) *id = o.message->id;
        if (o.message) o.message->release();
        return text;
    }

    // The order of declaration matters. Members are destroyed in reverse, so cli and srv go first
    // and their final "disconnected" and "destroyed" still find live recorders and callbacks.
    PumpCallbacks cliCallbacks, srvCallbacks;
    Recorder cliRec, srvRec;
    PumpSessionRef cli, srv;
};

TEST(PumpRecords, SizesAndDefaultsAreFixed) {
    PumpCallbacks cb;
    // The sizes are fixed numbers and structSize must agree with them, so adding or widening a
    // field fails here until the layout change is made on purpose in both places.
    EXPECT_EQ(sizeof(PumpCallbacks), 96u);
    EXPECT_EQ(cb.structSize, 96u);
    EXPECT_EQ(cb.pingIntervalMs, 5000);
    EXPECT_EQ(cb.maxChunkBytes, 0x40000);
    EXPECT_EQ(cb.attachmentPieceBytes, 0x10000);
    SendMessageOptions s;
    EXPECT_EQ(sizeof(SendMessageOptions), 40u);
    EXPECT_EQ(s.structSize, 40u);
    EXPECT_EQ(s.convID, 0xFFFFFFFEu);
    ReceiveMessageOptions r;
    EXPECT_EQ(sizeof(ReceiveMessageOptions), 48u);
    EXPECT_EQ(r.structSize, 48u);
    // An array asked for with count 0 still gets one slot, holding an empty handle, so none[0] is
    // valid to read.
    PumpSessionRef::Array none(0);
    EXPECT_EQ(none.count(), 1);
    EXPECT_FALSE(none[0]);
}

TEST_F(PumpPair, HandleArraysHoldAUseEach) {
    PumpSessionImpl* s = impl(srv.get());
    // The handle srv holds uses of its own, so the test compares with a starting count instead of
    // with absolute numbers.
    const int32_t before = s->useCount.load();
    {
        PumpSessionRef::Array refs(3);
        refs[1] = srv;
        PumpSessionRef::Array copy(refs);
        EXPECT_EQ(copy.count(), 3);
        EXPECT_EQ(copy[1].get(), srv.get());
        EXPECT_FALSE(copy[0]);
        // One use comes from refs[1] and one from its copy; the empty slots add none. Leaving the
        // block destroys both arrays and brings the count back to where it began.
        EXPECT_EQ(s->useCount.load(), before + 2);
    }
    EXPECT_EQ(s->useCount.load(), before);
}

TEST_F(PumpPair, SendRefusals) {
    struct Case {
        const char* what;
        int priority;
        uint32_t flags;
        ConversationID conv;
        bool refuse;
        int code;
        const char* text;
    };
    // Code 0 with a null text marks a send that must succeed. Priorities 1 and 5 are the two ends
    // of the accepted range, with 0 and 6 just outside it.
    const Case cases[] = {
        {"uninitialised conversation", 3, 0, ConvID_NotInitialized, false, -815,
         "opt.convID has not beed initialized"},
        {"priority 0", 0, 0, 0, false, -815,
         "Message has priority 0 (either not initialized or out of range)"},
        {"priority 6", 6, 0, 0, false, -815,
         "Message has priority 6 (either not initialized or out of range)"},
        {"priority 1", 1, 0, 0, false, 0, nullptr},
        {"priority 5", 5, 0, 0, false, 0, nullptr},
        {"freestanding end of conversation", 3, Message::MF_EndsTheConversation, 0, false, -815,
         "Conversation starters cannot have MF_EndsTheConversation set"},
        {"validateBeforeSend", 3, 0, 0, true, -811, "Send rejected by validateBeforeSend"},
        {"unknown conversation", 3, 0, 77, false, -817, "No conversation with id 77"},
    };
    for (const Case& c : cases) {
        auto* m = static_cast<TestMessage*>(newMessage(64, c.priority));
        // Or-ed in, so that the flags the message was constructed with stay set.
        m->flags |= c.flags;
        m->refuseSend = c.refuse;
        SendMessageOptions o;
        o.convID = c.conv;
        Err err = send(cli.get(), m, c.conv, nullptr, &o);
        EXPECT_EQ(err.getCode(), c.code) << c.what;
        if (c.text) {
            EXPECT_STREQ(err.getErrMsg(), c.text) << c.what;
        }
    }
    // Options that carry no message are refused with the same code as a bad argument. The
    // fixture's send() is not used because there is no message to release.
    SendMessageOptions empty;
    empty.convID = 0;
    Err err;
    EXPECT_FALSE(cli->send(err, empty));
    EXPECT_EQ(err.getCode(), -815);

    // The session gives out IDs at the send, so a message that already has one is turned away and
    // its ID is not replaced.
    auto* withId = newMessage(64, 3);
    withId->id = 5;
    EXPECT_STREQ(send(cli.get(), withId).getErrMsg(), "Message already has an ID, this is not allowed");

    // Kept for the end: once the session is aborted a send fails with -804, which would hide the
    // refusals tested above.
    cli->abort();
    err = send(cli.get(), newMessage(64, 3));
    EXPECT_EQ(err.getCode(), -804);
    EXPECT_STREQ(err.getErrMsg(), "This pump is shutting down, cannot send more messages");
}

TEST_F(PumpPair, FreestandingIdsCountFromOneAndWrap) {
    MessageFullID a = 0, b = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "a"), 0, &a).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "b"), 0, &b).isOk());
    // The upper 32 bits hold the number on top of fixed high bits: 0xA0000000 + 1, then 0xA0000000
    // + 2. The server's IDs start at 0x20000000 + 1, so bit 63 tells the sides apart and both can
    // count from 1. The lower half, which carries the conversation ID in other messages, is 0
    // here.
    EXPECT_EQ(a, 0xA000000100000000ull);
    EXPECT_EQ(b, 0xA000000200000000ull);
    MessageFullID fromServer = 0;
    ASSERT_TRUE(send(srv.get(), newMessage(64, 3, "s"), 0, &fromServer).isOk());
    EXPECT_EQ(fromServer, 0x2000000100000000ull);

    // Sets the next number directly, as reaching the wrap by sending would take over 500 million
    // messages. 0x1FFFFFFF is the largest number: 0xA0000000 + 0x1FFFFFFF gives the upper half
    // 0xBFFFFFFF. The next number is 1, and 0 is passed over.
    impl(cli.get())->setNextFreestandingNumber(0x1FFFFFFF);
    MessageFullID last = 0, wrapped = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3), 0, &last).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3), 0, &wrapped).isOk());
    EXPECT_EQ(last, 0xBFFFFFFF00000000ull);
    EXPECT_EQ(wrapped, 0xA000000100000000ull);

    // The receiver gets the very objects, highest priority first.
    auto* high = newMessage(64, 5, "high");
    ASSERT_TRUE(send(cli.get(), high).isOk());
    ReceiveMessageOptions o;
    Err err;
    ASSERT_TRUE(srv->receive(err, o));
    // Compared by pointer: an in-process pair hands over the sender's object itself. Although sent
    // last, it comes first through priority 5; "a" and "b" share priority 3 and follow in the
    // order they were sent.
    EXPECT_EQ(o.message, high);
    EXPECT_EQ(take(srv.get()), "a");
    EXPECT_EQ(take(srv.get()), "b");
}

TEST_F(PumpPair, ConversationsStartTakeTurnsAndEnd) {
    SendMessageOptions start;
    start.convID = ConvID_Start;
    MessageFullID starterId = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "hello"), ConvID_Start, &starterId, &start).isOk());
    // 0x80000C00 is 3072 with bit 31 set for a conversation started by the client. The server's
    // first one below is plain 3072. Each side counts for itself, and the bit keeps the two from
    // colliding.
    EXPECT_EQ(start.convID, 0x80000C00u);
    EXPECT_EQ(starterId, 0xE000000180000C00ull);
    SendMessageOptions serverStart;
    serverStart.convID = ConvID_Start;
    ASSERT_TRUE(send(srv.get(), newMessage(64, 3, "x"), ConvID_Start, nullptr, &serverStart).isOk());
    EXPECT_EQ(serverStart.convID, 3072u);

    const ConversationID conv = start.convID;
    MessageFullID second = 0, third = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "two"), conv, &second).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "three"), conv, &third).isOk());
    // Later messages keep the conversation ID in the lower half and count up in the upper one: the
    // starter was number 1, these are 2 and 3.
    EXPECT_EQ(second, 0xE000000280000C00ull);
    EXPECT_EQ(third, 0xE000000380000C00ull);

    uint32_t flags = 0;
    // A receive on a conversation whose starter is still queued succeeds with nothing. That
    // differs from a closed conversation, where the receive further down fails with an error.
    EXPECT_EQ(take(srv.get(), conv), "<none>") << "conversation unknown before its starter is delivered";
    EXPECT_EQ(take(srv.get(), 0, &flags), "hello");
    EXPECT_EQ(flags, 4u) << "the next message is complete";
    EXPECT_EQ(take(srv.get(), conv, &flags), "two");
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(take(srv.get(), conv, &flags), "three");
    // The flag seen with the two messages before is gone, because nothing more waits in the
    // conversation after "three".
    EXPECT_EQ(flags, 0u);

    // Either side may end a conversation, not just the one that started it. Sending the last
    // message closes it for the server at once; the client's end closes when "bye" is taken.
    auto* last = newMessage(64, 3, "bye");
    last->flags |= Message::MF_EndsTheConversation;
    ASSERT_TRUE(send(srv.get(), last, conv).isOk());
    EXPECT_EQ(take(cli.get(), conv, &flags), "bye");
    EXPECT_EQ(flags, 2u);
    ReceiveMessageOptions closed;
    closed.convID = conv;
    Err err;
    EXPECT_FALSE(cli->receive(err, closed));
    // 2147486720 is 0x80000C00 in decimal, that is 2147483648 + 3072.
    EXPECT_STREQ(err.getErrMsg(), "2147486720 is an unknown (or already closed) conversation ID");
    err = send(srv.get(), newMessage(64, 3), conv);
    EXPECT_STREQ(err.getErrMsg(), "No conversation with id 2147486720");

    // A fixed ID is chosen by the caller; 500 lies below 3072, where the counted IDs begin. The
    // second start is refused on the sender's side, although the server has not yet taken the
    // first starter.
    SendMessageOptions fixed;
    fixed.setFixedConversationIDStarter(500);
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3), 500, nullptr, &fixed).isOk());
    SendMessageOptions again;
    again.setFixedConversationIDStarter(500);
    EXPECT_STREQ(send(cli.get(), newMessage(64, 3), 500, nullptr, &again).getErrMsg(),
                 "conversation with fixed ID 500 already started");
    // ConvID_Start asks a send to open a conversation, so it has no meaning for a receive and is
    // refused there as an argument.
    ReceiveMessageOptions startOption;
    startOption.convID = ConvID_Start;
    Err err2;
    EXPECT_FALSE(cli->receive(err2, startOption));
    EXPECT_STREQ(err2.getErrMsg(), "convID cannot be ConvID_Start");
}

TEST_F(PumpPair, StallingAConversation) {
    SendMessageOptions start;
    start.convID = ConvID_Start;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "s"), ConvID_Start, nullptr, &start).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "n2"), start.convID).isOk());
    uint32_t flags = 0;
    // Taking the starter with StallAfterDelivery stops its conversation right after this message.
    // "n2" has already been sent and stays queued until the unstall at the end of the test.
    EXPECT_EQ(take(srv.get(), 0, &flags, ReceiveMessageOptions::StallAfterDelivery), "s");
    EXPECT_EQ(take(srv.get(), start.convID, &flags), "<none>");
    // Flag 8 sets a stalled conversation apart from one that merely has nothing to give, which
    // would leave the flags at 0.
    EXPECT_EQ(flags, 8u);
    // Asking a stalled conversation for one message by ID is an error, whereas the plain receive
    // above returned empty. The ID is number 2 of the conversation, which is "n2".
    ReceiveMessageOptions explicitOne;
    explicitOne.convID = start.convID;
    explicitOne.explicitId = 0xE000000280000C00ull;
    Err err;
    EXPECT_FALSE(srv->receive(err, explicitOne));
    EXPECT_EQ(err.getCode(), -829);
    EXPECT_STREQ(
        err.getErrMsg(),
        "error in synchronization: cannot receive explicit message e000000280000c00 from stalled conversation");

    struct Case {
        ConversationID conv;
        int code;
        const char* text;
    };
    // 0 and the two special values are rejected as arguments before any lookup, with -815. 99
    // could be a conversation but is not one here, so it gets a different code.
    const Case refusals[] = {
        {0, -815, "convID must be a valid conversation ID"},
        {ConvID_NotInitialized, -815, "convID must be a valid conversation ID"},
        {ConvID_Start, -815, "convID must be a valid conversation ID"},
        {99, -820, "cannot unstall unknown conversation 99"},
    };
    for (const Case& c : refusals) {
        Err e;
        EXPECT_FALSE(srv->unstallConversationReceiveQueue(e, c.conv));
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_STREQ(e.getErrMsg(), c.text);
    }
    Err ok;
    EXPECT_TRUE(srv->unstallConversationReceiveQueue(ok, start.convID));
    // Unstalling is not idempotent: the second call fails. Its text prints the ID as a signed
    // number, so 0x80000C00 appears as -2147480576.
    EXPECT_FALSE(srv->unstallConversationReceiveQueue(ok, start.convID));
    EXPECT_STREQ(ok.getErrMsg(), "conversation -2147480576 is not currently stalled");
    EXPECT_EQ(take(srv.get(), start.convID), "n2");
}

TEST(SendOptions, SpecialKindsCombine) {
    using Step = int;  // 0 barrier, 1 end of session, 2 wait for none, 3 wait for one
    struct Case {
        std::vector<Step> steps;
        const char* lastError;
    };
    // Waiting for an empty list leaves the options uncommitted, so a barrier may still follow, as
    // the first row shows. Once a barrier, an end of session or a list with an entry is set, a
    // further step is refused, and the text names the step that came too late.
    const Case cases[] = {
        {{2, 0}, nullptr},
        {{0, 1}, "becomeEndOfSessionMessage can only be called once"},
        {{0, 0}, "becomeBarrierMessage can only be called once"},
        {{3, 0}, "becomeBarrierMessage cannot be combined with doNotDeliverBefore"},
        {{3, 1}, "becomeEndOfSessionMessage cannot be combined with doNotDeliverBefore"},
        {{3, 3}, "doNotDeliverBefore can only be called once"},
        {{0, 3}, "doNotDeliverBefore cannot be combined with becomeBarrierMessage"},
    };
    const MessageFullID one = 0xA000000100000000ull;
    const MessageFullID conversational = 0xE000000180000C00ull;
    for (const Case& c : cases) {
        SendMessageOptions o;
        Err err;
        // err keeps the result of the last step, so lastError speaks for that one; the steps
        // before it are there to bring the options into the right state.
        for (Step s : c.steps) {
            Err stepErr;
            if (s == 0) o.becomeBarrierMessage(stepErr);
            if (s == 1) o.becomeEndOfSessionMessage(stepErr, 0);
            if (s == 2) o.doNotDeliverBefore(stepErr, nullptr, 0);
            if (s == 3) o.doNotDeliverBefore(stepErr, &one, 1);
            err = stepErr;
        }
        if (c.lastError)
            EXPECT_STREQ(err.getErrMsg(), c.lastError);
        else
            EXPECT_TRUE(err.isOk()) << err.getErrMsg();
    }
    SendMessageOptions o;
    Err err;
    // The list can name free messages only. A failed call sets nothing, so the same options are
    // used again for the negative count.
    EXPECT_FALSE(o.doNotDeliverBefore(err, &conversational, 1));
    EXPECT_STREQ(err.getErrMsg(), "Cannot use conversation message IDs in this context");
    Err negative;
    EXPECT_FALSE(o.doNotDeliverBefore(negative, &one, -1));
    EXPECT_EQ(negative.getCode(), -815);
}

TEST_F(PumpPair, BarrierWaitsForEarlierFreestandingMessages) {
    // The earlier message has the lowest priority and the barrier the highest, so ordering by
    // priority alone would hand out the barrier first.
    ASSERT_TRUE(send(cli.get(), newMessage(64, 1, "early")).isOk());
    SendMessageOptions barrier;
    barrier.convID = 0;
    Err err;
    ASSERT_TRUE(barrier.becomeBarrierMessage(err));
    ASSERT_TRUE(send(cli.get(), newMessage(65, 5, "barrier"), 0, nullptr, &barrier).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(66, 5, "after")).isOk());

    // The filter accepts code 65 and nothing else. An empty result can then only mean that the
    // barrier is held back, not that another message was preferred to it.
    MessageCodeSetEntry onlyBarrier;
    const MessageCode code65 = 65;
    onlyBarrier.set.addCodes(&code65, 1, false);
    ReceiveMessageOptions o;
    o.freeMessagesFilter = &onlyBarrier;
    ASSERT_TRUE(srv->receive(err, o));
    EXPECT_EQ(o.message, nullptr) << "the barrier overtook an earlier message";
    // "after" has number 3 and priority 5. The barrier holds itself back and does not hold back
    // what follows, so this message passes both the barrier and "early".
    EXPECT_EQ(take(srv.get()), "after") << "a later plain message may overtake";
    EXPECT_EQ(take(srv.get()), "early");
    ASSERT_TRUE(srv->receive(err, o));
    EXPECT_EQ(textOf(o.message), "barrier");
    o.message->release();
    // o is used again below; clearing the pointer keeps it from referring to the released message.
    o.message = nullptr;

    // doNotDeliverBefore names the messages to wait for.
    MessageFullID first = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 1, "first"), 0, &first).isOk());
    SendMessageOptions waits;
    waits.convID = 0;
    ASSERT_TRUE(waits.doNotDeliverBefore(err, &first, 1));
    ASSERT_TRUE(send(cli.get(), newMessage(65, 5, "waits"), 0, nullptr, &waits).isOk());
    // o still carries the filter for code 65, so "waits" is the one candidate, and it stays back
    // until "first" has been received.
    ASSERT_TRUE(srv->receive(err, o));
    EXPECT_EQ(o.message, nullptr);
    EXPECT_EQ(take(srv.get()), "first");
    EXPECT_EQ(take(srv.get()), "waits");
}

TEST_F(PumpPair, BlockedReceiverGetsAMessageSentLater) {
    // join() has no time limit, so a wake-up that got lost would hang the test run without the
    // watchdog.
    TestWatchdog watchdog(30, "PumpPair.BlockedReceiverGetsAMessageSentLater");
    std::string got;
    std::thread receiver([&] { got = take(srv.get(), 0, nullptr, ReceiveMessageOptions::Block); });
    // The send must come after the receiver is registered as waiting. Sent earlier, the message
    // would simply be queued and the receive would return without having blocked, leaving the
    // wake-up untested.
    ASSERT_TRUE(waitUntil([&] { return hasBlockedReceiver(srv.get()); }));
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "late")).isOk());
    receiver.join();
    EXPECT_EQ(got, "late");
    // Starts at a value the receive does not produce, so the 0 below shows that the flags were
    // written.
    uint32_t flags = 99;
    EXPECT_EQ(take(srv.get(), 0, &flags), "<none>");
    EXPECT_EQ(flags, 0u) << "an empty session without the block flag";
}

TEST_F(PumpPair, AbortWakesBlockedReceiversOnBothEnds) {
    TestWatchdog watchdog(30, "PumpPair.AbortWakesBlockedReceiversOnBothEnds");
    uint32_t cliFlags = 0, srvFlags = 0;
    std::thread a([&] { take(cli.get(), 0, &cliFlags, ReceiveMessageOptions::Block); });
    std::thread b([&] { take(srv.get(), 0, &srvFlags, ReceiveMessageOptions::Block); });
    ASSERT_TRUE(waitUntil([&] { return hasBlockedReceiver(cli.get()) && hasBlockedReceiver(srv.get()); }));
    // Called on one end only; both receivers must come back with flag 1, the same flag that marks
    // the end of a session.
    srv->abort();
    a.join();
    b.join();
    EXPECT_EQ(cliFlags, 1u);
    EXPECT_EQ(srvFlags, 1u);
    EXPECT_TRUE(cli->isInAbortState());
    EXPECT_TRUE(srv->isInAbortState());
    // A second abort must change nothing: each recorder below still holds a single "disconnected".
    // There is no "destroyed" yet because the fixture's handles keep both ends alive.
    srv->abort();
    EXPECT_EQ(cliRec.snapshot(), std::vector<std::string>{"disconnected"});
    EXPECT_EQ(srvRec.snapshot(), std::vector<std::string>{"disconnected"});
    Err err = send(cli.get(), newMessage(64, 3));
    EXPECT_EQ(err.getCode(), -804);
}

TEST_F(PumpPair, EndOfSessionOnBothEnds) {
    SendMessageOptions eos;
    eos.convID = 0;
    Err err;
    ASSERT_TRUE(eos.becomeEndOfSessionMessage(err, 0));
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "early")).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(65, 5, "the end"), 0, nullptr, &eos).isOk());
    err = send(cli.get(), newMessage(64, 3));
    EXPECT_STREQ(err.getErrMsg(), "End of session state: no more messages can be sent or received");
    uint32_t flags = 0;
    // The sender's own end is finished as soon as the end-of-session message is sent, so its
    // receive reports flag 1 without waiting for the server to take anything.
    EXPECT_EQ(take(cli.get(), 0, &flags), "<none>");
    EXPECT_EQ(flags, 1u);

    EXPECT_EQ(take(srv.get(), 0, &flags), "early");
    // The closing message has priority 5 and "early" has 3, yet it comes second, because an end of
    // session waits for the earlier free messages like a barrier. Flag 1 comes with the empty
    // receive after it, not with the message itself.
    EXPECT_EQ(take(srv.get(), 0, &flags), "the end");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(take(srv.get(), 0, &flags), "<none>");
    EXPECT_EQ(flags, 1u);
    err = send(srv.get(), newMessage(64, 3));
    EXPECT_STREQ(err.getErrMsg(), "End of session state: no more messages can be sent or received");
}

TEST_F(PumpPair, SharedSessionCasesHoldBothWays) {
    for (const Networking::SessionCases::Case& c : Networking::SessionCases::all()) {
        for (bool fromClient : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromClient ? ", client to server" : ", server to client"));
            PumpSessionRef a, b;
            // Each case and direction gets a new pair. The conversation case expects the first
            // conversation ID, and the end-of-session case leaves its pair unusable for whatever
            // would follow.
            ASSERT_NO_FATAL_FAILURE(open(a, b));
            if (fromClient)
                c.run(a.get(), b.get());
            else
                c.run(b.get(), a.get());
        }
    }
}

TEST_F(PumpPair, CancelBeforeAndAfterReceipt) {
    int released = 0;
    MessageFullID first = 0, second = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "one", &released), 0, &first).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "two", &released), 0, &second).isOk());
    Err err;
    // A message that is still queued is taken out and released during the call, so the counter can
    // be checked right away. Cancelling the second one after its receipt also returns true, but
    // has no effect on it.
    EXPECT_TRUE(cli->cancelFreestandingMessage(err, first));
    EXPECT_EQ(released, 1);
    ReceiveMessageOptions o;
    ASSERT_TRUE(srv->receive(err, o));
    EXPECT_EQ(textOf(o.message), "two");
    EXPECT_TRUE(cli->cancelFreestandingMessage(err, second));
    EXPECT_EQ(textOf(o.message), "two") << "a received message stays with its receiver";
    o.message->release();
    o.message = nullptr;

    ASSERT_TRUE(send(cli.get(), newMessage(70, 3, "a", &released)).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(70, 3, "b", &released)).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(71, 3, "c")).isOk());
    // Both queued messages with code 70 go and the one with code 71 stays, so the last two
    // receives find "c" and then nothing.
    EXPECT_TRUE(cli->cancelMessagesByType(err, 70));
    EXPECT_EQ(take(srv.get()), "c");
    EXPECT_EQ(take(srv.get()), "<none>");
    // The refused cancels are among the shared session cases.
}

TEST_F(PumpPair, ClaimedMessagesWaitForTheirExplicitReceive) {
    // Set before the new pair is opened. The pair from SetUp was opened without this callback, so
    // the test does not use it.
    srvCallbacks.msgReceivedCb = [](PumpSession*, PumpCallbacks::MsgReceivedInfo* info, void*) {
        if (isConversationMessage(info->message->id)) info->claimMessage();
    };
    PumpSessionRef a, b;
    open(a, b);
    SendMessageOptions start;
    start.convID = ConvID_Start;
    ASSERT_TRUE(send(a.get(), newMessage(64, 3, "s"), ConvID_Start, nullptr, &start).isOk());
    MessageFullID next = 0;
    ASSERT_TRUE(send(a.get(), newMessage(64, 3, "n2"), start.convID, &next).isOk());
    // The starter has a conversation ID as well, so the callback claims it too. A claim does not
    // hide it from this receive on the free queue, whereas "n2" in the conversation is skipped
    // until it is asked for by explicitId.
    EXPECT_EQ(take(b.get()), "s") << "a claimed free message is taken by a receive whose filter accepts it";
    EXPECT_EQ(take(b.get(), start.convID), "<none>");
    ReceiveMessageOptions o;
    o.convID = start.convID;
    o.explicitId = next;
    Err err;
    ASSERT_TRUE(b->receive(err, o));
    EXPECT_EQ(textOf(o.message), "n2");
    o.message->release();
    o.message = nullptr;
}

TEST_F(PumpPair, ForwardedBytesAreDeserializedBeforeTheHandOver) {
    auto* forwarded = static_cast<TestMessage*>(newMessage(64, 3));
    // Clearing the flag and filling the payload by hand makes a message that still holds raw
    // bytes. The pair passes objects and not bytes, so the bytes must be read into text somewhere
    // along the way, or the receiver would see an empty text.
    forwarded->flags &= ~Message::MF_Deserialized;
    forwarded->privatePart()->payload.append("bytes", 5);
    ASSERT_TRUE(send(cli.get(), forwarded).isOk());
    EXPECT_EQ(take(srv.get()), "bytes");

    auto* bad = static_cast<TestMessage*>(newMessage(64, 3));
    bad->flags &= ~Message::MF_Deserialized;
    bad->failDeserialize = true;
    // Sent directly and not through the fixture's send(), which would release the message and
    // clear the options before the test could see who still owns it.
    SendMessageOptions o;
    o.convID = 0;
    o.message = bad;
    Err err;
    EXPECT_FALSE(cli->send(err, o));
    EXPECT_STREQ(err.getErrMsg(), "cannot deserialize");
    EXPECT_EQ(o.message, bad) << "a failed send leaves the message with the caller";
    bad->release();
    o.message = nullptr;

    // At receive, a failure that is not fatal skips the message; a fatal one fails the session.
    struct Case {
        uint32_t fatal;
        const char* next;
        uint32_t flags;
    };
    for (const Case& c : {Case{0, "kept", 0}, Case{1, "<none>", 1}}) {
        PumpSessionRef a, b;
        open(a, b);
        auto* m = static_cast<TestMessage*>(newMessage(64, 5));
        ASSERT_TRUE(send(a.get(), m).isOk());
        // Changed after a successful send. The receiver holds this very object, so the failure now
        // comes up at the receive and not at the send.
        m->flags &= ~Message::MF_Deserialized;
        m->failDeserialize = true;
        m->fatalFailure = c.fatal;
        ASSERT_TRUE(send(a.get(), newMessage(64, 3, "kept")).isOk());
        uint32_t flags = 0;
        // The broken message has priority 5 and is tried first. When the failure is not fatal, the
        // same receive goes on to "kept" and returns it with flags 0; when it is fatal, the
        // receive returns nothing and flag 1.
        EXPECT_EQ(take(b.get(), 0, &flags), c.next);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(PumpPair, AttachmentsArriveAsTheSameObjects) {
    auto* m = newMessage(64, 3);
    Buffer data;
    data.append("0123456789", 10);
    Err err;
    ASSERT_TRUE(m->addMemAttachment(err, 1, data));
    // The address is kept so that the receiver's attachment can be compared with it: equal
    // pointers show that the bytes were handed over without a copy.
    void* sentBytes = nullptr;
    uint64_t size = 0;
    ASSERT_TRUE(m->getMemAttachment(err, 1, &sentBytes, &size));
    // A file still being received, whose blocks count as delivered once a receiver has them.
    const std::string folder = kxos::freshScratchFolder("pump_file_attachment");
    AssetFile::Ref file = AssetFile::New();
    ASSERT_TRUE(file->setPath(folder.c_str(), "data.bin"));
    uint32_t blockSize = 8;
    ASSERT_TRUE(file->writeNew(err, blockSize, FileStatInfo{80, 1}, AssetFile::Option_OpenOrTruncate));
    const std::string block(8, 'b');
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(file->writeBlock(i, block.data()), 1);
    // Started after five blocks were written, so presence and delivery differ from here on. The
    // count taken with true is 0 although the blocks are there, and it rises to 5 only when the
    // receiver has the message.
    file->beginDeliveryTracking();
    // Names blocks 0 to 4, start 0 and count 5, as attachment 2 with 41 as its first hint. The
    // receiver must read the same values back further down.
    ASSERT_TRUE(m->addFileAttachment(err, 2, file, 41, nullptr, 0, 5)) << err.getErrMsg();
    EXPECT_EQ(file->getNumPresentBlocksFromStart(true), 0u);
    ASSERT_TRUE(send(cli.get(), m).isOk());

    ReceiveMessageOptions o;
    ASSERT_TRUE(srv->receive(err, o));
    ASSERT_EQ(o.message, m);
    void* receivedBytes = nullptr;
    ASSERT_TRUE(o.message->getMemAttachment(err, 1, &receivedBytes, &size));
    EXPECT_EQ(receivedBytes, sentBytes);
    EXPECT_EQ(size, 10u);
    Message::TransmittedFileAttachmentInfo info;
    AssetFile::Ref received = o.message->getFileAttachment(err, 2, &info);
    EXPECT_EQ(received.get(), file.get());
    EXPECT_EQ(info.startBlock, 0u);
    EXPECT_EQ(info.blockCount, 5u);
    EXPECT_EQ(info.hint1, 41u);
    // Handing the message out marked its blocks delivered in the file.
    EXPECT_EQ(file->getNumPresentBlocksFromStart(true), 5u);
    o.message->release();
    o.message = nullptr;
}

TEST_F(PumpPair, LocalPumpsRefuseTimedCallbacksAndBadArguments) {
    Err err;
    int id = 0;
    EXPECT_FALSE(cli->installTimedCallback(err, &id, nullptr));
    EXPECT_STREQ(err.getErrMsg(), "Timed callbacks not available with local pumps");
    NewLocalPumpInfo info;
    struct Case {
        const PumpCallbacks* callbacks;
        bool used;
        bool ext;
        const char* text;
    };
    const Case cases[] = {
        {&cliCallbacks, false, true, "ext is expected to be nullptr, it is reserved for future versions"},
        {nullptr, false, false, "callbacks cannot be null"},
        {&cliCallbacks, true, false, "cliToServer is already in use"},
    };
    for (const Case& c : cases) {
        info.cliToServerCallbacks = c.callbacks;
        info.srvToClientCallbacks = &srvCallbacks;
        // The "already in use" row passes a copy of the handle, so the fixture's cli is left as it
        // was. The ext row passes &id just to have a pointer that is not null.
        PumpSessionRef a = c.used ? cli : PumpSessionRef(), b;
        Err e;
        EXPECT_FALSE(PumpSession::NewInProcessLocal(e, info, a, b, c.ext ? &id : nullptr));
        EXPECT_STREQ(e.getErrMsg(), c.text);
    }
}

TEST(PumpLifetime, DestroyedOnceAfterDisconnectedInEveryOrder) {
    TestWatchdog watchdog(60, "PumpLifetime.DestroyedOnceAfterDisconnectedInEveryOrder");
    // The order of the names matters: the orders from Together onwards drop from two threads and
    // run 50 rounds each, because their outcome depends on timing. The first two have a fixed
    // sequence and run once.
    enum Order { ClientFirst, ServerFirst, Together, AbortThenTogether, ExtraRefLast };
    for (Order order : {ClientFirst, ServerFirst, Together, AbortThenTogether, ExtraRefLast}) {
        for (int round = 0; round < (order >= Together ? 50 : 1); ++round) {
            Recorder cliRec, srvRec;
            PumpCallbacks cb = recordingCallbacks();
            NewLocalPumpInfo info;
            info.cliToServerCallbacks = &cb;
            info.cliToServerUser = &cliRec;
            info.srvToClientCallbacks = &cb;
            info.srvToClientUser = &srvRec;
            PumpSessionRef cli, srv;
            Err err;
            ASSERT_TRUE(PumpSession::NewInProcessLocal(err, info, cli, srv, nullptr));
            PumpSession* c = cli.get();
            PumpSession* s = srv.get();
            // Uses are taken by hand so that the handles can be emptied and each remaining use
            // given up at a chosen moment. After a decrement that is the last one, the raw pointer
            // must not be touched again.
            c->incrementUseCount();
            s->incrementUseCount();
            cli.reset();
            srv.reset();
            if (order == ClientFirst) {
                c->decrementUseCount();
                // s may still be asked here, since its own use is held until the next line.
                EXPECT_TRUE(s->isInAbortState()) << "the last use of one end aborts the other";
                s->decrementUseCount();
            } else if (order == ServerFirst) {
                s->decrementUseCount();
                c->decrementUseCount();
            } else {
                if (order == AbortThenTogether) c->abort();
                PumpSessionRef extra;
                // Takes one more use on the server's end. The two threads then destroy the client
                // but only disconnect the server, which is checked before extra lets go of it.
                if (order == ExtraRefLast) extra = PumpSessionRef(s);
                std::atomic<int> ready{0};
                auto drop = [&ready](PumpSession* x) {
                    // Each thread reports in and spins until the other has done so too, which
                    // brings the two decrements as close together as possible.
                    ++ready;
                    while (ready.load() < 2) std::this_thread::yield();
                    x->decrementUseCount();
                };
                std::thread t1(drop, c), t2(drop, s);
                t1.join();
                t2.join();
                if (order == ExtraRefLast) {
                    EXPECT_EQ(srvRec.snapshot(), std::vector<std::string>{"disconnected"});
                    extra.reset();
                }
            }
            // Both ends must see exactly these two events in this order, whichever end went first
            // and whichever thread gave up the last use.
            const std::vector<std::string> expected{"disconnected", "destroyed"};
            EXPECT_EQ(cliRec.snapshot(), expected) << "order " << order << " round " << round;
            EXPECT_EQ(srvRec.snapshot(), expected) << "order " << order << " round " << round;
        }
    }
}

TEST(DeliveredWindow, KeepsTheNewestNumbersSorted) {
    DeliveredWindow w;
    EXPECT_FALSE(w.satisfies(1)) << "nothing is delivered yet";
    // The second 3 is ignored and the rest is kept sorted, so the window holds 3, 5 and 9.
    for (uint32_t n : {5u, 3u, 9u, 3u}) w.insert(n);
    ASSERT_EQ(w.count(), 3u);
    EXPECT_EQ(w.at(0), 3u);
    EXPECT_EQ(w.at(2), 9u);
    struct Case {
        uint32_t number;
        bool satisfied;
    };
    // Below the oldest is not enough while the window has room: 1 may simply not be here yet.
    for (const Case& c : {Case{3, true}, Case{9, true}, Case{1, false}, Case{4, false}, Case{10, false}})
        EXPECT_EQ(w.satisfies(c.number), c.satisfied) << c.number;
    DeliveredWindow full;
    // Two numbers more than fit: 1 and 2 are pushed out and 3 becomes the oldest. From then on a
    // number below the oldest counts as delivered, while in a window with room it does not.
    for (uint32_t n = 1; n <= kDeliveredWindowSize + 2; ++n) full.insert(n);
    EXPECT_EQ(full.count(), kDeliveredWindowSize);
    EXPECT_EQ(full.at(0), 3u) << "the oldest dropped out";
    full.insert(2);
    EXPECT_EQ(full.at(0), 3u) << "a number older than a full window is ignored";
    EXPECT_TRUE(full.satisfies(1)) << "what dropped out of a full window was delivered";
}

TEST_F(PumpPair, ReceivedCallbackClaimsKeepMessagesFromBlockedReceivers) {
    TestWatchdog watchdog(30, "PumpPair.ReceivedCallbackClaimsKeepMessagesFromBlockedReceivers");
    // The callback is told of each message before a waiting receiver can get it, and that is the
    // moment when a claim takes effect. The message to claim has priority 5 and arrives first, so
    // without the claim the blocked receiver would return with it.
    srvCallbacks.msgReceivedCb = [](PumpSession*, PumpCallbacks::MsgReceivedInfo* info, void* user) {
        recorderOf(user).note("told " + textOf(info->message));
        if (textOf(info->message) == "claimed") info->claimMessage();
    };
    PumpSessionRef a, b;
    open(a, b);
    std::string got;
    std::thread receiver([&] { got = take(b.get(), 0, nullptr, ReceiveMessageOptions::Block); });
    ASSERT_TRUE(waitUntil([&] { return hasBlockedReceiver(b.get()); }));
    ASSERT_TRUE(send(a.get(), newMessage(64, 5, "claimed")).isOk());
    ASSERT_TRUE(send(a.get(), newMessage(64, 1, "free")).isOk());
    receiver.join();
    EXPECT_EQ(got, "free") << "the claimed message is not handed to a blocked receiver";
    EXPECT_EQ(srvRec.snapshot(), (std::vector<std::string>{"told claimed", "told free"}));
    // The claimed message was not lost: a receive made after it arrived takes it from the free
    // queue.
    EXPECT_EQ(take(b.get()), "claimed");
}

TEST_F(PumpPair, LastUseMayGoInsideTheSessionsOwnCallbacks) {
    TestWatchdog watchdog(30, "PumpPair.LastUseMayGoInsideTheSessionsOwnCallbacks");
    // Resetting cli gives up its last use, which aborts the server's end. The server's
    // disconnectedCb then drops srv, the last use of the session whose callback is still running.
    // "destroyed" must follow once and after "disconnected".
    srvRec.dropInCallback = &srv;
    cli.reset();
    const std::vector<std::string> expected{"disconnected", "destroyed"};
    EXPECT_EQ(cliRec.snapshot(), expected);
    EXPECT_EQ(srvRec.snapshot(), expected);

    // Declared before the handles, so these recorders outlive the sessions that report to them.
    Recorder a, b;
    PumpSessionRef sender, failing;
    ASSERT_NO_FATAL_FAILURE(open(sender, failing, &a, &b));
    const uint32_t before = maxOpenPeerConversations();
    // With a cap of 0 the first conversation already breaks the limit. The cap is shared by all
    // sessions, so the old value has to be put back before the test ends.
    setMaxOpenPeerConversations(0);
    b.dropInCallback = &failing;
    SendMessageOptions start;
    start.convID = ConvID_Start;
    // The send itself succeeds; it is the receiving end that fails, and its errorCb drops the last
    // handle to it. The sender notices at its next send, which gets -804.
    ASSERT_TRUE(send(sender.get(), newMessage(64, 3), ConvID_Start, nullptr, &start).isOk());
    EXPECT_EQ(send(sender.get(), newMessage(64, 3), start.convID).getCode(), -804);
    setMaxOpenPeerConversations(before);
    EXPECT_FALSE(failing);
    EXPECT_EQ(b.snapshot(), expected) << "dropped in its errorCb";
    EXPECT_EQ(b.errorReasons, 5);
    sender.reset();
    EXPECT_EQ(a.snapshot(), expected);
}

// ---- Groups

class PumpGroups : public PumpPair {
protected:
    // Appends the text of the announced message to the vector behind user, so a test can check
    // both which messages were announced and in what order.
    static void countFree(PumpSessionGroup*, Message* m, void* user) {
        auto* seen = static_cast<std::vector<std::string>*>(user);
        seen->push_back(textOf(m));
    }
    std::string takeFromGroup(PumpSessionGroup& g, uint32_t inFlags = 0, uint32_t* flags = nullptr) {
        ReceiveMessageOptions o;
        o.inFlags = inFlags;
        Err err;
        EXPECT_TRUE(g.receive(err, o)) << err.getErrMsg();
        if (flags) *flags = o.outFlags;
        const std::string text = textOf(o.message);
        if (o.message) o.message->release();
        return text;
    }
};

TEST_F(PumpGroups, JoinMovesWaitingMessagesWithoutCallbacks) {
    PumpSessionGroup group;
    std::vector<std::string> announced;
    PumpGroupCallbacks cb;
    cb.freeMessageCb = countFree;
    group.setCallbacks(&cb, &announced);
    for (const char* t : {"one", "two", "three"}) ASSERT_TRUE(send(cli.get(), newMessage(64, 3, t)).isOk());
    Err err;
    // The three waiting messages move into the group's queue without being announced. Code that
    // joins a session must therefore look for messages itself after the join and not wait for the
    // callback.
    ASSERT_TRUE(group.addToGroup(err, srv)) << err.getErrMsg();
    EXPECT_TRUE(announced.empty());
    ReceiveMessageOptions own;
    // From the join on, free messages can be received through the group alone; the session refuses
    // to give them out itself.
    EXPECT_FALSE(srv->receive(err, own));
    EXPECT_STREQ(err.getErrMsg(), "Can only receive free messages via owner PumpSessionGroup");

    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "four")).isOk());
    EXPECT_EQ(announced, std::vector<std::string>{"four"});
    for (const char* t : {"one", "two", "three", "four"}) EXPECT_EQ(takeFromGroup(group), t);

    PumpSessionGroup other;
    // A session can be in one group at a time, and joining the group it is already in is refused
    // with the same error.
    for (PumpSessionGroup* g : {&group, &other}) {
        Err again;
        EXPECT_FALSE(g->addToGroup(again, srv));
        EXPECT_STREQ(again.getErrMsg(), "Session already belongs to a group");
    }
    Err none;
    EXPECT_FALSE(group.addToGroup(none, PumpSessionRef()));
    EXPECT_STREQ(none.getErrMsg(), "Session is null");
}

TEST_F(PumpGroups, FreeMessageCallbackSeesTheMessageAlreadyQueued) {
    PumpSessionGroup group;
    struct Seen {
        Message* announced = nullptr;
        Message* taken = nullptr;
    } seen;
    PumpGroupCallbacks cb;
    cb.freeMessageCb = [](PumpSessionGroup* g, Message* m, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->announced = m;
        ReceiveMessageOptions o;
        Err err;
        // Receiving from inside the callback has to work, so a message must be in the queue before
        // it is announced. The test releases it after the send has returned.
        EXPECT_TRUE(g->receive(err, o));
        s->taken = o.message;
    };
    group.setCallbacks(&cb, &seen);
    Err err;
    ASSERT_TRUE(group.addToGroup(err, srv));
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "announced")).isOk());
    ASSERT_NE(seen.announced, nullptr);
    EXPECT_EQ(seen.taken, seen.announced) << "the group's queue held it during the callback";
    seen.taken->release();
    EXPECT_EQ(takeFromGroup(group), "<none>");
}

TEST_F(PumpGroups, BarrierWaitsInTheGroupForEarlierMessagesOfItsSession) {
    PumpSessionGroup group;
    Err err;
    ASSERT_TRUE(group.addToGroup(err, srv));
    // As in the session test, the barrier has the higher priority. Joining a group must not lose
    // track of which earlier messages of the session have been received.
    ASSERT_TRUE(send(cli.get(), newMessage(64, 1, "early")).isOk());
    SendMessageOptions barrier;
    barrier.convID = 0;
    ASSERT_TRUE(barrier.becomeBarrierMessage(err));
    ASSERT_TRUE(send(cli.get(), newMessage(65, 5, "barrier"), 0, nullptr, &barrier).isOk());
    MessageCodeSetEntry onlyBarrier;
    const MessageCode code65 = 65;
    onlyBarrier.set.addCodes(&code65, 1, false);
    ReceiveMessageOptions o;
    o.freeMessagesFilter = &onlyBarrier;
    ASSERT_TRUE(group.receive(err, o));
    EXPECT_EQ(o.message, nullptr) << "the barrier overtook an earlier message in the group";
    EXPECT_EQ(takeFromGroup(group), "early");
    ASSERT_TRUE(group.receive(err, o));
    EXPECT_EQ(textOf(o.message), "barrier");
    o.message->release();
    o.message = nullptr;
}

TEST_F(PumpGroups, CancelsReachMessagesQueuedInTheGroup) {
    PumpSessionGroup group;
    Err err;
    ASSERT_TRUE(group.addToGroup(err, srv));
    int released = 0;
    MessageFullID first = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "one", &released), 0, &first).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(70, 3, "typed", &released)).isOk());
    ASSERT_TRUE(send(cli.get(), newMessage(71, 3, "kept")).isOk());
    // The sender cancels as usual, although the messages now sit in the queue of the receiver's
    // group. Both counted messages are released during the two calls, hence the 2.
    EXPECT_TRUE(cli->cancelFreestandingMessage(err, first));
    EXPECT_TRUE(cli->cancelMessagesByType(err, 70));
    EXPECT_EQ(released, 2);
    EXPECT_EQ(takeFromGroup(group), "kept");
    EXPECT_EQ(takeFromGroup(group), "<none>");
}

TEST_F(PumpGroups, BlockedFreeReceiverPreventsTheJoin) {
    TestWatchdog watchdog(30, "PumpGroups.BlockedFreeReceiverPreventsTheJoin");
    SendMessageOptions start;
    start.convID = ConvID_Start;
    ASSERT_TRUE(send(srv.get(), newMessage(64, 3, "s"), ConvID_Start, nullptr, &start).isOk());
    ASSERT_EQ(take(cli.get()), "s");
    auto blocked = [this] { return hasBlockedReceiver(cli.get()); };
    // The conversation has to come second: its join succeeds, and leaving the round then destroys
    // the group and aborts the pair. In the first round the join is refused, so destroying that
    // group leaves cli as it was.
    for (ConversationID conv : {ConversationID(0), start.convID}) {
        std::thread waiter([&] { take(cli.get(), conv, nullptr, ReceiveMessageOptions::Block); });
        ASSERT_TRUE(waitUntil(blocked));
        PumpSessionGroup group;
        Err err;
        // A thread waiting for a free message blocks the join, since free messages would from then
        // on go to the group. One waiting inside a conversation does not, as conversations stay
        // with the session.
        const bool joined = group.addToGroup(err, cli);
        if (conv == 0) {
            EXPECT_FALSE(joined);
            EXPECT_STREQ(err.getErrMsg(),
                         "No blocked receiver threads are allowed when assigning session to group");
            // Besides ending the round, this shows that a refused join leaves the waiting receiver
            // able to get its message.
            ASSERT_TRUE(send(srv.get(), newMessage(64, 3, "wake")).isOk());
        } else {
            EXPECT_TRUE(joined) << err.getErrMsg();
            ASSERT_TRUE(send(srv.get(), newMessage(64, 3, "wake"), conv).isOk());
        }
        waiter.join();
        if (conv != 0) break;  // the group's destructor aborted the pair
    }
    PumpSessionGroup late;
    Err err;
    EXPECT_FALSE(late.addToGroup(err, cli));
    EXPECT_STREQ(err.getErrMsg(), "Session being aborted, cannot assign to group");
}

TEST_F(PumpGroups, AbortedMembersMessagesDisappearAndTheLastLeaveWakesReceivers) {
    TestWatchdog watchdog(30, "PumpGroups.AbortedMembersMessagesDisappear");
    PumpSessionRef cli2, srv2;
    open(cli2, srv2);
    PumpSessionGroup group;
    Err err;
    ASSERT_TRUE(group.addToGroup(err, srv));
    ASSERT_TRUE(group.addToGroup(err, srv2));
    int released = 0;
    ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "from 1", &released)).isOk());
    ASSERT_TRUE(send(cli2.get(), newMessage(64, 3, "from 2")).isOk());
    // Aborting one member takes its queued message out of the group and releases it at once; the
    // other member's message stays and is received next.
    srv->abort();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(takeFromGroup(group), "from 2");

    uint32_t flags = 0;
    std::thread waiter([&] { takeFromGroup(group, ReceiveMessageOptions::Block, &flags); });
    // abortAll must come while the receiver really waits in the group; called earlier, it would
    // not test the wake-up.
    ASSERT_TRUE(waitUntil([&] { return groupHasWaitingReceiver(&group); }));
    group.abortAll();
    waiter.join();
    EXPECT_EQ(flags, 1u);
    EXPECT_TRUE(cli2->isInAbortState());
    // A group without members has nothing to abort, and the call simply has to return.
    PumpSessionGroup empty;
    empty.abortAll();
}

// ---- Bounds

TEST_F(PumpPair, OpenPeerConversationsAreCapped) {
    const uint32_t before = maxOpenPeerConversations();
    setMaxOpenPeerConversations(2);
    PumpSessionRef otherCli, otherSrv;
    open(otherCli, otherSrv);
    // The three sends succeed although the third goes over the cap of 2, because the limit is
    // applied by the receiving end. "s0" and "s1" are still handed out before the receives report
    // the end.
    for (int i = 0; i < 3; ++i) {
        SendMessageOptions start;
        start.convID = ConvID_Start;
        ASSERT_TRUE(send(cli.get(), newMessage(64, 3, "s" + std::to_string(i)), ConvID_Start, nullptr, &start)
                        .isOk());
    }
    EXPECT_EQ(take(srv.get()), "s0");
    EXPECT_EQ(take(srv.get()), "s1");
    uint32_t flags = 0;
    EXPECT_EQ(take(srv.get(), 0, &flags), "<none>");
    EXPECT_EQ(flags, 1u);
    // Restored before the checks that follow, as the cap applies to all sessions and later tests
    // start conversations too.
    setMaxOpenPeerConversations(before);
    EXPECT_EQ(srvRec.errors,
              std::vector<std::string>{
                  "-821 The peer opened more than 2 conversations (the cap of open peer conversations)"});
    EXPECT_EQ(srvRec.errorReasons, 5);
    EXPECT_TRUE(srv->isInAbortState());
    // The limit counts conversations for each session, so the failure of one pair leaves the other
    // working.
    EXPECT_FALSE(otherSrv->isInAbortState());
    ASSERT_TRUE(send(otherCli.get(), newMessage(64, 3, "still")).isOk());
    EXPECT_EQ(take(otherSrv.get()), "still");
}

TEST_F(PumpPair, IncompleteIncomingBytesAreCapped) {
    const uint64_t before = maxIncompleteIncomingBytes();
    setMaxIncompleteIncomingBytes(1000);
    PumpSessionImpl* s = impl(srv.get());
    Err err;
    // The held total goes 600, 400, 1000: a negative amount gives bytes back, and reaching the cap
    // exactly is allowed. One byte more is refused, the total stays at 1000 and the session is
    // aborted.
    EXPECT_TRUE(s->holdIncompleteBytes(err, 600));
    EXPECT_TRUE(s->holdIncompleteBytes(err, -200));
    EXPECT_TRUE(s->holdIncompleteBytes(err, 600));
    EXPECT_FALSE(s->holdIncompleteBytes(err, 1));
    EXPECT_EQ(err.getCode(), -821);
    EXPECT_EQ(s->incompleteBytes(), 1000u) << "what is refused is not held";
    setMaxIncompleteIncomingBytes(before);
    EXPECT_EQ(srvRec.errors,
              std::vector<std::string>{"-821 Incomplete incoming messages hold more than 1000 bytes "
                                       "(the cap of incomplete incoming bytes)"});
    EXPECT_TRUE(srv->isInAbortState());
}

TEST_F(PumpPair, SystemCodesMakeSystemMessageObjects) {
    PumpSessionImpl* s = impl(srv.get());
    // Code 3 lies below 64, so the session builds the object itself and does not ask the
    // application's factory. It starts without MF_Deserialized, and the generic object can neither
    // read nor write a payload.
    Message* system = s->makeMessage(3);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->code, 3);
    EXPECT_FALSE(system->flags & Message::MF_Deserialized);
    Err err;
    Message::DeserializeInfo info;
    EXPECT_FALSE(system->deserialize(err, info));
    EXPECT_EQ(err.getCode(), -811);
    EXPECT_STREQ(err.getErrMsg(), "Unhandled system message with code 3: don't know how to deserialize");
    Err serialized;
    Buffer out;
    system->serializePayload(serialized, out);
    EXPECT_EQ(serialized.getCode(), -811);
    system->release();
    Message* application = s->makeMessage(64);
    ASSERT_NE(application, nullptr) << "codes of 64 and more come from the factory";
    application->release();
}

// ---- Clones

TEST_F(PumpPair, ClonesCopyThePayloadOrLeaveNothing) {
    auto* original = static_cast<TestMessage*>(newMessage(70, 3, "payload"));
    Message* clones[3] = {};
    Err err;
    // The clones are made by the factory of the session passed in, here the server's, and belong
    // to the caller, who releases each one. Their priority of 0 has to be set before they can be
    // sent.
    ASSERT_TRUE(original->clone(err, srv.get(), clones, 3, Message::CloneOpt_Deserialize)) << err.getErrMsg();
    for (Message* c : clones) {
        EXPECT_EQ(c->code, 70);
        EXPECT_EQ(textOf(c), "payload");
        EXPECT_EQ(c->priority, 0) << "only the code and the payload are copied";
        c->release();
    }
    Message* raw[1] = {};
    ASSERT_TRUE(original->clone(err, srv.get(), raw, 1, Message::CloneOpt_Raw));
    EXPECT_FALSE(raw[0]->flags & Message::MF_Deserialized);
    // A raw clone keeps the bytes unread: the 7 are the length of "payload".
    EXPECT_EQ(raw[0]->privatePart()->payload.getLength(), 7u);
    raw[0]->release();

    // The clones above have already run the factory, so made goes back to 0 to let index 2 mean
    // the third clone of the next call.
    srvRec.made = srvRec.releasedMade = 0;
    srvRec.factoryFailsAt = 2;
    Message* failing[3] = {};
    EXPECT_FALSE(original->clone(err, srv.get(), failing, 3, Message::CloneOpt_Raw));
    EXPECT_EQ(err.getCode(), -817);
    // The released clones are also cleared from the array, so a caller that releases whatever it
    // finds there after a failure does not release them twice.
    EXPECT_EQ(failing[0], nullptr);
    EXPECT_EQ(failing[1], nullptr);
    EXPECT_EQ(srvRec.releasedMade, 2) << "the two clones made are released";
    original->release();
}

}  // namespace
}  // namespace Morvek
