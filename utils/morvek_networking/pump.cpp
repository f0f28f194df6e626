/*
 * Moves messages through a session, from validated send to delivery by callback, receiver or
 * group. Incoming free messages and conversation starters sit in the priority queues, while later
 * conversation messages sit in their conversation's pending list until their number is next. A
 * receiver that finds nothing parks on the blocked list, to be handed a message or woken to look
 * again. The session lock guards this state; failure and disconnection callbacks are deferred on
 * it with a use count held, so the session outlives them. Aborting wakes the blocked receivers and
 * ends further delivery.
 */
#include "utils/morvek_networking/include/morvek_networking/pump.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek {

static_assert(sizeof(PumpCallbacks) == 96, "the callback record's size is part of the interface");
static_assert(sizeof(SendMessageOptions) == 40, "the send options' size is part of the interface");
static_assert(sizeof(ReceiveMessageOptions) == 48, "the receive options' size is part of the interface");

namespace {
// Both caps are process-wide and are read at each check, so a change also affects sessions that
// are already open. This one starts at 4 GiB; each session compares its own count with it.
std::atomic<uint64_t> g_maxIncompleteBytes{4ull << 30};
std::atomic<uint32_t> g_maxPeerConversations{65536};

// Maps priorities 1 to 5 to indexes 0 to 4 and clamps the rest, so 9 lands in queue 4. Since
// unlink computes the index again, a message's priority must not change while it is queued.
int priorityIndex(const Message* m) { return std::clamp(m->priority, 1, 5) - 1; }
}  // namespace

uint64_t maxIncompleteIncomingBytes() { return g_maxIncompleteBytes.load(); }
void setMaxIncompleteIncomingBytes(uint64_t bytes) { g_maxIncompleteBytes.store(bytes); }
uint32_t maxOpenPeerConversations() { return g_maxPeerConversations.load(); }
void setMaxOpenPeerConversations(uint32_t count) { g_maxPeerConversations.store(count); }

// ---- Queues, conversations, the window

void PriorityQueues::append(Message* m) {
    const int p = priorityIndex(m);
    Networking::linkAtTail(head[p], tail[p], m, &Message::prev);
}

// The message must be in one of these queues: a missing neighbour is taken to mean that it is the
// head or tail.
void PriorityQueues::unlink(Message* m) {
    const int p = priorityIndex(m);
    (m->prev ? m->prev->next : head[p]) = m->next;
    (m->next ? m->next->prev : tail[p]) = m->prev;
    m->next = m->prev = nullptr;
}

// Searches from the highest priority down and, within one priority, from the oldest message on.
// The predicate runs on each message passed over, so any side effect it has applies to those as
// well.
Message* PriorityQueues::find(const std::function<bool(Message*)>& pick) const {
    for (int p = 4; p >= 0; --p)
        for (Message* m = head[p]; m; m = m->next)
            if (pick(m)) return m;
    return nullptr;
}

// Compares addresses without reading through the wanted pointer, so it can be asked about a
// message that may already have been released.
bool PriorityQueues::contains(const Message* wanted) const {
    return find([wanted](Message* m) { return m == wanted; }) != nullptr;
}

void PriorityQueues::releaseAll(PumpSession* onlyOf) {
    for (int p = 0; p < 5; ++p)
        for (Message* m = head[p]; m;) {
            // Read before the message is unlinked and released, since both may destroy the link.
            Message* next = m->next;
            if (!onlyOf || m->privatePart()->session == onlyOf) {
                unlink(m);
                m->release();
            }
            m = next;
        }
}

// The record holds a reference to each pending message, so deleting a conversation drops what was
// not delivered.
ConversationRecord::~ConversationRecord() {
    while (pending) {
        Message* m = pending;
        unlinkPending(m);
        m->release();
    }
}

Message* ConversationRecord::findPending(uint32_t number) const {
    for (Message* m = pending; m; m = m->next)
        if (messageNumber(m->id) == number) return m;
    return nullptr;
}

// Keeps the list in descending order of message number. Adding 6 to 7, 5 passes the 7, stops at
// the 5 and gives 7, 6, 5.
void ConversationRecord::addPending(Message* m) {
    const uint32_t n = messageNumber(m->id);
    Message* before = nullptr;
    Message* at = pending;
    while (at && messageNumber(at->id) > n) {
        before = at;
        at = at->next;
    }
    m->prev = before;
    m->next = at;
    if (at) at->prev = m;
    (before ? before->next : pending) = m;
}

void ConversationRecord::unlinkPending(Message* m) {
    (m->prev ? m->prev->next : pending) = m->next;
    if (m->next) m->next->prev = m->prev;
    m->next = m->prev = nullptr;
}

