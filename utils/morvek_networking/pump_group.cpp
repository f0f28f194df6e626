// Groups of sessions whose free messages are handled in one place. Lock order: the group
// lock may be held while a session lock is taken, never the other way round.
#include <mutex>

#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek {

// A node of the group's member list. Its reference keeps the session alive for as long as the node
// exists.
struct GroupMember {
    GroupMember* next = nullptr;
    GroupMember* prev = nullptr;
    PumpSessionRef session;
};

struct PumpSessionGroupPrivate {
    PumpSessionGroup* owner = nullptr;
    // Recursive because freeMessageCb runs with it held, and the callback may call receive on the
    // same group from the same thread.
    std::recursive_mutex lock;
    PriorityQueues queues;
    GroupMember* head = nullptr;
    GroupMember* tail = nullptr;
    // Nodes live on the stacks of threads blocked in receive, so the list never frees them.
    BlockedReceiverList waiting;
    void* user = nullptr;
    PumpGroupCallbacks callbacks;

    GroupMember* member(const PumpSession* s) const {
        for (GroupMember* m = head; m; m = m->next)
            if (m->session.get() == s) return m;
        return nullptr;
    }
    // Detaches without freeing. With a single member both prev and next are null, so head and tail
    // both become null. Group lock held.
    void unlink(GroupMember* m) {
        (m->prev ? m->prev->next : head) = m->next;
        (m->next ? m->next->prev : tail) = m->prev;
    }
    // A number of a wait list is satisfied once no freestanding message of the same session
    // with that number waits in the group.
    bool waitListSatisfied(Message* m) const {
        // Satisfied numbers are erased as they are found, so a later call resumes where this one
        // stopped. With {3, 5}, 3 taken and 5 still queued, the list shrinks to {5} and the result
        // is false.
        std::vector<uint32_t>& list = m->privatePart()->waitList;
        PumpSession* from = m->privatePart()->session;
        while (!list.empty()) {
            const uint32_t n = list.front();
            if (queues.find([&](Message* q) {
                    return q->privatePart()->session == from && !isConversationMessage(q->id) &&
                           messageNumber(q->id) == n;
                }))
                return false;
            list.erase(list.begin());
        }
        return true;
    }
    // A message arriving with the barrier mark waits for the earlier freestanding messages
    // of its session still in the group.
    void registerBarrier(Message* m) {
        if (!(m->flags & Message::MF_Barrier)) return;
        PumpSession* from = m->privatePart()->session;
        std::vector<uint32_t>& wait = m->privatePart()->waitList;
        // The predicate always returns false, so find serves as a walk over the whole queue. This
        // must run before m itself is appended: otherwise m would list its own number and wait for
        // itself forever.
        queues.find([&](Message* q) {
            if (q->privatePart()->session == from && !isConversationMessage(q->id))
                wait.push_back(messageNumber(q->id));
            return false;
        });
    }
    // The woken receivers get no message. They go round the loop in receive again and decide
    // afresh whether to wait or return.
    void wakeAllWaiting() {
        while (BlockedReceiver* r = waiting.head) {
            waiting.unlink(r);
            r->event.set();
        }
    }
};

// What waits complete in a joining session's queues and may be delivered moves to the group,
// highest priority first, announced to nobody. Both locks held.
static void moveWaitingMessages(PumpSessionGroupPrivate* g, PumpSessionImpl* s, PumpSessionGroup* group) {
    s->setGroup(group);
    // The search restarts after every removal. Incomplete messages, those with unmet wait lists
    // and later messages of a conversation stay in the session's queues.
    while (Message* m = s->queues().find([s](Message* q) {
        return !(q->deliveryState & kMsgIncomplete) && s->waitListSatisfied(q) &&
               (!isConversationMessage(q->id) || isConversationStarter(q->id));
    })) {
        s->queues().unlink(m);
        if (isConversationStarter(m->id)) {
            ConversationRecord* c = s->peerConversation(conversationOf(m->id));
            if (!c) {
                // Without a conversation record the starter cannot be delivered, so it is dropped
                // instead of moved.
                m->release();
                continue;
            }
            c->lastDelivered = 1;
        } else {
            s->deliveredWindow().insert(messageNumber(m->id));
        }
        g->registerBarrier(m);
        g->queues.append(m);
    }
    s->deliveredWindow().clear();
}

PumpSessionGroup::PumpSessionGroup() : m_private(new PumpSessionGroupPrivate) { m_private->owner = this; }

