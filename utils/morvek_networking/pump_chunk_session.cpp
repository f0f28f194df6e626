/*
 * Carries messages through a pump session in both directions. sendImpl cuts a message into
 * fragments and queues them, and prepareChunk packs the queue into chunks; processChunk takes a
 * received payload apart, gathers fragments into messages, and either handles these itself as
 * system messages or delivers them. The session lock guards the queues and the received messages,
 * but is let go while fragments are built and between received fragments. Cancelling touches both
 * ends: queued fragments are removed here, and the peer is told when part of a message may already
 * have left.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_session_private.h"

namespace Morvek {

namespace {

// Both codes lie below 64, the range processFragment offers to handleSystemMessage before normal
// delivery.
constexpr uint32_t kCodeCancelInTransit = 3;
constexpr uint32_t kCodeEndOfSessionAck = 4;

bool isFreestandingApplication(MessageFullID id, uint32_t code) {
    return !isConversationMessage(id) && code >= 64;
}

// Atomic because a test may change it while another thread computes a delay.
std::atomic<uint32_t> g_endOfSessionSecondMs{1000};

}  // namespace

void setEndOfSessionSecondMsForTesting(uint32_t ms) { g_endOfSessionSecondMs = ms; }

// Widened before multiplying, so a long delay cannot overflow 32 bits. A delay of 30 gives 30000
// ms by default, or 300 ms with a test second of 10.
uint64_t PumpRegularCommon::endOfSessionDelayMs() const {
    return uint64_t(endOfSessionDelaySeconds) * g_endOfSessionSecondMs.load();
}

// The table's records are owned through raw pointers, so those still present are deleted slot by
// slot.
RegularSessionStorage::~RegularSessionStorage() {
    for (uint32_t i = 0; i < conversationTable.capacity(); ++i)
        if (conversationTable.occupied(i)) delete conversationTable.valueAt(i);
}

PumpRegularCommon::PumpRegularCommon(uint32_t side, const PumpCallbacks* callbacks, void* user)
    : PumpSessionImpl(sessionLock, received, conversationTable, conversationCounter, side, callbacks, user) {
    // A zero in the callbacks leaves the setting's default in place.
    if (callbacks) {
        if (callbacks->maxChunkBytes) chunkSettings.maxChunkBytes = uint32_t(callbacks->maxChunkBytes);
        if (callbacks->attachmentPieceBytes) attachmentPieceBytes = uint32_t(callbacks->attachmentPieceBytes);
    }
}

PumpRegularCommon::~PumpRegularCommon() { m_outgoing.clear(); }

// Works in two locked phases with the fragments built in between, so other threads are not held up
// meanwhile. Failures before queueing leave the message unreleased; its reference is given up once
// the fragments are queued.
mvbool PumpRegularCommon::sendImpl(Err& err, SendMessageOptions& o) {
    Message* m = o.message;
    SendOptionsExtension* ext = o.ext;
    {
        SessionLockGuard guard(lock());
        // Tested before this call can enter the state itself, so the message that ends the session
        // still passes while later ones are refused.
        if (state() & St_EndOfSession)
            return MV_SET_ERROR(err, ErrCode::kShuttingDown,
                                "End of session state: no more messages can be sent or received");
        if (aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, nullptr);
        if (o.convID != 0 && !assignConversation(err, o, *m)) return false;
        if (ext && ext->specialKind) {
            if (ext->specialKind == 2 && !(state() & St_EndOfSession)) {
                enterEndOfSession();
                if (ext->endOfSessionDelay) endOfSessionDelaySeconds = ext->endOfSessionDelay;
                signalWork(2);
            }
            // It waits for every freestanding application message not yet fully sent.
            m_outgoing.removeIf([&](const Fragment& f) {
                // Fragment 0 stands for its message, which therefore appears once however many
                // fragments are queued. Returning false leaves the queue untouched.
                if (f.number == 0 && isFreestandingApplication(f.id, f.code))
                    ext->waitList.push_back(messageNumber(f.id));
                return false;
            });
            // Read under the same lock hold as the queue. prepareChunk needs that lock to move a
            // fragment from queue to record, so a message cannot slip between the two lists.
            m_sent.appendNumbers(ext->waitList);
        }
        if (o.convID == 0) m->id = takeFreestandingId();
    }
    FragmentList fragments;
    if (!buildFragments(err, *m, attachmentPieceBytes, fragments, ext)) {
        // Takes back the id assigned above, so the unsent message does not keep one.
        if (o.convID == 0) m->id = 0;
        return false;
    }
    {
        SessionLockGuard guard(lock());
        // Checked again because the session may have begun aborting while the lock was free.
        if (aborting()) return MV_SET_ERROR(err, ErrCode::kShuttingDown, nullptr);
        bool first = true;
        while (Fragment* f = fragments.popFront()) {
            f->id = m->id;
            // Promotion is asked for once per message, so a message of ten fragments lifts one
            // waiting fragment, not ten.
            m_outgoing.queue(f, first);
            first = false;
        }
        o.assignedId = m->id;
    }
    m->release();
    if (!signalWork(0x200)) return MV_SET_ERROR(err, ErrCode::kShuttingDown, "%s", shutdownText());
    return true;
}

template <class Match>
void PumpRegularCommon::cancelQueued(Match match) {
    // The match runs under the session lock, once per queued fragment. Since removeIf reports
    // priorities but not counts, the lambda below tallies them itself.
    SessionLockGuard guard(lock());
    if (aborting()) return;
    // How many fragments of each matching message are still queued, against its total.
    struct Queued {
        MessageFullID id;
        uint32_t count;
        uint32_t total;
    };
    std::vector<Queued> queued;
    const auto removed = m_outgoing.removeIf([&](const Fragment& f) {
        if (!match(f)) return false;
        auto it = std::find_if(queued.begin(), queued.end(), [&](const Queued& q) { return q.id == f.id; });
        if (it == queued.end())
            queued.push_back({f.id, 1, f.total});
        else
            ++it->count;
        return true;
    });
    // A message of which something already went out is cancelled on the peer's side too.
    for (const auto& entry : removed) {
        // Not a structured binding: the lambda captures it, which clang takes only from C++20.
        const auto id = entry.first;
        const auto priority = entry.second;
        auto it = std::find_if(queued.begin(), queued.end(), [&](const Queued& q) { return q.id == id; });
        // With 3 of 5 fragments still queued, two have gone out and the peer needs a cancel; with
        // 5 of 5 it has seen nothing. Conversation messages are just dropped from the queue.
        if (isConversationMessage(id) || it->count >= it->total) continue;
        // One priority higher, at most 5, so the cancel overtakes traffic at the message's own
        // level.
        m_outgoing.queue(makeCancelFragment(std::min<uint32_t>(priority + 1, 5), id), false);
    }
    signalWork(0x200);
}

// Finding nothing queued may mean the message has left entirely, so the peer gets a cancel at
// priority 4 anyway. The result is true even for an id that was never used.
mvbool PumpRegularCommon::cancelOne(Err&, MessageFullID id) {
    bool found = false;
    cancelQueued([&](const Fragment& f) {
        if (f.id != id) return false;
        found = true;
        return true;
    });
    if (!found && !isConversationMessage(id)) {
        SessionLockGuard guard(lock());
        if (!aborting()) m_outgoing.queue(makeCancelFragment(4, id), false);
        signalWork(0x200);
    }
    return true;
}

// Reaches messages with something still queued; unlike cancelOne, it sends no cancel for one that
// has wholly left.
mvbool PumpRegularCommon::cancelByCode(Err&, MessageCode code) {
    cancelQueued([&](const Fragment& f) { return int32_t(f.code) == code.code; });
    return true;
}

// The state check makes a repeated call harmless: the acknowledgement is queued only on first
// entering the state.
void PumpRegularCommon::endOfSessionDelivered() {
    SessionLockGuard guard(lock());
    if (state() & St_EndOfSession) return;
    enterEndOfSession();
    m_outgoing.queue(makeEndOfSessionAckFragment(), false);
    signalWork(0x200);
}

// Runs under the session lock taken by processFragment. The payload is a message number in four
// little-endian bytes.
void PumpRegularCommon::receivedCancel(Message* m, Err& err) {
    Buffer& payload = m->privatePart()->payload;
    if (payload.getLength() != 4) {
        MV_SET_ERROR(err, ErrCode::kProtocolError,
                     "Incorrect payload length for MNetMsg_CancelFreestandingInTransit");
        return;
    }
    const auto* p = static_cast<const uint8_t*>(payload.pullup(4));
    const uint32_t number =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // The id is rebuilt with the peer's side in the top bit, so a peer can cancel only its own
    // messages. For side 0 and number 5, bit 63 is set and 5 sits at bit 32.
    const uint64_t peerSide = side() ? 0 : 1;
    const MessageFullID id = (peerSide << 63) | kIdAlwaysSet | (uint64_t(number & kMaxMessageNumber) << 32);
    // Remembered even if nothing is waiting, so that fragments arriving later do not start the
    // message anew.
    m_cancelled.insert(id);
    if (Message* waiting = queues().find([id](Message* q) { return q->id == id; })) {
        queues().unlink(waiting);
        endIncomingMessage(*waiting, this);
        waiting->release();
    }
    if (group()) {
        PumpSessionGroup* g = group();
        // Deferred because the session lock is held here; the lambda copies what it needs.
        lock().defer([g, id] { cancelInGroupById(g, id); });
    }
}

// kRejected here means the session has no use for the code, and processFragment then treats the
// message like any other. Other errors fail the session.
Err PumpRegularCommon::handleSystemMessage(Message* m) {
    Err err;
    switch (uint32_t(m->code)) {
        case 2:  // ping
            break;
        case kCodeCancelInTransit:
            receivedCancel(m, err);
            break;
        case kCodeEndOfSessionAck:
            if (m->privatePart()->payload.getLength() != 0)
                MV_SET_ERROR(err, ErrCode::kProtocolError,
                             "Incorrect payload length for MNetMsg_EndOfSessionAcknowledged");
            else
                m_stopMark = true;
            break;
        default:
            MV_SET_ERROR(err, ErrCode::kRejected, nullptr);
    }
    return err;
}

bool PumpRegularCommon::prepareChunk(Buffer& out, uint64_t chunkId, bool* morePending) {
    SessionLockGuard guard(lock());
    return prepareOutgoingChunk(out, chunkId, m_outgoing, chunkSettings, m_sent, this, morePending);
}

// Must look where processFragment stores new messages: a conversation's pending list for
// non-starters, the session's queues for the rest. Otherwise each fragment would begin a new
// message.
Message* PumpRegularCommon::findReceived(MessageFullID id) {
    if (isConversationMessage(id) && !isConversationStarter(id)) {
        ConversationRecord* conv = findConversation(conversationOf(id));
        return conv ? conv->findPending(messageNumber(id)) : nullptr;
    }
    return queues().find([id](Message* q) { return q->id == id; });
}

// Returns false to end the chunk, with stop telling an acknowledged end of session from a failure.
// A skipped fragment or a dropped message does not end it.
bool PumpRegularCommon::processFragment(IncomingChunk& chunk, bool& stop) {
    FragmentHeader h;
    if (!h.parse(chunk)) {
        failSession(chunk.err.isError() ? chunk.err
                                        : Err::Make(ErrCode::kProtocolError, __FILE__, __LINE__,
                                                    "Miscellaneous protocol/parse error"));
        return false;
    }
    SessionLockGuard guard(lock());
    if (aborting()) return false;
    const bool inConversation = isConversationMessage(h.id) && !isConversationStarter(h.id);
    Message* m = findReceived(h.id);
    if (!m) {
        if (isFreestandingApplication(h.id, h.code) && m_cancelled.isCancelled(h.id)) return skipFragment(h);
        m = makeMessage(MessageCode(int32_t(h.code)));
        if (!m) {
            // Copied out because the deferred lambda runs when h may be gone.
            const uint32_t code = h.code;
            lock().defer([this, code] {
                PumpEventInfo info;
                info.kind = 1;
                info.code = code;
                reportEvent(info);
            });
            return skipFragment(h);
        }
        beginIncomingMessage(*m, h);
        m->privatePart()->session = this;
        if (inConversation) {
            ConversationRecord* conv = peerConversation(conversationOf(h.id));
            if (!conv) {
                m->release();
                return false;
            }
            conv->addPending(m);
        } else {
            // Queued while still incomplete, so that later fragments find it through findReceived.
            queues().append(m);
        }
    } else if (!(m->deliveryState & kMsgIncomplete)) {
        return skipFragment(h);  // a duplicate of a complete message
    }
    const int status =
        h.number == 0 ? applyHeaderFragment(h, *m, this) : applyAttachmentFragment(h, *m, this);
    // The message must not be touched after this runs, as the release may be the last one.
    auto unlinkAndRelease = [&] {
        if (inConversation) {
            if (ConversationRecord* conv = findConversation(conversationOf(m->id))) conv->unlinkPending(m);
        } else {
            queues().unlink(m);
        }
        endIncomingMessage(*m, this);
        m->release();
    };
    if (status != kFragmentApplied) {
        // Has to precede the release, which may free m. Remembering the id makes later fragments
        // of the dropped message get skipped instead of recreating it.
        if (isFreestandingApplication(m->id, uint32_t(m->code))) m_cancelled.insert(m->id);
        unlinkAndRelease();
        if (status == kFragmentFatal || chunk.err.isError()) {
            failSession(chunk.err.isError() ? chunk.err
                                            : Err::Make(ErrCode::kProtocolError, __FILE__, __LINE__,
                                                        "Miscellaneous protocol/parse error"));
            return false;
        }
        return true;
    }
    if (h.number == 0) {
        if (m->flags & Message::MF_Barrier) {
            std::vector<uint32_t>& wait = m->privatePart()->waitList;
            // Walks the queue without ever matching. For a barrier numbered 8, a complete message
            // 5 is added to the wait list, while an incomplete 6 and a later 9 are not.
            queues().find([&](Message* q) {
                if (q != m && !(q->deliveryState & kMsgIncomplete) &&
                    isFreestandingApplication(q->id, uint32_t(q->code)) &&
                    messageNumber(q->id) < messageNumber(m->id))
                    wait.push_back(messageNumber(q->id));
                return false;
            });
        }
        if (m->code < 64) {
            m->deliveryState &= ~kMsgIncomplete;
            const Err handled = handleSystemMessage(m);
            if (handled.getCode() != ErrCode::kRejected) {
                unlinkAndRelease();
                if (handled.isError()) {
                    failSession(handled);
                    return false;
                }
                if (m_stopMark) {
                    stop = true;
                    return false;
                }
                return true;
            }
            // Nobody here handled it, so it counts as incomplete again until its remaining
            // fragments arrive.
            m->deliveryState |= kMsgIncomplete;
        }
    }
    MessagePrivate* p = m->privatePart();
    // Counts down with each applied fragment, so a message of three is delivered on the third.
    if (--p->fragmentsExpected > 0) return true;
    endIncomingMessage(*m, this);
    m->deliveryState &= ~kMsgIncomplete;
    if (inConversation) {
        if (ConversationRecord* conv = findConversation(conversationOf(m->id))) deliverConversation(conv, m);
    } else {
        deliverFree(m);
    }
    return true;
}

// True when the payload was used up or the peer acknowledged the end of the session, in which case
// any remaining bytes are left unread. An empty payload succeeds.
bool PumpRegularCommon::processChunk(const uint8_t* payload, uint32_t length, bool& stop) {
    stop = false;
    IncomingChunk chunk(payload, length);
    while (chunk.remaining() > 0)
        if (!processFragment(chunk, stop)) return stop;
    return true;
}

}  // namespace Morvek