// Below the oldest entry counts only once the window is full: a number can be missing from a
// window that is not full only because its message has not been delivered yet, even when a
// later message overtook it.
bool DeliveredWindow::satisfies(uint32_t number) const {
    return contains(number) || (full() && number < at(0));
}

void BlockedReceiverList::append(BlockedReceiver* r) {
    Networking::linkAtTail(head, tail, r, &BlockedReceiver::prev);
}

void BlockedReceiverList::unlink(BlockedReceiver* r) {
    (r->prev ? r->prev->next : head) = r->next;
    (r->next ? r->next->prev : tail) = r->prev;
    r->next = r->prev = nullptr;
}

// Lets a receiver that has woken find out whether it still has to take itself off the list.
bool BlockedReceiverList::contains(const BlockedReceiver* wanted) const {
    for (const BlockedReceiver* r = head; r; r = r->next)
        if (r == wanted) return true;
    return false;
}

// ---- Options

void SendMessageOptions::freeMem() {
    delete ext;
    ext = nullptr;
    if ((flags & OwnsMessage) && message) message->release();
    message = nullptr;
}

static SendOptionsExtension& extensionOf(SendMessageOptions& o) {
    if (!o.ext) o.ext = new SendOptionsExtension;
    return *o.ext;
}

// Barriers and end-of-session messages exclude each other and an explicit wait list.
static mvbool becomeSpecial(Err& err, SendMessageOptions& o, const char* operation, uint32_t kind,
                            unsigned delaySeconds) {
    if (err.isError()) return false;
    // A non-zero kind covers both special forms, 1 for a barrier and 2 for end of session, so
    // either one blocks the other as well as a repeat of itself.
    if (o.ext && o.ext->specialKind)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "%s can only be called once", operation);
    if (o.ext && !o.ext->waitList.empty())
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "%s cannot be combined with doNotDeliverBefore",
                            operation);
    // The extension is created after the checks, so a refused call leaves the options as they
    // were.
    SendOptionsExtension& e = extensionOf(o);
    e.specialKind = kind;
    e.endOfSessionDelay = delaySeconds;
    return true;
}

mvbool SendMessageOptions::becomeBarrierMessage(Err& err) {
    return becomeSpecial(err, *this, "becomeBarrierMessage", 1, 0);
}

mvbool SendMessageOptions::becomeEndOfSessionMessage(Err& err, unsigned delaySeconds) {
    return becomeSpecial(err, *this, "becomeEndOfSessionMessage", 2, delaySeconds);
}

mvbool SendMessageOptions::doNotDeliverBefore(Err& err, const MessageFullID* ids, int count) {
    if (err.isError()) return false;
    if (count < 0 || (count > 0 && !ids)) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    // An empty list succeeds without using up the single permitted call.
    if (count == 0) return true;
    if (ext && !ext->waitList.empty())
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "doNotDeliverBefore can only be called once");
    if (ext && ext->specialKind)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed,
                            "doNotDeliverBefore cannot be combined with becomeBarrierMessage");
    // All ids are checked before any is stored, so a conversation id in the middle does not leave
    // half a list behind.
    for (int i = 0; i < count; ++i)
        if (isConversationMessage(ids[i]))
            return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                                "Cannot use conversation message IDs in this context");
    SendOptionsExtension& e = extensionOf(*this);
    // The number alone is kept, which is what the delivered window is asked about.
    for (int i = 0; i < count; ++i) e.waitList.push_back(messageNumber(ids[i]));
    return true;
}

mvbool SendMessageOptions::reduceOutgoingLatency(Err& err) {
    if (err.isError()) return false;
    extensionOf(*this).lowLatency = 1;
    return true;
}

// ---- Handles

PumpSessionRef::PumpSessionRef(PumpSession* session) : m_session(session) {
    if (m_session) m_session->incrementUseCount();
}
PumpSessionRef::PumpSessionRef(const PumpSessionRef& other) : PumpSessionRef(other.m_session) {}
PumpSessionRef& PumpSessionRef::operator=(const PumpSessionRef& other) {
    if (other.m_session) other.m_session->incrementUseCount();
    reset();
    m_session = other.m_session;
    return *this;
}
PumpSessionRef::~PumpSessionRef() { reset(); }
// The member is cleared before the use is dropped, because that may destroy the session and run
// its callbacks, and the handle must not still point to it then.
void PumpSessionRef::reset() {
    PumpSession* s = m_session;
    m_session = nullptr;
    if (s) s->decrementUseCount();
}
// Takes over a use the caller already holds, so unlike the constructor it does not add one.
void PumpSessionRef::adopt(PumpSession* session) {
    reset();
    m_session = session;
}

