// The state every kind of pump session shares: the session lock with its deferred callbacks,
// the received queues, conversations, the delivered window and the blocked receivers; and the
// group operations sessions call.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sdkutils/base/hash_containers.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"

namespace Morvek {

// Message::deliveryState bits.
constexpr uint32_t kMsgIncomplete = 1;
constexpr uint32_t kMsgClaimed = 2;
constexpr uint32_t kMsgCallbackCalled = 4;

constexpr uint32_t kMaxMessageNumber = 0x1FFFFFFF;
constexpr uint32_t kFirstConversationCounter = 3072;
constexpr uint32_t kLastConversationCounter = 0x7FFFFFFD;
constexpr uint32_t kDeliveredWindowSize = 8192;

inline uint32_t messageNumber(MessageFullID id) { return uint32_t(id >> 32) & kMaxMessageNumber; }
inline ConversationID conversationOf(MessageFullID id) { return ConversationID(id); }
inline bool isConversationMessage(MessageFullID id) { return (id & kIdConversation) != 0; }
// Number 1 of a conversation created by the sender of the message.
inline bool isConversationStarter(MessageFullID id) {
    return isConversationMessage(id) && messageNumber(id) == 1 && ((id >> 31) & 1) == (id >> 63);
}

// What the send options add to a message: the numbers it waits for and its special kind.
struct SendOptionsExtension {
    std::vector<uint32_t> waitList;
    uint32_t specialKind = 0;  // 1 barrier, 2 end of session
    uint32_t endOfSessionDelay = 0;
    uint32_t lowLatency = 0;
};

// A recursive lock whose holder can queue work for after the last unlock: callbacks that must
// run without the lock (disconnections, errors, hand-overs to a group).
class SessionLock {
public:
    void lock() {
        m_mutex.lock();
        ++m_depth;
    }
    void unlock() {
        std::vector<std::function<void()>> later;
        if (--m_depth == 0) later.swap(m_deferred);
        m_mutex.unlock();
        for (auto& f : later) f();
    }
    void defer(std::function<void()> f) { m_deferred.push_back(std::move(f)); }
    int depth() const { return m_depth; }

private:
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    std::vector<std::function<void()>> m_deferred;
};

struct SessionLockGuard {
    explicit SessionLockGuard(SessionLock& l) : lock(l) { lock.lock(); }
    ~SessionLockGuard() { lock.unlock(); }
    SessionLockGuard(const SessionLockGuard&) = delete;
    SessionLockGuard& operator=(const SessionLockGuard&) = delete;
    SessionLock& lock;
};

// Five lists of messages through their next and prev links, one per priority.
struct PriorityQueues {
    Message* head[5] = {};
    Message* tail[5] = {};

    PriorityQueues() = default;
    PriorityQueues(const PriorityQueues&) = delete;
    PriorityQueues& operator=(const PriorityQueues&) = delete;
    ~PriorityQueues() { releaseAll(nullptr); }

    void append(Message* m);
    void unlink(Message* m);
    // Highest priority first, in queue order; stops at the first message pick accepts.
    Message* find(const std::function<bool(Message*)>& pick) const;
    // Every message (or those that arrived through one session) is released.
    void releaseAll(PumpSession* onlyOf);
    bool contains(const Message* m) const;
};

struct ConversationRecord {
    ConversationID id = 0;
    uint32_t lastSent = 0;
    uint32_t lastDelivered = 0;
    uint32_t stalled = 0;
    bool peerStarted = false;
    // Received messages not yet delivered, in descending order of number.
    Message* pending = nullptr;