// Works from a copy of the references, since members unlink themselves through leaveGroup while
// the aborts proceed. It must not be called with the group lock held, for instance from
// freeMessageCb: a leaveGroup on another thread could then never get in and the wait would not
// end.
static void abortMembers(PumpSessionGroupPrivate* g, bool requested) {
    std::vector<PumpSessionRef> members;
    {
        std::lock_guard<std::recursive_mutex> guard(g->lock);
        for (GroupMember* m = g->head; m; m = m->next) members.push_back(m->session);
    }
    for (PumpSessionRef& ref : members) {
        if (requested) {
            ref->abort();
            continue;
        }
        PumpSessionImpl* s = impl(ref.get());
        // doAbort is entered with the session lock already held.
        s->lock().lock();
        s->doAbort();
    }
    // Drops the copied references first, so that this function does not itself hold the sessions
    // during the wait.
    members.clear();
    // The lock is released between polls to let leaveGroup in. A session added after the copy was
    // made is not aborted here, but is still waited for.
    for (int attempt = 1;; ++attempt) {
        {
            std::lock_guard<std::recursive_mutex> guard(g->lock);
            if (!g->head) return;
        }
        Networking::busyWaitInternal(attempt, 0);
    }
}

PumpSessionGroup::~PumpSessionGroup() {
    // Members must be gone before the private part is deleted, because leaveGroup reaches it
    // through the group pointer.
    abortMembers(m_private, false);
    m_private->wakeAllWaiting();
    delete m_private;
}

void PumpSessionGroup::abortAll() { abortMembers(m_private, true); }

void PumpSessionGroup::setCallbacks(const PumpGroupCallbacks* callbacks, void* user) {
    std::lock_guard<std::recursive_mutex> guard(m_private->lock);
    // A null callbacks pointer keeps the present callbacks, while the user pointer is replaced
    // either way.
    if (callbacks) m_private->callbacks = *callbacks;
    m_private->user = user;
}

mvbool PumpSessionGroup::addToGroup(Err& err, const PumpSessionRef& ref) {
    if (err.isError()) return false;
    if (!ref) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Session is null");
    PumpSessionImpl* s = impl(ref.get());
    // An early way out before anything is allocated. The session lock is not held yet, so the test
    // is repeated below.
    if (s->group()) return MV_SET_ERROR(err, ErrCode::kNotAllowed, "Session already belongs to a group");
    PumpSessionGroupPrivate* g = m_private;
    auto* member = new GroupMember;
    member->session = ref;
    std::unique_lock<std::recursive_mutex> groupGuard(g->lock);
    // The member is linked before the session learns of its group, as deliverToGroup discards
    // messages of sessions it cannot find in the list.
    member->prev = g->tail;
    (g->tail ? g->tail->next : g->head) = member;
    g->tail = member;
    const char* refusal = nullptr;
    {
        SessionLockGuard guard(s->lock());
        if (s->aborting())
            refusal = "Session being aborted, cannot assign to group";
        else if (s->group())
            refusal = "Session already belongs to a group";
        for (BlockedReceiver* r = s->blockedReceivers().head; r && !refusal; r = r->next)
            if (r->options->convID == 0)
                refusal = "No blocked receiver threads are allowed when assigning session to group";
        if (!refusal) moveWaitingMessages(g, s, this);
    }
    if (!refusal) return true;
    g->unlink(member);
    groupGuard.unlock();
    delete member;
    return MV_SET_ERROR(err, ErrCode::kNotAllowed, "%s", refusal);
}

// Bookkeeping and hand-over of a group message to a receiver; group lock held.
static void takeFromGroup(PumpSessionGroupPrivate* g, Message* m, ReceiveMessageOptions& o) {
    g->queues.unlink(m);
    o.message = m;
    m->privatePart()->markFileAttachmentsDelivered();
}

void deliverToGroup(PumpSessionGroup* group, PumpSessionImpl* session, Message* m) {
    PumpSessionGroupPrivate* g = group->privatePart();
    std::lock_guard<std::recursive_mutex> guard(g->lock);
    // The session may have left before the group lock was obtained. The message then has no taker
    // and is released.
    if (!g->member(session)) {
        m->release();
        return;
    }
    if (!isConversationMessage(m->id)) {
        // Takes the session lock inside the group lock, so the caller must not arrive holding only
        // the session lock.
        SessionLockGuard sessionGuard(session->lock());
        session->deliveredWindow().insert(messageNumber(m->id));
    }
    g->registerBarrier(m);
    g->queues.append(m);
    // The callback may receive or cancel m, so m must not be dereferenced again until the queue is
    // known to hold it.
    if (g->callbacks.freeMessageCb) g->callbacks.freeMessageCb(group, m, g->user);
    if (!g->queues.contains(m)) return;  // the callback took it
    for (BlockedReceiver* r = g->waiting.head; r; r = r->next) {
        if (r->options->messageCodeMatchesFreeMessagesFilter(m->code) != MessageCodeSet::TR_Included)
            continue;
        // Returns instead of trying the next receiver, because the wait list depends on the
        // message alone. It stays queued for a later receive.
        if (!g->waitListSatisfied(m)) return;
        // The options are filled in before the event is set, so the woken thread finds its message
        // there.
        takeFromGroup(g, m, *r->options);
        g->waiting.unlink(r);
        r->event.set();
        return;
    }
}