// A count below 1 becomes 1, so there is at least one element.
PumpSessionRef::Array::Array(int count) : m_count(count < 1 ? 1 : count) {
    m_refs = new PumpSessionRef[m_count];
}
PumpSessionRef::Array::Array(const Array& other) : m_count(other.m_count) {
    m_refs = new PumpSessionRef[m_count];
    for (int i = 0; i < m_count; ++i) m_refs[i] = other.m_refs[i];
}
PumpSessionRef::Array::~Array() { delete[] m_refs; }

// ---- System messages

void SystemMessageObj::serializePayload(Err& err, Buffer&) { MV_SET_ERROR(err, ErrCode::kRejected, nullptr); }

Err SystemMessageObj::deserializePayload(DeserializeInfo&, Buffer&) {
    Err err;
    MV_SET_ERROR(err, ErrCode::kRejected,
                 "Unhandled system message with code %u: don't know how to deserialize", unsigned(code));
    return err;
}

// ---- The session

class MsgReceivedInfoImpl : public PumpCallbacks::MsgReceivedInfo {
public:
    explicit MsgReceivedInfoImpl(Message* m) { message = m; }
    // Just sets a flag on an object that lives on the stack of callReceived. The flag is copied to
    // the message when the callback returns, so a claim has to be made during the callback.
    void claimMessage() override { claimed = true; }
    bool claimed = false;
};

PumpSession::~PumpSession() = default;

// Freestanding ids carry the side in bit 63 and the message number from bit 32 up, starting at 1,
// so the two sides produce different ids for the same number. The callbacks are copied, and the
// user pointer is kept only together with them.
PumpSessionImpl::PumpSessionImpl(SessionLock& lock, PriorityQueues& queues, ConversationTable& conversations,
                                 uint32_t& conversationCounter, uint32_t side, const PumpCallbacks* callbacks,
                                 void* user)
    : m_lock(lock),
      m_queues(queues),
      m_conversations(conversations),
      m_conversationCounter(conversationCounter),
      m_side(side),
      m_nextId((uint64_t(side) << 63) | kIdAlwaysSet | (1ull << 32)),
      m_user(callbacks ? user : nullptr) {
    if (callbacks) m_callbacks = *callbacks;
}

PumpSessionImpl::~PumpSessionImpl() = default;

bool PumpSessionImpl::doWork(uint32_t) { return true; }

void PumpSessionImpl::endOfSessionDelivered() { enterEndOfSession(); }

Err PumpSessionImpl::handleSystemMessage(Message*) {
    Err err;
    MV_SET_ERROR(err, ErrCode::kRejected, nullptr);
    return err;
}

// Replaces the number field and leaves the side and fixed bits alone. The number must not exceed
// kMaxMessageNumber, or it would spill into the bits above.
void PumpSessionImpl::setNextFreestandingNumber(uint32_t number) {
    m_nextId = (m_nextId & ~(uint64_t(kMaxMessageNumber) << 32)) | (uint64_t(number) << 32);
}

MessageFullID PumpSessionImpl::takeFreestandingId() {
    const MessageFullID id = m_nextId;
    const uint32_t n = messageNumber(id);
    // After the highest number the count goes back to 1, so 0 is not handed out.
    setNextFreestandingNumber(n >= kMaxMessageNumber ? 1 : n + 1);
    return id;
}

ConversationRecord* PumpSessionImpl::findConversation(ConversationID id) const {
    // The table reports a missing id as a slot equal to its capacity.
    const uint32_t slot = m_conversations.find(id);
    return slot == m_conversations.capacity() ? nullptr : m_conversations.valueAt(slot);
}

// Deletes the record and releases its pending messages, so callers must not touch the pointer
// afterwards. Only conversations started by the peer count against the cap.
void PumpSessionImpl::removeConversation(ConversationRecord* conv) {
    if (conv->peerStarted) --m_peerConversations;
    m_conversations.erase(conv->id);
    delete conv;
}

// Finds the conversation or opens it. At the default cap, with 65536 peer conversations open, an
// existing id is still found but a new one fails the session and gives null.
ConversationRecord* PumpSessionImpl::peerConversation(ConversationID id) {
    if (ConversationRecord* c = findConversation(id)) return c;
    if (m_peerConversations >= maxOpenPeerConversations()) {
        Err err;
        MV_SET_ERROR(err, ErrCode::kProtocolError,
                     "The peer opened more than %u conversations (the cap of open peer conversations)",
                     maxOpenPeerConversations());
        failSession(err);
        return nullptr;
    }
    auto* c = new ConversationRecord;
    c->id = id;
    c->peerStarted = true;
    ++m_peerConversations;
    m_conversations.insert(id, c);
    return c;
}

