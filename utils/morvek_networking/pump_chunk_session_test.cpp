// Two sessions of the HTTP sides' common part, their chunks handed over in memory: messages,
// attachments, cancels, end of session and bad chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"
#include "utils/morvek_networking/test_message.h"

namespace Morvek {
namespace {

struct SideLog {
    std::atomic<int> errors{0};
    std::atomic<int> unknownCodes{0};
    std::string lastError;
};

class MemorySide : public PumpRegularCommon {
public:
    MemorySide(uint32_t side, const PumpCallbacks* callbacks, void* user)
        : PumpRegularCommon(side, callbacks, user) {}
    // No thread is woken here. The bits are only gathered, so a test can check which work was
    // asked for and then move the chunks itself with pump().
    bool signalWork(uint32_t bits) override {
        signalled |= bits;
        return true;
    }
    const char* shutdownText() const override { return "Test pump shutting down"; }
    // The session deletes itself when its last use goes, so the fixture never deletes a or b.
    void onLastUse() override { delete this; }
    uint32_t signalled = 0;
};

// Code 99 plays a code the application does not know: on the null return the receiving session
// drops the message and tells eventCb with kind 1.
Message* makeTestMessage(PumpSession*, void*, const MessageCode* code) {
    return code->code == 99 ? nullptr : new TestMessage(code->code);
}

PumpCallbacks callbacksFor() {
    PumpCallbacks cb;
    cb.messageFactory = makeTestMessage;
    cb.errorCb = [](PumpSession*, const PumpErrorInfo& info, void* user) {
        auto* log = static_cast<SideLog*>(user);
        log->lastError = info.error.getErrMsg();
        log->errors.fetch_add(1);
    };
    cb.eventCb = [](PumpSession*, const PumpEventInfo& info, void* user) {
        if (info.kind == 1) static_cast<SideLog*>(user)->unknownCodes.fetch_add(1);
    };
    return cb;
}

class ChunkPair : public ::testing::Test {
protected:
    void SetUp() override {
        callbacks = callbacksFor();
        a = new MemorySide(1, &callbacks, &logA);
        b = new MemorySide(0, &callbacks, &logB);
        refA = PumpSessionRef(a);
        refB = PumpSessionRef(b);
    }
    // After a failed send the message still belongs to the caller and is released here; after a
    // successful one the test no longer touches it.
    Err send(MemorySide* from, TestMessage* m, ConversationID conv = 0, MessageFullID* id = nullptr) {
        SendMessageOptions o;
        o.message = m;
        o.convID = conv;
        Err err;
        if (!from->send(err, o)) m->release();
        if (id) *id = o.assignedId;
        return err;
    }
    // Every chunk from one side processed by the other; the number of chunks, -1 on a failure.
    int pump(MemorySide* from, MemorySide* to, bool* stopped = nullptr) {
        // nextChunk serves both directions and also moves on in the last call, which finds nothing
        // to send. Chunk IDs can therefore have gaps, but none is used twice within a test.
        int chunks = 0;
        Buffer chunk;
        while (from->prepareChunk(chunk, nextChunk++)) {
            ChunkHeader header;
            EXPECT_EQ(readChunkHeader(chunk, header), ChunkRead::Complete);
            bool stop = false;
            // The payload pointer leads into the chunk's own buffer, so the drain has to wait
            // until processChunk is through with it.
            const auto* payload = static_cast<const uint8_t*>(chunk.pullup(header.payloadLength));
            const bool ok = to->processChunk(payload, header.payloadLength, stop);
            chunk.drain(chunk.getLength());
            if (stopped) *stopped = *stopped || stop;
            if (!ok) return -1;
            ++chunks;
        }
        return chunks;
    }
    std::string take(MemorySide* s) {
        ReceiveMessageOptions o;
        Err err;
        EXPECT_TRUE(s->receive(err, o)) << err.getErrMsg();
        if (!o.message) return "<none>";
        // The text is copied out first, because the release may end the message.
        const std::string text = static_cast<TestMessage*>(o.message)->text;
        o.message->release();
        return text;
    }
    TestMessage* message(const std::string& text, int priority = 3, int32_t code = 100) {
        auto* m = new TestMessage(code, priority);
        m->text = text;
        return m;
    }