void leaveGroup(PumpSessionGroup* group, PumpSessionImpl* session) {
    {
        // This lock is released before the group lock is taken, since nesting them here would
        // reverse the lock order.
        SessionLockGuard guard(session->lock());
        session->setGroup(nullptr);
    }
    PumpSessionGroupPrivate* g = group->privatePart();
    GroupMember* member;
    {
        std::lock_guard<std::recursive_mutex> guard(g->lock);
        member = g->member(session);
        // A session that was never listed or has already left ends here, so a repeated call does
        // no harm.
        if (!member) return;
        // Messages of the session that nobody has taken are lost when it leaves.
        g->queues.releaseAll(session);
        g->unlink(member);
        // Receivers blocked on a group that has become empty wake, see no members and return with
        // NoMoreMessages.
        if (!g->head) g->wakeAllWaiting();
    }
    // The member's use goes outside the group lock: it may be the session's last.
    delete member;
}

void cancelInGroupById(PumpSessionGroup* group, MessageFullID id) {
    PumpSessionGroupPrivate* g = group->privatePart();
    std::lock_guard<std::recursive_mutex> guard(g->lock);
    // A message already handed to a receiver is out of the queue and is not affected.
    if (Message* m = g->queues.find([id](Message* q) { return q->id == id; })) {
        g->queues.unlink(m);
        m->release();
    }
}

void cancelInGroupByCode(PumpSessionGroup* group, MessageCode code) {
    PumpSessionGroupPrivate* g = group->privatePart();
    std::lock_guard<std::recursive_mutex> guard(g->lock);
    while (Message* m = g->queues.find([code](Message* q) { return q->code == code.code; })) {
        g->queues.unlink(m);
        m->release();
    }
}

// The answer can be out of date as soon as the lock is released, so it serves as a hint.
bool groupHasWaitingReceiver(PumpSessionGroup* group) {
    PumpSessionGroupPrivate* g = group->privatePart();
    std::lock_guard<std::recursive_mutex> guard(g->lock);
    return g->waiting.head != nullptr;
}

// A true result does not promise a message: o.message is null when a non-blocking call finds
// nothing or the group has no members. The caller must test it.
mvbool PumpSessionGroup::receive(Err& err, ReceiveMessageOptions& o) {
    if (err.isError()) return false;
    PumpSessionGroupPrivate* g = m_private;
    o.outFlags = 0;
    std::unique_lock<std::recursive_mutex> guard(g->lock);
    // A message left in the options from an earlier call is released here, so the caller must not
    // keep using it.
    if (o.message) {
        o.message->release();
        o.message = nullptr;
    }
    for (;;) {
        Message* m = g->queues.find([&](Message* q) {
            return o.messageCodeMatchesFreeMessagesFilter(q->code) == MessageCodeSet::TR_Included &&
                   g->waitListSatisfied(q);
        });
        if (m) {
            takeFromGroup(g, m, o);
            break;
        }
        // Tested after the queue search, so a message still queued is preferred to reporting the
        // end.
        if (!g->head) {
            o.outFlags |= ReceiveMessageOptions::NoMoreMessages;
            return true;
        }
        if (!(o.inFlags & ReceiveMessageOptions::Block)) return true;
        BlockedReceiver waiter;
        waiter.options = &o;
        // Queued before the lock is released, so a message arriving between the unlock and the
        // wait still finds this receiver.
        g->waiting.append(&waiter);
        guard.unlock();
        waiter.event.wait();
        guard.lock();
        // The waiter is about to go out of scope and must not remain in the list. Whoever woke it
        // has normally unlinked it already.
        if (g->waiting.contains(&waiter)) g->waiting.unlink(&waiter);
        if (o.message) break;
    }
    Message* m = o.message;
    // Deserializing happens outside the lock, so other receivers and deliveries are not held up by
    // it.
    guard.unlock();
    if ((o.inFlags & ReceiveMessageOptions::Raw) || (m->flags & Message::MF_Deserialized)) return true;
    Message::DeserializeInfo info;
    info.session = m->privatePart()->session;
    if (m->deserialize(err, info)) return true;
    // On failure the message is consumed all the same: it is released, not put back in the queue.
    m->release();
    o.message = nullptr;
    return false;
}

}  // namespace Morvek