mvbool PumpSessionImpl::holdIncompleteBytes(Err& err, int64_t delta) {
    SessionLockGuard guard(m_lock);
    // Limits a release to what is held, as the unsigned count would otherwise wrap: with 100 bytes
    // held, a delta of -150 becomes -100.
    if (delta < 0 && uint64_t(-delta) > m_incompleteBytes) delta = -int64_t(m_incompleteBytes);
    // Reaching the cap exactly is allowed; one byte more fails the session.
    if (delta > 0 && m_incompleteBytes + uint64_t(delta) > maxIncompleteIncomingBytes()) {
        // What is refused is never held: the count stays within its cap.
        MV_SET_ERROR(
            err, ErrCode::kProtocolError,
            "Incomplete incoming messages hold more than %llu bytes (the cap of incomplete incoming bytes)",
            static_cast<unsigned long long>(maxIncompleteIncomingBytes()));
        failSession(err);
        return false;
    }
    m_incompleteBytes += delta;
    return true;
}

void PumpSessionImpl::reportError(const PumpErrorInfo& info) {
    if (m_callbacks.errorCb) m_callbacks.errorCb(this, info, m_user);
}

void PumpSessionImpl::reportFailure(const PumpErrorInfo& info) {
    // The atomic fetch_or lets one caller find the bit clear, so a session's failure is reported
    // once even if several paths detect it.
    if (wireFlags.fetch_or(WF_ErrorReported) & WF_ErrorReported) return;
    reportError(info);
}

void PumpSessionImpl::reportEvent(const PumpEventInfo& info) {
    if (m_callbacks.eventCb) m_callbacks.eventCb(this, info, m_user);
}

// Does nothing once an abort has begun, so a later error does not replace the first. The report is
// deferred before the abort starts, which queues it ahead of the disconnection, and it holds its
// own use until it has run.
void PumpSessionImpl::failSession(const Err& err) {
    SessionLockGuard guard(m_lock);
    if (aborting()) return;
    incrementUseCount();
    m_lock.defer([this, err] {
        PumpErrorInfo info;
        info.reason = 5;
        info.error = err;
        reportFailure(info);
        decrementUseCount();
    });
    // The guard keeps its own level, so the one that doAbort gives up has to be added here.
    m_lock.lock();  // doAbort releases one level
    doAbort();
}

Message* PumpSessionImpl::makeMessage(MessageCode code) {
    // Codes below 64 are system messages and are made here. Others need the user's factory, and
    // without one the result is null.
    if (code.code < 64) return new SystemMessageObj(code.code);
    return m_callbacks.messageFactory ? m_callbacks.messageFactory(this, m_user, &code) : nullptr;
}

bool PumpSessionImpl::waitListSatisfied(Message* m) const {
    // The list is pruned even though the method is const. With 3, 5, 9 listed and 3 and 5
    // delivered, it shrinks to 9 and the answer is false. Removed numbers stay satisfied, however
    // far the window moves on.
    std::vector<uint32_t>& list = m->privatePart()->waitList;
    size_t done = 0;
    while (done < list.size() && m_window.satisfies(list[done])) ++done;
    list.erase(list.begin(), list.begin() + done);
    return list.empty();
}

// Entered with the lock held once more than the caller's own level; leaves it released once.
bool PumpSessionImpl::doAbort() {
    // Returns true only when this call queued a disconnection, which decrementUseCount relies on
    // to decide whether the session must live a little longer.
    if (aborting()) {
        m_lock.unlock();
        return false;
    }
    bool queued = false;
    m_state |= St_Aborting;
    onStartOfAbort();
    // The list is emptied before the waiters are signalled. They need the session lock to go on,
    // and then find themselves unlisted and the aborting state set.
    BlockedReceiverList waiters = m_blocked;
    m_blocked = BlockedReceiverList();
    for (BlockedReceiver* r = waiters.head; r;) {
        BlockedReceiver* next = r->next;
        r->next = r->prev = nullptr;
        r->event.set();
        r = next;
    }
    if (isInProcess() && (m_state & St_Alive)) {
        // Clearing the alive bit together with queueing the work keeps the disconnection callback
        // from being queued twice.
        m_state &= ~St_Alive;
        PumpSessionGroup* g = m_group;
        // The work holds a use, so the session is destroyed only after it, wherever it runs.
        incrementUseCount();
        queued = true;
        m_lock.defer([this, g] {
            if (m_callbacks.disconnectedCb) m_callbacks.disconnectedCb(this, 0, m_user);
            if (g) leaveGroup(g, this);
            decrementUseCount();
        });
    }
    m_lock.unlock();
    return queued;
}

