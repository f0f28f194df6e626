// Two connected sessions inside one process: a sent message is handed over as the object
// itself into the other end's queues or conversations, on the sending thread.
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"

namespace Morvek {

namespace {

class PumpInProcessSide;

// Shared by both ends; set 0 and table 0 belong to the cliToServer end.
struct InProcessPairRecord {
    // Each end's own queues hold what it is to receive; a sender appends to the other end's set.
    PriorityQueues queues[2];
    ConversationTable tables[2] = {ConversationTable(10, 0.8f, 0.25f), ConversationTable(10, 0.8f, 0.25f)};
    // An entry is set by its end's constructor and cleared by its destructor, so null means that
    // this end does not exist yet or is gone.
    PumpInProcessSide* ends[2] = {};  // cliToServer, srvToClient
    // Starts at 2, one for each end. The end that takes it to zero deletes the record.
    std::atomic<uint32_t> liveEnds{2};
    // The first for the srvToClient end, the second for the cliToServer end.
    uint32_t nextConversation[2] = {kFirstConversationCounter, kFirstConversationCounter};
    SessionLock lock;

    // The tables hold plain pointers, so conversation records still in them are freed here, once
    // neither end can reach them.
    ~InProcessPairRecord() {
        for (ConversationTable& t : tables)
            for (uint32_t i = 0; i < t.capacity(); ++i)
                if (t.occupied(i)) delete t.valueAt(i);
    }
};

// The base class works on the record's shared lock and on this end's half of the queues and
// tables, all by reference, so the record has to outlive both ends.
class PumpInProcessSide : public PumpSessionImpl {
public:
    // Side 1 is the cliToServer end and takes index 0; side 0 is the srvToClient end and takes
    // index 1. The conversation counters are indexed by side itself, hence their reversed order in
    // the record.
    PumpInProcessSide(InProcessPairRecord* pair, uint32_t side, const PumpCallbacks* callbacks, void* user)
        : PumpSessionImpl(pair->lock, pair->queues[side ? 0 : 1], pair->tables[side ? 0 : 1],
                          pair->nextConversation[side], side, callbacks, user),
          m_pair(pair),
          m_index(side ? 0 : 1) {
        sessionId = ~0ull;
        m_pair->ends[m_index] = this;
    }
    ~PumpInProcessSide() override { m_pair->ends[m_index] = nullptr; }

    bool isInProcess() const override { return true; }

    // Null once the other end has been destroyed, so every caller tests it.
    PumpInProcessSide* peer() const { return m_pair->ends[1 - m_index]; }

    // On success the message belongs to the receiving end; on failure it stays with the caller.
    mvbool sendImpl(Err& err, SendMessageOptions& o) override {
        Message* m = o.message;
        // The receiver gets this very object and not its bytes, so it must be in deserialized form
        // first. This happens before the lock is taken, and a failure leaves nothing queued.
        if (!(m->flags & Message::MF_Deserialized)) {
            Message::DeserializeInfo info;
            info.session = this;
            if (!m->deserialize(err, info)) return false;
        }
        // Both ends share this lock, so one guard covers the sender's state and the receiver's
        // queues together.
        SessionLockGuard guard(lock());
        PumpInProcessSide* to = peer();
        if (!to || to->aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, "Pump shutting down");
        if (aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, "Pump shutting down");
        if (state() & St_EndOfSession)
            return MV_SET_ERROR(err, ErrCode::kShuttingDown,
                                "End of session state: no more messages can be sent or received");
        // Kept so that the failure paths below can hand the message back with the flags and wait
        // list it came with.
        const uint32_t flagsBefore = m->flags;
        const std::vector<uint32_t> waitBefore = m->privatePart()->waitList;
        m->privatePart()->adoptInProcessAttachments(o.ext);
        if (o.convID != 0) {
            const bool starter =
                o.convID == ConvID_Start || (o.flags & SendMessageOptions::FixedConversationStarter);
            if (!assignConversation(err, o, *m)) {
                m->flags = flagsBefore;
                m->privatePart()->waitList = waitBefore;
                return false;
            }
            o.assignedId = m->id;
            m->privatePart()->session = to;
            // The message that starts a conversation travels through the ordinary queues like a
            // free one. Later ones go to the pending list of the conversation's record at the
            // receiving end.
            if (starter) {
                to->queues().append(m);
                to->deliverFree(m);
            } else {
                ConversationRecord* conv = to->peerConversation(conversationOf(m->id));
                if (!conv) {
                    // The peer has failed on its bound; the message stays with the caller.
                    m->id = 0;
                    m->flags = flagsBefore;
                    m->privatePart()->waitList = waitBefore;
                    return MV_SET_ERROR(err, ErrCode::kShuttingDown, "Pump shutting down");
                }
                conv->addPending(m);
                to->deliverConversation(conv, m);
            }
            return true;
        }
        m->id = takeFreestandingId();
        if (m->flags & Message::MF_Barrier) {
            // A barrier waits for the free messages still queued ahead of it. The lambda returns
            // false so that find visits the whole queue: with free messages 5 and 7 and one
            // conversation message queued, the list gains 5 and 7. The barrier is appended only
            // afterwards, so it never waits for itself.
            std::vector<uint32_t>& wait = m->privatePart()->waitList;
            to->queues().find([&](Message* q) {
                if (!isConversationMessage(q->id)) wait.push_back(messageNumber(q->id));
                return false;
            });
        }
        m->privatePart()->session = to;
        // Copied out before the handover; m is not touched once it has been delivered.
        o.assignedId = m->id;
        // This message still goes out, but a later send from this end stops at the end-of-session
        // test above.
        if (m->flags & Message::MF_EndOfSession) enterEndOfSession();
        to->queues().append(m);
        to->deliverFree(m);
        return true;
    }