    Message* findPending(uint32_t number) const;
    void addPending(Message* m);
    void unlinkPending(Message* m);
    ~ConversationRecord();
};
using ConversationTable = TsUtils::IntHashMap<ConversationRecord*>;

// The newest values of a stream, kept sorted in a ring of fixed capacity and searched by
// bisection; once full, a new value drops the oldest, and one older than all is ignored.
template <class T>
class SortedRing {
public:
    explicit SortedRing(uint32_t capacity) : m_values(capacity) {}
    void insert(T value) {
        uint32_t pos = lowerBound(value);
        if (pos < m_count && at(pos) == value) return;
        if (full()) {
            if (pos == 0) return;  // older than everything kept
            m_start = (m_start + 1) % capacity();
            --m_count;
            --pos;
        }
        for (uint32_t i = m_count; i > pos; --i) m_values[(m_start + i) % capacity()] = at(i - 1);
        m_values[(m_start + pos) % capacity()] = value;
        ++m_count;
    }
    bool contains(T value) const {
        const uint32_t i = lowerBound(value);
        return i < m_count && at(i) == value;
    }
    void clear() { m_start = m_count = 0; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return uint32_t(m_values.size()); }
    bool full() const { return m_count == capacity(); }
    T at(uint32_t i) const { return m_values[(m_start + i) % capacity()]; }

private:
    uint32_t lowerBound(T value) const {
        uint32_t lo = 0, hi = m_count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (at(mid) < value)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    std::vector<T> m_values;
    uint32_t m_start = 0;
    uint32_t m_count = 0;
};

// The newest numbers of the peer's freestanding messages handed to the application, sorted.
class DeliveredWindow : public SortedRing<uint32_t> {
public:
    DeliveredWindow() : SortedRing<uint32_t>(kDeliveredWindowSize) {}
    // In the window, or older than all of it.
    bool satisfies(uint32_t number) const;
};

struct BlockedReceiver {
    BlockedReceiver* next = nullptr;
    BlockedReceiver* prev = nullptr;
    ReceiveMessageOptions* options = nullptr;
    OneShotEvent event;
    uint64_t thread = 0;
    uint64_t since = 0;
};

struct BlockedReceiverList {
    BlockedReceiver* head = nullptr;
    BlockedReceiver* tail = nullptr;
    void append(BlockedReceiver* r);
    void unlink(BlockedReceiver* r);
    bool contains(const BlockedReceiver* r) const;
};

class PumpSessionImpl : public PumpSession {
public:
    enum State : uint32_t {
        St_Alive = 1,
        St_Aborting = 2,
        St_EndOfSession = 4,
        St_AbortRequested = 8,
    };
    enum WireFlags : uint32_t { WF_ErrorReported = 1, WF_PeerAbortMark = 0x100 };

    PumpSessionImpl(SessionLock& lock, PriorityQueues& queues, ConversationTable& conversations,
                    uint32_t& conversationCounter, uint32_t side, const PumpCallbacks* callbacks, void* user);
    ~PumpSessionImpl() override;

    // The kinds' operations.
    virtual bool doWork(uint32_t bits);
    virtual mvbool sendImpl(Err& err, SendMessageOptions& options) = 0;
    virtual mvbool cancelOne(Err& err, MessageFullID id) = 0;
    virtual mvbool cancelByCode(Err& err, MessageCode code) = 0;
    virtual void onStartOfAbort() {}
    virtual void endOfSessionDelivered();
    virtual Err handleSystemMessage(Message* m);
    virtual bool isInProcess() const { return false; }
    // Creates, re-arms (delay given) or removes the timed callback of userEventId; its checks
    // of the arguments are done. Kinds without an event loop of their own have none.
    virtual mvbool installTimer(Err& err, void* userEventId, const timeval* delay);
    // Called by the final decrementUseCount before sessionDestroyedCb.
    virtual void onLastUse() {}

    // Under the lock.
    bool aborting() const { return (m_state & St_Aborting) != 0; }
    // True when it queued the disconnection (holding a use until it has run).
    bool doAbort();
    void enterEndOfSession() { m_state |= St_EndOfSession; }
    // Conversation and ID assignment of a conversation message being sent.
    mvbool assignConversation(Err& err, SendMessageOptions& options, Message& m);
    MessageFullID takeFreestandingId();
    // A complete free message (freestanding or starter) was queued in this session.
    void deliverFree(Message* m);
    // A complete message of an open conversation joined its pending list.
    void deliverConversation(ConversationRecord* conv, Message* m);
    ConversationRecord* findConversation(ConversationID id) const;
    // The record of a conversation the peer speaks in, made when absent; null when the cap
    // of open peer conversations would be passed (the session has then failed).
    ConversationRecord* peerConversation(ConversationID id);
    bool waitListSatisfied(Message* m) const;
    // Fails the session: the error goes to errorCb (reason 5) once, then the session aborts.
    void failSession(const Err& err);
    // The bytes incomplete incoming messages hold; passing the cap fails the session and
    // gives err its -821.
    mvbool holdIncompleteBytes(Err& err, int64_t delta);