mvbool PumpSessionImpl::assignConversation(Err& err, SendMessageOptions& o, Message& m) {
    uint32_t number;
    ConversationID id = o.convID;
    const bool ends = (m.flags & Message::MF_EndsTheConversation) != 0;
    if ((o.flags & SendMessageOptions::FixedConversationStarter) || id == ConvID_Start) {
        if (id == ConvID_Start) {
            // The side goes into bit 31, so the two ends cannot pick the same id. The counter
            // wraps to its first value, and ids still in use are skipped.
            do {
                id = m_conversationCounter | (m_side << 31);
                m_conversationCounter = m_conversationCounter >= kLastConversationCounter
                                            ? kFirstConversationCounter
                                            : m_conversationCounter + 1;
            } while (findConversation(id));
        } else if (findConversation(id)) {
            return MV_SET_ERROR(err, ErrCode::kNotAllowed, "conversation with fixed ID %d already started",
                                int(id));
        }
        auto* c = new ConversationRecord;
        c->id = id;
        // The starter itself is message 1, so the next one sent gets number 2.
        c->lastSent = 1;
        m_conversations.insert(id, c);
        number = 1;
        // Written back so that the caller can go on sending in the new conversation with the same
        // options.
        o.convID = id;
    } else {
        ConversationRecord* c = findConversation(id);
        if (!c) return MV_SET_ERROR(err, ErrCode::kNotFound, "No conversation with id %u", unsigned(id));
        // Read before the record may be deleted below. An ending message closes the conversation
        // at once if nothing is pending on it; otherwise the record stays.
        number = c->lastSent + 1;
        if (ends && !c->pending)
            removeConversation(c);
        else
            c->lastSent = number;
    }
    m.id = (uint64_t(m_side) << 63) | kIdAlwaysSet | kIdConversation | (uint64_t(number) << 32) | id;
    return true;
}

// Conversation bookkeeping of a delivery; the record, or null when it was closed.
static ConversationRecord* bookkeep(PumpSessionImpl& s, Message* m, ConversationRecord* conv) {
    if (!isConversationMessage(m->id)) return nullptr;
    // The record for a peer's conversation is made when its starter is delivered, with 1 as the
    // last number, so message 2 is the next one due. Null for a starter means the session failed
    // on the cap.
    if (isConversationStarter(m->id)) {
        conv = s.peerConversation(conversationOf(m->id));
        if (conv) conv->lastDelivered = 1;
    } else if (conv) {
        conv->lastDelivered = messageNumber(m->id);
    }
    return conv;
}

void PumpSessionImpl::callReceived(Message* m) {
    if (!m_callbacks.msgReceivedCb || (m->deliveryState & kMsgCallbackCalled)) return;
    // Marked before the call, so the callback runs at most once per message even if delivery is
    // attempted again.
    m->deliveryState |= kMsgCallbackCalled;
    MsgReceivedInfoImpl info(m);
    m_callbacks.msgReceivedCb(this, &info, m_user);
    if (info.claimed) m->deliveryState |= kMsgClaimed;
}

// Moves a message out of its queue or pending list into the receiver's options, which then hold
// it. The lock must be held, and a later conversation message must come with its record. On false
// the message has already been released and the caller must not use it.
bool PumpSessionImpl::take(Message* m, ReceiveMessageOptions& o, ConversationRecord* conv) {
    const bool free = !isConversationMessage(m->id) || isConversationStarter(m->id);
    if (free)
        m_queues.unlink(m);
    else if (conv)
        conv->unlinkPending(m);
    conv = bookkeep(*this, m, conv);
    if (isConversationStarter(m->id) && !conv) {
        // The session failed on the cap of open peer conversations.
        m->release();
        return false;
    }
    // Entering the window is what lets messages that wait for this number become deliverable.
    if (!isConversationMessage(m->id)) m_window.insert(messageNumber(m->id));
    o.message = m;
    if (conv) {
        const bool stall = (o.inFlags & ReceiveMessageOptions::StallAfterDelivery) != 0;
        if (stall) conv->stalled = 1;
        // Looks for the direct successor only: after message 4, a pending 6 does not count until 5
        // has been delivered.
        Message* next = conv->findPending(conv->lastDelivered + 1);
        if (next && !(next->deliveryState & kMsgIncomplete)) {
            o.outFlags |= ReceiveMessageOptions::NextIsComplete;
            // A stalled conversation postpones this callback; unstallConversationReceiveQueue
            // makes it later.
            if (!stall) callReceived(next);
        }
        if ((m->flags & Message::MF_EndsTheConversation)) {
            // Reported only to a receiver that asked for this conversation. The record may be
            // deleted on the next line, so nothing after this block uses it.
            if (o.convID != 0) o.outFlags |= ReceiveMessageOptions::EndsConversation;
            if (!conv->pending) removeConversation(conv);
        }
    }
    m->privatePart()->markFileAttachmentsDelivered();
    return true;
}