    // Members are destroyed in reverse order, so the callbacks and logs, which the sessions know
    // only by pointer, are still there when refA and refB let go.
    PumpCallbacks callbacks;
    SideLog logA, logB;
    MemorySide* a = nullptr;
    MemorySide* b = nullptr;
    PumpSessionRef refA, refB;
    uint64_t nextChunk = 1;
};

TEST_F(ChunkPair, MessagesWithMemoryAttachmentsArriveWholeAndInPriorityOrder) {
    a->attachmentPieceBytes = 1000;
    TestMessage* big = message("big", 2);
    Buffer data;
    const std::string bytes(5000, 'q');
    data.append(bytes.data(), bytes.size());
    Err err;
    ASSERT_TRUE(big->addMemAttachment(err, 7, data)) << err.getErrMsg();
    ASSERT_TRUE(send(a, big).isOk());
    // Queued second, but with priority 5 against 2, so the peer hands it out first.
    ASSERT_TRUE(send(a, message("urgent", 5)).isOk());
    EXPECT_NE(a->signalled & 0x200, 0u);
    EXPECT_GE(pump(a, b), 1);
    EXPECT_EQ(take(b), "urgent");
    ReceiveMessageOptions o;
    ASSERT_TRUE(b->receive(err, o)) << err.getErrMsg();
    ASSERT_NE(o.message, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(o.message)->text, "big");
    Buffer got;
    ASSERT_TRUE(o.message->getMemAttachment(err, 7, got, true)) << err.getErrMsg();
    EXPECT_EQ(got.getLength(), bytes.size());
    o.message->release();
    EXPECT_EQ(take(b), "<none>");
    EXPECT_EQ(logB.errors.load(), 0);
    EXPECT_TRUE(a->sentChunks().count() > 0) << "unacknowledged until the transport says so";
}

TEST_F(ChunkPair, ACancelBeforeSendingPutsNothingOnTheWireAndAfterSendingDropsItAtThePeer) {
    MessageFullID id = 0;
    ASSERT_TRUE(send(a, message("never"), 0, &id).isOk());
    Err err;
    ASSERT_TRUE(a->cancelFreestandingMessage(err, id));
    // The cancel took the message out of the queue before any chunk was packed, so the first
    // prepareChunk already finds nothing and the count is 0.
    EXPECT_EQ(pump(a, b), 0);
    // The whole message went out but the peer holds it (it waits for an earlier number).
    SendMessageOptions o;
    o.message = message("held");
    o.convID = 0;
    // The message number sits above bit 32 of the ID, so this names the message five numbers
    // later. It is never sent here, which keeps the new message held at the peer.
    const MessageFullID missing = id + (uint64_t(5) << 32);
    ASSERT_TRUE(o.doNotDeliverBefore(err, &missing, 1));
    ASSERT_TRUE(a->send(err, o)) << err.getErrMsg();
    const MessageFullID held = o.assignedId;
    EXPECT_EQ(pump(a, b), 1);
    EXPECT_EQ(take(b), "<none>");
    ASSERT_TRUE(a->cancelFreestandingMessage(err, held));
    EXPECT_EQ(a->outgoing().count(4), 1u) << "a cancel at priority 4";
    // This time the message has already left, so the cancel travels as a chunk of its own and the
    // peer notes the ID in its ring.
    EXPECT_EQ(pump(a, b), 1);
    EXPECT_EQ(b->cancelledRing().count(), 1u);
    EXPECT_EQ(logB.errors.load(), 0);
}

TEST_F(ChunkPair, EndOfSessionIsAcknowledgedAndTheAcknowledgementStopsTheSender) {
    SendMessageOptions o;
    o.message = message("bye");
    o.convID = 0;
    Err err;
    ASSERT_TRUE(o.becomeEndOfSessionMessage(err, 3));
    ASSERT_TRUE(a->send(err, o)) << err.getErrMsg();
    EXPECT_NE(a->signalled & 2, 0u);
    EXPECT_EQ(a->endOfSessionDelaySeconds, 3u);
    EXPECT_FALSE(send(a, message("late")).isOk()) << "nothing after the end";
    EXPECT_EQ(pump(a, b), 1);
    EXPECT_EQ(take(b), "bye");
    bool stopped = false;
    // The direction is turned round: b's acknowledgement goes to a, and it is a's processChunk
    // that sets stop.
    EXPECT_EQ(pump(b, a, &stopped), 1) << "the acknowledgement";
    EXPECT_TRUE(stopped);
}

TEST_F(ChunkPair, BadChunksFailTheSessionOnceAndUnknownCodesAreOnlyDropped) {
    // No object for code 99: the event callback hears of it and the rest goes on.
    ASSERT_TRUE(send(a, message("nobody", 3, 99)).isOk());
    // Both messages travel in one chunk, as the count of 1 below shows. The peer must therefore
    // step over the unknown message's bytes to reach this one.
    ASSERT_TRUE(send(a, message("somebody", 3)).isOk());
    EXPECT_EQ(pump(a, b), 1);
    EXPECT_EQ(logB.unknownCodes.load(), 1);
    EXPECT_EQ(take(b), "somebody");
    // A cancel whose payload is 5 bytes.
    auto* bad = new OutgoingFragment0;
    // Built by hand and queued under the session lock, past send(), to get a cancel with a payload
    // length the peer has to refuse. The wire size is computed last, once the payload is in.
    bad->code = 3;
    bad->priority = 5;
    bad->payload.append("12345", 5);
    bad->computeWireSize();
    {
        SessionLockGuard guard(a->lock());
        a->outgoing().queue(bad, false);
    }
    EXPECT_EQ(pump(a, b), -1);
    EXPECT_EQ(logB.errors.load(), 1);
    EXPECT_EQ(logB.lastError, "Incorrect payload length for MNetMsg_CancelFreestandingInTransit");
    // Garbage after the failure changes nothing.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    bool stop = false;
    // A session that has failed refuses further chunks without calling errorCb again, so the count
    // stays at 1.
    EXPECT_FALSE(b->processChunk(junk, sizeof junk, stop));
    EXPECT_EQ(logB.errors.load(), 1);
}

}  // namespace
}  // namespace Morvek