    // Message objects for received codes: system codes get a SystemMessageObj.
    Message* makeMessage(MessageCode code);
    void reportError(const PumpErrorInfo& info);
    // errorCb hears only the first failure of a session.
    void reportFailure(const PumpErrorInfo& info);
    void reportEvent(const PumpEventInfo& info);

    SessionLock& lock() const { return m_lock; }
    const PumpCallbacks& callbacks() const { return m_callbacks; }
    void* user() const { return m_user; }
    uint32_t side() const { return m_side; }
    PumpSessionGroup* group() const { return m_group; }
    void setGroup(PumpSessionGroup* g) { m_group = g; }
    PriorityQueues& queues() { return m_queues; }
    DeliveredWindow& deliveredWindow() { return m_window; }
    BlockedReceiverList& blockedReceivers() { return m_blocked; }
    uint32_t state() const { return m_state; }
    void setNextFreestandingNumber(uint32_t number);
    uint32_t openPeerConversations() const { return m_peerConversations; }
    uint64_t incompleteBytes() const { return m_incompleteBytes; }

    std::atomic<int32_t> useCount{0};
    std::atomic<uint32_t> wireFlags{0};
    uint64_t sessionId = ~0ull;
    uint64_t secretId = 0;

private:
    friend class PumpSession;
    void removeConversation(ConversationRecord* conv);
    // Bookkeeping, unlinking, the window and the flags of a message handed to a receiver;
    // false when the session failed on a bound instead (the message is gone).
    bool take(Message* m, ReceiveMessageOptions& options, ConversationRecord* conv);
    Message* selectFree(const ReceiveMessageOptions& options) const;
    mvbool receiveImpl(Err& err, ReceiveMessageOptions& options);
    void callReceived(Message* m);
    // Hands queued free messages to blocked receivers whose turn has come.
    void serveBlockedReceivers();
    bool tryHandToReceiver(Message* m);

    SessionLock& m_lock;
    PriorityQueues& m_queues;
    ConversationTable& m_conversations;
    uint32_t& m_conversationCounter;
    uint32_t m_side;
    uint64_t m_nextId;
    uint32_t m_state = St_Alive;
    PumpCallbacks m_callbacks;
    void* m_user;
    DeliveredWindow m_window;
    BlockedReceiverList m_blocked;
    PumpSessionGroup* m_group = nullptr;
    uint32_t m_peerConversations = 0;
    uint64_t m_incompleteBytes = 0;
};

// The pump's own messages (codes below 64) are read and written as fragments directly.
class SystemMessageObj : public Message {
public:
    explicit SystemMessageObj(int32_t messageCode) { code = messageCode, flags = 0; }
    void release() override { delete this; }
    void serializePayload(Err& err, Buffer& out) override;
    Err deserializePayload(DeserializeInfo& info, Buffer& payload) override;
};

inline PumpSessionImpl* impl(PumpSession* s) { return static_cast<PumpSessionImpl*>(s); }

// Group operations the sessions call.
void deliverToGroup(PumpSessionGroup* group, PumpSessionImpl* session, Message* m);
void leaveGroup(PumpSessionGroup* group, PumpSessionImpl* session);
void cancelInGroupById(PumpSessionGroup* group, MessageFullID id);
void cancelInGroupByCode(PumpSessionGroup* group, MessageCode code);
bool groupHasWaitingReceiver(PumpSessionGroup* group);

}  // namespace Morvek