bool PumpSessionImpl::tryHandToReceiver(Message* m) {
    for (BlockedReceiver* r = m_blocked.head; r; r = r->next) {
        ReceiveMessageOptions& o = *r->options;
        if (o.convID != 0) continue;
        // An explicit id takes the place of the code filter.
        if (o.explicitId ? o.explicitId != m->id
                         : o.messageCodeMatchesFreeMessagesFilter(m->code) != MessageCodeSet::TR_Included)
            continue;
        // The wait list belongs to the message, so trying the remaining receivers could not help.
        if (!waitListSatisfied(m)) return false;
        m_blocked.unlink(r);
        if (!take(m, o, nullptr)) return true;
        r->event.set();
        return true;
    }
    return false;
}

void PumpSessionImpl::deliverFree(Message* m) {
    // A session in a group does not use its own callback or receivers here. The message leaves the
    // queue now and goes to the group in deferred work, which holds a use so that the session
    // still exists when it runs.
    if (m_group) {
        m_queues.unlink(m);
        // The group path does not go through take, so a starter's conversation has to be opened
        // here.
        if (isConversationMessage(m->id) && !bookkeep(*this, m, nullptr)) {
            m->release();
            return;
        }
        PumpSessionGroup* g = m_group;
        incrementUseCount();
        m_lock.defer([this, g, m] {
            deliverToGroup(g, this, m);
            decrementUseCount();
        });
        return;
    }
    // The callback comes first because it may claim the message, and a claimed one is not offered
    // to blocked receivers here. If no receiver takes it, the message stays queued.
    callReceived(m);
    if (m->deliveryState & kMsgClaimed) return;
    tryHandToReceiver(m);
}

void PumpSessionImpl::serveBlockedReceivers() {
    // Each handover removes a receiver from the blocked list, so the loop comes to an end.
    while (m_blocked.head) {
        Message* m = m_queues.find([this](Message* q) {
            return !(q->deliveryState & (kMsgIncomplete | kMsgClaimed)) && waitListSatisfied(q) &&
                   (!isConversationMessage(q->id) || isConversationStarter(q->id));
        });
        if (!m || !tryHandToReceiver(m)) return;
    }
}

// The callback runs only for the message that is next in order and not while the conversation is
// stalled. With 4 delivered last, 6 arriving early triggers no callback yet.
void PumpSessionImpl::deliverConversation(ConversationRecord* conv, Message* m) {
    if (m_callbacks.msgReceivedCb && !(m->deliveryState & kMsgCallbackCalled) &&
        messageNumber(m->id) == conv->lastDelivered + 1 && !conv->stalled) {
        callReceived(m);
        if (m->deliveryState & kMsgClaimed) return;
    }
    for (BlockedReceiver* r = m_blocked.head; r; r = r->next)
        if (r->options->convID == conv->id) {
            // The receiver is not given the message: it is woken to search again itself, and it
            // blocks once more if the number due is still missing.
            m_blocked.unlink(r);
            r->event.set();
            return;
        }
}

Message* PumpSessionImpl::selectFree(const ReceiveMessageOptions& o) const {
    return m_queues.find([&](Message* m) {
        if (m->deliveryState & kMsgIncomplete) return false;
        if (isConversationMessage(m->id) && !isConversationStarter(m->id)) return false;
        if (o.explicitId) {
            if ((m->deliveryState & kMsgClaimed) && m->id != o.explicitId) return false;
        } else if (o.messageCodeMatchesFreeMessagesFilter(m->code) != MessageCodeSet::TR_Included) {
            return false;
        }
        return waitListSatisfied(m);
    });
}

mvbool PumpSession::receive(Err& err, ReceiveMessageOptions& o) {
    if (err.isError()) return false;
    return impl(this)->receiveImpl(err, o);
}