    mvbool cancelOne(Err&, MessageFullID id) override {
        return cancelWhere([id](Message* m) { return m->id == id; },
                           [id](PumpSessionGroup* g) { cancelInGroupById(g, id); });
    }

    mvbool cancelByCode(Err&, MessageCode code) override {
        return cancelWhere([code](Message* m) { return m->code == code.code; },
                           [code](PumpSessionGroup* g) { cancelInGroupByCode(g, code); });
    }

    // Takes the other end down too. The mark stops the echo: when the client end aborts, it marks
    // the server end and aborts it, and the server end's own call here sees the mark and returns.
    void onStartOfAbort() override {
        if (wireFlags.load() & WF_PeerAbortMark) return;
        PumpInProcessSide* to = peer();
        if (!to) return;
        to->wireFlags.fetch_or(WF_PeerAbortMark);
        if (!to->aborting()) {
            // doAbort is entered with the lock held and releases it itself, so there is no
            // matching unlock here.
            lock().lock();
            to->doAbort();
        }
    }

    Err handleSystemMessage(Message*) override {
        Err err;
        MV_SET_ERROR(err, ErrCode::kRejected, nullptr);
        return err;
    }

    void onLastUse() override {
        // Copied to a local because m_pair is gone after delete this. The destructor clears this
        // end's slot in the record, so the record may only go afterwards. fetch_sub returns the
        // value before the subtraction, so 1 marks the last end.
        InProcessPairRecord* pair = m_pair;
        delete this;
        if (pair->liveEnds.fetch_sub(1) == 1) delete pair;
    }

private:
    // Sent messages wait at the receiving end, so that is where cancelling looks. Finding no
    // match, or an end that is gone or aborting, counts as success.
    template <class Match, class InGroup>
    mvbool cancelWhere(Match match, InGroup inGroup) {
        PumpSessionGroup* group = nullptr;
        {
            SessionLockGuard guard(lock());
            PumpInProcessSide* to = peer();
            if (!to || to->aborting() || aborting()) return true;
            group = to->group();
            if (!group) {
                // The search starts afresh after each removal, since unlinking changes the queue
                // being walked; it ends when nothing matches.
                while (Message* m = to->queues().find([&](Message* q) { return match(q); })) {
                    to->queues().unlink(m);
                    m->release();
                }
                return true;
            }
        }
        // Reached only when the receiver is in a group, whose messages are cancelled through the
        // group, after the guard above has let go of the session lock.
        inGroup(group);
        return true;
    }

    InProcessPairRecord* m_pair;
    uint32_t m_index;
};

}  // namespace

// All checks come before the first allocation, so a refused call creates nothing and leaves both
// references as they were. An error already in err is kept, not overwritten.
mvbool PumpSession::NewInProcessLocal(Err& err, const NewLocalPumpInfo& info, PumpSessionRef& cliToServer,
                                      PumpSessionRef& srvToClient, void* ext) {
    if (err.isError()) return false;
    if (ext)
        return MV_SET_ERROR(err, ErrCode::kSizeMismatch,
                            "ext is expected to be nullptr, it is reserved for future versions");
    if (!info.cliToServerCallbacks || !info.srvToClientCallbacks)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "callbacks cannot be null");
    if (cliToServer) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "cliToServer is already in use");
    if (srvToClient) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "srvToClient is already in use");
    auto* pair = new InProcessPairRecord;
    // Until the second end is constructed, the first one's peer() is null.
    auto* client = new PumpInProcessSide(pair, 1, info.cliToServerCallbacks, info.cliToServerUser);
    auto* server = new PumpInProcessSide(pair, 0, info.srvToClientCallbacks, info.srvToClientUser);
    cliToServer = PumpSessionRef(client);
    srvToClient = PumpSessionRef(server);
    return true;
}

}  // namespace Morvek