// True does not guarantee a message. It is also returned when a non-blocking call finds nothing,
// when the conversation is stalled and when the session has ended, with the last two shown in the
// out flags.
mvbool PumpSessionImpl::receiveImpl(Err& err, ReceiveMessageOptions& o) {
    if (o.convID == ConvID_Start)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "convID cannot be ConvID_Start");
    o.outFlags = 0;
    for (;;) {
        Message* m = nullptr;
        {
            SessionLockGuard guard(m_lock);
            if (o.convID == 0 && m_group)
                return MV_SET_ERROR(err, ErrCode::kNotAllowed,
                                    "Can only receive free messages via owner PumpSessionGroup");
            BlockedReceiver waiter;
            for (;;) {
                // A message left in the options by an earlier receive is released before a new one
                // can take its place.
                if (o.message) {
                    o.message->release();
                    o.message = nullptr;
                }
                if (m_state & (St_Aborting | St_EndOfSession)) {
                    o.outFlags |= ReceiveMessageOptions::NoMoreMessages;
                    return true;
                }
                if (o.convID == 0) {
                    m = selectFree(o);
                    if (m && !take(m, o, nullptr)) continue;
                    // Delivering a freestanding message may have completed the wait list of others
                    // in the queue, so receivers already blocked get their chance now.
                    if (m && !isConversationMessage(m->id)) serveBlockedReceivers();
                } else {
                    ConversationRecord* conv = findConversation(o.convID);
                    if (!conv)
                        return MV_SET_ERROR(err, ErrCode::kNotFound,
                                            "%u is an unknown (or already closed) conversation ID",
                                            unsigned(o.convID));
                    if (conv->stalled) {
                        if (o.explicitId)
                            return MV_SET_ERROR(
                                err, ErrCode::kSynchronizationError,
                                "error in synchronization: cannot receive explicit message %llx from "
                                "stalled conversation",
                                static_cast<unsigned long long>(o.explicitId));
                        o.outFlags |= ReceiveMessageOptions::Stalled;
                        return true;
                    }
                    Message* next = conv->findPending(conv->lastDelivered + 1);
                    // The message must be complete and next in order. A claimed one goes only to a
                    // receive that names its id, and an unclaimed one only to a receive without an
                    // explicit id.
                    if (next && !(next->deliveryState & kMsgIncomplete) &&
                        (o.explicitId ? (next->id == o.explicitId && (next->deliveryState & kMsgClaimed))
                                      : !(next->deliveryState & kMsgClaimed))) {
                        m = next;
                        if (!take(m, o, conv)) continue;
                    }
                }
                if (m) break;
                if (!(o.inFlags & ReceiveMessageOptions::Block)) return true;
                waiter.options = &o;
                waiter.thread = uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()));
                // Reset before the waiter is listed: a set that arrives between the unlock and the
                // wait then stays signalled and is not lost.
                waiter.event.reset();
                m_blocked.append(&waiter);
                m_lock.unlock();
                waiter.event.wait();
                m_lock.lock();
                // The waiter lives on this stack frame, so it must be off the list before the
                // frame is left.
                if (m_blocked.contains(&waiter)) m_blocked.unlink(&waiter);
                // A message here was already taken on this thread's behalf by tryHandToReceiver.
                // Without one, the loop checks the state and the queues again.
                if (o.message) {
                    m = o.message;
                    break;
                }
            }
            if (m->flags & Message::MF_EndOfSession) endOfSessionDelivered();
        }
        // Deserialization happens after the guard's scope, so this call does not hold its lock
        // level during it. Raw receivers get the message as it arrived.
        if ((o.inFlags & ReceiveMessageOptions::Raw) || (m->flags & Message::MF_Deserialized)) return true;
        Message::DeserializeInfo info;
        info.session = this;
        Err failure;
        if (m->deserialize(failure, info)) return true;
        // A message that cannot be read is dropped. If the failure is not fatal the outer loop
        // goes on to look for another one; otherwise the session fails and the caller is told that
        // no more will come.
        m->release();
        o.message = nullptr;
        if (info.failureIsFatal) {
            failSession(failure);
            o.outFlags |= ReceiveMessageOptions::NoMoreMessages;
            return true;
        }
    }
}

mvbool PumpSession::send(Err& err, SendMessageOptions& o) {
    if (err.isError()) return false;
    PumpSessionImpl* s = impl(this);
    Message* m = o.message;
    if (!m) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    if (o.convID == ConvID_NotInitialized)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "opt.convID has not beed initialized");
    {
        // The lock is held just for the state test and not during the checks below, which include
        // the message's own validation.
        SessionLockGuard guard(s->lock());
        if (s->aborting())
            return MV_SET_ERROR(err, ErrCode::kShuttingDown,
                                "This pump is shutting down, cannot send more messages");
    }
    // An id is assigned when a message is sent, so a non-zero one must not be sent again.
    if (m->id)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Message already has an ID, this is not allowed");
    if (m->priority < 1 || m->priority > 5)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Message has priority %d (either not initialized or out of range)",
                            int(m->priority));
    if ((m->flags & Message::MF_EndsTheConversation) && o.convID == 0)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Conversation starters cannot have MF_EndsTheConversation set");
    if (!m->validateBeforeSend(err, this, o)) {
        // Validation may refuse without giving a reason, and the caller still gets an error.
        if (!err.isError()) MV_SET_ERROR(err, ErrCode::kRejected, "Send rejected by validateBeforeSend");
        return false;
    }
    if (!s->sendImpl(err, o)) return false;
    // Cleared on success only. After a failed send the options still hold the message.
    o.message = nullptr;
    return true;
}

void PumpSession::abort() {
    PumpSessionImpl* s = impl(this);
    // There is no matching unlock here because doAbort releases this level on every path.
    s->lock().lock();
    s->m_state |= PumpSessionImpl::St_AbortRequested;
    s->doAbort();
}

mvbool PumpSession::isInAbortState() const {
    auto* s = static_cast<const PumpSessionImpl*>(this);
    SessionLockGuard guard(s->lock());
    return s->aborting();
}

void PumpSession::incrementUseCount() { impl(this)->useCount.fetch_add(1); }

void PumpSession::decrementUseCount() {
    PumpSessionImpl* s = impl(this);
    // Under the lock, so that the session's own deferred work (which holds a use taken under
    // it) never revives a session that reached zero.
    s->lock().lock();
    // For a live in-process session the last drop goes from 1 to 0, the abort raises it to 1 for
    // its deferred work, and that work brings it to 0 again. The second pass finds the session
    // aborting and goes on to destroy it.
    if (s->useCount.fetch_sub(1) != 1) {
        s->lock().unlock();
        return;
    }
    // An abort begun here queues its disconnection with a use of its own: the session then
    // goes when that work has run, through this same path.
    if (s->doAbort()) return;
    // The lock level taken above has been released by doAbort at this point, and onLastUse comes
    // last because the session may be gone after it.
    if (s->callbacks().sessionDestroyedCb) s->callbacks().sessionDestroyedCb(this, s->user());
    s->onLastUse();
}

mvbool PumpSession::cancelFreestandingMessage(Err& err, MessageFullID id) {
    if (err.isError()) return false;
    if (id == 0) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Message ID is null");
    if (isConversationMessage(id))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Only freestanding messages can be cancelled");
    return impl(this)->cancelOne(err, id);
}

mvbool PumpSession::cancelMessagesByType(Err& err, MessageCode code) {
    // Codes below 64 are the system messages that makeMessage creates itself.
    if (code.code < 64)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Could not cancel system messages");
    return impl(this)->cancelByCode(err, code);
}

mvbool PumpSession::unstallConversationReceiveQueue(Err& err, ConversationID id) {
    if (err.isError()) return false;
    if (id == 0 || id == ConvID_NotInitialized || id == ConvID_Start)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "convID must be a valid conversation ID");
    PumpSessionImpl* s = impl(this);
    SessionLockGuard guard(s->lock());
    ConversationRecord* conv = s->findConversation(id);
    if (!conv)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "cannot unstall unknown conversation %d", int(id));
    if (!conv->stalled)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "conversation %d is not currently stalled", int(id));
    conv->stalled = 0;
    // Makes up for the callback that take held back while the conversation was stalled. Unless the
    // message is claimed, every receiver blocked on this conversation is woken to look again.
    Message* next = conv->findPending(conv->lastDelivered + 1);
    if (next && !(next->deliveryState & kMsgIncomplete)) {
        s->callReceived(next);
        if (!(next->deliveryState & kMsgClaimed))
            for (BlockedReceiver* r = s->blockedReceivers().head; r;) {
                // Saved first, because unlink clears the receiver's links.
                BlockedReceiver* after = r->next;
                if (r->options->convID == id) {
                    s->blockedReceivers().unlink(r);
                    r->event.set();
                }
                r = after;
            }
    }
    return true;
}

// The default for sessions without timers of their own; a session type that supports them has to
// override it.
mvbool PumpSessionImpl::installTimer(Err& err, void*, const timeval*) {
    return MV_SET_ERROR(err, ErrCode::kNotImplemented, nullptr);
}

mvbool PumpSession::installTimedCallback(Err& err, void* userEventId, const timeval* delay) {
    if (err.isError()) return false;
    PumpSessionImpl* s = impl(this);
    // In-process sessions are refused before the other arguments are looked at, so installTimer is
    // not reached for them.
    if (s->isInProcess())
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "Timed callbacks not available with local pumps");
    if (!userEventId) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "userEventId cannot be null");
    if (!s->callbacks().userTimedCb)
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "userTimedCb callback has not been set");
    // The sessions with an event loop arm their timers themselves.
    return s->installTimer(err, userEventId, delay);
}

}  // namespace Morvek
